/*
 * Cuts UTF-16 values to a column width and chooses, for each text value, between a numbered wide
 * parameter and a narrowed, logged literal. Each instance also caches which columns keep wide
 * text.
 */
#include "emis/plugin/wide_texts.h"

#include "common/uVrLogging.h"
#include "data/unicode_columns.h"
#include "emis/plugin/sql_literals.h"
#include "platform/text/ansi.h"

namespace orva::emis::plugin {

std::u16string CutWideText(std::u16string_view value, int32_t width) {
  // A width of zero or below means no limit, so the whole value is kept.
  if (width <= 0) return std::u16string(value);
  return std::u16string(platform::Utf16Prefix(value, static_cast<size_t>(width)));
}

std::string WideTexts::Value(std::u16string_view value, int32_t width, bool column_holds_unicode,
                             const std::string& where) {
  if (column_holds_unicode) {
    params_.push_back(CutWideText(value, width));
    // The name is the index of the value just pushed, so a statement's first wide value is ":w0";
    // NextStatement restarts the count.
    return ":w" + std::to_string(params_.size() - 1);
  }
  narrowed_.Count();
  common::VarnelLog().Error("Value changed to fit the ANSI code page", where);
  return QuoteSQLText(platform::WideToAnsi(value), width);
}

bool WideTexts::HoldsUnicode(const std::shared_ptr<data::Connection>& connection,
                             std::string_view table, std::string_view column) {
  // An empty column or a missing connection answers false without asking, and the answer is not
  // cached.
  if (column.empty() || !connection) return false;
  for (const auto& [t, c, holds] : holds_)
    if (t == table && c == column) return holds;
  const bool holds = data::ColumnHoldsUnicode(connection, table, column);
  holds_.emplace_back(std::string(table), std::string(column), holds);
  return holds;
}

// Clearing the cache makes the next load ask each column again.
void WideTexts::Reset() {
  params_.clear();
  holds_.clear();
  narrowed_.Reset();
}

}  // namespace orva::emis::plugin
