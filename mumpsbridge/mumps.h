// The bespoke data class over the MSM server: login, the start, status,
// cancel and reading of extracts run by the MUMPS extract routines, and the
// bridge's error log. No member raises an error of its own: each failure is
// a line of the error log and a neutral result.
#ifndef ORVA_MUMPSBRIDGE_MUMPS_H_
#define ORVA_MUMPSBRIDGE_MUMPS_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/automation/auto_object.h"

namespace pugi {
class xml_document;
}

namespace orva::mumpsbridge {

// Automation members (every parameter by reference; texts are strings and
// numbers 16-bit): Login, Logout, ExternalDataInit, ExternalDataInitLocal,
// ExternalDataInitMain, ExternalDataCancel, ExternalDataRead,
// ExternalDataStatus, NewError, GetSQLPath, GetClientPath, ReadMSMAPI.
// The C++ members below take and give ANSI text.
class mumps : public automation::AutoObject {
 public:
  mumps();
  ~mumps() override;

  // "True" when the MSM login was accepted, else "False".
  std::string Login(const std::string& sAlias, const std::string& sConnection);
  void Logout();

  int16_t ExternalDataInit(const std::string& sRequest);
  int16_t ExternalDataInitLocal(const std::string& sRequest);
  void ExternalDataInitMain(const std::string& sRequest, int16_t iType);
  // iExtractID is not used: both act on the last extract started on this thread.
  int16_t ExternalDataStatus(int16_t iExtractID, std::string& sMessage);
  void ExternalDataCancel(int16_t iExtractID);

  void ExternalDataRead();
  void ReadMSMAPI(const std::string& sOutput, const std::string& sErr1, const std::string& sErr2,
                  const std::string& sReadRoutine, const std::string& sParams);

  // Raises EErrorLogFailure when the error log cannot be written.
  void NewError(const std::string& sDescription, const std::string& sErrNumber,
                const std::string& sErrDescription);
  std::string GetSQLPath();
  std::string GetClientPath();

 private:
  std::string ReadIniValue(const std::string& section, const std::string& key,
                           const std::string& def, const std::string& file);
  std::string GetXmlValue(const std::string& query, const std::string& name,
                          const std::string& mode);
  void RegisterMembers();
  // GuardRuntime logging through NewError.
  bool Guarded(const std::string& label, const std::function<void()>& body);

  // The request document of the last start.
  std::unique_ptr<pugi::xml_document> request_;
};

}  // namespace orva::mumpsbridge

#endif  // ORVA_MUMPSBRIDGE_MUMPS_H_
