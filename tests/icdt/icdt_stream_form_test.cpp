/*
 * Reads the older stream form of the job file, versions 3 to 5, from bytes that StreamFile builds
 * out of a StreamJob. One test runs a table of versions against a common set of expectations,
 * another leaves out the spectrogram, and the last saves a loaded job and shows that it becomes a
 * version 7 file that stays stable from then on.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "IcdtTestSupport.h"

using namespace icdt_fixtures;

namespace {

// Holds only the expectations that differ between versions. Version 3 falls back to score 0.0,
// velocity 64, volume scale 1.0 and no filename; version 4 brings the scores and the filename, and
// version 5 the velocities and the volume scale.
struct VersionCase {
  int version;
  double note_score;  // first note
  int note_velocity;
  int second_velocity;
  int candidate_velocity;
  double volume_scale;
  QString filename;
};

}  // namespace

TEST(IcdtStreamForm, ReadsVersionsThreeToFive) {
  const VersionCase cases[] = {
      {3, 0.0, 64, 64, 64, 1.0, QString()},
      {4, 0.75, 64, 64, 64, 1.0, "/music/old.wav"},
      {5, 0.75, 90, 127, 40, 1.5, "/music/old.wav"},
  };
  for (const VersionCase& c : cases) {
    // Adds the version to each failure message, since all cases share the same checks.
    SCOPED_TRACE(c.version);
    IcdtFiles files;
    StreamJob stream;
    stream.version = c.version;
    auto loaded = files.ReadBytes(StreamFile(stream));
    const TranscriptionJob& job = *loaded.job;
    ASSERT_FALSE(job.cancelled_);
    EXPECT_EQ(loaded.messages, std::vector<Messages::Message>{Messages::kFileFromOlderVersion});
    EXPECT_EQ(loaded.file_version, c.version);
    EXPECT_FALSE(job.find_notes_);
    // The title ends at its zero byte.
    EXPECT_EQ(job.audio_title_, "Old");
    EXPECT_EQ(job.title_, "Old");
    EXPECT_EQ(job.start_time_, 0.0);
    EXPECT_EQ(job.stop_time_, 1.0);
    EXPECT_EQ(job.sample_rate_, 22050.0);
    EXPECT_EQ(job.channel_count_, 1);
    EXPECT_EQ(job.frame_count_, 5);
    // The duration follows from the 5 frames, while the stop time of 1.0 is kept as a separate
    // value, so the two differ here.
    EXPECT_EQ(job.duration_, 5 / 22050.0);
    EXPECT_EQ(job.channels_, (std::vector<std::vector<float>>{{10, -20, 30, -40, 50}}));
    EXPECT_EQ(job.mono_, job.channels_[0]);

    const Spectrogram& s = job.spectrogram_;
    EXPECT_TRUE(job.spectrogram_loaded_);
    EXPECT_EQ(job.spectrograms_.size(), 1u);
    EXPECT_EQ(s.frequency_count_, 88);
    EXPECT_EQ(s.time_count_, 2);
    EXPECT_EQ(s.time_step_, 0.5);
    EXPECT_EQ(s.min_, 1.0f);
    EXPECT_EQ(s.max_, 3.0f);
    // Level 200 is an unsigned byte.
    EXPECT_EQ(s.amplitudes_[0][0], static_cast<float>(1.0 + (std::pow(2.0, 200 / 255.0) - 1) * 2));
    EXPECT_EQ(s.amplitudes_[0][1], 3.0f);
    EXPECT_EQ(s.amplitudes_[5][0], 1.0f);
    EXPECT_EQ(s.percentile_, 97.0f);
    EXPECT_EQ(s.ceiling_percentile_, 98.0f);
    EXPECT_EQ(s.percentile_value_, 2.0f);
    EXPECT_EQ(s.ceiling_value_, 2.5f);
    EXPECT_TRUE(s.statistics_valid_);

    EXPECT_EQ(job.edit_times_, (std::vector<double>{0.1, 0.5}));
    EXPECT_EQ(job.volume_scale_, c.volume_scale);
    ASSERT_EQ(job.notes_.size(), 2u);
    const Note& first = job.notes_.at({0.1, 39});
    EXPECT_EQ(first.end_, 0.4);
    EXPECT_EQ(first.score_, c.note_score);
    EXPECT_EQ(first.velocity_, c.note_velocity);
    EXPECT_EQ(job.notes_.at({0.5, 44}).velocity_, c.second_velocity);
    ASSERT_EQ(job.candidates_.size(), 1u);
    EXPECT_EQ(job.candidates_[0].key_, 41);
    EXPECT_EQ(job.candidates_[0].score_, 0.25);
    EXPECT_EQ(job.candidates_[0].velocity_, c.candidate_velocity);
    EXPECT_TRUE(job.notes_loaded_);

    // One stored beat grows into whole bars of three around the region.
    ASSERT_GE(job.beats_.size(), 2u);
    EXPECT_EQ(job.beats_.front().number_, 1);
    // The region starts at 0.0, so the first beat has a negative time.
    EXPECT_LT(job.beats_.front().time_, job.start_time_);
    EXPECT_EQ(job.beats_.back().number_, 3);
    EXPECT_GT(job.beats_.back().time_, job.stop_time_);
    EXPECT_EQ(job.beats_analyzer_.TimeSignature(job.beats_.back()), std::make_pair(3, 4));
    // Looks for the beat from the file among the added ones; it must keep its exact time and its
    // place as first of a bar.
    bool stored_beat = false;
    for (const Beat& b : job.beats_)
      stored_beat |= b.time_ == 0.5 && b.number_ == 1;
    EXPECT_TRUE(stored_beat);
    EXPECT_NE(job.beats_.front().key_, Beat::kNoKeyChange);  // from the key analysis
    // The flag stays false although beats_ is filled, unlike in the record form, where it is true
    // even for an empty list.
    EXPECT_FALSE(job.beats_loaded_);
    EXPECT_EQ(job.audio_filename_, c.filename);
  }
}

TEST(IcdtStreamForm, WithoutSpectrogramRecordsTheSpectrogramIsLeftToCompute) {
  IcdtFiles files;
  StreamJob stream;
  stream.with_spectrogram = false;
  auto loaded = files.ReadBytes(StreamFile(stream));
  ASSERT_FALSE(loaded.job->cancelled_);
  // A file without these records is still a valid job: it is not cancelled, and the notes load as
  // usual.
  EXPECT_FALSE(loaded.job->spectrogram_loaded_);
  EXPECT_TRUE(loaded.job->spectrograms_.empty());
  EXPECT_TRUE(loaded.job->notes_loaded_);
}

TEST(IcdtStreamForm, SavedAgainAsTheCurrentForm) {
  IcdtFiles files;
  auto loaded = files.ReadBytes(StreamFile(StreamJob()));
  const Bytes saved = files.Save(loaded.job.get(), "new.icdt");
  ASSERT_GE(saved.size(), 4u);
  // The fourth byte holds the file version; the size check before it keeps the index in range.
  EXPECT_EQ(saved[3], 7);
  auto again = IcdtFiles::Read(files.Path("new.icdt"));
  ASSERT_FALSE(again.job->cancelled_);
  EXPECT_TRUE(again.messages.empty());
  EXPECT_EQ(again.job->channels_, loaded.job->channels_);
  EXPECT_EQ(again.job->notes_.size(), 2u);
  // The beats were already extended on the first load, and reading them back must not add more.
  EXPECT_EQ(again.job->beats_.size(), loaded.job->beats_.size());
  EXPECT_EQ(files.Save(again.job.get(), "again.icdt"), saved);
}
