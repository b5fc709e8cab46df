#include "data/statement_watch.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "data/fake_connection_for_tests.h"
#include "platform/concurrency/call_context.h"
#include "platform/concurrency/manual_clock_for_tests.h"
#include "platform/concurrency/poll_until_for_tests.h"
#include "platform/os/socket_wait.h"
#include "platform/vocabulary/error_of_for_tests.h"

namespace orva::data {
namespace {

using namespace std::chrono_literals;
using platform::testing::ErrorOf;
using platform::testing::ManualClock;
using platform::testing::PollUntil;

// A connection whose cancel never ends what it cancels, as a stalled
// server's; it counts the cancels.
class StalledConnection : public testing::FakeConnection {
 public:
  std::atomic<int> cancels{0};

 protected:
  void DriverCancel() override { ++cancels; }
};

struct Pair {
  Pair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
  ~Pair() {
    close(fd[0]);
    close(fd[1]);
  }
  int fd[2] = {-1, -1};
};

// A round trip waiting on its link under a watch on env; what it raises.
class RoundTripOnLink {
 public:
  RoundTripOnLink(std::shared_ptr<Connection> connection, int timeout, RoundTrip what,
                  platform::Env& env, std::shared_ptr<platform::CancelToken> token = nullptr)
      : result_(std::async(std::launch::async, [=, this, &env] {
          platform::CallScope call({.cancel = token});
          return ErrorOf([&] {
            StatementWatch watch(connection, timeout, what, env);
            tid_ = static_cast<pid_t>(gettid());
            char c;
            if (recv(link_.fd[0], &c, 1, 0) > 0) return;
            try {
              throw EDatabaseError("the link was cut");
            } catch (const EDatabaseError& e) {
              watch.RaiseIfEnded(e.what());
              throw;
            }
          });
        })) {
    PollUntil([&] { return tid_ != 0 && !platform::SocketWait::Of(tid_).empty(); }, 30s);
  }
  bool Ended() { return result_.wait_for(0s) == std::future_status::ready; }
  std::string Error() { return result_.get(); }

 private:
  Pair link_;
  std::atomic<pid_t> tid_{0};
  std::future<std::string> result_;
};

// At its time-out the round trip is cancelled; when that has not ended it
// kGiveUpAfter later, its link alone is shut down, the connection is given
// up, and the round trip fails naming the data name. Time is the test's.
TEST(StatementWatchTest, AStalledRoundTripIsCancelledThenGivenUpByItsLinkAlone) {
  ManualClock clock;
  platform::Env env({.clock = &clock});
  auto connection = std::make_shared<StalledConnection>();
  connection->SetDataName("Far");
  Pair other;
  RoundTripOnLink trip(connection, 2, RoundTrip::kCommit, env);
  clock.Advance(2s);
  ASSERT_TRUE(PollUntil([&] { return connection->cancels == 1; }, 30s));
  EXPECT_FALSE(trip.Ended());
  clock.Advance(StatementWatch::kGiveUpAfter);
  ASSERT_TRUE(PollUntil([&] { return trip.Ended(); }, 30s));
  EXPECT_EQ(trip.Error(),
            "The commit on \"Far\" did not end within its command time-out of 2 seconds, nor when "
            "cancelled: the connection was given up, and what it wrote may have been stored");
  EXPECT_FALSE(connection->Healthy());
  ASSERT_EQ(send(other.fd[1], "x", 1, 0), 1);
  char c = 0;
  EXPECT_EQ(recv(other.fd[0], &c, 1, MSG_DONTWAIT), 1) << "another socket was cut";
}

// Without a time-out a round trip is still cancelled once its call's client
// has gone, again at each later cancel of the call (the first may have come
// before the driver had started), and given up when no cancel ends it.
TEST(StatementWatchTest, ARoundTripWhoseClientHasGoneIsCancelledThenGivenUp) {
  ManualClock clock;
  platform::Env env({.clock = &clock});
  auto connection = std::make_shared<StalledConnection>();
  connection->SetDataName("Far");
  auto token = std::make_shared<platform::CancelToken>("", platform::Env::Default());
  RoundTripOnLink trip(connection, 0, RoundTrip::kRollback, env, token);
  token->Cancel();
  ASSERT_TRUE(PollUntil([&] { return connection->cancels == 1; }, 30s));
  EXPECT_FALSE(trip.Ended());
  token->Cancel();
  EXPECT_TRUE(PollUntil([&] { return connection->cancels == 2; }, 30s));
  EXPECT_FALSE(trip.Ended());
  clock.Advance(StatementWatch::kGiveUpAfter);
  ASSERT_TRUE(PollUntil([&] { return trip.Ended(); }, 30s));
  EXPECT_EQ(trip.Error(),
            "The rollback on \"Far\" did not end when its client gave up, nor when cancelled: the "
            "connection was given up");
}

}  // namespace
}  // namespace orva::data
