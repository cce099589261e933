/*
 * Checks how text is cut into index words, which words count as stop words, and how a sorted list
 * of unique words behaves. NextIndexWord is called repeatedly with a 1-based position that it
 * moves forward, and an empty result ends the walk. The collation passed in decides whether upper
 * and lower case are equal, both in the stop word lookup and in the list's order and duplicate
 * check. Texts are single-byte strings, so accented letters appear as one escaped byte.
 */
#include "dbengine/foundation/index_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/foundation/collation.h"

namespace kvn {
namespace {

constexpr std::int32_t kCI = kCollationCaseInsensitive;

// Collects words until NextIndexWord returns an empty one, then checks that the position is one
// past the end. This shows that the walk ended because the text was used up, even where its last
// words were dropped.
std::vector<std::string> Words(std::int32_t collation, std::string_view text, bool wildcards) {
  std::vector<std::string> words;
  std::int32_t position = 1;
  for (;;) {
    std::string word = NextIndexWord(collation, text, position, wildcards);
    if (word.empty()) break;
    words.push_back(word);
  }
  EXPECT_EQ(static_cast<std::int32_t>(text.size()) + 1, position) << text;
  return words;
}

using List = std::vector<std::string>;

// The cases fix these rules: words under three letters are dropped; digits vanish without
// splitting a word, so abc123def gives abcdef and mp3 is left with two letters; other signs
// separate words. With wildcards on, an asterisk belongs to the word, so "the*" is no stop word
// and a lone "*" is kept; with wildcards off it separates.
TEST(IndexWords, SplitsAsTextIndexesDo) {
  // Thirty letters are the longest word kept. The same word with one more letter is dropped whole,
  // not cut to 30.
  const std::string letters30(30, 'q');
  struct Case {
    std::int32_t collation;
    std::string text;
    bool wildcards;
    List expected;
  } cases[] = {
      {kCI, "The quick brown fox", false, {"quick", "brown", "fox"}},
      {kCI, "an ox", false, {}},
      {kCI, "abc123def", false, {"abcdef"}},
      {kCI, "mp3", false, {}},
      {kCI, letters30 + " " + letters30 + "q", false, {letters30}},
      {kCI, "ab* the* card*s", true, {"ab*", "the*", "card*s"}},
      {kCI, "ab* the* cards", false, {"cards"}},
      {kCI, "word*wise", false, {"word", "wise"}},
      {kCI, "*", true, {"*"}},
      {kCollationBinary, "the THE", false, {"the"}},  // case-sensitive: THE only is a stop word
      {kCI, "the THE", false, {}},
      {kCI, "caf\xE9 na\xEFve \xC9l\xE8ve", false, {"caf\xE9", "na\xEFve", "\xC9l\xE8ve"}},
      {kCI, "e-mail, re-use; x", false, {"mail", "use"}},
      {kCI, "", false, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, Words(c.collation, c.text, c.wildcards)) << c.text;
}

TEST(IndexWords, PositionStopsAfterTheEndingCharacter) {
  std::int32_t position = 1;
  // "The" is skipped as a stop word within the same call. "quick" fills positions 5 to 9 and the
  // blank is 10, hence 11 below.
  EXPECT_EQ("quick", NextIndexWord(kCI, "The quick brown", position, false));
  EXPECT_EQ(11, position);  // after the blank behind "quick"
  EXPECT_EQ("brown", NextIndexWord(kCI, "The quick brown", position, false));
  EXPECT_EQ(16, position);
  EXPECT_EQ("", NextIndexWord(kCI, "The quick brown", position, false));
}

TEST(IndexWords, StopWords) {
  EXPECT_TRUE(IsStopWord(kCI, "the"));
  // The stop words are held in upper case, so a case-sensitive collation finds THE but not the.
  EXPECT_TRUE(IsStopWord(kCollationBinary, "THE"));
  EXPECT_FALSE(IsStopWord(kCollationBinary, "the"));
  EXPECT_TRUE(IsStopWord(kCI, "Yours"));
  EXPECT_TRUE(IsStopWord(kCI, "about"));
  EXPECT_FALSE(IsStopWord(kCI, "manual"));
  EXPECT_TRUE(IsStopWord(kCI, "hereby"));
  // The table's own order puts HERS before HEREBY, so bisection never reaches HERS; index
  // files hold the word, and searches must keep finding it.
  EXPECT_FALSE(IsStopWord(kCI, "hers"));
  EXPECT_TRUE(IsStopWord(1033 | kCI, "Therefore"));
}

// The words the quick letter check turns away and the ones it lets through answer as the
// table's bisection does.
TEST(IndexWords, StopWordsByCaseBlanksAndLength) {
  struct Case {
    std::int32_t collation;
    const char* word;
    bool stop;
  };
  // Trailing blanks are ignored, so "the  " is still found. Near misses must fail: "abou" is only
  // the start of a stop word, "furthermores" has one letter too many, and "1the" begins with a
  // digit.
  const Case cases[] = {
      {kCI, "the  ", true},          {kCollationBinary, "THE ", true},
      {kCollationBinary, "The", false}, {kCI, "FurtherMore", true},
      {kCI, "furthermores", false},  {kCI, "thereby", true},
      {kCI, "topic57", false},       {kCI, "th", false},
      {kCI, "", false},              {kCI, "thisisamuchlongerwordthanany", false},
      {kCI, "th\xc9y", false},        {kCollationBinary, "HERS", false},
      {kCI, "wouldnt", true},        {kCI, "abou", false},
      {kCI, "witH", true},           {kCI, "wish", false},
      {kCI, "Cannot", true},         {kCI, "common", false},
      {kCI, "are", true},            {kCI, "abc", false},
      {kCI, "zoo", false},           {kCI, "1the", false},
      {kCollationBinary, "HEREBY", true}, {kCollationBinary, "hereby", false},
      {kCollationBinary, "WITH", true}, {kCollationBinary, "With", false},
      {kCI, "HeRs", false},          {kCI, "YOURS ", true},
      {kCollationBinary, "YOURS  ", true}, {kCollationBinary, "ABOUTX", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.stop, IsStopWord(c.collation, c.word)) << c.word;
}

TEST(IndexWords, SearchesEndUnderALocaleThatCannotCompare) {
  constexpr std::int32_t kUnknownLocale = 0x0FFF;  // every comparison gives -2
  EXPECT_FALSE(IsStopWord(kUnknownLocale, "the"));
  // No comparison reports equality here, so both words are added, yet Contains does not find "a".
  // What counts is that the bisection ends.
  TKVNWordList list(kUnknownLocale);
  list.Add("b");
  list.Add("a");
  EXPECT_EQ(2, list.Count());
  EXPECT_FALSE(list.Contains("a", 0));
}

TEST(IndexWords, WordListKeepsWordsSortedAndUnique) {
  TKVNWordList list(kCI);
  // APPLE and the second apple equal the first one under this collation, so six calls leave four
  // words, and the spelling that came first stays.
  for (const char* w : {"pear", "apple", "APPLE", "fig", "Banana", "apple"}) list.Add(w);
  ASSERT_EQ(4, list.Count());
  EXPECT_EQ("apple", list.Word(0).Text());
  EXPECT_EQ("Banana", list.Word(1).Text());
  EXPECT_EQ("fig", list.Word(2).Text());
  EXPECT_EQ("pear", list.Word(3).Text());
  EXPECT_EQ(64, list.Capacity());

  std::int32_t index = -1;
  // The result is 0 only for a match. Otherwise index is where the word would go: 2 for cherry,
  // before fig, and 4 for zucchini, behind the last word.
  EXPECT_EQ(0, list.FindWord("FIG", 0, index));
  EXPECT_EQ(2, index);
  EXPECT_EQ(1, list.FindWord("cherry", 0, index));
  EXPECT_EQ(2, index);  // the insert position
  EXPECT_EQ(-1, list.FindWord("zucchini", 0, index));
  EXPECT_EQ(4, index);
  EXPECT_EQ(1, list.FindWord("aardvark", 0, index));
  EXPECT_EQ(0, index);

  TKVNWordList empty(kCI);
  EXPECT_EQ(1, empty.FindWord("x", 0, index));
  EXPECT_EQ(0, index);
}

TEST(IndexWords, WordListUnderACaseSensitiveCollation) {
  TKVNWordList list(kCollationBinary);
  list.Add("apple");
  list.Add("APPLE");
  ASSERT_EQ(2, list.Count());
  // Upper case letters sort before lower case ones in this collation.
  EXPECT_EQ("APPLE", list.Word(0).Text());
}

TEST(IndexWords, PartialLengthMatchesPrefixes) {
  TKVNWordList list(kCI);
  for (const char* w : {"database", "datum", "index"}) list.Add(w);
  // Only the first 4 characters are compared, so DATA matches database. A length of 0 compares
  // whole words, and data alone is then not found.
  EXPECT_TRUE(list.Contains("DATAbank", 4));
  EXPECT_FALSE(list.Contains("data", 0));
  EXPECT_TRUE(list.Contains("ind", 3));
  EXPECT_FALSE(list.Contains("inx", 3));
}

TEST(IndexWords, DifferenceAndWildcards) {
  TKVNWordList a(kCI);
  TKVNWordList b(kCollationBinary);
  for (const char* w : {"alpha", "beta", "gamma"}) a.Add(w);
  b.Add("BETA");
  b.Add("delta");
  // The result is a new list with a's collation, but the lookup in b follows b's. It does not
  // follow later changes to b, so it is built again below.
  std::unique_ptr<TKVNWordList> d = a.Difference(b);
  EXPECT_EQ(kCI, d->Collation());
  ASSERT_EQ(3, d->Count());  // b is case-sensitive, so BETA is not beta there
  b.Add("beta");
  d = a.Difference(b);
  ASSERT_EQ(2, d->Count());
  EXPECT_EQ("alpha", d->Word(0).Text());
  EXPECT_EQ("gamma", d->Word(1).Text());

  EXPECT_FALSE(a.HasWildcards());
  a.Add("gam*");
  EXPECT_TRUE(a.HasWildcards());
  // The list now reads alpha, beta, gam*, gamma, as the asterisk sorts before letters.
  EXPECT_TRUE(a.Word(2).HasWildcard());
  a.Clear();
  EXPECT_EQ(0, a.Count());
  EXPECT_FALSE(a.HasWildcards());
}

TEST(IndexWords, ARefilledListHoldsOnlyItsNewWords) {
  // The words let go of are used again: nothing of the earlier words' texts or wildcard
  // marks shows, and a restart sorts and merges under the new collation.
  TKVNWordList list(kCollationBinary);
  for (const char* w : {"zebra*", "APPLE", "apple", "mango"}) list.Add(w);
  ASSERT_EQ(4, list.Count());
  // Sorted last, this is "zebra*", the word with a wildcard mark. After the restart only its
  // address is compared, to show that the word object is used again at some position.
  const TKVNWord* reused = &list.Word(3);
  list.Restart(kCI);
  EXPECT_EQ(0, list.Count());
  EXPECT_EQ(kCI, list.Collation());
  for (const char* w : {"pear", "Apple", "APPLE", "fig"}) list.Add(w);
  ASSERT_EQ(3, list.Count());
  EXPECT_EQ("Apple", list.Word(0).Text());
  EXPECT_EQ("fig", list.Word(1).Text());
  EXPECT_EQ("pear", list.Word(2).Text());
  EXPECT_FALSE(list.HasWildcards());
  EXPECT_TRUE(&list.Word(0) == reused || &list.Word(1) == reused || &list.Word(2) == reused);
  EXPECT_EQ(64, list.Capacity());
  list.Clear();
  list.Add("kiwi*");
  ASSERT_EQ(1, list.Count());
  EXPECT_EQ("kiwi*", list.Word(0).Text());
  EXPECT_TRUE(list.Word(0).HasWildcard());
}

TEST(IndexWords, InsertAtGrowsInSteps) {
  TKVNWordList list(kCI);
  // InsertAt neither sorts nor looks for duplicates, so 65 equal words stay. The 65th passes the
  // first step of 64 and brings the capacity to 128.
  for (int i = 0; i < 65; ++i) list.InsertAt(0, std::make_unique<TKVNWord>("w"));
  EXPECT_EQ(65, list.Count());
  EXPECT_EQ(128, list.Capacity());
  // A capacity below the current count of 65 is ignored, so no word is lost.
  list.SetCapacity(10);
  EXPECT_EQ(128, list.Capacity());
}

}  // namespace
}  // namespace kvn
