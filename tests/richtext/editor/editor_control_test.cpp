/*
 * Follows an editor control through its life: built without a window, given a document, shown in a
 * form, linked to a second editor and freed. Work is posted as delayed updates or put on a repaint
 * timer, so a test changes something, moves the fixture's clock if a timer is involved, calls
 * Run() and then looks at what was dispatched or invalidated. Options set before the document
 * exists are held by the editor and handed over when GetDocument first makes it. Several tests
 * free an object early to check that its partners, the current-editor pointer and the link
 * collections let go of it.
 */
#include <memory>
#include <set>

#include "platform/ui/application.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/print_parameter.h"
#include "richtext/editor/editor_control.h"
#include "richtext/editor/editor_environment.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/paint/paint_engine.h"
#include "tests/richtext/editor/editor_fixture.h"
#include "tests/richtext/paint/arial_word.h"

namespace qz::editor::testing {
namespace {

using EditorControlTest = EditorTest;

// The counter lives outside the inner block because the clock is moved only after the editor is
// destroyed. A timer or message left behind would then still fire.
TEST_F(EditorControlTest, AnEditorWithoutAWindowPostsNothingAndLeavesNoTimer) {
  int dispatches = 0;
  {
    TQZCustomRtfEdit editor(nullptr);
    editor.AfterDelayedUpdate = [&](pw::TObject*, int&, int) { ++dispatches; };
    EXPECT_FALSE(editor.HandleAllocated());
    EXPECT_FALSE(editor.Engine().HasDocument());
    editor.SetXOffset(200);
    editor.StartRepaintTimer(QZUPD_REPAINTTIMER);
    EXPECT_FALSE(editor.RepaintTimerRunning());
    EXPECT_EQ(editor.GetXOffset(), 200);
  }
  clock.Advance(1000);
  Run();
  EXPECT_EQ(dispatches, 0);
}

TEST_F(EditorControlTest, ConstructionGivesTheDocumentlessDefaults) {
  TQZCustomRtfEdit editor(nullptr);
  // A second editor is needed only to show that the clipboard format ids are shared and not made
  // per control.
  TQZCustomRtfEdit other(nullptr);
  EXPECT_EQ(editor.GetXOffset(), 144);
  EXPECT_EQ(editor.GetYOffset(), 144);
  EXPECT_EQ(editor.GetXBetween(), 144);
  EXPECT_EQ(editor.GetYBetween(), 144);
  EXPECT_EQ(editor.PresetAutoZoomColumns(), 3);
  EXPECT_EQ(editor.PresetLayoutMode(), 7);
  EXPECT_EQ(editor.ScrollBars(), TQZScrollStyle::ssBoth);
  EXPECT_EQ(editor.HyperLinkCursor, pw::crArrow);
  EXPECT_EQ(editor.TextObjectCursor, pw::crHandPoint);
  // Only hyperlinks react to clicks: a set of object types, one bit each.
  EXPECT_EQ(editor.ClickableCodes, 1u << qzobjHyperlink);
  EXPECT_EQ(editor.GetWriteObjectMode(), wobRTF);
  EXPECT_EQ(editor.GetFormatOptions(), doc::qzDisableAutosizeTables);
  EXPECT_EQ(editor.Engine().EditorControl, &editor);
  // Four registered formats, distinct, and the same ids in every editor.
  const std::set<std::uint32_t> ids = {editor.ClipboardFormatNative, editor.ClipboardFormatHTML,
                                       editor.ClipboardFormatRTF, editor.ClipboardFormatNativeX};
  // A set drops duplicates, so a size of 4 proves that the ids differ from one another.
  EXPECT_EQ(ids.size(), 4u);
  EXPECT_EQ(other.ClipboardFormatNative, editor.ClipboardFormatNative);
  EXPECT_EQ(other.ClipboardFormatNativeX, editor.ClipboardFormatNativeX);
}

TEST_F(EditorControlTest, KeptValuesGoToTheDocumentWhenItIsMade) {
  TQZCustomRtfEdit editor(nullptr);
  editor.SetFormatOptions(doc::qzfAlwaysFormatWithScreenRes);
  editor.SetFormatOptionsEx2(doc::qzfNewKeepNSupport);
  editor.OwnHeader().SetPageWidth(9000);
  editor.OwnPrintParameter().PrintTitle = "kept";
  // Setting options, header and print parameters must not create the document by the back door.
  EXPECT_FALSE(editor.DocumentInitialized());
  int initialised = 0;
  editor.OnInitializedRTFData = [&](pw::TObject*, doc::TQZRTFDataCollection*& document, TQZRTFProps*& props) {
    ++initialised;
    EXPECT_NE(document, nullptr);
    EXPECT_NE(props, nullptr);
  };
  // The first call makes the document and fires OnInitializedRTFData, by which time both the
  // document and its properties exist.
  doc::TQZRTFDataCollection* document = editor.GetDocument();
  EXPECT_EQ(initialised, 1);
  EXPECT_TRUE(editor.DocumentInitialized());
  EXPECT_EQ(document->FormatOptions, doc::qzfAlwaysFormatWithScreenRes);
  EXPECT_EQ(editor.GetFormatOptions(), doc::qzfAlwaysFormatWithScreenRes);
  EXPECT_EQ(document->FormatOptionsEx2, doc::qzfNewKeepNSupport);
  EXPECT_EQ(document->Header->PageWidth(), 9000);
  EXPECT_EQ(document->PrintParameters().PrintTitle, "kept");
  // The cursor of the document must know this editor's engine.
  EXPECT_EQ(document->GetCursor().GetRTFEngine(), &editor.Engine());
  // From now on the setters write into the document.
  editor.SetFormatOptions(0);
  EXPECT_EQ(document->FormatOptions, 0u);
}

TEST_F(EditorControlTest, AHandlerMayHandTheEditorADocument) {
  TQZRTFProps props;  // outlives the document
  doc::TQZRTFDataCollection given;
  // The document is a local that outlives the editor in the inner block, so the editor may use it
  // but must not delete it.
  given.SetRTFProps(&props);
  {
    TQZCustomRtfEdit editor(nullptr);
    editor.OnInitializeRTFDataObject = [&](pw::TObject*, doc::TQZRTFDataCollection*& document, TQZRTFProps*&) {
      document = &given;
    };
    EXPECT_EQ(editor.GetDocument(), &given);
    EXPECT_TRUE(editor.DocumentInitialized());
    // A document from outside gets the options kept by the editor too, here the default ones.
    EXPECT_EQ(given.FormatOptions, doc::qzDisableAutosizeTables);
  }
  EXPECT_EQ(given.EngineCount(), 0);  // the editor's engine let go of it
}

TEST_F(EditorControlTest, AnEditorBuiltInCodeIsLoadedAtItsFirstWindowOnly) {
  CountingEditor* editor = AddEditor();
  EXPECT_TRUE(editor->HandleAllocated());
  EXPECT_TRUE(editor->IsLoaded());
  int clears = 0;
  // Attached after the first load, so that only a second load could raise the count.
  editor->OnClear = [&](pw::TObject*) { ++clears; };
  ShowForm();
  // Drops what showing the form dispatched, so the counts at the end belong to the recreated
  // window alone.
  dispatched.clear();
  // Recreating the window loads nothing again, forgets what was posted to the old window and
  // posts a reformat and a repaint to the new one.
  editor->PostDelayedUpdate(QZUPD_STATES);
  // Changing the scroll bars is what makes the window be recreated here. The state update posted
  // just before belongs to the old window and must vanish with it.
  editor->SetScrollBars(TQZScrollStyle::ssVertical);
  EXPECT_TRUE(editor->HandleAllocated());
  EXPECT_TRUE(editor->IsUpdatePending(QZUPD_REFORMAT));
  EXPECT_TRUE(editor->IsUpdatePending(QZUPD_REPAINT));
  EXPECT_FALSE(editor->IsUpdatePending(QZUPD_STATES));
  Run();
  EXPECT_EQ(clears, 0);
  EXPECT_EQ(Dispatched(QZUPD_STATES), 0);
  EXPECT_EQ(Dispatched(QZUPD_REFORMAT), 1);
  EXPECT_EQ(Dispatched(QZUPD_REPAINT), 1);
}

TEST_F(EditorControlTest, TheEnvironmentSuppliesTheReferenceCanvasSoTextIsMeasured) {
  CountingEditor* editor = AddEditor();
  ShowForm();
  TScrivloEnviroment* environment = QZEditorStartup();
  EXPECT_EQ(doc::QZEnviroment(), environment);
  EXPECT_NE(environment->GetScreenReference(), nullptr);
  EXPECT_EQ(environment->GetScreenResolutionX(), 600);
  EXPECT_EQ(environment->GetPrinterReference(), environment->GetScreenReference());
  EXPECT_FALSE(environment->Readers().empty());  // the text formats are registered

  ASSERT_TRUE(editor->CheckHasBody());
  TParagraph* par = editor->Engine().GetDocument()->GetCursor().GetActivePar();
  // 12 pt Arial measures as on a 600 dpi reference: lines 112 units high, ascent 91.
  par->SetTextWithAttr(u"Some text", paint::ArialWord(*editor->Engine().GetDocument()->Props));
  // Both calls come before Run(): the paragraph is marked as changed and the editor is told, and
  // the measuring is done while the posted updates are handled.
  par->MarkChanged();
  editor->ContentChanged();
  Run();
  // "Some text" has nine characters, the space included, and each has its own metrics.
  ASSERT_EQ(par->CharMetrics.size(), 9u);
  EXPECT_GT(par->CharMetrics[0].Width, 0);
  // At 600 dpi, 12 pt are 100 units, so the line is a little higher than the font size.
  EXPECT_EQ(par->CharMetrics[0].Height, 112);
  EXPECT_EQ(par->CharMetrics[0].Ascent, 91);
  EXPECT_GT(editor->Engine().DesktopPageCount(), 0);
  EXPECT_GT(editor->ScrollBarInfo(1).Max, 0);
}

TEST_F(EditorControlTest, TheShownEditorPaintsItsPageOnTheDesktop) {
  AddEditor();
  ShowForm();
  // The first point is 3 pixels from the left edge, before the page begins, and the second is well
  // inside it. The mask keeps the three colour bytes and drops the top one.
  const pw::TColor desktop = form->BackBuffer().Pixel(3, 60) & 0xFFFFFF;
  const pw::TColor paper = form->BackBuffer().Pixel(150, 60) & 0xFFFFFF;
  EXPECT_EQ(paper, 0xFFFFFFu);
  EXPECT_NE(desktop, paper);
}

TEST_F(EditorControlTest, ALockedEnvironmentRefusesToBuildTheScreenReference) {
  TScrivloEnviroment environment(nullptr);
  environment.LockedDC = true;
  // The lock matters when the reference has to be built, and none exists yet in this new
  // environment.
  EXPECT_THROW(environment.GetScreenReference(), pw::Exception);
  environment.LockedDC = false;
  EXPECT_NE(environment.GetScreenReference(), nullptr);
  // The switch is global and not part of this environment, so it is set back at the end for the
  // tests that follow.
  doc::QZHighResolution() = true;
  EXPECT_EQ(TScrivloEnviroment::GetLayoutResolution(), 8 * QZGlobals().ScreenResolution);
  environment.LockedDC = true;  // a changed switch rebuilds the reference
  // A reference already exists, so the exception shows that the old one was not simply handed out
  // again.
  EXPECT_THROW(environment.GetScreenReference(), pw::Exception);
  doc::QZHighResolution() = false;
}

TEST_F(EditorControlTest, ASlaveShowsItsMastersDocumentUntilTheMasterGoes) {
  CountingEditor* master = AddEditor();
  CountingEditor* slave = AddEditor(150);
  ShowForm();
  // One call sets both ends of the link, and from then on the two editors share one document.
  slave->SetMasterEditor(master);
  EXPECT_EQ(slave->MasterEditor(), master);
  EXPECT_EQ(master->SlaveEditor(), slave);
  EXPECT_EQ(slave->GetDocument(), master->GetDocument());
  slave->SetMasterEditor(master);  // the same master: nothing happens
  EXPECT_EQ(master->SlaveEditor(), slave);

  delete master;
  EXPECT_EQ(slave->MasterEditor(), nullptr);
  // The shared document went with its master, so the slave has to come up with one of its own that
  // can be edited and laid out.
  doc::TQZRTFDataCollection* own = slave->GetDocument();
  EXPECT_NE(own, nullptr);
  EXPECT_TRUE(slave->CheckHasBody());
  slave->ContentChanged();
  Run();
}

TEST_F(EditorControlTest, ASlaveWithoutFocusRepaintsOnce800MsAfterTheLastChange) {
  CountingEditor* master = AddEditor();
  CountingEditor* slave = AddEditor(150);
  ShowForm();
  slave->SetMasterEditor(master);
  // The focus goes to the master because the delayed repaint is meant for a slave that does not
  // have it.
  master->SetFocus();
  ASSERT_TRUE(master->CheckHasBody());
  master->ContentChanged();
  Run();
  // Sharing the document is not enough: the slave's engine has no active block until the load
  // update reaches it.
  EXPECT_EQ(slave->Engine().GetActiveBlock(), nullptr);
  master->PostDelayedUpdate(QZUPD_LOADED);  // what a load posts: the slave follows
  Run();
  EXPECT_EQ(slave->Engine().GetActiveBlock(), master->Engine().GetActiveBlock());
  ASSERT_GT(slave->Engine().DesktopPageCount(), 0);
  // Forgets the repaints caused by the set-up, so the counts below start at zero.
  slave->Invalidations = 0;

  int code = 1000;
  master->EngineNotify(&master->Engine(), code, nullptr);
  EXPECT_TRUE(slave->RepaintTimerRunning());
  clock.Advance(500);
  Run();
  // The code is passed by reference, so it is set again instead of being trusted to have kept its
  // value.
  code = 1000;
  master->EngineNotify(&master->Engine(), code, nullptr);  // restarts the 800 ms
  // By now 1299 ms have passed since the first change but only 799 since the second, so a timer
  // that was not restarted would already have repainted.
  clock.Advance(799);
  Run();
  EXPECT_EQ(slave->Invalidations, 0);
  clock.Advance(1);
  Run();
  EXPECT_EQ(slave->Invalidations, 1);
  EXPECT_FALSE(slave->RepaintTimerRunning());
  clock.Advance(2000);
  Run();
  EXPECT_EQ(slave->Invalidations, 1);  // one shot
}

TEST_F(EditorControlTest, TheEditorThatGainsTheFocusBecomesCurrentUntilItIsFreed) {
  CountingEditor* first = AddEditor();
  CountingEditor* second = AddEditor(150);
  ShowForm();
  first->SetFocus();
  EXPECT_EQ(CurrentEditor(), first);
  second->SetFocus();
  EXPECT_EQ(CurrentEditor(), second);
  delete second;
  // Focus does not fall back to the first editor; the pointer is simply cleared.
  EXPECT_EQ(CurrentEditor(), nullptr);
}

TEST_F(EditorControlTest, SwitchingRepaintOnTimerOffKillsThePendingRepaint) {
  CountingEditor* editor = FocusedEditor();
  editor->StartRepaintTimer(QZUPD_REPAINTTIMER);
  EXPECT_TRUE(editor->RepaintTimerRunning());
  editor->SetRepaintOnTimer(false);
  EXPECT_FALSE(editor->RepaintTimerRunning());
  // 1000 ms is longer than the repaint delay, so a timer that was still running would show up as
  // an invalidation.
  clock.Advance(1000);
  Run();
  EXPECT_EQ(editor->Invalidations, 0);
}

TEST_F(EditorControlTest, AFreedEditorLeavesNoLinkNamingItAndIsNoLongerCurrent) {
  TQZEditBoxLinkCollection links(nullptr);
  std::vector<int> stages;
  links.OnNotify = [&](pw::TObject*, TQZCustomRtfEdit*, int stage) { stages.push_back(stage); };
  auto* editor = new TQZCustomRtfEdit(nullptr);
  TQZCustomRtfEdit keeper(nullptr);
  // Two of the three links name the same editor, with the other editor's link between them, so the
  // removal has to cope with matches that are not next to each other.
  links.Add()->SetEditBox(editor);
  links.Add()->SetEditBox(&keeper);
  links.Add()->SetEditBox(editor);
  // The editor lists the collection once although two of its links name it, so the stage below is
  // reported once, not twice.
  EXPECT_EQ(editor->EditBoxLinks.size(), 1u);
  editor->NotifyLoadSave(3);
  EXPECT_EQ(stages, std::vector<int>{3});
  // Set by hand because this editor has no window and cannot gain the focus.
  CurrentEditor() = editor;
  delete editor;
  EXPECT_EQ(CurrentEditor(), nullptr);
  ASSERT_EQ(links.Count(), 1);
  EXPECT_EQ(links.Item(0)->EditBox(), &keeper);
}

}  // namespace
}  // namespace qz::editor::testing
