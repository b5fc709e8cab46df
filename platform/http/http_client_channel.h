// The client side of the HTTP road: posts a body to a URL and returns the
// reply. One channel serves one thread at a time; it keeps its connection
// open between calls.
#ifndef ORVA_PLATFORM_HTTP_HTTP_CLIENT_CHANNEL_H_
#define ORVA_PLATFORM_HTTP_HTTP_CLIENT_CHANNEL_H_

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/http/http_reply.h"
#include "platform/vocabulary/exception.h"

namespace orva::http {

// A transport failure: no connection, time-out, reset.
class EHttpChannelError : public platform::Exception {
 public:
  // What ended the call, for a caller that names the time-out that ran out.
  enum class Cause { kOther, kConnectTimeout, kReplyTimeout };
  explicit EHttpChannelError(const std::string& message, Cause cause = Cause::kOther)
      : Exception(message), cause_(cause) {}
  Cause cause() const { return cause_; }

 private:
  Cause cause_;
};

class HttpClientChannel {
 public:
  // timeout 0: none.
  explicit HttpClientChannel(std::string url,
                             std::chrono::milliseconds timeout = std::chrono::minutes(15));
  ~HttpClientChannel();
  HttpClientChannel(const HttpClientChannel&) = delete;
  HttpClientChannel& operator=(const HttpClientChannel&) = delete;

  const std::string& url() const { return url_; }
  // Bounds in place of the whole call's time-out: connect, of making the
  // connection (0: the library's own); reply, once connected, of a wait
  // with nothing sent or received (0: none).
  void SetWaits(std::chrono::milliseconds connect, std::chrono::milliseconds reply);

  HttpReply Post(std::string_view body) { return Send("POST", body); }
  HttpReply Get() { return Send("GET", {}); }
  // method is "GET" or "POST" (any other is sent as a custom request).
  HttpReply Send(const std::string& method, std::string_view body);

 private:
  std::string url_;
  std::chrono::milliseconds timeout_;
  std::chrono::milliseconds connect_timeout_{0};  // 0: the library's own
  std::chrono::milliseconds reply_timeout_{0};    // 0: none
  void* curl_;                                    // CURL*
};

}  // namespace orva::http

#endif  // ORVA_PLATFORM_HTTP_HTTP_CLIENT_CHANNEL_H_
