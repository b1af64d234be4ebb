/*
 * Converts between bytes and Base64 text through a 24-bit group that holds three bytes or four
 * 6-bit characters. The constructor derives the reverse tables from the alphabet, and Decode uses
 * them to validate and translate each character.
 */
#include "Base64Coder.h"

namespace ivorycanvas {

const char Base64Coder::kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

Base64Coder::Base64Coder() {
  for (int i = 0; i < 64; ++i) {
    const auto c = static_cast<uint8_t>(kAlphabet[i]);
    reverse_[c] = static_cast<uint8_t>(i);
    is_alphabet_[c] = true;
  }
}

std::string Base64Coder::Encode(const std::vector<uint8_t>& bytes) const {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The bytes 77, 97, 110 split into the 6-bit values 19, 22, 5, 46, which gives "TWFu".
    const uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest == 1) {
    // One byte fills the first character and two bits of the second, the rest being zeros: 77
    // becomes "TQ==".
    const uint32_t v = bytes[i] << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

bool Base64Coder::Decode(const std::string& text, std::vector<uint8_t>* bytes) const {
  if (text.size() % 4 != 0)
    return false;
  // Collected locally, so a bad character found late leaves *bytes as it was. Empty text succeeds
  // with no bytes.
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int pad = 0;
    // Padding is recognised only at the end of the last group. Any other "=" reaches the alphabet
    // test and is rejected.
    if (last && text[i + 3] == '=')
      pad = text[i + 2] == '=' ? 2 : 1;
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      const auto c = static_cast<uint8_t>(text[i + k]);
      if (k >= 4 - pad) {
        // Shifting in zeros for padding keeps the real bytes at bits 16 and 8, where they are read
        // below.
        v <<= 6;
        continue;
      }
      // reverse_ cannot tell "A" from a foreign byte, as both map to 0.
      if (!is_alphabet_[c])
        return false;
      v = (v << 6) | reverse_[c];
    }
    out.push_back(static_cast<uint8_t>(v >> 16));
    if (pad < 2)
      out.push_back(static_cast<uint8_t>(v >> 8));
    if (pad < 1)
      out.push_back(static_cast<uint8_t>(v));
  }
  *bytes = std::move(out);
  return true;
}

}  // namespace ivorycanvas
