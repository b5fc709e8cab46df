// Time for background work: the one clock its deadlines are read from, and
// one thread that runs short actions at their times. Each env
// (platform/concurrency/env.h) owns one; a test gives its own clock
// (platform/concurrency/manual_clock_for_tests.h) and moves it instead of waiting.
//
// Actions run here never block: they read, mark and hand on. What may wait
// on something outside the process (a driver's cancel, a close) goes to a
// side thread (Env::RunAside), so that no deadline waits behind it.
#ifndef ORVA_PLATFORM_CONCURRENCY_TIMERS_H_
#define ORVA_PLATFORM_CONCURRENCY_TIMERS_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/concurrency/worker_pool.h"

namespace orva::platform {

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual TimePoint Now() const = 0;
  // Whether Now moves by itself (the steady clock, or a test's clock that
  // also jumps) or only when told to (a test's clock). A clock that is moved
  // calls its watchers each time.
  virtual bool MovesByItself() const { return true; }
  // moved is called each time the clock is moved; until Unwatch(the id)
  // (0: the clock is never moved).
  virtual uint64_t Watch(std::function<void()> moved) {
    (void)moved;
    return 0;
  }
  virtual void Unwatch(uint64_t id) { (void)id; }
};

// The steady clock of the process.
Clock& SteadyClock();

class Timers {
 public:
  using Id = uint64_t;

  // clock outlives the timers. The thread is started by start_thread (an
  // env's starter; empty: std::thread), and the constructor throws as the
  // starter does when it cannot start.
  explicit Timers(Clock& clock, const ThreadStarter& start_thread = {});
  // Stops the thread; actions not yet run are dropped.
  ~Timers();
  Timers(const Timers&) = delete;
  Timers& operator=(const Timers&) = delete;

  Clock& clock() const { return clock_; }

  // Runs action on the timers' thread once the clock reaches at; actions due
  // together run in the order they were given. From any thread, also from an
  // action. What an action raises is told to its on_error, on the timers'
  // thread (platform/concurrency/env.h), and the thread goes on. Precondition: on_error
  // given (std::invalid_argument).
  Id At(Clock::TimePoint at, std::function<void()> action, TaskErrorHandler on_error);
  Id After(Clock::TimePoint::duration delay, std::function<void()> action,
           TaskErrorHandler on_error) {
    return At(clock_.Now() + delay, std::move(action), std::move(on_error));
  }
  Id Soon(std::function<void()> action, TaskErrorHandler on_error) {
    return At(Clock::TimePoint::min(), std::move(action), std::move(on_error));
  }
  // Drops the action of id unless it has started; whether it dropped it.
  bool Cancel(Id id);
  // Drops the action of id, or waits until its run that has started has
  // ended and what it held is freed: once it returns, the action is not
  // running and will not run, so what it touches may go. Whether it dropped
  // it before it started; 0, which At never gives, is none. Never from an action: the timers'
  // thread would wait for itself (std::logic_error). Call it without a lock the action takes.
  bool CancelAndWait(Id id);

 private:
  void Loop();

  Clock& clock_;
  uint64_t watch_id_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  bool moved_ = false;             // the clock was moved since the thread looked
  Id running_ = 0;                 // the action the thread runs; 0: none
  std::condition_variable ended_;  // an action's run has ended
  Id next_id_ = 1;
  struct Action {
    std::function<void()> run;
    TaskErrorHandler on_error;
  };
  // Takes the action of id out of those to run; whether it was there. Under mu_.
  bool Drop(Id id, Action& dropped);

  std::multimap<std::pair<Clock::TimePoint, Id>, Action> due_;
  std::map<Id, Clock::TimePoint> when_;
  std::thread thread_;
};

}  // namespace orva::platform

#endif  // ORVA_PLATFORM_CONCURRENCY_TIMERS_H_
