/*
 * Exercises the editor's queue of delayed updates: a code is posted, the message loop is run, and
 * the outcome is read from events and counters. OnDelayedUpdate sees a code before its action and
 * may change it; AfterDelayedUpdate, like the fixture's list of dispatched codes, sees what is
 * left afterwards. Later tests enter one level higher, through EngineNotify, which turns engine
 * notifications into such codes or fires events directly. Creating, showing and focusing an editor
 * can dispatch codes too, so several tests run the loop and clear the list and counters before the
 * step they measure.
 */
#include <memory>
#include <string>
#include <vector>

#include "platform/core/exception.h"
#include "platform/ui/application.h"
#include "platform/ui/window_handle.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/text_obj.h"
#include "richtext/model/paragraph.h"
#include "richtext/editor/editor_control.h"
#include "richtext/paint/paint_engine.h"
#include "tests/richtext/editor/editor_fixture.h"

namespace qz::editor::testing {
namespace {

using DeferredUpdateTest = EditorTest;

// The first post marks the code as pending and the other four find that mark, so one message
// serves all five. Dispatch removes the mark, which allows the code to be posted again.
TEST_F(DeferredUpdateTest, ACodePostedFiveTimesIsDispatchedOnce) {
  CountingEditor* editor = FocusedEditor();
  int before = 0;
  editor->OnDelayedUpdate = [&](pw::TObject*, int& code, int) { before += code == QZUPD_REPAINT; };
  for (int i = 0; i < 5; ++i) editor->PostDelayedUpdate(QZUPD_REPAINT);
  EXPECT_TRUE(editor->IsUpdatePending(QZUPD_REPAINT));
  Run();
  EXPECT_EQ(before, 1);
  EXPECT_EQ(Dispatched(QZUPD_REPAINT), 1);
  EXPECT_EQ(editor->Invalidations, 1);
  EXPECT_FALSE(editor->IsUpdatePending(QZUPD_REPAINT));
}

// Each scroll code stands for one step, so merging two would lose a step. They leave no pending
// mark, which is why the query answers false while two are still queued.
TEST_F(DeferredUpdateTest, AutoScrollCodesAreNeverCoalesced) {
  CountingEditor* editor = FocusedEditor();
  editor->PostDelayedUpdate(QZUPD_SCROLLUP);
  editor->PostDelayedUpdate(QZUPD_SCROLLUP);
  EXPECT_FALSE(editor->IsUpdatePending(QZUPD_SCROLLUP));
  Run();
  EXPECT_EQ(Dispatched(QZUPD_SCROLLUP), 2);
}

// ContentChanged posts the first three codes of the table. The other four were not posted, and the
// query must accept such values, even -1, and answer false.
TEST_F(DeferredUpdateTest, PendingIsTrueOnlyForCoalescingCodesBetweenPostAndDispatch) {
  CountingEditor* editor = FocusedEditor();
  editor->ContentChanged();
  struct Case {
    int code;
    bool pending;
  };
  for (const Case c : {Case{QZUPD_REFORMAT, true}, Case{QZUPD_STATES, true}, Case{QZUPD_CARET, true},
                       Case{0, false}, Case{QZUPD_SCROLLUP, false}, Case{300, false}, Case{-1, false}})
    EXPECT_EQ(editor->IsUpdatePending(c.code), c.pending) << c.code;
  Run();
  EXPECT_FALSE(editor->IsUpdatePending(QZUPD_REFORMAT));
  // The reformat's own notifications follow the three.
  ASSERT_GE(dispatched.size(), 3u);
  // Dispatch keeps the order of posting, so the text is laid out before the states and the caret
  // that depend on it are updated.
  EXPECT_EQ(std::vector<int>(dispatched.begin(), dispatched.begin() + 3),
            (std::vector<int>{QZUPD_REFORMAT, QZUPD_STATES, QZUPD_CARET}));
}

// The lock is counted: two BeginUpdate calls need two EndUpdate calls, and the outer one posts the
// reformat, state and caret codes. Three rounds under the lock post the repaint and caret codes
// three times each, yet each is dispatched once because repeated posts merge.
TEST_F(DeferredUpdateTest, TheUpdateBracketLeadsToOneReformatOneStateAndOneCaretUpdate) {
  CountingEditor* editor = FocusedEditor();
  std::vector<int> seenBefore;
  editor->OnDelayedUpdate = [&](pw::TObject*, int& code, int) { seenBefore.push_back(code); };
  editor->BeginUpdate();
  editor->BeginUpdate();
  for (int i = 0; i < 3; ++i) {
    editor->ContentChanged();  // does nothing while locked
    editor->PostDelayedUpdate(QZUPD_REPAINT);
    editor->PostCaretUpdate();
  }
  editor->EndUpdate();  // the inner end closes nothing yet
  EXPECT_FALSE(editor->IsUpdatePending(QZUPD_STATES));
  Run();
  // Codes still reach both events while locked, but none acts.
  EXPECT_EQ(dispatched, (std::vector<int>{QZUPD_REPAINT, QZUPD_CARET}));
  EXPECT_EQ(seenBefore, dispatched);
  EXPECT_EQ(editor->Invalidations, 0);
  EXPECT_EQ(editor->CaretUpdates, 0);

  // Forgets the codes dispatched under the lock, so the counts below belong to the outer EndUpdate
  // alone.
  dispatched.clear();
  editor->EndUpdate();
  Run();
  EXPECT_EQ(editor->UpdateLockCount(), 0);
  EXPECT_EQ(Dispatched(QZUPD_REFORMAT), 1);
  EXPECT_EQ(Dispatched(QZUPD_STATES), 1);
  EXPECT_EQ(Dispatched(QZUPD_CARET), 1);
  EXPECT_EQ(editor->Reformats, 1);
  EXPECT_EQ(editor->CaretUpdates, 1);
  // The cleared flag proves that the reformat did its work and was not merely dispatched.
  EXPECT_FALSE(editor->Engine().GetDocument()->NeedReformat());
}

// The handler receives the code by reference. Setting it to 0 cancels the action, but the dispatch
// still completes, so the list records 0 instead of the repaint code.
TEST_F(DeferredUpdateTest, AHandlerThatClearsTheCodeSuppressesTheAction) {
  CountingEditor* editor = FocusedEditor();
  editor->OnDelayedUpdate = [](pw::TObject*, int& code, int) {
    if (code == QZUPD_REPAINT) code = 0;
  };
  editor->PostDelayedUpdate(QZUPD_REPAINT);
  Run();
  EXPECT_EQ(dispatched, std::vector<int>{0});
  EXPECT_EQ(editor->Invalidations, 0);
}

// A caret cannot be placed on text whose layout is out of date. The caret code therefore does
// nothing while a reformat is pending, and the update is made up for once the reformat has run.
TEST_F(DeferredUpdateTest, ACaretUpdateWaitsForAPendingReformat) {
  CountingEditor* editor = FocusedEditor();
  editor->Engine().GetDocument()->SetNeedReformat(true);
  editor->PostCaretUpdate();                   // dispatched first, while 1 is pending
  editor->PostDelayedUpdate(QZUPD_REFORMAT);
  editor->OnDelayedUpdate = [&](pw::TObject*, int& code, int) {
    if (code == QZUPD_CARET) {
      EXPECT_TRUE(editor->IsUpdatePending(QZUPD_REFORMAT));
    }
  };
  // Starts at -1 so that a caret code that never arrives differs from one that arrives without
  // acting. The final 0 with one caret update in total shows that the update came with the
  // reformat and not from a second caret code.
  int caretAfterCode6 = -1;
  editor->AfterDelayedUpdate = [&](pw::TObject*, int& code, int) {
    if (code == QZUPD_CARET) caretAfterCode6 = editor->CaretUpdates;
  };
  Run();
  EXPECT_EQ(caretAfterCode6, 0);
  EXPECT_EQ(editor->CaretUpdates, 1);
  EXPECT_EQ(editor->Reformats, 1);
  EXPECT_FALSE(editor->CaretUpdateDeferred);
}

TEST_F(DeferredUpdateTest, AnOffscreenEditorDropsEveryCode) {
  std::unique_ptr<TQZCustomRtfEdit> editor = TQZCustomRtfEdit::CreateOffscreen();
  EXPECT_TRUE(editor->DocumentInitialized());
  editor->SetParent(form.get());
  std::vector<int> seen;
  editor->AfterDelayedUpdate = [&](pw::TObject*, int& code, int) { seen.push_back(code); };
  editor->Engine().GetDocument()->SetNeedReformat(true);
  editor->PostDelayedUpdate(QZUPD_REFORMAT);  // dispatched at once, without acting
  editor->ContentChanged();
  EXPECT_FALSE(editor->IsUpdatePending(QZUPD_REFORMAT));
  EXPECT_TRUE(editor->Engine().GetDocument()->NeedReformat());
  // Discards the code that was passed through at once, so the empty list after Run shows that
  // nothing had been left in the queue.
  seen.clear();
  Run();
  EXPECT_TRUE(seen.empty());
  // The unique_ptr owns this editor, so it is taken off the form before it is destroyed here.
  editor->SetParent(nullptr);
}

TEST_F(DeferredUpdateTest, NotificationsBecomeTheirUpdateCodes) {
  CountingEditor* editor = FocusedEditor();
  struct Case {
    int notification;
    std::vector<int> posted;
    // Whether EngineNotify sets the notification, passed by reference, to 0.
    bool cleared;
  };
  const std::vector<Case> cases = {
      {1000, {QZUPD_REPAINT}, true},        {1006, {QZUPD_REFORMAT}, true},
      {1007, {QZUPD_CARET, QZUPD_STATES}, false},
      {1008, {QZUPD_SELECTION}, false},     {1017, {QZUPD_FOCUS}, false},
      {1022, {QZUPD_REFORMAT}, true},       {1023, {QZUPD_PAGESARRANGED}, false},
      {1025, {QZUPD_CARETPOS, QZUPD_STATES}, false},
      {1026, {QZUPD_SCROLLED}, false},      {1027, {QZUPD_RULERS}, false},
      {1028, {QZUPD_RULERPOS}, false},      {1032, {QZUPD_PARTIAL}, true},
      {1033, {QZUPD_CHECKBODY}, false},     {1034, {QZUPD_UNDOSTATE}, false},
      {1039, {QZUPD_SELECTIONSTATE}, false}, {1099, {}, false},
  };
  for (const Case& c : cases) {
    dispatched.clear();
    int code = c.notification;
    editor->EngineNotify(&editor->Engine(), code, nullptr);
    // Has to be checked before Run, because dispatch removes the pending mark.
    for (const int posted : c.posted) EXPECT_TRUE(editor->IsUpdatePending(posted)) << c.notification;
    EXPECT_EQ(code == 0, c.cleared) << c.notification;
    Run();
    // At least one, not exactly one, since an action may itself cause further codes. An unknown
    // notification such as 1099 must cause none.
    for (const int posted : c.posted) EXPECT_GE(Dispatched(posted), 1) << c.notification;
    if (c.posted.empty()) {
      EXPECT_TRUE(dispatched.empty()) << c.notification;
    }
  }
}

// The editor is shown but not given the focus. The same notifications post codes in the focused
// editor of the previous test, so the focus makes the difference; 1008 is tried with
// AllowMultiView set.
TEST_F(DeferredUpdateTest, CaretNotificationsOfAnEditorWithoutFocusPostNothing) {
  CountingEditor* editor = AddEditor();
  ShowForm();
  dispatched.clear();
  for (int notification : {1007, 1025, 1026}) {
    int code = notification;
    editor->EngineNotify(&editor->Engine(), code, nullptr);
  }
  editor->AllowMultiView = true;
  int code = 1008;
  editor->EngineNotify(&editor->Engine(), code, nullptr);
  Run();
  EXPECT_TRUE(dispatched.empty());
}

// Notification 1040 raises when the text is read-only, except in the thumbnail layout, where it
// passes.
TEST_F(DeferredUpdateTest, AnEditThatStartsOnALockedTextRaises) {
  struct Case {
    bool readonly;
    paint::TQZLayoutMode layout;
    bool raises;
  };
  CountingEditor* editor = FocusedEditor();
  int changes = 0;
  editor->OnChange = [&](pw::TObject*) { ++changes; };
  for (const Case c : {Case{false, paint::qzlayFullLayout, false}, Case{true, paint::qzlayFullLayout, true},
                       Case{true, paint::qzThumbNailView, false}}) {
    editor->SetReadonly(c.readonly);
    editor->Engine().LayoutMode = c.layout;
    int code = 1040;
    if (c.raises) {
      try {
        editor->EngineNotify(&editor->Engine(), code, nullptr);
        ADD_FAILURE() << "no exception";
      } catch (const pw::Exception& e) {
        EXPECT_STREQ(e.what(), kQZTextLocked);
      }
    } else {
      EXPECT_NO_THROW(editor->EngineNotify(&editor->Engine(), code, nullptr));
    }
  }
  // The single change counted here also shows that none of the 1040 notifications above fired
  // OnChange.
  int code = 1041;
  editor->EngineNotify(&editor->Engine(), code, nullptr);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(editor->GetModified());
}

// A desktop wider than the window by 120 pixels, scrolled right in steps of 50.
TEST_F(DeferredUpdateTest, AutoScrollRepeatsUntilTheViewStopsMoving) {
  CountingEditor* editor = FocusedEditor();
  // The scroll range is the desktop width less the window width, here 120, so the third step is
  // cut from 150 to 120.
  editor->Engine().DesktopWidth = editor->Engine().WindowWidth + 120;
  editor->AutoScrollStep = 50;
  editor->AutoScrollRepeat = true;
  editor->PostDelayedUpdate(QZUPD_SCROLLRIGHT);
  Run();
  EXPECT_EQ(editor->Engine().HorzScrollPos, 120);
  // 50, 100 and 120 each post the next step; the fourth finds the end and ends the chain.
  EXPECT_EQ(Dispatched(QZUPD_SCROLLRIGHT), 4);
}

// The step lets other messages through, so the killer window can delete the editor in the middle
// of it. After that the step must not touch the editor, fire its after event or post a next step,
// hence the empty list.
TEST_F(DeferredUpdateTest, AnEditorFreedDuringAnAutoScrollStepEndsTheStep) {
  CountingEditor* editor = FocusedEditor();
  editor->Engine().DesktopWidth = editor->Engine().WindowWidth + 500;
  editor->AutoScrollStep = 50;
  editor->AutoScrollRepeat = true;
  const pw::HWND killer = pw::AllocateHWnd([&](pw::TMessage&) { delete editor; });
  editor->PostDelayedUpdate(QZUPD_SCROLLRIGHT);
  pw::Application().PostMessage(killer, pw::WM_USER);
  Run();
  EXPECT_TRUE(dispatched.empty());
  // The deleted editor has removed itself from the form, which would otherwise hold a dangling
  // pointer.
  EXPECT_EQ(form->ComponentCount(), 0);
  pw::DeallocateHWnd(killer);
}

}  // namespace
}  // namespace qz::editor::testing

namespace qz::editor::testing {
namespace {

// Load, block, clear and new-block events fire inside EngineNotify, while selection and undo
// events wait for their codes. That is why "new shown" comes before "selection" although 1031 is
// sent last. The two 1008 merge into one selection event and 1039 adds the other; the two 1034
// merge into one undo event.
TEST_F(DeferredUpdateTest, NotificationsThatFireEventsFireThemOnce) {
  CountingEditor* editor = FocusedEditor();
  std::vector<std::string> events;
  editor->AfterLoadText = [&](pw::TObject*) { events.push_back("loaded"); };
  editor->OnWorkOnTextChanged = [&](pw::TObject*) { events.push_back("block"); };
  editor->OnNewRTFDataBlock = [&](pw::TObject*, qz::TQZRTFDataBlock* block) {
    events.push_back(block == editor->Engine().GetActiveBlock() ? "new shown" : "new other");
  };
  editor->OnClear = [&](pw::TObject*) { events.push_back("clear"); };
  editor->OnChangeSelection = [&](pw::TObject*) { events.push_back("selection"); };
  editor->OnUndoStateChanged = [&](pw::TObject*) { events.push_back("undo"); };
  ASSERT_TRUE(editor->CheckHasBody());
  Run();
  events.clear();
  dispatched.clear();
  for (int notification : {1030, 1020, 1014, 1008, 1008, 1039, 1034, 1034}) {
    int code = notification;
    editor->EngineNotify(&editor->Engine(), code, nullptr);
  }
  int code = 1031;
  editor->EngineNotify(&editor->Engine(), code, editor->Engine().GetActiveBlock());
  Run();
  EXPECT_EQ(events, (std::vector<std::string>{"loaded", "block", "clear", "new shown", "selection", "selection",
                                              "undo"}));
  EXPECT_EQ(Dispatched(QZUPD_REFORMATALL), 1);
  EXPECT_EQ(Dispatched(QZUPD_LOADED), 1);

  // While a clipboard operation loads, the text is not reformatted as a whole.
  dispatched.clear();
  editor->ClipboardOperation = true;
  // Set again because the earlier call received the variable by reference and may have changed it.
  code = 1030;
  editor->EngineNotify(&editor->Engine(), code, nullptr);
  Run();
  EXPECT_EQ(Dispatched(QZUPD_REFORMATALL), 0);
  EXPECT_EQ(Dispatched(QZUPD_LOADED), 1);
}

TEST_F(DeferredUpdateTest, ASelectionChangeDropsTheFrameOfAnObjectNoLongerSelected) {
  CountingEditor* editor = FocusedEditor();
  ASSERT_TRUE(editor->CheckHasBody());
  qz::TQZTextObj* picked = reinterpret_cast<qz::TQZTextObj*>(editor);  // a token, never used as an object
  editor->DrawFrame().Object = picked;
  editor->DrawFrame().SetActive(true);
  editor->MouseTextObj = picked;
  int code = 1008;
  editor->EngineNotify(&editor->Engine(), code, nullptr);
  // Checked without Run: the frame and the mouse pointer are dropped within the notification
  // itself, not by the queued code.
  EXPECT_FALSE(editor->DrawFrame().Active());
  EXPECT_EQ(editor->DrawFrame().Object, nullptr);
  EXPECT_EQ(editor->MouseTextObj, nullptr);
}

// Deleting an object must clear the editor's pointers to it at once, as there is no Run before the
// checks. MouseTextObj refers to the other object and has to survive.
TEST_F(DeferredUpdateTest, AFreedSelectedObjectIsForgottenByTheFrameAndTheMouseHandling) {
  CountingEditor* editor = FocusedEditor();
  ASSERT_TRUE(editor->CheckHasBody());
  TParagraph* par = editor->Engine().GetDocument()->GetCursor().GetActivePar();
  par->SetTextWithAttr(u"ab", 0);
  auto* kept = new doc::TQZTextObj();
  auto* freed = new doc::TQZTextObj();
  par->InsertObject(1, kept, 1, 0);
  par->InsertObject(1, freed, 1, 0);
  freed->Mode |= doc::kQZObjModeSelected;
  editor->DrawFrame().Object = freed;
  editor->DrawFrame().SetActive(true);
  editor->MouseTextObj = kept;
  delete freed;
  EXPECT_EQ(editor->DrawFrame().Object, nullptr);
  EXPECT_FALSE(editor->DrawFrame().Active());
  EXPECT_EQ(editor->MouseTextObj, kept);
}

// With no full reformat due, the partial one runs and posts a caret update. With one due it is
// skipped, and the full reformat takes its place only when the text width is limited.
TEST_F(DeferredUpdateTest, APartialReformatRunsOnlyWhenNoFullOneIsDue) {
  struct Case {
    bool needsFull;
    std::uint8_t editBoxModes;
    int reformats;   // full reformats
    int caretPosts;  // the partial one puts the caret in place afterwards
  };
  for (const Case c : {Case{false, 0, 0, 1}, Case{true, 0, 0, 0}, Case{true, paint::qzemLimitTextWidth, 1, 0}}) {
    CountingEditor* editor = FocusedEditor();
    ASSERT_TRUE(editor->CheckHasBody());
    Run();
    dispatched.clear();
    editor->Reformats = 0;
    doc::TQZRTFDataCollection* document = editor->Engine().GetDocument();
    document->PartialReformatFirst = document->PartialReformatLast = -1;
    document->SetNeedReformat(c.needsFull);
    editor->Engine().EditBoxModes = c.editBoxModes;
    int code = 1032;
    editor->EngineNotify(&editor->Engine(), code, nullptr);
    Run();
    EXPECT_EQ(Dispatched(QZUPD_PARTIAL), 1);
    EXPECT_EQ(editor->Reformats, c.reformats) << c.needsFull << int(c.editBoxModes);
    EXPECT_EQ(Dispatched(QZUPD_CARET), c.caretPosts) << c.needsFull << int(c.editBoxModes);
    delete editor;
  }
}

// The text changes with each call, but the layout waits for the loop, so the three calls share one
// reformat. The five metrics are 2 + 1 + 2 characters.
TEST_F(DeferredUpdateTest, TypingSeveralTimesInOneTurnCostsOneReformat) {
  CountingEditor* editor = FocusedEditor();
  editor->SetCPPosition(0);
  Run();
  editor->Reformats = editor->CaretUpdates = 0;
  dispatched.clear();
  editor->InputText("ab");
  editor->InputText("c");
  editor->InputWideText(u"de");
  Run();
  EXPECT_EQ(editor->Reformats, 1);
  EXPECT_EQ(Dispatched(QZUPD_REFORMAT), 1);
  EXPECT_EQ(Dispatched(QZUPD_CARET), 1);
  TParagraph* par = editor->Engine().GetDocument()->GetCursor().GetActivePar();
  ASSERT_NE(par, nullptr);
  EXPECT_EQ(par->CharMetrics.size(), 5u);  // measured after the last change
}

TEST_F(DeferredUpdateTest, TheFocusCodeTakesTheFocusUnlessTheHandlerAborts) {
  CountingEditor* first = AddEditor();
  CountingEditor* second = AddEditor(150);
  ShowForm();
  first->SetFocus();
  bool abort = true;
  second->BeforeEditBoxNeedFocus = [&](pw::TObject*, bool& value) { value = abort; };
  // The aborted round comes first, because once the second editor has the focus a refusal could no
  // longer be seen.
  for (const bool aborted : {true, false}) {
    abort = aborted;
    int code = 1017;
    second->EngineNotify(&second->Engine(), code, nullptr);
    Run();
    EXPECT_EQ(second->Focused(), !aborted);
  }
}

// Setting the flag to the value it already has posts nothing. The Run between the two changes
// delivers 1 before 0 is posted.
TEST_F(DeferredUpdateTest, TheModifiedFlagPostsItsNewValueWhenItChanges) {
  CountingEditor* editor = FocusedEditor();
  std::vector<int> params;
  editor->AfterDelayedUpdate = [&](pw::TObject*, int& code, int param) {
    if (code == QZUPD_MODIFIED) params.push_back(param);
  };
  editor->SetModified(true);
  editor->SetModified(true);
  Run();
  editor->SetModified(false);
  Run();
  EXPECT_EQ(params, (std::vector<int>{1, 0}));
}

// Painting happens inside the call, so the count is read without Run. A view state lock and an
// open update bracket each suppress it, and the count stays at 1.
TEST_F(DeferredUpdateTest, ReformatAndPaintPaintsAtOnceUnlessLocked) {
  CountingEditor* editor = FocusedEditor();
  ASSERT_TRUE(editor->CheckHasBody());
  Run();
  int paints = 0;
  editor->OnPaint = [&](pw::TObject*, pw::TCanvas* canvas) {
    ++paints;
    EXPECT_NE(canvas, nullptr);
  };
  editor->ReformatAndPaint();
  EXPECT_EQ(paints, 1);
  EXPECT_GT(editor->Engine().DesktopPageCount(), 0);
  editor->ViewStateLock = 1;
  editor->ReformatAndPaint();
  EXPECT_EQ(paints, 1);
  editor->ViewStateLock = 0;
  editor->BeginUpdate();
  editor->ReformatAndPaint();
  EXPECT_EQ(paints, 1);
  editor->EndUpdate();
}

}  // namespace
}  // namespace qz::editor::testing
