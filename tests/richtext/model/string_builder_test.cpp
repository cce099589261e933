/*
 * Checks a text buffer that is both written and read back: single-byte text is appended in the
 * buffer's code page, then taken apart as numbers, words or name:value items. The readers share
 * one read position, so each call goes on where the last one stopped. Item reading needs
 * StartItems first; after each NextItem the item getters describe the item just read. Colour
 * values pass through a replaceable reader function, which a test that sets it has to put back.
 */
#include "richtext/model/string_builder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qz {
namespace {

// Clears first, so each use starts with only the new text, and returns the builder so that a
// reader can be chained to the call.
TQZStringBuilder& Fill(TQZStringBuilder& sb, std::string_view text) {
  sb.Clear();
  sb.Add(text);
  return sb;
}

TEST(StringBuilder, GrowsByTheRequestPlus255) {
  TQZStringBuilder sb(0, 1252);
  EXPECT_EQ(255, sb.Capacity());
  EXPECT_FALSE(sb.Modified());
  EXPECT_EQ(0u, sb.Tag);
  for (int i = 0; i < 254; ++i) sb.AddChar('a');
  EXPECT_EQ(255, sb.Capacity());
  // The buffer grows before it is quite full: with 254 characters in it, one more would reach 255,
  // so the capacity becomes 254 + 1 + 255 = 510.
  sb.AddChar('b');  // count + 1 reaches the capacity
  EXPECT_EQ(254 + 1 + 255, sb.Capacity());
  EXPECT_EQ(255, sb.Count());
  EXPECT_TRUE(sb.Modified());
  sb.Clear(1251);
  EXPECT_EQ(0, sb.Count());
  EXPECT_EQ(1251u, sb.CodePage());
  EXPECT_FALSE(sb.Modified());
  // A code page of 0 keeps the current one.
  sb.Clear(0);
  EXPECT_EQ(1251u, sb.CodePage());
  EXPECT_EQ(500, TQZStringBuilder(500).Capacity());
}

TEST(StringBuilder, AddingOperations) {
  TQZStringBuilder sb;
  // AddChar and Add skip zero characters, while AddByte stores them.
  sb.AddChar('\0');
  EXPECT_EQ(0, sb.Count());
  sb.AddByte('\0');
  EXPECT_EQ(1, sb.Count());
  sb.Clear();
  sb.Add(std::string_view("a\0b", 3));
  sb.AddNoDoubleQuotes("\"q\"'");
  sb.AddNoQuotes("'s'\"");
  sb.AddInt(-42);
  sb.AddNameValue("IL", 360);
  EXPECT_EQ("abq's\"-42IL:360;", sb.GetAnsiString());
  EXPECT_EQ("bq'", sb.CopyText(1, 3));
  // The text is 16 characters long, so 15 is the last valid start. A longer count is cut to what
  // is left; a start at the end or below zero gives an empty text.
  EXPECT_EQ(";", sb.CopyText(15, 100));
  EXPECT_EQ("", sb.CopyText(16, 1));
  EXPECT_EQ("", sb.CopyText(-1, 3));
}

TEST(StringBuilder, WideCharactersTakeTheBuildersCodePage) {
  TQZStringBuilder sb(0, 1251);
  sb.AddWideChar(u'\u0410');
  // Code page 1251 has no such character, so a question mark takes its place.
  sb.AddWideChar(u'\u4E2D');
  EXPECT_EQ("\xC0?", sb.GetAnsiString());
  sb.Clear(1252);
  sb.AddWideChar(u'\u20AC');
  EXPECT_EQ("\x80", sb.GetAnsiString());
  // Each unit holds the byte, read back unchanged by the word readers.
  EXPECT_EQ(u"\u0080", sb.FirstWord());
}

TEST(StringBuilder, BracketedTextBreaksUpDoubleBrackets) {
  struct Case {
    const char* text;
    const char* added;
  };
  // A space parts doubled brackets. One is also added before a leading "[" and after a trailing
  // "]", which would otherwise join the "[[" and "]]" written around the text. Single brackets
  // inside stay as they are.
  const Case cases[] = {
      {"a]]b", "a] ]b"}, {"[[x", " [ [x"}, {"x]", "x] "}, {"a[b", "a[b"}, {"", ""},
      {"]]]", "] ] ] "},
  };
  for (const Case& c : cases) {
    TQZStringBuilder sb;
    sb.AddBracketed(c.text);
    EXPECT_EQ(c.added, sb.GetAnsiString()) << c.text;
  }
}

TEST(StringBuilder, BracketedTextReadsBackThroughTheItemReader) {
  for (const char* text : {"a]]b", "[[x", "x]", "a[[b]]c", "]"}) {
    TQZStringBuilder sb;
    sb.Add("v:[[");
    sb.AddBracketed(text);
    sb.Add("]];w:1;");
    ASSERT_TRUE(sb.StartItems());
    ASSERT_EQ(qzItemText, sb.NextItem()) << text;
    EXPECT_EQ("v", sb.ItemName());
    // Reaching "w" proves that the brackets in the text did not end the first value early or
    // swallow the second item.
    ASSERT_EQ(qzItemInteger, sb.NextItem()) << text;
    EXPECT_EQ("w", sb.ItemName());
    EXPECT_EQ(qzItemNone, sb.NextItem());
  }
}

TEST(StringBuilder, ReadIntegerAndTrimmedText) {
  TQZStringBuilder sb;
  int v = 0;
  EXPECT_TRUE(Fill(sb, "  -12ab").ReadInteger(v));
  EXPECT_EQ(-12, v);
  EXPECT_FALSE(Fill(sb, "ab").ReadInteger(v));
  EXPECT_FALSE(Fill(sb, " -").ReadInteger(v));
  EXPECT_FALSE(Fill(sb, "").ReadInteger(v));
  // 4294967297 is 2^32 + 1, which leaves 1 in 32 bits.
  EXPECT_TRUE(Fill(sb, "4294967297").ReadInteger(v));  // no overflow check: wraps
  EXPECT_EQ(1, v);

  EXPECT_EQ("x", Fill(sb, "  x ").GetTrimmedText());
  EXPECT_EQ("x", Fill(sb, "\"x\"").GetTrimmedText());
  EXPECT_EQ("a \"b", Fill(sb, " \"\"a \"b\"\" ").GetTrimmedText());
  EXPECT_EQ("x\"", Fill(sb, "x\"").GetTrimmedText());  // only a leading quote strips quotes
  EXPECT_EQ("", Fill(sb, "\"\"").GetTrimmedText());
}

TEST(StringBuilder, WordReaders) {
  TQZStringBuilder sb;
  Fill(sb, "  HYPERLINK \"a b\"  plain\tnext \"\"q r\"\" rest of it  ");
  EXPECT_EQ(u"HYPERLINK", sb.FirstWord());
  // Two blanks and nine letters: the position stops right behind the word.
  EXPECT_EQ(11, sb.ReadPosition());
  EXPECT_EQ(u"a b", sb.NextToken());
  EXPECT_EQ(u"plain", sb.NextToken());
  EXPECT_EQ(u"next", sb.NextQuotedToken());
  EXPECT_EQ(u"q r", sb.NextQuotedToken());
  EXPECT_EQ("rest of it  ", sb.ReadRest());
  EXPECT_EQ(sb.Count(), sb.ReadPosition());
  EXPECT_EQ(u"", sb.NextToken());
  EXPECT_EQ(u"", sb.NextQuotedToken());
  // An unclosed quote runs to the end.
  Fill(sb, "\"open");
  EXPECT_EQ(u"open", sb.NextToken());
  EXPECT_EQ(5, sb.ReadPosition());
}

std::uint32_t FakeColorReader(const AnsiString& text, std::uint32_t defaultColor) {
  if (text == "clRed") return 0xFF;
  return defaultColor;
}

TEST(StringBuilder, ItemReader) {
  SetColorTextReader(FakeColorReader);
  TQZStringBuilder sb;
  // A quoted value may contain the semicolon that otherwise ends an item. Blanks before a name are
  // dropped, but one before the colon stays in it. "12x" starts like a number and so counts as an
  // integer, with the value 0.
  Fill(sb, "IL:360;CharColor:clRed;Name:'A'; Quoted : \"x;y\";Neg:-5;Bad:12x;Odd:transparent;");
  ASSERT_TRUE(sb.StartItems());
  struct Expected {
    const char* name;
    TQZItemKind kind;
    const char* text;
    int integer;
    std::uint32_t color;
  };
  const Expected expected[] = {
      {"IL", qzItemInteger, "", 360, 0},
      {"CharColor", qzItemColor, "", 0, 0xFF},
      {"Name", qzItemText, "A", 0, 0},
      {"Quoted ", qzItemText, "x;y", 0, 0},
      {"Neg", qzItemInteger, "", -5, 0},
      {"Bad", qzItemInteger, "", 0, 0},
      {"Odd", qzItemColor, "", 0, kQZNoColor},
  };
  for (const Expected& e : expected) {
    ASSERT_EQ(e.kind, sb.NextItem()) << e.name;
    EXPECT_EQ(e.name, sb.ItemName());
    EXPECT_EQ(e.text, sb.GetItemText());
    EXPECT_EQ(e.integer, sb.ItemInteger());
    EXPECT_EQ(e.color, sb.ItemColor());
  }
  EXPECT_EQ(qzItemNone, sb.NextItem());
  EXPECT_EQ(qzItemNone, sb.NextItem());
  // Passing null brings back the default reader, which also keeps the replacement out of later
  // tests.
  SetColorTextReader(nullptr);
  ASSERT_TRUE(sb.StartItems());
  sb.NextItem();
  ASSERT_EQ(qzItemColor, sb.NextItem());
  EXPECT_EQ(0xFFu, sb.ItemColor());  // the default reader knows the colour identifiers
}

TEST(StringBuilder, ItemReaderStopsAtMalformedItems) {
  TQZStringBuilder sb;
  EXPECT_FALSE(Fill(sb, "").StartItems());
  EXPECT_EQ(qzItemNone, sb.NextItem());
  Fill(sb, "novalue");
  sb.StartItems();
  EXPECT_EQ(qzItemNone, sb.NextItem());
  Fill(sb, "a:");
  sb.StartItems();
  EXPECT_EQ(qzItemNone, sb.NextItem());
  EXPECT_EQ("", sb.ItemName());
  // Unclosed values run to the end of the buffer, and no further.
  Fill(sb, "a:'open");
  sb.StartItems();
  EXPECT_EQ(qzItemText, sb.NextItem());
  EXPECT_EQ("open", sb.GetItemText());
  EXPECT_EQ(qzItemNone, sb.NextItem());
  // The "]]" closes the inner "[[", which leaves the outer one open, so the value takes everything
  // up to the end.
  Fill(sb, "a:[[x[[y]]");
  sb.StartItems();
  EXPECT_EQ(qzItemText, sb.NextItem());
  EXPECT_EQ("x[[y]]", sb.GetItemText());
  Fill(sb, "a:[[x]]]");  // "]]]" closes with its last two brackets, also at the end
  sb.StartItems();
  EXPECT_EQ(qzItemText, sb.NextItem());
  EXPECT_EQ("x]", sb.GetItemText());
  EXPECT_EQ(qzItemNone, sb.NextItem());
}

}  // namespace
}  // namespace qz
