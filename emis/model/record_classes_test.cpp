// The MedicalRecord classes of the identity, item, entry, code, problem and
// test-request tables, loaded from fragments under a test-only holder.
#include <gtest/gtest.h>

#include <string>

#include "emis/model/binding.h"
#include "emis/model/binding_test_util.h"
#include "emis/model/record_codes.h"
#include "emis/model/record_entries.h"
#include "emis/model/record_identity.h"
#include "emis/model/record_items.h"
#include "emis/model/record_problems.h"
#include "emis/model/record_test_requests.h"
#include "platform/datetime.h"

namespace orva::emis::record {
namespace {

constexpr SlotDesc kHolderSlots[] = {
    CollectionSlot("EventList", kTXPEventListType),               // 0
    CollectionSlot("AllergyList", kTXPAllergyListType),           // 1
    CollectionSlot("AlertList", kTXPAlertListType),               // 2
    CollectionSlot("AttachmentList", kTXPAttachmentListType),     // 3
    CollectionSlot("ReferralList", kTXPReferralListType),         // 4
    CollectionSlot("DiaryList", kTXPDiaryListType),               // 5
    ComplexSlot("TestRequestHeader", kTXPTestRequestHeaderType),  // 6
    ComplexSlot("StructuredIdent", kTXPStructuredIdentType),      // 7
    ComplexSlot("IntegerCode", kTXPIntegerCodeType),              // 8
};

class Holder : public TXP_Obase {
 public:
  Holder() : TXP_Obase(kHolder, "Holder") {}
  TXPEventListType& Events() { return ChildAt<TXPEventListType>(0); }
  TXPAllergyListType& Allergies() { return ChildAt<TXPAllergyListType>(1); }
  TXPReferralListType& Referrals() { return ChildAt<TXPReferralListType>(4); }
  TXPIntegerCodeType& IntegerCode() { return ChildAt<TXPIntegerCodeType>(8); }
  const TXP_OBaseRoot& At(size_t position) const { return *Elements().at(position).Child; }

  static const ClassDesc kHolder;
};

constinit const ClassDesc Holder::kHolder{.name = "Holder", .slots = kHolderSlots};

const std::string kIdent = Seq(0, {"DBID", "RefID", "GUID", "FileStatus", "OldGUID"});
const std::string kStringCode =
    Seq(0, {"Value", "Scheme", "Term", "OldCode", "MapCode", "MapScheme"});
const std::string kIntegerCode = kStringCode + E("InterventionTarget", kStringCode);

const std::string kId = "TXPIdentType{0,1,2,3,4}";
const std::string kSc = "TXPStringCodeType{0,1,2,3,4,5}";
const std::string kIc = "TXPIntegerCodeType{0,1,2,3,4,5,6:" + kSc + "}";

// Positions 5 to 15.
const std::string kItemBase =
    Seq(5, {"AssignedDate", "DatePart", "AssignedTime", "Sequence"}) + E("AuthorID", kIdent) +
    E("OriginalAuthor", E("User", kIdent) + Seq(1, {"SystemDate"})) +
    Seq(11, {"ExternalConsultant", "DisplayTerm", "DescriptiveText", "DataSource", "PolicyID"});
const std::string kItemBaseDump =
    "5,6,7,8,9:" + kId + ",10:TXPAuthorType{0:" + kId + ",1},11,12,13,14,15";

const std::string kCarePlan = E("PKId", kIdent) + Seq(1, {"DisplayTerm"}) +
                              E("TermId", kStringCode) + Seq(3, {"Notes"}) +
                              E("TemplateId", kIdent) + E("InterventionCategoryId", kIdent) +
                              E("InterventionTargetTermId", kStringCode);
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
const std::string kCodedItemDump =
    "0,1,2,3,4," + kItemBaseDump + ",16:" + kSc +
    ",17:TXPStringCodeType{2},18:TXPCodedItemBaseType_QualifierList[TXPQualifierType{0:" + kIc +
    ",1:" + kIc + "},TXPQualifierType{}],19:" + kProblemDump +
    ",20:TXPLinkListType[TXPLinkType{0:" + kId + ",1},TXPLinkType{1}],21:TXPLinkListType[]";

const std::string kEvent =
    kCodedItem + Seq(22, {"GroupID", "Episodicity"}) +
    E("NumericValue", Seq(0, {"Operator", "Value", "Units", "MinRangeOperator",
                              "MaximumRangeOperator", "NumericMinimum", "NumericMaximum"})) +
    Seq(25, {"TextValue", "Abnormal", "GMS", "EventType", "TemplateID", "TemplateInstanceID",
             "TemplateComponentName", "QualifiedTerm", "QualifiedCode"});

const std::string kReferral =
    Seq(12, {"DisplayTerm"}) + E("Consultant", kIdent) + E("Provider", kIdent) +
    E("Speciality", kStringCode) + Seq(25, {"RequestType"}) + E("Team", kIdent) +
    Seq(27, {"ReferralReason", "Community", "Urgency", "NHS", "Transport", "ReferralRef"}) +
    E("SourceType", kIdent) + Seq(34, {"Direction"}) + E("SourceLocation", kIdent) +
    Seq(36, {"DatedReferral", "Rejected", "RejectionReason", "Accepted", "Assessed"}) +
    E("ReasonTerm", kStringCode) + Seq(42, {"SourceDescription"}) + E("SourceSpeciality", kIdent) +
    Seq(44, {"ReferralMode"});

const std::string kTestRequest =
    kIdent + Seq(5, {"AssignedDate"}) + E("Problem", Seq(0, {"ProblemStatus"})) +
    Seq(22, {"Reference"}) + E("RequestHeaderID", kIdent) + Seq(24, {"SpecimenType"}) +
    E("SpecimenTypeCode", kStringCode) + Seq(26, {"CollectionDate", "Status", "LastStatusDate"}) +
    E("ResultsRef", kIdent) + E("InvestigationRef", kIdent) +
    E("InvestigationRef", Seq(0, {"DBID"})) + E("InvestigationRef", Seq(2, {"GUID"})) +
    Seq(31, {"ResultsDate"});
const std::string kOrder =
    kIdent + E("HeaderID", kIdent) + E("Provider", kIdent) +
    E("FormDestination", kIdent + Seq(5, {"Description"})) +
    Seq(8, {"OrderCategory", "Status", "LastStatusDate"}) +
    E("TestRequestList", E("TestRequest", kTestRequest) + E("Other", Seq(22, {"Reference"})));
const std::string kHeader =
    kIdent + E("Requestor", kIdent) + E("ConsultationID", kIdent) +
    Seq(7, {"DateCreated", "DateForTest", "DateLastXRay", "Status", "LastStatusDate", "CopyTo",
            "NHS", "Priority", "InnoculationRisk", "Fasted", "LastMenstualPeriod",
            "ClinicalInformation", "Pregnant"}) +
    E("EDIOrderList", E("EDIOrder", kOrder) + E("Anything", Seq(8, {"OrderCategory"}))) +
    // Corrected spellings name no slot.
    E("InoculationRisk", "x") + E("LastMenstrualPeriod", "x") + E("pregnant", "x");

std::string Record() {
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
         E("IntegerCode", kIntegerCode) + "\n</Holder>";
}

TEST(RecordClassesTest, EveryElementLandsAtItsPosition) {
  Holder holder;
  holder.LoadFromXML(Record());
  const std::string test_request =
      "TXPTestRequestType{0,1,2,3,4,5,19:TXPProblemType{0},22,23:" + kId + ",24,25:" + kSc +
      ",26,27,28,29:" + kId + ",30:TXPIdentType_elist[" + kId +
      ",TXPIdentType{0},TXPIdentType{2}],31}";
  const std::string order = "TXPEDIOrderType{0,1,2,3,4,5:" + kId + ",6:" + kId +
                            ",7:TXPEDIOrderType_FormDestination{0,1,2,3,4,5},8,9,10,"
                            "11:TXPEDIOrderType_TestRequestList[" +
                            test_request + ",TXPTestRequestType{22}]}";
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
  };
  for (const auto& [position, dump] : expected) {
    SCOPED_TRACE(holder.Elements()[position].Name());
    EXPECT_EQ(Dump(holder.At(position)), dump);
  }
}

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
  holder.LoadFromXML(
      "<Holder><EventList><Event><DBID> 12 </DBID><RefID>x1</RefID></Event></EventList>"
      "<IntegerCode><Value>0042</Value><Term>t</Term><MapCode>m</MapCode></IntegerCode>"
      "</Holder>");
  TXPEventType& event = holder.Events().GetItem(0);
  EXPECT_EQ(event.GetDBID(), 12);
  EXPECT_THROW(event.GetRefID(), EConvertError);
  EXPECT_EQ(holder.IntegerCode().GetTerm(), "t");
  EXPECT_EQ(holder.IntegerCode().GetMapCode(), "m");
  EXPECT_EQ(*holder.IntegerCode().Elements()[0].Value, "0042");  // kept as text
}

TEST(RecordClassesTest, LoadingNestsNoDeeperThanTheClassGraph) {
  for (const ClassDesc* desc : {&Holder::kHolder, &kTXPEventType, &kTXPTestRequestHeaderType}) {
    EXPECT_TRUE(Acyclic(*desc)) << desc->name;
  }
}

}  // namespace
}  // namespace orva::emis::record
