#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <new>
#include <tuple>
#include <vector>

#include "analysis/Notes.h"
#include "core/Keyboard.h"
#include "core/Spectrogram.h"
#include "core/TranscriptionJob.h"

namespace {

constexpr int kBins = 352;

// Row 1 is neither a score row nor a velocity row of the fake network below.
constexpr int kLevelRow = 1;

// A job with a main spectrogram of `frames` frames of 10 ms at 4 bins per semitone, silent
// except for row 1, which holds `level` in every frame: the note finder runs no window that
// peaks below 10.
void MakeSpectrogram(TranscriptionJob* job, int frames, double start = 0.0, float level = 10.0f) {
  Spectrogram& s = job->spectrogram_;
  s.time_step_ = 0.01;
  s.Initialize(start, start + (frames + 0.5) * 0.01, 4.0);
  ASSERT_EQ(s.time_count_, frames);
  ASSERT_EQ(s.frequency_count_, kBins);
  std::fill(s.amplitudes_[kLevelRow].begin(), s.amplitudes_[kLevelRow].end(), level);
  job->start_time_ = start;
  job->stop_time_ = start + frames * 0.01;
}

// Stand-in for the note network: the score of key k at output column j is the input at row 4k
// and column 86 + 4j, the frame that column stands for. Tests write the scores they want into
// row 4k of the spectrogram; the velocity of key k is read from rows 4k + 2 and 4k + 50, so
// the two do not mix. An input marked with -1 in its top row runs out of memory.
Tensor FakeNetwork(const Tensor& input) {
  EXPECT_EQ(input.shape_, (std::vector<int>{1, kBins, 720}));
  for (const float v : input.data_[0][kBins - 1]) {
    if (v == -1.0f) {
      throw std::bad_alloc();
    }
  }
  Tensor output({1, 88, 138});
  for (int k = 0; k < 88; ++k) {
    for (int j = 0; j < 138; ++j) {
      output.data_[0][k][j] = input.data_[0][4 * k][86 + 4 * j];
    }
  }
  return output;
}

Notes::NetworkFactory Fake() {
  return [] { return Notes::Network(FakeNetwork); };
}

void SetScore(TranscriptionJob* job, int key, int frame, float score) {
  job->spectrogram_.amplitudes_[4 * key][frame] = score;
}

struct Found {
  int key;
  double start;
  double score;
  bool operator==(const Found& o) const {
    return key == o.key && start == o.start && score == o.score;
  }
};

std::ostream& operator<<(std::ostream& os, const Found& f) {
  return os << "(key " << f.key << ", " << f.start << " s, " << f.score << ")";
}

template <typename List>
std::vector<Found> Summary(const List& notes) {
  std::vector<Found> out;
  for (const Note& n : notes) {
    out.push_back({n.key_, n.start_, n.score_});
  }
  return out;
}

double FrameTime(int frame) {
  return frame * 0.01;
}

// Scores on the grid of every window of a 1200-frame job (windows at -84, 468 and 1020).
void SetScores(TranscriptionJob* job) {
  SetScore(job, 40, 2, 0.0200001f);  // the earliest possible candidate; not a note
  SetScore(job, 41, 6, 0.02f);       // the float nearest 0.02 lies below it: nothing
  SetScore(job, 42, 550, 0.5f);      // last column of the first window; exactly 0.5 is a note
  SetScore(job, 43, 554, std::nextafter(0.5f, 0.0f));  // first column of the second window
  SetScore(job, 44, 4, 0.9f);                          // between two columns: never read
  SetScore(job, 0, 1106, 0.7f);                        // first column of the last window
  SetScore(job, 10, 1198, 0.9f);                       // the last frame on the grid
  SetScore(job, 20, 302, 0.8f);                        // two keys at one time both stay
  SetScore(job, 21, 302, 0.8f);
  SetScore(job, 30, 102, 0.6f);  // 0.08 s apart: the higher score stays
  SetScore(job, 30, 110, 0.9f);
  SetScore(job, 31, 102, 0.6f);  // 0.16 s apart: both stay
  SetScore(job, 31, 118, 0.6f);
}

TEST(Notes, ScoresBecomeCandidatesAndNotes) {
  std::vector<Found> reference;
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    TranscriptionJob job;
    MakeSpectrogram(&job, 1200);
    job.thread_count_ = threads;
    SetScores(&job);
    std::atomic<int> networks{0};
    Notes notes([&networks] {
      ++networks;
      return Notes::Network(FakeNetwork);
    });
    // Reports arrive on the runner's worker threads, possibly out of order.
    std::mutex progress_mutex;
    std::vector<std::pair<int, int>> progress;
    QObject::connect(&notes, &Notes::ProgressUpdate,
                     [&](TranscriptionJob* j, JobTasks::Tasks task, int finished, int count) {
                       EXPECT_EQ(j, &job);
                       EXPECT_EQ(task, JobTasks::kFindNotes);
                       std::lock_guard<std::mutex> lock(progress_mutex);
                       progress.emplace_back(finished, count);
                     });
    notes.GetNotes(&job);

    EXPECT_EQ(networks, threads);
    EXPECT_TRUE(notes.nets_.empty());
    EXPECT_EQ(notes.job_, nullptr);
    EXPECT_EQ(job.window_starts_, (std::vector<int>{-84, 468, 1020}));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), std::make_pair(0, 3));
    EXPECT_EQ(*std::max_element(progress.begin(), progress.end()), std::make_pair(3, 3));

    const std::vector<Found> candidates = {
        {0, FrameTime(1106), 0.7f}, {10, FrameTime(1198), 0.9f},
        {20, FrameTime(302), 0.8f}, {21, FrameTime(302), 0.8f},
        {30, FrameTime(110), 0.9f}, {31, FrameTime(102), 0.6f},
        {31, FrameTime(118), 0.6f}, {40, FrameTime(2), 0.0200001f},
        {42, FrameTime(550), 0.5f}, {43, FrameTime(554), std::nextafter(0.5f, 0.0f)},
    };
    EXPECT_EQ(Summary(job.candidates_), candidates);
    const std::vector<Found> expected_notes = {
        {31, FrameTime(102), 0.6f}, {30, FrameTime(110), 0.9f},  {31, FrameTime(118), 0.6f},
        {20, FrameTime(302), 0.8f}, {21, FrameTime(302), 0.8f},  {42, FrameTime(550), 0.5f},
        {0, FrameTime(1106), 0.7f}, {10, FrameTime(1198), 0.9f},
    };
    EXPECT_EQ(Summary(job.note_list_), expected_notes);
    std::vector<Note> from_map;
    job.GetNotes(&from_map);
    EXPECT_EQ(Summary(from_map), expected_notes);
    EXPECT_EQ(job.note_start_times_,
              (std::vector<double>{FrameTime(102), FrameTime(110), FrameTime(118), FrameTime(302),
                                   FrameTime(550), FrameTime(1106), FrameTime(1198)}));
    for (const InteractiveNote& c : job.candidates_) {
      EXPECT_EQ(c.velocity_, 32);  // silent volume rows
      EXPECT_EQ(c.frequency_, Keyboard::key_freqs_[c.key_]);
    }
    EXPECT_EQ(job.volume_scale_, 1.0);

    // Edit times come from every candidate start before the duplicates went, subdivided.
    const std::vector<int> frames = {2, 102, 110, 118, 302, 550, 554, 1106, 1198};
    std::vector<double> starts;
    for (const int f : frames) {
      starts.push_back(FrameTime(f));
    }
    for (const double t : starts) {
      EXPECT_NE(std::find(job.edit_times_.begin(), job.edit_times_.end(), t), job.edit_times_.end())
          << t;
    }
    EXPECT_EQ(job.edit_times_.front(), starts.front());
    EXPECT_EQ(job.edit_times_.back(), starts.back());
    for (size_t i = 1; i < job.edit_times_.size(); ++i) {
      EXPECT_GT(job.edit_times_[i], job.edit_times_[i - 1]);
      EXPECT_LE(job.edit_times_[i] - job.edit_times_[i - 1], 0.08 + 1e-12);
    }

    // The same result whatever the number of threads.
    if (reference.empty()) {
      reference = Summary(job.candidates_);
    }
    EXPECT_EQ(Summary(job.candidates_), reference);
  }
}

TEST(Notes, WindowStartsAndInputs) {
  struct Case {
    int frames;
    std::vector<int> starts;
  };
  const Case cases[] = {
      {1, {-84}}, {468, {-84}}, {469, {-84, 468}}, {1020, {-84, 468}}, {1021, {-84, 468, 1020}},
  };
  for (const Case& c : cases) {
    TranscriptionJob job;
    MakeSpectrogram(&job, c.frames);
    Notes notes(Fake());
    notes.job_ = &job;
    job.window_starts_ = {7, 7};  // replaced
    notes.CalculateNoteFrames();
    EXPECT_EQ(job.window_starts_, c.starts) << c.frames << " frames";
  }

  // 500 frames: the first window reads 84 frames before the start, the last one runs past the
  // end; both read zeros there.
  TranscriptionJob job;
  MakeSpectrogram(&job, 500);
  for (int r = 0; r < kBins; ++r) {
    for (int t = 0; t < 500; ++t) {
      job.spectrogram_.amplitudes_[r][t] = r * 1000.0f + t + 1.0f;
    }
  }
  Notes notes(Fake());
  notes.job_ = &job;
  notes.CalculateNoteFrames();
  ASSERT_EQ(job.window_starts_, (std::vector<int>{-84, 468}));
  for (int window = 0; window < 2; ++window) {
    const int s = job.window_starts_[window];
    const Tensor input = notes.GetInput(window);
    ASSERT_EQ(input.shape_, (std::vector<int>{1, kBins, 720}));
    ASSERT_TRUE(input.MatchesShape());
    for (int r = 0; r < kBins; r += 17) {
      for (int col = 0; col < 720; ++col) {
        const int t = s + col;
        const float expected = t >= 0 && t < 500 ? r * 1000.0f + t + 1.0f : 0.0f;
        ASSERT_EQ(input.data_[0][r][col], expected) << "window " << window << " row " << r;
      }
    }
  }
}

TEST(Notes, OutputColumnsOutsideTheSpectrogramGiveNoCandidates) {
  TranscriptionJob job;
  MakeSpectrogram(&job, 500);
  Notes notes(Fake());
  notes.job_ = &job;
  notes.CalculateNoteFrames();
  const std::vector<std::vector<std::vector<float>>> all_high(
      1, std::vector<std::vector<float>>(88, std::vector<float>(138, 0.9f)));
  notes.AddCandidatesFromNetOutput(all_high, 1);  // starts at 468: every column past the end
  EXPECT_TRUE(job.candidates_.empty());
  notes.AddCandidatesFromNetOutput(all_high, 0);
  // Frames 2, 6, ..., 498: 125 columns, appended by column, then key.
  ASSERT_EQ(job.candidates_.size(), 125u * 88u);
  EXPECT_EQ(job.candidates_.front().start_, FrameTime(2));
  EXPECT_EQ(job.candidates_[87].key_, 87);
  EXPECT_EQ(job.candidates_[88].start_, FrameTime(6));
  EXPECT_EQ(job.candidates_.back().start_, FrameTime(498));
}

TEST(Notes, NearDuplicatesOfOneKeyKeepTheHigherScore) {
  struct Case {
    const char* what;
    std::vector<Found> candidates;  // ordered by key, then time
    std::vector<Found> expected;
  };
  const Case cases[] = {
      {"0.13 s apart", {{5, 1.0, 0.6}, {5, 1.13, 0.9}}, {{5, 1.13, 0.9}}},
      {"0.131 s apart", {{5, 1.0, 0.6}, {5, 1.131, 0.9}}, {{5, 1.0, 0.6}, {5, 1.131, 0.9}}},
      {"equal scores keep the first", {{5, 1.0, 0.7}, {5, 1.1, 0.7}}, {{5, 1.0, 0.7}}},
      {"other keys at the same time",
       {{5, 1.0, 0.6}, {6, 1.0, 0.9}, {7, 1.05, 0.3}},
       {{5, 1.0, 0.6}, {6, 1.0, 0.9}, {7, 1.05, 0.3}}},
      {"a single candidate", {{5, 1.0, 0.6}}, {{5, 1.0, 0.6}}},
      // The third removes the first, which had removed the second; the fourth still gets its
      // turn and falls to the third.
      {"a chain", {{5, 0.0, 0.5}, {5, 0.05, 0.4}, {5, 0.1, 0.9}, {5, 0.15, 0.8}}, {{5, 0.1, 0.9}}},
      {"a sustained note",
       {{8, 0.0, 0.9}, {8, 0.1, 0.5}, {8, 0.2, 0.4}, {8, 0.3, 0.6}},
       {{8, 0.0, 0.9}, {8, 0.3, 0.6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TranscriptionJob job;
    for (const Found& f : c.candidates) {
      Note n;
      n.key_ = f.key;
      n.start_ = f.start;
      n.score_ = f.score;
      job.candidates_.emplace_back(n);
    }
    Notes notes(Fake());
    notes.job_ = &job;
    notes.RemoveDuplicateCandidates();
    EXPECT_EQ(Summary(job.candidates_), c.expected);
  }
}

// Volume rows of key k: the bin nearest its frequency and the one nearest twice its frequency.
int RowA(int key) {
  return 4 * key + 2;
}
int RowB(int key) {
  return 4 * (key + 12) + 2;
}

TEST(Notes, VelocityFromTheSpectrogram) {
  struct Case {
    const char* what;
    double start;                                    // seconds
    std::vector<std::tuple<int, int, float>> cells;  // row, frame, amplitude
    int expected;
  };
  // 200 frames from 10.0 s; key 40, whose rows are 162 and 210.
  const Case cases[] = {
      {"silence", 10.5, {}, 32},
      {"fundamental", 10.5, {{162, 50, 1000.0f}}, 44},
      {"loudest of both rows", 10.5, {{162, 52, 1000.0f}, {210, 64, 16384.0f}}, 223},
      {"frame 15 is not read", 10.5, {{162, 65, 16384.0f}}, 32},
      {"before the start is not read", 10.5, {{162, 49, 16384.0f}}, 32},
      {"other rows are not read", 10.5, {{161, 50, 16384.0f}, {163, 50, 16384.0f}}, 32},
      {"8128 gives 127", 10.5, {{162, 50, 8128.0f}}, 127},
      {"on the last frame", 11.99, {{162, 198, 16384.0f}, {210, 199, 1000.0f}}, 44},
      // Partly before the spectrogram: frames 0 .. 9 exist.
      {"starts before", 9.948, {{162, 9, 1000.0f}, {210, 10, 16384.0f}}, 44},
      {"after the end", 12.5, {{162, 199, 16384.0f}}, 32},
      {"far after", 1e300, {{162, 199, 16384.0f}}, 32},
      {"far before", -1e300, {{162, 0, 16384.0f}}, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TranscriptionJob job;
    MakeSpectrogram(&job, 200, 10.0);
    ASSERT_EQ(RowA(40), 162);
    ASSERT_EQ(RowB(40), 210);
    for (const auto& [row, frame, value] : c.cells) {
      job.spectrogram_.amplitudes_[row][frame] = value;
    }
    Note note;
    note.key_ = 40;
    note.start_ = c.start;
    note.frequency_ = Keyboard::key_freqs_[40];
    EXPECT_EQ(EstimateNoteVolume(note, job.spectrogram_), c.expected);
  }
}

TEST(Notes, VelocitiesAreScaledWhenOneExceeds127) {
  for (const bool loud : {false, true}) {
    TranscriptionJob job;
    MakeSpectrogram(&job, 300);
    // 19051 gives 254, 8128 gives 127, silence 32.
    job.spectrogram_.amplitudes_[RowA(40)][105] = loud ? 19051.0f : 1000.0f;
    job.spectrogram_.amplitudes_[RowB(50)][100] = 8128.0f;
    for (const int key : {40, 50, 60}) {
      Note n;
      n.key_ = key;
      n.start_ = FrameTime(100);
      job.candidates_.emplace_back(n);
    }
    Notes notes(Fake());
    notes.job_ = &job;
    notes.EstimateNoteVolumes();
    std::vector<int> velocities;
    for (const InteractiveNote& c : job.candidates_) {
      velocities.push_back(c.velocity_);
    }
    if (loud) {
      EXPECT_EQ(job.volume_scale_, 0.5);
      EXPECT_EQ(velocities, (std::vector<int>{127, 64, 16}));
    } else {
      EXPECT_EQ(job.volume_scale_, 1.0);
      EXPECT_EQ(velocities, (std::vector<int>{44, 127, 32}));
    }
  }
}

TEST(Notes, EditTimesAreCompletedAndSubdivided) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    std::vector<double> times;
    double start, stop;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {"split in four", {0.0, 0.3}, 0.0, 5.0, {0.0, 0.075, 0.15, 0.225, 0.3}},
      {"0.08 stays", {0.0, 0.08}, 0.0, 5.0, {0.0, 0.08}},
      {"just over 0.08 halves", {1.0, 1.081}, 0.0, 5.0, {1.0, 1.0405, 1.081}},
      {"several gaps", {0.0, 0.1, 0.13}, 0.0, 5.0, {0.0, 0.05, 0.1, 0.13}},
      {"empty: start and stop", {}, 1.0, 1.2, {1.0, 1.05, 1.1, 1.15, 1.2}},
      {"one time: stop added", {2.0}, 0.0, 2.125, {2.0, 2.0625, 2.125}},
      {"one time after the stop", {2.0}, 0.0, 1.0, {2.0}},
      {"an infinite gap is left alone", {0.0, inf}, 0.0, 5.0, {0.0, inf}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TranscriptionJob job;
    job.edit_times_ = c.times;
    job.start_time_ = c.start;
    job.stop_time_ = c.stop;
    Notes::CreateAdditionalEditTimes(&job);
    ASSERT_EQ(job.edit_times_.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
      if (std::isinf(c.expected[i])) {
        EXPECT_EQ(job.edit_times_[i], c.expected[i]);
      } else {
        EXPECT_NEAR(job.edit_times_[i], c.expected[i], 1e-12) << i;
      }
    }
    // The given times stay exact.
    for (const double t : c.times) {
      EXPECT_NE(std::find(job.edit_times_.begin(), job.edit_times_.end(), t),
                job.edit_times_.end());
    }
  }
}

TEST(Notes, NoCandidatesLeaveStartAndStopAsEditTimes) {
  TranscriptionJob job;
  MakeSpectrogram(&job, 30);
  job.stop_time_ = 0.3;
  Notes notes(Fake());
  notes.GetNotes(&job);
  EXPECT_TRUE(job.candidates_.empty());
  EXPECT_TRUE(job.note_list_.empty());
  EXPECT_TRUE(job.notes_.empty());
  EXPECT_TRUE(job.note_start_times_.empty());
  ASSERT_EQ(job.edit_times_.size(), 5u);
  EXPECT_EQ(job.edit_times_.front(), 0.0);
  EXPECT_EQ(job.edit_times_.back(), 0.3);
}

TEST(Notes, CancelledJobGetsNothing) {
  TranscriptionJob job;
  MakeSpectrogram(&job, 100);
  SetScore(&job, 40, 2, 0.9f);
  job.Cancel();
  bool built = false;
  Notes notes([&built] {
    built = true;
    return Notes::Network(FakeNetwork);
  });
  notes.GetNotes(&job);
  EXPECT_FALSE(built);
  EXPECT_TRUE(job.window_starts_.empty());
  EXPECT_TRUE(job.candidates_.empty());
  EXPECT_TRUE(job.edit_times_.empty());
}

TEST(Notes, SilentWindowsGiveNoCandidates) {
  // Scores of 0.9 everywhere, in windows that peak just below 10 but for one frame of the
  // middle window: only that window gives candidates.
  TranscriptionJob job;
  MakeSpectrogram(&job, 1200, 0.0, std::nextafter(10.0f, 0.0f));
  job.spectrogram_.amplitudes_[kLevelRow][700] = 10.0f;
  Notes notes([] {
    return Notes::Network([](const Tensor&) {
      Tensor out({1, 88, 138});
      for (auto& row : out.data_[0])
        std::fill(row.begin(), row.end(), 0.9f);
      return out;
    });
  });
  notes.GetNotes(&job);
  ASSERT_FALSE(job.candidates_.empty());
  for (const InteractiveNote& c : job.candidates_) {
    EXPECT_GE(c.start_, FrameTime(468 + 86) - 1e-9);
    EXPECT_LE(c.start_, FrameTime(468 + 86 + 4 * 137) + 1e-9);
  }
}

TEST(Notes, WindowOutOfMemoryIsReportedAndTheOthersStillCount) {
  TranscriptionJob job;
  MakeSpectrogram(&job, 1200);
  job.thread_count_ = 2;
  SetScore(&job, 40, 102, 0.9f);                         // first window
  SetScore(&job, 50, 1106, 0.9f);                        // last window
  job.spectrogram_.amplitudes_[kBins - 1][700] = -1.0f;  // only the second window reads it
  Notes notes(Fake());
  std::vector<Messages::Message> messages;
  QObject::connect(&notes, &Notes::Message,
                   [&](Messages::Message m, const QString&) { messages.push_back(m); });
  notes.GetNotes(&job);
  EXPECT_EQ(messages, (std::vector<Messages::Message>{Messages::kOutOfMemory}));
  EXPECT_EQ(Summary(job.note_list_),
            (std::vector<Found>{{40, FrameTime(102), 0.9f}, {50, FrameTime(1106), 0.9f}}));
}

}  // namespace
