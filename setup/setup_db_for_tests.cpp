/*
 * Holds the state the database tests share. A global gtest environment points $ORVA_WINDIR and the
 * installer log at a process-private temp folder and removes it after the run. The settings ini
 * written there supplies the connection templates. The Pg helpers reach the test PostgreSQL
 * cluster named by the ORVA_PG_* variables, each call opening a connection of its own.
 * PgReportingDb first makes sure the master database exists, then creates a uniquely named
 * reporting database and drops it when destroyed.
 */
#include "setup/setup_db_for_tests.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "data/connection.h"
#include "platform/os/profile.h"
#include "platform/os/temp_dir_for_tests.h"
#include "setup/VrZeosUtilities.h"
#include "setup/connection_template.h"
#include "setup/uBriskCSLogging.h"
#include "setup/uVrZeosDM.h"

namespace orva::setup::testing {

namespace {

// Every test starts on a freshly loaded library's session, with the
// settings folder and the log in the process's own folder.
class SetupDbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("ORVA_WINDIR", TestFolder().c_str(), 1);
    // Set before any test, so every test starts with the log inside the private folder.
    DMCSBrisk().SetLogFile(TestFolder() + "/BriskInst.csl");
  }
  void TearDown() override {
    // The session is reset first; then the folder, with the ini and log written into it, is
    // removed. A failed removal is ignored through ec.
    orva::setup::testing::ResetSession();
    std::error_code ec;
    std::filesystem::remove_all(TestFolder(), ec);
  }
};

// Registered during static initialization of this namespace-scope constant, so no test main has to
// call anything; gtest takes ownership of the object.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SetupDbEnvironment);

}  // namespace

const std::string& TestFolder() {
  // Allocated and never deleted, so its destructor never runs; the folder is removed by TearDown
  // instead.
  static platform::testing::TempDirForTests* const folder = new platform::testing::TempDirForTests;
  return folder->path();
}

void WriteConnectionTemplates(const std::string& sql_login, const std::string& integrated) {
  // This file sits in TestFolder, which is also $ORVA_WINDIR, so the library reads these
  // templates.
  platform::TIniFile ini(TestFolder() + "/" + std::string(kSetupSettingsFile));
  ini.WriteString(kConnectionSection, "SQLLogin", sql_login);
  ini.WriteString(kConnectionSection, "IntegratedSecurity", integrated);
}

std::string InstallerLogText() {
  return ReadFile(DMCSBrisk().LogFilePath());
}

std::string CaseName(std::string_view what) {
  std::string n(what);
  // For example, "Active / stopped" becomes "Active___stopped".
  for (char& ch : n) {
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return n;
}

std::string ReadFile(const std::string& path) {
  return platform::testing::TempDirForTests::ReadFile(path);
}

void WriteFile(const std::string& path, const std::string& text) {
  platform::testing::TempDirForTests::WriteFile(path, text);
}

namespace {

// An unset variable reads as "", so PgAvailable is false when ORVA_PG_HOST is unset or empty.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

std::string PgConnectionString(const std::string& database) {
  return "ADO?AuxDriver=MSDASQL;Driver=PostgreSQL Unicode;Server=" + PgHost() +
         ";Port=" + Env("ORVA_PG_PORT") + ";Database=" + database + ";UserID=" + PgUser() +
         ";Password=;";
}

// Made once per cluster: several test processes may race for it, so the
// work runs under an advisory lock of the cluster's own database.
void EnsureMaster() {
  // This flag covers only the current process; other processes rely on the lock and the existence
  // check.
  static bool done = false;
  if (done) return;
  auto c = data::OpenConnection(PgConnectionString(Env("ORVA_PG_DB")));
  // This blocks until no other connection holds the lock. The count and the CREATE then run under
  // it, so two processes cannot both create master.
  SQLFirstValue(*c, "SELECT pg_advisory_lock(7301)");
  if (SQLFirstValue(*c, "SELECT count(*) FROM pg_database WHERE datname = 'master'").AsInt64() ==
      0) {
    SQLExecText(*c, "CREATE DATABASE master");
  }
  // These run on a separate connection to master. IF NOT EXISTS and OR REPLACE keep repeated runs
  // harmless.
  PgExec("master", {"CREATE SCHEMA IF NOT EXISTS dbo",
                    "CREATE OR REPLACE VIEW dbo.sysdatabases AS "
                    "SELECT datname::text AS name FROM pg_database"});
  SQLFirstValue(*c, "SELECT pg_advisory_unlock(7301)");
  done = true;
}

}  // namespace

bool PgAvailable() {
  return !Env("ORVA_PG_HOST").empty();
}

std::string PgHost() {
  return Env("ORVA_PG_HOST");
}

std::string PgUser() {
  return Env("ORVA_PG_USER");
}

std::string PgLoginTemplate() {
  return "Driver=PostgreSQL Unicode;Server=<server>;Port=" + Env("ORVA_PG_PORT") +
         ";Database=<database>;UID=<user>;PWD=<password>;";
}

void PgExec(const std::string& database, const std::vector<std::string>& statements) {
  auto c = data::OpenConnection(PgConnectionString(database));
  for (const std::string& s : statements) SQLExecText(*c, s);
}

std::string PgValue(const std::string& database, const std::string& query) {
  auto c = data::OpenConnection(PgConnectionString(database));
  return ValueText(SQLFirstValue(*c, query));
}

// A per-process counter starting at 0, joined with the pid. For example, stem "orva_setup", pid
// 4242 and a third call give "orva_setup_4242_2".
std::string UniqueDbName(const std::string& stem) {
  static int n = 0;
  return stem + "_" + std::to_string(getpid()) + "_" + std::to_string(n++);
}

PgReportingDb::PgReportingDb() : name_(UniqueDbName("orva_setup")) {
  EnsureMaster();
  // The new database is created from a connection to the cluster's own database; its views are
  // then built from a connection to the new one.
  PgExec(Env("ORVA_PG_DB"), {"CREATE DATABASE " + name_});
  // sysobjects lists public tables as 'U', public functions as 'P' and non-internal triggers as
  // 'TR'. The database-level search_path lets later connections name these views without "dbo.".
  PgExec(name_, {"CREATE SCHEMA dbo",
                 "CREATE VIEW dbo.sysobjects AS "
                 "SELECT c.relname::text AS name, 'U'::text AS xtype FROM pg_class c "
                 "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE c.relkind = 'r' AND "
                 "n.nspname = 'public' "
                 "UNION ALL SELECT p.proname::text, 'P' FROM pg_proc p "
                 "JOIN pg_namespace n ON n.oid = p.pronamespace WHERE n.nspname = 'public' "
                 "UNION ALL SELECT t.tgname::text, 'TR' FROM pg_trigger t WHERE NOT t.tgisinternal",
                 "CREATE VIEW dbo.sysindexes AS "
                 "SELECT indexname::text AS name FROM pg_indexes WHERE schemaname = 'public'",
                 "CREATE FUNCTION public.raise_error(msg text) RETURNS int LANGUAGE plpgsql AS "
                 "$$ BEGIN RAISE EXCEPTION '%', msg; END $$",
                 "ALTER DATABASE " + name_ + " SET search_path = public, dbo"});
}

PgReportingDb::~PgReportingDb() {
  try {
    // WITH (FORCE) drops the database even while connections to it remain. Errors are swallowed so
    // the destructor never throws.
    PgExec(Env("ORVA_PG_DB"), {"DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)"});
  } catch (const std::exception&) {
    // The cluster goes at the end of the run in any case.
  }
}

}  // namespace orva::setup::testing
