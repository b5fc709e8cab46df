#include "platform/http/http_server.h"

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "platform/http/worker_pool.h"
#include "platform/ansi.h"

namespace orva::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr size_t kHeaderLimit = 64 * 1024;

enum class Route { kBin, kRodl, kDoc, kInvalid };

// The path without query, without leading "/", compared without regard to case.
Route RouteOf(std::string_view target, const std::string& dispatcher) {
  size_t q = target.find_first_of("?#");
  std::string_view path = target.substr(0, q);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (platform::SameText(path, dispatcher)) return Route::kBin;
  if (platform::SameText(path, "rodl") || platform::SameText(path, dispatcher + "/rodl")) return Route::kRodl;
  if (platform::SameText(path, "doc") || (path.size() > 4 && platform::SameText(path.substr(0, 4), "doc/"))) {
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
        acceptor_(ioc_),
        guard_(asio::make_work_guard(ioc_)),
        workers_(options.max_workers) {}

  void Start() {
    tcp::endpoint ep(asio::ip::make_address(options_.address), options_.port);
    beast::error_code ec;
    acceptor_.open(ep.protocol(), ec);
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(ep, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      throw std::runtime_error("Could not listen on " + options_.address + ":" +
                               std::to_string(options_.port) + ": " + ec.message());
    }
    port_ = acceptor_.local_endpoint().port();
    Accept();
    unsigned n = options_.io_threads < 1 ? 1 : options_.io_threads;
    for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { ioc_.run(); });
  }

  void Stop() {
    stopping_ = true;
    asio::post(ioc_, [this] {
      beast::error_code ec;
      acceptor_.close(ec);
    });
    // Running requests finish; their replies are still written.
    {
      std::unique_lock<std::mutex> lock(mu_);
      idle_cv_.wait(lock, [this] { return in_flight_ == 0; });
    }
    CloseIdleSessions();
    guard_.reset();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    workers_.Shutdown();
  }

  uint16_t port() const { return port_; }

 private:
  class Session;
  friend class Session;

  void Accept();

  void Register(const std::shared_ptr<Session>& s) {
    std::lock_guard<std::mutex> lock(mu_);
    sessions_.insert(s);
  }
  void Unregister(const std::shared_ptr<Session>& s) {
    std::lock_guard<std::mutex> lock(mu_);
    sessions_.erase(s);
  }
  void CloseIdleSessions();

  void BeginRequest() {
    std::lock_guard<std::mutex> lock(mu_);
    ++in_flight_;
  }
  void EndRequest() {
    std::lock_guard<std::mutex> lock(mu_);
    if (--in_flight_ == 0) idle_cv_.notify_all();
  }

  HttpServerOptions options_;
  BinHandler& handler_;
  const std::string& rodl_;
  const std::string& doc_;
  asio::io_context ioc_;
  tcp::acceptor acceptor_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
  WorkerPool workers_;
  std::atomic<bool> stopping_{false};
  uint16_t port_ = 0;

  std::mutex mu_;
  std::condition_variable idle_cv_;
  size_t in_flight_ = 0;
  std::set<std::shared_ptr<Session>> sessions_;
};

class HttpRpcServer::Impl::Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Impl& server, tcp::socket socket) : server_(server), stream_(std::move(socket)) {}

  void Run() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->Read(); });
  }

  // On the session's strand: closes the connection unless a request is being
  // answered (that one closes after its reply, as the server is stopping).
  void CloseIfIdle() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      if (!self->busy_) self->Close();
    });
  }

 private:
  void Read() {
    if (server_.stopping_) return Close();
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(server_.options_.max_request_bytes);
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
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, size_t) {
                       if (ec) return self->OnReadError(ec);
                       self->OnRequest();
                     });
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
    std::string body = std::move(req.body());
    bool queued = server_.workers_.Submit([self, body = std::move(body)]() mutable {
      HttpReply r = self->server_.handler_.HandleBin(std::move(body));
      asio::post(self->stream_.get_executor(), [self, r = std::move(r)]() mutable {
        self->Reply(r.status, r.content_type, std::move(r.body), self->keep_alive_);
        self->server_.EndRequest();
      });
    });
    if (!queued) {
      server_.EndRequest();
      busy_ = false;
      Close();
    }
  }

  void Reply(unsigned status, const std::string& type, std::string body, bool keep_alive) {
    busy_ = true;
    auto res = std::make_shared<http::response<http::string_body>>(
        static_cast<http::status>(status), version_ ? version_ : 11);
    res->set(http::field::server, "OrvaDataService");
    if (!type.empty()) res->set(http::field::content_type, type);
    res->keep_alive(keep_alive && !server_.stopping_);
    res->body() = std::move(body);
    res->prepare_payload();
    stream_.expires_after(server_.options_.read_timeout);
    http::async_write(stream_, *res,
                      [self = shared_from_this(), res](beast::error_code ec, size_t) {
                        self->busy_ = false;
                        if (ec || !res->keep_alive()) return self->Close();
                        self->Read();
                      });
  }

  void Close() {
    if (closed_) return;
    closed_ = true;
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.close();
    server_.Unregister(shared_from_this());
  }

  Impl& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  unsigned version_ = 11;
  bool keep_alive_ = false;
  bool busy_ = false;
  bool closed_ = false;
};

void HttpRpcServer::Impl::Accept() {
  acceptor_.async_accept(asio::make_strand(ioc_), [this](beast::error_code ec, tcp::socket s) {
    if (ec) return;  // closed by Stop
    if (stopping_) return;
    beast::error_code nd;
    s.set_option(tcp::no_delay(true), nd);  // replies are small and go out at once
    auto session = std::make_shared<Session>(*this, std::move(s));
    Register(session);
    session->Run();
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
  std::lock_guard<std::mutex> lock(mu_);
  if (!impl_) return;
  impl_->Stop();
  impl_.reset();
}

bool HttpRpcServer::active() const {
  std::lock_guard<std::mutex> lock(mu_);
  return impl_ != nullptr;
}

void HttpRpcServer::set_port(uint16_t port) {
  std::lock_guard<std::mutex> lock(mu_);
  options_.port = port;
}

void HttpRpcServer::set_limits(size_t max_request_bytes, std::chrono::milliseconds read_timeout) {
  std::lock_guard<std::mutex> lock(mu_);
  options_.max_request_bytes = max_request_bytes;
  options_.read_timeout = read_timeout;
}

uint16_t HttpRpcServer::port() const {
  std::lock_guard<std::mutex> lock(mu_);
  return impl_ ? impl_->port() : options_.port;
}

}  // namespace orva::http
