// The thread a loader runs on: a body, then an end handler, both on a thread
// of their own, started by its env's thread starter, with a stop request
// the body polls.
//
// Threads: RequestStop, StopRequested and Running may be called from any
// thread. Start, WaitForBody, Join and the destructor belong to the owner
// (one thread at a time); WaitForBody and Join called on the thread itself
// (from the body or the end handler) return at once, and the destructor
// must not run there. The body, on_error and the end handler run on the
// thread, in that order.
//
// Errors: what the body or the end handler lets out is told to on_error,
// which the owner gives to record it with what the thread was doing: the
// owner reads it in the end handler (the body's) or after Join (both).
#ifndef ORVA_PLATFORM_CONCURRENCY_WORKER_THREAD_H_
#define ORVA_PLATFORM_CONCURRENCY_WORKER_THREAD_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/concurrency/env.h"

namespace orva::platform {

class WorkerThread {
 public:
  // env outlives the thread: a loader made inside a call gives the call's
  // (platform::CurrentEnv()).
  explicit WorkerThread(Env& env) : env_(env) {}
  // Asks a running body to stop and waits for the thread.
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Runs body and then on_end on a new thread. An exception either lets out
  // is told to on_error (its text, on the thread; must not throw), and the
  // thread goes on: from the body to on_end, from on_end to its end. Throws
  // as the env's thread starter does when the thread cannot start; nothing
  // runs then. Preconditions: called once; on_error given
  // (std::invalid_argument).
  void Start(std::function<void()> body, std::function<void()> on_end,
             std::function<void(const std::string& what)> on_error);

  void RequestStop() { stop_.store(true); }
  bool StopRequested() const { return stop_.load(); }
  // From Start until on_end has returned.
  bool Running() const { return running_.load(); }

  // Waits until the body has returned, calling nudge every period meanwhile
  // (to cancel a wait the body is in). Returns at once when never started or
  // when called on the thread itself.
  void WaitForBody(const std::function<void()>& nudge, std::chrono::milliseconds period);
  // Waits for the thread's end (nothing when never started, already joined,
  // or called on the thread itself).
  void Join();

 private:
  void Run(const std::function<void()>& body, const std::function<void()>& on_end,
           const std::function<void(const std::string&)>& on_error);
  bool Joinable() const;

  Env& env_;
  std::mutex mutex_;  // guards body_done_, and thread_ while Start sets it
  std::condition_variable body_done_changed_;
  bool body_done_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
  std::thread thread_;
};

}  // namespace orva::platform

#endif  // ORVA_PLATFORM_CONCURRENCY_WORKER_THREAD_H_
