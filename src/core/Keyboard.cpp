/*
 * Builds the read-only key tables by running the small functions below during static
 * initialization. The arrays those functions read are constant data, ready before that code runs,
 * but a static initializer in another file could still find the finished tables unfilled. Names,
 * white flags and staff flags are indexed by the same key number as the frequencies.
 */
#include "Keyboard.h"

namespace {

const double kKeyFrequencies[Keyboard::kKeyCount] = {
    27.5,   29.135, 30.868, 32.703, 34.648, 36.708, 38.89,  41.203, 43.654, 46.249, 48.999,
    51.913, 55.0,   58.271, 61.735, 65.406, 69.296, 73.416, 77.782, 82.407, 87.307, 92.499,
    97.999, 103.82, 110.0,  116.54, 123.47, 130.81, 138.59, 146.83, 155.56, 164.81, 174.61,
    185.0,  196.0,  207.65, 220.0,  233.08, 246.94, 261.63, 277.18, 293.66, 311.13, 329.63,
    349.23, 369.99, 392.0,  415.3,  440.0,  466.16, 493.88, 523.25, 554.37, 587.33, 622.25,
    659.26, 698.46, 739.99, 783.99, 830.61, 880.0,  932.33, 987.77, 1046.5, 1108.7, 1174.7,
    1244.5, 1318.5, 1396.9, 1480.0, 1568.0, 1661.2, 1760.0, 1864.6, 1975.5, 2093.0, 2217.5,
    2349.3, 2489.0, 2637.0, 2793.8, 2959.9, 3136.0, 3322.4, 3520.0, 3729.3, 3951.1, 4186.0,
};

// Pitch classes from C, so that key k has class (k + 9) mod 12 and octave (k + 9) div 12.
const char* const kPitchNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                     "F#", "G",  "G#", "A",  "A#", "B"};
const bool kWhiteClass[12] = {true,  false, true,  false, true,  true,
                              false, true,  false, true,  false, true};

std::vector<QString> MakeKeyNames() {
  std::vector<QString> names;
  names.reserve(Keyboard::kKeyCount);
  for (int k = 0; k < Keyboard::kKeyCount; ++k) {
    // Key 0 is an A, nine semitones above C, hence the shift: k = 0 gives m = 9, "A0"; k = 3 gives
    // m = 12, "C1"; k = 87 gives m = 96, "C8".
    const int m = k + 9;
    names.push_back(QString::fromLatin1(kPitchNames[m % 12]) + QString::number(m / 12));
  }
  return names;
}

std::array<bool, Keyboard::kKeyCount> MakeWhiteFlags() {
  std::array<bool, Keyboard::kKeyCount> white{};
  for (int k = 0; k < Keyboard::kKeyCount; ++k)
    white[k] = kWhiteClass[(k + 9) % 12];
  return white;
}

std::array<bool, Keyboard::kKeyCount> MakeStaffFlags() {
  // The braces set all flags to false, so just the listed keys end up true; a listed index must
  // stay below kKeyCount.
  std::array<bool, Keyboard::kKeyCount> staff{};
  for (int key : Keyboard::staff_key_idxs_)
    staff[key] = true;
  return staff;
}

}  // namespace

const std::vector<double> Keyboard::key_freqs_(kKeyFrequencies, kKeyFrequencies + kKeyCount);
const std::vector<QString> Keyboard::key_names_ = MakeKeyNames();
const std::array<bool, Keyboard::kKeyCount> Keyboard::is_white_ = MakeWhiteFlags();
const std::array<bool, Keyboard::kKeyCount> Keyboard::is_staff_line_ = MakeStaffFlags();
