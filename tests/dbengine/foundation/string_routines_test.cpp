/*
 * Calls the free string functions with literal arguments and compares the results, mostly at the
 * edges: empty patterns, counts of zero or less, and positions outside the text. Positions in
 * these functions count from 1, so 0 is free to mean "not found". Characters are single bytes, and
 * case folding covers Latin-1 letters such as \xE9 and \xC9.
 */
#include "dbengine/foundation/string_routines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/foundation/string_builder.h"

namespace kvn {
namespace {

TEST(StringRoutines, Searching) {
  EXPECT_EQ(3, TextPos("c", "abcabc"));
  EXPECT_EQ(0, TextPos("x", "abc"));
  EXPECT_EQ(0, TextPos("", "abc"));
  EXPECT_EQ(0, TextPos("C", "abc"));
  EXPECT_EQ(6, LastPos("c", "abcabc"));
  EXPECT_EQ(4, LastPos("abc", "abcabc"));
  EXPECT_EQ(0, LastPos("abcd", "abc"));
  // Matches do not overlap: after a hit the search goes on behind it, so "aaa" holds "aa" once.
  EXPECT_EQ(2, CountOccurrences("aa", "aaaa"));
  EXPECT_EQ(1, CountOccurrences("aa", "aaa"));
  EXPECT_EQ(0, CountOccurrences("", "aaa"));
  EXPECT_EQ(0, CountOccurrences("b", ""));
}

TEST(StringRoutines, SplitFirst) {
  std::string text = "a.b.c";
  EXPECT_EQ("a", SplitFirst(text, "."));
  EXPECT_EQ("b.c", text);
  EXPECT_EQ("b", SplitFirst(text, "."));
  // Without a separator left, the whole rest is returned and text becomes empty, so a loop over
  // the pieces can end on an empty text.
  EXPECT_EQ("c", SplitFirst(text, "."));
  EXPECT_EQ("", text);
  text = "one, two";
  EXPECT_EQ("one", SplitFirst(text, ", "));
  EXPECT_EQ("two", text);
}

TEST(StringRoutines, Replacing) {
  EXPECT_EQ("x-x-x", ReplaceText("a-A-a", "a", "x", true));
  EXPECT_EQ("x-A-x", ReplaceText("a-A-a", "a", "x", false));
  EXPECT_EQ("\xC9t\xC9", ReplaceText("\xE9t\xC9", "\xC9", "\xC9", true));  // Latin-1 fold
  EXPECT_EQ("aaa", ReplaceText("aaa", "", "b", false));
  EXPECT_EQ("bb", ReplaceText("aaaa", "aa", "b", false));
  EXPECT_EQ("abXYef", ReplaceAt("abcdef", "cd", 3, "XY"));
  // The second argument only gives the number of characters to replace and is not compared with
  // the text. Position 0 inserts in front, a position past the end appends, and a length reaching
  // too far stops at the end.
  EXPECT_EQ("Xabc", ReplaceAt("abc", "zz", 0, "X"));
  EXPECT_EQ("abcX", ReplaceAt("abc", "zz", 9, "X"));
  EXPECT_EQ("aX", ReplaceAt("abc", "zzzz", 2, "X"));
}

TEST(StringRoutines, RepeatAndPad) {
  EXPECT_EQ("ababab", RepeatString("ab", 3));
  EXPECT_EQ("", RepeatString("ab", 0));
  EXPECT_EQ("", RepeatString("ab", -1));
  // PadLeft also cuts to the width and keeps the first characters, whereas PadLeftZeros returns a
  // longer text whole.
  EXPECT_EQ("abc", PadLeft("abcdef", 3, ' '));
  EXPECT_EQ("  abc", PadLeft("abc", 5, ' '));
  EXPECT_EQ("", PadLeft("abc", -1, ' '));
  EXPECT_EQ("007", PadLeftZeros("7", 3));
  EXPECT_EQ("12345", PadLeftZeros("12345", 3));
  EXPECT_EQ("1.50", PadDecimals("1.5", 2));
  EXPECT_EQ("1.00", PadDecimals("1", 2));
  EXPECT_EQ("1.2345", PadDecimals("1.2345", 2));
  // The decimal point is added even when no decimals are asked for.
  EXPECT_EQ("1.", PadDecimals("1", 0));
  EXPECT_EQ("def", RightPart("abcdef", 3));
  EXPECT_EQ("abc", RightPart("abc", 10));
  EXPECT_EQ("", RightPart("abc", 0));
}

TEST(StringRoutines, Trimming) {
  EXPECT_EQ("abc--", TrimLeftChar("--abc--", '-'));
  EXPECT_EQ("--abc", TrimRightChar("--abc--", '-'));
  EXPECT_EQ("abc", TrimChar("--abc--", '-'));
  EXPECT_EQ("", TrimChar("----", '-'));
  EXPECT_EQ("", TrimLeftChar("", '-'));
  EXPECT_EQ("a b", TrimControl("\t\r\n a b \x01\x1F"));
  EXPECT_EQ("\xA0x\xA0", TrimControl(" \xA0x\xA0 "));  // high codes are no control characters
  EXPECT_EQ("", TrimControl("  "));
  // The last character is kept even if it is a zero, but a zero before the decimal point goes.
  EXPECT_EQ("0", StripLeadingZeros("000"));
  EXPECT_EQ("120", StripLeadingZeros("00120"));
  EXPECT_EQ(".5", StripLeadingZeros("0.5"));
  EXPECT_EQ("", StripLeadingZeros(""));
}

TEST(StringRoutines, ProperCase) {
  // A letter is raised at the start or after a character that is neither letter nor digit, so the
  // s in "1st" stays small. Other letters are left alone, not lowered.
  EXPECT_EQ("Hello World-Wide 1st \xC9t\xE9", ProperCase("hello world-wide 1st \xE9t\xE9"));
  EXPECT_EQ("McDONALD", ProperCase("mcDONALD"));
  EXPECT_EQ("", ProperCase(""));
  EXPECT_EQ("A.B", ProperCase("a.b"));
}

TEST(StringRoutines, JoiningAndSmallOnes) {
  TKVNStringBuilder b;
  // The builder is still empty here, so no separator is written before the first item.
  AppendWithSeparator("Contents", b, ", ");
  AppendWithSeparator("Documents", b, ", ");
  EXPECT_EQ("Contents, Documents", b.GetText());
  const std::vector<std::string> lines = {"a", "b", "c"};
  EXPECT_EQ("a\r\nb", JoinLines(lines, 2));
  // A count above the number of lines is limited to it, and no line end follows the last line.
  EXPECT_EQ("a\r\nb\r\nc", JoinLines(lines, 9));
  EXPECT_EQ("", JoinLines(lines, 0));
  EXPECT_EQ("yes", IfThenStr(true, "yes", "no"));
  EXPECT_EQ("no", IfThenStr(false, "yes", "no"));
  EXPECT_EQ(3, TextLength("abc"));
  EXPECT_EQ(3, StringMemorySize("abc"));
}

// When a line reaches the width, an earlier break character on it wins over the current one. In
// "aaaa bbbb cccc" with width 10 the tenth character is the second blank, yet the break falls at
// the first; "bbbb cccc" then has 9 characters and stays whole. A width of 0 turns wrapping off.
TEST(StringRoutines, WrapText) {
  struct Case {
    const char* text;
    bool force;
    int width;
    const char* expected;
  } cases[] = {
      {"aaaa bbbb cccc", false, 10, "aaaa\nbbbb cccc"},
      {"aaaa bbbb cccc dddd", false, 10, "aaaa\nbbbb\ncccc dddd"},
      {"short", false, 10, "short"},
      {"abcdefghijklmn op", false, 5, "abcdefghijklmn\nop"},   // runs on to a break
      {"abcdefghij", true, 4, "abcd\nefgh\nij"},            // forced after width characters
      {"abc defg", false, 4, "abc\ndefg"},                   // the current character breaks
      {"ab\ncd ef gh", false, 6, "ab\ncd\nef gh"},            // a line feed restarts the count
      {"abcde fghij", false, 6, "abcde\nfghij"},
      {"no width", true, 0, "no width"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, WrapText(c.text, " ", "\n", c.force, c.width)) << c.text;
  // The break character is replaced by the line break text, so the comma has to be part of that
  // text to survive.
  EXPECT_EQ("a,\r\nb,\r\nc", WrapText("a,b,c", ",", ",\r\n", false, 2));
}

}  // namespace
}  // namespace kvn
