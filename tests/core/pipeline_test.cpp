// The job pipeline end to end, in process: audio made at test time goes through decoding, beats,
// spectrograms, onsets, notes, key and tempo to the spectrogram CSV. Both networks run on random
// weights that their PyTorch mirrors write into the test's own folder, so the notes and beats
// found mean nothing; what is checked is the pipeline around them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <vector>

#include "DataFileFixture.h"
#include "TestAudio.h"
#include "TestPython.h"
#include "core/JobProcessor.h"
#include "core/Paths.h"
#include "core/Preferences.h"
#include "core/TranscriptionJob.h"
#include "icdt/Icdt.h"
#include "nn/NetWeights.h"

namespace {

using test_python::kPython;
using test_python::RunPython;

const char kToolsNn[] = IVC_TEST_DATA_DIR "/../../tools/nn";

// Made for the suite and gone before the program's exit handlers run: destroyed among them, it
// would outlive Qt's own globals that QProcess has used.
std::unique_ptr<QCoreApplication> MakeApplication() {
  static int argc = 1;
  static char name[] = "test_core_pipeline_e2e";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance())
    return nullptr;
  return std::make_unique<QCoreApplication>(argc, argv);
}

// Everything a job announced, in order of arrival.
struct JobRun {
  enum Event { kStarted, kAudio, kSpectrogram, kNotes, kSheetMusic, kFinished, kCancelled };
  std::mutex mutex;
  std::vector<Event> events;
  std::vector<std::pair<JobTasks::Tasks, double>> progress;
  std::vector<std::pair<Messages::Message, QString>> messages;
  std::vector<const Spectrogram*> spectrograms;
  std::vector<QString> log;
  void Add(Event e) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(e);
  }
  bool Has(Event e) const { return std::count(events.begin(), events.end(), e) > 0; }
};

// A Standard MIDI file (format 0, 480 ticks per quarter, 120 per minute) of the given chords, a
// half note each, written straight from the format's rules.
QByteArray ChordMidi(const std::vector<std::vector<int>>& chords) {
  QByteArray track;
  auto delta = [&track](uint32_t ticks) {
    QByteArray v;
    v.prepend(static_cast<char>(ticks & 0x7F));
    while (ticks >>= 7)
      v.prepend(static_cast<char>(0x80 | (ticks & 0x7F)));
    track.append(v);
  };
  auto bytes = [&track](std::initializer_list<int> values) {
    for (int v : values)
      track.append(static_cast<char>(v));
  };
  for (const std::vector<int>& chord : chords) {
    for (int pitch : chord) {
      delta(0);
      bytes({0x90, pitch, 0x60});
    }
    for (size_t i = 0; i < chord.size(); ++i) {
      delta(i == 0 ? 960 : 0);
      bytes({0x80, chord[i], 0x00});
    }
  }
  delta(0);
  bytes({0xFF, 0x2F, 0x00});
  QByteArray file;
  QDataStream out(&file, QIODevice::WriteOnly);
  out.writeRawData("MThd", 4);
  out << quint32(6) << quint16(0) << quint16(1) << quint16(480);
  out.writeRawData("MTrk", 4);
  out << quint32(track.size());
  out.writeRawData(track.constData(), track.size());
  return file;
}

class Pipeline : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    app_ = MakeApplication().release();
    folder_ = new QTemporaryDir;
    QString output;
    if (!RunPython({"-c", "import torch"}, &output)) {
      skip_ = QStringLiteral("%1 has no torch: %2").arg(kPython, output);
      return;
    }
    const QString dir = folder_->path();
    ok_ =
        RunPython({"-B", QString(kToolsNn) + "/make_parity_case.py", dir, "--seed", "3"}, &output);
    ok_ = ok_ && RunPython({"-B", "-c",
                            "import sys, torch\n"
                            "sys.path.insert(0, sys.argv[1])\n"
                            "import beatnet\n"
                            "torch.manual_seed(11)\n"
                            "nets = [beatnet.BiBeatNet() for _ in range(beatnet.NETWORKS)]\n"
                            "beatnet.write_ensemble(sys.argv[2], nets)\n",
                            kToolsNn, BeatWeights()},
                           &output);
    if (!ok_)
      skip_ = output;
    QString error;
    ok_ = ok_ && SetNetWeights(NoteWeights(), &error);
    if (!error.isEmpty())
      skip_ += error;
  }
  static void TearDownTestSuite() {
    delete folder_;
    delete app_;
    app_ = nullptr;
  }
  static QString NoteWeights() { return folder_->filePath("note_network.weights"); }
  static QString BeatWeights() { return folder_->filePath("beat_networks.weights"); }

  void SetUp() override {
    ASSERT_TRUE(skip_.isEmpty() || ok_) << skip_.toStdString();
    ASSERT_TRUE(dir_.isValid());
    paths_ = std::make_unique<Paths>(dir_.path());
    preferences_ = std::make_unique<Preferences>(paths_->preferences_path_);
    processor_ = std::make_unique<JobProcessor>(*preferences_, messages_, *paths_);
    processor_->SetBeatWeightsPath(BeatWeights());
  }

  // A C major scale, 0.4 s a note, as a 22050 Hz float WAV file.
  QString SineScale() {
    const double rate = 22050.0;
    std::vector<float> samples;
    for (int semitones : {0, 2, 4, 5, 7, 9, 11, 12}) {
      const double f = 261.63 * std::pow(2.0, semitones / 12.0);
      for (int i = 0; i < 0.4 * rate; ++i) {
        const double t = i / rate;
        samples.push_back(
            static_cast<float>(0.4 * std::exp(-3.0 * t) * std::sin(2 * M_PI * f * t)));
      }
    }
    return test_audio::MakeFloatWav(dir_.filePath("scale.wav"), 22050, 1, samples);
  }

  // I - IV - V - I, rendered with the small General MIDI font.
  QString ChordProgression() {
    const QString midi =
        test_audio::MakeFile(dir_.filePath("chords.mid"),
                             ChordMidi({{60, 64, 67}, {60, 65, 69}, {59, 62, 67}, {60, 64, 67}}));
    const QString wav = dir_.filePath("chords.wav");
    if (!test_audio::RunTool("fluidsynth", {"-ni", "-g", "0.8", "-r", "22050", "-F", wav,
                                            "/usr/share/sounds/sf2/TimGM6mb.sf2", midi}))
      return QString();
    return wav;
  }

  std::shared_ptr<TranscriptionJob> NewJob(const QString& input) {
    auto job = std::make_shared<TranscriptionJob>();
    job->input_filename_ = input;
    job->thread_count_ = 4;
    return job;
  }

  // Runs the whole pipeline for the job on this thread; `on_progress` sees every report.
  void Process(const std::shared_ptr<TranscriptionJob>& job, JobRun* run,
               std::function<void(JobTasks::Tasks, int, int)> on_progress = nullptr) {
    JobProcessor* p = processor_.get();
    const auto D = Qt::DirectConnection;
    QObject ctx;
    QObject::connect(
        p, &JobProcessor::StartedJob, &ctx,
        [run](std::shared_ptr<TranscriptionJob>) { run->Add(JobRun::kStarted); }, D);
    QObject::connect(
        p, &JobProcessor::AudioReady, &ctx,
        [run](std::shared_ptr<TranscriptionJob>) { run->Add(JobRun::kAudio); }, D);
    QObject::connect(
        p, &JobProcessor::SpectrogramReady, &ctx,
        [run](bool, bool, const Spectrogram* s) {
          run->Add(JobRun::kSpectrogram);
          run->spectrograms.push_back(s);
        },
        D);
    QObject::connect(
        p, &JobProcessor::NotesReady, &ctx, [run](TranscriptionJob*) { run->Add(JobRun::kNotes); },
        D);
    QObject::connect(
        p, &JobProcessor::SheetMusicReady, &ctx,
        [run](bool, TranscriptionJob*) { run->Add(JobRun::kSheetMusic); }, D);
    QObject::connect(
        p, &JobProcessor::FinishedJob, &ctx,
        [run](TranscriptionJob*) { run->Add(JobRun::kFinished); }, D);
    QObject::connect(
        job.get(), &TranscriptionJob::Cancelled, &ctx,
        [run](TranscriptionJob*) { run->Add(JobRun::kCancelled); }, D);
    QObject::connect(
        p, &JobProcessor::Message, &ctx,
        [run](Messages::Message m, const QString& text) {
          std::lock_guard<std::mutex> lock(run->mutex);
          run->messages.push_back({m, text});
        },
        D);
    QObject::connect(
        p, &JobProcessor::LogStep, &ctx, [run](const QString& line) { run->log.push_back(line); },
        D);
    QObject::connect(
        p, &JobProcessor::ProgressUpdate, &ctx,
        [run, on_progress](TranscriptionJob*, JobTasks::Tasks task, int current, int max,
                           double fraction) {
          {
            std::lock_guard<std::mutex> lock(run->mutex);
            run->progress.push_back({task, fraction});
          }
          if (on_progress)
            on_progress(task, current, max);
        },
        D);
    p->ProcessJob(job);
  }

  QTemporaryDir dir_;
  Messages messages_;
  std::unique_ptr<Paths> paths_;
  std::unique_ptr<Preferences> preferences_;
  std::unique_ptr<JobProcessor> processor_;
  static QCoreApplication* app_;
  static QTemporaryDir* folder_;
  static bool ok_;
  static QString skip_;
};

QCoreApplication* Pipeline::app_ = nullptr;
QTemporaryDir* Pipeline::folder_ = nullptr;
bool Pipeline::ok_ = false;
QString Pipeline::skip_;

TEST_F(Pipeline, ASineScaleRunsEveryStageInOrderAndWritesTheSpectrogramCsv) {
  // With several threads the beats are detected beside the spectrograms and notes.
  for (int threads : {1, 4}) {
    SCOPED_TRACE(testing::Message() << "threads " << threads);
    auto job = NewJob(SineScale());
    job->thread_count_ = threads;
    job->spectrogram_csv_filename_ = dir_.filePath("out/spec");  // folder and extension missing
    job->musicxml_filename_ = dir_.filePath("score/scale.musicxml");
    job->midi_filename_ = dir_.filePath("score/scale.mid");
    job->icdt_filename_ = dir_.filePath("score/scale.icdt");
    job->SetHasUnsavedChanges(true);
    JobRun run;
    Process(job, &run);
    ASSERT_TRUE(run.messages.empty()) << run.messages[0].second.toStdString();
    // The mono mix, let go while the networks run, is there again for the outputs and the window.
    ASSERT_EQ(job->channels_.size(), 2u);
    std::vector<float> mean(job->channels_[0].size());
    std::transform(job->channels_[0].begin(), job->channels_[0].end(), job->channels_[1].begin(),
                   mean.begin(), [](float a, float b) { return (a + b) / 2; });
    EXPECT_EQ(job->mono_, mean);
    EXPECT_EQ(run.events,
              (std::vector<JobRun::Event>{JobRun::kStarted, JobRun::kAudio, JobRun::kSpectrogram,
                                          JobRun::kSpectrogram, JobRun::kNotes, JobRun::kSheetMusic,
                                          JobRun::kFinished}));
    QFile score(job->musicxml_filename_);
    ASSERT_TRUE(score.open(QIODevice::ReadOnly));
    EXPECT_TRUE(score.readAll().contains("<score-partwise"));
    QFile midi(job->midi_filename_);
    ASSERT_TRUE(midi.open(QIODevice::ReadOnly));
    EXPECT_TRUE(midi.read(4) == "MThd");
    // The data file holds the job as found (beat times are stored in single precision).
    {
      TranscriptionJob copy;
      Icdt().Read(job->icdt_filename_, &copy);
      ASSERT_FALSE(copy.cancelled_);
      const data_file_fixture::Content found = data_file_fixture::ContentOf(*job);
      data_file_fixture::Content read = data_file_fixture::ContentOf(copy);
      EXPECT_EQ(read.notes, found.notes);
      ASSERT_EQ(read.beats.size(), found.beats.size());
      for (size_t i = 0; i < found.beats.size(); ++i) {
        EXPECT_NEAR(read.beats[i][1], found.beats[i][1], 1e-6);
        read.beats[i][1] = found.beats[i][1];
      }
      EXPECT_EQ(read.beats, found.beats);
      EXPECT_EQ(copy.candidates_.size(), job->candidates_.size());
    }
    EXPECT_EQ(run.spectrograms,
              (std::vector<const Spectrogram*>{&job->preview_spectrogram_, &job->spectrogram_}));
    EXPECT_EQ(run.log, (std::vector<QString>{"Loading audio", "Detecting beats",
                                             "Loading spectrograms", "Loading time indicator",
                                             "Loading notes", "Calculating sheet music"}));

    // The phases report in order and the job fraction rises to 1, never going back (the
    // runner's workers report concurrently, so only the phase boundaries are strictly ordered).
    // The beat phase runs beside the later ones on several threads.
    std::vector<JobTasks::Tasks> order = {JobTasks::kLoadAudio, JobTasks::kPreprocess,
                                          JobTasks::kPreview, JobTasks::kLeftChannel,
                                          JobTasks::kFindNotes};
    if (threads > 1)
      order.erase(order.begin() + 1);
    std::map<int, std::pair<double, double>> span;  // task -> lowest, highest fraction
    std::vector<int> seen;
    EXPECT_EQ(run.progress.back(), std::make_pair(JobTasks::kSaveFile, -1.0));
    double previous = 0;
    for (const auto& p : run.progress) {
      if (p.first == JobTasks::kSaveFile)
        continue;
      EXPECT_GE(p.second, previous) << p.first;
      previous = p.second;
      auto it = span.emplace(p.first, std::make_pair(p.second, p.second)).first;
      it->second.first = std::min(it->second.first, p.second);
      it->second.second = std::max(it->second.second, p.second);
      if (threads > 1 && p.first == JobTasks::kPreprocess)
        continue;
      if (seen.empty() || seen.back() != p.first)
        seen.push_back(p.first);
    }
    EXPECT_EQ(seen, std::vector<int>(order.begin(), order.end()));
    for (size_t i = 1; i < order.size(); ++i)
      EXPECT_LE(span[order[i - 1]].second, span[order[i]].first + 1e-12) << order[i];
    EXPECT_TRUE(span.count(JobTasks::kPreprocess));
    // Beside the beats, the spectrograms' half of the job lacks what the beats have still to do.
    if (threads == 1)
      EXPECT_DOUBLE_EQ(span[JobTasks::kLeftChannel].second, 0.5);
    else
      EXPECT_LE(span[JobTasks::kLeftChannel].second, 0.5 + 1e-12);
    // The fraction ends at 1; on several threads the last report may be the beat stage's, which
    // can end after the notes.
    EXPECT_DOUBLE_EQ(previous, 1.0);
    if (threads == 1) {
      EXPECT_DOUBLE_EQ(span[JobTasks::kFindNotes].second, 1.0);
    }

    EXPECT_TRUE(job->finished_);
    EXPECT_TRUE(job->beats_loaded_);
    EXPECT_TRUE(job->notes_loaded_);
    EXPECT_FALSE(job->has_unsaved_changes_);
    EXPECT_FALSE(job->beats_.empty());
    EXPECT_FALSE(job->candidates_.empty());
    EXPECT_FALSE(job->edit_times_.empty());
    EXPECT_EQ(job->display_spectrogram_, nullptr);  // 4 bins per semitone and 10 ms asked for

    const Spectrogram& s = job->spectrogram_;
    ASSERT_EQ(s.frequency_count_, 352);
    QFile csv(dir_.filePath("out/spec.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QByteArray text = csv.readAll();
    ASSERT_TRUE(text.endsWith('\n'));
    EXPECT_FALSE(text.contains('\r'));
    const QList<QByteArray> lines = text.left(text.size() - 1).split('\n');
    ASSERT_EQ(lines.size(), s.time_count_ + 2);
    const QList<QByteArray> freqs = lines[0].split(',');
    ASSERT_EQ(freqs.size(), s.frequency_count_);
    EXPECT_EQ(freqs[0], QString::number(s.frequencies_[0], 'g', 6).toLatin1());
    const QList<QByteArray> times = lines[1].split(',');
    ASSERT_EQ(times.size(), s.time_count_);
    EXPECT_EQ(times[1], "0.01");
    for (int t : {0, s.time_count_ / 2, s.time_count_ - 1}) {
      const QList<QByteArray> row = lines[t + 2].split(',');
      ASSERT_EQ(row.size(), s.frequency_count_);
      for (int bin : {0, 160, 351})
        EXPECT_EQ(row[bin], QString::number(double(s.amplitudes_[bin][t]), 'g', 6).toLatin1());
    }
  }
}

// Resolutions: a job that finds notes is analysed at the network's resolution and recalculated
// for display afterwards; a job without notes is analysed at its own.
TEST_F(Pipeline, AChordProgressionIsAnalysedAtTheResolutionItsNotesNeed) {
  const QString wav = ChordProgression();
  ASSERT_FALSE(wav.isEmpty()) << "fluidsynth failed";
  struct Case {
    bool find_notes;
    int main_bins;
    int display_bins;  // 0: no display recalculation
  };
  for (const Case& c : {Case{true, 352, 704}, Case{false, 704, 0}}) {
    auto job = NewJob(wav);
    job->find_notes_ = c.find_notes;
    job->freq_resolution_ = 8;
    JobRun run;
    Process(job, &run);
    ASSERT_TRUE(run.messages.empty()) << run.messages[0].second.toStdString();
    EXPECT_EQ(run.events.back(), JobRun::kFinished);
    EXPECT_EQ(job->spectrogram_.frequency_count_, c.main_bins);
    EXPECT_DOUBLE_EQ(job->spectrogram_.time_step_, 0.01);
    EXPECT_FALSE(job->beats_.empty());
    EXPECT_EQ(job->candidates_.empty(), !c.find_notes);
    if (c.display_bins == 0) {
      EXPECT_EQ(job->display_spectrogram_, nullptr);
      EXPECT_EQ(run.spectrograms.size(), 2u);
      continue;
    }
    ASSERT_NE(job->display_spectrogram_, nullptr);
    EXPECT_EQ(job->display_spectrogram_->frequency_count_, c.display_bins);
    // Announced after NotesReady, with the display task at the whole job done.
    EXPECT_EQ(run.spectrograms.back(), job->display_spectrogram_.get());
    EXPECT_EQ(run.events,
              (std::vector<JobRun::Event>{JobRun::kStarted, JobRun::kAudio, JobRun::kSpectrogram,
                                          JobRun::kSpectrogram, JobRun::kNotes,
                                          JobRun::kSpectrogram, JobRun::kFinished}));
    EXPECT_EQ(run.progress.back(), std::make_pair(JobTasks::kCombinedChannels, 1.0));
  }
}

// A Standard MIDI file is read into notes and rendered with the program's piano samples; the
// rendering gets beats, spectrograms and key, and the notes stay those of the file.
TEST_F(Pipeline, AMidiFileIsRenderedAnalysedAndWritten) {
  paths_ = std::make_unique<Paths>(QStringLiteral(IVC_APP_DIR));
  processor_ = std::make_unique<JobProcessor>(*preferences_, messages_, *paths_);
  processor_->SetBeatWeightsPath(BeatWeights());
  auto job = NewJob(
      test_audio::MakeFile(dir_.filePath("chords.MID"),
                           ChordMidi({{60, 64, 67}, {60, 65, 69}, {59, 62, 67}, {60, 64, 67}})));
  job->freq_resolution_ = 2;
  job->time_step_ = 20;
  job->musicxml_filename_ = dir_.filePath("midi.musicxml");
  JobRun run;
  Process(job, &run);
  ASSERT_TRUE(run.messages.empty()) << run.messages[0].second.toStdString();
  EXPECT_EQ(run.events,
            (std::vector<JobRun::Event>{
                JobRun::kStarted, JobRun::kSpectrogram, JobRun::kSpectrogram, JobRun::kStarted,
                JobRun::kSpectrogram, JobRun::kNotes, JobRun::kSheetMusic, JobRun::kFinished}));
  EXPECT_EQ(run.spectrograms.back(), &job->spectrogram_);
  for (const auto& p : run.progress)
    EXPECT_NE(p.first, JobTasks::kLoadAudio);
  EXPECT_DOUBLE_EQ(run.progress[run.progress.size() - 2].second, 1.0);  // main pass, no notes
  EXPECT_EQ(job->notes_.size(), 12u);
  EXPECT_TRUE(job->candidates_.empty());
  EXPECT_DOUBLE_EQ(job->sample_rate_, 22050.0);
  EXPECT_EQ(job->spectrogram_.frequency_count_, 176);
  EXPECT_DOUBLE_EQ(job->spectrogram_.time_step_, 0.02);
  EXPECT_FALSE(job->beats_.empty());
  EXPECT_TRUE(job->finished_);
  // The rendering is sound, not silence: the samples were found.
  EXPECT_GT(job->spectrogram_.max_, 100.0f);
  EXPECT_TRUE(QFile::exists(job->musicxml_filename_));
}

// A data file is completed from its audio: beats when it holds none, the spectrograms when it
// was saved compact; both before StartedJob comes again, and never the note network.
TEST_F(Pipeline, ADataFileGetsWhatItLacksFromItsAudio) {
  struct Case {
    bool beats;
    bool spectrogram;
  };
  for (const Case& c : {Case{false, true}, Case{true, false}}) {
    SCOPED_TRACE(c.beats ? "compact" : "no beats");
    data_file_fixture::Spec spec;
    spec.beats = c.beats;
    spec.spectrogram = c.spectrogram;
    auto made = data_file_fixture::MakeJob(spec);
    const QString input = dir_.filePath("in.icdt");
    ASSERT_TRUE(data_file_fixture::Write(made.get(), input));
    auto job = NewJob(input);
    job->musicxml_filename_ = dir_.filePath("in.musicxml");
    JobRun run;
    Process(job, &run);
    ASSERT_TRUE(run.messages.empty()) << run.messages[0].second.toStdString();
    std::vector<JobRun::Event> expected = {JobRun::kStarted};
    if (!c.spectrogram)
      expected.insert(expected.end(), {JobRun::kSpectrogram, JobRun::kSpectrogram});
    expected.insert(expected.end(), {JobRun::kStarted, JobRun::kSpectrogram, JobRun::kNotes,
                                     JobRun::kSheetMusic, JobRun::kFinished});
    EXPECT_EQ(run.events, expected);
    const bool beats_reported =
        std::any_of(run.progress.begin(), run.progress.end(),
                    [](const auto& p) { return p.first == JobTasks::kPreprocess; });
    EXPECT_EQ(beats_reported, !c.beats);
    for (const auto& p : run.progress)
      EXPECT_NE(p.first, JobTasks::kFindNotes);
    EXPECT_FALSE(job->beats_.empty());
    EXPECT_TRUE(job->spectrogram_loaded_);
    EXPECT_GT(job->spectrogram_.time_count_, 1);
    EXPECT_EQ(data_file_fixture::ContentOf(*job).notes, data_file_fixture::ContentOf(*made).notes);
    EXPECT_TRUE(QFile::exists(job->musicxml_filename_));
  }
}

TEST_F(Pipeline, CancellingMidJobStopsWithoutOutput) {
  const QString wav = SineScale();
  // With several threads the beats are detected beside the spectrograms and notes.
  for (int threads : {1, 4}) {
    for (JobTasks::Tasks stage :
         {JobTasks::kPreprocess, JobTasks::kLeftChannel, JobTasks::kFindNotes}) {
      SCOPED_TRACE(testing::Message() << "threads " << threads << " stage " << stage);
      auto job = NewJob(wav);
      job->thread_count_ = threads;
      job->spectrogram_csv_filename_ = dir_.filePath("cancelled.csv");
      JobRun run;
      std::atomic<int> cancelled_at{-1};  // reports received when the job was cancelled
      Process(job, &run, [&](JobTasks::Tasks task, int current, int max) {
        if (task == stage && max > 0 && current > 0 && !job->cancelled_) {
          {
            std::lock_guard<std::mutex> lock(run.mutex);
            cancelled_at = static_cast<int>(run.progress.size());
          }
          job->Cancel();
        }
      });
      EXPECT_TRUE(job->cancelled_);
      EXPECT_TRUE(run.Has(JobRun::kCancelled));
      EXPECT_FALSE(run.Has(JobRun::kNotes));
      EXPECT_FALSE(run.Has(JobRun::kFinished));
      EXPECT_FALSE(job->finished_);
      EXPECT_TRUE(run.messages.empty());
      EXPECT_FALSE(QFile::exists(job->spectrogram_csv_filename_));
      EXPECT_TRUE(QDir(dir_.path()).entryList({"cancelled.csv*"}).isEmpty());  // nor its temporary
      // No stage starts after the cancellation; on one thread, nothing after the stage that
      // saw it runs at all.
      ASSERT_GT(cancelled_at, 0);
      std::set<JobTasks::Tasks> started;
      if (threads > 1)
        started.insert(JobTasks::kPreprocess);  // started before the others
      for (int i = 0; i < cancelled_at; ++i)
        started.insert(run.progress[i].first);
      for (size_t i = cancelled_at; i < run.progress.size(); ++i)
        EXPECT_TRUE(started.count(run.progress[i].first)) << run.progress[i].first;
      if (threads == 1) {
        for (const auto& p : run.progress)
          EXPECT_LE(p.first, stage);
      }
    }
  }
}

// A file that cannot be written is reported with its path; the other outputs are still
// written, the job still finishes, and it does not count as saved. On several threads the
// spectrogram CSV is written beside the notes, and its failure still comes at its turn.
TEST_F(Pipeline, AnOutputThatCannotBeWrittenIsReportedAndTheJobStillFinishes) {
  const QString wav = SineScale();
  struct Case {
    bool csv_fails;
    int threads;
  };
  for (const Case& c : {Case{false, 4}, Case{true, 1}, Case{true, 4}}) {
    SCOPED_TRACE(testing::Message() << "csv fails " << c.csv_fails << ", threads " << c.threads);
    QTemporaryDir dir;
    auto job = NewJob(wav);
    job->thread_count_ = c.threads;
    job->find_notes_ = c.csv_fails;
    job->musicxml_filename_ = dir.filePath("out.musicxml");
    job->spectrogram_csv_filename_ = dir.filePath("out.csv");
    const QString& taken = c.csv_fails ? job->spectrogram_csv_filename_ : job->musicxml_filename_;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QFileInfo(taken).fileName()));
    job->SetHasUnsavedChanges(true);
    JobRun run;
    Process(job, &run);
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_EQ(run.messages[0].first, Messages::kFileWriteError);
    EXPECT_EQ(run.messages[0].second, taken);
    EXPECT_EQ(run.Has(JobRun::kSheetMusic), c.csv_fails);
    EXPECT_EQ(run.events.back(), JobRun::kFinished);
    EXPECT_TRUE(QFileInfo(job->spectrogram_csv_filename_).isFile() != c.csv_fails);
    EXPECT_TRUE(QFileInfo(job->musicxml_filename_).isFile() == c.csv_fails);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
    EXPECT_TRUE(job->has_unsaved_changes_);
  }
}

// Unusable weights stop the job when the stage that needs them is about to start, with the
// loader's text; a job that does not find notes never asks for the note weights. Unusable beat
// weights stop it before any spectrogram, on one thread as beside the other stages.
TEST_F(Pipeline, MissingOrDamagedWeightsStopTheJobBeforeAnyOutput) {
  const QString wav = SineScale();
  const QString damaged = test_audio::MakeFile(dir_.filePath("damaged.weights"), "IVCNNWTS\1");
  QString error;
  ASSERT_FALSE(SetNetWeights(damaged, &error));

  struct Case {
    QString beat_weights;
    bool find_notes;
    bool stops;
    bool beats_ran;
  };
  const QString missing = dir_.filePath("missing.weights");
  for (const int threads : {1, 4}) {
    for (const Case& c :
         {Case{missing, true, true, false}, Case{damaged, false, true, false},
          Case{BeatWeights(), true, true, true}, Case{BeatWeights(), false, false, true}}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, beat weights "
                                      << QFileInfo(c.beat_weights).fileName().toStdString());
      processor_->SetBeatWeightsPath(c.beat_weights);
      auto job = NewJob(wav);
      job->thread_count_ = threads;
      job->find_notes_ = c.find_notes;
      job->spectrogram_csv_filename_ = dir_.filePath("weights.csv");
      QFile::remove(job->spectrogram_csv_filename_);
      JobRun run;
      Process(job, &run);
      EXPECT_EQ(job->cancelled_.load(), c.stops);
      EXPECT_EQ(QFile::exists(job->spectrogram_csv_filename_), !c.stops);
      EXPECT_EQ(!job->beats_.empty(), c.beats_ran);
      EXPECT_EQ(std::count(run.log.begin(), run.log.end(), QStringLiteral("Detecting beats")), 1);
      if (!c.stops) {
        EXPECT_TRUE(run.messages.empty());
        continue;
      }
      ASSERT_EQ(run.messages.size(), 1u);
      EXPECT_EQ(run.messages[0].first, Messages::kGenericMessage);
      const QString& file = c.beats_ran ? damaged : c.beat_weights;
      EXPECT_TRUE(run.messages[0].second.contains(QFileInfo(file).fileName()))
          << run.messages[0].second.toStdString();
      EXPECT_FALSE(run.Has(JobRun::kNotes));
      EXPECT_EQ(run.Has(JobRun::kSpectrogram), c.beats_ran);
    }
  }
  ASSERT_TRUE(SetNetWeights(NoteWeights(), &error)) << error.toStdString();
}

// Whatever a stage throws ends the job with a message, never the worker, and the processor
// goes on with the next job.
TEST_F(Pipeline, AnExceptionInAStageCancelsTheJobWithAMessage) {
  const QString wav = SineScale();
  struct Case {
    std::function<void()> fault;
    Messages::Message message;
  };
  const std::vector<Case> cases = {
      {[] { throw std::bad_alloc(); }, Messages::kOutOfMemory},
      {[] { throw std::runtime_error("disk on fire"); }, Messages::kGenericMessage},
  };
  for (const Case& c : cases) {
    auto job = NewJob(wav);
    job->spectrogram_csv_filename_ = dir_.filePath("thrown.csv");
    JobRun run;
    std::atomic<bool> thrown{false};
    // Thrown from the beat stage's first report, which the pipeline makes on the thread that
    // runs the stage, not on a worker's.
    Process(job, &run, [&](JobTasks::Tasks task, int, int) {
      if (task == JobTasks::kPreprocess && !thrown.exchange(true))
        c.fault();
    });
    EXPECT_TRUE(job->cancelled_);
    EXPECT_FALSE(run.Has(JobRun::kNotes));
    EXPECT_FALSE(QFile::exists(job->spectrogram_csv_filename_));
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_EQ(run.messages[0].first, c.message);
    if (c.message == Messages::kGenericMessage) {
      EXPECT_TRUE(run.messages[0].second.contains("disk on fire"));
    }
  }
}

}  // namespace
