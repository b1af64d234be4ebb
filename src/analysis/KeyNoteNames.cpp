#include "KeyNoteNames.h"

#include <algorithm>
#include <cstdlib>

#include "core/Check.h"

namespace {

constexpr int kPitchClasses = 12;

// Semitones above the tonic that a major scale leaves out.
constexpr int kMissingSteps[] = {1, 3, 6, 8, 10};

// Natural pitch classes in the order in which sharps (F C G D A E B) and flats (B E A D G C F)
// enter a key signature.
constexpr int kSharpOrder[] = {8, 3, 10, 5, 0, 7, 2};
constexpr int kFlatOrder[] = {2, 7, 0, 5, 10, 3, 8};

constexpr int kPitchB = 2;
constexpr int kPitchC = 3;

int Wrap(int pitch) {
  pitch %= kPitchClasses;
  return pitch < 0 ? pitch + kPitchClasses : pitch;
}

bool ValidFifths(int fifths) {
  return fifths >= -7 && fifths <= 7;
}

}  // namespace

KeyNoteNames::KeyNoteNames()
    : keys_{0, 1, 2, 3, 4, 5, 6, 7, -1, -2, -3, -4, -5, -6, -7},
      tonics_{{0, 3},  {1, 10}, {2, 5},  {3, 0},   {4, 7},  {5, 2},  {6, 9}, {7, 4},
              {-1, 8}, {-2, 1}, {-3, 6}, {-4, 11}, {-5, 4}, {-6, 9}, {-7, 2}} {
  // Neutral spelling of every pitch class; black keys are respelled below for the direction
  // of the key.
  const std::vector<NoteName> defaults = {
      {"A", 0},  {"B", -1}, {"B", 0}, {"C", 0}, {"C", 1}, {"D", 0},
      {"E", -1}, {"E", 0},  {"F", 0}, {"F", 1}, {"G", 0}, {"G", 1},
  };
  for (const int key : keys_) {
    const int tonic = tonics_.at(key);
    std::vector<int>& missing = missing_pitches_[key];
    for (const int step : kMissingSteps) {
      missing.push_back(Wrap(tonic + step));
    }

    std::vector<NoteName> names = defaults;
    if (key < 0) {
      names[4] = {"D", -1};
      names[9] = {"G", -1};
      names[11] = {"A", -1};
    } else if (key > 0) {
      names[1] = {"A", 1};
      names[6] = {"D", 1};
    }

    // The letters of the key signature name the pitch next to them: in D major F becomes F#
    // and takes pitch class 9, in Gb major C becomes Cb and takes pitch class 2.
    const int dir = key > 0 ? 1 : -1;
    const int* order = key > 0 ? kSharpOrder : kFlatOrder;
    for (int i = 0; i < std::abs(key); ++i) {
      const int natural = order[i];
      const int pitch = Wrap(natural + dir);
      NoteName& name = names[pitch];
      name.step = defaults[natural].step;
      name.alter = dir;
      name.octave_shift = 0;
      if (dir < 0 && natural == kPitchC && pitch == kPitchB) {
        name.octave_shift = 1;
      } else if (dir > 0 && natural == kPitchB && pitch == kPitchC) {
        name.octave_shift = -1;
      }
    }

    for (int p = 0; p < kPitchClasses; ++p) {
      names[p].accidental = std::find(missing.begin(), missing.end(), p) != missing.end();
    }
    names_[key] = std::move(names);
  }
}

const NoteName& KeyNoteNames::KeyName(int key_index, int fifths) const {
  IVC_CHECK(key_index >= 0 && ValidFifths(fifths));
  return names_.at(fifths)[key_index % kPitchClasses];
}

int KeyNoteNames::ShiftedFifths(int fifths, int semitones) const {
  const int target = Wrap(semitones + MajorKeyFromFifths(fifths));
  // tonics_ iterates from -7 upward, so the flat spelling of a shared tonic comes first.
  for (const auto& [key, tonic] : tonics_) {
    if (tonic == target) {
      return key;
    }
  }
  return fifths;
}

int KeyNoteNames::MajorKeyFromFifths(int fifths) const {
  IVC_CHECK(ValidFifths(fifths));
  return tonics_.at(fifths);
}

const std::vector<int>& KeyNoteNames::MissingPitches(int fifths) const {
  IVC_CHECK(ValidFifths(fifths));
  return missing_pitches_.at(fifths);
}
