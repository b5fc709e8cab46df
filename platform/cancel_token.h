// A call's cancellation: set by whoever learns that the call's result is no
// longer wanted (its client has gone), checked by the loops that work for the
// call, and running the actions that end work a loop cannot check (a
// statement running in a database driver).
#ifndef ORVA_PLATFORM_CANCEL_TOKEN_H_
#define ORVA_PLATFORM_CANCEL_TOKEN_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/exception.h"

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
  explicit CancelToken(std::string whose = "") : whose_(std::move(whose)) {}
  CancelToken(const CancelToken&) = delete;
  CancelToken& operator=(const CancelToken&) = delete;

  // Marks the call cancelled and runs every registered action, again at
  // each call (an action may have come too early for what it ends).
  void Cancel();
  bool Cancelled() const { return cancelled_.load(std::memory_order_relaxed); }
  // Raises ECallAbandoned when cancelled.
  void ThrowIfCancelled() const;
  const std::string& whose() const { return whose_; }
  // What the call is, once known (its operation's name), for the log.
  void SetCall(std::string call);
  std::string Call() const;

  // An action registered until this is destroyed; once the destructor has
  // returned the action neither runs nor is running.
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
  // Runs action at every Cancel while the registration lives; at once when
  // the call is already cancelled. Actions run on the cancelling thread and
  // must be short.
  [[nodiscard]] static Registration OnCancel(const std::shared_ptr<CancelToken>& token,
                                             std::function<void()> action);

 private:
  const std::string whose_;
  std::atomic<bool> cancelled_{false};
  mutable std::mutex mu_;  // call_, the actions, and each run of them
  std::string call_;
  std::map<uint64_t, std::function<void()>> actions_;
  uint64_t next_id_ = 1;
};

// The token of the call this thread works for; null outside a call.
std::shared_ptr<CancelToken> CurrentCancelToken();

// Makes token the current one of this thread for the scope's life.
class CurrentCallScope {
 public:
  explicit CurrentCallScope(std::shared_ptr<CancelToken> token);
  ~CurrentCallScope();
  CurrentCallScope(const CurrentCallScope&) = delete;
  CurrentCallScope& operator=(const CurrentCallScope&) = delete;

 private:
  std::shared_ptr<CancelToken> previous_;
};

}  // namespace orva::platform

#endif  // ORVA_PLATFORM_CANCEL_TOKEN_H_
