/*
 * Checks the XML entity helpers with case tables: decoding under both case rules, escaping under
 * the default, HTML and packet settings, and writing and reading character references. Round trips
 * check that each reader takes back what its writer produced.
 */
#include "platform/text/xml_entities.h"

#include <gtest/gtest.h>

#include <string>

namespace orva::platform {
namespace {

TEST(DecodeXmlEntitiesTest, EachEntityOnceByTheCaseRule) {
  struct Case {
    const char* text;
    const char* exact;
    const char* any_case;
  };
  // The last two columns differ only where a name is written in another letter case. "&amp;lt;"
  // stays "&lt;" under both rules because the "&amp;" pass runs last.
  const Case cases[] = {
      {"&lt;&GT;&apos;&quot;&amp;", "<&GT;'\"&", "<>'\"&"},
      {"&amp;lt;", "&lt;", "&lt;"},
      {"&amp;quot;", "&quot;", "&quot;"},
      {"&AMP;amp;", "&AMP;amp;", "&amp;"},
      {"&Lt;&amp;", "&Lt;&", "<&"},
      {"a &lt b", "a &lt b", "a &lt b"},
      {"&#38;&copy;", "&#38;&copy;", "&#38;&copy;"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeXmlEntities(c.text, XmlEntityCase::kExact), c.exact) << c.text;
    EXPECT_EQ(DecodeXmlEntities(c.text, XmlEntityCase::kAnyCase), c.any_case) << c.text;
  }
}

TEST(AppendXmlEscapedTest, EntitiesAndReferencesByTheRules) {
  const XmlEscaping html{.apostrophe = false};
  // Under packet, 0x14 (20) is the first byte kept as it is and 0x7F (127) the first referenced
  // again.
  const XmlEscaping packet{.apostrophe = true, .byte_references = true};
  struct Case {
    std::string text;
    XmlEscaping how;
    std::string escaped;
  };
  const Case cases[] = {
      {"a<b>&\"c'", {}, "a&lt;b&gt;&amp;&quot;c&apos;"},
      {"a<b>&\"c'", html, "a&lt;b&gt;&amp;&quot;c'"},
      {"&amp;", {}, "&amp;amp;"},
      // Bytes outside 20..126 only as references where asked for.
      {"\t\x13\x14~\x7F\xA3", packet, "&#009;&#019;\x14~&#127;&#163;"},
      {"\t\xA3", {}, "\t\xA3"},
      {std::string("\0", 1), packet, "&#000;"},
      {"", packet, ""},
  };
  for (const Case& c : cases) {
    // out starts with a prefix, which shows that AppendXmlEscaped appends rather than replaces.
    std::string out = "kept:";
    AppendXmlEscaped(out, c.text, c.how);
    EXPECT_EQ(out, "kept:" + c.escaped) << c.text;
  }
  // What the encoder writes, the decoder reads back.
  const std::string text = "&lt; <a href=\"x\">it's</a> &amp;amp;";
  std::string escaped;
  AppendXmlEscaped(escaped, text);
  // "&amp;amp;" is escaped to "&amp;amp;amp;" and decodes back to itself, since each pass decodes
  // only once.
  EXPECT_EQ(DecodeXmlEntities(escaped, XmlEntityCase::kExact), text);
}

// The references a document writes for characters beyond its code page, and
// what a reader takes as one: the writer's output reads back.
TEST(CharacterReferenceTest, WrittenDecimalAndReadInEitherBase) {
  std::string out = "kept:";
  // References are always written in decimal, so 0x1F600 appears as 128512.
  AppendCharacterReference(out, 0x1F600);
  AppendCharacterReference(out, 0x141);
  EXPECT_EQ(out, "kept:&#128512;&#321;");
  struct Case {
    const char* text;
    char32_t code;  // 0: no reference
    size_t length;
  };
  // length runs up to and including ";": "&#321;rest" gives 6 and "&#x141;" gives 7.
  const Case cases[] = {
      {"&#321;rest", 0x141, 6},
      {"&#x141;", 0x141, 7},
      {"&#X1f600;", 0x1F600, 9},
      {"&#00000065;", 65, 11},  // eight digits
      {"&#000000065;", 0, 0},   // nine
      {"&#xD800;", 0, 0},       // a surrogate
      {"&#x110000;", 0, 0},     // beyond the last code point
      {"&#321", 0, 0},          // no ";"
      {"&#;", 0, 0},
      {"&#x;", 0, 0},
      {"&#12a;", 0, 0},
      {"&amp;", 0, 0},
  };
  for (const Case& c : cases) {
    size_t length = 0;
    EXPECT_EQ(CharacterReferenceAt(c.text, length), c.code) << c.text;
    EXPECT_EQ(length, c.length) << c.text;
  }
  size_t length = 0;
  // Skipping "kept:" leaves two references back to back, and only the first is read, up to its
  // ";".
  EXPECT_EQ(CharacterReferenceAt(std::string_view(out).substr(5), length), 0x1F600u);
}

}  // namespace
}  // namespace orva::platform
