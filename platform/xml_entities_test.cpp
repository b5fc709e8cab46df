/*
 * Checks DecodeXmlEntities under both case rules and AppendXmlEscaped under its options, ending
 * with a round trip from escaping back through exact decoding.
 */
#include "platform/xml_entities.h"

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
  // Under any case, "&AMP;amp;" decodes only its first reference, giving "&amp;", because the
  // "&amp;" pass does not rescan its own output.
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
  // html leaves apostrophes as they are; packet also turns bytes into three-digit decimal
  // references.
  const XmlEscaping html{.apostrophe = false};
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
    // The prefix checks that AppendXmlEscaped appends to out rather than replacing it.
    std::string out = "kept:";
    AppendXmlEscaped(out, c.text, c.how);
    EXPECT_EQ(out, "kept:" + c.escaped) << c.text;
  }
  // What the encoder writes, the decoder reads back.
  const std::string text = "&lt; <a href=\"x\">it's</a> &amp;amp;";
  std::string escaped;
  AppendXmlEscaped(escaped, text);
  // The input holds "&lt;" and "&amp;amp;", so the round trip holds only if each entity is decoded
  // exactly once.
  EXPECT_EQ(DecodeXmlEntities(escaped, XmlEntityCase::kExact), text);
}

}  // namespace
}  // namespace orva::platform
