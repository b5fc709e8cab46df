/*
 * Small string helpers for the set-up library, each returning a new std::string. PosNoCase counts
 * positions from 1 and gives 0 for "not found".
 */
#include "setup/text_helpers.h"

#include "platform/text/ansi.h"

namespace orva::setup {

std::string FirstWord(std::string_view s) {
  // find_first_of gives npos when neither a blank nor "(" occurs, and substr(0, npos) then keeps
  // the whole text; a leading blank gives "".
  return std::string(s.substr(0, s.find_first_of(" (")));
}

std::string TrimTrailingBlanks(std::string_view s) {
  const size_t end = s.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(s.substr(0, end + 1));
}

std::string EncloseNonEmpty(std::string_view s, std::string_view prefix, std::string_view suffix) {
  if (s.empty()) return {};
  std::string out(prefix);
  out += s;
  out += suffix;
  return out;
}

std::string ReplaceFirstStr(std::string_view s, std::string_view old_text,
                            std::string_view new_text) {
  std::string out(s);
  // An empty old_text is treated as absent; otherwise find would match at offset 0 and put
  // new_text in front.
  const size_t at = old_text.empty() ? std::string::npos : out.find(old_text);
  if (at != std::string::npos) out.replace(at, old_text.size(), new_text);
  return out;
}

int PosNoCase(std::string_view part, std::string_view s) {
  if (part.empty()) return 0;
  const size_t at = platform::AnsiUpper(s).find(platform::AnsiUpper(part));
  return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

}  // namespace orva::setup
