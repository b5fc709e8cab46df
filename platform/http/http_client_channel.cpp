/*
 * Sends one HTTP request per Send through a libcurl easy handle kept for the channel's life, so
 * that its connection can be reused between calls. Send sets every option again on each call,
 * hooks Connected and Progress to a CallWaits that lives for that call to enforce a reply bound
 * counted from the connection, and gathers the body through Collect. A failed transfer becomes an
 * EHttpChannelError whose cause tells a connect time-out from a reply time-out. SetWaits replaces
 * the whole-call time-out with the two separate bounds.
 */
#include "platform/http/http_client_channel.h"

#include <curl/curl.h>

#include <mutex>

#include "platform/os/large_buffer.h"

namespace orva::http {

namespace {

void GlobalInit() {
  static std::once_flag once;
  // curl_global_init runs once per process, before the first handle is made.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One call's waits: whether its connection was made, and since when
// nothing has been sent or received on it.
struct CallWaits {
  std::chrono::milliseconds reply{0};  // 0: no bound
  bool connected = false;
  bool reply_timed_out = false;
  curl_off_t received = 0, sent = 0;
  std::chrono::steady_clock::time_point last_moved;
};

// Called once the connection is made (or reused).
int Connected(void* user, char*, char*, int, int) {
  auto* w = static_cast<CallWaits*>(user);
  w->connected = true;
  w->last_moved = std::chrono::steady_clock::now();
  return CURL_PREREQFUNC_OK;
}

// Called while the call runs, at least about once a second: ends it (by
// returning non-zero) when nothing has moved for the reply time-out.
int Progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  auto* w = static_cast<CallWaits*>(user);
  // Before the connection is made only the connect time-out applies; with no reply bound this
  // never ends the call.
  if (!w->connected || w->reply.count() == 0) return 0;
  const auto now = std::chrono::steady_clock::now();
  if (received != w->received || sent != w->sent) {
    w->received = received;
    w->sent = sent;
    w->last_moved = now;
    return 0;
  }
  // With reply 30000 ms and the counts unchanged since last_moved, the call goes on until 30 s
  // have passed and then returns 1, which makes curl abort the transfer.
  if (now - w->last_moved < w->reply) return 0;
  w->reply_timed_out = true;
  return 1;
}

size_t Collect(char* data, size_t size, size_t n, void* user) {
  auto* body = static_cast<std::string*>(user);
  platform::GrowLarge(*body, size * n);
  body->append(data, size * n);
  // Returning any count other than size * n makes curl fail the transfer.
  return size * n;
}

}  // namespace

HttpClientChannel::HttpClientChannel(std::string url, std::chrono::milliseconds timeout)
    : url_(std::move(url)), timeout_(timeout) {
  GlobalInit();
  curl_ = curl_easy_init();
  if (!curl_) throw EHttpChannelError("Cannot create an HTTP client");
}

void HttpClientChannel::SetWaits(std::chrono::milliseconds connect,
                                 std::chrono::milliseconds reply) {
  // A time-out of 0 is none for curl, so only the connect and reply bounds remain.
  timeout_ = std::chrono::milliseconds(0);
  connect_timeout_ = connect;
  reply_timeout_ = reply;
}

HttpClientChannel::~HttpClientChannel() {
  curl_easy_cleanup(static_cast<CURL*>(curl_));
}

HttpReply HttpClientChannel::Send(const std::string& method, std::string_view body) {
  CURL* c = static_cast<CURL*>(curl_);
  HttpReply res;
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_URL, url_.c_str());
  // The buffer is on this call's stack, so it is unset again right after the transfer.
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout_.count()));
  CallWaits waits;
  waits.reply = reply_timeout_;
  curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, &Connected);
  curl_easy_setopt(c, CURLOPT_PREREQDATA, &waits);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &waits);
  // curl calls Progress only when NOPROGRESS is 0, so the callback runs only when there is a reply
  // bound.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, reply_timeout_.count() > 0 ? 0L : 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &res.body);
  // Without "Expect: 100-continue" a large post does not wait for the server's go-ahead.
  curl_slist* headers = curl_slist_append(nullptr, "Expect:");
  if (method == "POST") headers = curl_slist_append(headers, "Content-Type: application/binary");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  if (method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    // Clears a custom method an earlier call left on the same handle.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
  } else {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method == "POST" ? nullptr : method.c_str());
  }
  CURLcode rc = curl_easy_perform(c);
  // Unset before the list is freed, so the handle does not keep pointing at it.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
  if (rc != CURLE_OK) {
    EHttpChannelError::Cause cause = EHttpChannelError::Cause::kOther;
    // A time-out after the connection was made, whether ended by Progress or by curl's own
    // whole-call limit, counts as a reply time-out; one before it counts as a connect time-out.
    if (waits.reply_timed_out || (rc == CURLE_OPERATION_TIMEDOUT && waits.connected)) {
      cause = EHttpChannelError::Cause::kReplyTimeout;
    } else if (rc == CURLE_OPERATION_TIMEDOUT) {
      cause = EHttpChannelError::Cause::kConnectTimeout;
    }
    // curl's own text from the error buffer is preferred over the generic text for the code.
    throw EHttpChannelError("HTTP request to " + url_ + " failed: " +
                                (error[0] ? std::string(error) : curl_easy_strerror(rc)),
                            cause);
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  res.status = static_cast<int>(status);
  char* type = nullptr;
  curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type);
  // curl gives no content type when the reply had none, and content_type then stays empty.
  if (type) res.content_type = type;
  return res;
}

}  // namespace orva::http
