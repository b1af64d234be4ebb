#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Beat.h"

// Measures and the values in effect at every beat of a beat list. Set() rebuilds everything and
// rewrites repeated values in the list as "no change", so that every change is stored once.
//
// The analyser points into the list given to Set and is stale once that list changes (a beat
// inserted, removed or moved, or the vector reallocated): call Set again before the next query.
// Queries take a beat of that list (looked up by address); any other beat is a programming error.
//
// Beats before the first downbeat belong to no measure: their measure index is -1 and their
// measure is empty. Equal or decreasing beat times and missing time signatures give a tempo of
// 0 for the affected interval instead of a division by zero.
class BeatsAnalyzer {
 public:
  using BeatList = std::vector<Beat*>;

  void Set(std::vector<Beat>& beats);

  Beat* PreviousBeat(const Beat& beat) const;  // null for the first beat
  Beat* NextBeat(const Beat& beat) const;      // null for the last beat
  // The beats of its measure, in list order; empty for a beat before the first downbeat.
  const BeatList& Measure(const Beat& beat) const;
  // The first beat of the measure before / after the beat's measure; null when there is none.
  Beat* PreviousMeasure(const Beat& beat) const;
  Beat* NextMeasure(const Beat& beat) const;
  int MeasureIndex(const Beat& beat) const;  // 0 = first measure, -1 = before it
  int BeatIndex(const Beat& beat) const;     // index in the list
  // Start and end of the beat's measure in seconds; the last measure ends one beat interval
  // (that of the list's last two beats) after its last beat. Beats before the first downbeat
  // span from the first beat to the first downbeat.
  std::pair<double, double> MeasureStartEndTimes(const Beat& beat) const;
  std::pair<int, int> TimeSignature(const Beat& beat) const;  // (0, 0) before the first
  int KeySignature(const Beat& beat) const;  // fifths; Beat::kNoKeyChange before the first
  int Tempo(const Beat& beat) const;         // beats per minute; 0 before the first
  // 240 / (interval x denominator in effect) over the interval after the beat (before it for
  // the last beat): quarter notes per minute when the denominator is 4. 0 without an interval.
  double CalculatedTempo(const Beat& beat) const;
  // Mean of the implied tempos over the interval before the beat (if any) and the intervals
  // after it, at most four intervals in all. 0 when none has a positive length.
  double EstimateTempo(const Beat& beat) const;
  // "C", "G", ... for 0..7 fifths, "F", "Bb", ... for -1..-7; empty for any other value.
  static std::string KeyName(int fifths);

  // Read-only outside Set.
  std::vector<BeatList> measures_;
  std::map<Beat*, int> measure_indices_;
  std::map<Beat*, int> tempos_;
  std::map<Beat*, int> key_signatures_;
  std::map<Beat*, std::pair<int, int>> time_signatures_;
  std::map<Beat*, int> beat_indices_;
  BeatList ordered_beats_;

 private:
  template <typename T>
  static const T& Lookup(const std::map<Beat*, T>& table, const Beat& beat);
  // Tempo implied by the interval from beat i to beat i + 1; 0 when it is not positive.
  double IntervalTempo(int i) const;
};
