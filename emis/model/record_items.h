// The dated clinical entries of the MedicalRecord binding: the item bases
// every entry builds on, the clinical event with its numeric value, and the
// event and link lists.
#ifndef ORVA_EMIS_MODEL_RECORD_ITEMS_H_
#define ORVA_EMIS_MODEL_RECORD_ITEMS_H_

#include <cstdint>
#include <string>

#include "emis/model/binding.h"
#include "emis/model/record_codes.h"
#include "emis/model/record_identity.h"

namespace orva::emis::record {

extern const ClassDesc kTXPItemBaseType;       // base only: held by no element
extern const ClassDesc kTXPCodedItemBaseType;  // base only
extern const ClassDesc kTXPEventType;
extern const ClassDesc kTXPEventListType;  // items "Event"
extern const ClassDesc kTXPNumericValueType;
extern const ClassDesc kTXPLinkListType;  // items "Link"

// Identity 0-4, then "AssignedDate" 5 ... "PolicyID" 15.
class TXPItemBaseType : public TXPIdentType {
 public:
  using TXPIdentType::TXPIdentType;

  std::string GetAssignedDate() const { return TextAt(5); }
  std::string GetDisplayTerm() const { return TextAt(12); }
};

// Item base 0-15, then "Code" 16 ... "ReferralLinkList" 21.
class TXPCodedItemBaseType : public TXPItemBaseType {
 public:
  using TXPItemBaseType::TXPItemBaseType;

  TXPStringCodeType& GetCode() { return ChildAt<TXPStringCodeType>(16); }
  TXPStringCodeType& GetTermID() { return ChildAt<TXPStringCodeType>(17); }
};

// "Operator", "Value" (float), "Units" and the range texts.
class TXPNumericValueType : public TXP_Obase {
 public:
  using TXP_Obase::TXP_Obase;

  double GetValue() const { return FloatAt(1); }
};

// Coded item 0-21, then "GroupID" 22 ... "QualifiedCode" 33.
class TXPEventType : public TXPCodedItemBaseType {
 public:
  using TXPCodedItemBaseType::TXPCodedItemBaseType;

  TXPNumericValueType& GetNumericValue() { return ChildAt<TXPNumericValueType>(24); }
  std::string GetTextValue() const { return TextAt(25); }
  int32_t GetEventType() const { return IntegerAt(28); }
};

class TXPEventListType : public TXP_OCollectionOf<TXPEventType> {
 public:
  using TXP_OCollectionOf::TXP_OCollectionOf;
};

}  // namespace orva::emis::record

#endif  // ORVA_EMIS_MODEL_RECORD_ITEMS_H_
