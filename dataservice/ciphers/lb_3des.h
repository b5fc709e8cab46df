// Two-key triple-DES component (EDE with K1, K2, K1): block 8 bytes, key 16
// bytes, key bytes 0-7 K1 and 8-15 K2, used byte for byte.
#ifndef ORVA_DATASERVICE_CIPHERS_LB_3DES_H_
#define ORVA_DATASERVICE_CIPHERS_LB_3DES_H_

#include "dataservice/ciphers/lb_block_cipher.h"

namespace orva::dataservice::ciphers {

class TLb3DES final : public TLbBlockCipher {
 public:
  TLb3DES();
};

}  // namespace orva::dataservice::ciphers

#endif  // ORVA_DATASERVICE_CIPHERS_LB_3DES_H_
