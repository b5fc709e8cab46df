/*
 * Implements a call's cancellation: Cancel sets a flag and, under the token's lock, starts each
 * registered action, and OnCancel adds actions to a map keyed by increasing ids that a
 * Registration later removes. Each action runs off the cancelling thread, on the process timers
 * when it never blocks and on a side thread otherwise. Its own mutex and running flag keep it to
 * one run at a time. The current call's token is a thread-local that CurrentCallScope swaps in and
 * restores.
 */
#include "platform/cancel_token.h"

#include <condition_variable>
#include <utility>

#include "platform/side_threads.h"
#include "platform/timers.h"

namespace orva::platform {
namespace {

// Per thread, so each thread reports the call it works for; null until a CurrentCallScope sets it.
thread_local std::shared_ptr<CancelToken> current_token;

}  // namespace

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
    // A run still going on is not started twice: a second Cancel meanwhile does nothing for this
    // action.
    if (action->running) return;
    action->running = true;
  }
  auto run = [action] {
    try {
      action->run();
    } catch (...) {
      // An action that fails has ended all the same; it is started again at
      // the next Cancel.
    }
    // Cleared after the run, whatever it let out, so a Registration::Reset waiting on ended wakes
    // and the next Cancel can start the action again.
    std::lock_guard<std::mutex> lock(action->mu);
    action->running = false;
    action->ended.notify_all();
  };
  if (action->blocks == Blocks::kNever) {
    ProcessTimers().Soon(std::move(run));
  } else {
    RunAside(std::move(run));
  }
}

void CancelToken::Cancel() {
  // Stored before taking mu_: an OnCancel holding the lock then either sees the flag and starts
  // its action itself, or has inserted it before this loop runs, so no action is missed.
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
  if (token->Cancelled()) Start(a);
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
  // A kLeftToEnd action may still be running; only awaited ones block here, until their last run
  // clears running.
  if (!action || action->last_run == LastRun::kLeftToEnd) return;
  std::unique_lock<std::mutex> lock(action->mu);
  action->ended.wait(lock, [&] { return !action->running; });
}

std::shared_ptr<CancelToken> CurrentCancelToken() {
  return current_token;
}

CurrentCallScope::CurrentCallScope(std::shared_ptr<CancelToken> token)
    : previous_(std::exchange(current_token, std::move(token))) {}

CurrentCallScope::~CurrentCallScope() {
  current_token = std::move(previous_);
}

}  // namespace orva::platform
