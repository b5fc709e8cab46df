// The bytes of request bodies the HTTP server holds at once, shared by all
// its connections (and what their handlers unwrap of them), and one
// request's share of them.
#ifndef ORVA_PLATFORM_HTTP_BODY_BUDGET_H_
#define ORVA_PLATFORM_HTTP_BODY_BUDGET_H_

#include <atomic>
#include <cstddef>

namespace orva::http {

// Any thread may take and give.
class BodyBudget {
 public:
  explicit BodyBudget(size_t limit) : limit_(limit) {}
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  bool Take(size_t n) {
    size_t used = used_.load();
    do {
      if (n > limit_ || used > limit_ - n) return false;
    } while (!used_.compare_exchange_weak(used, used + n));
    return true;
  }
  void Give(size_t n) { used_ -= n; }
  size_t limit() const { return limit_; }

 private:
  const size_t limit_;
  std::atomic<size_t> used_{0};
};

// A request's share of the budget, given back on Reset. Used by one thread
// at a time.
class BodyLease {
 public:
  explicit BodyLease(BodyBudget& budget) : budget_(budget) {}
  ~BodyLease() { Reset(); }
  BodyLease(const BodyLease&) = delete;
  BodyLease& operator=(const BodyLease&) = delete;

  bool Grow(size_t n) {
    if (!budget_.Take(n)) return false;
    bytes_ += n;
    return true;
  }
  void Reset() {
    budget_.Give(bytes_);
    bytes_ = 0;
  }
  size_t bytes() const { return bytes_; }

 private:
  BodyBudget& budget_;
  size_t bytes_ = 0;
};

// The budget of the request this thread answers, set by the HTTP server
// around its handler: what the handler makes of a request body (its message
// deciphered and inflated) is charged to the same bound as the bodies held.
class RequestMemoryScope {
 public:
  explicit RequestMemoryScope(BodyBudget& budget) : outer_(current_) { current_ = &budget; }
  ~RequestMemoryScope() { current_ = outer_; }
  RequestMemoryScope(const RequestMemoryScope&) = delete;
  RequestMemoryScope& operator=(const RequestMemoryScope&) = delete;

  // Null outside a request's handler.
  static BodyBudget* Current() { return current_; }

 private:
  static inline thread_local BodyBudget* current_ = nullptr;
  BodyBudget* const outer_;
};

}  // namespace orva::http

#endif  // ORVA_PLATFORM_HTTP_BODY_BUDGET_H_
