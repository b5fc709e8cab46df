#include "platform/http/http_client_channel.h"

#include <curl/curl.h>

#include <mutex>

#include "platform/large_buffer.h"

namespace orva::http {

namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t Collect(char* data, size_t size, size_t n, void* user) {
  auto* body = static_cast<std::string*>(user);
  platform::GrowLarge(*body, size * n);
  body->append(data, size * n);
  return size * n;
}

}  // namespace

HttpClientChannel::HttpClientChannel(std::string url, std::chrono::milliseconds timeout)
    : url_(std::move(url)), timeout_(timeout) {
  GlobalInit();
  curl_ = curl_easy_init();
  if (!curl_) throw EHttpChannelError("Cannot create an HTTP client");
}

HttpClientChannel::~HttpClientChannel() {
  curl_easy_cleanup(static_cast<CURL*>(curl_));
}

HttpReply HttpClientChannel::Send(const std::string& method, std::string_view body) {
  CURL* c = static_cast<CURL*>(curl_);
  HttpReply res;
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &res.body);
  // Without "Expect: 100-continue" a large post does not wait for the server's go-ahead.
  curl_slist* headers = curl_slist_append(nullptr, "Expect:");
  if (method == "POST") headers = curl_slist_append(headers, "Content-Type: application/binary");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  if (method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
  } else {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method == "POST" ? nullptr : method.c_str());
  }
  CURLcode rc = curl_easy_perform(c);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
  if (rc != CURLE_OK) {
    throw EHttpChannelError("HTTP request to " + url_ +
                            " failed: " + (error[0] ? std::string(error) : curl_easy_strerror(rc)));
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  res.status = static_cast<int>(status);
  char* type = nullptr;
  curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type);
  if (type) res.content_type = type;
  return res;
}

}  // namespace orva::http
