/*
 * Tests the installer log through its entry points: the CSLogging export with a variable block,
 * the main logger, InstallerLogFile with its size limit and parts, and InstallerLogDestination
 * with a loopback TCP receiver. InstallerLogForTests points the log at a fresh folder and reads
 * back its entries. VarBlockForTests builds an installer variable block. HasShape checks line and
 * file-name formats whose digits vary, and LineReceiver captures what arrives over TCP.
 */
#include "setup/uBriskCSLogging.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "setup/installer_log_destination.h"
#include "setup/setup_for_tests.h"

namespace orva::setup {
namespace {

using platform::testing::TempDirForTests;

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using testing::InstallerLogForTests;
using testing::VarBlockForTests;

// True when text has the shape of pattern, where "9" stands for any digit.
bool HasShape(std::string_view text, std::string_view pattern) {
  // The lengths must match exactly, so each "9" matches one digit and never a run of digits.
  if (text.size() != pattern.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (pattern[i] == '9' ? !std::isdigit(static_cast<unsigned char>(text[i]))
                          : text[i] != pattern[i])
      return false;
  return true;
}

constexpr const char* kRequestVars[] = {"CSMESSAGE", "CSENTERMETHOD", "CSEXITMETHOD", "CSSEPARATOR",
                                        "CSTEXTFILE"};

struct CSLoggingCase {
  const char* label;
  std::vector<std::pair<std::string, std::string>> vars;  // "@FILE" stands for a text file
  std::vector<std::string> entries;                       // "kind<TAB>text" on "Brisk Logging"
};

class CSLoggingTest : public ::testing::TestWithParam<CSLoggingCase> {};

TEST_P(CSLoggingTest, LogsInOrderAndEmptiesTheRequest) {
  const CSLoggingCase& c = GetParam();
  InstallerLogForTests log;
  const std::string text_file = log.dir() / "notes.txt";
  TempDirForTests::WriteFile(text_file, "line one\r\nline two");
  VarBlockForTests block;
  block.Set("OTHER", "kept");
  // "@FILE" is swapped for the path of the notes file written above, so a case can name a file
  // that exists.
  for (const auto& [name, value] : c.vars) block.Set(name, value == "@FILE" ? text_file : value);

  EXPECT_EQ(CSLogging(block.get()), 0);

  std::vector<std::string> expected;
  // Every expected entry carries the "Brisk Logging" category, the one CSLogging writes on.
  for (const std::string& e : c.entries) expected.push_back("Brisk Logging\t" + e);
  EXPECT_THAT(log.Entries(), ElementsAreArray(expected));
  // Each request variable must be empty afterwards, while OTHER shows that clearing touches
  // nothing else.
  for (const char* name : kRequestVars) EXPECT_EQ(block.Get(name), "") << name;
  EXPECT_EQ(block.Get("OTHER"), "kept");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CSLoggingTest,
    ::testing::Values(
        CSLoggingCase{"MessageOnly", {{"CSMESSAGE", "Copying files"}}, {"Message\tCopying files"}},
        CSLoggingCase{"FileUnderTitle",
                      {{"CSMESSAGE", "Notes"}, {"CSTEXTFILE", "@FILE"}},
                      {"TextFile\tNotes: line one\\r\\nline two"}},
        CSLoggingCase{"EnterMessageExit",
                      {{"CSEXITMETHOD", "Step"}, {"CSMESSAGE", "m"}, {"CSENTERMETHOD", "Step"}},
                      {"EnterMethod\tStep", "Message\tm", "ExitMethod\tStep"}},
        CSLoggingCase{"SeparatorFirst",
                      {{"CSENTERMETHOD", "S"}, {"CSSEPARATOR", "x"}},
                      {"Separator\t----------------------------------------", "EnterMethod\tS"}},
        CSLoggingCase{"NothingAsked", {}, {}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(CSLogging, MissingTextFileIsReportedOnTheInstallersLogger) {
  InstallerLogForTests log;
  VarBlockForTests block;
  // The missing file is reported as an error on "Brisk Logging", and CSLogging still returns 0.
  block.Set("CSTEXTFILE", log.dir() / "absent.txt");
  EXPECT_EQ(CSLogging(block.get()), 0);
  EXPECT_THAT(log.Entries(), ElementsAreArray({"Brisk Logging\tError\tUnable to read file " +
                                               (log.dir() / "absent.txt")}));
}

TEST(CSLogging, LogFileMovesForEveryLaterEntry) {
  InstallerLogForTests log;
  const std::string moved = log.dir() / "sub/Install.csl";
  VarBlockForTests block;
  block.Set("CSLOGFILE", moved);
  block.Set("CSMESSAGE", "first");
  CSLogging(block.get());
  VrCheckForService(block.get());  // an export's traces follow the file
  EXPECT_EQ(block.Get("CSLOGFILE"), moved);
  const std::string text = TempDirForTests::ReadFile(moved);
  EXPECT_THAT(text, HasSubstr("Brisk Logging\tMessage\tfirst"));
  EXPECT_THAT(text, HasSubstr("Messages\tEnterMethod\tVrCheckForService"));
  // The default log file is never created, because the move happens before the first entry.
  EXPECT_FALSE(std::filesystem::exists(log.path()));
}

TEST(InstallerLog, LinesCarryDateTimeCategoryKindAndText) {
  InstallerLogForTests log;
  MainLogger().SendValue("Result", "two\nlines");
  const std::string text = log.Text();
  // Only the shape of the date and time is checked, since their digits vary; the line feed in the
  // value shows as \n.
  EXPECT_TRUE(HasShape(text, "99/99/9999 99:99:99.999\tMessages\tValue\tResult = 'two\\nlines'\n"))
      << text;
}

TEST(InstallerLog, FileIsCreatedForItsOwnerOnly) {
  InstallerLogForTests log;
  MainLogger().SendMsg("x");
  struct stat st {};
  ASSERT_EQ(stat(log.path().c_str(), &st), 0);
  // Only the owner's read and write bits may be set: 0600.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(InstallerLog, LinkAtTheLogPathIsNotFollowed) {
  InstallerLogForTests log;
  const std::string target = log.dir() / "victim.txt";
  TempDirForTests::WriteFile(target, "untouched");
  // A symbolic link to an existing file sits at the log path before the first entry; that file
  // must stay unchanged.
  ASSERT_EQ(symlink(target.c_str(), log.path().c_str()), 0);
  MainLogger().SendMsg("must not reach the target");
  EXPECT_EQ(TempDirForTests::ReadFile(target), "untouched");
}

TEST(InstallerLogFile, PartsPastTheSizeLimitKeepAtMostMaxParts) {
  TempDirForTests dir;
  InstallerLogFile file(dir / "BriskInst.csl", 100, 3);
  const std::string line(59, 'x');  // 60 bytes with its line feed: one line per file
  for (int i = 0; i < 6; ++i) file.Append(line);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    names.push_back(e.path().filename().string());
  // Six lines of 60 bytes against a 100-byte limit would fill six files, but only 3 are kept.
  ASSERT_EQ(names.size(), 3u);
  for (const std::string& name : names)
    EXPECT_TRUE(name == "BriskInst.csl" || HasShape(name, "BriskInst-99999999.csl") ||
                HasShape(name, "BriskInst-99999999-9.csl"))
        << name;
  // The file under the base name holds only the line written last.
  EXPECT_EQ(TempDirForTests::ReadFile(dir / "BriskInst.csl"), line + "\n");
}

TEST(InstallerLogFile, NoFileIsWrittenWhenThePathIsAFolder) {
  TempDirForTests dir;
  const std::string folder = dir / "BriskInst.csl";
  std::filesystem::create_directory(folder);
  InstallerLogFile file(folder, 10, 2);
  file.Append("x");                   // dropped, without raising
  file.Append(std::string(40, 'y'));  // past the size limit: no part is made either
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  // A folder at the log path stays empty, and no dated part appears beside it.
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    names.push_back(e.path().filename().string());
  EXPECT_THAT(names, ElementsAreArray({"BriskInst.csl"}));
}

// A receiver on a free loopback port: accepts one connection and reads until
// it has `lines` line feeds or the peer closes.
class LineReceiver {
 public:
  // ListenOnLoopback fills port_ with the port it bound.
  LineReceiver() { fd_ = testing::ListenOnLoopback(port_); }
  ~LineReceiver() { close(fd_); }
  int port() const { return port_; }
  std::string Read(int lines) {
    const int conn = accept(fd_, nullptr, nullptr);
    std::string got;
    char buf[512];
    // Reading stops at the wanted number of line feeds, or when recv returns 0 or an error.
    while (std::count(got.begin(), got.end(), '\n') < lines) {
      const ssize_t n = recv(conn, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    close(conn);
    return got;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(InstallerLogDestination, TheTcpPartGetsTheFilesLines) {
  TempDirForTests dir;
  LineReceiver receiver;
  InstallerLogDestination destination(dir / "BriskInst.csl", 0, 6);
  destination.SetTcpReceiver("127.0.0.1", receiver.port());
  destination.Write("Messages", "Message",
                    "Praxis M\xFC"
                    "ller 'O''Neill' 12,50 \xE2\x82\xAC");
  destination.Write("Variables", "Value", "Reading TEMP = 'C:\\Temp\r\n'");
  const std::string sent = receiver.Read(2);
  // What the receiver gets must match the file's text byte for byte.
  EXPECT_EQ(sent, TempDirForTests::ReadFile(dir / "BriskInst.csl"));
  // Bytes above 127 pass unchanged, while the CR LF in the second entry arrives escaped.
  EXPECT_THAT(sent, HasSubstr("\tMessages\tMessage\tPraxis M\xFC"
                              "ller 'O''Neill' 12,50 \xE2\x82\xAC\n"));
  EXPECT_THAT(sent, HasSubstr("\tVariables\tValue\tReading TEMP = 'C:\\Temp\\r\\n'\n"));
}

// The network parts come from "VarnelLogging.ini" of the settings folder
// only: without the file they stay off.
TEST(InstallerLog, NetworkPartsFollowTheSharedLoggingSettings) {
  InstallerLogForTests log;
  const std::string settings = log.dir() / "windows/VarnelLogging.ini";
  // Each check builds a new TDMCSBrisk, so the settings file is read again; an empty TCP value
  // keeps the part off.
  EXPECT_FALSE(TDMCSBrisk().TcpPartOn());
  TempDirForTests::WriteFile(settings, "[Logging]\r\nLevel=2\r\nTCP=\r\nHTTP=\r\n");
  EXPECT_FALSE(TDMCSBrisk().TcpPartOn());
  TempDirForTests::WriteFile(settings, "[Logging]\r\nTCP=127.0.0.1\r\nHTTP=http://x/\r\n");
  EXPECT_TRUE(TDMCSBrisk().TcpPartOn());
}

}  // namespace
}  // namespace orva::setup
