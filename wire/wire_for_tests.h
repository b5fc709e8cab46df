// Helpers shared by the wire tests.
#ifndef ORVA_WIRE_WIRE_FOR_TESTS_H_
#define ORVA_WIRE_WIRE_FOR_TESTS_H_

#include <string>
#include <string_view>

namespace orva::wire::testing {

// "0A ff 10" -> bytes; blanks are ignored.
inline std::string Hex(std::string_view text) {
  std::string out;
  // hi holds a pending high digit, or -1 when none; a digit left unpaired at the end is dropped.
  int hi = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      continue;
    if (hi < 0) {
      hi = v;
    } else {
      // Two digits make one byte: "ff" gives 15 * 16 + 15 = 255.
      out += static_cast<char>(hi * 16 + v);
      hi = -1;
    }
  }
  return out;
}

inline std::string ToHex(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    // A blank goes only between bytes, and digits are upper-case: bytes 0x0A 0xFF give "0A FF".
    if (!out.empty()) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// A 32-bit length then the bytes.
inline std::string Counted(std::string_view s) {
  std::string out;
  const uint32_t n = static_cast<uint32_t>(s.size());
  // The length is written low byte first: "abc" gives 03 00 00 00 then the three bytes.
  for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
  out += s;
  return out;
}

inline std::string Le32(int32_t v) {
  std::string out;
  // Shifting the unsigned copy keeps negatives defined: -1 gives FF FF FF FF.
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out += static_cast<char>((u >> (8 * i)) & 0xFF);
  return out;
}

}  // namespace orva::wire::testing

#endif  // ORVA_WIRE_WIRE_FOR_TESTS_H_
