// SQLite's settings for the process, made before its first use, and its
// transactions' locks over both drivers.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>

#include "data/backends_for_tests.h"
#include "data/command.h"
#include "data/data_error.h"
#include "data/dataset.h"

namespace orva::data {
namespace {

using testing::Backend;
using testing::BackendName;
using testing::TestDatabase;

// Memory statistics take a process-wide lock on every allocation, on which
// concurrent reads would queue: they are off whichever driver uses SQLite
// first. Each case runs in a fresh process, where that driver is the first.
TEST(SqliteDriverTest, MemoryStatisticsAreOffFromTheFirstUse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (Backend b : {Backend::kSqliteNative, Backend::kSqliteOdbc}) {
    TestDatabase db(b);
    if (db.ConnectionString().empty()) GTEST_SKIP() << db.SkipReason();  // the native case ran
    EXPECT_EXIT(
        {
          std::shared_ptr<Connection> c = db.Open();
          Command(c, "CREATE TABLE t (a VARCHAR(20))").Execute();
          Command(c, "INSERT INTO t VALUES ('some text')").Execute();
          Dataset ds(c, "SELECT a FROM t");
          ds.Open();
          std::_Exit(ds.RecordCount() == 1 && sqlite3_memory_used() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << BackendName(b);
  }
}

// Two writers of one file that read before they write (a count, then an
// insert): the second waits at its begin while the first holds the write
// lock, and fails there at its time-out. Begun deferred, it would
// begin at once, read, and then fail at its first write with its read lock
// still holding up the first's commit.
TEST(SqliteDriverTest, AWriteTransactionTakesTheWriteLockAtItsBegin) {
  for (Backend b : {Backend::kSqliteNative, Backend::kSqliteOdbc}) {
    SCOPED_TRACE(BackendName(b));
    TestDatabase db(b);
    if (db.ConnectionString().empty()) continue;  // the ODBC driver is not installed
    std::shared_ptr<Connection> first = db.Open();
    // The ODBC driver's wait for a lock is its own setting.
    ConnectionSpec spec = ParseConnectionString(db.ConnectionString());
    if (b == Backend::kSqliteOdbc) spec.Set("Timeout", "1000");
    std::shared_ptr<Connection> second = OpenConnection(spec);
    Command(first, "CREATE TABLE t (k INTEGER)").Execute();
    second->SetCommandTimeout(1);
    auto count = [](const std::shared_ptr<Connection>& c) {
      Dataset ds(c, "SELECT count(*) FROM t");
      ds.Open();
      return ds.Fields(0).AsInteger();
    };

    first->BeginTransaction();
    EXPECT_EQ(count(first), 0);
    EXPECT_THROW(second->BeginTransaction(), EDatabaseError);
    EXPECT_FALSE(second->InTransaction());
    Command(first, "INSERT INTO t VALUES (1)").Execute();
    first->CommitTransaction();

    second->BeginTransaction();
    EXPECT_EQ(count(second), 1);
    Command(second, "INSERT INTO t VALUES (2)").Execute();
    second->CommitTransaction();
    EXPECT_FALSE(second->InTransaction());
    EXPECT_EQ(count(first), 2);
  }
}

}  // namespace
}  // namespace orva::data
