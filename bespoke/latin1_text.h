// The XML readers of this plug-in see ANSI bytes as ISO-8859-1, so each byte
// is one code point; their UTF-8 output is turned back into bytes here.
#ifndef ORVA_BESPOKE_LATIN1_TEXT_H_
#define ORVA_BESPOKE_LATIN1_TEXT_H_

#include <string>
#include <string_view>

namespace orva::bespoke {

// UTF-8 to one byte per code point. Code points above 255 (only reachable
// through character references) become their Windows-1252 byte, or "?".
std::string BytesFromUtf8(std::string_view utf8);

}  // namespace orva::bespoke

#endif  // ORVA_BESPOKE_LATIN1_TEXT_H_
