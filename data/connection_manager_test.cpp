#include "data/connection_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "data/command.h"
#include "data/data_error.h"
#include "data/backends_for_tests.h"
#include "data/dataset.h"
#include "data/fake_connection_for_tests.h"

namespace orva::data {
namespace {

class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::MakeTempDir();
    pool_.AddConnectionDefinition({"Main", "DBX?Database=" + dir_ + "/main.db;", "", true});
    pool_.AddConnectionDefinition({"Archive", "DBX?Database=" + dir_ + "/archive.db;", "", false});
  }
  void TearDown() override { testing::RemoveTree(dir_); }

  std::string dir_;
  ConnectionManager pool_;
};

TEST_F(PoolTest, ReleasedConnectionIsReusedByName) {
  Connection* first;
  {
    auto c = pool_.NewConnection("main");  // names compare without case
    first = c.get();
    EXPECT_EQ(pool_.ConnectionCount(), 1);
    EXPECT_EQ(pool_.FreeCount(), 0);
    auto copy = c;  // released on last use only
    c.reset();
    EXPECT_EQ(pool_.FreeCount(), 0);
  }
  EXPECT_EQ(pool_.FreeCount(), 1);
  auto again = pool_.NewConnection("Main");
  EXPECT_EQ(again.get(), first);
  auto other = pool_.NewConnection("Archive");
  EXPECT_NE(other.get(), first);
  EXPECT_EQ(pool_.ConnectionCount(), 2);
  EXPECT_EQ(pool_.DefaultConnectionName(), "Main");
  EXPECT_EQ(pool_.NewDefaultConnection().get() == first, false);  // Main is in use: a new one
}

TEST_F(PoolTest, UnknownNameFailsWithThePoolsError) {
  try {
    pool_.NewConnection("Nowhere");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Connection \"Nowhere\" not found in the connection list");
  }
  pool_.ClearConnectionDefinitions();
  EXPECT_THROW(pool_.NewConnection("Main"), EDatabaseError);
  EXPECT_THROW(pool_.NewDefaultConnection(), EDatabaseError);
}

TEST_F(PoolTest, AtTheLimitATakerWaitsForARelease) {
  pool_.SetMaxPoolSize(1);
  auto held = pool_.NewConnection("Main");
  std::atomic<bool> got{false};
  Connection* taken = nullptr;
  // The waiter wants another name: the only way in is that the held one goes.
  std::thread waiter([&] {
    auto c = pool_.NewConnection("Archive");
    taken = c.get();
    got = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(got.load());
  held.reset();  // back to the pool; the waiter's retry drops it for its own name
  waiter.join();
  EXPECT_TRUE(got.load());
  EXPECT_NE(taken, nullptr);
  EXPECT_LE(pool_.ConnectionCount(), 1);
}

TEST_F(PoolTest, IdleConnectionsCloseAfterTheTimeout) {
  pool_.SetPoolTimeoutSeconds(1);
  auto busy = pool_.NewConnection("Archive");
  pool_.NewConnection("Main").reset();
  EXPECT_EQ(pool_.FreeCount(), 1);
  // The timer closes what nobody uses at its next tick; the busy one stays.
  for (int i = 0; i < 300 && pool_.FreeCount() != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(pool_.FreeCount(), 0);
  EXPECT_EQ(pool_.ConnectionCount(), 1);
  Command(busy, "CREATE TABLE still_open (a INTEGER)").Execute();
  // The period cannot change while connections exist.
  EXPECT_THROW(pool_.SetPoolTimeoutSeconds(5), EDatabaseError);
  EXPECT_NO_THROW(pool_.SetPoolTimeoutSeconds(1));
}

TEST_F(PoolTest, ClearPoolDropsFreeConnectionsAndThoseInUseOnRelease) {
  pool_.NewConnection("Archive").reset();
  auto in_use = pool_.NewConnection("Main");
  Connection* old = in_use.get();
  pool_.ClearPool();
  EXPECT_EQ(pool_.FreeCount(), 0);
  EXPECT_EQ(pool_.ConnectionCount(), 1);
  in_use.reset();
  EXPECT_EQ(pool_.ConnectionCount(), 0);
  auto fresh = pool_.NewConnection("Main");
  EXPECT_EQ(pool_.ConnectionCount(), 1);
  (void)old;
}

using testing::FakeConnection;

TEST(PoolFailureTest, BrokenOrOpenTransactionConnectionsAreNotHandedOutAgain) {
  int opened = 0;
  ConnectionManager pool([&](const ConnectionDefinition&) {
    ++opened;
    return std::make_unique<FakeConnection>();
  });
  pool.AddConnectionDefinition({"Main", "DBX?Database=fake;", "", true});
  {
    auto c = pool.NewConnection("Main");
    static_cast<FakeConnection*>(c.get())->Cut();
    EXPECT_FALSE(c->Healthy());
  }
  EXPECT_EQ(pool.ConnectionCount(), 0);
  pool.NewConnection("Main")->BeginTransaction();
  EXPECT_EQ(pool.ConnectionCount(), 0);
  pool.NewConnection("Main").reset();
  EXPECT_EQ(pool.FreeCount(), 1);
  EXPECT_EQ(opened, 3);
}

TEST(PoolFailureTest, AFailedOpenGivesItsSlotBack) {
  bool fail = true;
  ConnectionManager pool([&](const ConnectionDefinition&) -> std::unique_ptr<Connection> {
    if (fail) throw EDatabaseError("server not there");
    return std::make_unique<FakeConnection>();
  });
  pool.SetMaxPoolSize(1);
  pool.AddConnectionDefinition({"Main", "x", "", true});
  EXPECT_THROW(pool.NewConnection("Main"), EDatabaseError);
  EXPECT_EQ(pool.ConnectionCount(), 0);
  fail = false;
  EXPECT_NE(pool.NewConnection("Main"), nullptr);
}

// Stopping the server under a pooled connection, then restarting it.
TEST(PoolServerTest, StoppedServerGivesDriverErrorsAndWorkGoesOnAfterRestart) {
  const char* ctl = std::getenv("ORVA_PG_CTL");
  const char* port = std::getenv("ORVA_PG_CTL_PORT");
  if (ctl == nullptr || port == nullptr) {
    GTEST_SKIP() << "restartable PostgreSQL test server not running (ORVA_PG_CTL unset)";
  }
  const std::string stop = std::string(ctl) + " stop -m fast >/dev/null 2>&1";
  const std::string start = std::string(ctl) + " start >/dev/null 2>&1";
  ConnectionManager pool;
  pool.AddConnectionDefinition({"Reports", testing::PostgresConnectionString(port), "", true});
  auto query = [&] {
    auto c = pool.NewConnection("Reports");
    Dataset ds(c, "SELECT 40 + 2 AS v");
    ds.Open();
    return ds.Fields(0).AsInteger();
  };
  ASSERT_EQ(query(), 42);
  ASSERT_EQ(pool.FreeCount(), 1);

  ASSERT_EQ(std::system(stop.c_str()), 0);
  try {
    query();
    ADD_FAILURE() << "no error from a stopped server";
  } catch (const EDatabaseError& e) {
    EXPECT_GT(std::string(e.what()).size(), 0u);
  }
  // The failed connection is not pooled again; a new one fails to connect.
  EXPECT_EQ(pool.FreeCount(), 0);
  EXPECT_THROW(query(), EDatabaseError);
  EXPECT_EQ(pool.ConnectionCount(), 0);

  ASSERT_EQ(std::system(start.c_str()), 0);
  pool.ClearPool();
  EXPECT_EQ(query(), 42);
}

}  // namespace
}  // namespace orva::data
