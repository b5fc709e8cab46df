#include "dataservice/ciphers/lb_3des.h"

namespace orva::dataservice::ciphers {

// A 16-byte key gives the two-key EDE form (K1, K2, K1).
TLb3DES::TLb3DES() : TLbBlockCipher(8) {
  SelectAlgorithm("TripleDES", 16);
}

}  // namespace orva::dataservice::ciphers
