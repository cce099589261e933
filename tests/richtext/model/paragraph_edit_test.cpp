// Character editing of a paragraph: room, inserting, overwriting, copying, moving, replacing
// and deleting characters, objects freed with their last anchor, the cursor's saved positions
// kept on their characters, undo snapshots through the document, and the attribute word that
// new text takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/paragraph.h"
#include "tests/richtext/model/paragraph_fakes.h"

namespace qz {
namespace {

using testing::FakeTextObj;

constexpr std::uint32_t kMarks = 0x0E000000;  // the three spelling-mark bits

class ParagraphEditTest : public testing::ParagraphTreeTest {
 protected:
  // The attribute array can be longer than the text, so only the first CharCount words are taken.
  std::vector<std::uint32_t> Words(const TParagraph* par) const {
    return std::vector<std::uint32_t>(par->CharAttr.begin(), par->CharAttr.begin() + par->CharCount);
  }
  std::vector<int> SavedPositions() const {
    std::vector<int> out;
    for (const TQZTextPos& saved : cursor.SavedPositions) out.push_back(saved.Pos);
    return out;
  }
  // Sets the cursor's list and the paragraph's SavedPos bit together, so that the state agrees
  // with the positions stored for it.
  void Save(TParagraph* par, std::vector<int> positions) {
    cursor.SavedPositions.clear();
    for (int pos : positions) cursor.SavedPositions.push_back({par, pos});
    par->IncludeState(parstate::SavedPos);
  }
  // Compares addresses only and never looks into the object, so it may be asked about one that has
  // already been freed.
  bool WasDeleted(const TQZTextObj* object) const {
    const auto& list = document.DeletedTextObjects;
    return std::find(list.begin(), list.end(), object) != list.end();
  }
  // Called just before the step under test, so that a bit found set afterwards comes from that
  // step and not from the preparation.
  static void ClearBits(TParagraph* par) {
    par->ExcludeState(parstate::Changed);
    par->ExcludeState(parstate::MustWrap);
  }
};

// ---------------------------------------------------------------- room

TEST_F(ParagraphEditTest, RoomIsFilledWithTheLastWordAndTrimmedBackToTheText) {
  TParagraph* par = Top();
  par->SetTextWithAttr(u"ab", 5);
  par->EnsureCapacity(5);
  // Room for 5 characters takes 6 slots, because one slot is kept behind the last character.
  EXPECT_EQ(6, par->Capacity());
  EXPECT_EQ((std::vector<std::uint32_t>{5, 5, 0, 5, 5, 5}),
            std::vector<std::uint32_t>(par->CharAttr.begin(), par->CharAttr.end()));  // slot 2 untouched
  // Asking for less room than there is changes nothing; only trimming shrinks the arrays.
  par->EnsureCapacity(3);
  EXPECT_EQ(6, par->Capacity());

  par->CharMetrics.assign(6, TQZCharMetric{});
  // The index array is made only when there are objects, so a paragraph of plain text does not
  // carry one.
  par->SetObjIndex(0, 0);  // no objects: nothing made
  EXPECT_TRUE(par->CharObj.empty());
  par->CharObj.assign(9, 0);
  // Trimming brings all four arrays to the same length, two characters and the end slot, including
  // the index array that was made too long here.
  par->TrimCapacity();
  EXPECT_EQ(3u, par->Text.size());
  EXPECT_EQ(3u, par->CharAttr.size());
  EXPECT_EQ(3u, par->CharMetrics.size());
  EXPECT_EQ(3u, par->CharObj.size());
  EXPECT_EQ(u"ab", par->GetPlainText());
}

TEST_F(ParagraphEditTest, ASuppressingStoreMakesNoNewAttributeArraysButGrowsPresentOnes) {
  props.SuppressCharAttrs = true;
  TParagraph* bare = Top();
  bare->InsertText(0, u"abc", 7);
  EXPECT_TRUE(bare->CharAttr.empty());
  EXPECT_FALSE(bare->EnsureCharAttrs());
  EXPECT_EQ(0u, bare->GetInsertAttr(1, {}, nullptr));

  // SetTextWithAttr gave this paragraph words, so the insertion has to lengthen them with the
  // text. 2 + 6 = 8 characters put the last word at index 7.
  TParagraph* worded = Top();
  worded->SetTextWithAttr(u"ab", 4);
  worded->InsertText(2, u"cdefgh", 4);
  EXPECT_GE(worded->CharAttr.size(), worded->Text.size());
  EXPECT_EQ(4u, worded->CharAttr[7]);

  props.SuppressCharAttrs = false;
  // With the suppression lifted, the array is made as long as the text array, end slot included.
  EXPECT_TRUE(bare->EnsureCharAttrs());
  EXPECT_EQ(bare->Text.size(), bare->CharAttr.size());
}

// ---------------------------------------------------------------- inserting and overwriting

TEST_F(ParagraphEditTest, InsertingWithARecordUsesItsCacheIndex) {
  TQZAttrRecord record;
  record.Set(attr::CharFontSize, 1800);
  TParagraph* par = Top(u"ab");
  // The return value is the position behind the inserted text, 1 + 1 = 2, where typing would go
  // on.
  EXPECT_EQ(2, par->InsertTextWithAttr(1, u"X", record));
  const std::uint32_t index = par->CharAttr[1];
  EXPECT_NE(0u, index);
  // Adding an equal record to the cache again yields the same index, which is how the test learns
  // what the characters should carry.
  EXPECT_EQ(index, props.AttrCache().AddCharAttr(record));
  auto* link = new FakeTextObj(qzobjHyperlink);
  EXPECT_EQ(1, par->InsertObjectWithAttr(0, link, 2, record));
  EXPECT_EQ(link, par->ObjectAt(0));
  EXPECT_EQ(index, par->CharAttr[0]);
}

TEST_F(ParagraphEditTest, OverwritingReplacesInPlaceThenInsertsTheRest) {
  TParagraph* par = Top();
  par->SetTextWithAttr(u"abc", kMarks | 1);
  ClearBits(par);
  // Both characters fall on existing ones, so the length stays and neither state bit is set. The
  // untouched first character also keeps its spelling marks, unlike with deleting.
  EXPECT_EQ(3, par->OverwriteText(1, u"XY", 7));
  EXPECT_EQ(u"aXY", par->GetPlainText());
  EXPECT_EQ((std::vector<std::uint32_t>{kMarks | 1, 7, 7}), Words(par));  // no marks cleared
  EXPECT_FALSE(par->HasState(parstate::Changed));
  EXPECT_FALSE(par->HasState(parstate::MustWrap));

  // Only one character is left from position 2 on, so "1" replaces it and "234" is inserted behind
  // it. The result 6 is again the position after the new text.
  EXPECT_EQ(6, par->OverwriteText(2, u"1234", 9));
  EXPECT_EQ(u"aX1234", par->GetPlainText());
  EXPECT_EQ(9u, par->CharAttr[5]);
  EXPECT_TRUE(par->HasState(parstate::MustWrap));  // the tail went in through inserting

  // A negative position is taken as 0.
  EXPECT_EQ(1, par->OverwriteText(-3, u"Q", 2));
  EXPECT_EQ(u"QX1234", par->GetPlainText());
}

TEST_F(ParagraphEditTest, CopyingCharactersClonesTheirObjects) {
  int freed = 0;
  TParagraph* source = Top(u"ab");
  auto* image = new FakeTextObj(qzobjImage, &freed);
  source->AppendObject(image, 3);
  TParagraph* target = Top(u"xy");

  // The source has three characters, so the count of 10 is cut to 3 and the call returns 1 + 3 =
  // 4. In the texts compared here, \x01 is the character that anchors an object.
  EXPECT_EQ(4, target->InsertParText(1, source, 10));
  EXPECT_EQ(u"xab\x01y", target->GetSubText(0, 9));
  ASSERT_TRUE(target->HasObjectAt(3));
  // The target must get its own copy, since the source keeps its object and still frees it.
  EXPECT_NE(image, target->ObjectAt(3));
  EXPECT_EQ(qzobjImage, target->ObjectAt(3)->ObjType);
  EXPECT_EQ(target, target->ObjectAt(3)->OwnerPar);
  EXPECT_EQ(3u, target->CharAttr[3]);
  EXPECT_EQ(source, image->OwnerPar);

  EXPECT_EQ(1, target->InsertParText(-4, source, 1));  // one character, at the start
  EXPECT_EQ(u"axab\x01y", target->GetSubText(0, 9));
  source->CopyCharTo(2, target, 99);                    // appended
  // The source has characters 0 to 2, so index 3 is refused and the target stays as it is.
  source->CopyCharTo(3, target, 0);                     // no such character
  EXPECT_EQ(u"axab\x01y\x01", target->GetSubText(0, 9));
  EXPECT_EQ(0, freed);

  // Inserting at 0 pushes the character being copied from 4 to 5, so the copy must not read its
  // source at the old index after the shift.
  target->CopyCharTo(4, target, 0);  // within one paragraph: the object is cloned, not moved
  // The literal is split because a hex escape takes every hex digit that follows: the a of axab
  // would otherwise become part of it.
  EXPECT_EQ(u"\x01" u"axab\x01y\x01", target->GetSubText(0, 9));
  EXPECT_EQ(qzobjImage, target->ObjectAt(0)->ObjType);
  EXPECT_NE(target->ObjectAt(0), target->ObjectAt(5));
  EXPECT_FALSE(target->HasObjectAt(1));
}

TEST_F(ParagraphEditTest, MovingWithinAParagraphKeepsTheObjectAndTheWord) {
  int freed = 0;
  TParagraph* par = Top();
  par->SetTextWithAttr(u"abc", 1);
  auto* image = new FakeTextObj(qzobjImage, &freed);
  par->AppendObject(image, 4);

  // The target position counts before the character is taken out. Moving index 0 to 2 in "abc"
  // therefore sets a in front of c and gives "bac".
  par->MoveCharTo(3, par, 0);
  EXPECT_EQ(u"\x01" u"abc", par->GetSubText(0, 9));
  EXPECT_EQ(image, par->ObjectAt(0));
  EXPECT_EQ(4u, par->CharAttr[0]);
  par->MoveCharTo(0, par, 4);  // past the end: to the end
  EXPECT_EQ(u"abc\x01", par->GetSubText(0, 9));
  EXPECT_EQ(image, par->ObjectAt(3));
  par->MoveCharTo(0, par, 2);  // between b and c
  EXPECT_EQ(u"bac\x01", par->GetSubText(0, 9));
  // During a move inside one paragraph the object must not count as having lost its last anchor,
  // or it would be freed on the way.
  EXPECT_EQ(0, freed);
  EXPECT_TRUE(document.DeletedTextObjects.empty());
}

TEST_F(ParagraphEditTest, MovingToAnotherParagraphFreesTheSourceObjectWithItsLastAnchor) {
  TParagraph* source = Top(u"x");
  auto* shared = new FakeTextObj(qzobjBookmark);
  source->AppendObject(shared, 0);
  source->AppendObject(shared, 0);  // a second anchor of the same object
  // Object numbers start at 1, and 0 means none. Appending the same object twice gives both
  // characters number 1 instead of a second entry.
  ASSERT_EQ(1, source->GetObjIndex(1));
  ASSERT_EQ(1, source->GetObjIndex(2));
  TParagraph* target = Top();

  source->MoveCharTo(1, target, 0);
  EXPECT_EQ(shared, source->ObjectAt(1));  // one anchor is left
  EXPECT_FALSE(WasDeleted(shared));
  // This takes the source's last anchor away, so its object is given up and the list empties. The
  // target goes on with objects of its own.
  source->MoveCharTo(1, target, 1);
  EXPECT_TRUE(WasDeleted(shared));
  EXPECT_TRUE(source->TextObjects.empty());
  EXPECT_EQ(u"x", source->GetSubText(0, 9));
  EXPECT_EQ(u"\x01\x01", target->GetSubText(0, 9));
  EXPECT_EQ(qzobjBookmark, target->ObjectAt(1)->ObjType);
}

// The old text's objects go with it: a plain character that lands where an anchor was must not
// turn into an object.
TEST_F(ParagraphEditTest, PlainTextTakesTheFirstWordOrTheEndMarkAndDropsTheOldObjects) {
  int freed = 0;
  TParagraph* par = Top();
  par->SetTextWithAttr(u"a", 5);
  par->AppendObject(new FakeTextObj(qzobjImage, &freed), 6);
  par->EndMarkAttr = 9;
  ClearBits(par);
  // The carriage return is dropped, so three characters arrive, and each gets the word 5 that the
  // first old character had.
  par->SetPlainText(u"x\ryz");
  EXPECT_EQ(u"xyz", par->GetSubText(0, 9));
  EXPECT_EQ((std::vector<std::uint32_t>{5, 5, 5}), Words(par));
  EXPECT_EQ(1, freed);
  EXPECT_TRUE(par->TextObjects.empty());
  EXPECT_FALSE(par->HasObjectAt(1));
  EXPECT_EQ(nullptr, par->ObjectAt(1));
  EXPECT_TRUE(par->HasState(parstate::Changed));

  // Here the first character is an object. Its word 6 is passed over and the end mark's 9 is used,
  // as it is for an empty paragraph.
  TParagraph* objectFirst = Top();
  objectFirst->AppendObject(new FakeTextObj(qzobjImage), 6);
  objectFirst->EndMarkAttr = 9;
  objectFirst->SetPlainText(u"pq");
  EXPECT_EQ((std::vector<std::uint32_t>{9, 9}), Words(objectFirst));

  TParagraph* empty = Top();
  empty->EndMarkAttr = 3;
  empty->SetPlainText(u"r");
  EXPECT_EQ(3u, empty->CharAttr[0]);
}

TEST_F(ParagraphEditTest, ReplacingWithAnsiTextInPlaceOrByDeletingAndInserting) {
  TParagraph* par = Top();
  par->SetTextWithAttr(u"abcd", kMarks | 3);
  ClearBits(par);
  // Two characters for two: they are exchanged in place. The new ones lose the spelling marks and
  // their neighbours keep theirs, and the paragraph is marked as changed without asking for new
  // line breaks.
  par->ReplaceWithAnsi(1, 2, "\xE9Z");
  EXPECT_EQ(u"a\u00E9Zd", par->GetPlainText());
  EXPECT_EQ((std::vector<std::uint32_t>{kMarks | 3, 3, 3, kMarks | 3}), Words(par));
  EXPECT_TRUE(par->HasState(parstate::Changed));
  EXPECT_FALSE(par->HasState(parstate::MustWrap));

  // Two characters replace one, so the old one is deleted and the new ones inserted. They carry on
  // its word without the marks, 3, and the lines have to be broken again.
  par->ReplaceWithAnsi(3, 1, "\x80\x80");  // another length: through the system code page
  EXPECT_EQ(u"a\u00E9Z\u20AC\u20AC", par->GetPlainText());
  EXPECT_EQ(3u, par->CharAttr[3]);
  EXPECT_EQ(3u, par->CharAttr[4]);
  EXPECT_TRUE(par->HasState(parstate::MustWrap));

  // Only index 4 lies inside the five characters, so x is used and y and z are dropped.
  par->ReplaceWithAnsi(4, 3, "xyz");  // only the characters inside the text change
  EXPECT_EQ(u"a\u00E9Z\u20ACx", par->GetPlainText());
}

// ---------------------------------------------------------------- objects

TEST_F(ParagraphEditTest, FreeingAnObjectByNumberClearsItsAnchorsAndListsIt) {
  TParagraph* par = Top(u"a");
  auto* link = new FakeTextObj(qzobjHyperlink);
  link->StyleName = "Link";
  auto* mark = new FakeTextObj(qzobjBookmark);
  // The link becomes object 1 and the bookmark object 2; appending the link again reuses 1, so the
  // characters 1 to 3 carry 1, 2, 1.
  par->AppendObject(link, 0);
  par->AppendObject(mark, 0);
  par->AppendObject(link, 0);
  ClearBits(par);

  // Number 0 stands for no object, so this call does nothing.
  par->FreeObjectByIndex(0);
  par->FreeObjectByIndex(1);
  EXPECT_TRUE(WasDeleted(link));
  EXPECT_TRUE(par->HasState(parstate::Changed));  // a styled link changes the look
  EXPECT_EQ(0, par->GetObjIndex(1));
  EXPECT_EQ(0, par->GetObjIndex(3));
  // The freed slot is emptied but not taken out. Removing it would turn the bookmark's number 2
  // into 1 while its character still says 2.
  EXPECT_EQ(2u, par->TextObjects.size());
  EXPECT_EQ(mark, par->ObjectAt(2));

  ClearBits(par);
  par->FreeObjectByIndex(2);
  EXPECT_FALSE(par->HasState(parstate::Changed));  // an unstyled bookmark does not
  EXPECT_TRUE(par->TextObjects.empty());
  // Once the last object is gone, both the list and the index array are dropped.
  EXPECT_TRUE(par->CharObj.empty());
}

TEST_F(ParagraphEditTest, PurgingFreesOnlyObjectsNoCharacterNames) {
  int freed = 0;
  TParagraph* par = Top();
  for (int k = 0; k < 3; ++k) par->AppendObject(new FakeTextObj(qzobjImage, &freed), 0);
  TQZTextObj* first = par->TextObjects[0];
  TQZTextObj* third = par->TextObjects[2];
  // The index array is rewired by hand: the characters now name 1, 3 and nothing, so object 2 has
  // no character left.
  par->CharObj[1] = 3;  // the second character now names the third object
  par->CharObj[2] = 0;
  par->CharObj.resize(8);
  par->CharObj[6] = 2;  // a stale entry past the text keeps nothing alive
  par->PurgeUnusedObjects();
  EXPECT_EQ(1, freed);
  // ObjectByIndex counts from 1, while the list is indexed from 0. Objects 1 and 3 keep their
  // numbers around the gap, and the stale entry at 6 is reset to 0.
  EXPECT_EQ(first, par->ObjectByIndex(1));
  EXPECT_EQ(nullptr, par->ObjectByIndex(2));
  EXPECT_EQ(third, par->ObjectByIndex(3));
  EXPECT_EQ(0, par->GetObjIndex(6));

  // With no characters, no entry of the index array counts any more, so the remaining two objects
  // go as well.
  par->CharCount = 0;
  par->PurgeUnusedObjects();
  EXPECT_EQ(3, freed);
  EXPECT_TRUE(par->TextObjects.empty());
}

TEST_F(ParagraphEditTest, ObjectsAreMadeThroughTheInstalledMaker) {
  TParagraph* par = Top(u"ab");
  // Without a maker the call returns null and must not leave an anchor character behind.
  EXPECT_EQ(nullptr, par->CreateObjectAt(1, qzobjHyperlink, 4, true, true));
  EXPECT_EQ(2, par->CharCount);

  // The maker is installed for the whole process, so it is taken out again after the three calls.
  SetTextObjMaker([]() -> TQZTextObj* { return new FakeTextObj(qzobjCustom); });
  // The two flags are closing and paired. Paired objects get the paired bit plus closing or
  // opening, and a single one gets mode 0. The type asked for replaces the one the maker set.
  TQZTextObj* closing = par->CreateObjectAt(1, qzobjHyperlink, 4, true, true);
  TQZTextObj* opening = par->CreateObjectAt(0, qzobjSPANStyle, 5, false, true);
  TQZTextObj* single = par->CreateObjectAt(99, qzobjImage, 6, false, false);
  SetTextObjMaker(nullptr);

  ASSERT_NE(nullptr, closing);
  // Built up in three steps: the anchor at 1 splits "ab", the one at 0 pushes everything on by
  // one, and position 99 means the end. The closing object therefore ends up at index 2.
  EXPECT_EQ(u"\x01" u"a\x01" u"b\x01", par->GetSubText(0, 9));
  EXPECT_EQ(qzobjHyperlink, closing->ObjType);
  EXPECT_EQ(kQZObjModePaired | kQZObjModeClosing, closing->Mode);
  EXPECT_EQ(kQZObjModePaired | kQZObjModeOpening, opening->Mode);
  EXPECT_EQ(0u, single->Mode);
  EXPECT_EQ(closing, par->ObjectAt(2));
  EXPECT_EQ(4u, par->CharAttr[2]);
  EXPECT_EQ(single, par->ObjectAt(4));
}

// ---------------------------------------------------------------- deleting

TEST_F(ParagraphEditTest, DeletingOneCharacterCorrectsLinesPositionsAndNeighbourMarks) {
  TParagraph* par = Top();
  par->SetTextWithAttr(u"abcd", kMarks | 1);
  par->Lines = {TQZLineRecord{0, 2}, TQZLineRecord{2, 2}};
  Save(par, {1, 3, 2, 4});
  ClearBits(par);

  // Index 1 belongs to the first line, which shrinks from 2 to 1 while the second moves from start
  // 2 to 1. Saved positions behind the character go down by one: 3, 2 and 4 become 2, 1 and 3. The
  // marks are cleared on the two neighbours a and c, since the word they belong to has changed; d
  // keeps its own.
  EXPECT_TRUE(par->DeleteChar(1));
  EXPECT_EQ(u"acd", par->GetPlainText());
  EXPECT_EQ((std::vector<std::uint32_t>{1, 1, kMarks | 1}), Words(par));
  EXPECT_EQ((std::vector<int>{1, 2, 1, 3}), SavedPositions());
  EXPECT_EQ(0, par->Lines[0].Start);
  EXPECT_EQ(1, par->Lines[0].Length);
  EXPECT_EQ(1, par->Lines[1].Start);
  EXPECT_EQ(2, par->Lines[1].Length);
  EXPECT_FALSE(par->HasState(parstate::MustWrap));  // the corrected lines stay usable
  // The slot behind the text must be zero again after the characters have moved down.
  EXPECT_EQ(0, par->Text[3]);

  // Index 3 is now the end slot, not a character, so there is nothing to delete.
  EXPECT_FALSE(par->DeleteChar(3));
  EXPECT_FALSE(par->DeleteChar(-1));
  EXPECT_EQ(3, par->CharCount);
}

TEST_F(ParagraphEditTest, AnObjectGoesWithItsLastAnchorOnly) {
  int freed = 0;
  TParagraph* par = Top(u"x");
  auto* alone = new FakeTextObj(qzobjImage, &freed);
  auto* twice = new FakeTextObj(qzobjBookmark, &freed);
  par->AppendObject(alone, 0);
  par->AppendObject(twice, 0);
  par->AppendObject(twice, 0);

  par->DeleteChar(1);
  EXPECT_EQ(1, freed);
  EXPECT_TRUE(WasDeleted(alone));
  // Takes the first of the two anchors. The object has to survive, because the character that
  // moved up to index 1 still names it.
  par->DeleteChar(1);
  EXPECT_EQ(1, freed);
  EXPECT_EQ(twice, par->ObjectAt(1));
  par->DeleteChar(1);
  EXPECT_EQ(2, freed);
  EXPECT_TRUE(par->TextObjects.empty());
  EXPECT_EQ(u"x", par->GetSubText(0, 9));
}

TEST_F(ParagraphEditTest, DeletingARangeMovesPositionsInsideItToItsStart) {
  TParagraph* par = Top(u"abcdefgh");
  Save(par, {1, 2, 3, 5, 7, 8});
  ClearBits(par);
  // Characters 2 to 4 go. Positions 2, 3 and 5 end at 2, and those further back drop by 3: 7
  // becomes 4 and 8 becomes 5.
  EXPECT_TRUE(par->DeleteChars(2, 3));
  EXPECT_EQ(u"abfgh", par->GetPlainText());
  EXPECT_EQ((std::vector<int>{1, 2, 2, 2, 4, 5}), SavedPositions());
  // Unlike deleting a single character, deleting a range does not rely on corrected line records
  // and asks for new line breaks.
  EXPECT_TRUE(par->HasState(parstate::MustWrap));

  // The count is cut to the two characters that remain, so the positions 4 and 5 both end at the
  // new end, 3.
  EXPECT_TRUE(par->DeleteChars(3, 100));  // to the end
  EXPECT_EQ(u"abf", par->GetPlainText());
  EXPECT_EQ((std::vector<int>{1, 2, 2, 2, 3, 3}), SavedPositions());
  EXPECT_TRUE(par->DeleteChars(-2, 1));
  EXPECT_EQ(u"bf", par->GetPlainText());
  // Starting at the end or asking for no characters returns false and leaves the text alone.
  EXPECT_FALSE(par->DeleteChars(2, 1));
  EXPECT_FALSE(par->DeleteChars(0, 0));
  EXPECT_EQ(u"bf", par->GetPlainText());
}

TEST_F(ParagraphEditTest, DeletingARangeFreesTheObjectsItHeld) {
  int freed = 0;
  TParagraph* par = Top(u"a");
  auto* gone = new FakeTextObj(qzobjImage, &freed);
  auto* kept = new FakeTextObj(qzobjBookmark, &freed);
  par->AppendObject(gone, 1);
  par->InsertText(2, u"b", 2);
  par->AppendObject(kept, 3);
  // Removes the first object and b. The bookmark behind them moves from index 3 to 1, and its
  // attribute word and object number have to move with it.
  par->DeleteChars(1, 2);
  EXPECT_EQ(u"a\x01", par->GetSubText(0, 9));
  EXPECT_EQ(1, freed);
  EXPECT_EQ(kept, par->ObjectAt(1));
  EXPECT_EQ((std::vector<std::uint32_t>{0, 3}), Words(par));
}

TEST_F(ParagraphEditTest, PurgingMarkedCharactersKeepsLinesPositionsAndObjectsInStep) {
  TParagraph* par = Top();
  par->SetTextWithAttr(u"abcde", 1);
  auto* image = new FakeTextObj(qzobjImage);
  par->AppendObject(image, 6);
  // Marks b, d and e. Marked characters stay in the text until they are purged.
  for (int i : {1, 3, 4}) par->CharAttr[static_cast<std::size_t>(i)] |= kQZRemoveFlag;
  par->Lines = {TQZLineRecord{0, 3}, TQZLineRecord{3, 3}};
  par->IncludeState(parstate::HasRemoved);
  Save(par, {2, 4, 6});

  EXPECT_TRUE(par->PurgeMarkedChars());
  EXPECT_EQ(u"ac\x01", par->GetSubText(0, 9));
  EXPECT_EQ((std::vector<std::uint32_t>{1, 1, 6}), Words(par));
  EXPECT_EQ(image, par->ObjectAt(2));
  // A position on a removed character goes to the next one that stays: 4 was e and becomes 2, the
  // object. Position 2 was c, now index 1, and the end goes from 6 to 3.
  EXPECT_EQ((std::vector<int>{1, 2, 3}), SavedPositions());  // c, the object, the end
  EXPECT_EQ(0, par->Lines[0].Start);
  // The first line loses b, 3 to 2. The second loses d and e, so only the object is left in it.
  EXPECT_EQ(2, par->Lines[0].Length);
  EXPECT_EQ(2, par->Lines[1].Start);
  EXPECT_EQ(1, par->Lines[1].Length);
  EXPECT_FALSE(par->HasState(parstate::HasRemoved));

  // The bit only says that there may be marked characters. A search that finds none returns false
  // but still clears it, so the text is not searched again.
  par->IncludeState(parstate::HasRemoved);
  EXPECT_FALSE(par->PurgeMarkedChars());
  EXPECT_FALSE(par->HasState(parstate::HasRemoved));

  par->CharAttr.clear();  // without words nothing is marked, and nothing is touched
  par->IncludeState(parstate::HasRemoved);
  EXPECT_FALSE(par->PurgeMarkedChars());
  EXPECT_TRUE(par->HasState(parstate::HasRemoved));
}

TEST_F(ParagraphEditTest, LastCharactersSwapsAndDeepDeletes) {
  TParagraph* par = Top(u"ab");
  // The first argument decides whether the character is also removed; the second is the answer
  // when there is no plain character to give.
  EXPECT_EQ(u'b', par->TakeLastChar(false, u'?'));
  EXPECT_EQ(2, par->CharCount);
  EXPECT_EQ(u'b', par->TakeLastChar(true, u'?'));
  EXPECT_EQ(1, par->CharCount);
  par->AppendObject(new FakeTextObj(qzobjImage), 0);
  // An object at the end is neither returned nor removed, even though removal was asked for.
  EXPECT_EQ(u'?', par->TakeLastChar(true, u'?'));
  EXPECT_EQ(2, par->CharCount);
  EXPECT_EQ(u'?', Top()->TakeLastChar(true, u'?'));

  par->CharAttr[0] = 7;
  par->CharMetrics = {TQZCharMetric{10, 20, 1, 2}, TQZCharMetric{30, 40, 3, 4}};
  // The attribute word and the object number travel with the character, and of the metrics only
  // height and width do.
  par->SwapChars(0, 1);
  EXPECT_EQ(u"\x01" u"a", par->GetSubText(0, 9));
  EXPECT_TRUE(par->HasObjectAt(0));
  EXPECT_FALSE(par->HasObjectAt(1));
  EXPECT_EQ(7u, par->CharAttr[1]);
  EXPECT_EQ(30, par->CharMetrics[0].Height);
  EXPECT_EQ(40, par->CharMetrics[0].Width);
  EXPECT_EQ(1, par->CharMetrics[0].Ascent);  // ascent and step stay where they were
  EXPECT_EQ(2, par->CharMetrics[0].XStep);
  // Index 2 lies behind the two characters, so nothing is exchanged.
  par->SwapChars(0, 2);
  EXPECT_EQ(u"\x01" u"a", par->GetSubText(0, 9));

  TParagraph* child = Child(par);
  TParagraph* grandchild = Child(child);
  for (TParagraph* p : {par, child, grandchild}) p->SetAttr(attr::SpaceAfter, 120);
  // Works downwards from the child and includes it; the parent above keeps its attribute.
  child->DelAttrDeep(attr::SpaceAfter);
  EXPECT_TRUE(par->HasAttr(attr::SpaceAfter));
  EXPECT_FALSE(child->HasAttr(attr::SpaceAfter));
  EXPECT_FALSE(grandchild->HasAttr(attr::SpaceAfter));

  ClearBits(par);
  par->ClearAttrsAndTabs();
  EXPECT_EQ(0, par->AttrCount());
  EXPECT_TRUE(par->HasState(parstate::Changed));
  ClearBits(child);
  // The child lost its only attribute above, so just a tab is left. Clearing a tab alone does not
  // set the Changed bit, whereas clearing attributes did for the parent.
  child->AddTab(720, tkLeft, 0, 0);
  child->ClearAttrsAndTabs();
  EXPECT_EQ(0, child->TabCount());
  EXPECT_FALSE(child->HasState(parstate::Changed));
}

// ---------------------------------------------------------------- undo

TEST_F(ParagraphEditTest, EachMutatorRecordsItsSnapshotBeforeChanging) {
  struct Case {
    const char* name;
    int group;
    std::function<void(TParagraph*)> run;
  };
  // Made once before the loop because a case captures the pointer; it only gives text away and is
  // not changed.
  TParagraph* source = Top(u"src");
  const Case cases[] = {
      {"InsertText", 2, [](TParagraph* p) { p->InsertText(0, u"x", 0); }},
      {"AppendCharWithAttr", 2, [](TParagraph* p) { p->AppendCharWithAttr(u'x', 0); }},
      {"OverwriteText", 2, [](TParagraph* p) { p->OverwriteText(0, u"x", 0); }},
      {"InsertParText", 2, [source](TParagraph* p) { p->InsertParText(0, source, 2); }},
      {"DeleteChar", 3, [](TParagraph* p) { p->DeleteChar(0); }},
      {"DeleteChars", 3, [](TParagraph* p) { p->DeleteChars(0, 2); }},
      {"ReplaceWithAnsi", 20, [](TParagraph* p) { p->ReplaceWithAnsi(0, 1, "xy"); }},
      {"FreeObjectByIndex", 3, [](TParagraph* p) { p->FreeObjectByIndex(1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TParagraph* par = Top(u"abc");
    par->AppendObject(new FakeTextObj(qzobjImage), 0);
    document.Snapshots.clear();
    // Undo is on just around the call itself, so building the paragraph leaves no snapshots that
    // could be taken for the call's own.
    body.Undo = 1;
    c.run(par);
    body.Undo = 0;
    ASSERT_FALSE(document.Snapshots.empty());
    // Only the first snapshot is checked. A call may be carried out by others that record too:
    // ReplaceWithAnsi turns one character into two here by deleting and inserting, yet its own
    // group 20 must come first.
    EXPECT_EQ(par, document.Snapshots[0].Item);
    EXPECT_EQ(qzUndoParText, document.Snapshots[0].Kind);
    EXPECT_EQ(c.group, document.Snapshots[0].Group);
  }
}

TEST_F(ParagraphEditTest, OnlyASingleDeletionOutlivesAFailingRecorder) {
  TParagraph* par = Top(u"abc");
  body.Undo = 1;
  document.FailUndo = true;
  // A failing recorder does not stop a single deletion: the exception is held back and the
  // character still goes.
  EXPECT_TRUE(par->DeleteChar(0));
  EXPECT_EQ(u"bc", par->GetPlainText());
  EXPECT_THROW(par->InsertText(0, u"x", 0), pw::Exception);
  EXPECT_THROW(par->DeleteChars(0, 1), pw::Exception);
  // The other two let the exception out. The unchanged text shows that they record before they
  // touch anything.
  EXPECT_EQ(u"bc", par->GetPlainText());
  document.FailUndo = false;
  body.Undo = 0;
}

// ---------------------------------------------------------------- the attributes of new text

TEST_F(ParagraphEditTest, NewTextTakesTheWordOfTheWordItJoins) {
  TParagraph* par = Top();
  par->SetTextWithAttr(u"ab cd", 3);
  par->CharAttr[0] = par->CharAttr[1] = 0x10000001;  // a bold word, with a flag bit
  par->CharAttr[2] = 2;
  const struct {
    int position;
    std::uint32_t word;
  } cases[] = {
      {0, 0x10000001}, {1, 0x10000001}, {2, 0x10000001},  // the blank after "ab" belongs to it
      {3, 3},          {4, 3},          {99, 3},          {-5, 0x10000001},
  };
  // Position 2 is the blank, but it follows b and so takes the word of "ab" rather than its own 2.
  // Position 99 takes the last character's word and -5 the first one's. The flag bit comes along,
  // as the word is passed on whole.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    EXPECT_EQ(c.word, par->GetInsertAttr(c.position, {}, nullptr));
  }
  par->SetTextWithAttr(u"a  b", 3);
  par->CharAttr[1] = 5;
  par->CharAttr[2] = 6;
  EXPECT_EQ(6u, par->GetInsertAttr(2, {}, nullptr));  // a blank after a blank keeps its own
}

TEST_F(ParagraphEditTest, EmptyParagraphsAskTheirNeighbours) {
  TParagraph* first = Top();
  TParagraph* text = Top();
  text->SetTextWithAttr(u"xy", 4);
  text->CharAttr[1] = 8;
  TParagraph* after = Top();
  // Text added to an empty paragraph continues what stands before it, so the last word of the
  // previous paragraph, 8, is used and not its first.
  EXPECT_EQ(8u, after->GetInsertAttr(0, {}, nullptr));
  // Nothing stands before this one, so the next paragraph's first word, 4, is used.
  EXPECT_EQ(4u, first->GetInsertAttr(0, {}, nullptr));

  TParagraph* bare = Top(u"q");
  bare->CharAttr.clear();
  // This paragraph has text but no words, so the answer is 0 and the neighbours are not asked.
  EXPECT_EQ(0u, bare->GetInsertAttr(0, {}, nullptr));

  TParagraph* lone = New();
  EXPECT_EQ(0u, lone->GetInsertAttr(0, {}, nullptr));
  // Never linked into the tree, so the test has to delete it itself.
  delete lone;
}

TEST_F(ParagraphEditTest, ALongRunOfEmptyParagraphsIsWalkedWithoutRecursion) {
  TParagraph* text = Top();
  text->SetTextWithAttr(u"z", 11);
  TParagraph* last = text;
  // Long enough that one nested call per paragraph would risk running out of stack. Each new
  // paragraph is linked directly behind the last one, so building the chain needs no search.
  for (int i = 0; i < 200000; ++i) {
    TParagraph* next = New();
    last->InsertAfter(next);
    last = next;
  }
  EXPECT_EQ(11u, last->GetInsertAttr(0, {}, nullptr));
}

TEST_F(ParagraphEditTest, SkippedCharactersGiveTheirAttributesToNobody) {
  // Returns true for a character to be passed over. Object anchors have codes below 9, so this
  // test skips them and leaves letters and blanks alone.
  const TQZSkipCharTest objects = [](TQZRTFEngineBasis*, TParagraph* par, int i, int) {
    return par->CharAt(i) < 9;
  };
  TParagraph* leading = Top();
  leading->AppendObject(new FakeTextObj(qzobjBookmark), 7);
  leading->InsertText(1, u"x", 8);
  // The anchor with word 7 is skipped and x gives 8; without the test, the next line gets the 7.
  EXPECT_EQ(8u, leading->GetInsertAttr(0, objects, nullptr));
  EXPECT_EQ(7u, leading->GetInsertAttr(0, {}, nullptr));

  TParagraph* trailing = Top();
  trailing->InsertText(0, u"y", 9);
  trailing->AppendObject(new FakeTextObj(qzobjBookmark), 10);
  EXPECT_EQ(9u, trailing->GetInsertAttr(1, objects, nullptr));
  EXPECT_EQ(9u, trailing->GetInsertAttr(1, {}, nullptr));  // a control code counts as a blank

  TParagraph* onlyObject = Top();
  onlyObject->AppendObject(new FakeTextObj(qzobjBookmark), 12);
  // With its only character skipped, the paragraph counts as empty and asks the one before. The
  // test applies there as well: the trailing anchor with 10 is passed over and y gives 9.
  EXPECT_EQ(9u, onlyObject->GetInsertAttr(0, objects, nullptr));  // the previous one's end
  EXPECT_EQ(12u, onlyObject->GetInsertAttr(0, {}, nullptr));
}

TEST_F(ParagraphEditTest, FontSizesAndRecordsAtPositions) {
  TQZAttrRecord big;
  big.Set(attr::CharFontSize, 1400);
  TQZAttrRecord small;
  small.Set(attr::CharFontSize, 900);
  TParagraph* par = Top(u"ab");
  par->CharAttr[0] = props.AttrCache().AddCharAttr(big);
  par->EndMarkAttr = props.AttrCache().AddCharAttr(small);
  EXPECT_EQ(1400, par->FontSizeAt(0));
  // The second character has word 0, which sets no size, so the general default of 1100 answers.
  EXPECT_EQ(1100, par->FontSizeAt(1));
  // A negative position asks for the end mark, whose record holds 900.
  EXPECT_EQ(900, par->FontSizeAt(-1));
  par->SetAttr(attr::CharFontSize, 1200);
  // The paragraph's own size now takes the place of the 1100 default.
  EXPECT_EQ(1200, par->FontSizeAt(99));

  TQZAttrRecord record;
  par->GetCharAttrAt(0, record, {}, nullptr);
  EXPECT_EQ(1400, record.Get(attr::CharFontSize));
  par->CharAttr.clear();  // characters without words read the document's default record
  document.DefaultCharAttr.Set(attr::CharFontSize, 1000);
  // The same record is passed in again, still holding 1400, so reading 1000 shows that its
  // contents were replaced.
  par->GetCharAttrAt(0, record, {}, nullptr);
  EXPECT_EQ(1000, record.Get(attr::CharFontSize));
}

}  // namespace
}  // namespace qz
