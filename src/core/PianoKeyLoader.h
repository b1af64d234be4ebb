#pragma once

#include <string>
#include <vector>

#include "WavReader.h"

// The 88 piano samples, one slot per key (index 0-87, A0 = 0), each loaded from
// prefix + key + ".wav" the first time it is asked for. A loaded slot stays loaded; a missing or
// unreadable file leaves its slot empty and is tried again on the next request. No lock: used on
// its playback manager's thread only.
class PianoKeyLoader {
 public:
  static constexpr int kKeyCount = 88;

  explicit PianoKeyLoader(const std::string& prefix);  // UTF-8 path prefix

  // Loads the key's file when its slot is not loaded yet; keys outside 0-87 are ignored.
  void Load(int key);
  // The key's slot after Load; an empty, not loaded slot for keys outside 0-87.
  const WavReader& Get(int key);
  // Channel 0 of the key's sample at `rate` Hz (resampled once when the file's rate differs, so
  // the key keeps its pitch), after Load; empty when the key is not loaded.
  const std::vector<short>& Samples(int key, int rate);

 private:
  std::vector<WavReader> keys_;
  std::string prefix_;
  std::vector<std::vector<short>> resampled_;  // [key]: channel 0 at resampled_rates_[key]
  std::vector<int> resampled_rates_;           // Hz; 0 = none made yet
  WavReader empty_;
  std::vector<short> empty_samples_;
};
