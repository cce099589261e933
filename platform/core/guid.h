// Globally unique identifiers: 16 random bytes marked as a version-4 UUID, and their braced
// text form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} in upper-case hexadecimal (38 characters).
#ifndef PLATFORM_CORE_GUID_H
#define PLATFORM_CORE_GUID_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace pw {

struct TGUID {
  std::uint32_t D1 = 0;
  std::uint16_t D2 = 0;
  std::uint16_t D3 = 0;
  std::uint8_t D4[8] = {};
};

// Both raise pw::Exception when the system has no random bytes to give.
TGUID CreateGUID();
// Fills the buffer from the kernel's random source (for GUIDs and process keys).
void FillRandomBytes(void* buffer, std::size_t count);
std::string GUIDToString(const TGUID& guid);

}  // namespace pw

#endif  // PLATFORM_CORE_GUID_H
