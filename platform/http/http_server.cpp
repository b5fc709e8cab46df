#include "platform/http/http_server.h"

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "platform/concurrency/handled_exception.h"
#include "platform/http/http_server_impl.h"
#include "platform/http/http_session.h"
#include "platform/os/large_buffer.h"

namespace orva::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

// How often the server looks whether the time has come to give freed memory
// back.
constexpr std::chrono::milliseconds kIdleCheck{500};
// How often the hand-over thread looks at the loops: a call captures its
// loop for one to two of these before the loop is lent.
constexpr std::chrono::milliseconds kHandOverTick{1};
// Looks at one capture after which its loop is lent even when no worker is
// free (one starts for it).
constexpr int kLendStartsAfterLooks = 10;
// Looks without any capture after which the hand-over thread sleeps until
// the next capture.
constexpr int kHandOverQuietTicks = 200;

unsigned IoThreadsFor(unsigned asked) {
  if (asked != 0) return asked;
  return std::max(2u, std::thread::hardware_concurrency());
}

}  // namespace

bool IsIpAddress(const std::string& text) {
  beast::error_code ec;
  asio::ip::make_address(text, ec);
  return !ec;
}

HttpRpcServer::Impl::Impl(platform::Env& env, const HttpServerOptions& options, BinHandler& handler,
                          const std::string& rodl, const std::string& doc)
    : env_(env),
      options_(options),
      handler_(handler),
      rodl_(rodl),
      doc_(doc),
      budget_(options.max_request_memory),
      loops_(MakeLoops(IoThreadsFor(options.io_threads))),
      workers_(
          {.max_threads = options.max_workers,
           .idle_threads = options.idle_workers,
           .start_thread = options.start_worker ? options.start_worker : env.thread_starter()}) {}

HttpRpcServer::Impl::~Impl() {
  EndIdleChecks();  // also when Start failed past arming them
  EndHandOver();
}

std::vector<std::unique_ptr<HttpRpcServer::Impl::Loop>> HttpRpcServer::Impl::MakeLoops(unsigned n) {
  std::vector<std::unique_ptr<Loop>> loops;
  for (unsigned i = 0; i < std::max(1u, n); ++i) loops.push_back(std::make_unique<Loop>());
  return loops;
}

void HttpRpcServer::Impl::Start() {
  if (options_.addresses.empty()) throw EHttpServerError("No address to listen on");
  // Every address on the port of the first, which may have been any free one.
  uint16_t port = options_.port;
  for (const std::string& address : options_.addresses) {
    Listen(address, port);
    port = listeners_.back()->acceptor.local_endpoint().port();
  }
  port_ = port;
  for (auto& listener : listeners_) Accept(*listener);
  {
    std::lock_guard<std::mutex> lock(check_mu_);
    ArmIdleCheck();
  }
  // The I/O threads and the hand-over thread start as the env starts its
  // threads; when one cannot, those started end again.
  try {
    hand_over_ = env().StartThread([this] { RunHandOver(); });
    for (auto& loop : loops_) {
      threads_.push_back(env().StartThread(
          [&loop = *loop, on_error = env().LogAs("A handler of the HTTP server's I/O thread")] {
            RunLoop(loop, on_error);
          }));
    }
  } catch (...) {
    const std::string why = platform::HandledExceptionText();
    for (auto& loop : loops_) loop->guard.reset();
    for (auto& listener : listeners_) {
      beast::error_code ec;
      listener->acceptor.close(ec);
    }
    for (auto& loop : loops_) loop->ioc.stop();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    throw EHttpServerError("The HTTP server's threads could not start: " + why);
  }
}

thread_local HttpRpcServer::Impl::Loop* HttpRpcServer::Impl::home_loop_ = nullptr;

HttpRpcServer::Impl::Loop* HttpRpcServer::Impl::HomeLoop() {
  return home_loop_;
}

void HttpRpcServer::Impl::RunLoop(Loop& loop, const platform::TaskErrorHandler& on_error) {
  home_loop_ = &loop;
  for (bool ended = false; !ended;) {
    // run returns once the loop has no more work, at Stop; after a handler
    // raised it may be entered again as it is.
    platform::RunTellingError(
        [&] {
          loop.ioc.run();
          ended = true;
        },
        on_error);
  }
}

void HttpRpcServer::Impl::Listen(const std::string& address, uint16_t port) {
  beast::error_code ec;
  const asio::ip::address ip = asio::ip::make_address(address, ec);
  if (ec) throw EHttpServerError("Could not listen on " + address + ": not an IP address");
  const tcp::endpoint ep(ip, port);
  auto listener = std::make_unique<Listener>(loops_.front()->ioc);
  tcp::acceptor& a = listener->acceptor;
  a.open(ep.protocol(), ec);
  // An IPv6 address leaves IPv4 to the addresses listed for it.
  if (!ec && ip.is_v6()) a.set_option(asio::ip::v6_only(true), ec);
  if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) a.bind(ep, ec);
  if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    const std::string host = ip.is_v6() ? "[" + address + "]" : address;
    throw EHttpServerError("Could not listen on " + host + ":" + std::to_string(port) + ": " +
                           ec.message());
  }
  listeners_.push_back(std::move(listener));
}

bool HttpRpcServer::Impl::Stop(std::chrono::milliseconds grace) {
  stopping_ = true;
  asio::post(loops_.front()->ioc, [this] {
    for (auto& listener : listeners_) {
      beast::error_code ec;
      listener->acceptor.close(ec);
      listener->retry.cancel();
    }
  });
  EndIdleChecks();
  // Running requests finish; their replies are still written.
  {
    std::unique_lock<std::mutex> lock(mu_);
    auto idle = [this] { return running_.empty(); };
    if (grace == std::chrono::milliseconds::max()) {
      idle_cv_.wait(lock, idle);
    } else if (!idle_cv_.wait_for(lock, grace, idle)) {
      return false;
    }
  }
  CloseIdleSessions();
  for (auto& loop : loops_) loop->guard.reset();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  EndHandOver();
  workers_.Shutdown();
  return true;
}

bool HttpRpcServer::Impl::Capture(Loop& loop, const std::shared_ptr<Session>& session) {
  // A worker free for every loop captured, this one's included; a lender
  // that will find its loop taken back is as good as free.
  const size_t need = captured_loops_.load(std::memory_order_relaxed) + 1;
  const size_t stale = stale_lends_.load(std::memory_order_relaxed);
  if (!workers_.HasFree(need > stale ? need - stale : 0)) return false;
  captured_loops_.fetch_add(1, std::memory_order_relaxed);
  loop.captured_by = session;
  const uint64_t next = ((loop.state.load(std::memory_order_relaxed) >> 2) + 1) << 2;
  loop.state.store(next | kCaptured);
  // Read after the store above, or the hand-over thread sees the capture
  // before it sleeps.
  if (hand_asleep_.load()) {
    std::lock_guard<std::mutex> lock(hand_mu_);
    hand_asleep_ = false;
    hand_cv_.notify_one();
  }
  return true;
}

bool HttpRpcServer::Impl::Release(Loop& loop) {
  uint64_t s = loop.state.load(std::memory_order_relaxed);
  for (;;) {
    if ((s & kStateBits) == kCaptured) {
      if (loop.state.compare_exchange_weak(s, (s & ~kStateBits) | kHome)) {
        captured_loops_.fetch_sub(1, std::memory_order_relaxed);
        return true;
      }
      continue;
    }
    // Being lent, or lent: a lend that failed gives the capture back, so the
    // outcome is read once the lend is over.
    std::lock_guard<std::mutex> lock(loop.mu);
    s = loop.state.load();
    if ((s & kStateBits) == kLent) return false;
  }
}

void HttpRpcServer::Impl::TakeBack(Loop& loop) {
  std::unique_lock<std::mutex> lock(loop.mu);
  if (loop.lender_running) {
    loop.give_back = true;
    lock.unlock();
    asio::post(loop.ioc, [] {});  // ends the lender's wait for a handler
    lock.lock();
    loop.lender_done.wait(lock, [&loop] { return !loop.lender_running; });
    loop.give_back = false;
  }
  if ((loop.state.load() & kStateBits) == kLent && !loop.lender_ran) {
    // The lender has yet to start: it finds it has nothing to do, and its
    // worker counts as free meanwhile.
    stale_lends_.fetch_add(1, std::memory_order_relaxed);
  }
  ++loop.lend;
  loop.lender_ran = false;
  loop.state.store((loop.state.load() & ~kStateBits) | kHome);
}

void HttpRpcServer::Impl::RunHandOver() {
  std::vector<uint64_t> seen(loops_.size(), kHome);
  std::vector<int> looks(loops_.size(), 0);  // of the same capture
  int quiet = 0;
  std::unique_lock<std::mutex> lock(hand_mu_);
  while (!hand_stop_) {
    if (quiet >= kHandOverQuietTicks) {
      hand_asleep_ = true;
      // Looked at after the flag is up: a capture that did not see it is
      // seen here.
      const bool none = std::none_of(loops_.begin(), loops_.end(), [](const auto& l) {
        return (l->state.load() & kStateBits) == kCaptured;
      });
      if (none) hand_cv_.wait(lock, [this] { return hand_stop_ || !hand_asleep_; });
      hand_asleep_ = false;
      quiet = 0;
      continue;
    }
    // The steady clock, as asio's own deadlines of the connections: the
    // hand-over is how the server's threads share the loops, not a time of
    // the program's.
    hand_cv_.wait_for(lock, kHandOverTick, [this] { return hand_stop_; });
    if (hand_stop_) break;
    lock.unlock();
    bool any = false;
    for (size_t i = 0; i < loops_.size(); ++i) {
      const uint64_t s = loops_[i]->state.load();
      if ((s & kStateBits) != kCaptured) continue;
      any = true;
      looks[i] = seen[i] == s ? looks[i] + 1 : 0;
      seen[i] = s;
      if (looks[i] > 0) {
        platform::RunTellingError([&] { Lend(*loops_[i], s, looks[i]); },
                                  env().LogAs("The HTTP server's hand-over of a loop"));
      }
    }
    lock.lock();
    quiet = any ? 0 : quiet + 1;
  }
}

void HttpRpcServer::Impl::Lend(Loop& loop, uint64_t captured, int looks) {
  // A worker that is free takes the loop; a new one starts for it only
  // once the call has held the loop a while, so that a short call that
  // outlasts a look or two never starts a thread.
  if (looks < kLendStartsAfterLooks && !workers_.HasFree(1)) return;
  std::lock_guard<std::mutex> lock(loop.mu);
  uint64_t expected = captured;
  if (!loop.state.compare_exchange_strong(expected, (captured & ~kStateBits) | kLent)) return;
  captured_loops_.fetch_sub(1, std::memory_order_relaxed);
  const uint64_t lend = ++loop.lend;
  bool lent = false;
  try {
    lent = workers_.Submit([this, &loop, lend] { RunLent(loop, lend); },
                           env().LogAs("A worker running an HTTP server's loop"));
  } catch (...) {
  }
  if (!lent) {
    // The call keeps its loop; the next look tries again.
    captured_loops_.fetch_add(1, std::memory_order_relaxed);
    loop.state.store(captured);
  }
}

void HttpRpcServer::Impl::RunLent(Loop& loop, uint64_t lend) {
  std::shared_ptr<Session> captured_by;
  {
    std::lock_guard<std::mutex> lock(loop.mu);
    if (loop.lend != lend) {  // taken back before this started
      stale_lends_.fetch_sub(1, std::memory_order_relaxed);
      return;
    }
    loop.lender_running = true;
    loop.lender_ran = true;
    captured_by = loop.captured_by.lock();
  }
  struct Done {
    Loop& loop;
    ~Done() {
      platform::WorkerPool::TaskEnding();
      {
        std::lock_guard<std::mutex> lock(loop.mu);
        loop.lender_running = false;
      }
      loop.lender_done.notify_all();
    }
  } done{loop};
  // The captured call's connection is watched from now on, for a client
  // that goes before the reply.
  if (captured_by) {
    asio::post(loop.ioc, [captured_by] { captured_by->WatchIfAnswering(); });
  }
  while (!loop.give_back) {
    size_t ran = 0;
    platform::RunTellingError([&] { ran = loop.ioc.run_one(); },
                              env().LogAs("A handler of the HTTP server's I/O thread"));
    if (ran == 0 && loop.ioc.stopped()) break;
  }
}

void HttpRpcServer::Impl::EndHandOver() {
  {
    std::lock_guard<std::mutex> lock(hand_mu_);
    hand_stop_ = true;
    hand_asleep_ = false;
  }
  hand_cv_.notify_all();
  if (hand_over_.joinable()) hand_over_.join();
}

HttpRpcServer::Impl::RunningCall HttpRpcServer::Impl::BeginRequest(size_t body_bytes) {
  const TimePoint now = env().clock().Now();
  std::lock_guard<std::mutex> lock(mu_);
  return running_.insert(body_bytes >= kSmallCallBytes ? now : now + kSmallCallTime);
}

void HttpRpcServer::Impl::EndRequest(RunningCall call, size_t reply_bytes) {
  const TimePoint now = env().clock().Now();
  std::lock_guard<std::mutex> lock(mu_);
  const bool large = *call <= now || reply_bytes >= kSmallCallBytes;
  running_.erase(call);
  last_end_ = now;
  ended_since_return_ = true;
  if (large) {
    last_large_end_ = now;
    large_ended_since_return_ = true;
  }
  if (running_.empty()) idle_cv_.notify_all();
}

void HttpRpcServer::Impl::ArmIdleCheck() {
  idle_check_ = env().timers().After(
      kIdleCheck, [this] { CheckIdle(); },
      env().LogAs("The HTTP server's check for memory to give back"));
}

void HttpRpcServer::Impl::CheckIdle() {
  {
    std::lock_guard<std::mutex> lock(check_mu_);
    if (checks_ended_) return;
    // Armed first, so that the checks go on whatever this one lets out.
    running_check_ = idle_check_;
    ArmIdleCheck();
  }
  if (!TimeToGiveBack()) return;
  if (options_.return_memory) {
    options_.return_memory();
  } else {
    platform::ReturnFreedMemory();
  }
}

bool HttpRpcServer::Impl::TimeToGiveBack() {
  const TimePoint now = env().clock().Now();
  const auto after = options_.return_memory_after;
  std::lock_guard<std::mutex> lock(mu_);
  // Only small requests run, and the last large one ended a while ago; or
  // none at all has run for a while.
  const bool large_over = large_ended_since_return_ && now - last_large_end_ >= after &&
                          (running_.empty() || *running_.begin() > now);
  const bool quiet = ended_since_return_ && running_.empty() && now - last_end_ >= after;
  if (!large_over && !quiet) return false;
  ended_since_return_ = false;
  large_ended_since_return_ = false;
  return true;
}

void HttpRpcServer::Impl::EndIdleChecks() {
  platform::Timers::Id next = 0;
  platform::Timers::Id last = 0;
  {
    std::lock_guard<std::mutex> lock(check_mu_);
    checks_ended_ = true;
    next = idle_check_;
    last = running_check_;
  }
  // The next check is dropped, or its run sees checks_ended_; the run that
  // armed it may still be going. The timers run one action at a time, so no
  // older run can be.
  env().timers().CancelAndWait(next);
  env().timers().CancelAndWait(last);
}

HttpRpcServer::Impl::Session* HttpRpcServer::Impl::SlowestRequest(TimePoint now) const {
  using Seconds = std::chrono::duration<double>;
  Session* slowest = nullptr;
  double slowest_rate = 0;
  for (const std::shared_ptr<Session>& s : sessions_) {
    const TimePoint::rep since = s->request_since_.load(std::memory_order_relaxed);
    if (since == 0) continue;
    const auto taken = now - TimePoint(TimePoint::duration(since));
    if (taken < options_.slow_request_after || taken.count() <= 0) continue;
    const double rate = static_cast<double>(s->ReadBytes() - s->request_from_) /
                        std::chrono::duration_cast<Seconds>(taken).count();
    if (rate >= static_cast<double>(options_.min_request_rate)) continue;
    if (slowest == nullptr || rate < slowest_rate) {
      slowest = s.get();
      slowest_rate = rate;
    }
  }
  return slowest;
}

bool HttpRpcServer::Impl::Register(const std::shared_ptr<Session>& s,
                                   std::shared_ptr<Session>& evicted) {
  // Read only at the cap: no clock read for a connection below it.
  std::optional<TimePoint> now;
  std::lock_guard<std::mutex> lock(mu_);
  if (sessions_.size() >= options_.max_connections) {
    // The longest idle between requests; else the slowest request; else the
    // longest idle of those yet to send, which a connection just accepted
    // is until its first bytes are read. A connection whose bytes wait in
    // its socket, not yet read, is not idle: a client that connected and
    // sent first keeps its place against a burst of connections after it.
    const auto idle_now = [](Session* i) { return !i->HasUnreadBytes(); };
    auto idle = std::find_if(idle_.begin(), idle_.end(),
                             [&](Session* i) { return !i->fresh_ && idle_now(i); });
    Session* gives_way = nullptr;
    if (idle == idle_.end()) {
      now = env().clock().Now();
      gives_way = SlowestRequest(*now);
      if (gives_way == nullptr) {
        idle = std::find_if(idle_.begin(), idle_.end(), idle_now);
        if (idle == idle_.end()) return false;
      }
    }
    if (gives_way == nullptr) {
      gives_way = *idle;
      idle_.erase(idle);
      gives_way->idle_ = false;
    }
    gives_way->evicted_ = true;
    evicted = gives_way->shared_from_this();
    sessions_.erase(evicted);
  }
  sessions_.insert(s);
  s->idle_pos_ = idle_.insert(idle_.end(), s.get());
  s->idle_ = true;
  return true;
}

void HttpRpcServer::Impl::Unregister(const std::shared_ptr<Session>& s) {
  std::lock_guard<std::mutex> lock(mu_);
  if (s->idle_) idle_.erase(s->idle_pos_);
  s->idle_ = false;
  if (s->closing_) closing_.erase(s->closing_pos_);
  s->closing_ = false;
  sessions_.erase(s);
}

bool HttpRpcServer::Impl::MarkIdle(Session& s) {
  std::lock_guard<std::mutex> lock(mu_);
  if (s.evicted_) return false;
  if (s.idle_) return true;
  s.idle_pos_ = idle_.insert(idle_.end(), &s);
  s.idle_ = true;
  return true;
}

bool HttpRpcServer::Impl::MarkBusy(Session& s) {
  const TimePoint now = env().clock().Now();
  std::lock_guard<std::mutex> lock(mu_);
  if (s.evicted_) return false;
  if (s.idle_) idle_.erase(s.idle_pos_);
  s.idle_ = false;
  s.fresh_ = false;
  // What the buffer holds already is the request's own.
  s.request_from_ = s.ReadBytes() - s.buffer_.size();
  s.request_since_.store(now.time_since_epoch().count(), std::memory_order_relaxed);
  return true;
}

bool HttpRpcServer::Impl::KeepClosing(const std::shared_ptr<Session>& s) {
  std::shared_ptr<Session> oldest;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_) return false;
    if (closing_.size() >= std::max<size_t>(16, options_.max_connections / 8)) {
      oldest = std::move(closing_.front());
      closing_.pop_front();
      oldest->closing_ = false;
    }
    s->closing_pos_ = closing_.insert(closing_.end(), s);
    s->closing_ = true;
  }
  if (oldest) oldest->Evict();
  return true;
}

void HttpRpcServer::Impl::Accept(Listener& listener) {
  Loop& loop = *loops_[next_loop_++ % loops_.size()];
  listener.acceptor.async_accept(
      loop.ioc, [this, &listener, &loop](beast::error_code ec, tcp::socket s) {
        if (stopping_ || ec == asio::error::operation_aborted) return;  // closed by Stop
        if (ec) {
          // Out of descriptors or memory, or a connection gone before it was
          // taken: accepting goes on after a pause that grows to a second, so
          // the server serves again once descriptors come free.
          ++failed_accepts_;
          constexpr std::chrono::milliseconds kFirst{20}, kLongest{1000};
          listener.backoff = std::clamp(listener.backoff * 2, kFirst, kLongest);
          listener.retry.expires_after(listener.backoff);
          listener.retry.async_wait([this, &listener](beast::error_code wec) {
            if (!wec && !stopping_) Accept(listener);
          });
          return;
        }
        listener.backoff = std::chrono::milliseconds(0);
        // What the new connection's set-up lets out is logged and ends only that
        // connection: the next accept is still asked for. It is asked for after
        // the set-up, so that a connection's first read is queued before the
        // next connection is taken and counted.
        platform::RunTellingError(
            [&] {
              beast::error_code nd;
              s.set_option(tcp::no_delay(true), nd);  // replies are small and go out at once
              // Writes from a worker must never wait on a full socket; the
              // asynchronous operations are not affected.
              s.non_blocking(true, nd);
              auto session = std::make_shared<Session>(*this, std::move(s), loop);
              std::shared_ptr<Session> evicted;
              if (Register(session, evicted)) {
                if (evicted) evicted->Evict();
                session->Run();
              } else {
                session->TurnAway();
              }
            },
            env().LogAs("The set-up of a new HTTP connection"));
        Accept(listener);
      });
}

void HttpRpcServer::Impl::CloseIdleSessions() {
  std::vector<std::shared_ptr<Session>> sessions;
  {
    std::lock_guard<std::mutex> lock(mu_);
    sessions.assign(sessions_.begin(), sessions_.end());
    sessions.insert(sessions.end(), closing_.begin(), closing_.end());
  }
  for (auto& s : sessions) s->CloseIfIdle();
}

HttpRpcServer::HttpRpcServer(platform::Env& env, HttpServerOptions options, BinHandler& handler,
                             std::string rodl, std::string doc)
    : env_(env),
      options_(std::move(options)),
      handler_(handler),
      rodl_(std::move(rodl)),
      doc_(std::move(doc)) {}

HttpRpcServer::~HttpRpcServer() {
  Stop();
}

void HttpRpcServer::Start() {
  std::lock_guard<std::mutex> lock(mu_);
  if (impl_) return;
  auto impl = std::make_unique<Impl>(env_, options_, handler_, rodl_, doc_);
  impl->Start();
  impl_ = std::move(impl);
}

void HttpRpcServer::Stop() {
  StopWithin(std::chrono::milliseconds::max());
}

bool HttpRpcServer::StopWithin(std::chrono::milliseconds grace) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!impl_) return true;
  if (!impl_->Stop(grace)) {
    // Requests still run on the workers and reach the server: it is left
    // as it is for the process to end.
    impl_.release();
    return false;
  }
  impl_.reset();
  return true;
}

bool HttpRpcServer::active() const {
  std::lock_guard<std::mutex> lock(mu_);
  return impl_ != nullptr;
}

void HttpRpcServer::set_port(uint16_t port) {
  std::lock_guard<std::mutex> lock(mu_);
  options_.port = port;
}

void HttpRpcServer::set_addresses(std::vector<std::string> addresses) {
  std::lock_guard<std::mutex> lock(mu_);
  options_.addresses = std::move(addresses);
}

std::vector<std::string> HttpRpcServer::addresses() const {
  std::lock_guard<std::mutex> lock(mu_);
  return options_.addresses;
}

void HttpRpcServer::set_max_connections(size_t n) {
  std::lock_guard<std::mutex> lock(mu_);
  options_.max_connections = n;
}

void HttpRpcServer::set_idle_timeout(std::chrono::milliseconds idle_timeout) {
  std::lock_guard<std::mutex> lock(mu_);
  options_.idle_timeout = idle_timeout;
}

void HttpRpcServer::set_max_request_memory(size_t bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  options_.max_request_memory = bytes;
}

void HttpRpcServer::set_slow_requests(std::chrono::milliseconds after, size_t min_rate) {
  std::lock_guard<std::mutex> lock(mu_);
  options_.slow_request_after = after;
  options_.min_request_rate = min_rate;
}

void HttpRpcServer::set_limits(size_t max_request_bytes, std::chrono::milliseconds read_timeout) {
  std::lock_guard<std::mutex> lock(mu_);
  options_.max_request_bytes = max_request_bytes;
  options_.read_timeout = read_timeout;
}

size_t HttpRpcServer::failed_accepts() const {
  std::lock_guard<std::mutex> lock(mu_);
  return impl_ ? impl_->failed_accepts() : 0;
}

size_t HttpRpcServer::worker_threads() const {
  std::lock_guard<std::mutex> lock(mu_);
  return impl_ ? impl_->worker_threads() : 0;
}

uint16_t HttpRpcServer::port() const {
  std::lock_guard<std::mutex> lock(mu_);
  return impl_ ? impl_->port() : options_.port;
}

}  // namespace orva::http
