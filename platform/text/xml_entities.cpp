/*
 * Decodes and writes the five predefined XML entities and numeric character references in plain
 * strings. DecodeXmlEntities rewrites the whole text once per entity. AppendXmlEscaped writes
 * entities and, when asked, three-digit byte references. AppendCharacterReference and
 * CharacterReferenceAt write and read one "&#...;" reference at a time.
 */
#include "platform/text/xml_entities.h"

#include <array>
#include <cstdint>
#include <utility>

#include "platform/text/ansi.h"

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
  // Each pass reads out and builds next, so text produced by one pass is seen only by the later
  // passes.
  std::string out(text);
  for (const auto& [entity, ch] : kEntities) {
    std::string next;
    next.reserve(out.size());
    for (size_t i = 0; i < out.size();) {
      // substr clips at the end, so near the end here is shorter than entity and cannot match in
      // either case rule.
      const std::string_view here = std::string_view(out).substr(i, entity.size());
      const bool hit =
          letter_case == XmlEntityCase::kAnyCase ? AsciiSameText(here, entity) : here == entity;
      if (hit) {
        next.push_back(ch);
        i += entity.size();
      } else {
        next.push_back(out[i++]);
      }
    }
    out = std::move(next);
  }
  return out;
}

void AppendXmlEscaped(std::string& out, std::string_view text, const XmlEscaping& how) {
  for (const char ch : text) {
    switch (ch) {
      case '<':
        out += "&lt;";
        continue;
      case '>':
        out += "&gt;";
        continue;
      case '&':
        out += "&amp;";
        continue;
      case '"':
        out += "&quot;";
        continue;
      case '\'':
        if (how.apostrophe) {
          out += "&apos;";
          continue;
        }
        break;
      default:
        break;
    }
    const auto b = static_cast<unsigned char>(ch);
    // Reached only for bytes the switch did not write, including the apostrophe when
    // how.apostrophe is false.
    if (how.byte_references && (b <= 19 || b >= 127)) {
      // Always three digits: 9 gives "&#009;" and 255 gives "&#255;".
      const char reference[] = {'&',
                                '#',
                                static_cast<char>('0' + b / 100),
                                static_cast<char>('0' + b / 10 % 10),
                                static_cast<char>('0' + b % 10),
                                ';'};
      out.append(reference, sizeof reference);
    } else {
      out.push_back(ch);
    }
  }
}

void AppendCharacterReference(std::string& out, char32_t c) {
  out += "&#";
  out += std::to_string(static_cast<uint32_t>(c));
  out += ';';
}

char32_t CharacterReferenceAt(std::string_view s, size_t& length) {
  // length is set only on success, so a caller's value is left alone when 0 is returned.
  if (s.substr(0, 2) != "&#") return 0;
  const bool hex = s.size() > 2 && (s[2] == 'x' || s[2] == 'X');
  size_t i = hex ? 3 : 2;
  uint32_t c = 0;
  const size_t first = i;
  // At most eight digits fit uint32_t in either base, so c cannot overflow. A ninth digit leaves i
  // on a digit rather than ";", so the reference is refused.
  for (; i < s.size() && i - first < 8; ++i) {
    const char d = s[i];
    int v;
    if (d >= '0' && d <= '9')
      v = d - '0';
    else if (hex && d >= 'a' && d <= 'f')
      v = d - 'a' + 10;
    else if (hex && d >= 'A' && d <= 'F')
      v = d - 'A' + 10;
    else
      break;
    c = c * (hex ? 16 : 10) + static_cast<uint32_t>(v);
  }
  // Refuses text with no digits ("&#;", "&#x;"), a missing or wrong terminator ("&#12a;"), values
  // past U+10FFFF and surrogates.
  if (i == first || i >= s.size() || s[i] != ';' || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
    return 0;
  length = i + 1;
  return c;
}

}  // namespace orva::platform
