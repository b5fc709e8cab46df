// The library's exports with the installer variables each reads and writes.
// orva-setup calls only the names listed here and prints the list in its
// help, so the two cannot drift apart.
#ifndef ORVA_SETUP_EXPORT_TABLE_H_
#define ORVA_SETUP_EXPORT_TABLE_H_

#include <string_view>

namespace orva::setup {

struct ExportInfo {
  std::string_view name;
  // Whether the export runs the login step, which reads kLoginReads and
  // writes kLoginWrites besides what is listed.
  bool logs_in;
  std::string_view reads;   // names separated by blanks
  std::string_view writes;  // names separated by blanks
};

inline constexpr std::string_view kLoginReads =
    "TEMP ADO_USERID ADO_SQL7 ADO_PASSWORD ZEOS_HOST ZEOS_DBNAME ADO_WINDOWS_SECURITY";
inline constexpr std::string_view kLoginWrites = "ADO_DBERROR ADO_ERRORMSG";

// The variables in which exports report a failure, with the value that does.
struct FailureFlag {
  std::string_view name;
  std::string_view failure;
};
inline constexpr FailureFlag kFailureFlags[] = {
    {"ADO_DBERROR", "Y"}, {"SCRIPTSUCCESS", "No"}, {"HTTP_ERROR", "Y"}, {"VRSERROR", "Y"}};

inline constexpr ExportInfo kExports[] = {
    {"CSLogging", false, "CSLOGFILE CSMESSAGE CSENTERMETHOD CSEXITMETHOD CSSEPARATOR CSTEXTFILE",
     "CSMESSAGE CSENTERMETHOD CSEXITMETHOD CSSEPARATOR CSTEXTFILE (emptied)"},
    {"DoSQL", true, "ADO_DBNAME SQLLOGFILE SCRIPTFILE",
     "LOGGEDIN SCRIPTSUCCESS ADO_DBERROR ADO_ERRORMSG"},
    {"CreateDatabase", false,
     "ADO_WINDOWS_SECURITY TEMP ADO_SQL7 ADO_USERID ADO_PASSWORD ZEOS_HOST ADO_DBNAME ADO_DBPATH "
     "ADO_DBLOG ADO_DBLOGPATH",
     "LOGGEDIN SCRIPTSUCCESS ADO_DBERROR ADO_ERRORMSG"},
    {"DropDatabase", true, "ADO_DBNAME", "SCRIPTSUCCESS ADO_DBERROR ADO_ERRORMSG"},
    {"DBExists", true, "ADO_DBNAME", "DBEXISTS ADO_DBERROR ADO_ERRORMSG"},
    {"GetDBVersion", true, "ADO_DBNAME VERSIONGETSQL",
     "LOGGEDIN DBVERSION SCRIPTSUCCESS ADO_DBERROR ADO_ERRORMSG"},
    {"SetDBVersion", true, "ADO_DBNAME VERSIONSETSQL1 VERSIONSETSQL2",
     "LOGGEDIN VERSIONSET SCRIPTSUCCESS ADO_DBERROR ADO_ERRORMSG"},
    {"GetSQLValue", true, "ADO_DBNAME SQLTEXT", "SQLVALUE ADO_DBERROR ADO_ERRORMSG"},
    {"SQLExec", true, "ADO_DBNAME ADO_SQL", "ADO_DBERROR ADO_ERRORMSG"},
    {"SQLExecOnMaster", true, "ADO_SQL", "ADO_DBERROR ADO_ERRORMSG"},
    {"MakeINIFileFromSQL", true, "ADO_SECTIONPARAM ADO_INIFILE SCRIPTFILE ADO_DBNAME",
     "ADO_DBERROR ADO_ERRORMSG (and the file ADO_INIFILE)"},
    {"VrCheckForService", false, "SERVICE_NAME",
     "SERVICE_INSTALLED SERVICE_RUNNING VRSERROR VRSERRORMSG"},
    {"ISAPILoad", false, "ISAPI_URL", "HTTP_ERROR HTTP_ERRORMSG"},
    {"ISAPIUnload", false, "ISAPI_URL", "HTTP_ERROR HTTP_ERRORMSG"},
};

// The export of that name (compared with case), or nullptr.
constexpr const ExportInfo* FindExport(std::string_view name) {
  for (const ExportInfo& e : kExports) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

}  // namespace orva::setup

#endif  // ORVA_SETUP_EXPORT_TABLE_H_
