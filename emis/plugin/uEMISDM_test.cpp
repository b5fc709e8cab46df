/*
 * Tests the reporting-database module against each available test backend, checking that login
 * works and that single statements commit on their own. It also covers a login under an unknown
 * interface, a driver failure whose message must not leak the password, and error dumps that land
 * as owner-only files with names of their own. A parameterised fixture points a fresh config at
 * one test database per backend.
 */
#include "emis/plugin/uEMISDM.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "data/data_error.h"
#include "data/dataset.h"
#include "emis/plugin/plugin_error.h"
#include "emis/plugin/plugin_for_tests.h"
#include "emis/plugin/sql_literals.h"
#include "platform/os/temp_dir_for_tests.h"

namespace orva::emis::plugin {
namespace {

using data::testing::Backend;
using data::testing::TestDatabase;

// Members are destroyed in reverse order, so dm_ goes before config_, which it points to and which
// must outlive it.
class DMEMISBackendTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    db_ = std::make_unique<TestDatabase>(GetParam());
    // A backend with no connection string is skipped here, before the module is built or the body
    // runs.
    if (db_->ConnectionString().empty()) GTEST_SKIP() << db_->SkipReason();
    // The config must be pointed at the test database before the module is constructed from it.
    testing::UseDatabase(*db_, config_);
    dm_ = std::make_unique<TDMEMIS>(config_);
  }

  std::unique_ptr<TestDatabase> db_;
  TEMISConfig config_;
  std::unique_ptr<TDMEMIS> dm_;
};

TEST_P(DMEMISBackendTest, LoginRunsStatementsThatCommitOnTheirOwn) {
  ASSERT_TRUE(dm_->Login(testing::kFirebirdUser, ""));
  EXPECT_TRUE(dm_->LoggedIn);
  EXPECT_EQ(dm_->UserName, testing::kFirebirdUser);
  EXPECT_NE(dm_->Connection()->DbmsName(), "");  // what decides the SQL Server set-up
  dm_->ExecSQL("CREATE TABLE T_NAMES (ID INTEGER, NAME VARCHAR(20))");
  // The apostrophe checks that the quoted literal survives the round trip and reads back unchanged
  // as O'Brien below.
  dm_->ExecSQL("INSERT INTO T_NAMES (ID, NAME) VALUES (1, " + QuoteSQLText("O'Brien", 0) + ")");
  try {
    // A missing table surfaces as the driver's EDatabaseError, not as a plug-in error, and carries
    // a non-empty message.
    dm_->ExecSQL("INSERT INTO NO_SUCH_TABLE (ID) VALUES (1)");
    FAIL() << "ran";
  } catch (const data::EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()), "");
  }
  // The failed statement leaves nothing open: the next one runs and stays.
  dm_->ExecSQL("INSERT INTO T_NAMES (ID, NAME) VALUES (2, NULL)");
  // Logout drops the connection, so Connection() gives null afterwards.
  dm_->Logout();
  EXPECT_EQ(dm_->Connection(), nullptr);

  // A second, separate connection reads the rows, so both inserts must have been committed by the
  // module.
  auto c = db_->Open();
  data::Dataset rows(c, "SELECT ID, NAME FROM T_NAMES ORDER BY ID");
  rows.Open();
  ASSERT_FALSE(rows.Eof());
  EXPECT_EQ(rows.Fields(1).AsString(), "O'Brien");
  rows.Next();
  ASSERT_FALSE(rows.Eof());
  EXPECT_TRUE(rows.Fields(1).IsNull());
}

// One instance per backend from AllBackends, each named by BackendName.
INSTANTIATE_TEST_SUITE_P(Backends, DMEMISBackendTest,
                         ::testing::ValuesIn(data::testing::AllBackends()),
                         [](const auto& info) { return data::testing::BackendName(info.param); });

TEST(DMEMISTest, OtherInterfaceLogsInAndRefusesStatements) {
  TEMISConfig config;
  // Interface 3 is neither Firebird (1) nor ODBC (2), so login succeeds without a connection and
  // ExecSQL names the number in its refusal.
  config.Interface = static_cast<DBInterface>(3);
  TDMEMIS dm(config);
  EXPECT_TRUE(dm.Login("u", "p"));
  EXPECT_TRUE(dm.LoggedIn);
  try {
    dm.ExecSQL("SELECT 1");
    FAIL();
  } catch (const EEMISPluginError& e) {
    EXPECT_STREQ(e.what(), "Data interface 3 not supported");
  }
}

TEST(DMEMISTest, FailedLoginCarriesTheDriversMessageWithoutThePassword) {
  TEMISConfig config;
  config.Interface = DBInterface::kADO;
  // The driver does not exist, so opening fails; the password sits only in the connection string.
  config.ADOConnectionstring =
      "ADO?AuxDriver=MSDASQL;Driver=No Such Driver;Database=/x;Password=TopSecret1;";
  TDMEMIS dm(config);
  try {
    dm.Login("u", "p");
    FAIL();
  } catch (const EEMISPluginError& e) {
    const std::string message = e.what();
    // The message starts with the fixed prefix, has the driver's text after it, and never holds
    // the password.
    EXPECT_EQ(message.rfind("Error logging in\r\n", 0), 0u) << message;
    EXPECT_GT(message.size(), std::string("Error logging in\r\n").size());
    EXPECT_EQ(message.find("TopSecret1"), std::string::npos);
  }
  EXPECT_FALSE(dm.LoggedIn);
}

// Two dumps from one module get distinct paths inside the folder, keep their exact text and have
// mode 0600.
TEST(DMEMISTest, DumpsArePrivateFilesWithNamesOfTheirOwn) {
  platform::testing::TempDirForTests dir;
  TEMISConfig config;
  config.ErrorDumpFolder = dir.path();
  TDMEMIS dm(config);
  const std::string first = dm.DumpXML("<MedicalRecord/>");
  const std::string second = dm.DumpXML("<Other/>");
  ASSERT_NE(first, "");
  ASSERT_NE(second, "");
  EXPECT_NE(first, second);
  EXPECT_EQ(first.rfind(dir.path() + "/", 0), 0u);
  EXPECT_EQ(platform::testing::TempDirForTests::ReadFile(first), "<MedicalRecord/>");
  struct stat st;
  ASSERT_EQ(stat(first.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The module holds config by reference, so the new folder applies to the next dump; a missing
  // folder gives "".
  config.ErrorDumpFolder = dir / "missing";
  EXPECT_EQ(dm.DumpXML("x"), "");  // reported in the log, never raised
}

}  // namespace
}  // namespace orva::emis::plugin
