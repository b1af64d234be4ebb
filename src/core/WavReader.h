#pragma once

#include <string>
#include <vector>

// One 16-bit PCM RIFF/WAVE file read into per-channel sample vectors. The reader checks what it
// reads: a file it cannot take whole (not RIFF/WAVE, no or short format chunk, not 16-bit PCM,
// no channels, no data chunk) leaves the reader empty and not loaded.
class WavReader {
 public:
  // Reads the file at the UTF-8 `path`. On success sets loaded_, fills the members and writes one
  // line "data<TAB>size" to standard output; returns false (and leaves everything empty) otherwise.
  bool Load(const std::string& path);
  // The same on the file's bytes.
  bool Parse(const std::vector<char>& bytes);

  std::vector<std::vector<short>> channels_;  // [channel][frame]
  bool loaded_ = false;
  int channel_count_ = 0;
  int sample_rate_ = 0;   // Hz
  int sample_count_ = 0;  // frames per channel
};
