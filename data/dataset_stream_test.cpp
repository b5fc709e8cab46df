#include "data/dataset_stream.h"

#include <gtest/gtest.h>

#include "data/command.h"
#include "data/backends_for_tests.h"
#include "wire/da_memory_dataset.h"
#include "wire/memory_stream.h"
#include "wire/da_bin_adapter.h"
#include "wire/wire_errors.h"

namespace orva::data {
namespace {

class DatasetStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { conn_ = db_.Open(); }
  void Exec(const std::string& sql) { Command(conn_, sql).Execute(); }

  static std::string Write(wire::IDADataset& ds, int max_rows, int* rows = nullptr) {
    wire::MemoryStream s;
    int n =
        wire::TDABINAdapter().WriteDatasetToStream(s, ds, wire::woRows | wire::woSchema, max_rows);
    if (rows != nullptr) *rows = n;
    return std::string(s.View());
  }

  testing::TestDatabase db_{testing::Backend::kSqliteNative};
  std::shared_ptr<Connection> conn_;
};

TEST_F(DatasetStreamTest, ResultSetStreamsAsTheSameRowsInMemoryWould) {
  Exec("CREATE TABLE t (ID INTEGER, NAME VARCHAR(10), AMOUNT DOUBLE)");
  Exec("INSERT INTO t VALUES (5, 'five', 5.5)");
  Exec("INSERT INTO t VALUES (6, NULL, 6.5)");
  Exec("INSERT INTO t VALUES (7, 'seven', NULL)");
  Dataset ds(conn_, "SELECT ID, NAME, AMOUNT FROM t ORDER BY ID");
  ds.Open();
  DatasetStreamAdapter adapter(ds);
  int rows = 0;
  const std::string bytes = Write(adapter, -1, &rows);
  EXPECT_EQ(rows, 3);

  wire::TDAMemoryDataset mem("DynamicDataset", {wire::ResultField("ID", ftInteger, 0),
                                                wire::ResultField("NAME", ftString, 10),
                                                wire::ResultField("AMOUNT", ftFloat, 0)});
  mem.AddRow({Variant(5), Variant("five"), Variant(5.5)});
  mem.AddRow({Variant(6), Variant::Null(), Variant(6.5)});
  mem.AddRow({Variant(7), Variant("seven"), Variant::Null()});
  mem.Open();
  EXPECT_EQ(bytes, Write(mem, -1));
}

TEST_F(DatasetStreamTest, OneIntegerRowIsTheDocumented194Bytes) {
  Exec("CREATE TABLE t (ID INTEGER)");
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
  wire::TDABINAdapter reader;
  reader.InitializeStreamer(&in, wire::aiReadFromBeginning);
  wire::TDAMemoryDataset back("DynamicDataset");
  reader.ReadDataset("DynamicDataset", back, true);
  reader.FinalizeStreamer();
  ASSERT_EQ(back.Rows().size(), 2u);
  EXPECT_FALSE(back.Fields()[1].Calculated);
  EXPECT_EQ(back.Rows()[1][1].AsString(), "22");

  // The adapter writes only.
  wire::MemoryStream again(bytes);
  reader.InitializeStreamer(&again, wire::aiReadFromBeginning);
  ds.Close();
  EXPECT_THROW(reader.ReadDataset("DynamicDataset", adapter, true), wire::EDAException);
  reader.FinalizeStreamer();
}

}  // namespace
}  // namespace orva::data
