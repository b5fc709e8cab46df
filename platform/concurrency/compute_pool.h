// One set of threads, one per core, for the pieces of parallel work of every
// call of an env (platform/concurrency/env.h: Env::compute(), started through the env's
// thread starter; a result stream deflated in pieces, a large message
// compressed in pieces), so that calls at once share the cores instead of
// each starting threads of its own.
//
// Each caller queues its pieces in a ComputeBatch. Free threads take pieces
// from the batches in turn, one piece per batch, so a call of one piece is
// never queued behind all of a large call's pieces; and a caller waiting on
// its batch runs its own queued pieces itself.
//
// Threads: a piece runs on one of the pool's threads or on its batch's
// owner (in Wait and RunOne); everything else runs on the caller's thread.
//
// Errors: a piece's exception is caught where it runs and kept in its batch;
// Wait raises it on the owner, whose call then fails and is logged as any
// of its errors is. A piece that raises still counts as ended, so neither
// Wait nor the batch's destructor waits for it.
#ifndef ORVA_PLATFORM_CONCURRENCY_COMPUTE_POOL_H_
#define ORVA_PLATFORM_CONCURRENCY_COMPUTE_POOL_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/concurrency/worker_pool.h"

namespace orva::platform {

class ComputeBatch;

class ComputePool {
 public:
  // threads: how many to start, each by start_thread (an env's starter;
  // empty: std::thread); as many as can be made are (none: every piece runs
  // on the thread waiting for its batch).
  explicit ComputePool(unsigned threads, const ThreadStarter& start_thread = {});
  // Precondition: no batch is left. Joins the threads.
  ~ComputePool();
  ComputePool(const ComputePool&) = delete;
  ComputePool& operator=(const ComputePool&) = delete;

  size_t thread_count() const { return threads_.size(); }

 private:
  friend class ComputeBatch;
  void Work();
  // Takes the next piece of batch b (null: of the next batch in turn) and
  // runs it with the lock released; false when there is none.
  bool RunOne(std::unique_lock<std::mutex>& lock, ComputeBatch* b);

  std::mutex mu_;
  std::condition_variable work_cv_;
  // Batches with queued pieces, in the order they take their turns.
  std::deque<ComputeBatch*> turns_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// The pieces of one caller. Used by one thread (its owner); the pieces run
// on the pool's threads and on the owner's in Wait and RunOne.
class ComputeBatch {
 public:
  // pool outlives the batch: inside a call, the call's env's
  // (platform::CurrentEnv().compute()).
  explicit ComputeBatch(ComputePool& pool);
  // Drops the queued pieces and waits for those running; an error not yet
  // raised by Wait is dropped (the owner is already failing or done).
  ~ComputeBatch();
  ComputeBatch(const ComputeBatch&) = delete;
  ComputeBatch& operator=(const ComputeBatch&) = delete;

  // Queues a piece behind the batch's others. A piece that throws has its
  // error raised by Wait; the pieces queued after it still run.
  void Add(std::function<void()> piece);
  // Runs the batch's queued pieces on this thread, the pool's threads
  // taking others, until none is queued or running. Raises the first error
  // of a piece (once); the later ones are the same call's failing and are
  // dropped.
  void Wait();
  // Runs one queued piece of the batch on this thread; false when none is
  // queued.
  bool RunOne();
  // Drops the pieces not yet started; those running go on (see Wait).
  void Drop();
  // Pieces queued and not yet started.
  size_t queued() const;

 private:
  friend class ComputePool;

  ComputePool& pool_;
  std::deque<std::function<void()>> pieces_;  // guarded by the pool's mutex
  size_t running_ = 0;
  bool in_turns_ = false;
  std::exception_ptr failure_;
  std::condition_variable idle_cv_;
};

}  // namespace orva::platform

#endif  // ORVA_PLATFORM_CONCURRENCY_COMPUTE_POOL_H_
