// Addresses and locations of the MedicalRecord binding: the postal address
// of patients, people and locations, the practice's locations with their GP
// link codes, and the types of location.
#ifndef ORVA_EMIS_MODEL_RECORD_PLACES_H_
#define ORVA_EMIS_MODEL_RECORD_PLACES_H_

#include <string>

#include "emis/model/binding.h"
#include "emis/model/record_identity.h"

namespace orva::emis::record {

extern const ClassDesc kTXPAddressType;
extern const ClassDesc kTXPLocationType;
extern const ClassDesc kTXPLocationListType;  // items "Location"
extern const ClassDesc kTXPTypeOfLocationType;
extern const ClassDesc kTXPLocationTypeListType;  // items "LocationType"
extern const ClassDesc kTXPGPLinkCode;
extern const ClassDesc kTXPLocationType_GPLinkCodeList;  // items "GPLinkCode"

// Identity 0-4, then "HouseNameFlat" 5 ... "PostCode" 10.
class TXPAddressType : public TXPIdentType {
 public:
  using TXPIdentType::TXPIdentType;

  std::string GetHouseNameFlat() const { return TextAt(5); }
  std::string GetStreet() const { return TextAt(6); }
  std::string GetVillage() const { return TextAt(7); }
  std::string GetTown() const { return TextAt(8); }
  std::string GetCounty() const { return TextAt(9); }
  std::string GetPostCode() const { return TextAt(10); }
};

}  // namespace orva::emis::record

#endif  // ORVA_EMIS_MODEL_RECORD_PLACES_H_
