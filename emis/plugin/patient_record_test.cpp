/*
 * Tests the coded-record loader end to end through TDMEMIS against real database backends. A
 * recording connection wraps the data module's connection, so each test compares the exact INSERT
 * texts executed and then reads rows back to see what was stored. The cases cover a full record, a
 * patient-only request, a missing registration, cut and huge values, unmapped or repeated data
 * sets, failing statements with their dump files, and text the code page cannot hold on each
 * backend. A fixture skips when its backend has no connection string.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data/data_error.h"
#include "data/dataset.h"
#include "data/recording_connection_for_tests.h"
#include "emis/plugin/plugin_for_tests.h"
#include "emis/plugin/uEMISDM.h"
#include "platform/os/temp_dir_for_tests.h"
#include "platform/text/ansi.h"

namespace orva::emis::plugin {
namespace {

using data::testing::Backend;
using data::testing::TestDatabase;

std::string FullRecord() {
  // Reads the test record as raw bytes; if the file is missing, the result is an empty string.
  std::ifstream in(std::string(ORVA_TESTDATA) + "/emis/record/full_record.xml", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Record(const std::string& body) {
  // Wraps body in a MedicalRecord with PatientID 12, the id that kEventInsert and kMedInsert
  // expect.
  return "<MedicalRecord PatientID=\"12\">" + body + "</MedicalRecord>";
}

// The rows of a query, each one its values joined by "|".
std::vector<std::string> RowsOf(const TestDatabase& db, const std::string& sql) {
  data::Dataset rows(db.Open(), sql);
  rows.Open();
  std::vector<std::string> out;
  for (; !rows.Eof(); rows.Next()) {
    std::string line;
    for (int i = 0; i < rows.FieldCount(); ++i) {
      // NULL columns show as "<null>" so they differ from empty text.
      line += (i ? "|" : "") + (rows.Fields(i).IsNull() ? "<null>" : rows.Fields(i).AsString());
    }
    out.push_back(line);
  }
  return out;
}

// A SQLite database over ODBC with the coded-record tables (dates as text,
// so that the literals read back as written).
class PatientRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SQLite over ODBC; when it is unavailable the whole fixture skips with the backend's reason.
    db_ = std::make_unique<TestDatabase>(Backend::kSqliteOdbc);
    if (db_->ConnectionString().empty()) GTEST_SKIP() << db_->SkipReason();
    testing::UseDatabase(*db_, config_);
    // Dumps of failing records land in a temporary folder that the tests list afterwards.
    config_.ErrorDumpFolder = dumps_.path();
    dm_ = std::make_unique<TDMEMIS>(config_);
    ASSERT_TRUE(dm_->Login("u", "p"));
    // The tables are created through the data module before the recorder is installed, so these
    // CREATE statements are not recorded.
    for (const char* table :
         {"CREATE TABLE EV (PATIENTID INTEGER, ASSIGNEDDATE VARCHAR(10), CODE VARCHAR(10), "
          "TERM VARCHAR(60), NUMERICVALUE VARCHAR(20), TEXTVALUE VARCHAR(60), EVENTTYPE INTEGER)",
          "CREATE TABLE INV (PATIENTID INTEGER, ASSIGNEDDATE VARCHAR(10), CODE VARCHAR(10), "
          "TERM VARCHAR(60))",
          "CREATE TABLE MED (PATIENTID INTEGER, ASSIGNEDDATE VARCHAR(10), CODE VARCHAR(10), "
          "DRUG VARCHAR(60), DOSE VARCHAR(60), QUANTITY VARCHAR(60), PRESTYPE VARCHAR(10), "
          "LASTISSUE VARCHAR(10), STATUS VARCHAR(10))",
          "CREATE TABLE REF (PATIENTID INTEGER, ASSIGNEDDATE VARCHAR(10), CODE VARCHAR(10), "
          "TERM VARCHAR(60))",
          "CREATE TABLE ALG (PATIENTID INTEGER, ASSIGNEDDATE VARCHAR(10), CODE VARCHAR(10), "
          "TERM VARCHAR(60))",
          "CREATE TABLE STF (STAFFID INTEGER, ABBREV VARCHAR(10), TITLE VARCHAR(10), "
          "FORENAME VARCHAR(30), SURNAME VARCHAR(30), NATCODE VARCHAR(10), STARTDT VARCHAR(10), "
          "ENDDT VARCHAR(10), ROLETYPE VARCHAR(10), ROLEDESC VARCHAR(30))",
          "CREATE TABLE PAT (PATIENTID INTEGER, FORENAME VARCHAR(30), SURNAME VARCHAR(30), "
          "TITLE VARCHAR(10), DOB VARCHAR(10), SEX VARCHAR(1), ADDRESS1 VARCHAR(30), "
          "ADDRESS2 VARCHAR(30), ADDRESS3 VARCHAR(30), ADDRESS4 VARCHAR(30), "
          "ADDRESS5 VARCHAR(30), POSTCODE VARCHAR(10), REGGP INTEGER, USUALGP INTEGER, "
          "NHSNO VARCHAR(30), HOMEPHONE VARCHAR(30), WORKPHONE VARCHAR(30), MOBILE VARCHAR(30), "
          "EMAIL VARCHAR(30), ADDEDDT VARCHAR(10), DEDUCTEDDT VARCHAR(10), DEATHDT VARCHAR(10))"}) {
      dm_->ExecSQL(table);
    }
    // The recorder wraps the live connection, so each statement still executes and is also
    // recorded.
    recorder_ = std::make_shared<data::testing::RecordingConnection>(dm_->Connection());
    dm_->UseConnection(recorder_);
  }

  // Loads a record for a request whose data sets are "NAME=TABLE" pairs.
  void Load(const std::string& record, const std::vector<std::string>& datasets) {
    // Builds a GETCODEDRECORD request. Each "NAME=TABLE" pair becomes a DATASET element, and
    // "EVENTS=" gives an empty target table.
    std::string text = "<REQUEST METHOD=\"GETCODEDRECORD\" DATA=\"12\"><DATASETS>";
    for (const std::string& d : datasets) {
      size_t eq = d.find('=');
      text += "<DATASET DATASETNAME=\"" + d.substr(0, eq) + "\" TARGETTABLE=\"" + d.substr(eq + 1) +
              "\"/>";
    }
    TExternalDataRequest request(config_);
    request.Parse(text + "</DATASETS></REQUEST>");
    // The record text is widened to UTF-16, the form the data module takes.
    dm_->LoadPatientRecord(platform::AnsiToWide(record), request);
  }

  std::vector<std::string> Rows(const std::string& sql) { return RowsOf(*db_, sql); }

  std::unique_ptr<TestDatabase> db_;
  platform::testing::TempDirForTests dumps_;
  TEMISConfig config_;
  std::unique_ptr<TDMEMIS> dm_;
  std::shared_ptr<data::testing::RecordingConnection> recorder_;
};

TEST_F(PatientRecordTest, FullRecordWritesThePartsRows) {
  // ISSUES and MEDICATION both map to MED, so MED receives rows from both lists plus the
  // consultation's medication.
  Load(FullRecord(), {"PATIENT=PAT", "EVENTS=EV", "INVESTIGATIONS=INV", "MEDICATION=MED",
                      "ISSUES=MED", "REFERRALS=REF", "ALLERGIES=ALG", "STAFF=STF"});
  // The order follows the data set list, then the consultations. The patient row uses the
  // registration's id while the other rows use the record's PatientID. A missing value is written
  // as NULL, not as an empty literal.
  const std::vector<std::string> expected = {
      "INSERT INTO PAT (PATIENTID, FORENAME, SURNAME, TITLE, DOB, SEX, ADDRESS1, ADDRESS2, "
      "ADDRESS3, ADDRESS4, ADDRESS5, POSTCODE, REGGP, USUALGP, NHSNO, HOMEPHONE, WORKPHONE, "
      "MOBILE, EMAIL, ADDEDDT, DEDUCTEDDT, DEATHDT) VALUES (9001, 'Joanna Mary', 'Fenwick', "
      "'Mrs', '02/01/1961', 'F', 'Flat 3', 'Mill Lane', 'Upper Darby', 'Harrowgate', "
      "'Northshire', 'NX1 2AB', 301, 302, '943 476 5919', '01632 960001', '01632 960002', "
      "'07700 900003', 'j.fenwick@example.invalid', '04/03/1990', '06/05/2001', '08/07/2002')",
      "INSERT INTO EV (PATIENTID, ASSIGNEDDATE, CODE, TERM, NUMERICVALUE, TEXTVALUE, EVENTTYPE) "
      "VALUES (4711, '01/10/2005', '246A.', 'O/E - blood pressure', 142.50, 'sitting', 1)",
      "INSERT INTO INV (PATIENTID, ASSIGNEDDATE, CODE, TERM) VALUES(4711, '01/12/2005', "
      "'423..', 'Haemoglobin estimation')",
      "INSERT INTO MED (PATIENTID, ASSIGNEDDATE, CODE, DRUG, DOSE, QUANTITY, PRESTYPE, "
      "LASTISSUE, STATUS) VALUES (4711, '01/15/2005', 'PARA500', 'Paracetamol 500mg tablets', "
      "'two tablets twice daily', '56 tablet', 'Repeat', '01/16/2005', 'Active')",
      "INSERT INTO MED (PATIENTID, ASSIGNEDDATE, CODE, DRUG, DOSE, QUANTITY, PRESTYPE, "
      "LASTISSUE, STATUS) VALUES (4711, '01/17/2005', NULL, NULL, NULL, NULL, NULL, NULL, NULL)",
      "INSERT INTO MED (PATIENTID, ASSIGNEDDATE, CODE, DRUG, DOSE, QUANTITY, PRESTYPE, "
      "LASTISSUE, STATUS) VALUES (4711, '01/18/2005', 'OME20', 'Omeprazole 20mg capsules', "
      "'one at night', '28 capsule', 'Acute', '01/19/2005', 'Issued')",
      "INSERT INTO REF (PATIENTID, ASSIGNEDDATE, CODE, TERM) VALUES(4711, '01/13/2005', "
      "'8H44.', 'Referral to cardiology')",
      "INSERT INTO ALG (PATIENTID, ASSIGNEDDATE, CODE, TERM) VALUES(4711, '01/14/2005', "
      "'14L4.', 'Aspirin allergy')",
      "INSERT INTO STF (STAFFID, ABBREV, TITLE, FORENAME, SURNAME, NATCODE, STARTDT, ENDDT, "
      "ROLETYPE, ROLEDESC) VALUES (301, 'ASH', 'Dr', 'Alan', 'Ashby', 'G1234567', "
      "'09/01/1995', '08/31/2025', 'GP', 'General practitioner')",
      "INSERT INTO STF (STAFFID, ABBREV, TITLE, FORENAME, SURNAME, NATCODE, STARTDT, ENDDT, "
      "ROLETYPE, ROLEDESC) VALUES (302, 'BRO', NULL, NULL, 'Brook', NULL, NULL, NULL, NULL, NULL)",
      // The consultation's two elements: an event and a medication, then a
      // referral, an allergy and an investigation (the order of the kinds).
      "INSERT INTO EV (PATIENTID, ASSIGNEDDATE, CODE, TERM, NUMERICVALUE, TEXTVALUE, EVENTTYPE) "
      "VALUES (4711, '01/11/2005', '1371.', 'Never smoked', 0.00, NULL, 2)",
      "INSERT INTO MED (PATIENTID, ASSIGNEDDATE, CODE, DRUG, DOSE, QUANTITY, PRESTYPE, "
      "LASTISSUE, STATUS) VALUES (4711, '01/11/2005', 'CD5', 'Consultation drug 5mg', "
      "'one daily', NULL, NULL, NULL, NULL)",
      "INSERT INTO INV (PATIENTID, ASSIGNEDDATE, CODE, TERM) VALUES(4711, '01/11/2005', "
      "'44P..', 'Serum cholesterol')",
      "INSERT INTO REF (PATIENTID, ASSIGNEDDATE, CODE, TERM) VALUES(4711, '01/11/2005', NULL, "
      "'Referral to clinic')",
      "INSERT INTO ALG (PATIENTID, ASSIGNEDDATE, CODE, TERM) VALUES(4711, '01/11/2005', NULL, "
      "'Penicillin allergy')",
  };
  // The statements must match exactly, in the same order.
  EXPECT_EQ(recorder_->Statements(), expected);
  // The two-decimal literals read back as numbers, so 142.50 is stored as 142.5 and 0.00 as 0.0.
  EXPECT_EQ(
      Rows("SELECT PATIENTID, ASSIGNEDDATE, CODE, NUMERICVALUE, EVENTTYPE FROM EV"),
      (std::vector<std::string>{"4711|01/10/2005|246A.|142.5|1", "4711|01/11/2005|1371.|0.0|2"}));
  // Four MED rows: three from the medication and issue lists and one from the consultation.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM MED"), std::vector<std::string>{"4"});
}

TEST_F(PatientRecordTest, OnlyAPatientWritesOneRow) {
  Load(FullRecord(), {"PATIENT=PAT"});
  // Only PATIENT is mapped, so neither the lists nor the consultations write anything.
  EXPECT_EQ(recorder_->Statements().size(), 1u);
  EXPECT_EQ(Rows("SELECT PATIENTID, SURNAME, USUALGP FROM PAT"),
            std::vector<std::string>{"9001|Fenwick|302"});
}

TEST_F(PatientRecordTest, RecordWithoutRegistrationWritesNoPatientRow) {
  // Without a Registration no patient row is written, and the event is skipped because EVENTS has
  // no table.
  Load(Record("<EventList><Event><EventType>1</EventType></Event></EventList>"), {"PATIENT=PAT"});
  EXPECT_TRUE(recorder_->Statements().empty());
}

struct RowCase {
  std::string name;
  std::string body;
  std::vector<std::string> datasets;
  std::vector<std::string> statements;
};

// Runs each RowCase on the SQLite fixture, with the test named after the case.
class PatientRecordRowsTest : public PatientRecordTest,
                              public ::testing::WithParamInterface<RowCase> {};

TEST_P(PatientRecordRowsTest, Statements) {
  Load(Record(GetParam().body), GetParam().datasets);
  EXPECT_EQ(recorder_->Statements(), GetParam().statements);
}

// The prefix every event row shares, up to the patient id 12 that Record sets.
const std::string kEventInsert =
    "INSERT INTO EV (PATIENTID, ASSIGNEDDATE, CODE, TERM, NUMERICVALUE, TEXTVALUE, EVENTTYPE) "
    "VALUES (12, ";
const std::string kMedInsert =
    "INSERT INTO MED (PATIENTID, ASSIGNEDDATE, CODE, DRUG, DOSE, QUANTITY, PRESTYPE, LASTISSUE, "
    "STATUS) VALUES (12, ";

// The cases cover the following. An element holding only an event writes only that event. A code
// and term longer than their columns are cut to 10 and 60 characters, and EventType 200 is stored
// as 72. 1e70 is written as its full decimal digits with two decimals. Issues without MEDICATION
// mapped write nothing. A data set listed twice loads twice. An unknown name, or a name with an
// empty table, writes nothing.
INSTANTIATE_TEST_SUITE_P(
    Records, PatientRecordRowsTest,
    ::testing::Values(
        RowCase{
            "ConsultationElementWithOnlyAnEvent",
            "<ConsultationList><Consultation><ElementList><ConsultationElement>"
            "<Event><EventType>3</EventType></Event></ConsultationElement></ElementList>"
            "</Consultation></ConsultationList>",
            {"EVENTS=EV", "INVESTIGATIONS=INV", "MEDICATION=MED", "REFERRALS=REF", "ALLERGIES=ALG"},
            {kEventInsert + "NULL, NULL, NULL, 0.00, NULL, 3)"}},
        RowCase{
            "LongCodeAndTermAreCut",
            "<EventList><Event><Code><Value>ABCDEFGHIJKLM</Value></Code><TermID><Term>" +
                std::string(70, 't') +
                "</Term></TermID><EventType>200</EventType>"
                "<NumericValue><Value>2.5</Value></NumericValue></Event></EventList>",
            {"EVENTS=EV"},
            {kEventInsert + "NULL, 'ABCDEFGHIJ', '" + std::string(60, 't') + "', 2.50, NULL, 72)"}},
        RowCase{"HugeNumericValueIsWrittenWhole",
                "<EventList><Event><EventType>1</EventType>"
                "<NumericValue><Value>1e70</Value></NumericValue></Event></EventList>",
                {"EVENTS=EV"},
                {kEventInsert + "NULL, NULL, NULL, 100000000000000007253143638152923512615837440"
                                "96465219555182101554790400.00, NULL, 1)"}},
        RowCase{"IssuesWithoutMedicationWriteNothing",
                "<IssueList><Issue><Dosage>d</Dosage></Issue></IssueList>",
                {"ISSUES=MED"},
                {}},
        RowCase{"DataSetListedTwiceLoadsTwice",
                "<MedicationList><Medication><Status>S</Status></Medication></MedicationList>",
                {"MEDICATION=MED", "MEDICATION=MED"},
                {kMedInsert + "NULL, NULL, NULL, NULL, NULL, NULL, NULL, 'S')",
                 kMedInsert + "NULL, NULL, NULL, NULL, NULL, NULL, NULL, 'S')"}},
        RowCase{"UnknownKindAndKindWithoutTable",
                "<EventList><Event/></EventList>",
                {"SOMETHING=EV", "EVENTS="},
                {}}),
    [](const auto& info) { return info.param.name; });

TEST_F(PatientRecordTest, FailingStatementKeepsEarlierRowsAndDumpsTheRecord) {
  const std::string record = Record(
      "<EventList><Event><EventType>1</EventType></Event></EventList>"
      "<ReferralList><Referral><DisplayTerm>r</DisplayTerm></Referral></ReferralList>");
  // The referral's table does not exist, so its INSERT throws after the event row has been
  // written.
  EXPECT_THROW(Load(record, {"EVENTS=EV", "REFERRALS=NO_SUCH_TABLE"}), data::EDatabaseError);
  // The event row stays, because earlier rows are not rolled back.
  EXPECT_EQ(Rows("SELECT EVENTTYPE FROM EV"), std::vector<std::string>{"1"});
  std::vector<std::string> dumps;
  for (const auto& e : std::filesystem::directory_iterator(dumps_.path())) {
    dumps.push_back(e.path().string());
  }
  // Exactly one dump file is written; it holds the record text and has mode 0600, readable only by
  // its owner.
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_EQ(platform::testing::TempDirForTests::ReadFile(dumps[0]), record);
  struct stat st;
  ASSERT_EQ(stat(dumps[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PatientRecordTest, RecordThatDoesNotLoadIsDumped) {
  // A document that is not a MedicalRecord fails to load and is still dumped once.
  EXPECT_ANY_THROW(Load("<Other/>", {"EVENTS=EV"}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dumps_.path()),
                          std::filesystem::directory_iterator()),
            1);
}

// A record holding characters the code page lacks, on each backend the
// plug-in writes to: columns that keep them get them whole; elsewhere
// (Firebird's connection speaks WIN1252) each value is narrowed and counted.
class PatientRecordTextTest : public ::testing::TestWithParam<Backend> {
 protected:
  // Same setup for each backend. Every backend logs in with the Firebird test user name and an
  // empty password.
  void SetUp() override {
    db_ = std::make_unique<TestDatabase>(GetParam());
    if (db_->ConnectionString().empty()) GTEST_SKIP() << db_->SkipReason();
    testing::UseDatabase(*db_, config_);
    config_.ErrorDumpFolder = dumps_.path();
    dm_ = std::make_unique<TDMEMIS>(config_);
    ASSERT_TRUE(dm_->Login(testing::kFirebirdUser, ""));
    // NUMERICVALUE is DOUBLE PRECISION here, unlike the VARCHAR used in the SQLite fixture.
    dm_->ExecSQL(
        "CREATE TABLE EV (PATIENTID INTEGER, ASSIGNEDDATE VARCHAR(10), CODE VARCHAR(10), "
        "TERM VARCHAR(60), NUMERICVALUE DOUBLE PRECISION, TEXTVALUE VARCHAR(60), "
        "EVENTTYPE INTEGER)");
    dm_->ExecSQL(
        "CREATE TABLE STF (STAFFID INTEGER, ABBREV VARCHAR(10), TITLE VARCHAR(10), "
        "FORENAME VARCHAR(30), SURNAME VARCHAR(30), NATCODE VARCHAR(10), STARTDT VARCHAR(10), "
        "ENDDT VARCHAR(10), ROLETYPE VARCHAR(10), ROLEDESC VARCHAR(30))");
  }

  int Load(const std::u16string& record) {
    TExternalDataRequest request(config_);
    request.Parse(
        "<REQUEST METHOD=\"GETCODEDRECORD\" DATA=\"12\"><DATASETS>"
        "<DATASET DATASETNAME=\"EVENTS\" TARGETTABLE=\"EV\"/>"
        "<DATASET DATASETNAME=\"STAFF\" TARGETTABLE=\"STF\"/></DATASETS></REQUEST>");
    // Returns the count of narrowed values that LoadPatientRecord reports.
    return dm_->LoadPatientRecord(record, request);
  }

  // Rows matching the texts, compared in the database (our fields read
  // texts as ANSI).
  int Count(const std::string& sql, const std::vector<std::u16string>& texts) {
    data::Dataset ds(db_->Open(), sql);
    for (size_t i = 0; i < texts.size(); ++i) {
      // Each text is bound as a wide string to the parameters in the order given.
      ds.params()[static_cast<int>(i)].SetDataType(ftWideString);
      ds.params()[static_cast<int>(i)].SetValue(Variant(texts[i]));
    }
    ds.Open();
    return ds.Fields(0).AsInteger();
  }

  std::vector<std::string> Rows(const std::string& sql) { return RowsOf(*db_, sql); }

  std::unique_ptr<TestDatabase> db_;
  platform::testing::TempDirForTests dumps_;
  TEMISConfig config_;
  std::unique_ptr<TDMEMIS> dm_;
};

TEST_P(PatientRecordTextTest, TextKeepsEveryCharacterOrCountsEachChange) {
  // The term and the names hold characters outside the code page, one of them outside the basic
  // plane, while the text value's "&amp;#321;" must stay the literal text "&#321;". The surname is
  // 29 letters plus that character, so cutting it to 30 tests where a surrogate pair is cut.
  const std::u16string record =
      u"<MedicalRecord PatientID=\"12\"><EventList><Event><TermID><Term>\u20ac \u0141\U0001F600 "
      u"x</Term></TermID><TextValue>caf\u00e9 &amp;#321;</TextValue><EventType>1</EventType>"
      u"</Event></EventList><PeopleList><Person><RefID>7</RefID><Title>Dr</Title>"
      u"<FirstNames>\u0141ukasz</FirstNames><LastName>" +
      std::u16string(29, u'a') + u"\U0001F600</LastName></Person></PeopleList></MedicalRecord>";
  const int changed = Load(record);
  if (GetParam() == Backend::kFirebird) {
    // Three values are narrowed: the term, the forename and the surname. The text value fits the
    // code page as it stands.
    EXPECT_EQ(changed, 3);
    // Each character the code page lacks becomes a single "?", so the surname ends as 29 letters
    // plus "?", exactly 30.
    EXPECT_EQ(Rows("SELECT TERM, TEXTVALUE FROM EV"),
              std::vector<std::string>{"\x80 ?? x|caf\xE9 &#321;"});
    EXPECT_EQ(Rows("SELECT FORENAME, SURNAME, TITLE FROM STF"),
              std::vector<std::string>{"?ukasz|" + std::string(29, 'a') + "?|Dr"});
    return;
  }
  // Unicode-capable backends keep every value whole, so nothing is counted as narrowed.
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM EV WHERE TERM = :t AND TEXTVALUE = :v",
                  {u"\u20ac \u0141\U0001F600 x", u"caf\u00e9 &#321;"}),
            1);
  // Cut to the column's 30 characters, not inside the pair.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM STF WHERE FORENAME = :f AND SURNAME = :s AND TITLE = :t",
                  {u"\u0141ukasz", std::u16string(29, u'a'), u"Dr"}),
            1);
}

// One instance per backend from AllBackends, each named by BackendName; backends that are
// unavailable skip in SetUp.
INSTANTIATE_TEST_SUITE_P(Backends, PatientRecordTextTest,
                         ::testing::ValuesIn(data::testing::AllBackends()),
                         [](const auto& info) { return data::testing::BackendName(info.param); });

}  // namespace
}  // namespace orva::emis::plugin
