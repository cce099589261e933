/*
 * Checks the editor's properties and their side effects, the resizing and drawing of the drag
 * frame, automatic capitals, and automatic height. Most tests take an editor from the shared
 * fixture, call setters, then compare getters. Where a setter posts an update instead of acting at
 * once, Run() must come before Dispatched() is read, since the counts cover what has been
 * delivered. The frame tests need no editor and work on plain numbers or a bitmap, while the
 * height test builds its own editor and has to reformat and arrange it before measuring.
 */
#include <gtest/gtest.h>

#include "platform/gfx/bitmap.h"
#include "platform/gfx/canvas.h"
#include "richtext/editor/editor_options.h"
#include "richtext/model/paragraph.h"
#include "richtext/paint/paint_engine.h"
#include "tests/richtext/editor/editor_fixture.h"

namespace qz::editor {
namespace {

using testing::CountingEditor;
using testing::EditorTest;
using namespace paint;

class EditorPropertiesTest : public EditorTest {};

// These are the values before any setter runs, and later tests lean on them: the first change of
// zoom counts from 100, and the repaint test needs view options that differ from 1u << 2.
TEST_F(EditorPropertiesTest, ANewEditorHasTheDocumentedInitialValues) {
  CountingEditor* e = AddEditor();
  EXPECT_EQ(e->GetZooming(), 100);
  EXPECT_EQ(e->GetResizing(), 100);
  EXPECT_EQ(e->GetXOffset(), 144);
  EXPECT_EQ(e->GetYOffset(), 144);
  EXPECT_EQ(e->GetXBetween(), 144);
  EXPECT_EQ(e->GetYBetween(), 144);
  EXPECT_EQ(e->GetYOffsetNormal(), 0);
  EXPECT_EQ(e->GetAutoZoom(), qzAutoZoomOff);
  EXPECT_EQ(e->GetPageColumns(), 1);
  EXPECT_EQ(e->GetLayoutMode(), qzlayFullLayout);
  EXPECT_EQ(e->GetPaperColor(), 0xFFFFFFu);
  EXPECT_EQ(e->GetColorDesktopTo(), 0x1FFFFFFFu);
  EXPECT_FALSE(e->GetDeskGradientHorizontal());
  EXPECT_EQ(e->GetViewOptions(), 1u << 16);  // traditional misspell markers
  EXPECT_EQ(e->GetViewOptionsEx(), 0u);
  // Bits 0, 2, 6..11, 13, 17, 18, 22.
  EXPECT_EQ(e->GetEditOptions(), 0x00462FC5u);
  EXPECT_EQ(e->GetEditOptionsEx(), 0u);
  EXPECT_EQ(e->GetEditBoxModes(), 0u);
  EXPECT_FALSE(e->GetWordWrap());
  EXPECT_FALSE(e->GetReadonly());
  EXPECT_TRUE(e->GetInsertMode());
  EXPECT_EQ(e->GetEffectiveZoom(), 100);
  EXPECT_EQ(e->GetTopPage(), -1);
  EXPECT_EQ(e->PresetAutoZoomColumns(), 3);
  EXPECT_EQ(e->PresetLayoutMode(), qzlayFullLayout);
  EXPECT_EQ(kQZStoredDefaultOffset, 72);  // so a form that sets 72 stores it
}

TEST_F(EditorPropertiesTest, ZoomingIsAtLeastOnePercentAndPostsArrangeAndStates) {
  CountingEditor* e = FocusedEditor();
  int viewChanges = 0;
  e->OnChangeViewMode = [&](pw::TObject*) { ++viewChanges; };
  // Starting from 100, the value 0 is raised to 1 (first change), -5 also becomes 1 (no change),
  // 250 is the second change and 1 the third.
  for (const auto& [value, expected] : std::vector<std::pair<int, int>>{{0, 1}, {-5, 1}, {250, 250}, {1, 1}}) {
    e->SetZooming(value);
    EXPECT_EQ(e->GetZooming(), expected) << value;
  }
  EXPECT_EQ(viewChanges, 3);  // 1 twice is no change
  Run();
  // Three changes were made before the queue ran, yet each kind of update arrives once: pending
  // updates of the same kind are merged.
  EXPECT_EQ(Dispatched(QZUPD_ARRANGE), 1);
  EXPECT_EQ(Dispatched(QZUPD_STATES), 1);
}

// Each setter adjusts the other property, so the order of calls decides the result: turning wrap
// on moves the full layout to qzlayNormal, and choosing the full layout afterwards turns wrap off
// again.
TEST_F(EditorPropertiesTest, WordWrapAndPageLayoutsExcludeEachOther) {
  CountingEditor* e = FocusedEditor();
  e->SetWordWrap(true);
  EXPECT_TRUE(e->GetWordWrap());
  EXPECT_EQ(e->GetLayoutMode(), qzlayNormal);
  e->SetLayoutMode(qzlayFullLayout);
  EXPECT_FALSE(e->GetWordWrap());
  EXPECT_EQ(e->GetLayoutMode(), qzlayFullLayout);
  // A layout below the shrunken one keeps word wrap.
  e->SetWordWrap(true);
  e->SetLayoutMode(qzlayPageGap);
  EXPECT_TRUE(e->GetWordWrap());
}

// The reset to one column belongs to leaving qzAutoZoomAdjustColumnCount, not to switching auto
// zoom off. The second half shows this: the same 4 columns survive when the mode being left is
// qzAutoZoomWidth.
TEST_F(EditorPropertiesTest, LeavingColumnCountAutoZoomResetsThePageColumns) {
  CountingEditor* e = FocusedEditor();
  e->SetAutoZoom(qzAutoZoomAdjustColumnCount);
  e->SetPageColumnsDirect(4);
  e->SetAutoZoom(qzAutoZoomOff);
  EXPECT_EQ(e->GetPageColumns(), 1);
  e->SetAutoZoom(qzAutoZoomWidth);
  e->SetPageColumnsDirect(4);
  e->SetAutoZoom(qzAutoZoomOff);
  EXPECT_EQ(e->GetPageColumns(), 4);
}

// A percentage of 40 or 50 turns on column auto zoom and 60 does not. Preset -2 suppresses that
// choice for later percentages and -1 allows it again, so {-2, 40} stays off while {-2, -1, 40}
// does not. Word wrap suppresses it as well.
TEST_F(EditorPropertiesTest, ZoomPercentagesChooseColumnAutoZoomOnlyForSmallZoomsOnPages) {
  struct Case {
    std::vector<int> presets;
    bool wordWrap;
    std::uint8_t autoZoom;
  };
  const Case cases[] = {
      {{40}, false, qzAutoZoomAdjustColumnCount},
      {{50}, false, qzAutoZoomAdjustColumnCount},
      {{60}, false, qzAutoZoomOff},
      {{-2, 40}, false, qzAutoZoomOff},
      {{-2, -1, 40}, false, qzAutoZoomAdjustColumnCount},
      {{40}, true, qzAutoZoomOff},
  };
  for (const Case& c : cases) {
    // A new editor for each case, because presets such as -2 leave state behind that would change
    // the outcome of the next one.
    CountingEditor* e = AddEditor();
    e->SetWordWrap(c.wordWrap);
    for (int preset : c.presets) e->SetZoomPreset(preset);
    EXPECT_EQ(e->GetAutoZoom(), c.autoZoom) << c.presets.back();
    EXPECT_EQ(e->GetZooming(), c.presets.back());
  }
}

// Presets are applied in sequence and only the final state is compared. Presets -15 and -16 keep a
// page auto zoom that is already on: -15 alone gives qzAutoZoomFullPage, but after -13 it stays at
// qzAutoZoomWidth, and -16 after -14 stays at qzAutoZoomFullPage.
TEST_F(EditorPropertiesTest, ZoomPresetsSetLayoutAutoZoomAndWordWrap) {
  struct Case {
    std::vector<int> presets;
    std::uint8_t layout, autoZoom;
    bool wordWrap;
    int zooming;
  };
  const Case cases[] = {
      {{-10}, qzlayShowManualPageBreaks, qzAutoZoomOff, false, 100},
      {{-11}, qzlayExtendedPageGap, qzAutoZoomOff, false, 100},
      {{-4, -12}, qzlayShrunkenLayout, qzAutoZoomOff, false, 100},
      {{-13}, qzlayFullLayout, qzAutoZoomWidth, false, 100},
      {{-14}, qzlayFullLayout, qzAutoZoomFullPage, false, 100},
      {{-15}, qzDualPageView, qzAutoZoomFullPage, false, 100},
      {{-13, -15}, qzDualPageView, qzAutoZoomWidth, false, 100},
      {{-16}, qzDualPageView, qzAutoZoomWidth, false, 100},
      {{-14, -16}, qzDualPageView, qzAutoZoomFullPage, false, 100},
      {{-17}, qzlayNormal, qzAutoZoomOff, true, 100},
      {{-18}, qzlayShowManualPageBreaks, qzAutoZoomOff, true, 100},
      {{-19}, qzThumbNailView, qzAutoZoomOff, false, 100},
      {{-20}, qzDualPageView, qzAutoZoomWidth, false, 100},
      {{-19, 80}, qzlayFullLayout, qzAutoZoomOff, false, 80},
  };
  for (const Case& c : cases) {
    CountingEditor* e = AddEditor();
    // 70 and 3 differ from the expected 100 and 1, so a preset that left zoom or columns untouched
    // would fail.
    e->SetZooming(70);
    e->SetPageColumns(3);
    for (int preset : c.presets) e->SetZoomPreset(preset);
    const int last = c.presets.back();
    EXPECT_EQ(e->GetLayoutMode(), c.layout) << last;
    EXPECT_EQ(e->GetAutoZoom(), c.autoZoom) << last;
    EXPECT_EQ(e->GetWordWrap(), c.wordWrap) << last;
    // These presets fit the zoom to the window or show thumbnails, so their zooming is not
    // compared and the 100 in their rows has no effect.
    if (last != -13 && last != -14 && last != -15 && last != -16 && last != -19 && last != -20) {
      EXPECT_EQ(e->GetZooming(), c.zooming) << last;
    }
    if (last <= -10) {
      EXPECT_EQ(e->GetPageColumns(), 1) << last;
    }
  }
}

// Switching protection off masks the flag without clearing it: GetReadonly() is true again once
// protection returns, with no second SetReadonly().
TEST_F(EditorPropertiesTest, ReadonlyReadsFalseWhileProtectionIsOff) {
  CountingEditor* e = AddEditor();
  e->SetReadonly(true);
  EXPECT_TRUE(e->GetReadonly());
  EXPECT_FALSE(e->CanEdit());
  e->Engine().DisableProtection();
  EXPECT_FALSE(e->GetReadonly());
  e->Engine().EnableProtection();
  EXPECT_TRUE(e->GetReadonly());
}

TEST_F(EditorPropertiesTest, EditBoxModesAskForAReformatOnlyWithADocument) {
  CountingEditor* e = FocusedEditor();
  e->SetEditBoxModes(qzemAutoSizeWidth);
  Run();
  EXPECT_EQ(e->GetEditBoxModes(), qzemAutoSizeWidth);
  // The expected count follows the engine's own state, so the test holds whether or not the
  // focused editor already has a document.
  EXPECT_EQ(Dispatched(QZUPD_REFORMAT), e->Engine().HasDocument() ? 1 : 0);
}

TEST_F(EditorPropertiesTest, ViewOptionsPostARepaintAndEqualValuesDoNothing) {
  CountingEditor* e = FocusedEditor();
  e->SetViewOptions(e->GetViewOptions());
  Run();
  EXPECT_EQ(Dispatched(QZUPD_REPAINT), 0);
  e->SetViewOptions(1u << 2);
  Run();
  EXPECT_EQ(Dispatched(QZUPD_REPAINT), 1);
}

TEST_F(EditorPropertiesTest, ScrollPositionSettersIgnoreTheCurrentValue) {
  CountingEditor* e = FocusedEditor();
  e->SetVertScrollPos(e->GetVertScrollPos());
  EXPECT_EQ(e->Invalidations, 0);
  e->SetVertScrollPos(-50);  // clamped by the engine
  EXPECT_GE(e->GetVertScrollPos(), 0);
}

}  // namespace
}  // namespace qz::editor

namespace qz::editor {
namespace {

// Grips 1 and 5 are corners and keep the 2:1 ratio; 2, 4, 6 and 8 move one edge and ignore the
// other axis. For grip 1 with dx -20, the width grows to 120 and the height to 60, so the origin
// moves to (-10, 10) and the far corner stays at (110, 70). Grip 8 with dx 200 stops at X 109, one
// pixel short of the fixed right edge at 110.
TEST(DrawFrameTest, SizingAtTheGripsMovesTheRightEdges) {
  struct Case {
    int grip, dx, dy;
    int x, y, width, height;
  };
  // A 100 x 50 frame at (10, 20).
  const Case cases[] = {
      {5, 20, 4, 10, 20, 120, 60},   // corner: the larger change leads, the ratio stays
      {5, 2, 10, 10, 20, 120, 60},
      {1, -20, 0, -10, 10, 120, 60},  // top-left: the bottom-right corner stays
      {2, 0, -10, 10, 10, 100, 60},
      {4, 15, 7, 10, 20, 115, 50},
      {6, 3, 5, 10, 20, 100, 55},
      {8, 10, 0, 20, 20, 90, 50},
      {8, 200, 0, 109, 20, 1, 50},   // never below one pixel
      {3, 0, 0, 10, 20, 100, 50},    // no movement: nothing
  };
  for (const Case& c : cases) {
    TQZDrawFrameVar frame;
    // No canvas is passed, so only the arithmetic is exercised.
    frame.Start(nullptr, nullptr, 10, 20, 100, 50);
    int x = 0, y = 0;
    frame.SizeBy(c.dx, c.dy, c.grip, x, y);
    EXPECT_EQ(frame.X, c.x) << c.grip << " " << c.dx << "," << c.dy;
    EXPECT_EQ(frame.Y, c.y) << c.grip << " " << c.dx << "," << c.dy;
    EXPECT_EQ(frame.Width, c.width) << c.grip << " " << c.dx << "," << c.dy;
    EXPECT_EQ(frame.Height, c.height) << c.grip << " " << c.dx << "," << c.dy;
    // The requested movement is reported back even where the frame took less of it, as with the
    // 200 on grip 8.
    EXPECT_EQ(x, c.dx);
    EXPECT_EQ(y, c.dy);
  }
}

// Start() draws the frame immediately and SetActive(false) removes it. The pen mode must also be
// back at pmCopy, or later drawing on the same canvas would combine with what is there.
TEST(DrawFrameTest, DrawingTwiceLeavesTheCanvasAsItWas) {
  pw::TBitmap bitmap(60, 40);
  pw::TCanvas& canvas = bitmap.Canvas();
  // A uniform background makes any leftover frame pixel show up in the comparison below.
  canvas.Brush().SetColor(pw::clBlack);
  canvas.FillRect(pw::TRect{0, 0, 60, 40});
  TQZDrawFrameVar frame;
  frame.Start(&canvas, nullptr, 10, 10, 30, 20);
  EXPECT_TRUE(frame.Visible());
  EXPECT_NE(bitmap.Pixel(10, 10), pw::clBlack);
  frame.SetActive(false);
  EXPECT_FALSE(frame.Visible());
  for (int x = 0; x < 60; ++x)
    for (int y = 0; y < 40; ++y) ASSERT_EQ(bitmap.Pixel(x, y), pw::clBlack) << x << "," << y;
  EXPECT_EQ(canvas.Pen().Mode(), pw::TPenMode::pmCopy);
}

}  // namespace
}  // namespace qz::editor

namespace qz::editor {
namespace {

class AutoCapitalTest : public testing::EditorTest {};

TEST_F(AutoCapitalTest, TheWordEndedAfterASentenceEndGetsACapital) {
  // The literals with \xFC and \xDC are split because a hex escape takes in every hex digit that
  // follows, and the "be" of "ber" would become part of it.
  const struct {
    const char* typed;
    const char* expected;
    bool option;
  } cases[] = {
      {"word. second ", "word. Second ", true},
      {"word1. second ", "word1. Second ", true},
      {"why? so ", "why? So ", true},
      {"wow! \xFC" "ber ", "wow! \xDC" "ber ", true},
      {"J. smith ", "J. smith ", true},   // after an initial
      {"word second ", "word second ", true},
      {"hello ", "Hello ", true},          // the first word of the paragraph
      {"hello", "hello", true},            // still being typed
      {"hello ", "hello ", false},
  };
  testing::CountingEditor* e = AddEditor();
  for (const auto& c : cases) {
    e->Clear();
    e->LoadFromString(c.typed, "ANSI", true);
    // The text is loaded as ANSI, one byte per character, so the byte count is also the caret
    // position just after the last typed character.
    e->SetCPPosition(static_cast<int>(std::string(c.typed).size()));
    e->SetEditOptionsEx(c.option ? qzAutoCaptitalize : 0);
    TParagraph* par = e->GetCurrentParagraph();
    ASSERT_NE(par, nullptr);
    int fired = 0;
    // The handler has to run exactly once per call and receive the same paragraph, also in the
    // case where the option is off.
    e->BeforeInitializePar = [&](pw::TObject*, fmt::TQZRTFEngineBasis*, TParagraph* seen, qz::TQZRTFDataBlock*) {
      EXPECT_EQ(seen, par);
      ++fired;
    };
    e->DoBeforeInitializePar(&e->Engine(), par, nullptr);
    // Only the first CharCount elements are compared, because the paragraph also counts its length
    // separately from what Text holds.
    EXPECT_EQ(std::string(par->Text.begin(), par->Text.begin() + par->CharCount), c.expected) << c.typed;
    EXPECT_EQ(fired, 1);
  }
}

}  // namespace
}  // namespace qz::editor

namespace qz::editor {
namespace {

class AutoSizeTest : public testing::EditorTest {};

// A plain editor: the fixture's counting editor replaces AutoSizeEditBox.
TEST_F(AutoSizeTest, TheHeightFollowsTheTextInTheNormalLayoutOnly) {
  // The form is passed as owner, so the test does not delete the editor.
  auto* e = new TQZCustomRtfEdit(form.get());
  e->SetBounds(0, 0, 300, 120);
  e->SetParent(form.get());
  ShowForm();
  e->SetScrollBars(TQZScrollStyle::ssNone);
  e->LoadFromString("one\r\ntwo\r\nthree\r\nfour\r\nfive\r\nsix\r\nseven\r\neight", "ANSI", true);
  e->SetEditBoxModes(kQZAutoSizeHeight);
  e->SetLayoutMode(paint::qzlayFullLayout);
  // Reformat, arrange, then measure: this order is repeated after every change of text or layout,
  // so that the height is taken from current lines.
  e->ReformatAll(false, false);
  e->Engine().ArrangePages();
  e->AutoSizeEditBox();
  EXPECT_EQ(e->Height(), 120);  // pages: no automatic size
  e->SetLayoutMode(paint::qzlayNormal);
  e->ReformatAll(false, false);
  e->Engine().ArrangePages();
  e->AutoSizeEditBox();
  // The exact height depends on the font, so it is kept as a reference for the one-line text
  // instead of being compared with a fixed number.
  const int eightLines = e->Height();
  EXPECT_NE(eightLines, 120);
  EXPECT_GE(eightLines, 10);
  e->LoadFromString("one", "ANSI", true);
  e->ReformatAll(false, false);
  e->Engine().ArrangePages();
  e->AutoSizeEditBox();
  EXPECT_LT(e->Height(), eightLines);
  // The handler may refuse the change.
  e->OnEditBoxChangeHeight = [](pw::TObject*, int&, int&, bool& change) { change = false; };
  e->LoadFromString("one\r\ntwo\r\nthree\r\nfour", "ANSI", true);
  // This is the height fitted to one line. Four lines would need more, so an unchanged height
  // afterwards shows that the handler's refusal was respected.
  const int before = e->Height();
  e->ReformatAll(false, false);
  e->Engine().ArrangePages();
  e->AutoSizeEditBox();
  EXPECT_EQ(e->Height(), before);
}

}  // namespace
}  // namespace qz::editor
