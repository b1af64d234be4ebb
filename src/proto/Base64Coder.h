#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ivorycanvas {

// Standard Base64 (RFC 4648, section 4): "=" padding, no line breaks. Built once per use.
class Base64Coder {
 public:
  Base64Coder();

  // 4 * ceil(n / 3) characters; empty for no bytes.
  std::string Encode(const std::vector<uint8_t>& bytes) const;
  // Strict: the length must be a multiple of 4, only alphabet characters, "=" only as the
  // last one or two. False (and *bytes unchanged) otherwise.
  bool Decode(const std::string& text, std::vector<uint8_t>* bytes) const;

 private:
  static const char kAlphabet[];
  // Position of each alphabet character; 0 for every other byte (see also is_alphabet_).
  std::array<uint8_t, 256> reverse_{};
  std::array<bool, 256> is_alphabet_{};
};

}  // namespace ivorycanvas
