// Random GUIDs from the kernel's random source; the text form writes the first three fields as
// numbers and the last eight bytes in order, as the system's GUID text always has.
#include "platform/core/guid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>

#include "platform/core/exception.h"

namespace pw {

void FillRandomBytes(void* buffer, std::size_t count) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = ::getrandom(bytes + got, count - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Exception("No random bytes for a new GUID");
    }
    got += static_cast<std::size_t>(n);
  }
}

TGUID CreateGUID() {
  std::uint8_t bytes[16];
  FillRandomBytes(bytes, sizeof bytes);
  TGUID guid;
  guid.D1 = static_cast<std::uint32_t>(bytes[0]) << 24 |
            static_cast<std::uint32_t>(bytes[1]) << 16 | static_cast<std::uint32_t>(bytes[2]) << 8 |
            bytes[3];
  guid.D2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
  // Version 4 in the top bits of the third field, the RFC 4122 variant in the first D4 byte.
  guid.D3 = static_cast<std::uint16_t>(((bytes[6] & 0x0F) | 0x40) << 8 | bytes[7]);
  for (int i = 0; i < 8; ++i) guid.D4[i] = bytes[8 + i];
  guid.D4[0] = static_cast<std::uint8_t>((guid.D4[0] & 0x3F) | 0x80);
  return guid;
}

std::string GUIDToString(const TGUID& guid) {
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.D1,
                guid.D2, guid.D3, guid.D4[0], guid.D4[1], guid.D4[2], guid.D4[3], guid.D4[4],
                guid.D4[5], guid.D4[6], guid.D4[7]);
  return text;
}

}  // namespace pw
