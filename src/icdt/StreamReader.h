#pragma once

#include <cstdint>
#include <vector>

// Sequential big-endian reader over a byte array that never reads past its end: a read that
// does not fit sets failed() and returns 0. Callers compare counts with Remaining() before
// allocating anything for them.
class StreamReader {
 public:
  explicit StreamReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

  bool failed() const { return failed_; }
  uint64_t Remaining() const { return bytes_.size() - pos_; }
  // True when `count` items of `item_size` bytes fit what is left; a negative count never does.
  bool Fits(int64_t count, uint64_t item_size) const {
    return count >= 0 &&
           (item_size == 0 || static_cast<uint64_t>(count) <= Remaining() / item_size);
  }

  int32_t ReadInt32() { return static_cast<int32_t>(ReadUnsigned(4)); }
  int16_t ReadInt16() { return static_cast<int16_t>(ReadUnsigned(2)); }
  uint64_t ReadUint64() { return ReadUnsigned(8); }
  uint8_t ReadByte() { return static_cast<uint8_t>(ReadUnsigned(1)); }
  // The next `count` bytes (count already checked with Fits).
  std::vector<uint8_t> ReadBytes(int64_t count) {
    if (!Fits(count, 1)) {
      failed_ = true;
      return {};
    }
    std::vector<uint8_t> out(bytes_.begin() + pos_, bytes_.begin() + pos_ + count);
    pos_ += static_cast<uint64_t>(count);
    return out;
  }
  void Skip(int64_t count, uint64_t item_size) {
    if (!Fits(count, item_size)) {
      failed_ = true;
      pos_ = bytes_.size();
      return;
    }
    pos_ += static_cast<uint64_t>(count) * item_size;
  }

 private:
  uint64_t ReadUnsigned(uint64_t n) {
    if (failed_ || n > Remaining()) {
      failed_ = true;
      pos_ = bytes_.size();
      return 0;
    }
    uint64_t v = 0;
    for (uint64_t i = 0; i < n; ++i)
      v = (v << 8) | bytes_[pos_ + i];
    pos_ += n;
    return v;
  }

  const std::vector<uint8_t>& bytes_;
  uint64_t pos_ = 0;
  bool failed_ = false;
};
