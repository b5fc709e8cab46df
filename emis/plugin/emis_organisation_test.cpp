// The organisation document into the user objects, and the user objects as
// automation clients see them.
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "emis/plugin/EMISAPI.h"
#include "emis/plugin/com_users.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/vocabulary/error_of_for_tests.h"

namespace orva::emis::plugin {
namespace {

using automation::AsDispatch;
using automation::DispatchPtr;

// The document has two organisations, so only the first one's fields should appear. It has three
// users: the second is inactive, and the third has a DBID that is not a number and no Title,
// FirstNames or Category.
const char kDocument[] =
    "<Org><OrganisationList><Organisation><LocationName>High Street</LocationName>"
    "<NationalCode>A12345</NationalCode><Address><Street>1 High St</Street>"
    "<PostCode>AB1 2CD</PostCode></Address></Organisation>"
    "<Organisation><LocationName>Second</LocationName></Organisation></OrganisationList>"
    "<UserList>"
    "<User><ActiveEMISUser>Y</ActiveEMISUser><Title>Dr</Title><DBID>12</DBID>"
    "<FirstNames>Ann</FirstNames><LastName>Smith</LastName><Mnemonic>AS</Mnemonic>"
    "<Category><Description>GP</Description></Category></User>"
    "<User><ActiveEMISUser>N</ActiveEMISUser><Mnemonic>OLD</Mnemonic></User>"
    "<User><ActiveEMISUser>Y</ActiveEMISUser><DBID>x9</DBID><LastName>Jones</LastName>"
    "<Mnemonic>BJ</Mnemonic></User>"
    "</UserList></Org>";

// api carries the login and the organisation, while logged and users receive the decoded users.
struct Decoded {
  TEMISAPI api;
  TCOMUser logged;
  TCOMUsers users;
};

void Decode(Decoded& d, const std::string& emis_user, const std::string& doc = kDocument) {
  // emis_user becomes token 8, the user field, and the trailing "~" leaves the password empty.
  d.api.SetLogin(EMISLogin::Parse("0~EMIS~~~~0~~" + emis_user + "~"));
  d.api.DecodeOrganisation(doc, &d.logged, &d.users);
}

TEST(OrganisationTest, ActiveUsersAndTheLoggedUser) {
  struct Case {
    std::string emis_user;
    std::string login, full_name, function;
    int32_t id;
  };
  // FullName reads "Surname, ForeNames". A user with only a surname therefore reads "Jones, ", and
  // an untouched logged user reads ", ".
  const Case cases[] = {
      {"AS", "AS", "Smith, Ann", "GP", 12},
      {"BJ", "BJ", "Jones, ", "", 0},  // a DBID that is no number is 0
      {"X", "X", "User, Anonymous", "Administrator", -1},
      {"NOBODY", "", ", ", "", 0},  // matches no active user: left empty
      {"OLD", "", ", ", "", 0},     // an inactive user is not taken
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.emis_user);
    Decoded d;
    Decode(d, c.emis_user);
    // There are always two users, because the inactive one is skipped whatever login is given.
    ASSERT_EQ(d.users.Count(), 2);
    EXPECT_EQ(d.users.Item(0)->FullName(), "Smith, Ann");
    EXPECT_EQ(d.users.Item(0)->Title, "Dr");
    EXPECT_TRUE(d.users.Item(1)->IsAdministrator);
    EXPECT_EQ(d.logged.Login, c.login);
    EXPECT_EQ(d.logged.FullName(), c.full_name);
    EXPECT_EQ(d.logged.UserFunction, c.function);
    EXPECT_EQ(d.logged.UserID, c.id);
    EXPECT_EQ(d.api.LocationName(), "High Street");
    EXPECT_EQ(d.api.NationalCode(), "A12345");
    // Six lines in a fixed order, empty wherever the Address lacks that part.
    EXPECT_THAT(d.api.AddressLines(),
                ::testing::ElementsAre("", "1 High St", "", "", "", "AB1 2CD"));
  }
}

TEST(OrganisationTest, EmptyPartialAndBadDocuments) {
  Decoded empty;
  // An empty document returns early without throwing and adds no users.
  Decode(empty, "AS", "");
  EXPECT_EQ(empty.users.Count(), 0);

  Decoded partial;
  // An Organisation without an Address adds no lines at all, unlike one with a partial Address.
  Decode(partial, "AS", "<Org><OrganisationList><Organisation/></OrganisationList></Org>");
  EXPECT_EQ(partial.api.LocationName(), "");
  EXPECT_TRUE(partial.api.AddressLines().empty());

  // A second decode appends the users again, as a second login would.
  Decoded twice;
  Decode(twice, "AS");
  twice.api.DecodeOrganisation(kDocument, &twice.logged, &twice.users);
  // Users are appended rather than replaced: two from each decode give four.
  EXPECT_EQ(twice.users.Count(), 4);

  Decoded bad;
  // Unbalanced tags fail to parse, and the failure surfaces as an exception.
  EXPECT_THROW(Decode(bad, "AS", "<Org><unclosed></Org>"), std::exception);
}

TEST(OrganisationTest, UsersAsAutomationObjects) {
  TCOMUsers users;
  DispatchPtr first = AsDispatch(users.Call("Append"));
  // Property names match regardless of case, as "surname" and "FORENAMES" show.
  first->Put("surname", Variant("Smith"));
  first->Put("FORENAMES", Variant("Ann"));
  first->Put("IsAdministrator", Variant(true));
  EXPECT_EQ(first->Get("FullName").AsString(), "Smith, Ann");
  EXPECT_EQ(users.Get("Count").AsInteger(), 1);
  EXPECT_EQ(AsDispatch(users.Get("Item", {0}))->Get("Surname").AsString(), "Smith");
  // The caller reads the list's own text for an index past the end.
  EXPECT_EQ(platform::testing::ErrorOf([&] { users.Get("Item", {1}); }),
            "List index out of bounds (1)");
  // _NewEnum gives an enumerator whose Next yields each item in turn and then an empty variant.
  DispatchPtr e = AsDispatch(users.Get("_NewEnum"));
  EXPECT_EQ(AsDispatch(e->Call("Next"))->Get("ForeNames").AsString(), "Ann");
  EXPECT_TRUE(e->Call("Next").IsEmpty());
}

TEST(ServerProgramTest, StandAloneStartSaysSoAndFails) {
  // Started on its own, without a host, the server program must print its refusal and exit
  // non-zero; 2>&1 captures stderr as well.
  const std::string command = std::string(ORVA_BIN_DIR) + "/VrEMISOrvaServerIF 2>&1";
  FILE* out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string text;
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof buf, out)) text.append(buf, n);
  const int status = pclose(out);
  EXPECT_THAT(text, ::testing::HasSubstr("The EMIS LV Tessavo plugin cannot be run stand alone"));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
}

}  // namespace
}  // namespace orva::emis::plugin
