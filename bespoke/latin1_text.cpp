#include "bespoke/latin1_text.h"

#include "platform/ansi.h"

namespace orva::bespoke {

std::string BytesFromUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    if (i + len > utf8.size()) len = utf8.size() - i;
    if (len == 2 && c < 0xC4) {
      out.push_back(static_cast<char>(((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F)));
    } else {
      out += platform::Utf8ToAnsi(utf8.substr(i, len));
    }
    i += len;
  }
  return out;
}

}  // namespace orva::bespoke
