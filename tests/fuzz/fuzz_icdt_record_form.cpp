// The record-form reader: the input is the file body after a version number of 7 (or 6 when the
// first byte is odd, which then is dropped).
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool six = size > 0 && (data[0] & 1);
  ivorycanvas::ByteVector file = {0, 0, 0, static_cast<uint8_t>(six ? 6 : 7)};
  if (size > 0)
    file.insert(file.end(), data + 1, data + size);
  ReadAndWriteBack(file);
  return 0;
}
