#include <gtest/gtest.h>

#include <vector>

#include "analysis/MusicAnalysis.h"
#include "core/TranscriptionJob.h"

namespace {

// Key index of a pitch class in the octave above middle C (key 39 = C4, pitch class 3).
int KeyOf(int pitch_class) {
  return 36 + pitch_class;
}

constexpr int kA = 0, kB = 2, kC = 3, kCSharp = 4, kD = 5, kE = 7, kF = 8, kFSharp = 9, kG = 10,
              kGSharp = 11;

// Adds `count` notes of each pitch class, one after another from `start` seconds.
double AddNotes(TranscriptionJob* job, const std::vector<int>& pitches, int count, double start) {
  for (int i = 0; i < count; ++i) {
    for (const int pitch : pitches) {
      Note note;
      note.key_ = KeyOf(pitch) + 12 * (i % 2);  // octaves do not matter
      note.start_ = start;
      job->notes_.emplace(std::make_pair(start, note.key_), InteractiveNote(note));
      start += 0.25;
    }
  }
  return start;
}

// Beats of a 4/4 grid at the given intervals (seconds), the first a downbeat at time 0.
void SetBeats(TranscriptionJob* job, const std::vector<double>& intervals) {
  double time = 0.0;
  for (size_t i = 0; i <= intervals.size(); ++i) {
    Beat beat;
    beat.number_ = static_cast<int>(i % 4) + 1;
    beat.time_ = time;
    if (i == 0) {
      beat.numerator_ = 4;
      beat.denominator_ = 4;
    }
    job->beats_.push_back(beat);
    if (i < intervals.size()) {
      time += intervals[i];
    }
  }
}

struct KeyCase {
  const char* what;
  std::vector<std::pair<std::vector<int>, int>> passages;  // pitch classes, repetitions
  int expected;
};

TEST(MusicAnalysis, KeySignatureFitsTheNotes) {
  const std::vector<int> c_major = {kC, kD, kE, kF, kG, kA, kB};
  const KeyCase cases[] = {
      {"no notes", {}, 0},
      {"C major scale", {{c_major, 3}}, 0},
      // Relative minor with its raised leading tone: only G# lies outside C major.
      {"A minor", {{{kA, kB, kC, kD, kE, kF, kG}, 3}, {{kGSharp, kA}, 2}}, 0},
      // Every key without C, E or G among its missing pitches costs nothing; C comes first.
      {"C E G only", {{{kC, kE, kG}, 4}}, 0},
      {"G and F# only", {{{kG, kFSharp}, 4}}, 1},
      {"D major scale", {{{kD, kE, kFSharp, kG, kA, kB, kCSharp}, 2}}, 2},
      // F#/Gb alone fits six sharps and flat keys equally; the sharps are tried first.
      {"sharp and flat key tie", {{{kFSharp, kCSharp, kGSharp, 6, 1}, 1}}, 5},
      // Starts in C major and moves to G major: one key for the whole job, the one with the
      // fewest notes outside it, on the first beat only.
      {"modulation C to G", {{c_major, 4}, {{kG, kA, kB, kC, kD, kE, kFSharp}, 2}}, 0},
      {"modulation, mostly G", {{c_major, 1}, {{kG, kA, kB, kC, kD, kE, kFSharp}, 3}}, 1},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    TranscriptionJob job;
    double start = 0.0;
    for (const auto& [pitches, count] : c.passages) {
      start = AddNotes(&job, pitches, count, start);
    }
    SetBeats(&job, std::vector<double>(static_cast<size_t>(start / 0.5) + 8, 0.5));
    MusicAnalysis().Calculate(&job);
    EXPECT_EQ(job.beats_[0].key_, c.expected);
    EXPECT_EQ(job.beats_analyzer_.KeySignature(job.beats_.back()), c.expected);
    for (size_t i = 1; i < job.beats_.size(); ++i) {
      ASSERT_EQ(job.beats_[i].key_, Beat::kNoKeyChange) << "beat " << i;
    }
  }
}

TEST(MusicAnalysis, TempoMarksWhereTheTempoChangesByMoreThanAFifth) {
  TranscriptionJob job;
  // 120 bpm, then 96 (exactly 20 % slower: no mark), then 80 (a third below 120: marked),
  // then back to 120 (50 % above 80: marked).
  std::vector<double> intervals(8, 0.5);
  intervals.insert(intervals.end(), 4, 0.625);
  intervals.insert(intervals.end(), 4, 0.75);
  intervals.insert(intervals.end(), 4, 0.5);
  SetBeats(&job, intervals);
  AddNotes(&job, {kC}, 1, 0.0);
  MusicAnalysis().Calculate(&job);

  std::vector<std::pair<int, int>> marks;  // (beat index, tempo)
  for (size_t i = 0; i < job.beats_.size(); ++i) {
    if (job.beats_[i].tempo_ != 0) {
      marks.emplace_back(static_cast<int>(i), job.beats_[i].tempo_);
    }
  }
  // A beat's calculated tempo is that of the interval after it (before it for the last beat).
  EXPECT_EQ(marks, (std::vector<std::pair<int, int>>{{0, 120}, {12, 80}, {16, 120}}));
  EXPECT_EQ(job.beats_analyzer_.Tempo(job.beats_[10]), 120);
  EXPECT_EQ(job.beats_analyzer_.Tempo(job.beats_[13]), 80);
  EXPECT_EQ(job.beats_analyzer_.Tempo(job.beats_.back()), 120);
}

TEST(MusicAnalysis, JobsWithoutBeatsOrWithOneBeatEndCleanly) {
  TranscriptionJob none;
  AddNotes(&none, {kG, kFSharp}, 2, 0.0);
  MusicAnalysis().Calculate(&none);
  EXPECT_TRUE(none.beats_.empty());
  EXPECT_TRUE(none.beats_analyzer_.ordered_beats_.empty());

  // One beat has no interval: tempo 0 and no further marks, but the key is still chosen.
  TranscriptionJob one;
  AddNotes(&one, {kG, kFSharp}, 2, 0.0);
  SetBeats(&one, {});
  MusicAnalysis().Calculate(&one);
  ASSERT_EQ(one.beats_.size(), 1u);
  EXPECT_EQ(one.beats_[0].key_, 1);
  EXPECT_EQ(one.beats_[0].tempo_, 0);
  EXPECT_EQ(one.beats_analyzer_.KeySignature(one.beats_[0]), 1);
}

}  // namespace
