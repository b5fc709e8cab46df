// Rijndael (AES) component: block 16 bytes, key of 16, 24 or 32 bytes as its
// KeySize says.
#ifndef ORVA_DATASERVICE_CIPHERS_LB_RIJNDAEL_H_
#define ORVA_DATASERVICE_CIPHERS_LB_RIJNDAEL_H_

#include "dataservice/ciphers/lb_block_cipher.h"

namespace orva::dataservice::ciphers {

enum TLbKeySizeRDL { ks128, ks192, ks256 };

class TLbRijndael final : public TLbBlockCipher {
 public:
  explicit TLbRijndael(TLbKeySizeRDL key_size = ks128);

  TLbKeySizeRDL KeySize() const { return key_size_; }
  // Also sets the key length of every operation.
  void SetKeySize(TLbKeySizeRDL key_size);

 private:
  TLbKeySizeRDL key_size_;
};

}  // namespace orva::dataservice::ciphers

#endif  // ORVA_DATASERVICE_CIPHERS_LB_RIJNDAEL_H_
