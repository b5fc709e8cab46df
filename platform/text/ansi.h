// Text in the ANSI code page (Windows-1252) and its wide (UTF-16) and UTF-8 forms.
#ifndef ORVA_PLATFORM_TEXT_ANSI_H_
#define ORVA_PLATFORM_TEXT_ANSI_H_

#include <optional>
#include <string>
#include <string_view>

namespace orva::platform {

// ANSI bytes to UTF-16. The five unassigned bytes map to the same code points.
std::u16string AnsiToWide(std::string_view ansi);
// UTF-16 to ANSI; characters outside the code page become "?".
std::string WideToAnsi(std::u16string_view wide);
// The same into out, replacing its content (its buffer is reused).
void WideToAnsi(std::u16string_view wide, std::string& out);

// UTF-8 to UTF-16; malformed sequences become U+FFFD.
std::u16string Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::u16string_view wide);

std::string AnsiToUtf8(std::string_view ansi);
// UTF-8 to ANSI; characters outside the code page become "?".
std::string Utf8ToAnsi(std::string_view utf8);
// UTF-8 to ANSI without loss: false when a character lies outside the code
// page or the UTF-8 is malformed, with *unmapped (when given) that first
// character (U+FFFD for a malformed sequence); out then holds the text before it.
bool Utf8ToAnsiExact(std::string_view utf8, std::string& out, char32_t* unmapped = nullptr);
// The character Utf8ToAnsiExact refused, for a message: "U+0141", or
// "U+FFFD (malformed UTF-8)".
std::string UnmappedText(char32_t unmapped);

// One character at a time, for readers that walk a text themselves.
// The code point of the UTF-8 sequence at utf8[i] (precondition:
// i < utf8.size()), with i moved behind it; U+FFFD for a malformed sequence.
char32_t NextUtf8(std::string_view utf8, size_t& i);
// c as one or two UTF-16 units.
void AppendUtf16(std::u16string& out, char32_t c);
// The code point of the UTF-16 unit or surrogate pair at wide[i]
// (precondition: i < wide.size()), with i moved behind it; a lone surrogate
// is returned as it is.
char32_t NextUtf16(std::u16string_view wide, size_t& i);
// The characters of a UTF-16 text: a surrogate pair is one, as NextUtf16
// walks it.
size_t Utf16CharacterCount(std::u16string_view wide);
// The first units of wide at most, a pair never cut in two.
std::u16string_view Utf16Prefix(std::u16string_view wide, size_t units);
// The character of an ANSI byte.
char16_t AnsiCharOf(char b);
// The ANSI byte of a character; none when the code page lacks it.
std::optional<char> AnsiByteOf(char32_t c);

// Case mapping of the ASCII letters only; every other byte is left as it is.
std::string AsciiUpper(std::string_view s);
std::string AsciiLower(std::string_view s);
// Case-blind comparison folding the ASCII letters only, for names in any
// encoding (XML names, tags).
bool AsciiSameText(std::string_view a, std::string_view b);
// Whether part occurs in text, ASCII letters folded.
bool AsciiContainsText(std::string_view text, std::string_view part);
// Case-insensitive comparison of ANSI text: ASCII letters and the
// Windows-1252 accented letters fold together.
bool SameText(std::string_view a, std::string_view b);
// ANSI upper/lower case including the Windows-1252 letters.
std::string AnsiUpper(std::string_view s);
std::string AnsiLower(std::string_view s);

// Blanks and control characters (bytes up to " ") removed at both ends.
std::string_view Trim(std::string_view s);
// Any of chars removed at both ends.
std::string_view TrimChars(std::string_view s, std::string_view chars);
// Any of chars removed at the end (padding of fixed-width texts).
std::string_view TrimRightChars(std::string_view s, std::string_view chars);

// text with CR, LF, tab and the other control characters written as \r, \n,
// \t and \xNN, so that a logged value stays on its entry's one line.
std::string EscapeControlChars(std::string_view text);

}  // namespace orva::platform

#endif  // ORVA_PLATFORM_TEXT_ANSI_H_
