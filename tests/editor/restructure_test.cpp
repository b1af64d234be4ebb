/*
 * Drives the measure edits of DisplayManager (regrouping, doubling, halving) over small synthetic
 * beat grids and compares the resulting beats with times worked out by hand. Each row of the table
 * holds a grid, an optional preparation, one operation and its expected outcome; one loop loads
 * the row's job into a shared editor, runs the operation and checks the row. The loop then checks
 * what must hold after each operation: the right number of signals, increasing times, intact links
 * between beats and their graphics items, and untouched pickup beats. A second test runs the three
 * operations on an unfinished job, where no beat may move.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QSpacerItem>
#include <functional>

#include "BeatGraphicsItem.h"
#include "DisplayManager.h"
#include "PlotsGraphicsView.h"
#include "SideGraphicsView.h"
#include "SyntheticJob.h"

namespace {

using editor_test::JobSpec;
using editor_test::MakeJob;

// Rows read as {bars, first, interval, pickups}. With four beats to a bar, {4, 1.0, 0.5} gives 16
// beats from 1.0 s to 8.5 s. The pickups come on top of the bars and lie before `first`, if need
// be at negative times.
struct Grid {
  int bars = 2;
  double first = 0.0;     // seconds
  double interval = 1.0;  // seconds between beats
  int pickups = 0;        // beats numbered 3, 4 before the first downbeat
};

std::vector<double> Times(const TranscriptionJob& job) {
  std::vector<double> times;
  for (const Beat& beat : job.beats_)
    times.push_back(beat.time_);
  return times;
}

std::vector<int> Numbers(const TranscriptionJob& job) {
  std::vector<int> numbers;
  for (const Beat& beat : job.beats_)
    numbers.push_back(beat.number_);
  return numbers;
}

// The lambdas look up beats by index when they run, because the job does not exist while the table
// is built. Pickup beats count in these indexes, so with two pickups the first downbeat is index
// 2.
struct Case {
  const char* what;
  Grid grid;
  std::function<void(TranscriptionJob*)> prepare;  // may be null
  // The operation, given the controller, the job and its beat list.
  std::function<void(DisplayManager*, TranscriptionJob*)> operation;
  std::function<void(const TranscriptionJob&)> expect;
  bool changes = true;  // false: a no-op, no BeatSelected
};

void ExpectNear(const std::vector<double>& got, const std::vector<double>& want, const char* what) {
  // The fatal size check leaves this helper before the loop could index past the shorter list.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_NEAR(got[i], want[i], 1e-9) << what << " beat " << i;
}

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"4/4 regrouped into 3, and the run that follows",
       {4, 1.0, 0.5},
       [](TranscriptionJob* job) {
         // Measures start at indexes 0, 4, 8 and 12. A signature of its own on index 12 ends the
         // run there, so the first three measures are regrouped and the last keeps its four beats.
         job->beats_[12].numerator_ = 3;  // the last measure has another signature
         job->beats_[12].denominator_ = 4;
       },
       [](DisplayManager* d, TranscriptionJob* job) {
         d->ChangeBeatsPerMeasure(3, &job->beats_[0]);
       },
       [](const TranscriptionJob& job) {
         // A measure keeps its 2 s and is cut into three: 1, 1.667, 2.333, then the next downbeat
         // at 3. Sixteen beats become thirteen.
         const double third = 2.0 / 3;
         ExpectNear(Times(job),
                    {1.0, 1 + third, 1 + 2 * third, 3.0, 3 + third, 3 + 2 * third, 5.0, 5 + third,
                     5 + 2 * third, 7.0, 7.5, 8.0, 8.5},
                    "regrouped");
         EXPECT_EQ(Numbers(job), (std::vector<int>{1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 4}));
         EXPECT_EQ(job.beats_[0].numerator_, 3);
         // Index 6 is now the downbeat at 5 s. The new signature has to be in force there too, not
         // just on the beat that was edited.
         EXPECT_EQ(job.beats_analyzer_.TimeSignature(job.beats_[6]).first, 3);
       }},
      {"a beat that starts no measure: only its numerator",
       {2, 0.0, 1.0},
       nullptr,
       [](DisplayManager* d, TranscriptionJob* job) {
         d->ChangeBeatsPerMeasure(3, &job->beats_[1]);
       },
       [](const TranscriptionJob& job) {
         // Index 1 is the second beat of its measure, so no times move. Storing the numerator
         // still counts as a change, which is why the row leaves `changes` true.
         ExpectNear(Times(job), {0, 1, 2, 3, 4, 5, 6, 7}, "unchanged");
         EXPECT_EQ(job.beats_[1].numerator_, 3);
       }},
      {"doubling the measure at 0-3 s",
       {2, 0.0, 1.0},
       nullptr,
       [](DisplayManager* d, TranscriptionJob* job) { d->DoubleMeasures(false, &job->beats_[0]); },
       [](const TranscriptionJob& job) {
         // The four beats of 0..4 s become eight, numbered as two measures of four. Later beats
         // move up in index but keep their times.
         ExpectNear(Times(job), {0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 5, 6, 7}, "doubled");
         EXPECT_EQ(Numbers(job), (std::vector<int>{1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}));
       }},
      {"doubling the last measure: the time bound closes it",
       {2, 0.0, 1.0},
       nullptr,
       [](DisplayManager* d, TranscriptionJob* job) { d->DoubleMeasures(false, &job->beats_[4]); },
       [](const TranscriptionJob& job) {
         // No downbeat follows this measure to mark its end. The spacing of 0.5 s up to 7.5 means
         // that it is taken to end at 8 s.
         ExpectNear(Times(job), {0, 1, 2, 3, 4, 4.5, 5, 5.5, 6, 6.5, 7, 7.5}, "last doubled");
       }},
      {"removing measure index 4",
       {7, 0.0, 1.0},
       nullptr,
       [](DisplayManager* d, TranscriptionJob* job) {
         // The selected beat belongs to the measure that is removed, so the loop's check that the
         // selection lies inside the beat list also covers a selection whose own beat is gone.
         d->plots_manager_.selected_beat_ = &job->beats_[16];
         d->HalveMeasures(false, 0, &job->beats_[16]);
       },
       [](const TranscriptionJob& job) {
         // Measure 3 (12..16 s) spreads over 12..20 s; measure 4's beats are gone.
         ExpectNear(Times(job), {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                 12, 14, 16, 18, 20, 21, 22, 23, 24, 25, 26, 27},
                    "removed");
         EXPECT_EQ(job.beats_analyzer_.measures_.size(), 6u);
         EXPECT_DOUBLE_EQ(job.beats_[16].time_, 20.0);  // the selection's index: next measure
       }},
      {"halving 2+3, 4+5 and 6+7 of 7",
       {7, 0.0, 1.0},
       nullptr,
       [](DisplayManager* d, TranscriptionJob* job) { d->HalveMeasures(true, 1, &job->beats_[5]); },
       [](const TranscriptionJob& job) {
         // Counted from 1, measure 1 stays as it is and each following pair becomes one measure
         // with beats 2 s apart: measures 2 and 3 (4..12 s) give 4, 6, 8, 10. In all, 28 beats
         // become 16.
         ExpectNear(Times(job), {0, 1, 2, 3, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26},
                    "halved");
         EXPECT_EQ(job.beats_analyzer_.measures_.size(), 4u);
       }},
      {"halving at the first measure",
       {7, 0.0, 1.0},
       nullptr,
       [](DisplayManager* d, TranscriptionJob* job) {
         d->HalveMeasures(false, 0, &job->beats_[2]);
       },
       [](const TranscriptionJob& job) { EXPECT_EQ(job.beats_.size(), 28u); },
       false},
      {"halving a grid of two measures",
       {2, 0.0, 1.0},
       nullptr,
       [](DisplayManager* d, TranscriptionJob* job) { d->HalveMeasures(true, 0, &job->beats_[4]); },
       [](const TranscriptionJob& job) { EXPECT_EQ(job.beats_.size(), 8u); },
       false},
      {"a key change of a merged measure, carried with all",
       {7, 0.0, 1.0},
       [](TranscriptionJob* job) { job->beats_[8].key_ = 3; },
       [](DisplayManager* d, TranscriptionJob* job) { d->HalveMeasures(true, 1, &job->beats_[4]); },
       [](const TranscriptionJob& job) {
         // Measure 2 (8 s) merged into 1; the next kept measure (3, from 12 s) takes the key.
         EXPECT_EQ(job.beats_[8].key_, 3);
         EXPECT_DOUBLE_EQ(job.beats_[8].time_, 12.0);
       }},
      {"a key change of a merged measure, lost without all",
       {7, 0.0, 1.0},
       [](TranscriptionJob* job) { job->beats_[8].key_ = 3; },
       [](DisplayManager* d, TranscriptionJob* job) {
         d->HalveMeasures(false, 0, &job->beats_[8]);
       },
       [](const TranscriptionJob& job) {
         for (const Beat& beat : job.beats_)
           EXPECT_NE(beat.key_, 3) << beat.time_;
       }},
      {"two pickup beats stay through a doubling of every measure",
       {2, 1.0, 1.0, 2},
       nullptr,
       [](DisplayManager* d, TranscriptionJob* job) { d->DoubleMeasures(true, &job->beats_[2]); },
       [](const TranscriptionJob& job) {
         EXPECT_EQ(job.beats_.size(), 2u + 16u);
         EXPECT_EQ(Numbers(job)[0], 3);
       }},
      {"two pickup beats stay through a regrouping",
       {2, 1.0, 1.0, 2},
       nullptr,
       [](DisplayManager* d, TranscriptionJob* job) {
         d->ChangeBeatsPerMeasure(2, &job->beats_[2]);
       },
       [](const TranscriptionJob& job) {
         // The pickups at -1 and 0 s stay. The two measures of 4 s from 1 s on get two beats each,
         // so their beats lie 2 s apart.
         ExpectNear(Times(job), {-1.0, 0.0, 1.0, 3.0, 5.0, 7.0}, "pickups and 2/4");
       }},
  };
  return cases;
}

TEST(RestructureTest, Table) {
  PlotsGraphicsView plots;
  SideGraphicsView horizontal;
  SideGraphicsView vertical;
  QSpacerItem spacer(0, 0);
  plots.setFixedSize(800, 400);
  // The views are declared before the editor, so they outlive it. All rows share this editor,
  // hence the Clear() at the end of each round.
  DisplayManager editor(&plots, &horizontal, &vertical, &spacer);
  editor.SetTimeVertical(false);
  editor.SetMode(display::kMeasureMode);
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    JobSpec spec;
    spec.beats.bars = c.grid.bars;
    spec.beats.beat_interval = c.grid.interval;
    spec.first_beat = c.grid.first;
    spec.spectrogram.start = 0.0;
    // Longer than the longest grid in the table, seven bars of 4 s.
    spec.spectrogram.frames = 3000;  // 30 s
    auto job = MakeJob(spec);
    if (c.grid.pickups > 0) {
      std::vector<Beat> pickups(c.grid.pickups);
      for (int i = 0; i < c.grid.pickups; ++i) {
        // Two pickups get 5 - 2 + 0 = 3 and then 4, at two intervals and one interval before the
        // first downbeat.
        pickups[i].number_ = 5 - c.grid.pickups + i;
        pickups[i].time_ = c.grid.first - (c.grid.pickups - i) * c.grid.interval;
      }
      job->beats_.insert(job->beats_.begin(), pickups.begin(), pickups.end());
    }
    if (c.prepare)
      c.prepare(job.get());
    // Both the inserted pickups and the row's preparation change beats_ after MakeJob, so the beat
    // bookkeeping has to be rebuilt before the editor gets the job.
    score_fixtures::Finish(job.get());
    const std::vector<Beat> pickups(job->beats_.begin(), job->beats_.begin() + c.grid.pickups);
    editor.SetCurrentJob(job);
    editor.ShowSpectrogram(job->spectrogram_, editor.GetColorMaps()[0]);
    editor.DrawNotes();
    // If loading leaves nothing selected, the first downbeat is taken, which comes right after the
    // pickups.
    if (editor.plots_manager_.selected_beat_ == nullptr)
      editor.plots_manager_.selected_beat_ = &job->beats_[c.grid.pickups];
    // The spy starts and the flag is cleared only after loading and drawing, so that the counts
    // below belong to the operation alone.
    QSignalSpy selected(&editor, &DisplayManager::BeatSelected);
    job->has_unsaved_changes_ = false;

    c.operation(&editor, job.get());
    c.expect(*job);

    EXPECT_EQ(selected.count(), c.changes ? 1 : 0);
    EXPECT_EQ(job->has_unsaved_changes_.load(), c.changes);
    const std::vector<Beat>& beats = job->beats_;
    for (size_t i = 0; i < beats.size(); ++i) {
      ASSERT_NE(beats[i].item_, nullptr) << i;
      EXPECT_EQ(editor.plots_manager_.MatchingBeat(beats[i].item_), beats[i].item_) << i;
      // Adding or removing beats can move the vector's storage, so each item has to point at the
      // present address of its beat.
      EXPECT_EQ(beats[i].item_->beat_, &beats[i]) << i;
      if (i > 0) {
        EXPECT_LT(beats[i - 1].time_, beats[i].time_) << i;
      }
    }
    const Beat* chosen = editor.plots_manager_.selected_beat_;
    // The selection is a plain pointer into beats_; it must lie within the current storage, not in
    // the storage from before the edit.
    EXPECT_TRUE(chosen >= beats.data() && chosen < beats.data() + beats.size());
    for (size_t i = 0; i < pickups.size(); ++i) {
      EXPECT_EQ(beats[i].time_, pickups[i].time_);
      EXPECT_EQ(beats[i].number_, pickups[i].number_);
    }
    editor.Clear();
  }
}

// Restructuring, like every edit, waits until the job is finished.
TEST(RestructureTest, RefusedOnAnUnfinishedJob) {
  PlotsGraphicsView plots;
  SideGraphicsView horizontal;
  SideGraphicsView vertical;
  QSpacerItem spacer(0, 0);
  DisplayManager editor(&plots, &horizontal, &vertical, &spacer);
  JobSpec spec;
  spec.beats.bars = 4;
  spec.finished = false;
  auto job = MakeJob(spec);
  editor.SetCurrentJob(job);
  editor.ShowSpectrogram(job->spectrogram_, editor.GetColorMaps()[0]);
  editor.DrawNotes();
  // Copied before the calls and compared exactly afterwards: a refused edit does no arithmetic on
  // the times, so no tolerance is needed.
  const std::vector<double> before = Times(*job);
  QSignalSpy selected(&editor, &DisplayManager::BeatSelected);
  editor.ChangeBeatsPerMeasure(3, &job->beats_[0]);
  editor.DoubleMeasures(true, &job->beats_[0]);
  editor.HalveMeasures(true, 1, &job->beats_[4]);
  EXPECT_EQ(Times(*job), before);
  EXPECT_EQ(selected.count(), 0);
}

}  // namespace
