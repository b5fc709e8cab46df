// The driver of the EMIS API: creates the API object late-bound by its
// ProgID, initialises and logs on, and runs the one external data request of
// the process (report mode: the searches one after another, loaded by the
// data module's thread; coded-record mode: one patient's record, loaded at
// once). The request moves only inside GetData and DataStatus.
#ifndef ORVA_EMIS_PLUGIN_EMISAPI_H_
#define ORVA_EMIS_PLUGIN_EMISAPI_H_

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "common/extraction_states.h"
#include "emis/plugin/DataRequest.h"
#include "emis/plugin/emis_login.h"
#include "emis/plugin/emis_organisation.h"
#include "platform/automation/dispatch.h"

namespace orva::emis::plugin {

// Main thread only.
class TEMISAPI {
 public:
  TEMISAPI();
  ~TEMISAPI();
  TEMISAPI(const TEMISAPI&) = delete;
  TEMISAPI& operator=(const TEMISAPI&) = delete;

  // Set by the COM object's Login before anything connects.
  void SetProgID(const std::string& prog_id) { prog_id_ = prog_id; }
  void SetLogin(const EMISLogin& login) { login_ = login; }

  bool Connect();
  void Disconnect();
  bool Connected() const { return connected_ && api_ != nullptr; }

  // Starts a request; returns its number (counting from 1). Failures are
  // stored for the next DataStatus, never raised.
  int32_t GetData(const std::string& request_text);
  // kFailed when error_msg says why.
  common::ExtractionStatus DataStatus(int32_t id, std::string& error_msg);
  // Clears the stored error and resets the request.
  void Cancel();

  // Connects and fills the users from the organisation document; false when
  // the connection or the document read fails (the error is stored).
  bool ReadOrganisation(TCOMUser* logged_user, TCOMUsers* active_users);
  void DecodeOrganisation(const std::string& document, TCOMUser* logged_user,
                          TCOMUsers* active_users);

  // error text := "TEMISAPI." + where + " (" + message + ")".
  void SetError(const std::string& where, const std::exception& e);
  const std::string& ErrorText() const { return error_text_; }

  TExternalDataRequest& Request() { return *request_; }

  // Organisation fields, kept for the process.
  const std::string& LocationName() const { return organisation_.location_name; }
  const std::string& NationalCode() const { return organisation_.national_code; }
  const std::vector<std::string>& AddressLines() const { return organisation_.address_lines; }

  // Steps of a request; public for the status rules' tests.
  void RunDataset();
  void CheckDatasetDefinition();
  void ReadReportStatus();
  void RunMethodGetCodedRecord();

 private:
  std::unique_ptr<TExternalDataRequest> request_;
  automation::DispatchPtr api_;
  std::string prog_id_;
  EMISLogin login_;
  bool connected_ = false;
  std::string session_;
  std::string error_text_;
  int32_t request_counter_ = 0;
  Organisation organisation_;
};

// The process-wide driver, made on first use.
TEMISAPI& GetEMISAPI();
// Disconnects and frees the driver (program end); later GetEMISAPI makes a
// new one.
void FreeEMISAPI();

}  // namespace orva::emis::plugin

#endif  // ORVA_EMIS_PLUGIN_EMISAPI_H_
