/*
 * Turns the organisation XML into the practice's name, national code and address lines, and into
 * user objects for the active users. DecodeOrganisation parses the text with pugixml and, at the
 * detailed log level, dumps the whole document first. It then reads only the first Organisation of
 * the OrganisationList and each User marked active. Every lookup goes through Below, a depth-first
 * search over descendants, so an element is found at any depth under its parent. TextBelow turns a
 * missing element into an empty string, so callers need no presence checks.
 */
#include "emis/plugin/emis_organisation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pugixml.hpp>
#include <stdexcept>

#include "common/uVrLogging.h"
#include "common/vrOSUtilities.h"
#include "common/vrParseData.h"
#include "emis/plugin/com_users.h"
#include "emis/plugin/emis_login.h"
#include "emis/plugin/plugin_error.h"

namespace orva::emis::plugin {
namespace {

using common::GetTempDir;

// The first element named name among node's descendants, depth first.
pugi::xml_node Below(pugi::xml_node node, const char* name) {
  // find_node walks the subtree depth first and returns an empty node when nothing matches. An
  // empty node tests false, and its child_value is "".
  return node.find_node([name](pugi::xml_node n) {
    return n.type() == pugi::node_element && std::string_view(n.name()) == name;
  });
}

std::string TextBelow(pugi::xml_node node, const char* name) {
  // A missing element gives "". For example, an Address holding only Street and PostCode yields
  // "", street, "", "", "", postcode in the loop below.
  return Below(node, name).child_value();
}

// At the detailed level the document goes to the log through a private
// temporary file (unique name, mode 0600), deleted again at once.
void DumpToLog(const pugi::xml_document& doc) {
  // mkstemps replaces the six X's and keeps the last 4 characters, the ".xml" suffix, which is why
  // 4 is passed.
  std::string path = GetTempDir() + "Org-XXXXXX.xml";
  const int fd = mkstemps(path.data(), 4);
  // If the file cannot be created, the document is not logged at all.
  if (fd < 0) return;
  fchmod(fd, 0600);
  struct FdWriter : pugi::xml_writer {
    int fd;
    std::string copy;
    // Each chunk pugixml writes is also kept in copy, and copy, not the file, is what goes to the
    // log.
    void write(const void* data, size_t size) override {
      copy.append(static_cast<const char*>(data), size);
      if (::write(fd, data, size) < 0) {
      }
    }
  } writer;
  writer.fd = fd;
  doc.save(writer);
  close(fd);
  common::VarnelLog().Info("Organisation XML", writer.copy);
  // The file is removed once closed; the log entry keeps the text.
  unlink(path.c_str());
}

}  // namespace

void DecodeOrganisation(const std::string& document, const std::string& login_user,
                        Organisation& organisation, TCOMUser* logged_user,
                        TCOMUsers* active_users) {
  if (document.empty()) {
    common::VarnelLog().Log("Organisation XML is empty", common::LogMessageType::kInformation,
                            common::LogLevel::kWarning);
    return;
  }
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_string(document.c_str());
  if (!parsed) {
    throw EEMISPluginError(std::string("Invalid organisation XML: ") + parsed.description());
  }
  const pugi::xml_node root = doc.document_element();
  // The dump runs before any field is read, so even a document without an OrganisationList is
  // logged whole.
  if (common::VarnelLog().Logs(common::LogLevel::kDetail)) DumpToLog(doc);

  const pugi::xml_node list = Below(root, "OrganisationList");
  if (list) {
    common::VarnelLog().Info("Found organisation");
    // The count only feeds the log; every value below comes from the first Organisation alone.
    int32_t count = 0;
    for (pugi::xml_node o = list.child("Organisation"); o; o = o.next_sibling("Organisation"))
      ++count;
    if (count > 0) {
      common::VarnelLog().Info("List length", count);
      const pugi::xml_node org = list.child("Organisation");
      common::VarnelLog().Info("Found first organisation");
      if (const pugi::xml_node n = Below(org, "LocationName")) {
        organisation.location_name = n.child_value();
        common::VarnelLog().Info("Found organisation name", organisation.location_name);
      } else {
        common::VarnelLog().Error("Organisation name missing");
      }
      if (const pugi::xml_node n = Below(org, "NationalCode")) {
        organisation.national_code = n.child_value();
        common::VarnelLog().Info("Found organisation national code", organisation.national_code);
      } else {
        common::VarnelLog().Error("National code missing");
      }
      if (const pugi::xml_node a = Below(org, "Address")) {
        // Six lines are appended in this fixed order, empty for missing parts, after whatever
        // address_lines already held.
        for (const char* part :
             {"HouseNameFlat", "Street", "Village", "Town", "County", "PostCode"})
          organisation.address_lines.push_back(TextBelow(a, part));
      } else {
        common::VarnelLog().Error("Address missing");
      }
    }
  }

  // Without active_users the user list is not read at all, so logged_user is neither matched nor
  // filled as anonymous; only the final log line concerns it.
  if (active_users != nullptr) {
    // With no UserList, users is an empty node whose child() is also empty, so the loop does not
    // run.
    const pugi::xml_node users = Below(root, "UserList");
    for (pugi::xml_node u = users.child("User"); u; u = u.next_sibling("User")) {
      // Only the exact text "Y" counts; any other text, or a missing element, skips the user.
      if (std::string_view(TextBelow(u, "ActiveEMISUser")) != "Y") continue;
      const std::shared_ptr<TCOMUser> user = active_users->Append();
      user->Title = TextBelow(u, "Title");
      // A DBID that is not a plain decimal integer, such as "x9", gives a UserID of 0.
      if (!TryDecimalToInt(TextBelow(u, "DBID"), user->UserID)) user->UserID = 0;
      user->ForeNames = TextBelow(u, "FirstNames");
      user->Surname = TextBelow(u, "LastName");
      // Every active user is marked as administrator, whatever their Category says.
      user->IsAdministrator = true;
      user->Login = TextBelow(u, "Mnemonic");
      // Below on an empty Category node finds nothing, so a user without a Category gets "".
      user->UserFunction = TextBelow(Below(u, "Category"), "Description");
      // Each matching active user is assigned in turn, so when logins repeat, the last match is
      // what logged_user keeps.
      if (logged_user != nullptr && user->Login == login_user) logged_user->Assign(*user);
    }
    // This runs after the loop, so for "X" these fixed values overwrite anything a user with the
    // login "X" copied in.
    if (login_user == "X" && logged_user != nullptr) {
      logged_user->Title = "An";
      logged_user->UserID = -1;
      logged_user->ForeNames = "Anonymous";
      logged_user->Surname = "User";
      logged_user->IsAdministrator = true;
      logged_user->Login = "X";
      logged_user->UserFunction = "Administrator";
    }
  }
  if (logged_user != nullptr)
    common::VarnelLog().Info("LoggedUser", logged_user->Title + " " + logged_user->ForeNames + " " +
                                               logged_user->Surname);
}

}  // namespace orva::emis::plugin
