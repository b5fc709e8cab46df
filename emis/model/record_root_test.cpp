/*
 * Tests the MedicalRecord binding against a full sample record and against small inline documents.
 * A fixture loads full_record.xml before each test; the tests then check that the typed getters
 * read their own positions, that the lists hold the right counts, and that every root slot was
 * filled. Branches without typed getters are reached through the path helpers Segments, Walk and
 * Stored, which follow slot names, item indexes and "@" attributes through the generic element and
 * item interfaces. Other tests cover out-of-range item indexes, slot table sizes, PatientID
 * parsing, rejected document elements, empty and repeated loads, and how the consultation element
 * getters create missing children.
 */
#include "emis/model/record_root.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>

#include "emis/model/record_message.h"
#include "emis/model/record_test_requests.h"
#include "platform/vocabulary/datetime.h"

namespace orva::emis::record {
namespace {

// The path is the ORVA_TESTDATA directory plus the record folder. A file that cannot be opened
// yields an empty string, which LoadFromXML accepts as an empty record, so the problem shows up as
// failed expectations rather than as an exception.
std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(ORVA_TESTDATA) + "/emis/record/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Splits "a/b/c" into its segments.
std::vector<std::string_view> Segments(std::string_view path) {
  // For "a/b/c", the loop pushes "a" and leaves "b/c", pushes "b", then finds no slash and pushes
  // "c" whole. An empty path gives one empty segment, and a trailing slash adds an empty last one.
  std::vector<std::string_view> out;
  while (true) {
    const size_t slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return out;
    path.remove_prefix(slash + 1);
  }
}

// The dynamic_cast to a reference throws std::bad_cast when the node is a collection rather than a
// slotted object. The first slot with the name wins. Both failures derive from std::exception,
// which the table tests catch per case.
const TElement& SlotNamed(const TXP_OBaseRoot& obj, std::string_view name) {
  const auto& object = dynamic_cast<const TXP_Obase&>(obj);
  for (const TElement& element : object.Elements()) {
    if (element.Name() == name) return element;
  }
  throw std::runtime_error(std::string(obj.Desc().name) + " has no slot " + std::string(name));
}

// Walks a path of slot names and item indexes down from `from`; every step
// must already exist (nothing is created on the way).
const TXP_OBaseRoot& Walk(const TXP_OBaseRoot& from, std::string_view path) {
  // A step that starts with a digit is taken as an item index into a collection; any other step is
  // looked up as a slot. A slot whose child was never loaded holds null and stops the walk with an
  // error.
  const TXP_OBaseRoot* at = &from;
  for (std::string_view step : Segments(path)) {
    if (!step.empty() && step.front() >= '0' && step.front() <= '9') {
      at = &dynamic_cast<const TXP_baseOItems&>(*at).ItemAt(std::stoi(std::string(step)));
    } else {
      at = SlotNamed(*at, step).Child.get();
      if (at == nullptr) throw std::runtime_error("no child at " + std::string(step));
    }
  }
  return *at;
}

// The stored text at the end of a path: a simple slot, or "@Name" for a
// declared attribute; "<unassigned>" when never read.
std::string Stored(const TXP_OBaseRoot& root, std::string_view path) {
  // The path is split at its last slash: everything before it is walked to find the owner, and the
  // last segment names the value. "PolicyList/0/UserList/0/@Security1" walks to the first user and
  // reads its attribute.
  const size_t slash = path.rfind('/');
  const TXP_OBaseRoot& owner =
      slash == std::string_view::npos ? root : Walk(root, path.substr(0, slash));
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::optional<std::string> value;
  // The comma expression sets both the value and the flag. An attribute that is declared but
  // absent from the document leaves the value empty, which produces the "<unassigned>" text.
  if (last.front() == '@') {
    bool declared = false;
    for (const auto& att : dynamic_cast<const TXP_Obase&>(owner).Attributes()) {
      if (att.Name == last.substr(1)) value = att.Value, declared = true;
    }
    if (!declared) throw std::runtime_error("no attribute " + std::string(last));
  } else {
    value = SlotNamed(owner, last).Value;
  }
  return value.value_or("<unassigned>");
}

// Each TEST_F gets a new fixture object, so every test starts from a freshly loaded full record.
class FullRecordTest : public ::testing::Test {
 protected:
  void SetUp() override { record.LoadFromXML(ReadFixture("full_record.xml")); }
  TXPMedicalRecordType record;
};

// The getter label names the case in failure output, because the lambdas themselves print nothing
// useful.
struct GetterCase {
  const char* getter;
  std::function<std::string(TXPMedicalRecordType&)> read;
  const char* expected;
};

// Integer getters are turned into text so that every case in one table compares strings.
std::string Num(int32_t v) {
  return std::to_string(v);
}

// Every getter the coded-record loader reads, each with a value no other
// getter yields, so a getter reading the wrong position shows.
TEST_F(FullRecordTest, LoaderGettersReadTheirOwnElements) {
  using R = TXPMedicalRecordType;
  // Nested getters such as Registration.GetAddress().GetStreet() also check that the child objects
  // are built at the right slots, not just the text positions.
  const GetterCase cases[] = {
      {"PatientID", [](R& r) { return Num(r.GetPatientID()); }, "4711"},
      {"Registration.DBID", [](R& r) { return Num(r.GetRegistration().GetDBID()); }, "9001"},
      {"Registration.RefID", [](R& r) { return Num(r.GetRegistration().GetRefID()); }, "9002"},
      {"DateOfBirth", [](R& r) { return r.GetRegistration().GetDateOfBirth(); }, "01/02/1961"},
      {"Sex", [](R& r) { return r.GetRegistration().GetSex(); }, "F"},
      {"FamilyName", [](R& r) { return r.GetRegistration().GetFamilyName(); }, "Fenwick"},
      {"FirstNames", [](R& r) { return r.GetRegistration().GetFirstNames(); }, "Joanna Mary"},
      {"Title", [](R& r) { return r.GetRegistration().GetTitle(); }, "Mrs"},
      {"NhsNumber", [](R& r) { return r.GetRegistration().GetNhsNumber(); }, "943 476 5919"},
      {"HouseNameFlat", [](R& r) { return r.GetRegistration().GetAddress().GetHouseNameFlat(); },
       "Flat 3"},
      {"Street", [](R& r) { return r.GetRegistration().GetAddress().GetStreet(); }, "Mill Lane"},
      {"Village", [](R& r) { return r.GetRegistration().GetAddress().GetVillage(); },
       "Upper Darby"},
      {"Town", [](R& r) { return r.GetRegistration().GetAddress().GetTown(); }, "Harrowgate"},
      {"County", [](R& r) { return r.GetRegistration().GetAddress().GetCounty(); }, "Northshire"},
      {"PostCode", [](R& r) { return r.GetRegistration().GetAddress().GetPostCode(); }, "NX1 2AB"},
      {"HomeTelephone", [](R& r) { return r.GetRegistration().GetHomeTelephone(); },
       "01632 960001"},
      {"RegisteredGp", [](R& r) { return Num(r.GetRegistration().GetRegisteredGpID().GetRefID()); },
       "301"},
      {"UsualGp", [](R& r) { return Num(r.GetRegistration().GetUsualGpID().GetRefID()); }, "302"},
      {"DeductedDate", [](R& r) { return r.GetRegistration().GetDeductedDate(); }, "05/06/2001"},
      {"DateOfDeath", [](R& r) { return r.GetRegistration().GetDateOfDeath(); }, "07/08/2002"},
      {"DateAdded", [](R& r) { return r.GetRegistration().GetDateAdded(); }, "03/04/1990"},
      {"WorkTelephone", [](R& r) { return r.GetRegistration().GetWorkTelephone(); },
       "01632 960002"},
      {"Mobile", [](R& r) { return r.GetRegistration().GetMobile(); }, "07700 900003"},
      {"Email", [](R& r) { return r.GetRegistration().GetEmail(); }, "j.fenwick@example.invalid"},

      {"Event.AssignedDate", [](R& r) { return r.GetEventList().GetItem(0).GetAssignedDate(); },
       "10/01/2005"},
      {"Event.Code", [](R& r) { return r.GetEventList().GetItem(0).GetCode().GetValue(); },
       "246A."},
      {"Event.Term", [](R& r) { return r.GetEventList().GetItem(0).GetTermID().GetTerm(); },
       "O/E - blood pressure"},
      {"Event.NumericValue",
       [](R& r) {
         // std::to_string formats a floating value with six decimals, so a stored 142.5 reads back
         // as "142.500000".
         return std::to_string(r.GetEventList().GetItem(0).GetNumericValue().GetValue());
       },
       "142.500000"},
      {"Event.TextValue", [](R& r) { return r.GetEventList().GetItem(0).GetTextValue(); },
       "sitting"},
      {"Event.EventType", [](R& r) { return Num(r.GetEventList().GetItem(0).GetEventType()); },
       "129"},

      {"Investigation.AssignedDate",
       [](R& r) { return r.GetInvestigationList().GetItem(0).GetAssignedDate(); }, "12/01/2005"},
      {"Investigation.Code",
       [](R& r) { return r.GetInvestigationList().GetItem(0).GetCode().GetValue(); }, "423.."},
      {"Investigation.DisplayTerm",
       [](R& r) { return r.GetInvestigationList().GetItem(0).GetDisplayTerm(); },
       "Haemoglobin estimation"},

      {"Referral.AssignedDate",
       [](R& r) { return r.GetReferralList().GetItem(0).GetAssignedDate(); }, "13/01/2005"},
      {"Referral.Code", [](R& r) { return r.GetReferralList().GetItem(0).GetCode().GetValue(); },
       "8H44."},
      {"Referral.DisplayTerm", [](R& r) { return r.GetReferralList().GetItem(0).GetDisplayTerm(); },
       "Referral to cardiology"},
      {"Allergy.AssignedDate", [](R& r) { return r.GetAllergyList().GetItem(0).GetAssignedDate(); },
       "14/01/2005"},
      {"Allergy.Code", [](R& r) { return r.GetAllergyList().GetItem(0).GetCode().GetValue(); },
       "14L4."},
      {"Allergy.DisplayTerm", [](R& r) { return r.GetAllergyList().GetItem(0).GetDisplayTerm(); },
       "Aspirin allergy"},

      {"Medication.AssignedDate",
       [](R& r) { return r.GetMedicationList().GetItem(0).GetAssignedDate(); }, "15/01/2005"},
      {"Medication.DateLastIssue",
       [](R& r) { return r.GetMedicationList().GetItem(0).GetDateLastIssue(); }, "16/01/2005"},
      {"Medication.Dosage", [](R& r) { return r.GetMedicationList().GetItem(0).GetDosage(); },
       "two tablets twice daily"},
      {"Medication.QuantityRepresentation",
       [](R& r) { return r.GetMedicationList().GetItem(0).GetQuantityRepresentation(); },
       "56 tablet"},
      {"Medication.MapCode",
       [](R& r) {
         // The map code and the term come from the same PreparationID child, so these two cases
         // tell apart the positions inside the code type.
         return r.GetMedicationList().GetItem(0).GetDrug().GetPreparationID().GetMapCode();
       },
       "PARA500"},
      {"Medication.Drug",
       [](R& r) { return r.GetMedicationList().GetItem(0).GetDrug().GetPreparationID().GetTerm(); },
       "Paracetamol 500mg tablets"},
      {"Medication.PrescriptionType",
       [](R& r) { return r.GetMedicationList().GetItem(0).GetPrescriptionType(); }, "Repeat"},
      {"Medication.Status", [](R& r) { return r.GetMedicationList().GetItem(0).GetStatus(); },
       "Active"},

      {"Issue.AssignedDate", [](R& r) { return r.GetIssueList().GetItem(0).GetAssignedDate(); },
       "18/01/2005"},
      {"Issue.DateLastIssue", [](R& r) { return r.GetIssueList().GetItem(0).GetDateLastIssue(); },
       "19/01/2005"},
      {"Issue.Dosage", [](R& r) { return r.GetIssueList().GetItem(0).GetDosage(); },
       "one at night"},
      {"Issue.QuantityRepresentation",
       [](R& r) { return r.GetIssueList().GetItem(0).GetQuantityRepresentation(); }, "28 capsule"},
      {"Issue.MapCode",
       [](R& r) { return r.GetIssueList().GetItem(0).GetDrug().GetPreparationID().GetMapCode(); },
       "OME20"},
      {"Issue.Drug",
       [](R& r) { return r.GetIssueList().GetItem(0).GetDrug().GetPreparationID().GetTerm(); },
       "Omeprazole 20mg capsules"},
      {"Issue.PrescriptionType",
       [](R& r) { return r.GetIssueList().GetItem(0).GetPrescriptionType(); }, "Acute"},
      {"Issue.Status", [](R& r) { return r.GetIssueList().GetItem(0).GetStatus(); }, "Issued"},

      {"Person.RefID", [](R& r) { return Num(r.GetPeopleList().GetItem(0).GetRefID()); }, "301"},
      {"Person.Mnemonic", [](R& r) { return r.GetPeopleList().GetItem(0).GetMnemonic(); }, "ASH"},
      {"Person.Title", [](R& r) { return r.GetPeopleList().GetItem(0).GetTitle(); }, "Dr"},
      {"Person.FirstNames", [](R& r) { return r.GetPeopleList().GetItem(0).GetFirstNames(); },
       "Alan"},
      {"Person.LastName", [](R& r) { return r.GetPeopleList().GetItem(0).GetLastName(); }, "Ashby"},
      {"Person.NationalCode", [](R& r) { return r.GetPeopleList().GetItem(0).GetNationalCode(); },
       "G1234567"},
      {"Person.ContractStart", [](R& r) { return r.GetPeopleList().GetItem(0).GetContractStart(); },
       "01/09/1995"},
      {"Person.ContractEnd", [](R& r) { return r.GetPeopleList().GetItem(0).GetContractEnd(); },
       "31/08/2025"},
      {"Category.Mnemonic",
       [](R& r) { return r.GetPeopleList().GetItem(0).GetCategory().GetMnemonic(); }, "GP"},
      {"Category.Description",
       [](R& r) { return r.GetPeopleList().GetItem(0).GetCategory().GetDescription(); },
       "General practitioner"},
      {"Second person", [](R& r) { return r.GetPeopleList().GetItem(1).GetMnemonic(); }, "BRO"},

      {"Element event code",
       [](R& r) {
         // The chain runs from the consultation through its element list to the first element's
         // event, so a wrong position at any level changes the code read.
         return r.GetConsultationList()
             .GetItem(0)
             .GetElementList()
             .GetItem(0)
             .GetEvent()
             .GetCode()
             .GetValue();
       },
       "1371."},
      {"Element medication drug",
       [](R& r) {
         // Element 0 holds both an event and a medication, so the drug's map code "CD5" checks
         // that the medication getter does not land on the event.
         return r.GetConsultationList()
             .GetItem(0)
             .GetElementList()
             .GetItem(0)
             .GetMedication()
             .GetDrug()
             .GetPreparationID()
             .GetMapCode();
       },
       "CD5"},
      {"Element referral",
       [](R& r) {
         // Element 1 holds a referral, an allergy and an investigation at once. Each of the next
         // three cases reads a different one of them.
         return r.GetConsultationList()
             .GetItem(0)
             .GetElementList()
             .GetItem(1)
             .GetReferral()
             .GetDisplayTerm();
       },
       "Referral to clinic"},
      {"Element allergy",
       [](R& r) {
         return r.GetConsultationList()
             .GetItem(0)
             .GetElementList()
             .GetItem(1)
             .GetAllergy()
             .GetDisplayTerm();
       },
       "Penicillin allergy"},
      {"Element investigation",
       [](R& r) {
         return r.GetConsultationList()
             .GetItem(0)
             .GetElementList()
             .GetItem(1)
             .GetInvestigation()
             .GetCode()
             .GetValue();
       },
       "44P.."},
  };
  // EXPECT rather than ASSERT lets every case report, and the streamed label says which getter
  // failed.
  for (const GetterCase& c : cases) {
    EXPECT_EQ(c.read(record), c.expected) << c.getter;
  }
}

// The medication list holds two entries because entry 1 carries the mixture that
// LoadOnlyBranchesHoldTheirValues reads, and the second person supplies the "BRO" case.
TEST_F(FullRecordTest, ListsCountTheirItems) {
  EXPECT_EQ(record.GetEventList().Count(), 1);
  EXPECT_EQ(record.GetConsultationList().Count(), 1);
  EXPECT_EQ(record.GetConsultationList().GetItem(0).GetElementList().Count(), 2);
  EXPECT_EQ(record.GetInvestigationList().Count(), 1);
  EXPECT_EQ(record.GetReferralList().Count(), 1);
  EXPECT_EQ(record.GetAllergyList().Count(), 1);
  EXPECT_EQ(record.GetMedicationList().Count(), 2);
  EXPECT_EQ(record.GetIssueList().Count(), 1);
  EXPECT_EQ(record.GetPeopleList().Count(), 2);
}

// Every part of the record stands in its table order in the fixture, so each
// of the 25 slots of the root must hold what the document gave it.
TEST_F(FullRecordTest, EveryRootSlotIsLoaded) {
  // The ASSERT on the size stops the test before the loop could misreport; inside the loop, the
  // first missing child ends it.
  ASSERT_EQ(record.Elements().size(), 25u);
  for (const TElement& element : record.Elements()) {
    ASSERT_NE(element.Child, nullptr) << element.Name();
    EXPECT_EQ(element.Child->TagName(), element.Name());
  }
}

// The branches nobody reads back: pathology reports, test requests, mixtures,
// policies, message information and the other record-level parts.
TEST_F(FullRecordTest, LoadOnlyBranchesHoldTheirValues) {
  // Each prefix ends in a slash so that a slot name or index can be appended directly; inv and
  // test extend report step by step.
  const std::string report = "EDIPathologyReportList/0/";
  const std::string inv = report + "SpecimenList/0/EDIInvestigationList/0/";
  const std::string test = inv + "PathologyEventList/0/";
  const std::string order = "TestRequestHeaderList/0/EDIOrderList/0/";
  // Mixture is the second slot of Drug, next to PreparationID, so this path reads the other kind
  // of drug from medication 1.
  const std::string mixture = "MedicationList/1/Drug/Mixture/";
  const struct {
    std::string path;
    const char* expected;
  } cases[] = {
      {report + "DBID", "1701"},
      {report + "ReportTextList/1/FTX", "Report line two"},
      {report + "Identifiers/OriginalDetails/Address", "Flat 3, Mill Lane"},
      {report + "Identifiers/OriginalDetails/LabSubjectID", "LAB-5"},
      {report + "Identifiers/MatchedDetails/PatientID", "4711"},
      {report + "OriginalRequestor/Organisation/NationalCode/Code", "M1001"},
      {report + "OriginalRequestor/Person/Name", "Dr Ashby"},
      {report + "MessageRecepient/Name", "Practice inbox"},
      {report + "ServiceProvider/Department/Name", "Haematology"},
      {report + "ServiceProvider/Organisation/Name", "District Hospital"},
      {report + "OriginalMessageDetails/MessageID", "MSG-1"},
      {report + "SpecimenList/0/AnotomicalOrigin", "Left arm"},
      {report + "SpecimenList/0/SpecimenTextList/0/FTX", "Haemolysed"},
      {inv + "DisplayTerm", "Full blood count"},
      {inv + "Code/Value", "424.."},
      {inv + "LabSpecifiedCommentList/0/FTX", "Repeat advised"},
      {inv + "FiledCode/Value", "424F."},
      {test + "DisplayTerm", "Haemoglobin"},
      {test + "NumericValue/Value", "13.2"},
      {test + "RangeInformationList/0/MaxRange", "16.5"},
      {test + "RangeInformationList/0/RangeFTXList/0/FTX", "Adult female range"},
      {test + "TestNumber", "1"},
      {inv + "PathologyEventList/1/DisplayTerm", "Platelets"},

      {"TestRequestHeaderList/0/DateCreated", "20/01/2005"},
      {"TestRequestHeaderList/0/Requestor/RefID", "301"},
      {order + "FormDestination/Description", "Haematology lab"},
      {order + "OrderCategory", "Pathology"},
      {order + "TestRequestList/0/Code/Value", "424.."},
      {order + "TestRequestList/0/InvestigationRef/0/DBID", "1301"},
      {order + "TestRequestList/0/InvestigationRef/1/DBID", "1302"},
      {order + "TestRequestList/0/InvestigationRef/2/DBID", "1303"},
      {order + "TestRequestList/0/ResultsDate", "22/01/2005"},
      {"ConsultationList/0/ElementList/1/TestRequest/Status", "Requested"},
      {"ConsultationList/0/ElementList/1/Header/Term", "Examination"},

      {mixture + "LocalMixture/DBID", "77"},
      {mixture + "MixtureName", "Local cream mixture"},
      {mixture + "Constituents/0/StrengthQuantity", "90%"},
      {mixture + "Constituents/1/PreparationID/Term", "Menthol"},
      {mixture + "Constituents/2/PreparationID/Term", "Camphor"},
      {"MedicationList/0/DrugDelivery/Frequency", "2"},
      {"MedicationList/0/ControlledDrug/DduDoseAbbrev", "BD"},
      {"IssueList/0/EstimatedCost", "1.23"},
      {"IssueList/0/IssuerID/RefID", "302"},
      {"IssueList/0/BatchNumber", "LOT-9"},

      {"PolicyList/0/DBID", "701"},
      {"PolicyList/0/RefId", "702"},
      {"PolicyList/0/Term", "Confidential"},
      {"PolicyList/0/FileStatus", "A"},
      {"PolicyList/0/UserList/0/@Security1", "21"},
      {"PolicyList/0/UserList/0/@Security2", "22"},
      {"PolicyList/0/UserList/1/RefID", "302"},
      {"PolicyList/0/UserList/1/@Security2", "<unassigned>"},
      {"PeopleList/0/@Security1", "11"},
      {"PeopleList/0/@Security2", "12"},
      {"PeopleList/0/Category/@Purpose", "staff"},
      {"PeopleList/0/ResonsibleHA/RefID", "303"},
      {"PeopleList/0/Address/Town", "Harrowgate"},
      {"PeopleList/0/Role/Application/ApplicationName", "Clinical"},

      {"MessageInformation/TimeCreated", "10:30"},
      {"MessageInformation/MessagePurpose/Post/SessionID", "POST-S"},
      {"MessageInformation/MessagePurpose/Get/MRGetType", "Coded"},
      {"MessageInformation/MessagePurpose/Get/SessionID", "GET-S"},
      {"MessageInformation/MessagingError/ErrorString", "none"},
      {"MessageInformation/MessagingError/Errornumber", "0"},
      {"Originator/System/Version", "3.7"},
      {"Originator/Organisation/RefID", "501"},
      {"RecipientID/RefID", "601"},
      {"MiscellaneousData/AutomaticWeekNumber", "12"},

      {"Registration/HomeAddress/Street", "Long Road"},
      {"Registration/TradingHaID/RefID", "303"},
      {"Registration/CustomRegistrationFields/0/FieldValue", "Yes"},
      {"Registration/SocialSecurityNumber", "SSN-1"},
      {"RegistrationChangeHistory/0/UserID/RefID", "301"},
      {"RegistrationStatus/CurrentStatus/Code/Term", "Registered"},
      {"RegistrationStatus/CurrentStatus/PatientType/Value", "4"},
      {"RegistrationStatus/CurrentStatus/HARegistered", "0"},
      {"RegistrationStatus/StatusHistoryList/1/StatusDate", "03/04/1990"},
      {"RegistrationStatus/RegistrationHistoryList/0/DateRegistered", "03/04/1990"},
      {"LocationList/0/Address/PostCode", "NX1 1AA"},
      {"LocationList/0/GPLinkCodeList/0/LinkCode", "LC1"},
      {"LocationTypeList/0/Description", "Main surgery"},
      {"NoteList/0/NoteText", "Phone back"},
      {"AppointmentList/0/Site/Name", "Branch surgery"},
      {"AppointmentList/0/Reason", "Review"},
      {"AttachmentList/0/Address", "c:\\letters\\1.doc"},
      {"InvestigationList/0/TermID/Value", "T423"},
      {"InvestigationList/0/EventList/1/DisplayTerm", "Hb comment"},
  };
  // The try and catch let one bad path, whether a missing slot, a null child or a bad cast, fail
  // alone while the remaining cases still run.
  for (const auto& c : cases) {
    try {
      EXPECT_EQ(Stored(record, c.path), c.expected) << c.path;
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.path << ": " << e.what();
    }
  }
}

// Which class each tree node was built as, and under which tag name.
TEST_F(FullRecordTest, NodesHaveTheirClassesAndTags) {
  // The same tag can belong to different classes: TestRequest is a header object inside a
  // consultation element but a request object inside a test request list. Class name and tag are
  // therefore checked separately.
  const struct {
    const char* path;
    const char* cls;
    const char* tag;
  } cases[] = {
      {"ConsultationList/0/ElementList/1/TestRequest", "TXPTestRequestHeaderType", "TestRequest"},
      {"TestRequestHeaderList/0/EDIOrderList/0/TestRequestList/0", "TXPTestRequestType",
       "TestRequest"},
      {"TestRequestHeaderList/0/EDIOrderList/0/TestRequestList/0/InvestigationRef",
       "TXPIdentType_elist", "InvestigationRef"},
      {"TestRequestHeaderList/0/EDIOrderList/0/TestRequestList/0/InvestigationRef/2",
       "TXPIdentType", "InvestigationRef"},
      {"PeopleList/1", "TXPPersonType", "Person"},
      {"PolicyList/0", "TXPPolicyType", "PolicyType"},
      {"PolicyList/0/UserList/0", "TXPPersonType", "PolicyUser"},
      {"MedicationList/1/Drug/Mixture/Constituents", "TXPMixtureType_Constituents_elist",
       "Constituents"},
      {"IssueList/0", "TXPIssueType", "Issue"},
      {"EDIPathologyReportList/0/SpecimenList/0/EDIInvestigationList/0",
       "TXPPathologyInvestigationType", "EDIInvestigation"},
      {"EDIPathologyReportList/0/SpecimenList/0/EDIInvestigationList/0/PathologyEventList/0/"
       "RangeInformationList/0/RangeFTXList",
       "TXPEDICommentListType", "RangeFTXList"},
      {"RegistrationStatus/CurrentStatus", "TXPRegistrationStatusType_CurrentStatus",
       "CurrentStatus"},
      {"RegistrationStatus/StatusHistoryList/0", "TXPStatusType", "StatusHistory"},
      {"Registration/HomeAddress", "TXPAddressType", "HomeAddress"},
  };
  for (const auto& c : cases) {
    try {
      const TXP_OBaseRoot& node = Walk(record, c.path);
      EXPECT_STREQ(node.Desc().name, c.cls) << c.path;
      EXPECT_EQ(node.TagName(), c.tag) << c.path;
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.path << ": " << e.what();
    }
  }
  // InvestigationRef is a list of three identity references, matching the three DBIDs read in the
  // load-only test.
  EXPECT_EQ(dynamic_cast<const TXP_baseOItems&>(
                Walk(record,
                     "TestRequestHeaderList/0/EDIOrderList/0/TestRequestList/0/"
                     "InvestigationRef"))
                .Count(),
            3);
  EXPECT_EQ(dynamic_cast<const TXP_baseOItems&>(
                Walk(record, "MedicationList/1/Drug/Mixture/Constituents"))
                .Count(),
            3);
}

// Both -1 and Count(), the first index past the end, must throw EBindingError. With two
// medications, index 2 gives "TXPMedicationListType [2] out of bounds". A getter that does not
// throw is reported with ADD_FAILURE.
TEST_F(FullRecordTest, GetItemOutsideTheListFails) {
  using R = TXPMedicalRecordType;
  const struct {
    const char* cls;
    std::function<int32_t(R&)> count;
    std::function<void(R&, int32_t)> get;
  } cases[] = {
      {"TXPConsultationListType", [](R& r) { return r.GetConsultationList().Count(); },
       [](R& r, int32_t i) { r.GetConsultationList().GetItem(i); }},
      {"TXPElementListType",
       [](R& r) { return r.GetConsultationList().GetItem(0).GetElementList().Count(); },
       [](R& r, int32_t i) { r.GetConsultationList().GetItem(0).GetElementList().GetItem(i); }},
      {"TXPInvestigationListType", [](R& r) { return r.GetInvestigationList().Count(); },
       [](R& r, int32_t i) { r.GetInvestigationList().GetItem(i); }},
      {"TXPMedicationListType", [](R& r) { return r.GetMedicationList().Count(); },
       [](R& r, int32_t i) { r.GetMedicationList().GetItem(i); }},
      {"TXPIssueListType", [](R& r) { return r.GetIssueList().Count(); },
       [](R& r, int32_t i) { r.GetIssueList().GetItem(i); }},
      {"TXPPeopleListType", [](R& r) { return r.GetPeopleList().Count(); },
       [](R& r, int32_t i) { r.GetPeopleList().GetItem(i); }},
  };
  for (const auto& c : cases) {
    // The upper bound comes from the loaded fixture, so each list here must hold at least one item
    // for index 0 to be valid elsewhere in the case table.
    for (const int32_t index : {-1, c.count(record)}) {
      try {
        c.get(record, index);
        ADD_FAILURE() << c.cls << " accepted " << index;
      } catch (const EBindingError& e) {
        EXPECT_EQ(e.what(), std::string(c.cls) + " [" + std::to_string(index) + "] out of bounds");
      }
    }
  }
}

// Table sizes and declared attributes of the classes, inherited slots
// included: a slot left out or doubled shows here.
TEST(RecordClassTest, ElementTablesHaveTheirSizes) {
  // The counts include inherited slots. TXPIssueType's 41 is the medication's 34 plus its own 7,
  // and CurrentStatus's 10 is status's 8 plus 2.
  const struct {
    const ClassDesc& desc;
    size_t slots;
    size_t attributes;
  } cases[] = {
      {kTXPRegistrationType, 55, 0},
      {kTXPMedicationType, 34, 0},
      {kTXPIssueType, 41, 0},
      {kTXPDrugDeliveryType, 6, 0},
      {kTXPControlledDrugInfoType, 12, 0},
      {kTXPInvestigationTypeBase, 17, 0},
      {kTXPInvestigationType, 25, 0},
      {kTXPPathologyReportType, 26, 0},
      {kTXPPathologySpecimenType, 19, 0},
      {kTXPPathologyInvestigationType, 24, 0},
      {kTXPPathologyTestType, 18, 0},
      {kTXPEDIComment, 1, 0},
      {kTXPConsultationType, 20, 0},
      {kTXPAppointmentType, 14, 0},
      {kTXPNoteType, 16, 0},
      {kTXPRegistrationStatusType, 3, 0},
      {kTXPAddressType, 11, 0},
      {kTXPLocationType, 21, 0},
      {kTXPTypeOfLocationType, 6, 0},
      {kTXPOriginatorType, 3, 0},
      {kTXPMedicalRecordType_MiscellaneousData, 2, 0},
      {kTXPMedicalRecordType_MessageInformation, 4, 0},
      {kTXPPersonType, 37, 2},
      {kTXPPersonCategoryType, 7, 1},
      {kTXPRoleType, 8, 0},
      {kTXPApplicationType, 7, 0},
      {kTXPPolicyType, 6, 0},
      {kTXPGPLinkCode, 6, 0},
      {kTXPAppointmentType_Site, 2, 0},
      {kTXPCustomRegistrationEntry, 2, 0},
      {kTXPRegistrationEntry, 4, 0},
      {kTXPStatusType, 8, 0},
      {kTXPRegistrationStatusType_CurrentStatus, 10, 0},
      {kTXPRegistrationHistoryType, 3, 0},
      {kTXPPathologyReportType_Identifiers, 2, 0},
      {kTXPPathologyReportType_Identifiers_OriginalDetails, 7, 0},
      {kTXPPathologyReportType_Identifiers_MatchedDetails, 6, 0},
      {kTXPPathologyReportType_OriginalRequestor, 2, 0},
      {kTXPPathologyReportType_ServiceProvider, 3, 0},
      {kTXPPathologyReportType_OriginalMessageDetails, 5, 0},
      {kTXPRangeInformation, 4, 0},
      {kTXPMedicalRecordType_MessageInformation_MessagePurpose, 2, 0},
      {kTXPMedicalRecordType_MessageInformation_MessagePurpose_Post, 2, 0},
      {kTXPMedicalRecordType_MessageInformation_MessagePurpose_Get, 3, 0},
      {kTXPMedicalRecordType_MessageInformation_MessagingError, 2, 0},
      {kTXPOriginatorType_System, 2, 0},
      {kTXPMedicationType_Drug, 2, 0},
      {kTXPMixtureType, 3, 0},
      {kTXPConstituents, 2, 0},
      {kTXPConsultationElement, 16, 0},
      {kTXPMedicalRecordType, 25, 1},
  };
  for (const auto& c : cases) {
    // The tag "x" does not affect the table sizes; only the descriptor decides how many elements
    // and attributes are made.
    const auto obj = CreateObject(c.desc, "x");
    const auto& object = dynamic_cast<const TXP_Obase&>(*obj);
    EXPECT_EQ(object.Elements().size(), c.slots) << c.desc.name;
    EXPECT_EQ(object.Attributes().size(), c.attributes) << c.desc.name;
  }
}

// Inline records for the root's own edge cases.
constexpr char kOpen[] = "<MedicalRecord xmlns=\"http://example.invalid/emisopen/MedicalRecord\"";

// The cases cover an absent attribute and an empty attribute, both giving 0, a plain number under
// a default namespace, and single quotes after a prolog and a comment on a self-closing root,
// giving 33.
TEST(RecordRootTest, PatientIdFromTheRootAttribute) {
  const struct {
    std::string doc;
    int32_t id;
  } cases[] = {
      {"<MedicalRecord><Registration><Sex>M</Sex></Registration></MedicalRecord>", 0},
      {std::string(kOpen) +
           " PatientID=\"\"><Registration><Sex>M</Sex></Registration></MedicalRecord>",
       0},
      {std::string(kOpen) + " PatientID=\"815\"></MedicalRecord>", 815},
      {"<?xml version=\"1.0\"?><!-- c --><MedicalRecord PatientID='33'/>", 33},
  };
  for (const auto& c : cases) {
    TXPMedicalRecordType record;
    record.LoadFromXML(c.doc);
    EXPECT_EQ(record.GetPatientID(), c.id) << c.doc;
  }
}

// Loading "P12" succeeds; the conversion error comes only when the attribute is read as an
// integer.
TEST(RecordRootTest, NonNumericPatientIdFailsWhenRead) {
  TXPMedicalRecordType record;
  record.LoadFromXML("<MedicalRecord PatientID=\"P12\"><Registration/></MedicalRecord>");
  EXPECT_THROW(record.GetPatientID(), EConvertError);
}

// A prefixed name, a lower-case name and a different element are all rejected with "invalid xml",
// so the root name must match "MedicalRecord" exactly.
TEST(RecordRootTest, OtherDocumentElementsFail) {
  for (const char* doc : {
           "<emis:MedicalRecord PatientID=\"1\"><Registration/></emis:MedicalRecord>",
           "<medicalrecord PatientID=\"1\"/>",
           "<EnquiryDocument><Registration/></EnquiryDocument>",
       }) {
    TXPMedicalRecordType record;
    try {
      record.LoadFromXML(doc);
      ADD_FAILURE() << "loaded " << doc;
    } catch (const EBindingError& e) {
      EXPECT_STREQ(e.what(), "invalid xml") << doc;
    }
  }
}

// An empty root, and an empty document: every getter answers with an empty
// object, which stays in the tree.
TEST(RecordRootTest, EmptyRootGivesEmptyChildren) {
  // The loop over Elements runs before any getter, because the getters that follow create the
  // children; each child is checked to be the same object on a second call and to be tagged with
  // its slot name.
  for (const char* doc : {"<MedicalRecord PatientID=\"9\"/>", ""}) {
    TXPMedicalRecordType record;
    record.LoadFromXML(doc);
    for (const TElement& element : record.Elements()) EXPECT_EQ(element.Child, nullptr);
    EXPECT_EQ(record.GetEventList().Count(), 0);
    EXPECT_EQ(record.GetConsultationList().Count(), 0);
    EXPECT_EQ(record.GetInvestigationList().Count(), 0);
    EXPECT_EQ(record.GetReferralList().Count(), 0);
    EXPECT_EQ(record.GetAllergyList().Count(), 0);
    EXPECT_EQ(record.GetMedicationList().Count(), 0);
    EXPECT_EQ(record.GetIssueList().Count(), 0);
    EXPECT_EQ(record.GetPeopleList().Count(), 0);
    TXPRegistrationType& registration = record.GetRegistration();
    EXPECT_EQ(&registration, &record.GetRegistration());
    EXPECT_EQ(registration.TagName(), "Registration");
    EXPECT_EQ(registration.GetDBID(), 0);
    EXPECT_EQ(registration.GetFamilyName(), "");
    EXPECT_EQ(registration.GetAddress().GetPostCode(), "");
    EXPECT_EQ(registration.GetAddress().TagName(), "Address");
    EXPECT_EQ(registration.GetRegisteredGpID().GetRefID(), 0);
    EXPECT_EQ(registration.GetUsualGpID().TagName(), "UsualGpID");
  }
}

// The second Registration replaces the first whole: Sex, given only in the first, reads back
// empty.
TEST(RecordRootTest, SecondRegistrationReplacesTheFirst) {
  TXPMedicalRecordType record;
  record.LoadFromXML(
      "<MedicalRecord PatientID=\"1\">"
      "<Registration><Sex>F</Sex><FamilyName>First</FamilyName></Registration>"
      "<Registration><FamilyName>Second</FamilyName></Registration>"
      "</MedicalRecord>");
  EXPECT_EQ(record.GetRegistration().GetFamilyName(), "Second");
  EXPECT_EQ(record.GetRegistration().GetSex(), "");
}

// Reloading drops everything from the fixture. PatientID falls back to 0, only AllergyList holds a
// child, and loading an empty text clears that child too.
TEST(RecordRootTest, SecondRecordLeavesNothingOfTheFirst) {
  TXPMedicalRecordType record;
  record.LoadFromXML(ReadFixture("full_record.xml"));
  ASSERT_EQ(record.GetPatientID(), 4711);
  record.LoadFromXML("<MedicalRecord><AllergyList><Allergy/></AllergyList></MedicalRecord>");
  EXPECT_EQ(record.GetPatientID(), 0);
  for (const TElement& element : record.Elements()) {
    EXPECT_EQ(element.Child != nullptr, std::string_view(element.Name()) == "AllergyList")
        << element.Name();
  }
  EXPECT_EQ(record.GetAllergyList().Count(), 1);
  EXPECT_EQ(record.GetRegistration().GetFamilyName(), "");
  record.LoadFromXML("");
  for (const TElement& element : record.Elements()) EXPECT_EQ(element.Child, nullptr);
}

// Consultation elements holding only some kinds of item: the presence
// queries see what the document held, without making anything.
TEST(ConsultationElementTest, PresenceQueriesSeeOnlyWhatWasRecorded) {
  // The fourth child is written as Element and not ConsultationElement. It is still counted, and
  // it reports the tag ConsultationElement, as the loop checks for every index.
  TXPMedicalRecordType record;
  record.LoadFromXML(
      "<MedicalRecord><ConsultationList><Consultation><ElementList>"
      "<ConsultationElement><Event><DisplayTerm>e</DisplayTerm></Event></ConsultationElement>"
      "<ConsultationElement><Medication><Dosage>d</Dosage></Medication>"
      "<Allergy><DisplayTerm>a</DisplayTerm></Allergy></ConsultationElement>"
      "<ConsultationElement><Diary><DisplayTerm>x</DisplayTerm></Diary>"
      "<Referral><DisplayTerm>r</DisplayTerm></Referral>"
      "<TestRequest><Status>s</Status></TestRequest>"
      "<Investigation><DisplayTerm>i</DisplayTerm></Investigation></ConsultationElement>"
      "<Element><DisplayOrder>4</DisplayOrder></Element>"
      "</ElementList></Consultation><Consultation/></ConsultationList></MedicalRecord>");
  TXPElementListType& elements = record.GetConsultationList().GetItem(0).GetElementList();
  ASSERT_EQ(elements.Count(), 4);
  const struct {
    bool event, medication, referral, allergy, investigation;
  } expected[] = {
      {true, false, false, false, false},
      {false, true, false, true, false},
      {false, false, true, false, true},
      {false, false, false, false, false},
  };
  // Diary and TestRequest in the third element have no presence query, so only the five queried
  // kinds are compared.
  for (int32_t i = 0; i < elements.Count(); ++i) {
    const TXPConsultationElement& element = elements.GetItem(i);
    EXPECT_EQ(element.TagName(), "ConsultationElement");
    EXPECT_EQ(element.HasEvent(), expected[i].event) << i;
    EXPECT_EQ(element.HasMedication(), expected[i].medication) << i;
    EXPECT_EQ(element.HasReferral(), expected[i].referral) << i;
    EXPECT_EQ(element.HasAllergy(), expected[i].allergy) << i;
    EXPECT_EQ(element.HasInvestigation(), expected[i].investigation) << i;
  }

  // The getters of an element that holds only an event make the other items,
  // empty, under their element names; the event stays the loaded one.
  TXPConsultationElement& only_event = elements.GetItem(0);
  // After the getters below have run, every presence query on this element answers true, because a
  // getter leaves the empty item it creates in the tree.
  EXPECT_EQ(only_event.GetEvent().GetDisplayTerm(), "e");
  EXPECT_EQ(only_event.GetInvestigation().TagName(), "Investigation");
  EXPECT_EQ(only_event.GetMedication().GetDrug().GetPreparationID().GetMapCode(), "");
  EXPECT_EQ(only_event.GetReferral().GetCode().GetValue(), "");
  EXPECT_EQ(only_event.GetAllergy().TagName(), "Allergy");
  EXPECT_TRUE(only_event.HasInvestigation() && only_event.HasMedication() &&
              only_event.HasReferral() && only_event.HasAllergy());
  // A second GetMedication call returns the same object, so its Drug is also the same one and
  // keeps its "Drug" tag.
  TXPMedicationType& made = only_event.GetMedication();
  EXPECT_EQ(&made.GetDrug(), &only_event.GetMedication().GetDrug());
  EXPECT_EQ(made.GetDrug().TagName(), "Drug");

  // A consultation without an element list answers with an empty list that
  // stays in it.
  TXPConsultationType& bare = record.GetConsultationList().GetItem(1);
  // The second consultation was a self-closing element, so its element list exists only from this
  // call onward and is the same object on the next call.
  EXPECT_EQ(bare.GetElementList().Count(), 0);
  EXPECT_EQ(&bare.GetElementList(), &bare.GetElementList());
}

}  // namespace
}  // namespace orva::emis::record
