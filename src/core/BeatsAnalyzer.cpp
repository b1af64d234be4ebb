/*
 * Turns a beat list that holds only changes into tables of the values in effect at each beat, and
 * answers questions about neighbours, measures and tempo from them. Set() fills the tables in one
 * pass and must run before the queries, which find a beat by its address. The tables point into
 * the caller's vector, so it must outlive them and must not reallocate; after adding, removing or
 * reordering beats, Set() has to run again.
 */
#include "BeatsAnalyzer.h"

#include "Check.h"

// The key is the beat's address, so a copy with equal fields is not found and fails the check. The
// const_cast only matches the map's key type; the beat is not modified.
template <typename T>
const T& BeatsAnalyzer::Lookup(const std::map<Beat*, T>& table, const Beat& beat) {
  const auto it = table.find(const_cast<Beat*>(&beat));
  IVC_CHECK(it != table.end());
  return it->second;
}

// Also rewrites the caller's beats: a value that repeats the one in effect becomes "unchanged", so
// tempos 120, 120, 90 are stored as 120, 0, 90 while the table holds 120, 120, 90.
void BeatsAnalyzer::Set(std::vector<Beat>& beats) {
  measures_.clear();
  measure_indices_.clear();
  tempos_.clear();
  key_signatures_.clear();
  time_signatures_.clear();
  beat_indices_.clear();
  ordered_beats_.clear();
  ordered_beats_.reserve(beats.size());

  int tempo = 0;
  int numerator = 0;
  int denominator = 0;
  int key = Beat::kNoKeyChange;
  // Stays -1 until the first downbeat, which marks the beats of a pickup.
  int measure = -1;
  int index = 0;
  for (Beat& b : beats) {
    // Each field is compared with the value in effect before this beat on its own, so 4/4
    // followed by 3/4 is stored as numerator 3, denominator 0.
    if (b.tempo_ == tempo)
      b.tempo_ = 0;
    if (b.numerator_ == numerator)
      b.numerator_ = 0;
    if (b.denominator_ == denominator)
      b.denominator_ = 0;
    if (b.key_ == key)
      b.key_ = Beat::kNoKeyChange;
    if (b.tempo_ != 0)
      tempo = b.tempo_;
    if (b.numerator_ != 0)
      numerator = b.numerator_;
    if (b.denominator_ != 0)
      denominator = b.denominator_;
    if (b.key_ != Beat::kNoKeyChange)
      key = b.key_;

    if (b.number_ == 1) {
      ++measure;
      measures_.emplace_back();
    }
    // Pickup beats enter the other tables but no measure list. Each list starts with its downbeat,
    // so front() and back() are valid on it.
    if (measure >= 0) {
      measures_.back().push_back(&b);
    }
    beat_indices_[&b] = index;
    tempos_[&b] = tempo;
    key_signatures_[&b] = key;
    time_signatures_[&b] = {numerator, denominator};
    measure_indices_[&b] = measure;
    ordered_beats_.push_back(&b);
    ++index;
  }
}

Beat* BeatsAnalyzer::PreviousBeat(const Beat& beat) const {
  const int i = BeatIndex(beat);
  return i > 0 ? ordered_beats_[i - 1] : nullptr;
}

Beat* BeatsAnalyzer::NextBeat(const Beat& beat) const {
  const int i = BeatIndex(beat);
  return i + 1 < static_cast<int>(ordered_beats_.size()) ? ordered_beats_[i + 1] : nullptr;
}

const BeatsAnalyzer::BeatList& BeatsAnalyzer::Measure(const Beat& beat) const {
  static const BeatList kNoMeasure;
  const int m = MeasureIndex(beat);
  return m >= 0 ? measures_[m] : kNoMeasure;
}

Beat* BeatsAnalyzer::PreviousMeasure(const Beat& beat) const {
  const int m = MeasureIndex(beat);
  return m > 0 ? measures_[m - 1].front() : nullptr;
}

// From a pickup beat, index -1 leads to measure 0, the first full one.
Beat* BeatsAnalyzer::NextMeasure(const Beat& beat) const {
  const int m = MeasureIndex(beat);
  return m + 1 < static_cast<int>(measures_.size()) ? measures_[m + 1].front() : nullptr;
}

int BeatsAnalyzer::MeasureIndex(const Beat& beat) const {
  return Lookup(measure_indices_, beat);
}

int BeatsAnalyzer::BeatIndex(const Beat& beat) const {
  return Lookup(beat_indices_, beat);
}

std::pair<double, double> BeatsAnalyzer::MeasureStartEndTimes(const Beat& beat) const {
  const int m = MeasureIndex(beat);
  // Beats before the first downbeat are measured from the first beat of the list.
  const double start = m >= 0 ? measures_[m].front()->time_ : ordered_beats_.front()->time_;
  // For a pickup this is measure 0, so the pickup ends at the first downbeat.
  if (m + 1 < static_cast<int>(measures_.size())) {
    return {start, measures_[m + 1].front()->time_};
  }
  // The last measure ends one beat interval after its last beat.
  const int n = static_cast<int>(ordered_beats_.size());
  const double last = m >= 0 ? measures_[m].back()->time_ : ordered_beats_.back()->time_;
  const double interval = n >= 2 ? ordered_beats_[n - 1]->time_ - ordered_beats_[n - 2]->time_ : 0;
  return {start, last + interval};
}

std::pair<int, int> BeatsAnalyzer::TimeSignature(const Beat& beat) const {
  return Lookup(time_signatures_, beat);
}

int BeatsAnalyzer::KeySignature(const Beat& beat) const {
  return Lookup(key_signatures_, beat);
}

int BeatsAnalyzer::Tempo(const Beat& beat) const {
  return Lookup(tempos_, beat);
}

// Quarter notes per minute over the interval from beat i to i + 1, which must both exist. Beats
// 0.5 s apart give 240 / (0.5 * 4) = 120 with denominator 4, and 60 with denominator 8. An unset
// denominator or a non-positive interval gives 0.
double BeatsAnalyzer::IntervalTempo(int i) const {
  const Beat* from = ordered_beats_[i];
  const double span =
      (ordered_beats_[i + 1]->time_ - from->time_) * Lookup(time_signatures_, *from).second;
  return span > 0.0 ? 240.0 / span : 0.0;
}

double BeatsAnalyzer::CalculatedTempo(const Beat& beat) const {
  const int i = BeatIndex(beat);
  const int n = static_cast<int>(ordered_beats_.size());
  if (n < 2) {
    return 0.0;
  }
  // The last beat has no interval after it and takes the one before.
  return IntervalTempo(i + 1 < n ? i : i - 1);
}

// Averages up to four usable intervals: the one before the beat, then those from it onwards. Beat
// 5 uses intervals 4 to 7; zero results are not counted, so the loop reaches further ahead to
// replace them.
double BeatsAnalyzer::EstimateTempo(const Beat& beat) const {
  const int i = BeatIndex(beat);
  const int n = static_cast<int>(ordered_beats_.size());
  double sum = 0.0;
  int count = 0;
  auto add = [&](int k) {
    const double t = IntervalTempo(k);
    if (t > 0.0) {
      sum += t;
      ++count;
    }
  };
  if (i > 0) {
    add(i - 1);
  }
  for (int k = i; k + 1 < n && count < 4; ++k) {
    add(k);
  }
  return count > 0 ? sum / count : 0.0;
}

std::string BeatsAnalyzer::KeyName(int fifths) {
  static const char* const kNames[] = {"Cb", "Gb", "Db", "Ab", "Eb", "Bb", "F", "C",
                                       "G",  "D",  "A",  "E",  "B",  "F#", "C#"};
  // Also catches kNoKeyChange, which KeySignature() returns before any key is set.
  if (fifths < -7 || fifths > 7) {
    return std::string();
  }
  return kNames[fifths + 7];
}
