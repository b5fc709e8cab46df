// The driver's status rules against the EMIS API stand-in, without a
// reporting database: stored errors, request numbers, cancel, connection
// failures.
#include "emis/plugin/EMISAPI.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "data/command.h"
#include "data/dataset.h"
#include "emis/plugin/EMISConfig.h"
#include "emis/plugin/uEMISDM.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/automation/create_object.h"
#include "platform/automation/main_loop.h"
#include "platform/concurrency/poll_until_for_tests.h"
#include "platform/os/link_racer_for_tests.h"
#include "platform/os/temp_dir_for_tests.h"
#include "platform/vocabulary/error_of_for_tests.h"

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
  int32_t Poll(int32_t id, std::string& msg) { return common::ToInt(api_.DataStatus(id, msg)); }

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
    EXPECT_EQ(api.DataStatus(1, msg), common::ExtractionStatus::kFailed);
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

// Another local user who may write into the settings folder races the
// plug-in program run as root: a link or a FIFO planted at DataClient.INI is
// refused at once, naming the file, and the user's own file swapped for a
// link to a root-only file once the plug-in has read it gets the write
// itself: the root-only file (client settings of root's own, which the
// login would update) is never written.
TEST_F(EMISAPITest, AnotherUserCannotSteerTheClientSettingsWrite) {
  using platform::testing::LinkRacerForTests;
  if (!LinkRacerForTests::Possible()) GTEST_SKIP() << "needs root and the user nobody";
  const std::string command = std::string(ORVA_BIN_DIR) + "/VrEMISOrvaServerIF /regserver";
  ASSERT_EQ(std::system(command.c_str()), 0);
  TempDirForTests::WriteFile(dir_ / "windows/OrvaDataServer.INI",
                             "[Main]\r\nADOConnectionstring=ADO?x\r\nInterface=3\r\n"
                             "ClassName=OrvaStandins.EMISAPI\r\n");
  TempDirForTests::WriteFile(dir_ / "org.xml", "<O><UserList/></O>");
  TempDirForTests::WriteFile(dir_ / "scenario.ini", "[API]\r\nOrganisation=org.xml\r\n");
  const passwd* other = LinkRacerForTests::Racer();
  chmod(dir_.path().c_str(), 0755);
  const std::string windir = dir_ / "windows";
  ASSERT_EQ(chown(windir.c_str(), other->pw_uid, other->pw_gid), 0);
  const std::string client = windir + "/DataClient.INI";
  const std::string secret = dir_ / "secret";
  const std::string root_only = "[Tessavo]\r\nSQLDataSource=root's own\r\n";
  TempDirForTests::WriteFile(secret, root_only);
  chmod(secret.c_str(), 0600);
  const auto login = [] {
    DispatchPtr plugin = CreateOleObject("VrEMISOrvaServerIF.LVOrvaServerIF");
    return platform::testing::ErrorOf([&] {
      plugin->Call("Login", {"Main", "1~EMIS~~~~0~~JS~pw", "u", "p"});
    });
  };

  struct Plant {
    const char* label;
    std::function<void()> plant;
    std::string reason;
  };
  const Plant plants[] = {
      {"a link", [&] { std::filesystem::create_symlink(secret, client); },
       "it is a symbolic link of another user (uid " + std::to_string(other->pw_uid) + ")"},
      {"a FIFO", [&] { mkfifo(client.c_str(), 0666); }, "it is not a regular file"},
  };
  for (const Plant& p : plants) {
    SCOPED_TRACE(p.label);
    std::filesystem::remove(client);
    p.plant();
    lchown(client.c_str(), other->pw_uid, other->pw_gid);
    EXPECT_THAT(login(), ::testing::HasSubstr("cannot read " + client + ": " + p.reason));
    EXPECT_EQ(TempDirForTests::ReadFile(secret), root_only);
  }

  // A large file keeps the plug-in reading while the link takes its name.
  std::string large = "[Tessavo]\r\nSQLDataSource=old\r\n";
  while (large.size() < (4u << 20)) large += "; the other user's text, kept as it stands\r\n";
  LinkRacerForTests racer(windir, "DataClient.INI", secret, 100000, IN_ACCESS);
  ASSERT_TRUE(racer.Ready());
  for (int run = 0; run < 5; ++run) {
    std::filesystem::remove(client);
    TempDirForTests::WriteFile(client, large);
    ASSERT_EQ(chown(client.c_str(), other->pw_uid, other->pw_gid), 0);
    login();
    ASSERT_EQ(TempDirForTests::ReadFile(secret), root_only) << "run " << run;
  }
  EXPECT_GT(racer.Stop(), 0) << "the racer never met a read";
}

// The driver with the process's data module loading into a SQLite file.
class EMISAPILoadTest : public EMISAPITest {
 protected:
  void SetUp() override {
    EMISAPITest::SetUp();
    TempDirForTests::WriteFile(dir_ / "scenario.ini",
                               std::string("[Report ") + kGuid +
                                   "]\r\nStatus=1@now\r\nAfterRun=1@now\r\nResult=r.xml\r\n");
    GetEMISConfig().Interface = DBInterface::kADO;
    db_ = data::OpenConnection("DBX?Database=" + (dir_ / "report.db") + ";");
    data::Command(db_, "CREATE TABLE T (PATIENTID INTEGER, SURNAME VARCHAR(30))").Execute();
    DMEMIS().UseConnection(db_);
  }
  void TearDown() override {
    DMEMIS().AbandonLoad();
    DMEMIS().UseConnection(nullptr);
    EMISAPITest::TearDown();
  }

  // The search result GetReportResult gives: rows of (id, surname) under
  // the given second header.
  void Result(int rows, const std::string& header = "Surname") {
    std::string doc = "<ResponseDocument><ReportID><GUID>" + std::string(kGuid) +
                      "</GUID><Name>Search</Name></ReportID><ColumnInformation><Column><ID>1</ID>"
                      "<Header>Patient ID</Header></Column><Column><ID>2</ID><Header>" +
                      header + "</Header></Column></ColumnInformation><Rows>";
    for (int i = 1; i <= rows; ++i)
      doc += "<Row><Col><ID>1</ID><Val>" + std::to_string(i) + "</Val></Col><Col><ID>2</ID><Val>S" +
             std::to_string(i) + "</Val></Col></Row>";
    TempDirForTests::WriteFile(dir_ / "r.xml", doc + "</Rows></ResponseDocument>");
  }
  // Runs the load's end notices on this thread until the load has ended.
  static bool WaitForLoadEnd() {
    return platform::testing::PollUntil(
        [] {
          automation::RunPostedWork();
          return DMEMIS().LoadState != common::LoadState::kLoading;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(1));
  }
  // Polls until the request ends; the final status.
  int32_t PollToEnd(int32_t id, std::string& msg) {
    for (int i = 0; i < 100; ++i) {
      const int32_t status = Poll(id, msg);
      if (status != 0) return status;
      if (!WaitForLoadEnd()) break;
    }
    return -1;
  }
  int64_t Rows() {
    data::Dataset q(db_, "SELECT COUNT(*) FROM T");
    q.Open();
    return q.Fields(0).AsInteger();
  }

  std::shared_ptr<data::Connection> db_;
};

TEST_F(EMISAPILoadTest, FailedLoadReachesThePollAsTheDriversError) {
  Result(2, "Age");
  std::string msg;
  EXPECT_EQ(PollToEnd(api_.GetData(Request()), msg), 2);
  EXPECT_EQ(msg,
            "TEMISAPI.DataStatus (Error loading xml \"Search\"\nField (Age) not found in "
            "table (T)\n [])");
  EXPECT_EQ(Rows(), 0);
}

// Whatever the earlier request's load came to, the next one on the same
// driver loads its own data set from the start.
TEST_F(EMISAPILoadTest, EachRequestStartsFromACleanLoadState) {
  struct Case {
    std::string name;
    std::function<void()> first;  // leaves the first request's load behind
  };
  const Case cases[] = {
      {"cancelled while loading",
       [this] {
         Result(20000);
         std::string msg;
         EXPECT_EQ(Poll(api_.GetData(Request()), msg), 0);  // the load starts
         api_.Cancel();
       }},
      {"finished, never polled to its end",
       [this] {
         Result(2);
         std::string msg;
         EXPECT_EQ(Poll(api_.GetData(Request()), msg), 0);
         ASSERT_TRUE(WaitForLoadEnd());
         EXPECT_EQ(DMEMIS().LoadState, common::LoadState::kLoaded);
       }},
      {"failed and reported",
       [this] {
         Result(2, "Age");
         std::string msg;
         EXPECT_EQ(PollToEnd(api_.GetData(Request()), msg), 2);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.first();
    data::Command(db_, "DELETE FROM T").Execute();
    Result(3);
    std::string msg;
    EXPECT_EQ(PollToEnd(api_.GetData(Request()), msg), 1);
    EXPECT_EQ(msg, "");
    EXPECT_EQ(Rows(), 3);
  }
}

}  // namespace
}  // namespace orva::emis::plugin
