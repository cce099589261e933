/*
 * Checks that numbers are written to and read from byte buffers in a fixed byte order,
 * little-endian or big-endian, by looking at single bytes and by reading values back.
 */
#include "platform/core/byte_order.h"

#include <gtest/gtest.h>

namespace pw {
namespace {

TEST(ByteOrder, NumbersAreStoredLowByteFirstAtAnyAddress) {
  unsigned char buf[11] = {};
  // Offset 1 makes the address odd, and the zero at offset 0 must stay untouched.
  StoreLE<std::int32_t>(buf + 1, 0x01020304);
  StoreLE<std::uint16_t>(buf + 5, 0xA0B0);
  StoreLE<std::int32_t>(buf + 7, -2);
  const unsigned char expected[11] = {0, 4, 3, 2, 1, 0xB0, 0xA0, 0xFE, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(0, std::memcmp(buf, expected, sizeof buf));
  EXPECT_EQ(0x01020304, LoadLE<std::int32_t>(buf + 1));
  EXPECT_EQ(-2, LoadLE<std::int32_t>(buf + 7));
}

TEST(ByteOrder, BigEndianWordsPutTheHighByteFirst) {
  unsigned char buf[4];
  StoreBE32(buf, 0xDEADBEEF);
  EXPECT_EQ(0xDE, buf[0]);
  EXPECT_EQ(0xEF, buf[3]);
  EXPECT_EQ(0xDEADBEEFu, LoadBE32(buf));
}

TEST(ByteOrder, DoublesRoundTrip) {
  unsigned char buf[8];
  StoreLE(buf, -1234.5625);
  EXPECT_EQ(-1234.5625, LoadLE<double>(buf));
}

}  // namespace
}  // namespace pw
