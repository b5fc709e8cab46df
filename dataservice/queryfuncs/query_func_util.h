// Small steps shared by the query function classes.
#ifndef ORVA_DATASERVICE_QUERYFUNCS_QUERY_FUNC_UTIL_H_
#define ORVA_DATASERVICE_QUERYFUNCS_QUERY_FUNC_UTIL_H_

#include <exception>
#include <string>
#include <string_view>

#include "dataservice/queryfuncs/uQueryFunc.h"

namespace orva::dataservice::queryfuncs {

// s without any of the characters in chars.
std::string RemoveChars(std::string_view s, std::string_view chars);

// Runs a calculation step; any failure becomes EQueryFuncError with
// prefix + CR LF + the failure's message.
template <typename Fn>
void WithReason(std::string_view prefix, Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    throw EQueryFuncError(std::string(prefix) + "\r\n" + e.what());
  }
}

// Runs a calculation step; any failure becomes EQueryFuncError(text).
template <typename Fn>
void WithFixedMessage(std::string_view text, Fn&& fn) {
  try {
    fn();
  } catch (const std::exception&) {
    throw EQueryFuncError(std::string(text));
  }
}

}  // namespace orva::dataservice::queryfuncs

#endif  // ORVA_DATASERVICE_QUERYFUNCS_QUERY_FUNC_UTIL_H_
