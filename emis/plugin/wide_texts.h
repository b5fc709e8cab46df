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

#include "common/narrowed_texts.h"
#include "data/connection.h"

namespace orva::emis::plugin {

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
  // Values narrowed since Reset, counted and logged by the shared guard.
  const common::NarrowedTexts& Narrowed() const { return narrowed_; }
  int Changed() const { return narrowed_.Changed(); }
  void Reset();

 private:
  std::vector<std::u16string> params_;
  std::vector<std::tuple<std::string, std::string, bool>> holds_;  // table, column, answer
  common::NarrowedTexts narrowed_;
};

}  // namespace orva::emis::plugin

#endif  // ORVA_EMIS_PLUGIN_WIDE_TEXTS_H_
