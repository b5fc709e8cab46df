// The driver's status rules against the EMIS API stand-in, without a
// reporting database: stored errors, request numbers, cancel, connection
// failures.
#include "emis/plugin/EMISAPI.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/automation/create_object.h"
#include "platform/temp_dir_for_tests.h"

namespace orva::emis::plugin {
namespace {

using automation::Arg;
using automation::AsDispatch;
using automation::CreateOleObject;
using automation::DispatchPtr;
using platform::testing::TempDirForTests;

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

// The plug-in program as the data service reaches it: late-bound, in a
// process of its own, with the users crossing as objects.
TEST_F(EMISAPITest, PluginObjectLogsInOnceAndReportsItsUsers) {
  const std::string command = std::string(ORVA_BIN_DIR) + "/VrEMISOrvaServerIF /regserver";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // Interface 3 logs in without a database.
  TempDirForTests::WriteFile(dir_ / "windows/OrvaDataServer.INI",
                             "[Main]\r\nADOConnectionstring=ADO?x\r\nInterface=3\r\n"
                             "ClassName=OrvaStandins.EMISAPI\r\n");
  TempDirForTests::WriteFile(
      dir_ / "org.xml",
      "<O><UserList><User><ActiveEMISUser>Y</ActiveEMISUser><FirstNames>Jo</FirstNames>"
      "<LastName>Smith</LastName><Mnemonic>JS</Mnemonic></User></UserList></O>");
  TempDirForTests::WriteFile(dir_ / "scenario.ini", "[API]\r\nOrganisation=org.xml\r\n");
  DispatchPtr plugin = CreateOleObject("VrEMISOrvaServerIF.LVOrvaServerIF");
  const std::string alias = "1~EMIS~~~~0~~JS~";
  EXPECT_FALSE(plugin->Call("Login", {"Main", "1~emis~~~~0~~JS~", "u", "p"}).AsBoolean());
  EXPECT_FALSE(plugin->Call("Login", {"Main", alias, "u", ""}).AsBoolean());
  EXPECT_TRUE(plugin->Call("Login", {"Main", alias, "u", "p"}).AsBoolean());
  EXPECT_TRUE(plugin->Call("Login", {"Main", alias, "u", "p"}).AsBoolean());
  const std::string journal = TempDirForTests::ReadFile(dir_ / "scenario.ini.journal");
  EXPECT_EQ(std::count(journal.begin(), journal.end(), '\n'), 2) << journal;  // one login

  EXPECT_EQ(AsDispatch(plugin->Get("LoggedUser"))->Get("FullName").AsString(), "Smith, Jo");
  DispatchPtr users = AsDispatch(plugin->Get("ActiveUsers"));
  EXPECT_EQ(users->Get("Count").AsInteger(), 1);
  EXPECT_EQ(AsDispatch(users->Get("Item", {0}))->Get("Login").AsString(), "JS");

  Variant msg(u"");
  EXPECT_EQ(plugin->Call("ExternalDataStatus", {1, Arg::Ref(msg)}).AsInteger(), 2);
  EXPECT_EQ(msg.AsString(), "TEMISAPI.DataStatus (A dataset has not been requested)");
  EXPECT_EQ(plugin->Call("ExternalDataInit", {"no xml"}).AsInteger(), 1);
  EXPECT_EQ(plugin->Call("externaldatastatus", {1, Arg::Ref(msg)}).AsInteger(), 2);
  EXPECT_EQ(msg.AsString(), "TEMISAPI.GetData (Invalid XML \r\nNO XML)");
  plugin->Call("ExternalDataCancel", {99});
  plugin->Call("Logout");
}

}  // namespace
}  // namespace orva::emis::plugin
