// The bridge library loaded as an in-process server, over the MSM client
// stand-in, whose journal shows every call the bridge made.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/automation/automation.h"
#include "platform/os/temp_dir_for_tests.h"
#include "platform/text/ansi.h"
#include "platform/vocabulary/datetime.h"

namespace orva::mumpsbridge {
namespace {

using automation::Arg;
using automation::CreateOleObject;
using automation::DispatchPtr;
using automation::EOleException;
using automation::RegisterServerLibrary;
using platform::AnsiToWide;
using platform::Utf8ToWide;
using platform::WideToAnsi;
using platform::testing::TempDirForTests;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The bridge as a server library and the client library it is set to load both live in
// ORVA_LIB_DIR.
const std::string kBridgeLibrary = std::string(ORVA_LIB_DIR) + "/libhbwfunctions.so";
const std::string kClientLibrary = std::string(ORVA_LIB_DIR) + "/libmsm_client_standin.so";
// Four "~" fields; field 0 is never passed to the login.
constexpr char kConnection[] = "MSM~server~user~uci";
// The journal line for kConnection: the fixed port, timeout, flags and options from
// msm_client.cpp, with no access word.
constexpr char kLogin[] = "MSM_LOGIN2\tserver\t1666\tuser\tuci\t86400\t0\tDEFAULT";

// Splits on LF and drops a trailing CR, so CRLF and LF files compare alike. A final newline does
// not add an empty last line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// A request document with the given pieces; an empty run parameter leaves
// RUNPARAM out.
std::string Request(const std::string& guid, const std::string& run_param,
                    const std::vector<std::string>& values, const std::string& name = "N") {
  // Values are inserted without XML escaping, so callers pass text that is already valid in
  // attributes.
  std::string xml =
      "<BESPOKEDATA GUID=\"" + guid + "\"><EXTRACT Proc=\"P\" Name=\"" + name + "\"/>";
  if (!run_param.empty()) xml += "<RUNPARAM>" + run_param + "</RUNPARAM>";
  xml += "<PARAMETERS>";
  for (const std::string& v : values) xml += "<PARAMETER Value=\"" + v + "\"/>";
  return xml + "</PARAMETERS></BESPOKEDATA>";
}

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary folder serves as the platform folders, so the bridge settings live under
    // dir_/windows. ProgramFiles places the product folder at pf/VarnelSoft/Tessavo/.
    dir_.UseAsPlatformFolders();
    setenv("ProgramFiles", (dir_ / "pf").c_str(), 1);
    product_ = dir_ / "pf/VarnelSoft/Tessavo/";
    std::filesystem::create_directories(product_);
    Settings(kClientLibrary, "MARMALADEJAM");
    // Points the client library at scenario.ini. Its [Server] AccessWord must equal the configured
    // access word for a login to be accepted.
    setenv("ORVA_MSM_SCENARIO", (dir_ / "scenario.ini").c_str(), 1);
    Scenario("");
    TempDirForTests::WriteFile(product_ + "bespoke.ini", "[N]\r\nK1=V1\r\nK2=V2\r\n");
    // The server library is registered only after the settings and scenario files exist.
    RegisterServerLibrary(kBridgeLibrary);
    bridge_ = CreateOleObject("hbwfunctions.mumps");
  }
  void TearDown() override {
    unsetenv("ORVA_MSM_SCENARIO");
    unsetenv("ProgramFiles");
  }

  void Settings(const std::string& library, const std::string& access_word) {
    TempDirForTests::WriteFile(
        dir_ / "windows/hbwfunctions.ini",
        "[MSM]\r\nClientLibrary=" + library + "\r\nAccessWord=" + access_word + "\r\n");
  }
  // The scenario: the server's access word, then extra.
  void Scenario(const std::string& extra) {
    TempDirForTests::WriteFile(dir_ / "scenario.ini",
                               "[Server]\r\nAccessWord=MARMALADEJAM\r\n" + extra);
  }

  std::vector<std::string> Journal() const {
    return Lines(TempDirForTests::ReadFile(dir_ / "scenario.ini.journal"));
  }
  // The journal sits next to the scenario file and grows across calls; clearing it scopes each
  // check.
  void ClearJournal() const { std::filesystem::remove(dir_ / "scenario.ini.journal"); }
  // The MSM_DO lines for entry: the argument, or "(none)" for a null one.
  std::vector<std::string> DoArguments(const std::string& entry) const {
    std::vector<std::string> out;
    for (const std::string& line : Journal()) {
      const std::string prefix = "MSM_DO\t";
      if (line.rfind(prefix, 0) != 0) continue;
      // A line has the form MSM_DO, tab, handle, tab, entry, and optionally tab and argument. e is
      // the tab after the handle and a the tab after the entry; when a is missing, the call had a
      // null argument.
      const size_t e = line.find('\t', prefix.size());
      const size_t a = line.find('\t', e + 1);
      if (line.substr(e + 1, a == std::string::npos ? std::string::npos : a - e - 1) != entry)
        continue;
      out.push_back(a == std::string::npos ? "(none)" : line.substr(a + 1));
    }
    return out;
  }

  // Today's error log, each line without its leading "<date>. ".
  std::vector<std::string> ErrorLog() const {
    // The log file name is "bespokeerror" plus the date with its slashes removed. Each line is
    // checked to start with the date and ". " before that prefix is cut off.
    const std::string date = DateToStr(Date());
    std::string stamp;
    for (char c : date)
      if (c != '/') stamp += c;
    std::vector<std::string> out;
    for (const std::string& line :
         Lines(TempDirForTests::ReadFile(product_ + "bespokeerror" + stamp + ".log"))) {
      EXPECT_EQ(line.rfind(date + ". ", 0), 0u) << line;
      out.push_back(line.substr(date.size() + 2));
    }
    return out;
  }
  void ClearErrorLog() const {
    // Removes every bespokeerror file in the product folder, not only today's.
    for (const auto& e : std::filesystem::directory_iterator(product_))
      if (e.path().filename().string().rfind("bespokeerror", 0) == 0)
        std::filesystem::remove(e.path());
  }

  std::string Login(const std::string& alias, const std::string& connection = kConnection) {
    Variant a(AnsiToWide(alias)), c(AnsiToWide(connection));
    // Automation parameters are passed by reference, so each argument is a named Variant.
    return bridge_->Call("Login", {Arg::Ref(a), Arg::Ref(c)}).AsString();
  }
  // Starts the request (given as UTF-8) with ExternalDataInit or ...Local.
  int Start(const std::string& request, bool local = false) {
    // The UTF-8 request becomes wide text; the bridge turns it into ANSI and back into UTF-8 for
    // parsing.
    Variant r(Utf8ToWide(request));
    return bridge_->Call(local ? "ExternalDataInitLocal" : "ExternalDataInit", {Arg::Ref(r)})
        .AsInteger();
  }
  int Status(std::string* message, int16_t id = 1) {
    // The message goes in empty and is read back from the by-reference Variant after the call.
    Variant i = Variant::FromInt(id, varSmallint), m(std::u16string(u""));
    const Variant status = bridge_->Call("ExternalDataStatus", {Arg::Ref(i), Arg::Ref(m)});
    EXPECT_EQ(status.type(), varSmallint);
    *message = WideToAnsi(m.AsWide());
    return status.AsInteger();
  }
  void Cancel(int16_t id = 1) {
    Variant i = Variant::FromInt(id, varSmallint);
    bridge_->Call("ExternalDataCancel", {Arg::Ref(i)});
  }

  TempDirForTests dir_;
  std::string product_;
  DispatchPtr bridge_;
};

TEST_F(BridgeTest, OutputFolderComesFromTheAliasSettings) {
  struct Case {
    std::string alias;
    std::string file;      // the alias settings file, relative to the product folder
    std::string contents;  // "" writes none
    std::string folder;    // expected; "" for the product folder
  };
  const std::vector<Case> cases = {
      {"Site", "Site.ini", "[Paths]\r\nDefaultOutputPath=/srv/out\r\n", "/srv/out/"},
      {"Site", "Site.ini", "[Paths]\nDefaultOutputPath=/srv/out/\n", "/srv/out/"},
      {"Site", "", "", ""},
      {"Site", "Site.ini", "[Paths]\r\nOther=/srv/out\r\n", ""},
      // An empty value names no folder.
      {"Site", "Site.ini", "[Paths]\r\nDefaultOutputPath=\r\n", ""},
      // Not bare file names: the file they would name is never read.
      {"../Site", "../Site.ini", "[Paths]\r\nDefaultOutputPath=/srv/out\r\n", ""},
      {"sub/Site", "sub/Site.ini", "[Paths]\r\nDefaultOutputPath=/srv/out\r\n", ""},
      // No alias names ".ini", as on the data service's side.
      {"", ".ini", "[Paths]\r\nDefaultOutputPath=/srv/none\r\n", "/srv/none/"},
  };
  // Each case first removes every alias file another case could have written, so only its own file
  // is present.
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir_ / "pf/VarnelSoft/Tessavo/sub");
    std::filesystem::remove(product_ + "Site.ini");
    std::filesystem::remove(product_ + ".ini");
    // This is pf/VarnelSoft/Site.ini, the file that "../Site" would name.
    std::filesystem::remove(product_ + "../Site.ini");
    if (!c.file.empty()) {
      std::filesystem::create_directories(std::filesystem::path(product_ + c.file).parent_path());
      TempDirForTests::WriteFile(product_ + c.file, c.contents);
    }
    ClearJournal();
    EXPECT_EQ(Login(c.alias), "True") << c.alias << " " << c.contents;
    // The output folder is read back as the first field of the ^VRNGEN argument, the only place it
    // appears.
    Start(Request("G1", "R", {}));
    const std::vector<std::string> args = DoArguments("^VRNGEN");
    ASSERT_EQ(args.size(), 1u);
    // For example, "/srv/out" in Site.ini must arrive as "/srv/out/", and a case with folder ""
    // expects product_.
    EXPECT_EQ(args[0].substr(0, args[0].find('~')), c.folder.empty() ? product_ : c.folder)
        << c.alias << " " << c.contents;
  }
  // A missing file, a missing key and an alias that is not a bare name are all silent.
  EXPECT_THAT(ErrorLog(), IsEmpty());
}

// Settings that cannot be read (a folder at their path keeps root out too)
// are named in the error log, not taken for missing keys: the alias settings
// leave the output folder at the product folder, the bridge's own settings
// fail the login.
TEST_F(BridgeTest, SettingsThatCannotBeReadAreNamed) {
  struct Case {
    std::string path;
    std::string login;
    std::string logged;
  };
  const Case cases[] = {
      {product_ + "Site.ini", "True", "Ini File Error. Error Code75. Description : cannot read "},
      {dir_ / "windows/hbwfunctions.ini", "False",
       "Login Error. Error Code75. Description : cannot read "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ClearErrorLog();
    std::filesystem::remove(c.path);
    // A folder at the file's path makes the read fail with "Is a directory", even for root.
    std::filesystem::create_directory(c.path);
    const std::string login = Login("Site");
    std::filesystem::remove(c.path);
    // Rewrites the bridge settings, which the second case replaced with a folder, so later cases
    // can load the library.
    Settings(kClientLibrary, "MARMALADEJAM");
    EXPECT_EQ(login, c.login);
    EXPECT_THAT(ErrorLog(), ElementsAre(c.logged + c.path + ": Is a directory"));
  }
}

// The product folder may be shared: a link planted at the name of a file the
// bridge reads there is not read through, and the failure names the file.
TEST_F(BridgeTest, LinksInTheProductFolderAreNotRead) {
  TempDirForTests::WriteFile(dir_ / "elsewhere.ini",
                             "[Paths]\r\nDefaultOutputPath=/srv/elsewhere\r\n[N]\r\nK1=V1\r\n");
  // Both links point at a file that would supply a folder and a section [N], so reading through
  // either link would change the argument.
  std::filesystem::create_symlink(dir_ / "elsewhere.ini", product_ + "Site.ini");
  std::filesystem::remove(product_ + "bespoke.ini");
  std::filesystem::create_symlink(dir_ / "elsewhere.ini", product_ + "bespoke.ini");
  ClearErrorLog();
  ClearJournal();
  EXPECT_EQ(Login("Site"), "True");
  Start(Request("G1", "R", {}));
  // The refused bespoke.ini ends the start before ^VRNGEN; the refused Site.ini only leaves the
  // product folder.
  EXPECT_THAT(DoArguments("^VRNGEN"), IsEmpty());
  EXPECT_THAT(ErrorLog(),
              ElementsAre("Ini File Error. Error Code75. Description : Cannot open " + product_ +
                              "Site.ini: it is a symbolic link",
                          "ExternalDataInit Error. Error Code75. Description : Cannot open " +
                              product_ + "bespoke.ini: it is a symbolic link"));
}

TEST_F(BridgeTest, LoginPassesTheConnectionFieldsAndJudgesTheHandle) {
  struct Case {
    std::string name;
    std::string scenario;
    std::string connection;
    std::string access_word;
    std::string library;
    std::string result;
    std::vector<std::string> journal;
    std::vector<std::string> log;
  };
  const std::string no_library = dir_ / "missing.so";
  // "accepted" shows only fields 1 to 3 reaching MSM_LOGIN2. 9999 and 10000 sit on either side of
  // kFirstFailedHandle. "three fields" fails before any library call with code 9. "library not
  // ready" stops after MSM_INITIALIZE with no log line. "no library" logs the loader's message
  // under code 48.
  const std::vector<Case> cases = {
      {"accepted",
       "",
       "x~a~b~c~ignored",
       "MARMALADEJAM",
       kClientLibrary,
       "True",
       {"MSM_INITIALIZE", "MSM_LOGIN2\ta\t1666\tb\tc\t86400\t0\tDEFAULT"},
       {}},
      {"last good handle",
       "Login=9999\r\n",
       kConnection,
       "MARMALADEJAM",
       kClientLibrary,
       "True",
       {"MSM_INITIALIZE", kLogin},
       {}},
      {"first bad handle",
       "Login=10000\r\n",
       kConnection,
       "MARMALADEJAM",
       kClientLibrary,
       "False",
       {"MSM_INITIALIZE", kLogin},
       {"Login Error. Error Code10000. Description : Could not login to MSM"}},
      {"wrong access word",
       "",
       kConnection,
       "WRONGWORDXYZ",
       kClientLibrary,
       "False",
       {"MSM_INITIALIZE", kLogin},
       {"Login Error. Error Code10100. Description : Could not login to MSM"}},
      {"three fields",
       "",
       "x~a~b",
       "MARMALADEJAM",
       kClientLibrary,
       "False",
       {},
       {"Login Error. Error Code9. Description : Subscript out of range"}},
      {"library not ready",
       "Initialize=3\r\n",
       kConnection,
       "MARMALADEJAM",
       kClientLibrary,
       "False",
       {"MSM_INITIALIZE"},
       {}},
      {"no library",
       "",
       kConnection,
       "MARMALADEJAM",
       no_library,
       "False",
       {},
       {"Login Error. Error Code48. Description : Error in loading DLL " + no_library + ": " +
        no_library + ": cannot open shared object file: No such file or directory"}},
  };
  for (const Case& c : cases) {
    // Scenario and settings are rewritten before the journal and log are cleared, so only the
    // login shows in either.
    Scenario(c.scenario);
    Settings(c.library, c.access_word);
    ClearJournal();
    ClearErrorLog();
    EXPECT_EQ(Login("Site", c.connection), c.result) << c.name;
    EXPECT_THAT(Journal(), ElementsAreArray(c.journal)) << c.name;
    EXPECT_THAT(ErrorLog(), ElementsAreArray(c.log)) << c.name;
  }
}

TEST_F(BridgeTest, LogoutRunsDownOnlyAfterASuccessfulLogout) {
  ASSERT_EQ(Login("Site"), "True");
  ClearJournal();
  bridge_->Call("Logout");
  // Handle 1 is the one this scenario's login returned, and the rundown follows only because
  // MSM_LOGOUT returned 0.
  EXPECT_THAT(Journal(), ElementsAre("MSM_LOGOUT\t1", "MSM_RUNDOWN"));

  // The handle is kept after a refused login and passed to the logout.
  Scenario("Login=10234\r\n");
  EXPECT_EQ(Login("Site"), "False");
  ClearJournal();
  bridge_->Call("Logout");
  // The refused handle goes to MSM_LOGOUT, which returns 1, so no MSM_RUNDOWN follows.
  EXPECT_THAT(Journal(), ElementsAre("MSM_LOGOUT\t10234"));
  EXPECT_THAT(ErrorLog(),
              ElementsAre("Login Error. Error Code10234. Description : Could not login to MSM",
                          "Logout Error. Error Code1. Description : Did not logout successfully"));

  // With the library unloadable, the logout fails inside LoadMsmLibrary and is logged with code
  // 48.
  Settings(dir_ / "missing.so", "MARMALADEJAM");
  ClearErrorLog();
  bridge_->Call("Logout");
  ASSERT_EQ(ErrorLog().size(), 1u);
  EXPECT_THAT(ErrorLog()[0],
              HasSubstr("Logout Error. Error Code48. Description : Error in loading"));
}

TEST_F(BridgeTest, SessionStateIsSharedPerThread) {
  Scenario("Login=42\r\n");
  ASSERT_EQ(Login("Site"), "True");
  // Another thread has a state of its own: its objects log out handle 0.
  std::thread([&] {
    DispatchPtr other = CreateOleObject("hbwfunctions.mumps");
    other->Call("Logout");
  }).join();
  // A second object on this thread uses the session of the first.
  DispatchPtr second = CreateOleObject("hbwfunctions.mumps");
  second->Call("Logout");
  std::vector<std::string> logouts;
  for (const std::string& line : Journal())
    if (line.rfind("MSM_LOGOUT", 0) == 0) logouts.push_back(line);
  EXPECT_THAT(logouts, ElementsAre("MSM_LOGOUT\t0", "MSM_LOGOUT\t42"));
}

TEST_F(BridgeTest, StartBuildsTheExtractArgumentFieldByField) {
  struct Case {
    std::string name;
    std::string request;  // UTF-8
    std::string ini;
    bool local;
    // {O} is replaced with the output folder and {F} with the product folder. With no Site.ini
    // both are product_.
    std::string argument;  // "" when no ^VRNGEN call is expected; {O} and {F} are filled in
    std::vector<std::string> log;
  };
  const std::string two_pairs = "[N]\r\nK1=V1\r\nK2=V2\r\n";
  // The cases cover leading empty values being dropped, a missing section giving empty pairs
  // ("~~~P"), a value keeping text after its first "=", a section header met again after another
  // section, "[N] extra" still matching, and a "~" in the run parameter shifting fields. The
  // failing cases show the log lines each missing piece causes: EXTRACT is queried twice, for Proc
  // and Name, so it fails twice.
  const std::vector<Case> cases = {
      {"every field",
       Request("G", "R", {"A", "B"}),
       two_pairs,
       false,
       "{O}~G.bdx~R~G~0~{F}~A\\*\\B~K1;V1\\*\\K2;V2~P",
       {}},
      {"local start",
       Request("G", "R", {"A"}),
       two_pairs,
       true,
       "{O}~G.bdx~R~G~1~{F}~A~K1;V1\\*\\K2;V2~P",
       {}},
      {"first value empty",
       Request("G", "R", {"", "B", "C"}),
       two_pairs,
       false,
       "{O}~G.bdx~R~G~0~{F}~B\\*\\C~K1;V1\\*\\K2;V2~P",
       {}},
      {"no parameters, no section",
       Request("G", "R", {}, "Other"),
       two_pairs,
       false,
       "{O}~G.bdx~R~G~0~{F}~~~P",
       {}},
      {"LF lines, a value with =",
       Request("G", "R", {}),
       "[N]\nK1=a=b\n[M]\nX=Y\n",
       false,
       "{O}~G.bdx~R~G~0~{F}~~K1;a=b~P",
       {}},
      {"header found again",
       Request("G", "R", {}),
       "[N]\r\nK1=V1\r\n[M]\r\nX=Y\r\n[N]\r\nK2=V2\r\n",
       false,
       "{O}~G.bdx~R~G~0~{F}~~K1;V1\\*\\K2;V2~P",
       {}},
      // The line that ends a section is not tested as a header.
      {"header right after its section",
       Request("G", "R", {}),
       "[N]\r\nK1=V1\r\n[N]\r\nK2=V2\r\n",
       false,
       "{O}~G.bdx~R~G~0~{F}~~K1;V1~P",
       {}},
      {"header with more after it",
       Request("G", "R", {}),
       "[N] extra\r\nK1=V1\r\n",
       false,
       "{O}~G.bdx~R~G~0~{F}~~K1;V1~P",
       {}},
      {"a tilde shifts the fields",
       Request("G", "R~S", {"A"}),
       "",
       false,
       "{O}~G.bdx~R~S~G~0~{F}~A~~P",
       {}},
      {"text crosses as Windows-1252",
       Request("G", "caf\xc3\xa9", {"\xe2\x82\xac"}),
       "",
       false,
       "{O}~G.bdx~caf\xe9~G~0~{F}~\x80~~P",
       {}},
      {"empty line in the section",
       Request("G", "R", {}),
       "[N]\r\nK1=V1\r\n\r\nK2=V2\r\n",
       false,
       "",
       {"ExternalDataInit Error. Error Code9. Description : No \"=\" in the line \"\" of "
        "section [N] of {F}bespoke.ini"}},
      {"no run parameter",
       Request("G", "", {}),
       "",
       false,
       "",
       {"Input XML Error. Error Code91. Description : No element matches //RUNPARAM",
        "ExternalDataInit Error. Error Code G~P~. Description : GUID, Routine Name and/or Run "
        "Param are blank"}},
      {"GUID with a path",
       Request("../x", "R", {}),
       "",
       false,
       "",
       {"ExternalDataInit Error. Error Code ../x~P~R. Description : GUID is not a bare file "
        "name"}},
      {"names match with their case",
       "<BESPOKEDATA Guid=\"G\"><extract Proc=\"P\" Name=\"N\"/>"
       "<RUNPARAM>R</RUNPARAM></BESPOKEDATA>",
       "",
       false,
       "",
       {"Input XML Error. Error Code94. Description : //BESPOKEDATA has no attribute GUID",
        "Input XML Error. Error Code91. Description : No element matches //EXTRACT",
        "Input XML Error. Error Code91. Description : No element matches //EXTRACT",
        "ExternalDataInit Error. Error Code ~~R. Description : GUID, Routine Name and/or Run "
        "Param are blank"}},
      {"not a document",
       "<BESPOKEDATA",
       "",
       false,
       "",
       {"Input XML Error. Error Code91. Description : No element matches //BESPOKEDATA",
        "Input XML Error. Error Code91. Description : No element matches //EXTRACT",
        "Input XML Error. Error Code91. Description : No element matches //RUNPARAM",
        "Input XML Error. Error Code91. Description : No element matches //EXTRACT",
        "ExternalDataInit Error. Error Code ~~. Description : GUID, Routine Name and/or Run "
        "Param are blank"}},
  };
  // One login serves every case; each Start replaces the GUID, routine and file name.
  ASSERT_EQ(Login("Site"), "True");
  const std::string out = product_;
  for (const Case& c : cases) {
    TempDirForTests::WriteFile(product_ + "bespoke.ini", c.ini);
    ClearJournal();
    ClearErrorLog();
    // The start returns 0 even in the failing cases.
    EXPECT_EQ(Start(c.request, c.local), 0) << c.name;
    std::vector<std::string> expected;
    if (!c.argument.empty()) {
      std::string arg = c.argument;
      arg.replace(arg.find("{O}"), 3, out);
      arg.replace(arg.find("{F}"), 3, product_);
      expected.push_back(arg);
    }
    EXPECT_THAT(DoArguments("^VRNGEN"), ElementsAreArray(expected)) << c.name;
    std::vector<std::string> log;
    for (std::string line : c.log) {
      const size_t f = line.find("{F}");
      if (f != std::string::npos) line.replace(f, 3, product_);
      log.push_back(line);
    }
    EXPECT_THAT(ErrorLog(), ElementsAreArray(log)) << c.name;
  }

  std::filesystem::remove(product_ + "bespoke.ini");
  ClearErrorLog();
  Start(Request("G", "R", {}));
  // A missing bespoke.ini is one log line with code 53 and no ^VRNGEN call.
  ASSERT_EQ(ErrorLog().size(), 1u);
  EXPECT_THAT(ErrorLog()[0], HasSubstr("ExternalDataInit Error. Error Code53."));
  TempDirForTests::WriteFile(product_ + "bespoke.ini", "");
  Scenario("[Do ^VRNGEN]\r\nResult=7\r\n");
  ClearErrorLog();
  // A failed ^VRNGEN is logged with its result code, 7 here, yet the start still returns 0.
  EXPECT_EQ(Start(Request("G", "R", {})), 0);
  EXPECT_THAT(ErrorLog(),
              ElementsAre("ExternalDataInit Error. Error Code7. Description : Unsuccessfull Do "
                          "Call to MSM"));
}

TEST_F(BridgeTest, StatusReadsTheReplyOfTheLastStart) {
  struct Case {
    std::string reply;  // [Do CHKSTS^VRNGEN2] lines
    int status;
    std::string message;
    std::string log;  // "" for none
  };
  // "1.9" truncates to 1 and extra fields are ignored. The reply of 201 characters cannot fit the
  // 200-byte buffer; the case expects the client's result 8, logged as a failed status check.
  // Every failure returns 2 and "Check Error Log".
  const std::vector<Case> cases = {
      {"Reply=1~Done", 1, "Done", ""},
      {"Reply=0~", 0, "", ""},
      {"Reply=2~Disk full~more", 2, "Disk full", ""},
      {"Reply=1.9~x", 1, "x", ""},
      {"Reply=abc~x", 2, "Check Error Log",
       "ExternalDataStatus Error. Error Code13. Description : Type mismatch: \"abc\" is not a "
       "status number"},
      {"Reply=~x", 2, "Check Error Log",
       "ExternalDataStatus Error. Error Code13. Description : Type mismatch: \"\" is not a "
       "status number"},
      {"Reply=1", 2, "Check Error Log",
       "ExternalDataStatus Error. Error Code9. Description : Subscript out of range"},
      {"Reply=1~Done\r\nUnterminated=1", 2, "Check Error Log",
       "ExternalDataStatus Error. Error Code5. Description : The reply of CHKSTS^VRNGEN2 does "
       "not end within its 200 characters"},
      {"Reply=1~" + std::string(199, 'x'), 2, "Check Error Log",
       "ExternalDataStatus Error. Error Code8. Description : Unsuccessful Status Check "},
      {"Result=4", 2, "Check Error Log",
       "ExternalDataStatus Error. Error Code4. Description : Unsuccessful Status Check "},
  };
  for (const Case& c : cases) {
    Scenario("[Do CHKSTS^VRNGEN2]\r\n" + c.reply + "\r\n");
    ASSERT_EQ(Login("Site"), "True");
    // A fresh login and start for each case make "G7" the GUID passed, whatever identifier Status
    // is given.
    Start(Request("G7", "R", {}));
    ClearJournal();
    ClearErrorLog();
    std::string message;
    // 45 is not the identifier of any start; the reply depends only on the last GUID.
    EXPECT_EQ(Status(&message, 45), c.status) << c.reply;
    EXPECT_EQ(message, c.message) << c.reply;
    EXPECT_THAT(ErrorLog(),
                c.log.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.log})
        << c.reply;
    EXPECT_THAT(DoArguments("CHKSTS^VRNGEN2"), ElementsAre("G7")) << c.reply;
  }
}

TEST_F(BridgeTest, ExtractRunsToItsEndAndCanBeCancelled) {
  TempDirForTests::WriteFile(dir_ / "source.bdx", "extract text\r\n");
  TempDirForTests::WriteFile(product_ + "Site.ini",
                             "[Paths]\r\nDefaultOutputPath=" + (dir_ / "out") + "\r\n");
  std::filesystem::create_directories(dir_ / "out");
  // The routine P scenario reports 0 for two status checks and writes the output file from
  // source.bdx after that.
  Scenario("[Routine P]\r\nSource=" + (dir_ / "source.bdx") + "\r\nRunning=2\r\n");
  ASSERT_EQ(Login("Site"), "True");
  Start(Request("G1", "R", {}));
  std::string message;
  std::vector<int> statuses;
  for (int i = 0; i < 3; ++i) {
    // The identifier passed makes no difference.
    statuses.push_back(Status(&message, static_cast<int16_t>(i * 1000)));
    // The output file appears only at the third check, the one that returns 1.
    EXPECT_EQ(std::filesystem::exists(dir_ / "out/G1.bdx"), i == 2);
  }
  EXPECT_THAT(statuses, ElementsAre(0, 0, 1));
  EXPECT_EQ(message, "Done");
  EXPECT_EQ(TempDirForTests::ReadFile(dir_ / "out/G1.bdx"), "extract text\r\n");

  Start(Request("G2", "R", {}));
  // Cancel sends the GUID of the last start, G2, not the identifier 99.
  Cancel(99);
  EXPECT_THAT(DoArguments("CANCEL^VRNGEN2"), ElementsAre("G2"));
  EXPECT_EQ(Status(&message), 2);
  EXPECT_EQ(message, "Extract cancelled");
  EXPECT_THAT(ErrorLog(), IsEmpty());

  Scenario("[Do CANCEL^VRNGEN2]\r\nResult=3\r\n");
  Cancel();
  EXPECT_THAT(ErrorLog(), ElementsAre("ExternalDataCancel Error. Error Code3. Description : "
                                      "Unsuccessful Extract Cancel"));
}

TEST_F(BridgeTest, PagedReadWritesEachLineUpToTheEnd) {
  struct Case {
    std::string pages;  // lines of [Pages RETXML^VRNGEN3 50]
    std::string file;
    std::string log;  // "" for none
  };
  // For the second case, the requests use cursors 0, 1 and 2; page 2's empty line is skipped and B
  // from the end page is written, giving "A\r\nB\r\n". A failing call keeps the earlier lines
  // under the caller's labels. A missing field, a repeated cursor or an unterminated reply is
  // logged under "MSMAPIDataRead Error". In the repeated-cursor cases, the repeated page's line is
  // written before the cursor is checked.
  const std::vector<Case> cases = {
      {"Page1=**END**~", "", ""},
      {"Page1=1~A\r\nPage2=2~\r\nPage3=**END**~B", "A\r\nB\r\n", ""},
      {"Page1=1~A~dropped\r\nPage2=**END**~", "A\r\n", ""},
      {"Page1=1~A\r\nPage2=2~B\r\nResult3=6", "A\r\nB\r\n",
       "ExternalDataRead Error. Error Code6. Description : Unsuccessful Extract Read"},
      {"Page1=1~A\r\nPage2=2", "A\r\n",
       "MSMAPIDataRead Error. Error Code9. Description : Subscript out of range"},
      {"Page1=1~A\r\nPage2=1~A", "A\r\nA\r\n",
       "MSMAPIDataRead Error. Error Code5. Description : RETXML^VRNGEN3 answered cursor 1 a second "
       "time"},
      // A server cycling between two cursors: 1 -> 2 -> 1 -> ...
      {"Cursor0=1~A\r\nCursor1=2~B\r\nCursor2=1~C", "A\r\nB\r\nC\r\n",
       "MSMAPIDataRead Error. Error Code5. Description : RETXML^VRNGEN3 answered cursor 1 a second "
       "time"},
      // Back to the first cursor of all.
      {"Cursor0=1~A\r\nCursor1=0~B", "A\r\nB\r\n",
       "MSMAPIDataRead Error. Error Code5. Description : RETXML^VRNGEN3 answered cursor 0 a second "
       "time"},
      {"Page1=1~A\r\nUnterminated=1", "",
       "MSMAPIDataRead Error. Error Code5. Description : The reply of RETXML^VRNGEN3 does not "
       "end within its 5000 characters"},
  };
  const std::string output = dir_ / "read.txt";
  for (const Case& c : cases) {
    Scenario("[Pages RETXML^VRNGEN3 50]\r\n" + c.pages + "\r\n");
    ASSERT_EQ(Login("Site"), "True");
    Start(Request("G5", "R", {}));
    // The file is filled beforehand so each case shows its old contents are replaced, even when
    // nothing is read.
    TempDirForTests::WriteFile(output, "old contents\r\n");
    ClearJournal();
    ClearErrorLog();
    Variant o(AnsiToWide(output)), e1(u"ExternalDataRead Error"), e2(u"Unsuccessful Extract Read"),
        routine(u"RETXML^VRNGEN3"), params(u"50");
    bridge_->Call("ReadMSMAPI",
                  {Arg::Ref(o), Arg::Ref(e1), Arg::Ref(e2), Arg::Ref(routine), Arg::Ref(params)});
    EXPECT_EQ(TempDirForTests::ReadFile(output), c.file) << c.pages;
    EXPECT_THAT(ErrorLog(),
                c.log.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.log})
        << c.pages;
    const std::vector<std::string> requests = DoArguments("RETXML^VRNGEN3");
    ASSERT_FALSE(requests.empty());
    // The first request uses cursor 0, and the second uses the cursor the first reply named.
    EXPECT_EQ(requests[0], "0~G5~50");
    if (requests.size() > 1) {
      EXPECT_EQ(requests[1], "1~G5~50");
    }
  }
}

TEST_F(BridgeTest, ExtractReadFillsTheOutputFileAndBothSideLogs) {
  Scenario(
      "[Pages RETXML^VRNGEN3 50]\r\nResult1=6\r\n"
      "[Pages RETEXC^VRNGEN3 50~1]\r\nPage1=**END**~exception\r\n"
      "[Pages RETEXC^VRNGEN3 50~2]\r\nPage1=1~other\r\nPage2=**END**~\r\n");
  ASSERT_EQ(Login("Site"), "True");
  Start(Request("G9", "R", {}));
  TempDirForTests::WriteFile(product_ + "G9.bdx", "written by the routine\r\n");
  bridge_->Call("ExternalDataRead");
  // A failed read leaves an emptied file and does not stop the others.
  EXPECT_EQ(TempDirForTests::ReadFile(product_ + "G9.bdx"), "");
  EXPECT_EQ(TempDirForTests::ReadFile(product_ + "bespokeexception.log"), "exception\r\n");
  EXPECT_EQ(TempDirForTests::ReadFile(product_ + "bespokeother.log"), "other\r\n");
  EXPECT_THAT(ErrorLog(),
              ElementsAre("ExternalDataRead Error. Error Code6. Description : Unsuccessful "
                          "Extract Read"));
  // The exception read ends on its first page, which is also the end page; the other read needs
  // two requests.
  EXPECT_THAT(DoArguments("RETEXC^VRNGEN3"), ElementsAre("0~G9~50~1", "0~G9~50~2", "1~G9~50~2"));
}

TEST_F(BridgeTest, EveryMethodLogsAMissingLibraryUnderItsOwnLabel) {
  ASSERT_EQ(Login("Site"), "True");
  Start(Request("G3", "R", {}));
  // The login and start above succeeded, so every call below fails only in loading the library.
  Settings(dir_ / "missing.so", "MARMALADEJAM");
  DispatchPtr restore = CreateOleObject("hbwfunctions.restore");
  struct Case {
    std::string label;
    std::function<void()> call;
    std::vector<std::string> labels;
  };
  Variant connection(AnsiToWide(kConnection)), file(u"routines.rsa");
  const std::vector<Case> cases = {
      {"Login", [&] { Login("Site"); }, {"Login Error"}},
      {"Logout", [&] { bridge_->Call("Logout"); }, {"Logout Error"}},
      {"ExternalDataInit", [&] { Start(Request("G3", "R", {})); }, {"ExternalDataInit Error"}},
      {"ExternalDataStatus",
       [&] {
         std::string m;
         EXPECT_EQ(Status(&m), 2);
       },
       {"ExternalDataStatus Error"}},
      {"ExternalDataCancel", [&] { Cancel(); }, {"ExternalDataCancel Error"}},
      {"ExternalDataRead",
       [&] { bridge_->Call("ExternalDataRead"); },
       {"MSMAPIDataRead Error", "MSMAPIDataRead Error", "MSMAPIDataRead Error"}},
      {"InstallMumps",
       [&] {
         restore->Call("InstallMumps", {Arg::Ref(file), Arg::Ref(connection)});
       },
       {"General Install Error"}},
      {"GetGlobals",
       [&] { restore->Call("GetGlobals", {Arg::Ref(connection)}); },
       {"General Global Get Error"}},
  };
  for (const Case& c : cases) {
    ClearErrorLog();
    c.call();
    std::vector<std::string> labels;
    for (const std::string& line : ErrorLog()) {
      labels.push_back(line.substr(0, line.find(". Error Code")));
      EXPECT_THAT(line, HasSubstr(". Error Code48. Description : Error in loading DLL"));
    }
    EXPECT_THAT(labels, ElementsAreArray(c.labels)) << c.label;
  }
}

class RestoreTest : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    restore_ = CreateOleObject("hbwfunctions.restore");
  }
  int Install(const std::string& file, const std::string& connection = kConnection) {
    Variant f(AnsiToWide(file)), c(AnsiToWide(connection));
    const Variant r = restore_->Call("InstallMumps", {Arg::Ref(f), Arg::Ref(c)});
    // InstallMumps must return a 16-bit value, like the bridge's status.
    EXPECT_EQ(r.type(), varSmallint);
    return r.AsInteger();
  }
  int Globals(const std::string& connection = kConnection) {
    Variant c(AnsiToWide(connection));
    return restore_->Call("GetGlobals", {Arg::Ref(c)}).AsInteger();
  }
  DispatchPtr restore_;
};

TEST_F(RestoreTest, InstallSucceedsOrNamesTheStageThatFailed) {
  const std::string routines = dir_ / "routines.rsa";
  TempDirForTests::WriteFile(routines, "routines");
  struct Case {
    std::string name;
    std::string scenario;
    std::string file;
    std::string connection;
    int result;
    std::vector<std::string> calls;  // journal lines after the login
    std::string log;
  };
  const std::string restore_call = "MSM_DO\t1\tRESTORE^%MSRTN\t" + routines;
  // Stage 2 is a restore that MSM refused; stage 1 is a failed MSM_DO. A refused login and a short
  // connection log under their own labels. A library that does not initialise returns 1 with
  // nothing logged.
  const std::vector<Case> cases = {
      {"installed",
       "",
       routines,
       kConnection,
       0,
       {restore_call, "MSM_LOGOUT\t1", "MSM_RUNDOWN"},
       ""},
      {"restore refused",
       "",
       dir_ / "missing.rsa",
       kConnection,
       1,
       {"MSM_DO\t1\tRESTORE^%MSRTN\t" + (dir_ / "missing.rsa")},
       "Install Error. Error Code 1. Description : Stage 2 Unsuccessfull Install"},
      {"entry failed",
       "[Do RESTORE^%MSRTN]\r\nResult=5\r\n",
       routines,
       kConnection,
       1,
       {restore_call},
       "Install Error. Error Code5. Description : Stage 1 Unsuccessfull Install"},
      {"login refused",
       "Login=10001\r\n",
       routines,
       kConnection,
       1,
       {},
       "Install Login Error. Error Code10001. Description : Could not login to MSM"},
      {"library not ready", "Initialize=1\r\n", routines, kConnection, 1, {}, ""},
      {"short connection",
       "",
       routines,
       "a~b",
       1,
       {},
       "General Install Error. Error Code9. Description : Subscript out of range"},
  };
  for (const Case& c : cases) {
    Scenario(c.scenario);
    ClearJournal();
    ClearErrorLog();
    EXPECT_EQ(Install(c.file, c.connection), c.result) << c.name;
    std::vector<std::string> calls = Journal();
    const auto login = std::find(calls.begin(), calls.end(), std::string(kLogin));
    // Drops the journal up to and including the login line. When there is no login line, as after
    // a failed initialise, everything is dropped and the expected calls are empty.
    calls.erase(calls.begin(), login == calls.end() ? calls.end() : login + 1);
    EXPECT_THAT(calls, ElementsAreArray(c.calls)) << c.name;
    EXPECT_THAT(ErrorLog(),
                c.log.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.log})
        << c.name;
  }
}

TEST_F(RestoreTest, GlobalsAreWrittenToTheirLog) {
  const std::string file = product_ + "bespokeglobal.log";
  struct Case {
    std::string scenario;
    int result;
    std::string contents;  // "-" when no file is written
    std::string log;
  };
  const std::vector<Case> cases = {
      {"[Do RETWKD^VRNWKLD3]\r\nReply=WKD~12~7\r\n", 0, "WKD~12~7\r\n", ""},
      {"Initialize=1\r\n", 0, "-", ""},
      {"Login=10002\r\n", 0, "-",
       "Install Login Error. Error Code10002. Description : Could not login to MSM"},
      {"[Do RETWKD^VRNWKLD3]\r\nResult=5\r\n", 1, "-",
       "General Global Get Error. Error Code5. Description : Stage 1 Unsuccessfull Get"},
  };
  for (const Case& c : cases) {
    Scenario(c.scenario);
    std::filesystem::remove(file);
    ClearJournal();
    ClearErrorLog();
    EXPECT_EQ(Globals(), c.result) << c.scenario;
    EXPECT_EQ(std::filesystem::exists(file) ? TempDirForTests::ReadFile(file) : "-", c.contents)
        << c.scenario;
    EXPECT_THAT(ErrorLog(),
                c.log.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.log})
        << c.scenario;
  }
  // The entry gets no argument text, and the session is the thread's: the
  // bridge object logs it out.
  Scenario("Login=77\r\n");
  ClearJournal();
  EXPECT_EQ(Globals(), 0);
  // "(none)" shows that RETWKD^VRNWKLD3 got a null argument.
  EXPECT_THAT(DoArguments("RETWKD^VRNWKLD3"), ElementsAre("(none)"));
  // The restore object's session is the thread's, so the bridge object logs out handle 77.
  bridge_->Call("Logout");
  EXPECT_EQ(Journal().back(), "MSM_RUNDOWN");
  EXPECT_THAT(Journal(), ::testing::Contains("MSM_LOGOUT\t77"));
}

TEST_F(BridgeTest, ErrorLogAppendsAndAFailingLogReachesTheCaller) {
  Variant d(u"Login Error"), n(u"10234"), t(u"Could not login to MSM");
  bridge_->Call("NewError", {Arg::Ref(d), Arg::Ref(n), Arg::Ref(t)});
  bridge_->Call("NewError", {Arg::Ref(d), Arg::Ref(n), Arg::Ref(t)});
  // The by-reference arguments come back unchanged.
  EXPECT_EQ(d.AsString(), "Login Error");
  EXPECT_THAT(ErrorLog(),
              ElementsAre("Login Error. Error Code10234. Description : Could not login to MSM",
                          "Login Error. Error Code10234. Description : Could not login to MSM"));
  EXPECT_EQ(bridge_->Call("GetSQLPath").AsString(), product_);

  // Without the product folder nothing can be logged: the failure surfaces.
  std::filesystem::remove_all(product_);
  try {
    Login("Site", "too~short");
    ADD_FAILURE() << "the login did not raise";
  } catch (const EOleException& e) {
    EXPECT_THAT(e.what(), HasSubstr("Cannot open the error log " + product_ + "bespokeerror"));
  }
}

}  // namespace
}  // namespace orva::mumpsbridge
