/*
 * Hands small, hand-made beat lists to a BeatsAnalyzer and compares its answers about measures,
 * neighbours, signatures, tempos and keys with values worked out by hand. Set comes before the
 * queries and works on the caller's own list: it replaces repeated values in the beats by their
 * "no change" value and keeps pointers to the elements. The list must therefore stay alive and
 * keep its size while the analyzer is queried, and the queries take the list's own elements, not
 * copies. Damaged lists and a beat from elsewhere are tried last.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/Beat.h"
#include "core/BeatsAnalyzer.h"

namespace {

// A signature part or tempo of 0 means no change at this beat, but 0 fifths is a real key (C), so
// the key needs its own marker and cannot default to 0.
Beat MakeBeat(int number, double time, int numerator = 0, int denominator = 0, int tempo = 0,
              int key = Beat::kNoKeyChange) {
  Beat beat;
  beat.number_ = number;
  beat.time_ = time;
  beat.numerator_ = numerator;
  beat.denominator_ = denominator;
  beat.tempo_ = tempo;
  beat.key_ = key;
  return beat;
}

// Beats numbered by the given list, 0.5 s apart from time 0, the first carrying 4/4.
std::vector<Beat> Grid(const std::vector<int>& numbers, double step = 0.5) {
  std::vector<Beat> beats;
  for (size_t i = 0; i < numbers.size(); ++i) {
    beats.push_back(MakeBeat(numbers[i], i * step));
  }
  // Needs a non-empty list, since the first beat is written to.
  beats[0].numerator_ = 4;
  beats[0].denominator_ = 4;
  return beats;
}

TEST(BeatsAnalyzerTest, MeasuresAndIndicesOfAFourFourGrid) {
  std::vector<Beat> beats = Grid({1, 2, 3, 4, 1, 2, 3, 4, 1, 2});
  BeatsAnalyzer a;
  a.Set(beats);
  ASSERT_EQ(a.measures_.size(), 3u);
  EXPECT_EQ(a.measures_[0].size(), 4u);
  EXPECT_EQ(a.measures_[1].size(), 4u);
  EXPECT_EQ(a.measures_[2].size(), 2u);
  EXPECT_EQ(a.MeasureIndex(beats[9]), 2);
  EXPECT_EQ(a.BeatIndex(beats[9]), 9);
  EXPECT_EQ(a.ordered_beats_.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(a.ordered_beats_[i], &beats[i]);
    EXPECT_EQ(a.Measure(beats[i]), a.measures_[i / 4]);
    EXPECT_EQ(a.TimeSignature(beats[i]), std::make_pair(4, 4));
  }
}

TEST(BeatsAnalyzerTest, NavigationStopsAtTheEnds) {
  // Three beats to a measure under a 4/4 signature: the grouping follows the beat numbers, not the
  // numerator.
  std::vector<Beat> beats = Grid({1, 2, 3, 1, 2, 3, 1, 2, 3});
  BeatsAnalyzer a;
  a.Set(beats);
  ASSERT_EQ(a.measures_.size(), 3u);
  EXPECT_EQ(a.PreviousBeat(beats[0]), nullptr);
  EXPECT_EQ(a.NextBeat(beats[8]), nullptr);
  EXPECT_EQ(a.PreviousBeat(beats[4]), &beats[3]);
  EXPECT_EQ(a.NextBeat(beats[4]), &beats[5]);
  // Both calls answer with the first beat of the neighbouring measure, wherever in its own measure
  // the given beat stands. Beat 5, the last of measure 1, leads back to beat 0 and not to beat 3,
  // its own downbeat.
  for (int i : {0, 1, 2}) {
    EXPECT_EQ(a.PreviousMeasure(beats[i]), nullptr);
    EXPECT_EQ(a.NextMeasure(beats[i]), &beats[3]);
  }
  for (int i : {6, 7, 8}) {
    EXPECT_EQ(a.NextMeasure(beats[i]), nullptr);
    EXPECT_EQ(a.PreviousMeasure(beats[i]), &beats[3]);
  }
  EXPECT_EQ(a.PreviousMeasure(beats[5]), &beats[0]);
  EXPECT_EQ(a.NextMeasure(beats[5]), &beats[6]);
}

TEST(BeatsAnalyzerTest, RepeatedValuesBecomeNoChangeAndAreCarriedForward) {
  std::vector<Beat> beats;
  for (int i = 0; i < 8; ++i) {
    // All beats carry 120, so the repeats after beat 0 are cleared while the queries go on
    // answering 120. The key 1000 counts as no key, even on beat 0.
    beats.push_back(MakeBeat(i % 4 + 1, i * 0.5, 0, 0, 120, 1000));
  }
  beats[0].numerator_ = beats[4].numerator_ = 4;
  beats[0].denominator_ = beats[4].denominator_ = 4;
  BeatsAnalyzer a;
  a.Set(beats);
  EXPECT_EQ(beats[0].tempo_, 120);
  for (int i = 0; i < 8; ++i) {
    if (i > 0) {
      EXPECT_EQ(beats[i].tempo_, 0) << i;
    }
    EXPECT_EQ(a.Tempo(beats[i]), 120) << i;
    EXPECT_EQ(a.KeySignature(beats[i]), Beat::kNoKeyChange) << i;
    EXPECT_EQ(beats[i].key_, Beat::kNoKeyChange) << i;
  }
  EXPECT_EQ(beats[4].numerator_, 0);
  EXPECT_EQ(beats[4].denominator_, 0);
}

TEST(BeatsAnalyzerTest, MixedGridStoresEachFieldChangeOnce) {
  // 4/4, 4/4 again, then 3/4 and 6/8; key and tempo changes on the way.
  std::vector<Beat> beats = {
      MakeBeat(1, 0.0, 4, 4, 100, 0),
      MakeBeat(2, 0.5),
      MakeBeat(3, 1.0),
      MakeBeat(4, 1.5),
      MakeBeat(1, 2.0, 4, 4, 100, 2),
      MakeBeat(2, 2.5),
      MakeBeat(3, 3.0),
      MakeBeat(4, 3.5),
      MakeBeat(1, 4.0, 3, 4, 90, 2),
      MakeBeat(2, 4.5),
      MakeBeat(3, 5.0),
      MakeBeat(1, 5.5, 6, 8, 0, -3),
      MakeBeat(2, 6.0),
      MakeBeat(3, 6.5),
      MakeBeat(4, 7.0),
      MakeBeat(5, 7.5),
      MakeBeat(6, 8.0),
  };
  BeatsAnalyzer a;
  a.Set(beats);
  // Each row pairs the values left in the beat with those in effect there. Beat 8 changes 4/4 to
  // 3/4: just the 3 is stored, since the 4 is unchanged, and key 2 repeats beat 4 and becomes
  // 1000, yet the queries still answer 3/4, 90 and 2. Beat 11 gives no tempo, so 90 is carried
  // into the 6/8.
  const struct {
    int beat;
    int numerator, denominator, tempo, key;  // stored after Set
    std::pair<int, int> signature;
    int tempo_in_effect, key_in_effect, measure;
  } cases[] = {
      {0, 4, 4, 100, 0, {4, 4}, 100, 0, 0},   {3, 0, 0, 0, 1000, {4, 4}, 100, 0, 0},
      {4, 0, 0, 0, 2, {4, 4}, 100, 2, 1},     {8, 3, 0, 90, 1000, {3, 4}, 90, 2, 2},
      {10, 0, 0, 0, 1000, {3, 4}, 90, 2, 2},  {11, 6, 8, 0, -3, {6, 8}, 90, -3, 3},
      {16, 0, 0, 0, 1000, {6, 8}, 90, -3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.beat);
    const Beat& b = beats[c.beat];
    EXPECT_EQ(b.numerator_, c.numerator);
    EXPECT_EQ(b.denominator_, c.denominator);
    EXPECT_EQ(b.tempo_, c.tempo);
    EXPECT_EQ(b.key_, c.key);
    EXPECT_EQ(a.TimeSignature(b), c.signature);
    EXPECT_EQ(a.Tempo(b), c.tempo_in_effect);
    EXPECT_EQ(a.KeySignature(b), c.key_in_effect);
    EXPECT_EQ(a.MeasureIndex(b), c.measure);
  }
  ASSERT_EQ(a.measures_.size(), 4u);
  EXPECT_EQ(a.measures_[2].size(), 3u);
  EXPECT_EQ(a.measures_[3].size(), 6u);
  // A second Set over the rewritten list changes nothing more.
  const std::vector<Beat> once = beats;
  a.Set(beats);
  for (size_t i = 0; i < beats.size(); ++i) {
    EXPECT_EQ(beats[i].numerator_, once[i].numerator_);
    EXPECT_EQ(beats[i].denominator_, once[i].denominator_);
    EXPECT_EQ(beats[i].tempo_, once[i].tempo_);
    EXPECT_EQ(beats[i].key_, once[i].key_);
  }
  EXPECT_EQ(a.TimeSignature(beats[16]), std::make_pair(6, 8));
}

TEST(BeatsAnalyzerTest, TimeSignaturesOnDownbeatsAreRewrittenFieldByField) {
  std::vector<Beat> beats = {MakeBeat(1, 0, 4, 4), MakeBeat(1, 1, 4, 4), MakeBeat(1, 2, 3, 4)};
  BeatsAnalyzer a;
  a.Set(beats);
  EXPECT_EQ(std::make_pair(beats[0].numerator_, beats[0].denominator_), std::make_pair(4, 4));
  EXPECT_EQ(std::make_pair(beats[1].numerator_, beats[1].denominator_), std::make_pair(0, 0));
  EXPECT_EQ(std::make_pair(beats[2].numerator_, beats[2].denominator_), std::make_pair(3, 0));
}

TEST(BeatsAnalyzerTest, MeasureTimesAndTempos) {
  // 4/4 at 0.5 s (120 per minute), then 6/8 at 0.25 s intervals.
  std::vector<Beat> beats = {MakeBeat(1, 0.0, 4, 4), MakeBeat(2, 0.5),       MakeBeat(3, 1.0),
                             MakeBeat(4, 1.5),       MakeBeat(1, 2.0, 6, 8), MakeBeat(2, 2.25),
                             MakeBeat(3, 2.5)};
  BeatsAnalyzer a;
  a.Set(beats);
  // A measure ends where the next one begins, here at 2.0. The last measure has no follower, so it
  // ends one beat interval after its last beat: 2.5 + 0.25 = 2.75.
  EXPECT_EQ(a.MeasureStartEndTimes(beats[2]), std::make_pair(0.0, 2.0));
  EXPECT_EQ(a.MeasureStartEndTimes(beats[5]), std::make_pair(2.0, 2.75));
  EXPECT_DOUBLE_EQ(a.CalculatedTempo(beats[0]), 120.0);
  EXPECT_DOUBLE_EQ(a.CalculatedTempo(beats[3]), 120.0);  // 1.5 -> 2.0 in 4/4
  // Tempo counts quarter notes: 60 / 0.25 gives 240 eighths a minute, times 4 / 8 makes 120.
  EXPECT_DOUBLE_EQ(a.CalculatedTempo(beats[4]), 120.0);  // 0.25 s in 6/8
  EXPECT_DOUBLE_EQ(a.CalculatedTempo(beats[6]), 120.0);  // the last uses the interval before
  // 0.5 s in 6/8 is 60 per minute.
  std::vector<Beat> slow = {MakeBeat(1, 0, 6, 8), MakeBeat(2, 0.5)};
  a.Set(slow);
  EXPECT_DOUBLE_EQ(a.CalculatedTempo(slow[0]), 60.0);
}

TEST(BeatsAnalyzerTest, EstimateTempoAveragesUpToFourIntervalsAroundTheBeat) {
  // Intervals 0.5, 0.4, 0.6, 0.5, 0.25 s in 4/4.
  const double times[] = {0.0, 0.5, 0.9, 1.5, 2.0, 2.25};
  std::vector<Beat> beats;
  for (int i = 0; i < 6; ++i) {
    beats.push_back(MakeBeat(i % 4 + 1, times[i]));
  }
  beats[0].numerator_ = 4;
  beats[0].denominator_ = 4;
  BeatsAnalyzer a;
  a.Set(beats);
  // The mean is taken over the tempos, not the intervals: beat 1 gives (120 + 150 + 100 + 120) / 4
  // = 122.5, while the mean interval of 0.5 s would give 120.
  auto tempo = [](double interval) { return 60.0 / interval; };
  // The window begins with the interval before the beat, or with the first one for beat 0, and
  // shrinks at the end of the list. Beat 2 takes intervals 1 to 4, beat 4 has two left and beat 5
  // one.
  EXPECT_DOUBLE_EQ(a.EstimateTempo(beats[0]),
                   (tempo(0.5) + tempo(0.4) + tempo(0.6) + tempo(0.5)) / 4);
  EXPECT_DOUBLE_EQ(a.EstimateTempo(beats[1]),
                   (tempo(0.5) + tempo(0.4) + tempo(0.6) + tempo(0.5)) / 4);
  EXPECT_DOUBLE_EQ(a.EstimateTempo(beats[2]),
                   (tempo(0.4) + tempo(0.6) + tempo(0.5) + tempo(0.25)) / 4);
  EXPECT_DOUBLE_EQ(a.EstimateTempo(beats[4]), (tempo(0.5) + tempo(0.25)) / 2);
  EXPECT_DOUBLE_EQ(a.EstimateTempo(beats[5]), tempo(0.25));
}

TEST(BeatsAnalyzerTest, KeyNames) {
  const char* const names[] = {"Cb", "Gb", "Db", "Ab", "Eb", "Bb", "F", "C",
                               "G",  "D",  "A",  "E",  "B",  "F#", "C#"};
  // The table starts at seven flats, so the index is fifths + 7: -7 gives Cb at 0, 0 gives C at 7
  // and 7 gives C# at 14.
  for (int fifths = -7; fifths <= 7; ++fifths) {
    EXPECT_EQ(BeatsAnalyzer::KeyName(fifths), names[fifths + 7]) << fifths;
  }
  for (int fifths : {-8, 8, 1000, -1000}) {
    EXPECT_EQ(BeatsAnalyzer::KeyName(fifths), "") << fifths;
  }
}

TEST(BeatsAnalyzerTest, BeatsBeforeTheFirstDownbeatBelongToNoMeasure) {
  std::vector<Beat> beats = Grid({3, 4, 1, 2, 3, 4, 1, 2});
  BeatsAnalyzer a;
  a.Set(beats);
  ASSERT_EQ(a.measures_.size(), 2u);
  // Beats 3 and 4 come before the first number 1, so they get index -1 and an empty measure,
  // though they keep their place in the list. From them the next measure is the first one, and
  // their span runs from the first beat at 0.0 to the downbeat at 1.0.
  EXPECT_EQ(a.measures_[0].front(), &beats[2]);
  EXPECT_EQ(a.MeasureIndex(beats[0]), -1);
  EXPECT_TRUE(a.Measure(beats[1]).empty());
  EXPECT_EQ(a.PreviousMeasure(beats[0]), nullptr);
  EXPECT_EQ(a.NextMeasure(beats[0]), &beats[2]);
  EXPECT_EQ(a.PreviousMeasure(beats[2]), nullptr);
  EXPECT_EQ(a.MeasureStartEndTimes(beats[1]), std::make_pair(0.0, 1.0));
  EXPECT_EQ(a.BeatIndex(beats[1]), 1);
}

// Damaged grids, as a data file or a faulty producer could hand them over: no read outside the
// list, no endless loop, no division by zero. Run under the sanitizers.
TEST(BeatsAnalyzerTest, DamagedGridsAreAnsweredSafely) {
  BeatsAnalyzer a;
  std::vector<Beat> empty;
  a.Set(empty);
  EXPECT_TRUE(a.measures_.empty());
  EXPECT_TRUE(a.ordered_beats_.empty());

  const std::vector<std::vector<Beat>> grids = {
      {MakeBeat(1, 1.0, 4, 4)},                                      // one beat
      {MakeBeat(2, 0.0), MakeBeat(3, 0.5), MakeBeat(4, 1.0)},        // no downbeat
      {MakeBeat(1, 1.0, 4, 4), MakeBeat(2, 1.0), MakeBeat(3, 1.0)},  // equal times
      {MakeBeat(1, 2.0, 4, 4), MakeBeat(2, 1.0), MakeBeat(1, 0.5), MakeBeat(2, 0.0)},  // backwards
      {MakeBeat(1, 0.0), MakeBeat(2, 0.5), MakeBeat(1, 1.0)},        // no time signature
      {MakeBeat(0, -1.0), MakeBeat(0, -1.0)},                        // reader defaults
      {MakeBeat(1, 0.0, 4, 4), MakeBeat(1, 0.5), MakeBeat(1, 1.0)},  // only downbeats
  };
  for (size_t g = 0; g < grids.size(); ++g) {
    SCOPED_TRACE(g);
    // Set rewrites the beats, so it gets a copy of the constant grid.
    std::vector<Beat> beats = grids[g];
    a.Set(beats);
    ASSERT_EQ(a.ordered_beats_.size(), beats.size());
    size_t in_measures = 0;
    for (const auto& m : a.measures_) {
      ASSERT_FALSE(m.empty());
      EXPECT_EQ(m.front()->number_, 1);
      in_measures += m.size();
    }
    EXPECT_LE(in_measures, beats.size());
    for (Beat& b : beats) {
      const int m = a.MeasureIndex(b);
      EXPECT_GE(m, -1);
      EXPECT_LT(m, static_cast<int>(a.measures_.size()));
      EXPECT_EQ(a.Measure(b).size(), m >= 0 ? a.measures_[m].size() : 0u);
      a.PreviousBeat(b);
      a.NextBeat(b);
      a.PreviousMeasure(b);
      a.NextMeasure(b);
      const auto span = a.MeasureStartEndTimes(b);
      (void)span;
      const double calculated = a.CalculatedTempo(b);
      const double estimated = a.EstimateTempo(b);
      // Equal times give an interval of 0 and backward times a negative one; dividing 60 by these
      // would yield infinity or a negative tempo.
      EXPECT_TRUE(std::isfinite(calculated) && calculated >= 0) << calculated;
      EXPECT_TRUE(std::isfinite(estimated) && estimated >= 0) << estimated;
    }
  }
}

TEST(BeatsAnalyzerDeathTest, AQueryWithABeatOutsideTheListIsRefused) {
  std::vector<Beat> beats = Grid({1, 2});
  BeatsAnalyzer a;
  a.Set(beats);
  // Same number and time as the first beat, but not an element of the list, and being in the list
  // is what counts.
  const Beat stranger = MakeBeat(1, 0.0);
  EXPECT_DEATH(a.BeatIndex(stranger), "");
}

}  // namespace
