#include "bespoke/latin1_text.h"

#include "platform/ansi.h"

namespace orva::bespoke {
namespace {

// The length of the UTF-8 sequence starting with c, cut at the text's end.
size_t SequenceLength(std::string_view utf8, size_t i) {
  const auto c = static_cast<unsigned char>(utf8[i]);
  const size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  return i + len > utf8.size() ? utf8.size() - i : len;
}

// A two-byte sequence of a code point below 256 (lead bytes C2 and C3).
bool IsByteSequence(std::string_view seq) {
  return seq.size() == 2 && static_cast<unsigned char>(seq[0]) < 0xC4;
}

char ByteOf(std::string_view seq) {
  return static_cast<char>(((seq[0] & 0x1F) << 6) | (seq[1] & 0x3F));
}

}  // namespace

std::string BytesFromUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const size_t len = SequenceLength(utf8, i);
    const std::string_view seq = utf8.substr(i, len);
    if (len == 1) {
      out.push_back(seq[0]);
    } else if (IsByteSequence(seq)) {
      out.push_back(ByteOf(seq));
    } else {
      out += platform::Utf8ToAnsi(seq);
    }
    i += len;
  }
  return out;
}

bool BytesHoldUtf8(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size();) {
    const size_t len = SequenceLength(utf8, i);
    const std::string_view seq = utf8.substr(i, len);
    if (len > 1 && !IsByteSequence(seq) &&
        platform::AnsiToWide(platform::Utf8ToAnsi(seq)) != platform::Utf8ToWide(seq))
      return false;
    i += len;
  }
  return true;
}

std::u16string CharactersFromUtf8(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const size_t len = SequenceLength(utf8, i);
    const std::string_view seq = utf8.substr(i, len);
    if (len == 1) {
      out.push_back(static_cast<char16_t>(seq[0]));
    } else if (IsByteSequence(seq)) {
      out += platform::AnsiToWide(std::string(1, ByteOf(seq)));
    } else {
      out += platform::Utf8ToWide(seq);
    }
    i += len;
  }
  return out;
}

}  // namespace orva::bespoke
