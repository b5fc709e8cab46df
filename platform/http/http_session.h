// One connection of the HTTP server: its requests read, routed and
// answered, one after another.
//
// Threads: a session lives on the loop its connection was given to; every
// step below runs there, but for what a call's thread does while it answers
// a request on the dispatcher path (Answer, ReplyFromWorker, and
// FailFromWorker when they let out an error): a worker's, or the loop's own
// thread that read the request (the call captured the loop, see
// Impl::Capture). Meanwhile the loop's thread, or the worker the loop was
// lent to, watches the connection for the client going (WatchWhileBusy),
// and the call's thread writes what the socket takes of the reply at once:
// the two threads then share the socket, and every call either makes on it
// (the watch's wait and read, the writes) is made under socket_mu_, as Asio
// requires of an object used from two threads. The call's thread hands the
// rest back to the loop (Continue); nothing else of the session is touched
// by two threads at once.
#ifndef ORVA_PLATFORM_HTTP_HTTP_SESSION_H_
#define ORVA_PLATFORM_HTTP_HTTP_SESSION_H_

// clang-format off
#include <utility>  // before the asio headers, which use std::exchange
// clang-format on

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/concurrency/cancel_token.h"
#include "platform/http/body_budget.h"
#include "platform/http/http_reply.h"
#include "platform/http/http_server_impl.h"

namespace orva::http {

// A request body in a std::string that, unlike beast's string body, takes no
// room for a length the request head claims: the session makes the room
// ahead of each read, charged to the budget first, so that a connection
// holds what it was sent.
struct ArrivingStringBody {
  using value_type = std::string;

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}
    void init(const boost::optional<std::uint64_t>&, boost::beast::error_code& ec) { ec = {}; }
    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& ec) {
      const size_t n = boost::asio::buffer_size(buffers);
      const size_t at = body_.size();
      body_.resize(at + n);
      ec = {};
      return boost::asio::buffer_copy(boost::asio::buffer(body_.data() + at, n), buffers);
    }
    void finish(boost::beast::error_code& ec) { ec = {}; }

   private:
    value_type& body_;
  };
};

// The rate policy of a connection's stream: no limit, and a count of the
// bytes read, which the acceptor reads for the cap's judgment of slow
// requests (see HttpServerOptions::slow_request_after).
class ReadCounter {
 public:
  uint64_t bytes() const { return bytes_.load(std::memory_order_relaxed); }

 private:
  friend class boost::beast::rate_policy_access;
  static size_t available_read_bytes() { return static_cast<size_t>(-1); }
  static size_t available_write_bytes() { return static_cast<size_t>(-1); }
  void transfer_read_bytes(size_t n) { bytes_.fetch_add(n, std::memory_order_relaxed); }
  static void transfer_write_bytes(size_t) {}
  static void on_timer() {}

  std::atomic<uint64_t> bytes_{0};
};

class HttpRpcServer::Impl::Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Impl& server, boost::asio::ip::tcp::socket socket, Loop& loop);

  // From the acceptor's thread: the session starts on its own I/O thread.
  void Run();
  // A connection above the cap, on the acceptor's thread before anything
  // else has used it: answered 503 at once, then closed with a short linger
  // (see HttpServerOptions::max_connections).
  void TurnAway();
  // Closes the connection unless a request is being answered (that one
  // closes after its reply, as the server is stopping).
  void CloseIfIdle();
  // Closed to make room for a new connection; one whose request is being
  // answered meanwhile closes after its reply.
  void Evict();

 private:
  friend class Impl;
  friend class testing::HttpServerPeer;
  using Stream =
      boost::beast::basic_stream<boost::asio::ip::tcp, boost::asio::any_io_executor, ReadCounter>;
  using Parser = boost::beast::http::request_parser<ArrivingStringBody>;
  using Serializer = boost::beast::http::response_serializer<boost::beast::http::string_body>;
  // A reply and its serializer, kept together until the last byte is written.
  struct Outgoing {
    boost::beast::http::response<boost::beast::http::string_body> res;
    Serializer sr{res};
  };

  void Read();
  void ReadHeader();
  void OnHeader(boost::beast::error_code ec);
  void ReadBody();
  // Room in the body for what the next read can bring, taken from the
  // budget first; false when the budget has none.
  bool ReserveBody();
  // What the body holds after a read, taken from the budget (a chunked
  // body's own growth); false when the budget has no room for it.
  bool AccountBody();
  void OnReadError(boost::beast::error_code ec);
  void RefuseTooLarge();
  void RefuseNoMemory();
  void OnRequest();
  // The peer's address, and with its port as the log names the client:
  // learnt at the connection's first request, the same for all after it
  // (empty while it cannot be learnt).
  void LearnPeer();

  // On a worker: the handler's reply to the request, then ReplyFromWorker.
  void Answer(const std::shared_ptr<platform::CancelToken>& call, std::string body,
              const std::string& client);
  // On the worker, the task's error handler: what Answer let out is told to
  // on_failed with the call, and the request ends (answered 500 while no
  // byte of its reply is out, else closed), so that none is left running
  // for a stop to wait on.
  void FailFromWorker(const platform::CancelToken& call, const std::string& what);
  // Tells on_failed.
  void ReportFailure(const platform::CancelToken& call, const std::string& what);
  // Ends the request's place among the running ones, once: on the I/O
  // thread, or on the worker when nothing could be handed to it.
  void EndRunning(size_t reply_bytes);
  void ReplyFromWorker(HttpReply r);
  // Writes until done or the socket is full (non-blocking, see Accept).
  boost::beast::error_code WriteWithoutWaiting(Serializer& sr);

  // On the loop: what goes on after the worker's part of a request, posted;
  // after a captured call's, run at once on the loop's own thread, once the
  // loop is back (see Impl::Release).
  template <class Then>
  void Continue(Then then);
  // On a lender of the loop: a captured call's connection is watched from
  // now on, unless the call has ended or is watched already.
  void WatchIfAnswering();

  void WatchWhileBusy();
  void OnWatched(boost::beast::error_code ec);
  void Abandon();
  void EndWatch();

  std::shared_ptr<Outgoing> MakeReply(unsigned status, const std::string& type, std::string body,
                                      bool keep_alive);
  void Reply(unsigned status, const std::string& type, std::string body, bool keep_alive);
  void WriteRest(std::shared_ptr<Outgoing> out);
  void AfterReply(boost::beast::error_code ec, bool keep_alive);
  void Linger();
  void Drain();
  void Close();
  uint64_t ReadBytes() const { return stream_.rate_policy().bytes(); }
  // Whether bytes the client sent wait in the socket, unread; from any
  // thread (a closed socket's answer is false or another socket's, which
  // only changes who gives way at the cap).
  bool HasUnreadBytes() const;

  Impl& server_;
  Loop& loop_;
  int fd_ = -1;  // the socket's descriptor, set before the session is shared
  Stream stream_;
  std::string peer_address_;
  std::string peer_name_;
  boost::asio::steady_timer recancel_timer_;  // Abandon's next run
  boost::beast::flat_buffer buffer_;
  std::optional<Parser> parser_;
  BodyLease lease_;
  std::chrono::steady_clock::time_point linger_end_;
  size_t drained_ = 0;
  unsigned version_ = 11;
  bool keep_alive_ = false;
  bool busy_ = false;
  bool closed_ = false;
  // While a worker answers: its call, its place among the running ones
  // (running_set_ until it has ended), whether a byte of its reply may be
  // out (set by the worker before it writes), and whether the socket is
  // watched.
  std::shared_ptr<platform::CancelToken> call_;
  RunningCall running_;
  std::atomic<bool> running_set_{false};
  bool reply_started_ = false;
  // The worker closed the socket, having no way to hand the request back.
  std::atomic<bool> worker_closed_{false};
  bool watching_ = false;
  // The call being answered captured the loop (it runs on the loop's own
  // thread, see Impl::Capture); only that thread touches it.
  bool captured_ = false;
  unsigned watch_ = 0;    // which request's watch is current
  std::mutex socket_mu_;  // see the threads at the top
  // The server's clock when the request being read had its first byte (0:
  // none is being read), set under the server's mu_, cleared without it.
  std::atomic<TimePoint::rep> request_since_{0};
  // Guarded by the server's mu_.
  uint64_t request_from_ = 0;  // ReadBytes() before the request's first byte
  bool idle_ = false;
  bool fresh_ = true;  // no byte of a request has come yet
  bool evicted_ = false;
  bool closing_ = false;  // turned away and lingering
  std::list<Session*>::iterator idle_pos_;
  std::list<std::shared_ptr<Session>>::iterator closing_pos_;
};

}  // namespace orva::http

#endif  // ORVA_PLATFORM_HTTP_HTTP_SESSION_H_
