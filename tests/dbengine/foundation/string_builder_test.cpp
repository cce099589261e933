/*
 * Edits texts in a TKVNStringBuilder and checks the content, the range checks and the capacity.
 * Positions count from 0. Length and capacity are separate: growing reserves room in rounded
 * steps, and capacity is given back only after SetShrinkCapacity(true).
 */
#include "dbengine/foundation/string_builder.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kvn {
namespace {

TEST(StringBuilder, InsertAndDelete) {
  TKVNStringBuilder b("abc");
  b.Insert(1, "XY");
  EXPECT_EQ("aXYbc", b.GetText());
  b.Delete(0, 2);
  EXPECT_EQ("Ybc", b.GetText());
  b.InsertChar(3, '!');
  // An empty insert and a delete of no characters change nothing.
  b.Insert(0, "");
  b.Delete(1, 0);
  EXPECT_EQ("Ybc!", b.GetText());
  b.Delete(2, 2);
  EXPECT_EQ("Yb", b.GetText());
  b.AppendChar('c');
  b.SetChar(0, 'a');
  EXPECT_EQ('a', b.GetChar(0));
  EXPECT_EQ("abc", b.GetText());
}

TEST(StringBuilder, PositionsOutsideTheTextRaise) {
  TKVNStringBuilder b("abc");
  EXPECT_THROW(b.GetChar(3), std::out_of_range);
  EXPECT_THROW(b.GetChar(-1), std::out_of_range);
  EXPECT_THROW(b.SetChar(3, 'x'), std::out_of_range);
  EXPECT_THROW(b.Insert(4, "x"), std::out_of_range);
  // Position 2 is valid but only one character is left there; the delete raises instead of being
  // cut short, and the text stays whole.
  EXPECT_THROW(b.Delete(2, 2), std::out_of_range);
  EXPECT_THROW(b.Delete(-1, 1), std::out_of_range);
  EXPECT_EQ("abc", b.GetText());
  b.Insert(3, "d");  // at the end is inside
  EXPECT_EQ("abcd", b.GetText());
}

TEST(StringBuilder, CapacityGrowsInStepsOfAThirtySecond) {
  TKVNStringBuilder b;
  EXPECT_EQ(0, b.Capacity());
  b.Append("x");
  EXPECT_EQ(32, b.Capacity());
  // The request is rounded up to a multiple of the step, which is at least 32: 33 becomes 64.
  b.SetLength(33);
  EXPECT_EQ(64, b.Capacity());
  b.SetLength(3200);
  EXPECT_EQ(3200, b.Capacity());  // step 32 while the length was 33
  b.SetLength(3201);
  EXPECT_EQ(3300, b.Capacity());  // step 3200 / 32 = 100
  EXPECT_EQ('\0', b.GetChar(3200));  // new room is zero-filled
}

TEST(StringBuilder, ShrinkingOnlyWhenAsked) {
  TKVNStringBuilder b(std::string(100, 'a'));
  const std::int32_t capacity = b.Capacity();
  b.SetCapacity(10);
  EXPECT_EQ(capacity, b.Capacity());
  EXPECT_EQ(100, b.Length());
  b.SetShrinkCapacity(true);
  // The 10 is rounded up to one step of 32, so 32 characters survive, not 10.
  b.SetCapacity(10);
  EXPECT_EQ(32, b.Capacity());
  EXPECT_EQ(32, b.Length());  // cut to the new capacity
  b.SetCapacity(0);
  EXPECT_EQ(0, b.Capacity());
  EXPECT_EQ(0, b.Length());
  EXPECT_EQ("", b.GetText());
  // A negative length counts as 0.
  b.SetLength(-5);
  EXPECT_EQ(0, b.Length());
}

TEST(StringBuilder, LongTextsKeepEveryCharacter) {
  TKVNStringBuilder b;
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    const char c = static_cast<char>('a' + i % 26);
    b.AppendChar(c);
    expected += c;
    // Five inserts, after 1,000 characters each, move a growing tail by two places; the
    // std::string gets the same edits as reference.
    if (i % 1000 == 999) {
      b.Insert(10, "<>");
      expected.insert(10, "<>");
    }
  }
  EXPECT_EQ(expected, b.GetText());
  EXPECT_GE(b.Capacity(), b.Length());
}

}  // namespace
}  // namespace kvn
