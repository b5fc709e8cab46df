/*
 * Converts text between Windows-1252 bytes, UTF-16 and UTF-8, and folds, compares, trims and
 * escapes byte strings. Every conversion goes through code points. ByteToWide and WideToByte map a
 * byte to its code point and back through the one table kHigh. NextUtf8 and NextUtf16 each read
 * one code point, and AppendUtf8 and AppendUtf16 each write one, so each public converter is a
 * loop of one reader and one writer. Characters the target lacks become '?' in the lossy
 * converters and stop Utf8ToAnsiExact. Case work is byte by byte and uses no locale.
 */
#include "platform/text/ansi.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace orva::platform {
namespace {

// Code points of bytes 0x80..0x9F; the unassigned ones keep their own value.
constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Only 0x80..0x9F differ from Latin-1, so every other byte is its own code point: 0xE9 gives
// U+00E9.
char16_t ByteToWide(unsigned char b) {
  if (b >= 0x80 && b <= 0x9F) return kHigh[b - 0x80];
  return b;
}

// Code points below 0x80 and in 0xA0..0xFF are their own bytes, and the rest are found by a linear
// search of the 32 table entries. -1 marks a character the code page lacks, including U+FFFD and
// every surrogate. An unassigned byte round-trips because the table holds its own value: 0x81
// gives back 0x81.
int WideToByte(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (int i = 0; i < 32; ++i) {
    if (kHigh[i] == c) return 0x80 + i;
  }
  return -1;
}

// Writes c in one to four bytes by its size: U+20AC is below 0x10000 and gives 0xE2 0x82 0xAC.
// Callers in this file pass only values up to U+10FFFF that are not surrogates.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// ASCII letters and 0xE0..0xFE except 0xF7 move down by 32. Three bytes of the 0x9x row move down
// by 16, and 0xFF goes to 0x9F. Any other byte is returned as it is.
unsigned char AnsiUpperByte(unsigned char b) {
  if (b >= 'a' && b <= 'z') return b - 32;
  if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return b - 32;
  if (b == 0x9A || b == 0x9C || b == 0x9E) return b - 16;  // š œ ž
  if (b == 0xFF) return 0x9F;                              // ÿ
  return b;
}

// Undoes AnsiUpperByte on each byte it moves. 0xC0..0xDE except 0xD7 gain 32, 0x8A, 0x8C and 0x8E
// gain 16, and 0x9F goes to 0xFF.
unsigned char AnsiLowerByte(unsigned char b) {
  if (b >= 'A' && b <= 'Z') return b + 32;
  if (b >= 0xC0 && b <= 0xDE && b != 0xD7) return b + 32;
  if (b == 0x8A || b == 0x8C || b == 0x8E) return b + 16;
  if (b == 0x9F) return 0xFF;
  return b;
}

}  // namespace

// The lead byte fixes how many continuation bytes follow (1, 2 or 3) and which payload bits it
// adds. A stray continuation byte or 0xF8..0xFF matches no pattern and costs exactly one byte.
char32_t NextUtf8(std::string_view s, size_t& i) {
  const unsigned char b = static_cast<unsigned char>(s[i++]);
  if (b < 0x80) return b;
  int extra;
  char32_t c;
  if ((b & 0xE0) == 0xC0) {
    extra = 1;
    c = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    extra = 2;
    c = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    extra = 3;
    c = b & 0x07;
  } else {
    return 0xFFFD;
  }
  for (int k = 0; k < extra; ++k) {
    // The check runs before i moves, so a wrong byte is not consumed and the character after a cut
    // sequence is read on the next call.
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  // The smallest value each length may carry. An overlong form such as C0 AF, which gives 0x2F, is
  // rejected, as are values past U+10FFFF and surrogates.
  static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
  if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0xFFFD;
  return c;
}

// From U+10000 the value less 0x10000 is split into its top and low ten bits. For U+1F600 that
// leaves 0xF600, which gives D83D DE00.
void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

char32_t NextUtf16(std::u16string_view w, size_t& i) {
  char32_t c = w[i++];
  // Only a high surrogate directly followed by a low one combines. A low surrogate first, or a
  // high one at the end, comes back alone as one character.
  if (c >= 0xD800 && c <= 0xDBFF && i < w.size() && w[i] >= 0xDC00 && w[i] <= 0xDFFF) {
    c = 0x10000 + ((c - 0xD800) << 10) + (w[i++] - 0xDC00);
  }
  return c;
}

size_t Utf16CharacterCount(std::u16string_view wide) {
  size_t chars = 0;
  for (size_t i = 0; i < wide.size(); ++chars) NextUtf16(wide, i);
  return chars;
}

std::u16string_view Utf16Prefix(std::u16string_view wide, size_t units) {
  size_t end = 0;
  for (size_t i = 0; i < wide.size();) {
    NextUtf16(wide, i);
    // Stops at the first character whose end passes units, so a pair straddling the limit is left
    // out whole. With "a", a pair and "b", and units 2, the pair ends at 3, so end stays 1 and the
    // result is "a".
    if (i > units) break;
    end = i;
  }
  return wide.substr(0, end);
}

char16_t AnsiCharOf(char b) {
  return ByteToWide(static_cast<unsigned char>(b));
}

// Also none for surrogates and U+FFFD, which WideToByte returns as -1.
std::optional<char> AnsiByteOf(char32_t c) {
  const int b = WideToByte(c);
  if (b < 0) return std::nullopt;
  return static_cast<char>(b);
}

std::u16string AnsiToWide(std::string_view ansi) {
  std::u16string out;
  out.reserve(ansi.size());
  for (char ch : ansi) out += ByteToWide(static_cast<unsigned char>(ch));
  return out;
}

std::string WideToAnsi(std::u16string_view wide) {
  std::string out;
  WideToAnsi(wide, out);
  return out;
}

void WideToAnsi(std::u16string_view wide, std::string& out) {
  out.clear();
  // A pair yields one byte, so the output never exceeds one byte per unit.
  out.reserve(wide.size());
  size_t i = 0;
  // The ASCII run at the start (most often the whole text) maps one to one.
  while (i < wide.size() && wide[i] < 0x80) out += static_cast<char>(wide[i++]);
  while (i < wide.size()) {
    // A pair reads as one code point and becomes one '?'. A lone surrogate becomes '?' too.
    const int b = WideToByte(NextUtf16(wide, i));
    out += b < 0 ? '?' : static_cast<char>(b);
  }
}

std::u16string Utf8ToWide(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) AppendUtf16(out, NextUtf8(utf8, i));
  return out;
}

std::string WideToUtf8(std::u16string_view wide) {
  std::string out;
  out.reserve(wide.size());
  size_t i = 0;
  while (i < wide.size()) {
    // NextUtf16 returns lone surrogates as they are, and UTF-8 cannot carry them, so U+D800 alone
    // is written as EF BF BD.
    char32_t c = NextUtf16(wide, i);
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;  // lone surrogate
    AppendUtf8(out, c);
  }
  return out;
}

std::string AnsiToUtf8(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size());
  for (char ch : ansi) AppendUtf8(out, ByteToWide(static_cast<unsigned char>(ch)));
  return out;
}

// Malformed UTF-8 reads as U+FFFD, which has no byte, so it becomes '?' like any unmapped
// character.
std::string Utf8ToAnsi(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const int b = WideToByte(NextUtf8(utf8, i));
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

// out is cleared first, so on failure it holds exactly the bytes of the characters before the
// refused one. *unmapped is written only on failure.
bool Utf8ToAnsiExact(std::string_view utf8, std::string& out, char32_t* unmapped) {
  out.clear();
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const char32_t c = NextUtf8(utf8, i);
    const int b = WideToByte(c);
    // A malformed sequence reads as U+FFFD, which the code page lacks too.
    if (b < 0) {
      if (unmapped != nullptr) *unmapped = c;
      return false;
    }
    out += static_cast<char>(b);
  }
  return true;
}

std::string UnmappedText(char32_t unmapped) {
  char code[16];
  // %04X pads to four hex digits and widens when needed: 0x141 gives U+0141 and 0x1F600 gives
  // U+1F600.
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(unmapped));
  return std::string(code) + (unmapped == 0xFFFD ? " (malformed UTF-8)" : "");
}

std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

std::string AnsiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(AnsiUpperByte(static_cast<unsigned char>(c)));
  return out;
}

std::string AnsiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(AnsiLowerByte(static_cast<unsigned char>(c)));
  return out;
}

// Texts of different lengths never match. Otherwise each byte is compared after upper-casing, so
// 0xE9 matches 0xC9.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AnsiUpperByte(static_cast<unsigned char>(a[i])) !=
        AnsiUpperByte(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

namespace {

char AsciiFold(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Trims the front, then the back, and returns a view into s. A text that is blank throughout gives
// an empty view.
template <class Blank>
std::string_view TrimIf(std::string_view s, Blank blank) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// std::equal over both full ranges also checks the lengths, so "ab" and "abc" differ.
bool AsciiSameText(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return AsciiFold(x) == AsciiFold(y); });
}

// An empty part occurs in any text, even an empty one.
bool AsciiContainsText(std::string_view text, std::string_view part) {
  return part.empty() ||
         std::search(text.begin(), text.end(), part.begin(), part.end(),
                     [](char x, char y) { return AsciiFold(x) == AsciiFold(y); }) != text.end();
}

std::string_view Trim(std::string_view s) {
  // The comparison is unsigned, so 0x80 and above, such as 0xA0, count as text. Only 0x00..0x20
  // are blank, and 0x7F stays.
  return TrimIf(s, [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

std::string_view TrimChars(std::string_view s, std::string_view chars) {
  return TrimIf(s, [chars](char c) { return chars.find(c) != std::string_view::npos; });
}

// Bytes in chars at the front stay, so left padding survives.
std::string_view TrimRightChars(std::string_view s, std::string_view chars) {
  while (!s.empty() && chars.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
  return s;
}

// Bytes 0x80 and above pass through, because only 0x00..0x1F and 0x7F are treated as control
// characters.
std::string EscapeControlChars(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7f) {
      out += "\\x";
      // Two uppercase hex digits, high nibble first, so 0x1F gives \x1F.
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace orva::platform
