// Text functions that only the set-up library needs. Plain functions on ANSI
// text; positions count from 1.
#ifndef ORVA_SETUP_TEXT_HELPERS_H_
#define ORVA_SETUP_TEXT_HELPERS_H_

#include <string>
#include <string_view>

namespace orva::setup {

// The text up to, not including, the first blank or "("; all of it when it
// holds neither.
std::string FirstWord(std::string_view s);
// s without its trailing blanks (only " ", not tabs).
std::string TrimTrailingBlanks(std::string_view s);
// prefix + s + suffix, or "" when s is empty.
std::string EncloseNonEmpty(std::string_view s, std::string_view prefix, std::string_view suffix);
// s with its first occurrence of old_text (with case) replaced by new_text;
// unchanged when old_text does not occur or is empty.
std::string ReplaceFirstStr(std::string_view s, std::string_view old_text,
                            std::string_view new_text);
// The position of part in s, both upper-cased by the ANSI rules; 0 when
// absent (also for an empty part).
int PosNoCase(std::string_view part, std::string_view s);

}  // namespace orva::setup

#endif  // ORVA_SETUP_TEXT_HELPERS_H_
