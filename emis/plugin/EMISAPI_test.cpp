// The driver's status rules against the EMIS API stand-in, without a
// reporting database: stored errors, request numbers, cancel, connection
// failures.
#include "emis/plugin/EMISAPI.h"

#include <cstdlib>
#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/temp_dir_for_tests.h"

namespace orva::emis::plugin {
namespace {

constexpr char kGuid[] = "{A1}";

class EMISAPITest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.UseAsPlatformFolders();
    const std::string command = std::string(ORVA_BIN_DIR) + "/emis_api_standin /regserver";
    ASSERT_EQ(std::system(command.c_str()), 0);
    TempDirForTests::WriteFile(dir_ / "scenario.ini",
                               std::string("[Report ") + kGuid + "]\r\nStatus=2@now\r\n");
    setenv("ORVA_EMIS_SCENARIO", (dir_ / "scenario.ini").c_str(), 1);
    api_.SetProgID("OrvaStandins.EMISAPI");
    api_.SetLogin(EMISLogin::Parse("1~EMIS~~~~0~~U~"));
  }
  void TearDown() override { unsetenv("ORVA_EMIS_SCENARIO"); }

  static std::string Request() {
    return std::string("<R GUID=\"G\"><DATASETS><DATASET DATASETNAME=\"") + kGuid +
           "\" TARGETTABLE=\"T\"/></DATASETS></R>";
  }
  int32_t Poll(int32_t id, std::string& msg) { return api_.DataStatus(id, msg); }

  TempDirForTests dir_;
  TEMISAPI api_;
};

TEST_F(EMISAPITest, AStoredErrorAnswersEveryPollUntilTheNextStartOrCancel) {
  std::string msg;
  EXPECT_EQ(api_.GetData(Request()), 1);
  EXPECT_EQ(Poll(1, msg), 0);  // the search runs
  const std::string wrong =
      "TEMISAPI.DataStatus (Invalid status request, currently processing request 1)";
  EXPECT_EQ(Poll(7, msg), 2);
  EXPECT_EQ(msg, wrong);
  EXPECT_EQ(Poll(1, msg), 2);  // the right number no longer helps
  EXPECT_EQ(msg, wrong);

  api_.Cancel();
  EXPECT_EQ(Poll(1, msg), 2);
  EXPECT_EQ(msg, "TEMISAPI.DataStatus (A dataset has not been requested)");

  EXPECT_EQ(api_.GetData(Request()), 2);  // clears the error; numbers go on
  EXPECT_EQ(Poll(2, msg), 0);
  EXPECT_EQ(msg, "");
}

TEST_F(EMISAPITest, StartFailuresShowAtTheFirstPoll) {
  struct Case {
    std::string prog_id, request;
    std::string message;
  };
  const Case cases[] = {
      // No connection: nothing is stored by the start; the poll says why.
      {"No.Such", Request(), "TEMISAPI.DataStatus (Error connecting to EMIS)"},
      {"OrvaStandins.EMISAPI", "not xml", "TEMISAPI.GetData (Invalid XML \r\nNOT XML)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prog_id + " " + c.request);
    TEMISAPI api;
    api.SetProgID(c.prog_id);
    EXPECT_EQ(api.GetData(c.request), 1);
    std::string msg;
    EXPECT_EQ(api.DataStatus(1, msg), 2);
    EXPECT_EQ(msg, c.message);
  }
}

TEST_F(EMISAPITest, NoDataSetsFinishesWithoutAskingTheAPI) {
  std::string msg;
  EXPECT_EQ(api_.GetData("<R GUID=\"G\"/>"), 1);
  EXPECT_EQ(Poll(1, msg), 1);
  EXPECT_EQ(msg, "");
  // The journal shows no status call with an empty GUID.
  const std::string journal = TempDirForTests::ReadFile(dir_ / "scenario.ini.journal");
  EXPECT_THAT(journal, ::testing::Not(::testing::HasSubstr("GetReportStatus")));
}

}  // namespace
}  // namespace orva::emis::plugin
