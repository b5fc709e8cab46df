/*
 * Decodes the five predefined XML entities with one full pass over the text per entity, each pass
 * building a new string from the previous one.
 */
#include "platform/xml_entities.h"

#include <array>
#include <utility>

#include "platform/ansi.h"

namespace orva::platform {

std::string DecodeXmlEntities(std::string_view text, XmlEntityCase letter_case) {
  // "&amp;" goes last, so an ampersand it yields never starts a reference.
  static constexpr std::array<std::pair<std::string_view, char>, 5> kEntities = {{
      {"&lt;", '<'},
      {"&gt;", '>'},
      {"&apos;", '\''},
      {"&quot;", '"'},
      {"&amp;", '&'},
  }};
  std::string out(text);
  for (const auto& [entity, ch] : kEntities) {
    std::string next;
    next.reserve(out.size());
    for (size_t i = 0; i < out.size();) {
      const std::string_view here = std::string_view(out).substr(i, entity.size());
      const bool hit =
          letter_case == XmlEntityCase::kAnyCase ? AsciiSameText(here, entity) : here == entity;
      if (hit) {
        next.push_back(ch);
        i += entity.size();
      } else {
        // Bytes that start no match, a lone "&" among them, are copied unchanged.
        next.push_back(out[i++]);
      }
    }
    out = std::move(next);
  }
  return out;
}

}  // namespace orva::platform
