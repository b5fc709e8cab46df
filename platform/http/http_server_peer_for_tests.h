// Tests: what only a test does to a running server.
#ifndef ORVA_PLATFORM_HTTP_HTTP_SERVER_PEER_FOR_TESTS_H_
#define ORVA_PLATFORM_HTTP_HTTP_SERVER_PEER_FOR_TESTS_H_

#include <cstddef>
#include <functional>
#include <mutex>
#include <utility>

#include "platform/http/http_server.h"
#include "platform/http/http_server_impl.h"
#include "platform/http/http_session.h"

namespace orva::http::testing {

class HttpServerPeer {
 public:
  // Runs work once on each I/O thread of the started server, as a handler
  // of its loop.
  static void PostToIoThreads(HttpRpcServer& server, const std::function<void()>& work) {
    for (auto& loop : server.impl_->loops_) boost::asio::post(loop->ioc, work);
  }
  // The connections counted as reading a request (its first byte came).
  static size_t ReadingRequests(HttpRpcServer& server) {
    HttpRpcServer::Impl& impl = *server.impl_;
    std::lock_guard<std::mutex> lock(impl.mu_);
    size_t n = 0;
    for (const auto& s : impl.sessions_) n += s->request_since_.load() != 0 ? 1 : 0;
    return n;
  }
};

}  // namespace orva::http::testing

#endif  // ORVA_PLATFORM_HTTP_HTTP_SERVER_PEER_FOR_TESTS_H_
