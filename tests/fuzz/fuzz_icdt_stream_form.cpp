// The older stream-form reader: the first byte picks version 3, 4 or 5; the rest is the stream
// after the version number.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t version = size > 0 ? static_cast<uint8_t>(3 + data[0] % 3) : 5;
  ivorycanvas::ByteVector file = {0, 0, 0, version};
  if (size > 0)
    file.insert(file.end(), data + 1, data + size);
  ReadAndWriteBack(file);
  return 0;
}
