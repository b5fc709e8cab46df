// End to end: extraction requests through the client proxy and the data
// service's HTTP server to the scripted plug-in server, whose processes
// journal every call they receive.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dataservice/requests/plugin_journal_for_tests.h"
#include "dataservice/service_for_tests.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/ansi.h"
#include "platform/automation/child_processes_for_tests.h"
#include "platform/temp_dir_for_tests.h"

namespace orva::dataservice {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

constexpr char kPassword[] = "pw-Kx81!";
const std::string kHostFailure =
    std::string("Error logging onto Host IF (") + requests::testing::kTestHostProgID + ")\r\n";

// The settings a service in dir runs with: one default connection, the
// scripted host interface, the log in dir/log; the port when one is given
// (a module of the tests has its own).
std::string Settings(const platform::testing::TempDirForTests& dir, const std::string& host_class,
                     uint16_t port = 0) {
  return "[Databases]\r\nCount=1\r\n1=Main\r\n"
         "[Main]\r\nConnectionString=ADO?AuxDriver=MSDASQL;Driver=SQLite3;Database=" +
         (dir / "main.db") + ";\r\n[HostInterface]\r\nClassName=" + host_class +
         "\r\n[Server]\r\n" + (port != 0 ? "Port=" + std::to_string(port) + "\r\n" : "") +
         "LogFile=" + (dir / "log/OrvaDataService.csl") + "\r\n" +
         dataservice::testing::TestSecuritySettings();
}

// A folder with everything a service needs: settings, logging settings,
// the plug-in server registered; $ORVA_TEST_JOURNAL points into it.
void PrepareServiceFolder(const platform::testing::TempDirForTests& dir, uint16_t port = 0) {
  std::filesystem::create_directories(dir / "log");
  std::filesystem::create_directories(dir / "program");
  platform::testing::TempDirForTests::WriteFile(
      dir / "OrvaDataServer.INI", Settings(dir, requests::testing::kTestHostProgID, port));
  // Level 4: the request lists' own lines are written too.
  platform::testing::TempDirForTests::WriteFile(dir / "VarnelLogging.ini",
                                                "[Logging]\r\nLevel=4\r\nTCP=\r\nHTTP=\r\n");
  ASSERT_TRUE(requests::testing::RegisterTestPluginServer(dir.path()));
  setenv("ORVA_TEST_JOURNAL", (dir / "journal").c_str(), 1);
}

// What the descriptors above the standard streams of a process refer to.
std::vector<std::string> OpenFiles(const std::string& pid) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + pid + "/fd")) {
    if (std::stoi(e.path().filename().string()) <= 2) continue;
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
    if (!ec) out.push_back(target);
  }
  return out;
}

bool ProcessExists(const std::string& pid) {
  return kill(std::stoi(pid), 0) == 0 || errno != ESRCH;
}

// One module per test, so each starts its numbers at 1; one folder, and so
// one log, for the whole suite.
class ExtractionE2ETest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new platform::testing::TempDirForTests();
    setenv("ORVA_WINDIR", dir_->path().c_str(), 1);
    PrepareServiceFolder(*dir_);
  }
  static void TearDownTestSuite() {
    unsetenv("ORVA_TEST_JOURNAL");
    unsetenv("ORVA_WINDIR");
    delete dir_;
  }

  void SetUp() override {
    journal_.Clear();
    module_ = dataservice::testing::StartTestModule(ProgramFolder());
    proxy_ = dataservice::testing::TestProxy(module_->ROServer().port());
  }
  void TearDown() override {
    proxy_.reset();
    module_.reset();
    EXPECT_THAT(automation::testing::ChildPids(), IsEmpty()) << "a plug-in process was left behind";
    platform::testing::TempDirForTests::WriteFile(
        *dir_ / "OrvaDataServer.INI", Settings(*dir_, requests::testing::kTestHostProgID));
  }

  static std::string ProgramFolder() { return *dir_ / "program"; }

  int32_t StartHost(const std::string& script, const std::string& data_name = "Main") {
    return proxy_->ExternalDataInit(data_name, "EMIS~alias", "user", kPassword, script);
  }
  int32_t StartBespoke(const std::string& script,
                       const std::string& class_name = "hbwfunctions.mumps",
                       const std::string& alias = "Main", const std::string& data_name = "Main") {
    return proxy_->BespokeDataInit(class_name, alias, data_name, "ADO?conn", script);
  }
  // The status of a request of either family, with its message.
  int32_t Poll(bool bespoke, int32_t id, std::string* msg = nullptr) {
    std::u16string text;
    const int32_t status =
        bespoke ? proxy_->BespokeDataStatus(id, text) : proxy_->ExternalDataStatus(id, text);
    if (msg != nullptr) *msg = platform::WideToAnsi(text);
    return status;
  }
  std::string PollError(bool bespoke, int32_t id) {
    return dataservice::testing::ErrorOf([&] { Poll(bespoke, id); });
  }
  static std::string NotFound(bool bespoke, int32_t id) {
    return dataservice::testing::ServerError(
        std::string(bespoke ? "Cannot find Bespoke Data interface for ID: "
                            : "Cannot find LV interface for ID: ") +
        std::to_string(id));
  }

  static platform::testing::TempDirForTests* dir_;
  requests::testing::PluginJournal journal_{*dir_ / "journal"};
  std::unique_ptr<TServerDataModule> module_;
  std::unique_ptr<rpc::TOrvaDataservice_Proxy> proxy_;
};

platform::testing::TempDirForTests* ExtractionE2ETest::dir_ = nullptr;

TEST_F(ExtractionE2ETest, NumbersCountPerListAndEachFamilyFindsItsOwn) {
  // Host: a plug-in number above 0 is accepted; bespoke: 0 or above.
  EXPECT_EQ(StartHost("init=0"), -1);
  EXPECT_EQ(StartHost("init=-3"), -1);
  EXPECT_EQ(StartBespoke("init=-1"), -1);
  EXPECT_EQ(StartHost("init=7"), 1);
  EXPECT_EQ(StartBespoke("init=0"), 1);
  EXPECT_EQ(StartHost("init=9"), 2);
  EXPECT_EQ(StartBespoke("init=4"), 2);
  // Refused starts released their plug-ins at once; each open request keeps one.
  EXPECT_THAT(automation::testing::ChildPids(), SizeIs(4));

  journal_.Clear();
  EXPECT_EQ(Poll(false, 1), 0);
  EXPECT_EQ(Poll(true, 1), 0);
  EXPECT_EQ(Poll(true, 2), 0);
  EXPECT_THAT(journal_.Calls(),
              ElementsAre("ExternalDataStatus 7", "ExternalDataStatus 0", "ExternalDataStatus 4"));
  EXPECT_EQ(PollError(false, 3), NotFound(false, 3));
  EXPECT_EQ(PollError(true, 3), NotFound(true, 3));
  EXPECT_EQ(proxy_->last_status(), 500);

  // A number is never reused, also after its request has ended.
  proxy_->ExternalDataCancel(1);
  proxy_->BespokeDataCancel(1);
  EXPECT_EQ(StartHost("init=1"), 3);
  EXPECT_EQ(StartBespoke("init=1"), 3);
  EXPECT_EQ(Poll(false, 2), 0);
  EXPECT_EQ(Poll(true, 2), 0);
}

TEST_F(ExtractionE2ETest, FinalStatusIsDeliveredOnceThenTheNumberIsUnknown) {
  struct Case {
    std::string script;
    std::vector<int32_t> polls;
    std::string message;  // of the final poll
  };
  const Case cases[] = {
      {"status=0,0,1", {0, 0, 1}, ""},
      // The message travels as wide text: an ANSI character survives the road.
      {"status=0,2;error=Extract failed: caf\xE9 closed", {0, 2}, "Extract failed: caf\xE9 closed"},
      {"status=3", {3}, ""},
  };
  for (bool bespoke : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE((bespoke ? "bespoke " : "host ") + c.script);
      journal_.Clear();
      const int32_t id =
          bespoke ? StartBespoke("init=6;" + c.script) : StartHost("init=6;" + c.script);
      std::string msg;
      for (int32_t expected : c.polls) EXPECT_EQ(Poll(bespoke, id, &msg), expected);
      EXPECT_EQ(msg, c.message);
      EXPECT_THAT(automation::testing::ChildPids(), IsEmpty())
          << "the final poll releases the plug-in";
      EXPECT_EQ(PollError(bespoke, id), NotFound(bespoke, id));
      // The release after the final poll: host cancels and logs out, bespoke disconnects.
      std::vector<std::string> calls = journal_.Calls();
      ASSERT_GE(calls.size(), 2u);
      if (bespoke) {
        EXPECT_EQ(calls.end()[-2], "ExternalDataStatus 6");
        EXPECT_EQ(calls.back(), "DisconnectIF");
      } else {
        EXPECT_THAT(std::vector<std::string>(calls.end() - 2, calls.end()),
                    ElementsAre("ExternalDataCancel 6", "Logout"));
      }
    }
  }
}

TEST_F(ExtractionE2ETest, CancelAndReleaseSendTheCallsInOrder) {
  platform::testing::TempDirForTests::WriteFile(ProgramFolder() + "/Configured.INI",
                                                "[Paths]\r\nDefaultOutputPath=/srv/extracts\r\n");
  const int32_t host = StartHost("init=5");
  const int32_t bespoke = StartBespoke("init=8", "hbwfunctions.mumps", "Configured");
  const int32_t other = StartBespoke("init=9", "hbwfunctions.mumps", "NoFile");
  proxy_->ExternalDataCancel(host);
  proxy_->BespokeDataCancel(bespoke);
  proxy_->BespokeDataCancel(other);
  EXPECT_THAT(
      journal_.CallsByProcess(),
      ElementsAre(ElementsAre(std::string("Login Main EMIS~alias user ") + kPassword,
                              "ExternalDataInit init=5", "ExternalDataCancel 5",
                              "ExternalDataCancel 5", "Logout"),
                  ElementsAre("ConnectIF hbwfunctions.mumps",
                              "Login Configured ADO?conn Main /srv/extracts",
                              "ExternalDataInit init=8", "ExternalDataCancel 8", "DisconnectIF"),
                  ElementsAre("ConnectIF hbwfunctions.mumps",
                              "Login NoFile ADO?conn Main " + ProgramFolder(),
                              "ExternalDataInit init=9", "ExternalDataCancel 9", "DisconnectIF")));
  EXPECT_THAT(automation::testing::ChildPids(), IsEmpty());
  EXPECT_EQ(PollError(false, host), NotFound(false, host));
  EXPECT_EQ(PollError(true, bespoke), NotFound(true, bespoke));

  // Unknown numbers do nothing, and answer without error.
  journal_.Clear();
  proxy_->ExternalDataCancel(5);
  proxy_->BespokeDataCancel(5);
  EXPECT_EQ(proxy_->last_status(), 200);
  EXPECT_THAT(journal_.Calls(), IsEmpty());

  // A failing cancel ends the request all the same; its text stays on the server.
  const int32_t failing = StartHost("init=2;cancel=raise");
  proxy_->ExternalDataCancel(failing);
  EXPECT_EQ(proxy_->last_status(), 200);
  EXPECT_EQ(PollError(false, failing), NotFound(false, failing));
}

TEST_F(ExtractionE2ETest, FailedStartsComeBackAsErrorsAndTakeNoNumber) {
  struct Case {
    bool bespoke;
    std::string host_class;  // [HostInterface] ClassName
    std::string class_name, alias, data_name, script;
    std::string error;
  };
  const std::string bespoke_failure =
      "Error connecting to Bespoke Host IF (hbwfunctions.mumps)\r\n";
  const Case cases[] = {
      {false, requests::testing::kTestHostProgID, "", "", "refuse", "",
       kHostFailure + "Host IF Login failed"},
      {false, requests::testing::kTestHostProgID, "", "", "raise", "",
       kHostFailure + "Login raised"},
      {false, requests::testing::kTestHostProgID, "", "", "Main", "init=raise",
       kHostFailure + "ExternalDataInit raised"},
      {false, requests::testing::kTestHostProgID, "", "", "Main", "init=die",
       kHostFailure + "Automation server OrvaTest.HostIF is no longer running (exit code 9)"},
      {false, "No.Such", "", "", "Main", "",
       "Error logging onto Host IF (No.Such)\r\nInvalid class string"},
      {false, "", "", "", "Main", "", "Error logging onto Host IF ()\r\nInvalid class string"},
      {true, requests::testing::kTestHostProgID, "refuse", "Main", "Main", "",
       "Error connecting to Bespoke Host IF (refuse)\r\n"
       "Unable to connect to wrapped bespoke COM class refuse"},
      {true, requests::testing::kTestHostProgID, "hbwfunctions.mumps", "Main", "refuse", "",
       bespoke_failure + "Bespoke IF Login failed for Dataname refuse"},
      {true, requests::testing::kTestHostProgID, "hbwfunctions.mumps", "..\\x", "Main", "",
       bespoke_failure + "Invalid alias ..\\x: not a bare file name"},
      // Alias settings that cannot be read would send the extract's reader
      // to the default folder (a folder at their path keeps root out too).
      {true, requests::testing::kTestHostProgID, "hbwfunctions.mumps", "Unreadable", "Main", "",
       bespoke_failure + "cannot read " + ProgramFolder() + "/Unreadable.INI: Is a directory"},
      {true, requests::testing::kTestHostProgID, "hbwfunctions.mumps", "Main", "Main", "init=die",
       bespoke_failure + "Automation server VrBespokeCOMServer.VrBespokeDataIF is no longer "
                         "running (exit code 9)"},
  };
  std::filesystem::create_directories(ProgramFolder() + "/Unreadable.INI");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    platform::testing::TempDirForTests::WriteFile(*dir_ / "OrvaDataServer.INI",
                                                  Settings(*dir_, c.host_class));
    module_->LoadSettings();
    const std::string error = dataservice::testing::ErrorOf([&] {
      if (c.bespoke) {
        StartBespoke(c.script, c.class_name, c.alias, c.data_name);
      } else {
        StartHost(c.script, c.data_name);
      }
    });
    EXPECT_EQ(error, dataservice::testing::ServerError(c.error));
    EXPECT_EQ(proxy_->last_status(), 500);
    EXPECT_THAT(automation::testing::ChildPids(), IsEmpty());
  }
  platform::testing::TempDirForTests::WriteFile(
      *dir_ / "OrvaDataServer.INI", Settings(*dir_, requests::testing::kTestHostProgID));
  module_->LoadSettings();
  EXPECT_EQ(StartHost(""), 1);
  EXPECT_EQ(StartBespoke(""), 1);
}

TEST_F(ExtractionE2ETest, DeadPluginGivesStatusTwoWithTheErrorText) {
  struct Case {
    bool bespoke;
    std::string script;
    bool kill_between_polls;  // else the script ends the process inside a poll
    std::string message;
  };
  const Case cases[] = {
      {false, "status=0,die", false,
       "Automation server OrvaTest.HostIF is no longer running (exit code 9)"},
      {true, "status=0,die", false,
       "Automation server VrBespokeCOMServer.VrBespokeDataIF is no longer running (exit code 9)"},
      {false, "status=0", true,
       "Automation server OrvaTest.HostIF is no longer running (signal 9)"},
      {true, "status=0", true,
       "Automation server VrBespokeCOMServer.VrBespokeDataIF is no longer running (signal 9)"},
      {false, "status=0,raise", false, "ExternalDataStatus raised"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    journal_.Clear();
    const int32_t id = c.bespoke ? StartBespoke(c.script) : StartHost(c.script);
    EXPECT_EQ(Poll(c.bespoke, id), 0);
    if (c.kill_between_polls) kill(std::stoi(journal_.Pids().at(0)), SIGKILL);
    std::string msg;
    EXPECT_EQ(Poll(c.bespoke, id, &msg), 2);
    EXPECT_EQ(msg, c.message);
    EXPECT_EQ(PollError(c.bespoke, id), NotFound(c.bespoke, id));
    EXPECT_THAT(automation::testing::ChildPids(), IsEmpty());
  }
}

TEST_F(ExtractionE2ETest, PluginProcessesHoldNoneOfTheServicesFiles) {
  StartHost("init=1");
  StartBespoke("init=1");
  const std::vector<std::string> pids = journal_.Pids();
  ASSERT_THAT(pids, SizeIs(2));
  // An inherited listening socket, client connection or log file would live
  // on in the plug-in after the service let go of it. (Event descriptors all
  // show the same name, so they tell nothing.)
  std::set<std::string> ours;
  for (const std::string& target : OpenFiles("self")) ours.insert(target);
  for (const std::string& pid : pids) {
    std::vector<std::string> shared;
    for (const std::string& target : OpenFiles(pid))
      if (ours.count(target) != 0 && target.rfind("anon_inode:", 0) != 0) shared.push_back(target);
    EXPECT_THAT(shared, IsEmpty()) << "plug-in " << pid;
  }
}

TEST_F(ExtractionE2ETest, ShutDownCancelsAndLogsOutOpenRequests) {
  StartHost("init=11");
  StartHost("init=12");
  StartBespoke("init=21");
  StartBespoke("init=22");
  EXPECT_THAT(automation::testing::ChildPids(), SizeIs(4));
  journal_.Clear();
  proxy_.reset();
  module_.reset();
  EXPECT_THAT(automation::testing::ChildPids(), IsEmpty());
  // The bespoke list goes first, each list from its last request to its first.
  EXPECT_THAT(journal_.Calls(), ElementsAre("DisconnectIF", "DisconnectIF", "ExternalDataCancel 12",
                                            "Logout", "ExternalDataCancel 11", "Logout"));
  // The log with the pieces its size limit moved aside.
  std::string log;
  for (const auto& piece : std::filesystem::directory_iterator(*dir_ / "log")) {
    if (piece.path().filename().string().starts_with("OrvaDataService."))
      log += platform::testing::TempDirForTests::ReadFile(piece.path().string());
  }
  for (const char* line :
       {"Freeing bespoke interface for externalID: 22",
        "Freeing bespoke interface for externalID: 21", "Freeing interface for externalID: 12",
        "Freeing interface for externalID: 11"})
    EXPECT_THAT(log, HasSubstr(line));
  EXPECT_THAT(log, Not(HasSubstr(kPassword)));
}

// The program itself, stopped by a signal with requests open.
class ExtractionProgramTest : public ::testing::TestWithParam<bool> {};

TEST_P(ExtractionProgramTest, StopCancelsOpenRequestsAndLeavesNoPlugin) {
  const bool whole_group = GetParam();
  platform::testing::TempDirForTests dir;
  const uint16_t port = dataservice::testing::FreeLoopbackPort();
  PrepareServiceFolder(dir, port);
  requests::testing::PluginJournal journal(dir / "journal");
  dataservice::testing::ServiceProgramForTests program(dir.path(), port);
  ASSERT_TRUE(program.WaitUntilServing());
  {
    auto proxy = dataservice::testing::TestProxy(port);
    EXPECT_EQ(proxy->ExternalDataInit("Main", "EMIS~alias", "user", kPassword, "init=31"), 1);
    EXPECT_EQ(proxy->BespokeDataInit("hbwfunctions.mumps", "Main", "Main", "ADO?conn", "init=41"),
              1);
  }
  const std::vector<std::string> pids = journal.Pids();
  ASSERT_THAT(pids, SizeIs(2));

  const int status = program.Stop(SIGTERM, whole_group);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_THAT(
      journal.CallsByProcess(),
      ElementsAre(
          ElementsAre(std::string("Login Main EMIS~alias user ") + kPassword,
                      "ExternalDataInit init=31", "ExternalDataCancel 31", "Logout"),
          ElementsAre(::testing::_, ::testing::_, "ExternalDataInit init=41", "DisconnectIF")));
  for (const std::string& pid : pids) EXPECT_FALSE(ProcessExists(pid)) << "plug-in " << pid;
  const std::string log =
      platform::testing::TempDirForTests::ReadFile(dir / "log/OrvaDataService.log");
  EXPECT_THAT(log, HasSubstr("Freeing interface for externalID: 31"));
  EXPECT_THAT(log, HasSubstr("Freeing bespoke interface for externalID: 41"));
  unsetenv("ORVA_TEST_JOURNAL");
}

INSTANTIATE_TEST_SUITE_P(Signals, ExtractionProgramTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ToItsGroup" : "ToItAlone"; });

}  // namespace
}  // namespace orva::dataservice
