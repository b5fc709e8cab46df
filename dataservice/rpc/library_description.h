// The description of the RPC library OrvaDataServerLib: services, operations,
// structs and arrays, as tables. The description document served on "/rodl"
// and the information page on "/doc" are built from these tables.
#ifndef ORVA_DATASERVICE_RPC_LIBRARY_DESCRIPTION_H_
#define ORVA_DATASERVICE_RPC_LIBRARY_DESCRIPTION_H_

#include <string>
#include <vector>

namespace orva::dataservice::rpc {

enum class RodlFlag { kIn, kOut, kResult };

struct RodlParam {
  std::string name;
  std::string data_type;
  RodlFlag flag = RodlFlag::kIn;
  std::string doc;
};

struct RodlOperation {
  std::string name;
  std::string uid;
  std::string doc;
  std::vector<RodlParam> params;  // "Result" first when there is one
};

struct RodlService {
  std::string name;
  std::string uid;
  std::string ancestor;  // empty: none
  bool abstract = false;
  std::string doc;
  std::string interface_uid;  // of the interface "Default"
  std::string interface_doc;
  std::vector<RodlOperation> operations;
};

struct RodlEventSink {
  std::string name;
  std::string uid;
  std::string interface_uid;
};

struct RodlElement {
  std::string name;
  std::string data_type;
  std::string doc;
};

struct RodlStruct {
  std::string name;
  std::string uid;
  std::string doc;
  std::vector<RodlElement> elements;  // declaration order
};

struct RodlArray {
  std::string name;
  std::string uid;
  std::string doc;
  std::string element_type;
};

struct RodlLibrary {
  std::string name;
  std::string uid;
  std::string version;
  std::vector<RodlService> services;
  std::vector<RodlEventSink> event_sinks;
  std::vector<RodlStruct> structs;
  std::vector<RodlArray> arrays;

  // nullptr when absent.
  const RodlService* FindService(const std::string& name) const;
};

// The one library description, built on first use and never changed.
const RodlLibrary& OrvaDataServerLib();

}  // namespace orva::dataservice::rpc

#endif  // ORVA_DATASERVICE_RPC_LIBRARY_DESCRIPTION_H_
