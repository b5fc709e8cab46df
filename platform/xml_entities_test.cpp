#include "platform/xml_entities.h"

#include <gtest/gtest.h>

namespace orva::platform {
namespace {

TEST(DecodeXmlEntitiesTest, EachEntityOnceByTheCaseRule) {
  struct Case {
    const char* text;
    const char* exact;
    const char* any_case;
  };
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

}  // namespace
}  // namespace orva::platform
