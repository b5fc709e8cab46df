// Small text functions on ANSI text. Positions count from 1 where the callers
// see them; nothing here raises.
#ifndef ORVA_COMMON_VRSTRINGFUNCS_H_
#define ORVA_COMMON_VRSTRINGFUNCS_H_

#include <string>
#include <string_view>
#include <vector>

namespace orva::common {

// The text before the first c; "" when s holds no c.
std::string StrBeforeChar(std::string_view s, char c);
// The text after the last c; "" when s holds no c.
std::string StrAfterLastChar(std::string_view s, char c);
bool IsDigitChar(char c);
// Digits with at most one "."; whatever stands up to and including the
// first "-" is dropped first ("12-34" is numeric).
bool IsNumericStr(std::string_view s);
std::string ReverseStr(std::string_view s);
// The text after the first c; the whole of s when s holds no c.
std::string StrAfterChar(std::string_view s, char c);
// The first character upper-cased (ASCII letters only).
std::string UpperFirstChar(std::string_view s);
// Every "'" and every double quote becomes two single quotes.
std::string EscapeQuotes(std::string_view s);
// Every occurrence of old_text replaced, left to right, case-sensitive; s
// unchanged when old_text is empty.
std::string ReplaceAllStr(std::string_view s, std::string_view old_text, std::string_view new_text);
// Name casing: "o'neil-SMITH" gives "O'Neil-Smith", "macdonald" "MacDonald".
std::string ProperCaseName(std::string_view s);
// Pieces of s between the one-character delim; an empty piece counts except
// at the end ("a,,b" gives a, "", b; "a," gives a). A longer delim never
// matches.
void SplitStr(std::string_view s, std::string_view delim, std::vector<std::string>& list);
// The value of key in "Key=value;Key=value" text, key found without regard to
// case; "" when key is absent.
std::string GetKeyValue(std::string_view s, std::string_view key);

// Blanks and control characters removed at both ends.
std::string Trim(std::string_view s);

}  // namespace orva::common

#endif  // ORVA_COMMON_VRSTRINGFUNCS_H_
