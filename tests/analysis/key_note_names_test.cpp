/*
 * Checks how the twelve pitch classes are spelled in the 15 major keys, from seven flats to seven
 * sharps. A table written by hand gives the tonic, the pitches outside the scale and all spellings
 * per key, and Spell turns each NoteName into the table's notation for comparison. Two more tests
 * cover the octave number of spellings that cross from B to C, and the choice of key after a
 * transposition.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "analysis/KeyNoteNames.h"

namespace {

// Spelling of pitch classes 0 (A) .. 11 (G#/Ab) in every key, written by hand from music
// theory: "#"/"b" alter, "*" outside the scale, "+"/"-" octave correction.
struct KeyRow {
  // Positive counts are sharps and negative ones flats. The tonic is (3 + 7 * fifths) mod 12 with
  // A as 0, so two sharps give 17 mod 12 = 5, which is D.
  int fifths;
  int tonic;
  // The order counts in the comparison: the five pitches go up from the tonic by 1, 3, 6, 8 and 10
  // semitones. For C, at 3, that is 4, 6, 9, 11 and then 13, which wraps to 1.
  std::vector<int> missing;
  const char* names;  // twelve spellings separated by blanks
};

const std::vector<KeyRow> kKeys = {
    {0, 3, {4, 6, 9, 11, 1}, "A Bb* B C C#* D Eb* E F F#* G G#*"},
    {1, 10, {11, 1, 4, 6, 8}, "A A#* B C C#* D D#* E F* F# G G#*"},
    {2, 5, {6, 8, 11, 1, 3}, "A A#* B C* C# D D#* E F* F# G G#*"},
    {3, 0, {1, 3, 6, 8, 10}, "A A#* B C* C# D D#* E F* F# G* G#"},
    {4, 7, {8, 10, 1, 3, 5}, "A A#* B C* C# D* D# E F* F# G* G#"},
    {5, 2, {3, 5, 8, 10, 0}, "A* A# B C* C# D* D# E F* F# G* G#"},
    {6, 9, {10, 0, 3, 5, 7}, "A* A# B C* C# D* D# E* E# F# G* G#"},
    {7, 4, {5, 7, 10, 0, 2}, "A* A# B* B#- C# D* D# E* E# F# G* G#"},
    {-1, 8, {9, 11, 2, 4, 6}, "A Bb B* C Db* D Eb* E F Gb* G Ab*"},
    {-2, 1, {2, 4, 7, 9, 11}, "A Bb B* C Db* D Eb E* F Gb* G Ab*"},
    {-3, 6, {7, 9, 0, 2, 4}, "A* Bb B* C Db* D Eb E* F Gb* G Ab"},
    {-4, 11, {0, 2, 5, 7, 9}, "A* Bb B* C Db D* Eb E* F Gb* G Ab"},
    {-5, 4, {5, 7, 10, 0, 2}, "A* Bb B* C Db D* Eb E* F Gb G* Ab"},
    {-6, 9, {10, 0, 3, 5, 7}, "A* Bb Cb+ C* Db D* Eb E* F Gb G* Ab"},
    {-7, 2, {3, 5, 8, 10, 0}, "A* Bb Cb+ C* Db D* Eb Fb F* Gb G* Ab"},
};

// The marks must follow in the order used by the table: alteration, "*", then octave. Only the
// sign of the alteration and of the shift is shown, not the size.
std::string Spell(const NoteName& n) {
  std::string s = n.step.toStdString();
  s += n.alter > 0 ? "#" : n.alter < 0 ? "b" : "";
  s += n.accidental ? "*" : "";
  s += n.octave_shift > 0 ? "+" : n.octave_shift < 0 ? "-" : "";
  return s;
}

TEST(KeyNoteNames, EveryKeyFromSevenFlatsToSevenSharps) {
  const KeyNoteNames names;
  EXPECT_EQ(names.keys_, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, -1, -2, -3, -4, -5, -6, -7}));
  for (const KeyRow& row : kKeys) {
    SCOPED_TRACE(row.fifths);
    EXPECT_EQ(names.MajorKeyFromFifths(row.fifths), row.tonic);
    EXPECT_EQ(names.MissingPitches(row.fifths), row.missing);
    std::istringstream expected(row.names);
    for (int pitch = 0; pitch < 12; ++pitch) {
      std::string spelling;
      expected >> spelling;
      // The stream hands out one spelling per pitch, so a row must hold exactly twelve in order
      // from A.
      EXPECT_EQ(Spell(names.KeyName(pitch, row.fifths)), spelling) << "pitch " << pitch;
      // Any octave of the pitch class reads the same entry.
      EXPECT_EQ(&names.KeyName(pitch + 72, row.fifths), &names.KeyName(pitch, row.fifths));
    }
  }
}

TEST(KeyNoteNames, EnharmonicSpellingsCorrectTheOctave) {
  const KeyNoteNames names;
  // B3 (key 38) in Cb major is written Cb4; C4 (key 39) in C# major is written B#3.
  const NoteName& c_flat = names.KeyName(38, -7);
  EXPECT_EQ(Spell(c_flat), "Cb+");
  // Key 0 is A0 and octaves change at C, hence the 9. Key 38 gives 47 / 12 = 3, and the shift of
  // +1 makes it 4.
  EXPECT_EQ((38 + 9) / 12 + c_flat.octave_shift, 4);
  const NoteName& b_sharp = names.KeyName(39, 7);
  EXPECT_EQ(Spell(b_sharp), "B#-");
  EXPECT_EQ((39 + 9) / 12 + b_sharp.octave_shift, 3);
  // E# and F lie in the same octave, so there is no shift.
  EXPECT_EQ(Spell(names.KeyName(8, 6)), "E#");
}

TEST(KeyNoteNames, ShiftedFifthsPrefersFlatKeys) {
  const KeyNoteNames names;
  struct Case {
    int fifths, semitones, expected;
  };
  // A semitone moves the key by 7 fifths, modulo 12, into the range -7 to 4. From 0 up 11
  // semitones is 77, which leaves 5 and becomes -7. A shift of 0 respells too: 7 sharps become 5
  // flats.
  const Case cases[] = {
      {0, 11, -7},                                        // C up to B: Cb major, not B major
      {0, 2, 2},   {-1, -5, 0}, {0, 0, 0},   {0, 6, -6},  // F#/Gb: Gb
      {0, 1, -5},                                         // C#/Db: Db
      {7, 0, -5},  {5, 0, -7},  {2, -14, 0}, {0, 25, -5}, {-3, 12, -3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(names.ShiftedFifths(c.fifths, c.semitones), c.expected)
        << c.fifths << " shifted by " << c.semitones;
  }
  // The range -7 to 4 holds exactly twelve values, one for each tonic, so each transposed key has
  // a single spelling.
  for (int fifths = -7; fifths <= 7; ++fifths) {
    for (int shift = -12; shift <= 12; ++shift) {
      const int result = names.ShiftedFifths(fifths, shift);
      EXPECT_GE(result, -7);
      EXPECT_LE(result, 4);
    }
  }
}

}  // namespace
