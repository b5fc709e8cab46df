// ODBC connections against the real drivers: their handles freed once
// whatever came before the close, connects that never wait on another
// server, the PostgreSQL drivers' own settings as the user wrote them, and
// the error of a link lost under a statement.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/backends_for_tests.h"
#include "data/command.h"
#include "data/connection.h"
#include "data/connection_manager.h"
#include "data/data_error.h"
#include "data/dataset.h"
#include "platform/concurrency/env.h"
#include "platform/concurrency/manual_clock_for_tests.h"
#include "platform/concurrency/poll_until_for_tests.h"

namespace orva::data {
namespace {

using namespace std::chrono_literals;
using platform::testing::ManualClock;
using platform::testing::PollUntil;
using platform::testing::RunDue;
using testing::Backend;
using testing::TestDatabase;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? "" : v;
}

// A variable of the environment set for a scope.
class EnvSet {
 public:
  EnvSet(const char* name, const std::string& value)
      : name_(name), had_(std::getenv(name) != nullptr) {
    if (had_) old_ = std::getenv(name);
    setenv(name, value.c_str(), 1);
  }
  ~EnvSet() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  EnvSet(const EnvSet&) = delete;
  EnvSet& operator=(const EnvSet&) = delete;

 private:
  const char* name_;
  bool had_;
  std::string old_;
};

// A Latin-1 locale the process can load, built once into a folder of the
// test's (found through LOCPATH); empty when it cannot be built here.
const std::string& BuiltLocales() {
  // Removed with the process's statics.
  static const struct Built {
    Built() {
      const std::string d = testing::MakeTempDir();
      const std::string make =
          "localedef -i en_GB -f ISO-8859-1 " + d + "/en_GB.ISO-8859-1 >/dev/null 2>&1";
      made = d;
      if (std::system(make.c_str()) == 0) dir = d;
    }
    ~Built() { testing::RemoveTree(made); }
    std::string made, dir;
  } built;
  return built.dir;
}

// The environment's locale name set for a scope, which the drivers read at
// each connect; built: the locale loads (from BuiltLocales).
class LocaleNamed {
 public:
  LocaleNamed(const std::string& name, bool built)
      : all_("LC_ALL", name), path_("LOCPATH", built ? BuiltLocales() : Env("LOCPATH")) {}

 private:
  EnvSet all_;
  EnvSet path_;
};

std::string Value(const std::shared_ptr<Connection>& c, const std::string& sql) {
  Dataset ds(c, sql);
  ds.Open();
  return ds.Fields(0).AsString();
}

// Schema lists, a statement between them, then every way a connection is
// closed: its handles are each freed once (test builds stop at a second free).
enum class CloseBy { kClose, kLastHolder, kIdleClose };

class SchemaListsThenCloseTest : public ::testing::TestWithParam<Backend> {};

TEST_P(SchemaListsThenCloseTest, EveryHandleIsFreedOnce) {
  TestDatabase db(GetParam());
  if (db.ConnectionString().empty()) GTEST_SKIP() << db.SkipReason();
  {
    auto c = db.Open();
    Command(c, "CREATE TABLE t1 (a INTEGER, b VARCHAR(10))").Execute();
    Command(c, "CREATE VIEW v1 AS SELECT a FROM t1").Execute();
    Command(c, "INSERT INTO t1 (a, b) VALUES (1, 'x')").Execute();
  }
  const auto lists = [](const std::shared_ptr<Connection>& c) {
    const std::vector<std::string> tables = c->GetTableNames();
    EXPECT_NE(std::find(tables.begin(), tables.end(), "t1"), tables.end());
    EXPECT_EQ(Value(c, "SELECT b FROM t1"), "x");
    const std::vector<std::string> views = c->GetViewNames();
    EXPECT_NE(std::find(views.begin(), views.end(), "v1"), views.end());
    c->GetStoredProcNames();
    const std::vector<FieldDef> fields = c->GetTableFields("t1");
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[1].name, "b");
    // A statement whose handle may be one a list had before it.
    EXPECT_EQ(Value(c, "SELECT a FROM v1"), "1");
  };
  for (CloseBy by : {CloseBy::kClose, CloseBy::kLastHolder, CloseBy::kIdleClose}) {
    SCOPED_TRACE(static_cast<int>(by));
    if (by == CloseBy::kIdleClose) {
      ManualClock clock;
      platform::Env env({.clock = &clock});
      ConnectionManager pool(env);
      pool.SetPoolTimeoutSeconds(1);
      pool.AddConnectionDefinition({"Main", db.ConnectionString(), "", true});
      lists(pool.NewConnection("Main"));
      ASSERT_EQ(pool.FreeCount(), 1);
      clock.Advance(1s);
      ASSERT_TRUE(RunDue(env.timers()));
      EXPECT_TRUE(PollUntil([&] { return pool.ConnectionCount() == 0; }, 30s));
      continue;
    }
    auto c = db.Open();
    lists(c);
    if (by == CloseBy::kClose) {
      c->Close();
      EXPECT_THROW(c->GetTableNames(), EDatabaseError);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, SchemaListsThenCloseTest,
                         ::testing::Values(Backend::kSqliteOdbc, Backend::kPostgresOdbc,
                                           Backend::kPostgresAnsiOdbc),
                         [](const auto& info) { return testing::BackendName(info.param); });

// A "server" that accepts and never answers.
class StalledListener {
 public:
  StalledListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      ADD_FAILURE() << "no listener";
    }
    port_ = ntohs(a.sin_port);
  }
  ~StalledListener() {
    Release();
    close(fd_);
  }
  int port() const { return port_; }
  // Waits for a connect to come in (then the client waits for an answer).
  void Accept() { peer_ = accept(fd_, nullptr, nullptr); }
  // Hangs up on the client, which then fails.
  void Release() {
    if (peer_ >= 0) close(peer_);
    peer_ = -1;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  int peer_ = -1;
};

struct StallCase {
  std::string name;
  std::string locale;
  bool built;   // the locale loads
  bool sqlite;  // the other connect is SQLite's over ODBC, else another PostgreSQL server's
};

class StalledLoginTest : public ::testing::TestWithParam<StallCase> {};

// While a PostgreSQL connect waits on a server that never answers, a connect
// of another server or another driver, its statement and its close complete.
TEST_P(StalledLoginTest, HoldsUpNoOtherConnectOrClose) {
  const StallCase& c = GetParam();
  if (Env("ORVA_PG_HOST").empty()) GTEST_SKIP() << "PostgreSQL test server not running";
  TestDatabase other(c.sqlite ? Backend::kSqliteOdbc : Backend::kPostgresOdbc);
  if (other.ConnectionString().empty()) GTEST_SKIP() << other.SkipReason();
  if (c.built && BuiltLocales().empty()) GTEST_SKIP() << "no Latin-1 locale can be built";
  LocaleNamed locale(c.locale, c.built);
  StalledListener stalled;
  auto waiting = std::async(std::launch::async, [&] {
    OpenConnection(
        testing::PostgresConnectionString(std::to_string(stalled.port()), "Connect Timeout=120;"));
  });
  stalled.Accept();  // the first connect is under way
  {
    auto conn = other.Open();
    EXPECT_EQ(Value(conn, "SELECT 40 + 2"), "42");
    conn->Close();
  }
  EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout)
      << "the other connect waited for the stalled one";
  stalled.Release();
  EXPECT_THROW(waiting.get(), EDatabaseError);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, StalledLoginTest,
    ::testing::Values(StallCase{"Latin1PostgreSQL", "en_GB.ISO-8859-1", false, false},
                      StallCase{"Latin1Sqlite", "en_GB.ISO-8859-1", false, true},
                      StallCase{"LoadedLatin1PostgreSQL", "en_GB.ISO-8859-1", true, false},
                      StallCase{"LoadedLatin1Sqlite", "en_GB.ISO-8859-1", true, true},
                      StallCase{"Utf8PostgreSQL", "C.UTF-8", false, false},
                      StallCase{"Utf8Sqlite", "C.UTF-8", false, true}),
    [](const auto& info) { return info.param.name; });

struct SettingsCase {
  std::string name;
  std::string locale;
  bool built;  // the locale loads
  // The connection string's tail, with S@ for the schema's name.
  std::string settings;
  std::string application;  // the application name it sets; empty: none
  std::string encoding;     // the client encoding the ANSI driver takes from the locale
};

class PostgresSettingsTest : public ::testing::TestWithParam<SettingsCase> {};

// The user's own settings, under either name, braced or encoded, run as
// written, whatever the service gives the driver with them.
TEST_P(PostgresSettingsTest, RunAsTheUserWroteThem) {
  const SettingsCase& c = GetParam();
  if (Env("ORVA_PG_HOST").empty()) GTEST_SKIP() << "PostgreSQL test server not running";
  if (c.built && BuiltLocales().empty()) GTEST_SKIP() << "no Latin-1 locale can be built";
  const std::string schema = "reporting_" + std::to_string(getpid());
  auto admin = OpenConnection(testing::PostgresConnectionString(Env("ORVA_PG_PORT")));
  std::shared_ptr<Connection> shared(std::move(admin));
  Command(shared, "CREATE SCHEMA IF NOT EXISTS " + schema).Execute();
  std::string tail = c.settings;
  for (size_t at; (at = tail.find("S@")) != std::string::npos;) tail.replace(at, 2, schema);
  for (const char* driver : {"PostgreSQL Unicode", "PostgreSQL ANSI"}) {
    SCOPED_TRACE(driver);
    LocaleNamed locale(c.locale, c.built);
    std::string text = testing::PostgresConnectionString(Env("ORVA_PG_PORT"), {}, driver);
    if (tail.rfind("Provider=", 0) == 0) {
      // The OLE DB form, whose quoted value holds ";": sent braced.
      text = tail + ";Driver=" + driver + ";Server=" + Env("ORVA_PG_HOST") +
             ";Port=" + Env("ORVA_PG_PORT") + ";Database=" + Env("ORVA_PG_DB") +
             ";UID=" + Env("ORVA_PG_USER") + ";PWD=" + Env("ORVA_PG_PASSWORD");
    } else {
      text += tail;
    }
    std::shared_ptr<Connection> conn(OpenConnection(text));
    EXPECT_EQ(Value(conn, "SELECT current_setting('search_path')"), schema);
    if (!c.application.empty()) {
      EXPECT_EQ(Value(conn, "SELECT current_setting('application_name')"), c.application);
    }
    // The Unicode driver, connected through the wide calls, speaks UTF-8
    // whatever the locale.
    EXPECT_EQ(Value(conn, "SELECT current_setting('client_encoding')"),
              std::string(driver) == "PostgreSQL Unicode" ? "UTF8" : c.encoding);
  }
  Command(shared, "DROP SCHEMA " + schema).Execute();
}

INSTANTIATE_TEST_SUITE_P(
    Forms, PostgresSettingsTest,
    ::testing::Values(
        SettingsCase{"EncodedUtf8", "C.UTF-8", false, "ConnSettings=SET+search_path+TO+S@;", "",
                     "UTF8"},
        // A locale that loads nowhere: the driver takes no encoding from it.
        SettingsCase{"EncodedLatin1", "xx_XX.ISO-8859-1", false,
                     "ConnSettings=SET+search_path+TO+S@;", "", "SQL_ASCII"},
        SettingsCase{"EncodedLoadedLatin1", "en_GB.ISO-8859-1", true,
                     "ConnSettings=SET+search_path+TO+S@;", "", "LATIN1"},
        SettingsCase{"ShortNameEncoded", "C.UTF-8", false, "A6=SET+search_path+TO+S@;", "", "UTF8"},
        SettingsCase{"ShortNameBlanks", "C.UTF-8", false, "A6=SET search_path TO S@;", "", "UTF8"},
        SettingsCase{"Braced", "C.UTF-8", false,
                     "Provider=MSDASQL;ConnSettings=\"SET search_path TO S@;SET "
                     "application_name TO 'a+b%41'\"",
                     "a+b%41", "UTF8"},
        SettingsCase{"ShortNameBraced", "en_GB.ISO-8859-1", true,
                     "Provider=MSDASQL;A6=\"SET search_path TO S@;SET application_name TO "
                     "'c+d'\"",
                     "c+d", "LATIN1"}),
    [](const auto& info) { return info.param.name; });

// The restartable server's postmaster, from the control command's data folder.
pid_t PostmasterPid() {
  std::istringstream words(Env("ORVA_PG_CTL"));
  std::string w, dir;
  while (words >> w) {
    if (w == "-D") words >> dir;
  }
  std::ifstream pid_file(dir + "/postmaster.pid");
  pid_t pid = 0;
  pid_file >> pid;
  return pid;
}

// This process's TCP links to a port (/proc/net/tcp), established or being.
int LinksToPort(int port) {
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line);
  int n = 0;
  char want[8];
  std::snprintf(want, sizeof want, ":%04X", port);
  while (std::getline(tcp, line)) {
    std::istringstream f(line);
    std::string slot, local, remote, state;
    f >> slot >> local >> remote >> state;
    if (remote.size() > 5 && remote.substr(remote.size() - 5) == want &&
        (state == "01" || state == "02")) {
      ++n;
    }
  }
  return n;
}

// A cancel whose server answers late lands after its statement has
// returned. When the link is lost meanwhile, the next read of the result
// names the lost link and the data name, not the driver manager's state;
// when the connection is closed meanwhile, its handles are let go once the
// cancel is done with them.
TEST(PoolServerTest, LateCancelOnALostLinkOrAClosedConnection) {
  const std::string ctl = Env("ORVA_PG_CTL");
  const std::string port = Env("ORVA_PG_CTL_PORT");
  if (ctl.empty() || port.empty()) {
    GTEST_SKIP() << "restartable PostgreSQL test server not running (ORVA_PG_CTL unset)";
  }
  ConnectionManager pool(platform::Env::Default());
  pool.AddConnectionDefinition({"Reports", testing::PostgresConnectionString(port), "", true});
  std::shared_ptr<Connection> holder(OpenConnection(testing::PostgresConnectionString(port)));
  Command(holder, "DROP TABLE IF EXISTS late_cancel").Execute();
  Command(holder, "CREATE TABLE late_cancel (a INTEGER)").Execute();
  Command(holder, "INSERT INTO late_cancel VALUES (1), (2), (3)").Execute();
  const pid_t postmaster = PostmasterPid();
  ASSERT_GT(postmaster, 0);
  for (const bool close_during_cancel : {true, false}) {
    SCOPED_TRACE(close_during_cancel ? "closed during the cancel" : "link lost");
    auto conn = pool.NewConnection("Reports");
    Value(conn, "SELECT 1");  // connected before the postmaster stops
    holder->BeginTransaction();
    Command(holder, "UPDATE late_cancel SET a = a").Execute();  // holds the rows
    const int links = LinksToPort(std::stoi(port));
    ASSERT_EQ(kill(postmaster, SIGSTOP), 0);
    struct Resume {
      pid_t pid;
      ~Resume() { kill(pid, SIGCONT); }
    } resume{postmaster};

    Dataset ds(conn, "SELECT a FROM late_cancel ORDER BY a FOR UPDATE");
    auto opened = std::async(std::launch::async, [&] { ds.Open(); });
    // The statement waits on the rows' lock; its cancel waits on the
    // stopped postmaster, which it has reached.
    ASSERT_TRUE(PollUntil(
        [&] { return Value(holder, "SELECT COUNT(*) FROM pg_locks WHERE NOT granted") != "0"; },
        30s));
    auto cancel = std::async(std::launch::async, [&] { conn->Cancel(); });
    ASSERT_TRUE(PollUntil([&] { return LinksToPort(std::stoi(port)) > links; }, 30s));
    holder->CommitTransaction();
    opened.get();  // the statement ended as if never cancelled
    if (close_during_cancel) {
      ds.Close();
      conn->Close();
      ASSERT_EQ(kill(postmaster, SIGCONT), 0);
      cancel.get();
      EXPECT_TRUE(PollUntil([&] { return LinksToPort(std::stoi(port)) == links - 1; }, 30s));
      continue;
    }
    // The postmaster answers the cancel, which ends the result in the
    // driver manager; then the server shuts down and the link goes.
    ASSERT_EQ(kill(postmaster, SIGCONT), 0);
    cancel.get();
    ASSERT_EQ(std::system((ctl + " stop -m fast >/dev/null 2>&1").c_str()), 0);
    try {
      while (!ds.Eof()) ds.Next();
      ADD_FAILURE() << "the read went on";
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(),
                   "The statement on \"Reports\" failed: the connection to its server was lost");
      EXPECT_TRUE(e.connection_lost());
    }
    EXPECT_FALSE(conn->Healthy());
    ASSERT_EQ(std::system((ctl + " start >/dev/null 2>&1").c_str()), 0);
  }
}

}  // namespace
}  // namespace orva::data
