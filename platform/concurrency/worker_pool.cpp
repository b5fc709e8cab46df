#include "platform/concurrency/worker_pool.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "platform/concurrency/handled_exception.h"

namespace orva::platform {

namespace {

std::thread StartStdThread(std::function<void()> run) {
  return std::thread(std::move(run));
}

// The task a worker thread runs, for TaskEnding.
struct RunningTask {
  std::atomic<size_t>* ending;  // its pool's count
  bool said_ending = false;
};
thread_local RunningTask* running_task = nullptr;

}  // namespace

WorkerPool::WorkerPool(WorkerPoolOptions options)
    : max_threads_(std::max<size_t>(1, options.max_threads)),
      idle_threads_(options.idle_threads),
      idle_time_(options.idle_time),
      start_thread_(options.start_thread ? std::move(options.start_thread)
                                         : ThreadStarter(StartStdThread)) {}

WorkerPool::~WorkerPool() {
  Shutdown();
}

bool WorkerPool::Submit(std::function<void()> task, TaskErrorHandler on_error,
                        std::string* refusal) {
  if (!on_error) throw std::invalid_argument("a worker pool task needs its error handler");
  std::unique_lock<std::mutex> lock(mu_);
  if (stopping_) {
    if (refusal != nullptr) *refusal = "the worker pool is shut down";
    return false;
  }
  tasks_.push_back({std::move(task), std::move(on_error)});
  if (!idlers_.empty()) {
    const std::shared_ptr<Idler> idler = std::move(idlers_.back());
    idlers_.pop_back();
    idler->woken = true;
    // Woken after the unlock, so that it does not wake only to wait for
    // the lock; the pointer keeps its wake-up alive until then.
    lock.unlock();
    idler->cv.notify_one();
    return true;
  }
  if (!NeedsThread()) return true;  // a thread starting or ending its task takes it
  if (threads_.size() >= max_threads_) return true;  // the first thread to come free takes it
  try {
    threads_.reserve(threads_.size() + 1);  // so that a started thread is always kept
    threads_.push_back(start_thread_([this] { Run(); }));
  } catch (const std::exception& e) {
    // A running thread takes the task when it comes free; with none there
    // is nobody to run it.
    if (!threads_.empty()) return true;
    tasks_.pop_back();
    if (refusal != nullptr)
      *refusal = std::string("no worker thread could be started: ") + e.what();
    return false;
  }
  return true;
}

bool WorkerPool::HasFree(size_t n) const {
  std::lock_guard<std::mutex> lock(mu_);
  const size_t free = threads_.size() - busy_ + ending_.load(std::memory_order_relaxed);
  return !stopping_ && free >= tasks_.size() + n;
}

void WorkerPool::Shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    for (const std::shared_ptr<Idler>& idler : idlers_) {
      idler->woken = true;
      idler->cv.notify_one();
    }
    idlers_.clear();
    threads.swap(threads_);
  }
  for (std::thread& t : threads) {
    if (t.joinable()) t.join();
  }
}

bool WorkerPool::NeedsThread() const {
  const size_t free = threads_.size() - busy_ + ending_.load(std::memory_order_relaxed);
  return tasks_.size() > free;
}

void WorkerPool::TaskEnding() {
  RunningTask* task = running_task;
  if (task == nullptr || task->said_ending) return;
  task->said_ending = true;
  task->ending->fetch_add(1, std::memory_order_relaxed);
}

size_t WorkerPool::thread_count() const {
  std::lock_guard<std::mutex> lock(mu_);
  return threads_.size();
}

void WorkerPool::Retire() {
  auto self = std::find_if(threads_.begin(), threads_.end(), [](const std::thread& t) {
    return t.get_id() == std::this_thread::get_id();
  });
  // Nobody is left to join it (a pool that lives to the process's exit has
  // no Shutdown), and after the unlock it touches nothing of the pool.
  self->detach();
  if (self != std::prev(threads_.end())) *self = std::move(threads_.back());
  threads_.pop_back();
}

void WorkerPool::Run() {
  const auto me = std::make_shared<Idler>();  // this thread's, whenever it waits
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    if (!tasks_.empty()) {
      Task task = std::move(tasks_.front());
      tasks_.pop_front();
      ++busy_;
      lock.unlock();
      RunningTask running{&ending_};
      running_task = &running;
      RunTellingError(task.run, task.on_error);
      task = {};
      running_task = nullptr;
      lock.lock();
      --busy_;
      if (running.said_ending) ending_.fetch_sub(1, std::memory_order_relaxed);
      continue;
    }
    if (stopping_) return;
    me->woken = false;
    idlers_.push_back(me);
    if (me->cv.wait_for(lock, idle_time_, [&me] { return me->woken; })) continue;
    idlers_.erase(std::find(idlers_.begin(), idlers_.end(), me));
    if (tasks_.empty() && !stopping_ && threads_.size() > idle_threads_) {
      Retire();
      return;
    }
  }
}

}  // namespace orva::platform
