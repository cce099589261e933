/*
 * Checks how a field instruction is split into lines and how values are read back from them. A
 * plain word becomes its own line, while a backslash switch joins the word after it as name=value,
 * with quotes keeping blanks together.
 */
#include "richtext/model/word_commands.h"

#include <gtest/gtest.h>

#include "platform/core/str_convert.h"

namespace qz {
namespace {

TEST(WordCommands, LinesOfAnInstruction) {
  struct Case {
    const char* instruction;
    std::vector<AnsiString> lines;
  };
  const Case cases[] = {
      {"\\* MERGEFORMAT", {"*=MERGEFORMAT"}},
      {"\\f \"Symbol\"", {"f=Symbol"}},
      {"SYMBOL 183 \\sm", {"SYMBOL", "183", "sm"}},
      {"HYPERLINK \"http://a b/\" \\o \"tip text\"", {"HYPERLINK", "http://a b/", "o=tip text"}},
      {"  MERGEFIELD  Name  ", {"MERGEFIELD", "Name", ""}},  // trailing blanks: an empty line
      {"\\l", {"l"}},
      {"X", {}},  // the last character alone starts no word
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.lines, TQZWordCommands(c.instruction).Lines()) << c.instruction;
}

TEST(WordCommands, SymbolCharValuesAndFloats) {
  const TQZWordCommands symbol("SYMBOL 183 \\f \"Symbol\" \\s 10.5");
  EXPECT_EQ(u"\u00B7", symbol.GetSymbolChar());
  // Names match regardless of case: "F" finds f=Symbol.
  EXPECT_EQ("Symbol", symbol.GetValue("F"));
  EXPECT_EQ("", symbol.GetValue("x"));
  EXPECT_FLOAT_EQ(10.5f, symbol.GetFloat("s"));
  EXPECT_FLOAT_EQ(0.0f, symbol.GetFloat("none"));

  // Zero is passed over, so "0 65" gives "A"; 70000 exceeds one UTF-16 unit and gives nothing.
  EXPECT_EQ(u"", TQZWordCommands("SYMBOL 0 -3 x").GetSymbolChar());
  EXPECT_EQ(u"A", TQZWordCommands("SYMBOL 0 65").GetSymbolChar());
  EXPECT_EQ(u"", TQZWordCommands("SYMBOL 70000").GetSymbolChar());

  // A malformed number throws, whereas a missing name gives 0.
  const TQZWordCommands bad("\\s 1,5");
  EXPECT_THROW(bad.GetFloat("s"), pw::EConvertError);
  // A line starting with "=" has no name.
  EXPECT_EQ("", TQZWordCommands("\"=v\" x").GetValue(""));
}

}  // namespace
}  // namespace qz
