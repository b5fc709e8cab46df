// The MedicalRecord classes below the root, every table of them, loaded from
// fragments under a test-only holder.
#include <gtest/gtest.h>

#include <string>

#include "emis/model/binding.h"
#include "emis/model/binding_for_tests.h"
#include "emis/model/record_codes.h"
#include "emis/model/record_consultations.h"
#include "emis/model/record_entries.h"
#include "emis/model/record_identity.h"
#include "emis/model/record_investigations.h"
#include "emis/model/record_items.h"
#include "emis/model/record_medication.h"
#include "emis/model/record_message.h"
#include "emis/model/record_places.h"
#include "emis/model/record_problems.h"
#include "emis/model/record_registration.h"
#include "emis/model/record_staff.h"
#include "emis/model/record_test_requests.h"
#include "platform/vocabulary/datetime.h"

namespace orva::emis::record {
namespace {

using testing::Acyclic;
using testing::Dump;
using testing::E;
using testing::Seq;

// The array index of each entry is its slot position, as the trailing numbers show. Holder's
// accessors and the expected positions in the tests depend on this order, so inserting an entry
// shifts every later ChildAt index. Collection slots hold a list class and complex slots hold one
// object.
constexpr SlotDesc kHolderSlots[] = {
    CollectionSlot("EventList", kTXPEventListType),                               // 0
    CollectionSlot("AllergyList", kTXPAllergyListType),                           // 1
    CollectionSlot("AlertList", kTXPAlertListType),                               // 2
    CollectionSlot("AttachmentList", kTXPAttachmentListType),                     // 3
    CollectionSlot("ReferralList", kTXPReferralListType),                         // 4
    CollectionSlot("DiaryList", kTXPDiaryListType),                               // 5
    ComplexSlot("TestRequestHeader", kTXPTestRequestHeaderType),                  // 6
    ComplexSlot("StructuredIdent", kTXPStructuredIdentType),                      // 7
    ComplexSlot("IntegerCode", kTXPIntegerCodeType),                              // 8
    ComplexSlot("Registration", kTXPRegistrationType),                            // 9
    CollectionSlot("MedicationList", kTXPMedicationListType),                     // 10
    CollectionSlot("IssueList", kTXPIssueListType),                               // 11
    CollectionSlot("InvestigationList", kTXPInvestigationListType),               // 12
    CollectionSlot("EDIPathologyReportList", kTXPEDIPathologyReportListType),     // 13
    CollectionSlot("ConsultationList", kTXPConsultationListType),                 // 14
    CollectionSlot("NoteList", kTXPNoteListType),                                 // 15
    CollectionSlot("AppointmentList", kTXPAppointmentListType),                   // 16
    CollectionSlot("PeopleList", kTXPPeopleListType),                             // 17
    CollectionSlot("LocationList", kTXPLocationListType),                         // 18
    CollectionSlot("LocationTypeList", kTXPLocationTypeListType),                 // 19
    CollectionSlot("PolicyList", kTXPPolicyListType),                             // 20
    ComplexSlot("RegistrationStatus", kTXPRegistrationStatusType),                // 21
    ComplexSlot("Originator", kTXPOriginatorType),                                // 22
    ComplexSlot("MessageInformation", kTXPMedicalRecordType_MessageInformation),  // 23
    ComplexSlot("MiscellaneousData", kTXPMedicalRecordType_MiscellaneousData),    // 24
    CollectionSlot("RegistrationChangeHistory",
                   kTXPMedicalRecordType_RegistrationChangeHistory),  // 25
};

// A test-only root: LoadFromXML on a Holder reads a <Holder> element into the slots of kHolder.
// The accessors cast fixed slot indices, which must agree with kHolderSlots.
class Holder : public TXP_Obase {
 public:
  Holder() : TXP_Obase(kHolder, "Holder") {}
  TXPEventListType& Events() { return ChildAt<TXPEventListType>(0); }
  TXPAllergyListType& Allergies() { return ChildAt<TXPAllergyListType>(1); }
  TXPReferralListType& Referrals() { return ChildAt<TXPReferralListType>(4); }
  TXPIntegerCodeType& IntegerCode() { return ChildAt<TXPIntegerCodeType>(8); }
  // at() throws std::out_of_range past the last slot. Child is dereferenced, which works here
  // because every slot of kHolderSlots is a complex or collection slot.
  const TXP_OBaseRoot& At(size_t position) const { return *Elements().at(position).Child; }

  static const ClassDesc kHolder;
};

// constinit forces constant initialization, so kHolder is complete before any namespace-scope
// string below, or any Holder, is built at run time.
constinit const ClassDesc Holder::kHolder{.name = "Holder", .slots = kHolderSlots};

// In this record binding the ident has OldGUID at slot 4, and FileStatus moves to slot 3 beside
// the enquiry ident.
const std::string kIdent = Seq(0, {"DBID", "RefID", "GUID", "FileStatus", "OldGUID"});
const std::string kStringCode =
    Seq(0, {"Value", "Scheme", "Term", "OldCode", "MapCode", "MapScheme"});
// An integer code is the six string-code leaves at 0 to 5 plus InterventionTarget at 6, a nested
// string code; kIc expects exactly this shape.
const std::string kIntegerCode = kStringCode + E("InterventionTarget", kStringCode);

// Expected dumps of kIdent, kStringCode and kIntegerCode, reused wherever those fragments appear.
const std::string kId = "TXPIdentType{0,1,2,3,4}";
const std::string kSc = "TXPStringCodeType{0,1,2,3,4,5}";
const std::string kIc = "TXPIntegerCodeType{0,1,2,3,4,5,6:" + kSc + "}";

// Positions 5 to 15.
const std::string kItemBase =
    Seq(5, {"AssignedDate", "DatePart", "AssignedTime", "Sequence"}) + E("AuthorID", kIdent) +
    E("OriginalAuthor", E("User", kIdent) + Seq(1, {"SystemDate"})) +
    Seq(11, {"ExternalConsultant", "DisplayTerm", "DescriptiveText", "DataSource", "PolicyID"});
// AuthorID at 9 dumps as an ident. OriginalAuthor at 10 dumps as TXPAuthorType with User at 0 and
// SystemDate at 1.
const std::string kItemBaseDump =
    "5,6,7,8,9:" + kId + ",10:TXPAuthorType{0:" + kId + ",1},11,12,13,14,15";

// Care plan slots 0 to 6: PKId 0, DisplayTerm 1, TermId 2, Notes 3, then three more complex
// children at 4, 5 and 6.
const std::string kCarePlan = E("PKId", kIdent) + Seq(1, {"DisplayTerm"}) +
                              E("TermId", kStringCode) + Seq(3, {"Notes"}) +
                              E("TemplateId", kIdent) + E("InterventionCategoryId", kIdent) +
                              E("InterventionTargetTermId", kStringCode);
// ParentProblem takes slot 7, Owner 8, CareAimList 9 and CarePlanList 10. The third care plan
// keeps only Notes, so it dumps as TXPCarePlanType{3}.
const std::string kProblem =
    Seq(0, {"ProblemStatus", "GroupingStatus", "EndDate", "EndDatePart", "ProblemType",
            "Significance", "ExpectedDuration"}) +
    E("ParentProblem", kIdent) + Seq(8, {"Owner"}) +
    E("CareAimList", E("CareAim", E("PKId", kIdent) + Seq(1, {"Goal", "TargetDate", "ExpectedValue",
                                                              "ActualValue"}))) +
    // Items whatever their tags; "TermID" is not a care plan's "TermId".
    E("CarePlanList", E("CarePlan", kCarePlan) + E("Plan", kCarePlan) +
                          E("CarePlan", E("TermID", kStringCode) + Seq(3, {"Notes"})));
const std::string kCarePlanDump =
    "TXPCarePlanType{0:" + kId + ",1,2:" + kSc + ",3,4:" + kId + ",5:" + kId + ",6:" + kSc + "}";
// The two full care plans give identical dumps even though one element is tagged "Plan".
const std::string kProblemDump = "TXPProblemType{0,1,2,3,4,5,6,7:" + kId +
                                 ",8,9:TXPCareAimListType[TXPCareAimType{0:" + kId +
                                 ",1,2,3,4}],10:TXPCarePlanListType[" + kCarePlanDump + "," +
                                 kCarePlanDump + ",TXPCarePlanType{3}]}";

// Positions 0 to 21 of a coded item. "TermID" holds only a term, so that it
// cannot pass for "Code"; a closed "ReferralLinkList" gives an empty list.
const std::string kCodedItem =
    kIdent + kItemBase + E("Code", kStringCode) + E("TermID", "<Term>2</Term>") +
    E("QualifierList",
      E("Qualifier", E("QualifierItemID", kIntegerCode) + E("Group", kIntegerCode)) + "<Other/>") +
    E("Problem", kProblem) +
    E("ProblemLinkList",
      E("Link", E("Target", kIdent) + Seq(1, {"LinkType"})) + E("NotLink", Seq(1, {"LinkType"}))) +
    "<ReferralLinkList/>";
// Code at 16 is a full string code, while TermID at 17 dumps as {2}. The "<Other/>" qualifier
// yields an empty TXPQualifierType{}, and "NotLink" still becomes a TXPLinkType holding only
// LinkType. The closed ReferralLinkList at 21 is an empty list.
const std::string kCodedItemDump =
    "0,1,2,3,4," + kItemBaseDump + ",16:" + kSc +
    ",17:TXPStringCodeType{2},18:TXPCodedItemBaseType_QualifierList[TXPQualifierType{0:" + kIc +
    ",1:" + kIc + "},TXPQualifierType{}],19:" + kProblemDump +
    ",20:TXPLinkListType[TXPLinkType{0:" + kId + ",1},TXPLinkType{1}],21:TXPLinkListType[]";

// An event is a coded item (0 to 21) plus GroupID 22, Episodicity 23, NumericValue 24 and leaves
// 25 to 33. EventGetters relies on this: TextValue holds "25", EventType "28", and NumericValue's
// Value "1" reads as 1.0.
const std::string kEvent =
    kCodedItem + Seq(22, {"GroupID", "Episodicity"}) +
    E("NumericValue", Seq(0, {"Operator", "Value", "Units", "MinRangeOperator",
                              "MaximumRangeOperator", "NumericMinimum", "NumericMaximum"})) +
    Seq(25, {"TextValue", "Abnormal", "GMS", "EventType", "TemplateID", "TemplateInstanceID",
             "TemplateComponentName", "QualifiedTerm", "QualifiedCode"});

// From the shared base only DisplayTerm at 12 is written; the referral's own slots run from 22 to
// 44. The expected dump lists just the positions written, with no others.
const std::string kReferral =
    Seq(12, {"DisplayTerm"}) + E("Consultant", kIdent) + E("Provider", kIdent) +
    E("Speciality", kStringCode) + Seq(25, {"RequestType"}) + E("Team", kIdent) +
    Seq(27, {"ReferralReason", "Community", "Urgency", "NHS", "Transport", "ReferralRef"}) +
    E("SourceType", kIdent) + Seq(34, {"Direction"}) + E("SourceLocation", kIdent) +
    Seq(36, {"DatedReferral", "Rejected", "RejectionReason", "Accepted", "Assessed"}) +
    E("ReasonTerm", kStringCode) + Seq(42, {"SourceDescription"}) + E("SourceSpeciality", kIdent) +
    Seq(44, {"ReferralMode"});

// Problem at 19 holds only ProblemStatus. The three InvestigationRef elements fill one ident list
// at 30; the partial ones dump as TXPIdentType{0} and TXPIdentType{2}.
const std::string kTestRequest =
    kIdent + Seq(5, {"AssignedDate"}) + E("Problem", Seq(0, {"ProblemStatus"})) +
    Seq(22, {"Reference"}) + E("RequestHeaderID", kIdent) + Seq(24, {"SpecimenType"}) +
    E("SpecimenTypeCode", kStringCode) + Seq(26, {"CollectionDate", "Status", "LastStatusDate"}) +
    E("ResultsRef", kIdent) + E("InvestigationRef", kIdent) +
    E("InvestigationRef", Seq(0, {"DBID"})) + E("InvestigationRef", Seq(2, {"GUID"})) +
    Seq(31, {"ResultsDate"});
// HeaderID takes slot 5, Provider 6, FormDestination 7 (an ident plus Description at 5), leaves 8
// to 10, and TestRequestList 11. The "Other" item holding only Reference becomes
// TXPTestRequestType{22}.
const std::string kOrder =
    kIdent + E("HeaderID", kIdent) + E("Provider", kIdent) +
    E("FormDestination", kIdent + Seq(5, {"Description"})) +
    Seq(8, {"OrderCategory", "Status", "LastStatusDate"}) +
    E("TestRequestList", E("TestRequest", kTestRequest) + E("Other", Seq(22, {"Reference"})));
// Requestor takes slot 5, ConsultationID 6, leaves 7 to 19 and EDIOrderList 20. "Anything" becomes
// an EDI order holding only slot 8.
const std::string kHeader =
    kIdent + E("Requestor", kIdent) + E("ConsultationID", kIdent) +
    Seq(7, {"DateCreated", "DateForTest", "DateLastXRay", "Status", "LastStatusDate", "CopyTo",
            "NHS", "Priority", "InnoculationRisk", "Fasted", "LastMenstualPeriod",
            "ClinicalInformation", "Pregnant"}) +
    E("EDIOrderList", E("EDIOrder", kOrder) + E("Anything", Seq(8, {"OrderCategory"}))) +
    // Corrected spellings name no slot.
    E("InoculationRisk", "x") + E("LastMenstrualPeriod", "x") + E("pregnant", "x");

// "first,...,last".
std::string Nums(int first, int last) {
  // For example, Nums(3, 3) gives "3". When first is greater than last the loop never runs and the
  // result is empty.
  std::string out;
  for (int i = first; i <= last; ++i) out += (i == first ? "" : ",") + std::to_string(i);
  return out;
}

const std::string kAuthor = E("OriginalAuthor", E("User", kIdent) + Seq(1, {"SystemDate"}));
const std::string kAuthorDump = "TXPAuthorType{0:" + kId + ",1}";
// An ident plus six address leaves fills slots 0 to 10, which is why kAddressDump is Nums(0, 10).
const std::string kAddress =
    kIdent + Seq(5, {"HouseNameFlat", "Street", "Village", "Town", "County", "PostCode"});
const std::string kAddressDump = "TXPAddressType{" + Nums(0, 10) + "}";
// NationalCode takes slot 5, AgreedID 6 and Name 7; kSi is the matching dump and appears for every
// structured ident in a pathology report.
const std::string kStructuredIdent =
    kIdent + E("NationalCode", Seq(0, {"CodeScheme", "Code"})) + Seq(6, {"AgreedID", "Name"});
const std::string kSi =
    "TXPStructuredIdentType{0,1,2,3,4,5:TXPStructuredIdentType_NationalCode{0,1},6,7}";
// Comment lists: items whatever their tags.
const std::string kComments = E("EDIComment", Seq(0, {"FTX"})) + E("Line", Seq(0, {"FTX"}));
// Both items dump as TXPEDIComment even though one is tagged "Line", so comment lists take
// children whatever their tags.
const std::string kCommentsDump = "TXPEDICommentListType[TXPEDIComment{0},TXPEDIComment{0}]";

// Address takes slot 13, HomeTelephone 14, three idents 15 to 17, leaves 18 to 33, and HomeAddress
// 34. Leaves 35 to 41 follow, then CustomRegistrationFields 42, leaves 43 to 52, PrisonDoctorGP 53
// and SocialSecurityNumber 54.
const std::string kRegistration =
    kIdent +
    Seq(5, {"DateOfBirth", "Sex", "PreviousNames", "FamilyName", "CallingName", "FirstNames",
            "Title", "NhsNumber"}) +
    E("Address", kAddress) + Seq(14, {"HomeTelephone"}) + E("RegisteredGpID", kIdent) +
    E("UsualGpID", kIdent) + E("TradingHaID", kIdent) +
    Seq(18,
        {"WalkingQuarters", "Dispensing", "RuralMileage", "DifficultQuarters",
         "ResidentialInstitute", "BlockedSpecial", "RecordsAt", "HospitalNumbers", "DeductedDate",
         "DateOfDeath", "Dead", "DateAdded", "OldNhsNumber", "WorkTelephone", "Mobile", "Email"}) +
    E("HomeAddress", kAddress) +
    Seq(35, {"HomeGP", "HomeGPCode", "CHINumber", "FootpathMiles", "WaterMiles", "ServiceType",
             "ServiceNumber"}) +
    E("CustomRegistrationFields",
      E("CustomRegistrationEntry", Seq(0, {"FieldName", "FieldValue"})) +
          E("Field", Seq(1, {"FieldValue"}))) +
    Seq(43,
        {"GRONumber", "UPCINumber", "MaritalStatus", "MedicationReviewDate", "ExemptionExpiry",
         "ScreenMessage", "ReminderSent", "EthnicCode", "PrisonNumber", "PreviousPrisonNumbers"}) +
    E("PrisonDoctorGP", kIdent) + Seq(54, {"SocialSecurityNumber"});
// The "Field" entry holds only FieldValue, so it dumps as TXPCustomRegistrationEntry{1}.
const std::string kRegistrationDump =
    "TXPRegistrationType{" + Nums(0, 12) + ",13:" + kAddressDump + ",14,15:" + kId + ",16:" + kId +
    ",17:" + kId + "," + Nums(18, 33) + ",34:" + kAddressDump + "," + Nums(35, 41) +
    ",42:TXPRegistrationType_CustomRegistrationFields[TXPCustomRegistrationEntry{0,1},"
    "TXPCustomRegistrationEntry{1}]," +
    Nums(43, 52) + ",53:" + kId + ",54}";

// AuthorisedUserID takes slot 5, OriginalAuthor 6, leaves 7 to 17 and Drug 18. Leaves 19 to 30
// follow, then DrugDelivery 31, ControlledDrug 32 and ProblemLinkList 33. Inside Drug,
// PreparationID is 0 and Mixture 1; inside Mixture, LocalMixture is 0, MixtureName 1 and the
// repeated Constituents 2.
const std::string kMedication =
    kIdent + E("AuthorisedUserID", kIdent) + kAuthor +
    Seq(7, {"AssignedDate", "DateLastIssue", "IssueMethod", "DateRxExpire", "DoseAbbreviation",
            "Dosage", "Quantity", "QuantityUnits", "QuantityRepresentation", "Duration",
            "MixtureIndicator"}) +
    E("Drug", E("PreparationID", kIntegerCode) +
                  E("Mixture", E("LocalMixture", kIdent) + Seq(1, {"MixtureName"}) +
                                   E("Constituents", E("PreparationID", kIntegerCode) +
                                                         Seq(1, {"StrengthQuantity"})) +
                                   E("Constituents", Seq(1, {"StrengthQuantity"})))) +
    Seq(19, {"PrescriptionType", "DrugSource", "RxReviewDate", "PharmacyText", "RxText",
             "AuthorisedIssue", "IssueCount", "Status", "Advice", "Template", "TemplateComponent",
             "TemplateInstance"}) +
    E("DrugDelivery", Seq(0, {"DoseQuantity", "DoseUnits", "Frequency", "FrequencyUnits",
                              "DailyDose", "DailyDoseUnits"})) +
    E("ControlledDrug", Seq(0, {"DduBatch", "DduPrinted", "DduCollect", "DduNextDate",
                                "DduReduceBy", "DduAfter", "DduUntil", "DduNextDose", "DduOffset",
                                "DduClWorker", "DduPickUp", "DduDoseAbbrev"})) +
    E("ProblemLinkList", E("Link", Seq(1, {"LinkType"})));
// The second Constituents holds only StrengthQuantity, so the list ends with TXPConstituents{1}.
const std::string kMedicationDump =
    Nums(0, 4) + ",5:" + kId + ",6:" + kAuthorDump + "," + Nums(7, 17) +
    ",18:TXPMedicationType_Drug{0:" + kIc + ",1:TXPMixtureType{0:" + kId +
    ",1,2:TXPMixtureType_Constituents_elist[TXPConstituents{0:" + kIc +
    ",1},TXPConstituents{1}]}}," + Nums(19, 30) + ",31:TXPDrugDeliveryType{" + Nums(0, 5) +
    "},32:TXPControlledDrugInfoType{" + Nums(0, 11) + "},33:TXPLinkListType[TXPLinkType{1}]";
// An issue is a medication extended with slots 34 to 40. Its expected dump therefore begins with
// kMedicationDump.
const std::string kIssue = kMedication + Seq(34, {"EstimatedCost", "Comment"}) +
                           E("IssuerID", kIdent) + Seq(37, {"DateTimePrint", "DateTimeDispense"}) +
                           E("DispenserID", kIdent) + Seq(40, {"BatchNumber"});

// Positions 5 to 16 of an investigation or a pathology investigation.
const std::string kInvestigationBase =
    Seq(5, {"DisplayTerm", "DataSource"}) + E("Code", kStringCode) + E("TermID", kStringCode) +
    Seq(9, {"Abnormal", "DataType", "ReportID", "SpecimenID", "SpecimenType", "NumberOfTests",
            "RepInvNumber", "UserComment"});
// Code at 7 and TermID at 8 are full string codes here, unlike a coded item's TermID.
const std::string kInvestigationBaseDump = "5,6,7:" + kSc + ",8:" + kSc + "," + Nums(9, 16);
// Leaves 17 to 20 come first, then OriginalAuthor 21, AuthorID 22, PolicyID 23 and EventList 24.
// Here the author comes before AuthorID, the reverse of the item base.
const std::string kInvestigation =
    kIdent + kInvestigationBase +
    Seq(17, {"AssignedDate", "DatePart", "AssignedTime", "DescriptiveText"}) + kAuthor +
    E("AuthorID", kIdent) + Seq(23, {"PolicyID"}) +
    E("EventList", E("Event", Seq(5, {"AssignedDate"})));

// ReportID takes slot 5, SpecimenID 6, DisplayTerm 7, Code 8, TermID 9 and NumericValue 10. Leaves
// 11 to 13 follow, then LabSpecifiedCommentList 14, RangeInformationList 15, FiledCode 16 and
// TestNumber 17. The "Range" item keeps only MaxRange and dumps as TXPRangeInformation{1}.
const std::string kPathologyTest =
    kIdent + Seq(5, {"ReportID", "SpecimenID", "DisplayTerm"}) + E("Code", kStringCode) +
    E("TermID", kStringCode) +
    E("NumericValue", Seq(0, {"Operator", "Value", "Units", "MinRangeOperator",
                              "MaximumRangeOperator", "NumericMinimum", "NumericMaximum"})) +
    Seq(11, {"TextValue", "AbnormalIndicator", "EDIResultStatus"}) +
    E("LabSpecifiedCommentList", kComments) +
    E("RangeInformationList",
      E("RangeInformation", Seq(0, {"MinRange", "MaxRange"}) + E("RangeFTXList", kComments) +
                                Seq(3, {"RangeQualifier"})) +
          E("Range", Seq(1, {"MaxRange"}))) +
    E("FiledCode", kStringCode) + Seq(17, {"TestNumber"});
const std::string kPathologyTestDump =
    "TXPPathologyTestType{" + Nums(0, 7) + ",8:" + kSc + ",9:" + kSc + ",10:TXPNumericValueType{" +
    Nums(0, 6) + "},11,12,13,14:" + kCommentsDump +
    ",15:TXPPathologyTestType_RangeInformationList[TXPRangeInformation{0,1,2:" + kCommentsDump +
    ",3},TXPRangeInformation{1}],16:" + kSc + ",17}";
// UserCommentAppliedBy takes slot 17, the comment list 18, leaves 19 and 20, FiledCode 21, slot 22
// and PathologyEventList 23. The "Test" item holding only TestNumber dumps as
// TXPPathologyTestType{17}.
const std::string kPathologyInvestigation =
    kIdent + kInvestigationBase + Seq(17, {"UserCommentAppliedBy"}) +
    E("LabSpecifiedCommentList", kComments) +
    Seq(19, {"EDIResultStatus", "InvestigationPerformedDateTime"}) + E("FiledCode", kStringCode) +
    Seq(22, {"InvContainsStandAloneTest"}) +
    E("PathologyEventList",
      E("PathologyEvent", kPathologyTest) + E("Test", Seq(17, {"TestNumber"})));
// Leaves 5 to 12 come first, then SpecimenTextList 13, leaves 14 to 17 and EDIInvestigationList
// 18, which holds a full pathology investigation.
const std::string kSpecimen =
    kIdent +
    Seq(5, {"ReportID", "SpecimenID", "SpecimenType", "FastingStatus", "SpecimenVolume",
            "SpecimenUnits", "CollectionProcedure", "AnotomicalOrigin"}) +
    E("SpecimenTextList", kComments) +
    Seq(14,
        {"SampleDateTime", "CollectionStartDate", "CollectionEndDate", "ReceivedByLabDateTime"}) +
    E("EDIInvestigationList", E("EDIInvestigation", kPathologyInvestigation));
// Leaves 5 to 8 come first, then ReportTextList 9, leaves 10 to 15, CurrentOwner 16 and
// Identifiers 17. OriginalRequestor takes 18, MessageRecepient 19, ServiceProvider 20,
// OriginalMessageDetails 21 and ClinicalInformationList 22, then leaves 23 and 24 and SpecimenList
// 25. MatchedDetails' LabSubjectID has no slot, so that part dumps as {0..5}.
const std::string kPathologyReport =
    kIdent +
    Seq(5, {"ReportDataType", "ReportID", "ReportReceivedDateTime", "ReportIssueDateTime"}) +
    E("ReportTextList", kComments) +
    Seq(10, {"Abnormal", "RecordFileStatus", "ConsultationRef", "Box", "RequestID",
             "RequestDateTime"}) +
    E("CurrentOwner", kStructuredIdent) +
    E("Identifiers",
      E("OriginalDetails",
        Seq(0, {"Forename", "LastName", "DateOfBirth", "NHS", "Address", "Sex", "LabSubjectID"})) +
          E("MatchedDetails",
            Seq(0, {"Forename", "LastName", "DateOfBirth", "NHS", "PatientID", "Sex"}) +
                E("LabSubjectID", "x"))) +
    E("OriginalRequestor", E("Organisation", kStructuredIdent) + E("Person", kStructuredIdent)) +
    E("MessageRecepient", kStructuredIdent) +
    E("ServiceProvider", E("Department", kStructuredIdent) + E("Organisation", kStructuredIdent) +
                             E("Person", kStructuredIdent)) +
    E("OriginalMessageDetails",
      Seq(0, {"SenderEDICode", "ReceiverEDICode", "InterChange", "MessageID", "MessageType"})) +
    E("ClinicalInformationList", kComments) + Seq(23, {"ViewedBy", "TrueReportID"}) +
    E("SpecimenList", E("Specimen", kSpecimen));

// A consultation element holding one of each kind of item; each item gives
// one element of its own table, so a wrong item class shows.
const std::string kConsultationElement =
    kIdent + Seq(5, {"DisplayOrder", "ProblemSection"}) + E("Header", kIntegerCode) +
    E("Event", Seq(22, {"GroupID"})) + E("Medication", Seq(12, {"Dosage"})) +
    E("Diary", Seq(22, {"TemplateID"})) + E("Referral", Seq(44, {"ReferralMode"})) +
    E("Allergy", Seq(25, {"Exclude"})) + E("Attachment", Seq(25, {"DDSIdentifier"})) +
    E("TestRequest", Seq(19, {"Pregnant"})) + E("Investigation", Seq(17, {"AssignedDate"}));
// UserID takes slot 7, ExternalConsultant 8, and three idents 9 to 11. Leaves 12 to 17 follow,
// then OriginalAuthor 18 and ElementList 19. In the element, Header at 7 is an integer code, and
// the items at 8 to 15 each dump as their own class. The TestRequest slot dumps as
// TXPTestRequestHeaderType{19}, where 19 is the header's Pregnant. The "Element" item dumps as
// TXPConsultationElement{5}.
const std::string kConsultation =
    kIdent + Seq(5, {"AssignedDate", "DatePart"}) + E("UserID", kIdent) +
    Seq(8, {"ExternalConsultant"}) + E("LocationID", kIdent) + E("LocationTypeID", kIdent) +
    E("AccompanyingHCPID", kIdent) +
    Seq(12, {"ConsultationType", "Duration", "TravelTime", "AppointmentSlotID", "DataSource",
             "PolicyID"}) +
    kAuthor +
    E("ElementList",
      E("ConsultationElement", kConsultationElement) + E("Element", Seq(5, {"DisplayOrder"})));

// Category takes slot 11 (an ident plus 5 and 6), leaves 12 to 27, ResonsibleHA 28, Trainer 29,
// slot 30 and Address 31. Leaves 32 to 35 follow, then Role 36, which holds an ident, Application
// 5, Team 6 and Location 7. The trailing "ResponsibleHA" adds nothing to kPersonDump.
const std::string kPerson =
    kIdent + Seq(5, {"Mnemonic", "PCSUser", "ActiveEMISUser", "Title", "FirstNames", "LastName"}) +
    E("Category", kIdent + Seq(5, {"Mnemonic", "Description"})) +
    Seq(12, {"NationalCode", "PrescriptionCode", "GmcCode", "UKCCCode", "Scripts", "Consulter",
             "ContractStart", "ContractEnd", "Doctor", "Locum", "Registrar", "Maternity",
             "ChildSurveillance", "Contraceptive", "TwentyFourHour", "MinorSurgery"}) +
    E("ResonsibleHA", kIdent) + E("Trainer", kIdent) + Seq(30, {"ContractualRelationship"}) +
    E("Address", kAddress) + Seq(32, {"Telephone1", "Telephone2", "Fax", "Email"}) +
    E("Role", kIdent +
                  E("Application", kIdent + Seq(5, {"ApplicationMnemonic", "ApplicationName"})) +
                  E("Team", kIdent) + E("Location", kIdent)) +
    // Corrected spelling names no slot.
    E("ResponsibleHA", kIdent);
const std::string kPersonDump = "TXPPersonType{" + Nums(0, 10) + ",11:TXPPersonCategoryType{" +
                                Nums(0, 6) + "}," + Nums(12, 27) + ",28:" + kId + ",29:" + kId +
                                ",30,31:" + kAddressDump + "," + Nums(32, 35) +
                                ",36:TXPRoleType{0,1,2,3,4,5:TXPApplicationType{" + Nums(0, 6) +
                                "},6:" + kId + ",7:" + kId + "}}";

// Positions 0 to 7 of a status; "PracticeRegistered" only in the current one.
const std::string kStatus =
    kIdent + E("Code", kIntegerCode) + Seq(6, {"StatusDate"}) + E("PatientType", kIntegerCode);
// Code takes slot 5, StatusDate 6 and PatientType 7. The current status dump adds 8 and 9. A
// history item's "PracticeRegistered" is dropped, so history items stop at 7.
const std::string kStatusDump = "0,1,2,3,4,5:" + kIc + ",6,7:" + kIc;

// Builds one element for each slot of kHolderSlots, in slot order, under a <Holder> root. Every
// test that calls it loads a fresh Holder. The element names must match the slot names, or the
// dump at that position comes out empty or of the wrong shape.
std::string Record() {
  // The Allergy Code holds only Value and dumps as {0}, and Codes sits at 24. The Alert takes
  // "AriveSwap" at 23 and drops "ArriveSwap". The Policy uses RefId at 1 and Term at 3 and drops
  // RefID and OldGUID. MessagingError keeps "Errornumber" at 1 and drops "ErrorNumber". The
  // Diary's LocationTypeID lands at 28.
  return "<Holder>\n" + E("EventList", E("Event", kEvent) + E("Event", Seq(5, {"AssignedDate"}))) +
         E("AllergyList",
           E("Allergy", kIdent + Seq(5, {"AssignedDate"}) + Seq(12, {"DisplayTerm"}) +
                            E("Code", Seq(0, {"Value"})) + Seq(22, {"Episodicity", "AllergyType"}) +
                            E("Codes", kStringCode) + Seq(25, {"Exclude"}))) +
         E("AlertList",
           E("Alert", kIdent + Seq(22, {"Book", "AriveSwap"}) + E("ArriveSwap", "x"))) +
         E("AttachmentList",
           E("Attachment", Seq(5, {"AssignedDate"}) +
                               Seq(22, {"Title", "Address", "Version", "DDSIdentifier"}))) +
         E("ReferralList", E("Referral", kReferral) +
                               E("Note", Seq(5, {"AssignedDate"}) + Seq(44, {"ReferralMode"}))) +
         E("DiaryList",
           E("Diary", Seq(22, {"TemplateID", "TemplateInstanceID", "TemplateComponentName",
                               "DurationTerm", "Reminder", "ReminderType"}) +
                          E("LocationTypeID", kIdent))) +
         E("TestRequestHeader", kHeader) +
         E("StructuredIdent", kIdent + E("NationalCode", Seq(0, {"CodeScheme", "Code"})) +
                                  Seq(6, {"AgreedID", "Name"})) +
         E("IntegerCode", kIntegerCode) + E("Registration", kRegistration) +
         E("MedicationList", E("Medication", kMedication) + E("Issue", Seq(12, {"Dosage"}))) +
         // An issue list child of another name is an issue all the same.
         E("IssueList", E("Issue", kIssue) + E("Medication", Seq(40, {"BatchNumber"}))) +
         E("InvestigationList", E("Investigation", kInvestigation)) +
         E("EDIPathologyReportList", E("PathologyReport", kPathologyReport)) +
         E("ConsultationList", E("Consultation", kConsultation)) +
         E("NoteList", E("Note", kIdent + Seq(5, {"AssignedDate", "Time", "Urgency"}) +
                                     E("OwnerID", kIdent) + E("AuthorID", kIdent) +
                                     Seq(10, {"ActionBefore", "NoteCode", "Status", "NoteText",
                                              "DataType", "ReportID"}))) +
         E("AppointmentList",
           E("Appointment", kIdent + E("SessionHolder", kIdent) + E("LocationID", kIdent) +
                                Seq(7, {"AssignedDate", "Time"}) +
                                E("Site", Seq(0, {"ID", "Name"})) +
                                Seq(10, {"SessionID", "Reason", "Duration", "RUB"}))) +
         E("PeopleList", E("Person", kPerson) + E("Staff", Seq(10, {"LastName"}))) +
         E("LocationList",
           E("Location",
             kIdent + Seq(5, {"LocationName", "NationalCode"}) + E("LocationTypeID", kIdent) +
                 E("Address", kAddress) +
                 Seq(9, {"Telephone1", "Telephone2", "Fax", "Email", "Contact", "Cypher",
                         "Interchange", "LinkCode", "SeniorPartner", "PCGCode", "PCTCode"}) +
                 E("GPLinkCodeList", E("GPLinkCode", kIdent + Seq(5, {"LinkCode"}))))) +
         E("LocationTypeList", E("LocationType", kIdent + Seq(5, {"Description"}))) +
         // A policy's own identifiers: "RefId", and "Term" before "FileStatus".
         E("PolicyList", E("PolicyType", Seq(0, {"DBID", "RefId", "GUID", "Term", "FileStatus"}) +
                                             E("UserList", E("PolicyUser", kPerson) +
                                                               E("User", Seq(10, {"LastName"}))) +
                                             E("RefID", "x") + E("OldGUID", "x"))) +
         E("RegistrationStatus",
           E("CurrentStatus", kStatus + Seq(8, {"PracticeRegistered", "HARegistered"})) +
               E("StatusHistoryList", E("StatusHistory", kStatus + E("PracticeRegistered", "x")) +
                                          E("Status", Seq(6, {"StatusDate"}))) +
               E("RegistrationHistoryList",
                 E("RegistrationHistory", Seq(0, {"DateRegistered", "DateDeregistered"}) +
                                              E("PatientType", kIntegerCode)))) +
         E("Originator", E("System", Seq(0, {"Name", "Version"})) + E("OrganisationType", kIdent) +
                             E("Organisation", kIdent)) +
         E("MessageInformation",
           Seq(0, {"DateCreated", "TimeCreated"}) +
               E("MessagePurpose", E("Post", Seq(0, {"PostType", "SessionID"})) +
                                       E("Get", Seq(0, {"MRGetType", "DataSet", "SessionID"}))) +
               E("MessagingError",
                 Seq(0, {"ErrorString", "Errornumber"}) + E("ErrorNumber", "x"))) +
         E("MiscellaneousData", Seq(0, {"MedicationMessage", "AutomaticWeekNumber"})) +
         E("RegistrationChangeHistory",
           E("RegistrationEntry",
             Seq(0, {"FieldName", "FieldValue", "DateChanged"}) + E("UserID", kIdent))) +
         "\n</Holder>";
}

// Compares the dump of each holder slot with its expected text on its own, so one mismatch does
// not hide the others.
TEST(RecordClassesTest, EveryElementLandsAtItsPosition) {
  Holder holder;
  holder.LoadFromXML(Record());
  // The test request nested under the EDI order inside the TestRequestHeader slot, built from
  // kTestRequest; 30 is the three-item InvestigationRef list.
  const std::string test_request =
      "TXPTestRequestType{0,1,2,3,4,5,19:TXPProblemType{0},22,23:" + kId + ",24,25:" + kSc +
      ",26,27,28,29:" + kId + ",30:TXPIdentType_elist[" + kId +
      ",TXPIdentType{0},TXPIdentType{2}],31}";
  const std::string order = "TXPEDIOrderType{0,1,2,3,4,5:" + kId + ",6:" + kId +
                            ",7:TXPEDIOrderType_FormDestination{0,1,2,3,4,5},8,9,10,"
                            "11:TXPEDIOrderType_TestRequestList[" +
                            test_request + ",TXPTestRequestType{22}]}";
  // One pair per holder slot from 0 to 25. The location type list at 19 holds
  // TXPTypeOfLocationType items, and the policy user list at 20 holds TXPPersonType items, the
  // "User" one with only slot 10.
  const std::pair<size_t, std::string> expected[] = {
      {0, "TXPEventListType[TXPEventType{" + kCodedItemDump +
              ",22,23,24:TXPNumericValueType{0,1,2,3,4,5,6},25,26,27,28,29,30,31,32,33},"
              "TXPEventType{5}]"},
      {1, "TXPAllergyListType[TXPAllergyType{0,1,2,3,4,5,12,16:TXPStringCodeType{0},22,23,24:" +
              kSc + ",25}]"},
      {2, "TXPAlertListType[TXPAlertType{0,1,2,3,4,22,23}]"},
      {3, "TXPAttachmentListType[TXPAttachmentType{5,22,23,24,25}]"},
      {4, "TXPReferralListType[TXPReferralType{12,22:" + kId + ",23:" + kId + ",24:" + kSc +
              ",25,26:" + kId + ",27,28,29,30,31,32,33:" + kId + ",34,35:" + kId +
              ",36,37,38,39,40,41:" + kSc + ",42,43:" + kId + ",44},TXPReferralType{5,44}]"},
      {5, "TXPDiaryListType[TXPDiaryType{22,23,24,25,26,27,28:" + kId + "}]"},
      {6, "TXPTestRequestHeaderType{0,1,2,3,4,5:" + kId + ",6:" + kId +
              ",7,8,9,10,11,12,13,14,15,16,17,18,19,20:TXPTestRequestHeaderType_EDIOrderList[" +
              order + ",TXPEDIOrderType{8}]}"},
      {7, "TXPStructuredIdentType{0,1,2,3,4,5:TXPStructuredIdentType_NationalCode{0,1},6,7}"},
      {8, kIc},
      {9, kRegistrationDump},
      {10,
       "TXPMedicationListType[TXPMedicationType{" + kMedicationDump + "},TXPMedicationType{12}]"},
      {11, "TXPIssueListType[TXPIssueType{" + kMedicationDump + ",34,35,36:" + kId +
               ",37,38,39:" + kId + ",40},TXPIssueType{40}]"},
      {12, "TXPInvestigationListType[TXPInvestigationType{0,1,2,3,4," + kInvestigationBaseDump +
               ",17,18,19,20,21:" + kAuthorDump + ",22:" + kId +
               ",23,24:TXPEventListType[TXPEventType{5}]}]"},
      {13, "TXPEDIPathologyReportListType[TXPPathologyReportType{" + Nums(0, 8) +
               ",9:" + kCommentsDump + "," + Nums(10, 15) + ",16:" + kSi +
               ",17:TXPPathologyReportType_Identifiers{0:"
               "TXPPathologyReportType_Identifiers_OriginalDetails{" +
               Nums(0, 6) + "},1:TXPPathologyReportType_Identifiers_MatchedDetails{" + Nums(0, 5) +
               "}},18:TXPPathologyReportType_OriginalRequestor{0:" + kSi + ",1:" + kSi +
               "},19:" + kSi + ",20:TXPPathologyReportType_ServiceProvider{0:" + kSi + ",1:" + kSi +
               ",2:" + kSi + "},21:TXPPathologyReportType_OriginalMessageDetails{" + Nums(0, 4) +
               "},22:" + kCommentsDump + ",23,24,25:TXPSpecimenListType[TXPPathologySpecimenType{" +
               Nums(0, 12) + ",13:" + kCommentsDump + "," + Nums(14, 17) +
               ",18:TXPPathologyInvestigationListType[TXPPathologyInvestigationType{0,1,2,3,4," +
               kInvestigationBaseDump + ",17,18:" + kCommentsDump + ",19,20,21:" + kSc +
               ",22,23:TXPPathologyTestListType[" + kPathologyTestDump +
               ",TXPPathologyTestType{17}]}]}]}]"},
      {14, "TXPConsultationListType[TXPConsultationType{0,1,2,3,4,5,6,7:" + kId + ",8,9:" + kId +
               ",10:" + kId + ",11:" + kId + "," + Nums(12, 17) + ",18:" + kAuthorDump +
               ",19:TXPElementListType[TXPConsultationElement{0,1,2,3,4,5,6,7:" + kIc +
               ",8:TXPEventType{22},9:TXPMedicationType{12},10:TXPDiaryType{22},"
               "11:TXPReferralType{44},12:TXPAllergyType{25},13:TXPAttachmentType{25},"
               "14:TXPTestRequestHeaderType{19},15:TXPInvestigationType{17}},"
               "TXPConsultationElement{5}]}]"},
      {15, "TXPNoteListType[TXPNoteType{" + Nums(0, 7) + ",8:" + kId + ",9:" + kId + "," +
               Nums(10, 15) + "}]"},
      {16, "TXPAppointmentListType[TXPAppointmentType{0,1,2,3,4,5:" + kId + ",6:" + kId +
               ",7,8,9:TXPAppointmentType_Site{0,1},10,11,12,13}]"},
      {17, "TXPPeopleListType[" + kPersonDump + ",TXPPersonType{10}]"},
      {18, "TXPLocationListType[TXPLocationType{0,1,2,3,4,5,6,7:" + kId + ",8:" + kAddressDump +
               "," + Nums(9, 19) + ",20:TXPLocationType_GPLinkCodeList[TXPGPLinkCode{" +
               Nums(0, 5) + "}]}]"},
      {19, "TXPLocationTypeListType[TXPTypeOfLocationType{" + Nums(0, 5) + "}]"},
      {20, "TXPPolicyListType[TXPPolicyType{0,1,2,3,4,5:TXPPolicyType_UserList[" + kPersonDump +
               ",TXPPersonType{10}]}]"},
      {21, "TXPRegistrationStatusType{0:TXPRegistrationStatusType_CurrentStatus{" + kStatusDump +
               ",8,9},1:TXPRegistrationStatusType_StatusHistoryList[TXPStatusType{" + kStatusDump +
               "},TXPStatusType{6}],2:TXPRegistrationStatusType_RegistrationHistoryList["
               "TXPRegistrationHistoryType{0,1,2:" +
               kIc + "}]}"},
      {22, "TXPOriginatorType{0:TXPOriginatorType_System{0,1},1:" + kId + ",2:" + kId + "}"},
      {23,
       "TXPMedicalRecordType_MessageInformation{0,1,2:"
       "TXPMedicalRecordType_MessageInformation_MessagePurpose{0:"
       "TXPMedicalRecordType_MessageInformation_MessagePurpose_Post{0,1},1:"
       "TXPMedicalRecordType_MessageInformation_MessagePurpose_Get{0,1,2}},3:"
       "TXPMedicalRecordType_MessageInformation_MessagingError{0,1}}"},
      {24, "TXPMedicalRecordType_MiscellaneousData{0,1}"},
      {25,
       "TXPMedicalRecordType_RegistrationChangeHistory[TXPRegistrationEntry{0,1,2,3:" + kId + "}]"},
  };
  for (const auto& [position, dump] : expected) {
    // The trace names the slot, so a failure shows which element differs. Elements()[position] is
    // plain indexing, while At checks the bound.
    SCOPED_TRACE(holder.Elements()[position].Name());
    EXPECT_EQ(Dump(holder.At(position)), dump);
  }
}

// The integer getters convert the leaf text: DBID "0" reads as 0 and RefID "1" as 1, while the
// date and term getters return the text. TermID held only Term, so its Value is empty. With two
// events, index 2 throws.
TEST(RecordClassesTest, EventGetters) {
  Holder holder;
  holder.LoadFromXML(Record());
  TXPEventListType& events = holder.Events();
  ASSERT_EQ(events.Count(), 2);
  TXPEventType& event = events.GetItem(0);
  EXPECT_EQ(event.TagName(), "Event");
  EXPECT_EQ(event.GetDBID(), 0);
  EXPECT_EQ(event.GetRefID(), 1);
  EXPECT_EQ(event.GetAssignedDate(), "5");
  EXPECT_EQ(event.GetDisplayTerm(), "12");
  EXPECT_EQ(event.GetCode().GetValue(), "0");
  EXPECT_EQ(event.GetCode().GetTerm(), "2");
  EXPECT_EQ(event.GetTermID().GetValue(), "");
  EXPECT_EQ(event.GetTermID().GetTerm(), "2");
  EXPECT_DOUBLE_EQ(event.GetNumericValue().GetValue(), 1.0);
  EXPECT_EQ(event.GetTextValue(), "25");
  EXPECT_EQ(event.GetEventType(), 28);
  EXPECT_THROW(events.GetItem(2), EBindingError);
}

// The second event holds only AssignedDate. The first GetCode adds an empty child tagged "Code",
// after which HasChild turns true and later calls return the same object. Missing numeric leaves
// read as 0 and missing text leaves as an empty string.
TEST(RecordClassesTest, AbsentChildrenAreMadeEmptyOnce) {
  Holder holder;
  holder.LoadFromXML(Record());
  TXPEventType& bare = holder.Events().GetItem(1);
  EXPECT_FALSE(bare.HasChild("Code"));
  TXPStringCodeType& code = bare.GetCode();
  EXPECT_EQ(code.TagName(), "Code");
  EXPECT_EQ(code.GetValue(), "");
  EXPECT_TRUE(bare.HasChild("Code"));
  EXPECT_EQ(&bare.GetCode(), &code);
  EXPECT_EQ(bare.GetTermID().TagName(), "TermID");
  EXPECT_EQ(bare.GetNumericValue().GetValue(), 0.0);
  EXPECT_EQ(bare.GetEventType(), 0);
  EXPECT_EQ(bare.GetDBID(), 0);
  EXPECT_EQ(bare.GetTextValue(), "");
}

// The allergy and the referral read AssignedDate at 5, DisplayTerm at 12 and Code at 16 through
// the coded-item getters. A referral written as "Note" takes the tag "Referral". Indexes 2 and -1
// both throw EBindingError, and the message names the list class.
TEST(RecordClassesTest, AllergyAndReferralReadThroughTheCodedItemGetters) {
  Holder holder;
  holder.LoadFromXML(Record());
  ASSERT_EQ(holder.Allergies().Count(), 1);
  TXPAllergyType& allergy = holder.Allergies().GetItem(0);
  EXPECT_EQ(allergy.GetAssignedDate(), "5");
  EXPECT_EQ(allergy.GetDisplayTerm(), "12");
  EXPECT_EQ(allergy.GetCode().GetValue(), "0");

  TXPReferralListType& referrals = holder.Referrals();
  ASSERT_EQ(referrals.Count(), 2);
  EXPECT_EQ(referrals.GetItem(0).GetDisplayTerm(), "12");
  EXPECT_EQ(referrals.GetItem(1).TagName(), "Referral");  // written as "Note"
  EXPECT_EQ(referrals.GetItem(1).GetAssignedDate(), "5");
  try {
    referrals.GetItem(2);
    FAIL() << "no error";
  } catch (const EBindingError& e) {
    EXPECT_STREQ(e.what(), "TXPReferralListType [2] out of bounds");
  }
  EXPECT_THROW(holder.Allergies().GetItem(-1), EBindingError);
}

TEST(RecordClassesTest, IdentifierAndCodeConversions) {
  Holder holder;
  // A minimal holder with only the event list and the integer code. The other slots stay unloaded.
  holder.LoadFromXML(
      "<Holder><EventList><Event><DBID> 12 </DBID><RefID>x1</RefID></Event></EventList>"
      "<IntegerCode><Value>0042</Value><Term>t</Term><MapCode>m</MapCode></IntegerCode>"
      "</Holder>");
  TXPEventType& event = holder.Events().GetItem(0);
  // Spaces around " 12 " still give 12. "x1" is not a number and throws on reading, not on
  // loading.
  EXPECT_EQ(event.GetDBID(), 12);
  EXPECT_THROW(event.GetRefID(), EConvertError);
  EXPECT_EQ(holder.IntegerCode().GetTerm(), "t");
  EXPECT_EQ(holder.IntegerCode().GetMapCode(), "m");
  // Value is stored as the raw text "0042", not as a number. Elements()[0] is the Value slot of
  // the integer code.
  EXPECT_EQ(*holder.IntegerCode().Elements()[0].Value, "0042");  // kept as text
}

TEST(RecordClassesTest, LoadingNestsNoDeeperThanTheClassGraph) {
  // Each descriptor is checked on its own, and a failure prints its name. Holder covers every
  // record class reachable from its slots.
  for (const ClassDesc* desc : {&Holder::kHolder, &kTXPEventType, &kTXPTestRequestHeaderType}) {
    EXPECT_TRUE(Acyclic(*desc)) << desc->name;
  }
}

}  // namespace
}  // namespace orva::emis::record
