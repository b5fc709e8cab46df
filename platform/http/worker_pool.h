// A pool of threads that grows on demand up to a limit, so that a blocking
// task (a database call, a wait on the connection pool) holds up no other
// task while fewer than the limit run at once.
#ifndef ORVA_PLATFORM_HTTP_WORKER_POOL_H_
#define ORVA_PLATFORM_HTTP_WORKER_POOL_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orva::http {

class WorkerPool {
 public:
  // max_threads >= 1.
  explicit WorkerPool(size_t max_threads);
  ~WorkerPool();  // Shutdown()
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs task on an idle thread, a new one while below the limit, else on the
  // first thread that comes free. Refused (false) after Shutdown.
  bool Submit(std::function<void()> task);
  // Runs every task already submitted, then joins the threads.
  void Shutdown();

  size_t thread_count() const;

 private:
  void Run();

  const size_t max_threads_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace orva::http

#endif  // ORVA_PLATFORM_HTTP_WORKER_POOL_H_
