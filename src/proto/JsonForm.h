#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <vector>

#include "Base64Coder.h"
#include "FieldCodec.h"

// The JSON form of the field-numbered messages: one object whose member names are the decimal
// field numbers, every field present. nlohmann keeps members sorted byte-wise ("1", "10", "2").
namespace ivorycanvas {

namespace internal {

class JsonWriter {
 public:
  explicit JsonWriter(nlohmann::json* object) : object_(object) {}
  template <typename T>
  void Field(uint16_t n, const T& v) {
    (*object_)[std::to_string(n)] = Value(v);
  }
  void Bytes(uint16_t n, const ByteVector& v) { (*object_)[std::to_string(n)] = coder_.Encode(v); }

 private:
  // A float is written as its exact double value.
  static nlohmann::json Value(float v) { return static_cast<double>(v); }
  template <typename T>
  static nlohmann::json Value(const T& v) {
    return v;
  }
  static nlohmann::json Value(const std::vector<float>& v) {
    return std::vector<double>(v.begin(), v.end());
  }

  nlohmann::json* object_;
  Base64Coder coder_;
};

class JsonReader {
 public:
  explicit JsonReader(const nlohmann::json& object) : object_(object) {}
  bool ok() const { return ok_; }

  template <typename T>
  void Field(uint16_t n, T& v) {
    const nlohmann::json* member = Member(n);
    if (member && !Convert(*member, &v))
      ok_ = false;
  }
  void Bytes(uint16_t n, ByteVector& v) {
    const nlohmann::json* member = Member(n);
    if (member && (!member->is_string() || !coder_.Decode(member->get<std::string>(), &v)))
      ok_ = false;
  }

 private:
  // Null when the member is missing or null: the field keeps its default.
  const nlohmann::json* Member(uint16_t n) const {
    if (!object_.is_object())
      return nullptr;
    const auto it = object_.find(std::to_string(n));
    return it == object_.end() || it->is_null() ? nullptr : &*it;
  }

  static bool Convert(const nlohmann::json& j, bool* v) {
    if (!j.is_boolean())
      return false;
    *v = j.get<bool>();
    return true;
  }
  static bool Convert(const nlohmann::json& j, std::string* v) {
    if (!j.is_string())
      return false;
    *v = j.get<std::string>();
    return true;
  }
  template <typename T>
  static bool Convert(const nlohmann::json& j, std::vector<T>* v) {
    if (!j.is_array())
      return false;
    std::vector<T> out(j.size());
    for (size_t i = 0; i < j.size(); ++i) {
      if (!Convert(j[i], &out[i]))
        return false;
    }
    *v = std::move(out);
    return true;
  }
  // Numbers: an integer field takes a whole number within its range, also when written with a
  // decimal point; a floating-point field takes any number.
  template <typename T>
  static bool Convert(const nlohmann::json& j, T* v) {
    static_assert(std::is_arithmetic<T>::value, "number field");
    if (!j.is_number())
      return false;
    if constexpr (std::is_floating_point<T>::value) {
      *v = static_cast<T>(j.get<double>());
      return true;
    } else {
      if (j.is_number_unsigned()) {
        const uint64_t u = j.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<T>::max()))
          return false;
        *v = static_cast<T>(u);
        return true;
      }
      if (j.is_number_integer()) {
        const int64_t s = j.get<int64_t>();
        if (s < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
            s > static_cast<int64_t>(std::numeric_limits<T>::max()))
          return false;
        *v = static_cast<T>(s);
        return true;
      }
      const double d = j.get<double>();
      // The bounds are exact in double for every integer type used (at most 64 bits: the upper
      // bound 2^63 is excluded).
      const double lo = static_cast<double>(std::numeric_limits<T>::min());
      const double hi = std::ldexp(1.0, std::numeric_limits<T>::digits);
      if (!(d >= lo && d < hi) || std::trunc(d) != d)
        return false;
      *v = static_cast<T>(d);
      return true;
    }
  }

  const nlohmann::json& object_;
  Base64Coder coder_;
  bool ok_ = true;
};

}  // namespace internal

// Compact JSON text of the message. A string that is not valid UTF-8 is written with U+FFFD in
// place of its invalid bytes instead of making the writer throw.
template <typename M>
std::string MessageToJson(const M& message) {
  nlohmann::json object = nlohmann::json::object();
  internal::JsonWriter writer(&object);
  M::VisitFields(message, writer);
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Resets the message and reads it from JSON text: one object (null reads as an empty object),
// nothing after it. Missing and null members keep the defaults, undeclared ones are ignored; a
// value of the wrong type fails. On failure the message is back at its defaults.
template <typename M>
bool MessageFromJson(const std::string& text, M* message) {
  *message = M();
  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception&) {
    return false;
  }
  if (!parsed.is_object() && !parsed.is_null())
    return false;
  M result;
  internal::JsonReader reader(parsed);
  M::VisitFields(result, reader);
  if (!reader.ok())
    return false;
  *message = std::move(result);
  return true;
}

}  // namespace ivorycanvas
