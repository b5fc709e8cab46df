// Progress of a script run on the terminal: a header line, then a bar of one
// part per batch with "k/n" and the batch label. On a terminal the bar is
// redrawn in place; elsewhere (a pipe, a file) each step is a line of its own.
// Writes only; never reads input.
#ifndef ORVA_SETUP_SCRIPT_PROGRESS_H_
#define ORVA_SETUP_SCRIPT_PROGRESS_H_

#include <cstdio>
#include <string>

namespace orva::setup {

class ScriptProgress {
 public:
  // Precondition: out stays open while this object lives.
  ScriptProgress(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}
  // On stderr, redrawn in place when stderr is a terminal.
  static ScriptProgress ForStderr();

  // "Running script : <file>" on a line of its own.
  void Begin(const std::string& caption);
  // The number of parts of the bar; 0 gives a bar that never moves.
  void SetTotal(int parts);
  // One more part done; label says what runs now.
  void Step(const std::string& label);
  // Ends the redrawn line.
  void End();

  int Position() const { return position_; }
  // The bar text of the current position (without line control).
  std::string BarText(const std::string& label) const;

 private:
  std::FILE* out_;
  bool terminal_;
  int total_ = 0;
  int position_ = 0;
  bool drawn_ = false;
};

}  // namespace orva::setup

#endif  // ORVA_SETUP_SCRIPT_PROGRESS_H_
