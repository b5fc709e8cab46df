/*
 * Exercises the script runner at four levels: ScriptBatch splitting lines into batches,
 * IsToleratedError matching statement and message pairs, TZeosScriptDlg::CheckBatch querying a
 * RecordingConnection for existing objects, and whole RunScript runs judged by the statements
 * sent, the progress printed and the script log written. The first three are parameterised tables
 * of cases. RunScriptTest writes each script into its own folder and catches progress in a
 * temporary file. A last case draws ScriptProgress as on a terminal.
 */
#include "setup/uZeosScriptRun.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "data/recording_connection_for_tests.h"
#include "setup/setup_db_for_tests.h"

namespace orva::setup {
namespace {

using Answer = data::testing::StatementAnswer;
using data::testing::RecordingConnection;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// ---- Splitting ----

struct SplitCase {
  const char* what;
  std::vector<std::string> lines;
  bool ends;  // the last line ends the batch
  // The expected Text() after all lines are added: kept lines joined by CR LF.
  std::string text;
  // The expected Label(): the text of the first "--" comment, without the dashes and the blank
  // after them.
  std::string label;
};

class AddScriptLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(AddScriptLineTest, SplitsAsTheRunnerReadsIt) {
  const SplitCase& c = GetParam();
  ScriptBatch batch;
  bool ends = false;
  // Only the result of the last AddLine is kept, so a case checks whether its final line ends the
  // batch.
  for (const std::string& line : c.lines) ends = batch.AddLine(line);
  EXPECT_EQ(ends, c.ends);
  EXPECT_EQ(batch.Text(), c.text);
  EXPECT_EQ(batch.Label(), c.label);
}

// A "GO" line adds what is left once its "GO" is taken out, even when that is empty or blanks.
// "SELECT 1" then "GO" gives the lines "SELECT 1" and "", joined as "SELECT 1\r\n". "  GO  " keeps
// its two blanks on each side, giving four. A "--" anywhere turns even a GO line into a comment.
INSTANTIATE_TEST_SUITE_P(
    Lines, AddScriptLineTest,
    ::testing::Values(
        SplitCase{"plain lines gather with CR LF",
                  {"SELECT 1", "FROM t"},
                  false,
                  "SELECT 1\r\nFROM t",
                  ""},
        SplitCase{"blank lines are dropped", {"SELECT 1", "   ", ""}, false, "SELECT 1", ""},
        SplitCase{"a separator ends the batch", {"SELECT 1", "GO"}, true, "SELECT 1\r\n", ""},
        SplitCase{"indented separator keeps its blanks", {"  GO  "}, true, "    ", ""},
        SplitCase{"a separator followed by a tab", {"GO\tnext"}, true, "\tnext", ""},
        SplitCase{"GOTO is text", {"GOTO done"}, false, "GOTO done", ""},
        SplitCase{"a string line starting GOOD is text",
                  {"INSERT INTO t VALUES ('best wishes", "GOOD luck')"},
                  false,
                  "INSERT INTO t VALUES ('best wishes\r\nGOOD luck')",
                  ""},
        SplitCase{"GOAL and GOVERNOR are text",
                  {"UPDATE t SET a = 1 WHERE b IN (", "  GOAL,", "GOVERNOR)"},
                  false,
                  "UPDATE t SET a = 1 WHERE b IN (\r\n  GOAL,\r\nGOVERNOR)",
                  ""},
        SplitCase{"a bare GO; is text", {"GO;"}, false, "GO;", ""},
        SplitCase{"go in lower case is text", {"go"}, false, "go", ""},
        SplitCase{"a comment line is never sent", {"SELECT 1 -- count"}, false, "", "count"},
        SplitCase{"the first comment names the batch",
                  {"-- Patients table", "CREATE TABLE p (a int)", "-- second"},
                  false,
                  "CREATE TABLE p (a int)",
                  "Patients table"},
        SplitCase{"a commented separator does not split",
                  {"SELECT 1", "GO -- end"},
                  false,
                  "SELECT 1",
                  "end"},
        SplitCase{
            "GO--label is a comment as well", {"SELECT 1", "GO--end"}, false, "SELECT 1", "end"}),
    [](const auto& info) { return testing::CaseName(info.param.what); });

// ---- Tolerated errors ----

struct ToleratedCase {
  const char* batch;
  const char* message;
  // Whether IsToleratedError should accept the pair.
  bool tolerated;
};

class ToleratedPairTest : public ::testing::TestWithParam<ToleratedCase> {};

TEST_P(ToleratedPairTest, MatchesStatementAndMessageFragments) {
  EXPECT_EQ(IsToleratedError(GetParam().batch, GetParam().message), GetParam().tolerated);
}

// The statement matters as much as the message: the CREATE VIEW case carries the same "already an
// object" message as the procedure case but is not tolerated.
INSTANTIATE_TEST_SUITE_P(
    Pairs, ToleratedPairTest,
    ::testing::Values(
        ToleratedCase{"CREATE TABLE T (a int)",
                      "There is already an object named 'T' in the database.", true},
        // The create table pair needs the blank after "an".
        ToleratedCase{"CREATE TABLE T (a int)", "there is already an", false},
        ToleratedCase{"create index IX on T(a)",
                      "There is already an index on table 'T' named 'IX'.", true},
        ToleratedCase{"ALTER TABLE T ADD PRIMARY KEY (a)",
                      "Table 'T' already has a primary key defined on it.", true},
        ToleratedCase{"CREATE PROCEDURE P AS SELECT 1", "There is already an object named 'P'",
                      true},
        ToleratedCase{"CREATE TRIGGER TR ON T FOR INSERT AS SELECT 1",
                      "There is already an object named 'TR'", true},
        ToleratedCase{"ALTER TABLE X ADD Y INT",
                      "Column name 'Y' in table 'X' is specified more than once.", true},
        ToleratedCase{"DROP INDEX T.IX", "Cannot drop the index 'T.IX', because it does not exist",
                      true},
        ToleratedCase{"DROP TRIGGER TR", "Trigger not found", true},
        ToleratedCase{"ALTER TABLE T DROP CONSTRAINT C", "'C' does not exist", true},
        ToleratedCase{"ALTER TABLE T ADD CONSTRAINT C UNIQUE (a)", "Table already has ...", true},
        // No pair covers these.
        ToleratedCase{"DROP TABLE T", "Cannot drop the table 'T', because it does not exist",
                      false},
        ToleratedCase{"INSERT INTO T VALUES (1)", "Violation of PRIMARY KEY constraint", false},
        ToleratedCase{"CREATE VIEW V AS SELECT 1", "There is already an object named 'V'", false}));

// ---- Checks against the database ----

// Answers the existence queries: 1 for the objects in `existing`, each given
// as "<type>:<name>" ("U:Patients", "I:IX_A", "DB:Reports").
RecordingConnection::Responder ExistingObjects(std::set<std::string> existing) {
  // The set is captured by value, so the responder keeps its own copy for the life of the
  // connection.
  return [existing](const std::string& sql) {
    Answer a;
    // Stays 0 unless one listed object matches, so every other query reads as "does not exist".
    long n = 0;
    for (const std::string& obj : existing) {
      // Each entry is split at its first ':'. "I:IX_A" gives type "I" and name "IX_A".
      const std::string type = obj.substr(0, obj.find(':'));
      const std::string name = obj.substr(obj.find(':') + 1);
      // A query names an object only through the literal text "name = '<name>'", so a query worded
      // any other way never matches.
      const bool named = sql.find("name = '" + name + "'") != std::string::npos;
      // Index queries are recognised by their use of sysindexes rather than by an xtype test.
      // Every other type, "TR" for triggers among them, must appear as xtype = '<type>'.
      const bool typed = type == "I" ? sql.find("sysindexes") != std::string::npos
                                     : sql.find("xtype = '" + type + "'") != std::string::npos;
      if (named && typed) n = 1;
    }
    // One row holding one int64 count, 1 or 0.
    a.rows = {{Variant(static_cast<int64_t>(n))}};
    return a;
  };
}

struct CheckCase {
  const char* what;
  std::vector<std::string> lines;
  std::set<std::string> existing;
  bool send;
  std::vector<std::string> log;
};

class CheckBatchTest : public ::testing::TestWithParam<CheckCase> {
 protected:
  // One log file shared by all cases, removed in SetUp, so each case reads only the lines its own
  // CheckBatch wrote.
  std::string log_path_ = testing::TestFolder() + "/check.log";
  void SetUp() override { std::remove(log_path_.c_str()); }
};

TEST_P(CheckBatchTest, SkipsWhatIsAlreadyDone) {
  const CheckCase& c = GetParam();
  RecordingConnection db(ExistingObjects(c.existing));
  // Progress goes to a temporary file so nothing reaches the terminal.
  std::FILE* sink = std::tmpfile();
  ScriptProgress progress(sink, false);
  // The script path is never read here, since lines are fed straight to the batch.
  TZeosScriptDlg dlg(db, "unused.sql", log_path_, false, progress);
  for (const std::string& line : c.lines) dlg.AddScriptLine(line);
  // CheckBatch alone is called, so the batch is judged but never sent. Only existence queries
  // reach the connection.
  EXPECT_EQ(dlg.CheckBatch(), c.send);
  std::vector<std::string> log;
  std::string text = testing::ReadFile(log_path_);
  // Splits the log at each '\n'. Text after the last newline is not collected.
  for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
    log.push_back(text.substr(at, nl - at));
  }
  EXPECT_THAT(log, ElementsAreArray(c.log));
  std::fclose(sink);
}

// A check that blocks the batch does not stop the other checks. In the "every test runs" case,
// both skip lines are logged, the create check before the drop check, though the script lists the
// DROP first.
INSTANTIATE_TEST_SUITE_P(
    Batches, CheckBatchTest,
    ::testing::Values(
        CheckCase{"existing table",
                  {"CREATE TABLE Patients (", "ID int)"},
                  {"U:Patients"},
                  false,
                  {"Table Patients already exists, query not run"}},
        CheckCase{"new table", {"CREATE TABLE Patients (ID int)"}, {}, true, {}},
        CheckCase{"name before a bracket",
                  {"CREATE TABLE Patients(ID int)"},
                  {"U:Patients"},
                  false,
                  {"Table Patients already exists, query not run"}},
        CheckCase{"double blanks fold",
                  {"CREATE  TABLE  Patients (ID int)"},
                  {"U:Patients"},
                  false,
                  {"Table Patients already exists, query not run"}},
        CheckCase{"name on the line after the keyword",
                  {"CREATE TABLE", "Staff (ID int)"},
                  {"U:Staff"},
                  false,
                  {"Table Staff already exists, query not run"}},
        CheckCase{"name indented on the next line",
                  {"DROP PROCEDURE ", "    GetList"},
                  {},
                  false,
                  {"Procedure GetList doesn't exist, query not run"}},
        CheckCase{"keyword in lower case",
                  {"create table patients (id int)"},
                  {"U:patients"},
                  false,
                  {"Table patients already exists, query not run"}},
        CheckCase{"missing procedure is not dropped",
                  {"DROP PROCEDURE GetList"},
                  {},
                  false,
                  {"Procedure GetList doesn't exist, query not run"}},
        CheckCase{
            "existing procedure is dropped", {"DROP PROCEDURE GetList"}, {"P:GetList"}, true, {}},
        CheckCase{"one-letter name at the end", {"DROP TABLE X"}, {"U:X"}, true, {}},
        CheckCase{"existing index",
                  {"CREATE INDEX IX_A ON T (A)"},
                  {"I:IX_A"},
                  false,
                  {"Index IX_A already exists, query not run"}},
        CheckCase{"existing trigger",
                  {"CREATE TRIGGER TR_A ON T FOR INSERT AS SELECT 1"},
                  {"TR:TR_A"},
                  false,
                  {"Trigger TR_A already exists, query not run"}},
        CheckCase{
            "every test runs, in order",
            {"DROP TABLE Old", "CREATE TABLE New (a int)"},
            {"U:New"},
            false,
            {"Table New already exists, query not run", "Table Old doesn't exist, query not run"}},
        CheckCase{"plain statements pass", {"INSERT INTO T VALUES (1)"}, {}, true, {}}),
    [](const auto& info) { return testing::CaseName(info.param.what); });

// ---- Whole runs ----

class RunScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    // The static counter gives each test a folder of its own (run0, run1, ...), so no script or
    // log carries over between tests.
    dir_ = testing::TestFolder() + "/run" + std::to_string(n++);
    std::filesystem::create_directories(dir_);
    script_ = dir_ + "/install.sql";
    log_ = dir_ + "/install.log";
    sink_ = std::tmpfile();
  }
  void TearDown() override { std::fclose(sink_); }

  // Writes the script, then runs it with screen messages off and a progress that is not a
  // terminal, so each step prints as a line of its own.
  bool Run(RecordingConnection& db, const std::string& script, const std::string& log_path) {
    testing::WriteFile(script_, script);
    ScriptProgress progress(sink_, false);
    TZeosScriptDlg dlg(db, script_, log_path, false, progress);
    return dlg.RunScript();
  }
  std::string Progress() {
    // Flushes and rewinds so everything progress wrote can be read back from the start.
    std::fflush(sink_);
    std::rewind(sink_);
    std::string out;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, sink_)) > 0) out.append(buf, n);
    return out;
  }
  // The log without the time stamps of its "Running" lines.
  std::vector<std::string> LogLines() {
    std::vector<std::string> out;
    std::string text = testing::ReadFile(log_);
    for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
      std::string line = text.substr(at, nl - at);
      // A line longer than 18 characters with '/' at index 2 and ':' at index 16 has its first 16
      // characters replaced by "<stamp>". The text from that colon on stays, so lines compare
      // without the time.
      if (line.size() > 18 && line[2] == '/' && line[16] == ':') line = "<stamp>" + line.substr(16);
      out.push_back(line);
    }
    return out;
  }

  std::string dir_, script_, log_;
  std::FILE* sink_ = nullptr;
};

TEST_F(RunScriptTest, SendsEachBatchOnceWithTheTrailingOneAndWithoutBlankOnes) {
  RecordingConnection db(ExistingObjects({}));
  // The byte-order mark must be dropped so the first line still reads as the "Version table"
  // comment. The second "GO" forms a batch holding one empty line. That batch is logged but never
  // sent, though it still counts as a step. The last batch has no closing GO and is still sent,
  // without a trailing CR LF.
  const std::string script =
      "\xEF\xBB\xBF-- Version table\r\n"
      "CREATE TABLE Version (v int)\r\n"
      "GO\r\n"
      "GO\r\n"
      "INSERT INTO Version VALUES (1)\r\n"
      "GO -- not a separator\r\n"
      "INSERT INTO Version VALUES (2)\r\n"
      "GO\r\n"
      "UPDATE Version SET v = 3\r\n";
  EXPECT_TRUE(Run(db, script, log_));
  std::vector<std::string> sent;
  for (const std::string& s : db.Statements()) {
    // Existence queries mention sysobjects and are left out, leaving only the batches themselves.
    if (s.find("sysobjects") == std::string::npos) sent.push_back(s);
  }
  EXPECT_THAT(sent,
              ElementsAre("CREATE TABLE Version (v int)\r\n",
                          "INSERT INTO Version VALUES (1)\r\nINSERT INTO Version VALUES (2)\r\n",
                          "UPDATE Version SET v = 3"));
  // Four batches on a bar 30 wide: step 1 fills 30*1/4 = 7.5, drawn as 7; step 2 gives 15, step 3
  // gives 22.5 drawn as 22, step 4 gives 30. A step shows the batch label when there is one.
  EXPECT_EQ(Progress(),
            "[#######.......................] 1/4 Version table\n"
            "[###############...............] 2/4\n"
            "[######################........] 3/4 not a separator\n"
            "[##############################] 4/4\n");
  // Batches are logged with the script's own line ends.
  EXPECT_THAT(LogLines(), ElementsAre("<stamp>: Running script",
                                      "<stamp>: Running query:", "CREATE TABLE Version (v int)\r",
                                      "", "<stamp>: Running query:", "",
                                      "<stamp>: Running query:", "INSERT INTO Version VALUES (1)\r",
                                      "INSERT INTO Version VALUES (2)\r", "",
                                      "<stamp>: Running query:", "UPDATE Version SET v = 3",
                                      "Script run successfully"));
}

TEST_F(RunScriptTest, AScriptMarkedAsUtf8ReachesTheServerAsAnsi) {
  RecordingConnection db;
  // After the mark, the two UTF-8 bytes of é become the single ANSI byte 0xE9. The lines end in LF
  // only, yet the batch is sent ending CR LF, added by the empty remainder of its GO line.
  EXPECT_TRUE(Run(db, "\xEF\xBB\xBFINSERT INTO T VALUES ('caf\xC3\xA9')\nGO\n", ""));
  EXPECT_THAT(db.Statements(), ElementsAre("INSERT INTO T VALUES ('caf\xE9')\r\n"));
  // Unmarked bytes pass as they are.
  RecordingConnection plain;
  // Without the mark, the same byte 0xE9 is taken as ANSI text and passes unchanged.
  EXPECT_TRUE(Run(plain, "INSERT INTO T VALUES ('caf\xE9')\nGO\n", ""));
  EXPECT_THAT(plain.Statements(), ElementsAre("INSERT INTO T VALUES ('caf\xE9')\r\n"));
}

// Nothing of a script is sent when a line holds a character that the ANSI
// statements cannot carry; the error names the line.
TEST_F(RunScriptTest, ACharacterTheCodePageLacksFailsTheRunBeforeAnyBatch) {
  RecordingConnection db;
  const std::string script =
      "\xEF\xBB\xBF"
      "CREATE TABLE Towns (Name varchar(20))\r\nGO\r\n"
      "INSERT INTO Towns VALUES ('\xC5\x81\xC3\xB3"
      "d\xC5\xBA')\r\nGO\r\n";
  try {
    Run(db, script, log_);
    ADD_FAILURE() << "the run succeeded";
  } catch (const EScriptFileError& e) {
    EXPECT_EQ(std::string(e.what()), "Line 3 of the script file " + script_ +
                                         " holds U+0141, which the ANSI code page cannot hold");
  }
  // ReadScriptLines raises before any batch, so no statement at all reaches the connection.
  EXPECT_TRUE(db.Statements().empty());
  EXPECT_THAT(LogLines(), ElementsAre("<stamp>: Running script",
                                      "Error in script Line 3 of the script file " + script_ +
                                          " holds U+0141, which the ANSI code page cannot hold",
                                      "Script abandoned -  errors in script"));
  // Malformed UTF-8 would become "?" just the same.
  EXPECT_THROW(Run(db, "\xEF\xBB\xBFSELECT 1\nGO\nSELECT 'caf\xE9'\nGO\n", ""), EScriptFileError);
  EXPECT_TRUE(db.Statements().empty());
}

TEST_F(RunScriptTest, AnUntoleratedErrorEndsTheRunAndAToleratedOneDoesNot) {
  // Every existence check answers 0. The ALTER gets a message from a tolerated pair, and the
  // INSERT gets one from no pair.
  RecordingConnection db([](const std::string& sql) {
    Answer a;
    a.rows = {{Variant(int64_t{0})}};
    if (sql.find("ALTER TABLE") != std::string::npos) {
      a.error = "Column name 'Y' in table 'X' is specified more than once.";
    }
    if (sql.find("INSERT") != std::string::npos) a.error = "Violation of PRIMARY KEY constraint";
    return a;
  });
  // The tolerated ALTER error is logged as "object already exists, query not run" and the run goes
  // on. The INSERT error stops it, so the UPDATE is never sent.
  EXPECT_FALSE(Run(db,
                   "ALTER TABLE X ADD Y INT\nGO\nINSERT INTO X VALUES (1)\nGO\n"
                   "UPDATE X SET Y = 1\nGO\n",
                   log_));
  EXPECT_THAT(db.Statements(),
              ElementsAre("ALTER TABLE X ADD Y INT\r\n", "INSERT INTO X VALUES (1)\r\n"));
  auto log = LogLines();
  EXPECT_THAT(log, ::testing::Contains("object already exists, query not run"));
  ASSERT_GE(log.size(), 2u);
  // The error line comes just before the closing "abandoned" line.
  EXPECT_EQ(log[log.size() - 2], "Error in script Violation of PRIMARY KEY constraint");
  EXPECT_EQ(log.back(), "Script abandoned -  errors in script");
}

TEST_F(RunScriptTest, AScriptWithoutBatchesSucceedsWithAStillBar) {
  RecordingConnection db;
  // Only a comment and blank lines, so no batch is ever formed. The bar stays empty and prints
  // nothing, and the run still logs success.
  EXPECT_TRUE(Run(db, "-- nothing to do\n\n   \n", log_));
  EXPECT_TRUE(db.Statements().empty());
  EXPECT_EQ(Progress(), "");
  EXPECT_EQ(LogLines().back(), "Script run successfully");
}

TEST_F(RunScriptTest, WithoutALogPathNoLogIsWritten) {
  RecordingConnection db(ExistingObjects({}));
  EXPECT_TRUE(Run(db, "SELECT 1\nGO\n", ""));
  EXPECT_EQ(db.Statements().size(), 1u);
  std::vector<std::string> files;
  // With an empty log path, the folder holds only the script that Run wrote.
  for (const auto& e : std::filesystem::directory_iterator(dir_)) {
    files.push_back(e.path().filename().string());
  }
  EXPECT_THAT(files, ElementsAre("install.sql"));
}

TEST_F(RunScriptTest, AFailingCheckOrAnUnwritableLogFailsTheRun) {
  RecordingConnection failing([](const std::string&) {
    Answer a;
    a.error = "Invalid object name 'sysobjects'.";
    return a;
  });
  // The existence query's error propagates out of RunScript instead of counting as a batch error.
  // The log is still closed with the "abandoned" line.
  EXPECT_THROW(Run(failing, "CREATE TABLE T (a int)\nGO\n", log_), std::exception);
  EXPECT_EQ(LogLines().back(), "Script abandoned -  errors in script");

  RecordingConnection db;
  // The log is written before any batch, and the folder does not exist. The run raises
  // EScriptFileError with no statement sent.
  EXPECT_THROW(Run(db, "SELECT 1\nGO\n", dir_ + "/no/such/folder/x.log"), EScriptFileError);
  EXPECT_TRUE(db.Statements().empty());
}

// The log holds whole batches (logins among them): a link at its path is not
// followed, and a new log is readable by its owner only.
TEST_F(RunScriptTest, TheScriptLogIsAPrivateFile) {
  RecordingConnection db;
  const std::string target = dir_ + "/passwords.txt";
  testing::WriteFile(target, "keep");
  // The log path is made a symbolic link to another file, which must stay unchanged.
  std::filesystem::create_symlink(target, log_);
  try {
    Run(db, "CREATE LOGIN reports WITH PASSWORD = 'x'\nGO\n", log_);
    ADD_FAILURE() << "the run followed the link";
  } catch (const EScriptFileError& e) {
    EXPECT_THAT(e.what(), HasSubstr(log_));
    EXPECT_THAT(e.what(), HasSubstr("symbolic link"));
  }
  EXPECT_EQ(testing::ReadFile(target), "keep");
  EXPECT_TRUE(db.Statements().empty());

  std::filesystem::remove(log_);
  // With the link removed, a fresh log is created. The line inside the string that starts "GOOD"
  // does not split the batch.
  EXPECT_TRUE(Run(db, "INSERT INTO t VALUES ('best wishes\r\nGOOD luck')\r\nGO\r\n", log_));
  EXPECT_THAT(db.Statements(),
              ElementsAre("INSERT INTO t VALUES ('best wishes\r\nGOOD luck')\r\n"));
  // Only the permission bits are compared: owner read and write, the 0600 mode.
  EXPECT_EQ(std::filesystem::status(log_).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(ScriptProgressTest, OnATerminalTheBarIsRedrawnInPlace) {
  std::FILE* out = std::tmpfile();
  // As on a terminal: Begin prints its header on a line of its own. Each Step redraws the bar in
  // place, starting with CR and ending with ESC [K to clear the rest of the line. End adds the
  // final newline.
  ScriptProgress p(out, true);
  p.Begin("Running script : a.sql");
  p.SetTotal(2);
  p.Step("first");
  p.Step("");
  p.End();
  std::fflush(out);
  std::rewind(out);
  char buf[512] = {};
  std::string text(buf, std::fread(buf, 1, sizeof buf - 1, out));
  EXPECT_EQ(text,
            "Running script : a.sql\n"
            "\r[###############...............] 1/2 first\x1b[K"
            "\r[##############################] 2/2\x1b[K\n");
  std::fclose(out);
}

}  // namespace
}  // namespace orva::setup
