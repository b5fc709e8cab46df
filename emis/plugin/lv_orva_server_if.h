// The host-interface object of the EMIS plug-in (ProgID
// "VrEMISOrvaServerIF.LVOrvaServerIF"): login, one external data request,
// its status polls and cancel, and the users read at login. One object per
// process; the work is done by the process-wide driver and data module.
#ifndef ORVA_EMIS_PLUGIN_LV_ORVA_SERVER_IF_H_
#define ORVA_EMIS_PLUGIN_LV_ORVA_SERVER_IF_H_

#include <memory>
#include <string>

#include "platform/automation/auto_object.h"
#include "platform/automation/local_server.h"

namespace orva::emis::plugin {

class TCOMUser;
class TCOMUsers;

class TLVOrvaServerIF : public automation::AutoObject {
 public:
  TLVOrvaServerIF();

  // False (and nothing read) for a refused login; raises the failure's text.
  bool Login(const std::string& data_name, const std::string& alias, const std::string& login,
             const std::string& password);
  int32_t ExternalDataInit(const std::string& request);
  int32_t ExternalDataStatus(int32_t id, std::string& error_msg);
  void ExternalDataCancel(int32_t id);
  void Logout();

  const std::shared_ptr<TCOMUser>& LoggedUser();
  const std::shared_ptr<TCOMUsers>& ActiveUsers();

 private:
  std::shared_ptr<TCOMUser> logged_user_;
  std::shared_ptr<TCOMUsers> active_users_;
};

// The program's one creatable class.
automation::ServerClass LVOrvaServerIFClass();

}  // namespace orva::emis::plugin

#endif  // ORVA_EMIS_PLUGIN_LV_ORVA_SERVER_IF_H_
