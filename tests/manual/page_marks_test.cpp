// Rollover hints and jump links in a page being edited: inserted around the selection,
// refused without one, kept when the page is posted, shown, altered and cleared; a link leads
// to its entry outside edit mode. Also the case change of the selection and the word count.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controls/buttons.h"
#include "controls/flat_edit.h"
#include "manual/dialog_controls.h"
#include "manual/manual_dialogs.h"
#include "manual/page_marks.h"
#include "manual/viewer_form.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/application.h"
#include "platform/ui/edit.h"
#include "platform/ui/ext_controls.h"
#include "richtext/document/text_obj.h"
#include "richtext/editor/rich_text.h"
#include "tests/manual/viewer_test_support.h"

namespace wuz {
namespace {

using testing::PageText;
using testing::ViewerManual;

// A dialog handler for the life of the object.
class MarksDialogScript {
 public:
  explicit MarksDialogScript(pw::TDialogHandler handler) { previous_ = pw::SetDialogHandler(std::move(handler)); }
  ~MarksDialogScript() { pw::SetDialogHandler(previous_); }

 private:
  pw::TDialogHandler previous_;
};

std::string SourceOf(qz::TQZTextObj* object) {
  auto* text_obj = dynamic_cast<qz::doc::TQZTextObj*>(object);
  return text_obj != nullptr ? text_obj->GetSource() : std::string("<none>");
}

class PageMarksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::int64_t book = m.Entry("b", "", "", "Book", 0, 1, false);
    const std::int64_t chapter = m.Entry("b", "c", "", "Chapter", book, 1, false);
    const std::int64_t page = m.Entry("b", "c", "p", "Page", chapter, 1, false);
    const std::int64_t target = m.Entry("b", "c", "t", "Target", chapter, 2, false);
    m.Version(page, "!", "hello brave new world");
    m.Version(target, "!", "target text");
  }
  // The viewer at the page, in edit mode, with "brave" selected.
  TqexWUZVForm& Editing() {
    TqexWUZVForm& viewer = m.Viewer(1);
    viewer.GoToContext("b", "c", "p");
    viewer.FlipEditMode(nullptr);
    EXPECT_TRUE(viewer.EditMode());
    viewer.ViewPage().SetSelection(6, 5, false);
    return viewer;
  }
  // The object of the type around the character at the position, or none.
  static qz::TQZTextObj* ObjectAt(TqexWUZVForm& viewer, int position, std::uint8_t type) {
    viewer.ViewPage().ClearSelection();
    viewer.ViewPage().SetCPPosition(position);
    return viewer.ViewPage().GetEnclosingObject(type);
  }
  // The page in the editor's stored form.
  static std::string Stored(TqexWUZVForm& viewer) {
    pw::AnsiString text;
    viewer.ViewPage().SaveToString("QZT", false, false, text);
    return text;
  }
  // Posts the page and shows it again from the stored version, in view mode.
  static void PostAndReload(TqexWUZVForm& viewer) {
    viewer.FinaliseEdit(&viewer.PostEdits());
    viewer.GoToContext("b", "c", "t");
    viewer.GoToContext("b", "c", "p");
  }

  ViewerManual m;
};

TEST_F(PageMarksTest, AHintWrapsTheSelectionUnderlinedAndSurvivesPosting) {
  TqexWUZVForm& viewer = Editing();
  viewer.PageMarks().AddRolloverHint("a friendly hint");
  EXPECT_FALSE(viewer.ViewPage().HasSelection());
  EXPECT_EQ(PageText(viewer), "hello brave new world");
  EXPECT_EQ(SourceOf(ObjectAt(viewer, 8, qz::qzobjCustom)), "a friendly hint");
  EXPECT_EQ(ObjectAt(viewer, 2, qz::qzobjCustom), nullptr);
  EXPECT_EQ(ObjectAt(viewer, 15, qz::qzobjCustom), nullptr);
  // The hinted words are underlined in blue with underline mode 2.
  EXPECT_NE(Stored(viewer).find("<cs nr=2 qzsty=[[CharStyleMask:4;CharStyleON:4;UnderlineMode:2;UnderlineColor:clBlue;]]/>"
                                "<c nr=2/>brave"),
            std::string::npos)
      << Stored(viewer);

  PostAndReload(viewer);
  EXPECT_FALSE(viewer.EditMode());
  EXPECT_EQ(PageText(viewer), "hello brave new world");
  EXPECT_EQ(SourceOf(ObjectAt(viewer, 8, qz::qzobjCustom)), "a friendly hint");
}

TEST_F(PageMarksTest, HintAndLinkNeedASelection) {
  TqexWUZVForm& viewer = Editing();
  viewer.ViewPage().ClearSelection();
  int dialogs = 0;
  MarksDialogScript script([&](pw::TCustomForm&) { ++dialogs; });
  viewer.PageMarks().Rolloverhint1Click(nullptr);
  viewer.PageMarks().miInsJumpLinkClick(nullptr);
  EXPECT_EQ(m.questions, (std::vector<std::string>{kSelectForHint, kSelectForLink}));
  EXPECT_EQ(dialogs, 0);
}

TEST_F(PageMarksTest, TheHintEditorShowsTheWordsAndItsTextBecomesTheHint) {
  TqexWUZVForm& viewer = Editing();
  // The dialog opens where the mouse was when the selection last changed.
  pw::Application().SetCursorPos({120, 80});
  viewer.ViewPage().SetSelection(0, 2, false);
  viewer.ViewPage().SetSelection(6, 5, false);
  pw::Application().ProcessMessages();  // the editor tells of selection changes in a later turn
  pw::Application().SetCursorPos({400, 400});
  EXPECT_EQ(viewer.PageMarks().LastSelectionPos().X, 120);
  EXPECT_EQ(viewer.PageMarks().LastSelectionPos().Y, 80);
  std::string shown;
  pw::TPoint at;
  MarksDialogScript script([&](pw::TCustomForm& form) {
    auto& hint = dynamic_cast<TwuzROHEditForm&>(form);
    at = {form.Left(), form.Top()};
    shown = hint.rohDisp().Caption();
    hint.rohText().SetText("typed hint");
    hint.CreateRolloverHint().Click();
  });
  viewer.PageMarks().Rolloverhint1Click(nullptr);
  EXPECT_EQ(at.X, 120);
  EXPECT_EQ(at.Y, 80);
  EXPECT_EQ(shown, "brave");
  EXPECT_EQ(SourceOf(ObjectAt(viewer, 8, qz::qzobjCustom)), "typed hint");
}

TEST_F(PageMarksTest, AJumpLinkLeadsToItsEntryOutsideEditMode) {
  TqexWUZVForm& viewer = Editing();
  MarksDialogScript script([](pw::TCustomForm& form) {
    auto& jump = dynamic_cast<TwuzJumpForm&>(form);
    EXPECT_EQ(jump.jlText().Caption(), "brave");
    jump.bkLookup().Select(0);
    jump.chLookup().Select(0);
    const std::vector<std::string>& pages = jump.pgLookup().Items();
    jump.pgLookup().Select(static_cast<int>(std::find(pages.begin(), pages.end(), "Target") - pages.begin()));
    jump.InsertLink().Click();
  });
  viewer.PageMarks().miInsJumpLinkClick(nullptr);
  const std::string target = std::string("b") + kLinkSeparator + "c" + kLinkSeparator + "t";
  EXPECT_EQ(SourceOf(ObjectAt(viewer, 8, qz::qzobjHyperlink)), target);

  // In edit mode a click only makes the link the current object.
  qz::TQZTextObj* link = ObjectAt(viewer, 8, qz::qzobjHyperlink);
  viewer.PageMarks().ViewPageClickHotText(link);
  EXPECT_EQ(viewer.PageMarks().CurrentTextObj(), link);
  EXPECT_EQ(testing::WantedField(viewer, 3, "_Page"), "p");

  PostAndReload(viewer);
  link = ObjectAt(viewer, 8, qz::qzobjHyperlink);
  ASSERT_NE(link, nullptr);
  viewer.PageMarks().ViewPageClickHotText(link);
  EXPECT_EQ(testing::WantedField(viewer, 3, "_Page"), "t");
  EXPECT_EQ(PageText(viewer), "target text");
}

TEST_F(PageMarksTest, ShowDetailsNamesTheHintOrTheLinksTarget) {
  TqexWUZVForm& viewer = Editing();
  viewer.PageMarks().AddRolloverHint("hint text");
  // Each object of a pair takes a position: "new" now starts at 14.
  viewer.ViewPage().SetSelection(14, 3, false);
  viewer.ViewPage().SetHyperlink(std::string("b") + kLinkSeparator + "c" + kLinkSeparator + "t");
  viewer.ViewPage().SetSelection(20, 5, false);  // "world"
  viewer.ViewPage().SetHyperlink("gone");
  viewer.PageMarks().ViewPageClickHotText(ObjectAt(viewer, 8, qz::qzobjCustom));
  viewer.PageMarks().gtoShowClick(nullptr);
  viewer.PageMarks().ViewPageClickHotText(ObjectAt(viewer, 16, qz::qzobjHyperlink));
  viewer.PageMarks().gtoShowClick(nullptr);
  viewer.PageMarks().ViewPageClickHotText(ObjectAt(viewer, 23, qz::qzobjHyperlink));
  viewer.PageMarks().gtoShowClick(nullptr);
  EXPECT_EQ(m.questions, (std::vector<std::string>{
                             "Rollover hint: hint text",
                             std::string("Jump link to: [b") + kLinkSeparator + "c" + kLinkSeparator + "t] Target",
                             "Jump link to: [gone] ",
                         }));
}

TEST_F(PageMarksTest, ClearTakesTheMarkAwayAndKeepsTheWords) {
  TqexWUZVForm& viewer = Editing();
  viewer.PageMarks().AddRolloverHint("to go");
  viewer.PageMarks().ViewPageClickHotText(ObjectAt(viewer, 8, qz::qzobjCustom));
  ASSERT_NE(viewer.PageMarks().CurrentTextObj(), nullptr);
  viewer.PageMarks().gtoClearClick(nullptr);
  EXPECT_EQ(viewer.PageMarks().CurrentTextObj(), nullptr);
  EXPECT_FALSE(viewer.ViewPage().HasSelection());
  EXPECT_EQ(ObjectAt(viewer, 8, qz::qzobjCustom), nullptr);
  EXPECT_EQ(PageText(viewer), "hello brave new world");
  // Neither object nor the blue underline stays behind.
  const std::string stored = Stored(viewer);
  EXPECT_EQ(stored.find("<begin"), std::string::npos) << stored;
  EXPECT_EQ(stored.find("<end"), std::string::npos) << stored;
  EXPECT_EQ(stored.find("UnderlineMode:2"), std::string::npos) << stored;
  PostAndReload(viewer);
  EXPECT_EQ(ObjectAt(viewer, 8, qz::qzobjCustom), nullptr);
  EXPECT_EQ(PageText(viewer), "hello brave new world");
}

TEST_F(PageMarksTest, AlterReplacesTheHintAndTheLinkTarget) {
  TqexWUZVForm& viewer = Editing();
  viewer.PageMarks().AddRolloverHint("old hint");
  viewer.PageMarks().ViewPageClickHotText(ObjectAt(viewer, 8, qz::qzobjCustom));
  std::string offered;
  {
    MarksDialogScript script([&](pw::TCustomForm& form) {
      auto& hint = dynamic_cast<TwuzROHEditForm&>(form);
      offered = hint.rohText().Text();
      hint.rohText().SetText("new hint");
      hint.CreateRolloverHint().Click();
    });
    viewer.PageMarks().gtoAlterClick(nullptr);
  }
  EXPECT_EQ(offered, "old hint");
  EXPECT_EQ(SourceOf(ObjectAt(viewer, 8, qz::qzobjCustom)), "new hint");
  EXPECT_EQ(PageText(viewer), "hello brave new world");

  viewer.ViewPage().SetSelection(14, 3, false);  // "new", after the hint's two objects
  viewer.ViewPage().SetHyperlink("b");
  viewer.PageMarks().ViewPageClickHotText(ObjectAt(viewer, 16, qz::qzobjHyperlink));
  {
    MarksDialogScript script([&](pw::TCustomForm& form) {
      auto& jump = dynamic_cast<TwuzJumpForm&>(form);
      EXPECT_EQ(jump.bkLookup().Text(), "Book");
      jump.chLookup().Select(0);
      jump.InsertLink().Click();
    });
    viewer.PageMarks().gtoAlterClick(nullptr);
  }
  EXPECT_EQ(SourceOf(ObjectAt(viewer, 16, qz::qzobjHyperlink)), std::string("b") + kLinkSeparator + "c");
  EXPECT_EQ(PageText(viewer), "hello brave new world");
}

TEST_F(PageMarksTest, CaseChangeAndWordCount) {
  TqexWUZVForm& viewer = Editing();
  viewer.PageMarks().AlterTextCase(true);
  EXPECT_EQ(PageText(viewer), "hello BRAVE new world");
  EXPECT_TRUE(viewer.PageModified());
  viewer.ViewPage().SetSelection(0, 11, false);
  viewer.PageMarks().AlterTextCase(false);
  EXPECT_EQ(PageText(viewer), "hello brave new world");
  viewer.ViewPage().SetSelection(0, 5, false);
  viewer.PageMarks().AlterTextCase(true);
  EXPECT_EQ(PageText(viewer), "HELLO brave new world");

  pw::AnsiString whole;
  viewer.ViewPage().GetAsANSIText(whole);
  viewer.PageMarks().miWordCountClick(nullptr);
  EXPECT_EQ(m.questions, std::vector<std::string>{WordCountText(4, static_cast<int>(whole.size()))});
  EXPECT_EQ(WordCountText(4, 23), "4 words\n23 characters");
}

TEST_F(PageMarksTest, TheHintUnderTheMouseShowsInTheBubble) {
  TqexWUZVForm& viewer = Editing();
  viewer.PageMarks().AddRolloverHint("a hint long enough to be wrapped inside the bubble: it goes on and on "
                                     "for well over two hundred and fifty pixels of text");
  PostAndReload(viewer);
  TPageMarks& marks = viewer.PageMarks();
  // The page is laid out once the window shows.
  viewer.Show();
  pw::Application().ProcessMessages();
  // Window points over the hinted word and over a word without a hint.
  viewer.ViewPage().SetSelection(7, 5, false);
  const pw::TRect brave = viewer.ViewPage().GetSelectionRect();
  viewer.ViewPage().SetSelection(20, 5, false);
  const pw::TRect world = viewer.ViewPage().GetSelectionRect();
  viewer.ViewPage().ClearSelection();
  const int y = (brave.Top + brave.Bottom) / 2;

  marks.ViewPageMouseMove(brave.Left + 2, y);
  ASSERT_TRUE(marks.rohViewer().Visible());
  EXPECT_EQ(marks.rohViewer().Text(), SourceOf(ObjectAt(viewer, 8, qz::qzobjCustom)));
  EXPECT_EQ(marks.rohViewer().Left(), brave.Left + 2);
  EXPECT_EQ(marks.rohViewer().Top(), y);
  const pw::TSize size = marks.MeasureHint(marks.rohViewer().Text());
  EXPECT_EQ(marks.rohViewer().Width(), size.cx);
  EXPECT_EQ(marks.rohViewer().Height(), size.cy);
  EXPECT_LE(size.cx, kHintBubbleWidth + 6);
  EXPECT_GT(size.cy, marks.MeasureHint("short").cy);
  EXPECT_TRUE(marks.rohTimer().Enabled());

  // The same hint again leaves the bubble where it is.
  marks.ViewPageMouseMove(brave.Right - 2, y);
  EXPECT_EQ(marks.rohViewer().Left(), brave.Left + 2);
  // Off the hint the bubble goes and forgets its text.
  marks.ViewPageMouseMove((world.Left + world.Right) / 2, (world.Top + world.Bottom) / 2);
  EXPECT_FALSE(marks.rohViewer().Visible());
  EXPECT_EQ(marks.rohViewer().Text(), "");
  // The timer hides it too.
  marks.ViewPageMouseMove(brave.Left + 2, y);
  ASSERT_TRUE(marks.rohViewer().Visible());
  marks.rohTimerTimer(nullptr);
  EXPECT_FALSE(marks.rohViewer().Visible());
  EXPECT_FALSE(marks.rohTimer().Enabled());

  // In edit mode no bubble shows; a right click on the hint makes it current.
  viewer.FlipEditMode(nullptr);
  marks.ViewPageMouseMove(brave.Left + 2, y);
  EXPECT_FALSE(marks.rohViewer().Visible());
  marks.ViewPageMouseDown(true, brave.Left + 2, y);
  EXPECT_EQ(SourceOf(marks.CurrentTextObj()), SourceOf(ObjectAt(viewer, 8, qz::qzobjCustom)));
  marks.ViewPageMouseDown(true, (world.Left + world.Right) / 2, (world.Top + world.Bottom) / 2);
  EXPECT_EQ(marks.CurrentTextObj(), nullptr);
}

TEST_F(PageMarksTest, ALeftClickOnALinkFollowsItOnceTheClickIsOver) {
  TqexWUZVForm& viewer = Editing();
  viewer.ViewPage().SetHyperlink(std::string("b") + kLinkSeparator + "c" + kLinkSeparator + "t");
  PostAndReload(viewer);
  viewer.Show();
  pw::Application().ProcessMessages();
  viewer.ViewPage().SetSelection(8, 3, false);  // inside "brave", after the link's opening object
  const pw::TRect brave = viewer.ViewPage().GetSelectionRect();
  viewer.ViewPage().SetSelection(20, 3, false);  // "world"
  const pw::TRect world = viewer.ViewPage().GetSelectionRect();
  viewer.ViewPage().ClearSelection();
  const int y = (brave.Top + brave.Bottom) / 2;

  // Off the link nothing happens.
  viewer.PageMarks().ViewPageMouseDown(false, (world.Left + world.Right) / 2, y);
  pw::Application().ProcessMessages();
  EXPECT_EQ(testing::WantedField(viewer, 3, "_Page"), "p");
  // On it the entry is shown in a later turn of the message loop.
  viewer.PageMarks().ViewPageMouseDown(false, (brave.Left + brave.Right) / 2, y);
  EXPECT_EQ(testing::WantedField(viewer, 3, "_Page"), "p");
  pw::Application().ProcessMessages();
  EXPECT_EQ(testing::WantedField(viewer, 3, "_Page"), "t");
  EXPECT_EQ(PageText(viewer), "target text");
}

}  // namespace
}  // namespace wuz
