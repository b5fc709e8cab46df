#include "setup/script_progress.h"

#include <unistd.h>

#include <algorithm>

namespace orva::setup {

namespace {
constexpr int kBarWidth = 30;
}  // namespace

ScriptProgress ScriptProgress::ForStderr() {
  return ScriptProgress(stderr, isatty(fileno(stderr)) == 1);
}

void ScriptProgress::Begin(const std::string& caption) {
  std::fprintf(out_, "%s\n", caption.c_str());
  std::fflush(out_);
}

void ScriptProgress::SetTotal(int parts) {
  total_ = std::max(parts, 0);
  position_ = 0;
}

std::string ScriptProgress::BarText(const std::string& label) const {
  // A run can step past a total that undercounted; the bar then stays full.
  int filled = total_ > 0 ? std::min(position_, total_) * kBarWidth / total_ : 0;
  std::string bar = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "] " +
                    std::to_string(position_) + "/" + std::to_string(total_);
  if (!label.empty()) bar += " " + label;
  return bar;
}

void ScriptProgress::Step(const std::string& label) {
  ++position_;
  const std::string bar = BarText(label);
  if (terminal_) {
    // Back to the line start, draw, clear what a longer label left behind.
    std::fprintf(out_, "\r%s\x1b[K", bar.c_str());
    drawn_ = true;
  } else {
    std::fprintf(out_, "%s\n", bar.c_str());
  }
  std::fflush(out_);
}

void ScriptProgress::End() {
  if (terminal_ && drawn_) std::fputc('\n', out_);
  drawn_ = false;
  std::fflush(out_);
}

}  // namespace orva::setup
