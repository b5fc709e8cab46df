// The client side of the HTTP road: posts a body to a URL and returns the
// reply. One channel serves one thread at a time; it keeps its connection
// open between calls.
#ifndef ORVA_PLATFORM_HTTP_HTTP_CLIENT_CHANNEL_H_
#define ORVA_PLATFORM_HTTP_HTTP_CLIENT_CHANNEL_H_

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orva {

// A transport failure: no connection, time-out, reset.
class EHttpChannelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct HttpResponse {
  long status = 0;
  std::string content_type;
  std::string body;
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

  HttpResponse Post(std::string_view body) { return Send("POST", body); }
  HttpResponse Get() { return Send("GET", {}); }
  // method is "GET" or "POST" (any other is sent as a custom request).
  HttpResponse Send(const std::string& method, std::string_view body);

 private:
  std::string url_;
  std::chrono::milliseconds timeout_;
  void* curl_;  // CURL*
};

}  // namespace orva

#endif  // ORVA_PLATFORM_HTTP_HTTP_CLIENT_CHANNEL_H_
