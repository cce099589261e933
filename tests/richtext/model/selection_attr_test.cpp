// The selected-text, found-text and writing-mode interfaces over a cursor whose selection walk is
// a plain loop over the paragraphs: the common attributes a read reports, and the change lists
// that changes queue and hand to the applier.
#include <gtest/gtest.h>

#include <functional>

#include "platform/core/colors.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/selection_attr.h"
#include "richtext/model/style_collection.h"
#include "tests/richtext/model/attr_fakes.h"

namespace qz {
namespace {

using testing::AttrTest;
using testing::Rec;

// Adds the selection interface to the AttrTest fixture. Tests build paragraphs with Par, mark a
// range with Select, then read or change through selection and look at what the shared cursor
// recorded: WalkOptions for reads, AppliedLists for changes.
class SelectionAttrTest : public AttrTest {
 protected:
  // The change lists applied so far, the last one first.
  const std::vector<TQZChangeRecord>& LastApplied() {
    // Static, so the reference handed out when nothing was applied outlives the call. Otherwise
    // the reference points into the cursor's last list, so compare it before the next change adds
    // another.
    static const std::vector<TQZChangeRecord> none;
    return cursor.AppliedLists.empty() ? none : cursor.AppliedLists.back().Records;
  }

  // Holds the address of the cursor in the base class, which is built before this member and
  // destroyed after it.
  TQZSelectedTextAttrInterface selection{&cursor};
};

TEST_F(SelectionAttrTest, ReportsOnlyWhatEveryCharacterShares) {
  const int arial = Font("Arial"), times = Font("Times New Roman");
  // Each pair is an attribute id and its value: 1 is the font, 3 the size in hundredths of a
  // point, 6 the mask of decided styles and 7 the styles that are on. Only the font differs
  // between the two paragraphs, and the size of 1000 is read back as 10.
  TParagraph* first = Par(u"ab", Word(Rec({{1, arial}, {3, 1000}, {6, 1}, {7, 1}})));
  TParagraph* second = Par(u"cd", Word(Rec({{1, times}, {3, 1000}, {6, 1}, {7, 1}})));
  Select(first, 0, second, 2);
  Caret(second, 2);

  AnsiString name;
  EXPECT_FALSE(selection.GetFontName(name));
  WrtStyle styles = 0;
  ASSERT_TRUE(selection.GetStyles(styles));
  EXPECT_EQ(WrtBit(afsBold), styles);
  double size = 0;
  ASSERT_TRUE(selection.GetFontSize(size));
  EXPECT_DOUBLE_EQ(10, size);
  EXPECT_EQ((std::vector<std::uint32_t>{0x50}), cursor.WalkOptions);  // one read answers all

  Select(first, 0, first, 2);
  // The three getters above shared one walk over the old range. Clear drops that result, so the
  // next getter walks the first paragraph alone and finds a single font.
  selection.Clear();
  ASSERT_TRUE(selection.GetFontName(name));
  EXPECT_EQ("Arial", name);
}

TEST_F(SelectionAttrTest, StylesDecidedDifferentlyAreNotCommon) {
  TParagraph* par = Par(u"ab", Word(Rec({{6, 0b11}, {7, 0b11}})));
  // A style is common only if every character decides it the same way. Both characters decide bold
  // and italic (mask 0b11), but italic is on in the first and off in the second, so the reported
  // mask shrinks to 0b01 although both records hold 0b11.
  par->CharAttr[1] = Word(Rec({{6, 0b11}, {7, 0b01}}));
  Select(par, 0, par, 2);
  WrtStyle styles = 0;
  ASSERT_TRUE(selection.GetStyles(styles));
  EXPECT_EQ(WrtBit(afsBold), styles);
  int mask = 0;
  ASSERT_TRUE(selection.GetCharAttr(attr::CharStyleMask, mask));
  EXPECT_EQ(0b01, mask);
}

TEST_F(SelectionAttrTest, CharactersWithoutAttributesCountWithTheirParagraph) {
  TParagraph* par = Par(u"abc");
  // No character has a record of its own, so the values come from the paragraph. Only CharStyleON
  // is set, without a mask, and italic still counts as on.
  par->SetAttr(attr::CharFontSize, 1400);
  par->SetAttr(attr::CharStyleON, WrtBit(afsItalic));
  Select(par, 0, par, 3);
  int value = 0;
  ASSERT_TRUE(selection.GetCharAttr(attr::CharFontSize, value));
  EXPECT_EQ(1400, value);
  WrtStyle styles = 0;
  ASSERT_TRUE(selection.GetStyles(styles));
  EXPECT_EQ(WrtBit(afsItalic), styles);
}

// Tells apart three cases: the characters disagree on the font, neither has a size, and the width
// has a default that reads do not use. Only the size is filled in, with 1100.
TEST_F(SelectionAttrTest, MissingFontAttributesComeFromTheDocumentDefaults) {
  const int arial = Font("Arial"), times = Font("Times New Roman");
  defaults->SetCharAttr(attr::CharFont, Font("Courier New"));
  defaults->SetCharAttr(attr::CharFontSize, 1100);
  defaults->SetCharAttr(attr::CharWidth, 90);  // not one of the defaulted ids
  TParagraph* par = Par(u"ab", Word(Rec({{1, arial}})));
  par->CharAttr[1] = Word(Rec({{1, times}}));
  Select(par, 0, par, 2);

  int value = 0;
  EXPECT_FALSE(selection.GetCharAttr(attr::CharFont, value));  // differs: never defaulted
  ASSERT_TRUE(selection.GetCharAttr(attr::CharFontSize, value));
  EXPECT_EQ(1100, value);
  EXPECT_FALSE(selection.GetCharAttr(attr::CharWidth, value));

  // Clear has to drop the read that already took in the default size before the switch can show in
  // the next one.
  engine.NoDefaultAttributes = true;
  selection.Clear();
  EXPECT_FALSE(selection.GetCharAttr(attr::CharFontSize, value));
}

TEST_F(SelectionAttrTest, WithoutASelectionNothingIsPresent) {
  // The paragraph has a colour, so the false results below come from the missing selection and not
  // from a lack of attributes.
  Par(u"ab", Word(Rec({{8, 2}})));
  int value = 0;
  EXPECT_FALSE(selection.ReadAttrs(true));
  EXPECT_FALSE(selection.GetCharAttr(attr::CharColor, value));
  EXPECT_FALSE(selection.GetParAttr(attr::IndentLeft, value));
  EXPECT_FALSE(selection.GetParStyleID(value));
  EXPECT_FALSE(selection.GetAttrWithDefaults(attr::IndentLeft, value));
  EXPECT_EQ(0, selection.TabCount());
}

TEST_F(SelectionAttrTest, ParagraphValuesTabsAndBaseStyleAreNarrowedPerParagraph) {
  TQZRTFStyleElement* body = props.Styles().AddStyle("Body", kQZAllUsers);
  body->TextStyle().SetAttr(attr::SpaceAfter, 50);
  TParagraph* first = Par(u"ab");
  TParagraph* second = Par(u"cd");
  for (TParagraph* par : {first, second}) {
    par->SetStyleID(body->ID());
    par->SetAttr(attr::IndentLeft, 300);
    par->AddTab(720, tkLeft, 0, 0);
  }
  // From here the paragraphs differ. The tabs are 720 and 1440 in the first, 720 and 2000 in the
  // second, so only 720 is common; SpaceBefore, set in the first alone, is not common either.
  first->SetAttr(attr::SpaceBefore, 100);
  first->AddTab(1440, tkRight, 0, 0);
  second->AddTab(2000, tkCenter, 0, 0);
  Select(first, 0, second, 2);

  int value = 0;
  ASSERT_TRUE(selection.GetParAttr(attr::IndentLeft, value));
  EXPECT_EQ(300, value);
  EXPECT_FALSE(selection.GetParAttr(attr::SpaceBefore, value));
  ASSERT_TRUE(selection.GetAttrWithDefaults(attr::SpaceAfter, value));  // from the base style
  EXPECT_EQ(50, value);
  ASSERT_TRUE(selection.GetParStyleID(value));
  EXPECT_EQ(body->ID(), value);

  int position = 0, colour = 0, kind = 0, fill = 0;
  ASSERT_EQ(1, selection.TabCount());
  selection.GetTab(0, position, colour, kind, fill);
  EXPECT_EQ(720, position);
  ASSERT_EQ(1, selection.SelTabCount());  // the caret is elsewhere: only the lost common tab
  selection.GetSelTab(0, position, colour, kind, fill);
  EXPECT_EQ(1440, position);
  EXPECT_EQ(tkRight, kind);

  // Read from the caret paragraph first, tabs only some paragraphs have are all listed.
  Caret(second, 1);
  selection.Clear();
  ASSERT_EQ(2, selection.SelTabCount());
  selection.GetSelTab(0, position, colour, kind, fill);
  EXPECT_EQ(1440, position);
  selection.GetSelTab(1, position, colour, kind, fill);
  EXPECT_EQ(2000, position);

  // One paragraph now has the style Body and the other has none. GetParStyleID reports this as no
  // common style, and ParStyleID gives 0.
  second->SetStyleID(0);
  selection.Clear();
  EXPECT_FALSE(selection.GetParStyleID(value));
  EXPECT_EQ(0, selection.ParStyleID());

  TParagraph* third = Par(u"ef");  // no attributes: none are common any more
  Select(first, 0, third, 2);
  selection.Clear();
  EXPECT_FALSE(selection.GetParAttr(attr::IndentLeft, value));
}

TEST_F(SelectionAttrTest, StyleSwitchesInABracketBecomeOneRecord) {
  TParagraph* par = Par(u"ab");
  Select(par, 0, par, 2);
  selection.BeginUpdate();
  selection.IncludeStyle(afsBold);
  selection.IncludeStyle(afsItalic);
  selection.SetCharAttr(attr::CharColor, 3);
  EXPECT_TRUE(cursor.AppliedLists.empty());
  EXPECT_TRUE(selection.EndUpdate());
  ASSERT_EQ(1u, cursor.AppliedLists.size());
  EXPECT_FALSE(cursor.AppliedLists[0].HadRange);
  EXPECT_EQ(1, cursor.AppliedLists[0].HighIndex);
  // Bold (0b01) and italic (0b10) are joined into 0b11 and written when the bracket closes. That
  // is why their record follows the colour, although the styles were switched first.
  EXPECT_EQ((std::vector<TQZChangeRecord>{{3, 0, attr::CharColor, qzchSetCharAttr},
                                          {0, 0b11, attr::CharStyleON, qzchStylesOn}}),
            LastApplied());
  EXPECT_TRUE(selection.Changes().empty());
  EXPECT_TRUE(selection.NeedsRead());
  EXPECT_EQ((std::vector<int>{kQZNotifyStylesChanged, kQZNotifyAttrChanged}), document.Notifications);
  // The bracket is already closed and its list handed on, so a further EndUpdate has nothing to
  // apply.
  EXPECT_FALSE(selection.EndUpdate());
}

TEST_F(SelectionAttrTest, ToggleSwitchesUnderlineOffWithItsModeAndColour) {
  // Underline (0b100) is on in both characters, so the toggle switches it off. The line mode (13)
  // and line colour (14) mean nothing without it and are deleted in the same list.
  TParagraph* par = Par(u"ab", Word(Rec({{6, 0b100}, {7, 0b100}, {13, 2}, {14, 5}})));
  Select(par, 0, par, 2);
  selection.ToggleStyles(WrtBit(afsUnderline));
  EXPECT_EQ((std::vector<TQZChangeRecord>{{0, 0, attr::UnderlineMode, qzchDelCharAttr},
                                          {0, 0, attr::UnderlineColor, qzchDelCharAttr},
                                          {0, 0b100, attr::CharStyleON, qzchStylesOff}}),
            LastApplied());

  // Now no character is underlined, so the toggle switches it on and deletes only the old mode. No
  // Clear is needed before this: applying a change leaves the interface needing a new read.
  par->CharAttr[0] = par->CharAttr[1] = Word(Rec({{13, 2}}));
  selection.ToggleStyles(WrtBit(afsUnderline));
  EXPECT_EQ((std::vector<TQZChangeRecord>{{0, 0, attr::UnderlineMode, qzchDelCharAttr},
                                          {0, 0b100, attr::CharStyleON, qzchStylesOn}}),
            LastApplied());
}

// One call on the interface and the exact records it must queue; name appears in the failure
// message.
struct QueueCase {
  const char* name;
  std::function<void(TQZSelectedTextAttrInterface&)> change;
  std::vector<TQZChangeRecord> records;
};

TEST_F(SelectionAttrTest, EachChangeQueuesItsRecordsAndAppliesThemOnce) {
  const int red = props.ColorToIndex(pw::clRed);
  // Record fields are value, second value, id and kind, but some kinds use them differently. The
  // paragraph increment has its id second, the character increment has it third, and a moved tab
  // has its new position there. AddTab packs its last three arguments into one number: 1 | 2 << 3
  // | 3 << 6 is 1 + 16 + 192 = 209. Removing attribute 20 gives the paragraph kind 3, not 11,
  // because 20 is not a character id.
  const QueueCase cases[] = {
      {"set", [](auto& s) { s.SetCharAttr(8, 3); }, {{3, 0, 8, 8}}},
      {"remove by value", [](auto& s) { s.SetCharAttr(8, -1); }, {{0, 0, 8, 11}}},
      {"remove char", [](auto& s) { s.DelCharAttr(8); }, {{0, 0, 8, 11}}},
      {"remove par", [](auto& s) { s.DelCharAttr(20); }, {{0, 0, 20, 3}}},
      {"style bits", [](auto& s) { s.SetStyleBits(3, 1); }, {{3, 0, 1, 12}}},
      {"base style", [](auto& s) { s.SetParStyleID(105); }, {{105, 0, 0, 1}}},
      {"par attr", [](auto& s) { s.SetParAttr(17, 300); }, {{300, 0, 17, 2}}},
      {"del par attr", [](auto& s) { s.DelParAttr(17); }, {{0, 0, 17, 3}}},
      {"or", [](auto& s) { s.OrParAttr(127, 4); }, {{0, 4, 127, 4}}},
      {"and not", [](auto& s) { s.AndNotParAttr(127, 4); }, {{0, 4, 127, 5}}},
      {"inc par", [](auto& s) { s.IncParAttr(17, 360, 0); }, {{360, 17, 0, 6}}},
      {"inc char", [](auto& s) { s.IncParAttr(3, 200, 600); }, {{200, 600, 3, 13}}},
      {"colour", [](auto& s) { s.SetParColorAttr(50, pw::clRed); }, {{red, 0, 50, 2}}},
      {"no colour", [](auto& s) { s.SetParColorAttr(50, kQZNoColor); }, {{0, 0, 50, 3}}},
      {"or del", [](auto& s) { s.SetParAttrOrDel(17, 0); }, {{0, 0, 17, 3}}},
      {"clear tabs", [](auto& s) { s.ClearTabs(); }, {{0, 0, 0, 14}}},
      {"add tab", [](auto& s) { s.AddTab(720, 1, 2, 3); }, {{720, 1 | 2 << 3 | 3 << 6, 0, 15}}},
      {"move tab", [](auto& s) { s.MoveTab(720, 900); }, {{720, 0, 900, 16}}},
      {"del tab", [](auto& s) { s.DelTab(720); }, {{720, 0, 0, 17}}},
      {"par style", [](auto& s) { s.SetParStyle(7, false, true); }, {{7, 2, 0, 18}}},
      {"clear", [](auto& s) { s.ClearAttributes(true, true); }, {{0, 0, 0, 23}, {0, 0, 0, 24}}},
      {"flags", [](auto& s) { s.SetCharFlags(4, 8); }, {{0, 4, 0, 19}, {0, 8, 0, 20}}},
      {"indent", [](auto& s) { s.IncIndent(); }, {{1, 0, 0, 21}}},
      {"outdent", [](auto& s) { s.DecIndent(); }, {{-1, 0, 0, 21}}},
      {"hanging", [](auto& s) { s.SetHangingIndent(360); }, {{360, 0, 0, 22}}},
      {"include", [](auto& s) { s.IncludeStyles(0b101); }, {{0, 0, 13, 11}, {0, 0b101, 7, 9}}},
      {"exclude", [](auto& s) { s.ExcludeStyle(afsBold); }, {{0, 1, 7, 10}}},
  };
  for (const QueueCase& c : cases) {
    // Lists pile up in the cursor over the loop, so each case counts from here. Outside a bracket
    // every call must apply exactly one list, even where it queues two records, as "clear" and
    // "flags" do.
    const std::size_t before = cursor.AppliedLists.size();
    c.change(selection);
    ASSERT_EQ(before + 1, cursor.AppliedLists.size()) << c.name;
    EXPECT_EQ(c.records, LastApplied()) << c.name;
  }
}

TEST_F(SelectionAttrTest, ClearForgetsQueuedChanges) {
  selection.BeginUpdate();
  selection.SetCharAttr(8, 3);
  // Style switches are gathered separately from the other records, so Clear has to forget both
  // kinds.
  selection.IncludeStyle(afsBold);
  selection.Clear();
  selection.EndUpdate();
  EXPECT_TRUE(cursor.AppliedLists.empty());  // nothing left to hand on
}

// ---------------------------------------------------------------- found text

TEST_F(SelectionAttrTest, FoundTextIsReadAndChangedOverTheFoundRangeInTextOrder) {
  TParagraph* first = Par(u"abc", Word(Rec({{8, 4}})));
  TParagraph* second = Par(u"def", Word(Rec({{8, 4}, {3, 900}})));
  // This character stands at position 2, where the found range ends. The end is exclusive, so its
  // colour 5 must not spoil the common colour 4.
  second->CharAttr[2] = Word(Rec({{8, 5}}));
  TQZFoundTextAttrInterface found(&cursor);
  // In text order the range runs from position 1 of the first paragraph to position 2 of the
  // second, covering "bc" and "de". The applied range below must have its ends in that order too.
  cursor.FoundStart = {second, 2};  // searched backwards: start after end
  cursor.FoundEnd = {first, 1};
  cursor.FindBackwards = true;

  int value = 0;
  ASSERT_TRUE(found.GetColorNr(value));
  EXPECT_EQ(4, value);
  EXPECT_FALSE(found.GetCharAttr(attr::CharFontSize, value));
  EXPECT_EQ((std::vector<std::uint32_t>{0x10}), cursor.WalkOptions);

  found.SetColorNr(6);
  ASSERT_EQ(1u, cursor.AppliedLists.size());
  const auto& applied = cursor.AppliedLists[0];
  ASSERT_TRUE(applied.HadRange);
  EXPECT_EQ(first, applied.Range.StartPar);
  EXPECT_EQ(1, applied.Range.StartPos);
  EXPECT_EQ(second, applied.Range.EndPar);
  EXPECT_EQ(2, applied.Range.EndPos);

  // Without a start paragraph there is no found range, and the read fails.
  cursor.FoundStart = {};
  EXPECT_FALSE(found.ReadAttrs(true));
}

// ---------------------------------------------------------------- writing mode

class WritingModeTest : public SelectionAttrTest {
 protected:
  // Works on the same cursor as selection, but its character changes go to the writing attributes
  // and its paragraph changes to the caret paragraph.
  TQZCurrentWritingmodeAttrInterface typing{&cursor};
};

TEST_F(WritingModeTest, ReadsTheWritingAttributesAndTheCaretParagraph) {
  writing->SetCharAttr(attr::CharColor, 3);
  TParagraph* par = Par(u"ab");
  par->SetAttr(attr::IndentLeft, 200);
  int value = 0;
  // The failed read is not kept: once the caret has a paragraph, the same getter succeeds without
  // a Clear in between.
  EXPECT_FALSE(typing.GetCharAttr(attr::CharColor, value));  // no caret paragraph
  Caret(par, 1);
  ASSERT_TRUE(typing.GetCharAttr(attr::CharColor, value));
  EXPECT_EQ(3, value);
  ASSERT_TRUE(typing.GetParAttr(attr::IndentLeft, value));
  EXPECT_EQ(200, value);
  EXPECT_EQ(writing->GetCharAttrIndex(), typing.GetCharAttrIndex());
  EXPECT_EQ(0, typing.SelTabCount());
}

TEST_F(WritingModeTest, CharacterChangesLandInTheWritingAttributesInOneReport) {
  TParagraph* par = Par(u"ab");
  Caret(par, 0);
  defaults->SetCharAttr(attr::CharFontSize, 1100);
  writing->SetCharAttr(attr::CharStyleMask, 0b11);
  writing->SetCharAttr(attr::CharStyleON, 0b11);
  // Drops the reports caused by the setup above, so that the count of one covers the bracket
  // alone.
  WritingReports.clear();

  typing.BeginUpdate();
  typing.SetCharAttr(attr::CharColor, 3);
  // The writing attributes have no size yet, so the step starts at the default: 1100 + 200 = 1300.
  typing.IncParAttr(attr::CharFontSize, 200, 0);  // from the default size
  // With both styles on (0b11), this turns bold off and leaves 0b10; excluding italic then leaves
  // 0. The mask stays 0b11, since both styles remain decided, now as off.
  typing.SetStyleBits(0b01, 0);                   // bold decided off
  typing.ExcludeStyle(afsItalic);
  typing.SetCharAttr(attr::CharColor + 100, 3);   // not a character id: skipped
  typing.EndUpdate();

  ASSERT_EQ(1u, WritingReports.size());
  EXPECT_TRUE(Rec({{3, 1300}, {6, 0b11}, {7, 0}, {8, 3}}).SameAttributes(writing->Record()));
  EXPECT_TRUE(par->Attrs().empty());
  EXPECT_TRUE(cursor.AppliedLists.empty());  // nothing goes to the selection applier

  typing.ToggleStyles(WrtBit(afsBold));
  WrtStyle styles = 0;
  writing->GetStyles(styles);
  EXPECT_EQ(WrtBit(afsBold), styles);
  // Here Clear empties the writing attributes themselves, while on a selection it only drops the
  // last read and the queued changes.
  typing.Clear();
  EXPECT_TRUE(writing->Record().Empty());
}

TEST_F(WritingModeTest, ParagraphChangesGoToTheCaretParagraphWithASnapshot) {
  TParagraph* par = Par(u"ab");
  Caret(par, 0);
  engine.KeepsUndo = true;
  // Resets the flag so that the check below proves the bracket set it.
  par->ExcludeState(parstate::Changed);
  typing.BeginUpdate();
  typing.SetParAttr(attr::IndentLeft, 720);
  typing.ClearAttributes(false, true);  // both: the writing attributes and the paragraph
  typing.EndUpdate();
  EXPECT_EQ(720, par->GetAttrDef(attr::IndentLeft, 0));
  EXPECT_TRUE(par->HasState(parstate::Changed));
  // Two calls in one bracket take a single snapshot for undo.
  ASSERT_EQ(1u, document.Snapshots.size());
  EXPECT_EQ(qzUndoParAttrs, document.Snapshots[0].Kind);

  Caret(nullptr, 0);
  typing.SetParAttr(attr::IndentLeft, 100);  // no caret paragraph: nowhere to go
  EXPECT_EQ(720, par->GetAttrDef(attr::IndentLeft, 0));
}

TEST_F(WritingModeTest, DefaultsOfParagraphValuesComeFromTheCaretsBaseStyle) {
  TQZRTFStyleElement* heading = props.Styles().AddStyle("Heading", kQZAllUsers);
  heading->TextStyle().SetAttr(attr::SpaceBefore, 240);
  TParagraph* par = Par(u"ab");
  par->SetStyleID(heading->ID());
  Caret(par, 0);
  int value = 0;
  ASSERT_TRUE(typing.GetAttrWithDefaults(attr::SpaceBefore, value));
  EXPECT_EQ(240, value);
  // Neither the paragraph nor its style sets SpaceAfter, so there is no value to report.
  EXPECT_FALSE(typing.GetAttrWithDefaults(attr::SpaceAfter, value));
}

}  // namespace
}  // namespace qz
