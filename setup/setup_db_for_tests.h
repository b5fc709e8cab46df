// What the database tests of the set-up library share: a private settings
// folder with the connection templates, the installer log moved into it, and
// PostgreSQL made to look like SQL Server.
#ifndef ORVA_SETUP_SETUP_DB_FOR_TESTS_H_
#define ORVA_SETUP_SETUP_DB_FOR_TESTS_H_

#include <string>
#include <string_view>
#include <vector>

namespace orva::setup::testing {

// The private folder of this test process: settings folder ($ORVA_WINDIR)
// and home of the installer log. Made on first use.
const std::string& TestFolder();

// Writes [Connection] SQLLogin and IntegratedSecurity of "VrBriskZeosLib.ini".
void WriteConnectionTemplates(const std::string& sql_login, const std::string& integrated);

// The installer log's text so far.
std::string InstallerLogText();

// A test parameter name made of a case's description.
std::string CaseName(std::string_view what);

// The file's contents ("" when it cannot be read).
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);

// PostgreSQL of scripts/test-servers.sh, made to answer the set-up library's
// SQL Server queries: a "master" database whose "dbo" schema has a
// sysdatabases view, and per test a reporting database with sysobjects and
// sysindexes views (public tables, functions, triggers and indexes) and a
// function raise_error(text) that fails with the given message, so scripts
// can meet the server messages the runner tolerates.
bool PgAvailable();
// SQLLogin template for the test cluster (its port filled in).
std::string PgLoginTemplate();
std::string PgHost();
std::string PgUser();
// Runs statements (each on its own) on a database of the test cluster.
void PgExec(const std::string& database, const std::vector<std::string>& statements);
// A value of a query on a database of the test cluster, as text.
std::string PgValue(const std::string& database, const std::string& query);

// A fresh reporting database, dropped when the object goes.
class PgReportingDb {
 public:
  PgReportingDb();
  ~PgReportingDb();
  PgReportingDb(const PgReportingDb&) = delete;
  PgReportingDb& operator=(const PgReportingDb&) = delete;
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

// A database name unique to this process and call.
std::string UniqueDbName(const std::string& stem);

}  // namespace orva::setup::testing

#endif  // ORVA_SETUP_SETUP_DB_FOR_TESTS_H_
