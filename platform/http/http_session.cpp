#include "platform/http/http_session.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/concurrency/call_context.h"
#include "platform/concurrency/handled_exception.h"
#include "platform/http/request_limits.h"
#include "platform/text/ansi.h"

namespace orva::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// A connection turned away at the cap: the most of what it has sent already
// that is discarded before its socket closes.
constexpr size_t kTurnedAwayDiscard = 64 * 1024;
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
constexpr size_t kDrainChunk = 64 * 1024;
// The most one read of the body adds beyond what is buffered already.
constexpr size_t kBodyReadAhead = 64 * 1024;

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

HttpRpcServer::Impl::Session::Session(Impl& server, tcp::socket socket, Loop& loop)
    : server_(server),
      loop_(loop),
      stream_(std::move(socket)),
      recancel_timer_(stream_.get_executor()),
      lease_(server.budget()) {
  fd_ = stream_.socket().native_handle();
}

bool HttpRpcServer::Impl::Session::HasUnreadBytes() const {
  int n = 0;
  return ioctl(fd_, FIONREAD, &n) == 0 && n > 0;
}

void HttpRpcServer::Impl::Session::Run() {
  asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->Read(); });
}

void HttpRpcServer::Impl::Session::TurnAway() {
  // What has arrived is discarded without waiting for more: a socket closed
  // on unread bytes resets the connection, which could cost the client the
  // reply. The socket is non-blocking (see Accept); a fresh one takes the
  // short reply whole.
  tcp::socket& s = stream_.socket();
  beast::error_code ec;
  std::string discard(kReadChunk, '\0');
  for (size_t read = 0; read < kTurnedAwayDiscard && !ec;) {
    read += s.read_some(asio::buffer(discard), ec);
  }
  WriteWithoutWaiting(
      MakeReply(503, "text/plain", "503 Service Unavailable: too many connections", false)->sr);
  s.shutdown(tcp::socket::shutdown_send, ec);
  // What still comes (a body sent after its head) is read and dropped a
  // while, as after any reply that closes: a close on unread bytes resets.
  if (ec || !server_.KeepClosing(shared_from_this())) {
    s.close(ec);
    return;
  }
  asio::dispatch(stream_.get_executor(), [self = shared_from_this()] {
    self->linger_end_ = std::chrono::steady_clock::now() + kLingerTime;
    self->drained_ = 0;
    self->Drain();
  });
}

void HttpRpcServer::Impl::Session::CloseIfIdle() {
  asio::post(stream_.get_executor(), [self = shared_from_this()] {
    if (!self->busy_) self->Close();
  });
}

void HttpRpcServer::Impl::Session::Evict() {
  asio::post(stream_.get_executor(), [self = shared_from_this()] {
    if (!self->busy_) self->Close();
  });
}

void HttpRpcServer::Impl::Session::Read() {
  if (server_.stopping()) return Close();
  parser_.emplace();
  parser_->header_limit(kRequestHeadLimit);
  parser_->body_limit(server_.options().max_request_bytes);
  if (buffer_.size() > 0) {  // the next request came with the last one
    if (!server_.MarkBusy(*this)) return Close();
    return ReadHeader();
  }
  // Until its first byte the request is held to the idle deadline.
  if (!server_.MarkIdle(*this)) return Close();
  stream_.expires_after(server_.options().idle_timeout);
  stream_.async_read_some(buffer_.prepare(kReadChunk),
                          [self = shared_from_this()](beast::error_code ec, size_t n) {
                            self->buffer_.commit(n);
                            if (ec) return self->OnReadError(ec);
                            if (!self->server_.MarkBusy(*self)) return self->Close();
                            self->ReadHeader();
                          });
}

void HttpRpcServer::Impl::Session::ReadHeader() {
  stream_.expires_after(server_.options().read_timeout);
  http::async_read_header(
      stream_, buffer_, *parser_,
      [self = shared_from_this()](beast::error_code ec, size_t) { self->OnHeader(ec); });
}

void HttpRpcServer::Impl::Session::OnHeader(beast::error_code ec) {
  if (ec) return OnReadError(ec);
  const auto& req = parser_->get();
  auto len = parser_->content_length();
  if (len && *len > server_.options().max_request_bytes) return RefuseTooLarge();
  // The body is taken from the budget as it arrives (ReadBody), not on the
  // length claimed: a head alone holds nothing.
  auto expect = req[http::field::expect];
  if (platform::SameText(std::string_view(expect.data(), expect.size()), "100-continue")) {
    auto cont =
        std::make_shared<http::response<http::empty_body>>(http::status::continue_, req.version());
    http::async_write(stream_, *cont,
                      [self = shared_from_this(), cont](beast::error_code wec, size_t) {
                        if (wec) return self->Close();
                        self->ReadBody();
                      });
    return;
  }
  ReadBody();
}

void HttpRpcServer::Impl::Session::ReadBody() {
  if (parser_->is_done()) return OnRequest();
  if (!ReserveBody()) return RefuseNoMemory();
  http::async_read_some(stream_, buffer_, *parser_,
                        [self = shared_from_this()](beast::error_code ec, size_t) {
                          if (ec) return self->OnReadError(ec);
                          if (!self->AccountBody()) return self->RefuseNoMemory();
                          self->ReadBody();
                        });
}

bool HttpRpcServer::Impl::Session::ReserveBody() {
  std::string& body = parser_->get().body();
  const auto len = parser_->content_length();
  size_t need = body.size() + buffer_.size() + kBodyReadAhead;
  if (len) need = std::min<size_t>(need, static_cast<size_t>(*len));
  if (need <= body.capacity()) return true;
  // By half again at least, so that a large body is copied a few times only;
  // never beyond the length claimed.
  size_t room = std::max(need, body.capacity() + body.capacity() / 2);
  if (len) room = std::min<size_t>(room, static_cast<size_t>(*len));
  if (room > lease_.bytes() && !lease_.Grow(room - lease_.bytes())) return false;
  // A fresh string gets exactly the room asked for, where reserve may double.
  std::string grown;
  grown.reserve(room);
  grown.append(body);
  body.swap(grown);
  return AccountBody();
}

bool HttpRpcServer::Impl::Session::AccountBody() {
  const size_t held = parser_->get().body().capacity();
  return held <= lease_.bytes() || lease_.Grow(held - lease_.bytes());
}

void HttpRpcServer::Impl::Session::OnReadError(beast::error_code ec) {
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

void HttpRpcServer::Impl::Session::RefuseTooLarge() {
  Reply(413, "text/plain",
        "413 Request Entity Too Large: the limit is " +
            std::to_string(server_.options().max_request_bytes) + " bytes",
        false);
}

void HttpRpcServer::Impl::Session::RefuseNoMemory() {
  Reply(503, "text/plain",
        "503 Service Unavailable: the request bodies held at once would pass "
        "MaxRequestMemoryMB (" +
            std::to_string(server_.budget().limit() >> 20) + " MB)",
        false);
}

void HttpRpcServer::Impl::Session::OnRequest() {
  request_since_.store(0, std::memory_order_relaxed);  // whole: no slow request
  http::request<ArrivingStringBody> req = parser_->release();
  parser_.reset();
  keep_alive_ = req.keep_alive();
  version_ = req.version();
  std::string_view target(req.target().data(), req.target().size());
  switch (RouteOf(target, server_.options().dispatcher_path)) {
    case Route::kRodl:
      return Reply(200, "text/xml; charset=utf-8", server_.rodl(), keep_alive_);
    case Route::kDoc:
      return Reply(200, "text/html; charset=utf-8", server_.doc(), keep_alive_);
    case Route::kInvalid:
      return Reply(500, "text/html", "500 Invalid Path", keep_alive_);
    case Route::kBin:
      break;
  }
  busy_ = true;
  std::string body = std::move(req.body());
  running_ = server_.BeginRequest(body.size());
  running_set_ = true;
  reply_started_ = false;
  std::shared_ptr<platform::CancelToken> call;
  std::string refusal;
  bool queued = false;
  try {
    auto self = shared_from_this();
    LearnPeer();
    call = std::make_shared<platform::CancelToken>(
        peer_name_.empty() ? std::string("a client whose address is gone") : peer_name_,
        server_.env());
    // Set before the capture is seen: the worker the loop may be lent to
    // reads it.
    const bool home = Impl::HomeLoop() == &loop_;
    if (home) call_ = call;
    if (home && server_.Capture(loop_, self)) {
      // Watched only once the loop is lent (WatchIfAnswering): a short call
      // is over before a client's going could change anything.
      captured_ = true;
      try {
        Answer(call, std::move(body), peer_address_);
      } catch (...) {
        FailFromWorker(*call, platform::HandledExceptionText());
      }
      return;
    }
    std::string client = peer_address_;
    queued = server_.workers().Submit(
        [self, call, body = std::move(body), client = std::move(client)]() mutable {
          self->Answer(call, std::move(body), client);
        },
        [self, call](const std::string& what) { self->FailFromWorker(*call, what); }, &refusal);
  } catch (...) {
    // Memory ran out, or a thread starter raised what it must not: refused
    // as when no worker starts, so that the request ends here and the I/O
    // thread goes on.
    refusal = platform::HandledExceptionText();
  }
  if (!queued) {
    call_.reset();
    EndRunning(0);
    busy_ = false;
    Reply(503, "text/plain", "503 Service Unavailable: " + refusal, false);
    return;
  }
  call_ = std::move(call);
  WatchWhileBusy();
}

template <class Then>
void HttpRpcServer::Impl::Session::Continue(Then then) {
  if (captured_) {
    // What goes on runs here once the loop is this thread's again: the
    // worker it was lent to would take the client's next request, and
    // start a thread for it, while this one stands idle.
    captured_ = false;
    if (!server_.Release(loop_)) server_.TakeBack(loop_);
    return then();
  }
  asio::post(stream_.get_executor(), std::move(then));
}

void HttpRpcServer::Impl::Session::WatchIfAnswering() {
  if (call_ && !watching_ && !closed_) WatchWhileBusy();
}

void HttpRpcServer::Impl::Session::LearnPeer() {
  if (!peer_name_.empty()) return;
  beast::error_code ec;
  const tcp::endpoint peer = stream_.socket().remote_endpoint(ec);
  if (ec) return;
  peer_address_ = peer.address().to_string();
  peer_name_ = peer_address_ + ":" + std::to_string(peer.port());
}

void HttpRpcServer::Impl::Session::Answer(const std::shared_ptr<platform::CancelToken>& call,
                                          std::string body, const std::string& client) {
  HttpReply r;
  try {
    platform::CallScope scope({.cancel = call, .env = &server_.env()});
    RequestMemoryScope memory(server_.budget());
    r = server_.handler().HandleBin(std::move(body), client);
  } catch (...) {
    // The handler must not raise; one that does fails its call, not the process.
    ReportFailure(*call, platform::HandledExceptionText());
    r = HttpReply{500, "text/plain", "500 Internal Server Error"};
  }
  if (call->Cancelled() && server_.options().on_abandoned) {
    try {
      server_.options().on_abandoned(*call);
    } catch (...) {
      ReportFailure(*call, platform::HandledExceptionText());
    }
  }
  // What this lets out (no reply could be made) goes to FailFromWorker.
  ReplyFromWorker(std::move(r));
}

void HttpRpcServer::Impl::Session::FailFromWorker(const platform::CancelToken& call,
                                                  const std::string& what) {
  ReportFailure(call, what);
  try {
    Continue([self = shared_from_this()] {
      self->EndWatch();
      if (self->reply_started_) {
        // Part of the reply is out: only closing tells the client.
        self->busy_ = false;
        self->Close();
      } else {
        self->Reply(500, "text/plain", "500 Internal Server Error", false);
      }
      self->EndRunning(0);
    });
  } catch (...) {
    // Not even that could be queued (memory ran out): the request ends here,
    // or a stop would wait for it, and its socket is closed, which ends the
    // I/O thread's watch; the session is left to the server's end.
    worker_closed_ = true;
    EndRunning(0);
    std::lock_guard<std::mutex> lock(socket_mu_);
    beast::error_code ec;
    stream_.socket().close(ec);
  }
}

void HttpRpcServer::Impl::Session::EndRunning(size_t reply_bytes) {
  if (running_set_.exchange(false)) server_.EndRequest(running_, reply_bytes);
}

void HttpRpcServer::Impl::Session::ReportFailure(const platform::CancelToken& call,
                                                 const std::string& what) {
  if (!server_.options().on_failed) return;
  try {
    server_.options().on_failed(call, what);
  } catch (...) {
    // on_failed must not raise; the report has nowhere else to go.
  }
}

// On the I/O thread while a worker answers: a client that closes or resets
// its connection has gone, and its call is cancelled. What it sends
// meanwhile (a next request) is kept for after the reply, up to a request
// head's worth.
void HttpRpcServer::Impl::Session::WatchWhileBusy() {
  watching_ = true;
  std::lock_guard<std::mutex> lock(socket_mu_);
  stream_.socket().async_wait(tcp::socket::wait_read,
                              [self = shared_from_this(), watch = watch_](beast::error_code ec) {
                                // A wait that ended after its request's reply is
                                // no longer asked for.
                                if (watch == self->watch_) self->OnWatched(ec);
                              });
}

void HttpRpcServer::Impl::Session::OnWatched(beast::error_code ec) {
  if (!watching_ || ec == asio::error::operation_aborted) return;
  if (!ec) {
    size_t n = 0;
    {
      std::lock_guard<std::mutex> lock(socket_mu_);
      n = stream_.socket().read_some(buffer_.prepare(kReadChunk), ec);
    }
    if (ec == asio::error::would_block || ec == asio::error::try_again) return WatchWhileBusy();
    if (!ec) {
      buffer_.commit(n);
      if (buffer_.size() < kRequestHeadLimit) return WatchWhileBusy();
      watching_ = false;  // the rest waits in the socket
      return;
    }
  }
  watching_ = false;
  Abandon();
}

void HttpRpcServer::Impl::Session::Abandon() {
  if (!call_ || worker_closed_) return;
  call_->Cancel();
  recancel_timer_.expires_after(kRecancel);
  recancel_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (!ec) self->Abandon();
  });
}

// On the I/O thread once the worker is done with the socket.
void HttpRpcServer::Impl::Session::EndWatch() {
  ++watch_;
  call_.reset();
  recancel_timer_.cancel();
  if (!watching_) return;
  watching_ = false;
  beast::error_code ec;
  stream_.socket().cancel(ec);
}

auto HttpRpcServer::Impl::Session::MakeReply(unsigned status, const std::string& type,
                                             std::string body, bool keep_alive)
    -> std::shared_ptr<Outgoing> {
  auto out = std::make_shared<Outgoing>();
  http::response<http::string_body>& res = out->res;
  res.result(static_cast<http::status>(status));
  res.version(version_ ? version_ : 11);
  res.set(http::field::server, "OrvaDataService");
  if (!type.empty()) res.set(http::field::content_type, type);
  res.keep_alive(keep_alive && !server_.stopping());
  res.body() = std::move(body);
  res.prepare_payload();
  return out;
}

void HttpRpcServer::Impl::Session::Reply(unsigned status, const std::string& type, std::string body,
                                         bool keep_alive) {
  busy_ = true;
  lease_.Reset();  // the request body is gone by now
  WriteRest(MakeReply(status, type, std::move(body), keep_alive));
}

// On the session's I/O thread: what the socket has not yet taken of out.
void HttpRpcServer::Impl::Session::WriteRest(std::shared_ptr<Outgoing> out) {
  stream_.expires_after(server_.options().read_timeout);
  http::async_write(stream_, out->sr,
                    [self = shared_from_this(), out](beast::error_code ec, size_t) {
                      self->AfterReply(ec, out->res.keep_alive());
                    });
}

void HttpRpcServer::Impl::Session::AfterReply(beast::error_code ec, bool keep_alive) {
  busy_ = false;
  if (ec) return Close();
  if (!keep_alive) return Linger();
  Read();
}

// On the worker that answered the request. Until the I/O thread takes over
// below, the request holds the session (busy_: the I/O thread only watches
// the socket), so what the socket takes at once is written from here: a
// small reply leaves without waiting for an I/O thread to wake. The rest of
// a large one, and the next read, go on on the session's I/O thread.
void HttpRpcServer::Impl::Session::ReplyFromWorker(HttpReply r) {
  lease_.Reset();
  const size_t reply_bytes = r.body.size();
  std::shared_ptr<Outgoing> out =
      MakeReply(r.status, r.content_type, std::move(r.body), keep_alive_);
  reply_started_ = true;
  // Nothing left here blocks: the worker counts as free from now, so that
  // the client's next request, which may come before the worker is back in
  // its pool, waits for it rather than starting a thread.
  platform::WorkerPool::TaskEnding();
  beast::error_code ec = WriteWithoutWaiting(out->sr);
  Continue([self = shared_from_this(), out, ec, reply_bytes]() mutable {
    self->EndWatch();
    if (ec || out->sr.is_done()) {
      self->AfterReply(ec, out->res.keep_alive());
    } else {
      self->WriteRest(std::move(out));
    }
    self->EndRunning(reply_bytes);
  });
}

beast::error_code HttpRpcServer::Impl::Session::WriteWithoutWaiting(Serializer& sr) {
  beast::error_code ec;
  std::lock_guard<std::mutex> lock(socket_mu_);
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

// Ends the sending side and discards what still comes until the client ends
// its side, then closes.
void HttpRpcServer::Impl::Session::Linger() {
  beast::error_code ec;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  if (ec) return Close();
  linger_end_ = std::chrono::steady_clock::now() + server_.options().read_timeout;
  drained_ = 0;
  Drain();
}

void HttpRpcServer::Impl::Session::Drain() {
  buffer_.clear();
  stream_.expires_at(std::min(std::chrono::steady_clock::now() + kLingerTime, linger_end_));
  stream_.async_read_some(buffer_.prepare(kDrainChunk),
                          [self = shared_from_this()](beast::error_code ec, size_t n) {
                            self->drained_ += n;
                            if (ec || self->drained_ > self->server_.options().max_request_bytes) {
                              return self->Close();
                            }
                            self->Drain();
                          });
}

void HttpRpcServer::Impl::Session::Close() {
  if (closed_) return;
  closed_ = true;
  lease_.Reset();
  recancel_timer_.cancel();
  beast::error_code ec;
  stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
  stream_.close();
  server_.Unregister(shared_from_this());
}

}  // namespace orva::http
