/*
 * ASCII text helpers for SQL literals, date parsing and name handling. Every function returns a
 * new string and leaves its input alone, except SplitStr, which fills the caller's vector. Case
 * changes touch only a-z, so other bytes pass through unchanged. Trim delegates to the platform's
 * ANSI trim, and GetKeyValue and ProperCaseName build on it.
 */
#include "common/vrStringFuncs.h"

#include <algorithm>

#include "platform/text/ansi.h"

namespace orva::common {
namespace {

char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Callers pass pos below s.size(), so the subtraction cannot wrap.
bool StartsWith(std::string_view s, size_t pos, std::string_view word) {
  return s.size() - pos >= word.size() && s.substr(pos, word.size()) == word;
}

}  // namespace

std::string Trim(std::string_view s) {
  return std::string(platform::Trim(s));
}

std::string StrBeforeChar(std::string_view s, char c) {
  const size_t p = s.find(c);
  return p == std::string_view::npos ? std::string() : std::string(s.substr(0, p));
}

std::string StrAfterLastChar(std::string_view s, char c) {
  const size_t p = s.rfind(c);
  return p == std::string_view::npos ? std::string() : std::string(s.substr(p + 1));
}

bool IsDigitChar(char c) {
  return c >= '0' && c <= '9';
}

bool IsNumericStr(std::string_view s) {
  // Everything up to and including the first "-" is dropped, so "-4" and "12-34" pass, while a
  // lone "-" leaves nothing and fails.
  const std::string rest = StrAfterChar(s, '-');
  if (rest.empty()) return false;
  int dots = 0;
  for (char c : rest) {
    if (c == '.') {
      if (++dots > 1) return false;
    } else if (!IsDigitChar(c)) {
      return false;
    }
  }
  return true;
}

std::string ReverseStr(std::string_view s) {
  return std::string(s.rbegin(), s.rend());
}

std::string StrAfterChar(std::string_view s, char c) {
  const size_t p = s.find(c);
  return std::string(p == std::string_view::npos ? s : s.substr(p + 1));
}

std::string UpperFirstChar(std::string_view s) {
  std::string out(s);
  if (!out.empty()) out[0] = UpperAscii(out[0]);
  return out;
}

std::string EscapeQuotes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    // Double quotes also become two single quotes, so the result can sit between single quotes in
    // SQL.
    if (c == '\'' || c == '"')
      out += "''";
    else
      out += c;
  }
  return out;
}

std::string ReplaceAllStr(std::string_view s, std::string_view old_text,
                          std::string_view new_text) {
  // An empty old_text would match at every position and never advance, so s is returned unchanged.
  if (old_text.empty()) return std::string(s);
  std::string out;
  size_t i = 0;
  while (true) {
    const size_t p = s.find(old_text, i);
    if (p == std::string_view::npos) break;
    out.append(s.substr(i, p - i));
    out.append(new_text);
    // The search resumes after the match, so inserted text is never rescanned: "a" to "aa" turns
    // "aaa" into "aaaaaa".
    i = p + old_text.size();
  }
  out.append(s.substr(i));
  return out;
}

std::string ProperCaseName(std::string_view s) {
  std::string out = platform::AsciiLower(Trim(s));
  bool word_start = true;
  for (size_t i = 0; i < out.size(); ++i) {
    if (word_start) {
      out[i] = UpperAscii(out[i]);
      // The letter after a leading "Mac" or "Mc" of each name part.
      if (StartsWith(out, i, "Mac") && i + 3 < out.size())
        out[i + 3] = UpperAscii(out[i + 3]);
      else if (StartsWith(out, i, "Mc") && i + 2 < out.size())
        out[i + 2] = UpperAscii(out[i + 2]);
    }
    // A space, apostrophe or hyphen starts a new word, which makes "o'neil-smith" "O'Neil-Smith".
    word_start = out[i] == ' ' || out[i] == '\'' || out[i] == '-';
  }
  return out;
}

void SplitStr(std::string_view s, std::string_view delim, std::vector<std::string>& list) {
  list.clear();
  std::string piece;
  for (char c : s) {
    if (delim.size() == 1 && c == delim[0]) {
      list.push_back(std::move(piece));
      piece.clear();
    } else {
      piece += c;
    }
  }
  // An empty s gives an empty list.
  if (!piece.empty()) list.push_back(std::move(piece));
}

std::string GetKeyValue(std::string_view s, std::string_view key) {
  if (key.empty()) return "";
  // Both sides are upper-cased copies of the same length, so p is also a position in s. The first
  // match anywhere counts, even one inside a longer key name.
  const size_t p = platform::AsciiUpper(s).find(platform::AsciiUpper(key));
  if (p == std::string::npos) return "";
  std::string rest = Trim(s.substr(p + key.size()));
  // The first character after the key is skipped as the separator, whatever it is: "Server = x;
  // Db=y" with key "server" gives "x".
  if (!rest.empty()) rest = Trim(std::string_view(rest).substr(1));
  const size_t semi = rest.find(';');
  if (semi != std::string::npos) rest = Trim(std::string_view(rest).substr(0, semi));
  return rest;
}

}  // namespace orva::common
