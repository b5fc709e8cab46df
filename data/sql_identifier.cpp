/*
 * Scans the name once, tracking whether the next character begins a part; with qualified set, a
 * dot closes only a part that is not empty.
 */
#include "data/sql_identifier.h"

namespace orva::data {

namespace {

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsFirstChar(char c) {
  return IsLetter(c) || c == '_';
}

bool IsLaterChar(char c) {
  return IsFirstChar(c) || (c >= '0' && c <= '9') || c == '@' || c == '#' || c == '$';
}

}  // namespace

bool IsSqlIdentifier(std::string_view name, bool qualified) {
  bool part_start = true;
  for (const char c : name) {
    if (c == '.' && qualified && !part_start) {
      part_start = true;
      continue;
    }
    if (!(part_start ? IsFirstChar(c) : IsLaterChar(c))) return false;
    part_start = false;
  }
  // An empty name or a trailing dot leaves part_start set, so the result is false.
  return !part_start;
}

}  // namespace orva::data
