// The database exports: creation, removal and existence of the reporting
// database, its version stamp, single values and statements, query results
// as an INI file, and script runs.
#include "common/vrStringFuncs.h"
#include "platform/os/folders.h"
#include "platform/os/private_file.h"
#include "platform/os/profile.h"
#include "setup/VrBriskZeosLib.h"
#include "setup/VrZeosUtilities.h"
#include "setup/export_frame.h"
#include "setup/uBriskCSLogging.h"
#include "setup/uVrZeosDM.h"
#include "setup/uZeosScriptRun.h"

namespace orva::setup {

namespace {

// Traced reads and writes of one export's block.
class Vars {
 public:
  explicit Vars(InstallerVarBlock* block) : block_(block) {}
  std::string Get(std::string_view name) const { return GetInstallerVar(block_, name, true); }
  void Set(std::string_view name, std::string_view value) const {
    SetInstallerVar(block_, name, value, true);
  }
  void Failed(std::string_view message) const {
    Set("ADO_DBERROR", "Y");
    Set("ADO_ERRORMSG", message);
  }

 private:
  InstallerVarBlock* block_;
};

data::Connection& Db() {
  return Session().dm->ZeosConnection();
}

// A folder and a file name in it; the name alone when no folder is given.
std::string InFolder(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : platform::IncludeTrailingPathDelimiter(folder) + name;
}

// INI text on one line: CR and LF become blanks, so a value cannot start a
// key or section of its own.
std::string BlankLineBreaks(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

// What an export on a database reports beside the variables of its work:
// whether it connected (LOGGEDIN), and SCRIPTSUCCESS "No" when its work fails.
struct Reporting {
  bool logged_in = false;
  bool script_success = false;
};

// The exports that connect to DatabaseName, do one piece of work, and
// disconnect: -1 when connected. A failure of work sets the error variables
// and what reporting names.
template <typename Work>
int32_t ConnectedWork(InstallerVarBlock* block, const std::string& database, Reporting reporting,
                      Work&& work) {
  Vars v(block);
  Session().database_name = database;
  const bool connected = DBConnect(block);
  try {
    if (reporting.logged_in) v.Set("LOGGEDIN", connected ? "Yes" : "No");
    work(v, connected);
  } catch (const std::exception& e) {
    if (reporting.script_success) v.Set("SCRIPTSUCCESS", "No");
    v.Failed(e.what());
  }
  DBDisconnect();
  return connected ? -1 : 0;
}

// The same for work done only when connected.
template <typename Work>
int32_t WorkOnDatabase(InstallerVarBlock* block, const std::string& database, Reporting reporting,
                       Work&& work) {
  return ConnectedWork(block, database, reporting, [&](const Vars& v, bool connected) {
    if (connected) work(v);
  });
}

// The database the installer names (ADO_DBNAME).
std::string NamedDatabase(InstallerVarBlock* block) {
  return Vars(block).Get("ADO_DBNAME");
}

// GetDBVersion and SetDBVersion.
constexpr Reporting kVersionReporting{.logged_in = true, .script_success = true};

// DBExists and MakeINIFileFromSQL: a failed connect returns 0 at once,
// without the exit trace, and leaves the data module for the next export.
template <typename Work>
int32_t WorkIfConnected(ExportCall& call, Work&& work) {
  if (!DBConnect(call.block())) {
    call.SkipExitTrace();
    return 0;
  }
  Vars v(call.block());
  try {
    work(v);
  } catch (const std::exception& e) {
    v.Failed(e.what());
  }
  DBDisconnect();
  return -1;
}

}  // namespace

extern "C" int32_t CreateDatabase(InstallerVarBlock* block) {
  return RunExport("CreateDatabase", block, [&](ExportCall&) -> int32_t {
    Vars v(block);
    ZeosSession& s = Session();
    s.database_name = "master";
    const bool integrated = UsesIntegratedSecurity(block);
    int32_t result = 0;
    SetInstallerVar(block, "ADO_DBERROR", "N", false);
    const std::string temp = v.Get("TEMP");
    if (v.Get("ADO_SQL7") == "Y") s.sql7 = true;
    ChangeToTempFolder(temp);
    if (s.connected) {
      DBDisconnect();
      v.Set("LOGGEDIN", "No");
    }
    TZeosDM& dm = EnsureDataModule();
    try {
      LoginValues login;
      login.user = v.Get("ADO_USERID");
      login.password = v.Get("ADO_PASSWORD");
      s.server_name = v.Get("ZEOS_HOST");
      // One preparation for the check, the statement and the messages.
      const std::string name = DatabaseNameOf(v.Get("ADO_DBNAME"));
      const std::string data_path = v.Get("ADO_DBPATH");
      const std::string log_name = v.Get("ADO_DBLOG");
      const std::string log_path = v.Get("ADO_DBLOGPATH");
      login.server = s.server_name;
      login.database = s.database_name;
      std::string error;
      s.connected = dm.ConnectServer(LoginSpec(login, integrated), error);
      if (!s.connected) {
        // The reason stays out: this export reports the bare failure.
        v.Set("SCRIPTSUCCESS", "No");
        v.Failed("Unable to log in");
      } else {
        // Built first, so a name that cannot be quoted sends nothing.
        const std::string sql = CreateDatabaseSQL(name, data_path, log_name, log_path, s.sql7);
        if (SQLDatabaseNamed(Db(), name)) {
          v.Failed("Database " + name + " already exists");
        } else {
          SQLExecText(Db(), sql);
          result = -1;
          v.Set("SCRIPTSUCCESS", "Yes");
        }
      }
    } catch (const std::exception& e) {
      v.Set("SCRIPTSUCCESS", "No");
      v.Failed(e.what());
    }
    DBDisconnect();
    return result;
  });
}

extern "C" int32_t DropDatabase(InstallerVarBlock* block) {
  return RunExport("DropDatabase", block, [&](ExportCall&) -> int32_t {
    return ConnectedWork(block, "master", {.script_success = true},
                         [&](const Vars& v, bool connected) {
                           // Read (and traced) whether connected or not.
                           const std::string name = v.Get("ADO_DBNAME");
                           if (!connected) return;
                           SQLExecText(Db(), DropDatabaseSQL(name));
                           v.Set("SCRIPTSUCCESS", "Yes");
                         });
  });
}

extern "C" int32_t DBExists(InstallerVarBlock* block) {
  return RunExport("DBExists", block, [&](ExportCall& call) -> int32_t {
    Session().database_name = "master";
    return WorkIfConnected(call, [&](const Vars& v) {
      v.Set("DBEXISTS", SQLDatabaseExists(Db(), v.Get("ADO_DBNAME")) ? "1" : "0");
    });
  });
}

extern "C" int32_t GetDBVersion(InstallerVarBlock* block) {
  return RunExport("GetDBVersion", block, [&](ExportCall&) -> int32_t {
    return WorkOnDatabase(block, NamedDatabase(block), kVersionReporting, [&](const Vars& v) {
      v.Set("DBVERSION", ValueText(SQLFirstValue(Db(), v.Get("VERSIONGETSQL"))));
    });
  });
}

extern "C" int32_t SetDBVersion(InstallerVarBlock* block) {
  return RunExport("SetDBVersion", block, [&](ExportCall&) -> int32_t {
    return WorkOnDatabase(block, NamedDatabase(block), kVersionReporting, [&](const Vars& v) {
      SQLExecText(Db(), v.Get("VERSIONSETSQL1"));
      SQLExecText(Db(), v.Get("VERSIONSETSQL2"));
      v.Set("VERSIONSET", "1");
    });
  });
}

extern "C" int32_t GetSQLValue(InstallerVarBlock* block) {
  return RunExport("GetSQLValue", block, [&](ExportCall&) -> int32_t {
    return WorkOnDatabase(block, NamedDatabase(block), {}, [&](const Vars& v) {
      v.Set("SQLVALUE", ValueText(SQLFirstValue(Db(), v.Get("SQLTEXT"))));
    });
  });
}

namespace {

int32_t ExecOn(InstallerVarBlock* block, const std::string& database) {
  return WorkOnDatabase(block, database, {},
                        [&](const Vars& v) { SQLExecText(Db(), v.Get("ADO_SQL")); });
}

}  // namespace

extern "C" int32_t SQLExec(InstallerVarBlock* block) {
  return RunExport("SQLExec", block,
                   [&](ExportCall&) -> int32_t { return ExecOn(block, NamedDatabase(block)); });
}

extern "C" int32_t SQLExecOnMaster(InstallerVarBlock* block) {
  return RunExport("SQLExecOnMaster", block,
                   [&](ExportCall&) -> int32_t { return ExecOn(block, "master"); });
}

extern "C" int32_t MakeINIFileFromSQL(InstallerVarBlock* block) {
  return RunExport("MakeINIFileFromSQL", block, [&](ExportCall& call) -> int32_t {
    Vars v(block);
    const std::string section = v.Get("ADO_SECTIONPARAM");
    const std::string ini_file = v.Get("ADO_INIFILE");
    const std::string script_file = v.Get("SCRIPTFILE");
    Session().database_name = v.Get("ADO_DBNAME");
    return WorkIfConnected(call, [&](const Vars&) {
      TCodeSiteLogger& log = MainLogger();
      log.SendMsg("Connected OK");
      // The profile resolves a bare name into the settings folder; the old
      // file is removed from where the new one is written.
      // Query rows: the file is its owner's only.
      platform::TIniFile ini(ini_file, platform::IniSave::kReplace,
                             platform::NewFileMode::kOwnerOnly);
      // A link put in the file's place is refused, never written through.
      platform::RefuseLinkAt(ini.FileName());
      if (platform::FileExists(ini.FileName())) platform::DeleteFile(ini.FileName());
      const std::string query = JoinSqlLines(ReadScriptLines(script_file));
      log.SendValue("Loaded SQL", query);
      const SqlRows rows = SQLAllRows(Db(), query);
      ini.WriteInteger("Values", "Count", static_cast<int32_t>(rows.rows.size()));
      log.SendValue("Practices found", std::to_string(rows.rows.size()));
      for (size_t n = 0; n < rows.rows.size(); ++n) {
        const std::string row_section = BlankLineBreaks(section + std::to_string(n + 1));
        for (size_t col = 0; col < rows.columns.size(); ++col) {
          ini.WriteString(row_section, BlankLineBreaks(rows.columns[col]),
                          BlankLineBreaks(common::ReplaceAllStr(rows.rows[n][col], "'", " ")));
        }
      }
    });
  });
}

extern "C" int32_t DoSQL(InstallerVarBlock* block) {
  return RunExport("DoSQL", block, [&](ExportCall&) -> int32_t {
    Vars v(block);
    ZeosSession& s = Session();
    s.server_name.clear();
    s.database_name.clear();
    s.database_name = v.Get("ADO_DBNAME");
    const bool connected = DBConnect(block);
    if (connected) {
      v.Set("LOGGEDIN", "Yes");
      const std::string log_file = v.Get("SQLLOGFILE");
      const std::string temp = v.Get("TEMP");
      const std::string script = InFolder(temp, v.Get("SCRIPTFILE"));
      if (platform::FileExists(script)) {
        bool ok = false;
        try {
          // No SQLLOGFILE: no script log (not a log named after the folder).
          ok = RunScriptFile(Db(), script,
                             log_file.empty() ? std::string() : InFolder(temp, log_file), false);
        } catch (const std::exception& e) {
          MainLogger().SendError(std::string("Script run failed: ") + e.what());
        }
        if (ok) {
          v.Set("SCRIPTSUCCESS", "Yes");
        } else {
          v.Set("SCRIPTSUCCESS", "No");
          v.Failed("Errors in script");
        }
      } else {
        v.Set("SCRIPTSUCCESS", "No");
      }
    } else {
      v.Set("LOGGEDIN", "No");
      // Replaces the login reason: the installer shows one text for both.
      v.Failed("Errors in script");
    }
    DBDisconnect();
    return connected ? -1 : 0;
  });
}

}  // namespace orva::setup
