// The HTTP server of the data service: the dispatcher path ("Bin") for RPC
// messages, "/rodl" and "<dispatcher path>/rodl" for the description document,
// "/doc" for the information page, "500 Invalid Path" for anything else.
//
// Connections are read and written asynchronously with time-outs; no
// request waits on another's work. While a request runs, its connection is
// watched: a client that closes or resets it has gone, and the call is
// cancelled.
//
// Threads:
// - HttpRpcServer's members may be called from any thread, also at once,
//   but not from a BinHandler's call or a callback of the options: Stop and
//   StopWithin wait for the requests running, and so for the caller.
// - io_threads I/O threads run the connections. Each connection stays on
//   the loop it was given when accepted: its reads, its writes past what
//   the socket takes at once, its time-outs and its watch run there, one at
//   a time, with no strand.
// - A request on the dispatcher path (HandleBin, then on_abandoned or
//   on_failed) runs on the I/O thread that read it when a worker of the pool
//   is free for every loop doing so: a short call then costs no hand-off to
//   another thread and back. Should the call last (a millisecond or two), the
//   hand-over thread lends the loop to that free worker, which runs the
//   loop's other connections and watches the call's, until the call ends
//   and its thread takes the loop back. Otherwise the request runs on a
//   worker of the pool, which writes what the socket takes of the reply at
//   once and hands the rest to the I/O thread. Whatever a call's part lets
//   out is told to on_failed with the call, and the request still ends, so
//   Stop never waits for a request that failed. The call's writes and the
//   watch's calls on the socket are serialized by a lock of the connection
//   (see http_session.h).
// - The I/O threads and the hand-over thread start through the env's thread
//   starter, the workers through start_worker. The hand-over looks at the
//   loops on the steady clock, as do the connections' own deadlines (read,
//   idle, linger, a cancel's re-run, asio's timers): they share the threads
//   out, they are no times of the program's.
// - The first I/O thread also accepts and turns away the connections past
//   the cap. What a handler of an I/O thread lets out is logged
//   (platform::Env::Log) and the thread goes back to its connections.
// - Whether freed memory goes back is decided on the env's timers, by the
//   requests' times on the env's clock.
// - The watch that finds a client gone only cancels the call's token: the
//   token's actions (a statement's cancel, which may wait as long as its
//   server) run on side threads of the server's env (platform/concurrency/env.h), where
//   one that blocks holds only itself.
#ifndef ORVA_PLATFORM_HTTP_HTTP_SERVER_H_
#define ORVA_PLATFORM_HTTP_HTTP_SERVER_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>  // before the asio headers, which use std::exchange
#include <vector>

#include "platform/concurrency/env.h"
#include "platform/concurrency/worker_pool.h"
#include "platform/http/http_reply.h"
#include "platform/vocabulary/exception.h"

namespace orva::platform {
class CancelToken;
}  // namespace orva::platform

namespace orva::http {

namespace testing {
class HttpServerPeer;
}  // namespace testing

// The server cannot listen on its address and port.
class EHttpServerError : public platform::Exception {
 public:
  using Exception::Exception;
};

// Answers the bodies sent to the dispatcher path. Called on worker threads,
// any number at once; must not throw (one that does fails only its call,
// see on_failed). client: the sender's IP address
// (empty when it is no longer known). The thread's call context
// (platform/concurrency/call_context.h) holds the call's cancel token, cancelled when
// the client closes or resets its connection before the reply is written,
// and the server's env.
class BinHandler {
 public:
  virtual ~BinHandler() = default;
  virtual HttpReply HandleBin(std::string body, const std::string& client) = 0;
};

struct HttpServerOptions {
  // The IP addresses listened on, IPv4 or IPv6 literals, all on the one port
  // (an IPv6 address takes IPv6 connections only).
  std::vector<std::string> addresses = {"0.0.0.0"};
  uint16_t port = 8000;  // 0: any free port, the same on every address (see HttpRpcServer::port)
  std::string dispatcher_path = "Bin";
  size_t max_request_bytes = 256u << 20;
  // Request bodies held at once, across all connections; a request that
  // would pass it is answered "503 Service Unavailable" at once.
  size_t max_request_memory = size_t{1} << 30;
  // Whole-request read deadline, from the request's first byte; the same
  // bounds each reply write.
  std::chrono::milliseconds read_timeout = std::chrono::seconds(60);
  // How long a connection may wait with nothing sent: a new one, or one kept
  // alive between requests.
  std::chrono::milliseconds idle_timeout = std::chrono::seconds(10);
  // Each serves its own share of the connections; 0: one a core, at least 2.
  unsigned io_threads = 0;
  size_t max_workers = 1024;
  // Workers kept after a minute without requests; the others end.
  size_t idle_workers = 4;
  // How a worker thread starts (empty: as the server's env starts threads). When none can start and
  // none runs, a request is answered "503 Service Unavailable" with the cause.
  // The workers free for the loops running calls count as the pool's own.
  platform::ThreadStarter start_worker;
  // Connections open at once. At the cap the connection idle longest
  // between requests is closed to make room; when none is, a slow
  // request's (below); else the one waiting longest for its first bytes (a
  // new connection counts as that until its first read); else the new one
  // is answered "503 Service Unavailable" as it is accepted, without
  // waiting for its request. A connection turned away stops sending after
  // the answer and has what it still sends read and dropped for up to two
  // seconds before it closes, so that closing on unread bytes does not
  // reset it and cost the client the answer; of those, at most
  // max(16, max_connections / 8) linger at once, the oldest closing first.
  size_t max_connections = 1000;
  // At the cap, a connection whose request has not come whole within
  // slow_request_after of its first byte and has come at less than
  // min_request_rate bytes a second on average since then gives way to the
  // new connection (the slowest first). Rates on the env's clock.
  std::chrono::milliseconds slow_request_after = std::chrono::seconds(2);
  size_t min_request_rate = 500;
  // Told, on its worker, of each call whose client went before its reply
  // (the token names the client and the call); must not throw.
  std::function<void(const platform::CancelToken& call)> on_abandoned;
  // Told, on its worker, of an error that the work of a call let out (the
  // handler raised, or no reply could be made), with its text; the call is
  // answered "500 Internal Server Error" when it still can be, and the
  // worker goes on. Must not throw.
  std::function<void(const platform::CancelToken& call, const std::string& what)> on_failed;
  // Once the large requests have ended (a body or reply of a megabyte or
  // more, or a quarter of a second or more of work), whatever small ones run,
  // and none has ended for this long, the memory freed meanwhile goes back to
  // the system; so it does after this long with no request at all.
  std::chrono::milliseconds return_memory_after = std::chrono::seconds(1);
  // How freed memory goes back (empty: platform::ReturnFreedMemory).
  std::function<void()> return_memory;
};

// Whether text is an IPv4 or IPv6 address the server can listen on.
bool IsIpAddress(const std::string& text);

class HttpRpcServer {
 public:
  // env (what the server's threads, timers and its calls' background work
  // go through) and handler must outlive the server. rodl and doc are served
  // as given.
  HttpRpcServer(platform::Env& env, HttpServerOptions options, BinHandler& handler,
                std::string rodl, std::string doc);
  ~HttpRpcServer();  // Stop()
  HttpRpcServer(const HttpRpcServer&) = delete;
  HttpRpcServer& operator=(const HttpRpcServer&) = delete;

  // Binds and listens on every address; raises EHttpServerError naming the
  // address when it cannot listen on one (then on none). No effect when
  // already active.
  void Start();
  // Stops accepting, lets running requests finish and send their replies,
  // closes every connection and joins the threads. No effect when inactive.
  void Stop();
  // Stop with a limit on the wait for running requests. False when some are
  // still running after grace: the server then accepts nothing more, and
  // the caller ends the process to end those requests.
  bool StopWithin(std::chrono::milliseconds grace);
  bool active() const;
  // Accepts that failed (descriptors or memory ran out, a connection went
  // before it was taken) since Start; 0 when inactive.
  size_t failed_accepts() const;
  // The worker threads the server has now, running calls or kept idle;
  // 0 when inactive.
  size_t worker_threads() const;
  // The port listened on (the bound one when options asked for 0).
  uint16_t port() const;
  // Take effect at the next Start.
  void set_port(uint16_t port);
  void set_addresses(std::vector<std::string> addresses);
  std::vector<std::string> addresses() const;
  void set_limits(size_t max_request_bytes, std::chrono::milliseconds read_timeout);
  void set_max_connections(size_t n);
  void set_idle_timeout(std::chrono::milliseconds idle_timeout);
  void set_max_request_memory(size_t bytes);
  void set_slow_requests(std::chrono::milliseconds after, size_t min_rate);

 private:
  friend class testing::HttpServerPeer;
  class Impl;
  platform::Env& env_;
  HttpServerOptions options_;
  BinHandler& handler_;
  const std::string rodl_;
  const std::string doc_;
  mutable std::mutex mu_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orva::http

#endif  // ORVA_PLATFORM_HTTP_HTTP_SERVER_H_
