#include "emis/plugin/wide_texts.h"

#include "common/uVrLogging.h"
#include "data/unicode_columns.h"
#include "emis/plugin/sql_literals.h"
#include "platform/ansi.h"

namespace orva::emis::plugin {

bool FitsCodePage(std::u16string_view wide) {
  return platform::AnsiToWide(platform::WideToAnsi(wide)) == wide;
}

std::u16string CutWideText(std::u16string_view value, int32_t width) {
  if (width <= 0 || value.size() <= static_cast<size_t>(width)) return std::u16string(value);
  std::u16string cut(value.substr(0, static_cast<size_t>(width)));
  if (cut.back() >= 0xD800 && cut.back() <= 0xDBFF) cut.pop_back();
  return cut;
}

std::string WideTexts::Value(std::u16string_view value, int32_t width, bool column_holds_unicode,
                             const std::string& where) {
  if (column_holds_unicode) {
    params_.push_back(CutWideText(value, width));
    return ":w" + std::to_string(params_.size() - 1);
  }
  ++changed_;
  common::VarnelLog().Error("Value changed to fit the ANSI code page", where);
  return QuoteSQLText(platform::WideToAnsi(value), width);
}

bool WideTexts::HoldsUnicode(const std::shared_ptr<data::Connection>& connection,
                             std::string_view table, std::string_view column) {
  if (column.empty() || !connection) return false;
  for (const auto& [t, c, holds] : holds_)
    if (t == table && c == column) return holds;
  const bool holds = data::ColumnHoldsUnicode(connection, table, column);
  holds_.emplace_back(std::string(table), std::string(column), holds);
  return holds;
}

void WideTexts::LogCount() const {
  if (changed_ > 0)
    common::VarnelLog().Error("Values changed to fit the ANSI code page", std::to_string(changed_));
}

void WideTexts::Reset() {
  params_.clear();
  holds_.clear();
  changed_ = 0;
}

}  // namespace orva::emis::plugin
