/*
 * Checks how a CSS selector is split into its parts and how a style sheet is read into rules and
 * comments. The reader delivers its result in two ways, as a list of tagged strings and as one
 * callback for each selector, and either may be left out. Its return value reports faults in the
 * text, yet what was read up to then or around them is still delivered.
 */
#include "richtext/model/css.h"

#include <gtest/gtest.h>

namespace qz {
namespace {

TEST(SplitSelector, Parts) {
  struct Case {
    const char* selector;
    bool ok;
    const char* prefix;
    const char* id;
    const char* cls;
    const char* element;
  };
  // Text before a colon goes to the prefix, and the part after it is the element. A false result
  // still comes with filled parts, as for "div.my-class".
  const Case cases[] = {
      {"p.Heading#top", true, "", "top", "Heading", "p"},
      {"a:hover", true, "a", "", "", "hover"},
      {"div.my-class", false, "", "", "my-class", "div"},
      {"  h1  ", true, "", "", "", "h1"},
      {".a.b", true, "", "", "b", ""},  // a later class replaces an earlier one
      {"#x", true, "", "x", "", ""},
      {"p.a:x", false, "p.a", "", "", "x"},
      {"a b", false, "", "", "", "a b"},
      {"", true, "", "", "", ""},
  };
  for (const Case& c : cases) {
    // The question marks prove that all four outputs are written, with empty text for a missing
    // part.
    AnsiString prefix = "?", id = "?", cls = "?", element = "?";
    EXPECT_EQ(c.ok, QZCSS::SplitSelector(c.selector, prefix, id, cls, element)) << c.selector;
    EXPECT_EQ(c.prefix, prefix) << c.selector;
    EXPECT_EQ(c.id, id) << c.selector;
    EXPECT_EQ(c.cls, cls) << c.selector;
    EXPECT_EQ(c.element, element) << c.selector;
  }
}

struct Call {
  AnsiString selector, body;
  bool comment;
  bool operator==(const Call& o) const {
    return selector == o.selector && body == o.body && comment == o.comment;
  }
};

// The pointer must be the vector of calls that the test passes along with this callback.
void Record(void* data, const AnsiString& selector, const AnsiString& body, bool comment) {
  static_cast<std::vector<Call>*>(data)->push_back({selector, body, comment});
}

TEST(ParseStyleSheet, RulesCommentsAndSelectorLists) {
  const char* sheet =
      "<!-- /* head */\n"
      "p,h1 {color:red}\n"
      "// line note\r\n"
      "a.x { font-family: \"A}B\" /* gone */ }\n"
      "empty {}\n"
      "-->";
  std::vector<AnsiString> strings = {"stale"};
  std::vector<Call> calls;
  EXPECT_TRUE(QZCSS::ParseStyleSheet(sheet, &strings, Record, &calls));
  // The first character gives the kind: "*" a block comment, "/" a line comment, "#" a rule, with
  // "=" between selectors and body. The old "stale" entry is cleared, and the rule with an empty
  // body appears nowhere.
  const std::vector<AnsiString> expectedStrings = {
      "*/* head */",
      "#p,h1 =color:red",
      "/// line note",
      "#a.x = font-family: \"A}B\"  ",
  };
  EXPECT_EQ(expectedStrings, strings);
  // The list "p,h1" is one string but two calls with the same body. Blanks after a selector are
  // kept, and a "}" inside quotes does not close the rule.
  const std::vector<Call> expectedCalls = {
      {"", "/* head */", true},
      {"p", "color:red", false},
      {"h1 ", "color:red", false},
      {"", "// line note", true},
      {"a.x ", " font-family: \"A}B\"  ", false},
  };
  EXPECT_EQ(expectedCalls, calls);
}

TEST(ParseStyleSheet, FaultsMakeTheResultFalse) {
  std::vector<AnsiString> strings;
  // A line break inside quotes.
  EXPECT_FALSE(QZCSS::ParseStyleSheet("p { content: \"a\nb\" }", &strings, nullptr, nullptr));
  EXPECT_EQ(1u, strings.size());
  // A second "{" is dropped.
  EXPECT_FALSE(QZCSS::ParseStyleSheet("p { a { b }", &strings, nullptr, nullptr));
  ASSERT_EQ(1u, strings.size());
  EXPECT_EQ("#p = a  b ", strings[0]);
  // A "{" inside quotes starts the body too.
  EXPECT_TRUE(QZCSS::ParseStyleSheet("p\"{x\"}", &strings, nullptr, nullptr));
  ASSERT_EQ(1u, strings.size());
  EXPECT_EQ("#p\"=x\"", strings[0]);
}

TEST(ParseStyleSheet, BlankLastSelectorAndShortTexts) {
  std::vector<Call> calls;
  EXPECT_TRUE(QZCSS::ParseStyleSheet("a, {x}", nullptr, Record, &calls));
  ASSERT_EQ(1u, calls.size());  // the blank piece after the comma gets no call
  EXPECT_EQ("a", calls[0].selector);
  calls.clear();
  EXPECT_TRUE(QZCSS::ParseStyleSheet("  }", nullptr, Record, &calls));  // one character: nothing
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(QZCSS::ParseStyleSheet("p {x", nullptr, Record, &calls));  // unclosed rule
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ("x", calls[0].body);
  // A comment that is never closed does not count as a fault.
  EXPECT_TRUE(QZCSS::ParseStyleSheet("/* open", nullptr, nullptr, nullptr));
}

}  // namespace
}  // namespace qz
