// The pipeline's spectrogram CSV writer and SaveJobOutput on a hand-made job, and whole jobs
// that start from a data file (which need no network when the file holds beats).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "DataFileFixture.h"
#include "core/JobProcessor.h"
#include "core/Paths.h"
#include "core/Preferences.h"
#include "core/SpectrogramCsv.h"
#include "core/TranscriptionJob.h"
#include "formats/MidiFile.h"
#include "icdt/Icdt.h"

namespace {

// Gives each test a real JobProcessor rooted in a fresh temporary folder and a small job filled in
// by hand, so the CSV writer runs without audio or networks. Paths comes first, then the
// preferences that take their file name from it, then the processor built from both.
class SpectrogramCsv : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    paths_ = std::make_unique<Paths>(dir_.path());
    preferences_ = std::make_unique<Preferences>(paths_->preferences_path_);
    processor_ = std::make_unique<JobProcessor>(*preferences_, messages_, *paths_);
    // Without a context object the lambda is called directly by the emitting code, so a message is
    // already in the list when the export returns.
    QObject::connect(processor_.get(), &JobProcessor::Message,
                     [this](Messages::Message m, const QString& text) {
                       messages_seen_.push_back({m, text});
                     });
    // Three bins, two frames.
    Spectrogram& s = job_.spectrogram_;
    // Values chosen to show the number rules: 4186.0 loses its fraction, 1234.5678 is rounded to
    // 1234.57, and 1e-05 in the times keeps an exponent.
    s.frequencies_ = {27.5, 4186.0, 1234.5678};
    s.times_ = {0.01, 1e-05};
    // The outer index is the bin and the inner one the frame, while the file has a line per frame.
    // The writer therefore has to transpose: line three of the file takes the first value of each
    // row.
    s.amplitudes_ = {{0.5f, 3.0f}, {1234567.0f, 0.0f}, {0.1f, 2.5e-7f}};
    s.frequency_count_ = 3;
    s.time_count_ = 2;
  }

  // The marker text tells a file that could not be opened from one that is there but empty.
  QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }

  // Declared first and so destroyed last: the folder is removed only after the processor and the
  // preferences are gone.
  QTemporaryDir dir_;
  Messages messages_;
  std::unique_ptr<Paths> paths_;
  std::unique_ptr<Preferences> preferences_;
  std::unique_ptr<JobProcessor> processor_;
  TranscriptionJob job_;
  std::vector<std::pair<Messages::Message, QString>> messages_seen_;
};

TEST_F(SpectrogramCsv, FrequenciesTimesThenOneLinePerFrameInSixSignificantDigits) {
  // Neither the folder "out" nor the extension exists yet; the export has to supply both.
  job_.spectrogram_csv_filename_ = dir_.filePath("out/spec");
  EXPECT_TRUE(processor_->ExportSpectrogramCsv(job_));
  // Worked out from the file's rules: 'g' with six digits, single-precision values widened.
  EXPECT_EQ(Read(dir_.filePath("out/spec.csv")),
            "27.5,4186,1234.57\n"
            "0.01,1e-05\n"
            "0.5,1.23457e+06,0.1\n"
            "3,0,2.5e-07\n");
  EXPECT_TRUE(messages_seen_.empty());
}

// The writer formats numbers itself; QString::number(v, 'g', 6) is the format's definition.
TEST(SpectrogramCsvNumbers, EveryValueIsWrittenAsQtWritesItWithSixDigits) {
  // Hand-picked edges: signed zeros, the smallest denormal, infinities, NaN, and values around
  // 1e-4 and 1e6 where the notation changes. 999999.5, for instance, rounds up to a seventh digit
  // and has to come out as 1e+06.
  std::vector<double> values = {
      0.0, -0.0, 1.0, -1.0, 0.5, 1e-4, 1e-5, 9.999995e-5, 999999.4, 999999.5, 1e6, 123456789, 1e300,
      -1e-300, 5e-324, 1.5, 2.5e-7, 1234567.0, 100000, 1e15, 1e16, 1e21, 1e22, -3.25,
      // Exact halves at the seventh digit round away from zero, not to even.
      29626.25, 46132.25, 479374.5, -689406.5, 3285625, 13526050, 0.1234565, 1.0000005,
      1.2345625e-5, 0.0000152587890625, 999999.5e10, 1024.00048828125,
      std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
      std::nan("")};
  // The fixed seed gives the same values on every run, so a mismatch can be reproduced.
  std::mt19937_64 random(5);
  for (int i = 0; i < 200000; ++i) {
    // Any bit pattern, as double and as float, and quarter and half steps, which give ties.
    const uint64_t bits = random();
    // Copying the bytes reinterprets them without breaking the aliasing rules. The patterns
    // include denormals, infinities and NaNs.
    double d;
    std::memcpy(&d, &bits, sizeof d);
    float f;
    const uint32_t low = static_cast<uint32_t>(bits);
    std::memcpy(&f, &low, sizeof f);
    values.push_back(d);
    values.push_back(f);
    // Quarter steps below one hundred million. A remainder of 118505 gives 29626.25, whose seventh
    // digit is an exact 5 and must round to 29626.3.
    values.push_back(static_cast<double>(bits % 400000000) / 4.0);
    // A whole number below two million divided by a power of two from 2^0 to 2^23. It is held
    // exactly, so its decimal digits end, and may end in a 5 just after the sixth.
    values.push_back(std::ldexp(static_cast<double>(bits % 2000000), -static_cast<int>(bits % 24)));
  }
  int mismatches = 0;
  for (double v : values) {
    // Six digits stay well inside the buffer: a long case such as -1.23457e-308 takes 13
    // characters.
    char text[32];
    const std::string ours(text, spectrogram_csv::FormatNumber(v, text));
    const std::string qt = QString::number(v, 'g', 6).toStdString();
    // The counter moves only when the texts differ. The first ten differences are printed, with
    // the exact bits in hexadecimal, and the rest are only counted for the check after the loop.
    if (ours != qt && ++mismatches <= 10)
      ADD_FAILURE() << std::hexfloat << v << ": " << ours << " instead of " << qt;
  }
  EXPECT_EQ(mismatches, 0);
}

// Frames are formatted in parallel a few blocks at a time; the file must not depend on it.
TEST_F(SpectrogramCsv, ManyFramesOnSeveralThreadsGiveTheLinesInFrameOrder) {
  Spectrogram& s = job_.spectrogram_;
  // Only the frame count grows; the three bins and their frequencies stay as SetUp made them. The
  // times and each amplitude row must be brought to the same length.
  s.time_count_ = 1000;
  s.times_.clear();
  for (int t = 0; t < s.time_count_; ++t)
    s.times_.push_back(t * 0.01);
  for (int bin = 0; bin < s.frequency_count_; ++bin) {
    s.amplitudes_[bin].resize(s.time_count_);
    // t * 3 + bin is different for each cell, since bin stays below 3, and steps of a seventh
    // survive six digits. A swapped line or column therefore changes the text.
    for (int t = 0; t < s.time_count_; ++t)
      s.amplitudes_[bin][t] = static_cast<float>(t * 3 + bin) / 7.0f;
  }
  QString expected;
  // Appends one line of the expected file: count values from the callback, separated by commas. It
  // serves the frequencies, the times and the frames alike.
  auto line = [&expected](int count, auto value) {
    for (int i = 0; i < count; ++i)
      expected += (i > 0 ? "," : "") + QString::number(value(i), 'g', 6);
    expected += '\n';
  };
  line(s.frequency_count_, [&s](int bin) { return s.frequencies_[bin]; });
  line(s.time_count_, [&s](int t) { return s.times_[t]; });
  for (int t = 0; t < s.time_count_; ++t)
    line(s.frequency_count_, [&s, t](int bin) { return double{s.amplitudes_[bin][t]}; });
  // The expected text is built once, so the thread counts must agree to the byte. 1000 frames
  // split evenly over 8 threads but leave one over with 3.
  for (int threads : {1, 3, 8}) {
    job_.thread_count_ = threads;
    // A file of its own for each thread count, so an earlier round's result cannot pass for this
    // one's.
    job_.spectrogram_csv_filename_ = dir_.filePath(QString("many%1.csv").arg(threads));
    EXPECT_TRUE(processor_->ExportSpectrogramCsv(job_));
    EXPECT_EQ(Read(job_.spectrogram_csv_filename_), expected.toUtf8()) << threads;
  }
}

TEST_F(SpectrogramCsv, FileNamesGetTheExtensionOnce) {
  // The extension is recognised whatever its case and is then kept as written. It counts only at
  // the very end, so "x.csv.txt" still gets one.
  const std::vector<std::pair<QString, QString>> cases = {
      {"out/spec", "out/spec.csv"},
      {"a/b.CSV", "a/b.CSV"},
      {"x.csv", "x.csv"},
      {"x.csv.txt", "x.csv.txt.csv"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(spectrogram_csv::FileName(c.first), c.second) << c.first.toStdString();
}

TEST_F(SpectrogramCsv, AFileThatCannotBeWrittenIsReportedAndAnEarlierOneStaysWhole) {
  // A folder stands where the file should go.
  job_.spectrogram_csv_filename_ = dir_.filePath("taken.csv");
  ASSERT_TRUE(QDir(dir_.path()).mkdir("taken.csv"));
  std::vector<QString> log;
  QObject::connect(processor_.get(), &JobProcessor::LogStep,
                   [&log](const QString& line) { log.push_back(line); });
  EXPECT_FALSE(processor_->ExportSpectrogramCsv(job_));
  ASSERT_EQ(messages_seen_.size(), 1u);
  EXPECT_EQ(messages_seen_[0].first, Messages::kFileWriteError);
  EXPECT_EQ(messages_seen_[0].second, job_.spectrogram_csv_filename_);
  // Compared before the second export below, which goes through the same connection and may add
  // lines.
  EXPECT_EQ(log, std::vector<QString>{"Failed to open spectrogram file"});

  // In a folder that cannot be written, the file that was there is not touched.
  const QString locked = dir_.filePath("locked");
  ASSERT_TRUE(QDir(dir_.path()).mkdir("locked"));
  const QString earlier = locked + "/spec.csv";
  {
    // The scope closes the file, so its bytes are on disk before the export tries to replace it.
    QFile file(earlier);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("earlier\n");
  }
  // A folder without write permission takes no new names, though a file already in it could still
  // be opened for writing. The export thus fails here only if it has to create a file beside the
  // target.
  QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  job_.spectrogram_csv_filename_ = earlier;
  const bool written = processor_->ExportSpectrogramCsv(job_);
  // Given back before any check, since the temporary folder cannot delete what is inside a locked
  // one.
  QFile::setPermissions(locked,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  if (!written) {  // root may write anyway
    EXPECT_EQ(Read(earlier), "earlier\n");
    EXPECT_EQ(messages_seen_.back().first, Messages::kFileWriteError);
  }
}

TEST_F(SpectrogramCsv, ACancelledJobOrAnEmptyPathWritesNothing) {
  job_.spectrogram_csv_filename_ = QString();
  // Having nothing to write counts as success, as does a cancelled job below; false is kept for a
  // real failure.
  EXPECT_TRUE(processor_->ExportSpectrogramCsv(job_));
  job_.spectrogram_csv_filename_ = dir_.filePath("cancelled");
  job_.Cancel();
  EXPECT_TRUE(processor_->ExportSpectrogramCsv(job_));
  EXPECT_FALSE(QFile::exists(dir_.filePath("cancelled.csv")));
  EXPECT_TRUE(messages_seen_.empty());
}

// A job with no output path only has its unsaved flag cleared.
TEST_F(SpectrogramCsv, SavingAJobWithoutOutputsClearsTheUnsavedFlag) {
  auto job = std::make_shared<TranscriptionJob>();
  job->SetHasUnsavedChanges(true);
  processor_->SaveJobOutput(job);
  EXPECT_FALSE(job->has_unsaved_changes_);
  // Only plain files at the top of the folder are listed, so subfolders would not fail this.
  EXPECT_TRUE(QDir(dir_.path()).entryList(QDir::Files).isEmpty());
  EXPECT_TRUE(messages_seen_.empty());
}

// Whole jobs from a data file, run on this thread. The beat weights point at a file that does
// not exist, so any job that reached for a network would stop with a message.
class DataFileJob : public ::testing::Test {
 protected:
  // Recorded in order of arrival. kCancelled is announced by the job itself, the others by the
  // processor.
  enum Event { kStarted, kSpectrogram, kNotes, kSheetMusic, kFinished, kCancelled };

  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    paths_ = std::make_unique<Paths>(dir_.path());
    preferences_ = std::make_unique<Preferences>(paths_->preferences_path_);
    processor_ = std::make_unique<JobProcessor>(*preferences_, messages_, *paths_);
    processor_->SetBeatWeightsPath(dir_.filePath("no such beat weights"));
  }

  std::shared_ptr<TranscriptionJob> NewJob(const QString& input) {
    auto job = std::make_shared<TranscriptionJob>();
    job->input_filename_ = input;
    job->thread_count_ = 2;
    job->find_notes_ = true;  // as the command line sets it when an output is named
    return job;
  }

  void Process(const std::shared_ptr<TranscriptionJob>& job) {
    JobProcessor* p = processor_.get();
    // Owns the connections below, which end when it is destroyed on return; a second call on the
    // same processor would otherwise record each event twice. Signals from this thread are
    // delivered at once, while one from another thread would be queued for this object and lost
    // with it.
    QObject ctx;
    QObject::connect(p, &JobProcessor::StartedJob, &ctx,
                     [this](std::shared_ptr<TranscriptionJob>) { events_.push_back(kStarted); });
    QObject::connect(p, &JobProcessor::SpectrogramReady, &ctx,
                     [this](bool, bool, const Spectrogram*) { events_.push_back(kSpectrogram); });
    QObject::connect(p, &JobProcessor::NotesReady, &ctx,
                     [this](TranscriptionJob*) { events_.push_back(kNotes); });
    QObject::connect(p, &JobProcessor::SheetMusicReady, &ctx,
                     [this](bool, TranscriptionJob*) { events_.push_back(kSheetMusic); });
    QObject::connect(p, &JobProcessor::FinishedJob, &ctx,
                     [this](TranscriptionJob*) { events_.push_back(kFinished); });
    QObject::connect(job.get(), &TranscriptionJob::Cancelled, &ctx,
                     [this](TranscriptionJob*) { events_.push_back(kCancelled); });
    QObject::connect(p, &JobProcessor::Message, &ctx,
                     [this](Messages::Message m, const QString& text) {
                       messages_seen_.push_back({m, text});
                     });
    QObject::connect(p, &JobProcessor::LogStep, &ctx,
                     [this](const QString& line) { log_.push_back(line); });
    // The job runs to its end inside this call, so the recorded lists can be read as soon as it
    // returns.
    p->ProcessJob(job);
  }

  QTemporaryDir dir_;
  Messages messages_;
  std::unique_ptr<Paths> paths_;
  std::unique_ptr<Preferences> preferences_;
  std::unique_ptr<JobProcessor> processor_;
  // This list, the messages and the log grow over successive calls of Process; a test that runs
  // several jobs clears those it checks.
  std::vector<Event> events_;
  std::vector<std::pair<Messages::Message, QString>> messages_seen_;
  std::vector<QString> log_;
};

TEST_F(DataFileJob, AFileWithBeatsGoesStraightToItsOutputsAndTheDataFileReadsBackTheSame) {
  data_file_fixture::Spec spec;
  const QString input = data_file_fixture::WriteFile(spec, dir_.filePath("in/song.icdt"));
  ASSERT_FALSE(input.isEmpty());
  // Built afresh from the same specification rather than read from the file, so an error in
  // reading cannot hide on both sides of the comparison.
  const data_file_fixture::Content expected =
      data_file_fixture::ContentOf(*data_file_fixture::MakeJob(spec));

  auto job = NewJob(input);
  job->musicxml_filename_ = dir_.filePath("out/song.musicxml");
  job->midi_filename_ = dir_.filePath("out/song.mid");
  job->icdt_filename_ = dir_.filePath("out/copy.icdt");
  job->SetHasUnsavedChanges(true);
  Process(job);
  // The text after the check is evaluated only when it fails, so the first message is not touched
  // while the list is empty.
  ASSERT_TRUE(messages_seen_.empty()) << messages_seen_[0].second.toStdString();
  // The job is announced twice, when it begins and again once its data is in place. The single
  // spectrogram event is the stored one, as nothing is calculated from audio.
  EXPECT_EQ(events_,
            (std::vector<Event>{kStarted, kStarted, kSpectrogram, kNotes, kSheetMusic, kFinished}));
  // No line about detecting beats: the beats came from the file and that stage was skipped.
  EXPECT_EQ(log_, (std::vector<QString>{"Read ICDT: version=7, current_version=7",
                                        "Calculating sheet music"}));
  EXPECT_TRUE(job->finished_);
  EXPECT_TRUE(job->beats_loaded_);
  // NewJob had set this; a job that starts from a data file keeps the file's notes and drops the
  // request.
  EXPECT_FALSE(job->find_notes_);
  EXPECT_FALSE(job->has_unsaved_changes_);
  EXPECT_EQ(job->current_file_path_, input);
  EXPECT_EQ(job->title_, spec.title);

  QFile score(job->musicxml_filename_);
  ASSERT_TRUE(score.open(QIODevice::ReadOnly));
  const QByteArray xml = score.readAll();
  EXPECT_TRUE(xml.contains("<score-partwise"));
  EXPECT_TRUE(xml.contains("Data File Fixture"));
  // Notation writes a note tied over a bar line as several pitched notes. Five here and five
  // note-ons in the MIDI file below mean that none was split or lost.
  EXPECT_EQ(xml.count("<pitch>"), 5) << xml.toStdString();

  MidiFile midi;
  ASSERT_EQ(midi.read(job->midi_filename_.toStdString()), MidiFile::ReadStatus::kOk);
  int note_ons = 0;
  // Summed over all tracks, so the count does not depend on how the notes are spread among them.
  for (int track = 0; track < midi.getTrackCount(); ++track)
    for (int i = 0; i < midi[track].size(); ++i)
      note_ons += midi[track][i].isNoteOn() ? 1 : 0;
  EXPECT_EQ(note_ons, 5);

  // The data file written from the data file holds the same job.
  TranscriptionJob copy;
  Icdt reader;
  reader.Read(job->icdt_filename_, &copy);
  // A failed read shows as a cancelled job, so this must hold before the contents are compared.
  ASSERT_FALSE(copy.cancelled_);
  EXPECT_TRUE(data_file_fixture::ContentOf(copy) == expected);
  EXPECT_EQ(copy.audio_title_, spec.title);
  EXPECT_EQ(copy.frame_count_, job->frame_count_);
  EXPECT_EQ(copy.channels_, job->channels_);
  // The job's own amplitudes have already been through a file once, so exact equality asks that a
  // second writing and reading change nothing more.
  EXPECT_EQ(copy.spectrogram_.amplitudes_, job->spectrogram_.amplitudes_);
}

TEST_F(DataFileJob, AFileThatCannotBeReadOrLacksBeatsWithoutWeightsEndsTheJobWithoutOutput) {
  data_file_fixture::Spec no_beats;
  no_beats.beats = false;
  const QString beatless = data_file_fixture::WriteFile(no_beats, dir_.filePath("beatless.icdt"));
  ASSERT_FALSE(beatless.isEmpty());
  QFile damaged(dir_.filePath("damaged.icdt"));
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  // The length has to be given: the literal starts with a zero byte and would otherwise be taken
  // as empty.
  damaged.write(QByteArray("\0\0\0\7", 4) + QByteArray(10, '\xff'));
  damaged.close();

  const struct {
    QString input;
    Messages::Message message;
    QString text;  // contained in the message's addition
  } cases[] = {
      {beatless, Messages::kGenericMessage, "no such beat weights"},
      {damaged.fileName(), Messages::kInvalidFormat, ""},
      {dir_.filePath("missing.icdt"), Messages::kFileOpenError, ""},
  };
  // One processor serves all three jobs, so this also shows that a failed job leaves it able to
  // take the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.toStdString());
    events_.clear();
    messages_seen_.clear();
    auto job = NewJob(c.input);
    job->musicxml_filename_ = dir_.filePath("none/score.musicxml");
    job->icdt_filename_ = dir_.filePath("none/copy.icdt");
    Process(job);
    EXPECT_TRUE(job->cancelled_);
    // The second start announcement is absent, because the job ends before its data is complete.
    EXPECT_EQ(events_, (std::vector<Event>{kStarted, kCancelled}));
    ASSERT_EQ(messages_seen_.size(), 1u);
    EXPECT_EQ(messages_seen_[0].first, c.message);
    EXPECT_TRUE(messages_seen_[0].second.contains(c.text))
        << messages_seen_[0].second.toStdString();
    EXPECT_FALSE(QFile::exists(job->musicxml_filename_));
    EXPECT_FALSE(QFile::exists(job->icdt_filename_));
  }
}

TEST_F(DataFileJob, ADataFileThatCannotBeWrittenIsReportedAndTheJobStillFinishes) {
  const QString input = data_file_fixture::WriteFile({}, dir_.filePath("song.icdt"));
  ASSERT_FALSE(input.isEmpty());
  auto job = NewJob(input);
  job->icdt_filename_ = dir_.filePath("taken.icdt");  // a folder stands there
  ASSERT_TRUE(QDir(dir_.path()).mkdir("taken.icdt"));
  job->musicxml_filename_ = dir_.filePath("song.musicxml");
  job->SetHasUnsavedChanges(true);
  Process(job);
  // A single message: the failed data file is reported once and the score is written without
  // complaint.
  ASSERT_EQ(messages_seen_.size(), 1u);
  EXPECT_EQ(messages_seen_[0].first, Messages::kFileWriteError);
  EXPECT_EQ(messages_seen_[0].second, job->icdt_filename_);
  EXPECT_EQ(events_.back(), kFinished);
  EXPECT_TRUE(QFile::exists(job->musicxml_filename_));
  // The flag is cleared only when each requested output was written, so one failure keeps the job
  // marked as unsaved.
  EXPECT_TRUE(job->has_unsaved_changes_);
}

// The PDF comes last, printed by the GUI thread while the worker waits for its answer; here the
// answer is given at once from the request itself.
TEST_F(DataFileJob, ThePdfStepWaitsForItsAnswerAndACancellationEndsTheJobThere) {
  const QString input = data_file_fixture::WriteFile({}, dir_.filePath("song.icdt"));
  ASSERT_FALSE(input.isEmpty());
  enum class Answer { kWritten, kFailed, kCancelled };
  // A failed PDF still lets the job finish but leaves it unsaved, like any other output that
  // fails. A cancelled one is neither finished nor saved.
  const struct {
    Answer answer;
    bool finished;
    bool unsaved;
  } cases[] = {
      {Answer::kWritten, true, false},
      {Answer::kFailed, true, true},
      {Answer::kCancelled, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    events_.clear();
    auto job = NewJob(input);
    job->pdf_filename_ = dir_.filePath("song.pdf");
    job->midi_filename_ = dir_.filePath("song.mid");
    // Removes the file of the previous round, so that finding it during the PDF request proves
    // this round wrote it.
    QFile::remove(job->midi_filename_);
    job->SetHasUnsavedChanges(true);
    int requests = 0;
    // Ends the connection with the round. The lambda refers to this round's job and counter, which
    // must not be used once they are gone.
    QObject ctx;
    // The direct connection runs the handler inside the request, on the very thread that will
    // wait. A queued one would never run, as that thread would be blocked, so an answer given
    // before the wait begins has to count.
    QObject::connect(
        processor_.get(), &JobProcessor::SavePdf, &ctx,
        [&](std::shared_ptr<TranscriptionJob> asked) {
          ++requests;
          EXPECT_EQ(asked, job);
          EXPECT_TRUE(QFile::exists(job->midi_filename_));  // every other output came first
          // No answer is completed here: the cancellation alone has to end the wait, or Process
          // would never return.
          if (c.answer == Answer::kCancelled)
            asked->Cancel();
          else
            asked->mutex_.Complete(c.answer == Answer::kWritten);
        },
        Qt::DirectConnection);
    Process(job);
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(job->finished_.load(), c.finished);
    EXPECT_EQ(events_.back(), c.finished ? kFinished : kCancelled);
    EXPECT_EQ(job->has_unsaved_changes_.load(), c.unsaved);
  }
}

}  // namespace
