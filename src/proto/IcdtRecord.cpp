/*
 * Connects the job record to the shared codecs: binary form in both directions, JSON form for
 * output only.
 */
#include "IcdtRecord.h"

#include "JsonForm.h"

namespace ivorycanvas {

ByteVector Icdt::SerializeToBytes() const {
  return SerializeMessage(*this);
}

bool Icdt::ParseFromBytes(const ByteVector& byte_array) {
  return ParseMessage(byte_array, this);
}

std::string Icdt::ToJson() const {
  return MessageToJson(*this);
}

}  // namespace ivorycanvas
