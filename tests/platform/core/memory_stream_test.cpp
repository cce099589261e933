/*
 * Checks how position and size of a memory stream move together at its end, over a gap and when it
 * shrinks.
 */
#include "platform/core/memory_stream.h"

#include <gtest/gtest.h>

#include "platform/core/exception.h"

namespace pw {
namespace {

TEST(MemoryStreamTest, ReadsStopAtTheEndAndWritesGrowTheData) {
  TMemoryStream stream;
  EXPECT_EQ(stream.Write("abcdef", 6), 6);
  stream.SetPosition(4);
  char buffer[8] = {};
  EXPECT_EQ(stream.Read(buffer, 8), 2);
  EXPECT_EQ(std::string(buffer, 2), "ef");
  EXPECT_EQ(stream.Read(buffer, 8), 0);
  // Read may return fewer bytes than asked for; ReadBuffer throws instead.
  EXPECT_THROW(stream.ReadBuffer(buffer, 1), Exception);
}

TEST(MemoryStreamTest, WritingAfterASeekPastTheEndFillsTheGapWithZeros) {
  TMemoryStream stream;
  stream.Write("ab", 2);
  EXPECT_EQ(stream.Seek(2, TSeekOrigin::soEnd), 4);
  EXPECT_EQ(stream.DataSize(), 2);  // a seek alone does not grow the data
  stream.Write("z", 1);
  EXPECT_EQ(stream.View(), std::string_view("ab\0\0z", 5));
  // The write left the position at 5, so -6 would lead to -1.
  EXPECT_THROW(stream.Seek(-6, TSeekOrigin::soCurrent), Exception);
}

TEST(MemoryStreamTest, ShrinkingMovesThePositionBackToTheNewEnd) {
  TMemoryStream stream;
  stream.Write("abcdef", 6);
  // The position was 6, beyond the new size, so it is pulled back to 3.
  stream.SetSize(3);
  EXPECT_EQ(stream.Position(), 3);
  EXPECT_EQ(stream.View(), "abc");
  stream.Clear();
  EXPECT_EQ(stream.Size(), 0);
  EXPECT_EQ(stream.Position(), 0);
}

}  // namespace
}  // namespace pw
