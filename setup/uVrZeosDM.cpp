/*
 * Keeps the library's one database session in heap objects that live until the process ends.
 * Session() holds the connected flag, the names, the sql7 mark and the data module.
 * EnsureDataModule builds the module on first use and registers one unload step. DBConnect fills
 * LoginValues from installer variables, builds a spec from the [Connection] templates and opens it
 * through the test opener or the data layer, reporting failures in ADO_DBERROR and ADO_ERRORMSG.
 * DBDisconnect closes the connection and frees the module, so the next connect starts fresh.
 */
#include "setup/uVrZeosDM.h"

#include <unistd.h>

#include "platform/os/profile.h"
#include "platform/text/ansi.h"
#include "setup/export_frame.h"
#include "setup/uBriskCSLogging.h"

namespace orva::setup {

namespace {

// Allocated and never freed; its default is an empty std::function, which sends ConnectServer to
// data::OpenConnection.
ConnectionOpener& Opener() {
  static ConnectionOpener* const opener = new ConnectionOpener;
  return *opener;
}

// Unlike testing::ResetSession, this keeps sql7.
void UnloadSession() {
  DBDisconnect();
  Session().database_name.clear();
  Session().server_name.clear();
}

// The library's unload closes a session left open.
void RegisterUnloadOnce() {
  // No locking; the session is used on the installer thread only.
  static bool registered = false;
  if (registered) return;
  registered = true;
  RegisterUnloadStep(&UnloadSession);
}

}  // namespace

bool TZeosDM::ConnectServer(const data::ConnectionSpec& spec, std::string& error_msg) {
  // Closing first means a failed open never leaves an earlier connection in place.
  Disconnect();
  try {
    connection_ = Opener() ? Opener()(spec) : data::OpenConnection(spec);
  } catch (const std::exception& e) {
    // An opener that returns nullptr without throwing also yields false, but leaves error_msg
    // untouched.
    connection_.reset();
    error_msg = e.what();
  }
  return connection_ != nullptr;
}

void TZeosDM::Disconnect() {
  if (connection_) connection_->Close();
  connection_.reset();
}

ZeosSession& Session() {
  // Never destroyed: the library's unload step uses it after the static
  // objects may be gone.
  static ZeosSession* const session = new ZeosSession;
  return *session;
}

// The integrated flag only chooses which template is filled; for example, true takes
// t.integrated_security.
data::ConnectionSpec LoginSpec(const LoginValues& values, bool integrated) {
  const ConnectionTemplates t = ReadConnectionTemplates();
  return FillConnectionTemplate(integrated ? t.integrated_security : t.sql_login, values);
}

TZeosDM& EnsureDataModule() {
  RegisterUnloadOnce();
  ZeosSession& s = Session();
  // The first call makes the module; later calls reuse it until DBDisconnect frees it.
  if (!s.dm) s.dm = std::make_unique<TZeosDM>();
  return *s.dm;
}

void ChangeToTempFolder(const std::string& temp) {
  // An empty TEMP leaves the current folder as it is; a failed chdir is only logged, and the
  // connect goes on.
  if (!temp.empty() && chdir(temp.c_str()) != 0)
    MainLogger().SendMsg("Cannot change to folder " + temp);
}

bool UsesIntegratedSecurity(InstallerVarBlock* block) {
  return platform::SameText(GetInstallerVar(block, "ADO_WINDOWS_SECURITY", true), "1");
}

bool DBConnect(InstallerVarBlock* block) {
  TCodeSiteLogger& log = MainLogger();
  log.EnterMethod("DBConnect");
  ZeosSession& s = Session();
  // Reset to "N" first, so a success after an earlier failure clears the flag.
  SetInstallerVar(block, "ADO_DBERROR", "N", false);
  const std::string temp = GetInstallerVar(block, "TEMP", true);
  ChangeToTempFolder(temp);
  // Cleared before the attempt, so any exception below leaves the session marked not connected.
  s.connected = false;
  TZeosDM& dm = EnsureDataModule();

  LoginValues login;
  login.user = GetInstallerVar(block, "ADO_USERID", true);
  // Only "Y" sets it; any other value keeps a mark set by an earlier connect.
  if (GetInstallerVar(block, "ADO_SQL7", true) == "Y") s.sql7 = true;
  login.password = GetInstallerVar(block, "ADO_PASSWORD", true);
  s.server_name = GetInstallerVar(block, "ZEOS_HOST", true);
  // A name already in the session wins; ZEOS_DBNAME is read only when it is empty.
  if (s.database_name.empty()) s.database_name = GetInstallerVar(block, "ZEOS_DBNAME", true);
  login.server = s.server_name;
  login.database = s.database_name;
  const bool integrated = UsesIntegratedSecurity(block);

  // ConnectServer catches its own errors, so the exceptions below come from reading or filling the
  // templates, or from logging the spec.
  try {
    const data::ConnectionSpec spec = LoginSpec(login, integrated);
    log.SendValue("Logging in", ConnectionTextForLog(spec));
    std::string error;
    s.connected = dm.ConnectServer(spec, error);
    if (!s.connected) {
      SetInstallerVar(block, "ADO_DBERROR", "Y", true);
      SetInstallerVar(block, "ADO_ERRORMSG", "Unable to log in\r\n" + error, true);
    }
    log.SendValue("VrSQLInitialised", s.connected ? "True" : "False");
  } catch (const platform::EIniFileException& e) {
    // Settings the library cannot read: the installer shows why.
    log.SendError(std::string("Unable to log in: ") + e.what());
    SetInstallerVar(block, "ADO_DBERROR", "Y", true);
    SetInstallerVar(block, "ADO_ERRORMSG", std::string("Unable to log in\r\n") + e.what(), true);
  } catch (const std::exception& e) {
    // The installer shows its fixed text; the reason (a bad [Connection]
    // template, say) goes to the installer log. Template errors quote the
    // template, never the filled-in password.
    log.SendError(std::string("Unable to log in: ") + e.what());
    SetInstallerVar(block, "ADO_DBERROR", "Y", true);
    SetInstallerVar(block, "ADO_ERRORMSG", "Unable to log in", true);
  }
  log.ExitMethod("DBConnect");
  return s.connected;
}

void DBDisconnect() {
  ZeosSession& s = Session();
  // The module is freed even when not connected, so the next EnsureDataModule builds a new one.
  if (s.connected && s.dm) s.dm->Disconnect();
  s.connected = false;
  s.dm.reset();
}

namespace testing {

void SetConnectionOpener(ConnectionOpener opener) {
  // nullptr converts to an empty function, which brings back data::OpenConnection.
  Opener() = std::move(opener);
}

// Also clears sql7; the opener and the registered unload step stay as they are.
void ResetSession() {
  DBDisconnect();
  ZeosSession& s = Session();
  s.database_name.clear();
  s.server_name.clear();
  s.sql7 = false;
}

}  // namespace testing

}  // namespace orva::setup
