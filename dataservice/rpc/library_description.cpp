/*
 * Builds the one description of OrvaDataServerLib from the operation lists in operations.h and the
 * struct and array lists, adding the login service and the event sink by hand. Describe turns one
 * operation's compile-time table entry into a RodlOperation, and Build gathers these into three
 * services. OrvaDataServerLib builds the result once and hands out that same object from then on.
 */
#include "dataservice/rpc/library_description.h"

#include <tuple>
#include <type_traits>

#include "dataservice/rpc/OrvaDataServerLib_Intf.h"

namespace orva::dataservice::rpc {

namespace {

// These helpers are for the entries written by hand, whose parameters carry no documentation.
RodlParam In(std::string name, std::string type) {
  return {std::move(name), std::move(type), RodlFlag::kIn, ""};
}
RodlParam Out(std::string name, std::string type) {
  return {std::move(name), std::move(type), RodlFlag::kOut, ""};
}
RodlParam Result(std::string type) {
  return {"Result", std::move(type), RodlFlag::kResult, ""};
}

// An operation of the table in operations.h: "Result" first when there is one.
template <class Op>
RodlOperation Describe() {
  RodlOperation op{Op::kName, Op::kUid, Op::kDoc, {}};
  // A void Value marks NoResult. For example, ExternalDataCancel gets only vID, while
  // ExternalDataStatus gets Result (Integer), then vID, then ErrorMsg.
  if constexpr (!std::is_void_v<typename Op::Result::Value>) {
    op.params.push_back(Result(Op::kResultType));
  }
  // The comma fold walks the kParams tuple left to right, so parameters keep their wire order.
  // Only kOut maps to RodlFlag::kOut; every other direction counts as in.
  std::apply(
      [&op](const auto&... p) {
        (op.params.push_back({p.name, p.data_type,
                              std::decay_t<decltype(p)>::kDirection == Direction::kOut
                                  ? RodlFlag::kOut
                                  : RodlFlag::kIn,
                              p.doc}),
         ...);
      },
      Op::kParams);
  return op;
}

// The trailing comma after each entry is allowed inside the braced initialiser lists below.
#define ORVA_RPC_DESCRIBED(Name, ...) Describe<op::Name>(),

std::vector<RodlOperation> DARemoteServiceOperations() {
  return {ORVA_RPC_DAREMOTESERVICE_OPERATIONS(ORVA_RPC_DESCRIBED)};
}

// The login service is described, never served.
std::vector<RodlOperation> DALoginServiceOperations() {
  // The login service is not in operations.h, so its operations are listed here; Logout has no
  // parameters and no result.
  return {
      {"Login",
       "{3313B07C-5C16-4131-9141-6400C83C4E8F}",
       "",
       {Result("Boolean"), In("UserID", "String"), In("Password", "String"),
        Out("LoginInfo", "TDALoginInfo")}},
      {"Logout", "{8805C446-5CE9-4A0C-BD0D-719B399DA126}", "", {}},
  };
}

std::vector<RodlOperation> OrvaDataserviceOperations() {
  return {ORVA_RPC_ORVADATASERVICE_OPERATIONS(ORVA_RPC_DESCRIBED)};
}

#undef ORVA_RPC_DESCRIBED

RodlLibrary Build() {
  RodlLibrary lib;
  lib.name = kLibraryName;
  lib.uid = "{5FE47344-74AE-4BCA-944A-D63B1BB38164}";
  lib.version = "3.0";
  // DALoginService and OrvaDataservice both name DARemoteService as their ancestor. Only
  // OrvaDataservice is marked non-abstract.
  lib.services = {
      {"DARemoteService", "{95DD2011-2B13-4CD6-8C9E-96BB71008093}", "", true, "",
       "{C532E842-0AA9-4253-A9BF-AFCF22885B97}", "", DARemoteServiceOperations()},
      {"DALoginService", "{BCA2B2AC-7B31-46C8-9D94-4EA8B8930C21}", "DARemoteService", true, "",
       "{58550AA0-B64F-495A-B2F8-C981D4C39180}", "", DALoginServiceOperations()},
      {kServiceName, "{257A1104-A9D7-494D-85AB-1052F040F5F6}", "DARemoteService", false,
       "Tessavo dataservice", "{C8DC0F51-ECB0-4A08-ABAE-63CAF9253DE4}",
       "Service OrvaDataservice. This service has been automatically generated using the Data "
       "Abstract template you can find in the Templates directory.",
       OrvaDataserviceOperations()},
  };
  lib.event_sinks = {{"NewEventSink", "{D411AC2B-0F4B-40B0-838F-7F1A2173024A}",
                      "{548F35E8-987A-4618-B1DA-9F7D186A9F34}"}};
// The type and name are stringised as written in the list. ORVA_RPC_DOC yields "" when an element
// has no documentation.
#define ORVA_RPC_ELEMENT(Type, name, ...) RodlElement{#name, #Type, ORVA_RPC_DOC(__VA_ARGS__)}
#define ORVA_RPC_STRUCT_DESCRIBED(Name, Uid, Doc, ...) \
  RodlStruct{#Name, Uid, Doc, {ORVA_RPC_MAP(ORVA_RPC_ELEMENT, __VA_ARGS__)}},
#define ORVA_RPC_ARRAY_DESCRIBED(Name, Uid, Doc, Element) RodlArray{#Name, Uid, Doc, #Element},
  // Structs keep the order of ORVA_RPC_STRUCTS, which the invoker test compares index by index.
  lib.structs = {ORVA_RPC_STRUCTS(ORVA_RPC_STRUCT_DESCRIBED)};
  lib.arrays = {ORVA_RPC_ARRAYS(ORVA_RPC_ARRAY_DESCRIBED)};
#undef ORVA_RPC_ARRAY_DESCRIBED
#undef ORVA_RPC_STRUCT_DESCRIBED
#undef ORVA_RPC_ELEMENT
  return lib;
}

}  // namespace

// The comparison is exact and case-sensitive, and the first service with the name wins.
const RodlService* RodlLibrary::FindService(const std::string& service_name) const {
  for (const RodlService& s : services) {
    if (s.name == service_name) return &s;
  }
  return nullptr;
}

const RodlLibrary& OrvaDataServerLib() {
  // The function-local static is initialised once, on the first call, and the reference stays
  // valid for the rest of the program.
  static const RodlLibrary lib = Build();
  return lib;
}

}  // namespace orva::dataservice::rpc
