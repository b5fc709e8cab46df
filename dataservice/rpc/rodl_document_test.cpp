/*
 * Checks the generated description of OrvaDataServerLib. The tests parse it back with pugixml and
 * check the section order, service attributes, operation count, parameter order and the struct and
 * array entries. They pin its exact length and SHA-256 digest, computed with Botan. They also
 * check that the information page escapes library text.
 */
#include "dataservice/rpc/rodl_document.h"

#include <botan/hash.h>
#include <botan/hex.h>
#include <gtest/gtest.h>

#include <pugixml.hpp>

namespace orva::dataservice::rpc {
namespace {

pugi::xml_node Service(const pugi::xml_document& doc, const char* name) {
  // Returns pugixml's empty node when no such service exists, so the checks that follow fail
  // instead of crashing.
  return doc.child("Library").child("Services").find_child_by_attribute("Service", "Name", name);
}

TEST(RodlDocumentTest, DescribesTheLibrary) {
  const std::string& text = RodlDocument();
  // rfind with position 0 tests only whether the text starts with the declaration.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u);
  // The same address on the second call shows that the document is cached, not rebuilt.
  EXPECT_EQ(&text, &RodlDocument());
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(text.c_str()));
  pugi::xml_node lib = doc.child("Library");
  EXPECT_STREQ(lib.attribute("UID").value(), "{5FE47344-74AE-4BCA-944A-D63B1BB38164}");

  std::vector<std::string> sections;
  for (pugi::xml_node n : lib.children()) sections.push_back(n.name());
  EXPECT_EQ(sections, (std::vector<std::string>{"Services", "EventSinks", "Structs", "Enums",
                                                "Arrays", "Uses"}));

  pugi::xml_node svc = Service(doc, "OrvaDataservice");
  EXPECT_STREQ(svc.attribute("Ancestor").value(), "DARemoteService");
  // An abstract service carries Abstract="1"; a concrete one has no such attribute at all, not one
  // set to "0".
  EXPECT_FALSE(svc.attribute("Abstract"));
  EXPECT_STREQ(svc.child("Documentation").text().get(), "Tessavo dataservice");
  EXPECT_TRUE(Service(doc, "DARemoteService").attribute("Abstract"));

  pugi::xml_node ops = svc.child("Interfaces").child("Interface").child("Operations");
  // This counts only the operations listed under OrvaDataservice's own interface, not those of its
  // ancestor.
  EXPECT_EQ(std::distance(ops.children("Operation").begin(), ops.children("Operation").end()), 28);
  // The out-parameter comes after the result and the in-parameter.
  pugi::xml_node status = ops.find_child_by_attribute("Operation", "Name", "ExternalDataStatus");
  std::vector<std::string> params;
  for (pugi::xml_node p : status.child("Parameters").children()) {
    params.push_back(std::string(p.attribute("Name").value()) + ":" + p.attribute("Flag").value());
  }
  EXPECT_EQ(params, (std::vector<std::string>{"Result:Result", "vID:In", "ErrorMsg:Out"}));
  pugi::xml_node cancel = ops.find_child_by_attribute("Operation", "Name", "ExternalDataCancel");
  EXPECT_EQ(std::string(cancel.child("Parameters").first_child().attribute("Flag").value()), "In");

  pugi::xml_node qf =
      lib.child("Structs").find_child_by_attribute("Struct", "Name", "orvaQueryFuncs");
  EXPECT_STREQ(qf.attribute("AutoCreateParams").value(), "1");
  EXPECT_STREQ(qf.child("Elements").first_child().attribute("Name").value(), "AuthorityName");
  pugi::xml_node bp =
      lib.child("Arrays").find_child_by_attribute("Array", "Name", "BlobPointerArray");
  EXPECT_STREQ(bp.child("ElementType").attribute("DataType").value(), "Integer");
}

// Clients read the document byte for byte: a change to the library, its
// order or its layout fails here. A deliberate one updates the digest.
TEST(RodlDocumentTest, KeepsEveryByte) {
  const std::string& text = RodlDocument();
  // The length is checked on its own so a failure shows whether bytes were added or removed,
  // before the digest check.
  EXPECT_EQ(text.size(), 25051u);
  EXPECT_EQ(Botan::hex_encode(Botan::HashFunction::create_or_throw("SHA-256")->process(text)),
            "D75DE3D509C0A1FD17DA5D01F28515B2693B1E3063EC969BEF2CB6A7AFAD7992");
}

TEST(RodlDocumentTest, DocPageEscapesText) {
  RodlLibrary lib;
  lib.name = "L<1>";
  // The '&' in the service's text must come out as "&amp;", and the '<' and '>' in the library
  // name as entities.
  lib.services.push_back({"S", "{1}", "", false, "a & b", "{2}", "", {}});
  std::string page = BuildDocPage(lib);
  EXPECT_NE(page.find("L&lt;1&gt;"), std::string::npos);
  EXPECT_NE(page.find("a &amp; b"), std::string::npos);
  // The real page must contain the operation's signature, opened with its name and "(".
  EXPECT_NE(DocPage().find("GetDataAndSchemaEx("), std::string::npos);
}

}  // namespace
}  // namespace orva::dataservice::rpc
