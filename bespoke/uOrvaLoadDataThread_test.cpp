// The load thread against every test database:
// a bespoke output file in a folder, split and loaded into tables.
#include "bespoke/uOrvaLoadDataThread.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "bespoke/data_packet.h"
#include "data/backends_for_tests.h"
#include "data/command.h"
#include "data/dataset.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/concurrency/poll_until_for_tests.h"
#include "platform/os/temp_dir_for_tests.h"
#include "platform/vocabulary/datetime.h"

namespace orva::bespoke {
namespace {

using data::testing::Backend;
using data::testing::TestDatabase;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The request GUID names the extract the load reads, "<GUID>.bdx" in the output folder, so it must
// also pass the loader's bare-file-name check.
const char kGuid[] = "{5A6B7C8D-9E0F-4A1B-8C2D-3E4F5A6B7C8D}";
// Data-set names must parse as GUIDs: Load turns each name into an id and looks for it among the
// packets the parser wrote, and PacketExists expects the packet at "<id>.xml".
const char kSetA[] = "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}";
const char kSetB[] = "{11111111-2222-4333-8444-555555555555}";

// One DATAPACKET of an extract: FIELDDEF attribute texts and FIELDS rows.
std::string Packet(const std::string& id, const std::vector<std::string>& defs,
                   const std::vector<std::string>& rows) {
  // DatasetID is the id the loader matches against a request's DATASETNAME, so a packet built with
  // kSetA answers only a data set named kSetA.
  std::string s = "<DATAPACKET DatasetID=\"" + id + "\"><METADATA><FIELDDEFS>";
  for (const std::string& d : defs) s += "<FIELDDEF " + d + "/>";
  s += "</FIELDDEFS><PARAMS/></METADATA><ROWDATA>";
  for (const std::string& r : rows) s += "<ROW><FIELDS>" + r + "</FIELDS></ROW>";
  return s + "</ROWDATA></DATAPACKET>";
}

// A field left out of a row is simply absent from FIELDS, which the loader reads as NULL, as the
// second row of PacketA shows for FLAG.
std::string Field(const std::string& name, const std::string& value) {
  return "<FIELD N=\"" + name + "\" V=\"" + value + "\"/>";
}

// Set A: patients (id, name, seen, flag) with NULLs; set B: codes.
std::string PacketA(const std::string& second_id = "2") {
  // second_id lets a case put a value that is not an integer into PATID, so the second record
  // fails after the first was already inserted.
  return Packet(
      kSetA,
      {"FIELDNAME=\"PATID\" fieldtype=\"i4\"",
       "FIELDNAME=\"NAME\" fieldtype=\"string\" WIDTH=\"20\"",
       "FIELDNAME=\"SEEN\" fieldtype=\"dateTime\"", "FIELDNAME=\"FLAG\" fieldtype=\"boolean\""},
      {Field("PATID", "1") + Field("NAME", "Ann &#163;5") + Field("SEEN", "2024-03-01 09:30") +
           Field("FLAG", "true"),
       // Empty values: "" for the string, NULL otherwise; FLAG absent: NULL.
       Field("PATID", second_id) + Field("NAME", "") + Field("SEEN", "0000-00-00")});
}
// Both CODE values fit WIDTH 5, so set B loads cleanly unless a case builds its own packet.
std::string PacketB() {
  return Packet(kSetB, {"FIELDNAME=\"CODE\" fieldtype=\"string\" WIDTH=\"5\""},
                {Field("CODE", "X1"), Field("CODE", "Y2")});
}

// guid can be replaced by a name that is not bare, and an empty sets gives a request with no
// DATASET elements at all.
std::string Request(const std::vector<std::pair<std::string, std::string>>& sets,
                    const std::string& guid = kGuid) {
  std::string s = "<BESPOKEDATA GUID=\"" + guid + "\"><EXTRACT Proc=\"P\"/><DATASETS>";
  for (const auto& [name, table] : sets)
    s += "<DATASET DATASETNAME=\"" + name + "\" TARGETTABLE=\"" + table + "\"/>";
  return s + "</DATASETS></BESPOKEDATA>";
}

// Used to show that a data-set name is found as a GUID value, so its letter case does not matter.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Each backend gets its own fresh database and temporary folder, so tables and packet files never
// carry over between backends.
class LoaderTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    db_ = std::make_unique<TestDatabase>(GetParam());
    // A backend with no connection string is skipped, not failed.
    if (db_->ConnectionString().empty()) GTEST_SKIP() << db_->SkipReason();
    conn_ = db_->Open();
    // PATIENTS and CODES are the target tables most cases load into.
    Exec(
        "CREATE TABLE PATIENTS (PATID INTEGER, NAME VARCHAR(20), SEEN TIMESTAMP, FLAG "
        "BOOLEAN)");
    Exec("CREATE TABLE CODES (CODE VARCHAR(5))");
  }
  void Exec(const std::string& sql) { data::Command(conn_, sql).Execute(); }

  // Rows of a query as texts, NULL as "<null>", fields joined by "|".
  std::vector<std::string> Rows(const std::string& sql) {
    data::Dataset ds(conn_, sql);
    ds.Open();
    std::vector<std::string> out;
    // Values are read back as strings so that expectations can compare whole rows in one go.
    for (; !ds.Eof(); ds.Next()) {
      std::string row;
      for (int i = 0; i < ds.FieldCount(); ++i) {
        if (i > 0) row += "|";
        row += ds.Fields(i).IsNull() ? "<null>" : ds.Fields(i).AsString();
      }
      out.push_back(row);
    }
    return out;
  }

  // Writes the extract (unless empty) and runs a load on this thread.
  std::string Load(const std::string& request, const std::string& extract,
                   int* changed_values = nullptr) {
    // An empty extract writes no file, so a test can leave the extract out or put something else
    // at its path first.
    if (!extract.empty())
      platform::testing::TempDirForTests::WriteFile(Bdx(), "<EXTRACT>" + extract + "</EXTRACT>");
    TOrvaLoadDataThread thread;
    thread.RequestText = request;
    thread.OutputFolder = dir_.path();
    thread.ConnectionString = db_->ConnectionString();
    // Execute runs the whole load on this thread, so ErrorText and ChangedValues are final as soon
    // as it returns, with no Start or Join.
    thread.Execute();
    if (changed_values != nullptr) *changed_values = thread.ChangedValues();
    return thread.ErrorText();
  }
  // The same path the loader builds from OutputFolder and the GUID.
  std::string Bdx() const { return dir_ / (std::string(kGuid) + ".bdx"); }
  bool PacketExists(const std::string& id) const {
    return std::filesystem::exists(dir_ / (id + ".xml"));
  }

  platform::testing::TempDirForTests dir_;
  std::unique_ptr<TestDatabase> db_;
  std::shared_ptr<data::Connection> conn_;
};

// Both sets load, each packet file is deleted after its commit, and the extract itself is left in
// place.
TEST_P(LoaderTest, LoadsEverySetInOrderAndDeletesItsPacket) {
  // A lower-case DATASETNAME finds the upper-case packet file.
  EXPECT_EQ(Load(Request({{Lower(kSetA), "PATIENTS"}, {kSetB, "CODES"}}), PacketA() + PacketB()),
            "");
  // Backends read a true BOOLEAN back either as "True" or as "1", so either form is accepted.
  EXPECT_THAT(Rows("SELECT PATID, NAME, FLAG FROM PATIENTS ORDER BY PATID"),
              ElementsAre(::testing::AnyOf("1|Ann \xA3"
                                           "5|True",
                                           "1|Ann \xA3"
                                           "5|1"),
                          "2||<null>"));
  // The zero date "0000-00-00" reaches the table as NULL, not as a date.
  EXPECT_THAT(Rows("SELECT PATID FROM PATIENTS WHERE SEEN IS NULL"), ElementsAre("2"));
  EXPECT_THAT(Rows("SELECT CODE FROM CODES ORDER BY CODE"), ElementsAre("X1", "Y2"));
  EXPECT_FALSE(PacketExists(kSetA));
  EXPECT_FALSE(PacketExists(kSetB));
  EXPECT_TRUE(std::filesystem::exists(Bdx())) << "the extract stays";
}

// string and string.uni values, each into a column that holds every
// character and one that does not: the first keeps them all, the second
// takes the code page's form and the load counts (and logs) each change.
// Firebird's connection speaks WIN1252, so none of its columns holds them.
TEST_P(LoaderTest, TextKeepsEveryCharacterOrCountsEachChange) {
  // Firebird is the only backend whose wide column needs an explicit character set.
  const bool firebird = GetParam() == Backend::kFirebird;
  const std::string wide = firebird ? "VARCHAR(12) CHARACTER SET UTF8" : "VARCHAR(12)";
  Exec("CREATE TABLE TEXTS (ID INTEGER, S_W " + wide + ", S_N VARCHAR(12), U_W " + wide +
       ", U_N VARCHAR(12))");
  const auto row = [](const std::string& id, const std::string& v) {
    return Field("ID", id) + Field("S_W", v) + Field("S_N", v) + Field("U_W", v) + Field("U_N", v);
  };
  const std::string packet = Packet(
      kSetA,
      {"FIELDNAME=\"ID\" fieldtype=\"i4\"", "FIELDNAME=\"S_W\" fieldtype=\"string\" WIDTH=\"12\"",
       "FIELDNAME=\"S_N\" fieldtype=\"string\" WIDTH=\"12\"",
       "FIELDNAME=\"U_W\" fieldtype=\"string.uni\" WIDTH=\"12\"",
       "FIELDNAME=\"U_N\" fieldtype=\"string.uni\" WIDTH=\"12\""},
      // The euro sign as its ANSI byte; a zero date inside text; an accented
      // letter of the code page.
      {row("1", "\x80&#163;&#321;&#128512;x"), row("2", "A0000-00-00B"), row("3", "caf\xE9")});
  // Starting at -1 shows that Load really wrote the count.
  int changed = -1;
  EXPECT_EQ(Load(Request({{kSetA, "TEXTS"}}), packet, &changed), "");
  // On Firebird each of the four text columns of row 1 is narrowed once, giving 4; rows 2 and 3
  // fit the code page and are never counted. Elsewhere every column holds the characters, so
  // nothing is narrowed.
  EXPECT_EQ(changed, firebird ? 4 : 0);
  // Values that fit the code page, a zero date inside text among them, arrive unchanged in all
  // four columns.
  EXPECT_THAT(Rows("SELECT S_W, S_N, U_W, U_N FROM TEXTS WHERE ID > 1 ORDER BY ID"),
              ElementsAre("A0000-00-00B|A0000-00-00B|A0000-00-00B|A0000-00-00B",
                          "caf\xE9|caf\xE9|caf\xE9|caf\xE9"));
  // On Firebird the four columns of row 1 all hold the same narrowed value.
  if (firebird) {
    EXPECT_THAT(Rows("SELECT S_W, S_N, U_W, U_N FROM TEXTS WHERE ID = 1"),
                ElementsAre("\x80\xA3??x|\x80\xA3??x|\x80\xA3??x|\x80\xA3??x"));
    return;
  }
  // Compared in the database, since our fields read texts as ANSI.
  data::Dataset ds(conn_,
                   "SELECT COUNT(*) FROM TEXTS WHERE ID = 1 AND S_W = :v AND S_N = :v AND "
                   "U_W = :v AND U_N = :v");
  ds.params()[0].SetDataType(ftWideString);
  ds.params()[0].SetValue(Variant(std::u16string(u"\u20ac\u00a3\u0141\U0001F600x")));
  ds.Open();
  EXPECT_EQ(ds.Fields(0).AsInteger(), 1);
}

// Each case checks three things: the error text, the PATIENTS rows left behind, and which packet
// files remain, since a packet is deleted only after its data set commits.
TEST_P(LoaderTest, FirstFailureEndsTheLoadAndKeepsWhatWasLoaded) {
  struct Case {
    std::string name;
    std::string request;
    std::string extract;  // "" writes none
    std::string error;    // the start of ErrorText
    size_t patients;      // rows in PATIENTS afterwards
    bool packet_a_left, packet_b_left;
  };
  const std::string both = PacketA() + PacketB();
  // A failure in set B leaves set A committed (2 rows) and set B's packet kept. Request checks
  // fail before the split, so they leave no packet. An unknown field type fails inside
  // DataPacket::LoadFromFile, outside the prefixing try block, so its text has no "Error loading
  // data set" prefix.
  const Case cases[] = {
      {"second set's table is missing", Request({{kSetA, "PATIENTS"}, {kSetB, "NO_SUCH_TABLE"}}),
       both, "Error loading data set : ", 2, false, true},
      // The record loaded before the bad one is rolled back with its data set.
      {"a value that cannot be set", Request({{kSetA, "PATIENTS"}}), PacketA("two"),
       "Error loading data set : 'two' is not a valid value for field PATID", 0, true, false},
      {"second set fails after its first row", Request({{kSetA, "PATIENTS"}, {kSetB, "CODES"}}),
       PacketA() + Packet(kSetB, {"FIELDNAME=\"CODE\" fieldtype=\"string\" WIDTH=\"5\""},
                          {Field("CODE", "X1"), Field("CODE", "TOOLONG")}),
       "Error loading data set : Value of field CODE is longer than its width 5", 2, false, true},
      {"no packet in this extract", Request({{kSetA, "PATIENTS"}, {kSetB, "CODES"}}), PacketA(),
       std::string("No data packet for data set ") + kSetB + " in ", 2, false, false},
      {"extract missing", Request({{kSetA, "PATIENTS"}}), "",
       "Bespoke output file " + Bdx() + "not found", 0, false, false},
      {"GUID not a bare name", Request({{kSetA, "PATIENTS"}}, "../x"), both,
       "Invalid BespokeData request: '../x' is not a bare file name", 0, false, false},
      {"table not an identifier", Request({{kSetA, "PATIENTS; DROP TABLE CODES"}}), both,
       "Invalid BespokeData request: target table 'PATIENTS; DROP TABLE CODES'", 0, false, false},
      {"request not XML", "not xml", both, "Invalid BespokeData RequestXML \r\nnot xml", 0, false,
       false},
      {"unknown field type", Request({{kSetA, "PATIENTS"}}),
       Packet(kSetA, {"FIELDNAME=\"PATID\" fieldtype=\"money\""}, {Field("PATID", "1")}),
       "Invalid data packet ", 0, true, false},
      {"packet without fields", Request({{kSetA, "PATIENTS"}}), Packet(kSetA, {}, {}),
       "Error loading data set : The data packet has no fields", 0, true, false},
      {"column not an identifier", Request({{kSetA, "PATIENTS"}}),
       Packet(kSetA, {"FIELDNAME=\"PATID) SELECT 1 --\" fieldtype=\"i4\""}, {}),
       "Error loading data set : Field name 'PATID) SELECT 1 --' is not an identifier", 0, true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Tables, the extract and both packet files are cleared so that one case's leftovers cannot
    // satisfy the next case's checks.
    Exec("DELETE FROM PATIENTS");
    Exec("DELETE FROM CODES");
    std::filesystem::remove(Bdx());
    std::filesystem::remove(dir_ / (std::string(kSetA) + ".xml"));
    std::filesystem::remove(dir_ / (std::string(kSetB) + ".xml"));
    // Only the start is compared, since the rest carries a path or the driver's own message.
    EXPECT_THAT(Load(c.request, c.extract), StartsWith(c.error));
    EXPECT_EQ(Rows("SELECT PATID FROM PATIENTS").size(), c.patients);
    // No case ever leaves rows in CODES: set B is always the one that fails, is missing, or is
    // never reached.
    EXPECT_TRUE(Rows("SELECT CODE FROM CODES").empty());
    EXPECT_EQ(PacketExists(kSetA), c.packet_a_left);
    EXPECT_EQ(PacketExists(kSetB), c.packet_b_left);
  }
}

// Times, decimals and currencies reach the table with every millisecond and
// digit, to the ends of the currency's range.
TEST_P(LoaderTest, ValuesReachTheTableWhole) {
  // Each value sits at the edge of what its type keeps.
  const Backend b = GetParam();
  // Exact decimals of 19 digits (SQLite's numeric columns keep REAL numbers,
  // its texts every digit).
  const bool sqlite = b == Backend::kSqliteOdbc || b == Backend::kSqliteNative;
  // Column types differ by backend so that each one can hold the digits below exactly.
  const std::string dec6 = sqlite                    ? "TEXT"
                           : b == Backend::kFirebird ? "NUMERIC(18,6)"
                                                     : "NUMERIC(20,6)";
  const std::string dec4 = sqlite                    ? "TEXT"
                           : b == Backend::kFirebird ? "NUMERIC(18,4)"
                                                     : "NUMERIC(19,4)";
  Exec("CREATE TABLE VALS (K INTEGER, T TIME, F " + dec6 + ", X " + dec4 + ", M " + dec4 + ")");
  const std::vector<std::string> defs = {
      "FIELDNAME=\"K\" fieldtype=\"i4\"", "FIELDNAME=\"T\" fieldtype=\"time\"",
      "FIELDNAME=\"F\" fieldtype=\"fixedFMT\" DECIMALS=\"6\"",
      "FIELDNAME=\"X\" fieldtype=\"fixed\"", "FIELDNAME=\"M\" fieldtype=\"r8\" SUBTYPE=\"Money\""};
  // M's two values are the largest and smallest 64-bit integers scaled by 10^4:
  // 9223372036854775807 / 10^4 = 922337203685477.5807.
  EXPECT_EQ(
      Load(Request({{kSetA, "VALS"}}),
           Packet(
               kSetA, defs,
               {Field("K", "1") + Field("T", "10:11:12.345") + Field("F", "1234567890123.123456") +
                    Field("X", "123456789012345.1234") + Field("M", "922337203685477.5807"),
                Field("K", "2") + Field("M", "-922337203685477.5808")})),
      "");
  data::Dataset ds(conn_, "SELECT T, F, X, M FROM VALS ORDER BY K");
  ds.Open();
  ASSERT_FALSE(ds.Eof());
  // Milliseconds survive the TIME column.
  EXPECT_EQ(FormatDateTime("hh:nn:ss.zzz", ds.FieldByName("T").AsDateTime()), "10:11:12.345");
  EXPECT_EQ(ds.FieldByName("F").AsString(), "1234567890123.123456");
  EXPECT_EQ(ds.FieldByName("X").AsString(), "123456789012345.1234");
  EXPECT_EQ(ds.FieldByName("M").AsString(), "922337203685477.5807");
  ds.Next();
  ASSERT_FALSE(ds.Eof());
  EXPECT_EQ(ds.FieldByName("M").AsString(), "-922337203685477.5808");
}

// A file named like set B's packet exists, but the extract holds no packet for B, so the load
// fails rather than read it, and the file keeps its content.
TEST_P(LoaderTest, StalePacketOfAnotherRunIsNeverLoaded) {
  platform::testing::TempDirForTests::WriteFile(dir_ / (std::string(kSetB) + ".xml"), "stale");
  EXPECT_THAT(Load(Request({{kSetA, "PATIENTS"}, {kSetB, "CODES"}}), PacketA()),
              StartsWith("No data packet for data set "));
  EXPECT_EQ(platform::testing::TempDirForTests::ReadFile(dir_ / (std::string(kSetB) + ".xml")),
            "stale");
}

// The output folder is shared with the routine that writes the extract: an
// extract that is a link planted at its name is not read through.
TEST_P(LoaderTest, LinkedExtractIsNotRead) {
  // The extract path is a symbolic link to a real extract; parsing refuses it, so nothing is split
  // or loaded.
  const std::string elsewhere = dir_ / "elsewhere.bdx";
  platform::testing::TempDirForTests::WriteFile(elsewhere, "<EXTRACT>" + PacketA() + "</EXTRACT>");
  std::filesystem::create_symlink(elsewhere, Bdx());
  EXPECT_EQ(Load(Request({{kSetA, "PATIENTS"}}), ""),
            "Bespoke output file parsing failed for " + Bdx());
  EXPECT_TRUE(Rows("SELECT PATID FROM PATIENTS").empty());
  EXPECT_FALSE(PacketExists(kSetA));
}

// With no data sets the extract is still split, but no packet is loaded and so none is deleted.
TEST_P(LoaderTest, RequestWithoutDataSetsSplitsAndLoadsNothing) {
  EXPECT_EQ(Load(Request({}), PacketA() + PacketB()), "");
  EXPECT_TRUE(PacketExists(kSetA));
  EXPECT_TRUE(PacketExists(kSetB));
}

// A packet in the FIELD attrname form, loaded directly, checks the statement's exact spacing:
// names joined by ",", placeholders by ", ", and a trailing space.
TEST(InsertStatementTest, NamesEachFieldAndItsPlaceholderInOrder) {
  struct Case {
    std::vector<std::string> fields;
    std::string expected;
  };
  const Case cases[] = {
      {{"A"}, "INSERT INTO T (A) VALUES ( :param0) "},
      {{"A", "B", "C"}, "INSERT INTO T (A,B,C) VALUES ( :param0, :param1, :param2) "},
  };
  platform::testing::TempDirForTests dir;
  for (const Case& c : cases) {
    std::string defs;
    for (const std::string& f : c.fields)
      defs += "<FIELD attrname=\"" + f + "\" fieldtype=\"i4\"/>";
    platform::testing::TempDirForTests::WriteFile(
        dir / "p.xml", "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>" + defs +
                           "</FIELDS></METADATA><ROWDATA/></DATAPACKET>");
    DataPacket packet;
    packet.LoadFromFile(dir / "p.xml");
    EXPECT_EQ(InsertStatement("T", packet), c.expected);
  }
}

// A load whose INSERT waits on a lock held by another session ends at Stop,
// while the lock is still held, its data set rolled back and its packet
// kept.
TEST(LoaderStopTest, StopCancelsAStatementThatWaitsOnTheDatabase) {
  // Postgres only, since the test relies on LOCK TABLE and pg_locks.
  TestDatabase db(Backend::kPostgresOdbc);
  if (db.ConnectionString().empty()) GTEST_SKIP() << db.SkipReason();
  const std::shared_ptr<data::Connection> holder = db.Open();
  data::Command(holder,
                "CREATE TABLE PATIENTS (PATID INTEGER, NAME VARCHAR(20), SEEN "
                "TIMESTAMP, FLAG BOOLEAN)")
      .Execute();
  platform::testing::TempDirForTests dir;
  platform::testing::TempDirForTests::WriteFile(dir / (std::string(kGuid) + ".bdx"),
                                                "<EXTRACT>" + PacketA() + "</EXTRACT>");
  // While this transaction holds the exclusive lock, the loader's INSERT blocks.
  holder->BeginTransaction();
  data::Command(holder, "LOCK TABLE PATIENTS IN ACCESS EXCLUSIVE MODE").Execute();

  TOrvaLoadDataThread thread;
  thread.RequestText = Request({{kSetA, "PATIENTS"}});
  thread.OutputFolder = dir.path();
  thread.ConnectionString = db.ConnectionString();
  thread.Start();
  const std::shared_ptr<data::Connection> watcher = db.Open();
  // A lock on PATIENTS that was asked for but not granted shows that the loader's statement is
  // waiting.
  const auto waiting = [&] {
    data::Dataset ds(watcher,
                     "SELECT COUNT(*) FROM pg_locks WHERE NOT granted AND relation = "
                     "'PATIENTS'::regclass");
    ds.Open();
    return ds.Fields(0).AsInteger() > 0;
  };
  ASSERT_TRUE(platform::testing::PollUntil(waiting, std::chrono::seconds(30)))
      << "the load never waited on the lock";

  // Stop ends while the lock is still held: it cancelled the statement
  // rather than waiting for the lock.
  auto stopped = std::async(std::launch::async, [&] { thread.Stop(); });
  // Stop runs on another thread so that a Stop stuck behind the lock is noticed within 60 seconds
  // instead of hanging the test.
  const bool ended = platform::testing::PollUntil(
      [&] { return stopped.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
      std::chrono::seconds(60));
  EXPECT_TRUE(ended) << "Stop waited for the lock";
  // Releasing the lock lets a stuck insert finish, so that stopped.get() returns.
  if (!ended) holder->RollbackTransaction();  // so that the stop ends
  stopped.get();
  // The driver's cancel error is replaced by the stop text, because LoadDataSet checks
  // StopRequested when it catches the error.
  EXPECT_EQ(thread.ErrorText(), "Error loading data set : Data load stopped");
  // When Stop ended, the lock was held all along and is released only now.
  if (ended) holder->RollbackTransaction();
  // No rows: the loader's transaction was rolled back, not committed.
  data::Dataset rows(holder, "SELECT COUNT(*) FROM PATIENTS");
  rows.Open();
  EXPECT_EQ(rows.Fields(0).AsInteger(), 0);
  // The packet stays, since it is deleted only after a commit.
  EXPECT_TRUE(std::filesystem::exists(dir / (std::string(kSetA) + ".xml")));
}

// Each backend becomes its own test instance, named by BackendName.
INSTANTIATE_TEST_SUITE_P(Databases, LoaderTest, ::testing::ValuesIn(data::testing::AllBackends()),
                         [](const auto& info) { return data::testing::BackendName(info.param); });

}  // namespace
}  // namespace orva::bespoke
