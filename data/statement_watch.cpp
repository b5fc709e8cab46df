#include "data/statement_watch.h"

#include <unistd.h>

#include <mutex>

#include "platform/concurrency/call_context.h"
#include "platform/os/socket_wait.h"

namespace orva::data {

namespace {

enum class Stage { kRunning, kCancelled, kGivenUp };

pid_t ThisThread() {
  thread_local const pid_t tid = static_cast<pid_t>(gettid());
  return tid;
}

const char* Subject(RoundTrip what) {
  switch (what) {
    case RoundTrip::kFetch:
      return "The fetch";
    case RoundTrip::kCommit:
      return "The commit";
    case RoundTrip::kRollback:
      return "The rollback";
    case RoundTrip::kStatement:
      break;
  }
  return "The statement";
}

}  // namespace

struct StatementWatch::State {
  State(std::shared_ptr<Connection> c, int seconds, RoundTrip w, platform::Env& e)
      : connection(std::move(c)),
        timeout_seconds(seconds),
        what(w),
        tid(ThisThread()),
        env(e),
        timers(e.timers()) {}

  const std::shared_ptr<Connection> connection;
  const int timeout_seconds;
  const RoundTrip what;
  const pid_t tid;  // the thread that makes the round trip
  platform::Env& env;
  platform::Timers& timers;
  std::mutex mu;
  // Guarded by mu.
  Stage stage = Stage::kRunning;
  bool by_client = false;       // cancelled because the call's client has gone
  bool cancel_running = false;  // a driver's cancel runs aside
  bool returned = false;
  platform::Timers::Id due = 0;
  platform::SocketWait seen;  // the links the thread waited on when cancelled
  platform::CancelToken::Registration client_gone;
};

namespace {

using StatePtr = std::shared_ptr<StatementWatch::State>;
using Weak = std::weak_ptr<StatementWatch::State>;

// Logs what the watch's own work let out ("The cancel of the statement on
// "Main": ..."); the round trip goes on under the watch's next step.
platform::TaskErrorHandler ErrorHandler(const StatementWatch::State& s, const char* step) {
  const std::string& name = s.connection->DataName();
  std::string subject = Subject(s.what);
  subject[0] = 't';
  return s.env.LogAs(std::string(step) + " of " + subject +
                     (name.empty() ? "" : " on \"" + name + "\""));
}

// On the timers, kGiveUpAfter past the cancel: the thread still waits in
// the driver, so the link it waits on is shut down. Under mu, so that the
// thread cannot have left the round trip meanwhile.
void GiveUp(const Weak& weak) {
  StatePtr s = weak.lock();
  if (!s) return;
  std::lock_guard<std::mutex> lock(s->mu);
  s->due = 0;
  if (s->returned) return;
  if (s->seen.EndFor(s->tid) > 0) {
    s->stage = Stage::kGivenUp;
    s->connection->GiveUp();
    return;
  }
  // It waits on no link seen before: it may wait on one by the next look.
  s->seen = platform::SocketWait::Of(s->tid);
  s->due = s->timers.After(
      StatementWatch::kLookAgainAfter, [weak] { GiveUp(weak); }, ErrorHandler(*s, "The give-up"));
}

// Precondition: s->mu held. Starts the driver's cancel aside, unless one
// still runs.
void StartCancel(const StatePtr& s) {
  if (s->cancel_running) return;
  s->cancel_running = true;
  const auto ended = [s] {
    std::lock_guard<std::mutex> guard(s->mu);
    s->cancel_running = false;
  };
  platform::TaskErrorHandler log = ErrorHandler(*s, "The cancel");
  s->env.RunAside(
      [s, ended] {
        {
          std::lock_guard<std::mutex> guard(s->mu);
          if (s->returned) return;
        }
        // Outside the lock: a cancel may wait as long as the server does.
        s->connection->Cancel();
        ended();
      },
      [ended, log](const std::string& what) {
        log(what);
        ended();
      });
}

// On the timers, at the time-out or when the call's client has gone: the
// cancel started aside and the give-up set. Each later cancel of the call
// (its client's side repeats them) cancels the driver again: a cancel that
// came before the driver had started the statement ended nothing.
void CancelNow(const Weak& weak, bool by_client) {
  StatePtr s = weak.lock();
  if (!s) return;
  std::lock_guard<std::mutex> lock(s->mu);
  if (s->returned) return;
  if (s->stage != Stage::kRunning) {
    if (by_client) StartCancel(s);
    return;
  }
  s->stage = Stage::kCancelled;
  s->by_client = by_client;
  if (s->due != 0) s->timers.Cancel(s->due);
  // Seen before the cancel, which may make the driver open links of its own.
  s->seen = platform::SocketWait::Of(s->tid);
  StartCancel(s);
  s->due = s->timers.After(
      StatementWatch::kGiveUpAfter, [weak] { GiveUp(weak); }, ErrorHandler(*s, "The give-up"));
}

}  // namespace

StatementWatch::StatementWatch(std::shared_ptr<Connection> connection, int timeout_seconds,
                               RoundTrip what)
    : StatementWatch(std::move(connection), timeout_seconds, what, platform::CurrentEnv()) {}

StatementWatch::StatementWatch(std::shared_ptr<Connection> connection, int timeout_seconds,
                               RoundTrip what, platform::Env& env) {
  if (!connection) return;
  std::shared_ptr<platform::CancelToken> token = platform::CurrentCancelToken();
  if (timeout_seconds <= 0 && !token) return;
  state_ = std::make_shared<State>(std::move(connection), timeout_seconds, what, env);
  const Weak weak = state_;
  if (timeout_seconds > 0) {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->due = env.timers().After(
        std::chrono::seconds(timeout_seconds), [weak] { CancelNow(weak, false); },
        ErrorHandler(*state_, "The time-out"));
  }
  if (token) {
    state_->client_gone = platform::CancelToken::OnCancel(
        token, [weak] { CancelNow(weak, true); }, platform::CancelToken::LastRun::kLeftToEnd,
        platform::CancelToken::Blocks::kNever);
  }
}

StatementWatch::~StatementWatch() {
  if (!state_) return;
  platform::Timers::Id due;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->returned = true;
    due = state_->due;
    state_->due = 0;
  }
  if (due != 0) state_->timers.Cancel(due);
  state_->client_gone = {};
}

void StatementWatch::RaiseIfEnded(const std::string& driver_message) const {
  if (!state_) return;
  Stage stage;
  bool by_client;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    stage = state_->stage;
    by_client = state_->by_client;
  }
  if (stage == Stage::kRunning || (stage == Stage::kCancelled && by_client)) return;
  const std::string& name = state_->connection->DataName();
  const std::string on =
      std::string(Subject(state_->what)) + (name.empty() ? "" : " on \"" + name + "\"");
  const std::string limit = by_client ? std::string("when its client gave up")
                                      : "within its command time-out of " +
                                            std::to_string(state_->timeout_seconds) + " seconds";
  const std::string stored =
      state_->what == RoundTrip::kCommit ? ", and what it wrote may have been stored" : "";
  if (stage == Stage::kCancelled) {
    throw EDatabaseError(on + " was cancelled at its command time-out of " +
                         std::to_string(state_->timeout_seconds) + " seconds" + stored + ": " +
                         driver_message);
  }
  throw EDatabaseError(
      on + " did not end " + limit + ", nor when cancelled: the connection was given up" + stored,
      "HYT00", true);
}

bool LinkAnswers(const std::shared_ptr<Connection>& connection) {
  try {
    RunWatched(connection, kPingSeconds, [&] { connection->Ping(); });
    return true;
  } catch (const EDatabaseError&) {
    return false;
  }
}

}  // namespace orva::data
