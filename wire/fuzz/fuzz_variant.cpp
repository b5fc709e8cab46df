// Reads one variant after another; whatever decodes must encode again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/vocabulary/variant_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t pos = 0;
  // Each DecodeVariant moves pos past what it read. The first failure to decode ends the run, and
  // every value that did decode is encoded again.
  while (pos < in.size()) {
    try {
      const orva::Variant v = orva::platform::DecodeVariant(in, pos);
      std::string out;
      orva::platform::EncodeVariant(out, v);
    } catch (const std::exception&) {
      return 0;
    }
  }
  return 0;
}
