// The spell-checker bridge on the installed English dictionary, and the live-spelling memo.
#include "platform/spell/spell_checker.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/spell/spell_check_memo.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"

namespace pw {
namespace {

TEST(SpellCheckerTest, ChecksAndSuggestsWithTheEnglishDictionary) {
  TSpellChecker checker(nullptr);
  ASSERT_TRUE(checker.HasDictionary()) << "the en_US Hunspell dictionary is not installed";
  EXPECT_TRUE(checker.IsWordCorrect("hello"));
  EXPECT_TRUE(checker.IsWordCorrect("doesn't"));
  EXPECT_FALSE(checker.IsWordCorrect("helo"));
  const std::vector<AnsiString> s = checker.Suggestions("helo");
  EXPECT_NE(std::find(s.begin(), s.end(), "hello"), s.end());
  checker.AddWord("Pagewell");
  EXPECT_TRUE(checker.IsWordCorrect("Pagewell"));
}

TEST(SpellCheckerTest, AnsiAccentedWordsPassThroughTheDictionaryEncoding) {
  TSpellChecker checker(nullptr);
  // "café" in Windows-1252: the English dictionary knows only "cafe", and suggests it.
  EXPECT_FALSE(checker.IsWordCorrect("caf\xE9"));
  const std::vector<AnsiString> s = checker.Suggestions("caf\xE9");
  EXPECT_NE(std::find(s.begin(), s.end(), "cafe"), s.end());
  checker.AddWord("caf\xE9");
  EXPECT_TRUE(checker.IsWordCorrect("caf\xE9"));
}

// Checkers of one language share the loaded dictionary, but a word one of them accepts is
// accepted there alone: neither a checker made before nor one made after knows it.
TEST(SpellCheckerTest, AnAddedWordStaysWithItsChecker) {
  TSpellChecker before(nullptr), adding(nullptr);
  ASSERT_TRUE(adding.HasDictionary()) << "the en_US Hunspell dictionary is not installed";
  adding.AddWord("Wuzzle");
  TSpellChecker after(nullptr);
  EXPECT_TRUE(adding.IsWordCorrect("Wuzzle"));
  // The dictionary itself took the word: its capitals form is known as well.
  EXPECT_TRUE(adding.IsWordCorrect("WUZZLE"));
  for (TSpellChecker* other : {&before, &after}) {
    EXPECT_FALSE(other->IsWordCorrect("Wuzzle"));
    EXPECT_FALSE(other->IsWordCorrect("WUZZLE"));
    EXPECT_TRUE(other->IsWordCorrect("hello"));
  }
  // A language set again leaves the accepted word accepted.
  EXPECT_TRUE(adding.SetLanguage("en_US"));
  EXPECT_TRUE(adding.IsWordCorrect("Wuzzle"));
  EXPECT_FALSE(before.IsWordCorrect("Wuzzle"));
}

TEST(SpellCheckerTest, MissingLanguageChecksNothing) {
  TSpellChecker checker(nullptr);
  EXPECT_FALSE(checker.SetLanguage("xx_NONE"));
  EXPECT_TRUE(checker.IsWordCorrect("qwxz"));
  EXPECT_TRUE(checker.Suggestions("qwxz").empty());
}

TEST(SpellCheckerTest, SplitsWordsAndSkipsNumbers) {
  EXPECT_EQ(TSpellChecker::SplitWords("It's  a test, 42x!"),
            (std::vector<TWordSpan>{{0, 4}, {6, 1}, {8, 4}, {14, 3}}));
  EXPECT_EQ(TSpellChecker::SplitWords("'quoted'"), (std::vector<TWordSpan>{{1, 6}}));
  TSpellChecker checker(nullptr);
  EXPECT_EQ(checker.CountWords("one two  three"), 3);
  EXPECT_EQ(checker.Misspellings("good wrods 42x"), (std::vector<TWordSpan>{{5, 5}}));
}

TEST(SpellCheckMemoTest, MarksMisspeltWordsInRed) {
  TManualClock clock;
  Application().SetClock(&clock);
  {
    TForm form(nullptr);
    form.SetBounds(0, 0, 200, 60);
    TSpellChecker checker(&form);
    auto* memo = new TSpellCheckMemo(&form);
    memo->SetBounds(0, 0, 200, 60);
    memo->SetParent(&form);
    memo->SetSpellChecker(&checker);
    memo->SetText("good wrods");
    form.EndLoading();
    form.Show();
    Application().ProcessMessages();
    ASSERT_EQ(memo->MisspeltWords(), (std::vector<TWordSpan>{{5, 5}}));
    auto redIn = [&](int x0, int x1) {
      int red = 0;
      for (int y = 0; y < 60; ++y)
        for (int x = x0; x < x1; ++x) red += form.BackBuffer().Pixel(x, y) == clRed;
      return red;
    };
    const int start = memo->IndexToPoint(5).X, end = memo->IndexToPoint(10).X;
    EXPECT_GT(redIn(start, end), 5);
    EXPECT_EQ(redIn(0, memo->IndexToPoint(4).X), 0);
    memo->SetCheckAsYouType(false);
    Application().ProcessMessages();
    EXPECT_EQ(redIn(0, 200), 0);
  }
  Application().ProcessMessages();
  Application().SetClock(nullptr);
}

}  // namespace
}  // namespace pw
