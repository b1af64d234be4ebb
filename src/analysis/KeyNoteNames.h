#pragma once

#include <QString>
#include <map>
#include <vector>

// Pitch classes are numbered from A: 0 A, 1 A#/Bb, 2 B, 3 C, ..., 11 G#/Ab, so the pitch class
// of key index k (0 = A0 .. 87 = C8) is k mod 12. Keys are counted in fifths: positive numbers
// are sharps, negative numbers flats, 0 is C major; only -7 .. 7 exist.

// The spelling of one pitch class in one key.
struct NoteName {
  QString step;   // letter "A" .. "G"
  int alter = 0;  // -1 flat, 0 natural, +1 sharp
  // True when the pitch class lies outside the key's major scale, so a written note needs an
  // accidental sign in that key.
  bool accidental = false;
  // Added to the octave number (key index + 9) / 12 of the written note: +1 for Cb (pitch class
  // B spelled as the next octave's C), -1 for B# (pitch class C spelled as the previous B).
  int octave_shift = 0;
};

// The key-signature tables of the fifteen major keys from seven flats to seven sharps: tonic,
// spelling of every pitch class and the five pitch classes outside the scale. Immutable after
// construction; every instance builds its own tables, so callers make one where they need it
// and may read it from any thread.
class KeyNoteNames {
 public:
  KeyNoteNames();

  // Spelling of pitch class key_index mod 12 in the key; key_index >= 0, fifths in -7..7.
  const NoteName& KeyName(int key_index, int fifths) const;
  // The key whose tonic lies `semitones` (any sign) above the tonic of `fifths`. Of two keys
  // sharing a tonic the one with flats wins (Cb over B, Gb over F#, Db over C#), so the result
  // lies in -7..4.
  int ShiftedFifths(int fifths, int semitones) const;
  // Pitch class of the key's major tonic.
  int MajorKeyFromFifths(int fifths) const;
  // The five pitch classes outside the key's major scale (tonic + 1, 3, 6, 8, 10 semitones).
  const std::vector<int>& MissingPitches(int fifths) const;

  // The keys in the order in which the key-signature choice tries them: 0..7, then -1..-7.
  std::vector<int> keys_;
  std::map<int, std::vector<NoteName>> names_;  // per key, indexed by pitch class
  std::map<int, int> tonics_;                   // per key, pitch class of the tonic
  std::map<int, std::vector<int>> missing_pitches_;
};
