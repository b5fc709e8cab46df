#include "wire/deflating_binary.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "wire/wire_errors.h"
#include "wire/zlib_stream.h"

namespace orva::wire {
namespace {

constexpr size_t kPiece = kZPieceSize;

size_t PieceCount(size_t size) {
  return (size + kPiece - 1) / kPiece;
}

}  // namespace

struct DeflatingBinary::Pool {
  struct Job {
    size_t index = 0;
    std::string_view dict, bytes;
  };

  std::mutex mu;
  std::condition_variable work_cv, done_cv;
  std::deque<Job> queue;
  size_t busy = 0;
  bool stop = false;
  std::exception_ptr failure;
  std::vector<std::string> z;
  std::vector<uint32_t> adler;
  std::vector<char> done, dirty;
  std::vector<std::thread> threads;

  Pool() {
    // The writing thread keeps one core busy.
    const unsigned n = std::max(2u, std::thread::hardware_concurrency()) - 1;
    try {
      for (unsigned i = 0; i < n; ++i) threads.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // No thread to spare: jobs run on the caller (Add).
    }
  }

  ~Pool() {
    {
      std::lock_guard<std::mutex> lock(mu);
      stop = true;
    }
    work_cv.notify_all();
    for (std::thread& t : threads) t.join();
  }

  void Grow(size_t count) {
    if (z.size() >= count) return;
    z.resize(count);
    adler.resize(count, 1);
    done.resize(count, 0);
    dirty.resize(count, 0);
  }

  void Run(const Job& job, std::string& scratch, std::unique_lock<std::mutex>& lock) {
    ++busy;
    lock.unlock();
    std::string out;
    uint32_t a = 1;
    std::exception_ptr error;
    try {
      a = DeflateRawPiece(job.dict, job.bytes, Z_DEFAULT_COMPRESSION, false, scratch, out);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    --busy;
    if (error) {
      if (!failure) failure = error;
    } else {
      z[job.index] = std::move(out);
      adler[job.index] = a;
      done[job.index] = 1;
    }
    done_cv.notify_all();
  }

  void Work() {
    std::string scratch;
    std::unique_lock<std::mutex> lock(mu);
    for (;;) {
      work_cv.wait(lock, [&] { return stop || !queue.empty(); });
      if (stop) return;
      const Job job = queue.front();
      queue.pop_front();
      Run(job, scratch, lock);
    }
  }

  void Add(size_t index, std::string_view whole) {
    const size_t from = index * kPiece;
    const size_t dict = std::min(from, kZWindow);
    const Job job{index, whole.substr(from - dict, dict),
                  whole.substr(from, std::min(kPiece, whole.size() - from))};
    std::unique_lock<std::mutex> lock(mu);
    Grow(index + 1);
    if (threads.empty()) {
      std::string scratch;
      Run(job, scratch, lock);
      return;
    }
    queue.push_back(job);
    work_cv.notify_one();
  }

  // Waits until every queued job has run.
  void Drain() {
    std::unique_lock<std::mutex> lock(mu);
    done_cv.wait(lock, [&] { return queue.empty() && busy == 0; });
  }
};

DeflatingBinary::DeflatingBinary() {
  Watch();
}

DeflatingBinary::~DeflatingBinary() = default;

bool DeflatingBinary::Serves(size_t size) {
  return size >= kZParallelFrom;
}

void DeflatingBinary::Settle() {
  if (pool_) pool_->Drain();
}

void DeflatingBinary::Watch() {
  if (!pool_) {
    WatchWrites(0, kZParallelFrom);
    return;
  }
  // Before a piece completes, and before the buffer would have to move.
  WatchWrites(next_ * kPiece, std::min((next_ + 1) * kPiece, Capacity()));
}

void DeflatingBinary::Writing(size_t at, size_t n) {
  const size_t size = Size();
  const size_t end = std::max(size, at + n);
  if (at < next_ * kPiece) {
    // Bytes handed out are written again: every piece that reads them (its
    // own bytes and the window before them) is deflated anew at the end.
    Settle();
    std::lock_guard<std::mutex> lock(pool_->mu);
    const size_t last = std::min(next_ - 1, (at + n - 1 + kZWindow) / kPiece);
    for (size_t k = at / kPiece; k <= last; ++k) pool_->dirty[k] = 1;
  }
  if (!pool_ && size >= kZParallelFrom) pool_ = std::make_unique<Pool>();
  if (pool_ && end > Capacity()) {
    // Moving the buffer waits for the pieces in flight: steps of eight up to
    // 64 MB keep those waits few (room only reserved costs no memory).
    const size_t factor = Capacity() < (size_t{64} << 20) ? 8 : 2;
    Settle();
    Reserve(std::max(end, factor * Capacity()) - Position());
  }
  // Pieces complete before an append go now; the first is held back, since
  // a stream's lengths are patched there when it is finished.
  if (pool_ && at >= size) {
    for (; (next_ + 1) * kPiece <= size; ++next_) {
      if (next_ > 0) pool_->Add(next_, View());
    }
  }
  Watch();
}

uint32_t DeflatingBinary::WriteDeflated(std::string_view raw, MemoryStream& out) {
  if (raw.size() < next_ * kPiece) {
    throw ECompressionError("The binary was shortened while it was deflated");
  }
  if (!pool_) pool_ = std::make_unique<Pool>();
  Pool& pool = *pool_;
  pool.Drain();
  const size_t count = PieceCount(raw.size());
  for (size_t k = 0; k < count; ++k) {
    {
      std::lock_guard<std::mutex> lock(pool.mu);
      pool.Grow(count);
      if (pool.done[k] && !pool.dirty[k]) continue;
      pool.done[k] = pool.dirty[k] = 0;
    }
    pool.Add(k, raw);
  }
  pool.Drain();
  std::lock_guard<std::mutex> lock(pool.mu);
  if (pool.failure) std::rethrow_exception(pool.failure);
  size_t total = 0;
  for (size_t k = 0; k < count; ++k) total += pool.z[k].size();
  // With room for what ends a zlib stream, so out does not grow again.
  out.Reserve(total + 16);
  uint32_t adler = 1;
  for (size_t k = 0; k < count; ++k) {
    out.Write(pool.z[k]);
    std::string().swap(pool.z[k]);
    adler = AdlerCombine(adler, pool.adler[k], std::min(kPiece, raw.size() - k * kPiece));
  }
  return adler;
}

}  // namespace orva::wire
