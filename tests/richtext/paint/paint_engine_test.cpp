/*
 * Checks the paint engine's own state rather than its pixels: defaults and clamped settings,
 * ownership of desktop page records, saving and restoring a device context, the paint lock, caret
 * moves between tables, and calls out to the editor. Most tests build an engine without a
 * document; where one is attached, it is detached again before either is destroyed. Several tests
 * derive from the engine or install a handler to count what it does. Settings and hooks that are
 * global to the process are put back by the test that changed them.
 */
#include "richtext/paint/paint_engine.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/core/code_page.h"
#include "platform/gfx/device_context.h"
#include "platform/gfx/metafile.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/environment.h"
#include "richtext/formatting/page_records.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/paint/drawing_routines.h"

namespace qz::paint {
namespace {

TEST(PaintEngineTest, DefaultsOfANewEngine) {
  TQZRTFEnginePaint engine(nullptr);
  EXPECT_EQ(engine.XOffset, 72);
  EXPECT_EQ(engine.YBetween, 72);
  EXPECT_EQ(engine.PageGap, 200);
  EXPECT_EQ(engine.GetZooming(), 100);
  EXPECT_EQ(engine.LayoutMode, qzlayFullLayout);
  EXPECT_EQ(engine.AutoZoom, qzAutoZoomOff);
  EXPECT_EQ(engine.ColorDesktop, 0xFF000010u);
  EXPECT_EQ(engine.ColorDesktopTo, 0x1FFFFFFFu);
  EXPECT_EQ(engine.SelectionColor, 0xF2BFB7u);
  EXPECT_EQ(engine.CellSelectionPercent, 60);
  EXPECT_EQ(engine.MarkedPage(), -1);
  EXPECT_EQ(engine.HotPage(), -1);
  EXPECT_EQ(engine.LayoutResX, 600);
  EXPECT_EQ(engine.LayoutResY, 600);
  EXPECT_EQ(engine.SpellIgnoredForObj, (1u << 1) | (1u << 2));  // merge fields and hyperlinks
  EXPECT_EQ(engine.EditOptions & (1u << 17), 1u << 17);        // undo is on
  EXPECT_EQ(engine.GetViewOptions(), fmt::qzTraditionalMisspellMarkers);
  EXPECT_EQ(engine.TextLoadFormat, "AUTO");
  EXPECT_EQ(engine.WriterOptions, 48u);
  EXPECT_EQ(engine.GetResizing(), 100);
}

// The constructor reads the global switch, so it is on only while the engine is built and is
// turned off at once, before it can reach engines of other tests. At a screen resolution of 96 the
// layout would be 768 instead of the default 600.
TEST(PaintEngineTest, HighResolutionLaysOutAtEightTimesTheScreen) {
  doc::QZHighResolution() = true;
  TQZRTFEnginePaint engine(nullptr);
  doc::QZHighResolution() = false;
  EXPECT_EQ(engine.LayoutResX, 8 * QZGlobals().ScreenResolution);
  EXPECT_EQ(engine.LayoutResY, 8 * QZGlobals().ScreenResolution);
}

// Zero and negative values are raised to 1, which keeps the zoom usable as a divisor; 250 shows
// that larger values pass unchanged.
TEST(PaintEngineTest, ZoomingIsAtLeastOnePercent) {
  TQZRTFEnginePaint engine(nullptr);
  for (const auto& [given, kept] : {std::pair{0, 1}, {-5, 1}, {1, 1}, {250, 250}}) {
    engine.SetZooming(given);
    EXPECT_EQ(engine.GetZooming(), kept) << given;
  }
}

TEST(PaintEngineTest, ResizingChangesTheDocumentsFontScalingAndReformatsOnChange) {
  // Writes down the paragraphs the reformat measures: every one marked changed.
  struct Recording : TQZRTFEnginePaint {
    using TQZRTFEnginePaint::TQZRTFEnginePaint;
    // Notes the paragraph and then calls the base method, so the real measuring still takes place.
    void InitializePar(qz::TQZRTFDataBlock* block, TParagraph* p, int width) override {
      Measured.push_back(p);
      TQZRTFEnginePaint::InitializePar(block, p, width);
    }
    std::vector<TParagraph*> Measured;
  } engine(nullptr);
  engine.SetResizing(150);  // no document yet: the engine keeps it
  EXPECT_EQ(engine.GetResizing(), 150);

  TQZRTFProps props;
  doc::TQZRTFDataCollection document;
  document.SetRTFProps(&props);
  doc::TQZRTFDataBlock* body = document.GetOrAddBlock(doc::qzIsBody, doc::qzraOnAllPages, "");
  // The header block has no text of interest; it exists so that every reformat calls the special
  // text hook, which serves as the reformat counter.
  document.AddBlock(doc::qzIsHeader, doc::qzraOnAllPages, "");
  auto* par = new TParagraph(body);
  body->FirstPar = par;
  // From here on the scaling is the document's, so GetResizing answers 100 and no longer the 150
  // that the engine kept for itself.
  engine.SetDocument(&document, nullptr);
  int reformats = 0;
  // The header block is measured once per reformat.
  fmt::SetSpecialTextMeasure([&](doc::TQZRTFDataBlock&, int, int, bool, std::int32_t, std::int32_t,
                                 std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    ++reformats;
    return 0;
  });
  EXPECT_EQ(engine.GetResizing(), 100);
  engine.SetResizing(0);  // 0 means 100: no change
  EXPECT_EQ(reformats, 0);
  // Clears the mark that a new paragraph may carry, so that its appearance in Measured can only
  // come from SetResizing marking it.
  par->ExcludeState(parstate::Changed);
  engine.SetResizing(120);
  EXPECT_EQ(document.FontScaling, 120);
  EXPECT_EQ(engine.Measured, std::vector<TParagraph*>{par});  // measured again in the new scale
  EXPECT_EQ(reformats, 1);
  // Zero stands for 100 again, but this time the scale was 120, so it is a change and causes the
  // second reformat.
  engine.SetResizing(0);
  EXPECT_EQ(engine.GetResizing(), 100);
  EXPECT_EQ(reformats, 2);
  // The hook captures a local counter by reference and must not outlive this test. The document is
  // declared after the engine and so destroyed before it, which is why the engine has to let go of
  // it first.
  fmt::SetSpecialTextMeasure(nullptr);
  engine.DetachDocument();
}

// Of the four calls only two change anything: the repeated 3 and the initial -1 must not repaint.
TEST(PaintEngineTest, MarkedAndHotPagesRepaintOnlyOnChange) {
  struct Counting : TQZRTFEnginePaint {
    using TQZRTFEnginePaint::TQZRTFEnginePaint;
    void Repaint() override { ++Repaints; }
    int Repaints = 0;
  } engine(nullptr);
  engine.SetMarkedPage(3);
  engine.SetMarkedPage(3);
  engine.SetHotPage(-1);
  engine.SetHotPage(2);
  EXPECT_EQ(engine.Repaints, 2);
  EXPECT_EQ(engine.MarkedPage(), 3);
  EXPECT_EQ(engine.HotPage(), 2);
}

// The three records cover the three fates of an attached object: deleted with its record, moved
// out by the handler, or left alone because it is marked as not owned. The handler runs once for
// each record, including those where one or both pointers are empty.
TEST(PaintEngineTest, ClearingDesktopPagesHandsTheirObjectsToTheHandler) {
  TQZRTFEnginePaint engine(nullptr);
  struct Tracked : pw::TObject {
    explicit Tracked(int* freed) : Freed(freed) {}
    ~Tracked() override { ++*Freed; }
    int* Freed;
  };
  int freed = 0;
  engine.DesktopPages.resize(3);
  engine.DesktopPages[0].ObjectA = std::make_unique<Tracked>(&freed);
  engine.DesktopPages[1].ObjectB = std::make_unique<Tracked>(&freed);
  auto* kept = new Tracked(&freed);
  engine.DesktopPages[2].ObjectA.reset(kept);
  engine.DesktopPages[2].NotOwnedA = true;
  int handled = 0;
  std::unique_ptr<pw::TObject> takenOver;
  engine.BeforeDestroyPaintPage = [&](pw::TObject*, TQZRTFEngineBasis*, std::unique_ptr<pw::TObject>& a,
                                      std::unique_ptr<pw::TObject>& b) {
    ++handled;
    // Without the null check, the empty pointer of a later record would be moved over the object
    // already taken and delete it.
    if (b != nullptr) takenOver = std::move(b);  // the handler may keep an object
  };
  engine.HoverList.push_back(nullptr);
  engine.ClearDesktopPages();
  EXPECT_EQ(handled, 3);
  EXPECT_EQ(freed, 1);  // the first page's; the second was taken over, the third is not owned
  EXPECT_EQ(engine.DesktopPageCount(), 0);
  EXPECT_TRUE(engine.HoverList.empty());
  takenOver.reset();
  delete kept;
  EXPECT_EQ(freed, 3);
}

// A device context on a 200 x 100 image surface that records its drawing, so that the markers
// can be read back.
class DCStateTest : public ::testing::Test {
 protected:
  DCStateTest()
      : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 100)), dc(surface) {
    // Attaches the recorder before any test draws, so nothing drawn through the context is missed.
    dc.SetRecorder(&recording);
  }
  ~DCStateTest() override { cairo_surface_destroy(surface); }

  cairo_surface_t* surface;
  pw::DeviceContext dc;
  pw::TMetafile recording;
};

TEST_F(DCStateTest, SavedMappingAndClipComeBack) {
  dc.SetMapMode(pw::MM_ANISOTROPIC);
  dc.SetWindowExt(1440, 1440);
  dc.SetViewportExt(96, 96);
  dc.SetWindowOrg(10, 20);
  dc.SetViewportOrg(5, 6);
  dc.SetTextAlign(24);
  dc.IntersectClipRect(0, 0, 720, 720);
  DCStateRecord state;
  TQZRTFEnginePaint::SaveDCState(dc, state);
  EXPECT_EQ(state.MapMode, pw::MM_ANISOTROPIC);
  EXPECT_EQ(state.TextAlign, 24);
  EXPECT_NE(state.ClipResult, 0);

  // Every saved value is overwritten, and the clip is made smaller, so a match afterwards can only
  // come from the restore.
  dc.SetMapMode(pw::MM_TEXT);
  dc.SetWindowOrg(0, 0);
  dc.SetViewportOrg(0, 0);
  dc.SetTextAlign(0);
  dc.SelectClipRgn(nullptr);
  dc.IntersectClipRect(0, 0, 10, 10);
  TQZRTFEnginePaint::RestoreDCState(dc, state);
  EXPECT_EQ(dc.GetMapMode(), pw::MM_ANISOTROPIC);
  EXPECT_EQ(dc.GetTextAlign(), 24);
  EXPECT_EQ(dc.GetWindowOrg().X, 10);
  EXPECT_EQ(dc.GetViewportOrg().Y, 6);
  EXPECT_EQ(dc.GetWindowExt().cx, 1440);
  EXPECT_EQ(dc.GetViewportExt().cy, 96);
  const pw::TRect box = dc.GetClipBox();
  EXPECT_EQ(box.Left, state.ClipBox.Left);
  EXPECT_EQ(box.Top, state.ClipBox.Top);
  EXPECT_EQ(box.Right, state.ClipBox.Right);
  EXPECT_EQ(box.Bottom, state.ClipBox.Bottom);
}

TEST_F(DCStateTest, AnUnchangedClipIsNotIntersectedAgain) {
  DCStateRecord state;
  TQZRTFEnginePaint::SaveDCState(dc, state);  // no clip region: the whole surface
  TQZRTFEnginePaint::RestoreDCState(dc, state);
  // The restore removed the clip region and found the box unchanged, so none was made.
  EXPECT_FALSE(dc.HasClipRgn());
  // Now the clip box is smaller than the surface. Once the restore has removed the region the box
  // no longer matches the saved one, so a region has to be made again.
  dc.IntersectClipRect(0, 0, 50, 50);
  TQZRTFEnginePaint::SaveDCState(dc, state);
  TQZRTFEnginePaint::RestoreDCState(dc, state);
  EXPECT_TRUE(dc.HasClipRgn());
}

// The other thread locks through a second engine and still has to wait, which shows that the lock
// is shared. After one of two unlocks the first thread still holds it. The plain bool needs no
// atomic: it is written under the lock, and it is read either while this thread holds the lock or
// after the join.
TEST(PaintLockTest, TheLockIsReentrantAndSharedByAllEngines) {
  TQZRTFEnginePaint first(nullptr);
  TQZRTFEnginePaint second(nullptr);
  first.LockPaint();
  first.LockPaint();  // the owning thread may enter again
  bool entered = false;
  std::thread other([&] {
    second.LockPaint();
    entered = true;
    second.UnlockPaint();
  });
  first.UnlockPaint();
  EXPECT_FALSE(entered);
  first.UnlockPaint();
  other.join();
  EXPECT_TRUE(entered);
}

class TableHopTest : public ::testing::Test {
 protected:
  TableHopTest() : engine(nullptr) {
    document.SetRTFProps(&props);
    body = document.GetOrAddBlock(doc::qzIsBody, doc::qzraOnAllPages, "");
    engine.SetDocument(&document, nullptr);
  }
  ~TableHopTest() override { engine.DetachDocument(); }

  // Appends a top-level paragraph, or makes it the block's first when the block is still empty.
  TParagraph* Top() {
    auto* par = new TParagraph(body);
    if (TParagraph* last = body->GetLastPar())
      last->InsertAfter(par);
    else
      body->FirstPar = par;
    return par;
  }
  // Builds the tree that the engine walks: a table paragraph, rows as its children, and cells as
  // children of the rows, marked by the Cell state.
  TParagraph* Table(int rows, int columns) {
    TParagraph* table = Top();
    table->SetParType(ptTable);
    for (int r = 0; r < rows; ++r) {
      TParagraph* row = table->AppendChild(new TParagraph(body));
      row->SetParType(ptRow);
      for (int c = 0; c < columns; ++c) row->AppendChild(new TParagraph(body))->IncludeState(parstate::Cell);
    }
    return table;
  }
  // Row and column count from zero. The walk has no bounds check, so the cell must exist.
  static TParagraph* Cell(TParagraph* table, int row, int column) {
    TParagraph* r = table->FirstChild;
    while (row-- > 0) r = r->NextSibling;
    TParagraph* c = r->FirstChild;
    while (column-- > 0) c = c->NextSibling;
    return c;
  }

  TQZRTFProps props;
  doc::TQZRTFDataCollection document;
  doc::TQZRTFDataBlock* body = nullptr;
  TQZRTFEnginePaint engine;
};

// Going up enters the last row of the other table and going down its first, in the same column,
// with the caret at position 0. Column 2 does not exist in the two-column table, so the move falls
// back to the first cell. The plain paragraph between the tables has to be skipped. With no table
// in that direction the call returns false and the cursor stays put.
TEST_F(TableHopTest, TheCaretMovesToTheSameCellOfTheNeighbouringTable) {
  TParagraph* upper = Table(2, 3);
  Top();
  TParagraph* lower = Table(2, 2);
  doc::TQZRTFDataCursor& cursor = document.GetCursor();

  cursor.ActivePar = Cell(lower, 0, 1);
  cursor.CaretPos = 5;
  EXPECT_TRUE(engine.MoveToTableAbove());
  EXPECT_EQ(cursor.ActivePar, Cell(upper, 1, 1));  // the last row of the table above
  EXPECT_EQ(cursor.CaretPos, 0);

  cursor.ActivePar = Cell(upper, 0, 2);
  EXPECT_TRUE(engine.MoveToTableBelow());
  EXPECT_EQ(cursor.ActivePar, Cell(lower, 0, 0));  // no third cell: the row's first

  cursor.ActivePar = Cell(upper, 1, 0);
  EXPECT_FALSE(engine.MoveToTableAbove());
  EXPECT_EQ(cursor.ActivePar, Cell(upper, 1, 0));
  cursor.ActivePar = Cell(lower, 1, 0);
  EXPECT_FALSE(engine.MoveToTableBelow());
}

// The code page is set for the whole process, so it is put back to 0 before the test ends.
// UpdateInputCodePage then reads the system's value again, and an engine built under 1251 follows
// it.
TEST(PaintEngineTest, InputCodePageFollowsTheSystemAndNamesItsCharset) {
  pw::SetSystemAnsiCodePage(1251);
  TQZRTFEnginePaint engine(nullptr);
  EXPECT_EQ(engine.InputCodePage, 1251u);
  EXPECT_EQ(engine.InputCharset, 204);  // Cyrillic
  pw::SetSystemAnsiCodePage(0);
  EXPECT_EQ(engine.UpdateInputCodePage(), pw::SystemAnsiCodePage());
}

TEST(PaintEngineTest, NotificationsGoToTheEditorWhichMayChangeTheCode) {
  TQZRTFEnginePaint engine(nullptr);
  engine.NotifyEditor(1023, nullptr);  // no handler: nothing happens
  std::vector<int> codes;
  // The code arrives by reference. It is recorded before being set to 0, so the list shows what
  // the engine sent; 1023 is missing because no handler was installed at that time.
  engine.OnNotify = [&](TQZRTFEngineBasis* sender, int& code, qz::TQZRTFDataBlock*) {
    EXPECT_EQ(sender, &engine);
    codes.push_back(code);
    code = 0;
  };
  engine.NotifyEditor(1026, nullptr);
  EXPECT_EQ(codes, std::vector<int>{1026});
}

}  // namespace
}  // namespace qz::paint
