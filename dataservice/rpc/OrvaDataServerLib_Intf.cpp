#include "dataservice/rpc/OrvaDataServerLib_Intf.h"

#include <stdexcept>
#include <string>

namespace orva::dataservice::rpc {

using wire::Factory;
using wire::Prop;
using wire::TROClassInfo;
using wire::TROClassKind;

const TROClassInfo& TDAStringArray::StaticClassInfo() {
  static const TROClassInfo info("TDAStringArray", TROClassKind::kArray,
                                 &wire::TROArray::StaticClassInfo(), Factory<TDAStringArray>(), {},
                                 &wire::types::String());
  return info;
}

const TROClassInfo& BlobPointerArray::StaticClassInfo() {
  static const TROClassInfo info("BlobPointerArray", TROClassKind::kArray,
                                 &wire::TROArray::StaticClassInfo(), Factory<BlobPointerArray>(),
                                 {}, &wire::types::Integer());
  return info;
}

int32_t BlobPointerArray::At(size_t index) const {
  if (index >= items.size()) {
    throw std::out_of_range("Array index out of bounds (" + std::to_string(index) + ").");
  }
  return items[index];
}

void BlobPointerArray::Set(size_t index, int32_t value) {
  if (index >= items.size()) {
    throw std::out_of_range("Array index out of bounds (" + std::to_string(index) + ").");
  }
  items[index] = value;
}

void BlobPointerArray::Delete(size_t index) {
  if (index >= items.size()) throw std::out_of_range("Invalid index " + std::to_string(index));
  items.erase(items.begin() + static_cast<ptrdiff_t>(index));
}

const TROClassInfo& orvaQueryFuncs::StaticClassInfo() {
  static const TROClassInfo info("orvaQueryFuncs", TROClassKind::kStruct,
                                 &wire::TROComplexType::StaticClassInfo(),
                                 Factory<orvaQueryFuncs>(),
                                 {Prop("AuthorityName", &orvaQueryFuncs::AuthorityName),
                                  Prop("AuthorityID", &orvaQueryFuncs::AuthorityID),
                                  Prop("IntDBType", &orvaQueryFuncs::IntDBType),
                                  Prop("Definitions", &orvaQueryFuncs::Definitions)});
  return info;
}

TDAStringArray& orvaQueryFuncs::Defs() {
  if (!Definitions) Definitions.reset(std::make_unique<TDAStringArray>());
  return *Definitions;
}

const TROClassInfo& TDADatasetParam::StaticClassInfo() {
  static const TROClassInfo info(
      "TDADatasetParam", TROClassKind::kStruct, &wire::TROComplexType::StaticClassInfo(),
      Factory<TDADatasetParam>(),
      {Prop("Name", &TDADatasetParam::Name), Prop("Value", &TDADatasetParam::Value)});
  return info;
}

const TROClassInfo& TDADatasetParamArray::StaticClassInfo() {
  static const TROClassInfo info(
      "TDADatasetParamArray", TROClassKind::kArray, &wire::TROArray::StaticClassInfo(),
      Factory<TDADatasetParamArray>(), {}, &TDADatasetParam::StaticClassInfo().type_info());
  return info;
}

const TROClassInfo& TDADatasetRequestInfo::StaticClassInfo() {
  static const TROClassInfo info("TDADatasetRequestInfo", TROClassKind::kStruct,
                                 &wire::TROComplexType::StaticClassInfo(),
                                 Factory<TDADatasetRequestInfo>(),
                                 {Prop("DatasetName", &TDADatasetRequestInfo::DatasetName),
                                  Prop("IncludeSchema", &TDADatasetRequestInfo::IncludeSchema),
                                  Prop("MaxRecords", &TDADatasetRequestInfo::MaxRecords),
                                  Prop("Params", &TDADatasetRequestInfo::Params)});
  return info;
}

const TROClassInfo& TDADatasetRequestInfoArray::StaticClassInfo() {
  static const TROClassInfo info("TDADatasetRequestInfoArray", TROClassKind::kArray,
                                 &wire::TROArray::StaticClassInfo(),
                                 Factory<TDADatasetRequestInfoArray>(), {},
                                 &TDADatasetRequestInfo::StaticClassInfo().type_info());
  return info;
}

const TROClassInfo& TDALoginInfo::StaticClassInfo() {
  static const TROClassInfo info(
      "TDALoginInfo", TROClassKind::kStruct, &wire::TROComplexType::StaticClassInfo(),
      Factory<TDALoginInfo>(),
      {Prop("SessionID", &TDALoginInfo::SessionID), Prop("UserID", &TDALoginInfo::UserID),
       Prop("Privileges", &TDALoginInfo::Privileges), Prop("Attributes", &TDALoginInfo::Attributes),
       Prop("Data", &TDALoginInfo::Data)});
  return info;
}

void RegisterOrvaDataServerLibTypes() {
  for (const TROClassInfo* cls :
       {&TDAStringArray::StaticClassInfo(), &BlobPointerArray::StaticClassInfo(),
        &orvaQueryFuncs::StaticClassInfo(), &TDADatasetParam::StaticClassInfo(),
        &TDADatasetParamArray::StaticClassInfo(), &TDADatasetRequestInfo::StaticClassInfo(),
        &TDADatasetRequestInfoArray::StaticClassInfo(), &TDALoginInfo::StaticClassInfo()}) {
    wire::RegisterROClass(*cls);
  }
}

}  // namespace orva::dataservice::rpc
