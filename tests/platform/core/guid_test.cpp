/*
 * Checks the text form of a GUID with known fields and the fixed bits of newly created ones.
 */
#include "platform/core/guid.h"

#include <gtest/gtest.h>

#include <set>

namespace pw {
namespace {

TEST(Guid, TextFormIsBracedUpperCaseHexadecimal) {
  TGUID guid;
  guid.D1 = 0x0123ABCD;
  guid.D2 = 0x00EF;
  guid.D3 = 0x4A5B;
  const std::uint8_t tail[8] = {0x80, 0x01, 0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x7F};
  for (int i = 0; i < 8; ++i) guid.D4[i] = tail[i];
  EXPECT_EQ("{0123ABCD-00EF-4A5B-8001-DEADBEEF007F}", GUIDToString(guid));
}

TEST(Guid, NewGuidsAreRandomVersion4) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const TGUID guid = CreateGUID();
    // The top four bits of D3 hold the version; the top two of D4[0] hold the variant, binary 10.
    EXPECT_EQ(0x4, guid.D3 >> 12);
    EXPECT_EQ(0x80, guid.D4[0] & 0xC0);
    seen.insert(GUIDToString(guid));
  }
  EXPECT_EQ(100u, seen.size());
}

}  // namespace
}  // namespace pw
