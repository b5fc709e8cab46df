// Unwraps the input as an envelope under a fixed key.
#include <cstddef>
#include <cstdint>
#include <string>

#include "wire/uROEncryption.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orva::wire::MemoryStream src(std::string(reinterpret_cast<const char*>(data), size));
  orva::wire::MemoryStream dst;
  try {
    orva::wire::UnpackStream(src, dst, "0A1B2C3D", "");
  } catch (const std::exception&) {
  }
  return 0;
}
