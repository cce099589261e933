// The text finder: matches by pattern and options in both directions, the stop position, the
// attribute filter, replacing one match and all of them (protected text skipped, never
// duplicated) and undoing a replacement.
#include "richtext/document/text_finder.h"

#include <string>
#include <vector>

#include "platform/core/code_page.h"
#include "richtext/document/block_kinds.h"
#include "richtext/document/document_undo.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/selection_attr.h"
#include "tests/richtext/document/document_fixture.h"

namespace qz::doc::testing {
namespace {

// Protects every character of the guarded paragraphs against deletion.
class FinderGuardEngine : public RecordingEngine {
 public:
  // Compared by address, so the list has to be filled again after each Build, which puts new
  // paragraphs in the block. An empty list protects nothing.
  std::vector<const TParagraph*> Guarded;
  std::uint32_t Rules = 1u << 14;  // selected text is protected too
  int OffCount = 0;
  // The position and the flag are ignored: a guarded paragraph gives the same answer everywhere,
  // so this engine cannot stand for a paragraph that is protected only in part.
  std::uint8_t GetProtection(TParagraph* par, int, bool) override {
    for (const TParagraph* guarded : Guarded)
      if (guarded == par) return 0x10;
    return 0;
  }
  std::uint32_t ProtectionRules() const override { return Rules; }
  // A count above zero makes the document treat protection as switched off, even while Guarded is
  // filled.
  int ProtectionOffCount() const override { return OffCount; }
};

// Gives each test a document whose cursor works through the guard engine, so protection rules and
// edit options are set on guard, not on engine. Tests call Build to fill the body, set options or
// a stop position on the finder, then search and compare the result as short text.
class TextFinderTest : public DocumentTest {
 protected:
  // The body and cursor members are already initialised when this runs. The cursor needs both the
  // block and the guard engine, since replacing asks the engine about protection and undo.
  TextFinderTest() {
    document.AttachEngine(&engine, false);
    document.AttachEngine(&guard, true);
    body->Clear(true);
    cursor.SetRTFDataBlock(body);
    cursor.SetRTFEngine(&guard);
  }
  ~TextFinderTest() override {
    // The undo test points the recorder at a local object. If an ASSERT there returns early, its
    // own reset is skipped, and this line keeps the document from holding a dangling pointer while
    // it is torn down.
    document.UndoRecorder = nullptr;
    // The guard is a member of this class and is destroyed before the base fixture's members, so
    // the document has to let go of it here.
    document.AttachEngine(&guard, false);
    document.AttachEngine(&engine, true);
  }
  // The block's paragraphs, one per text.
  void Build(const std::vector<std::u16string>& texts) {
    // Clearing takes the former paragraphs out of the block, so pointers from an earlier Nth must
    // be fetched again after each Build.
    body->Clear(true);
    for (const std::u16string& text : texts) Top(body, text);
    cursor.SetRTFDataBlock(body);
    // Puts the search start back at the top. Options such as the find text are not reset here, so
    // tests that loop over cases set them again after Build.
    finder().PrepareForward();
  }
  TQZTextFinder& finder() { return cursor.Finder(); }
  TParagraph* Nth(int n) {
    // Counts from 0 and returns null when the block has too few paragraphs.
    TParagraph* par = body->FirstPar;
    while (n-- > 0 && par != nullptr) par = par->NextSibling;
    return par;
  }
  // "paragraph:start-end" of the found range, or "none".
  std::string FoundText(bool found) {
    if (!found) return "none";
    // The range is read whatever the finder's own Found flag says, so tests can also describe the
    // range left by a replacement. A match on characters 1 and 2 of the first paragraph reads
    // "0:1-3", with the end exclusive. The index is found by walking the siblings up to the start
    // paragraph.
    const TQZTextPos start = finder().FoundStart(), end = finder().FoundEnd();
    int index = 0;
    for (TParagraph* par = body->FirstPar; par != nullptr && par != start.Par; par = par->NextSibling) ++index;
    std::string out = std::to_string(index) + ":" + std::to_string(start.Pos) + "-" + std::to_string(end.Pos);
    if (end.Par != start.Par) out += "(crosses)";
    return out;
  }
  std::string All() {
    // The separator is added only once some text is there, so leading empty paragraphs leave no
    // mark and a block with one empty paragraph gives "".
    std::string out;
    for (TParagraph* par = body->FirstPar; par != nullptr; par = par->NextSibling) {
      if (!out.empty()) out += "|";
      out += Text(par);
    }
    return out;
  }

  FinderGuardEngine guard;
  // Declared before cursor and after guard; default initialisers run in declaration order, all of
  // them before the constructor body uses these members.
  TQZRTFDataBlock* body = document.GetOrAddBlock(qzIsBody, qzraOnAllPages, "");
  TQZRTFDataCursor& cursor = document.GetCursor();
};

TEST_F(TextFinderTest, ForwardMatchesFollowThePatternAndOptions) {
  struct Case {
    const char* name;
    std::vector<std::u16string> texts;
    const char* pattern;
    bool wholeWords, caseSensitive, endAtWord, endAtBlank;
    // 0 means no stop character: "a*" in "abc def" then runs to 7, while '-' ends the run in
    // "ab-cd" at 2.
    char16_t stopChar;
    const char* expected;
  };
  // A trailing "*" needs at least one character, so in "xa" the last "a" fails and the match is
  // found in the next paragraph. An inner "*" may absorb nothing, so "b*d" matches "bd". When an
  // end condition cuts an inner run short, that candidate is dropped and the search goes on: in
  // "ab d ad" the run from 0 meets the blank at 2 before any "d", so the match is 5-7.
  const Case cases[] = {
      {"plain", {u"xab ab"}, "ab", false, false, false, false, 0, "0:1-3"},
      {"case folded", {u"xAB"}, "ab", false, false, false, false, 0, "0:1-3"},
      {"case kept", {u"xAB ab"}, "ab", false, true, false, false, 0, "0:4-6"},
      {"8-bit letters fold", {u"\u00C4x"}, "\xE4", false, false, false, false, 0, "0:0-1"},
      {"8-bit letters kept", {u"\u00C4x"}, "\xE4", false, true, false, false, 0, "none"},
      {"trailing wildcard to word end", {u"abc def"}, "a*", false, false, true, false, 0, "0:0-3"},
      {"trailing wildcard to paragraph end", {u"abc def"}, "a*", false, false, false, false, 0, "0:0-7"},
      {"trailing wildcard to blank", {u"xa-c d"}, "a*", false, false, false, true, 0, "0:1-4"},
      {"trailing wildcard to stop character", {u"ab-cd"}, "a*", false, false, false, false, u'-', "0:0-2"},
      {"trailing wildcard needs a character", {u"xa", u"ab"}, "a*", false, false, false, false, 0, "1:0-2"},
      {"wildcard alone", {u"abc"}, "*", false, false, false, false, 0, "0:0-3"},
      {"inner wildcard", {u"abcd"}, "b*d", false, false, false, false, 0, "0:1-4"},
      {"inner wildcard absorbs nothing", {u"xbd"}, "b*d", false, false, false, false, 0, "0:1-3"},
      {"inner wildcard stops at a blank", {u"ab d ad"}, "a*d", false, false, false, true, 0, "0:5-7"},
      {"inner wildcard stops at a delimiter", {u"ab,d ad"}, "a*d", false, false, true, false, 0, "0:5-7"},
      {"whole word inside a word", {u"abc"}, "ab", true, false, false, false, 0, "none"},
      {"whole word between delimiters", {u"x ab."}, "ab", true, false, false, false, 0, "0:2-4"},
      {"whole word at paragraph edges", {u"zab", u"ab"}, "ab", true, false, false, false, 0, "1:0-2"},
      {"never across a paragraph end", {u"xa", u"bx"}, "ab", false, false, false, false, 0, "none"},
      {"later paragraph", {u"ab", u"cd"}, "cd", false, false, false, false, 0, "1:0-2"},
      {"empty pattern", {u"abc"}, "", false, false, false, false, 0, "none"},
      {"longer than the text", {u"ab"}, "abc", false, false, false, false, 0, "none"},
      {"empty paragraphs", {u"", u"", u"q"}, "q", false, false, false, false, 0, "2:0-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(c.texts);
    // An empty pattern keeps the current find text, so without this the "empty pattern" case would
    // search for the text of the case before it.
    finder().FindText.clear();
    finder().WholeWords = c.wholeWords;
    finder().CaseSensitive = c.caseSensitive;
    finder().EndAtWord = c.endAtWord;
    finder().EndAtBlank = c.endAtBlank;
    finder().StopChar = c.stopChar;
    const bool found = finder().FindNext(c.pattern);
    EXPECT_EQ(FoundText(found), c.expected);
    EXPECT_EQ(finder().Found, found);
  }
}

TEST_F(TextFinderTest, WideLettersFoldByTheWideConversion) {
  Build({u"x\u0416"});
  // The empty argument to FindNext leaves this text in force; a pattern passed as an argument
  // would replace it.
  finder().FindText = u"\u0436";  // no 8-bit form: set as wide text
  EXPECT_EQ(FoundText(finder().FindNext("")), "0:1-2");
}

TEST_F(TextFinderTest, EightBitLettersFoldInTheSystemCodePage) {
  // Codes below 255 are taken as 8-bit characters of the code page: 0xB8 folds to 0xA8 in
  // 1251 (Cyrillic yo) and to nothing in 1252.
  Build({u"x\u00A8"});
  finder().FindText = u"\u00B8";
  EXPECT_FALSE(finder().FindNext(""));
  pw::SetSystemAnsiCodePage(1251);
  // The failed search is over, so the start has to be put back at the top before the same text is
  // tried under the other code page.
  finder().PrepareForward();
  EXPECT_EQ(FoundText(finder().FindNext("")), "0:1-2");
  // The code page is set through a free function and not on the fixture, so without this later
  // tests would fold letters by 1251.
  pw::SetSystemAnsiCodePage(0);
}

TEST_F(TextFinderTest, FindNextGoesOnAfterTheLastMatch) {
  Build({u"xab ab", u"ab"});
  EXPECT_EQ(FoundText(finder().FindNext("ab")), "0:1-3");
  EXPECT_EQ(FoundText(finder().FindNext("ab")), "0:4-6");
  EXPECT_EQ(FoundText(finder().FindNext("")), "1:0-2");  // empty keeps the find text
  // Absolute positions count each paragraph end as one: "xab ab" takes 0 to 5, its end is 6, and
  // the second paragraph starts at 7.
  EXPECT_EQ(finder().GetFoundPosition(), 7);
  EXPECT_EQ(finder().GetFoundLength(), 2);
  EXPECT_EQ(finder().GetFoundParagraph(), Nth(1));
  EXPECT_FALSE(finder().FindNext("ab"));
  EXPECT_FALSE(finder().Found);
}

TEST_F(TextFinderTest, BackwardSearchRunsToTheBlockStart) {
  struct Case {
    const char* name;
    std::vector<std::u16string> texts;
    const char* pattern;
    bool wholeWords;
    std::vector<const char*> expected;
  };
  // In "ab abc xab ab" the whole-word search takes 11-13, then passes over 8-10, which follows an
  // "x", and 3-5, which is followed by a "c", and ends at 0-2. The closing "none" in each list
  // shows that the search does not wrap round to the end.
  const Case cases[] = {
      {"two in one paragraph", {u"ab ab"}, "ab", false, {"0:3-5", "0:0-2", "none"}},
      {"over paragraphs", {u"ab", u"", u"xab"}, "ab", false, {"2:1-3", "0:0-2", "none"}},
      {"whole words", {u"ab abc xab ab"}, "ab", true, {"0:11-13", "0:0-2", "none"}},
      {"wildcard is literal", {u"a*c abc"}, "a*c", false, {"0:0-3", "none"}},
      {"case folded", {u"AB"}, "ab", false, {"0:0-2", "none"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(c.texts);
    finder().WholeWords = c.wholeWords;
    // Build leaves the finder set up for a forward search from the top, so the start must be moved
    // to the end of the block first.
    finder().PrepareBackward();
    for (const char* expected : c.expected) EXPECT_EQ(FoundText(finder().FindPrevious(c.pattern)), expected);
  }
}

TEST_F(TextFinderTest, TheStopPositionEndsAForwardSearch) {
  Build({u"abcab", u"ab"});
  // Set after Build, because a stop position names a paragraph of the current text.
  finder().SetStopPosition(Nth(0), 3);
  EXPECT_EQ(FoundText(finder().FindNext("ab")), "0:0-2");
  EXPECT_EQ(FoundText(finder().FindNext("ab")), "none");  // the next match starts at the stop

  Build({u"abcab"});
  finder().SetStopPosition(Nth(0), 1);  // a match that would run over the stop
  EXPECT_EQ(FoundText(finder().FindNext("ab")), "none");

  Build({u"x", u"ab", u"ab"});
  finder().SetStopPosition(Nth(1), 0);  // the stop at the start of a paragraph
  EXPECT_EQ(FoundText(finder().FindNext("ab")), "none");

  Build({u"xa", u"ab"});
  finder().SetStopPosition(Nth(0), 2);  // the end of a paragraph ends the search there
  EXPECT_EQ(FoundText(finder().FindNext("ab")), "none");

  Build({u"a bcd", u"abc"});
  finder().SetStopCharPosition(4);  // absolute: before "d"
  EXPECT_EQ(FoundText(finder().FindNext("b*")), "0:2-4");  // the run ends at the stop
  // -1 removes the stop. The search goes on after the match that ended at 4, finds no "b" in the
  // remaining "d", and takes "bc" in the second paragraph.
  finder().SetStopCharPosition(-1);
  EXPECT_EQ(FoundText(finder().FindNext("b*")), "1:1-3");

  // The stop position plays no part backwards.
  Build({u"ab ab"});
  finder().SetStopPosition(Nth(0), 1);
  finder().PrepareBackward();
  EXPECT_EQ(FoundText(finder().FindPrevious("ab")), "0:3-5");
}

TEST_F(TextFinderTest, StartPositionsAreAbsolute) {
  Build({u"ab", u"ab ab"});
  finder().SetStartPosition(4);  // second paragraph, index 1
  // The second paragraph starts at 3, so a start of 4 lies inside its first "ab" and only the one
  // at 3-5 is left to find.
  EXPECT_EQ(FoundText(finder().FindNext("ab")), "1:3-5");
  finder().SetFoundPosition(3);  // an empty range at the second paragraph's start
  EXPECT_EQ(finder().GetFoundLength(), 0);
  EXPECT_EQ(finder().GetFoundPosition(), 3);
  EXPECT_EQ(FoundText(finder().FindNext("ab")), "1:0-2");
  // Setting a start position drops the found range: the position reads 0, but there is no found
  // paragraph, unlike after SetFoundPosition.
  finder().SetStartPosition(0);
  EXPECT_EQ(finder().GetFoundPosition(), 0);
  EXPECT_EQ(finder().GetFoundParagraph(), nullptr);
  // A search in either direction starts from this empty range; going backwards from the second
  // paragraph's start, it reaches the match in the first.
  finder().SetFoundPosition(3);
  EXPECT_EQ(FoundText(finder().FindPrevious("ab")), "0:0-2");

  // Without a block the finder has to answer with -1 and false instead of reaching for text.
  cursor.SetRTFDataBlock(nullptr);
  EXPECT_EQ(finder().GetFoundPosition(), -1);
  EXPECT_FALSE(finder().FindNext("ab"));
  finder().PrepareForward();  // takes the document's body again
  EXPECT_EQ(cursor.Block(), body);
  EXPECT_EQ(FoundText(finder().FindNext("ab")), "0:0-2");
}

TEST_F(TextFinderTest, TheAttributeFilterAcceptsOnlyMatchingCharacters) {
  TQZAttrRecord red, blue, blueBold;
  red.Set(attr::CharColor, 3);
  blue.Set(attr::CharColor, 4);
  blueBold.Set(attr::CharColor, 4);
  blueBold.Set(attr::CharStyleMask, 3);
  blueBold.Set(attr::CharStyleON, 3);
  // Characters store a word from the attribute cache, not the record. Blue and blue bold have
  // different words, yet both must pass a filter on colour alone, so the filter has to compare
  // attributes and not words.
  const std::uint32_t redWord = props.AttrCache().AddCharAttr(red);
  const std::uint32_t blueWord = props.AttrCache().AddCharAttr(blue);
  const std::uint32_t boldWord = props.AttrCache().AddCharAttr(blueBold);
  Build({u"ab ab ab ab"});
  TParagraph* par = Nth(0);
  // Makes the per-character array available before it is written by index below; the 11 is the
  // length of "ab ab ab ab".
  par->EnsureCharAttrs();
  for (int i = 0; i < 11; ++i) par->CharAttr[static_cast<std::size_t>(i)] = redWord;
  // The four candidates become red at 0-2, blue at 3-5, mixed at 6-8 and blue bold at 9-11. The
  // mixed one tests that both characters of a match must pass the filter, not just the first.
  par->CharAttr[3] = par->CharAttr[4] = blueWord;
  par->CharAttr[6] = boldWord;  // half blue only
  par->CharAttr[7] = redWord;
  par->CharAttr[9] = par->CharAttr[10] = boldWord;

  finder().AttrFilter().SetCharAttr(attr::CharColor, 4);
  EXPECT_EQ(FoundText(finder().FindNext("ab")), "0:3-5");
  EXPECT_EQ(FoundText(finder().FindNext("ab")), "0:9-11");  // 6-8 is half red
  int colour = 0;
  ASSERT_TRUE(finder().FoundTextAttr().GetCharAttr(attr::CharColor, colour));
  EXPECT_EQ(colour, 4);

  finder().PrepareForward();
  finder().AttrFilter().SetStyleBits(1, 1);  // at least the first style bit on
  // Character 6 carries the style bit but 7 does not, and the blue pair at 3-5 has no style bits,
  // so only the last pair is left.
  EXPECT_EQ(FoundText(finder().FindNext("ab")), "0:9-11");

  finder().AttrFilter().Clear();
  finder().PrepareForward();
  EXPECT_EQ(FoundText(finder().FindNext("ab")), "0:0-2");
}

TEST_F(TextFinderTest, ReplaceAllCountsEveryReplacement) {
  struct Case {
    const char* name;
    std::vector<std::u16string> texts;
    const char* pattern;
    const char* replacement;
    bool wholeWords;
    int count;
    const char* after;
  };
  // Replaced text is not searched again: "aaa" with "a" to "aa" gives three replacements and six
  // letters, where searching the new text would go on finding "a" without end.
  const Case cases[] = {
      {"longer text containing the pattern", {u"aaa"}, "a", "aa", false, 3, "aaaaaa"},
      {"over paragraphs", {u"ab ab", u"cab"}, "ab", "x", false, 3, "x x|cx"},
      {"shorter", {u"abcabc"}, "abc", "", false, 2, ""},
      {"whole words", {u"ab abc ab"}, "ab", "z", true, 2, "z abc z"},
      {"wildcard runs", {u"one two", u"three"}, "t*", "T", false, 2, "one T|T"},
      {"no match", {u"xyz"}, "q", "r", false, 0, "xyz"},
      {"empty pattern", {u"xyz"}, "", "r", false, 0, "xyz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(c.texts);
    finder().FindText.clear();
    finder().WholeWords = c.wholeWords;
    // Needed by the "t*" case, where the run must end with the word; the other patterns have no
    // wildcard.
    finder().EndAtWord = true;
    EXPECT_EQ(finder().ReplaceAll(c.pattern, c.replacement), c.count);
    EXPECT_EQ(All(), c.after);
    EXPECT_FALSE(finder().Found);  // as before the call
  }
}

TEST_F(TextFinderTest, ReplaceAllInsideAStopPositionFollowsTheChangedText) {
  Build({u"ab ab ab"});
  // The stop lies at the end of the second "ab". Each replacement adds two characters before it,
  // moving it from 5 to 7 to 9, so the third "ab" stays outside.
  finder().SetStopPosition(Nth(0), 5);
  EXPECT_EQ(finder().ReplaceAll("ab", "abab"), 2);
  EXPECT_EQ(All(), "abab abab ab");
  EXPECT_EQ(finder().StopPosition().Pos, 9);
}

TEST_F(TextFinderTest, ProtectedMatchesAreSkippedAndNeverDuplicated) {
  Build({u"ab", u"ab", u"ab"});
  guard.Guarded = {Nth(1)};
  // The count covers replacements made, not matches found, so the guarded paragraph is left out of
  // it.
  EXPECT_EQ(finder().ReplaceAll("ab", "XY"), 2);
  EXPECT_EQ(All(), "XY|ab|XY");

  // With protection switched off the guarded text is replaced as well.
  Build({u"ab", u"ab"});
  guard.Guarded = {Nth(1)};
  guard.OffCount = 1;
  EXPECT_EQ(finder().ReplaceAll("ab", "XY"), 2);
  EXPECT_EQ(All(), "XY|XY");
  guard.OffCount = 0;

  // A single ReplaceFound on protected text changes nothing and says so.
  Build({u"zab"});
  guard.Guarded = {Nth(0)};
  // ReplaceFound works on the current found range and does no search itself, so the test must stop
  // here if nothing was found.
  ASSERT_TRUE(finder().FindNext("ab"));
  finder().ReplaceFound("Q");
  EXPECT_TRUE(finder().ReplaceSkipped);
  EXPECT_EQ(All(), "zab");

  // A range over a paragraph end whose deletion is refused keeps its text, and the
  // replacement is not put beside it.
  Build({u"abc", u"def"});
  guard.Guarded = {Nth(1)};
  // A search never matches over a paragraph end, so such a range has to be written into the cursor
  // directly; the finder uses the same range.
  cursor.FoundStart = {Nth(0), 1};
  cursor.FoundEnd = {Nth(1), 2};
  finder().ReplaceFound("Q");
  EXPECT_TRUE(finder().ReplaceSkipped);
  EXPECT_EQ(All(), "abc|def");
  guard.Guarded.clear();
}

TEST_F(TextFinderTest, ARangeOverAParagraphEndIsReplacedAsOne) {
  Build({u"abc", u"def"});
  cursor.FoundStart = {Nth(0), 1};
  cursor.FoundEnd = {Nth(1), 2};
  finder().ReplaceFound("Q");
  EXPECT_FALSE(finder().ReplaceSkipped);
  // The range covers "bc", the paragraph end and "de", so "a" and "f" end up in one paragraph with
  // "Q" between them, and the found range then covers just the "Q".
  EXPECT_EQ(All(), "aQf");
  EXPECT_EQ(FoundText(true), "0:1-2");
}

TEST_F(TextFinderTest, ReplacingKeepsTheCursorAndSelectionInPlace) {
  Build({u"ab ab ab ab"});
  TParagraph* par = Nth(0);
  cursor.PlaceCaret(par, 11);
  cursor.SelAnchorPar = par;
  cursor.SelAnchorPos = 0;
  cursor.SelEndPar = par;
  cursor.SelEndPos = 10;
  ASSERT_TRUE(finder().FindNext("ab"));
  // The second match is 3-5, and "xyz" is one character longer. Positions after it move by one, so
  // the selection end goes from 10 to 11, while the anchor at 0 lies before the change and stays.
  ASSERT_TRUE(finder().FindNext("ab"));
  finder().ReplaceFound("xyz");
  EXPECT_EQ(Text(par), "ab xyz ab ab");
  EXPECT_EQ(cursor.SelEndPos, 11);  // the later end moved with the text
  EXPECT_EQ(cursor.SelAnchorPos, 0);
  EXPECT_EQ(FoundText(true), "0:3-6");

  // A shorter text never leaves the caret beyond the paragraph end.
  Build({u"abcdef"});
  cursor.PlaceCaret(Nth(0), 6);
  // The anchor and end still point at the paragraph of the former text, so both are cleared before
  // the replacement adjusts positions.
  cursor.SelAnchorPar = cursor.SelEndPar = nullptr;
  ASSERT_TRUE(finder().FindNext("cdef"));
  finder().ReplaceFound("x");
  EXPECT_EQ(Text(Nth(0)), "abx");
  // The caret stood at 6, but "abx" has only 3 characters, so it has to be pulled back to stay
  // within the paragraph.
  EXPECT_LE(cursor.CaretPos, Nth(0)->CharCount);
}

TEST_F(TextFinderTest, AfterFindPreviousOnlyTheFoundCharactersAreReplaced) {
  Build({u"ab-ab-ab"});
  finder().PrepareBackward();
  ASSERT_TRUE(finder().FindPrevious("ab"));
  // The second backward match is the middle "ab" at 3-5. After its replacement the search must go
  // on from there towards the start and find 0-2.
  ASSERT_TRUE(finder().FindPrevious("ab"));
  finder().ReplaceFound("Z");
  EXPECT_EQ(All(), "ab-Z-ab");
  EXPECT_EQ(FoundText(finder().FindPrevious("ab")), "0:0-2");
}

TEST_F(TextFinderTest, AReplacementUndoesInOneStep) {
  TQZDocumentUndo undo{&document};
  document.UndoRecorder = &undo;
  // Recording needs both the recorder on the document and this option on the cursor's engine; the
  // second half of the test keeps the recorder and takes away only the option.
  guard.EditOptions |= qzActivateUndo;
  Build({u"xab ab", u"ab"});
  ASSERT_TRUE(finder().FindNext("ab"));
  finder().ReplaceFound("QQQ");
  EXPECT_EQ(All(), "xQQQ ab|ab");
  // A replacement deletes the old text and inserts the new, yet a single Undo must reverse both
  // and bring "ab" back in place of "QQQ".
  EXPECT_TRUE(undo.Undo());
  EXPECT_EQ(All(), "xab ab|ab");

  // Without the undo option nothing is recorded.
  guard.EditOptions &= ~qzActivateUndo;
  // Emptied first, so that a count of 0 at the end speaks only for the replacement made without
  // the option.
  undo.ClearUndo();
  ASSERT_TRUE(finder().FindNext("ab"));
  finder().ReplaceFound("R");
  EXPECT_EQ(undo.GetUndoStack()->UndoCount(), 0);
  document.UndoRecorder = nullptr;
}

}  // namespace
}  // namespace qz::doc::testing
