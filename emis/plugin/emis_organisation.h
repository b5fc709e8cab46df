// The organisation document of the EMIS API: the practice's name, code and
// address, and its active users.
#ifndef ORVA_EMIS_PLUGIN_EMIS_ORGANISATION_H_
#define ORVA_EMIS_PLUGIN_EMIS_ORGANISATION_H_

#include <string>
#include <vector>

namespace orva::emis::plugin {

class TCOMUser;
class TCOMUsers;

// The practice as the first organisation of the document gives it.
struct Organisation {
  std::string location_name;
  std::string national_code;
  std::vector<std::string> address_lines;  // appended by each read
};

// Reads document into organisation and, when active_users is given,
// appends its active users to them; the one whose login is login_user
// (for "X" an anonymous administrator) is copied into logged_user when
// given. An empty document is logged and changes nothing; one that does
// not parse raises EEMISPluginError.
void DecodeOrganisation(const std::string& document, const std::string& login_user,
                        Organisation& organisation, TCOMUser* logged_user, TCOMUsers* active_users);

}  // namespace orva::emis::plugin

#endif  // ORVA_EMIS_PLUGIN_EMIS_ORGANISATION_H_
