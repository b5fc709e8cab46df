// End to end against a PostgreSQL server of the tests' own that they pause
// (SIGSTOP, as a hung server or a cut link behaves), resume and restart: a
// stalled or restarted server holds only the calls on its own data name.
// "Main", the default, is an SQLite file over ODBC; "Far" is the server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/backends_for_tests.h"
#include "data/connection.h"
#include "data/connection_manager.h"
#include "data/dataset.h"
#include "dataservice/fServerDataModule.h"
#include "dataservice/rpc/service_proxy.h"
#include "dataservice/service_for_tests.h"
#include "platform/concurrency/env.h"
#include "platform/concurrency/manual_clock_for_tests.h"
#include "platform/concurrency/poll_until_for_tests.h"
#include "platform/http/raw_client_for_tests.h"
#include "platform/os/temp_dir_for_tests.h"
#include "platform/text/ansi.h"
#include "platform/vocabulary/error_of_for_tests.h"
#include "wire/ro_bin_message.h"

namespace orva::dataservice {
namespace {

using namespace std::chrono_literals;
using platform::testing::ErrorOf;
using platform::testing::PollUntil;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
    pclose(p);
  }
  return out;
}

// The restartable test server: its postmaster and backends are paused and
// resumed together; a paused server is resumed at destruction.
class ControlledServer {
 public:
  ControlledServer() : ctl_(Env("ORVA_PG_CTL")), port_(Env("ORVA_PG_CTL_PORT")) {}
  ~ControlledServer() {
    if (paused_) Resume();
  }
  bool available() const { return !ctl_.empty() && !port_.empty(); }
  std::string ConnectionString() const { return data::testing::PostgresConnectionString(port_); }

  void Pause() {
    Signal(SIGSTOP);
    paused_ = true;
  }
  void Resume() {
    Signal(SIGCONT);
    paused_ = false;
  }
  // mode: "fast" or "immediate"; false when the server did not come back.
  bool Restart(const std::string& mode) {
    return std::system((ctl_ + " restart -m " + mode + " >/dev/null 2>&1").c_str()) == 0;
  }

  // Statements of the server's sessions that run now and start with head.
  int Running(const std::string& head) const {
    auto c = std::shared_ptr<data::Connection>(data::OpenConnection(ConnectionString()));
    data::Dataset ds(c,
                     "SELECT COUNT(*) FROM pg_stat_activity WHERE state = 'active' AND "
                     "query LIKE '" +
                         head + "%'");
    ds.Open();
    return ds.Fields(0).AsInteger();
  }

 private:
  // The postmaster and every process it started.
  void Signal(int sig) {
    const std::string status = Output(ctl_ + " status");
    const size_t at = status.find("PID: ");
    ASSERT_NE(at, std::string::npos) << status;
    const pid_t postmaster = std::stoi(status.substr(at + 5));
    std::vector<pid_t> pids{postmaster};
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      std::getline(stat, line);
      const size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      char state = 0;
      pid_t parent = 0;
      std::istringstream(line.substr(close + 1)) >> state >> parent;
      if (parent == postmaster) pids.push_back(std::stoi(name));
    }
    // The postmaster first when pausing, last when resuming: no backend
    // starts or is left behind in between.
    if (sig == SIGCONT) std::reverse(pids.begin(), pids.end());
    for (pid_t pid : pids) kill(pid, sig);
  }

  const std::string ctl_;
  const std::string port_;
  bool paused_ = false;
};

// A relay between the service and the live test server that holds a link
// at a chosen message of the service's, as a server that stalls right there:
// the message and all after it on that link are kept, nothing answered.
class Relay {
 public:
  Relay() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&at), len), 0);
    EXPECT_EQ(listen(listener_, 64), 0);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &len);
    port_ = ntohs(at.sin_port);
    accepting_ = std::thread([this] { Accept(); });
  }
  ~Relay() {
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    accepting_.join();
    close(listener_);
    for (std::thread& t : links_) t.join();
  }
  // The live test server through the relay.
  std::string ConnectionString(const std::string& extra = "") const {
    return data::testing::PostgresConnectionString(std::to_string(port_), extra);
  }
  // From now on the nth query or statement the service sends whose text
  // holds text (in any case) holds its link.
  void HoldAt(const std::string& text, int nth = 1) {
    std::lock_guard<std::mutex> lock(mu_);
    hold_text_ = platform::AsciiUpper(text);
    hold_left_ = nth;
  }
  // From now on every link is held at each query or statement whose text
  // holds text, and every cancel request sent through the relay is held
  // too, as a stalled server holds them.
  void HoldEvery(const std::string& text) {
    std::lock_guard<std::mutex> lock(mu_);
    hold_text_ = platform::AsciiUpper(text);
    hold_every_ = true;
  }
  bool Holding() const { return HeldLinks() > 0; }
  int HeldLinks() const {
    std::lock_guard<std::mutex> lock(mu_);
    return held_links_;
  }
  int HeldCancels() const {
    std::lock_guard<std::mutex> lock(mu_);
    return held_cancels_;
  }
  // The service shut down or closed its end of the held link.
  bool HeldLinkEnded() const {
    std::lock_guard<std::mutex> lock(mu_);
    return held_ended_;
  }

 private:
  void Accept() {
    for (;;) {
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      if (stopping_) {
        close(client);
        return;
      }
      links_.emplace_back([this, client] { Pump(client); });
    }
  }

  // Whether the message (type and body) of the service holds its link.
  bool Holds(char type, const std::string& body) {
    if (type != 'Q' && type != 'P') return false;
    std::lock_guard<std::mutex> lock(mu_);
    if ((hold_left_ <= 0 && !hold_every_) ||
        platform::AsciiUpper(body).find(hold_text_) == std::string::npos) {
      return false;
    }
    if (!hold_every_ && --hold_left_ > 0) return false;
    ++held_links_;
    return true;
  }
  // Whether a start-up packet (its code) holds its link: a cancel request
  // while every link is held.
  bool HoldsStart(uint32_t code) {
    constexpr uint32_t kCancelRequest = 80877102;
    std::lock_guard<std::mutex> lock(mu_);
    if (code != kCancelRequest || !hold_every_) return false;
    ++held_cancels_;
    return true;
  }

  void Pump(int client) {
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(static_cast<uint16_t>(std::stoi(Env("ORVA_PG_PORT"))));
    if (connect(server, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
      close(server);
      close(client);
      return;
    }
    std::string from_client;
    bool started = false;  // past the start-up packets, which have no type
    bool held = false;
    char buf[65536];
    while (!stopping_) {
      const short from_server = held ? 0 : POLLIN;
      pollfd p[2] = {{client, POLLIN | POLLRDHUP, 0}, {server, from_server, 0}};
      if (poll(p, 2, 200) < 0) break;
      if (held) {
        if ((p[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
          std::lock_guard<std::mutex> lock(mu_);
          held_ended_ = true;
          break;
        }
        continue;
      }
      if ((p[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        const ssize_t n = recv(server, buf, sizeof buf, 0);
        if (n <= 0 || send(client, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
      }
      if ((p[0].revents & (POLLIN | POLLHUP | POLLERR | POLLRDHUP)) == 0) continue;
      const ssize_t n = recv(client, buf, sizeof buf, 0);
      if (n <= 0) break;
      from_client.append(buf, static_cast<size_t>(n));
      // Whole messages are passed on up to one that holds the link.
      size_t passed = 0;
      for (;;) {
        const size_t head = started ? 5 : 4;
        if (from_client.size() - passed < head) break;
        uint32_t len;
        std::memcpy(&len, from_client.data() + passed + (started ? 1 : 0), 4);
        len = ntohl(len);
        const size_t whole = (started ? 1 : 0) + len;
        if (from_client.size() - passed < whole) break;
        if (!started) {
          uint32_t code = 0;
          if (len >= 8) std::memcpy(&code, from_client.data() + passed + 4, 4);
          if (HoldsStart(ntohl(code))) {
            held = true;
            break;
          }
          // A request for encryption is answered no by the test server.
          started = ntohl(code) >> 16 == 3;
        } else if (Holds(from_client[passed], from_client.substr(passed + 5, whole - 5))) {
          held = true;
          break;
        }
        passed += whole;
      }
      if (passed > 0 &&
          send(server, from_client.data(), passed, MSG_NOSIGNAL) != static_cast<ssize_t>(passed)) {
        break;
      }
      from_client.erase(0, passed);
    }
    close(server);
    close(client);
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread accepting_;
  std::vector<std::thread> links_;  // by the accepting thread, then the destructor
  mutable std::mutex mu_;
  std::string hold_text_;
  int hold_left_ = 0;
  bool hold_every_ = false;
  int held_links_ = 0;
  int held_cancels_ = 0;
  bool held_ended_ = false;
};

// One module for the suite; its folder, which holds the log, lasts as long
// as the process.
class StalledServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static platform::testing::TempDirForTests dir;
    dir_ = &dir;
    WriteSettings("");
    module_ = testing::StartTestModule(ModuleEnv()).release();
  }
  // The module's clock: the steady clock, for real command time-outs, which
  // a test moves past what it would otherwise wait for.
  static platform::testing::JumpClock& Clock() {
    static platform::testing::JumpClock clock;
    return clock;
  }
  // Never destroyed, as the process's own env: a side thread may still
  // wait on a paused server at exit.
  static platform::Env& ModuleEnv() {
    static platform::Env* env = new platform::Env({.clock = &Clock()});
    return *env;
  }
  static void TearDownTestSuite() {
    delete module_;
    unsetenv("ORVA_WINDIR");
  }

  // Main and Far, with more [Server] keys; and Held when its connection
  // string is given.
  static void WriteSettings(const std::string& server_keys, const std::string& held = "") {
    testing::UseMainAndOtherSettings(dir_->path(), "Far", ControlledServer().ConnectionString(),
                                     server_keys);
    if (held.empty()) return;
    const std::string file = dir_->path() + "/OrvaDataServer.INI";
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    in.close();
    text.replace(text.find("Count=2\r\n2=Far\r\n"), 16, "Count=3\r\n2=Far\r\n3=Held\r\n");
    text += "[Held]\r\nConnectionString=" + held + "\r\n";
    std::ofstream(file, std::ios::trunc) << text;
  }

  void SetUp() override {
    if (!server_.available()) {
      GTEST_SKIP() << "restartable PostgreSQL test server not running (ORVA_PG_CTL unset)";
    }
  }
  void TearDown() override {
    if (!server_.available()) return;
    server_.Resume();
    WriteSettings("");
    module_->LoadSettings();
    // Calls left running end once their server answers again.
    PollUntil([] { return InUse() == 0; }, 60s);
    module_->ConnectionManager().ClearPool();
  }

  static int InUse() {
    data::ConnectionManager& pool = module_->ConnectionManager();
    return pool.ConnectionCount() - pool.FreeCount();
  }
  static std::unique_ptr<rpc::TOrvaDataservice_Proxy> Proxy() {
    return testing::TestProxy(module_->ROServer().port());
  }

  // Whether call returned (or raised) within deadline; one that did not
  // goes on in the background and ends once the server answers again.
  static bool Answered(std::function<void()> call, std::chrono::seconds deadline = 10s) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ended = done->get_future();
    std::thread([call = std::move(call), done] {
      try {
        call();
      } catch (...) {
        // Only whether it ended is asked here.
      }
      done->set_value();
    }).detach();
    return ended.wait_for(deadline) == std::future_status::ready;
  }

  // The HTTP request of a call of op(vDataname, vSQL), as a client that
  // may hang up sends it.
  static std::string RawCall(const std::string& op, const std::string& data_name,
                             const std::string& sql) {
    wire::TROBinMessage m;
    m.InitializeRequestMessage(nullptr, rpc::kLibraryName, rpc::kServiceName, op);
    m.WriteParam("vDataname", data_name);
    m.WriteParam("vSQL", sql);
    m.FinalizeMessage();
    wire::MemoryStream raw, wrapped;
    m.WriteToStream(raw);
    testing::TestEnvelope().Encrypt(raw, wrapped);
    return "POST /Bin HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(wrapped.Size()) +
           "\r\n\r\n" + wrapped.data();
  }

  // CheckConnection and a query on the default data name, on a connection
  // of their own.
  static void CheckAndQueryMain() {
    auto p = Proxy();
    EXPECT_EQ(p->CheckConnection(), 1);
    EXPECT_EQ(p->GetIntegerFromSQL("Main", "SELECT 7"), 7);
  }

  static platform::testing::TempDirForTests* dir_;
  static TServerDataModule* module_;
  ControlledServer server_;
};

platform::testing::TempDirForTests* StalledServerTest::dir_ = nullptr;
TServerDataModule* StalledServerTest::module_ = nullptr;

// A call on the stalled server whose client hangs up is cancelled; the
// cancel waits for the server, and meanwhile CheckConnection, the other
// data names and new connections are answered.
TEST_F(StalledServerTest, AClientGivingUpOnAStalledServerHoldsUpNoOtherCall) {
  module_->LoadSettings();
  {
    http::testing::RawClient client(module_->ROServer().port());
    ASSERT_TRUE(client.Send(RawCall("GetIntegerFromSQL", "Far", "SELECT 1 FROM pg_sleep(600)")));
    ASSERT_TRUE(
        PollUntil([&] { return server_.Running("SELECT 1 FROM pg_sleep(600)") == 1; }, 30s));
    server_.Pause();
  }  // gives up
  // Each round on new connections, which the server spreads over its I/O
  // threads.
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    EXPECT_TRUE(Answered(CheckAndQueryMain)) << "the service is held up";
  }
  EXPECT_EQ(InUse(), 1) << "the abandoned call still waits for its server";
  server_.Resume();
  // Cancelled once the server answers: the call ends, its connection is not
  // lent again.
  EXPECT_TRUE(PollUntil([] { return InUse() == 0; }, 60s));
  EXPECT_EQ(Proxy()->GetIntegerFromSQL("Far", "SELECT 8"), 8);
}

// A statement that the stalled server never answers, nor cancels, ends at
// the command time-out: its connection is given up and the call answered
// with an error naming the data name; the next call after the server is
// back opens a fresh connection.
TEST_F(StalledServerTest, AStatementOnAStalledServerEndsAtTheCommandTimeout) {
  WriteSettings("CommandTimeoutSeconds=2\r\n");
  module_->LoadSettings();
  auto proxy = Proxy();
  auto failure = std::async(std::launch::async, [&] {
    return ErrorOf([&] { proxy->GetIntegerFromSQL("Far", "SELECT 1 FROM pg_sleep(60)"); });
  });
  ASSERT_TRUE(PollUntil([&] { return server_.Running("SELECT 1 FROM pg_sleep(60)") == 1; }, 30s));
  server_.Pause();
  ASSERT_EQ(failure.wait_for(30s), std::future_status::ready) << "the statement never ended";
  EXPECT_EQ(failure.get(), testing::ServerError("The statement on \"Far\" did not end within its "
                                                "command time-out of 2 seconds, nor when "
                                                "cancelled: the connection was given up"));
  EXPECT_TRUE(Answered(CheckAndQueryMain)) << "the service is held up";
  server_.Resume();
  EXPECT_EQ(Proxy()->GetIntegerFromSQL("Far", "SELECT 8"), 8);
}

// A statement the server cancels at the time-out fails naming the data
// name and the time-out; the connection is not lent again.
TEST_F(StalledServerTest, AStatementCancelledAtTheCommandTimeoutNamesTheDataName) {
  WriteSettings("CommandTimeoutSeconds=1\r\n");
  module_->LoadSettings();
  const std::string error =
      ErrorOf([] { Proxy()->GetIntegerFromSQL("Far", "SELECT 1 FROM pg_sleep(60)"); });
  // The driver's own time-out may act first, in its own words.
  EXPECT_TRUE(error.find("\"Far\" was cancelled at its command time-out of 1 seconds") !=
                  std::string::npos ||
              error.find("statement timeout") != std::string::npos)
      << error;
  EXPECT_TRUE(PollUntil([] { return InUse() == 0; }, 30s));
  EXPECT_EQ(Proxy()->GetIntegerFromSQL("Far", "SELECT 8"), 8);
}

// A write on an SQLite file that another process holds locked ends by the
// command time-out: the driver's own lock wait (100 s unless the connection
// string sets one), which no cancel ends, is bounded by it.
TEST_F(StalledServerTest, AWriteOnALockedSqliteFileEndsByTheCommandTimeout) {
  const std::string file = dir_->path() + "/locked.db";
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "CREATE TABLE T (A INTEGER); BEGIN EXCLUSIVE", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  testing::UseMainAndOtherSettings(dir_->path(), "Locked",
                                   "ADO?AuxDriver=MSDASQL;Driver=SQLite3;Database=" + file + ";",
                                   "CommandTimeoutSeconds=2\r\n");
  module_->LoadSettings();
  auto failure = std::async(std::launch::async, [] {
    return ErrorOf([] { Proxy()->ExecuteSQL("Locked", "INSERT INTO T (A) VALUES (1)"); });
  });
  const bool ended = failure.wait_for(30s) == std::future_status::ready;
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  WriteSettings("");
  module_->LoadSettings();
  ASSERT_TRUE(ended) << "the write waited for the lock past its time-out";
  // The lock wait has no link to give up: it ends by its own bound, in the
  // driver's words.
  const std::string error = failure.get();
  EXPECT_NE(error.find("database is locked"), std::string::npos) << error;
  EXPECT_EQ(error.find("given up"), std::string::npos) << error;
}

// More statements stalled at once than any bounded set of threads holds,
// their cancels stalled too: each ends at its bound, and so does one on
// another stalled server once those cancels all wait; the default data name
// stays served.
TEST_F(StalledServerTest, AnyNumberOfStalledStatementsEachEndAtTheBound) {
  Relay relay;
  WriteSettings("CommandTimeoutSeconds=2\r\n", relay.ConnectionString());
  module_->LoadSettings();
  constexpr int kStalled = 80;
  relay.HoldEvery("SELECT 3");
  std::vector<std::future<std::string>> held;
  for (int i = 0; i < kStalled; ++i) {
    held.push_back(std::async(std::launch::async, [] {
      return ErrorOf([] { Proxy()->GetIntegerFromSQL("Held", "SELECT 3"); });
    }));
  }
  ASSERT_TRUE(PollUntil([&] { return relay.HeldCancels() == kStalled; }, 60s))
      << relay.HeldLinks() << " held, " << relay.HeldCancels() << " cancels held";
  const std::string sleep = "SELECT 1 FROM pg_sleep(60)";
  auto far = std::async(std::launch::async,
                        [&] { return ErrorOf([&] { Proxy()->GetIntegerFromSQL("Far", sleep); }); });
  ASSERT_TRUE(PollUntil([&] { return server_.Running(sleep) == 1; }, 30s));
  server_.Pause();
  const std::string given_up =
      " did not end within its command time-out of 2 seconds, nor when "
      "cancelled: the connection was given up";
  ASSERT_EQ(far.wait_for(60s), std::future_status::ready) << "waits behind the blocked cancels";
  EXPECT_EQ(far.get(), testing::ServerError("The statement on \"Far\"" + given_up));
  for (auto& f : held) {
    ASSERT_EQ(f.wait_for(60s), std::future_status::ready) << "the bound does not hold";
    EXPECT_EQ(f.get(), testing::ServerError("The statement on \"Held\"" + given_up));
  }
  EXPECT_TRUE(Answered(CheckAndQueryMain)) << "the service is held up";
}

// A fetch of a server-side cursor and a commit that their server never
// answers end as a statement does, at the command time-out: the connection
// is given up, and a commit's error says that the write may be stored.
TEST_F(StalledServerTest, AHeldFetchOrCommitEndsAtTheCommandTimeout) {
  struct Case {
    std::string name;
    std::string extra;  // of the connection string
    std::string hold_at;
    int nth;
    std::function<void()> call;
    std::string error;
  } cases[] = {
      {"fetch", "UseDeclareFetch=1;Fetch=100;", "fetch ", 2,
       [] { Proxy()->GetDataAndSchema("Held", "SELECT i FROM generate_series(1, 1000) i", -1); },
       "The fetch on \"Held\" did not end within its command time-out of 2 seconds, nor when "
       "cancelled: the connection was given up"},
      {"commit", "", "COMMIT", 1,
       [] { Proxy()->ExecuteSQL("Held", "CREATE TEMPORARY TABLE t53 (a INTEGER)"); },
       "The commit on \"Held\" did not end within its command time-out of 2 seconds, nor when "
       "cancelled: the connection was given up, and what it wrote may have been stored"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Relay relay;
    WriteSettings("CommandTimeoutSeconds=2\r\n", relay.ConnectionString(c.extra));
    module_->LoadSettings();
    relay.HoldAt(c.hold_at, c.nth);
    auto failure = std::async(std::launch::async, [&] { return ErrorOf(c.call); });
    ASSERT_EQ(failure.wait_for(60s), std::future_status::ready) << "the round trip never ended";
    EXPECT_TRUE(relay.Holding());
    EXPECT_EQ(failure.get(), testing::ServerError(c.error));
    EXPECT_TRUE(PollUntil([&] { return relay.HeldLinkEnded(); }, 30s));
    EXPECT_TRUE(PollUntil([] { return InUse() == 0; }, 30s));
    // Not lent again: the next call has a link of its own.
    EXPECT_EQ(Proxy()->GetIntegerFromSQL("Held", "SELECT 8"), 8);
    module_->ConnectionManager().ClearPool();
  }
}

// TestSQL has no time-out of its own, but a client that gives up on it
// ends it as any call: its rollback, held by its server, is given up.
TEST_F(StalledServerTest, AClientGivingUpEndsATestSQLWhoseRollbackIsHeld) {
  Relay relay;
  WriteSettings("", relay.ConnectionString());
  module_->LoadSettings();
  relay.HoldAt("ROLLBACK");
  {
    http::testing::RawClient client(module_->ROServer().port());
    ASSERT_TRUE(client.Send(RawCall("TestSQL", "Held", "CREATE TEMPORARY TABLE t53 (a INTEGER)")));
    ASSERT_TRUE(PollUntil([&] { return relay.Holding(); }, 30s));
  }  // gives up
  EXPECT_TRUE(PollUntil([&] { return relay.HeldLinkEnded(); }, 30s));
  EXPECT_TRUE(PollUntil([] { return InUse() == 0; }, 30s));
  EXPECT_EQ(Proxy()->GetIntegerFromSQL("Held", "SELECT 8"), 8);
}

// After a restart of the server no call fails because of a connection that
// sat in the pool: one whose link is gone is found so before it is lent.
TEST_F(StalledServerTest, AfterARestartNoCallFailsBecauseOfAPooledConnection) {
  module_->LoadSettings();
  for (const std::string mode : {"fast", "immediate"}) {
    SCOPED_TRACE(mode);
    // Several pooled connections, made by calls at once.
    std::vector<std::future<int>> calls;
    for (int i = 0; i < 6; ++i) {
      calls.push_back(std::async(std::launch::async, [] {
        return Proxy()->GetIntegerFromSQL("Far", "SELECT 1 FROM pg_sleep(0.5)");
      }));
    }
    for (auto& c : calls) EXPECT_EQ(c.get(), 1);
    ASSERT_GE(module_->ConnectionManager().FreeCount(), 3);
    ASSERT_TRUE(server_.Restart(mode));
    // The pooled connections have sat idle long enough to be checked.
    Clock().Jump(data::ConnectionManager::kCheckIdleAfter);
    auto proxy = Proxy();
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(proxy->GetIntegerFromSQL("Far", "SELECT 9"), 9); }),
                "(no error)");
    }
  }
}

}  // namespace
}  // namespace orva::dataservice
