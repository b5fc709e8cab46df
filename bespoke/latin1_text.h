// The XML readers of this plug-in see ANSI bytes as ISO-8859-1, so each byte
// is one code point; their UTF-8 output is turned back into bytes here.
// Code points above 255 only come from character references: they stand for
// themselves.
#ifndef ORVA_BESPOKE_LATIN1_TEXT_H_
#define ORVA_BESPOKE_LATIN1_TEXT_H_

#include <string>
#include <string_view>

namespace orva::bespoke {

// UTF-8 to one byte per code point. Code points above 255 become their
// Windows-1252 byte, or "?" when the code page lacks them.
std::string BytesFromUtf8(std::string_view utf8);

// Whether BytesFromUtf8 keeps every character of utf8 (no "?" put in).
bool BytesHoldUtf8(std::string_view utf8);

// The characters of the same text: code points up to 255 are ANSI bytes and
// become their Windows-1252 characters, higher ones stay as they are.
std::u16string CharactersFromUtf8(std::string_view utf8);

}  // namespace orva::bespoke

#endif  // ORVA_BESPOKE_LATIN1_TEXT_H_
