// Tests: what only a test does to a running server.
#ifndef ORVA_PLATFORM_HTTP_HTTP_SERVER_PEER_FOR_TESTS_H_
#define ORVA_PLATFORM_HTTP_HTTP_SERVER_PEER_FOR_TESTS_H_

#include <functional>
#include <utility>

#include "platform/http/http_server.h"
#include "platform/http/http_server_impl.h"

namespace orva::http::testing {

class HttpServerPeer {
 public:
  // Runs work once on each I/O thread of the started server, as a handler
  // of its loop.
  static void PostToIoThreads(HttpRpcServer& server, const std::function<void()>& work) {
    for (auto& loop : server.impl_->loops_) boost::asio::post(loop->ioc, work);
  }
};

}  // namespace orva::http::testing

#endif  // ORVA_PLATFORM_HTTP_HTTP_SERVER_PEER_FOR_TESTS_H_
