#include "bespoke/latin1_text.h"

#include <optional>

#include "platform/text/ansi.h"

namespace orva::bespoke {
namespace {

// The byte a code point from the readers stands for: up to 255 the byte
// itself, above it the character's Windows-1252 byte; none when the code page
// lacks it.
std::optional<char> ByteOf(char32_t c) {
  if (c <= 0xFF) return static_cast<char>(c);
  return platform::AnsiByteOf(c);
}

}  // namespace

std::string BytesFromUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    out.push_back(ByteOf(platform::NextUtf8(utf8, i)).value_or('?'));
  }
  return out;
}

bool BytesHoldUtf8(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size();) {
    if (!ByteOf(platform::NextUtf8(utf8, i))) return false;
  }
  return true;
}

std::u16string CharactersFromUtf8(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const char32_t c = platform::NextUtf8(utf8, i);
    if (c <= 0xFF) {
      out.push_back(platform::AnsiCharOf(static_cast<char>(c)));
    } else {
      platform::AppendUtf16(out, c);
    }
  }
  return out;
}

}  // namespace orva::bespoke
