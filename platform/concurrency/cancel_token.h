// A call's cancellation: set by whoever learns that the call's result is no
// longer wanted (its client has gone), checked by the loops that work for the
// call, and running the actions that end work a loop cannot check (a
// statement running in a database driver).
//
// Threads: the actions never run on the thread that cancels (an HTTP I/O
// thread, which serves every connection). One that may block (a driver's
// cancel, which may wait as long as its server does) runs on a side thread
// of the token's env (platform/concurrency/env.h) and then holds only that thread; one
// that never blocks (a wake-up) runs on its timers, never behind a blocked
// one. What an action lets out is logged, naming the call, and the action
// is started again at the next Cancel.
//
// A call's token reaches the code that works for it through the call's
// context (platform/concurrency/call_context.h).
#ifndef ORVA_PLATFORM_CONCURRENCY_CANCEL_TOKEN_H_
#define ORVA_PLATFORM_CONCURRENCY_CANCEL_TOKEN_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/concurrency/env.h"
#include "platform/vocabulary/exception.h"

namespace orva::platform {

// Raised by work that stops because its call was cancelled; made without a
// text, it says so in the words a client reads.
class ECallAbandoned : public Exception {
 public:
  ECallAbandoned();
  using Exception::Exception;
};

class CancelToken {
 public:
  // whose: who the call is for, as the log names it (a client's address).
  // env: the env of the call's owner (the HTTP server's); outlives the token.
  CancelToken(std::string whose, Env& env) : whose_(std::move(whose)), env_(env) {}
  CancelToken(const CancelToken&) = delete;
  CancelToken& operator=(const CancelToken&) = delete;

  // Marks the call cancelled and starts every registered action on a side
  // thread, again at each call (an action may have come too early for what
  // it ends); an action whose last run has not ended is not started again.
  // Returns without waiting for them.
  void Cancel();
  bool Cancelled() const { return cancelled_.load(std::memory_order_relaxed); }
  // Raises ECallAbandoned when cancelled.
  void ThrowIfCancelled() const;
  const std::string& whose() const { return whose_; }
  // What the call is, once known (its operation's name), for the log.
  void SetCall(std::string call);
  std::string Call() const;

  // What becomes of an action's run still going on when its registration
  // ends: the registration waits for it, or, for an action that owns what
  // it uses (captured by value), leaves it to end on its side thread.
  enum class LastRun { kAwaited, kLeftToEnd };
  // Whether an action may block on something outside the process.
  enum class Blocks { kMay, kNever };

  // An action registered until this is destroyed; once the destructor has
  // returned the action is not started again and, unless it was registered
  // kLeftToEnd, is not running.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&& other) noexcept;
    Registration& operator=(Registration&& other) noexcept;
    ~Registration();

   private:
    friend class CancelToken;
    Registration(std::shared_ptr<CancelToken> token, uint64_t id)
        : token_(std::move(token)), id_(id) {}
    void Reset();
    std::shared_ptr<CancelToken> token_;
    uint64_t id_ = 0;
  };
  // Starts action at every Cancel while the registration lives; at once when
  // the call is already cancelled. See Cancel for where it runs.
  [[nodiscard]] static Registration OnCancel(const std::shared_ptr<CancelToken>& token,
                                             std::function<void()> action,
                                             LastRun last_run = LastRun::kAwaited,
                                             Blocks blocks = Blocks::kMay);

 private:
  struct Action;

  // Precondition: mu_ held.
  void Start(const std::shared_ptr<Action>& action);

  const std::string whose_;
  Env& env_;
  std::atomic<bool> cancelled_{false};
  mutable std::mutex mu_;  // call_ and the actions
  std::string call_;
  std::map<uint64_t, std::shared_ptr<Action>> actions_;
  uint64_t next_id_ = 1;
};

}  // namespace orva::platform

#endif  // ORVA_PLATFORM_CONCURRENCY_CANCEL_TOKEN_H_
