/*
 * Keys cipher with the digest of the seed's Base64 cipher text for the authority name.
 */
#include "dataservice/ciphers/authority_key.h"

#include "dataservice/ciphers/lb_3des.h"
#include "dataservice/ciphers/lb_rijndael.h"

namespace orva::dataservice::ciphers {

void SetAuthorityKey(TLbRijndael& cipher, const TLb3DES& seed, std::string_view authority_name) {
  cipher.GenerateKey(seed.EncryptString(authority_name));
}

}  // namespace orva::dataservice::ciphers
