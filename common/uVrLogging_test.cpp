/*
 * Tests the process log inside a temporary folder that stands in as the platform's folders: the
 * settings file lives under its "windows" folder, text logs under "logs" and the fallback file
 * under "tmp". VarnelLogTest starts logs without a dispatcher and reads the text logs back through
 * Lines, HasShape and IsDated. DispatcherLogTest first writes the registry value, so its logs send
 * entries to ".csl" files; its own Entries strips the stamp from each line. Every test builds its
 * own TVarnelLog, because StartLog acts only once per object. Dispatcher tests read their files
 * only after the log's block has ended.
 */
#include "common/uVrLogging.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/concurrency/env.h"
#include "platform/os/folders.h"
#include "platform/os/profile.h"
#include "platform/os/registry.h"
#include "platform/os/temp_dir_for_tests.h"
#include "platform/vocabulary/datetime.h"

namespace orva::common {
namespace {

// getline splits at each "\n" and drops the newline, so a file ending in a newline gives no empty
// last line, and a lone start line counts as one.
std::vector<std::string> Lines(const std::string& path) {
  std::istringstream in(platform::testing::TempDirForTests::ReadFile(path));
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// True when s begins with shape, "9" in shape standing for any digit.
bool HasShape(const std::string& s, std::string_view shape) {
  // Only the prefix is compared, so anything may follow it; for example, HasShape("x7y", "x9") is
  // true, while HasShape("xy", "x9") and HasShape("x", "x9") are false.
  if (s.size() < shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    const bool digit = s[i] >= '0' && s[i] <= '9';
    if (shape[i] == '9' ? !digit : s[i] != shape[i]) return false;
  }
  return true;
}

// The stamp that text-log lines are expected to begin with; it is 19 characters wide, with any
// digit allowed at each "9".
constexpr std::string_view kDateShape = "99/99/9999 99:99:99";

// A dated text-log line "dd/mm/yyyy hh:nn:ss: text"; its text in *text.
bool IsDated(const std::string& line, std::string* text = nullptr) {
  if (!HasShape(line, std::string(kDateShape) + ": ")) return false;
  // The text begins at 19 + 2 = 21, just past the ": " that WriteTextLog puts after the stamp.
  if (text != nullptr) *text = line.substr(kDateShape.size() + 2);
  return true;
}

bool IsStarted(const std::string& line) {
  // The start line has no space after the stamp's colon, so IsDated rejects it and Entries leaves
  // it out.
  return HasShape(line, kDateShape) && line.substr(kDateShape.size()) == ":Log Started";
}

class VarnelLogTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_.UseAsPlatformFolders(); }

  // The file the log reads when log_ini_file is "", because a bare name lies in the Windows
  // directory.
  std::string Settings() const { return dir_ / "windows/VarnelLogging.ini"; }
  void WriteSettings(const std::string& text) {
    platform::testing::TempDirForTests::WriteFile(Settings(), text);
  }
  // Any non-empty Dispatcher value makes DispatcherInstalled true; the log reads the value once,
  // on its first check.
  void InstallDispatcher() {
    platform::TRegistry reg(platform::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Raize\\CodeSite\\3.0", true));
    reg.WriteString("Dispatcher", "/usr/lib/dispatcher");
  }
  // Starts log as the data service does, with a text log at <dir>/logs/service.txt.
  void StartText(TVarnelLog& log, int32_t max_size = 10000, bool restart = false,
                 const std::string& app = "OrvaDataService.exe") {
    // StartLog turns the extension into ".log", which gives TextLog(). Customer 0 adds no number,
    // and force_tcp does not matter without a dispatcher.
    const std::string file = dir_ / "logs/service.txt";
    log.StartLog(app, file, file, file, restart, "", max_size, 0, true);
  }
  std::string TextLog() const { return dir_ / "logs/service.log"; }
  // The text parts of the text log's dated lines after "Log Started".
  std::vector<std::string> Entries(const std::string& path) const {
    // Only dated lines with ": " are kept, so the start line and undated lines written earlier are
    // skipped.
    std::vector<std::string> out;
    for (const std::string& line : Lines(path)) {
      std::string text;
      if (IsDated(line, &text)) out.push_back(text);
    }
    return out;
  }

  platform::testing::TempDirForTests dir_;
};

TEST_F(VarnelLogTest, FirstStartCreatesTheSettingsFile) {
  // There is no settings file yet, so ReadLogSettings creates it with Level=2, TCP= and HTTP=,
  // then reads those defaults back.
  ASSERT_FALSE(platform::FileExists(Settings()));
  TVarnelLog log;
  StartText(log);
  EXPECT_EQ(platform::TIniFile(Settings()).ReadSectionValues("Logging"),
            (std::vector<std::string>{"Level=2", "TCP=", "HTTP="}));
  EXPECT_EQ(log.level(), 2);
  EXPECT_FALSE(log.uses_dispatcher());
  EXPECT_EQ(log.error_log_file(), TextLog());
  const std::vector<std::string> lines = Lines(TextLog());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(IsStarted(lines[0])) << lines[0];
}

TEST_F(VarnelLogTest, AppSpecificSection) {
  // An application's section is used only when it exists and its AppSpecificLogging is true;
  // otherwise "Logging" applies.
  WriteSettings(
      "[Logging]\nLevel=2\n[OrvaDataService.exe]\nAppSpecificLogging=1\nLevel=4\n"
      "[Plugin.exe]\nAppSpecificLogging=0\nLevel=3\n");
  struct Case {
    const char* app;
    int level;
  } cases[] = {
      {"OrvaDataService.exe", 4}, {"orvadataservice.EXE", 4}, {"Plugin.exe", 2}, {"Other.exe", 2}};
  for (const Case& c : cases) {
    TVarnelLog log;
    StartText(log, 10000, false, c.app);
    EXPECT_EQ(log.level(), c.level) << c.app;
  }
}

TEST_F(VarnelLogTest, LevelsFilterEntries) {
  // Logs passes an entry when the configured level is at least the entry's, so configured level n
  // keeps L1 through Ln.
  for (int configured = 1; configured <= 4; ++configured) {
    WriteSettings("[Logging]\nLevel=" + std::to_string(configured) + "\n");
    TVarnelLog log;
    // restart true begins an empty log for each round; a size limit of 0 turns rotation off, since
    // rotation needs a limit of at least 1.
    StartText(log, 0, true);
    for (int level = 1; level <= 4; ++level)
      log.Log("L" + std::to_string(level), LogMessageType::kInformation,
              static_cast<LogLevel>(level));
    std::vector<std::string> expected;
    for (int level = 1; level <= configured; ++level)
      expected.push_back("L" + std::to_string(level));
    EXPECT_EQ(Entries(TextLog()), expected) << "configured " << configured;
  }
}

TEST_F(VarnelLogTest, TextLogLines) {
  TVarnelLog log;
  // Log returns at once before StartLog, so this entry is never written.
  log.Log("before start", LogMessageType::kInformation, LogLevel::kError);
  StartText(log);
  // The message is written as it stands; percent signs are not treated as format directives.
  log.Log("100% done %s %d", LogMessageType::kInformation, LogLevel::kError);
  // The text log joins a detail to the message with ": ", and an integer detail is first turned
  // into text, so 42 becomes "Count: 42".
  log.Log("Error", LogMessageType::kError, LogLevel::kError, "Connection failure");
  log.Log("Count", LogMessageType::kInformation, LogLevel::kWarning, 42);
  // Traces need a dispatcher, so nothing reaches the text log here.
  log.EnterMethod("GetData");  // method traces go to the dispatcher only
  EXPECT_EQ(Entries(TextLog()), (std::vector<std::string>{
                                    "100% done %s %d", "Error: Connection failure", "Count: 42"}));
}

TEST_F(VarnelLogTest, SecondStartChangesNothing) {
  TVarnelLog log;
  StartText(log);
  // StartLog returns early once started, so none of these arguments take effect: no "other.log" is
  // made and the size limit stays 10000.
  log.StartLog("Other", dir_ / "other.txt", "", "", true, "", 5, 7, false);
  log.Log("x", LogMessageType::kInformation, LogLevel::kError);
  EXPECT_EQ(log.error_log_file(), TextLog());
  EXPECT_EQ(log.max_text_log_size(), 10000);
  EXPECT_FALSE(platform::FileExists(dir_ / "other.log"));
  EXPECT_EQ(Entries(TextLog()), (std::vector<std::string>{"x"}));
}

TEST_F(VarnelLogTest, ContinuedLogKeepsSettingsDatesAndSizeLimit) {
  // An existing log with an undated line; without restart it is carried on, and the new entry is
  // appended after the old line.
  ASSERT_TRUE(platform::ForceDirectories(dir_ / "logs"));
  platform::testing::TempDirForTests::WriteFile(TextLog(), "old line\n");
  WriteSettings("[Logging]\nLevel=3\n");
  TVarnelLog log;
  StartText(log, 100);
  EXPECT_EQ(log.level(), 3);
  log.Log("new", LogMessageType::kInformation, LogLevel::kInformation);
  const std::vector<std::string> lines = Lines(TextLog());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "old line");
  EXPECT_TRUE(IsDated(lines[1])) << lines[1];

  // A restart empties it; the level and size limit stay as configured.
  TVarnelLog restarted;
  // A restart rewrites the file with its start line alone, but the level still comes from the
  // settings file.
  StartText(restarted, 100, true);
  EXPECT_EQ(restarted.level(), 3);
  EXPECT_EQ(restarted.max_text_log_size(), 100);
  ASSERT_EQ(Lines(TextLog()).size(), 1u);
}

TEST_F(VarnelLogTest, RotationPastTheSizeLimit) {
  TVarnelLog log;
  StartText(log, 10000);
  // header is the size of the start line, the file's only content so far.
  const int64_t header = platform::FileSizeOf(TextLog());
  const std::string dated = FormatDateTime("ddddd tt", Now()) + ": ";
  // Fill to exactly 10000 bytes: no rotation yet.
  const size_t fill = static_cast<size_t>(10000 - header) - dated.size() - 1;
  log.Log(std::string(fill, 'a'), LogMessageType::kInformation, LogLevel::kError);
  ASSERT_EQ(platform::FileSizeOf(TextLog()), 10000);
  EXPECT_FALSE(platform::FileExists(dir_ / "logs/service.0"));
  // "service.0" is taken: the next free number is used.
  platform::testing::TempDirForTests::WriteFile(dir_ / "logs/service.0", "earlier");
  // The append comes before the size check, so "b" goes into the file being rotated. The loop
  // skips "service.0", which exists, and renames the log to "service.1". A fresh start line then
  // begins "service.log".
  log.Log("b", LogMessageType::kInformation, LogLevel::kError);
  EXPECT_EQ(platform::testing::TempDirForTests::ReadFile(dir_ / "logs/service.0"), "earlier");
  ASSERT_TRUE(platform::FileExists(dir_ / "logs/service.1"));
  EXPECT_EQ(Entries(dir_ / "logs/service.1").back(), "b");
  const std::vector<std::string> fresh = Lines(TextLog());
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_TRUE(IsStarted(fresh[0])) << fresh[0];
}

TEST_F(VarnelLogTest, MissingTextLogIsLeftAlone) {
  TVarnelLog log;
  StartText(log);
  // WriteTextLog returns quietly when nothing is at the path, so a deleted log is neither remade
  // nor reported to the fallback file.
  ASSERT_TRUE(platform::DeleteFile(TextLog()));
  log.Log("x", LogMessageType::kInformation, LogLevel::kError);
  EXPECT_FALSE(platform::FileExists(TextLog()));
  EXPECT_FALSE(platform::FileExists(dir_ / "tmp/VarnelLogging.log"));
}

// A text log moved away (by a rotation tool) begins anew at its path when
// the log files are reopened; one still in place is kept as it is.
TEST_F(VarnelLogTest, ReopenBeginsATextLogMovedAway) {
  TVarnelLog log;
  log.ReopenLogFiles();  // not started: nothing to do
  EXPECT_FALSE(platform::FileExists(TextLog()));
  StartText(log);
  log.Log("before", LogMessageType::kInformation, LogLevel::kError);
  const std::string moved = dir_ / "logs/service.log.1";
  // After the move, the first reopen finds nothing at the path and starts a new log with its start
  // line. The second reopen finds the log in place and keeps it, which leaves start, "after" and
  // "again".
  ASSERT_EQ(std::rename(TextLog().c_str(), moved.c_str()), 0);
  log.ReopenLogFiles();
  log.Log("after", LogMessageType::kInformation, LogLevel::kError);
  log.ReopenLogFiles();
  log.Log("again", LogMessageType::kInformation, LogLevel::kError);
  EXPECT_EQ(Entries(moved), std::vector<std::string>{"before"});
  const std::vector<std::string> lines = Lines(TextLog());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(IsStarted(lines[0])) << lines[0];
  EXPECT_EQ(Entries(TextLog()), (std::vector<std::string>{"after", "again"}));
}

TEST_F(VarnelLogTest, UnwritableTextLogLeavesOneFallbackLine) {
  TVarnelLog log;
  StartText(log);
  ASSERT_TRUE(platform::DeleteFile(TextLog()));
  // lstat finds the folder, so the open is tried and fails, and the failure goes to the fallback
  // file.
  ASSERT_TRUE(platform::ForceDirectories(TextLog()));  // a folder where the log should be
  log.Log("first", LogMessageType::kInformation, LogLevel::kError);
  log.Log("second", LogMessageType::kInformation, LogLevel::kError);
  const std::vector<std::string> lines = Lines(dir_ / "tmp/VarnelLogging.log");
  // WriteFresh replaces the fallback file each time, so the second failure's line is the only one
  // left.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(":Error with file: " + TextLog() + " "), std::string::npos) << lines[0];
}

// Links planted at the text log's path or at the fallback file's are never
// written through: the text log's failure lands in the fallback file, and a
// linked fallback file is left alone as well.
TEST_F(VarnelLogTest, LinksAtTheLogPathsAreNotFollowed) {
  using platform::testing::TempDirForTests;
  TVarnelLog log;
  StartText(log);
  const std::string target = dir_ / "target.ini";
  TempDirForTests::WriteFile(target, "keep\n");
  ASSERT_TRUE(platform::DeleteFile(TextLog()));
  // The file is opened without following links, so the target keeps its content. The refusal,
  // which the test expects to mention "symbolic link", is written to the fallback file.
  std::filesystem::create_symlink(target, TextLog());
  log.Log("through the link", LogMessageType::kInformation, LogLevel::kError);
  EXPECT_EQ(TempDirForTests::ReadFile(target), "keep\n");
  const std::vector<std::string> lines = Lines(dir_ / "tmp/VarnelLogging.log");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("symbolic link"), std::string::npos) << lines[0];

  ASSERT_TRUE(platform::DeleteFile(dir_ / "tmp/VarnelLogging.log"));
  // WriteFresh refuses a link at the fallback path as well; that failure is swallowed, and the
  // target is still left untouched.
  std::filesystem::create_symlink(target, dir_ / "tmp/VarnelLogging.log");
  log.Log("again", LogMessageType::kInformation, LogLevel::kError);
  EXPECT_EQ(TempDirForTests::ReadFile(target), "keep\n");
}

// Settings that can be neither read nor created reach the caller, which
// finds the log started on the defaults: the text log is there and takes
// entries up to level 2.
TEST_F(VarnelLogTest, SettingsThatCannotBeCreatedReachTheCaller) {
  struct Case {
    const char* what;
    std::function<void()> block;
  };
  const Case cases[] = {
      // A file stands where the Windows directory's parent should be.
      {"no folder",
       [this] {
         platform::testing::TempDirForTests::WriteFile(dir_ / "blocked", "");
         // ORVA_WINDIR points into a path under a plain file, so the settings folder cannot be
         // made and writing the defaults fails.
         setenv("ORVA_WINDIR", (dir_ / "blocked/windows").c_str(), 1);
       }},
      // A folder stands at the file's path (root writes anywhere, so no mode
      // would keep it out).
      {"folder at the path", [this] { std::filesystem::create_directories(Settings()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case begins without a text log, so the start line written for that case is the first
    // line.
    std::filesystem::remove_all(dir_ / "logs");
    c.block();
    TVarnelLog log;
    // ReadLogSettings keeps the failure, StartDestinations still runs, and only then is the
    // failure rethrown, so the log is already started on level 2.
    EXPECT_THROW(StartText(log), platform::EIniFileException);
    EXPECT_TRUE(log.started());
    EXPECT_EQ(log.level(), 2);
    log.Log("kept", LogMessageType::kError, LogLevel::kWarning);
    // Level 3 is above the default 2 and is dropped, which leaves "kept" as the only entry.
    log.Log("too detailed", LogMessageType::kInformation, LogLevel::kInformation);
    const std::vector<std::string> lines = Lines(TextLog());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(IsStarted(lines[0])) << lines[0];
    EXPECT_EQ(Entries(TextLog()), std::vector<std::string>{"kept"});
    // Puts the Windows directory back for the next case.
    setenv("ORVA_WINDIR", (dir_ / "windows").c_str(), 1);
  }
}

TEST_F(VarnelLogTest, ManyThreadsWhileTheLogRotates) {
  TVarnelLog log;
  // A limit as small as 4000 bytes makes the log rotate many times while eight threads write into
  // it.
  StartText(log, 4000);
  constexpr int kThreads = 8;
  constexpr int kLines = 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < kLines; ++i)
        log.Log("thread " + std::to_string(t) + " line " + std::to_string(i),
                LogMessageType::kInformation, LogLevel::kError,
                std::string(static_cast<size_t>(i % 7) * 10, 'x'));
    });
  }
  for (std::thread& th : threads) th.join();

  // Counts each (thread, line) pair across the live log and its rotated parts. Every pair must
  // appear exactly once, as one whole line, so no line is lost or split while the appends, size
  // checks and renames race.
  std::map<std::pair<int, int>, int> seen;
  int rotated = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_ / "logs")) {
    // Any file without the ".log" extension is a rotated part such as "service.3".
    rotated += e.path().extension() != ".log";
    for (const std::string& line : Lines(e.path().string())) {
      if (IsStarted(line)) continue;
      std::string text;
      ASSERT_TRUE(IsDated(line, &text)) << line;
      int t = -1, i = -1, used = 0;
      // %n records how many characters the two numbers used up, so what follows them can be
      // checked as the detail.
      ASSERT_EQ(std::sscanf(text.c_str(), "thread %d line %d%n", &t, &i, &used), 2) << line;
      const std::string detail = text.substr(static_cast<size_t>(used));
      // For example, i = 9 gives 20 x's, and i = 7 gives none, so the expected detail is "".
      const size_t x = static_cast<size_t>(i % 7) * 10;
      ASSERT_EQ(detail, x == 0 ? "" : ": " + std::string(x, 'x')) << line;
      ++seen[{t, i}];
    }
  }
  EXPECT_GT(rotated, 10);
  ASSERT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
  for (const auto& [key, count] : seen) ASSERT_EQ(count, 1) << key.first << " " << key.second;
}

class DispatcherLogTest : public VarnelLogTest {
 protected:
  void SetUp() override {
    VarnelLogTest::SetUp();
    InstallDispatcher();
  }
  // Three different files give three ".csl" files, err, app and sql, through FilePartFor. The
  // default customer 42 shows as "CustID.00042".
  void Start(TVarnelLog& log, int level, int32_t cust_id = 42) {
    WriteSettings("[Logging]\nLevel=" + std::to_string(level) + "\n");
    log.StartLog("App.exe", dir_ / "logs/err.txt", dir_ / "logs/app.txt", dir_ / "logs/sql.txt",
                 false, "", 10000, cust_id, false);
  }
  std::vector<std::string> Entries(const std::string& path) const {
    // "yyyy-mm-dd hh:nn:ss.zzz [Category] Type text"
    constexpr std::string_view kStamp = "9999-99-99 99:99:99.999 ";
    std::vector<std::string> out;
    for (const std::string& line : Lines(path)) {
      EXPECT_TRUE(HasShape(line, kStamp)) << line;
      // The min guard means a line shorter than the stamp becomes "" instead of throwing; the
      // EXPECT above has already flagged it.
      out.push_back(line.substr(std::min(line.size(), kStamp.size())));
    }
    return out;
  }
};

TEST_F(DispatcherLogTest, RoutesByLevelAndMessageType) {
  {
    TVarnelLog log;
    Start(log, 4);
    EXPECT_TRUE(log.uses_dispatcher());
    log.Log("x", LogMessageType::kError, LogLevel::kError, "Connection failure");
    log.Log("y", LogMessageType::kInformation, LogLevel::kError);
    log.Log("with detail", LogMessageType::kInformation, LogLevel::kWarning, "d");
    log.Log("plain", LogMessageType::kInformation, LogLevel::kWarning);
    log.Log("info", LogMessageType::kInformation, LogLevel::kInformation, 7);
    log.Log("100%s", LogMessageType::kInformation, LogLevel::kDetail);
    // Level 5 is above the configured 4, so Logs drops it before any routing happens.
    log.Log("level five", LogMessageType::kInformation, static_cast<LogLevel>(5));
    log.EnterMethod("GetData");
    log.ExitMethod("GetData");
  }
  // Routing at error level: message type kError becomes an Exception entry, any other type an
  // Error entry, and both show the detail as " = '…'" even when it is empty. A warning is an Error
  // entry with a detail and a plain Info entry without one.
  EXPECT_EQ(
      Entries(dir_ / "logs/err.csl"),
      (std::vector<std::string>{"[Errors] Exception M.05 CustID.00042 x = 'Connection failure'",
                                "[Errors] Error M.01 CustID.00042 y = ''",
                                "[Errors] Error M.01 CustID.00042 with detail = 'd'",
                                "[Errors] Info M.01 CustID.00042 plain"}));
  EXPECT_EQ(Entries(dir_ / "logs/app.csl"),
            (std::vector<std::string>{"[Application] Info M.01 CustID.00042 info = '7'",
                                      "[Application] Info M.01 CustID.00042 100%s",
                                      "[Application] EnterMethod GetData",
                                      "[Application] ExitMethod GetData"}));
  // With the dispatcher, nothing goes to the text log.
  EXPECT_FALSE(platform::FileExists(dir_ / "logs/err.log"));
}

TEST_F(DispatcherLogTest, InfoIsDetailAndErrorIsAnException) {
  // Error always reaches err.csl, while Info is a detail-level entry and so appears only at level
  // 4. The files are removed between rounds so each round reads only its own entries.
  for (int level : {3, 4}) {
    {
      TVarnelLog log;
      Start(log, level);
      log.Error("x", "Connection failure");
      log.Info("info", 7);
      log.Info("plain");
    }
    EXPECT_EQ(
        Entries(dir_ / "logs/err.csl"),
        (std::vector<std::string>{"[Errors] Exception M.05 CustID.00042 x = 'Connection failure'"}))
        << "level " << level;
    const std::vector<std::string> info = {"[Application] Info M.01 CustID.00042 info = '7'",
                                           "[Application] Info M.01 CustID.00042 plain"};
    EXPECT_EQ(Entries(dir_ / "logs/app.csl"), level == 4 ? info : std::vector<std::string>{})
        << "level " << level;
    std::filesystem::remove(dir_ / "logs/err.csl");
    std::filesystem::remove(dir_ / "logs/app.csl");
  }
}

TEST_F(DispatcherLogTest, LowerLevelsAndNoCustomer) {
  {
    TVarnelLog log;
    Start(log, 3, 0);
    // Any message type number is shown, as "M.12" here. Customer 0 adds no CustID part, because
    // only numbers above 0 do.
    log.Log("shown", static_cast<LogMessageType>(12), LogLevel::kInformation);
    log.Log("hidden", LogMessageType::kInformation, LogLevel::kDetail);
    log.EnterMethod("GetData");
  }
  EXPECT_EQ(Entries(dir_ / "logs/app.csl"),
            (std::vector<std::string>{"[Application] Info M.12 shown"}));
}

TEST_F(DispatcherLogTest, SenderTracesShowTheClassAboveLevelThree) {
  for (int level : {3, 4}) {
    {
      TVarnelLog log;
      Start(log, level);
      // Traces with a class show it in brackets and, like the plain ones, need level 4, so level 3
      // writes nothing.
      log.EnterMethod("TEMISAPI", "GetData");
      log.ExitMethod("TEMISAPI", "GetData");
      // The eight-argument start of a started log changes nothing.
      log.StartLog("Other", dir_ / "other.txt", "", "", true, "", 5, 7);
      EXPECT_EQ(log.max_text_log_size(), 10000);
    }
    const std::vector<std::string> expected =
        level == 4 ? std::vector<std::string>{"[Application] EnterMethod [TEMISAPI] GetData",
                                              "[Application] ExitMethod [TEMISAPI] GetData"}
                   : std::vector<std::string>{};
    EXPECT_EQ(Entries(dir_ / "logs/app.csl"), expected) << level;
    std::filesystem::remove(dir_ / "logs/app.csl");
  }
}

// Reopened, the dispatcher's log files follow a file moved away: the next
// entries go to a new file at the path, not to the moved one.
TEST_F(DispatcherLogTest, ReopenFollowsAMovedLogFile) {
  const std::string moved = dir_ / "logs/err.csl.1";
  {
    TVarnelLog log;
    Start(log, 2, 0);
    log.Log("before", LogMessageType::kError, LogLevel::kError);
    // ReopenFiles makes the error logger's next entry go to a new file at the path; the moved file
    // keeps only what was written before.
    ASSERT_EQ(std::rename((dir_ / "logs/err.csl").c_str(), moved.c_str()), 0);
    log.ReopenLogFiles();
    log.Log("after", LogMessageType::kError, LogLevel::kError);
  }
  EXPECT_EQ(Entries(moved), std::vector<std::string>{"[Errors] Exception M.05 before = ''"});
  EXPECT_EQ(Entries(dir_ / "logs/err.csl"),
            std::vector<std::string>{"[Errors] Exception M.05 after = ''"});
}

TEST_F(DispatcherLogTest, DestinationsNamingOneFileShareIt) {
  {
    TVarnelLog log;
    WriteSettings("[Logging]\nLevel=4\n");
    const std::string file = dir_ / "logs/service.txt";
    // As the data service starts it: one file for all three destinations.
    StartProgramLog(log, "OrvaDataService.exe", file, LogTransport::kForceTcp);
    for (int i = 0; i < 50; ++i) {
      log.Log("e" + std::to_string(i), LogMessageType::kError, LogLevel::kError);
      log.Log("i" + std::to_string(i), LogMessageType::kInformation, LogLevel::kDetail);
    }
  }
  const std::vector<std::string> entries = Entries(dir_ / "logs/service.csl");
  ASSERT_EQ(entries.size(), 100u);
  EXPECT_EQ(entries[0], "[Errors] Exception M.05 e0 = ''");
  EXPECT_EQ(entries[99], "[Application] Info M.01 i49");
}

// Side work of the process's env outlives the program's log (which is
// destroyed as main returns): what it lets out after the log has gone is
// written to standard error, never into the destroyed log.
TEST_F(VarnelLogTest, SideWorkEndingAfterTheProgramsLogHasGoneWritesToStandardError) {
  // The log is held on the heap so it can be destroyed while the side work is still waiting.
  auto log = std::make_unique<TVarnelLog>();
  WriteSettings("[Logging]\nLevel=4\n");
  StartProgramLog(*log, "OrvaDataService.exe", dir_ / "logs/service.txt",
                  LogTransport::kAsConfigured);
  std::promise<void> log_gone;
  std::promise<void> told;
  const platform::TaskErrorHandler log_as = platform::Env::Default().LogAs("The late side work");
  ::testing::internal::CaptureStderr();
  // The task throws only after the log is gone. StartProgramLog registered the log with the env,
  // and the destructor's ClearLog removed it again, so the handler's line is expected on standard
  // error.
  platform::Env::Default().RunAside(
      [gone = log_gone.get_future().share()] {
        gone.wait();
        throw std::runtime_error("it ended after the log");
      },
      [&](const std::string& what) {
        log_as(what);
        told.set_value();
      });
  log.reset();
  log_gone.set_value();
  // Waiting until the handler has run ensures standard error is read only after the line has been
  // written.
  told.get_future().wait();
  EXPECT_NE(
      ::testing::internal::GetCapturedStderr().find("The late side work: it ended after the log"),
      std::string::npos);
}

}  // namespace
}  // namespace orva::common
