/*
 * Checks a string list through its comma text, lookups, change notifications and stream form.
 * Comma text and stream tests write one list, read the result into a second list and compare the
 * items. The damaged streams are written by hand, because they carry counts that do not match
 * their contents. Writing leaves the stream position at the end, so each test sets it back to 0
 * before it reads.
 */
#include "dbengine/foundation/strings_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/foundation/memory_stream.h"

namespace kvn {
namespace {

using Items = std::vector<std::string>;

class CountingList : public TKVNStringsList {
 public:
  void Changed() override { ++changes; }
  int changes = 0;
};

TEST(StringsList, CommaText) {
  // A closing quote ends its item even with no comma after it, so "a"b,c gives three items. A
  // trailing comma adds no item: "a," is one item and "," is one empty item.
  struct Case {
    std::string text;
    Items expected;
  } cases[] = {
      {"a,\"b,c\",,d", {"a", "b,c", "", "d"}},
      {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
      {"\"a\"b,c", {"a", "b", "c"}},
      {"a,", {"a"}},
      {",", {""}},
      {"\"unterminated, item", {"unterminated, item"}},
      {"  spaced ,b", {"  spaced ", "b"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    TKVNStringsList list;
    list.SetCommaText(c.text);
    EXPECT_EQ(c.expected, list.Strings()) << c.text;
  }
}

TEST(StringsList, CommaTextRoundTrips) {
  // An empty text reads as no items at all, so the list holding one empty string must be written
  // as something else to survive the trip.
  const Items samples[] = {
      {"a", "b c", "", "d\"e", "f,g"},
      {"", ""},
      {""},
      {"tab\there", "\x01", "last", ""},
      {"plain", "list"},
  };
  for (const Items& items : samples) {
    TKVNStringsList list;
    list.AssignStrings(items);
    TKVNStringsList copy;
    copy.SetCommaText(list.GetCommaText());
    EXPECT_EQ(items, copy.Strings()) << list.GetCommaText();
  }
  TKVNStringsList list;
  list.AssignStrings({"plain", "two words", "q\"uote"});
  EXPECT_EQ("plain,\"two words\",\"q\"\"uote\"", list.GetCommaText());
}

TEST(StringsList, QuoteItemAndParts) {
  TKVNStringsList list;
  EXPECT_EQ("\"a b\"", list.QuoteItem("a b"));
  EXPECT_EQ("ab", list.QuoteItem("ab"));
  EXPECT_EQ("\"a,b\"", list.QuoteItem("a,b"));
  EXPECT_EQ("\"a\"\"b\"", list.QuoteItem("a\"b"));
  EXPECT_EQ("", list.QuoteItem(""));
  EXPECT_EQ("Path", list.GetNamePart("Path=c:\\x=y"));
  EXPECT_EQ("c:\\x=y", list.GetValuePart("Path=c:\\x=y"));
  EXPECT_EQ("", list.GetNamePart("novalue"));
  EXPECT_EQ("", list.GetValuePart("novalue"));
}

TEST(StringsList, IndexOfIgnoresCaseAndTrailingBlanks) {
  TKVNStringsList list;
  list.Add("Alpha");
  list.Add("beta");
  EXPECT_EQ(0, list.IndexOf("ALPHA"));
  EXPECT_EQ(1, list.IndexOf("Beta  "));
  EXPECT_EQ(-1, list.IndexOf("gamma"));
}

TEST(StringsList, CapacityAndNotifications) {
  CountingList list;
  for (int i = 0; i < 17; ++i) list.Add("x");
  EXPECT_EQ(32, list.Capacity());
  EXPECT_EQ(17, list.changes);
  // A request below the 17 items held leaves the capacity at 32.
  list.SetCapacity(5);
  EXPECT_EQ(32, list.Capacity());
  list.changes = 0;
  list.Clear();
  EXPECT_EQ(0, list.changes);
  list.ClearAndNotify();
  EXPECT_EQ(1, list.changes);
  list.changes = 0;
  list.AssignStrings({"a", "b"});
  EXPECT_EQ(4, list.changes);  // cleared, two adds, done
}

TEST(StringsList, StreamForm) {
  TKVNStringsList list;
  list.AssignStrings({"one", "", "three"});
  TKVNMemoryStream stream;
  list.SaveToStream(stream);
  // The count, then each string behind its 4-byte length: 4 + (4 + 3) + (4 + 0) + (4 + 5) = 24
  // bytes.
  EXPECT_EQ(4 + 4 + 3 + 4 + 4 + 5, stream.GetSize());
  stream.SetPosition(0);
  EXPECT_EQ(3, stream.ReadInt32());
  // This is the length of "one", which happens to equal the count read just before.
  EXPECT_EQ(3, stream.ReadInt32());
  stream.SetPosition(0);
  TKVNStringsList copy;
  copy.Add("old");
  copy.LoadFromStream(stream);
  EXPECT_EQ(list.Strings(), copy.Strings());
}

TEST(StringsList, DamagedCountReadsOnlyWhatIsThere) {
  TKVNMemoryStream stream;
  stream.WriteInt32(0x7FFFFFFF);
  stream.WriteString("only", 0, false);
  stream.SetPosition(0);
  TKVNStringsList list;
  list.LoadFromStream(stream);
  ASSERT_EQ(2, list.Count());  // the 8 bytes left hold at most two length prefixes
  EXPECT_EQ("only", list.Item(0));
  EXPECT_EQ("", list.Item(1));

  TKVNMemoryStream negative;
  negative.WriteInt32(-3);
  negative.SetPosition(0);
  // The list still holds two items here, so the 0 below shows that a negative count also drops the
  // old contents.
  list.LoadFromStream(negative);
  EXPECT_EQ(0, list.Count());
}

}  // namespace
}  // namespace kvn
