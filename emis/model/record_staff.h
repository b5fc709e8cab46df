// Staff of the MedicalRecord binding: the people of the record's people list
// with their category and role, and the record's policies with the people
// each policy lists.
#ifndef ORVA_EMIS_MODEL_RECORD_STAFF_H_
#define ORVA_EMIS_MODEL_RECORD_STAFF_H_

#include <string>

#include "emis/model/binding.h"
#include "emis/model/record_identity.h"

namespace orva::emis::record {

extern const ClassDesc kTXPPersonType;          // attributes "Security1", "Security2"
extern const ClassDesc kTXPPersonCategoryType;  // attribute "Purpose"
extern const ClassDesc kTXPRoleType;
extern const ClassDesc kTXPApplicationType;
extern const ClassDesc kTXPPeopleListType;  // items "Person"
extern const ClassDesc kTXPPolicyType;
extern const ClassDesc kTXPPolicyListType;       // items "PolicyType"
extern const ClassDesc kTXPPolicyType_UserList;  // items "PolicyUser"

// Identity 0-4, then "Mnemonic" 5, "Description" 6.
class TXPPersonCategoryType : public TXPIdentType {
 public:
  using TXPIdentType::TXPIdentType;

  std::string GetMnemonic() const { return TextAt(5); }
  std::string GetDescription() const { return TextAt(6); }
};

// Identity 0-4, then "Mnemonic" 5 ... "Role" 36.
class TXPPersonType : public TXPIdentType {
 public:
  using TXPIdentType::TXPIdentType;

  std::string GetMnemonic() const { return TextAt(5); }
  std::string GetTitle() const { return TextAt(8); }
  std::string GetFirstNames() const { return TextAt(9); }
  std::string GetLastName() const { return TextAt(10); }
  TXPPersonCategoryType& GetCategory() { return ChildAt<TXPPersonCategoryType>(11); }
  std::string GetNationalCode() const { return TextAt(12); }
  // As written in the document.
  std::string GetContractStart() const { return TextAt(18); }
  std::string GetContractEnd() const { return TextAt(19); }
};

class TXPPeopleListType : public TXP_OCollectionOf<TXPPersonType> {
 public:
  using TXP_OCollectionOf::TXP_OCollectionOf;
};

}  // namespace orva::emis::record

#endif  // ORVA_EMIS_MODEL_RECORD_STAFF_H_
