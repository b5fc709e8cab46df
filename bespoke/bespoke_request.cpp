#include "bespoke/bespoke_request.h"

#include <strings.h>

#include <pugixml.hpp>
#include <stdexcept>

#include "bespoke/latin1_text.h"

namespace orva::bespoke {
namespace {

bool NameIs(const char* name, const char* wanted) {
  return strcasecmp(name, wanted) == 0;
}

std::string Attribute(const pugi::xml_node& node, const char* name) {
  for (const pugi::xml_attribute& a : node.attributes())
    if (NameIs(a.name(), name)) return BytesFromUtf8(a.value());
  return "";
}

}  // namespace

BespokeRequest ReadRequest(const std::string& text) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed =
      doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_latin1);
  const pugi::xml_node root = doc.document_element();
  if (!parsed || !root) throw std::runtime_error("Invalid BespokeData RequestXML \r\n" + text);

  BespokeRequest request;
  request.guid = Attribute(root, "GUID");
  const pugi::xml_node datasets = root.find_node([](const pugi::xml_node& n) {
    return n.type() == pugi::node_element && NameIs(n.name(), "DATASETS");
  });
  for (const pugi::xml_node& child : datasets.children()) {
    if (child.type() != pugi::node_element || !NameIs(child.name(), "DATASET")) continue;
    request.datasets.push_back({Attribute(child, "DATASETNAME"), Attribute(child, "TARGETTABLE")});
  }
  return request;
}

}  // namespace orva::bespoke
