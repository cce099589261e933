// The cursor, stored and owned attribute interfaces and the toolbars' emulator: where each one's
// changes land (a character's word, a paragraph, a record, a callback), when, and how often.
#include <gtest/gtest.h>

#include "platform/core/colors.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "tests/richtext/model/attr_fakes.h"

namespace qz {
namespace {

using testing::AttrTest;
using testing::Rec;

bool Same(const TQZAttrRecord& a, const TQZAttrRecord& b) { return a.SameAttributes(b); }

// ---------------------------------------------------------------- cursor interface

using CursorAttrTest = AttrTest;

// The text has three characters, so index 3 is the place behind "c". A write there is dropped, a
// read returns false and the index is 0. The loop proves that the write did not fall back onto the
// last character.
TEST_F(CursorAttrTest, ThePositionAfterTheLastCharacterHasNoAttributes) {
  TParagraph* par = Par(u"abc", Word(Rec({{8, 2}})));
  Caret(par, 3);
  caret->SetCharAttr(attr::CharColor, 3);
  EXPECT_EQ(0u, caret->GetCharAttrIndex());
  int value = 0;
  EXPECT_FALSE(caret->GetCharAttr(attr::CharColor, value));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Same(Rec({{8, 2}}), RecordOf(par->AttrWordAt(i))));
}

// One word holds both a cache index and flag bits. A single change looks up the index of the
// changed record and must put the flags back beside it, or the character would lose its remove
// mark. Here {3: 1000} becomes {3: 1000, 8: 5}.
TEST_F(CursorAttrTest, AChangeOutsideABracketRewritesTheWordAndKeepsItsFlagBits) {
  TParagraph* par = Par(u"abc", Word(Rec({{3, 1000}})) | kQZRemoveFlag);
  Caret(par, 1);
  caret->SetCharAttr(attr::CharColor, 5);
  const std::uint32_t word = par->AttrWordAt(1);
  EXPECT_EQ(kQZRemoveFlag, word & kQZAttrFlagMask);
  EXPECT_TRUE(Same(Rec({{3, 1000}, {8, 5}}), RecordOf(word)));
  EXPECT_TRUE(par->HasState(parstate::Changed));
  int value = 0;
  ASSERT_TRUE(caret->GetCharAttr(attr::CharColor, value));
  EXPECT_EQ(5, value);
}

TEST_F(CursorAttrTest, ABracketWritesOneWholeWordAtTheOutermostEnd) {
  TParagraph* par = Par(u"abc", Word(Rec({{2, 1}})) | kQZRemoveFlag);
  Caret(par, 0);
  // Counted after Word() has entered the starting record, so the one entry added later can only be
  // the merged record.
  const std::uint32_t before = props.AttrCache().Count();
  caret->BeginUpdate();
  caret->BeginUpdate();
  caret->SetCharAttr(attr::CharColor, 3);
  EXPECT_FALSE(caret->EndUpdate());  // inner end: nothing written yet
  // The size goes into the same pending record as the colour. Written one by one, the two changes
  // would also have left the intermediate record {2: 1, 8: 3} in the cache.
  caret->SetCharAttr(attr::CharFontSize, 1200);
  EXPECT_EQ(before, props.AttrCache().Count());
  EXPECT_TRUE(caret->EndUpdate());
  EXPECT_EQ(before + 1, props.AttrCache().Count());
  const std::uint32_t word = par->AttrWordAt(0);
  EXPECT_TRUE(Same(Rec({{2, 1}, {3, 1200}, {8, 3}}), RecordOf(word)));
  // The word is replaced whole: the closing write does not carry flag bits.
  EXPECT_EQ(0u, word & kQZAttrFlagMask);
  // The neighbour keeps its own word. Its flag is still set, so only the index part is compared.
  EXPECT_EQ(par->AttrWordAt(1) & kQZAttrIndexMask, Word(Rec({{2, 1}})));
  // With no bracket open, a further end returns false and writes nothing.
  EXPECT_FALSE(caret->EndUpdate());
}

TEST_F(CursorAttrTest, ReadsInsideABracketSeeTheChangesMadeInIt) {
  TParagraph* par = Par(u"ab");
  Caret(par, 0);
  caret->BeginUpdate();
  caret->IncludeStyle(afsBold);
  // Adding italic has to start from the bold that is still pending in the bracket. Taken from the
  // paragraph's stored word instead, the closing write would hold italic alone.
  caret->IncludeStyle(afsItalic);
  caret->EndUpdate();
  WrtStyle styles = 0;
  ASSERT_TRUE(caret->GetStyles(styles));
  EXPECT_EQ(WrtBit(afsBold) | WrtBit(afsItalic), styles);
}

// The style replaces the record and is not merged into it: colour 4 and the value under id 10 are
// gone from character 1, and only the style's size remains. Character 0 shares the old record and
// must not change with it.
TEST_F(CursorAttrTest, AssignStyleReplacesTheCharactersAttributes) {
  TParagraph* par = Par(u"ab", Word(Rec({{8, 4}, {10, 20}})));
  Caret(par, 1);
  TQZTextStyle style(&props);
  style.SetAttr(attr::CharFontSize, 1400);
  EXPECT_TRUE(caret->AssignStyle(&style));
  EXPECT_TRUE(Same(Rec({{3, 1400}}), RecordOf(par->AttrWordAt(1))));
  EXPECT_TRUE(Same(Rec({{8, 4}, {10, 20}}), RecordOf(par->AttrWordAt(0))));
}

// With no character to carry a word, the paragraph's end mark takes its place, but only for
// whole-word writes: SetCharAttrIndex and the closing write of a bracket reach it, while a single
// change does not.
TEST_F(CursorAttrTest, AnEmptyParagraphKeepsItsAttributesInItsEndMark) {
  TParagraph* par = Par(u"");
  Caret(par, 0);
  const std::uint32_t word = Word(Rec({{1, 2}}));
  caret->SetCharAttrIndex(word);
  EXPECT_EQ(word, par->EndMarkAttr);
  caret->SetCharAttr(attr::CharColor, 3);  // outside a bracket: no character to change
  EXPECT_EQ(word, par->EndMarkAttr);

  // The bracket starts from the end mark's record {1: 2}, so the colour joins the font number
  // instead of replacing it.
  caret->BeginUpdate();
  caret->SetCharAttr(attr::CharColor, 3);
  EXPECT_TRUE(caret->EndUpdate());
  EXPECT_TRUE(Same(Rec({{1, 2}, {8, 3}}), RecordOf(par->EndMarkAttr)));
}

// Outside a bracket Clear sets the whole word to 0, flag bits included. Inside one it empties the
// pending record, and the paragraph changes only at the closing write.
TEST_F(CursorAttrTest, ClearZeroesTheWordOrTheBracketsRecord) {
  TParagraph* par = Par(u"abc", Word(Rec({{8, 4}})) | kQZRemoveFlag);
  Caret(par, 1);
  caret->Clear();
  EXPECT_EQ(0u, par->AttrWordAt(1));

  Caret(par, 2);
  caret->BeginUpdate();
  caret->SetCharAttr(attr::CharWidth, 90);
  // This drops the width set just before as well as the colour 4 the bracket started from, so the
  // closing write stores index 0.
  caret->Clear();
  EXPECT_TRUE(caret->EndUpdate());
  EXPECT_EQ(0u, par->AttrWordAt(2) & kQZAttrIndexMask);

  TParagraph* plain = Par(u"xy");
  plain->CharAttr.clear();
  Caret(plain, 0);
  caret->Clear();  // no attribute array: nothing to clear
  EXPECT_TRUE(plain->CharAttr.empty());
}

// Reading leaves a missing array alone and returns false. The first write creates it, with 0 for
// the characters that were not changed.
TEST_F(CursorAttrTest, AParagraphWithoutAttributeArrayGetsOneOnTheFirstWrite) {
  TParagraph* par = Par(u"abcd");
  par->CharAttr.clear();
  Caret(par, 2);
  int value = 0;
  EXPECT_FALSE(caret->GetCharAttr(attr::CharColor, value));
  caret->SetCharAttr(attr::CharColor, 6);
  // Four characters need at least five words: the array is longer than the text.
  ASSERT_GE(par->CharAttr.size(), 5u);
  EXPECT_EQ(0u, par->AttrWordAt(1));
  EXPECT_TRUE(Same(Rec({{8, 6}}), RecordOf(par->AttrWordAt(2))));
}

// Each call must read the current record again. The first leaves mask and on value at 0b1, the
// size comes in between, and the second has to give 0b11 for both with the size still there. A
// record kept from the first call would lose the 1200.
TEST_F(CursorAttrTest, StyleBitsOutsideABracketDoNotUndoOtherChanges) {
  TParagraph* par = Par(u"abc");
  Caret(par, 0);
  caret->SetStyleBits(0b1, 0b1);
  caret->SetCharAttr(attr::CharFontSize, 1200);
  caret->SetStyleBits(0b10, 0b10);
  EXPECT_TRUE(Same(Rec({{3, 1200}, {6, 0b11}, {7, 0b11}}), RecordOf(par->AttrWordAt(0))));
}

// The value 70000 does not fit the 65535 limit, and the cursor interface drops the change, leaving
// 1000. The owned interface caps the same value at 65535, so the two must not be swapped without
// thought.
TEST_F(CursorAttrTest, ValuesBeyondSixteenBitsAreIgnored) {
  TParagraph* par = Par(u"abc", Word(Rec({{3, 1000}})));
  Caret(par, 0);
  caret->SetCharAttr(attr::CharFontSize, 70000);
  EXPECT_TRUE(Same(Rec({{3, 1000}}), RecordOf(par->AttrWordAt(0))));
}

// Character attributes have ids 1 to 16. SetCharAttr and DelCharAttr pass a higher id on to the
// caret's paragraph, and the character's word stays 0 throughout.
TEST_F(CursorAttrTest, IdsAboveSixteenGoToTheParagraph) {
  TParagraph* par = Par(u"abc");
  Caret(par, 1);
  caret->SetCharAttr(attr::IndentLeft, 720);
  EXPECT_EQ(720, par->GetAttrDef(attr::IndentLeft, 0));
  int value = 0;
  ASSERT_TRUE(caret->GetParAttr(attr::IndentLeft, value));
  EXPECT_EQ(720, value);
  caret->DelCharAttr(attr::IndentLeft);
  EXPECT_FALSE(par->HasAttr(attr::IndentLeft));
  EXPECT_EQ(0u, par->AttrWordAt(1));
}

// Only the removal outside the bracket notifies, and it sends two notifications in a fixed order.
// The final list holds just those two, so closing the bracket added none for the colour.
TEST_F(CursorAttrTest, RemovingAnAttributeNotifiesTheEnginesOutsideABracket) {
  TParagraph* par = Par(u"abc", Word(Rec({{8, 4}, {9, 5}})));
  Caret(par, 0);
  caret->BeginUpdate();
  caret->DelCharAttr(attr::CharColor);
  EXPECT_TRUE(document.Notifications.empty());
  caret->EndUpdate();
  caret->DelCharAttr(attr::CharBGColor);
  EXPECT_EQ((std::vector<int>{kQZNotifyStylesChanged, kQZNotifyAttrChanged}), document.Notifications);
  EXPECT_TRUE(RecordOf(par->AttrWordAt(0)).Empty());
}

// Snapshots need both an engine that keeps undo and the caret's own interface. Until KeepsUndo is
// set, even Clear and SetParAttr leave the list empty.
TEST_F(CursorAttrTest, TheCaretTakesUndoSnapshotsOnlyWhenTheEngineKeepsUndo) {
  TParagraph* par = Par(u"abc", Word(Rec({{8, 4}})));
  Caret(par, 0);
  caret->Clear();
  caret->SetParAttr(attr::IndentLeft, 100);
  EXPECT_TRUE(document.Snapshots.empty());

  engine.KeepsUndo = true;
  caret->SetCharAttr(attr::CharColor, 2);  // a single change: no snapshot
  caret->Clear();
  // A bracket takes one text snapshot, although the same change made alone takes none.
  caret->BeginUpdate();
  caret->SetCharAttr(attr::CharColor, 2);
  caret->EndUpdate();
  caret->SetParAttr(attr::IndentLeft, 200);
  caret->AddTab(720, tkLeft, 0, 0);
  caret->SetParStyleID(0);
  std::vector<int> kinds;
  for (const auto& snapshot : document.Snapshots) {
    EXPECT_EQ(par, snapshot.Item);
    kinds.push_back(snapshot.Kind);
  }
  // In order of the calls: Clear, the bracket, SetParAttr, AddTab and SetParStyleID. A tab change
  // counts as a change of paragraph attributes.
  EXPECT_EQ((std::vector<int>{qzUndoParText, qzUndoParText, qzUndoParAttrs, qzUndoParAttrs,
                              qzUndoBaseStyle}),
            kinds);

  document.Snapshots.clear();
  // An interface built for a given paragraph and position takes no snapshots, even though the
  // engine still keeps undo.
  TQZCursorCharAttrInterface work(&cursor, par, 1);
  work.SetParAttr(attr::IndentLeft, 300);
  work.Clear();
  EXPECT_TRUE(document.Snapshots.empty());
}

TEST_F(CursorAttrTest, AWorkParagraphInterfaceStandsForItsOwnPosition) {
  TParagraph* first = Par(u"abc", Word(Rec({{8, 1}})));
  TParagraph* second = Par(u"de", Word(Rec({{8, 2}})));
  Caret(first, 0);
  // The caret stays in the first paragraph. Both the read (2) and the write (7) must use position
  // 1 of the second, and colour 1 at the caret must survive.
  TQZCursorCharAttrInterface work(&cursor, second, 1);
  int value = 0;
  ASSERT_TRUE(work.GetColorNr(value));
  EXPECT_EQ(2, value);
  work.SetColorNr(7);
  EXPECT_TRUE(Same(Rec({{8, 7}}), RecordOf(second->AttrWordAt(1))));
  EXPECT_TRUE(Same(Rec({{8, 1}}), RecordOf(first->AttrWordAt(0))));
}

// The caret stands in a paragraph nested in table, row and cell. With CellsOnly on, a paragraph
// attribute goes to the enclosing cell, while tabs stay with the paragraph that holds the text.
TEST_F(CursorAttrTest, CellsOnlyMovesParagraphOperationsToTheCellButNotTabs) {
  TParagraph* table = Par(u"");
  table->SetParType(ptTable);
  TParagraph* row = table->AppendChild(new TParagraph(&body));
  row->SetParType(ptRow);
  TParagraph* cell = row->AppendChild(new TParagraph(&body));
  // This state marks the paragraph as a cell; the redirected padding has to land on it.
  cell->IncludeState(parstate::Cell);
  TParagraph* inner = cell->AppendChild(new TParagraph(&body));
  inner->SetTextWithAttr(u"x", 0);
  Caret(inner, 0);

  caret->CellsOnly = true;
  caret->SetParAttr(attr::PaddingLeft, 40);
  caret->AddTab(500, tkRight, 0, 0);
  EXPECT_EQ(40, cell->GetAttrDef(attr::PaddingLeft, 0));
  EXPECT_FALSE(inner->HasAttr(attr::PaddingLeft));
  EXPECT_EQ(1, inner->TabCount());
  EXPECT_EQ(0, cell->TabCount());
  int position = 0, colour = 0, kind = 0, fill = 0;
  caret->GetTab(0, position, colour, kind, fill);
  EXPECT_EQ(500, position);
  EXPECT_EQ(tkRight, kind);

  // Switched off again, the next padding goes to the inner paragraph, so the flag is consulted at
  // each call.
  caret->CellsOnly = false;
  caret->SetParAttr(attr::PaddingLeft, 60);
  EXPECT_EQ(60, inner->GetAttrDef(attr::PaddingLeft, 0));
}

TEST_F(CursorAttrTest, ParagraphOperationsActThroughTheTextStyle) {
  TParagraph* par = Par(u"abc");
  Caret(par, 0);
  caret->SetParAttr(attr::SpaceBefore, 100);
  // 100 - 300 gives -200, which is below the minimum of 20 passed as the last argument, so 20 is
  // stored.
  caret->IncParAttr(attr::SpaceBefore, -300, 20);
  caret->OrParAttr(attr::ParFlags, 0b101);
  // 0b101 without 0b001 leaves 0b100. The attribute stays present until DelParAttr takes it away.
  caret->AndNotParAttr(attr::ParFlags, 0b001);
  // A value of 0 means removal here, so the attribute is absent and not stored as 0.
  caret->SetParAttrOrDel(attr::SpaceAfter, 0);
  caret->SetParColorAttr(attr::BGColor, pw::clRed);
  EXPECT_EQ(20, par->GetAttrDef(attr::SpaceBefore, 0));
  EXPECT_EQ(0b100, par->GetAttrDef(attr::ParFlags, 0));
  EXPECT_FALSE(par->HasAttr(attr::SpaceAfter));
  EXPECT_EQ(pw::clRed, par->GetColorAttr(attr::BGColor));
  caret->DelParAttr(attr::ParFlags);
  EXPECT_FALSE(par->HasAttr(attr::ParFlags));
  int id = -1;
  ASSERT_TRUE(caret->GetParStyleID(id));
  EXPECT_EQ(0, id);
  // Without a paragraph there is no style to report and the read returns false. For the plain
  // paragraph above it succeeded with id 0, so 0 is a valid answer and only the result tells the
  // two apart.
  Caret(nullptr, 0);
  EXPECT_FALSE(caret->GetParStyleID(id));
}

// ---------------------------------------------------------------- stored interface

class StoredAttrTest : public ::testing::Test {
 protected:
  // Declared before the interface that points to it: members are built in this order and destroyed
  // in reverse, so the store outlives its user.
  TQZRTFProps props;
  TQZStoredCharAttrInterface stored{&props};
};

TEST_F(StoredAttrTest, IgnoredIdsNeitherChangeNorClear) {
  stored.SetCharAttr(attr::CharFontSize, 900);
  stored.SetCharAttr(attr::CharColor, 4);
  // The bit for an id is id - 1, so size, id 3, is bit 2. An ignored id is frozen in both
  // directions: 1000 is not taken and Clear leaves 900, while the colour goes.
  stored.SetIgnoredIds(1u << (attr::CharFontSize - 1));
  stored.SetCharAttr(attr::CharFontSize, 1000);
  stored.Clear();
  TQZAttrRecord record;
  stored.GetAttrRecord(record);
  EXPECT_TRUE(Same(Rec({{3, 900}}), record));
  EXPECT_EQ(props.AttrCache().AddCharAttr(Rec({{3, 900}})), stored.GetCharAttrIndex());
}

// Ids 1 to 16 are accepted, so 0 and a paragraph id are dropped. The value limit is inclusive:
// 65535 is stored, 65536 is ignored and not capped.
TEST_F(StoredAttrTest, RefusesIdsOutsideTheCharacterRangeAndValuesAbove65535) {
  stored.SetCharAttr(attr::IndentLeft, 100);
  stored.SetCharAttr(0, 1);
  stored.SetCharAttr(attr::CharFontSize, 65536);
  stored.SetCharAttr(attr::CharWidth, 65535);
  TQZAttrRecord record;
  stored.GetAttrRecord(record);
  EXPECT_TRUE(Same(Rec({{4, 65535}}), record));
  int value = 0;
  EXPECT_FALSE(stored.GetCharAttr(attr::IndentLeft, value));
}

TEST_F(StoredAttrTest, RemembersItsCacheIndexUntilAChange) {
  EXPECT_EQ(0u, stored.GetCharAttrIndex());
  stored.SetCharAttr(attr::CharColor, 3);
  // Taken after the change, so the next lines show that the record enters the cache when its index
  // is first asked for.
  const std::uint32_t count = props.AttrCache().Count();
  const std::uint32_t index = stored.GetCharAttrIndex();
  EXPECT_EQ(count + 1, props.AttrCache().Count());
  stored.SetCachedIndex(4242);  // a remembered index is answered without asking the cache
  EXPECT_EQ(4242u, stored.GetCharAttrIndex());
  // Even an empty bracket, whose end returns false, discards the planted 4242. The next request
  // finds the real entry again.
  stored.BeginUpdate();
  EXPECT_FALSE(stored.EndUpdate());  // the closing bracket forgets it
  EXPECT_EQ(index, stored.GetCharAttrIndex());
  stored.SetStyleBits(1, 1);
  EXPECT_NE(index, stored.GetCharAttrIndex());
  stored.Clear();
  EXPECT_EQ(0u, stored.GetCharAttrIndex());
}

TEST_F(StoredAttrTest, LoadsTheRecordOfAWordButNeverAnIndexTheCacheLacks) {
  const std::uint32_t index = props.AttrCache().AddCharAttr(Rec({{8, 9}}));
  // Flag bits are stripped on loading, so the index comes back without the remove mark.
  stored.SetCharAttrIndex(index | kQZRemoveFlag);
  EXPECT_EQ(index, stored.GetCharAttrIndex());
  EXPECT_TRUE(stored.HasCharAttr(attr::CharColor));

  // An index the cache does not hold loads as the empty record. The colour 9 loaded before must
  // not linger.
  stored.SetCharAttrIndex(index + 500);
  EXPECT_EQ(0u, stored.GetCharAttrIndex());
  EXPECT_FALSE(stored.HasCharAttr(attr::CharColor));
}

TEST_F(StoredAttrTest, ClearFallsBackToTheDefaultRecord) {
  // Font number 0 is a real value here: id 1 is present in the record and must come back after
  // Clear.
  stored.SetDefaultRecord(Rec({{1, 0}, {3, 1100}}));
  stored.SetCharAttr(attr::CharColor, 5);
  stored.Clear();
  TQZAttrRecord record;
  stored.GetAttrRecord(record);
  EXPECT_TRUE(Same(Rec({{1, 0}, {3, 1100}}), record));
  stored.ClearDefaultRecord();
  stored.Clear();
  stored.GetAttrRecord(record);
  EXPECT_TRUE(record.Empty());
}

TEST(StoredAttr, UsesItsOwnStoreOrTheDocuments) {
  TQZRTFProps props;
  EXPECT_EQ(&props, props.StoredAttr().GetRTFProps());
  testing::FakeDocument document;
  document.Props = &props;
  TQZStoredCharAttrInterface onDocument(&document);
  EXPECT_EQ(&props, onDocument.GetRTFProps());
  onDocument.SetFontName("Arial");
  // Arial is font number 0 in this store, so the expected record holds id 1 with value 0.
  EXPECT_EQ(props.AttrCache().AddCharAttr(Rec({{1, 0}})), onDocument.GetCharAttrIndex());
}

// ---------------------------------------------------------------- owned interface

using OwnedAttrTest = AttrTest;

TEST_F(OwnedAttrTest, EachSetOutsideABracketIsReportedAtOnce) {
  writing->SetCharAttr(attr::CharFont, 5);
  ASSERT_EQ(1u, WritingReports.size());
  EXPECT_TRUE(Same(Rec({{1, 5}}), WritingReports[0]));
  writing->DelCharAttr(attr::CharFont);  // removals are not reported
  // A negative value removes the attribute, so like DelCharAttr it sends no report.
  writing->SetCharAttr(attr::CharFont, -1);
  EXPECT_EQ(1u, WritingReports.size());
}

TEST_F(OwnedAttrTest, ABracketReportsOnceWithEverythingSetInIt) {
  writing->BeginUpdate();
  writing->SetCharAttr(attr::CharFont, 5);
  writing->BeginUpdate();
  // The owned interface caps 70000 at 65535 instead of dropping it. The outer end then reports the
  // font and the size together.
  writing->SetCharAttr(attr::CharFontSize, 70000);
  EXPECT_FALSE(writing->EndUpdate());  // the inner end
  EXPECT_TRUE(WritingReports.empty());
  EXPECT_TRUE(writing->EndUpdate());
  ASSERT_EQ(1u, WritingReports.size());
  EXPECT_TRUE(Same(Rec({{1, 5}, {3, 65535}}), WritingReports[0]));
  EXPECT_FALSE(writing->EndUpdate());
  writing->BeginUpdate();
  writing->EndUpdate();  // nothing set: nothing reported
  EXPECT_EQ(1u, WritingReports.size());
}

// The lock covers setting, removing, clearing, style bits, loading an index and toggling: the
// colour stays 2 and nothing is reported. Once it is back at 0, Clear works again.
TEST_F(OwnedAttrTest, EveryChangeIsIgnoredWhileLockChanging) {
  writing->SetCharAttr(attr::CharColor, 2);
  // Drops the report caused by the setup, so that the empty list below speaks for the locked calls
  // alone.
  WritingReports.clear();
  writing->LockChanging = 1;
  writing->SetCharAttr(attr::CharColor, 3);
  writing->DelCharAttr(attr::CharColor);
  writing->Clear();
  writing->SetStyleBits(1, 1);
  writing->SetCharAttrIndex(0);
  writing->Toggle(WrtBit(afsBold));
  EXPECT_TRUE(Same(Rec({{8, 2}}), writing->Record()));
  EXPECT_TRUE(WritingReports.empty());
  writing->LockChanging = 0;
  writing->Clear();
  EXPECT_TRUE(writing->Record().Empty());
}

TEST_F(OwnedAttrTest, ToggleSwitchesStylesAndDecidesThem) {
  writing->Toggle(WrtBit(afsBold));
  WrtStyle styles = 0;
  ASSERT_TRUE(writing->GetStyles(styles));
  EXPECT_EQ(WrtBit(afsBold), styles);
  // Toggling writes both the mask and the on value, yet it sends a single report.
  ASSERT_EQ(1u, WritingReports.size());
  writing->Toggle(WrtBit(afsBold) | WrtBit(afsItalic));  // bold is on: both go off
  ASSERT_TRUE(writing->GetStyles(styles));
  EXPECT_EQ(0, styles);
  // The styles read as 0 with a true result because both are decided off. The mask still holds
  // them, which differs from having no style attributes at all.
  int mask = 0;
  ASSERT_TRUE(writing->GetCharAttr(attr::CharStyleMask, mask));
  EXPECT_EQ(WrtBit(afsBold) | WrtBit(afsItalic), mask);
}

// No index is remembered here, so each request follows the current record.
TEST_F(OwnedAttrTest, TheIndexIsAskedOfTheCacheEveryTime) {
  writing->SetCharAttrIndex(Word(Rec({{8, 3}})));
  EXPECT_EQ(Word(Rec({{8, 3}})), writing->GetCharAttrIndex());
  writing->SetCharAttr(attr::CharColor, 4);
  EXPECT_EQ(Word(Rec({{8, 4}})), writing->GetCharAttrIndex());
}

// ---------------------------------------------------------------- emulator

TEST_F(CursorAttrTest, TheEmulatorAnswersForTheCaret) {
  // Built before the caret is placed, so its answers have to come from the cursor at the time of
  // each call.
  TQZTAttrEmulator emulator(&cursor);
  TParagraph* par = Par(u"ab", Word(Rec({{1, static_cast<int>(props.GetFontNr("Courier New"))},
                                         {6, 0b11}, {7, 0b10}})));
  Caret(par, 0);
  AnsiString name;
  emulator.GetFontName(name);
  EXPECT_EQ("Courier New", name);
  EXPECT_EQ(0, emulator.GetCharset());
  // The mask 0b11 decides bold and italic, and the on value 0b10 turns on italic alone.
  EXPECT_EQ(WrtBit(afsItalic), emulator.GetStyles());
  // Behind the last character there is no font. The name must be emptied, or the toolbar would go
  // on showing "Courier New" from the earlier call.
  Caret(par, 2);
  emulator.GetFontName(name);
  EXPECT_EQ("", name);
}

}  // namespace
}  // namespace qz
