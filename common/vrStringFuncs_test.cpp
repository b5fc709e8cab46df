/*
 * Tests the string helpers against tables of cases: splitting at a character, numeric checks,
 * small rewrites, proper casing of names, splitting by a delimiter and looking up keys in
 * connection strings. Each failing case is reported with its input.
 */
#include "common/vrStringFuncs.h"

#include <gtest/gtest.h>

namespace orva::common {
namespace {

// A missing character gives "" before it, the whole text after it and "" after the last: "abc"
// gives "", "abc", "". For "a.b.c" the three results are "a", "b.c" and "c".
TEST(StringFuncsTest, CharacterSplits) {
  struct Case {
    const char* s;
    char c;
    const char* before;
    const char* after;
    const char* after_last;
  } cases[] = {
      {"a.b.c", '.', "a", "b.c", "c"}, {"abc", '.', "", "abc", ""}, {".x", '.', "", "x", "x"},
      {"x.", '.', "x", "", ""},        {"", '.', "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StrBeforeChar(c.s, c.c), c.before) << c.s;
    EXPECT_EQ(StrAfterChar(c.s, c.c), c.after) << c.s;
    EXPECT_EQ(StrAfterLastChar(c.s, c.c), c.after_last) << c.s;
  }
}

// The cases accept a lone "." and inner minus signs such as "12-34". They reject an empty text, a
// trailing minus, a second dot, an exponent, and a leading plus or space.
TEST(StringFuncsTest, IsNumericStr) {
  struct Case {
    const char* s;
    bool numeric;
  } cases[] = {{"12.5", true},   {"-12", true}, {"12-34", true}, {"0", true},    {".", true},
               {"1.2.3", false}, {"", false},   {"-", false},    {"12-", false}, {"1e5", false},
               {"+1", false},    {" 1", false}, {"a-12", true}};
  for (const Case& c : cases) EXPECT_EQ(IsNumericStr(c.s), c.numeric) << c.s;
  EXPECT_TRUE(IsDigitChar('0'));
  EXPECT_TRUE(IsDigitChar('9'));
  EXPECT_FALSE(IsDigitChar('a'));
  EXPECT_FALSE(IsDigitChar('\xB2'));  // superscript two is no digit
}

// Either quote mark becomes two single quotes. ReplaceAllStr matches case-sensitively, scans left
// to right and never rescans what it inserted: "aaa" gives "ba", and "aa" gives "aaaa" and ends.
// An empty pattern leaves the text unchanged.
TEST(StringFuncsTest, SmallTransforms) {
  EXPECT_EQ(ReverseStr("abc"), "cba");
  EXPECT_EQ(ReverseStr(""), "");
  EXPECT_EQ(UpperFirstChar("abc"), "Abc");
  EXPECT_EQ(UpperFirstChar(""), "");
  EXPECT_EQ(UpperFirstChar("\xE9t\xE9"), "\xE9t\xE9");  // ASCII letters only
  EXPECT_EQ(EscapeQuotes("O'Brien"), "O''Brien");
  EXPECT_EQ(EscapeQuotes("say \"hi\""), "say ''hi''");
  EXPECT_EQ(EscapeQuotes("50% off"), "50% off");
  struct Case {
    const char* s;
    const char* from;
    const char* to;
    const char* expected;
  } cases[] = {{"a.b.c", ".", "/", "a/b/c"},
               {"aaa", "aa", "b", "ba"},
               {"abc", "", "x", "abc"},
               {"Abc", "a", "x", "Abc"},
               {"aa", "a", "aa", "aaaa"}};
  for (const Case& c : cases) EXPECT_EQ(ReplaceAllStr(c.s, c.from, c.to), c.expected) << c.s;
}

// Outer whitespace is trimmed, inner runs are kept, and every part after a space, hyphen or
// apostrophe gets a capital with the rest lowered. A part starting Mac or Mc also capitalises its
// next letter ("mack" gives "MacK"), but only at the start of a part ("tomacs").
TEST(StringFuncsTest, ProperCaseName) {
  struct Case {
    const char* s;
    const char* expected;
  } cases[] = {
      {"  o'neil-SMITH ", "O'Neil-Smith"},
      {"macdonald", "MacDonald"},
      {"mcgregor", "McGregor"},
      {"mack", "MacK"},
      {"mac", "Mac"},
      {"mc", "Mc"},
      {"\tJOHN  smith\r\n", "John  Smith"},
      {"anne mcgregor", "Anne McGregor"},  // the rule holds for every part of the name
      {"smith-macdonald", "Smith-MacDonald"},
      {"tomacs", "Tomacs"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ProperCaseName(c.s), c.expected) << c.s;
}

// Empty pieces are kept except a trailing one: "a," gives one piece, "," gives one empty piece and
// "" gives none.
TEST(StringFuncsTest, SplitStr) {
  struct Case {
    const char* s;
    const char* delim;
    std::vector<std::string> pieces;
  } cases[] = {
      {"a,,b", ",", {"a", "", "b"}},
      {",a", ",", {"", "a"}},
      {"a,", ",", {"a"}},
      {"", ",", {}},
      {",", ",", {""}},
      {"a,b", ",,", {"a,b"}},  // a longer delimiter never matches
  };
  for (const Case& c : cases) {
    // The stale entry shows that SplitStr empties the list before filling it.
    std::vector<std::string> list = {"stale"};
    SplitStr(c.s, c.delim, list);
    EXPECT_EQ(list, c.pieces) << c.s;
  }
}

// Keys match regardless of case and values lose surrounding spaces. An absent key, an empty value
// or an empty key gives "".
TEST(StringFuncsTest, GetKeyValue) {
  const char* conn = "ADO?AuxDriver=SQLOLEDB.1;Server=S;Database=Sales;";
  struct Case {
    const char* s;
    const char* key;
    const char* expected;
  } cases[] = {
      {conn, "database", "Sales"},
      {conn, "AUXDRIVER", "SQLOLEDB.1"},
      {conn, "Password", ""},
      {"Server=S;Database=", "Database", ""},
      {"Server = my host ; x=1", "server", "my host"},
      {"Server=S", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(GetKeyValue(c.s, c.key), c.expected) << c.key;
}

}  // namespace
}  // namespace orva::common
