/*
 * Checks IsSqlIdentifier against a table of names, each giving the expected result when
 * unqualified and when qualified.
 */
#include "data/sql_identifier.h"

#include <gtest/gtest.h>

#include <string>

namespace orva::data {
namespace {

TEST(SqlIdentifierTest, AcceptsOnlyRegularIdentifiers) {
  struct Case {
    std::string name;
    bool plain;      // as a column name
    bool qualified;  // as a table name, schema allowed
  };
  // Dotted names pass only when qualified; injection fragments, brackets, quotes, spaces, a
  // non-ASCII UTF-8 letter and an embedded NUL fail both ways, while a 300-character name passes
  // both.
  const Case cases[] = {
      {"PATIENTS", true, true},
      {"_tmp", true, true},
      {"Res_1", true, true},
      {"A@B#C$D", true, true},
      {"dbo.RES", false, true},
      {"db.dbo.RES", false, true},
      {"1T", false, false},
      {"$T", false, false},
      {"#T", false, false},
      {"@T", false, false},
      {"dbo.1T", false, false},
      {"", false, false},
      {".", false, false},
      {"dbo.", false, false},
      {".RES", false, false},
      {"dbo..RES", false, false},
      {"RES; DROP TABLE RES", false, false},
      {"T (A) VALUES (1); DROP TABLE U; --", false, false},
      {"PATID) SELECT 1 --", false, false},
      {"A B", false, false},
      {"A-B", false, false},
      {"[RES]", false, false},
      {"\"RES\"", false, false},
      {"R\xC3\x89S", false, false},  // non-ASCII letter
      {std::string("RE\0S", 4), false, false},
      {std::string(300, 'A'), true, true},
  };
  for (const Case& c : cases) {
    // Tags any failure with the name of its case.
    SCOPED_TRACE(c.name);
    // Each name is checked both as a column name and as a table name.
    EXPECT_EQ(IsSqlIdentifier(c.name, false), c.plain);
    EXPECT_EQ(IsSqlIdentifier(c.name, true), c.qualified);
  }
}

}  // namespace
}  // namespace orva::data
