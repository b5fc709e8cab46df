// The login string the data service passes for the EMIS API, and the decimal
// integers it and the organisation document hold.
#ifndef ORVA_EMIS_PLUGIN_EMIS_LOGIN_H_
#define ORVA_EMIS_PLUGIN_EMIS_LOGIN_H_

#include <cstdint>
#include <string>

namespace orva::emis::plugin {

// A decimal integer: an optional sign and digits only, within 32 bits.
bool TryDecimalToInt(const std::string& s, int32_t& out);

// The EMIS login string split into its tokens: up to nine, "~"-separated;
// missing tokens are empty, integer tokens that do not read are 0.
struct EMISLogin {
  int32_t init1 = 0;
  std::string init2, init3, init4, init5;
  int32_t init6 = 0;
  std::string user;      // token 8
  std::string password;  // token 9

  static EMISLogin Parse(const std::string& login_string);
};

}  // namespace orva::emis::plugin

#endif  // ORVA_EMIS_PLUGIN_EMIS_LOGIN_H_
