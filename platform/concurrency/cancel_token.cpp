/*
 * Implements the token against its env: Cancel and a late OnCancel hand each action to Start,
 * which runs it on the env's timers or on a side thread, so the cancelling thread only queues
 * work. Each action's mutex and running flag allow one run at a time, and its ended condition lets
 * a Registration wait for that run. The error handler logs, naming the call and its client, and
 * marks the run ended.
 */
#include "platform/concurrency/cancel_token.h"

#include <condition_variable>
#include <utility>

namespace orva::platform {

ECallAbandoned::ECallAbandoned()
    : Exception("The client closed the connection before the reply: the call was abandoned") {}

struct CancelToken::Action {
  Action(std::function<void()> f, LastRun l, Blocks b)
      : run(std::move(f)), last_run(l), blocks(b) {}
  const std::function<void()> run;
  const LastRun last_run;
  const Blocks blocks;
  std::mutex mu;
  std::condition_variable ended;
  bool running = false;  // guarded by mu
};

void CancelToken::Start(const std::shared_ptr<Action>& action) {
  {
    std::lock_guard<std::mutex> lock(action->mu);
    if (action->running) return;
    action->running = true;
  }
  // Shared by the normal end and the error handler, so either way running clears and waiters wake.
  auto ended = [action] {
    std::lock_guard<std::mutex> lock(action->mu);
    action->running = false;
    action->ended.notify_all();
  };
  // An action that fails has ended all the same; it is started again at the
  // next Cancel.
  auto run = [action, ended] {
    action->run();
    ended();
  };
  // Built now, under mu_, from call_ and whose_: with neither set it reads "a call"; with call_
  // "Load" and whose_ "client 1" it reads "Load for client 1".
  const std::string call =
      (call_.empty() ? std::string("a call") : call_) + (whose_.empty() ? "" : " for " + whose_);
  TaskErrorHandler on_error = [ended,
                               log = env_.LogAs("A cancel of " + call)](const std::string& what) {
    log(what);
    ended();
  };
  if (action->blocks == Blocks::kNever) {
    env_.timers().Soon(std::move(run), std::move(on_error));
  } else {
    env_.RunAside(std::move(run), std::move(on_error));
  }
}

void CancelToken::Cancel() {
  // Stored before taking mu_: an OnCancel holding the lock then either sees the flag and starts
  // its action, or has inserted it before this loop runs, so none is missed.
  cancelled_.store(true, std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& [id, action] : actions_) Start(action);
}

void CancelToken::SetCall(std::string call) {
  std::lock_guard<std::mutex> lock(mu_);
  call_ = std::move(call);
}

std::string CancelToken::Call() const {
  std::lock_guard<std::mutex> lock(mu_);
  return call_;
}

void CancelToken::ThrowIfCancelled() const {
  if (!Cancelled()) return;
  throw ECallAbandoned();
}

CancelToken::Registration CancelToken::OnCancel(const std::shared_ptr<CancelToken>& token,
                                                std::function<void()> action, LastRun last_run,
                                                Blocks blocks) {
  if (!token) return {};
  std::lock_guard<std::mutex> lock(token->mu_);
  auto a = std::make_shared<Action>(std::move(action), last_run, blocks);
  if (token->Cancelled()) token->Start(a);
  const uint64_t id = token->next_id_++;
  token->actions_.emplace(id, std::move(a));
  return Registration(token, id);
}

CancelToken::Registration::Registration(Registration&& other) noexcept
    : token_(std::move(other.token_)), id_(other.id_) {}

CancelToken::Registration& CancelToken::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    Reset();
    token_ = std::move(other.token_);
    id_ = other.id_;
  }
  return *this;
}

CancelToken::Registration::~Registration() {
  Reset();
}

void CancelToken::Registration::Reset() {
  if (!token_) return;
  std::shared_ptr<Action> action;  // what it holds is freed outside the lock
  {
    std::lock_guard<std::mutex> lock(token_->mu_);
    auto it = token_->actions_.find(id_);
    if (it != token_->actions_.end()) {
      action = std::move(it->second);
      token_->actions_.erase(it);
    }
  }
  token_.reset();
  // The action was removed from the map above, so no Cancel starts it again; only a kAwaited
  // action's current run is waited for, outside the token's lock so Cancel is not held meanwhile.
  if (!action || action->last_run == LastRun::kLeftToEnd) return;
  std::unique_lock<std::mutex> lock(action->mu);
  action->ended.wait(lock, [&] { return !action->running; });
}

}  // namespace orva::platform
