// The HTTP server's running state, shared by the server (http_server.cpp)
// and its connections (http_session.cpp). Not for use outside this folder.
#ifndef ORVA_PLATFORM_HTTP_HTTP_SERVER_IMPL_H_
#define ORVA_PLATFORM_HTTP_HTTP_SERVER_IMPL_H_

// clang-format off
#include <utility>  // before the asio headers, which use std::exchange
// clang-format on

#include <atomic>
#include <boost/asio.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/concurrency/timers.h"
#include "platform/concurrency/worker_pool.h"
#include "platform/http/body_budget.h"
#include "platform/http/http_server.h"

namespace orva::http {

class HttpRpcServer::Impl {
 public:
  class Session;
  using TimePoint = platform::Clock::TimePoint;
  // A running request's place among the running ones (see BeginRequest).
  using RunningCall = std::multiset<TimePoint>::iterator;

  Impl(platform::Env& env, const HttpServerOptions& options, BinHandler& handler,
       const std::string& rodl, const std::string& doc);
  ~Impl();

  // On the thread that starts and stops the server.
  void Start();
  // False when requests still run after grace (see StopWithin).
  bool Stop(std::chrono::milliseconds grace);

  uint16_t port() const { return port_; }
  size_t failed_accepts() const { return failed_accepts_; }
  size_t worker_threads() const { return workers_.thread_count(); }

  // What sessions use, from any thread.
  const HttpServerOptions& options() const { return options_; }
  BinHandler& handler() { return handler_; }
  const std::string& rodl() const { return rodl_; }
  const std::string& doc() const { return doc_; }
  BodyBudget& budget() { return budget_; }
  platform::WorkerPool& workers() { return workers_; }
  platform::Env& env() const { return env_; }
  bool stopping() const { return stopping_; }

  // Keeps a new session, idle until its first byte. At the cap the
  // longest-idle session makes room, or else the slowest request's (see
  // HttpServerOptions::slow_request_after), and is handed back in evicted
  // (for the caller to close); false when none can (the new one is not
  // kept).
  bool Register(const std::shared_ptr<Session>& s, std::shared_ptr<Session>& evicted);
  void Unregister(const std::shared_ptr<Session>& s);
  // A session waits for a request (keeping its place when it already did),
  // or has received its first byte: false when it was evicted meanwhile.
  bool MarkIdle(Session& s);
  bool MarkBusy(Session& s);
  // A session turned away lingers while it closes, among a bounded number:
  // the oldest of them is closed when there are as many as the bound. False
  // when the server is stopping (the session closes at once).
  bool KeepClosing(const std::shared_ptr<Session>& s);

  // A request on the dispatcher path starts, with a body of body_bytes, and
  // ends, with a reply of reply_bytes. A request counts as large when its
  // body or its reply reaches kSmallCallBytes or it runs for kSmallCallTime
  // or longer; once the large ones have ended (whatever small ones run) and
  // none has ended for return_memory_after, the memory they freed goes back
  // to the system, as it does after that long with no request at all.
  RunningCall BeginRequest(size_t body_bytes);
  void EndRequest(RunningCall call, size_t reply_bytes);
  static constexpr size_t kSmallCallBytes = size_t{1} << 20;
  static constexpr std::chrono::milliseconds kSmallCallTime{250};

  // An I/O thread's own context. Each connection stays on one, so its steps
  // need no strand and no I/O thread wakes another to run them.
  struct Loop {
    // Run by its own thread, and for a while by a second one when it is lent
    // (see Capture), hence the default concurrency hint.
    boost::asio::io_context ioc;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{
        boost::asio::make_work_guard(ioc)};
    // A timer makes the context's reactor (its epoll and wake-up descriptors)
    // now; made lazily at the context's first accept, it would need
    // descriptors just when they may have run out.
    boost::asio::steady_timer reactor_now{ioc};
    // The hand-over: kHome, kCaptured or kLent in the low bits, the number of
    // the capture above them, so that the hand-over thread knows a capture it
    // has seen before.
    std::atomic<uint64_t> state{0};
    // Guards the rest, and orders a lend against the capture's end.
    std::mutex mu;
    std::condition_variable lender_done;
    uint64_t lend = 0;            // the current lend's number
    bool lender_running = false;  // a worker runs the loop for the capture
    bool lender_ran = false;      // the current lend's lender has started
    std::atomic<bool> give_back{false};
    // The connection whose call captured the loop: set by the loop's own
    // thread as it captures, read by the lender under mu.
    std::weak_ptr<Session> captured_by;
  };
  static constexpr uint64_t kHome = 0, kCaptured = 1, kLent = 2, kStateBits = 3;

  // A call on the dispatcher path runs on the I/O thread that read it while
  // it is short: a worker would cost a hand-off each way. From the
  // session's handler on the loop's own thread: true when the call may run
  // here (the loop is captured by it), which it may while a worker is free
  // for every loop captured, to take the loop over should the call last
  // (see RunHandOver); else the call goes to a worker.
  bool Capture(Loop& loop, const std::shared_ptr<Session>& session);
  // At the captured call's end, on the same thread: true when the loop is
  // still this thread's; false when it was lent meanwhile, and then the
  // caller calls TakeBack before it goes on.
  bool Release(Loop& loop);
  // Waits for the worker that ran the loop to stop running it (at once, if
  // it has not started), and runs the loop on this thread again.
  void TakeBack(Loop& loop);
  // The loop this thread is the own thread of, or null.
  static Loop* HomeLoop();

 private:
  friend class testing::HttpServerPeer;
  static std::vector<std::unique_ptr<Loop>> MakeLoops(unsigned n);
  static thread_local Loop* home_loop_;  // the loop whose own thread this is
  // The hand-over thread: every kHandOverTick it looks at the loops, and
  // lends one that stayed captured by the same call since its last look to
  // a worker (RunLent), so that the loop's other connections go on. It
  // sleeps while no call has been captured for a while.
  void RunHandOver();
  void Lend(Loop& loop, uint64_t captured, int looks);
  void RunLent(Loop& loop, uint64_t lend);
  void EndHandOver();

  // One address listened on, on the first I/O thread.
  struct Listener {
    explicit Listener(boost::asio::io_context& ioc) : acceptor(ioc), retry(ioc) {}
    boost::asio::ip::tcp::acceptor acceptor;
    boost::asio::steady_timer retry;  // the next accept after a failed one
    std::chrono::milliseconds backoff{0};
  };

  // The registered session whose request is slowest among those that give
  // way at the cap, or null. With mu_ held.
  Session* SlowestRequest(TimePoint now) const;
  void Listen(const std::string& address, uint16_t port);
  void Accept(Listener& listener);
  void CloseIdleSessions();
  // An I/O thread: runs its loop until the server stops. What a handler
  // lets out is logged and the thread goes back into the loop.
  static void RunLoop(Loop& loop, const platform::TaskErrorHandler& on_error);
  // Every kIdleCheck on the env's timers: gives freed memory back (see
  // BeginRequest). ArmIdleCheck with check_mu_ held.
  void ArmIdleCheck();
  void CheckIdle();
  // Whether the time has come to give freed memory back; if so, the ended
  // requests are counted as given back.
  bool TimeToGiveBack();
  // Drops the next check and waits for one that runs.
  void EndIdleChecks();

  platform::Env& env_;
  HttpServerOptions options_;
  BinHandler& handler_;
  const std::string& rodl_;
  const std::string& doc_;

  BodyBudget budget_;  // before the contexts, whose handlers hold sessions
  std::vector<std::unique_ptr<Loop>> loops_;
  size_t next_loop_ = 0;  // the context of the next connection, on the acceptor's thread
  std::vector<std::unique_ptr<Listener>> listeners_;
  std::vector<std::thread> threads_;
  platform::WorkerPool workers_;
  std::atomic<size_t> captured_loops_{0};  // loops captured and not lent
  std::atomic<size_t> stale_lends_{0};     // lenders yet to find their loop taken back
  std::mutex hand_mu_;
  std::condition_variable hand_cv_;
  bool hand_stop_ = false;
  std::atomic<bool> hand_asleep_{false};
  std::thread hand_over_;
  std::atomic<bool> stopping_{false};
  uint16_t port_ = 0;
  std::atomic<size_t> failed_accepts_{0};

  // The memory check: its next run on the env's timers, the run that armed
  // it, and whether the checks have ended (at Stop).
  std::mutex check_mu_;
  platform::Timers::Id idle_check_ = 0;
  platform::Timers::Id running_check_ = 0;
  bool checks_ended_ = false;

  std::mutex mu_;
  std::condition_variable idle_cv_;
  // Each running request by the time from which it counts as large: its
  // start, or kSmallCallTime after it for a small body.
  std::multiset<TimePoint> running_;
  TimePoint last_end_;
  TimePoint last_large_end_;
  bool ended_since_return_ = false;        // a request ended since memory last went back
  bool large_ended_since_return_ = false;  // a large one did
  std::set<std::shared_ptr<Session>> sessions_;
  std::list<Session*> idle_;  // registered sessions waiting for a request, longest idle first
  std::list<std::shared_ptr<Session>> closing_;  // turned away and lingering, oldest first
};

}  // namespace orva::http

#endif  // ORVA_PLATFORM_HTTP_HTTP_SERVER_IMPL_H_
