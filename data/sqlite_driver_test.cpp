// SQLite's settings for the process, made before its first use.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>

#include "data/backends_for_tests.h"
#include "data/command.h"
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

}  // namespace
}  // namespace orva::data
