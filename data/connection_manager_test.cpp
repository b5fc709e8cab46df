#include "data/connection_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "data/backends_for_tests.h"
#include "data/command.h"
#include "data/data_error.h"
#include "data/dataset.h"
#include "data/fake_connection_for_tests.h"
#include "data/transaction_guard.h"
#include "platform/concurrency/env.h"
#include "platform/concurrency/manual_clock_for_tests.h"
#include "platform/concurrency/poll_until_for_tests.h"
#include "platform/concurrency/thread_starter_for_tests.h"
#include "platform/vocabulary/error_of_for_tests.h"

namespace orva::data {
namespace {

using namespace std::chrono_literals;
using platform::testing::ErrorOf;
using platform::testing::ManualClock;
using platform::testing::PollUntil;
using platform::testing::RunDue;

// SQLite files, the pool on a clock of the test's.
class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::MakeTempDir();
    pool_.AddConnectionDefinition({"Main", "DBX?Database=" + dir_ + "/main.db;", "", true});
    pool_.AddConnectionDefinition({"Archive", "DBX?Database=" + dir_ + "/archive.db;", "", false});
  }
  void TearDown() override { testing::RemoveTree(dir_); }

  // The clock moved by d, and what fell due on it done.
  void Advance(std::chrono::milliseconds d) {
    clock_.Advance(d);
    ASSERT_TRUE(RunDue(env_.timers()));
  }

  std::string dir_;
  ManualClock clock_;
  platform::Env env_{{.clock = &clock_}};
  ConnectionManager pool_{env_};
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
  EXPECT_TRUE(PollUntil([&] { return pool_.WaiterCount() == 1; }, std::chrono::seconds(10)))
      << "the taker never waited";
  EXPECT_FALSE(got.load());
  held.reset();  // back to the pool; the waiter's retry drops it for its own name
  waiter.join();
  EXPECT_TRUE(got.load());
  EXPECT_NE(taken, nullptr);
  EXPECT_LE(pool_.ConnectionCount(), 1);
}

// Every PoolTimeoutSeconds what nobody uses is closed; the busy one stays.
TEST_F(PoolTest, IdleConnectionsCloseAfterTheTimeout) {
  pool_.SetPoolTimeoutSeconds(5);
  auto busy = pool_.NewConnection("Archive");
  for (int period = 1; period <= 2; ++period) {
    SCOPED_TRACE(period);
    pool_.NewConnection("Main").reset();
    EXPECT_EQ(pool_.FreeCount(), 1);
    Advance(5s - 1ms);
    EXPECT_EQ(pool_.FreeCount(), 1) << "closed before the time-out";
    Advance(1ms);
    EXPECT_EQ(pool_.FreeCount(), 0);
    EXPECT_EQ(pool_.ConnectionCount(), 1);
    Command(busy, "CREATE TABLE still_open" + std::to_string(period) + " (a INTEGER)").Execute();
  }
  // The period cannot change while connections exist.
  EXPECT_THROW(pool_.SetPoolTimeoutSeconds(6), EDatabaseError);
  EXPECT_NO_THROW(pool_.SetPoolTimeoutSeconds(5));
}

// A time-out changed while the pool is empty counts from the change, and 0
// closes nothing.
TEST_F(PoolTest, AChangedTimeoutCountsFromTheChange) {
  const struct {
    const char* what;
    int seconds;
  } cases[] = {{"shortened", 1}, {"lengthened", 10}, {"switched off", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pool_.SetPoolTimeoutSeconds(5);
    Advance(3s);
    pool_.SetPoolTimeoutSeconds(c.seconds);
    pool_.NewConnection("Main").reset();
    const auto timeout = c.seconds > 0 ? std::chrono::seconds(c.seconds) : 1h;
    Advance(timeout - 1ms);
    EXPECT_EQ(pool_.FreeCount(), 1);
    Advance(1ms);
    EXPECT_EQ(pool_.FreeCount(), c.seconds > 0 ? 0 : 1);
    pool_.ClearPool();
  }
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

// Only a connection that comes back sound and outside a transaction is lent
// again; a cancelled statement or a failed end of a transaction may have left
// the driver counting a transaction the database has ended.
TEST(PoolFailureTest, OnlySoundConnectionsAreHandedOutAgain) {
  const struct {
    const char* what;
    std::function<void(FakeConnection&)> use;
    bool kept;
  } cases[] = {
      {"used cleanly",
       [](FakeConnection& c) {
         c.BeginTransaction();
         c.CommitTransaction();
       },
       true},
      {"link cut", [](FakeConnection& c) { c.Cut(); }, false},
      {"left in a transaction", [](FakeConnection& c) { c.BeginTransaction(); }, false},
      {"statement cancelled", [](FakeConnection& c) { c.Cancel(); }, false},
      {"commit failed",
       [](FakeConnection& c) {
         c.FailEnds("cannot commit - no transaction is active");
         TransactionGuard tx(c);
         EXPECT_THROW(tx.Commit(), EDatabaseError);
       },
       false},
      {"rollback failed while unwinding",
       [](FakeConnection& c) {
         c.FailEnds("cannot rollback - no transaction is active");
         try {
           TransactionGuard tx(c);
           throw EDatabaseError("interrupted");
         } catch (const EDatabaseError& e) {
           EXPECT_STREQ(e.what(), "interrupted");  // not replaced by the rollback's
         }
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int opened = 0;
    ConnectionManager pool(
        [&](const ConnectionDefinition&) {
          ++opened;
          return std::make_unique<FakeConnection>();
        },
        platform::Env::Default());
    pool.AddConnectionDefinition({"Main", "DBX?Database=fake;", "", true});
    {
      auto conn = pool.NewConnection("Main");
      c.use(*static_cast<FakeConnection*>(conn.get()));
    }
    EXPECT_EQ(pool.FreeCount(), c.kept ? 1 : 0);
    EXPECT_EQ(pool.ConnectionCount(), c.kept ? 1 : 0);
    EXPECT_TRUE(pool.NewConnection("Main")->Sound());
    EXPECT_EQ(opened, c.kept ? 1 : 2);
  }
}

// A free connection idle less than kCheckIdleAfter is lent unchecked; one
// idle that long has its link pinged first, and one whose link is gone is
// closed and another opened in its place.
TEST(PoolIdleCheckTest, ConnectionsIdleThatLongAreCheckedBeforeTheyAreLent) {
  class Pinged : public FakeConnection {
   public:
    Pinged(bool answers, std::atomic<int>& pings) : answers_(answers), pings_(pings) {}

   protected:
    void DriverPing() override {
      ++pings_;
      if (answers_) return;
      MarkBroken();
      throw EDatabaseError("server closed the connection unexpectedly");
    }

   private:
    const bool answers_;
    std::atomic<int>& pings_;
  };
  constexpr auto kAfter = ConnectionManager::kCheckIdleAfter;
  const struct {
    const char* what;
    std::chrono::milliseconds idle;
    bool answers;
    int pings;
    int opened;
  } cases[] = {
      {"idle a moment less", kAfter - 1ms, true, 0, 1},
      {"idle that long", kAfter, true, 1, 1},
      {"idle longer, its link gone", kAfter + 1h, false, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ManualClock clock;
    platform::Env env({.clock = &clock});
    std::atomic<int> opened{0}, pings{0};
    ConnectionManager pool(
        [&](const ConnectionDefinition&) {
          return std::make_unique<Pinged>(++opened == 1 ? c.answers : true, pings);
        },
        env);
    pool.SetPoolTimeoutSeconds(0);  // the clock moves past any idle close
    pool.AddConnectionDefinition({"Main", "main", "", true});
    pool.NewConnection("Main").reset();
    clock.Advance(c.idle);
    auto lent = pool.NewConnection("Main");
    EXPECT_EQ(pings, c.pings);
    EXPECT_EQ(opened, c.opened);
    EXPECT_TRUE(lent->Sound());
    EXPECT_EQ(pool.ConnectionCount(), 1);
  }
}

// What an idle close's work lets out (a close that runs out of memory, no
// side thread to close on) is logged, and the next idle close still comes.
TEST(PoolFailureTest, WhatAnIdleCloseLetsOutIsLoggedAndTheNextStillComes) {
  class CloseFails : public FakeConnection {
   public:
    void Close() override { throw std::bad_alloc(); }
  };
  const struct {
    const char* what;
    bool close_fails;
    bool threads_start;
    const char* logged;
  } cases[] = {
      {"a close runs out of memory", true, true,
       "The close of a pooled connection: std::bad_alloc"},
      {"no side thread can start", false, false,
       "The close of a pooled connection: it could not start: no worker thread could be "
       "started: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::mutex mu;
    std::vector<std::string> log;
    const auto to_log = [&](const std::string& line) {
      std::lock_guard<std::mutex> lock(mu);
      log.push_back(line);
    };
    const auto logged = [&] {
      std::lock_guard<std::mutex> lock(mu);
      return log;
    };
    ManualClock clock;
    platform::testing::CountingStarter starter;
    {
      platform::Env env({.clock = &clock, .start_thread = starter.Starter(), .log = to_log});
      starter.Refuse(!c.threads_start);  // the timers' thread has started
      ConnectionManager pool(
          [&](const ConnectionDefinition&) -> std::unique_ptr<Connection> {
            if (c.close_fails) return std::make_unique<CloseFails>();
            return std::make_unique<FakeConnection>();
          },
          env);
      pool.SetPoolTimeoutSeconds(5);
      pool.AddConnectionDefinition({"Main", "main", "", true});
      for (size_t round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        pool.NewConnection("Main").reset();
        ASSERT_EQ(pool.FreeCount(), 1);
        clock.Advance(5s);
        ASSERT_TRUE(RunDue(env.timers()));
        EXPECT_EQ(pool.FreeCount(), 0);
        EXPECT_TRUE(PollUntil([&] { return logged().size() == round; }, 30s));
      }
    }
    for (const std::string& line : logged()) EXPECT_EQ(line.rfind(c.logged, 0), 0u) << line;
  }
}

// A thread that drops connections for the pool waits for their closes a
// second of the env's clock at most: one whose close hangs holds it until
// that clock has moved, however long it takes on the steady clock.
TEST(PoolCloseTest, TheWaitForDroppedConnectionsClosesIsOnTheEnvsClock) {
  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
  };
  auto gate = std::make_shared<Gate>();
  class HangingClose : public FakeConnection {
   public:
    explicit HangingClose(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    void Close() override {
      std::unique_lock<std::mutex> lock(gate_->mu);
      gate_->cv.wait(lock, [&] { return gate_->open; });
    }

   private:
    std::shared_ptr<Gate> gate_;
  };
  ManualClock clock;
  platform::Env env({.clock = &clock});
  {
    ConnectionManager pool(
        [&](const ConnectionDefinition&) { return std::make_unique<HangingClose>(gate); }, env);
    pool.AddConnectionDefinition({"Main", "main", "", true});
    pool.NewConnection("Main").reset();
    ASSERT_EQ(pool.FreeCount(), 1);
    auto cleared = std::async(std::launch::async, [&] { pool.ClearPool(); });
    EXPECT_EQ(cleared.wait_for(1500ms), std::future_status::timeout);
    ASSERT_TRUE(PollUntil(
        [&] {
          clock.Advance(1s);
          return cleared.wait_for(0s) == std::future_status::ready;
        },
        30s));
  }
  {
    std::lock_guard<std::mutex> lock(gate->mu);
    gate->open = true;
  }
  gate->cv.notify_all();
}

TEST(PoolFailureTest, AFailedOpenGivesItsSlotBack) {
  bool fail = true;
  ConnectionManager pool(
      [&](const ConnectionDefinition&) -> std::unique_ptr<Connection> {
        if (fail) throw EDatabaseError("server not there");
        return std::make_unique<FakeConnection>();
      },
      platform::Env::Default());
  pool.SetMaxPoolSize(1);
  pool.AddConnectionDefinition({"Main", "x", "", true});
  EXPECT_THROW(pool.NewConnection("Main"), EDatabaseError);
  EXPECT_EQ(pool.ConnectionCount(), 0);
  fail = false;
  EXPECT_NE(pool.NewConnection("Main"), nullptr);
}

ConnectionManager::Opener FakeOpener(std::atomic<int>* opened = nullptr,
                                     std::string* last_string = nullptr) {
  return [=](const ConnectionDefinition& d) {
    if (opened != nullptr) ++*opened;
    if (last_string != nullptr) *last_string = d.connection_string;
    return std::make_unique<FakeConnection>();
  };
}

// Concurrent takers at small pool sizes: every taker gets its connections or
// a clear error, none waits for ever. Where the takers together need more
// than the pool holds, each holds its connections until another waits for
// them (or every taker has its own), so the wait at the limit is met.
struct ConcurrencyCase {
  const char* name;
  int pool_size;
  int callers;
  std::vector<std::vector<std::string>> sets;  // caller i takes sets[i % size] together
  bool fits;  // false: each set needs more connections than the pool holds
};

class PoolConcurrencyTest : public ::testing::TestWithParam<ConcurrencyCase> {};

TEST_P(PoolConcurrencyTest, EveryTakerIsAnswered) {
  const ConcurrencyCase& c = GetParam();
  ConnectionManager pool(FakeOpener(), platform::Env::Default());
  pool.AddConnectionDefinition({"Main", "main", "", true});
  pool.AddConnectionDefinition({"Archive", "archive", "", false});
  pool.SetMaxPoolSize(c.pool_size);
  pool.SetMaxWait(std::chrono::seconds(20));
  const bool contends = c.fits && c.callers * static_cast<int>(c.sets[0].size()) > c.pool_size;
  std::atomic<int> done{0}, refused{0}, served{0};
  std::atomic<bool> saw_waiter{false};
  std::vector<std::thread> callers;
  for (int i = 0; i < c.callers; ++i) {
    callers.emplace_back([&, i] {
      try {
        auto held = pool.NewConnections(c.sets[i % c.sets.size()]);
        ++served;
        if (contends) {
          PollUntil([&] { return pool.WaiterCount() > 0 || served == c.callers; },
                    std::chrono::seconds(20), std::chrono::milliseconds(1));
          if (pool.WaiterCount() > 0) saw_waiter = true;
        }
        ++done;
      } catch (const EDatabaseError& e) {
        ++served;
        EXPECT_NE(std::string(e.what()).find("MaxPoolSize=" + std::to_string(c.pool_size)),
                  std::string::npos)
            << e.what();
        ++refused;
      }
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(saw_waiter.load(), contends);
  EXPECT_EQ(done.load(), c.fits ? c.callers : 0);
  EXPECT_EQ(refused.load(), c.fits ? 0 : c.callers);
  EXPECT_LE(pool.ConnectionCount(), c.pool_size);
}

std::vector<ConcurrencyCase> ConcurrencyCases() {
  const std::vector<std::vector<std::string>> one = {{"Main"}};
  const std::vector<std::vector<std::string>> two_names = {{"Main"}, {"Archive"}};
  const std::vector<std::vector<std::string>> pair = {{"Main", "Archive"}};
  const std::vector<std::vector<std::string>> mixed = {
      {"Main", "Archive"}, {"Archive", "Main"}, {"Main", "Main"}};
  std::vector<ConcurrencyCase> out;
  for (int size : {1, 2}) {
    for (int callers : {1, 2, 8}) {
      out.push_back({"one_name", size, callers, one, true});
      out.push_back({"two_names", size, callers, two_names, true});
      out.push_back({"pairs", size, callers, pair, size >= 2});
      out.push_back({"mixed_pairs", size, callers, mixed, size >= 2});
    }
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Pool, PoolConcurrencyTest, ::testing::ValuesIn(ConcurrencyCases()),
                         [](const auto& info) {
                           return std::string(info.param.name) + "_size" +
                                  std::to_string(info.param.pool_size) + "_callers" +
                                  std::to_string(info.param.callers);
                         });

// The wait reads the env's clock: the taker fails once MaxWait has passed
// on it, not before.
TEST(PoolWaitTest, WaitingAtTheLimitEndsWithAnErrorNamingTheNameAndTheLimit) {
  ManualClock clock;
  platform::Env env({.clock = &clock});
  ConnectionManager pool(FakeOpener(), env);
  pool.AddConnectionDefinition({"Main", "main", "", true});
  pool.AddConnectionDefinition({"Archive", "archive", "", false});
  pool.SetMaxPoolSize(1);
  pool.SetMaxWait(250ms);
  auto held = pool.NewConnection("Main");
  auto failure = std::async(std::launch::async,
                            [&] { return ErrorOf([&] { pool.NewConnection("Archive"); }); });
  ASSERT_TRUE(PollUntil([&] { return pool.WaiterCount() == 1; }, 30s));
  clock.Advance(249ms);
  ASSERT_TRUE(RunDue(env.timers()));
  EXPECT_EQ(failure.wait_for(0s), std::future_status::timeout) << "gave up before MaxWait";
  clock.Advance(1ms);
  EXPECT_EQ(failure.get(),
            "No connection for \"Archive\" came free within 0.25 seconds: the pool is at "
            "its limit (1 connections in use, MaxPoolSize=1)");
  // A pair that can never fit fails at once, whatever the wait.
  pool.SetMaxWait(std::chrono::seconds(60));
  EXPECT_THROW(pool.NewConnections({"Main", "Archive"}), EDatabaseError);
  held.reset();
  EXPECT_NE(pool.NewConnection("Archive"), nullptr);
}

TEST(PoolReloadTest, ChangedDefinitionsRetireTheirConnections) {
  std::atomic<int> opened{0};
  std::string last;
  ConnectionManager pool(FakeOpener(&opened, &last), platform::Env::Default());
  pool.AddConnectionDefinition({"Main", "old-main", "", true});
  pool.AddConnectionDefinition({"Archive", "archive", "", false});
  auto first = pool.NewConnections({"Main", "Main", "Archive"});
  auto busy = first[0];
  first.clear();
  ASSERT_EQ(pool.FreeCount(), 2);  // one Main and Archive

  // A reload: Main now points elsewhere, Archive is unchanged.
  pool.ClearConnectionDefinitions();
  pool.AddConnectionDefinition({"Main", "new-main", "", true});
  pool.AddConnectionDefinition({"Archive", "archive", "", false});
  pool.DropChangedConnections();
  EXPECT_EQ(pool.FreeCount(), 1);  // the free Main is gone, Archive stays
  busy.reset();                    // the busy Main retires instead of going back
  EXPECT_EQ(pool.FreeCount(), 1);
  EXPECT_EQ(pool.ConnectionCount(), 1);

  const int before = opened;
  pool.NewConnection("Main").reset();
  EXPECT_EQ(opened, before + 1);
  EXPECT_EQ(last, "new-main");
  pool.NewConnection("Archive").reset();
  EXPECT_EQ(opened, before + 1);  // reused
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
  ConnectionManager pool(platform::Env::Default());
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
