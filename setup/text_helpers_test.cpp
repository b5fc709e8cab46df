/*
 * Checks the text helpers. A parameterised suite compares each helper's result, computed while the
 * case list is built, with its expected string. A separate test covers PosNoCase's 1-based
 * positions and its 0 for an absent or empty part.
 */
#include "setup/text_helpers.h"

#include <gtest/gtest.h>

namespace orva::setup {
namespace {

struct TextCase {
  const char* label;
  std::string got;
  std::string expected;
};

class TextHelpersTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextHelpersTest, Gives) {
  EXPECT_EQ(GetParam().got, GetParam().expected);
}

// The last lambda turns each case's label into its test name, so labels must be unique and valid
// as gtest names.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextHelpersTest,
    ::testing::Values(TextCase{"FirstWordBeforeParen", FirstWord("Patients (ID int)"), "Patients"},
                      TextCase{"FirstWordBeforeParenNoBlank", FirstWord("Orders(ID int)"),
                               "Orders"},
                      TextCase{"FirstWordWhole", FirstWord("dbo.Orders"), "dbo.Orders"},
                      TextCase{"FirstWordLeadingBlank", FirstWord(" Patients"), ""},
                      TextCase{"FirstWordEmpty", FirstWord(""), ""},
                      TextCase{"TrimBlanksOnly", TrimTrailingBlanks("GO \t  "), "GO \t"},
                      TextCase{"TrimAllBlanks", TrimTrailingBlanks("   "), ""},
                      TextCase{"EncloseText", EncloseNonEmpty("x", "[", "]"), "[x]"},
                      TextCase{"EncloseEmpty", EncloseNonEmpty("", "[", "]"), ""},
                      TextCase{"ReplaceFirstOnly", ReplaceFirstStr("GO GO", "GO", ""), " GO"},
                      TextCase{"ReplaceWithCase", ReplaceFirstStr("go GO", "GO", "x"), "go x"},
                      TextCase{"ReplaceAbsent", ReplaceFirstStr("abc", "z", "y"), "abc"},
                      TextCase{"ReplaceEmptyOld", ReplaceFirstStr("abc", "", "y"), "abc"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(PosNoCase, FindsWithoutRegardToCase) {
  // "CREATE TABLE" starts at offset 2 of the upper-cased text, which PosNoCase reports as position
  // 3.
  EXPECT_EQ(PosNoCase("create table", "x CREATE TABLE y"), 3);
  EXPECT_EQ(PosNoCase("\xe9t\xe9", "CAF\xc9T\xc9"), 4);  // Windows-1252 letters fold too
  EXPECT_EQ(PosNoCase("drop", "create"), 0);
  EXPECT_EQ(PosNoCase("", "create"), 0);
}

}  // namespace
}  // namespace orva::setup
