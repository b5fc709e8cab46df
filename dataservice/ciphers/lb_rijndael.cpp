/*
 * Chooses the base cipher's AES variant from the key-size choice, with the block fixed at 16
 * bytes.
 */
#include "dataservice/ciphers/lb_rijndael.h"

namespace orva::dataservice::ciphers {
namespace {

size_t KeyBytes(TLbKeySizeRDL key_size) {
  switch (key_size) {
    case ks128:
      return 16;
    case ks192:
      return 24;
    case ks256:
      break;
  }
  // Any value other than ks128 or ks192 yields 32 bytes.
  return 32;
}

}  // namespace

TLbRijndael::TLbRijndael(TLbKeySizeRDL key_size) : TLbBlockCipher(16), key_size_(key_size) {
  SetKeySize(key_size);
}

void TLbRijndael::SetKeySize(TLbKeySizeRDL key_size) {
  key_size_ = key_size;
  const size_t bytes = KeyBytes(key_size);
  // For example, ks192 gives 24 bytes and the name "AES-192".
  SelectAlgorithm("AES-" + std::to_string(bytes * 8), bytes);
}

}  // namespace orva::dataservice::ciphers
