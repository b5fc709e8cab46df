// The server-side invoker of OrvaDataservice: every operation of the table in
// operations.h (the 28 of the service and the 9 inherited from the
// data-access pack's remote service), found by message name without regard
// to case.
#ifndef ORVA_DATASERVICE_RPC_ORVADATASERVERLIB_INVK_H_
#define ORVA_DATASERVICE_RPC_ORVADATASERVERLIB_INVK_H_

#include <string_view>

#include "dataservice/rpc/OrvaDataServerLib_Intf.h"
#include "wire/ro_class_factory.h"

namespace orva::dataservice::rpc {

class TOrvaDataservice_Invoker final : public wire::TROInvoker<IOrvaDataservice> {
 public:
  Method FindMethod(std::string_view message_name) const override;
};

}  // namespace orva::dataservice::rpc

#endif  // ORVA_DATASERVICE_RPC_ORVADATASERVERLIB_INVK_H_
