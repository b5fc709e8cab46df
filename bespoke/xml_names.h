// What the plug-in's pugixml readers share: names matched without regard to
// case (ASCII), attribute values as ANSI bytes.
#ifndef ORVA_BESPOKE_XML_NAMES_H_
#define ORVA_BESPOKE_XML_NAMES_H_

#include <pugixml.hpp>
#include <string>

#include "bespoke/latin1_text.h"
#include "platform/text/ansi.h"

namespace orva::bespoke {

inline bool NameIs(const char* name, const char* wanted) {
  return platform::AsciiSameText(name, wanted);
}

// The value of the first attribute of that name; "" when there is none.
inline std::string AttributeBytes(const pugi::xml_node& node, const char* name) {
  for (const pugi::xml_attribute& a : node.attributes())
    if (NameIs(a.name(), name)) return BytesFromUtf8(a.value());
  return "";
}

}  // namespace orva::bespoke

#endif  // ORVA_BESPOKE_XML_NAMES_H_
