/*
 * Exercises web link marking and paragraph word checking by comparing per-character attribute bits
 * with strings of carets and spaces. Paragraphs are built from literal text, then passed to
 * MarkWebLinks or to a WordChecker whose OnWordCheck handler returns a verdict through the word,
 * the flags and the positions. One group of tests uses a real en_US dictionary and records the
 * words it is asked about; another uses a scripted handler that gives fixed answers. The caret,
 * paragraph and lock members of the checker steer a pass, so the tests set them before calling it.
 */
#include "richtext/paint/word_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/code_page.h"
#include "platform/spell/spell_checker.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/property_store.h"
#include "tests/richtext/model/paragraph_fakes.h"

namespace qz::paint {
namespace {

class MarksTest : public qz::testing::ParagraphTreeTest {
 protected:
  // EnsureCharAttrs has to succeed here because Where and the tests index CharAttr directly.
  TParagraph* Par(std::u16string_view text) {
    TParagraph* par = Top(text);
    EXPECT_TRUE(par->EnsureCharAttrs());
    return par;
  }
  // The characters that carry a bit, as a string of '^' under the text.
  static std::string Where(const TParagraph* par, std::uint32_t bit) {
    // The result has one character for each of CharCount, trailing spaces included, so expected
    // strings must be padded to the full text length.
    std::string out;
    for (int i = 0; i < par->CharCount; ++i) out += (par->CharAttr[static_cast<std::size_t>(i)] & bit) ? '^' : ' ';
    return out;
  }
};

TEST_F(MarksTest, WebLinks) {
  struct Case {
    std::u16string_view text;
    std::string marks;
  } cases[] = {
      {u"see www.example.org. Then", "    ^^^^^^^^^^^^^^^      "},
      {u"xhttp://a.b", " ^^^^^^^^^^"},
      {u"(https://q)", " ^^^^^^^^^ "},
      {u"http:", "     "},               // nothing after it
      {u"www.a", "     "},               // needs two more characters
      {u"go/www.ab", "         "},       // directly after "/"
      {u"HTTP://a", "        "},         // lower case only
      {u"a www.ab b www.cd", "  ^^^^^^   ^^^^^^"},
  };
  for (const Case& c : cases) {
    TParagraph* par = Par(c.text);
    // No case expects a link at index 0, so a bit that survived here would show up as a mismatch.
    par->CharAttr[0] |= kCharWebLink;  // stale marks are cleared
    MarkWebLinks(par);
    EXPECT_EQ(Where(par, kCharWebLink), c.marks) << pw::WideToAnsi(std::u16string(c.text));
  }
}

class WordCheckTest : public MarksTest {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so without the dictionary these tests count as skipped and
    // the handler below is not installed.
    if (!speller_.SetLanguage("en_US")) GTEST_SKIP() << "no en_US dictionary";
    // The live-spelling bridge: unknown words are misspelt.
    checker_.OnWordCheck = [this](void*, WideString& word, std::uint8_t& flags, std::array<std::uint8_t, 16>&,
                                  TParagraph*, int) {
      // Recorded before the verdict, so checked_ lists correct and misspelt words alike, in the
      // order they were handed over.
      checked_.push_back(pw::WideToAnsi(word));
      if (!speller_.IsWordCorrect(pw::WideToAnsi(word))) flags |= kWordCheckMisspelt;
    };
  }

  pw::TSpellChecker speller_{nullptr};
  WordChecker checker_;
  std::vector<std::string> checked_;
};

TEST_F(WordCheckTest, MarksMisspeltWordsAndSkipsCheckedOnes) {
  TParagraph* par = Par(u"The hous is red");
  par->IncludeState(kStateCheckWordsInPaint);
  // False because this handler replaces no text; a replacement that changes the text gives true,
  // as ReplacementsAndPositions shows.
  EXPECT_FALSE(checker_.CheckParagraphWords(par, true, false));
  EXPECT_EQ(Where(par, kCharMisspelt), "    ^^^^       ");
  // A misspelt word counts as checked too; the spaces between words carry neither bit.
  EXPECT_EQ(Where(par, kCharSpellChecked), "^^^ ^^^^ ^^ ^^^");
  EXPECT_FALSE(par->HasState(kStateCheckWordsInPaint));
  EXPECT_EQ(checked_.size(), 4u);
  // A second pass finds every word checked.
  checked_.clear();
  checker_.CheckParagraphWords(par, true, false);
  EXPECT_TRUE(checked_.empty());
  EXPECT_EQ(Where(par, kCharMisspelt), "    ^^^^       ");
}

TEST_F(WordCheckTest, TheWordAtTheCaretWaitsUntilTheCaretLeaves) {
  TParagraph* par = Par(u"good wrod");
  checker_.TypingPar = checker_.ActivePar = par;
  // Position 9 is directly behind "wrod", which fills indexes 5 to 8, so the caret still touches
  // that word.
  checker_.CaretPos = par->CharCount;
  checker_.CheckParagraphWords(par, true, false);
  EXPECT_EQ(checked_, std::vector<std::string>{"good"});
  EXPECT_TRUE(checker_.Pending());
  EXPECT_EQ(Where(par, kCharMisspelt), "         ");

  // The caret leaves the word: now it is checked.
  checker_.CheckCursorParagraphWords();
  EXPECT_FALSE(checker_.Pending());
  // "good" appears once: the later check hands over just the postponed word.
  EXPECT_EQ(checked_, (std::vector<std::string>{"good", "wrod"}));
  EXPECT_EQ(Where(par, kCharMisspelt), "     ^^^^");
}

TEST_F(WordCheckTest, NothingIsCheckedWhileLockedOrFlagged) {
  TParagraph* par = Par(u"wrod");
  checker_.UpdatesLocked = true;
  checker_.CheckParagraphWords(par, true, false);
  // The lock is lifted before the flag is tried, so the empty list proves each condition by
  // itself.
  checker_.UpdatesLocked = false;
  par->SetAttr(attr::ParFlags, 4);
  checker_.CheckParagraphWords(par, true, false);
  EXPECT_TRUE(checked_.empty());
  // With the value 1 the word is checked, so having the attribute set is not what stops a pass. It
  // also shows that the two refused passes did not mark the word as checked.
  par->SetAttr(attr::ParFlags, 1);
  checker_.CheckParagraphWords(par, true, false);
  EXPECT_EQ(checked_.size(), 1u);
}

TEST_F(MarksTest, ReplacementsAndPositions) {
  WordChecker checker;
  checker.OnWordCheck = [](void*, WideString& word, std::uint8_t& flags, std::array<std::uint8_t, 16>& positions,
                           TParagraph*, int) {
    if (word == u"teh") {
      word = u"the";
      flags = kWordCheckReplace;
    } else if (word == u"same") {
      flags = kWordCheckReplace;  // the same text: no change
    } else if (word == u"abcd") {
      flags = kWordCheckMisspelt | kWordCheckPositions;
      // Positions count from 1 within the word. "abcd" starts at index 9 of the paragraph, so 2
      // and 4 mark indexes 10 and 12.
      positions[0] = 2;
      positions[1] = 4;
    } else if (word == u"skip") {
      flags = kWordCheckDontMark;
    } else if (word == u"tiny") {
      word = u"x";
      flags = kWordCheckReplace;
    }
  };
  TParagraph* par = Par(u"teh same abcd skip");
  checker.ActivePar = par;
  checker.CaretPos = par->CharCount;
  EXPECT_TRUE(checker.CheckParagraphWords(par, true, false));
  EXPECT_EQ(std::u16string(par->Text.begin(), par->Text.begin() + par->CharCount), u"the same abcd skip");
  // "skip" got the do-not-mark answer, so it lacks even the checked bit.
  EXPECT_EQ(Where(par, kCharSpellChecked), "^^^ ^^^^ ^^^^     ");
  EXPECT_EQ(Where(par, kCharMisspelt), "         ^^^^     ");
  EXPECT_EQ(Where(par, kCharSpellPosition), "          ^ ^     ");

  TParagraph* same = Par(u"same");
  EXPECT_FALSE(checker.CheckParagraphWords(same, true, false));

  // Replacement moves the caret by the change in length; the do-not-replace flag keeps the text.
  TParagraph* tiny = Par(u"tiny tiny");
  checker.ActivePar = tiny;
  checker.CaretPos = 9;
  EXPECT_FALSE(checker.CheckParagraphWords(tiny, true, true));
  EXPECT_EQ(tiny->CharCount, 9);
  // A pass leaves out words that carry the checked bit, so it is cleared to have both words
  // offered again.
  for (int i = 0; i < tiny->CharCount; ++i) tiny->CharAttr[static_cast<std::size_t>(i)] &= ~kCharSpellChecked;
  EXPECT_TRUE(checker.CheckParagraphWords(tiny, true, false));
  EXPECT_EQ(std::u16string(tiny->Text.begin(), tiny->Text.begin() + tiny->CharCount), u"x x");
  // Each replacement shortens the text from 4 characters to 1, so the caret goes from 9 to 6 to 3,
  // the end of "x x".
  EXPECT_EQ(checker.CaretPos, 3);
}

}  // namespace
}  // namespace qz::paint
