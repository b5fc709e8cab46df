// orva-setup driving the installer's database steps on PostgreSQL: a whole
// install script, the version stamp and a value, run twice as an upgrade
// would, with the progress read in its line-per-batch form.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "platform/os/link_racer_for_tests.h"
#include "platform/os/temp_dir_for_tests.h"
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

// Another local user who may write into the output folder renames a link to
// a root-only file over each new name beside practices.ini while orva-setup
// runs as root: the file is never written through, practices.ini is never
// left a link, and it holds the query rows for its owner alone whatever the
// umask.
TEST(OrvaSetupRaceTest, QueryRowsFileIsNeverWrittenThroughALink) {
  using platform::testing::LinkRacerForTests;
  if (!LinkRacerForTests::Possible()) GTEST_SKIP() << "needs root and the user nobody";
  const platform::testing::TempDirForTests root_only(platform::testing::OutsideTmpForTests());
  chmod(root_only.path().c_str(), 0755);
  const std::string out = root_only / "out";
  std::filesystem::create_directory(out);
  chmod(out.c_str(), 0777);
  const std::string secret = root_only / "secret";
  testing::WriteFile(secret, "root only\n");
  chmod(secret.c_str(), 0600);
  const std::string dir = testing::TestFolder() + "/race";
  std::filesystem::create_directories(dir);
  testing::WriteConnectionTemplates("Driver=SQLite3;Database=<database>;",
                                    "Driver=SQLite3;Database=<database>;");
  std::string rows = "SELECT 'A1' AS Code, 'First' AS Name";
  for (int i = 2; i <= 20; ++i) rows += " UNION ALL SELECT 'A" + std::to_string(i) + "', 'Row'";
  testing::WriteFile(dir + "/rows.sql", rows + "\r\n");
  testing::WriteFile(dir + "/vars.txt", "TEMP=" + dir + "\nADO_DBNAME=" + dir +
                                            "/report.db\nADO_SECTIONPARAM=Practice\n"
                                            "ADO_INIFILE=" +
                                            out + "/practices.ini\nSCRIPTFILE=" + dir +
                                            "/rows.sql\n");
  const std::string ini = out + "/practices.ini";
  for (const char* mask : {"022", "077"}) {
    LinkRacerForTests racer(out, "practices.ini.", secret);
    ASSERT_TRUE(racer.Ready());
    for (int run = 0; run < 10; ++run) {
      const std::string command =
          "cd '" + dir + "' && umask " + mask + " && ORVA_WINDIR='" + testing::TestFolder() +
          "' '" ORVA_BIN_DIR "/orva-setup' --vars vars.txt MakeINIFileFromSQL >'" + dir +
          "/out.txt' 2>&1 </dev/null";
      std::system(command.c_str());
      ASSERT_EQ(testing::ReadFile(secret), "root only\n") << mask << " run " << run;
      struct stat st {};
      if (lstat(ini.c_str(), &st) == 0) {
        ASSERT_TRUE(S_ISREG(st.st_mode)) << mask << " run " << run;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << mask;
      }
      const std::string printed = testing::ReadFile(dir + "/out.txt");
      // A swap the writer met is named as such; otherwise all rows are there.
      if (printed.find("ADO_DBERROR=N") != std::string::npos) {
        EXPECT_NE(testing::ReadFile(ini).find("[Practice20]"), std::string::npos);
      } else {
        EXPECT_NE(printed.find("practices.ini"), std::string::npos) << printed;
      }
    }
    EXPECT_GT(racer.Stop(), 0) << "the racer never met a new name";
  }
}

}  // namespace
}  // namespace orva::setup
