// Investigations and electronic pathology reports of the MedicalRecord
// binding: the investigation with its own events, and the report with its
// specimens, investigations, tests, comment lists and report parts.
#ifndef ORVA_EMIS_MODEL_RECORD_INVESTIGATIONS_H_
#define ORVA_EMIS_MODEL_RECORD_INVESTIGATIONS_H_

#include <string>

#include "emis/model/binding.h"
#include "emis/model/record_codes.h"
#include "emis/model/record_identity.h"

namespace orva::emis::record {

extern const ClassDesc kTXPInvestigationTypeBase;  // base only: held by no element
extern const ClassDesc kTXPInvestigationType;
extern const ClassDesc kTXPInvestigationListType;  // items "Investigation"
extern const ClassDesc kTXPPathologyReportType;
extern const ClassDesc kTXPEDIPathologyReportListType;  // items "PathologyReport"
extern const ClassDesc kTXPPathologySpecimenType;
extern const ClassDesc kTXPSpecimenListType;  // items "Specimen"
extern const ClassDesc kTXPPathologyInvestigationType;
extern const ClassDesc kTXPPathologyInvestigationListType;  // items "EDIInvestigation"
extern const ClassDesc kTXPPathologyTestType;
extern const ClassDesc kTXPPathologyTestListType;  // items "PathologyEvent"
extern const ClassDesc kTXPEDIComment;
extern const ClassDesc kTXPEDICommentListType;  // items "EDIComment"
// Report parts.
extern const ClassDesc kTXPPathologyReportType_Identifiers;
extern const ClassDesc kTXPPathologyReportType_Identifiers_OriginalDetails;
extern const ClassDesc kTXPPathologyReportType_Identifiers_MatchedDetails;
extern const ClassDesc kTXPPathologyReportType_OriginalRequestor;
extern const ClassDesc kTXPPathologyReportType_ServiceProvider;
extern const ClassDesc kTXPPathologyReportType_OriginalMessageDetails;
extern const ClassDesc kTXPRangeInformation;
extern const ClassDesc kTXPPathologyTestType_RangeInformationList;  // items "RangeInformation"

// Identity 0-4, then "DisplayTerm" 5 ... "UserComment" 16.
class TXPInvestigationTypeBase : public TXPIdentType {
 public:
  using TXPIdentType::TXPIdentType;

  std::string GetDisplayTerm() const { return TextAt(5); }
  TXPStringCodeType& GetCode() { return ChildAt<TXPStringCodeType>(7); }
};

// Base 0-16, then "AssignedDate" 17 ... "EventList" 24.
class TXPInvestigationType : public TXPInvestigationTypeBase {
 public:
  using TXPInvestigationTypeBase::TXPInvestigationTypeBase;

  std::string GetAssignedDate() const { return TextAt(17); }
};

class TXPInvestigationListType : public TXP_OCollectionOf<TXPInvestigationType> {
 public:
  using TXP_OCollectionOf::TXP_OCollectionOf;
};

}  // namespace orva::emis::record

#endif  // ORVA_EMIS_MODEL_RECORD_INVESTIGATIONS_H_
