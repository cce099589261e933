// The command dispatcher: commands to attributes and checked states, the mode and flip rules,
// one-shot commands popping back up, zoom steps, lists and indents, tool values, the states
// pushed to a toolbar and to actions, and the table commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/actions.h"
#include "platform/ui/application.h"
#include "platform/ui/messages.h"
#include "richtext/editor/editor_commands.h"
#include "richtext/paint/paint_engine.h"
#include "tests/richtext/editor/rich_text_fixture.h"

namespace qz::editor::testing {
namespace {

// Records what the editor tells its toolbar.
class RecordingToolBar : public TQZCustomToolCtrl {
 public:
  using TQZCustomToolCtrl::TQZCustomToolCtrl;
  // The first argument is dropped in these overrides, so an entry carries the group and item alone
  // and reads like "select 256/2".
  void SelectIcon(std::uint8_t, int group, int item) override { Note("select", group, item); }
  void DeselectIcon(std::uint8_t, int group, int item) override { Note("deselect", group, item); }
  void SetIconEnabled(std::uint8_t, int group, int item, bool enabled) override {
    Note(enabled ? "enable" : "disable", group, item);
  }
  // Text wins over the number: the decimal form of the value is stored only when the text is
  // empty. A later value of the same kind replaces the earlier one, so a test sees the last value
  // sent.
  void SetValue(std::uint8_t kind, const AnsiString& text, int value) override {
    values[kind] = text.empty() ? std::to_string(value) : text;
  }
  void EndValueUpdate() override { ++endUpdates; }
  // Appends in call order and clears nothing, so a test that looks for an entry also finds those
  // from earlier commands.
  void Note(const char* what, int group, int item) {
    calls.push_back(std::string(what) + " " + std::to_string(group) + "/" + std::to_string(item));
  }
  std::vector<std::string> calls;
  std::map<int, std::string> values;
  int endUpdates = 0;
};

// Shortens the calls to the dispatcher for the tests below. Its Run hides the Run() inherited from
// the base fixture, which lets posted messages and timers be handled, so a test that needs that
// one has to write EditorTest::Run().
class EditorCommandsTest : public RichTextTest {
 protected:
  // Runs a command; the mode byte as the dispatcher left it.
  std::uint8_t Run(int group, int item, std::uint8_t mode = kQZCmdOn, const char* text = "") {
    // The mode goes in as the request and comes back as the answer: kQZCmdNone after a command
    // that was carried out, the old value after one that was not. The parameter is a copy, so the
    // caller's constant is untouched.
    rich->ExecuteCommand(nullptr, mode, text, group, item, 0);
    return mode;
  }
  bool Checked(int group, int item) { return rich->IsCommandChecked(group, item); }
  bool Enabled(int group, int item) { return rich->IsCommandEnabled(group, item); }
};

TEST_F(EditorCommandsTest, CharacterStyleCommandsSetAndClearTheirStyleOnTheSelection) {
  // Item numbers and style bits do not run in parallel, for example item 6 is 0x8 but item 11 is
  // 0x2000, so each pair is spelled out.
  const struct {
    int item;
    std::uint16_t bit;
  } cases[] = {{2, 0x1}, {3, 0x2}, {4, 0x4}, {6, 0x8}, {7, 0x10}, {8, 0x20}, {11, 0x2000}, {12, 0x80}, {13, 0x100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    // Loading the text again for each case keeps the style of the case before from leaking into
    // this one.
    LoadText("one two three");
    // Start 4 and length 3 select "two", characters 4 to 6. Character 5 is therefore inside, while
    // character 3, the space in front, shows that the style did not spread.
    rich->SetSelection(4, 3, false);
    EXPECT_EQ(Run(kQZCmdCharStyles, c.item, kQZCmdOn), kQZCmdNone) << "carried out";
    EXPECT_TRUE(Par(0)->CharHasStyle(5, c.bit));
    EXPECT_FALSE(Par(0)->CharHasStyle(3, c.bit));
    EXPECT_TRUE(Checked(kQZCmdCharStyles, c.item)) << "the refresh shows the style";
    EXPECT_FALSE(Checked(kQZCmdCharStyles, 1)) << "normal is never checked with a selection";
    Run(kQZCmdCharStyles, c.item, kQZCmdOff);
    EXPECT_FALSE(Par(0)->CharHasStyle(5, c.bit));
    EXPECT_FALSE(Checked(kQZCmdCharStyles, c.item));
  }
}

TEST_F(EditorCommandsTest, SuperscriptAndSubscriptExcludeEachOther) {
  LoadText("x2");
  rich->SetSelection(1, 1, false);
  Run(kQZCmdCharStyles, 7);
  // Item 8 has to take away the 0x10 that item 7 just put on the same character, not merely add
  // its own 0x20.
  Run(kQZCmdCharStyles, 8);
  EXPECT_TRUE(Par(0)->CharHasStyle(1, 0x20));
  EXPECT_FALSE(Par(0)->CharHasStyle(1, 0x10));
  EXPECT_TRUE(Checked(kQZCmdCharStyles, 8));
  EXPECT_FALSE(Checked(kQZCmdCharStyles, 7));
}

TEST_F(EditorCommandsTest, NormalClearsTheCommonStylesAndKeepsHiddenAndProtected) {
  LoadText("abc");
  rich->SetSelection(0, 3, false);
  // Four styles go on one after the other, each over the whole selection: 0x1, 0x2, 0x40 and
  // 0x2000. Normal must then remove only the first two.
  for (int item : {2, 3, 9, 11}) Run(kQZCmdCharStyles, item);
  Run(kQZCmdCharStyles, 1);
  EXPECT_FALSE(Par(0)->CharHasStyle(1, 0x1 | 0x2));
  EXPECT_TRUE(Par(0)->CharHasStyle(1, 0x40)) << "hidden stays";
  EXPECT_TRUE(Par(0)->CharHasStyle(1, 0x2000)) << "protected stays";
  EXPECT_EQ(Run(kQZCmdCharStyles, 1, kQZCmdOff), kQZCmdOff) << "releasing normal leaves the mode";
}

// Here there is no selection, only a caret behind the first character. Item 1 may then be checked
// together with bold, whereas with a selection it stays unchecked.
TEST_F(EditorCommandsTest, NormalAndBoldAreBothCheckedWithBoldAloneAtTheCaret) {
  LoadText("abc", 1);
  Run(kQZCmdCharStyles, 2);
  EXPECT_TRUE(Checked(kQZCmdCharStyles, 2));
  EXPECT_TRUE(Checked(kQZCmdCharStyles, 1));
}

TEST_F(EditorCommandsTest, ModeZeroOnlyRefreshesTheStates) {
  LoadText("abc");
  int refreshes = 0;
  rich->OnCharacterAttrChange = [&](pw::TObject*, TQZSetModeControl* mode) {
    EXPECT_EQ(mode, &rich->SetMode());
    ++refreshes;
  };
  // The checked states are kept as one word per group, at the group number divided by 256.
  // Comparing the whole word covers every item of the group, not just item 3.
  const std::uint32_t before = rich->CommandChecked[kQZCmdFile / 256];
  EXPECT_EQ(Run(kQZCmdFile, 3, kQZCmdNone), kQZCmdNone);
  EXPECT_EQ(rich->CommandChecked[kQZCmdFile / 256], before);
  EXPECT_EQ(refreshes, 1);
  EXPECT_TRUE(rich->CommandText.empty());
}

TEST_F(EditorCommandsTest, IgnoredCommandsOnlyFlipTheirCheckedBit) {
  LoadText("abc");
  // Both calls pass kQZCmdOn, yet the second one clears the bit: for these commands the old state
  // decides the new one, not the requested mode.
  for (const auto& [group, item] : {std::pair{kQZCmdRecords, 3}, std::pair{kQZCmdFile, 1}}) {
    SCOPED_TRACE(group);
    EXPECT_EQ(Run(group, item), kQZCmdOn) << "the mode byte stays";
    EXPECT_TRUE(Checked(group, item));
    Run(group, item);
    EXPECT_FALSE(Checked(group, item));
  }
}

TEST_F(EditorCommandsTest, FileAndDialogCommandsAskTheOwnerAndPopBackUp) {
  LoadText("abc");
  rich->SetLastFileName("page.qzt");
  std::vector<int> dialogs;
  // The handler agrees to every request, so a command that asks several times runs to its end.
  // Comparing the whole list then checks the order of the requests as well as their number.
  rich->OnOpenDialog = [&](pw::TObject*, TQZCustomRtfEditDialog kind, bool& result) {
    dialogs.push_back(kind);
    result = true;
  };
  EXPECT_EQ(Run(kQZCmdFile, 4), kQZCmdNone);
  EXPECT_EQ(dialogs, std::vector<int>{qzdiaSaveAs}) << "save-as even with a file name";
  EXPECT_FALSE(Checked(kQZCmdFile, 4)) << "a one-shot command pops back up";
  dialogs.clear();
  // Starting a new document first asks whether the old one may close, then has it saved, and only
  // then starts the new one.
  Run(kQZCmdFile, 5);
  EXPECT_EQ(dialogs, (std::vector<int>{qzdiaCanClose, qzStartSave, qzStartNewDocument}));
  dialogs.clear();
  Run(kQZCmdEdit, 6);
  EXPECT_EQ(dialogs, std::vector<int>{qzdiaFind});
}

TEST_F(EditorCommandsTest, AlignmentItemsSetTheAlignmentAndTheirCheckedState) {
  // The item order differs from the alignment values: items 2 and 3 happen to match, but item 1
  // gives 0 and item 4 gives 1.
  const struct {
    int item, alignment;
  } cases[] = {{1, 0}, {2, 2}, {3, 3}, {4, 1}};
  LoadText("abc");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    Run(kQZCmdAlignment, c.item);
    EXPECT_EQ(rich->SetMode().GetAlignment(), c.alignment);
    // The four items behave like radio buttons, so each choice must also release the one made in
    // the round before.
    for (int item = 1; item <= 4; ++item) EXPECT_EQ(Checked(kQZCmdAlignment, item), item == c.item);
  }
}

TEST_F(EditorCommandsTest, ZoomStepsLandOnMultiplesOfTheirStep) {
  // All rows fit one rule: add or subtract a step, then round down to a multiple of it. The step
  // is 10 at 95, 20 at 100 and 200, and 50 from 201 on. So 95 gives 105 and 85, rounded to 100 and
  // 80, and 201 gives 251 and 151, rounded to 250 and 150. At 10, zooming out stays at 10.
  const struct {
    int from, in, out;
  } cases[] = {{95, 100, 80}, {100, 120, 80}, {200, 220, 180}, {201, 250, 150}, {250, 300, 200},
               {999, 1000, 900}, {10, 20, 10}};
  LoadText("abc");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    rich->SetZooming(c.from);
    EXPECT_EQ(Run(kQZCmdPrintView, 5), kQZCmdNone);
    EXPECT_EQ(rich->GetZooming(), c.in);
    // Zooming in has moved the value, so the start is set again before the step out is measured.
    rich->SetZooming(c.from);
    Run(kQZCmdPrintView, 6);
    EXPECT_EQ(rich->GetZooming(), c.out);
  }
}

TEST_F(EditorCommandsTest, FitWidthTogglesAndShowsItsState) {
  LoadText("abc");
  Run(kQZCmdPrintView, 3);
  EXPECT_EQ(rich->GetAutoZoom(), paint::qzAutoZoomWidth);
  EXPECT_TRUE(Checked(kQZCmdPrintView, 3));
  Run(kQZCmdPrintView, 3, kQZCmdOff);
  EXPECT_EQ(rich->GetAutoZoom(), paint::qzAutoZoomOff);
  // Leaving fit width does not keep the zoom it had worked out; the value goes to 100.
  EXPECT_EQ(rich->GetZooming(), 100);
  EXPECT_FALSE(Checked(kQZCmdPrintView, 3));
}

TEST_F(EditorCommandsTest, BulletsAndNumberingSwitchOnAndOff) {
  LoadText("first\r\nsecond", 0);
  Run(kQZCmdLists, 1);
  EXPECT_EQ(rich->SetMode().GetNumberKind(), qz_bullet);
  EXPECT_TRUE(Checked(kQZCmdLists, 1));
  EXPECT_FALSE(Checked(kQZCmdLists, 2));
  Run(kQZCmdLists, 1, kQZCmdOff);
  // Switching off removes the attribute itself instead of storing a zero in it.
  EXPECT_FALSE(Par(0)->HasAttr(attr::NumberStyle));
  EXPECT_FALSE(Checked(kQZCmdLists, 1));

  Run(kQZCmdLists, 2);
  EXPECT_EQ(rich->SetMode().GetNumberKind(), qz_1);
  EXPECT_TRUE(Checked(kQZCmdLists, 2));
  const int numbered = Par(0)->GetAttrDef(attr::NumberStyle, 0);
  // Position 7 is in the second paragraph, so the next command numbers that one while the first
  // keeps its style.
  rich->SetCPPosition(7);
  Run(kQZCmdLists, 2);
  EXPECT_EQ(Par(1)->GetAttrDef(attr::NumberStyle, 0), numbered) << "the list continues";
  // The mode is kQZCmdOn again, but the paragraph already has this numbering, so the command works
  // as a toggle.
  Run(kQZCmdLists, 2);
  EXPECT_EQ(rich->SetMode().GetNumberKind(), qz_none) << "numbering again switches it off";
}

TEST_F(EditorCommandsTest, IndentCommandsMoveTheLeftIndentByOneStep) {
  LoadText("abc");
  Run(kQZCmdLists, 3);
  // The size of a step is not fixed here. The first result serves as the unit, and the later
  // checks expect twice that and then once again.
  const int once = rich->SetMode().GetIndentLeft();
  EXPECT_GT(once, 0);
  Run(kQZCmdLists, 3);
  EXPECT_EQ(rich->SetMode().GetIndentLeft(), 2 * once);
  Run(kQZCmdLists, 4);
  EXPECT_EQ(rich->SetMode().GetIndentLeft(), once);
  EXPECT_FALSE(Checked(kQZCmdLists, 4)) << "handled: pops back up";
}

TEST_F(EditorCommandsTest, ParagraphFlagsAndBorderItems) {
  LoadText("abc");
  Run(kQZCmdParFlags, 1);
  // The default of -1 tells a missing attribute from a stored 0. Switching the flag off below
  // leaves a 0 behind, so the attribute is still there.
  EXPECT_EQ(Par(0)->GetAttrDef(attr::ParProtected, -1), 1);
  Run(kQZCmdParFlags, 1, kQZCmdOff);
  EXPECT_EQ(Par(0)->GetAttrDef(attr::ParProtected, -1), 0);
  Run(kQZCmdTables, 15);
  // The low four bits of the flags stand for the four edges. Item 15 sets them all, item 4
  // switched off takes away the 2 and leaves 13, and item 2 clears the rest.
  EXPECT_EQ(Flags(Par(0)) & 15, 15);
  EXPECT_TRUE(Checked(kQZCmdTables, 3));
  Run(kQZCmdTables, 4, kQZCmdOff);
  EXPECT_EQ(Flags(Par(0)) & 15, 15 & ~2) << "mode 7 turns the top edge off";
  EXPECT_FALSE(Checked(kQZCmdTables, 4));
  Run(kQZCmdTables, 2);
  EXPECT_EQ(Flags(Par(0)) & 15, 0);
}

TEST_F(EditorCommandsTest, TableStatesFollowTheCaretAndTheReadOnlyState) {
  LoadText("before");
  rich->UpdateCommandStates();
  EXPECT_TRUE(Enabled(kQZCmdTables, 1));
  EXPECT_FALSE(Enabled(kQZCmdTables, 8)) << "no row outside a table";
  TParagraph* table = MakeTable(2, 2);
  ASSERT_NE(table, nullptr);
  // The states are worked out on request, so each change of caret or read-only state needs this
  // call before the checks.
  rich->UpdateCommandStates();
  EXPECT_FALSE(Enabled(kQZCmdTables, 1)) << "no table inside a table";
  for (int item : {7, 8, 9, 10, 11, 12, 13, 15, 16}) EXPECT_TRUE(Enabled(kQZCmdTables, item)) << item;
  EXPECT_FALSE(Enabled(kQZCmdTables, 14)) << "combining needs selected cells";
  rich->SetReadonly(true);
  rich->UpdateCommandStates();
  for (int item : {1, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}) EXPECT_FALSE(Enabled(kQZCmdTables, item)) << item;
  // These items stay available although the editor is read-only, so the read-only state does not
  // disable the group as a whole.
  for (int item : {2, 3, 4, 5, 6, 17}) EXPECT_TRUE(Enabled(kQZCmdTables, item)) << item;
}

TEST_F(EditorCommandsTest, ToolValuesGoThroughTheSetModeControl) {
  LoadText("abc", 1);
  std::uint8_t kind = kQZToolParColor;
  // The kind works like the mode of a command: it is set to 0 once the value has been applied.
  // That is why it is assigned anew before each call.
  rich->ApplyToolValue(nullptr, kind, "", 4);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(Par(0)->GetAttrDef(attr::FGColor, 0), 4);
  EXPECT_EQ(Par(0)->GetAttrDef(attr::BGColor, 0), 4);
  EXPECT_EQ(Par(0)->GetAttrDef(attr::ShadingValue, 0), 100);
  EXPECT_EQ(Par(0)->GetAttrDef(attr::ShadingType, -1), 0);
  kind = kQZToolParColor;
  // Value 0 means no colour: all four attributes that value 4 had written are removed, not set to
  // zero.
  rich->ApplyToolValue(nullptr, kind, "", 0);
  for (int id : {attr::FGColor, attr::BGColor, attr::ShadingValue, attr::ShadingType})
    EXPECT_FALSE(Par(0)->HasAttr(id)) << id;
  kind = kQZToolAlignment;
  rich->ApplyToolValue(nullptr, kind, "", 3);
  EXPECT_EQ(rich->SetMode().GetAlignment(), 3);
  kind = kQZToolAlignment;
  rich->ApplyToolValue(nullptr, kind, "", 7);
  EXPECT_EQ(rich->SetMode().GetAlignment(), 3) << "an unknown alignment changes nothing";
  rich->SetReadonly(true);
  kind = kQZToolParColor;
  rich->ApplyToolValue(nullptr, kind, "", 4);
  EXPECT_EQ(kind, kQZToolParColor) << "a read-only editor refuses";
  // The attribute was removed earlier in this test, so its absence proves that the refused call
  // wrote nothing.
  EXPECT_FALSE(Par(0)->HasAttr(attr::FGColor));
}

TEST_F(EditorCommandsTest, InsertCommandsTakeTheCommandText) {
  LoadText("ab", 1);
  Run(kQZCmdInsert, 2, kQZCmdOn, "Name");
  // The count is 2 for "ab", 4 for "Name" and one for each half of the field, 8 together.
  EXPECT_EQ(Par(0)->CharCount, 8) << "the two halves of the field around its shown text \"Name\"";
  EXPECT_TRUE(Par(0)->HasObjects(true, 0xFFFF));
  EXPECT_TRUE(rich->CommandText.empty()) << "emptied when the command returns";
}

TEST_F(EditorCommandsTest, TheToolbarHearsStatesAndValues) {
  LoadText("abc", 1);
  auto* toolBar = new RecordingToolBar(form.get());
  rich->SetToolBar(toolBar);
  EXPECT_EQ(toolBar->RTFEdit(), rich);
  Run(kQZCmdCharStyles, 2);
  // Answers only whether the call was made at some time since the toolbar was attached, not how
  // often or in what order.
  const auto has = [&](const std::string& call) {
    return std::find(toolBar->calls.begin(), toolBar->calls.end(), call) != toolBar->calls.end();
  };
  EXPECT_TRUE(has("select 256/2"));
  EXPECT_EQ(toolBar->values[kQZToolFont], "Arial");
  EXPECT_EQ(toolBar->values[kQZToolFontSize], "11");
  EXPECT_GT(toolBar->endUpdates, 0);
  // Item 0 addresses the group as a whole. The group number is 768, so its word is at index 3, and
  // the toolbar gets a single call with item 0.
  rich->SetCommandEnabled(kQZCmdEdit, 0, false);
  EXPECT_EQ(rich->CommandDisabled[kQZCmdEdit / 256], kQZAllItemsDisabled);
  EXPECT_TRUE(has("disable 768/0"));
  delete toolBar;
  EXPECT_EQ(rich->ToolBar(), nullptr) << "a freed toolbar is forgotten";
  // Runs one more command after the toolbar is gone, since a pointer still held anywhere would be
  // used here.
  Run(kQZCmdCharStyles, 2, kQZCmdOff);
}

TEST_F(EditorCommandsTest, PressingBoldTwiceThroughAnAction) {
  LoadText("one two");
  rich->SetSelection(0, 3, false);
  auto* list = new pw::TActionList(form.get());
  auto* bold = new TScrivloBasicCustomAction(form.get(), kQZCmdCharStyles, 2);
  bold->SetActionList(list);
  // The action is tied to the editor in two ways, through the shared list and directly through
  // SetRTFEdit.
  rich->SetActionList(list);
  bold->SetRTFEdit(rich);
  bold->Execute();
  EXPECT_TRUE(Par(0)->CharHasStyle(0, 0x1));
  EXPECT_TRUE(bold->Checked()) << "the button stays pressed";
  // Execute takes no mode, so the second press can only release bold because the first one left
  // the action checked.
  bold->Execute();
  EXPECT_FALSE(Par(0)->CharHasStyle(0, 0x1));
  EXPECT_FALSE(bold->Checked());
}

TEST_F(EditorCommandsTest, ClipboardActionsKeepTheirShortcutsOnlyWithTheFocus) {
  LoadText("abc");
  auto* list = new pw::TActionList(form.get());
  auto* copy = new TScrivloBasicCustomAction(form.get(), kQZCmdEdit, 1);
  auto* bold = new TScrivloBasicCustomAction(form.get(), kQZCmdCharStyles, 2);
  copy->SetShortCut(pw::scCtrl | 'C');
  copy->SetActionList(list);
  bold->SetActionList(list);
  form->EndLoading();
  rich->SetActionList(list);
  // With no command and mode zero this merely refreshes the states, which carries the editor's
  // focus state over to the actions.
  Run(kQZCmdNone, 0, kQZCmdNone);
  EXPECT_FALSE(copy->Enabled());
  EXPECT_EQ(copy->ShortCut(), pw::scNone) << "without the focus the keys go elsewhere";
  EXPECT_TRUE(bold->Enabled()) << "other actions do not need the focus";
  form->Show();
  rich->SetFocus();
  // Named in full because the Run of this fixture hides it.
  EditorTest::Run();
  Run(kQZCmdNone, 0, kQZCmdNone);
  EXPECT_TRUE(copy->Enabled());
  // The shortcut was taken away, not lost: it returns with the focus without being set again.
  EXPECT_EQ(copy->ShortCut(), pw::scCtrl | 'C');
  rich->SetCommandEnabled(kQZCmdEdit, 1, false);
  // No command runs in between, so the action has to fetch the disabled state itself.
  copy->Update();
  EXPECT_FALSE(copy->Enabled());
}

TEST_F(EditorCommandsTest, AnExceptionInACommandStillEndsIt) {
  LoadText("abc");
  // The handler throws in the middle of the command, and the exception must reach the caller while
  // the clean-up still happens. The call passes a text so that there is something to empty.
  rich->OnOpenDialog = [](pw::TObject*, TQZCustomRtfEditDialog, bool&) { throw std::runtime_error("dialog failed"); };
  std::uint8_t mode = kQZCmdOn;
  EXPECT_THROW(rich->ExecuteCommand(nullptr, mode, "text", kQZCmdEdit, 6, 0), std::runtime_error);
  EXPECT_FALSE(Checked(kQZCmdEdit, 6)) << "handled before the dialog: it pops back up";
  EXPECT_TRUE(rich->CommandText.empty());
}

}  // namespace
}  // namespace qz::editor::testing
