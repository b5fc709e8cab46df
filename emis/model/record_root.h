// The root of the MedicalRecord binding: one patient's coded record, loaded
// whole from its document text into one object tree.
#ifndef ORVA_EMIS_MODEL_RECORD_ROOT_H_
#define ORVA_EMIS_MODEL_RECORD_ROOT_H_

#include <cstdint>

#include "emis/model/binding.h"
#include "emis/model/record_consultations.h"
#include "emis/model/record_entries.h"
#include "emis/model/record_investigations.h"
#include "emis/model/record_items.h"
#include "emis/model/record_medication.h"
#include "emis/model/record_registration.h"
#include "emis/model/record_staff.h"

namespace orva::emis::record {

extern const ClassDesc kTXPMedicalRecordType;
extern const ClassDesc kTXPMedicalRecordType_TestRequestHeaderList;  // items "TestRequestHeader"

// Document element "MedicalRecord" with the attribute "PatientID"; 25 slots,
// all bound. LoadFromXML and Clear come from TXP_Obase.
class TXPMedicalRecordType : public TXP_Obase {
 public:
  TXPMedicalRecordType() : TXP_Obase(kTXPMedicalRecordType, "MedicalRecord") {}

  // 0 when absent or written empty; raises EConvertError when not a number.
  int32_t GetPatientID() const { return AttributeIntegerAt(0); }

  TXPRegistrationType& GetRegistration() { return ChildAt<TXPRegistrationType>(0); }
  TXPEventListType& GetEventList() { return ChildAt<TXPEventListType>(3); }
  TXPConsultationListType& GetConsultationList() { return ChildAt<TXPConsultationListType>(4); }
  TXPInvestigationListType& GetInvestigationList() { return ChildAt<TXPInvestigationListType>(5); }
  TXPReferralListType& GetReferralList() { return ChildAt<TXPReferralListType>(6); }
  TXPAllergyListType& GetAllergyList() { return ChildAt<TXPAllergyListType>(7); }
  TXPMedicationListType& GetMedicationList() { return ChildAt<TXPMedicationListType>(8); }
  TXPIssueListType& GetIssueList() { return ChildAt<TXPIssueListType>(9); }
  TXPPeopleListType& GetPeopleList() { return ChildAt<TXPPeopleListType>(18); }
};

}  // namespace orva::emis::record

#endif  // ORVA_EMIS_MODEL_RECORD_ROOT_H_
