#include "data/dataset_stream.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "data/backends_for_tests.h"
#include "data/command.h"
#include "data/value_text.h"
#include "wire/dastream/da_bin_adapter.h"
#include "wire/dastream/da_memory_dataset.h"
#include "wire/memory_stream.h"
#include "wire/wire_errors.h"

namespace orva::data {
namespace {

class DatasetStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { conn_ = db_.Open(); }
  void Exec(const std::string& sql) { Command(conn_, sql).Execute(); }

  static std::string Write(wire::dastream::IDADataset& ds, int max_rows, int* rows = nullptr) {
    wire::MemoryStream s;
    int n = wire::dastream::TDABINAdapter().WriteDatasetToStream(
        s, ds, wire::dastream::woRows | wire::dastream::woSchema, max_rows);
    if (rows != nullptr) *rows = n;
    return std::string(s.View());
  }

  testing::TestDatabase db_{testing::Backend::kSqliteNative};
  std::shared_ptr<Connection> conn_;
};

TEST_F(DatasetStreamTest, ResultSetStreamsAsTheSameRowsInMemoryWould) {
  Exec("CREATE TABLE t (ID INT4, NAME VARCHAR(10), AMOUNT DOUBLE)");
  Exec("INSERT INTO t VALUES (5, 'five', 5.5)");
  Exec("INSERT INTO t VALUES (6, NULL, 6.5)");
  Exec("INSERT INTO t VALUES (7, 'seven', NULL)");
  Dataset ds(conn_, "SELECT ID, NAME, AMOUNT FROM t ORDER BY ID");
  ds.Open();
  DatasetStreamAdapter adapter(ds);
  int rows = 0;
  const std::string bytes = Write(adapter, -1, &rows);
  EXPECT_EQ(rows, 3);

  wire::dastream::TDAMemoryDataset mem("DynamicDataset",
                                       {wire::dastream::ResultField("ID", ftInteger, 0),
                                        wire::dastream::ResultField("NAME", ftString, 10),
                                        wire::dastream::ResultField("AMOUNT", ftFloat, 0)});
  mem.AddRow({Variant(5), Variant("five"), Variant(5.5)});
  mem.AddRow({Variant(6), Variant::Null(), Variant(6.5)});
  mem.AddRow({Variant(7), Variant("seven"), Variant::Null()});
  mem.Open();
  EXPECT_EQ(bytes, Write(mem, -1));
}

TEST_F(DatasetStreamTest, OneIntegerRowIsTheDocumented194Bytes) {
  Exec("CREATE TABLE t (ID INT4)");
  Exec("INSERT INTO t VALUES (5)");
  Dataset ds(conn_, "SELECT ID FROM t");
  ds.Open();
  DatasetStreamAdapter adapter(ds);
  const std::string bytes = Write(adapter, -1);
  EXPECT_EQ(bytes.size(), 194u);
  EXPECT_EQ(bytes.substr(168, 4), std::string("\x02\x06\x02\x05", 4));
}

TEST_F(DatasetStreamTest, CalculatedFieldValuesTravelAndMaxRowsHolds) {
  Exec("CREATE TABLE t (A INTEGER, OUT VARCHAR(10))");
  for (int i = 1; i <= 4; ++i) Exec("INSERT INTO t VALUES (" + std::to_string(i) + ", '')");
  Dataset ds(conn_, "SELECT A, OUT FROM t ORDER BY A");
  ds.AddField({"A", ftInteger, 0, false});
  ds.AddField({"OUT", ftString, 10, false}, FieldKind::kCalculated);
  ds.SetOnCalcFields(
      [](Dataset& d) { d.FieldByName("OUT").SetValue(d.Fields(0).AsInteger() * 11); });
  ds.Open();
  DatasetStreamAdapter adapter(ds);
  int rows = 0;
  const std::string bytes = Write(adapter, 2, &rows);
  EXPECT_EQ(rows, 2);

  wire::MemoryStream in(bytes);
  wire::dastream::TDABINAdapter reader;
  reader.InitializeStreamer(&in, wire::dastream::aiReadFromBeginning);
  wire::dastream::TDAMemoryDataset back("DynamicDataset");
  reader.ReadDataset("DynamicDataset", back, true);
  reader.FinalizeStreamer();
  ASSERT_EQ(back.Rows().size(), 2u);
  EXPECT_FALSE(back.Fields()[1].Calculated);
  EXPECT_EQ(back.Rows()[1][1].AsString(), "22");

  // The adapter writes only.
  wire::MemoryStream again(bytes);
  reader.InitializeStreamer(&again, wire::dastream::aiReadFromBeginning);
  ds.Close();
  EXPECT_THROW(reader.ReadDataset("DynamicDataset", adapter, true), wire::EDAException);
  reader.FinalizeStreamer();
}

// Each kind of value a real result holds, through every driver: the stream
// written from the result set is byte for byte the stream of the same values
// held in memory. Texts around the width a block binds a long text with, and
// far past it, are read whole; the rows span several fetched blocks.
class StreamedValuesTest : public ::testing::TestWithParam<testing::Backend> {};

Variant DateOf(int y, int mo, int d, int h, int mi, int s, int ms) {
  TDateTime dt = 0;
  JoinDateTime({y, mo, d, h, mi, s, ms}, dt);
  return Variant::Date(dt);
}

TEST_P(StreamedValuesTest, ResultStreamsAsItsValuesInMemory) {
  testing::TestDatabase db(GetParam());
  if (db.ConnectionString().empty()) GTEST_SKIP() << db.SkipReason();
  auto conn = db.Open();
  const std::string memo =
      GetParam() == testing::Backend::kFirebird ? "BLOB SUB_TYPE TEXT" : "TEXT";
  Command(conn, "CREATE TABLE v (k INTEGER, s VARCHAR(300), m " + memo +
                    ", n NUMERIC(10,4), ts TIMESTAMP)")
      .Execute();
  const std::string ansi =
      "Gr\xfc\xdf"
      "e \x80 caf\xe9";
  struct Row {
    Variant s, m, n, ts;
  };
  const Row cases[] = {
      {Variant("plain"), Variant("a memo"), Variant::Currency(123456),
       DateOf(2006, 12, 25, 10, 11, 12, 345)},
      {Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()},
      {Variant(""), Variant(""), Variant::Currency(0), DateOf(1899, 12, 30, 0, 0, 0, 0)},
      {Variant(ansi), Variant(ansi + std::string(300, 'y') + ansi), Variant::Currency(-5000),
       DateOf(1752, 9, 14, 0, 0, 1, 0)},
      {Variant(std::string(255, 'a')), Variant(std::string(255, 'b')),
       Variant::Currency(9999999999), DateOf(2000, 2, 29, 23, 59, 59, 999)},
      {Variant(std::string(256, 'c')), Variant(std::string(256, 'd')), Variant::Currency(1),
       DateOf(1970, 1, 1, 0, 0, 0, 0)},
      {Variant(std::string(257, 'e')), Variant(std::string(255, 'f') + "\xe9"),
       Variant::Currency(-1), DateOf(2038, 1, 19, 3, 14, 7, 0)},
      {Variant(ansi), Variant(std::string(9000, 'g') + ansi), Variant::Currency(12345),
       DateOf(2024, 6, 30, 12, 0, 0, 500)},
  };
  constexpr int kRepeats = 150;  // more rows than one fetched block
  conn->BeginTransaction();
  Command ins(conn, "INSERT INTO v (k, s, m, n, ts) VALUES (:k, :s, :m, :n, :ts)");
  int k = 0;
  for (int r = 0; r < kRepeats; ++r) {
    for (const Row& c : cases) {
      ins.params().ParamByName("k").SetValue(k++);
      ins.params().ParamByName("s").SetValue(c.s);
      ins.params().ParamByName("m").SetValue(c.m);
      ins.params().ParamByName("n").SetValue(c.n);
      ins.params().ParamByName("ts").SetValue(c.ts);
      ins.Execute();
    }
  }
  conn->CommitTransaction();

  Dataset ds(conn, "SELECT k, s, m, n, ts FROM v ORDER BY k");
  ds.Open();
  DatasetStreamAdapter adapter(ds);
  wire::dastream::TDAMemoryDataset mem("DynamicDataset", adapter.Fields());
  k = 0;
  for (int r = 0; r < kRepeats; ++r) {
    for (const Row& c : cases) mem.AddRow({Variant(k++), c.s, c.m, c.n, c.ts});
  }
  mem.Open();
  int rows = 0;
  wire::MemoryStream got;
  rows = wire::dastream::TDABINAdapter().WriteDatasetToStream(
      got, adapter, wire::dastream::woRows | wire::dastream::woSchema, -1);
  EXPECT_EQ(rows, k);
  wire::MemoryStream want;
  wire::dastream::TDABINAdapter().WriteDatasetToStream(
      want, mem, wire::dastream::woRows | wire::dastream::woSchema, -1);
  const auto [at, unused] =
      std::mismatch(want.View().begin(), want.View().end(), got.View().begin(), got.View().end());
  EXPECT_EQ(at, want.View().end())
      << "first difference at byte " << (at - want.View().begin()) << " of " << want.Size();
  EXPECT_EQ(got.Size(), want.Size());
}

INSTANTIATE_TEST_SUITE_P(AllBackends, StreamedValuesTest,
                         ::testing::ValuesIn(testing::AllBackends()),
                         [](const auto& info) { return testing::BackendName(info.param); });

}  // namespace
}  // namespace orva::data
