#include "dataservice/rpc/OrvaDataServerLib_Invk.h"

#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "dataservice/rpc/OrvaDataServerLib_Intf.h"
#include "platform/text/ansi.h"

namespace orva::dataservice::rpc {

namespace {

using wire::Binary;
using wire::IROTransport;
using wire::TROMessage;
using wire::TROPtr;

using Method = TOrvaDataservice_Invoker::Method;

// An in-parameter as read from the request; an out-parameter starts empty.
template <class T, Direction D>
typename T::Value Read(TROMessage& m, const Param<T, D>& p) {
  typename T::Value v{};
  if constexpr (D == Direction::kIn) m.ReadParam(p.name, v);
  return v;
}

// What was read, as the operation takes it.
template <class T>
const T* Pass(TROPtr<T>& v) {
  return v.get();
}
template <class V>
V& Pass(V& v) {
  return v;
}

template <class R>
void WriteResult(TROMessage& m, const R& result) {
  m.WriteParam("Result", result);
}
// A binary result moves into the reply's body.
void WriteResult(TROMessage& m, TROPtr<Binary>& result) {
  m.WriteParamTaking("Result", result);
}

template <class T, Direction D>
void WriteOut(TROMessage& m, const Param<T, D>& p, const typename T::Value& v) {
  if constexpr (D == Direction::kOut) m.WriteParam(p.name, v);
}

// Reads the in-parameters in order, calls the operation, and answers
// "<Operation>Response" with "Result" and the out-parameters in order.
template <class Op>
void Invoke(IOrvaDataservice& s, TROMessage& m, IROTransport* t) {
  // Braces read the parameters from left to right.
  auto values =
      std::apply([&m](const auto&... p) { return std::tuple{Read(m, p)...}; }, Op::kParams);
  auto call = [&] {
    return std::apply([&s](auto&... v) { return (s.*Op::kMember)(Pass(v)...); }, values);
  };
  auto respond = [&] {
    m.InitializeResponseMessage(t, kLibraryName, kServiceName, std::string(Op::kName) + "Response");
  };
  if constexpr (std::is_void_v<typename Op::Result::Value>) {
    call();
    respond();
  } else {
    auto result = call();
    respond();
    WriteResult(m, result);
  }
  [&]<size_t... I>(std::index_sequence<I...>) {
    (WriteOut(m, std::get<I>(Op::kParams), std::get<I>(values)), ...);
  }
  (std::make_index_sequence<std::tuple_size_v<decltype(values)>>{});
  m.FinalizeMessage();
}

// In the order of the service description, the inherited operations last.
const struct {
  const char* name;
  Method invoke;
} kMethods[] = {
#define ORVA_RPC_INVOKER(Name, ...) {#Name, &Invoke<op::Name>},
    ORVA_RPC_ORVADATASERVICE_OPERATIONS(ORVA_RPC_INVOKER)
        ORVA_RPC_DAREMOTESERVICE_OPERATIONS(ORVA_RPC_INVOKER)
#undef ORVA_RPC_INVOKER
};

}  // namespace

Method TOrvaDataservice_Invoker::FindMethod(std::string_view message_name) const {
  for (const auto& m : kMethods) {
    if (platform::SameText(m.name, message_name)) return m.invoke;
  }
  return nullptr;
}

}  // namespace orva::dataservice::rpc
