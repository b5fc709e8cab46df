/*
 * Tests the query function list end to end: definitions are parsed into functions, installed as
 * the calculation handler of a dataset over a fake table or a real SQLite file, and the calculated
 * columns are checked row by row. Helpers build column definitions, a shared seed cipher and lists
 * for an authority and database type; RunQuery rebuilds a dataset's columns so that the list's
 * output columns are calculated, and StreamQuery also passes the result through the binary dataset
 * stream as a client reads it. The cases cover keyword parsing, definition and calculation
 * messages, each function's results, how functions of one list affect each other, per-authority
 * ciphers under threads, and the database lookup of enciphered identifiers.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/extraction_states.h"
#include "data/command.h"
#include "data/connection.h"
#include "data/dataset.h"
#include "data/dataset_stream.h"
#include "data/driver.h"
#include "data/fake_connection_for_tests.h"
#include "data/field.h"
#include "dataservice/ciphers/authority_key.h"
#include "dataservice/ciphers/lb_3des.h"
#include "dataservice/ciphers/lb_rijndael.h"
#include "dataservice/queryfuncs/uQueryFunc.h"
#include "platform/vocabulary/datetime.h"
#include "wire/dastream/da_bin_adapter.h"
#include "wire/dastream/da_memory_dataset.h"
#include "wire/memory_stream.h"

namespace orva::dataservice::queryfuncs {
namespace {

using data::FieldDef;

using Table = data::testing::FakeTable;
using data::testing::FakeConnection;
using data::testing::TableConnection;

// Column definitions for the fake and real tables; text columns default to 60 characters.
FieldDef Text(std::string name, int size = 60) {
  return {std::move(name), ftString, size};
}
FieldDef Int(std::string name) {
  return {std::move(name), ftInteger};
}
FieldDef Float(std::string name) {
  return {std::move(name), ftFloat};
}
FieldDef DateCol(std::string name) {
  return {std::move(name), ftDateTime};
}

Variant Null() {
  return Variant::Null();
}

// The seed cipher of the data service, keyed as at settings load.
const ciphers::TLb3DES& Seed() {
  // Built on first use and kept for the process; a function-local static is initialised once even
  // when the threads of the concurrency test reach it together.
  static const ciphers::TLb3DES* seed = [] {
    auto* s = new ciphers::TLb3DES();
    s->GenerateKey("test identifier pass phrase");
    return s;
  }();
  return *seed;
}

// Runs a query the way the data service does with query functions: the
// columns are rebuilt, the output columns made calculated, the list installed
// as calculation handler. Returns every row's values, all columns.
void InstallList(data::Dataset& ds, TQueryFuncList& list) {
  // Opened only to learn the columns the query yields, then closed before they are replaced.
  ds.Open();
  const std::vector<FieldDef> defs = ds.FieldDefs();
  ds.Close();
  const std::vector<std::string>& outputs = list.OutputFieldNames();
  // Output names are matched exactly against the query's column names, so only columns with
  // exactly those names become calculated.
  const std::set<std::string> calculated(outputs.begin(), outputs.end());
  ds.ClearFields();
  for (const FieldDef& def : defs) {
    // Each column is re-added in its original order; output columns become calculated so the
    // handler fills them, and the rest keep the fetched data.
    ds.AddField(def,
                calculated.count(def.name) ? data::FieldKind::kCalculated : data::FieldKind::kData);
  }
  // The handler holds the list by reference, so the list must outlive the dataset.
  ds.SetOnCalcFields([&list](data::Dataset& d) { list.CalcFields(d); });
}

std::vector<std::vector<Variant>> RunQuery(TQueryFuncList& list,
                                           std::shared_ptr<data::Connection> connection,
                                           std::string sql = "select * from t") {
  data::Dataset ds(std::move(connection), std::move(sql));
  InstallList(ds, list);
  std::vector<std::vector<Variant>> rows;
  // Values are read row by row in column order, starting at index 0.
  for (ds.Open(); !ds.Eof(); ds.Next()) {
    std::vector<Variant> row;
    for (int i = 0; i < ds.FieldCount(); ++i) row.push_back(ds.Fields(i).Value());
    rows.push_back(std::move(row));
  }
  return rows;
}

// The values of one column over all rows.
std::vector<Variant> Column(const std::vector<std::vector<Variant>>& rows, size_t index) {
  std::vector<Variant> out;
  for (const auto& row : rows) out.push_back(row[index]);
  return out;
}

std::string Describe(const Variant& v) {
  if (v.IsNull()) return "Null";
  // Type name and text, such as Integer:12, or String: for empty text, so that results compare as
  // strings.
  return Variant::TypeName(v.type()) + ":" + v.AsString();
}

std::unique_ptr<TQueryFuncList> NewList(
    std::string authority = "Test Authority", int id = 7,
    common::TIntDBType db_type = common::TIntDBType::dbSQLServer) {
  // Every list shares the same seed cipher; only the authority name, number and database type
  // differ.
  return std::make_unique<TQueryFuncList>(std::move(authority), id, db_type, Seed());
}

// Runs definition over a one-input table; the output column is "Out".
std::vector<Variant> Compute(const std::string& definition, FieldDef in_column, FieldDef out_column,
                             const std::vector<Variant>& inputs) {
  auto list = NewList();
  EXPECT_TRUE(list->AddDefinition(definition)) << definition;
  // The input column is index 0 and the output column index 1, which is the column returned; each
  // row starts with a Null output.
  Table t{{std::move(in_column), std::move(out_column)}, {}};
  for (const Variant& v : inputs) t.rows.push_back({v, Null()});
  return Column(RunQuery(*list, TableConnection(t)), 1);
}

// Returns the exception's message, or a marker that no test expects when nothing is thrown.
std::string MessageOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no exception)";
}

TDateTime Ymd(int y, int m, int d) {
  return EncodeDate(y, m, d);
}

TEST(QueryFuncList, KeywordMustStartAtTheSecondCharacter) {
  // The first character may be anything and case does not matter, but the keyword must begin at
  // the second character; definitions that do not match are refused without an exception.
  const std::pair<std::string, bool> cases[] = {
      {"xFORMATDATE(DOB, DOBText, dd/mm/yyyy)", true},
      {"FORMATDATE(DOB, DOBText, dd/mm/yyyy)", false},
      {"xxFORMATDATE(DOB, DOBText, dd/mm/yyyy)", false},
      {"#formatdate(DOB, DOBText, dd/mm/yyyy)", true},
      {"xNOSUCHFUNCTION(DOB)", false},
      {"", false},
      {"x", false},
      // The first occurrence decides: here it is at the first character.
      {"FORMATDATEFORMATDATE(DOB, T, yyyy)", false},
  };
  for (const auto& [definition, added] : cases) {
    auto list = NewList();
    EXPECT_EQ(list->AddDefinition(definition), added) << definition;
    // A refused definition adds no function.
    EXPECT_EQ(list->Count(), added ? 1u : 0u);
  }
}

TEST(QueryFuncList, EveryKeywordMakesItsFunctionWithItsDefaultColumn) {
  // Functions with a fixed default column use it even when the definition names OutField;
  // GETSUBFIELD, GETSUBSTRING and GETEXPONENT take the named column, and RANDOMINT() with no
  // parameters takes its default.
  const std::pair<std::string, std::string> cases[] = {
      {"xFORMATDATE(D, OutField, yyyy)", "DateFormat"},
      {"xSUBTRACTTIME(A, OutField, B)", "Time"},
      {"xSTRDATETOMONTHSAGE(D, OutField, 20000101, M)", "Age"},
      {"xINTDATETOMONTHSAGE(D, OutField, 20000101, M)", "Age"},
      {"xCALCDATE(D, OutField, +1D)", "CalcDate"},
      {"xDATETOMONTHSAGE(D, OutField, 20000101, M)", "Age"},
      {"xENCRYPTVAMPID(D)", "ENCRYPTID"},
      {"xENCRYPTID(D)", "ENCRYPTID"},
      {"xRJDECRYPTSTR(D)", "DECRYPTID"},
      {"xRJENCRYPTIDTOSTR(D)", "ENCRYPTID"},
      {"xBASE64IDTOINT(D)", "IDINT"},
      {"xINTDATETODATE(D)", "TrueDate"},
      {"xADDSTRINGS(D, OutField, U, 10)", "AddString"},
      {"xRANDOMINT()", "RANDOMINT"},
      {"xUSERFUNCTIONFROMID(D)", "UserFunction"},
      {"xGETSUBFIELD(D, OutField, 1, '|', INTEGER, 0)", "OutField"},
      {"xGETSUBSTRING(D, OutField, 1, 2)", "OutField"},
      {"xGETEXPONENT(D, OutField, 2)", "OutField"},
      // Column names keep their case; an explicit output column is trimmed.
      {"xgetexponent(Dose,  DoseSquared , 2)", "DoseSquared"},
  };
  auto list = NewList();
  for (const auto& [definition, column] : cases) {
    ASSERT_TRUE(list->AddDefinition(definition)) << definition;
    EXPECT_EQ(list->LastFunc()->OutField(), column) << definition;
  }
  // OutputFieldNames lists every function's column in the order added, repeats included.
  std::vector<std::string> expected;
  for (const auto& c : cases) expected.push_back(c.second);
  EXPECT_EQ(list->OutputFieldNames(), expected);
}

TEST(QueryFuncList, DefinitionParsing) {
  auto list = NewList();
  // Spaces around the pieces and a trailing comma test the splitting.
  ASSERT_TRUE(list->AddDefinition("xGETSUBSTRING( Code ,Out, 3, 2, '*',)"));
  const TQueryFunc& f = *list->LastFunc();
  // The name keeps the leading character of the definition.
  EXPECT_EQ(f.Name(), "xGETSUBSTRING");
  EXPECT_EQ(f.InField(), "Code");
  EXPECT_EQ(f.OutField(), "Out");
  // Pieces are not trimmed; the last empty piece is dropped.
  EXPECT_EQ(f.Params(), (std::vector<std::string>{" Code ", "Out", " 3", " 2", " '*'"}));
  EXPECT_EQ(f.AuthorityName(), "Test Authority");
  EXPECT_EQ(f.AuthorityID(), 7);
  // GETSUBSTRING needs no lookup dataset.
  EXPECT_FALSE(f.NeedsLookup());
}

TEST(QueryFuncList, DefinitionErrors) {
  // Messages are Function, the definition's name, then the function's own text, which carries its
  // own leading space or none.
  const std::pair<std::string, std::string> cases[] = {
      {"xGETEXPONENT()", "Function xGETEXPONENT parameter count less than two"},
      {"xFORMATDATE(D, T)", "Function xFORMATDATENo date string format specified"},
      {"xSUBTRACTTIME(A, T)", "Function xSUBTRACTTIMENo date string format specified"},
      {"xINTDATETOMONTHSAGE(D, T, 20000101)", "Function xINTDATETOMONTHSAGE needs 4 parameters"},
      {"xINTDATETOMONTHSAGE(D, T, 2000.5, M)",
       "Function xINTDATETOMONTHSAGE needs an integer date as the base date parameter"},
      {"xCALCDATE(D, T)", "Function xCALCDATEDateCalc needs 3 parameters"},
      {"xCALCDATE(D, T, <=3D)",
       "DateCalc function requires at least three characters [Operator], [Number], [Units]\"3D\""},
      {"xCALCDATE(D, T, +XD)", "Invalid number in DateCalc function \"+XD\""},
      {"xCALCDATE(D, T, +3W)",
       "DateCalc function requires the last character to be D,M or Y - \"+3W\""},
      {"xDATETOMONTHSAGE(D, T, 01/01/2000)",
       "Function xDATETOMONTHSAGEAgeFromDate needs 4 parameters"},
      {"xDATETOMONTHSAGE(D, T, 31/02/2000, M)",
       "Function xDATETOMONTHSAGEAgeFromDate. Second parameter :31/02/2000 is invalid. Should be "
       "a valid date"},
      {"xADDSTRINGS(Surname, Name, M)",
       "Function xADDSTRINGS No format type string format specified"},
      {"xADDSTRINGS(Surname, Name, M,  )",
       "Function xADDSTRINGS No format type string format specified"},
      {"xRANDOMINT(R, many)",
       "Error Creating Random Integer Function\r\n'many' is not a valid integer value"},
      {"xRANDOMINT(R, 0)", "Error Creating Random Integer Function\r\nThe range must be 1 or more"},
      {"xUSERFUNCTIONFROMID(Id, Out)", "Function xUSERFUNCTIONFROMID only expects one argument"},
      {"xGETSUBFIELD(C, O, 1, '|', INTEGER)", "Function xGETSUBFIELD requires six parameters"},
      {"xGETSUBFIELD(C, O, x, '|', INTEGER, 0)",
       "Function xGETSUBFIELD requires a numeric third parameter"},
      {"xGETSUBFIELD(C, O, 1, '|', MONEY, 0)",
       "Function xGETSUBFIELD. third parameter should be STRING, INTEGER, FLOAT, DATETIME or "
       "DATE "},
      {"xGETSUBFIELD(C, O, 1, '|', STRING, wide)",
       "Function xGETSUBFIELD requires a numeric fourth parameter"},
      {"xGETSUBSTRING(C, O, 1)", "Function xGETSUBSTRING requires four parameters"},
      {"xGETSUBSTRING(C, O, a, 1)", "Function xGETSUBSTRING requires a numeric third parameter"},
      {"xGETSUBSTRING(C, O, 1, b)", "Function xGETSUBSTRING requires a numeric fourth parameter"},
      {"xGETEXPONENT(X, O)", "Function xGETEXPONENT requires three parameters"},
      {"xGETEXPONENT(X, O, two)", "Function xGETEXPONENT requires a numeric third parameter"},
  };
  for (const auto& [definition, message] : cases) {
    auto list = NewList();
    EXPECT_EQ(MessageOf([&] { list->AddDefinition(definition); }), message) << definition;
    // A definition that throws leaves the list empty.
    EXPECT_EQ(list->Count(), 0u);
  }
}

TEST(QueryFuncList, RandomIntIsExemptFromTheParameterRules) {
  // With no parameters the output is the default RANDOMINT; otherwise the first parameter,
  // trimmed, names it; no input column is set.
  const std::pair<std::string, std::string> cases[] = {
      {"xRANDOMINT()", "RANDOMINT"},
      {"xRANDOMINT(R)", "R"},
      {"xRANDOMINT( R , 6)", "R"},
  };
  for (const auto& [definition, column] : cases) {
    auto list = NewList();
    ASSERT_TRUE(list->AddDefinition(definition));
    EXPECT_EQ(list->LastFunc()->OutField(), column);
    EXPECT_EQ(list->LastFunc()->InField(), "");
  }
}

// One definition over one input column; expected holds one Describe text per input row.
struct CalcCase {
  std::string definition;
  FieldDef in, out;
  std::vector<Variant> inputs;
  std::vector<std::string> expected;  // as Describe gives them
};

// Date cases: NDDD gives the weekday number, Monday as 1, and its short name, so a Monday gives 1
// Mon and a Sunday 7 Sun; AGE alone is no age format and gives Null. Ages count whole months
// either side of the base, so 20010101 and 19981231 against 20000101 both give 12; text such as
// 2001x, or a date that does not exist such as 20010231, gives Null. CALCDATE keeps the time of
// day and clamps to the month's end: 31 Aug less six months gives 28 Feb, and 29 Feb plus ten
// years gives 28 Feb.
TEST(QueryFunctions, ComputeTheirColumns) {
  // Other cases: INTDATETODATE reads yyyymmdd, a bare year as 1 January, and eight-character texts
  // with any separators, giving Null for 123 or an impossible date; BASE64IDTOINT gives 0 for a
  // three-character identifier; ADDSTRINGS of Null gives empty text, not Null; GETSUBFIELD gives
  // Null when the piece is missing or cannot be converted; GETSUBSTRING from 0 reads from the
  // first character; GETEXPONENT takes Null as 0 and accepts an integer input, 16 to the power 0.5
  // giving 4.
  const CalcCase cases[] = {
      {"xFORMATDATE(D, Out, dd/mm/yyyy)",
       DateCol("D"),
       Text("Out"),
       {Variant::Date(Ymd(2007, 3, 1)), Null()},
       {"String:01/03/2007", "Null"}},
      {"xFORMATDATE(D, Out, NDDD)",
       DateCol("D"),
       Text("Out"),
       {Variant::Date(Ymd(2024, 1, 1)), Variant::Date(Ymd(2024, 1, 7))},
       {"String:1 Mon", "String:7 Sun"}},
      {"xFORMATDATE(D, Out, AGE)",
       DateCol("D"),
       Text("Out"),
       {Variant::Date(Ymd(2000, 1, 1))},
       {"Null"}},
      {"xINTDATETOMONTHSAGE(D, Out, 20000101, Months)",
       Int("D"),
       Int("Out"),
       {20010101, 19981231, Null(), "2001x"},
       {"Integer:12", "Integer:12", "Null", "Null"}},
      {"xSTRDATETOMONTHSAGE(D, Out, 20000101, Years)",
       Text("D"),
       Int("Out"),
       {"20010101"},
       {"Integer:1"}},
      // An integer date that is no date has no age.
      {"xINTDATETOMONTHSAGE(D, Out, 20000101, M)", Int("D"), Int("Out"), {20010231}, {"Null"}},
      {"xCALCDATE(D, Out, -6M)",
       DateCol("D"),
       DateCol("Out"),
       {Variant::Date(Ymd(2007, 8, 31)), Variant::Date(Ymd(2008, 8, 31) + 0.75)},
       {"Date:28/02/2007", "Date:29/02/2008 18:00:00"}},
      {"xCALCDATE(D, Out, '+3D')",
       DateCol("D"),
       DateCol("Out"),
       {Variant::Date(Ymd(2007, 12, 30))},
       {"Date:02/01/2008"}},
      {"xCALCDATE(D, Out, +10Y)",
       DateCol("D"),
       DateCol("Out"),
       {Variant::Date(Ymd(2000, 2, 29)), Null()},
       {"Date:28/02/2010", "Null"}},
      // The base date is in the layout of the database type (2: yyyymmdd).
      {"xDATETOMONTHSAGE(D, Out, '20000101', M)",
       DateCol("D"),
       Int("Out"),
       {Variant::Date(Ymd(2001, 1, 1)), Variant::Date(Ymd(1998, 12, 31)), Null()},
       {"Integer:12", "Integer:12", "Null"}},
      {"xDATETOMONTHSAGE(D, Out, 20000101, Y)",
       DateCol("D"),
       Int("Out"),
       {Variant::Date(Ymd(2001, 1, 1))},
       {"Integer:1"}},
      {"xINTDATETODATE(D)",
       Text("D"),
       DateCol("TrueDate"),
       {"20040229", "2004", "2007-3-1", "2007.3.1", "123", Null(), "20070231"},
       {"Date:29/02/2004", "Date:01/01/2004", "Date:01/03/2007", "Date:01/03/2007", "Null", "Null",
        "Null"}},
      {"xBASE64IDTOINT(D)",
       Text("D"),
       Int("IDINT"),
       {"1111", "zzzz", "111", Null()},
       {"Integer:266305", "Integer:16777215", "Integer:0", "Null"}},
      {"xUSERFUNCTIONFROMID(Id)",
       Int("Id"),
       Text("UserFunction"),
       {5, Null()},
       {"String:", "Null"}},
      {"xADDSTRINGS(S, Out, U, 10)",
       Text("S"),
       Text("Out"),
       {" ab ", Null()},
       {"String: AB ", "String:"}},
      {"xGETSUBFIELD(Code, Out, 2, '|', INTEGER, 0)",
       Text("Code"),
       Int("Out"),
       {"A|17|B", "A", "A|x", Null()},
       {"Integer:17", "Null", "Null", "Null"}},
      {"xGETSUBFIELD(Code, Out, 3, '|', STRING, 10)",
       Text("Code"),
       Text("Out"),
       {"A||C|", "A||"},
       {"String:C", "Null"}},
      {"xGETSUBFIELD(Code, Out, 1, ';', FLOAT, 0)",
       Text("Code"),
       Float("Out"),
       {"2.5;x"},
       {"Double:2.5"}},
      {"xGETSUBFIELD(Code, Out, 2, ';', DATE, 0)",
       Text("Code"),
       DateCol("Out"),
       {"x;31/12/2004"},
       {"Date:31/12/2004"}},
      {"xGETSUBFIELD(Code, Out, 2, ';', DATETIME, 0)",
       Text("Code"),
       DateCol("Out"),
       {"x;31.12.2004", "x;junk"},
       {"Date:31/12/2004", "Null"}},
      {"xGETSUBSTRING(Code, Out, 3, 2, '*')",
       Text("Code"),
       Text("Out"),
       {"ABCDE", "AB", "ABC", Null()},
       {"String:CD*", "Null", "String:C*", "Null"}},
      {"xGETSUBSTRING(Code, Out, 0, 2)", Text("Code"), Text("Out"), {"ABCDE"}, {"String:AB"}},
      {"xGETEXPONENT(X, Out, 2)",
       Float("X"),
       Float("Out"),
       {3.0, Null(), -1.5},
       {"Double:9", "Double:0", "Double:2.25"}},
      {"xGETEXPONENT(X, Out, 0.5)", Int("X"), Float("Out"), {16}, {"Double:4"}},
  };
  for (const CalcCase& c : cases) {
    // A fresh list per case, so no function sees another's column.
    const std::vector<Variant> got = Compute(c.definition, c.in, c.out, c.inputs);
    std::vector<std::string> described;
    for (const Variant& v : got) described.push_back(Describe(v));
    EXPECT_EQ(described, c.expected) << c.definition;
  }
}

TEST(QueryFunctions, SubtractTime) {
  auto list = NewList();
  // The same pair of times, once without and once with a date column.
  ASSERT_TRUE(list->AddDefinition("xSUBTRACTTIME(T1, Minutes, T2)"));
  ASSERT_TRUE(list->AddDefinition("xSUBTRACTTIME(T1, WithDate, T2, D)"));
  // Times are read as hh?mm with any separator: 10:30 less 09:15 is 75 minutes, and 09.30 less
  // 10h45 is -75. With the date column Null, or the second time Null, the result is Null.
  Table t{{Text("T1"), Text("T2"), DateCol("D"), Int("Minutes"), Int("WithDate")},
          {{"10:30", "09:15", Variant::Date(Ymd(2007, 3, 1)), Null(), Null()},
           {"09.30", "10h45", Null(), Null(), Null()},
           {"10:30", Null(), Variant::Date(Ymd(2007, 3, 1)), Null(), Null()}}};
  const auto rows = RunQuery(*list, TableConnection(t));
  EXPECT_EQ(Describe(rows[0][3]), "Integer:75");
  EXPECT_EQ(Describe(rows[0][4]), "Integer:75");
  EXPECT_EQ(Describe(rows[1][3]), "Integer:-75");
  EXPECT_EQ(Describe(rows[1][4]), "Null");
  EXPECT_EQ(Describe(rows[2][3]), "Null");

  auto bad = NewList();
  ASSERT_TRUE(bad->AddDefinition("xSUBTRACTTIME(T1, Minutes, T2)"));
  // 9:30 lacks the leading zero, so the row fails with the fixed message and no underlying reason.
  Table b{{Text("T1"), Text("T2"), Int("Minutes")}, {{"9:30", "09:15", Null()}}};
  EXPECT_EQ(MessageOf([&] { RunQuery(*bad, TableConnection(b)); }),
            "Error performing time string maths");
}

TEST(QueryFunctions, AgesAgainstToday) {
  int y = 0, m = 0, d = 0;
  // Ages are measured from today, so the input date is built back from the current date.
  DecodeDate(Date(), y, m, d);
  // 4 years and 3 months ago, the day clamped to the month's end.
  const int total = y * 12 + (m - 1) - 51;
  // Months are counted from year 0 so that division splits them back: with m = 5, total lands on
  // month 2 of y - 4, and a day of 31 becomes that month's last day.
  const int y0 = total / 12, m0 = total % 12 + 1;
  const TDateTime then = EncodeDate(y0, m0, std::min(d, DaysInAMonth(y0, m0)));
  // AGEYM gives years and remaining months, AGEYEARS and AGEMONTHS the whole counts, AGEDAYS the
  // plain day difference; an unknown format such as AGEWEEKS gives Null.
  const std::pair<std::string, std::string> cases[] = {
      {"xFORMATDATE(D, Out, AGEYM)", "String:4y 3m"},
      {"xFORMATDATE(D, Out, AGEYEARS)", "String:4"},
      {"xFORMATDATE(D, Out, AGEMONTHS)", "String:51"},
      {"xFORMATDATE(D, Out, AGEDAYS)", "String:" + std::to_string(static_cast<int>(Date() - then))},
      {"xFORMATDATE(D, Out, AGEWEEKS)", "Null"},
  };
  for (const auto& [definition, expected] : cases) {
    EXPECT_EQ(Describe(Compute(definition, DateCol("D"), Text("Out"), {Variant::Date(then)})[0]),
              expected)
        << definition;
  }
}

TEST(QueryFunctions, AddStringsJoinsLiteralsAndColumns) {
  // Name case (M) capitalises each word; a blank piece is skipped; Title's spaces are trimmed; the
  // unknown case letter X keeps each piece's case; a lone quote adds nothing.
  const std::pair<std::string, std::string> cases[] = {
      {"xADDSTRINGS(Surname, Name, M, 60, ' ', Forename)", "Smith John"},
      {"xADDSTRINGS(Surname, Name, L, 60, '-', Forename, , Title)", "smith-johndr"},
      {"xADDSTRINGS(Surname, Name, X, 60, '/', Title)", "SMITH/Dr"},
      {"xADDSTRINGS(Surname, Name, U, 60, ')", "SMITH"},
  };
  for (const auto& [definition, expected] : cases) {
    auto list = NewList();
    ASSERT_TRUE(list->AddDefinition(definition));
    // One row; the output column Name is at index 3.
    Table t{{Text("Surname"), Text("Forename"), Text("Title"), Text("Name")},
            {{"SMITH", "JOHN", "  Dr ", Null()}}};
    EXPECT_EQ(Describe(RunQuery(*list, TableConnection(t))[0][3]), "String:" + expected)
        << definition;
  }
}

TEST(QueryFunctions, RandomIntStaysInRange) {
  // A small range and the default one.
  const std::pair<std::string, int> cases[] = {{"xRANDOMINT(R, 6)", 6},
                                               {"xRANDOMINT(R)", 100000000}};
  for (const auto& [definition, range] : cases) {
    auto list = NewList();
    ASSERT_TRUE(list->AddDefinition(definition));
    // 200 rows with Null outputs, each filled by a separate draw.
    Table t{{Int("R")}, std::vector<std::vector<Variant>>(200, {Null()})};
    std::set<int> seen;
    for (const auto& row : RunQuery(*list, TableConnection(t))) {
      ASSERT_EQ(row[0].type(), varInteger);
      const int r = row[0].AsInteger();
      ASSERT_GE(r, 0);
      ASSERT_LT(r, range);
      seen.insert(r);
    }
    // Spread checks: all six values over 200 draws, or more than 150 distinct values from the
    // large range; either fails only by rare chance.
    EXPECT_GT(seen.size(), range == 6 ? 5u : 150u);
  }
}

TEST(QueryFunctions, LaterFunctionOnTheSameColumnWins) {
  // Both functions write Out; the later one runs after the earlier in each row, and GETSUBSTRING
  // does not look at the column's value, so B replaces A.
  auto list = NewList();
  ASSERT_TRUE(list->AddDefinition("xGETSUBSTRING(Code, Out, 1, 1)"));
  ASSERT_TRUE(list->AddDefinition("xGETSUBSTRING(Code, Out, 2, 1)"));
  Table t{{Text("Code"), Text("Out")}, {{"AB", Null()}}};
  EXPECT_EQ(Describe(RunQuery(*list, TableConnection(t))[0][1]), "String:B");
}

TEST(QueryFunctions, SubFieldKeepsAColumnAnEarlierFunctionFilled) {
  // GETSUBFIELD, last in the list, sees Out already holding AB from GETSUBSTRING and keeps it
  // instead of CD; the function on another column in between does not matter.
  auto list = NewList();
  ASSERT_TRUE(list->AddDefinition("xGETSUBSTRING(Code, Out, 1, 2)"));
  ASSERT_TRUE(list->AddDefinition("xGETEXPONENT(X, Other, 2)"));
  ASSERT_TRUE(list->AddDefinition("xGETSUBFIELD(Code, Out, 2, '|', STRING, 5)"));
  // In the second row Code is empty, so GETSUBSTRING from 1 gives Null, and the sub-field,
  // computed into the empty column, finds no piece 2.
  Table t{{Text("Code"), Float("X"), Text("Out"), Float("Other")},
          {{"AB|CD", 3.0, Null(), Null()}, {"", 3.0, Null(), Null()}}};
  const auto rows = RunQuery(*list, TableConnection(t));
  EXPECT_EQ(Describe(rows[0][2]), "String:AB");
  // An empty column gets the sub-field (here none).
  EXPECT_EQ(Describe(rows[1][2]), "Null");
}

TEST(QueryFunctions, ClearFlagEmptiesACalculatedInput) {
  // ADDSTRINGS fills Work with AB|CD; GETSUBFIELD reads piece 2, CD, then clears Work, so the row
  // shows Work as Null; the flag no keeps Code, whose first character a is taken with an empty
  // suffix.
  auto list = NewList();
  ASSERT_TRUE(list->AddDefinition("xADDSTRINGS(Code, Work, U, 10)"));
  ASSERT_TRUE(list->AddDefinition("xGETSUBFIELD(Work, Out, 2, '|', STRING, 5, Y)"));
  ASSERT_TRUE(list->AddDefinition("xGETSUBSTRING(Code, Piece, 1, 1, '', no)"));
  Table t{{Text("Code"), Text("Work"), Text("Out"), Text("Piece")},
          {{"ab|cd", Null(), Null(), Null()}}};
  const auto rows = RunQuery(*list, TableConnection(t));
  EXPECT_EQ(Describe(rows[0][1]), "Null");
  EXPECT_EQ(Describe(rows[0][2]), "String:CD");
  EXPECT_EQ(Describe(rows[0][3]), "String:a");
  EXPECT_EQ(Describe(rows[0][0]), "String:ab|cd");
}

TEST(QueryFunctions, CalculationErrorsCarryTheFunctionsMessage) {
  // Some functions report only their fixed message; the others add CR LF and the reason. The
  // GETEXPONENT case fails because Code holds text.
  const std::pair<std::string, std::string> cases[] = {
      {"xFORMATDATE(Missing, Out, yyyy)",
       "Error formatting date string\r\nCannot find field : Missing"},
      {"xCALCDATE(Missing, Out, +1D)", "Error performing date calc"},
      {"xINTDATETOMONTHSAGE(Missing, Out, 20000101, M)", "Error performing agemonths from integer"},
      {"xDATETOMONTHSAGE(Missing, Out, 20000101, M)", "Error performing age from date"},
      {"xINTDATETODATE(Missing, Out)", "Error performing Integer Date to integer"},
      {"xBASE64IDTOINT(Missing, Out)", "Error performing VAMP entity to integer"},
      {"xENCRYPTVAMPID(Missing, Out)", "Error performing VAMP entity encryption"},
      {"xENCRYPTID(Missing, Out)", "Error performing ID encryption\r\nCannot find field : Missing"},
      {"xUSERFUNCTIONFROMID(Missing)",
       "Error performing User function from ID\r\nCannot find field : Missing"},
      {"xADDSTRINGS(Code, Out, U, 10, Missing)",
       "Error adding strings\r\nCannot find field : Missing"},
      {"xGETSUBFIELD(Missing, Out, 1, '|', STRING, 5)",
       "Error performing Get Sub Field Function\r\nCannot find field : Missing"},
      {"xGETSUBFIELD(Code, Out, 0, '|', STRING, 5)",
       "Error performing Get Sub Field Function\r\nList index out of bounds (-1)"},
      {"xGETSUBSTRING(Missing, Out, 1, 1)",
       "Error performing GetSubString Function\r\nCannot find field : Missing"},
      {"xGETEXPONENT(Code, Out, 2)",
       "Error performing GetExponent Function\r\nCould not convert variant of type (String) "
       "into type (Double)"},
      {"xRJDECRYPTSTR(Code, Out)",
       "Error performing ID Rijndael Decryption\r\nInvalid Base64 Character"},
      // The output column must exist; this is not wrapped.
      {"xGETSUBSTRING(Code, NoColumn, 1, 1)", "Cannot find field : NoColumn"},
      {"xGETSUBFIELD(Code, NoColumn, 1, '|', STRING, 5)", "Cannot find field : NoColumn"},
  };
  for (const auto& [definition, message] : cases) {
    // A first function on a column that exists, so that every row is calculated.
    auto list = NewList();
    ASSERT_TRUE(list->AddDefinition("xGETSUBSTRING(Code, Spare, 1, 1)"));
    ASSERT_TRUE(list->AddDefinition(definition)) << definition;
    // Out is a Float column; the row's Code, not a number, drives the GETEXPONENT and RJDECRYPTSTR
    // failures.
    Table t{{Text("Code"), Float("Out"), Text("Spare")}, {{"not a number", Null(), Null()}}};
    EXPECT_EQ(MessageOf([&] { RunQuery(*list, TableConnection(t)); }), message) << definition;
  }
}

TEST(IdentifierFunctions, RijndaelRoundTripPerAuthority) {
  // A list for authority North enciphers a column and a quoted literal of the same value.
  auto north = NewList("North");
  ASSERT_TRUE(north->AddDefinition("xRJENCRYPTIDTOSTR(Id, Enc)"));
  ASSERT_TRUE(north->AddDefinition("xRJENCRYPTIDTOSTR('12345', Literal)"));
  Table t{{Int("Id"), Text("Enc"), Text("Literal")},
          {{12345, Null(), Null()}, {Null(), Null(), Null()}}};
  const auto rows = RunQuery(*north, TableConnection(t));
  const std::string enc = rows[0][1].AsString();
  // The cipher text of 12345 is 24 characters; a Null input gives Null.
  EXPECT_EQ(enc.size(), 24u);
  EXPECT_EQ(Describe(rows[1][1]), "Null");
  // A quoted literal stands for a column that does not exist.
  EXPECT_EQ(rows[0][2].AsString(), enc);

  // A second list for the same authority deciphers what the first produced.
  auto north_again = NewList("North");
  ASSERT_TRUE(north_again->AddDefinition("xRJDECRYPTSTR(Enc, Dec)"));
  Table back{{Text("Enc"), Text("Dec")}, {{enc, Null()}}};
  EXPECT_EQ(Describe(RunQuery(*north_again, TableConnection(back))[0][1]), "String:12345");

  // A different authority enciphers the same identifier differently.
  auto south = NewList("South");
  ASSERT_TRUE(south->AddDefinition("xRJENCRYPTIDTOSTR(Id, Enc)"));
  EXPECT_NE(RunQuery(*south, TableConnection(t))[0][1].AsString(), enc);
}

TEST(IdentifierFunctions, ConcurrentListsUseTheirOwnAuthoritysKey) {
  // Each authority's cipher texts are made serially, then again with one thread per authority;
  // both runs must agree, and each authority must differ from the first.
  const std::vector<std::string> authorities = {"A1", "B2", "C3", "D4"};
  Table t{{Int("Id"), Text("Enc")}, {}};
  for (int i = 0; i < 50; ++i) t.rows.push_back({1000 + i, Null()});
  // Every call builds its own list, so the threads share only the table and the seed cipher.
  auto encrypt_all = [&](const std::string& authority) {
    auto list = NewList(authority);
    list->AddDefinition("xRJENCRYPTIDTOSTR(Id, Enc)");
    return Column(RunQuery(*list, TableConnection(t)), 1);
  };
  std::map<std::string, std::vector<Variant>> serial, parallel;
  for (const auto& a : authorities) serial[a] = encrypt_all(a);
  std::vector<std::thread> threads;
  std::vector<std::vector<Variant>> results(authorities.size());
  for (size_t i = 0; i < authorities.size(); ++i)
    threads.emplace_back([&, i] { results[i] = encrypt_all(authorities[i]); });
  for (auto& th : threads) th.join();
  for (size_t i = 0; i < authorities.size(); ++i) {
    EXPECT_EQ(results[i], serial[authorities[i]]) << authorities[i];
    if (i > 0) {
      EXPECT_NE(serial[authorities[i]], serial[authorities[0]]);
    }
  }
}

TEST(IdentifierFunctions, EncryptIdLooksUpEachNonNullRow) {
  // The SQL expected for each database type that has the routine.
  struct Case {
    common::TIntDBType db_type;
    std::string sql;  // as prepared, placeholders as "?"
  };
  // Authority 42 is written into the text, and parameter 1 appears as ? once prepared.
  const Case cases[] = {
      {common::TIntDBType::dbInterBase, "select encryptid from lookup_encryptid(?, 42 )"},
      {common::TIntDBType::dbSQLServer,
       "DECLARE @encid INT EXECUTE LOOKUP_ENCRYPTID @encryptstr = ?, @licenseid = 42, @encryptid "
       "= @encid OUTPUT select ENCRYPTID = @encid"},
      {common::TIntDBType::dbSQLServerUK,
       "DECLARE @encid INT EXECUTE LOOKUP_ENCRYPTID @encryptstr = ?, @licenseid = 42, @encryptid "
       "= @encid OUTPUT select ENCRYPTID = @encid"},
  };
  for (const Case& c : cases) {
    auto list = NewList("North", 42, c.db_type);
    ASSERT_TRUE(list->AddDefinition("xENCRYPTID(Id, EncId)"));
    TQueryFunc* f = list->LastFunc();
    ASSERT_TRUE(f->NeedsLookup());

    // The lookup answers the cipher text's length, and nothing for "unknown".
    std::vector<std::string> asked;
    // The fake answers with the length of the cipher text it was asked for, except on the second
    // call, which returns no row.
    auto lookup_conn =
        std::make_shared<FakeConnection>([&](const std::string& sql, data::Params& params) {
          EXPECT_EQ(sql, c.sql);
          asked.push_back(params[0].Value().AsString());
          Table r{{Int("ENCRYPTID")}, {}};
          if (asked.size() != 2) r.rows.push_back({static_cast<int>(asked.back().size())});
          return r;
        });
    // The lookup dataset is attached before the query, from the function's own LookupSQL.
    f->SetLookupDataset(std::make_shared<data::Dataset>(lookup_conn, f->LookupSQL()));

    // The Null row is never looked up, so only three calls are made; the unknown row is the second
    // call and gets Null.
    Table t{{Text("Id"), Int("EncId")},
            {{"1", Null()}, {"unknown", Null()}, {Null(), Null()}, {"12345678901234567", Null()}}};
    const auto out = Column(RunQuery(*list, TableConnection(t)), 1);
    ASSERT_EQ(asked.size(), 3u) << common::ToInt(c.db_type);
    // The parameter is the identifier cipher's text of the value.
    auto check = NewList("North", 42, c.db_type);
    check->AddDefinition("xRJENCRYPTIDTOSTR(Id, Enc)");
    Table ids{{Text("Id"), Text("Enc")}, {{"1", Null()}}};
    EXPECT_EQ(asked[0], RunQuery(*check, TableConnection(ids))[0][1].AsString());
    // 1 enciphers to 24 characters and the 17-character identifier to 44.
    EXPECT_EQ(Describe(out[0]), "Integer:24");
    EXPECT_EQ(Describe(out[1]), "Null");
    EXPECT_EQ(Describe(out[2]), "Null");
    EXPECT_EQ(Describe(out[3]), "Integer:44");
  }
}

TEST(IdentifierFunctions, EncryptIdWithoutLookupForTheDatabaseTypeFails) {
  // Informix has no routine form, so LookupSQL is empty and the dataset has no parameter.
  auto list = NewList("North", 42, common::TIntDBType::dbInformix);
  ASSERT_TRUE(list->AddDefinition("xENCRYPTID(Id, EncId)"));
  EXPECT_EQ(list->LastFunc()->LookupSQL(), "");
  list->LastFunc()->SetLookupDataset(
      std::make_shared<data::Dataset>(TableConnection(Table{}), list->LastFunc()->LookupSQL()));
  // The Null row passes without the lookup; the row holding 1 raises the wrapped error.
  Table t{{Text("Id"), Int("EncId")}, {{Null(), Null()}, {"1", Null()}}};
  EXPECT_EQ(MessageOf([&] { RunQuery(*list, TableConnection(t)); }),
            "Error performing ID encryption\r\nNo lookup of enciphered identifiers for this "
            "database type");
}

TEST(IdentifierFunctions, EncryptVampIdLeavesItsColumnNull) {
  // On each of these database types the column stays Null and no lookup is needed.
  for (common::TIntDBType db_type :
       {common::TIntDBType::dbInterBase, common::TIntDBType::dbSQLServer,
        common::TIntDBType::dbInformix}) {
    auto list = NewList("North", 42, db_type);
    ASSERT_TRUE(list->AddDefinition("xENCRYPTVAMPID(Vamp, Enc)"));
    EXPECT_FALSE(list->LastFunc()->NeedsLookup());
    Table t{{Text("Vamp"), Text("Enc")}, {{"1111", Null()}, {Null(), Null()}}};
    for (const Variant& v : Column(RunQuery(*list, TableConnection(t)), 1)) EXPECT_TRUE(v.IsNull());
  }
  // The SQL stored for SQL Server lacks the final select that ENCRYPTID's has.
  auto sql_server = NewList("North", 42, common::TIntDBType::dbSQLServer);
  sql_server->AddDefinition("xENCRYPTVAMPID(Vamp, Enc)");
  EXPECT_EQ(sql_server->LastFunc()->LookupSQL(),
            "DECLARE @encid INT EXECUTE LOOKUP_ENCRYPTID @encryptstr = :param1, @licenseid = 42, "
            "@encryptid = @encid OUTPUT");
}

// The whole road on a real SQLite database: placeholder columns selected
// under the output names, the lookup of enciphered identifiers on the same
// connection.
TEST(SqliteQuery, FunctionsFillPlaceholderColumnsOfARealResult) {
  // A fresh file in the test temporary directory, removed before and after.
  const std::string path = ::testing::TempDir() + "queryfuncs_test.db";
  std::remove(path.c_str());
  auto conn = std::shared_ptr<data::Connection>(data::OpenConnection("DBX?Database=" + path + ";"));
  // A cipher keyed with SetAuthorityKey for North from the same seed as the list, so the cipher
  // text in idmap matches what ENCRYPTID sends.
  ciphers::TLbRijndael cipher(ciphers::ks256);
  ciphers::SetAuthorityKey(cipher, Seed(), "North");
  const std::string statements[] = {
      "create table patients (id INTEGER, surname VARCHAR(30), dob DATE, code VARCHAR(20))",
      "insert into patients values (1, 'SMITH', '2001-01-01', 'A|B12'), "
      "(2, 'mcgregor', '1998-12-31', NULL), (NULL, NULL, NULL, 'X')",
      "create table idmap (enc VARCHAR(60), encid INTEGER)",
      "insert into idmap values ('" + cipher.EncryptString("1") + "', 501)",
  };
  for (const std::string& sql : statements) data::Command(conn, sql).Execute();

  // The functions' output columns are selected as typed NULL placeholders.
  auto list = NewList("North", 42, common::TIntDBType::dbSQLServer);
  for (const char* definition :
       {"xADDSTRINGS(surname, Name, M, 30)", "xDATETOMONTHSAGE(dob, Age, 20000101, Y)",
        "xRJENCRYPTIDTOSTR(id, Enc)", "xENCRYPTID(id, EncId)",
        "xGETSUBFIELD(code, Sub, 2, '|', STRING, 10)"}) {
    ASSERT_TRUE(list->AddDefinition(definition)) << definition;
  }
  // Index 3 is the ENCRYPTID function, in the order the definitions were added.
  TQueryFunc& encrypt_id = list->Func(3);
  ASSERT_TRUE(encrypt_id.NeedsLookup());
  // SQLite has no LOOKUP_ENCRYPTID routine: a table stands in for it.
  encrypt_id.SetLookupDataset(
      std::make_shared<data::Dataset>(conn, "select encid from idmap where enc = :param1"));

  // Ordering by id descending puts 2 first, then 1, then the row with a Null id, since SQLite
  // sorts Null lowest.
  const auto rows = RunQuery(*list, conn,
                             "select id, surname, dob, code, CAST(NULL AS VARCHAR(40)) AS Name, "
                             "CAST(NULL AS INTEGER) AS Age, CAST(NULL AS VARCHAR(60)) AS Enc, "
                             "CAST(NULL AS INTEGER) AS EncId, CAST(NULL AS VARCHAR(10)) AS Sub "
                             "from patients order by id desc");
  ASSERT_EQ(rows.size(), 3u);
  std::vector<std::vector<std::string>> got;
  for (const auto& row : rows) {
    std::vector<std::string> cells;
    // Only the placeholder columns, from index 4, are compared.
    for (size_t i = 4; i < row.size(); ++i) cells.push_back(Describe(row[i]));
    got.push_back(cells);
  }
  // SQLite types expression columns as text, so the numbers arrive as text.
  const std::string enc2 = cipher.EncryptString("2");
  // Row 2 has no idmap entry, so EncId is Null, while row 1 maps to 501; both dates are one whole
  // year from the base; the Null row gives empty Name text and Nulls; only code A|B12 has a second
  // piece.
  const std::vector<std::vector<std::string>> expected = {
      {"String:McGregor", "String:1", "String:" + enc2, "Null", "Null"},
      {"String:Smith", "String:1", "String:" + cipher.EncryptString("1"), "String:501",
       "String:B12"},
      {"String:", "Null", "Null", "Null", "Null"},
  };
  EXPECT_EQ(got, expected);
  conn->Close();
  std::remove(path.c_str());
}

// As the data service answers: the query with the list installed, written to
// a dataset stream and read back as the client reads it.
std::vector<std::vector<Variant>> StreamQuery(TQueryFuncList& list,
                                              std::shared_ptr<data::Connection> connection,
                                              std::string sql) {
  // Same setup as RunQuery, but the open dataset is written with rows and schema and read back
  // into an in-memory dataset.
  data::Dataset ds(std::move(connection), std::move(sql));
  InstallList(ds, list);
  ds.Open();
  data::DatasetStreamAdapter source(ds);
  wire::MemoryStream stream;
  wire::dastream::TDABINAdapter().WriteDatasetToStream(
      stream, source, wire::dastream::woRows | wire::dastream::woSchema, -1);
  // Rewind so that the reader starts at the written data.
  stream.Seek(0);
  wire::dastream::TDABINAdapter reader;
  reader.InitializeStreamer(&stream, wire::dastream::aiReadFromBeginning);
  wire::dastream::TDAMemoryDataset back("DynamicDataset");
  reader.ReadDataset("DynamicDataset", back, true);
  reader.FinalizeStreamer();
  // The rows as the client would hold them, with the types as streamed.
  return back.Rows().Values();
}

class SqliteStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One file per test: ctest runs the tests of this fixture side by side.
    path_ = ::testing::TempDir() + "queryfuncs_stream_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
            std::to_string(getpid()) + ".db";
    std::remove(path_.c_str());
    conn_ = data::OpenConnection("DBX?Database=" + path_ + ";");
  }
  void TearDown() override {
    conn_->Close();
    std::remove(path_.c_str());
  }
  // Runs one statement on the fixture's connection.
  void Exec(const std::string& sql) { data::Command(conn_, sql).Execute(); }

  std::string path_;
  std::shared_ptr<data::Connection> conn_;
};

// The clear flag empties the input column of each row the client receives,
// also when it is an ordinary column of the query; the next row is computed
// from its own value.
TEST_F(SqliteStreamTest, ClearFlagEmptiesAQueryColumnOfEachStreamedRow) {
  // The INT4 column makes id arrive as Integer.
  Exec("create table items (id INT4, code VARCHAR(20), note VARCHAR(20))");
  Exec(
      "insert into items values (1, 'A|B12', 'first'), (2, 'C|D34', 'second'), "
      "(3, NULL, 'third')");
  // GETSUBFIELD and the first GETSUBSTRING clear their inputs with Y and Yes; N keeps id.
  auto list = NewList();
  ASSERT_TRUE(list->AddDefinition("xGETSUBFIELD(code, Sub, 2, '|', STRING, 10, Y)"));
  ASSERT_TRUE(list->AddDefinition("xGETSUBSTRING(note, Head, 1, 3, '.', Yes)"));
  ASSERT_TRUE(list->AddDefinition("xGETSUBSTRING(id, Kept, 1, 1, '', N)"));
  const auto rows = StreamQuery(*list, conn_,
                                "select id, code, note, CAST(NULL AS VARCHAR(10)) AS Sub, "
                                "CAST(NULL AS VARCHAR(10)) AS Head, "
                                "CAST(NULL AS VARCHAR(10)) AS Kept from items order by id");
  std::vector<std::vector<std::string>> got;
  for (const auto& row : rows) {
    std::vector<std::string> cells;
    for (const Variant& v : row) cells.push_back(Describe(v));
    got.push_back(cells);
  }
  // Every row shows code and note as Null although they are plain query columns, while Sub and
  // Head come from each row's own values: note first gives fir plus the suffix. The third row's
  // Null code gives a Null Sub.
  const std::vector<std::vector<std::string>> expected = {
      {"Integer:1", "Null", "Null", "String:B12", "String:fir.", "String:1"},
      {"Integer:2", "Null", "Null", "String:D34", "String:sec.", "String:2"},
      {"Integer:3", "Null", "Null", "Null", "String:thi.", "String:3"},
  };
  EXPECT_EQ(got, expected);
}

// Every streamed row draws its own number.
TEST_F(SqliteStreamTest, RandomIntDrawsForEveryStreamedRow) {
  auto list = NewList();
  // 300 rows from a recursive query, each with R starting as 0.
  ASSERT_TRUE(list->AddDefinition("xRANDOMINT(R)"));
  const auto rows = StreamQuery(*list, conn_,
                                "with recursive n(i) as (select 1 union all select i + 1 from n "
                                "where i < 300) select i, 0 AS R from n");
  ASSERT_EQ(rows.size(), 300u);
  std::set<int64_t> seen;
  for (const auto& row : rows) seen.insert(row[1].AsInt64());
  // Over 300 draws from 100000000 values, more than 290 distinct are expected.
  EXPECT_GT(seen.size(), 290u);
}

}  // namespace
}  // namespace orva::dataservice::queryfuncs
