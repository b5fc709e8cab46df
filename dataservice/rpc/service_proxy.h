// The client proxy of OrvaDataservice: each operation writes a request
// message, sends it in the envelope over an HTTP client channel, and reads
// "Result" and the out-parameter from the reply. A reply that is an
// exception message is raised as the error it carries.
#ifndef ORVA_DATASERVICE_RPC_SERVICE_PROXY_H_
#define ORVA_DATASERVICE_RPC_SERVICE_PROXY_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "dataservice/rpc/OrvaDataServerLib_Intf.h"
#include "platform/http/http_client_channel.h"
#include "platform/vocabulary/exception.h"
#include "wire/ro_bin_message.h"
#include "wire/uROEncryption.h"

namespace orva::dataservice::rpc {

// A reply that is not a message: the server's bare error text (HTTP status
// and body).
class EROServerReplyError : public platform::Exception {
 public:
  EROServerReplyError(long status, std::string body)
      : Exception("HTTP " + std::to_string(status) + ": " + body),
        status_(status),
        body_(std::move(body)) {}
  long status() const { return status_; }
  const std::string& body() const { return body_; }

 private:
  long status_;
  std::string body_;
};

class TOrvaDataservice_Proxy : public IOrvaDataservice {
 public:
  // Sends a finished request and reads the reply into the same message.
  using Dispatch = std::function<void(wire::TROMessage&)>;

  // url: the dispatcher path, e.g. "http://host:8000/Bin". envelope: as the
  // server's (method, message key, compression).
  TOrvaDataservice_Proxy(std::string url, wire::TROEncryption envelope);
  // A proxy on any message and channel; tests record what it writes and reads.
  TOrvaDataservice_Proxy(std::unique_ptr<wire::TROMessage> message, Dispatch dispatch);
  ~TOrvaDataservice_Proxy() override;
  TOrvaDataservice_Proxy(const TOrvaDataservice_Proxy&) = delete;
  TOrvaDataservice_Proxy& operator=(const TOrvaDataservice_Proxy&) = delete;

  // The message of this proxy: its client ID goes out with every request.
  wire::TROMessage& message() { return *message_; }
  // The HTTP status of the last reply.
  long last_status() const { return last_status_; }
  // The channel of a proxy on a URL (null on a dispatch of a test's own).
  http::HttpClientChannel* channel() { return channel_.get(); }

  // A call by operation name: write writes the in-parameters into the
  // request, read reads "Result" and the out-parameters from the reply.
  void CallByName(std::string_view operation, const std::function<void(wire::TROMessage&)>& write,
                  const std::function<void(wire::TROMessage&)>& read);

  ORVA_RPC_OPERATIONS(ORVA_RPC_DECLARE_OVERRIDE)

 private:
  class Call;
  // One call of the operation Op with the arguments the caller gave.
  template <class Op, class... Args>
  typename Op::Result::Value Send(Args&... args);
  // The envelope around the message, an HTTP post, the reply unwrapped.
  void PostOverHttp(wire::TROMessage& message);

  std::unique_ptr<http::HttpClientChannel> channel_;
  wire::TROEncryption envelope_;
  std::unique_ptr<wire::TROMessage> message_;
  Dispatch dispatch_;
  long last_status_ = 0;
};

}  // namespace orva::dataservice::rpc

#endif  // ORVA_DATASERVICE_RPC_SERVICE_PROXY_H_
