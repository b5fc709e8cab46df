// A pool of threads that grows on demand up to a limit, so that a blocking
// task (a database call, a wait on the connection pool) holds up no other
// task while fewer than the limit run at once. Threads beyond the idle size
// end after the idle time without a task.
//
// Threads:
// - Submit and thread_count may be called from any thread, tasks included.
//   Shutdown and the destructor may be called from any thread but a task's
//   own (they wait for every task, and so would wait for themselves).
// - A task, and then its on_error when it raised, run on one of the pool's
//   threads. The thread that starts a new thread (ThreadStarter) is the one
//   calling Submit.
//
// Errors: an exception a task lets out ends neither the process nor the
// thread. It is told to the on_error given with the task, which knows the
// task's call: it logs the error with it and ends whatever the task held
// (a count that a stop waits on), and the thread takes the next task.
#ifndef ORVA_PLATFORM_CONCURRENCY_WORKER_POOL_H_
#define ORVA_PLATFORM_CONCURRENCY_WORKER_POOL_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orva::platform {

// Starts a thread running its argument; throws (std::system_error,
// std::bad_alloc) when the system will not give one.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;

struct WorkerPoolOptions {
  size_t max_threads = 1024;  // at least 1
  // Threads kept once there has been no task for idle_time.
  size_t idle_threads = 0;
  std::chrono::milliseconds idle_time = std::chrono::minutes(1);
  ThreadStarter start_thread;  // empty: std::thread
};

// Told, on the worker, of the text of an exception its task let out; must
// not throw.
using TaskErrorHandler = std::function<void(const std::string& what)>;

class WorkerPool {
 public:
  explicit WorkerPool(WorkerPoolOptions options);
  ~WorkerPool();  // Shutdown()
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs task on an idle thread, a new one while below the limit, else on the
  // first thread that comes free; also on the first free thread when a new
  // one cannot be started. What task lets out goes to on_error (which every
  // task has: std::invalid_argument without one). Refused (false, with the
  // reason in refusal when given) after Shutdown, and when no thread can be
  // started and none runs; a refused task and its on_error never run.
  bool Submit(std::function<void()> task, TaskErrorHandler on_error,
              std::string* refusal = nullptr);
  // Whether at least n threads would take a task at once, without a new
  // one (idle, starting, or ending their task): a caller about to run work
  // on its own thread keeps one ready to take over what that thread did.
  bool HasFree(size_t n) const;
  // Runs every task already submitted, then joins the threads (those that
  // ended after their idle time let go of themselves).
  void Shutdown();
  // Called by a task on its worker once all that is left of it is quick and
  // never blocks (its reply is out, what remains is handing on and freeing):
  // the thread counts as free from then on, so a task submitted meanwhile
  // waits for it instead of starting a thread of its own. No effect outside
  // a pool's task, or when called again.
  static void TaskEnding();

  size_t thread_count() const;

 private:
  // A thread waiting for a task; the most recent one is woken first, so that
  // the others stay idle long enough to end when there is little work.
  struct Idler {
    std::condition_variable cv;
    bool woken = false;
  };

  struct Task {
    std::function<void()> run;
    TaskErrorHandler on_error;
  };

  void Run();
  // With mu_ held: the calling thread leaves threads_ and lets go of itself.
  void Retire();
  // With mu_ held: whether the tasks queued are more than the threads that
  // will take them without a new one (idle, starting, or ending a task).
  bool NeedsThread() const;

  const size_t max_threads_;
  const size_t idle_threads_;
  const std::chrono::milliseconds idle_time_;
  const ThreadStarter start_thread_;
  mutable std::mutex mu_;
  std::deque<Task> tasks_;
  std::vector<std::thread> threads_;            // the running ones
  std::vector<std::shared_ptr<Idler>> idlers_;  // most recently idle last
  size_t busy_ = 0;                             // threads running a task
  // Of those, the ones whose task said it is ending (TaskEnding); raised
  // without mu_, lowered with it.
  std::atomic<size_t> ending_{0};
  bool stopping_ = false;
};

}  // namespace orva::platform

#endif  // ORVA_PLATFORM_CONCURRENCY_WORKER_POOL_H_
