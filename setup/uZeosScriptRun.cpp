#include "setup/uZeosScriptRun.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "common/vrStringFuncs.h"
#include "data/driver.h"
#include "data/params.h"
#include "platform/os/folders.h"
#include "platform/os/private_file.h"
#include "platform/text/ansi.h"
#include "setup/VrZeosUtilities.h"
#include "setup/text_helpers.h"
#include "setup/uBriskCSLogging.h"

namespace orva::setup {

namespace {

constexpr std::string_view kSeparator = "GO";

// The runner's traces go to the log's logger without a category.
TCodeSiteLogger& Trace() {
  return DMCSBrisk().CodeSite();
}

struct ToleratedPair {
  std::string_view statement;
  std::string_view message;
};

// Tried in this order; the first whose fragments both occur wins.
constexpr ToleratedPair kToleratedPairs[] = {
    {"create table", "there is already an "},
    {"create index", "there is already an index"},
    {"add primary key", "already has a primary key"},
    {"create procedure", "there is already an"},
    {"create trigger", "there is already an"},
    {"alter table", "is specified more than once"},
    {"drop index", "does not exist"},
    {"drop trigger", "trigger not found"},
    {"drop constraint", "does not exist"},
    {"add constraint", "already has"},
};

// One existence test of CheckBatch.
struct BatchCheck {
  std::string_view keyword;
  bool (*exists)(data::Connection&, std::string_view);
  bool skip_when_exists;  // false: skip when missing
  std::string_view kind;
};

constexpr BatchCheck kBatchChecks[] = {
    {"CREATE TABLE", SQLTableExists, true, "Table"},
    {"CREATE PROCEDURE", SQLProcedureExists, true, "Procedure"},
    {"DROP TABLE", SQLTableExists, false, "Table"},
    {"DROP PROCEDURE", SQLProcedureExists, false, "Procedure"},
    {"CREATE INDEX", SQLIndexExists, true, "Index"},
    {"CREATE TRIGGER", SQLTriggerExists, true, "Trigger"},
};

// A line whose first word is GO: after any leading blanks, "GO" followed by
// the line end, a blank, a tab or "--". GOOD, GOAL or GOTO start text.
bool BeginsWithSeparator(const std::string& line) {
  const std::string t = common::Trim(line);
  if (t.rfind(kSeparator, 0) != 0) return false;
  const std::string_view rest = std::string_view(t).substr(kSeparator.size());
  return rest.empty() || rest[0] == ' ' || rest[0] == '\t' || rest.starts_with("--");
}

std::string Stamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%d/%m/%Y %H:%M", &local);
  return buf;
}

// The first word; a batch's line breaks and tabs end a name as well, so the
// next line never becomes part of it.
std::string FirstWordOf(std::string_view s) {
  std::string word = FirstWord(s);
  word.resize(std::min(word.size(), word.find_first_of("\t\r\n")));
  return word;
}

// The name after a keyword: the first word from the character after the
// keyword and one blank, in the text from the keyword's first capitalised
// occurrence (the whole text when it occurs only in another case). A name
// on the next line (the keyword at a line end) is found across the break.
std::string NameAfter(const std::string& s, std::string_view keyword) {
  size_t at = s.find(keyword);
  std::string_view t = s;
  if (at != std::string::npos) t = t.substr(at);
  const size_t start = keyword.size() + 1;
  if (t.size() <= start) return {};
  t.remove_prefix(start);
  t.remove_prefix(std::min(t.size(), t.find_first_not_of(" \t\r\n")));
  return FirstWordOf(t);
}

}  // namespace

std::vector<std::string> ReadScriptLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EScriptFileError("Cannot read the script file " + path);
  std::vector<std::string> lines;
  std::string line;
  bool utf8 = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (lines.empty() && line.rfind("\xEF\xBB\xBF", 0) == 0) {
      line.erase(0, 3);
      utf8 = true;
    }
    if (!utf8) {
      lines.push_back(std::move(line));
      continue;
    }
    // Statements travel as ANSI text; a file marked as UTF-8 is converted,
    // and a character the code page lacks stops the run rather than
    // reaching the database as "?".
    std::string ansi;
    char32_t unmapped = 0;
    if (!platform::Utf8ToAnsiExact(line, ansi, &unmapped)) {
      throw EScriptFileError("Line " + std::to_string(lines.size() + 1) + " of the script file " +
                             path + " holds " + platform::UnmappedText(unmapped) +
                             ", which the ANSI code page cannot hold");
    }
    lines.push_back(std::move(ansi));
  }
  if (in.bad()) throw EScriptFileError("Cannot read the script file " + path);
  return lines;
}

bool IsToleratedError(std::string_view batch, std::string_view message) {
  const std::string b = platform::AnsiLower(batch);
  const std::string m = platform::AnsiLower(message);
  for (const ToleratedPair& pair : kToleratedPairs) {
    if (b.find(pair.statement) != std::string::npos && m.find(pair.message) != std::string::npos) {
      return true;
    }
  }
  return false;
}

bool ScriptBatch::AddLine(const std::string& line) {
  size_t comment = line.find("--");
  if (comment != std::string::npos) {
    if (label_.empty()) label_ = common::Trim(std::string_view(line).substr(comment + 2));
    return false;
  }
  if (BeginsWithSeparator(line)) {
    lines_.push_back(ReplaceFirstStr(line, kSeparator, ""));
    return true;
  }
  if (!common::Trim(line).empty()) lines_.push_back(line);
  return false;
}

std::string ScriptBatch::Text() const {
  return JoinSqlLines(lines_);
}

bool ScriptBatch::Blank() const {
  for (const std::string& l : lines_) {
    if (!common::Trim(l).empty()) return false;
  }
  return true;
}

void ScriptBatch::Clear() {
  lines_.clear();
  label_.clear();
}

TZeosScriptDlg::TZeosScriptDlg(data::Connection& connection, std::string script_path,
                               std::string log_path, bool screen_messages, ScriptProgress& progress)
    : connection_(connection),
      script_path_(std::move(script_path)),
      log_path_(std::move(log_path)),
      screen_messages_(screen_messages),
      progress_(progress) {}

void TZeosScriptDlg::WriteScriptLog(const std::string& text) {
  if (log_path_.empty()) return;
  // Batches may carry logins: the log is private to its owner.
  try {
    platform::WritePrivateFile(log_path_, text + "\n", platform::PrivateOpen::kAppend);
  } catch (const platform::EPrivateFileError& e) {
    throw EScriptFileError(std::string("Cannot write the script log: ") + e.what());
  }
}

bool TZeosScriptDlg::CheckBatch() {
  const std::string text = batch_.Text();
  if (text.empty()) return true;
  const std::string s = common::Trim(common::ReplaceAllStr(text, "  ", " "));
  bool send = true;
  for (const BatchCheck& check : kBatchChecks) {
    if (PosNoCase(check.keyword, s) == 0) continue;
    const std::string name = NameAfter(s, check.keyword);
    const bool exists = check.exists(connection_, name);
    if (exists == check.skip_when_exists) {
      WriteScriptLog(std::string(check.kind) + " " + name +
                     (exists ? " already exists, query not run" : " doesn't exist, query not run"));
      send = false;
    }
  }
  return send;
}

bool TZeosScriptDlg::RunBatch() {
  struct ClearAfter {
    ScriptBatch& batch;
    ~ClearAfter() { batch.Clear(); }
  } clear_after{batch_};

  const std::string text = batch_.Text();
  Trace().SendValue("Query is", text);
  WriteScriptLog(Stamp() + ": Running query:");
  WriteScriptLog(text);
  progress_.Step(batch_.Label());

  // Two separator lines in a row leave a batch of blanks: nothing to send.
  if (batch_.Blank() || !CheckBatch()) return true;
  try {
    data::Params none;
    connection_.Prepare(data::ParsedSql{text, {}})->Execute(none, connection_.CommandTimeout());
    return true;
  } catch (const std::exception& e) {
    if (IsToleratedError(text, e.what())) {
      WriteScriptLog("object already exists, query not run");
      return true;
    }
    const std::string message = std::string("Error in script ") + e.what();
    if (screen_messages_) std::fprintf(stderr, "%s\n", message.c_str());
    WriteScriptLog(message);
    return false;
  }
}

bool TZeosScriptDlg::RunScript() {
  WriteScriptLog(Stamp() + ": Running script");

  bool result = true;
  try {
    const std::vector<std::string> lines = ReadScriptLines(script_path_);

    // First pass: the separator count for the trace, the batch count for the bar.
    int separators = 0;
    int batches = 0;
    ScriptBatch counter;
    for (const std::string& line : lines) {
      Trace().SendMsg("Line " + std::to_string(separators) + " = " + line);
      if (BeginsWithSeparator(line)) ++separators;
      if (counter.AddLine(line)) {
        ++batches;
        counter.Clear();
      }
    }
    if (!counter.Blank()) ++batches;
    Trace().SendValue("Statement count is :", std::to_string(separators));
    progress_.SetTotal(batches);

    for (const std::string& line : lines) {
      if (AddScriptLine(line)) {
        result = RunBatch();
        Trace().SendValue("Result", result ? "True" : "False");
        if (!result) break;
      }
    }
    // Statements after the last separator form a batch of their own.
    if (result && !batch_.Blank()) {
      result = RunBatch();
      Trace().SendValue("Result", result ? "True" : "False");
    }
  } catch (const std::exception& e) {
    // An unreadable script, a failed check or an unwritable log ends the
    // run; the log says so if it can.
    progress_.End();
    try {
      WriteScriptLog(std::string("Error in script ") + e.what());
      WriteScriptLog("Script abandoned -  errors in script");
    } catch (const std::exception&) {
    }
    throw;
  }
  batch_.Clear();
  progress_.End();

  if (result) {
    if (screen_messages_) std::fprintf(stderr, "Script run successfully\n");
    WriteScriptLog("Script run successfully");
  } else {
    WriteScriptLog("Script abandoned -  errors in script");
  }
  return result;
}

bool RunScriptFile(data::Connection& connection, const std::string& script_path,
                   const std::string& log_path, bool screen_messages) {
  Trace().SendMsg("SQLScript = " + script_path);
  Trace().SendMsg("Logfile = " + log_path);
  Trace().SendValue("ScreenMessage", screen_messages ? "True" : "False");
  ScriptProgress progress = ScriptProgress::ForStderr();
  progress.Begin("Running script : " + platform::ExtractFileName(script_path));
  TZeosScriptDlg dlg(connection, script_path, log_path, screen_messages, progress);
  return dlg.RunScript();
}

}  // namespace orva::setup
