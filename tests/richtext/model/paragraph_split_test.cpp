// Whole-paragraph changes: a split at any position joined again gives the paragraph back
// (texts, words, objects and saved positions, on both the bulk and the per-character path);
// what a split carries over (borders, shading, styles, end marks) and its undo records; joins
// that are refused; copies across property stores; character values that a style supplies.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/style_collection.h"
#include "tests/richtext/model/paragraph_fakes.h"

namespace qz {
namespace {

using testing::FakeAttachment;
using testing::FakeTextObj;
using testing::TreeBlock;
using testing::TreeDocument;

// One character as the tests compare it: code, attribute word and the type of its object.
struct Cell {
  char16_t ch;
  // The whole word is compared, flag bits included, so a split or join that kept the index but
  // lost a flag would show up as a difference.
  std::uint32_t word;
  int objType;  // -1: no object
  bool operator==(const Cell&) const = default;
};
using Shape = std::vector<Cell>;

// Reads the half-open range [from, to), where a negative to stands for the paragraph's end.
// Objects enter by type, not by pointer, because a split may put another object of the same type
// in the tail.
Shape ShapeOf(const TParagraph* par, int from = 0, int to = -1) {
  if (to < 0) to = par->CharCount;
  Shape out;
  for (int i = from; i < to; ++i) {
    const TQZTextObj* object = par->ObjectAt(i);
    out.push_back({par->CharAt(i), par->AttrWordAt(i), object != nullptr ? object->ObjType : -1});
  }
  return out;
}

// Every live object is named by some character, and names the paragraph back.
void ExpectObjectsSound(const TParagraph* par) {
  // Object numbers in the text are one-based: slot k of TextObjects is named by GetObjIndex value
  // k + 1.
  for (std::size_t k = 0; k < par->TextObjects.size(); ++k) {
    const TQZTextObj* object = par->TextObjects[k];
    // A slot may be null once its object has moved to another paragraph. The slot itself stays, so
    // the other numbers keep their meaning.
    if (object == nullptr) continue;
    EXPECT_EQ(par, object->OwnerPar);
    bool named = false;
    for (int i = 0; i < par->CharCount; ++i) named = named || par->GetObjIndex(i) == static_cast<int>(k) + 1;
    EXPECT_TRUE(named) << "object " << k + 1 << " has no anchor";
  }
}

// Builders and checks shared by the split, join and copy tests, and by the style tests derived
// from it. The builders and the saved-position checks go together: entry k of
// cursor.SavedPositions starts out as position k of the paragraph.
class ParagraphSplitTest : public testing::ParagraphTreeTest {
 protected:
  // "ab", an image, " c", a bookmark anchored twice, "d": words differ per run, one with flags.
  TParagraph* Mixed() {
    // Gives eight characters: "ab" at 0 and 1, the image at 2, " c" at 3 and 4, the bookmark at 5
    // and 6, "d" at 7. A split at 6 falls between the two anchors of the one bookmark, so both
    // halves then need an object for it.
    TParagraph* par = Top();
    par->SetTextWithAttr(u"ab", 1);
    par->AppendObject(new FakeTextObj(qzobjImage), 2);
    par->InsertText(par->CharCount, u" c", 0x10000003);
    auto* mark = new FakeTextObj(qzobjBookmark);
    par->AppendObject(mark, 4);
    par->AppendObject(mark, 4);
    par->InsertText(par->CharCount, u"d", 5);
    par->EndMarkAttr = 6;
    return par;
  }
  // A long paragraph with objects spread through it.
  TParagraph* Long(int length) {
    TParagraph* par = Top();
    std::u16string text;
    for (int i = 0; i < length; ++i) text += static_cast<char16_t>(u'a' + i % 26);
    par->SetTextWithAttr(text, 1);
    for (int i = 0; i < length; ++i) par->CharAttr[static_cast<std::size_t>(i)] = 1 + i % 7;
    // Each insertion adds a character, so the result is length + 3 long. With length 1200 the
    // objects end up at 5, 600 and 1197 of 1203 characters; inserting in ascending order keeps the
    // earlier ones where they were put.
    for (int at : {5, length / 2, length - 3}) par->InsertObject(at, new FakeTextObj(qzobjImage), 1, 9);
    return par;
  }
  void SaveEverywhere(TParagraph* par) {
    cursor.SavedPositions.clear();
    // The loop includes CharCount itself, so the position behind the last character is followed
    // too. The entries are written straight into the cursor, which is why the paragraph's SavedPos
    // state has to be set by hand as well.
    for (int i = 0; i <= par->CharCount; ++i) cursor.SavedPositions.push_back({par, i});
    par->IncludeState(parstate::SavedPos);
  }
  // Saved position k names character k of the paragraph as it was before the split at p.
  void ExpectSavedAfterSplit(const TParagraph* first, const TParagraph* second, int p) {
    // The position equal to p goes with the tail. For eight characters split at 3, entry 2 stays
    // at 2 in first, entry 3 becomes 0 in second, and entry 8, the end, becomes 5.
    for (std::size_t k = 0; k < cursor.SavedPositions.size(); ++k) {
      const int original = static_cast<int>(k);
      const TQZTextPos& saved = cursor.SavedPositions[k];
      SCOPED_TRACE(original);
      EXPECT_EQ(original < p ? first : second, saved.Par);
      EXPECT_EQ(original < p ? original : original - p, saved.Pos);
    }
  }
  void ExpectSavedOnOneParagraph(const TParagraph* par) {
    // After a join each entry must be back at its own index, including the last one behind the
    // final character.
    for (std::size_t k = 0; k < cursor.SavedPositions.size(); ++k) {
      EXPECT_EQ(par, cursor.SavedPositions[k].Par) << k;
      EXPECT_EQ(static_cast<int>(k), cursor.SavedPositions[k].Pos) << k;
    }
  }
  void SetBorders(TParagraph* par, std::int32_t flags) {
    // Besides borders and shading this sets SpaceAfter, which belongs to neither. It lets a test
    // tell "borders dropped" from "all attributes dropped".
    par->SetAttr(attr::BorderTypeB, 1);
    par->SetAttr(attr::BorderWidthB, 20);
    par->SetAttr(attr::BorderFlags, flags);
    par->SetAttr(attr::BGColor, 3);
    par->SetAttr(attr::SpaceAfter, 120);
  }
  void ExpectSnapshots(const std::vector<testing::FakeDocument::Snapshot>& expected) const {
    // Stops this helper on a wrong count, so the loop below cannot index past the shorter list.
    ASSERT_EQ(expected.size(), document.Snapshots.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
      EXPECT_EQ(expected[k].Item, document.Snapshots[k].Item) << k;
      EXPECT_EQ(expected[k].Kind, document.Snapshots[k].Kind) << k;
      EXPECT_EQ(expected[k].Group, document.Snapshots[k].Group) << k;
    }
  }
  // One attribute stands for the whole set that SetBorders writes; the flags are checked
  // separately where their value matters.
  static bool HasBorders(const TParagraph* par) { return par->HasAttr(attr::BorderTypeB); }
  static bool HasShading(const TParagraph* par) { return par->HasAttr(attr::BGColor); }
};

// ---------------------------------------------------------------- split and join

TEST_F(ParagraphSplitTest, SplitAtAnyPositionAndJoinGiveTheSameParagraphBack) {
  TParagraph* par = Mixed();
  const Shape whole = ShapeOf(par);
  // Each round ends with the paragraph whole again, so CharCount is back at 8 and p covers 0 to 8,
  // both edges included.
  for (int p = 0; p <= par->CharCount; ++p) {
    SCOPED_TRACE(p);
    // The join at p = 0 leaves 1 in the end mark. Without this reset the rounds after it would
    // start from 1 and miss the expected 6.
    par->EndMarkAttr = 6;
    SaveEverywhere(par);
    TParagraph* second = par->SplitAt(p, false);
    ASSERT_EQ(second, par->NextSibling);
    EXPECT_EQ(Shape(whole.begin(), whole.begin() + p), ShapeOf(par));
    EXPECT_EQ(Shape(whole.begin() + p, whole.end()), ShapeOf(second));
    ExpectObjectsSound(par);
    ExpectObjectsSound(second);
    ExpectSavedAfterSplit(par, second, p);

    EXPECT_TRUE(par->CombineWithNext());
    EXPECT_EQ(nullptr, par->NextSibling);
    EXPECT_EQ(whole, ShapeOf(par));
    ExpectObjectsSound(par);
    ExpectSavedOnOneParagraph(par);
    // At p = 0 the tail starts with "a", whose word is 1. The new paragraph's end mark was taken
    // from it, and the emptied first half receives it on joining.
    EXPECT_EQ(p == 0 ? 1u : 6u, par->EndMarkAttr);  // an emptied paragraph takes the joined end
  }
}

// A tail of 500 characters moves in one pass, one of 499 character by character: the pieces,
// the objects and the saved positions come out the same either way.
TEST_F(ParagraphSplitTest, BulkAndCharacterByCharacterSplitsAgree) {
  // The three tails lie on both sides of the limit and on it. In a paragraph of 1203 characters
  // they split at 704, 703 and 702, so two objects stay in the first half and the one at 1197
  // moves.
  for (int tail : {499, 500, 501}) {
    SCOPED_TRACE(tail);
    TParagraph* par = Long(1200);
    const Shape whole = ShapeOf(par);
    const int p = par->CharCount - tail;
    SaveEverywhere(par);
    TParagraph* second = par->SplitAt(p, false);
    EXPECT_EQ(Shape(whole.begin(), whole.begin() + p), ShapeOf(par));
    EXPECT_EQ(Shape(whole.begin() + p, whole.end()), ShapeOf(second));
    ExpectObjectsSound(par);
    ExpectObjectsSound(second);
    ExpectSavedAfterSplit(par, second, p);
    EXPECT_TRUE(second->HasState(parstate::SavedPos));
    // The first half must give back the room of the characters that left: with a tail of 499 it
    // holds 704 characters and a capacity of 705, not the 1203 and more it had before.
    EXPECT_EQ(p + 1, par->Capacity());  // trimmed
    for (const TParagraph* half : {par, second}) {
      EXPECT_TRUE(half->HasState(parstate::Changed));
      EXPECT_TRUE(half->HasState(parstate::MustWrap));
    }
    EXPECT_TRUE(par->CombineWithNext());
    EXPECT_EQ(whole, ShapeOf(par));
    ExpectSavedOnOneParagraph(par);
    cursor.SavedPositions.clear();
  }
}

TEST_F(ParagraphSplitTest, ObjectsNoHalfNamesAreFreed) {
  int freed = 0;
  TParagraph* par = Top(u"ab");
  par->InsertObject(1, new FakeTextObj(qzobjImage, &freed), 1, 0);  // a\x01b
  // Cuts behind the object, into "a\x01" and "b". The tail names no object, so its list must stay
  // empty and the image must remain with par.
  TParagraph* second = par->SplitAt(2, false);
  EXPECT_EQ(0, freed);
  EXPECT_TRUE(second->TextObjects.empty());
  EXPECT_EQ(1u, par->TextObjects.size());
  // Cuts in front of the object, so only the tail names it. The object created above is counted as
  // freed while third holds one of the same type, so a pointer to an object must not be kept
  // across a split.
  TParagraph* third = par->SplitAt(1, false);  // the object moves on and its source is freed
  EXPECT_EQ(1, freed);
  EXPECT_TRUE(par->TextObjects.empty());
  EXPECT_EQ(qzobjImage, third->ObjectAt(0)->ObjType);
}

TEST_F(ParagraphSplitTest, TheNewParagraphsEndMarkComesFromTheCharacters) {
  TParagraph* par = Top(u"ab");
  // Both words carry high flag bits. A split at the end takes the last character's word without
  // them, so 0x0E000007 gives 7.
  par->CharAttr[0] = 0x10000005;
  par->CharAttr[1] = 0x0E000007;
  EXPECT_EQ(7u, par->SplitAt(2, false)->EndMarkAttr);  // the last character's index only
  // Inside the text the first character that moves decides: "d" has 0x10000008, which gives 8
  // without its flag.
  TParagraph* middle = Top(u"cd");
  middle->CharAttr[1] = 0x10000008;
  EXPECT_EQ(8u, middle->SplitAt(1, false)->EndMarkAttr);
  TParagraph* empty = Top();
  // With no characters to ask, the old end mark is copied whole, flag included, unlike the two
  // cases above.
  empty->EndMarkAttr = 0x10000009;
  EXPECT_EQ(0x10000009u, empty->SplitAt(0, false)->EndMarkAttr);
  TParagraph* bare = Top(u"ef");
  // The text stays but has no attribute words at all. The split must cope with the missing words
  // and fall back to 0.
  bare->CharAttr.clear();
  EXPECT_EQ(0u, bare->SplitAt(2, false)->EndMarkAttr);
}

TEST_F(ParagraphSplitTest, SplittingTakesItsOwnSnapshotsWithTheSwitchOff) {
  TParagraph* par = Top(u"abcd");
  body.Undo = 1;
  // The expected list has exactly two records in one group: the shortened paragraph's text and the
  // new paragraph. Anything recorded by the steps inside the split would make the list longer, and
  // the switch must be back at 1 afterwards.
  TParagraph* second = par->SplitAt(2, false);
  EXPECT_EQ(1, body.Undo);
  ExpectSnapshots({{par, qzUndoParText, 2}, {second, qzUndoSplitPar, 2}});

  // With the switch off the second argument decides alone: false records nothing, true records the
  // same two snapshots. Forcing must not leave the switch on, hence the last check.
  body.Undo = 0;
  document.Snapshots.clear();
  par->SplitAt(1, false);
  EXPECT_TRUE(document.Snapshots.empty());
  par->SplitAt(0, true);  // forced: recorded although the switch is off
  EXPECT_EQ(2u, document.Snapshots.size());
  EXPECT_EQ(0, body.Undo);
}

// ---------------------------------------------------------------- what a split carries over

TEST_F(ParagraphSplitTest, AMiddleSplitContinuesTheBorderGroup) {
  // Paragraphs before and after keep par away from the edges of the block, where other border
  // rules apply.
  Top(u"before");
  TParagraph* par = Top(u"abcd");
  SetBorders(par, 1024 | 1);
  Top(u"after");
  TParagraph* second = par->SplitAt(2, false);
  EXPECT_TRUE(HasBorders(par));
  EXPECT_TRUE(HasBorders(second));
  // The 1024 bit moves to the second half while bit 1 stays in both: 1025 becomes 1 on the first
  // half and 1025 on the second.
  EXPECT_EQ(1, par->GetAttrDef(attr::BorderFlags, 0));
  EXPECT_EQ(1024 | 1, second->GetAttrDef(attr::BorderFlags, 0));
  EXPECT_TRUE(HasShading(second));
}

TEST_F(ParagraphSplitTest, SplitsAtTheEdgesOfTheBlockDropBordersAndShadingUnlessContinued) {
  const struct {
    const char* name;
    std::uint32_t optionsEx;
    std::uint16_t optionsEx2;
    bool bordersStay;
    bool shadingStays;
  } cases[] = {
      {"plain", 0, 0, false, false},
      {"borders continue", qzAlwaysContinueBorderAfterCR, 0, true, false},
      {"shading continues", 0, qzAlwaysContinueShadingAfterCR, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round starts with an empty block, so first is at once the block's first and last
    // paragraph and both edge rules can be reached.
    body.Clear();
    document.FormatOptionsEx = c.optionsEx;
    document.FormatOptionsEx2 = c.optionsEx2;
    TParagraph* first = Top(u"ab");
    SetBorders(first, 1);
    // A split at 0 leaves first empty and moves the text into pushed. The emptied paragraph is the
    // one that may lose its borders and shading; the one with the text keeps its borders in all
    // three cases.
    TParagraph* pushed = first->SplitAt(0, false);  // at 0 of the block's first paragraph
    EXPECT_EQ(c.bordersStay, HasBorders(first));
    EXPECT_EQ(c.shadingStays, HasShading(first));
    EXPECT_TRUE(HasBorders(pushed));

    // Now pushed holds "ab" and is the last paragraph, so the new empty one behind it is in
    // question. SpaceAfter of 120 must arrive there in all three cases, since only borders and
    // shading are subject to the options.
    TParagraph* last = pushed->SplitAt(2, false);  // at the end of the block's last paragraph
    EXPECT_EQ(c.bordersStay, HasBorders(last));
    EXPECT_EQ(c.shadingStays || c.bordersStay, HasShading(last));  // continued borders copy all
    EXPECT_EQ(120, last->GetAttrDef(attr::SpaceAfter, 0));
  }
  document.FormatOptionsEx = 0;
  document.FormatOptionsEx2 = 0;
}

TEST_F(ParagraphSplitTest, TheWritingModeOrAMatchingNextParagraphCarriesBordersOnAtTheEnd) {
  TParagraph* par = Top(u"ab");
  SetBorders(par, 1024);
  TParagraph* alone = par->SplitAt(2, false);  // last paragraph, nothing carries
  EXPECT_FALSE(HasBorders(alone));

  // The same split as above, now with the carry switched on. It is switched off again at once so
  // that the checks below depend on the following paragraph alone.
  cursor.BorderCarry = 1;
  EXPECT_TRUE(HasBorders(par->SplitAt(2, false)));
  cursor.BorderCarry = 0;

  // The carried split took the 1024 bit from par, which leaves 0. The default of -1 tells a stored
  // 0 from a missing attribute.
  EXPECT_EQ(0, par->GetAttrDef(attr::BorderFlags, -1));  // no longer the group's last
  // This is the bordered paragraph just created. Its own flags are set to 1024 against 0 on par,
  // so the group does not go on, and the split puts a paragraph without borders between them.
  TParagraph* next = par->NextSibling;
  next->SetAttr(attr::BorderFlags, 1024);
  EXPECT_FALSE(HasBorders(par->SplitAt(2, false)));
  // NextSibling is now that paragraph without borders. Matching flags on it are enough for the
  // borders to be carried, although it has no border type itself.
  par->NextSibling->SetAttr(attr::BorderFlags, 0);  // the same own value: the group goes on
  EXPECT_TRUE(HasBorders(par->SplitAt(2, false)));
}

TEST_F(ParagraphSplitTest, KeepsProtectionTabsAndBandsAtTheSplit) {
  TParagraph* par = Top(u"ab");
  for (int id : {attr::ParProtected, attr::ParKeep, attr::ParKeepN}) par->SetAttr(id, 1);
  par->SetAttr(attr::USERPROPA, 11);
  par->SetAttr(attr::ParID, 12);
  par->AddTab(720, tkRight, 0, 0);
  par->PageHint = 4;
  par->IncludeState(parstate::RightToLeft);
  // A split at 0 leaves par as an empty line in front of the text. Protection and the keep
  // settings must leave it, while second, which has the text, takes over everything including the
  // tabs, PageHint and the direction.
  TParagraph* second = par->SplitAt(0, false);
  EXPECT_FALSE(par->HasAttr(attr::ParProtected));
  EXPECT_FALSE(par->HasAttr(attr::ParKeep));
  EXPECT_FALSE(par->HasAttr(attr::ParKeepN));
  EXPECT_EQ(1, second->GetAttrDef(attr::ParKeep, 0));
  EXPECT_EQ(11, second->GetAttrDef(attr::USERPROPA, 0));
  EXPECT_EQ(12, second->GetAttrDef(attr::ParID, 0));
  EXPECT_EQ(1, second->TabCount());
  EXPECT_EQ(4, second->PageHint);
  EXPECT_TRUE(second->HasState(parstate::RightToLeft));

  // A header passes on less than an ordinary paragraph: character attributes and the user property
  // go to the tail, but SpaceAfter does not.
  TParagraph* band = Top(u"cd");
  band->SetParType(ptHeader);
  band->SetAttr(attr::CharFontSize, 1200);
  band->SetAttr(attr::SpaceAfter, 60);
  band->SetAttr(attr::USERPROPB, 13);
  TParagraph* bandTail = band->SplitAt(1, false);
  EXPECT_EQ(1200, bandTail->GetAttrDef(attr::CharFontSize, 0));
  EXPECT_FALSE(bandTail->HasAttr(attr::SpaceAfter));
  EXPECT_EQ(13, bandTail->GetAttrDef(attr::USERPROPB, 0));
}

TEST_F(ParagraphSplitTest, ACellSplitsIntoItsFirstChild) {
  TParagraph* table = Table(1, 1);
  body.FirstPar = table;
  TParagraph* cell = table->FirstChild->FirstChild;
  TParagraph* old = Child(cell, u"old");
  cell->SetAttr(attr::SpaceAfter, 80);
  cell->SetAttr(attr::BorderTypeB, 1);
  // The tail of a cell becomes its first child, ahead of the child already there, not a sibling.
  // It inherits spacing and borders but must not become a cell itself.
  TParagraph* added = cell->SplitAt(2, false);  // "r0c0" at 2
  EXPECT_EQ(added, cell->FirstChild);
  EXPECT_EQ(old, added->NextSibling);
  EXPECT_EQ(cell, added->Parent);
  EXPECT_EQ(u"r0", cell->GetPlainText());
  EXPECT_EQ(u"c0", added->GetPlainText());
  EXPECT_EQ(80, added->GetAttrDef(attr::SpaceAfter, 0));
  EXPECT_TRUE(added->HasAttr(attr::BorderTypeB));
  EXPECT_FALSE(added->IsCell());
}

TEST_F(ParagraphSplitTest, TheNewParagraphsStyleFollowsTheNextStyleOrTheDefault) {
  TQZRTFStyleCollection& styles = props.Styles();
  TQZRTFStyleElement* heading = styles.AddStyle("Heading", kQZAllUsers);
  TQZRTFStyleElement* bodyStyle = styles.AddStyle("Body", kQZAllUsers);
  TQZRTFStyleElement* plain = styles.AddStyle("Plain", kQZAllUsers);
  TQZRTFStyleElement* lost = styles.AddStyle("Lost", kQZAllUsers);
  heading->SetNextStyleName("Body");
  // No style of this name exists, which is a different case from plain, where no next style is
  // named at all.
  lost->SetNextStyleName("Nowhere");
  styles.DefaultId = bodyStyle->ID();

  // Splits a fresh "ab" and returns the new paragraph's style. Position 1 is inside the text and 2
  // is its end; a null style gives ID 0, meaning no style.
  const auto newStyle = [&](TQZRTFStyleElement* style, int at) {
    TParagraph* par = Top(u"ab");
    par->SetStyleID(style != nullptr ? style->ID() : 0);
    return par->SplitAt(at, false)->GetStyleID();
  };
  EXPECT_EQ(heading->ID(), newStyle(heading, 1));       // inside the text: the same style
  EXPECT_EQ(bodyStyle->ID(), newStyle(heading, 2));     // at the end: the next style
  // A name that cannot be found gives no style at all; it does not fall back to the default, as a
  // missing name does below.
  EXPECT_EQ(0, newStyle(lost, 2));                      // a next style nobody has
  EXPECT_EQ(bodyStyle->ID(), newStyle(plain, 2));       // no next style: the default
  EXPECT_EQ(bodyStyle->ID(), newStyle(nullptr, 2));
  // When the default ID finds no style, the paragraph's own style carries on, and 0 is left if it
  // has none.
  styles.DefaultId = 999;                               // a default that is not there
  EXPECT_EQ(plain->ID(), newStyle(plain, 2));
  EXPECT_EQ(0, newStyle(nullptr, 2));
  styles.DefaultId = bodyStyle->ID();
  // The option takes away both the default and the carrying on of the own style, so plain now
  // gives 0. A next style named by the style still applies.
  document.FormatOptionsEx = qzNoDefaultParStyles;
  EXPECT_EQ(0, newStyle(plain, 2));
  EXPECT_EQ(0, newStyle(nullptr, 2));
  EXPECT_EQ(bodyStyle->ID(), newStyle(heading, 2));
  document.FormatOptionsEx = 0;
}

// ---------------------------------------------------------------- join

TEST_F(ParagraphSplitTest, RefusedJoinsChangeNothingButTheLines) {
  int invalidated = 0, freed = 0;
  TParagraph* par = Top(u"ab");
  // The attachment counts invalidations of the lines. Each of the three refusals below adds one,
  // which gives the 3 checked after the last.
  par->Attach(new FakeAttachment(1, invalidated, freed));
  TParagraph* table = Table(1, 1);
  par->InsertAfter(table);
  EXPECT_FALSE(par->CombineWithNext());
  EXPECT_EQ(1, invalidated);
  EXPECT_EQ(table, par->NextSibling);
  // The table must go before "cd" is added; otherwise it would still be the next paragraph and
  // hide the other reasons for a refusal.
  table->DeletePar();

  TParagraph* next = Top(u"cd");
  // The ParFlags value 16 blocks the join although the next paragraph is plain text. It is deleted
  // again so that the style option is the only obstacle left.
  par->SetAttr(attr::ParFlags, 16);
  EXPECT_FALSE(par->CombineWithNext());
  par->DelAttr(attr::ParFlags);

  TQZRTFStyleElement* other = props.Styles().AddStyle("Other", kQZAllUsers);
  next->SetStyleID(other->ID());
  document.FormatOptionsEx = qzfDontCombineDifferentStylePars;
  EXPECT_FALSE(par->CombineWithNext());
  EXPECT_EQ(u"ab", par->GetPlainText());
  EXPECT_EQ(3, invalidated);
  document.FormatOptionsEx = 0;
  EXPECT_TRUE(par->CombineWithNext());  // different styles join unless the option says no
  EXPECT_EQ(u"abcd", par->GetPlainText());
  EXPECT_FALSE(par->CombineWithNext());  // nothing follows
}

TEST_F(ParagraphSplitTest, JoiningRecordsThisParagraphAndTheRemovedOne) {
  TParagraph* par = Top(u"ab");
  TParagraph* next = Top(u"cd");
  body.Undo = 1;
  EXPECT_TRUE(par->CombineWithNext());
  EXPECT_EQ(1, body.Undo);
  // The join has removed next from the tree, so only its pointer is compared here and nothing is
  // read through it.
  ExpectSnapshots({{par, qzUndoParText, 3}, {next, qzUndoRemovePar, 3}});
  body.Undo = 0;
}

TEST_F(ParagraphSplitTest, ACellJoinsItsFirstChildWhoseChildrenTakeItsPlace) {
  TParagraph* table = Table(1, 1);
  body.FirstPar = table;
  TParagraph* cell = table->FirstChild->FirstChild;
  TParagraph* child = Child(cell, u"+kid");
  Child(child, u"g1");
  Child(child, u"g2");
  Child(cell, u"next");
  cursor.SavedPositions = {{child, 2}};
  child->IncludeState(parstate::SavedPos);

  // The first child's text goes into the cell and its children g1 and g2 move up to its former
  // place, ahead of "next". Their Parent must be changed to the cell as well.
  EXPECT_TRUE(cell->CombineWithNext());
  EXPECT_EQ(u"r0c0+kid", cell->GetPlainText());
  EXPECT_EQ("<table>|<tr>|r0c0+kid|g1|g2|next", Order());
  for (TParagraph* p = cell->FirstChild; p != nullptr; p = p->NextSibling) EXPECT_EQ(cell, p->Parent);
  EXPECT_EQ(cell, cursor.SavedPositions[0].Par);  // still on the "k"
  // The cell's own text is four characters long, so position 2 of the child becomes 4 + 2 = 6.
  EXPECT_EQ(6, cursor.SavedPositions[0].Pos);

  EXPECT_TRUE(cell->CombineWithNext());
  EXPECT_EQ(u"r0c0+kidg1", cell->GetPlainText());
  cell->InsertFirstChild(nullptr);
  EXPECT_FALSE(cell->CombineWithNext());  // a cell never joins its next sibling
  // A table as first child cannot be joined into a cell, just as a table that follows a paragraph
  // cannot be joined to it.
  TParagraph* nested = Table(1, 1);
  cell->InsertFirstChild(nested);
  EXPECT_FALSE(cell->CombineWithNext());

  TParagraph* holder = Top(u"h");  // a plain paragraph with children joins its first child
  Child(holder, u"i");
  EXPECT_TRUE(holder->CombineWithNext());
  EXPECT_EQ(u"hi", holder->GetPlainText());
  EXPECT_EQ(nullptr, holder->FirstChild);
}

TEST_F(ParagraphSplitTest, AppendingMovesObjectsOverWithTheirNumbersShifted) {
  TParagraph* par = Top(u"a");
  auto* own = new FakeTextObj(qzobjImage);
  par->AppendObject(own, 0);
  TParagraph* source = Top(u"b");
  auto* first = new FakeTextObj(qzobjBookmark);
  auto* second = new FakeTextObj(qzobjHyperlink);
  source->AppendObject(first, 0);
  source->AppendObject(second, 0);
  // The first object is anchored again under its existing number, so source has three anchors but
  // two objects.
  source->AppendObject(first, 0);

  par->AppendParText(source);
  // The literal is in two parts because "b" is a hex digit and would be read as part of the \x01
  // escape. Asking for 9 characters returns the 6 there are.
  EXPECT_EQ(u"a\x01" u"b\x01\x01\x01", par->GetSubText(0, 9));
  EXPECT_EQ(own, par->ObjectAt(1));
  EXPECT_EQ(first, par->ObjectAt(3));  // moved, not copied
  EXPECT_EQ(second, par->ObjectAt(4));
  EXPECT_EQ(first, par->ObjectAt(5));
  EXPECT_EQ(par, first->OwnerPar);
  // The slots remain in source but are emptied, so source no longer holds objects that par now
  // owns. In par, number 1 already names own, which is why the incoming numbers have to change.
  EXPECT_EQ(nullptr, source->ObjectAt(1));
  EXPECT_EQ(nullptr, source->TextObjects[0]);
  ExpectObjectsSound(par);

  // With no characters on either side the appended end mark is the only thing to take over.
  TParagraph* empty = Top();
  TParagraph* marked = Top();
  marked->EndMarkAttr = 5;
  empty->AppendParText(marked);
  EXPECT_EQ(5u, empty->EndMarkAttr);
  EXPECT_EQ(0, empty->CharCount);
}

// ---------------------------------------------------------------- copy

TEST_F(ParagraphSplitTest, CopiesAcrossStoresKeepFontNamesAndColoursNotNumbers) {
  TQZAttrRecord record;
  record.Set(attr::CharFont, static_cast<std::uint16_t>(props.GetFontNr("Courier New")));
  record.Set(attr::CharColor, static_cast<std::uint16_t>(props.ColorToIndex(0x123456)));
  record.Set(attr::CharBGColor, static_cast<std::uint16_t>(props.ColorToIndex(0x00FF00)));
  record.Set(attr::CharFontSize, 1300);
  const std::uint32_t index = props.AttrCache().AddCharAttr(record);
  TParagraph* par = Top();
  par->SetTextWithAttr(u"ab", index | 0x10000000);
  par->EndMarkAttr = index;

  TQZRTFProps otherProps;  // other fonts and colours first, so that the numbers differ
  // Fonts and colours are numbered per store. Without these entries both stores could hand out
  // equal numbers, and a copy of the bare numbers would pass unnoticed.
  otherProps.GetFontNr("Times New Roman");
  otherProps.GetFontNr("Georgia");
  otherProps.ColorToIndex(0x654321);
  TreeDocument otherDocument;
  TreeBlock target(&otherProps, &otherDocument);
  auto* copy = new TParagraph(&target);
  target.FirstPar = copy;
  copy->AssignPar(par, true, 0);

  ASSERT_EQ(2, copy->CharCount);
  EXPECT_EQ(u"ab", copy->GetPlainText());
  for (std::uint32_t word : {copy->CharAttr[0], copy->CharAttr[1], copy->EndMarkAttr}) {
    TQZAttrRecord copied;
    ASSERT_TRUE(otherProps.AttrCache().GetCharAttr(word, copied));
    EXPECT_EQ("Courier New", otherProps.GetFontName(copied.Get(attr::CharFont)));
    EXPECT_NE(record.Get(attr::CharFont), copied.Get(attr::CharFont));
    EXPECT_EQ(0x123456u, otherProps.GetPaletteColor(copied.Get(attr::CharColor)));
    EXPECT_NE(record.Get(attr::CharColor), copied.Get(attr::CharColor));
    EXPECT_EQ(0x00FF00u, otherProps.GetPaletteColor(copied.Get(attr::CharBGColor)));
    // The size is a value, not a number into a table, so it is copied as it stands. The flag
    // 0x10000000 set on the source characters must not come along.
    EXPECT_EQ(1300, copied.Get(attr::CharFontSize));
    EXPECT_EQ(0u, word & kQZAttrFlagMask);
  }
}

// ---------------------------------------------------------------- styles and character values

class StyleCharTest : public ParagraphSplitTest {
 protected:
  StyleCharTest() {
    arial = props.GetFontNr("Arial");
    times = props.GetFontNr("Times New Roman");
    red = props.ColorToIndex(0x0000FF);
    blue = props.ColorToIndex(0xFF0000);
    style.SetAttr(attr::CharFont, arial);
    style.SetAttr(attr::CharFontSize, 1200);
    style.SetAttr(attr::CharColor, red);
    // The mask names the styles that are decided and ON gives their state: bold is on, italic is
    // decided as off, and underline is left open.
    style.SetAttr(attr::CharStyleMask, (1 << afsBold) | (1 << afsItalic));
    style.SetAttr(attr::CharStyleON, 1 << afsBold);
  }
  // The tests compare indices directly, which relies on the cache giving equal records the same
  // index.
  std::uint32_t Index(std::initializer_list<std::pair<int, int>> values) {
    TQZAttrRecord record;
    for (const auto& [id, value] : values) record.Set(id, static_cast<std::uint16_t>(value));
    return props.AttrCache().AddCharAttr(record);
  }
  // Character a: everything the style has, some equal, some not; character b: other values.
  std::uint32_t A() {
    // Against the style, font, size and bold are equal, the colour differs, and underline is
    // something the style does not decide.
    return Index({{attr::CharFont, arial}, {attr::CharFontSize, 1200}, {attr::CharColor, blue},
                  {attr::CharStyleMask, (1 << afsBold) | (1 << afsUnderline)},
                  {attr::CharStyleON, (1 << afsBold) | (1 << afsUnderline)}});
  }
  std::uint32_t B() { return Index({{attr::CharFont, times}, {attr::CharFontSize, 1000}}); }
  TParagraph* Styled() {
    TParagraph* par = Top(u"ab");
    par->CharAttr[0] = 0x10000000 | A();
    par->CharAttr[1] = B();
    par->EndMarkAttr = A();
    return par;
  }

  TQZTextStyle style{&props};
  int arial = 0, times = 0, red = 0, blue = 0;
};

TEST_F(StyleCharTest, OnlyEqualValuesGoOrEverythingTheStyleSupplies) {
  // Font, size and bold equal the style's and go. Blue stays because the style has red, and the
  // underline bit stays because the style's mask does not cover it.
  const std::uint32_t aAfterEqual = Index({{attr::CharColor, blue},
                                           {attr::CharStyleMask, 1 << afsUnderline},
                                           {attr::CharStyleON, 1 << afsUnderline}});
  TParagraph* par = Styled();
  par->RemoveStyleCharAttrs(&style, true, nullptr);
  EXPECT_EQ(0x10000000 | aAfterEqual, par->CharAttr[0]);  // the flags stay
  EXPECT_EQ(B(), par->CharAttr[1]);
  EXPECT_EQ(aAfterEqual, par->EndMarkAttr);

  // In this mode the blue goes too, since the style supplies a colour, whatever its value. Only
  // underline remains.
  const std::uint32_t aAfterAll = Index({{attr::CharStyleMask, 1 << afsUnderline},
                                         {attr::CharStyleON, 1 << afsUnderline}});
  TParagraph* other = Styled();  // the same starting words, the other mode
  other->RemoveStyleCharAttrs(&style, false, nullptr);
  EXPECT_EQ(0x10000000 | aAfterAll, other->CharAttr[0]);
  EXPECT_EQ(0u, other->CharAttr[1]);  // nothing left of b

  TQZTextStyle except(&props);
  // What this style supplies is spared: Times stays on b although the style has a font, while the
  // size of 1000 goes.
  except.SetAttr(attr::CharFont, times);
  TParagraph* kept = Styled();
  kept->RemoveStyleCharAttrs(&style, false, &except);
  EXPECT_EQ(Index({{attr::CharFont, times}}), kept->CharAttr[1]);
}

// The block remembers the last translation; it must not answer for another mode or for a
// style whose values changed since.
TEST_F(StyleCharTest, TheRememberedTranslationHoldsOnlyForTheSameQuestion) {
  // The word is the same in each paragraph, so only the mode or the style's values can tell one
  // question from the next.
  const auto onlyB = [this] {
    TParagraph* par = Top(u"b");
    par->CharAttr[0] = par->EndMarkAttr = B();
    return par;
  };
  TParagraph* first = onlyB();
  first->RemoveStyleCharAttrs(&style, true, nullptr);
  EXPECT_EQ(B(), first->CharAttr[0]);  // Times and 10 points are not the style's
  EXPECT_EQ(&style, body.TranslateStyle);
  // Same style and same word as before, but the other mode. Reusing the remembered answer would
  // give B() instead of 0.
  TParagraph* second = onlyB();
  second->RemoveStyleCharAttrs(&style, false, nullptr);
  EXPECT_EQ(0u, second->CharAttr[0]);
  EXPECT_EQ(0u, second->EndMarkAttr);

  TParagraph* third = onlyB();
  third->RemoveStyleCharAttrs(&style, true, nullptr);
  // The style changes in place, so its address is the same as in the call just before. Comparing
  // the pointer alone would bring back the old answer and leave B() standing.
  style.SetAttr(attr::CharFont, times);
  style.SetAttr(attr::CharFontSize, 1000);
  third->RemoveStyleCharAttrs(&style, true, nullptr);
  EXPECT_EQ(0u, third->CharAttr[0]);  // b's values now equal the style's
}

TEST_F(StyleCharTest, SettingAStyleDropsWhatTheOldOneSuppliedAndLetsTheNewOneShow) {
  TQZRTFStyleElement* old = props.Styles().AddStyle("Old", kQZAllUsers);
  old->TextStyle().SetAttr(attr::SpaceAfter, 100);
  old->TextStyle().SetAttr(attr::CharFont, arial);
  TQZRTFStyleElement* fresh = props.Styles().AddStyle("Fresh", kQZAllUsers);
  fresh->TextStyle().SetAttr(attr::CharFontSize, 1000);

  TParagraph* par = Styled();
  par->SetStyleID(old->ID());
  par->SetAttr(attr::SpaceAfter, 100);
  par->SetAttr(attr::SpaceBefore, 50);
  // Both states are cleared first, so the checks at the end show that setting the style turned
  // them on.
  par->ExcludeState(parstate::Changed);
  par->ExcludeState(parstate::MustWrap);
  // SpaceAfter of 100 equals the old style's and goes; SpaceBefore is not in it and stays. In the
  // characters Arial goes as equal to the old style's, and both sizes go because the new style
  // supplies one, even the 1200 that differs from its 1000.
  par->SetStyleElement(fresh, true, true);

  EXPECT_EQ(fresh->ID(), par->GetStyleID());
  EXPECT_FALSE(par->HasAttr(attr::SpaceAfter));
  EXPECT_EQ(50, par->GetAttrDef(attr::SpaceBefore, 0));
  TQZAttrRecord a, b;
  props.AttrCache().GetCharAttr(par->CharAttr[0], a);
  props.AttrCache().GetCharAttr(par->CharAttr[1], b);
  EXPECT_FALSE(a.Has(attr::CharFont));      // equal to the old style's
  EXPECT_FALSE(a.Has(attr::CharFontSize));  // the new style's size shows through
  EXPECT_TRUE(b.Has(attr::CharFont));       // Times is not the old style's
  EXPECT_FALSE(b.Has(attr::CharFontSize));
  EXPECT_TRUE(par->HasState(parstate::Changed));
  EXPECT_TRUE(par->HasState(parstate::MustWrap));

  TParagraph* untouched = Styled();
  untouched->SetStyleID(old->ID());
  const std::uint32_t before = untouched->CharAttr[1];
  // With both switches off only the style ID changes; the character words are left as they are.
  untouched->SetStyleElement(fresh, false, false);
  EXPECT_EQ(before, untouched->CharAttr[1]);
  EXPECT_EQ(fresh->ID(), untouched->GetStyleID());
}

TEST_F(StyleCharTest, RemovingEqualAttributesReachesTheCharacters) {
  TParagraph* par = Styled();
  par->SetAttr(attr::SpaceAfter, 10);
  style.SetAttr(attr::SpaceAfter, 10);
  // The characters are treated in the equal-only mode: Arial goes, while blue stays against the
  // style's red.
  par->RemoveEqualAttrs(&style);
  EXPECT_FALSE(par->HasAttr(attr::SpaceAfter));
  TQZAttrRecord a;
  props.AttrCache().GetCharAttr(par->CharAttr[0], a);
  EXPECT_FALSE(a.Has(attr::CharFont));
  EXPECT_TRUE(a.Has(attr::CharColor));
  par->RemoveEqualAttrs(nullptr);

  TParagraph* free = New(u"x");  // without a data block nothing happens to characters
  free->CharAttr[0] = A();
  // Takes the data block away but keeps the property store. The call below would otherwise strip
  // all but underline from the word.
  free->SetOwnerDeep(nullptr, &props);
  free->RemoveStyleCharAttrs(&style, false, nullptr);
  EXPECT_EQ(A(), free->CharAttr[0]);
  // No block owns this paragraph any more, so the test has to delete it.
  delete free;
}

}  // namespace
}  // namespace qz
