#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Check.h"

// The binary record form of the field-numbered messages: every field is one record of a
// uint16 field number, an int32 byte count and the payload. With little_endian false (what the
// program always passes) every value is big-endian; with true, the machine's own order.
//
// Messages describe themselves with a static VisitFields(message, visitor), which calls
// visitor.Field(number, member) for every number, string and list member and
// visitor.Bytes(number, member) for a bytes member, in declaration order (the writing order).
namespace ivorycanvas {

using ByteVector = std::vector<uint8_t>;

namespace internal {

template <typename T>
struct IsList : std::false_type {};
template <typename T>
struct IsList<std::vector<T>> : std::true_type {};

inline bool MachineIsLittleEndian() {
  const uint16_t probe = 1;
  uint8_t first;
  std::memcpy(&first, &probe, 1);
  return first == 1;
}

// Unsigned integer of the same size as T, holding T's bit pattern.
template <typename T>
using Bits =
    std::conditional_t<sizeof(T) == 1, uint8_t,
                       std::conditional_t<sizeof(T) == 2, uint16_t,
                                          std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;

}  // namespace internal

// Appends one value (int16, uint16, int32, int64, uint8, float or double) in the chosen order.
template <typename T>
void WriteValue(bool little_endian, T value, ByteVector* out) {
  static_assert(std::is_arithmetic<T>::value && !std::is_same<T, bool>::value, "value type");
  internal::Bits<T> bits;
  std::memcpy(&bits, &value, sizeof(T));
  uint8_t bytes[sizeof(T)];
  for (size_t i = 0; i < sizeof(T); ++i)
    bytes[sizeof(T) - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));  // big-endian
  if (little_endian && internal::MachineIsLittleEndian()) {
    for (size_t i = 0; i < sizeof(T) / 2; ++i)
      std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
  }
  out->insert(out->end(), bytes, bytes + sizeof(T));
}

inline void WriteFieldNumber(bool little_endian, uint16_t number, ByteVector* out) {
  WriteValue<uint16_t>(little_endian, number, out);
}

// A payload cannot be larger than the int32 byte count says: writing one is a programming error.
inline void WriteByteCount(bool little_endian, uint64_t count, ByteVector* out) {
  IVC_CHECK(count <= static_cast<uint64_t>(INT32_MAX));
  WriteValue<int32_t>(little_endian, static_cast<int32_t>(count), out);
}

template <typename T>
void WriteScalarField(bool little_endian, uint16_t number, T value, ByteVector* out) {
  WriteFieldNumber(little_endian, number, out);
  WriteByteCount(little_endian, sizeof(T), out);
  WriteValue<T>(little_endian, value, out);
}

inline void WriteBoolField(bool little_endian, uint16_t number, bool value, ByteVector* out) {
  WriteFieldNumber(little_endian, number, out);
  WriteByteCount(little_endian, 1, out);
  out->push_back(value ? 1 : 0);
}

inline void WriteStringField(bool little_endian, uint16_t number, const std::string& value,
                             ByteVector* out) {
  WriteFieldNumber(little_endian, number, out);
  WriteByteCount(little_endian, value.size(), out);
  out->insert(out->end(), value.begin(), value.end());
}

inline void WriteBytesField(bool little_endian, uint16_t number, const ByteVector& value,
                            ByteVector* out) {
  WriteFieldNumber(little_endian, number, out);
  WriteByteCount(little_endian, value.size(), out);
  out->insert(out->end(), value.begin(), value.end());
}

template <typename T>
void WriteListField(bool little_endian, uint16_t number, const std::vector<T>& values,
                    ByteVector* out) {
  WriteFieldNumber(little_endian, number, out);
  IVC_CHECK(values.size() <= static_cast<uint64_t>(INT32_MAX) / sizeof(T));
  WriteByteCount(little_endian, values.size() * sizeof(T), out);
  out->reserve(out->size() + values.size() * sizeof(T));
  for (const T& v : values)
    WriteValue<T>(little_endian, v, out);
}

// Reads one value of `byte_count` bytes at `idx`. Returns the next position, idx + byte_count,
// or -1 when byte_count is not the size of T or the value does not lie wholly inside the array.
// A bool reads any non-zero byte as true.
template <typename T>
int64_t ReadField(bool little_endian, const ByteVector& byte_array, int64_t byte_count, int64_t idx,
                  T* var) {
  const int64_t size = static_cast<int64_t>(byte_array.size());
  if (byte_count != static_cast<int64_t>(sizeof(T)) || idx < 0 || idx > size ||
      byte_count > size - idx)
    return -1;
  if constexpr (std::is_same<T, bool>::value) {
    *var = byte_array[idx] != 0;
  } else {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, byte_array.data() + idx, sizeof(T));
    if (little_endian && internal::MachineIsLittleEndian()) {
      for (size_t i = 0; i < sizeof(T) / 2; ++i)
        std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
    }
    internal::Bits<T> bits = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
      bits = static_cast<internal::Bits<T>>((bits << 8) | bytes[i]);
    std::memcpy(var, &bits, sizeof(T));
  }
  return idx + byte_count;
}

// Replaces the list with byte_count / sizeof(T) elements read at `idx`. Returns the next
// position or -1 when byte_count is negative, not a whole multiple of the element size, or
// runs past the end. Nothing is allocated before the size is known to fit the array.
template <typename T>
int64_t ReadVectorField(bool little_endian, const ByteVector& byte_array, int64_t byte_count,
                        int64_t idx, std::vector<T>* var) {
  const int64_t size = static_cast<int64_t>(byte_array.size());
  if (byte_count < 0 || byte_count % static_cast<int64_t>(sizeof(T)) != 0 || idx < 0 ||
      idx > size || byte_count > size - idx)
    return -1;
  const size_t n = static_cast<size_t>(byte_count) / sizeof(T);
  var->assign(n, T());
  int64_t pos = idx;
  for (size_t i = 0; i < n; ++i) {
    pos = ReadField<T>(little_endian, byte_array, sizeof(T), pos, &(*var)[i]);
    if (pos < 0)
      return -1;
  }
  return pos;
}

namespace internal {

class BinaryWriter {
 public:
  explicit BinaryWriter(ByteVector* out) : out_(out) {}
  void Field(uint16_t n, const bool& v) { WriteBoolField(false, n, v, out_); }
  void Field(uint16_t n, const std::string& v) { WriteStringField(false, n, v, out_); }
  template <typename T>
  void Field(uint16_t n, const std::vector<T>& v) {
    WriteListField(false, n, v, out_);
  }
  template <typename T>
  void Field(uint16_t n, const T& v) {
    WriteScalarField<T>(false, n, v, out_);
  }
  void Bytes(uint16_t n, const ByteVector& v) { WriteBytesField(false, n, v, out_); }

 private:
  ByteVector* out_;
};

// Applies one record (number, payload at idx of byte_count bytes) to the field with that number.
class RecordReader {
 public:
  RecordReader(const ByteVector& in, uint16_t number, int64_t byte_count, int64_t idx)
      : in_(in), number_(number), count_(byte_count), idx_(idx) {}
  bool ok() const { return ok_; }

  void Field(uint16_t n, std::string& v) {
    if (n == number_)
      v.append(reinterpret_cast<const char*>(in_.data()) + idx_, static_cast<size_t>(count_));
  }
  template <typename T>
  void Field(uint16_t n, std::vector<T>& v) {
    if (n == number_ && ReadVectorField<T>(false, in_, count_, idx_, &v) < 0)
      ok_ = false;
  }
  template <typename T>
  void Field(uint16_t n, T& v) {
    if (n == number_ && ReadField<T>(false, in_, count_, idx_, &v) < 0)
      ok_ = false;
  }
  void Bytes(uint16_t n, ByteVector& v) {
    if (n == number_)
      v.insert(v.end(), in_.begin() + idx_, in_.begin() + idx_ + count_);
  }

 private:
  const ByteVector& in_;
  uint16_t number_;
  int64_t count_;
  int64_t idx_;
  bool ok_ = true;
};

}  // namespace internal

// The whole message as concatenated records, every field in declaration order.
template <typename M>
ByteVector SerializeMessage(const M& message) {
  ByteVector out;
  internal::BinaryWriter writer(&out);
  M::VisitFields(message, writer);
  return out;
}

// Resets the message, then reads records until the end of the array. Unknown field numbers
// (0 included) are skipped; a later scalar or list record replaces an earlier one, string and
// bytes records append. False on a header or payload past the end, a negative byte count, a
// scalar of the wrong size or a list that is not a whole number of elements; the message's
// fields are then not to be relied on.
template <typename M>
bool ParseMessage(const ByteVector& byte_array, M* message) {
  *message = M();
  const int64_t size = static_cast<int64_t>(byte_array.size());
  int64_t pos = 0;
  while (pos < size) {
    uint16_t number = 0;
    int32_t count = 0;
    pos = ReadField<uint16_t>(false, byte_array, 2, pos, &number);
    if (pos < 0)
      return false;
    pos = ReadField<int32_t>(false, byte_array, 4, pos, &count);
    if (pos < 0 || count < 0 || count > size - pos)
      return false;
    internal::RecordReader reader(byte_array, number, count, pos);
    M::VisitFields(*message, reader);
    if (!reader.ok())
      return false;
    pos += count;
  }
  return true;
}

}  // namespace ivorycanvas
