// The OrvaDataService program under a mixed load: many clients at once call
// every operation that takes a connection (statements, result sets, schema
// lists, field writes and the text-pointer field operations, TestSQL) on
// SQLite over ODBC and natively, PostgreSQL and embedded Firebird, while the
// pool closes its idle connections every second and one PostgreSQL server is
// restarted now and then. It passes when the program served throughout and
// ended cleanly, every answer was the right one, and every write answered as
// stored was stored once. ORVA_STRESS_SECONDS sets how long the load runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "data/backends_for_tests.h"
#include "data/command.h"
#include "data/connection.h"
#include "dataservice/rpc/service_proxy.h"
#include "dataservice/service_for_tests.h"
#include "platform/os/temp_dir_for_tests.h"
#include "platform/text/ansi.h"
#include "wire/dastream/dataset_stream_reader.h"

namespace orva::dataservice {
namespace {

using data::testing::Backend;
using data::testing::TestDatabase;
using namespace std::chrono_literals;

// How long the clients call, unless ORVA_STRESS_SECONDS says otherwise.
constexpr int kDefaultLoadSeconds = 60;
// Per data name: clients that write and read back keys of their own, and
// readers of schema lists and result sets alone.
constexpr int kWritersPerDataName = 3;
constexpr int kReadersPerDataName = 2;
// The one row that is there from the start.
constexpr int kFixedN = 42;
// The restarted server is stopped this long after each start.
constexpr auto kServerUpFor = 8s;
constexpr auto kServerDownFor = 2s;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

int LoadSeconds() {
  const std::string v = Env("ORVA_STRESS_SECONDS");
  return v.empty() ? kDefaultLoadSeconds : std::max(1, std::stoi(v));
}

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The last errors a log holds, one line each.
std::string LastErrors(const std::string& path) {
  std::ifstream log(path);
  std::vector<std::string> errors;
  for (std::string line; std::getline(log, line);) {
    if (line.find("Error") != std::string::npos) errors.push_back(line.substr(0, 400));
  }
  std::string text;
  for (size_t i = errors.size() > 20 ? errors.size() - 20 : 0; i < errors.size(); ++i) {
    text += "  " + errors[i] + "\n";
  }
  return text;
}

// Whether a child that has not been waited for still runs (a dead one stays
// a zombie until then).
bool StillRuns(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

std::string Status(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "wait status " + std::to_string(status);
}

// One data name under load and what its SQL needs.
struct Target {
  std::string name;
  std::string connection_string;
  std::string blob_type;  // a column of bytes
  std::string length_of;  // a value's length in bytes
  std::string one_row;    // the FROM of a query of one row
  std::string procedure;  // made at the start; empty: the backend has none
  bool restarts = false;  // on the restarted server
};

// A call on the restarted server may fail while it is down, with an error
// that names the data name and is not the driver manager's own confusion.
bool ClearLostLink(const std::string& error, const Target& t) {
  return t.restarts && error.find("\"" + t.name + "\"") != std::string::npos &&
         error.find("Function sequence error") == std::string::npos;
}

bool Holds(const std::vector<std::string>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return platform::AsciiSameText(n, name); });
}

// The keys written to one table of one data name: those answered as stored,
// and those whose write failed on a lost link (stored or not).
struct Written {
  std::set<std::string> stored;
  std::set<std::string> maybe;
};

// What every client found wrong, and the writes of them all.
class Ledger {
 public:
  void Fault(const std::string& text) {
    std::lock_guard<std::mutex> lock(mu_);
    if (faults_.size() < 30) faults_.push_back(text);
    ++fault_count_;
  }
  void Wrote(const std::string& table, const Target& t, const std::string& key, bool stored) {
    std::lock_guard<std::mutex> lock(mu_);
    Written& w = written_[t.name + "." + table];
    (stored ? w.stored : w.maybe).insert(key);
  }
  void LostLink() { ++lost_links_; }
  void Called() { ++calls_; }
  int calls() const { return calls_; }
  Written Of(const std::string& table, const Target& t) {
    std::lock_guard<std::mutex> lock(mu_);
    return written_[t.name + "." + table];
  }
  std::string Faults() {
    std::lock_guard<std::mutex> lock(mu_);
    std::string text;
    for (const std::string& f : faults_) text += "  " + f + "\n";
    return std::to_string(fault_count_) + " faults:\n" + text;
  }
  int fault_count() {
    std::lock_guard<std::mutex> lock(mu_);
    return fault_count_;
  }
  int lost_links() const { return lost_links_; }

 private:
  std::mutex mu_;
  std::vector<std::string> faults_;
  int fault_count_ = 0;
  std::map<std::string, Written> written_;
  std::atomic<int> lost_links_{0};
  std::atomic<int> calls_{0};
};

// An answer as text, for answers that stay the same whatever the load:
// "= value" or "! error".
std::string AnswerOf(const std::function<std::string()>& call) {
  try {
    return "= " + call();
  } catch (const std::exception& e) {
    return std::string("! ") + e.what();
  }
}

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& s : items) text += s + "|";
  return text;
}

// The calls whose answers do not depend on what the clients wrote: the
// text-pointer operations (which need SQL Server, so each has its one
// error), the stored procedure text and the catalogue name.
std::map<std::string, std::function<std::string()>> SteadyCalls(rpc::TOrvaDataservice_Proxy& p,
                                                                const std::string& dn) {
  return {
      {"SaveLargeBlobFieldStart",
       [&p, dn] {
         std::string text;
         for (int32_t b :
              p.SaveLargeBlobFieldStart(dn, "STRESS", "K", "BODY", "chunk", "abc", 3)->items) {
           text += std::to_string(b) + " ";
         }
         return text;
       }},
      {"SaveLargeBlobFieldAddChunk",
       [&p, dn] {
         rpc::BlobPointerArray pointer;
         pointer.items.assign(16, 7);
         return std::to_string(
             p.SaveLargeBlobFieldAddChunk(dn, "STRESS", "BODY", "abc", 0, &pointer, 3));
       }},
      {"ReadLargeTextField",
       [&p, dn] {
         return std::string(
             p.ReadLargeTextField(dn, "STRESS", "BODY", "K", Variant("none"), 0, 10)->View());
       }},
      {"GetBlobLength",
       [&p, dn] {
         return std::to_string(p.GetBlobLength(dn, "STRESS_B", "DATA", "K", Variant("none")));
       }},
      {"GetStoredProcText", [&p, dn] { return p.GetStoredProcText(dn, "STRESS_P"); }},
      {"GetMSCatalogName", [&p, dn] { return platform::WideToAnsi(p.GetMSCatalogName(dn)); }},
  };
}

// One client of one data name (so that a stall of one backend holds up no
// other's clients): rounds of keys of its own written and read back through
// every kind of call.
class Client {
 public:
  Client(int id, bool reader, uint16_t port, const Target& target,
         const std::map<std::string, std::map<std::string, std::string>>& steady, Ledger& ledger)
      : id_(id),
        reader_(reader),
        proxy_(testing::TestProxy(port)),
        target_(target),
        steady_(steady),
        ledger_(ledger) {}

  void Run(const std::atomic<bool>& stop) {
    for (int round = 0; !stop; ++round) {
      if (reader_) {
        ReadRound(target_);
      } else {
        Round(target_, round);
      }
    }
  }

 private:
  // Runs one call; false when it failed, which is a fault unless it is a
  // clear lost link on the restarted server.
  bool Call(const Target& t, const std::string& what, const std::function<void()>& call) {
    ledger_.Called();
    try {
      call();
      return true;
    } catch (const std::exception& e) {
      if (ClearLostLink(e.what(), t)) {
        ledger_.LostLink();
      } else {
        ledger_.Fault(t.name + " " + what + ": " + e.what());
      }
      return false;
    }
  }
  void Expect(const Target& t, const std::string& what, bool right, const std::string& got) {
    if (!right) ledger_.Fault(t.name + " " + what + " answered wrongly: " + got);
  }

  // A write of one key: answered as stored, or failed (then the key may be
  // stored or not).
  bool Write(const Target& t, const std::string& table, const std::string& key,
             const std::string& what, const std::function<int32_t()>& call) {
    int32_t rows = -1;
    if (Call(t, what, [&] { rows = call(); })) {
      Expect(t, what, rows == 1, std::to_string(rows) + " rows");
    }
    const bool stored = rows == 1;
    ledger_.Wrote(table, t, key, stored);
    if (!stored && table == "STRESS") maybe_.insert(key);
    return stored;
  }

  // The schema lists. On the restarted server a table or view list may come
  // back empty: such a list that fails returns what it gathered.
  void SchemaLists(const Target& t) {
    rpc::TOrvaDataservice_Proxy& p = *proxy_;
    auto list = [&](const std::string& what, const std::function<rpc::StringArrayPtr()>& call,
                    const std::vector<std::string>& expected) {
      Call(t, what, [&] {
        const std::vector<std::string> names = call()->items;
        if (t.restarts && names.empty()) return;
        for (const std::string& e : expected) Expect(t, what, Holds(names, e), Joined(names));
      });
    };
    list("GetTableNames", [&] { return p.GetTableNames(t.name); },
         {"STRESS", "STRESS_B", "STRESS_C"});
    list("GetViewNames", [&] { return p.GetViewNames(t.name); }, {"STRESS_V"});
    list(
        "GetProcedureNames", [&] { return p.GetProcedureNames(t.name); },
        t.procedure.empty() ? std::vector<std::string>{} : std::vector<std::string>{t.procedure});
    Call(t, "TableExists", [&] {
      Expect(t, "TableExists", p.TableExists(t.name, "stress"), "false for STRESS");
      Expect(t, "TableExists", !p.TableExists(t.name, "NO_SUCH_TABLE"), "true for NO_SUCH_TABLE");
    });
  }

  // A reader's round: schema lists and a result set, one after the other.
  void ReadRound(const Target& t) {
    SchemaLists(t);
    Call(t, "GetDataAndSchema", [&] {
      rpc::BinaryPtr b =
          proxy_->GetDataAndSchema(t.name, "SELECT N FROM STRESS_V WHERE K = 'fixed'", -1);
      auto ds = wire::dastream::ReadDatasetStream(b->View(), "DynamicDataset");
      const bool right = ds->Rows().size() == 1 && ds->Rows()[0][0].AsInteger() == kFixedN;
      Expect(t, "GetDataAndSchema", right, std::to_string(ds->Rows().size()) + " rows");
    });
  }

  void Round(const Target& t, int round) {
    rpc::TOrvaDataservice_Proxy& p = *proxy_;
    const std::string prefix = "c" + std::to_string(id_) + "r";
    const std::string key = prefix + std::to_string(round);
    const int n = id_ * 100000 + round;
    const std::string lit = "'" + key + "'";

    // Statements: a row written, read back, updated through the field
    // write, and a second row written from a query.
    if (!Write(t, "STRESS", key, "ExecuteSQL", [&] {
          return p.ExecuteSQL(
              t.name, "INSERT INTO STRESS (K, N) VALUES (" + lit + ", " + std::to_string(n) + ")");
        })) {
      return;
    }
    mine_[key] = n;
    Call(t, "GetIntegerFromSQL", [&] {
      const int32_t got = p.GetIntegerFromSQL(t.name, "SELECT N FROM STRESS WHERE K = " + lit);
      Expect(t, "GetIntegerFromSQL", got == n, std::to_string(got));
    });
    const std::string body = "body of " + key + " it's " + std::string(round % 90, 'b');
    if (Call(t, "SaveTextField", [&] {
          const int32_t rows = p.SaveTextField(t.name, "STRESS", "K", "BODY", key, body);
          Expect(t, "SaveTextField", rows == 1, std::to_string(rows) + " rows");
        })) {
      Call(t, "GetValueFromSQL", [&] {
        const std::string got =
            p.GetValueFromSQL(t.name, "SELECT BODY FROM STRESS WHERE K = " + lit).AsString();
        Expect(t, "GetValueFromSQL", got == body, got);
      });
    }
    std::string bytes = key + std::string("\0\xff\x01", 3);
    bytes.resize(bytes.size() + round % 200, '\x80');
    const wire::Binary blob(bytes);
    if (Write(t, "STRESS_B", key, "SaveBlobField",
              [&] { return p.SaveBlobField(t.name, "STRESS_B", "K", "DATA", key, &blob); })) {
      Call(t, "GetIntegerFromSQL", [&] {
        const int32_t got = p.GetIntegerFromSQL(
            t.name, "SELECT " + t.length_of + "(DATA) FROM STRESS_B WHERE K = " + lit);
        Expect(t, "the stored blob's length", got == static_cast<int32_t>(bytes.size()),
               std::to_string(got));
      });
    }
    const std::string copied = key + "x";
    if (Write(t, "STRESS", copied, "ExecuteSQLEx", [&] {
          return p.ExecuteSQLEx(t.name, "SELECT '" + copied + "', " + std::to_string(n) + t.one_row,
                                nullptr, "INSERT INTO STRESS (K, N)");
        })) {
      mine_[copied] = n;
    }
    Write(t, "STRESS_C", key, "PumpData", [&] {
      return p.PumpData(t.name, t.name, "SELECT K, N FROM STRESS WHERE K = " + lit, "STRESS_C",
                        nullptr, nullptr, 0);
    });
    Call(t, "TestSQL", [&] {
      Expect(t, "TestSQL",
             p.TestSQL(t.name, "INSERT INTO STRESS (K, N) VALUES ('probe" + key + "', 0)"),
             "false");
    });

    // A result set of this client's rows, through the view.
    Call(t, "GetDataAndSchema", [&] {
      rpc::BinaryPtr b = p.GetDataAndSchema(
          t.name, "SELECT K, N FROM STRESS_V WHERE K LIKE '" + prefix + "%'", -1);
      auto ds = wire::dastream::ReadDatasetStream(b->View(), "DynamicDataset");
      std::map<std::string, int> got;
      for (const auto& row : ds->Rows()) {
        got[std::string(platform::TrimRightChars(row[0].AsString(), " "))] = row[1].AsInteger();
      }
      // Rows of failed writes may be there or not.
      std::erase_if(got, [&](const auto& row) { return maybe_.count(row.first) > 0; });
      std::string text;
      for (const auto& [k, v] : got) text += k + "=" + std::to_string(v) + " ";
      Expect(t, "GetDataAndSchema", got == mine_, text);
    });

    SchemaLists(t);

    // The calls whose answers never change.
    for (const auto& [what, call] : SteadyCalls(p, t.name)) {
      const std::string got = AnswerOf(call);
      if (got == steady_.at(t.name).at(what)) continue;
      if (got.rfind("! ", 0) == 0 && ClearLostLink(got, t)) {
        ledger_.LostLink();
        continue;
      }
      ledger_.Fault(t.name + " " + what + " answered " + got + " where it answered " +
                    steady_.at(t.name).at(what));
    }
    Call(t, "CheckConnection",
         [&] { Expect(t, "CheckConnection", p.CheckConnection() == 1, "not 1"); });
  }

  const int id_;
  const bool reader_;  // calls only schema lists and result sets
  std::unique_ptr<rpc::TOrvaDataservice_Proxy> proxy_;
  const Target& target_;
  const std::map<std::string, std::map<std::string, std::string>>& steady_;
  Ledger& ledger_;
  // This client's rows of STRESS (key: N), and the keys it may or may not
  // have stored there.
  std::map<std::string, int> mine_;
  std::set<std::string> maybe_;
};

// The restartable test server, stopped and started again on its own thread
// until told to end, when it is left running.
class Restarter {
 public:
  explicit Restarter(std::string ctl) : ctl_(std::move(ctl)), thread_([this] { Run(); }) {}
  ~Restarter() { End(); }
  void End() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      ending_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  int restarts() const { return restarts_; }
  const std::string& failure() const { return failure_; }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mu_);
    while (!wake_.wait_for(lock, kServerUpFor, [this] { return ending_; })) {
      if (!Ctl("stop -m fast")) return;
      wake_.wait_for(lock, kServerDownFor, [this] { return ending_; });
      if (!Ctl("start")) return;
      ++restarts_;
    }
  }
  bool Ctl(const std::string& what) {
    if (std::system((ctl_ + " " + what + " >/dev/null 2>&1").c_str()) == 0) return true;
    failure_ = "\"pg_ctl " + what + "\" failed";
    return false;
  }

  const std::string ctl_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool ending_ = false;
  std::atomic<int> restarts_{0};
  std::string failure_;
  std::thread thread_;
};

// The settings of the program: "Main", the default, which every call takes
// at its start, is an SQLite file over ODBC that no client writes.
std::string Settings(const platform::testing::TempDirForTests& dir, uint16_t port,
                     const std::string& main, const std::vector<Target>& targets) {
  std::string text =
      "[Databases]\r\nCount=" + std::to_string(targets.size() + 1) + "\r\n1=Main\r\n";
  for (size_t i = 0; i < targets.size(); ++i) {
    text += std::to_string(i + 2) + "=" + targets[i].name + "\r\n";
  }
  text += "[Main]\r\nConnectionString=" + main + "\r\n";
  for (const Target& t : targets) {
    text += "[" + t.name + "]\r\nConnectionString=" + t.connection_string + "\r\n";
  }
  return text + "[Server]\r\nPort=" + std::to_string(port) + "\r\nLogFile=" + (dir / "log.csl") +
         "\r\nPoolTimeoutSeconds=1\r\nCommandTimeoutSeconds=20\r\n" +
         testing::TestSecuritySettings();
}

// Each key of a table of a data name with how often it is stored.
std::map<std::string, int> StoredKeys(rpc::TOrvaDataservice_Proxy& p, const Target& t,
                                      const std::string& table) {
  rpc::BinaryPtr b =
      p.GetDataAndSchema(t.name, "SELECT K, COUNT(*) FROM " + table + " GROUP BY K", -1);
  const auto ds = wire::dastream::ReadDatasetStream(b->View());
  std::map<std::string, int> stored;
  for (const auto& row : ds->Rows()) {
    stored[std::string(platform::TrimRightChars(row[0].AsString(), " "))] =
        static_cast<int>(row[1].AsInt64());
  }
  return stored;
}

class MixedLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Env("ORVA_PG_CTL").empty() || Env("ORVA_PG_CTL_PORT").empty()) {
      GTEST_SKIP() << "restartable PostgreSQL test server not running (ORVA_PG_CTL unset)";
    }
    for (Backend b : {Backend::kSqliteOdbc, Backend::kSqliteNative, Backend::kPostgresOdbc,
                      Backend::kFirebird, Backend::kSqliteOdbc}) {
      dbs_.push_back(std::make_unique<TestDatabase>(b));
      if (dbs_.back()->ConnectionString().empty()) GTEST_SKIP() << dbs_.back()->SkipReason();
    }
    if (!data::testing::OdbcDriverInstalled("PostgreSQL ANSI")) {
      GTEST_SKIP() << "ODBC driver \"PostgreSQL ANSI\" not installed";
    }
    // The restarted server's tables in a schema of their own.
    restarted_base_ =
        data::testing::PostgresConnectionString(Env("ORVA_PG_CTL_PORT"), {}, "PostgreSQL ANSI");
    schema_ = "stress" + std::to_string(getpid());
    data::Command(data::OpenConnection(restarted_base_), "CREATE SCHEMA " + schema_).Execute();
    // clang-format off
    targets_ = {
        {"Odbc", dbs_[0]->ConnectionString(), "BLOB", "LENGTH", "", "", false},
        {"Native", dbs_[1]->ConnectionString(), "BLOB", "LENGTH", "", "", false},
        {"Pg", dbs_[2]->ConnectionString(), "BYTEA", "OCTET_LENGTH", "", "stress_p", false},
        {"Fb", dbs_[3]->ConnectionString(), "BLOB", "OCTET_LENGTH", " FROM RDB$DATABASE",
         "STRESS_P", false},
        {"Restarting", restarted_base_ + "ConnSettings=SET search_path TO " + schema_ + ";",
         "BYTEA", "OCTET_LENGTH", "", "stress_p", true},
    };
    // clang-format on
  }
  void TearDown() override {
    if (schema_.empty()) return;
    try {
      data::Command(data::OpenConnection(restarted_base_), "DROP SCHEMA " + schema_ + " CASCADE")
          .Execute();
    } catch (const std::exception&) {
      // The cluster goes at the end of the run in any case.
    }
  }

  std::vector<std::unique_ptr<TestDatabase>> dbs_;  // the last: Main's
  std::string restarted_base_;
  std::string schema_;
  std::vector<Target> targets_;
};

TEST_F(MixedLoadTest, EveryOperationOnEveryBackendWithIdleClosesAndRestarts) {
  platform::testing::TempDirForTests dir;
  const uint16_t port = testing::FreeLoopbackPort();
  std::ofstream(dir / "OrvaDataServer.INI")
      << Settings(dir, port, dbs_.back()->ConnectionString(), targets_);
  const std::string stderr_file = dir / "stderr.txt";
#if defined(__SANITIZE_ADDRESS__)
  // Freed memory is handed out again at once, as without the sanitizer, so
  // that a driver handle freed twice meets another connection's live one as
  // it does in production: the quarantine would keep that out of sight.
  // The program embeds the Firebird engine, whose ending threads can crash
  // the exit-time leak check (as in the tests that embed it).
  setenv("ASAN_OPTIONS", (Env("ASAN_OPTIONS") + ":quarantine_size_mb=0:detect_leaks=0").c_str(), 1);
#endif
#if defined(__SANITIZE_THREAD__)
  // The program embeds the Firebird engine, whose recursion passes the
  // lock-order check's limit of held locks.
  setenv("TSAN_OPTIONS", (Env("TSAN_OPTIONS") + ":detect_deadlocks=0").c_str(), 1);
#endif
  testing::ServiceProgramForTests program(dir.path(), port, "", {0, stderr_file});
  ASSERT_TRUE(program.WaitUntilServing()) << ReadAll(stderr_file);

  // The tables, a view and a procedure on each data name, and the answers
  // that do not change.
  auto proxy = testing::TestProxy(port);
  Ledger ledger;
  std::map<std::string, std::map<std::string, std::string>> steady;
  for (const Target& t : targets_) {
    SCOPED_TRACE(t.name);
    for (const std::string& sql :
         {std::string("CREATE TABLE STRESS (K VARCHAR(40), N INTEGER, BODY VARCHAR(400))"),
          "CREATE TABLE STRESS_B (K VARCHAR(40), DATA " + t.blob_type + ")",
          std::string("CREATE TABLE STRESS_C (K VARCHAR(40), N INTEGER)"),
          std::string("CREATE VIEW STRESS_V AS SELECT K, N FROM STRESS"),
          "INSERT INTO STRESS (K, N) VALUES ('fixed', " + std::to_string(kFixedN) + ")"}) {
      ASSERT_NO_THROW(proxy->ExecuteSQL(t.name, sql)) << sql;
    }
    ledger.Wrote("STRESS", t, "fixed", true);
    if (t.procedure == "stress_p") {
      proxy->ExecuteSQL(t.name,
                        "CREATE FUNCTION stress_p() RETURNS INTEGER AS 'SELECT 1' LANGUAGE SQL");
    } else if (!t.procedure.empty()) {
      proxy->ExecuteSQL(t.name, "CREATE PROCEDURE STRESS_P AS BEGIN END");
    }
    for (const auto& [what, call] : SteadyCalls(*proxy, t.name))
      steady[t.name][what] = AnswerOf(call);
  }

  std::atomic<bool> stop{false};
  std::vector<std::thread> clients;
  const auto started = std::chrono::steady_clock::now();
  std::string restart_failure;
  int restarts = 0;
  {
    Restarter restarter(Env("ORVA_PG_CTL"));
    const int per_name = kWritersPerDataName + kReadersPerDataName;
    for (int i = 0; i < per_name * static_cast<int>(targets_.size()); ++i) {
      clients.emplace_back([&, i] {
        Client(i, i / static_cast<int>(targets_.size()) >= kWritersPerDataName, port,
               targets_[i % targets_.size()], steady, ledger)
            .Run(stop);
      });
    }
    const auto end = started + std::chrono::seconds(LoadSeconds());
    while (std::chrono::steady_clock::now() < end && StillRuns(program.pid())) {
      std::this_thread::sleep_for(200ms);
    }
    stop = true;
    for (std::thread& c : clients) c.join();
    restarter.End();
    restart_failure = restarter.failure();
    restarts = restarter.restarts();
  }
  const auto ran =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
  if (!StillRuns(program.pid())) {
    const std::string err = ReadAll(stderr_file);
    FAIL() << "the service ended under the load after about " << ran.count() << " s, with "
           << Status(program.Wait()) << "; its error output:\n"
           << err.substr(0, 6000) << "\n"
           << ledger.Faults();
  }
  EXPECT_EQ(restart_failure, "");
  EXPECT_GT(restarts, 0);
  // The log holds what a schema list let out and answered as an empty list.
  EXPECT_EQ(ledger.fault_count(), 0) << ledger.Faults() << "The service's log of errors ends:\n"
                                     << LastErrors(dir / "log.log");

  // Every write answered as stored is stored once; a failed one at most
  // once; nothing else is stored.
  for (const Target& t : targets_) {
    for (const std::string table : {"STRESS", "STRESS_B", "STRESS_C"}) {
      SCOPED_TRACE(t.name + "." + table);
      std::map<std::string, int> stored;
      ASSERT_NO_THROW(stored = StoredKeys(*proxy, t, table));
      const Written w = ledger.Of(table, t);
      for (const std::string& key : w.stored) {
        EXPECT_EQ(stored[key], 1) << key << " answered as stored";
      }
      for (const auto& [key, count] : stored) {
        if (w.stored.count(key) > 0) continue;
        EXPECT_TRUE(w.maybe.count(key) > 0 && count == 1)
            << key << " stored " << count << " times, its write not answered as stored";
      }
    }
  }
  const int status = program.Stop(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << Status(status) << "\n"
      << ReadAll(stderr_file).substr(0, 6000);
  std::cout << "load of " << ran.count() << " s, " << ledger.calls() << " calls; "
            << ledger.lost_links() << " calls failed on lost links of the restarted server\n";
}

}  // namespace
}  // namespace orva::dataservice

#if defined(__SANITIZE_THREAD__)
// This process embeds the Firebird engine too, to make its database.
extern "C" const char* __tsan_default_options() {
  return "detect_deadlocks=0";
}
#endif
