/*
 * Exposes login, data requests and users to automation clients. The constructor registers each
 * member under its client-facing name, and each handler checks the argument count, converts the
 * variants and calls the matching method. Login reads the configuration for the data name, passes
 * the alias to the EMIS API as its login string, and reads the organisation into the user objects
 * before it logs the data module in. The data calls then forward to the process-wide API.
 * LoggedUser and ActiveUsers are created on first use and kept for the object's life.
 */
#include "emis/plugin/lv_orva_server_if.h"

#include "common/extraction_states.h"
#include "common/method_trace.h"
#include "common/uVrLogging.h"
#include "emis/plugin/EMISAPI.h"
#include "emis/plugin/EMISConfig.h"
#include "emis/plugin/com_users.h"
#include "emis/plugin/emis_login.h"
#include "emis/plugin/uEMISDM.h"
#include "platform/text/ansi.h"

namespace orva::emis::plugin {
namespace {

using automation::DispatchPtr;
using automation::Params;
using automation::ServerClass;
using platform::AnsiToWide;

// The COM members' traces.
class MemberTrace : public common::MethodTrace {
 public:
  explicit MemberTrace(const char* name) : common::MethodTrace("TLVOrvaServerIF", name) {}
};

}  // namespace

TLVOrvaServerIF::TLVOrvaServerIF() {
  Method("Login", [this](Params& p) {
    ExpectArgs(p, 4);
    return Variant(Login(p[0].value.AsString(), p[1].value.AsString(), p[2].value.AsString(),
                         p[3].value.AsString()));
  });
  Property("LoggedUser", [this](Params&) { return Variant(DispatchPtr(LoggedUser())); });
  Property("ActiveUsers", [this](Params&) { return Variant(DispatchPtr(ActiveUsers())); });
  Method("ExternalDataInit", [this](Params& p) {
    ExpectArgs(p, 1);
    return Variant(ExternalDataInit(p[0].value.AsString()));
  });
  Method("ExternalDatastatus", [this](Params& p) {
    ExpectArgs(p, 2);
    std::string error_msg;
    // The out parameter is set to an empty wide string before the status call, so it holds a
    // string even if that call throws.
    p[1].value = Variant(u"");
    const int32_t status = ExternalDataStatus(p[0].value.AsInteger(), error_msg);
    // error_msg comes back in ANSI and is widened for the caller.
    p[1].value = Variant(AnsiToWide(error_msg));
    return Variant(status);
  });
  Method("ExternalDataCancel", [this](Params& p) {
    ExpectArgs(p, 1);
    ExternalDataCancel(p[0].value.AsInteger());
    return Variant();
  });
  Method("Logout", [this](Params& p) {
    ExpectArgs(p, 0);
    Logout();
    return Variant();
  });
}

const std::shared_ptr<TCOMUser>& TLVOrvaServerIF::LoggedUser() {
  // Created on first use, so Login and every client get the same object on each call.
  if (!logged_user_) logged_user_ = std::make_shared<TCOMUser>();
  return logged_user_;
}

const std::shared_ptr<TCOMUsers>& TLVOrvaServerIF::ActiveUsers() {
  if (!active_users_) active_users_ = std::make_shared<TCOMUsers>();
  return active_users_;
}

bool TLVOrvaServerIF::Login(const std::string& data_name, const std::string& alias,
                            const std::string& login, const std::string& password) {
  MemberTrace trace("Login");
  // An empty alias, login or password, or an alias without "EMIS", is refused before any
  // configuration is read.
  if (alias.empty() || login.empty() || password.empty() || alias.find("EMIS") == std::string::npos)
    return false;
  TDMEMIS& dm = DMEMIS();
  // If the data module is already logged in, Login succeeds at once, without reading the settings
  // or the organisation again.
  if (dm.LoggedIn) return true;
  TEMISConfig& config = GetEMISConfig();
  config.ReadSettingsForDataname(data_name);
  config.UpdateClientSettings(alias);
  TEMISAPI& api = GetEMISAPI();
  api.SetProgID(config.ClassName);
  api.SetLogin(EMISLogin::Parse(alias));
  // The organisation and its users are read before the database login. If that read fails, the
  // data module is never logged in.
  if (!api.ReadOrganisation(LoggedUser().get(), ActiveUsers().get())) return false;
  return dm.Login(login, password);
}

int32_t TLVOrvaServerIF::ExternalDataInit(const std::string& request) {
  MemberTrace trace("ExternalDataInit");
  return GetEMISAPI().GetData(request);
}

int32_t TLVOrvaServerIF::ExternalDataStatus(int32_t id, std::string& error_msg) {
  MemberTrace trace("ExternalDatastatus");
  error_msg.clear();
  return common::ToInt(GetEMISAPI().DataStatus(id, error_msg));
}

// The id is ignored; the cancel acts on whatever request the API holds.
void TLVOrvaServerIF::ExternalDataCancel(int32_t) {
  MemberTrace trace("ExternalDataCancel");
  GetEMISAPI().Cancel();
}

void TLVOrvaServerIF::Logout() {
  MemberTrace trace("Logout");
  DMEMIS().Logout();
}

ServerClass LVOrvaServerIFClass() {
  // The ProgID, class ID, description and factory of the one creatable class; each creation makes
  // a new TLVOrvaServerIF.
  return {"VrEMISOrvaServerIF.LVOrvaServerIF", "{9699C2FE-F46D-4995-811B-78458A8CEF48}",
          "LVOrvaServerIF Object", [] { return std::make_shared<TLVOrvaServerIF>(); }};
}

}  // namespace orva::emis::plugin
