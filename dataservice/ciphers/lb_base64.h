// Base64 text form of cipher text: the standard alphabet with "=" padding and
// no line breaks, and the lenient decoder the identifier ciphers accept.
#ifndef ORVA_DATASERVICE_CIPHERS_LB_BASE64_H_
#define ORVA_DATASERVICE_CIPHERS_LB_BASE64_H_

#include <string>
#include <string_view>

namespace orva::dataservice::ciphers {

// Plain unbroken Base64 of the bytes.
std::string Base64Encode(std::string_view bytes);

// Decodes whole groups of four characters. Every character must lie between
// "+" and "z", else ECipherException("Invalid Base64 Character"); one in that
// range outside the alphabet ("=" included) counts as 127. A group gives one
// byte, a second when its third character is not "=", a third when the fourth
// is not "=" either. A short last group is range-checked and then ignored.
std::string Base64Decode(std::string_view text);

}  // namespace orva::dataservice::ciphers

#endif  // ORVA_DATASERVICE_CIPHERS_LB_BASE64_H_
