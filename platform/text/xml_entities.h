// The five predefined XML entities and character references in text read or
// written outside an XML parser.
#ifndef ORVA_PLATFORM_TEXT_XML_ENTITIES_H_
#define ORVA_PLATFORM_TEXT_XML_ENTITIES_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace orva::platform {

// Whether an entity name matches only as written ("&amp;") or in any letter
// case ("&AMP;").
enum class XmlEntityCase { kExact, kAnyCase };

// Replaces "&lt;", "&gt;", "&apos;", "&quot;" and "&amp;", each kind in one
// pass over the text, "&amp;" last: each entity is decoded once, so "&amp;lt;"
// gives "&lt;". Character references and other names stay as they are.
std::string DecodeXmlEntities(std::string_view text, XmlEntityCase letter_case);

// What an encoding writes as a reference beside "<", ">", "&" and the double
// quote, which always are.
struct XmlEscaping {
  // The apostrophe as "&apos;" (HTML text leaves it as it is).
  bool apostrophe = true;
  // Bytes 0 to 19 and 127 to 255 as "&#" + three decimal digits + ";"
  // ("&#009;" for a tab), for packets whose readers take them so.
  bool byte_references = false;
};

// Appends text to out with the entities and references of how.
void AppendXmlEscaped(std::string& out, std::string_view text, const XmlEscaping& how = {});

// Appends the decimal character reference to the code point c ("&#321;").
void AppendCharacterReference(std::string& out, char32_t c);
// The code point of a character reference "&#N;" or "&#xH;" (at most eight
// digits) at the start of text, with length set to its length; 0 when text
// does not start with one or it names no character (a surrogate, beyond
// U+10FFFF).
char32_t CharacterReferenceAt(std::string_view text, size_t& length);

}  // namespace orva::platform

#endif  // ORVA_PLATFORM_TEXT_XML_ENTITIES_H_
