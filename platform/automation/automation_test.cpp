#include "platform/automation/automation.h"

#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/automation/channel.h"
#include "platform/automation/child_processes_for_tests.h"
#include "platform/automation/main_loop.h"
#include "platform/automation/protocol.h"
#include "platform/automation/server_process.h"
#include "platform/concurrency/call_context.h"
#include "platform/concurrency/env.h"
#include "platform/concurrency/manual_clock_for_tests.h"
#include "platform/concurrency/poll_until_for_tests.h"
#include "platform/concurrency/thread_starter_for_tests.h"
#include "platform/os/temp_dir_for_tests.h"
#include "platform/vocabulary/error_of_for_tests.h"

namespace orva::automation {
namespace {

using ::testing::HasSubstr;

const std::string kServer = std::string(ORVA_BIN_DIR) + "/automation_test_server";
const std::string kLibrary = std::string(ORVA_LIB_DIR) + "/libautomation_test_inproc.so";

int RunProgram(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class AutomationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.UseAsPlatformFolders();
    ASSERT_EQ(RunProgram(kServer + " /regserver"), 0);
    RegisterServerLibrary(kLibrary);
  }
  void TearDown() override { EXPECT_THAT(automation::testing::ChildPids(), ::testing::IsEmpty()); }

  platform::testing::TempDirForTests dir_;
};

// What a frame sent by a peer at the defaults comes to for a channel given
// limits, its one value read as the channel's owner reads it: "read", or
// the error's text.
std::string ChannelOutcome(const std::string& frame, const platform::ReaderLimits& limits) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return "no socket pair";
  internal::Channel peer(fds[0]);
  internal::Channel channel(fds[1], limits);
  peer.Send(frame);
  try {
    std::string received;
    if (!channel.Receive(received)) return "end of stream";
    internal::FrameReader(received, channel.limits()).Value(nullptr);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "read";
}

// The channel's frame size and the array depth of its values, lowered below
// what a frame needs, refuse it with the channel's own texts.
TEST(AutomationChannel, LoweredLimitsRefuseWhatTheDefaultsRead) {
  internal::FrameWriter plain;
  plain.Value(Variant(7), nullptr);
  internal::FrameWriter nested;
  nested.Value(Variant::Array(varVariant, 0, {Variant::Array(varVariant, 0, {Variant()})}),
               nullptr);
  const struct {
    const char* what;
    std::string frame;
    void (*lower)(platform::ReaderLimits&, size_t frame_size);
    const char* lowered;
  } cases[] = {
      {"frame size", plain.data(),
       [](platform::ReaderLimits& l, size_t frame_size) { l.frame_size = frame_size - 1; },
       "frame too large"},
      {"variant array depth", nested.data(),
       [](platform::ReaderLimits& l, size_t) { l.variant_array_depth = 1; }, "malformed message"},
  };
  for (const auto& c : cases) {
    platform::ReaderLimits lowered;
    c.lower(lowered, c.frame.size());
    EXPECT_EQ(ChannelOutcome(c.frame, {}), "read") << c.what;
    EXPECT_EQ(ChannelOutcome(c.frame, lowered), c.lowered) << c.what;
  }
  // What its owner would send past its frame size is refused before a byte goes.
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  internal::Channel peer(fds[0]);
  platform::ReaderLimits small;
  small.frame_size = 3;
  internal::Channel channel(fds[1], small);
  EXPECT_THROW(channel.Send("four"), internal::EFrameTooLarge);
  channel.Send("abc");
  std::string received;
  ASSERT_TRUE(peer.Receive(received));
  EXPECT_EQ(received, "abc");
}

TEST_F(AutomationTest, RegistrationMapsProgIdToServer) {
  const ClassRegistration local = LookupClass("orvaautotest.probe");
  EXPECT_EQ(local.class_id, "{6A0C3F51-2B7E-4E8A-9D41-0C6E5B7A1F20}");
  EXPECT_EQ(local.local_server, kServer);
  EXPECT_EQ(local.threading_model, "Apartment");
  EXPECT_EQ(local.instancing, "Single");
  const ClassRegistration inproc = LookupClass("OrvaAutoTest.InProc");
  EXPECT_EQ(inproc.inproc_server, kLibrary);
  EXPECT_TRUE(inproc.local_server.empty());

  ASSERT_EQ(RunProgram(kServer + " /unregserver"), 0);
  UnregisterServerLibrary(kLibrary);
  for (const char* prog_id : {"OrvaAutoTest.Probe", "OrvaAutoTest.InProc", "", "No.Such"}) {
    try {
      CreateOleObject(prog_id);
      ADD_FAILURE() << prog_id;
    } catch (const EOleException& e) {
      EXPECT_STREQ(e.what(), "Invalid class string") << prog_id;
    }
  }
}

TEST_F(AutomationTest, ByReferenceValuesComeBackAndByValueOnesStay) {
  DispatchPtr probe = CreateOleObject("OrvaAutoTest.Probe");
  const std::vector<std::pair<Variant, Variant>> cases = {
      {Variant(1), Variant(2)},
      {Variant(std::u16string(u"wide text")), Variant(std::string("ansi text"))},
      {Variant(2.5), Variant(true)},
      {Variant(), Variant::Null()},
      {Variant(std::u16string()), Variant(int64_t{1} << 40)},
  };
  for (const auto& [first, second] : cases) {
    Variant a = first;
    Variant b = second;
    probe->Call("Swap", {Arg::Ref(a), Arg::Ref(b)});
    EXPECT_EQ(a, second);
    EXPECT_EQ(b, first);
    probe->Call("Swap", {a, b});
    EXPECT_EQ(a, second) << "a by-value argument must not change";
  }
  Variant text(std::u16string(u"ab"));
  EXPECT_EQ(probe->Call("Append", {Arg::Ref(text), u"cde"}).AsInteger(), 5);
  EXPECT_EQ(text.AsWide(), u"abcde");
}

TEST_F(AutomationTest, NamesMatchWithoutRegardToCase) {
  DispatchPtr probe = CreateOleObject("ORVAAUTOTEST.PROBE");
  for (const char* name : {"Echo", "ECHO", "echo", "eChO"})
    EXPECT_EQ(probe->Call(name, {42}).AsInteger(), 42) << name;
  EXPECT_EQ(probe->Get("pid").AsInteger(), probe->Call("PID").AsInteger());
}

TEST_F(AutomationTest, ObjectResultsCanBeCalledAndAreReleasedWithTheirLastReference) {
  DispatchPtr probe = CreateOleObject("OrvaAutoTest.Probe");
  {
    DispatchPtr child = AsDispatch(probe->Call("MakeChild", {"x"}));
    EXPECT_EQ(child->Get("Name").AsString(), "x");
    child->Put("Name", "y");
    DispatchPtr sibling = AsDispatch(child->Get("Sibling"));
    EXPECT_EQ(sibling->Get("Name").AsString(), "y'");
    EXPECT_EQ(probe->Get("LiveChildren").AsInteger(), 2);
    sibling.reset();
    EXPECT_EQ(probe->Get("LiveChildren").AsInteger(), 1);
  }
  EXPECT_EQ(probe->Get("LiveChildren").AsInteger(), 0);
}

TEST_F(AutomationTest, ServerEndsWithItsLastObject) {
  DispatchPtr probe = CreateOleObject("OrvaAutoTest.Probe");
  const int pid = probe->Get("Pid").AsInteger();
  EXPECT_NE(pid, getpid());
  DispatchPtr child = AsDispatch(probe->Call("MakeChild", {"kept"}));
  probe.reset();
  // The child still holds the server.
  EXPECT_EQ(child->Get("Name").AsString(), "kept");
  EXPECT_EQ(automation::testing::ChildPids(), std::vector<int>{pid});
  child.reset();
  EXPECT_THAT(automation::testing::ChildPids(), ::testing::IsEmpty());
  EXPECT_NE(kill(pid, 0), 0);
}

TEST_F(AutomationTest, EachObjectGetsItsOwnProcess) {
  DispatchPtr a = CreateOleObject("OrvaAutoTest.Probe");
  DispatchPtr b = CreateOleObject("OrvaAutoTest.Probe");
  EXPECT_NE(a->Get("Pid").AsInteger(), b->Get("Pid").AsInteger());
  EXPECT_EQ(automation::testing::ChildPids().size(), 2u);
}

TEST_F(AutomationTest, FailuresCarryTheirText) {
  DispatchPtr probe = CreateOleObject("OrvaAutoTest.Probe");
  DispatchPtr inproc = CreateOleObject("OrvaAutoTest.InProc");
  struct Case {
    Dispatch* obj;
    const char* member;
    std::vector<Variant> args;
    const char* text;
  };
  const std::vector<Case> cases = {
      {probe.get(), "Raise", {Variant("Host IF Login failed")}, "Host IF Login failed"},
      {probe.get(), "NoSuchMember", {}, "Method 'NoSuchMember' not supported by automation object"},
      {probe.get(), "Echo", {}, "Invalid number of parameters"},
      {probe.get(), "Echo", {Variant(probe)}, "An object cannot be passed to another process"},
      {inproc.get(), "Raise", {Variant("in-process failure")}, "in-process failure"},
      {inproc.get(), "Missing", {}, "Method 'Missing' not supported by automation object"},
  };
  for (const Case& c : cases) {
    Params params;
    for (const Variant& v : c.args) params.push_back(Param{v, false});
    try {
      c.obj->Invoke(c.member, InvokeKind::kMethod, params);
      ADD_FAILURE() << c.member;
    } catch (const EOleException& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
  }
  // The server goes on serving after a failing member.
  EXPECT_EQ(probe->Call("Echo", {7}).AsInteger(), 7);
}

TEST_F(AutomationTest, PostedWorkRunsOnTheMainThreadBetweenCalls) {
  DispatchPtr probe = CreateOleObject("OrvaAutoTest.Probe");
  EXPECT_EQ(probe->Get("Report").AsString(), "none");
  probe->Call("RunWorker");
  EXPECT_EQ(probe->Get("Report").AsString(), "main,between");
}

// The text of the failure of a call that loses its server; that server is
// reaped at once (no zombie is left while proxies still exist), and every
// later call on any of objs fails with the same text.
std::string LostServerText(Dispatch& obj, const char* method, std::vector<Dispatch*> objs) {
  std::string first;
  try {
    obj.Call(method);
    ADD_FAILURE() << method << " returned";
  } catch (const EOleException& e) {
    first = e.what();
  }
  EXPECT_THAT(automation::testing::ChildPids(), ::testing::IsEmpty());
  for (Dispatch* o : objs) {
    try {
      o->Get("Name");
      ADD_FAILURE();
    } catch (const EOleException& e) {
      EXPECT_EQ(e.what(), first);
    }
  }
  return first;
}

TEST_F(AutomationTest, DeadServerFailsEveryCallAtOnceAndIsReaped) {
  DispatchPtr probe = CreateOleObject("OrvaAutoTest.Probe");
  DispatchPtr child = AsDispatch(probe->Call("MakeChild", {"c"}));
  EXPECT_THAT(LostServerText(*probe, "Die", {probe.get(), child.get()}),
              HasSubstr("OrvaAutoTest.Probe is no longer running (exit code 3)"));
}

TEST_F(AutomationTest, ServerDoesNotInheritTheCreatorsBlockedSignals) {
  sigset_t term, old;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &term, &old);
  DispatchPtr probe = CreateOleObject("OrvaAutoTest.Probe");
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  kill(probe->Get("Pid").AsInteger(), SIGTERM);
  try {
    probe->Get("Pid");
    ADD_FAILURE() << "the server ignored SIGTERM";
  } catch (const EOleException& e) {
    EXPECT_THAT(e.what(), HasSubstr("(signal 15)"));
  }
}

// A server that dies between calls is reaped at once, not at the next call,
// which still says how it ended.
TEST_F(AutomationTest, ServerThatDiesBetweenCallsIsReapedAtOnce) {
  DispatchPtr probe = CreateOleObject("OrvaAutoTest.Probe");
  kill(probe->Get("Pid").AsInteger(), SIGKILL);
  EXPECT_TRUE(platform::testing::PollUntil([] { return automation::testing::ChildPids().empty(); },
                                           std::chrono::seconds(10)))
      << "the dead server is left a zombie";
  EXPECT_THAT(platform::testing::ErrorOf([&] { probe->Get("Pid"); }),
              HasSubstr("OrvaAutoTest.Probe is no longer running (signal 9)"));
}

// SIGHUP (a log rotation) ends no server: its loop runs the program's
// reopening, whether the signal is sent to the server or passed on by its
// creator.
TEST_F(AutomationTest, HangupRunsTheServersReopeningAndEndsNothing) {
  DispatchPtr probe = CreateOleObject("OrvaAutoTest.Probe");
  DispatchPtr other = CreateOleObject("OrvaAutoTest.Probe");
  const int pid = probe->Get("Pid").AsInteger();
  auto hangups_reach = [](DispatchPtr& p, int n) {
    return platform::testing::PollUntil([&] { return p->Get("Hangups").AsInteger() == n; },
                                        std::chrono::seconds(10));
  };
  kill(pid, SIGHUP);
  EXPECT_TRUE(hangups_reach(probe, 1));
  SignalServerProcesses(SIGHUP);
  EXPECT_TRUE(hangups_reach(probe, 2));
  EXPECT_TRUE(hangups_reach(other, 1));
  EXPECT_EQ(probe->Get("Pid").AsInteger(), pid);
  EXPECT_EQ(automation::testing::ChildPids().size(), 2u);
}

TEST_F(AutomationTest, CallsFromManyThreadsAreSerialised) {
  DispatchPtr probe = CreateOleObject("OrvaAutoTest.Probe");
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        Variant a(t * 1000 + i);
        Variant b(u"x");
        probe->Call("Swap", {Arg::Ref(a), Arg::Ref(b)});
        if (b.AsInteger() != t * 1000 + i) ++wrong[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST_F(AutomationTest, InProcessObjectsRunOnTheCallersThread) {
  DispatchPtr obj = CreateOleObject("OrvaAutoTest.InProc");
  EXPECT_EQ(obj->Get("Pid").AsInteger(), getpid());
  EXPECT_EQ(obj->Get("ThreadId").AsInteger(), static_cast<int>(syscall(SYS_gettid)));
  int other_caller = 0, seen = 0;
  std::thread th([&] {
    other_caller = static_cast<int>(syscall(SYS_gettid));
    seen = obj->Get("ThreadId").AsInteger();
  });
  th.join();
  EXPECT_EQ(seen, other_caller);
  Variant n(21);
  EXPECT_TRUE(obj->Call("twice", {Arg::Ref(n)}).AsBoolean());
  EXPECT_EQ(n.AsInteger(), 42);
}

// A server that announces a frame above the limit is given up at once: the
// call and every later one fail with the reason, no memory is claimed for
// the stated size, and the server is reaped.
TEST_F(AutomationTest, OversizedFrameEndsTheServerWithAClearError) {
  DispatchPtr probe = CreateOleObject("OrvaAutoTest.Probe");
  const std::string text = LostServerText(*probe, "SendOversizedFrame", {probe.get()});
  EXPECT_THAT(text, HasSubstr("OrvaAutoTest.Probe is no longer running"));
  EXPECT_THAT(text, HasSubstr("it sent a frame too large"));
}

// A server outlives no creator: when the process that created its object is
// killed, the server ends on its own.
TEST_F(AutomationTest, ServerEndsWhenItsCreatorIsKilled) {
  DispatchPtr creator = CreateOleObject("OrvaAutoTest.Probe");
  const int creator_pid = creator->Get("Pid").AsInteger();
  const int server_pid = creator->Call("CreateProbe").AsInteger();
  ASSERT_GT(server_pid, 0);
  ASSERT_EQ(kill(server_pid, 0), 0);
  kill(creator_pid, SIGKILL);
  EXPECT_THROW(creator->Get("Pid"), EOleException);  // reaps the creator
  // The orphan is reparented; it counts as ended once gone or a zombie.
  auto ended = [server_pid] {
    if (kill(server_pid, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(server_pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    return close == std::string::npos || line.compare(close + 2, 1, "Z") == 0;
  };
  platform::testing::PollUntil(ended, std::chrono::seconds(10), std::chrono::milliseconds(50));
  EXPECT_TRUE(ended()) << "server " << server_pid << " still runs without its creator";
  if (!ended()) kill(server_pid, SIGKILL);
}

// A call's wait for its server passes on the clock of the call's env: once
// that clock passes the wait the server is ended and the call, and every
// later one, fail naming the limit.
TEST_F(AutomationTest, AServerWithoutAnAnswerIsEndedWhenTheEnvsClockPassesTheWait) {
  platform::testing::ManualClock clock;
  platform::Env env({.clock = &clock});
  DispatchPtr probe = CreateOleObject("OrvaAutoTest.Probe");
  kill(probe->Get("Pid").AsInteger(), SIGSTOP);
  auto call = std::async(std::launch::async, [&] {
    CallWaitScope bound(std::chrono::minutes(10), "the test's limit", env);
    return platform::testing::ErrorOf([&] { probe->Get("Pid"); });
  });
  // The wait may start at any step.
  ASSERT_TRUE(platform::testing::PollUntil(
      [&] {
        if (call.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return true;
        clock.Advance(std::chrono::minutes(1));
        return false;
      },
      std::chrono::seconds(60)));
  const std::string lost =
      "OrvaAutoTest.Probe is no longer running (signal 9): it gave no answer within the test's "
      "limit and was ended";
  EXPECT_THAT(call.get(), HasSubstr(lost));
  EXPECT_THAT(platform::testing::ErrorOf([&] { probe->Get("Pid"); }), HasSubstr(lost));
}

// The watcher's thread is started by the starter of the env of the call
// that gives it a process, and a process that does not end within the grace
// is killed once the env's clock has passed it, whatever the steady clock
// reads. Without the thread (its start refused) the ended process is still
// reaped by the wait.
TEST(ProcessWatcherTest, ItsThreadAndTheExitGraceAreTheCallsEnvs) {
  for (const bool refuse : {false, true}) {
    SCOPED_TRACE(refuse);
    platform::testing::ManualClock clock;
    platform::testing::CountingStarter starter;
    platform::Env env({.clock = &clock, .start_thread = starter.Starter()});
    starter.Refuse(refuse);
    const size_t before = starter.asked();
    internal::ProcessWatcher watcher;
    const pid_t pid = fork();
    if (pid == 0) {
      pause();
      _exit(0);
    }
    ASSERT_GT(pid, 0);
    platform::CallScope call({.env = &env});
    const auto process = internal::ServerProcess::Watch(pid, watcher);
    EXPECT_EQ(starter.asked(), before + 1) << "the watcher's thread";
    auto ended = std::async(std::launch::async,
                            [&] { return process->AwaitEnd(std::chrono::seconds(10), env); });
    EXPECT_EQ(ended.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "the grace passed on the steady clock";
    ASSERT_TRUE(platform::testing::PollUntil(
        [&] {
          clock.Advance(std::chrono::seconds(5));
          return ended.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(ended.get(), "signal 9");
  }
}

// What a pass of the process watcher's loop lets out is logged, and the
// loop goes on: the server that ends is still reaped at once.
TEST(ProcessWatcherTest, AFailingPassIsLoggedAndTheWatchGoesOn) {
  std::mutex mu;
  std::vector<std::string> lines;
  platform::Env env({.log = [&](const std::string& line) {
    std::lock_guard<std::mutex> lock(mu);
    lines.push_back(line);
  }});
  {
    // The watcher's thread logs to the env of the call that starts it.
    platform::CallScope call({.env = &env});
    std::atomic<bool> failed{false};
    internal::ProcessWatcher watcher([&] {
      if (!failed.exchange(true)) throw std::bad_alloc();
    });
    const pid_t pid = fork();
    if (pid == 0) _exit(4);
    ASSERT_GT(pid, 0);
    const auto process = internal::ServerProcess::Watch(pid, watcher);
    EXPECT_TRUE(platform::testing::PollUntil(
        [] { return automation::testing::ChildPids().empty(); }, std::chrono::seconds(10)))
        << "the ended process is left a zombie";
    EXPECT_EQ(process->AwaitEnd(std::chrono::milliseconds(0), env), "exit code 4");
  }  // the watcher stops and joins its thread
  EXPECT_THAT(lines,
              ::testing::ElementsAre("The watch of the local server processes: std::bad_alloc"));
}

TEST_F(AutomationTest, StandAloneStartRefusesToRun) {
  FILE* p = popen((kServer + " 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[256] = "";
  const size_t n = fread(buf, 1, sizeof buf - 1, p);
  buf[n] = '\0';
  const int status = pclose(p);
  EXPECT_EQ(std::string(buf), "The automation test server cannot be run stand alone\n");
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(MainLoopTest, RunsPostedWorkInOrder) {
  std::vector<int> seen;
  std::thread th([&] {
    for (int i = 0; i < 3; ++i) PostToMainThread([&seen, i] { seen.push_back(i); });
    PostToMainThread([] { throw std::runtime_error("failing item"); });
    PostToMainThread([&seen] { seen.push_back(9); });
  });
  th.join();
  EXPECT_EQ(RunPostedWork(), 5u);
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 9}));
  EXPECT_EQ(RunPostedWork(), 0u);
}

}  // namespace
}  // namespace orva::automation
