/*
 * Tests placeholder parsing across quotes, comments and casts, the one-per-name building of Params
 * with case-blind lookup, and how a Param's type and value convert whichever is set first.
 */
#include "data/params.h"

#include <gtest/gtest.h>

#include "data/data_error.h"

namespace orva::data {
namespace {

TEST(ParseSqlTest, PlaceholdersOutsideQuotesAndComments) {
  struct Case {
    const char* sql;
    const char* parsed;
    std::vector<std::string> names;
  };
  // Each case pairs an input with its expected rewrite and names; ":x" after an unterminated quote
  // stays text, and ": b" is no placeholder because a blank follows the colon.
  const Case cases[] = {
      {"INSERT INTO T (A, B) VALUES (:Param0, :Param1)",
       "INSERT INTO T (A, B) VALUES (?, ?)",
       {"Param0", "Param1"}},
      {"SELECT ':no', \"x:no\", [a:no] FROM T WHERE A = :a",
       "SELECT ':no', \"x:no\", [a:no] FROM T WHERE A = ?",
       {"a"}},
      {"SELECT 'it''s :no' WHERE x = :v OR y = :v",
       "SELECT 'it''s :no' WHERE x = ? OR y = ?",
       {"v", "v"}},
      {"SELECT x::int, ::fn_x() FROM t", "SELECT x::int, ::fn_x() FROM t", {}},
      {"SELECT 1 -- :no\n, :yes /* :no */", "SELECT 1 -- :no\n, ? /* :no */", {"yes"}},
      {"UPDATETEXT T.F :StPointer :Offset 0 :ContentChunk",
       "UPDATETEXT T.F ? ? 0 ?",
       {"StPointer", "Offset", "ContentChunk"}},
      {"SELECT 'unterminated :x", "SELECT 'unterminated :x", {}},
      {"a = : b", "a = : b", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    ParsedSql p = ParseSql(c.sql);
    EXPECT_EQ(p.sql, c.parsed);
    EXPECT_EQ(p.names, c.names);
  }
}

TEST(ParamsTest, OneParameterPerNameFoundWithoutCase) {
  Params params;
  BuildParams("SELECT * FROM T WHERE A = :Key OR B = :key OR C = :Other", params);
  ASSERT_EQ(params.Count(), 2);
  EXPECT_EQ(params[0].Name(), "Key");
  // "KEY" must return the very object built from ":Key", showing that lookup ignores case and
  // keeps the first spelling.
  EXPECT_EQ(&params.ParamByName("KEY"), &params[0]);
  try {
    params.ParamByName("missing");
    // Reaching FAIL means ParamByName returned instead of raising.
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Parameter 'missing' not found");
  }
}

TEST(ParamsTest, TypeAndValueInEitherOrder) {
  Param type_first("a");
  type_first.SetDataType(ftInteger);
  // With the type set first, the text "42" is converted to an integer on assignment.
  type_first.SetValue(Variant("42"));
  EXPECT_EQ(type_first.Value().type(), varInteger);
  EXPECT_EQ(type_first.Value().AsInteger(), 42);

  Param value_first("b");
  value_first.SetValue(Variant("42"));
  // With no type yet, a string variant fixes the type as ftString; the later SetDataType converts
  // the held value.
  EXPECT_EQ(value_first.DataType(), ftString);
  value_first.SetDataType(ftInteger);
  EXPECT_EQ(value_first.Value().type(), varInteger);

  Param bad("c");
  bad.SetDataType(ftInteger);
  EXPECT_THROW(bad.SetValue(Variant("abc")), EDatabaseError);

  Param null("d");
  null.SetDataType(ftDateTime);
  // Null keeps the ftDateTime type and stores no value.
  null.SetValue(Variant::Null());
  EXPECT_TRUE(null.IsNull());
}

}  // namespace
}  // namespace orva::data
