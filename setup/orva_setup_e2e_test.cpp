// orva-setup driving the installer's database steps on PostgreSQL: a whole
// install script, the version stamp and a value, run twice as an upgrade
// would, with the progress read in its line-per-batch form.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "setup/setup_db_for_tests.h"

namespace orva::setup {
namespace {

using ::testing::HasSubstr;

constexpr char kInstallScript[] =
    "-- Patients\r\n"
    "CREATE TABLE patients (id int PRIMARY KEY, name varchar(60))\r\n"
    "GO\r\n"
    "-- Version\r\n"
    "CREATE TABLE version (v varchar(10))\r\n"
    "GO\r\n"
    "CREATE INDEX ix_name ON patients (name)\r\n"
    "GO\r\n"
    "DROP PROCEDURE old_import\r\n"
    "GO\r\n"
    "-- Import procedure\r\n"
    "CREATE PROCEDURE add_patient(i int, n varchar) LANGUAGE sql AS\r\n"
    "$$ INSERT INTO patients VALUES (i, n) $$\r\n"
    "GO\r\n"
    "CALL add_patient(1, 'O''Neill')\r\n";

class OrvaSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::PgAvailable()) GTEST_SKIP() << "PostgreSQL test server not running";
    db_ = std::make_unique<testing::PgReportingDb>();
    testing::WriteConnectionTemplates(testing::PgLoginTemplate(), testing::PgLoginTemplate());
    dir_ = testing::TestFolder() + "/e2e";
    std::filesystem::create_directories(dir_);
    testing::WriteFile(dir_ + "/install.sql", kInstallScript);
    testing::WriteFile(dir_ + "/vars.txt",
                       "TEMP=" + dir_ + "\n" + "ZEOS_HOST=" + testing::PgHost() + "\n" +
                           "ADO_USERID=" + testing::PgUser() + "\n" + "ADO_PASSWORD=\n" +
                           "ADO_DBNAME=" + db_->name() + "\n" +
                           "SCRIPTFILE=install.sql\n"
                           "SQLLOGFILE=install.log\n"
                           "VERSIONSETSQL1=DELETE FROM version\n"
                           "VERSIONSETSQL2=INSERT INTO version VALUES ('3.1')\n"
                           "VERSIONGETSQL=SELECT v FROM version\n"
                           "SQLTEXT=SELECT name FROM patients WHERE id = 1\n");
  }

  // Runs orva-setup with the exports; its stdout and stderr land in files.
  int Run(const std::string& exports) {
    const std::string command = "cd '" + dir_ + "' && TMPDIR='" + dir_ + "' ORVA_WINDIR='" +
                                testing::TestFolder() +
                                "' '" ORVA_BIN_DIR "/orva-setup' --vars vars.txt " + exports +
                                " >out.txt 2>err.txt </dev/null";
    return std::system(command.c_str());
  }
  std::string Out() { return testing::ReadFile(dir_ + "/out.txt"); }
  std::string Err() { return testing::ReadFile(dir_ + "/err.txt"); }

  std::unique_ptr<testing::PgReportingDb> db_;
  std::string dir_;
};

TEST_F(OrvaSetupTest, InstallsVersionsAndUpgradesTheDatabase) {
  const std::string steps = "DBExists DoSQL SetDBVersion GetDBVersion GetSQLValue";
  ASSERT_EQ(Run(steps), 0) << Err();
  EXPECT_EQ(Err(),
            "DBExists returned -1\n"
            "Running script : install.sql\n"
            "[#####.........................] 1/6 Patients\n"
            "[##########....................] 2/6 Version\n"
            "[###############...............] 3/6\n"
            "[####################..........] 4/6\n"
            "[#########################.....] 5/6 Import procedure\n"
            "[##############################] 6/6\n"
            "DoSQL returned -1\n"
            "SetDBVersion returned -1\n"
            "GetDBVersion returned -1\n"
            "GetSQLValue returned -1\n");
  for (const char* line :
       {"DBEXISTS=1\n", "LOGGEDIN=Yes\n", "SCRIPTSUCCESS=Yes\n", "VERSIONSET=1\n",
        "DBVERSION=3.1\n", "SQLVALUE=O'Neill\n", "ADO_DBERROR=N\n"}) {
    EXPECT_THAT(Out(), HasSubstr(line));
  }
  const std::string log = testing::ReadFile(dir_ + "/install.log");
  EXPECT_THAT(log, HasSubstr("Procedure old_import doesn't exist, query not run\n"));
  EXPECT_THAT(log, ::testing::EndsWith("Script run successfully\n"));

  // The upgrade run of the same script skips what exists; the last batch
  // fails on its duplicate row and the installer hears of it, as does a
  // script reading the exit status.
  const int status = Run("DoSQL GetDBVersion");
  ASSERT_TRUE(WIFEXITED(status)) << Err();
  EXPECT_EQ(WEXITSTATUS(status), 1) << Err();
  EXPECT_THAT(Out(), HasSubstr("SCRIPTSUCCESS=No\n"));
  EXPECT_THAT(Out(), HasSubstr("ADO_ERRORMSG=Errors in script\n"));
  EXPECT_THAT(Out(), HasSubstr("DBVERSION=3.1\n"));
  const std::string again = testing::ReadFile(dir_ + "/install.log");
  EXPECT_THAT(again, HasSubstr("Table patients already exists, query not run\n"));
  EXPECT_THAT(again, HasSubstr("Index ix_name already exists, query not run\n"));
  EXPECT_THAT(again, HasSubstr("Procedure add_patient already exists, query not run\n"));
  EXPECT_THAT(again, HasSubstr("duplicate key"));
}

}  // namespace
}  // namespace orva::setup
