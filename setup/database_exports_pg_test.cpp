// The database exports against a PostgreSQL server that stands in for SQL
// Server: existence checks, creation and removal of the database, a login
// the server refuses, and server errors inside scripts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "setup/VrBriskZeosLib.h"
#include "setup/setup_db_for_tests.h"
#include "setup/setup_for_tests.h"
#include "setup/uVrZeosDM.h"

namespace orva::setup {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::VarBlockForTests;

class PgExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::PgAvailable()) GTEST_SKIP() << "PostgreSQL test server not running";
    testing::ResetSession();
    db_ = std::make_unique<testing::PgReportingDb>();
    testing::WriteConnectionTemplates(testing::PgLoginTemplate(), testing::PgLoginTemplate());
    static int n = 0;
    dir_ = testing::TestFolder() + "/pg" + std::to_string(n++);
    std::filesystem::create_directories(dir_);
    block_.Set("TEMP", dir_);
    block_.Set("ZEOS_HOST", testing::PgHost());
    block_.Set("ADO_USERID", testing::PgUser());
    block_.Set("ADO_PASSWORD", "");
    block_.Set("ADO_DBNAME", db_->name());
  }
  void TearDown() override { testing::ResetSession(); }

  std::unique_ptr<testing::PgReportingDb> db_;
  std::string dir_;
  VarBlockForTests block_{96, 64, 8192};
};

TEST_F(PgExportTest, DBExistsAsksTheServersCatalogue) {
  EXPECT_EQ(DBExists(block_.get()), -1);
  EXPECT_EQ(block_.Get("DBEXISTS"), "1");
  block_.Set("ADO_DBNAME", "[" + db_->name() + "]");
  EXPECT_EQ(DBExists(block_.get()), -1);
  EXPECT_EQ(block_.Get("DBEXISTS"), "1");
  block_.Set("ADO_DBNAME", "no_such_database");
  EXPECT_EQ(DBExists(block_.get()), -1);
  EXPECT_EQ(block_.Get("DBEXISTS"), "0");
  EXPECT_EQ(block_.Get("ADO_DBERROR"), "N");
}

TEST_F(PgExportTest, CreateDatabaseStopsAtAnExistingOneAndReportsAFailingStatement) {
  EXPECT_EQ(CreateDatabase(block_.get()), 0);
  EXPECT_EQ(block_.Get("ADO_ERRORMSG"), "Database " + db_->name() + " already exists");
  EXPECT_EQ(block_.Get("ADO_DBERROR"), "Y");

  // The server does not know the statement's file clauses: the failure and
  // the server's reason reach the installer.
  const std::string fresh = testing::UniqueDbName("orva_new");
  block_.Set("ADO_DBNAME", fresh);
  block_.Set("ADO_DBPATH", "/nowhere/new.mdf");
  EXPECT_EQ(CreateDatabase(block_.get()), 0);
  EXPECT_EQ(block_.Get("SCRIPTSUCCESS"), "No");
  EXPECT_EQ(block_.Get("ADO_DBERROR"), "Y");
  EXPECT_THAT(block_.Get("ADO_ERRORMSG"),
              StartsWith("Error running SQL\r\nCREATE DATABASE [" + fresh + "] ON (NAME = N'"));
  EXPECT_THAT(block_.Get("ADO_ERRORMSG"), HasSubstr("syntax error"));
  EXPECT_EQ(testing::PgValue("master",
                             "SELECT count(*) FROM pg_database WHERE datname = '" + fresh + "'"),
            "0");
}

TEST_F(PgExportTest, DropDatabaseReportsWhatTheServerSays) {
  // The bracketed name is SQL Server's; this server refuses it, and the
  // export reports that instead of success.
  EXPECT_EQ(DropDatabase(block_.get()), -1);
  EXPECT_EQ(block_.Get("SCRIPTSUCCESS"), "No");
  EXPECT_EQ(block_.Get("ADO_DBERROR"), "Y");
  EXPECT_THAT(block_.Get("ADO_ERRORMSG"),
              StartsWith("Error running SQL\r\nDROP DATABASE [" + db_->name() + "]\r\n"));
  EXPECT_EQ(DBExists(block_.get()), -1);
  EXPECT_EQ(block_.Get("DBEXISTS"), "1");
}

TEST_F(PgExportTest, ALoginTheServerRefusesGivesItsReason) {
  block_.Set("ADO_USERID", "no_such_role");
  EXPECT_EQ(GetDBVersion(block_.get()), 0);
  EXPECT_EQ(block_.Get("LOGGEDIN"), "No");
  EXPECT_THAT(block_.Get("ADO_ERRORMSG"), StartsWith("Unable to log in\r\n"));
  EXPECT_THAT(block_.Get("ADO_ERRORMSG"), HasSubstr("no_such_role"));
  EXPECT_EQ(DoSQL(block_.get()), 0);
  EXPECT_EQ(block_.Get("ADO_ERRORMSG"), "Errors in script");
  EXPECT_EQ(CreateDatabase(block_.get()), 0);
  EXPECT_EQ(block_.Get("ADO_ERRORMSG"), "Unable to log in");
}

TEST_F(PgExportTest, AScriptGoesOnPastToleratedServerErrorsAndStopsAtOthers) {
  testing::WriteFile(dir_ + "/upgrade.sql",
                     "CREATE TABLE patients (id int PRIMARY KEY, nhs int)\n"
                     "GO\n"
                     "CREATE TABLE\n"
                     "staff (id int)\n"
                     "GO\n"
                     "-- Column added twice\n"
                     "ALTER TABLE patients ADD COLUMN IF NOT EXISTS nhs int;\n"
                     "SELECT raise_error('Column name ''nhs'' in table ''patients'' is specified "
                     "more than once.')\n"
                     "GO\n"
                     "CREATE INDEX ix_nhs ON patients (nhs)\n"
                     "GO\n"
                     "CREATE INDEX ix_nhs ON patients (nhs)\n"
                     "GO\n"
                     "-- The second statement fails\n"
                     "INSERT INTO patients (id) VALUES (1);\n"
                     "INSERT INTO patients (id) VALUES (1)\n"
                     "GO\n"
                     "INSERT INTO patients (id) VALUES (2)\n"
                     "GO\n");
  block_.Set("SCRIPTFILE", "upgrade.sql");
  block_.Set("SQLLOGFILE", "upgrade.log");
  EXPECT_EQ(DoSQL(block_.get()), -1);
  EXPECT_EQ(block_.Get("SCRIPTSUCCESS"), "No");
  EXPECT_EQ(block_.Get("ADO_ERRORMSG"), "Errors in script");
  const std::string log = testing::ReadFile(dir_ + "/upgrade.log");
  EXPECT_THAT(log, HasSubstr("object already exists, query not run\n"));
  EXPECT_THAT(log, HasSubstr("Index ix_nhs already exists, query not run\n"));
  EXPECT_THAT(log, HasSubstr("Error in script "));
  EXPECT_THAT(log, HasSubstr("duplicate key"));
  // The batches before stay done; this server undoes the failing batch as a
  // whole, and the run ended before the last one.
  EXPECT_EQ(testing::PgValue(db_->name(), "SELECT count(*) FROM patients"), "0");
  EXPECT_EQ(
      testing::PgValue(db_->name(), "SELECT count(*) FROM pg_indexes WHERE indexname = 'ix_nhs'"),
      "1");

  // Run again: the table and index are skipped, the tolerated error passes,
  // and the failing batch fails again.
  EXPECT_EQ(DoSQL(block_.get()), -1);
  EXPECT_THAT(testing::ReadFile(dir_ + "/upgrade.log"),
              HasSubstr("Table patients already exists, query not run\n"));
  // Also with the name on the line after its keyword.
  EXPECT_THAT(testing::ReadFile(dir_ + "/upgrade.log"),
              HasSubstr("Table staff already exists, query not run\n"));
}

}  // namespace
}  // namespace orva::setup
