// The five predefined XML entities in text read outside an XML parser.
#ifndef ORVA_PLATFORM_XML_ENTITIES_H_
#define ORVA_PLATFORM_XML_ENTITIES_H_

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

}  // namespace orva::platform

#endif  // ORVA_PLATFORM_XML_ENTITIES_H_
