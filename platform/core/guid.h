// Globally unique identifiers: random (version 4) GUIDs from the kernel's random source, and
// their registry text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper-case hexadecimal.
#ifndef PLATFORM_CORE_GUID_H
#define PLATFORM_CORE_GUID_H

#include <cstdint>
#include <string>

namespace pw {

struct TGUID {
  std::uint32_t D1 = 0;
  std::uint16_t D2 = 0;
  std::uint16_t D3 = 0;
  std::uint8_t D4[8] = {};
};

TGUID CreateGuid();
// 38 characters, braces included.
std::string GUIDToString(const TGUID& guid);

}  // namespace pw

#endif  // PLATFORM_CORE_GUID_H
