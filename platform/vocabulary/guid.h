// GUIDs: new ones, the "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" text form and
// the 16-byte memory form of the Windows GUID (Data1..Data3 little-endian).
#ifndef ORVA_PLATFORM_VOCABULARY_GUID_H_
#define ORVA_PLATFORM_VOCABULARY_GUID_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orva::platform {

struct TGUID {
  uint32_t d1 = 0;
  uint16_t d2 = 0;
  uint16_t d3 = 0;
  std::array<uint8_t, 8> d4{};

  bool IsNull() const { return *this == TGUID(); }
  friend bool operator==(const TGUID&, const TGUID&) = default;
};

// A new random (version 4) GUID.
TGUID NewGuid();
// Upper-case text with braces.
std::string GuidToString(const TGUID& g);
// Accepts the braced text form in either case; raises EConvertError
// ("'x' is not a valid GUID value") otherwise.
TGUID StringToGuid(std::string_view s);
bool TryStringToGuid(std::string_view s, TGUID& out);

// The 16 bytes as a GUID lies in memory.
std::array<uint8_t, 16> GuidToBytes(const TGUID& g);
TGUID GuidFromBytes(const std::array<uint8_t, 16>& b);

}  // namespace orva::platform

#endif  // ORVA_PLATFORM_VOCABULARY_GUID_H_
