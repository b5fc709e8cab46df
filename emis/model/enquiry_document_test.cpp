/*
 * Checks how TXPEnquiryDocument loads an enquiry XML string and reads it back. Report and Document
 * build the input text, LoadFromXML fills the document, and the getters and the Report list return
 * the values. The tests pin down the list's document order and tag name, the out-of-range and
 * conversion errors, a reload replacing earlier content, and the rejection of a foreign root. The
 * largest test writes every element of the binding with text equal to its own slot position. It
 * then compares a dump of the loaded tree with a hand-built string, so a moved slot shows up as a
 * mismatch.
 */
#include "emis/model/enquiry_document.h"

#include <gtest/gtest.h>

#include <string>

#include "emis/model/binding_for_tests.h"
#include "platform/vocabulary/datetime.h"

namespace orva::emis::enquiry {
namespace {

using testing::Acyclic;
using testing::Dump;
using testing::E;
using testing::Seq;

// Builds one Report element with a fixed Name of "n". An empty version leaves out the Version
// element entirely, so Report("{A}", "") yields only GUID and Name, and the getter has to fall
// back to a default.
std::string Report(const std::string& guid, const std::string& version) {
  return "<Report xsi:type=\"ReportType\">\n  <GUID>" + guid + "</GUID>\n  <Name>n</Name>\n" +
         (version.empty() ? "" : "  <Version>" + version + "</Version>\n") + "</Report>\n";
}

// Wraps the body in an XML declaration and an EnquiryDocument root. The root declares the default
// namespace and the xsi prefix, which Report's xsi:type attribute needs. The body is pasted in
// unchanged.
std::string Document(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<EnquiryDocument xmlns=\"urn:test:searches\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n" +
         body + "</EnquiryDocument>";
}

// The two reports sit between GUID, Populations and Schedule, yet they are still collected in
// document order. The version " 12 " has spaces around it and still converts to 12.
TEST(EnquiryDocumentTest, TwoReportsInDocumentOrder) {
  TXPEnquiryDocument doc;
  doc.LoadFromXML(Document("<GUID>doc</GUID>\n<Populations><Name>p</Name></Populations>\n" +
                           Report("{A-1}", "3") + Report("{B-2}", " 12 ") +
                           "<Schedule><OneOff>1</OneOff></Schedule>\n"));
  // The reference points into the document, so the list read here is the one LoadFromXML filled.
  TXPReportType_elist& reports = doc.GetReport();
  ASSERT_EQ(reports.Count(), 2);
  EXPECT_EQ(reports.TagName(), "Report");
  EXPECT_EQ(reports.GetItem(0).GetGUID(), "{A-1}");
  EXPECT_EQ(reports.GetItem(0).GetVersion(), 3);
  EXPECT_EQ(reports.GetItem(1).GetGUID(), "{B-2}");
  EXPECT_EQ(reports.GetItem(1).GetVersion(), 12);
  EXPECT_EQ(doc.GetGUID(), "doc");
}

// With no Report element the list still exists, is empty and keeps the tag "Report". Indexing it
// throws EBindingError, and the message names the list class and the index.
TEST(EnquiryDocumentTest, DocumentWithoutReports) {
  TXPEnquiryDocument doc;
  doc.LoadFromXML(Document("<Schedule><OneOff>1</OneOff></Schedule>\n"));
  EXPECT_EQ(doc.GetReport().Count(), 0);
  EXPECT_EQ(doc.GetReport().TagName(), "Report");
  try {
    doc.GetReport().GetItem(0);
    FAIL() << "no error";
  } catch (const EBindingError& e) {
    EXPECT_STREQ(e.what(), "TXPReportType_elist [0] out of bounds");
  }
}

// A missing Version reads as 0. Text that is not a number throws EConvertError only when
// GetVersion is called, not during loading, so the same report's GUID stays readable.
TEST(EnquiryDocumentTest, ReportVersions) {
  TXPEnquiryDocument doc;
  doc.LoadFromXML(Document(Report("{A}", "") + Report("{B}", "two")));
  EXPECT_EQ(doc.GetReport().GetItem(0).GetVersion(), 0);
  EXPECT_EQ(doc.GetReport().GetItem(1).GetGUID(), "{B}");
  EXPECT_THROW(doc.GetReport().GetItem(1).GetVersion(), EConvertError);
}

// The second load discards both reports of the first load and does not append to them, so only
// "{LOCAL}" remains.
TEST(EnquiryDocumentTest, ReloadReplacesTheReportList) {
  TXPEnquiryDocument doc;
  doc.LoadFromXML(Document(Report("{API}", "5") + Report("{X}", "1")));
  doc.LoadFromXML(Document(Report("{LOCAL}", "4")));
  ASSERT_EQ(doc.GetReport().Count(), 1);
  EXPECT_EQ(doc.GetReport().GetItem(0).GetGUID(), "{LOCAL}");
  EXPECT_EQ(doc.GetReport().GetItem(0).GetVersion(), 4);
}

// The root must be an unprefixed EnquiryDocument. A different root name and a prefixed root are
// both refused with EBindingError.
TEST(EnquiryDocumentTest, WrongDocumentElement) {
  TXPEnquiryDocument doc;
  EXPECT_THROW(doc.LoadFromXML("<MedicalRecord/>"), EBindingError);
  EXPECT_THROW(doc.LoadFromXML("<q:EnquiryDocument></q:EnquiryDocument>"), EBindingError);
}

// Every class of the binding once, every element holding its own position.
TEST(EnquiryDocumentTest, EveryElementLandsAtItsPosition) {
  // Leaf texts count from 0 inside each nested element. After a complex child, Seq continues at
  // the next free slot: for example Seq(1, {"Name"}) follows E("ID", ident), which holds slot 0.
  const std::string ident = Seq(0, {"DBID", "RefID", "GUID", "ExternalID", "FileStatus"});
  // The two Values children collapse into one string list "(2,2b)". Unit_ has no slot and is
  // absent from the expected ValueSet. Value and ValueDisplay at 7 and 8 come after RangeValue at
  // 6.
  const std::string condition =
      E("Conditions",
        Seq(0, {"ID", "TableName", "DisplayTable"}) +
            E("RecordFilter", Seq(0, {"FilterField", "Direction", "RecordCount"})) +
            E("Frequency", Seq(0, {"From", "To"})) +
            E("Relationship", Seq(0, {"ConditionID", "FromField", "ToField"}) +
                                  E("Range", E("RangeFrom", Seq(0, {"Value", "Unit"})) +
                                                 E("RangeTo", Seq(0, {"Value", "Unit"})))) +
            E("Attributes",
              Seq(0, {"ChosenFlag", "Field", "Defined", "DisplayName", "InNotIn"}) +
                  E("ValueSets", Seq(0, {"Scheme", "Unit"}) + E("Values", "2") + E("Values", "2b") +
                                     E("ValueDisplay", "3") +
                                     E("ExceptionSets", Seq(0, {"Scheme"}) + E("Exceptions", "1") +
                                                            E("ExceptionDisplay", "2")) +
                                     E("Unit_", "not a slot name here")) +
                  E("RangeValue", E("RangeFrom", Seq(0, {"Operator", "Value", "Unit"})) +
                                      E("RangeTo", Seq(0, {"Operator", "Value", "Unit"}))) +
                  Seq(7, {"Value", "ValueDisplay"})));
  const std::string group =
      Seq(0, {"GroupOperator", "MemberOperator", "ActionIfTrue", "ActionIfFalse"}) + condition;
  const std::string schedule =
      Seq(0, {"StartDate", "EndDate", "RunFrequency", "IntervalUnits", "ScheduleType",
              "BaselineDate", "ReferenceDate", "RefreshInterval", "OneOff"}) +
      E("Population", ident) + E("Report", ident);
  const std::string column =
      E("Column", Seq(0, {"ColumnID", "Header", "Field", "Order", "DivideOn", "SummaryFunction"}) +
                      E("Band", Seq(0, {"From", "To"})));
  // The same group content is built under two tags. The expected text gives both axes
  // TXPColumnGroupType items, so ColumnDefinition takes "AnyName" as an item just like
  // RowDefinition's "ColumnGroup".
  auto column_group = [&](const char* tag) {
    return E(tag, Seq(0, {"Table"}) + E("Population", ident) + Seq(2, {"MatchRecords"}) +
                      E("Criteria", group) + Seq(4, {"BandStyle"}) + column + column);
  };
  const std::string body =
      ident +
      E("Enquirer", E("ID", ident) + Seq(1, {"Name"}) +
                        E("NationalCode", Seq(0, {"CodeScheme", "Code"})) +
                        E("Agreement", E("ID", ident) + Seq(1, {"Name"}))) +
      E("PopulationFolders", E("ID", ident) + Seq(1, {"Name"}) + E("ParentFolder", ident) +
                                 Seq(3, {"Sequence", "ReadOnly", "Source"})) +
      E("Populations",
        E("ID", ident) + Seq(1, {"Name", "LongName"}) + E("FolderID", ident) +
            Seq(4, {"DateCreated", "Author", "Sequence", "ReadOnly", "Source"}) +
            E("ContractInformation", Seq(0, {"ScoreNeeded", "Minimum", "Maximum", "Target"})) +
            Seq(10, {"RecordType"}) + E("Parent", group) + Seq(12, {"SearchDate"}) +
            E("Definitions", Seq(0, {"Name", "AttributeType"}) +
                                 E("Expressions", Seq(0, {"TestExpression", "DefineExpression"})) +
                                 E("FixedAttributeNames", "3") + E("DefinedAttributeNames", "4")) +
            E("ConditionGroups", group)) +
      E("Report", ident + Seq(5, {"Name", "Version"}) + E("DefaultPopulation", ident) +
                      E("Schedule", schedule) +
                      Seq(9, {"SearchDate", "TransmissionStyle", "ReportStyle", "Source"}) +
                      E("ReportHeader", "13") + E("ReportHeader", "13b") +
                      E("RowDefinition", column_group("ColumnGroup")) +
                      E("ColumnDefinition", column_group("AnyName")) +
                      Seq(16, {"CellDefinition"})) +
      E("Schedule", schedule) +
      E("Debug", Seq(0, {"InParent", "SearchDate"}) +
                     E("Condition", Seq(0, {"ConditionID"}) + E("AttributeValue", "1")));

  // In the expected text, a bare number is a leaf slot holding text, and "n:Class{...}" is a
  // complex child at slot n. "Class[...]" or "_elist[...]" lists repeated items, and
  // "TXPstring_elist(...)" lists repeated text values.
  const std::string id = "TXPIdentType{0,1,2,3,4}";
  const std::string cond =
      "TXPConditionType{0,1,2,3:TXPConditionType_RecordFilter{0,1,2},"
      "4:TXPConditionType_Frequency{0,1},"
      "5:TXPConditionType_Relationship{0,1,2,3:TXPConditionType_Relationship_Range{"
      "0:TXPConditionType_Relationship_Range_RangeFrom{0,1},"
      "1:TXPConditionType_Relationship_Range_RangeTo{0,1}}},"
      "6:TXPAttributeType_elist[TXPAttributeType{0,1,2,3,4,"
      "5:TXPValueSetType_elist[TXPValueSetType{0,1,2:TXPstring_elist(2,2b),"
      "3:TXPstring_elist(3),"
      "4:TXPValueSetType_ExceptionSets_elist[TXPExceptionSets{0,1:TXPstring_elist(1),"
      "2:TXPstring_elist(2)}]}],"
      "6:TXPAttributeType_RangeValue{0:TXPAttributeType_RangeValue_RangeFrom{0,1,2},"
      "1:TXPAttributeType_RangeValue_RangeTo{0,1,2}},7,8}]}";
  const std::string grp = "TXPConditionGroupType{0,1,2,3,4:TXPConditionType_elist[" + cond + "]}";
  // In a schedule, Population and Report take slots 9 and 10 after the nine leaves at 0 to 8, and
  // each one is an ident.
  const std::string sched = "TXPScheduleType{0,1,2,3,4,5,6,7,8,9:" + id + ",10:" + id + "}";
  const std::string col_group = "TXPColumnGroupType{0,1:" + id + ",2,3:" + grp +
                                ",4,5:TXPColumnType_elist[TXPColumnType{0,1,2,3,4,5,"
                                "6:TXPColumnType_Band{0,1}},TXPColumnType{0,1,2,3,4,5,"
                                "6:TXPColumnType_Band{0,1}}]}";
  // Each top-level position follows the order in body: the ident takes 0 to 4 and Enquirer 5,
  // through to Debug at 10. The two ReportHeader elements become the single list
  // "13:TXPstring_elist(13,13b)".
  const std::string expected =
      "TXPEnquiryDocument{0,1,2,3,4,"
      "5:TXPEnquirerType{0:" +
      id +
      ",1,2:TXPEnquirerType_NationalCode{0,1},"
      "3:TXPEnquirerType_Agreement{0:" +
      id +
      ",1}},"
      "6:TXPPopulationFolderType_elist[TXPPopulationFolderType{0:" +
      id + ",1,2:" + id +
      ",3,4,5}],"
      "7:TXPPopulationType_elist[TXPPopulationType{0:" +
      id + ",1,2,3:" + id +
      ",4,5,6,7,8,9:TXPPopulationType_ContractInformation{0,1,2,3},10,11:" + grp +
      ",12,13:TXPDefineType_elist[TXPDefineType{0,1,2:TXPDefineType_Expressions_elist["
      "TXPExpressions{0,1}],3:TXPstring_elist(3),4:TXPstring_elist(4)}],"
      "14:TXPConditionGroupType_elist[" +
      grp +
      "]}],"
      "8:TXPReportType_elist[TXPReportType{0,1,2,3,4,5,6,7:" +
      id + ",8:" + sched + ",9,10,11,12,13:TXPstring_elist(13,13b),14:TXPAxisDefinitionType[" +
      col_group + "],15:TXPAxisDefinitionType[" + col_group +
      "],16}],"
      "9:TXPScheduleType_elist[" +
      sched +
      "],"
      "10:TXPEnquiryDocument_Debug{0,1,2:TXPEnquiryDocument_Debug_Condition_elist["
      "TXPCondition{0,1:TXPstring_elist(1)}]}}";

  TXPEnquiryDocument doc;
  doc.LoadFromXML(Document(body));
  EXPECT_EQ(Dump(doc), expected);
  // Seq(5, {"Name", "Version"}) gives Version the text "6". GUID is third in ident, so its text is
  // "2".
  EXPECT_EQ(doc.GetReport().GetItem(0).GetVersion(), 6);
  EXPECT_EQ(doc.GetReport().GetItem(0).GetGUID(), "2");
}

TEST(EnquiryDocumentTest, LoadingNestsNoDeeperThanTheSchema) {
  // The test passes only if Acyclic reports true for the root class description
  // kTXPEnquiryDocument.
  EXPECT_TRUE(Acyclic(kTXPEnquiryDocument));
}

}  // namespace
}  // namespace orva::emis::enquiry
