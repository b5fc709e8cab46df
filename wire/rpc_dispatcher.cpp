#include "wire/rpc_dispatcher.h"

#include "wire/ro_bin_message.h"
#include "wire/ro_exception.h"

namespace orva::wire {

namespace {

// Deactivates a service object when the call leaves, however it leaves.
class ActivationScope {
 public:
  explicit ActivationScope(TRORemoteService& s) : s_(s) { s_.Activate(); }
  ~ActivationScope() {
    try {
      s_.Deactivate();
    } catch (...) {
      // A destructor must not throw: the call's own outcome is what answers.
    }
  }
  ActivationScope(const ActivationScope&) = delete;
  ActivationScope& operator=(const ActivationScope&) = delete;

 private:
  TRORemoteService& s_;
};

}  // namespace

TROMessageDispatcher::TROMessageDispatcher(std::unique_ptr<TROMessage> message_component,
                                           std::string rodl)
    : component_(std::move(message_component)),
      handler_(*component_, factories_, std::move(rodl), &envelope_) {}

void TROMessageDispatcher::RegisterClassFactory(TROClassFactory factory) {
  factories_.Register(
      factory.interface_name, [factory](TROMessage& message, IROTransport* transport) {
        if (!factory.invoker->HasMethod(message.MessageName())) {
          throw EROException("Unknown method " + message.MessageName() + " for interface " +
                             message.InterfaceName());
        }
        std::unique_ptr<TRORemoteService> service = factory.create ? factory.create() : nullptr;
        if (!service) {
          throw EROException("Class factory did not return an instance of \"" +
                             message.InterfaceName() + "\"");
        }
        ActivationScope active(*service);
        factory.invoker->Invoke(*service, message, transport);
      });
}

void TROMessageDispatcher::SetMaxBodySize(size_t bytes) {
  if (auto* bin = dynamic_cast<TROBinMessage*>(component_.get())) {
    bin->SetMaxInflatedSize(bytes);
  }
}

http::HttpReply TROMessageDispatcher::HandleBin(std::string body, const std::string& client) {
  std::shared_lock<std::shared_mutex> lock(mu_);
  return handler_.Handle(std::move(body), client);
}

}  // namespace orva::wire
