// End to end against a PostgreSQL server of the tests' own that they pause
// (SIGSTOP, as a hung server or a cut link behaves), resume and restart: a
// stalled or restarted server holds only the calls on its own data name.
// "Main", the default, is an SQLite file over ODBC; "Far" is the server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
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
#include "platform/error_of_for_tests.h"
#include "platform/http/raw_client_for_tests.h"
#include "platform/poll_until_for_tests.h"
#include "platform/temp_dir_for_tests.h"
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

// One module for the suite; its folder, which holds the log, lasts as long
// as the process.
class StalledServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static platform::testing::TempDirForTests dir;
    dir_ = &dir;
    WriteSettings("");
    module_ = testing::StartTestModule().release();
  }
  static void TearDownTestSuite() {
    delete module_;
    unsetenv("ORVA_WINDIR");
  }

  // Main and Far, with more [Server] keys.
  static void WriteSettings(const std::string& server_keys) {
    testing::UseMainAndOtherSettings(dir_->path(), "Far", ControlledServer().ConnectionString(),
                                     server_keys);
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
  wire::TROBinMessage m;
  m.InitializeRequestMessage(nullptr, rpc::kLibraryName, rpc::kServiceName, "GetIntegerFromSQL");
  m.WriteParam("vDataname", std::string("Far"));
  m.WriteParam("vSQL", std::string("SELECT 1 FROM pg_sleep(600)"));
  m.FinalizeMessage();
  wire::MemoryStream raw, wrapped;
  m.WriteToStream(raw);
  testing::TestEnvelope().Encrypt(raw, wrapped);
  {
    http::testing::RawClient client(module_->ROServer().port());
    ASSERT_TRUE(client.Send("POST /Bin HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                            std::to_string(wrapped.Size()) + "\r\n\r\n" + wrapped.data()));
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
  // In the driver's words, or given up at the time-out naming the data name.
  const std::string error = failure.get();
  EXPECT_TRUE(error.find("locked") != std::string::npos ||
              error.find("The statement on \"Locked\" did not end within its command time-out "
                         "of 2 seconds") != std::string::npos)
      << error;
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
    const auto last_use = std::chrono::steady_clock::now();
    ASSERT_GE(module_->ConnectionManager().FreeCount(), 3);
    ASSERT_TRUE(server_.Restart(mode));
    // The pooled connections have sat idle long enough to be checked.
    PollUntil(
        [&] {
          return std::chrono::steady_clock::now() - last_use >=
                 data::ConnectionManager::kCheckIdleAfter;
        },
        10s);
    auto proxy = Proxy();
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(proxy->GetIntegerFromSQL("Far", "SELECT 9"), 9); }),
                "(no error)");
    }
  }
}

}  // namespace
}  // namespace orva::dataservice
