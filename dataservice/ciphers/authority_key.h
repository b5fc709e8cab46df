// Keys an identifier cipher for the authority that owns a report.
#ifndef ORVA_DATASERVICE_CIPHERS_AUTHORITY_KEY_H_
#define ORVA_DATASERVICE_CIPHERS_AUTHORITY_KEY_H_

#include <string_view>

namespace orva::dataservice::ciphers {

class TLb3DES;
class TLbRijndael;

// cipher.GenerateKey(seed.EncryptString(authority_name)). seed is only read.
void SetAuthorityKey(TLbRijndael& cipher, const TLb3DES& seed, std::string_view authority_name);

}  // namespace orva::dataservice::ciphers

#endif  // ORVA_DATASERVICE_CIPHERS_AUTHORITY_KEY_H_
