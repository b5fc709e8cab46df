// What the database tests of the set-up library share: an installer variable
// block owned by the test, a private settings folder with the connection
// templates, and the installer log moved into it.
#ifndef ORVA_SETUP_SETUP_DB_FOR_TESTS_H_
#define ORVA_SETUP_SETUP_DB_FOR_TESTS_H_

#include <string>
#include <string_view>
#include <vector>

#include "setup/VrBriskZeosLib.h"

namespace orva::setup::testing {

// A block as an installer lays it out, with room for `capacity` variables.
class TestBlock {
 public:
  explicit TestBlock(uint32_t capacity = 96, uint32_t name_width = 64, uint32_t value_width = 8192);
  TestBlock(const TestBlock&) = delete;
  TestBlock& operator=(const TestBlock&) = delete;

  InstallerVarBlock* get() { return &block_; }
  void Set(std::string_view name, std::string_view value);
  // "" when missing.
  std::string Get(std::string_view name) const;
  bool Has(std::string_view name) const;

 private:
  std::vector<char> names_;
  std::vector<char> values_;
  InstallerVarBlock block_{};
};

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
