/*
 * Reads .icdt files built in memory, compares the resulting TranscriptionJob field by field and
 * saves it again to compare bytes. ExpectSmallJob holds the expected contents of the small job and
 * is shared by the tests that vary only the record order or the file version. Other tests change
 * single records, through WithRecord or by editing the list from SmallJobRecords, and have File
 * wrap the list into bytes. The remaining tests call the amplitude and sample coders directly, or
 * cover writing to disk and the JSON text.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <cmath>
#include <nlohmann/json.hpp>

#include "IcdtTestSupport.h"

using namespace icdt_fixtures;

namespace {

// Compares with exact equality, floating-point values included, so a reader that loses any
// precision fails here. A failing ASSERT returns from this helper only; the calling test goes on
// with its next statement.
void ExpectSmallJob(const TranscriptionJob& job) {
  EXPECT_EQ(job.version_, "4.1.2");
  EXPECT_EQ(job.audio_filename_, QString::fromUtf8("/music/Song \xc3\xa9.wav"));
  EXPECT_EQ(job.audio_title_, QString::fromUtf8("Song \xc3\xa9"));
  EXPECT_EQ(job.title_, job.audio_title_);
  EXPECT_EQ(job.start_time_, 0.0);
  // Six frames at 22050 Hz last about 0.27 ms, so the 0.25 s of stop time and duration cannot come
  // from the sample count.
  EXPECT_EQ(job.stop_time_, 0.25);
  EXPECT_EQ(job.duration_, 0.25);
  EXPECT_EQ(job.sample_rate_, 22050.0);
  EXPECT_EQ(job.channel_count_, 2);
  EXPECT_EQ(job.frame_count_, 6);
  ASSERT_EQ(job.channels_.size(), 2u);
  for (int i = 0; i < small_job::kFrames; ++i) {
    EXPECT_EQ(job.channels_[0][i], small_job::kLeft[i]);
    EXPECT_EQ(job.channels_[1][i], small_job::kRight[i]);
    EXPECT_EQ(job.mono_[i], (small_job::kLeft[i] + small_job::kRight[i]) / 2.0f);
  }
  EXPECT_TRUE(job.full_song_);
  EXPECT_FALSE(job.find_notes_);
  EXPECT_FALSE(job.cancelled_);
  EXPECT_TRUE(job.audio_loaded_);

  const Spectrogram& s = job.spectrogram_;
  EXPECT_TRUE(job.spectrogram_loaded_);
  EXPECT_FALSE(job.icdt_compact_);
  // The list must hold the address of this very job's spectrogram_ member. The const_cast is
  // needed because the job is const here while the list stores non-const pointers.
  ASSERT_EQ(job.spectrograms_, std::vector<Spectrogram*>{const_cast<Spectrogram*>(&s)});
  EXPECT_EQ(s.frequency_count_, small_job::kBins);
  EXPECT_EQ(s.time_count_, small_job::kSpectrogramFrames);
  EXPECT_EQ(s.start_time_, 0.0);
  EXPECT_EQ(s.end_time_, 0.5);
  EXPECT_EQ(s.time_step_, 0.25);
  EXPECT_EQ(s.bins_per_semitone_, 1.0);
  EXPECT_EQ(s.min_, 0.5f);
  EXPECT_EQ(s.max_, 2.5f);
  for (int f = 0; f < small_job::kBins; ++f) {
    for (int t = 0; t < small_job::kSpectrogramFrames; ++t) {
      // A level b decodes to (2^(b/255) - 1) * (max - min) + min, with min 0.5 and max 2.5: level
      // 0 gives 0.5 and level 255 gives 2.5. The sum is done in double and narrowed once at the
      // end, which exact equality depends on.
      const double b = small_job::Level(f, t);
      EXPECT_EQ(s.amplitudes_[f][t], static_cast<float>((std::pow(2.0, b / 255) - 1) * 2.0 + 0.5));
    }
  }
  EXPECT_EQ(s.percentile_, 97.0f);
  EXPECT_EQ(s.ceiling_percentile_, 98.0f);
  EXPECT_EQ(s.percentile_value_, 1.25f);
  EXPECT_EQ(s.ceiling_value_, 2.0f);
  EXPECT_TRUE(s.statistics_valid_);

  EXPECT_EQ(job.volume_scale_, 1.5);
  EXPECT_EQ(job.edit_times_, (std::vector<double>{0.0, 0.1, 0.2}));
  EXPECT_TRUE(job.notes_loaded_);
  ASSERT_EQ(job.note_list_.size(), 2u);
  ASSERT_EQ(job.notes_.size(), 2u);
  // Notes are keyed by start time and key, and at() throws when the pair is absent. The lookup
  // with the double 0.1 succeeds only if the start was stored in double precision.
  const Note& a = job.notes_.at({0.1, 39});
  EXPECT_EQ(a.end_, 0.3);
  EXPECT_EQ(a.score_, 0.75);
  EXPECT_EQ(a.velocity_, 80);
  const Note& b = job.notes_.at({0.1, 43});
  EXPECT_EQ(b.end_, 0.2);
  EXPECT_EQ(b.score_, 0.5);
  EXPECT_EQ(b.velocity_, 127);
  EXPECT_EQ(job.note_list_[0].key_, 39);
  EXPECT_EQ(job.note_list_[1].key_, 43);
  ASSERT_EQ(job.candidates_.size(), 1u);
  EXPECT_EQ(job.candidates_[0].key_, 40);
  EXPECT_EQ(job.candidates_[0].start_, 0.2);
  EXPECT_EQ(job.candidates_[0].end_, 0.25);
  EXPECT_EQ(job.candidates_[0].score_, 0.25);
  EXPECT_EQ(job.candidates_[0].velocity_, 30);

  EXPECT_TRUE(job.beats_loaded_);
  ASSERT_EQ(job.beats_.size(), 4u);
  const int numbers[] = {1, 2, 3, 1};
  const double times[] = {0.0, 0.125, 0.25, 0.375};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(job.beats_[i].number_, numbers[i]);
    EXPECT_EQ(job.beats_[i].time_, times[i]);
  }
  EXPECT_EQ(job.beats_[0].numerator_, 3);
  EXPECT_EQ(job.beats_[0].denominator_, 4);
  EXPECT_EQ(job.beats_[0].tempo_, 120);
  EXPECT_EQ(job.beats_[0].key_, -2);
  // The fourth beat opens a second bar without a key change of its own, and the analyzer must
  // still report 3/4 for it.
  EXPECT_EQ(job.beats_[3].key_, Beat::kNoKeyChange);
  EXPECT_EQ(job.beats_analyzer_.TimeSignature(job.beats_[3]), std::make_pair(3, 4));
  EXPECT_EQ(job.beat_move_count_, 3);
}

}  // namespace

TEST(IcdtRecordForm, ReadsEveryFieldOfTheDeclarationOrderFile) {
  IcdtFiles files;
  auto loaded = files.ReadBytes(SmallJobFile());
  EXPECT_TRUE(loaded.messages.empty());
  EXPECT_EQ(loaded.file_version, 7);
  ExpectSmallJob(*loaded.job);
}

// Since the job saves as the plain file, nothing of the input's record order or extra records may
// survive in it.
TEST(IcdtRecordForm, ShuffledRepeatedAndUnknownRecordsReadAsTheSameJob) {
  IcdtFiles files;
  auto loaded = files.ReadBytes(SmallJobShuffledFile());
  EXPECT_TRUE(loaded.messages.empty());
  ExpectSmallJob(*loaded.job);
  // Written again, it is the declaration-order file.
  EXPECT_EQ(files.Save(loaded.job.get(), "out.icdt"), SmallJobFile());
}

TEST(IcdtRecordForm, WritingTheReadJobGivesBackItsBytes) {
  IcdtFiles files;
  auto loaded = files.ReadBytes(SmallJobFile());
  EXPECT_EQ(files.Save(loaded.job.get(), "out.icdt"), SmallJobFile());
}

TEST(IcdtRecordForm, SaveLoadSaveIsByteIdenticalWithEachOption) {
  struct Case {
    bool compact, mono;
  };
  // The options change what is saved, so each result is compared with a second save of itself and
  // not with the source file.
  for (const Case c :
       {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    IcdtFiles files;
    auto first = files.ReadBytes(SmallJobFile());
    first.job->icdt_compact_ = c.compact;
    first.job->icdt_mono_audio_ = c.mono;
    const Bytes saved = files.Save(first.job.get(), "a.icdt");
    ASSERT_FALSE(saved.empty());
    auto second = IcdtFiles::Read(files.Path("a.icdt"));
    ASSERT_FALSE(second.job->cancelled_);
    EXPECT_EQ(second.job->icdt_compact_, c.compact);
    // A compact file brings no spectrogram back, so the loaded flag is the opposite of the option.
    EXPECT_EQ(second.job->spectrogram_loaded_, !c.compact);
    EXPECT_EQ(second.job->channel_count_, c.mono ? 1 : 2);
    if (c.mono) {
      std::vector<float> truncated;
      // Samples are stored as whole numbers, while the mean of two channels can end in .5.
      // Truncation takes 2.5 to 2 and -2.5 to -2, so the expected channel is the truncated mono
      // signal.
      for (float v : first.job->mono_)
        truncated.push_back(std::trunc(v));
      EXPECT_EQ(second.job->channels_[0], truncated);
    }
    // The mono option is set again by hand before the second save, whereas the compact flag was
    // checked above to come back from the file.
    second.job->icdt_mono_audio_ = c.mono;
    EXPECT_EQ(files.Save(second.job.get(), "b.icdt"), saved) << c.compact << c.mono;
  }
}

TEST(IcdtRecordForm, ReducedAudioIsNotReducedAgainOnLoad) {
  // A 48 kHz file is kept at 24 kHz, above the reduction threshold: loading must not smooth it.
  IcdtFiles files;
  TranscriptionJob job;
  job.sample_rate_ = 24000;
  job.channel_count_ = 1;
  job.frame_count_ = 8;
  // Neighbouring samples mostly swing between positive and negative, so any smoothing on load
  // would change them visibly.
  job.channels_ = {{0, 1000, -1000, 2000, -2000, 3000, -3000, 7}};
  job.mono_ = job.channels_[0];
  job.stop_time_ = 8 / 24000.0;
  // This hand-built job has no spectrogram, which fits the compact form.
  job.icdt_compact_ = true;
  const Bytes saved = files.Save(&job, "a.icdt");
  auto loaded = IcdtFiles::Read(files.Path("a.icdt"));
  ASSERT_FALSE(loaded.job->cancelled_);
  EXPECT_EQ(loaded.job->sample_rate_, 24000.0);
  EXPECT_EQ(loaded.job->channels_, job.channels_);
  EXPECT_EQ(files.Save(loaded.job.get(), "b.icdt"), saved);
}

// Version 6 is read in full with a notice; version 8 is refused, which leaves a cancelled job
// without audio.
TEST(IcdtRecordForm, VersionsSixAndEight) {
  IcdtFiles files;
  auto six = files.ReadBytes(File(6, SmallJobRecords()));
  EXPECT_EQ(six.messages, std::vector<Messages::Message>{Messages::kFileFromOlderVersion});
  ExpectSmallJob(*six.job);
  auto eight = files.ReadBytes(File(8, SmallJobRecords()));
  EXPECT_EQ(eight.messages, std::vector<Messages::Message>{Messages::kFileFromNewerVersion});
  EXPECT_TRUE(eight.job->cancelled_);
  EXPECT_TRUE(eight.job->channels_.empty());
}

TEST(IcdtRecordForm, MissingFileIsReportedAndCancelsTheJob) {
  IcdtFiles files;
  auto loaded = IcdtFiles::Read(files.Path("missing.icdt"));
  EXPECT_EQ(loaded.messages, std::vector<Messages::Message>{Messages::kFileOpenError});
  EXPECT_TRUE(loaded.job->cancelled_);
}

// Replaces the payload of one record of the small job.
Bytes WithRecord(const Record& replacement) {
  std::vector<Record> records = SmallJobRecords();
  for (Record& r : records) {
    // Every record with the same number is replaced. A number that the small job does not hold
    // leaves the file unchanged without any error.
    if (r.number == replacement.number)
      r = replacement;
  }
  return File(7, records);
}

TEST(IcdtRecordForm, StoredValuesAtTheirLimits) {
  IcdtFiles files;
  // Velocities above 127 are clamped; a lone byte cannot lose the job.
  auto loud = files.ReadBytes(WithRecord(ListU8(28, {200, 255, 128})));
  ASSERT_FALSE(loud.job->cancelled_);
  // One list serves notes and candidates in turn: 200 belongs to the first note and 128 to the
  // candidate, and both come back as 127.
  EXPECT_EQ(loud.job->notes_.at({0.1, 39}).velocity_, 127);
  EXPECT_EQ(loud.job->candidates_[0].velocity_, 127);
  // Beat times are single precision.
  auto beat = files.ReadBytes(WithRecord(ListF32(31, {0.0f, 0.125f, 0.25f, 123.456789f})));
  ASSERT_FALSE(beat.job->cancelled_);
  // The expected value is the float nearest to 123.456789, written out exactly as a double.
  EXPECT_EQ(beat.job->beats_[3].time_, 123.456787109375);
  // Two notes at the same start and key: both listed, the map keeps the first.
  auto twice = files.ReadBytes(WithRecord(ListU8(29, {0, 0, 0})));
  // Changing the second key from 43 to 39 gives both notes the pair (0.1, 39). The end time tells
  // them apart: 0.3 for the first, 0.2 for the second.
  auto twin = WithRecord(ListI16(24, {39, 39, 40}));
  auto same = files.ReadBytes(twin);
  ASSERT_FALSE(same.job->cancelled_);
  EXPECT_EQ(same.job->note_list_.size(), 2u);
  ASSERT_EQ(same.job->notes_.size(), 1u);
  EXPECT_EQ(same.job->notes_.begin()->second.end_, 0.3);
  // Clearing the third flag in record 29 turns the candidate into a note, which makes three notes
  // and no candidates.
  EXPECT_EQ(twice.job->notes_.size(), 3u);
  EXPECT_TRUE(twice.job->candidates_.empty());
  // No beats: loaded with an empty list, left to the pipeline's beat detection.
  std::vector<Record> records = SmallJobRecords();
  // The payloads are emptied but the records stay in the file, so this covers empty beat lists and
  // not absent ones.
  for (Record& r : records) {
    if (r.number >= 30 && r.number <= 35)
      r.payload.clear();
  }
  auto no_beats = files.ReadBytes(File(7, records));
  ASSERT_FALSE(no_beats.job->cancelled_);
  EXPECT_TRUE(no_beats.job->beats_loaded_);
  EXPECT_TRUE(no_beats.job->beats_.empty());
  // Three samples: the audio input's own check cancels the job.
  std::vector<Record> short_audio = SmallJobRecords();
  // Both records must change together: 3 frames of 2 channels need 6 samples. With sizes that
  // agree, the length check is what cancels the job.
  for (Record& r : short_audio) {
    if (r.number == 8)
      r = I32(8, 3);
    if (r.number == 9)
      r = ListI16(9, {1, 2, 3, 4, 5, 6});
  }
  auto too_short = files.ReadBytes(File(7, short_audio));
  EXPECT_EQ(too_short.messages, std::vector<Messages::Message>{Messages::kAudioTooShort});
  EXPECT_TRUE(too_short.job->cancelled_);
}

TEST(IcdtRecordForm, AmplitudeCoding) {
  ivorycanvas::ByteVector levels;
  Icdt::Flatten2dAmps({{1.0f, 3.0f, 2.0f}}, 1.0f, 3.0f, &levels);
  // The level is 255 * log2(1 + (v - min) / (max - min)). For 2.0 that is 255 * log2(1.5), about
  // 149.2, stored as 149.
  EXPECT_EQ(levels, (ivorycanvas::ByteVector{0, 255, 149}));
  std::vector<std::vector<float>> amps;
  ASSERT_TRUE(Icdt::Unflatten2dAmps(1, 3, levels, 1.0f, 3.0f, &amps));
  EXPECT_EQ(amps[0][0], 1.0f);
  EXPECT_EQ(amps[0][1], 3.0f);
  // Level 149 decodes to 2^(149/255) - 1, about 0.4993 of the range, so 2.0 comes back as roughly
  // 1.9986.
  EXPECT_NEAR(amps[0][2], 1.0f + 0.4993f * 2.0f, 1e-4);
  // Two rows of two need four levels and only three are there, so the call must refuse.
  EXPECT_FALSE(Icdt::Unflatten2dAmps(2, 2, levels, 1.0f, 3.0f, &amps));
  // A flat spectrogram: every cell level 0, read back as the minimum.
  Icdt::Flatten2dAmps({{5.0f, 5.0f}, {5.0f, 5.0f}}, 5.0f, 5.0f, &levels);
  EXPECT_EQ(levels, (ivorycanvas::ByteVector{0, 0, 0, 0}));
  ASSERT_TRUE(Icdt::Unflatten2dAmps(2, 2, levels, 5.0f, 5.0f, &amps));
  EXPECT_EQ(amps, (std::vector<std::vector<float>>{{5.0f, 5.0f}, {5.0f, 5.0f}}));
}

TEST(IcdtRecordForm, SampleCodingTruncatesTowardZero) {
  // Rows are laid end to end. The fraction is dropped, so -1.9 becomes -1 and -0.5 becomes 0, and
  // values outside 16 bits stop at 32767 and -32768 without wrapping round.
  EXPECT_EQ(Icdt::Flatten2dVector({{1.9f, -1.9f, 40000.0f}, {-0.5f, 2.0f, -40000.0f}}),
            (std::vector<int16_t>{1, -1, 32767, 0, 2, -32768}));
  std::vector<std::vector<float>> rows;
  EXPECT_FALSE(Icdt::Unflatten2dVector(2, 2, {1, 2, 3}, &rows));
  ASSERT_TRUE(Icdt::Unflatten2dVector(2, 2, {1, 2, 3, 4}, &rows));
  EXPECT_EQ(rows, (std::vector<std::vector<float>>{{1, 2}, {3, 4}}));
}

TEST(IcdtRecordForm, FailedWriteReportsFalseAndKeepsWhatIsThere) {
  IcdtFiles files;
  auto loaded = files.ReadBytes(SmallJobFile());
  // The target is a folder: nothing can replace it.
  QDir().mkpath(files.Path("taken.icdt"));
  // The file keeps the folder from being empty, and its survival shows that the failed write
  // removed nothing. The temporary QFile closes at the end of the statement.
  QFile(files.Path("taken.icdt/keep")).open(QIODevice::WriteOnly);
  loaded.job->icdt_filename_ = files.Path("taken.icdt");
  Icdt icdt;
  EXPECT_FALSE(icdt.Write(*loaded.job));
  EXPECT_TRUE(QFile::exists(files.Path("taken.icdt/keep")));
}

TEST(IcdtRecordForm, WriteCreatesTheFolder) {
  IcdtFiles files;
  auto loaded = files.ReadBytes(SmallJobFile());
  EXPECT_EQ(files.Save(loaded.job.get(), "new/folder/a.icdt"), SmallJobFile());
}

TEST(IcdtRecordForm, UploadRecordInJsonNeverCarriesInvalidUtf8) {
  IcdtFiles files;
  // Invalid UTF-8 in the stored program version and title.
  std::vector<Record> records = SmallJobRecords();
  for (Record& r : records) {
    // The bytes ff and fe can never occur in UTF-8, and the c3 in the title is a lead byte with no
    // continuation after it.
    if (r.number == 37)
      r = Str(37, "4.1\xff\xfe");
    if (r.number == 3)
      r = Str(3, "T\xc3");
  }
  auto loaded = files.ReadBytes(File(7, records));
  ASSERT_FALSE(loaded.job->cancelled_);
  Icdt icdt;
  ivorycanvas::Icdt record;
  icdt.SetIcdt(*loaded.job, &record);
  std::string text;
  ASSERT_NO_THROW(text = record.ToJson());
  // The parser throws on invalid UTF-8 too, so a successful parse confirms the whole text and not
  // just the two fields.
  const nlohmann::json j = nlohmann::json::parse(text);
  EXPECT_EQ(j.size(), 41u);
  // The keys are record numbers written as strings. Each invalid byte becomes one replacement
  // character, U+FFFD, which is ef bf bd in UTF-8.
  EXPECT_EQ(j["37"], "4.1\xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_EQ(j["1"], 7);
  EXPECT_EQ(j["38"], "4.1.4");
  EXPECT_EQ(j["40"], 0);
  EXPECT_EQ(j["41"], "");
}
