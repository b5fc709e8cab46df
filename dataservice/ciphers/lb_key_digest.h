// The key digest: turns any byte string into up to 256 key bytes. The cipher
// keys of the identifier ciphers come from it, so it must stay bit-exact.
#ifndef ORVA_DATASERVICE_CIPHERS_LB_KEY_DIGEST_H_
#define ORVA_DATASERVICE_CIPHERS_LB_KEY_DIGEST_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace orva::dataservice::ciphers {

// The largest digest KeyDigest produces.
constexpr size_t kKeyDigestMax = 256;

// The first min(n, 256) bytes of the digest of data. A shorter digest is the
// prefix of a longer one over the same data.
std::string KeyDigest(std::string_view data, size_t n);

}  // namespace orva::dataservice::ciphers

#endif  // ORVA_DATASERVICE_CIPHERS_LB_KEY_DIGEST_H_
