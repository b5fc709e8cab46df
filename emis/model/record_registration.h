// The patient's registration in the MedicalRecord binding: the demographic
// details, the practice's custom registration fields, the registration change
// history, and the registration status with its status and period histories.
#ifndef ORVA_EMIS_MODEL_RECORD_REGISTRATION_H_
#define ORVA_EMIS_MODEL_RECORD_REGISTRATION_H_

#include <string>

#include "emis/model/binding.h"
#include "emis/model/record_identity.h"
#include "emis/model/record_places.h"

namespace orva::emis::record {

extern const ClassDesc kTXPRegistrationType;
extern const ClassDesc kTXPCustomRegistrationEntry;
extern const ClassDesc kTXPRegistrationType_CustomRegistrationFields;  // items
                                                                       // "CustomRegistrationEntry"
extern const ClassDesc kTXPRegistrationEntry;
extern const ClassDesc kTXPMedicalRecordType_RegistrationChangeHistory;  // items
                                                                         // "RegistrationEntry"
extern const ClassDesc kTXPRegistrationStatusType;
extern const ClassDesc kTXPStatusType;
extern const ClassDesc kTXPRegistrationStatusType_CurrentStatus;
extern const ClassDesc kTXPRegistrationStatusType_StatusHistoryList;  // items "StatusHistory"
extern const ClassDesc kTXPRegistrationHistoryType;
extern const ClassDesc kTXPRegistrationStatusType_RegistrationHistoryList;  // items
                                                                            // "RegistrationHistory"

// Identity 0-4, then "DateOfBirth" 5 ... "SocialSecurityNumber" 54.
class TXPRegistrationType : public TXPIdentType {
 public:
  using TXPIdentType::TXPIdentType;

  std::string GetDateOfBirth() const { return TextAt(5); }
  std::string GetSex() const { return TextAt(6); }
  std::string GetFamilyName() const { return TextAt(8); }
  std::string GetFirstNames() const { return TextAt(10); }
  std::string GetTitle() const { return TextAt(11); }
  std::string GetNhsNumber() const { return TextAt(12); }
  // "Address" only; a "HomeAddress" is not read here.
  TXPAddressType& GetAddress() { return ChildAt<TXPAddressType>(13); }
  std::string GetHomeTelephone() const { return TextAt(14); }
  TXPIdentType& GetRegisteredGpID() { return ChildAt<TXPIdentType>(15); }
  TXPIdentType& GetUsualGpID() { return ChildAt<TXPIdentType>(16); }
  std::string GetDeductedDate() const { return TextAt(26); }
  std::string GetDateOfDeath() const { return TextAt(27); }
  std::string GetDateAdded() const { return TextAt(29); }
  std::string GetWorkTelephone() const { return TextAt(31); }
  std::string GetMobile() const { return TextAt(32); }
  std::string GetEmail() const { return TextAt(33); }
};

}  // namespace orva::emis::record

#endif  // ORVA_EMIS_MODEL_RECORD_REGISTRATION_H_
