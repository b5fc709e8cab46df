// The "Bin" handler of the HTTP server: the wire's request handler (envelope,
// message, class factory by interface name) in front of the services' class
// factories, whose invokers find the method by message name, make a service
// object per call and run the operation on it.
#ifndef ORVA_WIRE_RPC_DISPATCHER_H_
#define ORVA_WIRE_RPC_DISPATCHER_H_

#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/http_server.h"
#include "wire/ro_bin_server.h"
#include "wire/ro_message.h"
#include "wire/uROEncryption.h"

namespace orva::wire {

// A service object made for one call: activated before the operation,
// deactivated after it (also when it fails).
class TRORemoteService {
 public:
  virtual ~TRORemoteService() = default;
  virtual void Activate() {}
  virtual void Deactivate() {}
};

// Reads a call's parameters, runs the operation and writes the response.
class IROInvoker {
 public:
  virtual ~IROInvoker() = default;
  // Whether an Invoke_<message name> method exists, case aside.
  virtual bool HasMethod(std::string_view message_name) const = 0;
  virtual void Invoke(TRORemoteService& service, TROMessage& message,
                      IROTransport* transport) const = 0;
};

struct TROClassFactory {
  std::string interface_name;
  std::function<std::unique_ptr<TRORemoteService>()> create;
  std::shared_ptr<const IROInvoker> invoker;
};

class TROMessageDispatcher : public http::BinHandler {
 public:
  // message_component: the configured message, cloned for every call.
  // rodl: the service description for empty requests.
  TROMessageDispatcher(std::unique_ptr<TROMessage> message_component, std::string rodl);
  TROMessageDispatcher(const TROMessageDispatcher&) = delete;
  TROMessageDispatcher& operator=(const TROMessageDispatcher&) = delete;

  // Precondition: called before requests arrive, or under ExclusiveLock.
  void RegisterClassFactory(TROClassFactory factory);
  void SetEnvelope(TROEncryption envelope) { envelope_ = std::move(envelope); }
  // The largest message body a compressed request may inflate to.
  // Precondition: as for RegisterClassFactory.
  void SetMaxBodySize(size_t bytes);
  const TROEncryption& envelope() const { return envelope_; }
  // Told of every request refused before its message is read.
  // Precondition: as for RegisterClassFactory.
  void SetRefusalObserver(TRORefusalObserver observer) {
    handler_.SetRefusalObserver(std::move(observer));
  }

  // Every call runs under a shared hold of this lock; the holder of the
  // exclusive hold (the settings reload) runs alone.
  std::unique_lock<std::shared_mutex> ExclusiveLock() {
    return std::unique_lock<std::shared_mutex>(mu_);
  }

  http::HttpReply HandleBin(std::string body, const std::string& client) override;

 private:
  std::unique_ptr<TROMessage> component_;
  TROEncryption envelope_;
  TROClassFactoryList factories_;
  TROBinRequestHandler handler_;
  std::shared_mutex mu_;
};

}  // namespace orva::wire

#endif  // ORVA_WIRE_RPC_DISPATCHER_H_
