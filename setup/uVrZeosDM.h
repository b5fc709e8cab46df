// The set-up library's one database session: the data module holding the
// connection, the process-wide state that survives between exports, and the
// connect and disconnect steps every database export runs.
#ifndef ORVA_SETUP_UVRZEOSDM_H_
#define ORVA_SETUP_UVRZEOSDM_H_

#include <functional>
#include <memory>
#include <string>

#include "data/connection.h"
#include "setup/VrBriskZeosLib.h"
#include "setup/connection_template.h"

namespace orva::setup {

// Opens a connection; the data layer's OpenConnection unless a test puts a
// recording connection in its place.
using ConnectionOpener =
    std::function<std::unique_ptr<data::Connection>(const data::ConnectionSpec&)>;

class TZeosDM {
 public:
  TZeosDM() = default;
  TZeosDM(const TZeosDM&) = delete;
  TZeosDM& operator=(const TZeosDM&) = delete;

  // Closes any open connection, then opens one with the given connection
  // pairs. False with the driver's message in error_msg when that fails.
  bool ConnectServer(const data::ConnectionSpec& spec, std::string& error_msg);
  void Disconnect();
  // Precondition: Connected().
  data::Connection& ZeosConnection() { return *connection_; }
  bool Connected() const { return connection_ != nullptr; }

 private:
  std::unique_ptr<data::Connection> connection_;
};

// What survives between exports while the library is loaded. Installer
// thread only.
struct ZeosSession {
  bool connected = false;
  // The database of the next connect; each export sets it (DoSQL empties it
  // and reads its own).
  std::string database_name;
  // ZEOS_HOST of the last connect.
  std::string server_name;
  // Set by ADO_SQL7 "Y"; stays set until the library is unloaded.
  bool sql7 = false;
  std::unique_ptr<TZeosDM> dm;
};
ZeosSession& Session();

// The connection pairs of a login: the [Connection] template of the way
// chosen (integrated security or the SQL login) filled with the values.
data::ConnectionSpec LoginSpec(const LoginValues& values, bool integrated);

// The data module, made when there is none.
TZeosDM& EnsureDataModule();

// Makes TEMP the current folder, for relative paths; a missing folder only
// goes to the log.
void ChangeToTempFolder(const std::string& temp);

// ADO_WINDOWS_SECURITY "1" (without regard to case) chooses integrated security.
bool UsesIntegratedSecurity(InstallerVarBlock* block);

// The connect step: reads TEMP (made the current folder), ADO_USERID,
// ADO_SQL7, ADO_PASSWORD, ZEOS_HOST, ZEOS_DBNAME (when no database name is
// set) and ADO_WINDOWS_SECURITY, and logs in. A failed login sets ADO_DBERROR
// "Y" and ADO_ERRORMSG "Unable to log in\r\n" + the reason. Returns whether a
// session is open.
bool DBConnect(InstallerVarBlock* block);
// Closes the session and frees the data module.
void DBDisconnect();

namespace testing {
// Replaces how connections are opened (nullptr: the data layer again).
void SetConnectionOpener(ConnectionOpener opener);
// Back to the state of a freshly loaded library.
void ResetSession();
}  // namespace testing

}  // namespace orva::setup

#endif  // ORVA_SETUP_UVRZEOSDM_H_
