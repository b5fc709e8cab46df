// End to end: extraction requests through the client proxy and the data
// service's HTTP server to the scripted plug-in server, whose processes
// journal every call they receive.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/uVrLogging.h"
#include "dataservice/requests/plugin_journal_for_tests.h"
#include "dataservice/service_for_tests.h"
#include "dataservice/stop_signals.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/automation/child_processes_for_tests.h"
#include "platform/concurrency/env.h"
#include "platform/concurrency/manual_clock_for_tests.h"
#include "platform/concurrency/poll_until_for_tests.h"
#include "platform/concurrency/thread_starter_for_tests.h"
#include "platform/http/raw_client_for_tests.h"
#include "platform/os/temp_dir_for_tests.h"
#include "platform/text/ansi.h"
#include "wire/ro_bin_message.h"

namespace orva::dataservice {
namespace {

using platform::testing::PollUntil;
using std::chrono::seconds;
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
                     uint16_t port = 0, const std::string& server_keys = "") {
  return "[Databases]\r\nCount=1\r\n1=Main\r\n"
         "[Main]\r\nConnectionString=ADO?AuxDriver=MSDASQL;Driver=SQLite3;Database=" +
         (dir / "main.db") + ";\r\n[HostInterface]\r\nClassName=" + host_class +
         "\r\n[Server]\r\n" + (port != 0 ? "Port=" + std::to_string(port) + "\r\n" : "") +
         "LogFile=" + (dir / "log/OrvaDataService.csl") + "\r\n" + server_keys +
         dataservice::testing::TestSecuritySettings();
}

// A folder with everything a service needs: settings, logging settings,
// the plug-in server registered; $ORVA_TEST_JOURNAL points into it.
void PrepareServiceFolder(const platform::testing::TempDirForTests& dir, uint16_t port = 0,
                          const std::string& server_keys = "") {
  std::filesystem::create_directories(dir / "log");
  std::filesystem::create_directories(dir / "program");
  platform::testing::TempDirForTests::WriteFile(
      dir / "OrvaDataServer.INI",
      Settings(dir, requests::testing::kTestHostProgID, port, server_keys));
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

// Whether the process has stopped (SIGSTOP).
bool ProcessStopped(const std::string& pid) {
  const std::string stat = platform::testing::TempDirForTests::ReadFile("/proc/" + pid + "/stat");
  const size_t close = stat.rfind(')');
  return close != std::string::npos && stat.compare(close, 4, ") T ") == 0;
}

// An ExternalDataStatus request of id as it goes over the wire, for a client
// that hangs up before the reply.
std::string StatusRequest(int32_t id) {
  wire::TROBinMessage m;
  m.InitializeRequestMessage(nullptr, rpc::kLibraryName, rpc::kServiceName, "ExternalDataStatus");
  m.WriteParam("vID", id);
  m.FinalizeMessage();
  wire::MemoryStream raw, wrapped;
  m.WriteToStream(raw);
  dataservice::testing::TestEnvelope().Encrypt(raw, wrapped);
  return "POST /Bin HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(wrapped.Size()) +
         "\r\n\r\n" + wrapped.data();
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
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
    module_ = dataservice::testing::StartTestModule(platform::Env::Default(), ProgramFolder());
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

  // A new module whose background work and waits pass on clock_.
  void RestartOnManualClock() {
    proxy_.reset();
    module_.reset();
    env_ = std::make_unique<platform::Env>(platform::EnvOptions{.clock = &clock_});
    module_ = dataservice::testing::StartTestModule(*env_, ProgramFolder());
    proxy_ = dataservice::testing::TestProxy(module_->ROServer().port());
  }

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
  platform::testing::ManualClock clock_;
  std::unique_ptr<platform::Env> env_;  // outlives module_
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

// A plug-in that stops inside a poll holds its list only for the plug-in
// wait: the stopped plug-in is ended when the clock passes its wait, its
// request answers status 2 naming the setting, and the poll waiting behind
// it is answered once the list is free.
TEST_F(ExtractionE2ETest, AHungPluginHoldsTheListOnlyForThePluginWait) {
  RestartOnManualClock();
  platform::testing::TempDirForTests::WriteFile(
      *dir_ / "OrvaDataServer.INI",
      Settings(*dir_, requests::testing::kTestHostProgID, 0, "PluginWaitSeconds=600\r\n"));
  module_->LoadSettings();
  const int32_t hung = StartHost("init=5;status=0,stop");
  const int32_t other = StartHost("init=6");
  EXPECT_EQ(Poll(false, hung), 0);
  const std::string pid = journal_.Pids().at(0);
  auto hung_poll = std::async(std::launch::async, [&] {
    auto proxy = dataservice::testing::TestProxy(module_->ROServer().port());
    std::u16string text;
    const int32_t status = proxy->ExternalDataStatus(hung, text);
    return std::make_pair(status, platform::WideToAnsi(text));
  });
  ASSERT_TRUE(PollUntil([&] { return ProcessStopped(pid); }, seconds(30)));
  // Half the wait on: the poll behind it waits for the list until well
  // after the hung one's wait has passed.
  clock_.Advance(seconds(300));
  auto other_poll = std::async(std::launch::async, [&] {
    std::u16string text;
    return dataservice::testing::TestProxy(module_->ROServer().port())
        ->ExternalDataStatus(other, text);
  });
  clock_.Advance(seconds(300));
  ASSERT_TRUE(PollUntil(
      [&] { return hung_poll.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
      seconds(30)));
  EXPECT_EQ(other_poll.get(), 0);
  const auto [status, message] = hung_poll.get();
  EXPECT_EQ(status, 2);
  EXPECT_EQ(message,
            "Automation server OrvaTest.HostIF is no longer running (signal 9): it gave no answer "
            "within [Server] PluginWaitSeconds (600 s) and was ended");
  EXPECT_FALSE(ProcessExists(pid));
  EXPECT_EQ(PollError(false, hung), NotFound(false, hung));
}

// A call whose reply is several megabytes, so that it is deflated in pieces.
rpc::BinaryPtr LargeReply(rpc::TOrvaDataservice_Proxy& proxy) {
  return proxy.GetDataAndSchema(
      "Main",
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 200000) "
      "SELECT x, printf('%040d', x) AS t FROM c",
      -1);
}

// Every kind of background thread of the service is started by its env's
// thread starter, and every wait of it reads the env's clock: the timers'
// thread, the compute pool's, the watch of the plug-in processes, a side
// thread (a pooled connection's close), the watch of the release at a stop.
// A starter that refuses leaves the service working: a reply deflated on
// the calling thread, a plug-in reaped without its watch, a close refused
// and logged, a release unbounded but run.
TEST_F(ExtractionE2ETest, EveryBackgroundThreadOfTheServiceStartsThroughItsEnv) {
  for (const bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "the starter refuses after the module's start" : "the starter starts");
    proxy_.reset();
    module_.reset();
    platform::testing::CountingStarter starter;
    env_ = std::make_unique<platform::Env>(
        platform::EnvOptions{.clock = &clock_,
                             .start_thread = starter.Starter(),
                             .side_idle_time = std::chrono::milliseconds(0)});
    module_ = dataservice::testing::StartTestModule(*env_, ProgramFolder());
    proxy_ = dataservice::testing::TestProxy(module_->ROServer().port());
    ASSERT_GE(starter.started(), 1u) << "the timers' thread";
    ASSERT_EQ(proxy_->CheckConnection(), 1);
    starter.Refuse(refuse);
    const auto started_by = [&](const char* what, const std::function<void()>& work) {
      const size_t asked = starter.asked();
      work();
      EXPECT_GT(starter.asked(), asked) << what;
    };
    started_by("the compute pool's threads",
               [&] { EXPECT_GT(LargeReply(*proxy_)->View().size(), size_t{1} << 20); });
    started_by("the watch of the plug-in processes", [&] { EXPECT_GT(StartHost("init=41"), 0); });
    started_by("a side thread", [&] { module_->ConnectionManager().ClearPool(); });
    proxy_.reset();
    started_by("the watch of the release at a stop", [&] {
      EXPECT_TRUE(ReleaseWithin([&] { module_.reset(); }, clock_.Now() + seconds(60), *env_));
    });
    EXPECT_THAT(automation::testing::ChildPids(), IsEmpty());
  }
}

// No thread of the running service is outside its env: beside the threads
// the process had before, those running are the env's starter's.
TEST_F(ExtractionE2ETest, NoThreadOfTheServiceRunsOutsideItsEnv) {
  proxy_.reset();
  module_.reset();
  const size_t before = dataservice::testing::ThreadCount();
  platform::testing::CountingStarter starter;
  env_ = std::make_unique<platform::Env>(
      platform::EnvOptions{.clock = &clock_, .start_thread = starter.Starter()});
  module_ = dataservice::testing::StartTestModule(*env_, ProgramFolder());
  proxy_ = dataservice::testing::TestProxy(module_->ROServer().port());
  ASSERT_EQ(proxy_->CheckConnection(), 1);
  EXPECT_GT(LargeReply(*proxy_)->View().size(), size_t{1} << 20);
  EXPECT_GT(StartHost("init=42"), 0);
  module_->ConnectionManager().ClearPool();
  EXPECT_LE(dataservice::testing::ThreadCount(), before + starter.live());
}

// The release at a stop, on a module whose env's clock the test moves: a
// release whose plug-in answers ends in time; one held by a stopped plug-in
// ends it once the clock passes the deadline (before the plug-in wait); one
// that raises lets that out, its watch stopped and joined.
TEST_F(ExtractionE2ETest, ReleaseAtAStopEndsThePluginsOnceTheEnvsClockPassesItsDeadline) {
  enum class Release { kAnswered, kStopped, kRaises };
  const struct {
    const char* name;
    Release release;
    bool in_time;
  } cases[] = {
      {"the plug-in answers", Release::kAnswered, true},
      {"the plug-in is stopped", Release::kStopped, false},
      {"the release raises", Release::kRaises, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RestartOnManualClock();
    StartHost("init=31");
    const std::string pid = journal_.Pids().back();
    if (c.release == Release::kStopped) {
      kill(std::stoi(pid), SIGSTOP);
      ASSERT_TRUE(PollUntil([&] { return ProcessStopped(pid); }, seconds(30)));
    }
    proxy_.reset();
    auto released = std::async(std::launch::async, [&] {
      return ReleaseWithin(
          [&] {
            module_.reset();
            if (c.release == Release::kRaises) throw std::runtime_error("the release raised");
          },
          clock_.Now() + seconds(60), *env_);
    });
    // The deadline's timer may be set at any step.
    ASSERT_TRUE(PollUntil(
        [&] {
          if (released.wait_for(seconds(0)) == std::future_status::ready) return true;
          if (c.release == Release::kStopped) clock_.Advance(seconds(5));
          return false;
        },
        seconds(30)));
    if (c.release == Release::kRaises) {
      EXPECT_THROW(released.get(), std::runtime_error);
    } else {
      EXPECT_EQ(released.get(), c.in_time);
    }
    EXPECT_FALSE(ProcessExists(pid));
  }
}

// Polls whose clients hang up while a stopped plug-in holds the list (one
// waiting for the plug-in's answer, the others for the list) stop waiting at
// once and free their threads; the request stays open, and the next call to
// the plug-in reads the answer the first left behind.
TEST_F(ExtractionE2ETest, PollsWhoseClientsHaveGoneStopWaitingAtOnce) {
  if (common::VarnelLog().uses_dispatcher()) GTEST_SKIP() << "this test reads the text log";
  const std::string log = common::VarnelLog().error_log_file();
  const int32_t id = StartHost("init=5;status=stop,0");
  const int32_t other = StartHost("init=6");
  const std::string pid = journal_.Pids().at(0);
  platform::testing::TempDirForTests::WriteFile(log, "");
  constexpr int kPolls = 6;
  {
    std::vector<http::testing::RawClient> clients;
    for (int i = 0; i < kPolls; ++i) {
      clients.emplace_back(module_->ROServer().port());
      ASSERT_TRUE(clients.back().Send(StatusRequest(id)));
      if (i == 0) {
        ASSERT_TRUE(PollUntil([&] { return ProcessStopped(pid); }, seconds(30)));
      }
    }
  }  // all hang up
  // Far sooner than the plug-in wait of 120 s.
  EXPECT_TRUE(PollUntil(
      [&] {
        return Count(platform::testing::TempDirForTests::ReadFile(log), "Call abandoned") >= kPolls;
      },
      seconds(20)))
      << platform::testing::TempDirForTests::ReadFile(log);
  EXPECT_EQ(Poll(false, other), 0);
  kill(std::stoi(pid), SIGCONT);
  std::string msg;
  EXPECT_EQ(Poll(false, id, &msg), 0) << msg;
  EXPECT_THAT(journal_.CallsByProcess().at(0),
              ElementsAre(::testing::_, "ExternalDataInit init=5;status=stop,0",
                          "ExternalDataStatus 5", "ExternalDataStatus 5"));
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

// A stop with an open request's plug-in stopped, with or without a poll
// waiting on it, ends the process after StopGraceSeconds, with a failure
// status, and the plug-in with it. (The program runs on the steady clock;
// the release's deadline is moved by a test's clock above.)
TEST(ExtractionStopTest, StopWithAStoppedPluginEndsAfterTheGrace) {
  for (const bool polling : {false, true}) {
    SCOPED_TRACE(polling ? "a poll waiting on it" : "no call running");
    platform::testing::TempDirForTests dir;
    const uint16_t port = dataservice::testing::FreeLoopbackPort();
    PrepareServiceFolder(dir, port, "StopGraceSeconds=1\r\n");
    requests::testing::PluginJournal journal(dir / "journal");
    dataservice::testing::ServiceProgramForTests program(dir.path(), port);
    ASSERT_TRUE(program.WaitUntilServing());
    auto proxy = dataservice::testing::TestProxy(port);
    // The plug-in stops itself inside the poll, or is stopped between calls.
    const int32_t id = proxy->ExternalDataInit("Main", "EMIS~alias", "user", kPassword,
                                               polling ? "init=31;status=stop" : "init=31");
    const std::string pid = journal.Pids().at(0);
    std::future<void> poll;
    if (polling) {
      poll = std::async(std::launch::async, [&] {
        dataservice::testing::ErrorOf([&] {
          std::u16string text;
          dataservice::testing::TestProxy(port)->ExternalDataStatus(id, text);
        });
      });
    } else {
      kill(std::stoi(pid), SIGSTOP);
    }
    ASSERT_TRUE(PollUntil([&] { return ProcessStopped(pid); }, seconds(30)));
    const int status = program.Stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
    EXPECT_TRUE(PollUntil([&] { return !ProcessExists(pid); }, seconds(10)))
        << "plug-in " << pid << " outlived the service";
    if (poll.valid()) poll.get();
    const std::string log =
        platform::testing::TempDirForTests::ReadFile(dir / "log/OrvaDataService.log");
    EXPECT_THAT(log, HasSubstr(polling ? "Stopped with requests still running after 1 seconds"
                                       : "Stopped with plug-ins still cancelling or logging out "
                                         "after 1 seconds"));
  }
  unsetenv("ORVA_TEST_JOURNAL");
}

}  // namespace
}  // namespace orva::dataservice
