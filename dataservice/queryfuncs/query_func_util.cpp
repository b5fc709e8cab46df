/*
 * Copies the text one character at a time, skipping every character found in chars; the rest keep
 * their order.
 */
#include "dataservice/queryfuncs/query_func_util.h"

namespace orva::dataservice::queryfuncs {

std::string RemoveChars(std::string_view s, std::string_view chars) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (chars.find(c) == std::string_view::npos) out += c;
  return out;
}

}  // namespace orva::dataservice::queryfuncs
