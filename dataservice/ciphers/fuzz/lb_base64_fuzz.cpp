// Base64 reader: any text is decoded or refused with the decoder's message,
// and encoding then decoding gives the bytes back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dataservice/ciphers/lb_base64.h"
#include "dataservice/ciphers/lb_cipher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  try {
    const std::string bytes = orva::dataservice::ciphers::Base64Decode(input);
    if (bytes.size() > size / 4 * 3) std::abort();
  } catch (const orva::dataservice::ciphers::ECipherException& e) {
    if (std::strcmp(e.what(), "Invalid Base64 Character") != 0) std::abort();
  }
  if (orva::dataservice::ciphers::Base64Decode(orva::dataservice::ciphers::Base64Encode(input)) !=
      input)
    std::abort();
  return 0;
}
