// End to end on every backend: writes on a pooled connection after an error
// on it (a call whose client hung up, a lost server link) are answered as
// stored, and each is stored once. The data name "Target" is the backend's;
// the default connection stays an ADO one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/uVrLogging.h"
#include "data/backends_for_tests.h"
#include "data/command.h"
#include "data/connection.h"
#include "data/connection_string.h"
#include "data/dataset.h"
#include "dataservice/fServerDataModule.h"
#include "dataservice/rpc/service_proxy.h"
#include "dataservice/service_for_tests.h"
#include "platform/concurrency/poll_until_for_tests.h"
#include "platform/http/raw_client_for_tests.h"
#include "platform/os/temp_dir_for_tests.h"
#include "wire/ro_bin_message.h"

namespace orva::dataservice {
namespace {

using data::testing::Backend;
using data::testing::TestDatabase;
using platform::testing::PollUntil;

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// A write that runs for far longer than any test waits, and stores its one
// row only at its end.
std::string LongWrite(Backend b) {
  switch (b) {
    case Backend::kPostgresOdbc:
    case Backend::kPostgresAnsiOdbc:
      return "INSERT INTO T (A) SELECT -1 FROM pg_sleep(600)";
    case Backend::kFirebird:
      return "INSERT INTO T (A) SELECT COUNT(*) FROM RDB$TYPES a, RDB$TYPES b, RDB$TYPES c, "
             "RDB$TYPES d";
    default:
      return "INSERT INTO T (A) SELECT COUNT(*) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
             "SELECT x + 1 FROM c WHERE x < 4000000000) SELECT x FROM c)";
  }
}

bool IsSqlite(Backend b) {
  return b == Backend::kSqliteNative || b == Backend::kSqliteOdbc;
}

// Descriptors of this process open on a file.
int DescriptorsOn(const std::string& path) {
  int n = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(fd.path(), ec) == path) ++n;
  }
  return n;
}

// One module for the suite. Its folder, which holds the log, lasts as long
// as the process: the log starts once per process.
class PooledWritesTest : public ::testing::TestWithParam<Backend> {
 protected:
  static void SetUpTestSuite() {
    static platform::testing::TempDirForTests dir;
    dir_ = &dir;
    WriteSettings("");
    module_ = testing::StartTestModule(platform::Env::Default()).release();
  }
  static void TearDownTestSuite() {
    delete module_;
    unsetenv("ORVA_WINDIR");
  }

  // Main, the default, is an SQLite file over ODBC; target, when given, is
  // the connection string of the data name "Target".
  static void WriteSettings(const std::string& target) {
    testing::UseMainAndOtherSettings(dir_->path(), "Target", target);
  }

  void SetUp() override {
    db_ = std::make_unique<TestDatabase>(GetParam());
    if (db_->ConnectionString().empty()) GTEST_SKIP() << db_->SkipReason();
    data::Command(db_->Open(), "CREATE TABLE T (A INTEGER)").Execute();
    WriteSettings(db_->ConnectionString());
    module_->LoadSettings();
  }
  void TearDown() override {
    // The backend's connections go before its database does.
    WriteSettings("");
    module_->LoadSettings();
    module_->ConnectionManager().ClearPool();
  }

  static int InUse() {
    data::ConnectionManager& pool = module_->ConnectionManager();
    return pool.ConnectionCount() - pool.FreeCount();
  }

  // Sends ExecuteSQL(Target, sql) to an empty pool and hangs up once the
  // call has given Main back and holds Target's connection; returns when
  // the call has ended.
  static void HangUpDuring(const std::string& sql) {
    // Connections of earlier calls close as their calls let them go.
    module_->ConnectionManager().ClearPool();
    ASSERT_TRUE(PollUntil([] { return module_->ConnectionManager().ConnectionCount() == 0; },
                          std::chrono::seconds(30)));
    wire::TROBinMessage m;
    m.InitializeRequestMessage(nullptr, rpc::kLibraryName, rpc::kServiceName, "ExecuteSQL");
    m.WriteParam("vDataname", std::string("Target"));
    m.WriteParam("vSQL", sql);
    m.FinalizeMessage();
    wire::MemoryStream raw, wrapped;
    m.WriteToStream(raw);
    testing::TestEnvelope().Encrypt(raw, wrapped);
    {
      http::testing::RawClient client(module_->ROServer().port());
      ASSERT_TRUE(client.Send("POST /Bin HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                              std::to_string(wrapped.Size()) + "\r\n\r\n" + wrapped.data()));
      ASSERT_TRUE(
          PollUntil([] { return module_->ConnectionManager().FreeCount() == 1 && InUse() == 1; },
                    std::chrono::seconds(30)));
    }  // hangs up
    // Cancelled: the write would run for minutes.
    ASSERT_TRUE(PollUntil([] { return InUse() == 0; }, std::chrono::seconds(60)))
        << "the cancelled write still runs";
  }

  // Ordinary writes on Target, each answered as one row stored, then every
  // value of T with its count: each is stored once, nothing else is.
  void ExpectWritesStoredOnce(const std::vector<int>& values) {
    auto proxy = testing::TestProxy(module_->ROServer().port());
    std::map<int, int> expected;
    for (int v : values) {
      try {
        EXPECT_EQ(
            proxy->ExecuteSQL("Target", "INSERT INTO T (A) VALUES (" + std::to_string(v) + ")"), 1);
      } catch (const std::exception& e) {
        ADD_FAILURE() << "the write of " << v << " was answered: " << e.what();
      }
      ++expected[v];
    }
    std::map<int, int> stored;
    data::Dataset ds(db_->Open(), "SELECT A FROM T");
    ds.Open();
    for (; !ds.Eof(); ds.Next()) ++stored[ds.Fields(0).AsInteger()];
    EXPECT_EQ(stored, expected);
  }

  static platform::testing::TempDirForTests* dir_;
  static TServerDataModule* module_;
  std::unique_ptr<TestDatabase> db_;
};

platform::testing::TempDirForTests* PooledWritesTest::dir_ = nullptr;
TServerDataModule* PooledWritesTest::module_ = nullptr;

// The hung-up write is cancelled inside its transaction; the connection it
// ran on is not lent again, so the writes after it run in transactions of
// their own. SQLite rolls an interrupted write back itself: the rollback
// that follows fails, and the log says so.
TEST_P(PooledWritesTest, WritesAfterAHungUpWriteAreStoredOnceAndAnsweredSo) {
  if (common::VarnelLog().uses_dispatcher()) GTEST_SKIP() << "this test reads the text log";
  const std::string log = common::VarnelLog().error_log_file();
  std::ofstream(log, std::ios::trunc).close();
  ASSERT_NO_FATAL_FAILURE(HangUpDuring(LongWrite(GetParam())));
  EXPECT_EQ(module_->ConnectionManager().ConnectionCount(), 1) << "only Main is kept";
  if (IsSqlite(GetParam())) {
    // Closed for good: the driver let go of the file.
    const std::string file = data::ParseConnectionString(db_->ConnectionString()).Get("Database");
    EXPECT_EQ(DescriptorsOn(file), 0) << file;
  }
  ExpectWritesStoredOnce({1, 2, 3});
  const std::string text = ReadAll(log);
  EXPECT_NE(text.find("Call abandoned"), std::string::npos) << text;
  // A cancel that lands before the write has stepped leaves the transaction
  // open, and its rollback then succeeds; one that interrupts the write finds
  // it rolled back, and the failed rollback is logged with the driver's words.
  if (IsSqlite(GetParam()) && text.find("Rollback failed") != std::string::npos) {
    EXPECT_NE(text.find("no transaction is active"), std::string::npos) << text;
  }
}

// A pooled connection whose server session was ended under it: the write on
// it fails (or goes to a fresh connection when the pool checked the link
// first), and the next ones go to a fresh connection.
TEST_P(PooledWritesTest, WritesAfterALostServerLinkAreStoredOnce) {
  if (IsSqlite(GetParam())) GTEST_SKIP() << "SQLite has no server link";
  auto proxy = testing::TestProxy(module_->ROServer().port());
  const bool firebird = GetParam() == Backend::kFirebird;
  const int session =
      proxy->GetIntegerFromSQL("Target", firebird ? "SELECT CURRENT_CONNECTION FROM RDB$DATABASE"
                                                  : "SELECT pg_backend_pid()");
  data::Command(db_->Open(), firebird
                                 ? "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " +
                                       std::to_string(session)
                                 : "SELECT pg_terminate_backend(" + std::to_string(session) + ")")
      .Execute();
  // The write fails on the lost link, unless the pool found the link gone
  // before it lent the connection (it sat idle long enough to be checked).
  std::vector<int> stored = {1, 2};
  try {
    proxy->ExecuteSQL("Target", "INSERT INTO T (A) VALUES (0)");
    stored.push_back(0);
  } catch (const std::exception&) {
    // Failed on the lost link, before its write.
  }
  ExpectWritesStoredOnce(stored);
}

INSTANTIATE_TEST_SUITE_P(Backends, PooledWritesTest,
                         ::testing::ValuesIn(data::testing::AllBackends()),
                         [](const auto& info) { return data::testing::BackendName(info.param); });

}  // namespace
}  // namespace orva::dataservice
