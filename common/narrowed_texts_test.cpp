/*
 * Checks FitsCodePage and NarrowedTexts::ToAnsi against the same cases. Each expected narrowed
 * text shows "?" where the code page lacks a character. Changed() rises only for texts that do not
 * fit; a literal "?" that was already there still counts as fitting.
 */
#include "common/narrowed_texts.h"

#include <gtest/gtest.h>

namespace orva::common {
namespace {

TEST(NarrowedTextsTest, CountsOnlyTextsTheCodePageLacksCharactersOf) {
  const struct {
    std::u16string text;
    std::string ansi;
    bool fits;
  } cases[] = {
      {u"", "", true},
      {u"plain ?", "plain ?", true},
      {u"caf\u00e9 \u20ac", "caf\xe9 \x80", true},
      {u"\u0141\u00f3d\u017a",
       "?\xf3"
       "d?",
       false},
      {u"smile \U0001F600", "smile ?", false},  // one character, two UTF-16 units
  };
  NarrowedTexts narrowed;
  int lacking = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(FitsCodePage(c.text), c.fits) << c.ansi;
    EXPECT_EQ(narrowed.ToAnsi(c.text, "NAME"), c.ansi);
    if (!c.fits) ++lacking;
    EXPECT_EQ(narrowed.Changed(), lacking) << c.ansi;
  }
  // Count adds one to the same tally without a text, and Reset sets the tally back to zero.
  narrowed.Count();
  EXPECT_EQ(narrowed.Changed(), lacking + 1);
  narrowed.Reset();
  EXPECT_EQ(narrowed.Changed(), 0);
}

}  // namespace
}  // namespace orva::common
