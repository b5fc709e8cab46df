// Cipher text reader: any text or byte stream is deciphered or refused with
// the cipher's messages; the stream and byte forms agree; enciphered input
// deciphers back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "dataservice/ciphers/lb_3des.h"
#include "dataservice/ciphers/lb_cipher.h"
#include "dataservice/ciphers/lb_rijndael.h"

namespace {

// Only the two messages the decoding path can raise are accepted; any other message aborts the
// run.
bool Known(const orva::dataservice::ciphers::ECipherException& e) {
  return std::strcmp(e.what(), "Invalid file format") == 0 ||
         std::strcmp(e.what(), "Invalid Base64 Character") == 0;
}

void Check(const orva::dataservice::ciphers::TLbBlockCipher& cipher, const std::string& input) {
  try {
    const std::string plain = cipher.DecryptString(input);
    // Base64 shrinks the text and deciphering drops the count block, so accepted plain text is
    // never longer than the input.
    if (plain.size() > input.size()) std::abort();
  } catch (const orva::dataservice::ciphers::ECipherException& e) {
    if (!Known(e)) std::abort();
  }

  std::string from_bytes;
  bool bytes_ok = true;
  try {
    from_bytes = cipher.DecryptBytes(input);
  } catch (const orva::dataservice::ciphers::ECipherException& e) {
    if (!Known(e)) std::abort();
    bytes_ok = false;
  }
  std::istringstream in(input);
  std::ostringstream out;
  try {
    cipher.DecryptStream(in, out);
    // The byte and stream forms must either both succeed with equal output or both refuse.
    if (!bytes_ok || out.str() != from_bytes) std::abort();
  } catch (const orva::dataservice::ciphers::ECipherException& e) {
    if (!Known(e) || bytes_ok) std::abort();
  }

  // Every input, whatever its bytes, must survive enciphering and then deciphering.
  if (cipher.DecryptString(cipher.EncryptString(input)) != input) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built once on the first call and kept for every later input, so each key is derived only once.
  static const orva::dataservice::ciphers::TLbRijndael* rijndael = [] {
    auto* c = new orva::dataservice::ciphers::TLbRijndael(orva::dataservice::ciphers::ks256);
    c->GenerateKey("fuzz authority");
    return c;
  }();
  static const orva::dataservice::ciphers::TLb3DES* des = [] {
    auto* c = new orva::dataservice::ciphers::TLb3DES();
    c->GenerateKey("fuzz seed");
    return c;
  }();
  const std::string input(reinterpret_cast<const char*>(data), size);
  Check(*rijndael, input);
  Check(*des, input);
  return 0;
}
