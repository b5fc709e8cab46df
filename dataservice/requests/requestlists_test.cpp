// The request lists driven against the scripted plug-in server.
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/uVrLogging.h"
#include "dataservice/requests/plugin_journal_for_tests.h"
#include "dataservice/requests/uSafeBespokeIFList.h"
#include "dataservice/requests/uSafeHostIFList.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/automation/child_processes_for_tests.h"
#include "platform/concurrency/env.h"
#include "platform/concurrency/manual_clock_for_tests.h"
#include "platform/concurrency/poll_until_for_tests.h"
#include "platform/os/temp_dir_for_tests.h"
#include "platform/text/ansi.h"

namespace orva::dataservice::requests {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Each test gets a fresh temporary folder used as the platform folders, the scripted plug-in
// server registered in it, and a journal file whose path the server processes read from
// $ORVA_TEST_JOURNAL. Every plug-in call of a test can then be checked in the order it was made.
class RequestListsTest : public ::testing::Test {
 protected:
  // A failed registration stops SetUp at the ASSERT, and the test body then does not run. The
  // journal variable is set afterwards, so any plug-in process started by a test appends to this
  // test's journal.
  void SetUp() override {
    dir_.UseAsPlatformFolders();
    std::filesystem::create_directories(ProgramFolder());
    ASSERT_TRUE(testing::RegisterTestPluginServer());
    setenv("ORVA_TEST_JOURNAL", journal_.path().c_str(), 1);
  }
  // Every list in the tests is destroyed before TearDown. A child pid left here therefore means
  // some request's plug-in was never released.
  void TearDown() override {
    unsetenv("ORVA_TEST_JOURNAL");
    EXPECT_THAT(automation::testing::ChildPids(), IsEmpty()) << "a plug-in process was left behind";
  }

  // Folder handed to the bespoke lists. Its path appears as the last word of the bespoke Login
  // call when no alias settings name an output folder.
  std::string ProgramFolder() const { return dir_ / "program"; }

  std::vector<std::string> Calls() const { return journal_.Calls(); }
  std::vector<std::vector<std::string>> CallsByProcess() const { return journal_.CallsByProcess(); }
  void ClearJournal() const { journal_.Clear(); }

  // The script becomes the plug-in's ExternalDataInit argument, as the journal line
  // "ExternalDataInit init=0" shows. Returns the list's own number, or -1 when the plug-in refuses
  // the start.
  static int32_t StartHost(THostIFList& list, const std::string& script,
                           const std::string& data_name = "Main") {
    return list.NewRequest("EMIS~alias", "user", "secret", data_name, testing::kTestHostProgID,
                           platform::AnsiToWide(script));
  }
  // The class, alias and data name have defaults that the start-failure cases override one at a
  // time.
  static int32_t StartBespoke(TBespokeIFList& list, const std::string& script,
                              const std::string& class_name = "hbwfunctions.mumps",
                              const std::string& alias = "Main",
                              const std::string& data_name = "Main") {
    return list.NewRequest(class_name, alias, data_name, "ADO?conn", platform::AnsiToWide(script));
  }

  // Declared before journal_, so it is constructed first; journal_'s path is built from it.
  platform::testing::TempDirForTests dir_;
  testing::PluginJournal journal_{dir_ / "journal"};
};

// Returns the text RequestStatus raises, or "no failure". The tests use it to show that a number
// has left its list.
template <class List>
std::string FailureOf(List& list, int32_t id) {
  std::u16string msg;
  try {
    list.RequestStatus(id, msg);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no failure";
}

// Two refusals take no number, so host's first accepted start is 1. Bespoke's numbering runs on
// its own and also starts at 1.
TEST_F(RequestListsTest, NumbersCountPerListAndRefusalsTakeNone) {
  THostIFList host(platform::Env::Default());
  TBespokeIFList bespoke(ProgramFolder(), platform::Env::Default());
  // Host: above 0 accepted; bespoke: 0 or above accepted.
  EXPECT_EQ(StartHost(host, "init=0"), -1);
  EXPECT_EQ(StartHost(host, "init=-2"), -1);
  EXPECT_EQ(StartHost(host, "init=7"), 1);
  EXPECT_EQ(StartBespoke(bespoke, "init=-1"), -1);
  EXPECT_EQ(StartBespoke(bespoke, "init=0"), 1);
  EXPECT_EQ(StartBespoke(bespoke, "init=4"), 2);
  EXPECT_EQ(StartHost(host, "init=9"), 2);

  // Host 1 and bespoke 1 are open together; each family finds its own.
  std::u16string msg;
  ClearJournal();
  // Each poll passes the plug-in its own external number (7 for host, 0 for bespoke), not the
  // list's number 1.
  EXPECT_EQ(host.RequestStatus(1, msg), 0);
  EXPECT_EQ(bespoke.RequestStatus(1, msg), 0);
  EXPECT_THAT(Calls(), ElementsAre("ExternalDataStatus 7", "ExternalDataStatus 0"));
  EXPECT_EQ(FailureOf(bespoke, 3), "Cannot find Bespoke Data interface for ID: 3");
  EXPECT_EQ(FailureOf(host, 3), "Cannot find LV interface for ID: 3");

  // A number is never reused, also after its request has ended.
  host.CancelRequest(1, msg);
  // Request 2 is still open and 1 has ended, yet the next start gets 3: the counter never goes
  // back.
  EXPECT_EQ(StartHost(host, "init=1"), 3);
}

// A refused host start logs in, inits and logs out. A refused bespoke start leaves no process, but
// its journal has no DisconnectIF.
TEST_F(RequestListsTest, RefusedStartReleasesThePluginAtOnce) {
  {
    // The inner scope destroys this list before the journal is cleared, so its calls are all in
    // before the check and the clear.
    THostIFList host(platform::Env::Default());
    EXPECT_EQ(StartHost(host, "init=0"), -1);
    EXPECT_THAT(automation::testing::ChildPids(), IsEmpty());
    EXPECT_THAT(Calls(), ElementsAre("Login Main EMIS~alias user secret", "ExternalDataInit init=0",
                                     "Logout"));
  }
  ClearJournal();
  TBespokeIFList bespoke(ProgramFolder(), platform::Env::Default());
  EXPECT_EQ(StartBespoke(bespoke, "init=-1"), -1);
  EXPECT_THAT(automation::testing::ChildPids(), IsEmpty());
  // A refused bespoke request is not disconnected.
  EXPECT_THAT(Calls(), ElementsAre("ConnectIF hbwfunctions.mumps",
                                   "Login Main ADO?conn Main " + ProgramFolder(),
                                   "ExternalDataInit init=-1"));
}

// In each case, the last value of the script's status sequence ends the request. The polls before
// it leave the request open, and any error text reaches both messages.
TEST_F(RequestListsTest, FinalStatusIsDeliveredOnce) {
  struct Case {
    std::string script;
    std::vector<int> polls;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"status=0,0,1", {0, 0, 1}, ""},
      {"status=0,2;error=extract failed", {0, 2}, "extract failed"},
      {"status=3", {3}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    THostIFList host(platform::Env::Default());
    TBespokeIFList bespoke(ProgramFolder(), platform::Env::Default());
    const int32_t hid = StartHost(host, "init=5;" + c.script);
    const int32_t bid = StartBespoke(bespoke, "init=6;" + c.script);
    std::u16string hmsg, bmsg;
    for (int expected : c.polls) {
      EXPECT_EQ(host.RequestStatus(hid, hmsg), expected);
      EXPECT_EQ(bespoke.RequestStatus(bid, bmsg), expected);
    }
    EXPECT_EQ(platform::WideToAnsi(hmsg), c.error);
    EXPECT_EQ(platform::WideToAnsi(bmsg), c.error);
    EXPECT_THAT(automation::testing::ChildPids(), IsEmpty())
        << "the final poll releases the plug-in";
    // After the final poll the number is gone. Each list here numbers its only request 1.
    EXPECT_EQ(FailureOf(host, hid), "Cannot find LV interface for ID: 1");
    EXPECT_EQ(FailureOf(bespoke, bid), "Cannot find Bespoke Data interface for ID: 1");
    // The release after the final poll: host cancels and logs out, bespoke disconnects.
    const auto procs = CallsByProcess();
    ASSERT_EQ(procs.size(), 2u);
    EXPECT_THAT(std::vector<std::string>(procs[0].end() - 2, procs[0].end()),
                ElementsAre("ExternalDataCancel 5", "Logout"));
    EXPECT_EQ(procs[1].back(), "DisconnectIF");
    EXPECT_EQ(procs[1].end()[-2], "ExternalDataStatus 6");
    ClearJournal();
  }
}

// Host shows ExternalDataCancel twice: once from CancelRequest and again from the release,
// followed by Logout. Bespoke's release only disconnects. msg stays empty because neither call
// fails.
TEST_F(RequestListsTest, CancelSendsTheCallsInOrder) {
  THostIFList host(platform::Env::Default());
  TBespokeIFList bespoke(ProgramFolder(), platform::Env::Default());
  const int32_t hid = StartHost(host, "init=5");
  const int32_t bid = StartBespoke(bespoke, "init=8");
  ClearJournal();
  std::u16string msg;
  host.CancelRequest(hid, msg);
  bespoke.CancelRequest(bid, msg);
  EXPECT_TRUE(msg.empty());
  EXPECT_THAT(Calls(), ElementsAre("ExternalDataCancel 5", "ExternalDataCancel 5", "Logout",
                                   "ExternalDataCancel 8", "DisconnectIF"));
  EXPECT_EQ(FailureOf(host, hid), "Cannot find LV interface for ID: 1");
  EXPECT_EQ(FailureOf(bespoke, bid), "Cannot find Bespoke Data interface for ID: 1");

  // Unknown numbers do nothing.
  ClearJournal();
  // Cancel on an unknown number returns before any plug-in call and leaves msg alone.
  host.CancelRequest(5, msg);
  bespoke.CancelRequest(5, msg);
  EXPECT_THAT(Calls(), IsEmpty());
  EXPECT_TRUE(msg.empty());

  // A failing cancel gives its text and still ends the request.
  const int32_t failing = StartHost(host, "init=2;cancel=raise");
  host.CancelRequest(failing, msg);
  EXPECT_EQ(platform::WideToAnsi(msg), "ExternalDataCancel raised");
  EXPECT_EQ(FailureOf(host, failing), "Cannot find LV interface for ID: 2");
}

// Each case expects a message made of the start's prefix naming the ProgID or class, a CRLF, and
// the cause. Only an unknown or empty class string makes no plug-in process, which leaves the
// journal empty.
TEST_F(RequestListsTest, FailedStartsRaiseAndLeaveNothingOpen) {
  struct Case {
    bool bespoke;
    std::string prog_or_class;
    std::string data_name;
    std::string alias;
    std::string script;
    std::string error;
    bool plugin_called;
  };
  const std::string host_form = "Error logging onto Host IF (";
  const std::vector<Case> cases = {
      {false, "No.Such", "Main", "", "", host_form + "No.Such)\r\nInvalid class string", false},
      {false, "", "Main", "", "", host_form + ")\r\nInvalid class string", false},
      {false, testing::kTestHostProgID, "refuse", "", "",
       host_form + testing::kTestHostProgID + ")\r\nHost IF Login failed", true},
      {false, testing::kTestHostProgID, "raise", "", "",
       host_form + testing::kTestHostProgID + ")\r\nLogin raised", true},
      {false, testing::kTestHostProgID, "Main", "", "init=raise",
       host_form + testing::kTestHostProgID + ")\r\nExternalDataInit raised", true},
      {true, "refuse", "Main", "Main", "",
       "Error connecting to Bespoke Host IF (refuse)\r\n"
       "Unable to connect to wrapped bespoke COM class refuse",
       true},
      {true, "raise", "Main", "Main", "",
       "Error connecting to Bespoke Host IF (raise)\r\nConnectIF raised", true},
      {true, "hbwfunctions.mumps", "refuse", "Main", "",
       "Error connecting to Bespoke Host IF (hbwfunctions.mumps)\r\n"
       "Bespoke IF Login failed for Dataname refuse",
       true},
      {true, "hbwfunctions.mumps", "Main", "..\\x", "",
       "Error connecting to Bespoke Host IF (hbwfunctions.mumps)\r\n"
       "Invalid alias ..\\x: not a bare file name",
       true},
      {true, "hbwfunctions.mumps", "Main", "sub/x", "",
       "Error connecting to Bespoke Host IF (hbwfunctions.mumps)\r\n"
       "Invalid alias sub/x: not a bare file name",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // The journal is cleared and the lists are rebuilt per case, so calls and numbers of earlier
    // cases cannot leak in.
    ClearJournal();
    THostIFList host(platform::Env::Default());
    TBespokeIFList bespoke(ProgramFolder(), platform::Env::Default());
    try {
      if (c.bespoke) {
        StartBespoke(bespoke, c.script, c.prog_or_class, c.alias, c.data_name);
      } else {
        host.NewRequest("EMIS~a", "user", "secret", c.data_name, c.prog_or_class,
                        platform::AnsiToWide(c.script));
      }
      // Reached only when the start returned instead of raising.
      ADD_FAILURE() << "the start succeeded";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
    EXPECT_THAT(automation::testing::ChildPids(), IsEmpty());
    const std::vector<std::string> calls = Calls();
    // The journal is non-empty exactly when a plug-in process was created.
    EXPECT_EQ(!calls.empty(), c.plugin_called);
    // Every plug-in that was made is released: host logs out, bespoke disconnects.
    if (!calls.empty()) {
      EXPECT_EQ(calls.back(), c.bespoke ? "DisconnectIF" : "Logout");
    }
    // A failed start takes no number.
    EXPECT_EQ(c.bespoke ? StartBespoke(bespoke, "") : StartHost(host, ""), 1);
  }
}

// The output folder comes from <alias>.INI [Paths] DefaultOutputPath, looked up in the settings
// folder (dir_/windows) before the program folder. A missing file or an empty value falls back to
// the program folder. The trailing "/" given to the list does not appear in that fallback.
TEST_F(RequestListsTest, BespokeOutputFolderComesFromTheAliasSettings) {
  TBespokeIFList bespoke(ProgramFolder() + "/", platform::Env::Default());
  platform::testing::TempDirForTests::WriteFile(ProgramFolder() + "/Configured.INI",
                                                "[Paths]\r\nDefaultOutputPath=/srv/extracts\r\n");
  StartBespoke(bespoke, "", "hbwfunctions.mumps", "Configured");
  StartBespoke(bespoke, "", "hbwfunctions.mumps", "Missing");
  platform::testing::TempDirForTests::WriteFile(ProgramFolder() + "/Empty.INI",
                                                "[Paths]\r\nDefaultOutputPath=\r\n");
  StartBespoke(bespoke, "", "hbwfunctions.mumps", "Empty");
  // The settings folder's file is read before the program folder's.
  platform::testing::TempDirForTests::WriteFile(
      dir_ / "windows/Configured.INI", "[Paths]\r\nDefaultOutputPath=/srv/settings-side\r\n");
  platform::testing::TempDirForTests::WriteFile(dir_ / "windows/Shared.INI",
                                                "[Paths]\r\nDefaultOutputPath=/srv/shared\r\n");
  // Configured.INI now exists in both folders, and the settings-side value wins over the
  // /srv/extracts of the program folder.
  StartBespoke(bespoke, "", "hbwfunctions.mumps", "Configured");
  StartBespoke(bespoke, "", "hbwfunctions.mumps", "Shared");
  std::vector<std::string> logins;
  for (const std::string& call : Calls())
    if (call.rfind("Login ", 0) == 0) logins.push_back(call);
  EXPECT_THAT(logins, ElementsAre("Login Configured ADO?conn Main /srv/extracts",
                                  "Login Missing ADO?conn Main " + ProgramFolder(),
                                  "Login Empty ADO?conn Main " + ProgramFolder(),
                                  "Login Configured ADO?conn Main /srv/settings-side",
                                  "Login Shared ADO?conn Main /srv/shared"));
}

// A plug-in whose process has died is polled as status 2. Its text names the class that is no
// longer running, and the request is removed like any final status.
TEST_F(RequestListsTest, DeadPluginGivesStatusTwoWithTheErrorText) {
  THostIFList host(platform::Env::Default());
  TBespokeIFList bespoke(ProgramFolder(), platform::Env::Default());
  const int32_t hid = StartHost(host, "status=0,die");
  const int32_t bid = StartBespoke(bespoke, "status=die");
  std::u16string msg;
  EXPECT_EQ(host.RequestStatus(hid, msg), 0);
  EXPECT_EQ(host.RequestStatus(hid, msg), 2);
  EXPECT_THAT(platform::WideToAnsi(msg), HasSubstr("OrvaTest.HostIF is no longer running"));
  EXPECT_EQ(bespoke.RequestStatus(bid, msg), 2);
  EXPECT_THAT(platform::WideToAnsi(msg),
              HasSubstr("VrBespokeCOMServer.VrBespokeDataIF is no longer running"));
  EXPECT_EQ(FailureOf(host, hid), "Cannot find LV interface for ID: 1");
  EXPECT_EQ(FailureOf(bespoke, bid), "Cannot find Bespoke Data interface for ID: 1");

  // A failing status call (not a dead process) is status 2 with its text too.
  const int32_t raising = StartHost(host, "status=raise");
  EXPECT_EQ(host.RequestStatus(raising, msg), 2);
  EXPECT_EQ(platform::WideToAnsi(msg), "ExternalDataStatus raised");
}

// The host list releases its entries last first, so 12 is cancelled and logged out before 11.
// Freeing bespoke first puts its DisconnectIF ahead of them.
TEST_F(RequestListsTest, ShutDownCancelsAndLogsOutOpenRequests) {
  {
    auto host = std::make_unique<THostIFList>(platform::Env::Default());
    auto bespoke = std::make_unique<TBespokeIFList>(ProgramFolder(), platform::Env::Default());
    StartHost(*host, "init=11");
    StartHost(*host, "init=12");
    StartBespoke(*bespoke, "init=21");
    EXPECT_EQ(automation::testing::ChildPids().size(), 3u);
    ClearJournal();
    // The data module frees the bespoke list first.
    bespoke.reset();
    host.reset();
  }
  EXPECT_THAT(Calls(), ElementsAre("DisconnectIF", "ExternalDataCancel 12", "Logout",
                                   "ExternalDataCancel 11", "Logout"));
}

TEST_F(RequestListsTest, LogsTheRequestsButNotTheirSecrets) {
  // The process log is shared and can be started only once, so a log already running elsewhere
  // makes the lines below uncheckable.
  if (common::VarnelLog().started()) GTEST_SKIP() << "the process log was started elsewhere";
  platform::testing::TempDirForTests::WriteFile(dir_ / "windows/VarnelLogging.ini",
                                                "[Logging]\nLevel=4\n");
  const std::string log_file = dir_ / "logs/service.csl";
  common::VarnelLog().StartLog("OrvaDataService.exe", log_file, log_file, log_file, false, "", 0, 0,
                               true);
  if (common::VarnelLog().uses_dispatcher()) GTEST_SKIP() << "this test reads the text log";
  {
    THostIFList host(platform::Env::Default());
    TBespokeIFList bespoke(ProgramFolder(), platform::Env::Default());
    std::u16string msg;
    host.CancelRequest(StartHost(host, "init=5"), msg);
    // Left open: the list's destruction at the end of the block releases it. Its cancel raises
    // there and becomes the "failed on release" error line.
    StartHost(host, "init=6;cancel=raise");  // released below, its cancel failing
    // The connection string's password and the host login's password must not reach the log.
    // "secret" also matches "topsecret", so one check below covers both.
    bespoke.NewRequest("hbwfunctions.mumps", "Main", "Main", "ADO?Password=topsecret;",
                       u"init=0;status=1");
    bespoke.RequestStatus(1, msg);
  }
  // The lines are read from the text log, service.log, in the logs folder.
  const std::string log = platform::testing::TempDirForTests::ReadFile(dir_ / "logs/service.log");
  for (const char* line :
       {"New data request: init=5", "Data request external counter: 1",
        "Freeing interface for externalID: 5", "New bespoke data request: init=0;status=1",
        "Bespoke data request external counter: 1", "Freeing bespoke interface for externalID: 0",
        "ExternalDataCancel failed on release: ExternalDataCancel raised"})
    EXPECT_THAT(log, HasSubstr(line));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("secret")));
}

// Four threads start at once. The list lock serialises the numbering, so together they get exactly
// 1 to 4, in no fixed order.
TEST_F(RequestListsTest, ConcurrentStartsGetDistinctNumbers) {
  THostIFList host(platform::Env::Default());
  std::vector<int32_t> ids(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < ids.size(); ++i)
    threads.emplace_back([&, i] { ids[i] = StartHost(host, "init=3"); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::set<int32_t>(ids.begin(), ids.end()), (std::set<int32_t>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace orva::dataservice::requests

namespace orva::dataservice::requests {
namespace {

// Meets RequestList's Entry contract. The list in this test stays empty, so FPlugin is never
// called.
struct PlainEntry {
  int32_t FInternalID = 0;
  int32_t FExternalID = 0;
  automation::DispatchPtr FPlugin;
};

// A call waits for a list held by another for the plug-in wait on the list's
// env's clock: it gets the list once given back, and fails naming itself and
// the setting once the wait has passed.
TEST(RequestListWaitTest, ACallWaitsForTheListAtMostThePluginWait) {
  struct Case {
    const char* name;
    bool given_back;
    std::string failure;
  };
  // "given back": the waiter gets the lock, finds no entry 9 and raises not_found + id. "kept": it
  // fails once the default 120 s have passed on the list's clock.
  const Case cases[] = {
      {"given back", true, "Cannot find it: 9"},
      {"kept", false,
       "Data request 9 waited more than [Server] PluginWaitSeconds (120 s) for the plug-in "
       "calls of other requests to end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The manual clock moves only when Advance is called, so the waiter's deadline is reached only
    // by the test's steps.
    platform::testing::ManualClock clock;
    platform::Env env({.clock = &clock});
    RequestList<PlainEntry> list(env);
    // Declared after list, so it is destroyed before the list. The list's destructor takes the
    // lock without a time limit and would block on a Hold still alive.
    std::optional<RequestList<PlainEntry>::Hold> holder;
    // Taken before the waiter starts, so the waiter must wait for it.
    holder.emplace(list, "The holder");
    auto waiter = std::async(std::launch::async, [&] {
      std::u16string msg;
      try {
        list.Status(9, msg, "Cannot find it: ", "Data request 9");
      } catch (const ERequestListError& e) {
        return std::string(e.what());
      }
      return std::string("no failure");
    });
    auto done = [&] {
      return waiter.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    if (c.given_back) {
      // Whether the waiter is already waiting or has not yet started, the lock is free for it now.
      holder.reset();
    } else {
      // The wait may start at any step.
      ASSERT_TRUE(platform::testing::PollUntil(
          [&] {
            if (done()) return true;
            clock.Advance(std::chrono::seconds(10));
            return false;
          },
          std::chrono::seconds(60)));
    }
    EXPECT_EQ(waiter.get(), c.failure);
  }
}

}  // namespace
}  // namespace orva::dataservice::requests
