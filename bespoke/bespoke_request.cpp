/*
 * Parses the request text as Latin-1 XML with pugixml and builds a BespokeRequest from it. It
 * takes the root's GUID, then the name and target table of each DATASET directly below the first
 * DATASETS element found under the root.
 */
#include "bespoke/bespoke_request.h"

#include <pugixml.hpp>
#include <stdexcept>

#include "bespoke/bespoke_error.h"
#include "bespoke/latin1_text.h"
#include "bespoke/xml_names.h"

namespace orva::bespoke {
namespace {}  // namespace

BespokeRequest ReadRequest(const std::string& text) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed =
      doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_latin1);
  const pugi::xml_node root = doc.document_element();
  // A parse error and a document without any element both refuse the request, quoting the whole
  // text.
  if (!parsed || !root) throw EBespokeError("Invalid BespokeData RequestXML \r\n" + text);

  BespokeRequest request;
  request.guid = AttributeBytes(root, "GUID");
  const pugi::xml_node datasets = root.find_node([](const pugi::xml_node& n) {
    return n.type() == pugi::node_element && NameIs(n.name(), "DATASETS");
  });
  // Without DATASETS this is the null node, whose children are empty, so the request has no data
  // sets.
  for (const pugi::xml_node& child : datasets.children()) {
    if (child.type() != pugi::node_element || !NameIs(child.name(), "DATASET")) continue;
    request.datasets.push_back(
        {AttributeBytes(child, "DATASETNAME"), AttributeBytes(child, "TARGETTABLE")});
  }
  return request;
}

}  // namespace orva::bespoke
