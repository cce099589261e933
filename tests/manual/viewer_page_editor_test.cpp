// The viewer's page editor and button row: the paper, margins, layout, format and edit options
// the viewer gives ViewPage (kept when pages are loaded, posted and cleared), checking spelling
// as you type only in edit mode, and a button row whose buttons stand apart at the narrowest
// window the viewer is laid out for.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/buttons.h"
#include "manual/viewer_form.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/canvas.h"
#include "platform/spell/spell_checker.h"
#include "platform/ui/ext_controls.h"
#include "platform/ui/menus.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/text_obj.h"
#include "richtext/editor/editor_options.h"
#include "richtext/editor/rich_text.h"
#include "richtext/formatting/page_fill.h"
#include "richtext/formatting/page_layout.h"
#include "richtext/model/document_services.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/paragraph.h"
#include "richtext/paint/paint_engine.h"
#include "richtext/paint/word_check.h"
#include "tests/manual/viewer_test_support.h"

namespace wuz {
namespace {

using testing::PageText;
using testing::ViewerManual;

// What the viewer's page editor keeps whatever page it shows.
void ExpectManualPageSettings(qz::editor::TQZRichText& editor, const std::string& when) {
  SCOPED_TRACE(when);
  std::int32_t a4_width = 0, a4_height = 0;
  qz::GetPageDefTwips(qz::qz_DinA4, a4_width, a4_height);
  EXPECT_EQ(a4_width, 11906);
  EXPECT_EQ(a4_height, 16838);
  qz::TTextHeader& header = editor.Header();
  EXPECT_EQ(header.GetPageWidth(), a4_width);
  EXPECT_EQ(header.GetPageHeight(), a4_height);
  EXPECT_EQ(header.GetLeftMargin(), 1882);
  EXPECT_EQ(header.GetRightMargin(), 1882);
  const std::uint32_t format = editor.GetFormatOptions();
  for (const std::uint32_t bit : {qz::fmt::qzUseHyphenation, qz::doc::qzDisableAutosizeTables, qz::fmt::qzfIgnoreKeep,
                                  qz::fmt::qzfIgnoreKeepN})
    EXPECT_NE(format & bit, 0u) << "format option " << bit;
}

class ViewerPageEditorTest : public ::testing::Test {
 protected:
  ViewerManual m;
};

TEST_F(ViewerPageEditorTest, ThePageEditorIsSetUpForTheManual) {
  TqexWUZVForm& viewer = m.Viewer(1);
  qz::editor::TQZRichText& editor = viewer.ViewPage();
  EXPECT_TRUE(editor.GetReadonly());
  ExpectManualPageSettings(editor, "after creation");
  for (const std::int32_t gap : {editor.GetXOffset(), editor.GetYOffset(), editor.GetXBetween(), editor.GetYBetween()})
    EXPECT_EQ(gap, 144);
  EXPECT_EQ(editor.GetLayoutMode(), qz::paint::qzlayFullLayout);
  EXPECT_EQ(editor.GetAutoZoom(), qz::paint::qzAutoZoomWidth);
  EXPECT_EQ(editor.ClickableCodes, (1u << qz::doc::qzobjMergeField) | (1u << qz::qzobjHyperlink));
  EXPECT_FALSE(editor.OneClickHyperlink);
  using qz::editor::QZOpt;
  for (const int option : {qz::editor::qzActivateUndoOpt, qz::editor::qzActivateUndoHotkey,
                           qz::editor::qzActivateRedo, qz::editor::qzActivateRedoHotkey})
    EXPECT_NE(editor.GetEditOptions() & QZOpt(option), 0u) << "edit option " << option;
}

// The settings belong to the editor, not to a page: loading, posting and clearing keep them.
TEST_F(ViewerPageEditorTest, PagesShownPostedAndClearedKeepTheSettings) {
  const std::int64_t book = m.Entry("b", "", "", "Book", 0);
  m.Version(book, "!", "<!Scrivlo_Format V=610/><div>A stored page</div>");
  TqexWUZVForm& viewer = m.Viewer(1);
  viewer.GoToContext("b", "", "");
  ASSERT_EQ(PageText(viewer), "A stored page");
  ExpectManualPageSettings(viewer.ViewPage(), "a stored page shown");
  viewer.ShowLinksClick(nullptr);  // the view options change, the others stay
  ExpectManualPageSettings(viewer.ViewPage(), "links shown");
  viewer.ShowLinksClick(nullptr);

  viewer.MenuItem("EditPage1")->Click();
  ASSERT_TRUE(viewer.EditMode());
  viewer.PostEdits().Click();
  ASSERT_EQ(PageText(viewer), "A stored page");
  ExpectManualPageSettings(viewer.ViewPage(), "the posted page shown again");
  viewer.ClearDisplay();
  ExpectManualPageSettings(viewer.ViewPage(), "display cleared");
}

// Which characters of the page carry the misspelling mark, "x" for each one.
std::string MisspeltMarks(TqexWUZVForm& viewer) {
  std::string marks;
  for (qz::TParagraph* par = viewer.ViewPage().GetBody()->FirstPar; par != nullptr; par = par->NextPar())
    for (int i = 0; i < par->CharCount; ++i) marks += (par->AttrWordAt(i) & qz::paint::kCharMisspelt) ? 'x' : '.';
  return marks;
}

TEST_F(ViewerPageEditorTest, SpellingIsCheckedAsYouTypeOnlyInEditMode) {
  pw::TSpellChecker checker(nullptr);
  if (!checker.HasDictionary()) GTEST_SKIP() << "the en_US Hunspell dictionary is not installed";
  const std::int64_t book = m.Entry("b", "", "", "Book", 0);
  m.Version(book, "!", "Helo world");
  for (const char* leave : {"PostEdits", "CancelEdits"}) {
    SCOPED_TRACE(leave);
    m.form.reset();  // one session "wuz" at a time
    m.form = std::make_unique<TqexWUZVForm>(nullptr);
    TqexWUZVForm& viewer = *m.form;  // set up by hand: the speller comes first
    viewer.ViewerUser = "Ann";
    viewer.Speller = &checker;
    viewer.ViewPage().SpellAsYouGo = true;
    viewer.SetupManual(m.setup.folder.Path(), "", 1, "YYY");
    EXPECT_FALSE(viewer.ViewPage().SpellAsYouGo);  // the set-up stops it
    viewer.GoToContext("b", "", "");
    viewer.ViewPage().ReformatAll(true, false);
    EXPECT_EQ(MisspeltMarks(viewer), "..........");

    viewer.MenuItem("EditPage1")->Click();
    EXPECT_TRUE(viewer.ViewPage().SpellAsYouGo);
    EXPECT_EQ(MisspeltMarks(viewer), "xxxx......");

    (std::string(leave) == "PostEdits" ? viewer.PostEdits() : viewer.CancelEdits()).Click();
    EXPECT_FALSE(viewer.ViewPage().SpellAsYouGo);
    EXPECT_EQ(PageText(viewer), "Helo world");
    viewer.ViewPage().ReformatAll(true, false);
    EXPECT_EQ(MisspeltMarks(viewer), "..........");
  }
  m.form.reset();  // before the checker goes
}

// ---- The button row

struct RowButton {
  std::string name;
  pw::TRect rect;  // in screen coordinates
};

std::vector<RowButton> VisibleRowButtons(TqexWUZVForm& viewer) {
  std::vector<RowButton> buttons;
  for (qex::TqexButton* b : {&viewer.hBack(), &viewer.hForward(), &viewer.showAppHelp(), &viewer.showCpyHelp(),
                             &viewer.showMyHelp(), &viewer.HowTo(), &viewer.DoActions()}) {
    if (!b->Visible()) continue;
    const pw::TPoint at = b->ClientToScreen({0, 0});
    buttons.push_back({b->Name() + " " + b->Caption(), pw::Rect(at.X, at.Y, at.X + b->Width(), at.Y + b->Height())});
  }
  return buttons;
}

bool RectsMeet(const pw::TRect& a, const pw::TRect& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

TEST_F(ViewerPageEditorTest, RowButtonsStandApartAndHoldTheirCaptions) {
  TqexWUZVForm& viewer = m.Viewer(1);
  pw::TBitmap measure(1, 1);
  for (const int width : {600, 640, 800, 1280}) {
    SCOPED_TRACE(width);
    viewer.SetBounds(0, 0, width, 420);
    ASSERT_EQ(viewer.ClientWidth(), width);
    const std::vector<RowButton> buttons = VisibleRowButtons(viewer);
    ASSERT_EQ(buttons.size(), 7u);
    for (std::size_t i = 0; i < buttons.size(); ++i)
      for (std::size_t j = i + 1; j < buttons.size(); ++j)
        EXPECT_FALSE(RectsMeet(buttons[i].rect, buttons[j].rect)) << buttons[i].name << " / " << buttons[j].name;
    // Every button lies inside the window, and its caption fits inside it.
    const pw::TPoint origin = viewer.ClientToScreen({0, 0});
    for (const RowButton& b : buttons) {
      EXPECT_GE(b.rect.Left, origin.X) << b.name;
      EXPECT_LE(b.rect.Right, origin.X + width) << b.name;
    }
    for (qex::TqexButton* b : {&viewer.showAppHelp(), &viewer.showCpyHelp(), &viewer.showMyHelp(), &viewer.HowTo(),
                               &viewer.DoActions()}) {
      measure.Canvas().Font().Assign(b->Font());
      EXPECT_LT(measure.Canvas().TextWidth(b->Caption()), b->Width()) << b->Caption();
    }
    // Company stays in the middle of the row.
    const qex::TqexButton& company = viewer.showCpyHelp();
    EXPECT_EQ(company.Left(), width / 2 - company.Width() / 2);
  }
}

}  // namespace
}  // namespace wuz
