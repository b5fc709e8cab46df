/*
 * Tests ColumnHoldsUnicode against a fake connection that reports a chosen DBMS name and field
 * list and records the SQL it ran. SQL Server cases are parameterised over catalogue types and
 * asked columns. Another DBMS is checked against the field list alone.
 */
#include "data/unicode_columns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/fake_connection_for_tests.h"

namespace orva::data {
namespace {

using testing::FakeConnection;
using testing::FakeTable;

// A server that names itself and describes its columns; the catalogue query
// answers the type of the column it is asked about.
class DescribedConnection : public FakeConnection {
 public:
  DescribedConnection(std::string dbms, std::string column, std::string type,
                      std::vector<FieldDef> fields = {})
      : FakeConnection([this](const std::string& sql, Params& params) {
          asked_ = sql;
          FakeTable t{{{"DATA_TYPE", ftString, 20}}, {}};
          // Asking about any other table or column gets no row, as from a catalogue that lacks the
          // column.
          if (params.Count() == 2 && params[0].Value().AsString() == "Staff" &&
              params[1].Value().AsString() == column_)
            t.rows.push_back({Variant(type_)});
          return t;
        }),
        dbms_(std::move(dbms)),
        column_(std::move(column)),
        type_(std::move(type)),
        fields_(std::move(fields)) {}

  std::string DbmsName() const override { return dbms_; }
  std::vector<FieldDef> GetTableFields(std::string_view) override { return fields_; }
  const std::string& asked() const { return asked_; }

 private:
  std::string dbms_, column_, type_;
  std::vector<FieldDef> fields_;
  std::string asked_;
};

struct ColumnCase {
  const char* dbms;
  const char* type;    // the catalogue's type of Staff.Name
  const char* column;  // the column asked about
  bool holds;
};

class SqlServerColumnsTest : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(SqlServerColumnsTest, OnlyTheNationalTypesHoldUnicode) {
  const ColumnCase& c = GetParam();
  // The fake describes Staff.Name, while c.column is the column asked about, so asking for "Other"
  // finds no row and must give false.
  auto connection = std::make_shared<DescribedConnection>(c.dbms, "Name", c.type);
  EXPECT_EQ(ColumnHoldsUnicode(connection, "Staff", c.column), c.holds) << c.type;
  // This shows the SQL Server branch queried the catalogue instead of reading GetTableFields.
  EXPECT_NE(connection->asked().find("INFORMATION_SCHEMA.COLUMNS"), std::string::npos);
}

// NCHAR is expected true because the type is lower-cased before it is compared; varchar and text
// are narrow.
INSTANTIATE_TEST_SUITE_P(
    Types, SqlServerColumnsTest,
    ::testing::Values(ColumnCase{"Microsoft SQL Server", "nvarchar", "Name", true},
                      ColumnCase{"Microsoft SQL Server", "NCHAR", "Name", true},
                      ColumnCase{"Microsoft SQL Server", "ntext", "Name", true},
                      ColumnCase{"Microsoft SQL Server", "varchar", "Name", false},
                      ColumnCase{"Microsoft SQL Server", "text", "Name", false},
                      // A column the catalogue does not know.
                      ColumnCase{"Microsoft SQL Server", "nvarchar", "Other", false}));

// Any other database: the column's field type as its driver reports it.
TEST(UnicodeColumnsTest, OtherDatabasesGoByTheReportedFieldType) {
  const std::vector<FieldDef> fields = {
      {"ID", ftInteger}, {"NAME", ftWideString, 30}, {"NOTE", ftString, 60}};
  auto connection = std::make_shared<DescribedConnection>("Other DBMS", "", "", fields);
  // The lower-case "name" still matches NAME because the comparison ignores case.
  EXPECT_TRUE(ColumnHoldsUnicode(connection, "Staff", "name"));
  EXPECT_FALSE(ColumnHoldsUnicode(connection, "Staff", "NOTE"));
  EXPECT_FALSE(ColumnHoldsUnicode(connection, "Staff", "MISSING"));
  // No SQL ran: an unrecognised DBMS name goes straight to GetTableFields.
  EXPECT_TRUE(connection->asked().empty());
}

}  // namespace
}  // namespace orva::data
