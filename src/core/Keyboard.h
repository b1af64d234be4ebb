#pragma once

#include <QString>
#include <array>
#include <vector>

// The 88 piano keys. Key index k runs from 0 (A0) to 87 (C8) everywhere in the program.
// The tables are built before main() and only read afterwards, from any thread.
class Keyboard {
 public:
  static constexpr int kKeyCount = 88;
  static constexpr int kStaffKeyCount_ = 10;

  // Frequency of key k in Hz: equal-tempered from A0 = 27.5 Hz, rounded to five significant
  // digits (a few entries keep their historical rounding, so this is a table, not a formula).
  static const std::vector<double> key_freqs_;
  // "A0", "A#0", ..., "C8" (sharps only).
  static const std::vector<QString> key_names_;
  static const std::array<bool, kKeyCount> is_white_;
  // The ten keys that lie on a line of the grand staff (G2 B2 D3 F3 A3, E4 G4 B4 D5 F5).
  static const std::array<bool, kKeyCount> is_staff_line_;
  static constexpr int staff_key_idxs_[kStaffKeyCount_] = {22, 26, 29, 32, 36, 43, 46, 50, 53, 56};
};
