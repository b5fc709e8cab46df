// Medication of the MedicalRecord binding: medication entries and issues with
// their drug (a preparation or a mixture of constituents), drug delivery and
// controlled-drug details, and the two lists the record holds them in.
#ifndef ORVA_EMIS_MODEL_RECORD_MEDICATION_H_
#define ORVA_EMIS_MODEL_RECORD_MEDICATION_H_

#include <string>

#include "emis/model/binding.h"
#include "emis/model/record_codes.h"
#include "emis/model/record_identity.h"

namespace orva::emis::record {

extern const ClassDesc kTXPMedicationType;
extern const ClassDesc kTXPIssueType;
extern const ClassDesc kTXPMedicationListType;  // items "Medication"
extern const ClassDesc kTXPIssueListType;       // items "Issue"
extern const ClassDesc kTXPDrugDeliveryType;
extern const ClassDesc kTXPControlledDrugInfoType;
extern const ClassDesc kTXPMedicationType_Drug;
extern const ClassDesc kTXPMixtureType;
extern const ClassDesc kTXPMixtureType_Constituents_elist;  // items "Constituents"
extern const ClassDesc kTXPConstituents;

// "PreparationID" 0, "Mixture" 1.
class TXPMedicationType_Drug : public TXP_Obase {
 public:
  using TXP_Obase::TXP_Obase;

  TXPIntegerCodeType& GetPreparationID() { return ChildAt<TXPIntegerCodeType>(0); }
};

// Identity 0-4, then "AuthorisedUserID" 5 ... "ProblemLinkList" 33.
class TXPMedicationType : public TXPIdentType {
 public:
  using TXPIdentType::TXPIdentType;

  std::string GetAssignedDate() const { return TextAt(7); }
  std::string GetDateLastIssue() const { return TextAt(8); }
  std::string GetDosage() const { return TextAt(12); }
  std::string GetQuantityRepresentation() const { return TextAt(15); }
  TXPMedicationType_Drug& GetDrug() { return ChildAt<TXPMedicationType_Drug>(18); }
  std::string GetPrescriptionType() const { return TextAt(19); }
  std::string GetStatus() const { return TextAt(26); }
};

// Medication 0-33, then "EstimatedCost" 34 ... "BatchNumber" 40; read through
// the medication getters.
class TXPIssueType : public TXPMedicationType {
 public:
  using TXPMedicationType::TXPMedicationType;
};

class TXPMedicationListType : public TXP_OCollectionOf<TXPMedicationType> {
 public:
  using TXP_OCollectionOf::TXP_OCollectionOf;
};

class TXPIssueListType : public TXP_OCollectionOf<TXPIssueType> {
 public:
  using TXP_OCollectionOf::TXP_OCollectionOf;
};

}  // namespace orva::emis::record

#endif  // ORVA_EMIS_MODEL_RECORD_MEDICATION_H_
