/*
 * Opens host-interface extraction requests: NewRequest creates the plug-in by the client's ProgID,
 * logs it in, hands it the request and keeps the accepted entry in the locked request list under a
 * number of the list's own. Status and cancel reach an entry by that number.
 */
#include "dataservice/requests/uSafeHostIFList.h"

#include <exception>

#include "common/uVrLogging.h"
#include "platform/automation/create_object.h"
#include "platform/text/ansi.h"

namespace orva::dataservice::requests {

THostIF::~THostIF() {
  // Only a positive external number was accepted, so 0 and refusals skip the cancel; Logout runs
  // whenever a plug-in exists, even after a failed login.
  if (FExternalID > 0 && FPlugin) CallOnRelease(*FPlugin, "ExternalDataCancel", {FExternalID});
  common::VarnelLog().Info("Freeing interface for externalID", FExternalID);
  if (FPlugin) CallOnRelease(*FPlugin, "Logout");
  FPlugin.reset();  // the plug-in process ends with its last object
}

int32_t THostIFList::NewRequest(const std::string& alias, const std::string& login,
                                const std::string& password, const std::string& data_name,
                                const std::string& prog_id, const std::u16string& request) {
  common::VarnelLog().Info("New data request", platform::WideToAnsi(request));
  RequestList<THostIF>::Hold hold(list_, "The new data request");
  // The entry joins the list only after acceptance; any return or throw before that destroys it,
  // releasing the plug-in.
  auto entry = std::make_unique<THostIF>();
  try {
    entry->FPlugin = automation::CreateOleObject(prog_id);
    Variant v_data_name(platform::AnsiToWide(data_name)), v_alias(platform::AnsiToWide(alias)),
        v_login(platform::AnsiToWide(login)), v_password(platform::AnsiToWide(password));
    if (!entry->FPlugin
             ->Call("Login", {automation::Arg::Ref(v_data_name), automation::Arg::Ref(v_alias),
                              automation::Arg::Ref(v_login), automation::Arg::Ref(v_password)})
             .AsBoolean())
      throw ERequestListError("Host IF Login failed");
    Variant v_request(request);
    entry->FExternalID =
        entry->FPlugin->Call("ExternalDataInit", {automation::Arg::Ref(v_request)}).AsInteger();
    // Here 0 also counts as a refusal, and the entry dropped on return gets only Logout.
    if (entry->FExternalID <= 0) return -1;  // entry released on the way out
    const int32_t id = list_.Add(std::move(entry));
    common::VarnelLog().Info("Data request external counter", id);
    return id;
  } catch (const std::exception& e) {
    // The plug-in is released before the error, prefixed with prog_id, leaves under the still-held
    // lock.
    entry.reset();
    throw ERequestListError("Error logging onto Host IF (" + prog_id + ")\r\n" + e.what());
  }
}

int32_t THostIFList::RequestStatus(int32_t id, std::u16string& error_msg) {
  return list_.Status(id, error_msg,
                      "Cannot find LV interface for ID: ", "Data request " + std::to_string(id));
}

void THostIFList::CancelRequest(int32_t id, std::u16string& error_msg) {
  list_.Cancel(id, error_msg, "Data request " + std::to_string(id));
}

}  // namespace orva::dataservice::requests
