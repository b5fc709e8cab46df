#include "emis/plugin/uEMISDM.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <cmath>
#include <string>

#include "data/data_error.h"
#include "data/dataset.h"
#include "emis/plugin/plugin_error.h"
#include "emis/plugin/plugin_for_tests.h"
#include "platform/temp_dir_for_tests.h"

namespace orva::emis::plugin {
namespace {

using data::testing::Backend;
using data::testing::TestDatabase;

struct QuoteCase {
  std::string value;
  int32_t width;
  std::string text;
};

class QuoteSQLTextTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteSQLTextTest, Literal) {
  EXPECT_EQ(QuoteSQLText(GetParam().value, GetParam().width), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Values, QuoteSQLTextTest,
    ::testing::Values(QuoteCase{"O'Brien", 0, "'O''Brien'"}, QuoteCase{"abcdef", 3, "'abc'"},
                      QuoteCase{"ab'cd", 3, "'ab'''"}, QuoteCase{"say \"x\"", 0, "'say \"x\"'"},
                      QuoteCase{"", 5, "NULL"}, QuoteCase{"abc", 10, "'abc'"}));

struct DateCase {
  std::string text;
  int32_t db_type;
  std::string literal;
};

class QuoteSQLDateTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(QuoteSQLDateTest, Literal) {
  EXPECT_EQ(QuoteSQLDate(GetParam().text, GetParam().db_type), GetParam().literal);
}

INSTANTIATE_TEST_SUITE_P(Values, QuoteSQLDateTest,
                         ::testing::Values(DateCase{"25/12/2006", 1, "'12/25/2006'"},
                                           DateCase{"25/12/2006", 2, "'12/25/2006'"},
                                           DateCase{"25/12/2006", 5, "'25.12.2006'"},
                                           DateCase{"2006-12-25", 1, "'6-/20/2-25'"},
                                           DateCase{"", 1, "NULL"},
                                           DateCase{"25/12/2006 10:00:00", 1, "NULL"}));

TEST(SQLFloatTest, PointWhateverTheLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  std::string saved = old == nullptr ? "C" : old;
  // A locale with a decimal comma, where one is installed.
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  EXPECT_EQ(SQLFloat(142.5, "F"), "142.50");
  EXPECT_EQ(SQLFloat(0, "F"), "0.00");
  EXPECT_EQ(SQLFloat(-1.005, "F"), "-1.00");
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(SQLFloatTest, EveryFiniteValueIsWrittenExactly) {
  EXPECT_EQ(SQLFloat(1e70, "F"),
            "10000000000000000725314363815292351261583744096465219555182101554790400.00");
  const std::string largest = SQLFloat(-1.7976931348623157e308, "F");
  EXPECT_EQ(largest.size(), 313u);  // sign, 309 digits, point, two decimals
  EXPECT_EQ(largest.substr(0, 8), "-1797693");
  EXPECT_EQ(SQLFloat(1e-300, "F"), "0.00");
  EXPECT_EQ(SQLFloat(123456789012.5, "F"), "123456789012.50");
}

TEST(SQLFloatTest, NonFiniteValuesFailNamingTheField) {
  for (double v : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    try {
      SQLFloat(v, "NUMERICVALUE");
      FAIL() << v;
    } catch (const EEMISPluginError& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr("NUMERICVALUE is not a finite number"));
    }
  }
}

class DMEMISBackendTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    db_ = std::make_unique<TestDatabase>(GetParam());
    if (db_->ConnectionString().empty()) GTEST_SKIP() << db_->SkipReason();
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
  dm_->ExecSQL("INSERT INTO T_NAMES (ID, NAME) VALUES (1, " + QuoteSQLText("O'Brien", 0) + ")");
  try {
    dm_->ExecSQL("INSERT INTO NO_SUCH_TABLE (ID) VALUES (1)");
    FAIL() << "ran";
  } catch (const data::EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()), "");
  }
  // The failed statement leaves nothing open: the next one runs and stays.
  dm_->ExecSQL("INSERT INTO T_NAMES (ID, NAME) VALUES (2, NULL)");
  dm_->Logout();
  EXPECT_EQ(dm_->Connection(), nullptr);

  auto c = db_->Open();
  data::Dataset rows(c, "SELECT ID, NAME FROM T_NAMES ORDER BY ID");
  rows.Open();
  ASSERT_FALSE(rows.Eof());
  EXPECT_EQ(rows.Fields(1).AsString(), "O'Brien");
  rows.Next();
  ASSERT_FALSE(rows.Eof());
  EXPECT_TRUE(rows.Fields(1).IsNull());
}

INSTANTIATE_TEST_SUITE_P(Backends, DMEMISBackendTest,
                         ::testing::ValuesIn(testing::PluginBackends()),
                         [](const auto& info) { return data::testing::BackendName(info.param); });

TEST(DMEMISTest, OtherInterfaceLogsInAndRefusesStatements) {
  TEMISConfig config;
  config.Interface = 3;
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
  config.Interface = 2;
  config.ADOConnectionstring =
      "ADO?AuxDriver=MSDASQL;Driver=No Such Driver;Database=/x;Password=TopSecret1;";
  TDMEMIS dm(config);
  try {
    dm.Login("u", "p");
    FAIL();
  } catch (const EEMISPluginError& e) {
    const std::string message = e.what();
    EXPECT_EQ(message.rfind("Error logging in\r\n", 0), 0u) << message;
    EXPECT_GT(message.size(), std::string("Error logging in\r\n").size());
    EXPECT_EQ(message.find("TopSecret1"), std::string::npos);
  }
  EXPECT_FALSE(dm.LoggedIn);
}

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

  config.ErrorDumpFolder = dir / "missing";
  EXPECT_EQ(dm.DumpXML("x"), "");  // reported in the log, never raised
}

}  // namespace
}  // namespace orva::emis::plugin
