/*
 * Builds two texts from a RodlLibrary: an XML description put together with pugixml, and an HTML
 * page made by string concatenation. The XML root always gets its sections in the order Services,
 * EventSinks, Structs, Enums, Arrays, Uses, even when they are empty, with services written
 * through AddService and texts through AddDoc. The page runs every library text through Html, and
 * shows each operation as a one-line signature. RodlDocument and DocPage build both texts for
 * OrvaDataServerLib once, in function-local statics, and hand out the same string on every call.
 */
#include "dataservice/rpc/rodl_document.h"

#include <pugixml.hpp>
#include <sstream>
#include <string_view>

#include "platform/text/xml_entities.h"

namespace orva::dataservice::rpc {

namespace {

const char* FlagName(RodlFlag f) {
  switch (f) {
    case RodlFlag::kIn:
      return "In";
    case RodlFlag::kOut:
      return "Out";
    case RodlFlag::kResult:
      return "Result";
  }
  // Reached only for a value outside the three enumerators, which is then written as "In".
  return "In";
}

void AddDoc(pugi::xml_node parent, const std::string& doc) {
  // An empty text leaves out the Documentation element entirely; any other text goes in as CDATA,
  // so its markup characters are not turned into entities.
  if (doc.empty()) return;
  parent.append_child("Documentation").append_child(pugi::node_cdata).set_value(doc.c_str());
}

void AddService(pugi::xml_node services, const RodlService& s) {
  pugi::xml_node svc = services.append_child("Service");
  svc.append_attribute("Name") = s.name.c_str();
  svc.append_attribute("UID") = s.uid.c_str();
  if (!s.ancestor.empty()) svc.append_attribute("Ancestor") = s.ancestor.c_str();
  if (s.abstract) svc.append_attribute("Abstract") = "1";
  AddDoc(svc, s.doc);
  // Every service gets exactly one interface, named "Default", and its operations are written in
  // the order of s.operations.
  pugi::xml_node intf = svc.append_child("Interfaces").append_child("Interface");
  intf.append_attribute("Name") = "Default";
  intf.append_attribute("UID") = s.interface_uid.c_str();
  AddDoc(intf, s.interface_doc);
  pugi::xml_node ops = intf.append_child("Operations");
  for (const RodlOperation& op : s.operations) {
    pugi::xml_node o = ops.append_child("Operation");
    o.append_attribute("Name") = op.name.c_str();
    o.append_attribute("UID") = op.uid.c_str();
    AddDoc(o, op.doc);
    pugi::xml_node params = o.append_child("Parameters");
    for (const RodlParam& p : op.params) {
      pugi::xml_node pn = params.append_child("Parameter");
      pn.append_attribute("Name") = p.name.c_str();
      pn.append_attribute("DataType") = p.data_type.c_str();
      pn.append_attribute("Flag") = FlagName(p.flag);
      AddDoc(pn, p.doc);
    }
  }
}

// HTML text: the markup characters as entities, a line break as "<br>",
// carriage returns left out.
std::string Html(std::string_view s) {
  std::string out;
  size_t start = 0;
  // The loop runs to i == size so that the text after the last line break is also written. For
  // "a\r\nb": "a" is written at the '\r', an empty piece and "<br>" at the '\n', and "b" at the
  // end, giving "a<br>b".
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i < s.size() && s[i] != '\n' && s[i] != '\r') continue;
    platform::AppendXmlEscaped(out, s.substr(start, i - start), {.apostrophe = false});
    if (i < s.size() && s[i] == '\n') out += "<br>";
    // This skips the break character itself, so neither '\r' nor '\n' reaches the output.
    start = i + 1;
  }
  return out;
}

std::string Signature(const RodlOperation& op) {
  // The result parameter is left out of the list and put after it, and out-parameters get an "out
  // " prefix, for example "Op(a: T, out b: U): R". With no result, the trailing ": R" is left off;
  // with several, the last one is used.
  std::string args, result;
  for (const RodlParam& p : op.params) {
    if (p.flag == RodlFlag::kResult) {
      result = p.data_type;
      continue;
    }
    if (!args.empty()) args += ", ";
    if (p.flag == RodlFlag::kOut) args += "out ";
    args += p.name + ": " + p.data_type;
  }
  return op.name + "(" + args + ")" + (result.empty() ? "" : ": " + result);
}

}  // namespace

std::string BuildRodlDocument(const RodlLibrary& lib) {
  pugi::xml_document doc;
  // The declaration must come first: the test checks that the text begins with it.
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "utf-8";
  pugi::xml_node root = doc.append_child("Library");
  root.append_attribute("Name") = lib.name.c_str();
  root.append_attribute("UID") = lib.uid.c_str();
  root.append_attribute("Version") = lib.version.c_str();

  pugi::xml_node services = root.append_child("Services");
  for (const RodlService& s : lib.services) AddService(services, s);

  pugi::xml_node sinks = root.append_child("EventSinks");
  for (const RodlEventSink& e : lib.event_sinks) {
    pugi::xml_node es = sinks.append_child("EventSink");
    es.append_attribute("Name") = e.name.c_str();
    es.append_attribute("UID") = e.uid.c_str();
    pugi::xml_node intf = es.append_child("Interfaces").append_child("Interface");
    intf.append_attribute("Name") = "Default";
    intf.append_attribute("UID") = e.interface_uid.c_str();
    // Event sinks always get an empty Operations element; no operations are written for them.
    intf.append_child("Operations");
  }

  pugi::xml_node structs = root.append_child("Structs");
  for (const RodlStruct& st : lib.structs) {
    pugi::xml_node sn = structs.append_child("Struct");
    sn.append_attribute("Name") = st.name.c_str();
    sn.append_attribute("UID") = st.uid.c_str();
    // Every struct is written with AutoCreateParams="1", whatever the table holds.
    sn.append_attribute("AutoCreateParams") = "1";
    AddDoc(sn, st.doc);
    pugi::xml_node elements = sn.append_child("Elements");
    for (const RodlElement& el : st.elements) {
      pugi::xml_node en = elements.append_child("Element");
      en.append_attribute("Name") = el.name.c_str();
      en.append_attribute("DataType") = el.data_type.c_str();
      AddDoc(en, el.doc);
    }
  }

  // Enums and, further down, Uses are always written empty, to keep the fixed section order.
  root.append_child("Enums");
  pugi::xml_node arrays = root.append_child("Arrays");
  for (const RodlArray& a : lib.arrays) {
    pugi::xml_node an = arrays.append_child("Array");
    an.append_attribute("Name") = a.name.c_str();
    an.append_attribute("UID") = a.uid.c_str();
    AddDoc(an, a.doc);
    an.append_child("ElementType").append_attribute("DataType") = a.element_type.c_str();
  }
  root.append_child("Uses");

  std::ostringstream out;
  // Two-space indentation and the default format decide the exact bytes that clients read; a
  // change here changes the pinned size and digest in the test.
  doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
  return out.str();
}

std::string BuildDocPage(const RodlLibrary& lib) {
  // Every library value goes through Html, so a name like "L<1>" comes out as "L&lt;1&gt;".
  std::string h = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + Html(lib.name) +
                  "</title></head><body>\n";
  h += "<h1>" + Html(lib.name) + "</h1>\n<p>Library " + Html(lib.uid) + ", version " +
       Html(lib.version) + ". Description document: <a href=\"/rodl\">/rodl</a>.</p>\n";
  for (const RodlService& s : lib.services) {
    h += "<h2>Service " + Html(s.name) + "</h2>\n<p>";
    if (!s.ancestor.empty()) h += "Descends from " + Html(s.ancestor) + ". ";
    if (s.abstract) h += "Abstract. ";
    h += Html(s.doc) + "</p>\n<ul>\n";
    for (const RodlOperation& op : s.operations) {
      // The whole signature is escaped once, after it has been put together.
      h += "<li><code>" + Html(Signature(op)) + "</code>";
      if (!op.doc.empty()) h += "<br>" + Html(op.doc);
      h += "</li>\n";
    }
    h += "</ul>\n";
  }
  h += "<h2>Structs</h2>\n<ul>\n";
  for (const RodlStruct& st : lib.structs) {
    h += "<li><b>" + Html(st.name) + "</b>";
    if (!st.doc.empty()) h += ": " + Html(st.doc);
    h += "<ul>\n";
    for (const RodlElement& el : st.elements) {
      h += "<li><code>" + Html(el.name + ": " + el.data_type) + "</code>";
      if (!el.doc.empty()) h += " " + Html(el.doc);
      h += "</li>\n";
    }
    h += "</ul></li>\n";
  }
  h += "</ul>\n<h2>Arrays</h2>\n<ul>\n";
  for (const RodlArray& a : lib.arrays) {
    h += "<li><b>" + Html(a.name) + "</b> of <code>" + Html(a.element_type) + "</code>";
    if (!a.doc.empty()) h += ": " + Html(a.doc);
    h += "</li>\n";
  }
  h += "</ul>\n</body></html>\n";
  return h;
}

const std::string& RodlDocument() {
  // A function-local static is built on the first call, with initialization that the language
  // makes thread-safe, and the same string is returned by reference afterwards.
  static const std::string doc = BuildRodlDocument(OrvaDataServerLib());
  return doc;
}

const std::string& DocPage() {
  static const std::string page = BuildDocPage(OrvaDataServerLib());
  return page;
}

}  // namespace orva::dataservice::rpc
