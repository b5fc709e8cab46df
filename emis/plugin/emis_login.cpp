/*
 * Parses a login string of fields separated by "~" into an EMISLogin. The first and sixth fields
 * are read as integers, with 0 when they are not valid whole numbers. The others are copied as
 * text, with "" for any field the string lacks.
 */
#include "emis/plugin/emis_login.h"

#include <vector>

#include "platform/vocabulary/numconv.h"

namespace orva::emis::plugin {

// Accepts only a whole string of digits with no decimal point that fits an int32. "12" passes;
// "1.0", "12x" and "3000000000" fail.
bool TryDecimalToInt(const std::string& s, int32_t& out) {
  const platform::DecimalText d = platform::ReadDecimalText(s);
  int64_t v;
  if (d.whole.empty() || d.point || d.length != s.size() || !platform::ScaledDecimal(d, 0, v) ||
      v < INT32_MIN || v > INT32_MAX)
    return false;
  out = static_cast<int32_t>(v);
  return true;
}

EMISLogin EMISLogin::Parse(const std::string& login_string) {
  std::vector<std::string> tokens;
  size_t pos = 0;
  // Takes at most nine fields. The ninth runs only to the next "~", so any text after it is
  // dropped.
  while (tokens.size() < 9) {
    const size_t end = login_string.find('~', pos);
    tokens.push_back(login_string.substr(pos, end == std::string::npos ? end : end - pos));
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  // A string with fewer fields gets "" for each one it lacks.
  tokens.resize(9);
  EMISLogin l;
  if (!TryDecimalToInt(tokens[0], l.init1)) l.init1 = 0;
  l.init2 = tokens[1];
  l.init3 = tokens[2];
  l.init4 = tokens[3];
  l.init5 = tokens[4];
  if (!TryDecimalToInt(tokens[5], l.init6)) l.init6 = 0;
  l.user = tokens[7];
  l.password = tokens[8];
  return l;
}

}  // namespace orva::emis::plugin
