// The library description document ("/rodl") and the information page
// ("/doc"), both generated once from the library tables.
#ifndef ORVA_DATASERVICE_RPC_RODL_DOCUMENT_H_
#define ORVA_DATASERVICE_RPC_RODL_DOCUMENT_H_

#include <string>

#include "dataservice/rpc/library_description.h"

namespace orva::dataservice::rpc {

// The XML text (UTF-8, declared encoding "utf-8") of a library description.
std::string BuildRodlDocument(const RodlLibrary& lib);
// The plain HTML page about a library: services, operations, structs, arrays.
std::string BuildDocPage(const RodlLibrary& lib);

// Those of OrvaDataServerLib, built on first use; the same bytes on every call.
const std::string& RodlDocument();
const std::string& DocPage();

}  // namespace orva::dataservice::rpc

#endif  // ORVA_DATASERVICE_RPC_RODL_DOCUMENT_H_
