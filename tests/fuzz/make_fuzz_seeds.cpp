// Writes the test fixtures as seed inputs of the two fuzzers, in their input forms:
//   make_fuzz_seeds RECORD_DIR STREAM_DIR
#include <cstdio>
#include <string>

#include "IcdtFixtures.h"

namespace {

bool Put(const std::string& path, const icdt_fixtures::Bytes& file, uint8_t first) {
  // The fuzzers take one selector byte in place of the four-byte version number.
  icdt_fixtures::Bytes input = {first};
  input.insert(input.end(), file.begin() + 4, file.end());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f)
    return false;
  const bool ok = std::fwrite(input.data(), 1, input.size(), f) == input.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s RECORD_DIR STREAM_DIR\n", argv[0]);
    return 2;
  }
  using namespace icdt_fixtures;
  const std::string record = argv[1], stream = argv[2];
  bool ok = Put(record + "/small_job", SmallJobFile(), 0) &&
            Put(record + "/shuffled", SmallJobShuffledFile(), 0);
  for (int version : {3, 4, 5}) {
    StreamJob job;
    job.version = version;
    ok = ok && Put(stream + "/v" + std::to_string(version), StreamFile(job),
                   static_cast<uint8_t>(version - 3));
  }
  return ok ? 0 : 1;
}
