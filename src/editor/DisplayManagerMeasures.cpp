// Measure restructuring: regrouping, doubling and halving measures of the beat grid.
#include <QDebug>
#include <algorithm>

#include "DisplayManager.h"
#include "core/TranscriptionJob.h"

namespace {

// A beat made by a restructuring: no changes, no marker.
Beat NewBeat(int number, double time) {
  Beat beat;
  beat.number_ = number;
  beat.time_ = time;
  return beat;
}

}  // namespace

// The three restructuring methods call this first, so past it job_ is set and the beat list has a
// last element for TimeAfterLastBeat to read.
bool DisplayManager::RestructuringAllowed(Beat* beat) const {
  return beat != nullptr && job_ && job_->beats_loaded_ && !job_->beats_.empty() &&
         job_->NoteEditingAllowed();
}

// Needs a non-empty beat list. With the last two beats at 9.5 and 10.0 and no later time bound,
// the result is 10.5.
double DisplayManager::TimeAfterLastBeat() const {
  const std::vector<Beat>& beats = job_->beats_;
  const double last = beats.back().time_;
  // An unset bound (0) and a bound that lies before the last beat both fall through to the
  // estimate.
  if (time_bounds_end_ > last)
    return time_bounds_end_;
  // Unset bounds: one more interval, as the last measure's end is reckoned.
  const double interval = beats.size() >= 2 ? last - beats[beats.size() - 2].time_ : 0.0;
  // The clamp keeps the result from falling before the last beat when the last two times are out
  // of order; a single beat gives its own time.
  return last + std::max(interval, 0.0);
}

std::vector<Beat> DisplayManager::PickupBeats() const {
  // Beats before the first downbeat belong to no measure; they stay as and where they are.
  std::vector<Beat> pickups;
  // A negative measure index marks a beat ahead of the first downbeat, so the copy stops at the
  // first beat that belongs to a measure.
  for (const Beat& beat : job_->beats_) {
    if (job_->beats_analyzer_.MeasureIndex(beat) >= 0)
      break;
    pickups.push_back(beat);
  }
  return pickups;
}

// Replacing the list invalidates the Beat pointers held by the drag, the selection and the
// analyzer's measures. All three are renewed here before anything is drawn.
void DisplayManager::FinishRestructuring(std::vector<Beat> beats, int selected) {
  for (Beat& beat : beats)
    beat.item_ = nullptr;  // the old markers go with the redraw
  dragged_beat_ = nullptr;
  job_->beats_ = std::move(beats);
  const int last = static_cast<int>(job_->beats_.size()) - 1;
  // Halving shortens the list, so an index taken from the old one may lie past the end: 9 in a
  // list of 8 beats becomes 7.
  plots_manager_.selected_beat_ = last < 0 ? nullptr : &job_->beats_[std::clamp(selected, 0, last)];
  job_->beats_analyzer_.Set(job_->beats_);
  plots_manager_.DrawBeats();
  plots_manager_.DrawBeatHighlight();
  plots_manager_.scene_.update();
  emit BeatSelected();
  job_->SetHasUnsavedChanges(true);
}

void DisplayManager::ChangeBeatsPerMeasure(int beats_per_measure, Beat* beat) {
  if (!RestructuringAllowed(beat) || beats_per_measure < 1)
    return;
  const BeatsAnalyzer& analyzer = job_->beats_analyzer_;
  const int index = analyzer.BeatIndex(*beat);
  // Taken before the numerator changes, because later measures are compared with the old signature
  // to find where the run ends.
  const std::pair<int, int> old = analyzer.TimeSignature(*beat);
  // Written to the job's own beat, so the copy of the measure's first beat made in the loop below
  // carries the new count.
  beat->numerator_ = beats_per_measure;
  std::vector<Beat> rebuilt = PickupBeats();
  bool run = false;
  for (const BeatsAnalyzer::BeatList& measure : analyzer.measures_) {
    const Beat* first = measure.front();
    if (first == beat)
      run = true;
    else if (run && analyzer.TimeSignature(*first) != old)
      run = false;
    // Measures outside the run are copied beat for beat, with their times and changes intact.
    if (!run) {
      for (const Beat* b : measure)
        rebuilt.push_back(*b);
      continue;
    }
    const std::pair<double, double> span = analyzer.MeasureStartEndTimes(*first);
    const double start = span.first;
    const double end = std::max(span.second, start);
    // The first beat is copied whole and so keeps its tempo and key changes; the others are made
    // new. A measure from 10.0 to 12.0 cut into 4 gets beats at 10.0, 10.5, 11.0 and 11.5.
    rebuilt.push_back(*first);
    for (int k = 1; k < beats_per_measure; ++k)
      rebuilt.push_back(NewBeat(k + 1, start + k * (end - start) / beats_per_measure));
  }
  // Everything ahead of the chosen beat was copied one for one, so its old index still finds it.
  FinishRestructuring(std::move(rebuilt), index);
}

void DisplayManager::DoubleMeasures(bool all, Beat* beat) {
  if (!RestructuringAllowed(beat))
    return;
  const BeatsAnalyzer& analyzer = job_->beats_analyzer_;
  // Read while the job still holds the old list; it stands in for the missing successor of the
  // very last beat.
  const double after_last = TimeAfterLastBeat();
  qDebug() << "Doubling. Time bounds=" << time_bounds_start_ << "," << time_bounds_end_
           << ", last beat at " << job_->beats_.back().time_;
  const int index = analyzer.BeatIndex(*beat);
  std::vector<Beat> rebuilt = PickupBeats();
  // 1 copies a measure as it is, 2 adds the in-between beats. It turns to 2 at the chosen measure
  // and, without all, drops back after it.
  int factor = 1;
  for (const BeatsAnalyzer::BeatList& measure : analyzer.measures_) {
    if (measure.front() == beat)
      factor = 2;
    const int k = static_cast<int>(measure.size());
    int counter = 1;
    const auto append = [&](Beat copy) {
      copy.number_ = counter;
      // Numbers wrap at the old beat count: 4 beats become 8, numbered 1 2 3 4 1 2 3 4, and the
      // second 1 starts the new measure.
      counter = counter % k + 1;
      qDebug() << "Beat=" << copy.number_ << " at " << copy.time_;
      rebuilt.push_back(copy);
    };
    for (const Beat* b : measure) {
      append(*b);
      if (factor == 2) {
        const Beat* next = analyzer.NextBeat(*b);
        Beat between = *b;
        // Beats at 4.0 and 4.5 get one at 4.25 between them. The next beat may belong to the
        // following measure, so the gap across the bar line is halved too.
        between.time_ = (b->time_ + (next != nullptr ? next->time_ : after_last)) / 2;
        append(between);
      }
    }
    if (!all)
      factor = 1;
  }
  FinishRestructuring(std::move(rebuilt), index);
}

void DisplayManager::HalveMeasures(bool all, int offset, Beat* beat) {
  if (!RestructuringAllowed(beat))
    return;
  const BeatsAnalyzer& analyzer = job_->beats_analyzer_;
  const std::vector<BeatsAnalyzer::BeatList>& measures = analyzer.measures_;
  const int count = static_cast<int>(measures.size());
  const int index = analyzer.BeatIndex(*beat);
  // The measure that disappears: offset 0 merges the beat's own measure backwards, offset 1 merges
  // the following one into it.
  const int m = analyzer.MeasureIndex(*beat) + offset;
  // The first measure has none before it to merge into; a pickup beat or a measure beyond the
  // last has nothing to merge.
  if (m < 1 || m >= count || count < 3)
    return;
  Beat carried;  // number and time unused: the changes of the merged measure's first beat
  // Zero and kNoKeyChange mean that there is no change to hand on.
  const auto reset = [&carried] {
    carried.numerator_ = 0;
    carried.denominator_ = 0;
    carried.tempo_ = 0;
    carried.key_ = Beat::kNoKeyChange;
  };
  reset();
  const double after_last = TimeAfterLastBeat();
  std::vector<Beat> rebuilt = PickupBeats();
  for (int u = 0; u < count; ++u) {
    const BeatsAnalyzer::BeatList& measure = measures[u];
    // With m = 1, all and six measures, measures 1, 3 and 5 are dropped while 0, 2 and 4 stay.
    if (u == m || (all && u > m && (u - m) % 2 == 0)) {
      const Beat& first = *measure.front();
      carried.numerator_ = first.numerator_;
      carried.denominator_ = first.denominator_;
      carried.tempo_ = first.tempo_;
      carried.key_ = first.key_;
      continue;
    }
    // The last measure is excluded because it has no successor to absorb, and measures[u + 1]
    // below would run past the end.
    const bool stretched = u >= m - 1 && (u == m - 1 || all) && u != count - 1;
    double start = 0.0;
    double scale = 1.0;
    if (stretched) {
      start = analyzer.MeasureStartEndTimes(*measure.front()).first;
      const Beat* next = analyzer.NextMeasure(*measure.back());
      const BeatsAnalyzer::BeatList& merged = measures[u + 1];
      const double end = merged.back() == &job_->beats_.back()
                             ? after_last
                             : analyzer.MeasureStartEndTimes(*next).second;
      const double length = next->time_ - start;
      // A measure from 4.0 to 6.0 that absorbs one ending at 8.0 gets scale 2, so its beat at 4.5
      // moves to 5.0. A measure of no length keeps its times instead of dividing by zero.
      scale = length > 0.0 ? (end - start) / length : 1.0;
    }
    for (const Beat* b : measure) {
      Beat copy = *b;
      if (stretched) {
        copy.time_ = start + (b->time_ - start) * scale;
        // Changes from the dropped measure just before this one take effect here, unless the beat
        // has its own change of that kind, which wins.
        if (all) {
          if (copy.numerator_ == 0 && carried.numerator_ != 0)
            copy.numerator_ = carried.numerator_;
          if (copy.denominator_ == 0 && carried.denominator_ != 0)
            copy.denominator_ = carried.denominator_;
          if (copy.tempo_ == 0 && carried.tempo_ != 0)
            copy.tempo_ = carried.tempo_;
          if (copy.key_ == Beat::kNoKeyChange && carried.key_ != Beat::kNoKeyChange)
            copy.key_ = carried.key_;
        }
      }
      rebuilt.push_back(copy);
      // Cleared after each copied beat, so a carried change reaches the first beat of the measure
      // and is not repeated on the rest.
      reset();
    }
  }
  FinishRestructuring(std::move(rebuilt), index);
}
