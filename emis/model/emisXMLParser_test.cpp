/*
 * Checks ReadTag case by case: what each output holds after one call from the document start,
 * where the 1-based position ends up, how a caller walks sibling elements up to the parent's end
 * tag, which malformed inputs raise EBindingError, and how RemoveTrailingUnderscore trims names.
 * Several cases fix behaviour that differs from a full XML parser, such as a ">" inside a quoted
 * value ending the tag or a line break joining the tag name, so a change to ReadTag that alters
 * such behaviour fails here.
 */
#include "emis/model/emisXMLParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orva::emis {
namespace {

// One ReadTag call from the document start and what every output must hold afterwards; attributes
// are compared in order.
struct TagCase {
  const char* label;
  std::string doc;
  bool result;
  std::string tag;
  std::string text;
  // Where Pos stands afterwards: the first character of the last occurrence
  // of this marker (1-based); nullptr: one behind the end.
  const char* pos_at;
  bool closed;
  std::vector<std::pair<std::string, std::string>> attributes;
};

// Flattens attributes to "name=value;" entries so a TAttlist and the expected pairs compare as one
// string, order included; {{"x","1"},{"p:y","2"}} gives "x=1;p:y=2;".
std::string Attrs(const TAttlist& list) {
  std::string out;
  for (const Tattribute& a : list) out += a.Name + "=" + a.Value + ";";
  return out;
}

// The same format for the expected pairs.
std::string Attrs(const std::vector<std::pair<std::string, std::string>>& list) {
  std::string out;
  for (const auto& [name, value] : list) out += name + "=" + value + ";";
  return out;
}

TEST(ReadTagTest, FirstTagOfDocument) {
  const TagCase cases[] = {
      {"declaration and comment passed over",
       "<?xml version=\"1.0\"?><!-- c --><A>x</A>",
       true,
       "A",
       "x",
       "A>",
       true,
       {}},
      {"text then end tag", "<A>hello</A><B>", true, "A", "hello", "A><B>", true, {}},
      {"text then child tag", "<A>\n  <B>1</B></A>", true, "A", "  ", "<B>", false, {}},
      {"trailing characters kept", "<A>x \n</A>", true, "A", "x \n", "A>", true, {}},
      {"entities in any case",
       "<A>&LT;x&amp;lt;&Quot;&apos;</A>",
       true,
       "A",
       "<x&lt;\"'",
       "A>",
       true,
       {}},
      {"empty pair passed over", "<A></A><B>2</B>", true, "B", "2", "B>", true, {}},
      {"breaks and tabs only: passed over",
       "<A>\n\t\r</A><B>2</B>",
       true,
       "B",
       "2",
       "B>",
       true,
       {}},
      {"empty pair with an empty attribute is returned",
       "<A x=\"\"></A><B>",
       true,
       "A",
       "",
       "A><B>",
       true,
       {}},
      {"empty element without attributes", "<A/><B>1</B>", true, "A", "", "<B>", true, {}},
      {"empty element whose attribute is empty: passed over",
       "<A x=\"\"/><B>1</B>",
       true,
       "B",
       "1",
       "B>",
       true,
       {}},
      {"empty element with attributes",
       "<A x=\"1\" p:y='2' /><B>",
       true,
       "A",
       "",
       "><B>",
       true,
       {{"x", "1"}, {"p:y", "2"}}},
      {"empty attribute dropped, prefixed kept",
       "<A e=\"\" xsi:type=\"T\">t</A>",
       true,
       "A",
       "t",
       "A>",
       true,
       {{"xsi:type", "T"}}},
      {"line break after name joins the name",
       "<A\nx=\"1\">t</A>",
       true,
       "A\nx=\"1\"",
       "t",
       "A>",
       true,
       {}},
      {"> inside a value ends the tag", "<A x=\"a>b\">t</A>", true, "A", "b\">t", "A>", true, {}},
      {"single-quoted value runs to a later double quote",
       "<A x='1' y=\"2\"/>",
       true,
       "A",
       "",
       ">",
       true,
       {{"x", "1' y="}}},
      {"ANSI bytes of 128 and above are text",
       "<A>\x85\xA0x</A>",
       true,
       "A",
       "\x85\xA0x",
       "A>",
       true,
       {}},
      {"character 31 stays, 30 goes", "<A>\x1E\x1Fx</A>", true, "A", "\x1Fx", "A>", true, {}},
      {"numeric references stay", "<A>&#60;&nbsp;</A>", true, "A", "&#60;&nbsp;", "A>", true, {}},
      {"end tag", "</A><B>", false, "", "", "A><B>", true, {}},
      {"no further tag", "just text", false, "", "", "just text", false, {}},
      {"empty document", "", false, "", "", nullptr, false, {}},
  };
  for (const TagCase& c : cases) {
    // Start 0 and start 1 both mean the document start, because ReadTag turns 0 into 1; each case
    // must pass from both.
    for (size_t start : {size_t{0}, size_t{1}}) {
      SCOPED_TRACE(std::string(c.label) + ", start " + std::to_string(start));
      // Outputs begin stale and closed begins opposite to the expectation, so each check proves
      // that ReadTag set the value and did not just leave it.
      std::string tag = "stale";
      std::string text = "stale";
      TAttlist attributes = {{"stale", "1"}};
      bool closed = !c.closed;
      size_t pos = start;
      EXPECT_EQ(ReadTag(c.doc, tag, text, pos, attributes, closed), c.result);
      EXPECT_EQ(tag, c.tag);
      EXPECT_EQ(text, c.text);
      // Markers become 1-based positions: for "<A>hello</A><B>", rfind("A><B>") is 10, so Pos must
      // be 11, the name of the end tag. Without a marker the expectation is size + 1, or 1 for an
      // empty document, where ReadTag only turns 0 into 1.
      const size_t want =
          c.pos_at ? c.doc.rfind(c.pos_at) + 1 : (c.doc.empty() ? 1 : c.doc.size() + 1);
      EXPECT_EQ(pos, want);
      EXPECT_EQ(closed, c.closed);
      EXPECT_EQ(Attrs(attributes), Attrs(c.attributes));
    }
  }
}

TEST(ReadTagTest, SlashAtStartPositionSkipsToNextGreaterThan) {
  const std::string doc = "<A x=\"1\"/><B>";
  // Pos is the 1-based position of the "/", so ReadTag's first branch fires and moves Pos onto the
  // first ">" (position 10 here) without reading a tag.
  size_t pos = doc.find('/') + 1;
  std::string tag, text;
  TAttlist attributes;
  bool closed = false;
  EXPECT_FALSE(ReadTag(doc, tag, text, pos, attributes, closed));
  EXPECT_TRUE(closed);
  EXPECT_EQ(pos, doc.find('>') + 1);
}

TEST(ReadTagTest, WalksSiblingsAndStopsAtParentEnd) {
  const std::string doc = "<P><A>1</A>\n<E x=\"q\"/><B>2</B></P><Q>";
  size_t pos = 0;
  std::string tag, text;
  TAttlist attributes;
  bool closed = false;
  std::vector<std::string> seen;
  // The parent comes back with empty text and closed false because a child tag follows. The loop
  // then reads the children, E only through its attribute, and stops at "</P>" with Pos on its
  // name.
  ASSERT_TRUE(ReadTag(doc, tag, text, pos, attributes, closed));
  EXPECT_EQ(tag, "P");
  while (ReadTag(doc, tag, text, pos, attributes, closed)) seen.push_back(tag + ":" + text);
  EXPECT_EQ(seen, (std::vector<std::string>{"A:1", "E:", "B:2"}));
  EXPECT_TRUE(closed);
  EXPECT_EQ(pos, doc.find("P><Q>") + 1);
}

TEST(ReadTagTest, MalformedInputFails) {
  const char* const docs[] = {
      "<A",            // "<" without ">"
      "<A>1</A><B",    // the same later on
      "<>",            // names no tag
      "<A>cut off",    // text runs to the end
      "<A>",           // start tag at the very end
      "<A x=\"1\">t",  // with attributes too
  };
  for (const char* doc : docs) {
    SCOPED_TRACE(doc);
    size_t pos = 0;
    std::string tag, text;
    TAttlist attributes;
    bool closed = false;
    try {
      // Reads until ReadTag throws; if it returns false first, the test fails.
      while (ReadTag(doc, tag, text, pos, attributes, closed)) {
      }
      ADD_FAILURE() << "no failure";
    } catch (const EBindingError& e) {
      EXPECT_STREQ(e.what(), "Invalid xml");
    }
  }
}

TEST(RemoveTrailingUnderscoreTest, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"Unit_", "Unit"}, {"To__", "To_"}, {"To", "To"}, {"_", ""}, {"", ""}, {"_a", "_a"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(RemoveTrailingUnderscore(in), out) << in;
}

}  // namespace
}  // namespace orva::emis
