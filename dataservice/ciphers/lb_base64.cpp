/*
 * Converts between bytes and the Base64 text that carries cipher text. Encoding turns each 3-byte
 * group into 4 alphabet characters and pads a final 1- or 2-byte group with "=". Decoding sends
 * each character through DecodeChar, the only place where a character is refused, and builds bytes
 * group by group.
 */
#include "dataservice/ciphers/lb_base64.h"

#include <cstdint>

#include "dataservice/ciphers/lb_cipher.h"

namespace orva::dataservice::ciphers {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Characters outside the alphabet but within "+".."z" decode to this value.
constexpr uint8_t kNotInAlphabet = 127;

// The decoding value of c; raises for a character outside "+".."z".
uint8_t DecodeChar(char c) {
  // The range check comes first, so "=" and the other characters between "+" and "z" outside the
  // alphabet fall through to 127.
  if (c < '+' || c > 'z') throw ECipherException("Invalid Base64 Character");
  if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 26);
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  return kNotInAlphabet;
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  // (n + 2) / 3 x 4: for example, 4 bytes give 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = uint32_t{static_cast<uint8_t>(bytes[i])} << 16 |
                       uint32_t{static_cast<uint8_t>(bytes[i + 1])} << 8 |
                       static_cast<uint8_t>(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = uint32_t{static_cast<uint8_t>(bytes[i])} << 16;
    if (rest == 2) v |= uint32_t{static_cast<uint8_t>(bytes[i + 1])} << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    // A single leftover byte gets two "="; two leftover bytes get one.
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string Base64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  size_t i = 0;
  for (; i + 4 <= text.size(); i += 4) {
    const uint32_t p = DecodeChar(text[i]), q = DecodeChar(text[i + 1]),
                   r = DecodeChar(text[i + 2]), s = DecodeChar(text[i + 3]);
    // The mask is needed because a 127 value overflows a byte: for p = 127, 127 << 2 = 508, kept
    // as 252.
    out += static_cast<char>((p << 2 | q >> 4) & 0xFF);
    if (text[i + 2] != '=') {
      out += static_cast<char>((q << 4 | r >> 2) & 0xFF);
      if (text[i + 3] != '=') out += static_cast<char>((r << 6 | s) & 0xFF);
    }
  }
  // 1 to 3 leftover characters give no byte but can still raise.
  for (; i < text.size(); ++i) DecodeChar(text[i]);
  return out;
}

}  // namespace orva::dataservice::ciphers
