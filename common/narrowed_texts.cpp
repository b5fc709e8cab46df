/*
 * Converts wide text to ANSI and treats a value as narrowed when converting it back does not give
 * the original. Narrowed values are counted in total and per named column, then reported in one
 * log entry.
 */
#include "common/narrowed_texts.h"

#include "common/uVrLogging.h"
#include "platform/text/ansi.h"

namespace orva::common {

bool FitsCodePage(std::u16string_view wide) {
  return platform::AnsiToWide(platform::WideToAnsi(wide)) == wide;
}

std::string NarrowedTexts::ToAnsi(std::u16string_view wide, std::string_view column) {
  std::string ansi = platform::WideToAnsi(wide);
  if (platform::AnsiToWide(ansi) != wide) Count(column);
  return ansi;
}

void NarrowedTexts::Count(std::string_view column) {
  ++changed_;
  // Unnamed values count only in the total, so the total can exceed the sum of the columns.
  if (column.empty()) return;
  // A linear search keeps the columns in order of first change.
  for (auto& [name, count] : columns_) {
    if (name == column) {
      ++count;
      return;
    }
  }
  columns_.emplace_back(std::string(column), 1);
}

void NarrowedTexts::LogCount() const {
  if (changed_ == 0) return;
  std::string detail = std::to_string(changed_);
  for (size_t i = 0; i < columns_.size(); ++i) {
    // A total of 3 with two columns gives "3 (column Name: 2, column City: 1)".
    detail += i == 0 ? " (" : ", ";
    detail += "column " + columns_[i].first + ": " + std::to_string(columns_[i].second);
  }
  if (!columns_.empty()) detail += ")";
  VarnelLog().Error("Values changed to fit the ANSI code page", detail);
}

void NarrowedTexts::Reset() {
  columns_.clear();
  changed_ = 0;
}

}  // namespace orva::common
