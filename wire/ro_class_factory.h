// The services a server answers, by interface name: for each, the class
// factory that makes one object per call and the invoker whose method runs
// the call on it. A request is served in one direction: the request handler
// finds the class factory by the message's interface name, the factory
// finds the invoker's method by the message name (once), makes and
// activates the object, and the method reads the parameters, calls the
// operation and writes the response.
#ifndef ORVA_WIRE_RO_CLASS_FACTORY_H_
#define ORVA_WIRE_RO_CLASS_FACTORY_H_

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "wire/ro_message.h"

namespace orva::wire {

// An object made for one call: activated before the operation, deactivated
// after it (also when it fails).
class TRORemoteService {
 public:
  virtual ~TRORemoteService() = default;
  virtual void Activate() {}
  virtual void Deactivate() {}
};

// The invoker of a service interface: one method per operation. It holds no
// state; its class factory keeps the one instance that serves every call.
template <class ServiceInterface>
class TROInvoker {
 public:
  using Service = ServiceInterface;
  // Reads the call's parameters from message, calls the operation on service
  // and writes the response into the same message.
  using Method = void (*)(Service& service, TROMessage& message, IROTransport* transport);

  virtual ~TROInvoker() = default;
  // The Invoke_<message name> method, the name compared without regard to
  // case; null when there is none.
  virtual Method FindMethod(std::string_view message_name) const = 0;
};

// What the server keeps of a service: its interface name and how a call to
// it is served.
class TROClassFactory {
 public:
  explicit TROClassFactory(std::string interface_name)
      : interface_name_(std::move(interface_name)) {}
  virtual ~TROClassFactory() = default;
  TROClassFactory(const TROClassFactory&) = delete;
  TROClassFactory& operator=(const TROClassFactory&) = delete;

  const std::string& InterfaceName() const { return interface_name_; }

  // Serves the call read into message: finds the invoker's method by the
  // message name, makes the object for the call, activates it, runs the
  // method and deactivates the object however the method leaves. Raises
  // EROException "Unknown method %s for interface %s" (no object is made
  // then) and "Class factory did not return an instance of \"%s\"".
  // Safe to call from several threads at once.
  virtual void Invoke(TROMessage& message, IROTransport* transport) const = 0;

 protected:
  [[noreturn]] static void ThrowUnknownMethod(const TROMessage& message);
  [[noreturn]] static void ThrowNoInstance(const TROMessage& message);

  // Deactivates an object when the call leaves, however it leaves.
  class Activation {
   public:
    explicit Activation(TRORemoteService& object) : object_(object) { object_.Activate(); }
    ~Activation();
    Activation(const Activation&) = delete;
    Activation& operator=(const Activation&) = delete;

   private:
    TRORemoteService& object_;
  };

 private:
  std::string interface_name_;
};

// The class factory of a service whose objects are Object (a
// TRORemoteService implementing the interface the Invoker calls).
template <class Object, class Invoker>
class TROClassFactoryOf final : public TROClassFactory {
  static_assert(std::is_base_of_v<TRORemoteService, Object>);
  static_assert(std::is_base_of_v<typename Invoker::Service, Object>);

 public:
  using Creator = std::function<std::unique_ptr<Object>()>;

  // create: makes the object of one call; it may be called from several
  // threads at once.
  TROClassFactoryOf(std::string interface_name, Creator create)
      : TROClassFactory(std::move(interface_name)), create_(std::move(create)) {}

  void Invoke(TROMessage& message, IROTransport* transport) const override {
    const typename Invoker::Method method = invoker_.FindMethod(message.MessageName());
    if (method == nullptr) ThrowUnknownMethod(message);
    const std::unique_ptr<Object> object = create_ ? create_() : nullptr;
    if (!object) ThrowNoInstance(message);
    const Activation active(*object);
    method(*object, message, transport);
  }

 private:
  const Creator create_;
  const Invoker invoker_;
};

// The class factories by interface name, compared without regard to case.
// Filled at start-up, only read afterwards.
class TROClassFactoryList {
 public:
  // Replaces a factory registered under the same name.
  void Register(std::unique_ptr<const TROClassFactory> factory);
  // Null when no factory serves the interface.
  const TROClassFactory* Find(std::string_view interface_name) const;

 private:
  std::map<std::string, std::unique_ptr<const TROClassFactory>> by_name_;  // upper-cased names
};

}  // namespace orva::wire

#endif  // ORVA_WIRE_RO_CLASS_FACTORY_H_
