// Text values of a load that the ANSI code page cannot hold: bound as wide
// parameters where their column keeps them, else narrowed, each one logged
// and counted. Shared by the search-result and the coded-record loaders.
#ifndef ORVA_EMIS_PLUGIN_WIDE_TEXTS_H_
#define ORVA_EMIS_PLUGIN_WIDE_TEXTS_H_

#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "data/connection.h"

namespace orva::emis::plugin {

// Whether wide holds only characters of the ANSI code page.
bool FitsCodePage(std::u16string_view wide);

// The first width UTF-16 units of value (all when width is 0), never ending
// inside a surrogate pair.
std::u16string CutWideText(std::u16string_view value, int32_t width);

class WideTexts {
 public:
  // The SQL for a value the code page cannot hold in a column of width
  // characters (0: no limit): a wide parameter ":w<n>" when the column keeps
  // it, else the literal of its code-page form, logged as changed with
  // where ("data set ..., row ..., field ...").
  std::string Value(std::u16string_view value, int32_t width, bool column_holds_unicode,
                    const std::string& where);
  // Whether the column keeps wide text over the connection, asked once per
  // table and column; false without a connection.
  bool HoldsUnicode(const std::shared_ptr<data::Connection>& connection, std::string_view table,
                    std::string_view column);

  // The wide values of the statement being built, for its :w0, :w1, ...
  const std::vector<std::u16string>& Params() const { return params_; }
  // Begins the next statement's values.
  void NextStatement() { params_.clear(); }
  // Values narrowed since Reset.
  int Changed() const { return changed_; }
  // Logs the count of values narrowed, when there are any.
  void LogCount() const;
  void Reset();

 private:
  std::vector<std::u16string> params_;
  std::vector<std::tuple<std::string, std::string, bool>> holds_;  // table, column, answer
  int changed_ = 0;
};

// Logs the count of a load's narrowed values when the load ends, however it ends.
class LogChangedAtEnd {
 public:
  explicit LogChangedAtEnd(const WideTexts& texts) : texts_(texts) {}
  ~LogChangedAtEnd() { texts_.LogCount(); }
  LogChangedAtEnd(const LogChangedAtEnd&) = delete;
  LogChangedAtEnd& operator=(const LogChangedAtEnd&) = delete;

 private:
  const WideTexts& texts_;
};

}  // namespace orva::emis::plugin

#endif  // ORVA_EMIS_PLUGIN_WIDE_TEXTS_H_
