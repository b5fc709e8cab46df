#include "platform/http/http_server.h"

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ansi.h"
#include "platform/cancel_token.h"
#include "platform/http/worker_pool.h"
#include "platform/large_buffer.h"

namespace orva::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr size_t kHeaderLimit = 64 * 1024;
// A connection refused at the cap: the most of its request head read (and
// discarded) before the 503, and the longest wait for it.
constexpr size_t kRefusedHeadLimit = 16 * 1024;
constexpr std::chrono::seconds kRefusedHeadWait{2};
// After a reply that closes the connection the server stops sending and
// discards what the client still sends, until it ends its side or sends
// nothing for this long; closing on unread bytes would reset the connection
// and could cost the client the reply. What is discarded is held to the
// request size limit and the request deadline.
constexpr std::chrono::seconds kLingerTime{2};
constexpr size_t kReadChunk = 4096;
// A cancelled call's actions run again at this pace until its worker is
// done: one may have come before what it ends had started.
constexpr std::chrono::milliseconds kRecancel{250};
// How often the server looks whether it has been idle long enough to give
// freed memory back.
constexpr std::chrono::milliseconds kIdleCheck{500};
constexpr size_t kDrainChunk = 64 * 1024;

// The bytes of request bodies held at once, shared by all connections.
class BodyBudget {
 public:
  explicit BodyBudget(size_t limit) : limit_(limit) {}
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

// A request's share of the budget, given back on Reset.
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

enum class Route { kBin, kRodl, kDoc, kInvalid };

// The path without query, without leading "/", compared without regard to case.
Route RouteOf(std::string_view target, const std::string& dispatcher) {
  size_t q = target.find_first_of("?#");
  std::string_view path = target.substr(0, q);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (platform::SameText(path, dispatcher)) return Route::kBin;
  if (platform::SameText(path, "rodl") || platform::SameText(path, dispatcher + "/rodl"))
    return Route::kRodl;
  if (platform::SameText(path, "doc") ||
      (path.size() > 4 && platform::SameText(path.substr(0, 4), "doc/"))) {
    return Route::kDoc;
  }
  return Route::kInvalid;
}

}  // namespace

class HttpRpcServer::Impl {
 public:
  Impl(const HttpServerOptions& options, BinHandler& handler, const std::string& rodl,
       const std::string& doc)
      : options_(options),
        handler_(handler),
        rodl_(rodl),
        doc_(doc),
        budget_(options.max_request_memory),
        loops_(MakeLoops(options.io_threads)),
        acceptor_(loops_.front()->ioc),
        retry_(loops_.front()->ioc),
        idle_check_(loops_.front()->ioc),
        workers_({.max_threads = options.max_workers,
                  .idle_threads = options.idle_workers,
                  .start_thread = options.start_worker}) {}

  void Start() {
    tcp::endpoint ep(asio::ip::make_address(options_.address), options_.port);
    beast::error_code ec;
    acceptor_.open(ep.protocol(), ec);
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(ep, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      throw EHttpServerError("Could not listen on " + options_.address + ":" +
                             std::to_string(options_.port) + ": " + ec.message());
    }
    port_ = acceptor_.local_endpoint().port();
    Accept();
    CheckIdle();
    for (auto& loop : loops_) threads_.emplace_back([&ioc = loop->ioc] { ioc.run(); });
  }

  // False when requests still run after grace (see StopWithin).
  bool Stop(std::chrono::milliseconds grace) {
    stopping_ = true;
    asio::post(acceptor_.get_executor(), [this] {
      beast::error_code ec;
      acceptor_.close(ec);
      retry_.cancel();
      idle_check_.cancel();
    });
    // Running requests finish; their replies are still written.
    {
      std::unique_lock<std::mutex> lock(mu_);
      auto idle = [this] { return in_flight_ == 0; };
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
    workers_.Shutdown();
    return true;
  }

  uint16_t port() const { return port_; }
  size_t failed_accepts() const { return failed_accepts_; }

 private:
  class Session;
  friend class Session;

  void Accept();

  // Keeps a new session, idle until its first byte. At the cap the
  // longest-idle session makes room and is handed back in evicted (for the
  // caller to close); false when none is idle (the new one is not kept).
  bool Register(const std::shared_ptr<Session>& s, std::shared_ptr<Session>& evicted);
  void Unregister(const std::shared_ptr<Session>& s);
  // A session waits for a request (keeping its place when it already did),
  // or has received its first byte: false when it was evicted meanwhile.
  void MarkIdle(Session& s);
  bool MarkBusy(Session& s);
  void CloseIdleSessions();

  void BeginRequest() {
    std::lock_guard<std::mutex> lock(mu_);
    ++in_flight_;
  }
  void EndRequest() {
    std::lock_guard<std::mutex> lock(mu_);
    last_end_ = std::chrono::steady_clock::now();
    freed_since_idle_ = true;
    if (--in_flight_ == 0) idle_cv_.notify_all();
  }

  // On the first I/O thread, every kIdleCheck: after a while with no request
  // running, the memory the requests freed goes back to the system, so an
  // idle service does not keep what a burst of calls needed.
  void CheckIdle() {
    idle_check_.expires_after(kIdleCheck);
    idle_check_.async_wait([this](beast::error_code ec) {
      if (ec || stopping_) return;
      bool give_back = false;
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (in_flight_ == 0 && freed_since_idle_ &&
            std::chrono::steady_clock::now() - last_end_ >= options_.return_memory_after) {
          freed_since_idle_ = false;
          give_back = true;
        }
      }
      if (give_back) platform::ReturnFreedMemory();
      CheckIdle();
    });
  }

  HttpServerOptions options_;
  BinHandler& handler_;
  const std::string& rodl_;
  const std::string& doc_;
  // An I/O thread's own context. Each connection stays on one, so its steps
  // need no strand and no I/O thread wakes another to run them.
  struct Loop {
    asio::io_context ioc{1};
    asio::executor_work_guard<asio::io_context::executor_type> guard{asio::make_work_guard(ioc)};
    // A timer makes the context's reactor (its epoll and wake-up descriptors)
    // now; made lazily at the context's first accept, it would need
    // descriptors just when they may have run out.
    asio::steady_timer reactor_now{ioc};
  };
  static std::vector<std::unique_ptr<Loop>> MakeLoops(unsigned n) {
    std::vector<std::unique_ptr<Loop>> loops;
    for (unsigned i = 0; i < std::max(1u, n); ++i) loops.push_back(std::make_unique<Loop>());
    return loops;
  }

  BodyBudget budget_;  // before the contexts, whose handlers hold sessions
  std::vector<std::unique_ptr<Loop>> loops_;
  size_t next_loop_ = 0;  // the context of the next connection, on the acceptor's thread
  tcp::acceptor acceptor_;
  asio::steady_timer retry_;  // the next accept after a failed one
  asio::steady_timer idle_check_;
  std::chrono::milliseconds backoff_{0};
  std::vector<std::thread> threads_;
  WorkerPool workers_;
  std::atomic<bool> stopping_{false};
  uint16_t port_ = 0;
  std::atomic<size_t> failed_accepts_{0};

  std::mutex mu_;
  std::condition_variable idle_cv_;
  size_t in_flight_ = 0;
  std::chrono::steady_clock::time_point last_end_;
  bool freed_since_idle_ = false;  // a request ended since memory was last given back
  std::set<std::shared_ptr<Session>> sessions_;
  std::list<Session*> idle_;  // registered sessions waiting for a request, longest idle first
};

class HttpRpcServer::Impl::Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Impl& server, tcp::socket socket)
      : server_(server),
        stream_(std::move(socket)),
        refusal_timer_(stream_.get_executor()),
        recancel_timer_(stream_.get_executor()),
        lease_(server.budget_) {}

  void Run() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->Read(); });
  }

  // A connection above the cap: its request head is read (within a bound)
  // and answered 503, so that the client gets the whole reply.
  void RefuseBusy() {
    refused_ = true;
    asio::dispatch(stream_.get_executor(),
                   [self = shared_from_this()] { self->ReadRefusedHead(); });
  }

  // On the session's I/O thread: closes the connection unless a request is being
  // answered (that one closes after its reply, as the server is stopping).
  void CloseIfIdle() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      if (!self->busy_) self->Close();
    });
  }

  // Closed to make room for a new connection.
  void Evict() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] { self->Close(); });
  }

 private:
  friend class Impl;

  void Read() {
    if (server_.stopping_) return Close();
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(server_.options_.max_request_bytes);
    if (buffer_.size() > 0) {  // the next request came with the last one
      if (!server_.MarkBusy(*this)) return Close();
      return ReadHeader();
    }
    // Until its first byte the request is held to the idle deadline.
    server_.MarkIdle(*this);
    stream_.expires_after(server_.options_.idle_timeout);
    stream_.async_read_some(buffer_.prepare(kReadChunk),
                            [self = shared_from_this()](beast::error_code ec, size_t n) {
                              self->buffer_.commit(n);
                              if (ec) return self->OnReadError(ec);
                              if (!self->server_.MarkBusy(*self)) return self->Close();
                              self->ReadHeader();
                            });
  }

  void ReadHeader() {
    stream_.expires_after(server_.options_.read_timeout);
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, size_t) { self->OnHeader(ec); });
  }

  void OnHeader(beast::error_code ec) {
    if (ec) return OnReadError(ec);
    const auto& req = parser_->get();
    auto len = parser_->content_length();
    if (len && *len > server_.options_.max_request_bytes) return RefuseTooLarge();
    // The body is held whole: its length is taken from the budget before a
    // byte of it is read.
    if (len && !lease_.Grow(*len)) return RefuseNoMemory();
    auto expect = req[http::field::expect];
    if (platform::SameText(std::string_view(expect.data(), expect.size()), "100-continue")) {
      auto cont = std::make_shared<http::response<http::empty_body>>(http::status::continue_,
                                                                     req.version());
      http::async_write(stream_, *cont,
                        [self = shared_from_this(), cont](beast::error_code wec, size_t) {
                          if (wec) return self->Close();
                          self->ReadBody();
                        });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    if (parser_->is_done()) return OnRequest();
    http::async_read_some(stream_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code ec, size_t) {
                            if (ec) return self->OnReadError(ec);
                            if (!self->AccountChunkedBody()) return self->RefuseNoMemory();
                            self->ReadBody();
                          });
  }

  // A body without a length is taken from the budget as it grows.
  bool AccountChunkedBody() {
    if (parser_->content_length()) return true;
    const size_t held = parser_->get().body().capacity();
    return held <= lease_.bytes() || lease_.Grow(held - lease_.bytes());
  }

  void OnReadError(beast::error_code ec) {
    if (ec == http::error::body_limit) return RefuseTooLarge();
    if (ec == http::error::header_limit) {
      return Reply(431, "text/plain", "431 Request Header Fields Too Large", false);
    }
    if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
        ec == asio::error::operation_aborted) {
      return Close();
    }
    if (ec.category() == make_error_code(http::error::bad_target).category()) {
      return Reply(400, "text/plain", "400 Bad Request", false);
    }
    Close();
  }

  void RefuseTooLarge() {
    Reply(413, "text/plain",
          "413 Request Entity Too Large: the limit is " +
              std::to_string(server_.options_.max_request_bytes) + " bytes",
          false);
  }

  void RefuseNoMemory() {
    Reply(503, "text/plain",
          "503 Service Unavailable: the request bodies held at once would pass "
          "MaxRequestMemoryMB (" +
              std::to_string(server_.budget_.limit() >> 20) + " MB)",
          false);
  }

  void ReadRefusedHead() {
    parser_.emplace();
    parser_->header_limit(kRefusedHeadLimit);
    // The stream's own deadline would close the socket; this one only ends the read.
    stream_.expires_never();
    refusal_timer_.expires_after(kRefusedHeadWait);
    refusal_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->stream_.cancel();
    });
    http::async_read_header(
        stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
          self->refusal_timer_.cancel();
          if (ec == http::error::end_of_stream || ec == asio::error::connection_reset) {
            return self->Close();  // nobody left to answer
          }
          if (self->parser_->is_header_done()) self->version_ = self->parser_->get().version();
          self->Reply(503, "text/plain", "503 Service Unavailable: too many connections", false);
        });
  }

  void OnRequest() {
    http::request<http::string_body> req = parser_->release();
    parser_.reset();
    keep_alive_ = req.keep_alive();
    version_ = req.version();
    std::string_view target(req.target().data(), req.target().size());
    switch (RouteOf(target, server_.options_.dispatcher_path)) {
      case Route::kRodl:
        return Reply(200, "text/xml; charset=utf-8", server_.rodl_, keep_alive_);
      case Route::kDoc:
        return Reply(200, "text/html; charset=utf-8", server_.doc_, keep_alive_);
      case Route::kInvalid:
        return Reply(500, "text/html", "500 Invalid Path", keep_alive_);
      case Route::kBin:
        break;
    }
    busy_ = true;
    server_.BeginRequest();
    auto self = shared_from_this();
    auto call = std::make_shared<platform::CancelToken>(ClientName());
    std::string body = std::move(req.body());
    beast::error_code ec;
    const tcp::endpoint peer = stream_.socket().remote_endpoint(ec);
    std::string client = ec ? std::string() : peer.address().to_string();
    std::string refusal;
    bool queued = server_.workers_.Submit(
        [self, call, body = std::move(body), client = std::move(client)]() mutable {
          HttpReply r;
          {
            platform::CurrentCallScope scope(call);
            r = self->server_.handler_.HandleBin(std::move(body), client);
          }
          if (call->Cancelled() && self->server_.options_.on_abandoned) {
            self->server_.options_.on_abandoned(*call);
          }
          self->ReplyFromWorker(std::move(r));
        },
        &refusal);
    if (!queued) {
      server_.EndRequest();
      busy_ = false;
      Reply(503, "text/plain", "503 Service Unavailable: " + refusal, false);
      return;
    }
    call_ = std::move(call);
    WatchWhileBusy();
  }

  std::string ClientName() {
    beast::error_code ec;
    const tcp::endpoint peer = stream_.socket().remote_endpoint(ec);
    if (ec) return "a client whose address is gone";
    return peer.address().to_string() + ":" + std::to_string(peer.port());
  }

  // On the I/O thread while a worker answers: a client that closes or resets
  // its connection has gone, and its call is cancelled. What it sends
  // meanwhile (a next request) is kept for after the reply, up to a
  // request head's worth; the worker's writes (see ReplyFromWorker) go
  // straight to the socket alongside this wait.
  void WatchWhileBusy() {
    watching_ = true;
    stream_.socket().async_wait(tcp::socket::wait_read,
                                [self = shared_from_this(), watch = watch_](beast::error_code ec) {
                                  // A wait that ended after its request's reply is no longer asked
                                  // for.
                                  if (watch == self->watch_) self->OnWatched(ec);
                                });
  }

  void OnWatched(beast::error_code ec) {
    if (!watching_ || ec == asio::error::operation_aborted) return;
    if (!ec) {
      const size_t n = stream_.socket().read_some(buffer_.prepare(kReadChunk), ec);
      if (ec == asio::error::would_block || ec == asio::error::try_again) return WatchWhileBusy();
      if (!ec) {
        buffer_.commit(n);
        if (buffer_.size() < kHeaderLimit) return WatchWhileBusy();
        watching_ = false;  // the rest waits in the socket
        return;
      }
    }
    watching_ = false;
    Abandon();
  }

  void Abandon() {
    if (!call_) return;
    call_->Cancel();
    recancel_timer_.expires_after(kRecancel);
    recancel_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->Abandon();
    });
  }

  // On the I/O thread once the worker is done.
  void EndWatch() {
    ++watch_;
    call_.reset();
    recancel_timer_.cancel();
    if (!watching_) return;
    watching_ = false;
    beast::error_code ec;
    stream_.socket().cancel(ec);
  }

  // A reply and its serializer, kept together until the last byte is written.
  struct Outgoing {
    http::response<http::string_body> res;
    http::response_serializer<http::string_body> sr{res};
  };

  std::shared_ptr<Outgoing> MakeReply(unsigned status, const std::string& type, std::string body,
                                      bool keep_alive) {
    auto out = std::make_shared<Outgoing>();
    http::response<http::string_body>& res = out->res;
    res.result(static_cast<http::status>(status));
    res.version(version_ ? version_ : 11);
    res.set(http::field::server, "OrvaDataService");
    if (!type.empty()) res.set(http::field::content_type, type);
    res.keep_alive(keep_alive && !server_.stopping_);
    res.body() = std::move(body);
    res.prepare_payload();
    return out;
  }

  void Reply(unsigned status, const std::string& type, std::string body, bool keep_alive) {
    busy_ = true;
    lease_.Reset();  // the request body is gone by now
    WriteRest(MakeReply(status, type, std::move(body), keep_alive));
  }

  // On the session's I/O thread: what the socket has not yet taken of out.
  void WriteRest(std::shared_ptr<Outgoing> out) {
    stream_.expires_after(server_.options_.read_timeout);
    http::async_write(stream_, out->sr,
                      [self = shared_from_this(), out](beast::error_code ec, size_t) {
                        self->AfterReply(ec, out->res.keep_alive());
                      });
  }

  void AfterReply(beast::error_code ec, bool keep_alive) {
    busy_ = false;
    if (ec) return Close();
    if (!keep_alive) return Linger();
    Read();
  }

  // On the worker that answered the request. Until the I/O thread takes over
  // below, the request holds the session (busy_: nothing else uses its
  // socket), so what the socket takes at once is written from here: a small
  // reply leaves without waiting for an I/O thread to wake. The rest of a
  // large one, and the next read, go on on the session's I/O thread.
  void ReplyFromWorker(HttpReply r) {
    lease_.Reset();
    std::shared_ptr<Outgoing> out =
        MakeReply(r.status, r.content_type, std::move(r.body), keep_alive_);
    beast::error_code ec = WriteWithoutWaiting(out->sr);
    asio::post(stream_.get_executor(), [self = shared_from_this(), out, ec]() mutable {
      self->EndWatch();
      if (ec || out->sr.is_done()) {
        self->AfterReply(ec, out->res.keep_alive());
      } else {
        self->WriteRest(std::move(out));
      }
      self->server_.EndRequest();
    });
  }

  // Writes until done or the socket is full (non-blocking, see Accept).
  beast::error_code WriteWithoutWaiting(http::response_serializer<http::string_body>& sr) {
    beast::error_code ec;
    while (!sr.is_done()) {
      size_t n = 0;
      sr.next(ec, [&](beast::error_code& wec, const auto& buffers) {
        n = stream_.socket().write_some(buffers, wec);
      });
      if (ec == asio::error::would_block || ec == asio::error::try_again) return {};
      if (ec) return ec;
      sr.consume(n);
    }
    return ec;
  }

  // Ends the sending side and discards what still comes until the client
  // ends its side, then closes.
  void Linger() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return Close();
    linger_end_ = std::chrono::steady_clock::now() + server_.options_.read_timeout;
    drained_ = 0;
    Drain();
  }

  void Drain() {
    buffer_.clear();
    stream_.expires_at(std::min(std::chrono::steady_clock::now() + kLingerTime, linger_end_));
    stream_.async_read_some(buffer_.prepare(kDrainChunk),
                            [self = shared_from_this()](beast::error_code ec, size_t n) {
                              self->drained_ += n;
                              if (ec || self->drained_ > self->server_.options_.max_request_bytes) {
                                return self->Close();
                              }
                              self->Drain();
                            });
  }

  void Close() {
    if (closed_) return;
    closed_ = true;
    lease_.Reset();
    refusal_timer_.cancel();
    recancel_timer_.cancel();
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.close();
    if (!refused_) server_.Unregister(shared_from_this());
  }

  Impl& server_;
  beast::tcp_stream stream_;
  asio::steady_timer refusal_timer_;
  asio::steady_timer recancel_timer_;  // Abandon's next run
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  BodyLease lease_;
  std::chrono::steady_clock::time_point linger_end_;
  size_t drained_ = 0;
  unsigned version_ = 11;
  bool keep_alive_ = false;
  bool busy_ = false;
  bool closed_ = false;
  // While a worker answers: its call, and whether the socket is watched.
  std::shared_ptr<platform::CancelToken> call_;
  bool watching_ = false;
  unsigned watch_ = 0;    // which request's watch is current
  bool refused_ = false;  // above the cap: never registered
  // Guarded by the server's mu_.
  bool idle_ = false;
  bool evicted_ = false;
  std::list<Session*>::iterator idle_pos_;
};

bool HttpRpcServer::Impl::Register(const std::shared_ptr<Session>& s,
                                   std::shared_ptr<Session>& evicted) {
  std::lock_guard<std::mutex> lock(mu_);
  if (sessions_.size() >= options_.max_connections) {
    if (idle_.empty()) return false;
    Session* oldest = idle_.front();
    idle_.pop_front();
    oldest->idle_ = false;
    oldest->evicted_ = true;
    evicted = oldest->shared_from_this();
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
  sessions_.erase(s);
}

void HttpRpcServer::Impl::MarkIdle(Session& s) {
  std::lock_guard<std::mutex> lock(mu_);
  if (s.idle_ || s.evicted_) return;
  s.idle_pos_ = idle_.insert(idle_.end(), &s);
  s.idle_ = true;
}

bool HttpRpcServer::Impl::MarkBusy(Session& s) {
  std::lock_guard<std::mutex> lock(mu_);
  if (s.evicted_) return false;
  if (s.idle_) idle_.erase(s.idle_pos_);
  s.idle_ = false;
  return true;
}

void HttpRpcServer::Impl::Accept() {
  asio::io_context& loop = loops_[next_loop_++ % loops_.size()]->ioc;
  acceptor_.async_accept(loop, [this](beast::error_code ec, tcp::socket s) {
    if (stopping_ || ec == asio::error::operation_aborted) return;  // closed by Stop
    if (ec) {
      // Out of descriptors or memory, or a connection gone before it was
      // taken: accepting goes on after a pause that grows to a second, so
      // the server serves again once descriptors come free.
      ++failed_accepts_;
      constexpr std::chrono::milliseconds kFirst{20}, kLongest{1000};
      backoff_ = std::clamp(backoff_ * 2, kFirst, kLongest);
      retry_.expires_after(backoff_);
      retry_.async_wait([this](beast::error_code wec) {
        if (!wec && !stopping_) Accept();
      });
      return;
    }
    backoff_ = std::chrono::milliseconds(0);
    beast::error_code nd;
    s.set_option(tcp::no_delay(true), nd);  // replies are small and go out at once
    // Writes from a worker must never wait on a full socket; the
    // asynchronous operations are not affected.
    s.non_blocking(true, nd);
    auto session = std::make_shared<Session>(*this, std::move(s));
    std::shared_ptr<Session> evicted;
    if (Register(session, evicted)) {
      if (evicted) evicted->Evict();
      session->Run();
    } else {
      session->RefuseBusy();
    }
    Accept();
  });
}

void HttpRpcServer::Impl::CloseIdleSessions() {
  std::vector<std::shared_ptr<Session>> sessions;
  {
    std::lock_guard<std::mutex> lock(mu_);
    sessions.assign(sessions_.begin(), sessions_.end());
  }
  for (auto& s : sessions) s->CloseIfIdle();
}

HttpRpcServer::HttpRpcServer(HttpServerOptions options, BinHandler& handler, std::string rodl,
                             std::string doc)
    : options_(std::move(options)),
      handler_(handler),
      rodl_(std::move(rodl)),
      doc_(std::move(doc)) {}

HttpRpcServer::~HttpRpcServer() {
  Stop();
}

void HttpRpcServer::Start() {
  std::lock_guard<std::mutex> lock(mu_);
  if (impl_) return;
  auto impl = std::make_unique<Impl>(options_, handler_, rodl_, doc_);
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

void HttpRpcServer::set_limits(size_t max_request_bytes, std::chrono::milliseconds read_timeout) {
  std::lock_guard<std::mutex> lock(mu_);
  options_.max_request_bytes = max_request_bytes;
  options_.read_timeout = read_timeout;
}

size_t HttpRpcServer::failed_accepts() const {
  std::lock_guard<std::mutex> lock(mu_);
  return impl_ ? impl_->failed_accepts() : 0;
}

uint16_t HttpRpcServer::port() const {
  std::lock_guard<std::mutex> lock(mu_);
  return impl_ ? impl_->port() : options_.port;
}

}  // namespace orva::http
