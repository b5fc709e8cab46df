/*
 * Moves GUIDs between libuuid's 16 big-endian bytes, the struct's numeric fields, braced
 * upper-case text and the little-endian memory layout. Text parsing and printing go through
 * libuuid by way of FromUuid and ToUuid, which keep the fields in text order. GuidToBytes and
 * GuidFromBytes instead reverse the bytes of d1, d2 and d3.
 */
#include "platform/vocabulary/guid.h"

#include <uuid/uuid.h>

#include "platform/vocabulary/datetime.h"

namespace orva::platform {
namespace {

// libuuid keeps the fields big-endian, in text order.
TGUID FromUuid(const uuid_t u) {
  TGUID g;
  g.d1 = (uint32_t{u[0]} << 24) | (uint32_t{u[1]} << 16) | (uint32_t{u[2]} << 8) | u[3];
  g.d2 = static_cast<uint16_t>((u[4] << 8) | u[5]);
  g.d3 = static_cast<uint16_t>((u[6] << 8) | u[7]);
  for (int i = 0; i < 8; ++i) g.d4[i] = u[8 + i];
  return g;
}

// The inverse of FromUuid, so ToUuid followed by FromUuid returns the same GUID.
void ToUuid(const TGUID& g, uuid_t u) {
  u[0] = static_cast<uint8_t>(g.d1 >> 24);
  u[1] = static_cast<uint8_t>(g.d1 >> 16);
  u[2] = static_cast<uint8_t>(g.d1 >> 8);
  u[3] = static_cast<uint8_t>(g.d1);
  u[4] = static_cast<uint8_t>(g.d2 >> 8);
  u[5] = static_cast<uint8_t>(g.d2);
  u[6] = static_cast<uint8_t>(g.d3 >> 8);
  u[7] = static_cast<uint8_t>(g.d3);
  for (int i = 0; i < 8; ++i) u[8 + i] = g.d4[i];
}

}  // namespace

TGUID NewGuid() {
  uuid_t u;
  uuid_generate_random(u);
  return FromUuid(u);
}

std::string GuidToString(const TGUID& g) {
  uuid_t u;
  ToUuid(g, u);
  // 36 characters of hyphenated hex plus the terminating NUL that uuid_unparse_upper writes.
  char text[37];
  uuid_unparse_upper(u, text);
  return "{" + std::string(text) + "}";
}

bool TryStringToGuid(std::string_view s, TGUID& out) {
  // 38 is the 36-character form plus two braces; anything shorter, longer or in other brackets
  // fails before libuuid sees it.
  if (s.size() != 38 || s.front() != '{' || s.back() != '}') return false;
  const std::string inner(s.substr(1, 36));
  uuid_t u;
  // uuid_parse accepts hex in either case and needs the hyphens in their places.
  if (uuid_parse(inner.c_str(), u) != 0) return false;
  out = FromUuid(u);
  return true;
}

TGUID StringToGuid(std::string_view s) {
  TGUID g;
  if (!TryStringToGuid(s, g))
    throw EConvertError("'" + std::string(s) + "' is not a valid GUID value");
  return g;
}

std::array<uint8_t, 16> GuidToBytes(const TGUID& g) {
  std::array<uint8_t, 16> b{};
  // Least significant byte first: d1 0x4CF12256 becomes 56 22 F1 4C, and d4 is copied unchanged.
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(g.d1 >> (8 * i));
  for (int i = 0; i < 2; ++i) b[4 + i] = static_cast<uint8_t>(g.d2 >> (8 * i));
  for (int i = 0; i < 2; ++i) b[6 + i] = static_cast<uint8_t>(g.d3 >> (8 * i));
  for (int i = 0; i < 8; ++i) b[8 + i] = g.d4[i];
  return b;
}

TGUID GuidFromBytes(const std::array<uint8_t, 16>& b) {
  TGUID g;
  g.d1 = uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
  g.d2 = static_cast<uint16_t>(b[4] | (b[5] << 8));
  g.d3 = static_cast<uint16_t>(b[6] | (b[7] << 8));
  for (int i = 0; i < 8; ++i) g.d4[i] = b[8 + i];
  return g;
}

}  // namespace orva::platform
