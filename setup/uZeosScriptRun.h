// The script runner: a SQL script file split into batches at "GO" lines,
// each batch checked against the database and sent, with a script log and
// progress on the terminal. Used by DoSQL.
#ifndef ORVA_SETUP_UZEOSSCRIPTRUN_H_
#define ORVA_SETUP_UZEOSSCRIPTRUN_H_

#include <string>
#include <string_view>
#include <vector>

#include "data/connection.h"
#include "platform/vocabulary/exception.h"
#include "setup/script_progress.h"

namespace orva::setup {

// A script file that cannot be read or a script log that cannot be written.
class EScriptFileError : public platform::Exception {
 public:
  using platform::Exception::Exception;
  std::string ClassName() const override { return "EScriptFileError"; }
};

// The lines of a script file, one CR at the end of each dropped. A file that
// starts with a UTF-8 byte-order mark loses it and is read as UTF-8 into
// ANSI text. Raises EScriptFileError when the file cannot be read, and when
// a line of a UTF-8 file holds a character the ANSI code page lacks (naming
// the line and the character).
std::vector<std::string> ReadScriptLines(const std::string& path);

// True when a server error on a batch means "already done": a statement
// fragment of the batch and a message fragment of the error form one of the
// tolerated pairs (both compared in lower case).
bool IsToleratedError(std::string_view batch, std::string_view message);

// One batch being collected, with its label (the first "--" comment).
class ScriptBatch {
 public:
  // Adds a script line; true when the line ends the batch. Lines holding
  // "--" are comments (never sent; the first gives the label); a line whose
  // first word is "GO" (after leading blanks, GO then the line end, a blank,
  // a tab or "--") ends the batch and adds what follows its first "GO"; other
  // lines are added unless blank.
  bool AddLine(const std::string& line);
  // The lines joined by CR LF, as script files and the library's own
  // statements are.
  std::string Text() const;
  // True when no line holds more than blanks.
  bool Blank() const;
  const std::string& Label() const { return label_; }
  void Clear();

 private:
  std::vector<std::string> lines_;
  std::string label_;
};

// One run of a script on the session's connection.
class TZeosScriptDlg {
 public:
  // Preconditions: connection and progress outlive this object. An empty
  // log_path keeps no script log.
  TZeosScriptDlg(data::Connection& connection, std::string script_path, std::string log_path,
                 bool screen_messages, ScriptProgress& progress);

  // Runs the whole script; true when no untolerated error stopped it.
  // Raises when the script cannot be read or the log cannot be written, and
  // when an existence check fails.
  bool RunScript();
  // Adds a line to the current batch; true when the line ends it.
  bool AddScriptLine(const std::string& line) { return batch_.AddLine(line); }
  // Checks and sends the current batch, then empties it; false on an
  // untolerated server error.
  bool RunBatch();
  // True when the current batch should be sent: it creates nothing that
  // exists and drops nothing that is missing.
  bool CheckBatch();
  // Appends a line to the script log (nothing without a log path). The log is
  // opened as a private file (no link followed, created mode 0600); raises
  // EScriptFileError naming the log and the reason when it cannot be.
  void WriteScriptLog(const std::string& text);

 private:
  data::Connection& connection_;
  std::string script_path_;
  std::string log_path_;
  bool screen_messages_;
  ScriptProgress& progress_;
  ScriptBatch batch_;
};

// Runs one script file with its progress on stderr and a header naming the
// file; true when the run ended without an untolerated error. Raises as
// RunScript does.
bool RunScriptFile(data::Connection& connection, const std::string& script_path,
                   const std::string& log_path, bool screen_messages);

}  // namespace orva::setup

#endif  // ORVA_SETUP_UZEOSSCRIPTRUN_H_
