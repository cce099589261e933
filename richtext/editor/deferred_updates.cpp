// Deferred updates: update codes posted to the editor's own window and dispatched in a later
// turn of the message loop, the engine's notifications turned into codes, the editor's one
// window timer and the update bracket.
#include <memory>

#include "platform/core/exception.h"
#include "platform/ui/application.h"
#include "platform/ui/scroll_bar.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/text_obj.h"
#include "richtext/editor/editor_control.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/font_stack.h"
#include "richtext/paint/paint_engine.h"

namespace qz::editor {

namespace {

// The event id of the editor's window timer; the platform returns it as the timer's id, which
// must not be 0 (0 means "no timer").
constexpr std::uintptr_t kRepaintTimerEvent = 1;

// Codes from 1 to kQZLastCoalescingCode own a slot in postedUpdates_. Test a code here before it
// is used as an index; 0, negative and higher codes have no slot and are posted once per request.
bool IsCoalescing(int code) { return code >= 1 && code <= kQZLastCoalescingCode; }

}  // namespace

// The first message parameter carries the code in its low 32 bits and the window's
// generation above them: a message posted to a window that was destroyed since is lost with
// it, as on a system where the new window has a new handle.
void TQZCustomRtfEdit::PostDelayedUpdate(int code, int param) {
  // The layout inside FullReformat can itself notify that a reformat is wanted. Posting that would
  // queue another pass behind the running one, so both layout codes are dropped while the flag is
  // up.
  if (inFullReformat_ && (code == QZUPD_REFORMAT || code == QZUPD_PARTIAL)) return;
  // In this mode nothing is queued. DelayedUpdate then skips its own switch, so the request
  // reaches only the two events.
  if (synchronousUpdates_) {
    DelayedUpdate(code, param);
    return;
  }
  // Without a window the request is dropped, not kept. The test stands before the flag is raised,
  // otherwise a flag with no message behind it would block that code.
  if (!HandleAllocated()) return;
  if (IsCoalescing(code)) {
    // One message per code is in the queue at a time, and the param of the first request is the
    // one that arrives. Three ContentChanged calls in one turn post a single QZUPD_REFORMAT.
    if (postedUpdates_[code] != 0) return;
    postedUpdates_[code] = 1;
  }
  // The cast to 32 bits comes first so that a negative code cannot spread its sign into the
  // generation. Code 5 in generation 2 becomes 0x0000000200000005, which WMDelayedUpdate splits
  // again.
  const auto word = static_cast<pw::WPARAM>(static_cast<std::uint32_t>(code)) |
                    (static_cast<pw::WPARAM>(windowGeneration_) << 32);
  pw::Application().PostMessage(Handle(), WM_QZDELAYEDUPDATE, word, static_cast<pw::LPARAM>(param));
}

void TQZCustomRtfEdit::PostCaretUpdate() { PostDelayedUpdate(QZUPD_CARET); }

// Marks the layout as outdated and queues the follow-up work. Inside an update bracket it does
// nothing, because EndUpdate calls it once the count is back to 0. The reformat is posted ahead of
// the caret update, which needs the new layout and defers itself while a reformat is still
// pending.
void TQZCustomRtfEdit::ContentChanged() {
  if (updateLockCount_ > 0 || ViewStateLock > 0) return;
  engine_->GetDocument()->SetNeedReformat(true);
  PostDelayedUpdate(QZUPD_REFORMAT);
  PostDelayedUpdate(QZUPD_STATES);
  PostDelayedUpdate(QZUPD_CARET);
  Invalidate();
}

// Answers false for a code without a slot even when such a message is queued; the range test also
// protects the array access.
bool TQZCustomRtfEdit::IsUpdatePending(int code) const { return IsCoalescing(code) && postedUpdates_[code] != 0; }

// Resets the flags only; messages already queued stay there. A flag left up after its message was
// lost would make PostDelayedUpdate refuse that code from then on.
void TQZCustomRtfEdit::ClearPostedUpdates() {
  for (std::uint8_t& flag : postedUpdates_) flag = 0;
}

void TQZCustomRtfEdit::WndProc(pw::TMessage& message) {
  switch (message.Msg) {
    case WM_QZDELAYEDUPDATE:
      WMDelayedUpdate(message);
      break;
    case pw::WM_TIMER:
      // The repeat of a held scroll-bar arrow belongs to the bar.
      if (message.WParam == pw::TWindowScrollBars::kRepeatTimer)
        fmt::TQZCustomRTFControl::WndProc(message);
      else
        WMTimer(message);
      break;
    default:
      // A true answer from ViewMessage ends the handling; the base class sees only what it
      // declined.
      if (!ViewMessage(message)) fmt::TQZCustomRTFControl::WndProc(message);
      break;
  }
}

void TQZCustomRtfEdit::WMDelayedUpdate(pw::TMessage& message) {
  if (IsDestroying() || destroying_ || !HandleAllocated()) return;
  // A message from an earlier window is dropped before any flag is touched, since the flag may by
  // now stand for a message posted to the new window.
  if ((message.WParam >> 32) != windowGeneration_) return;
  int code = static_cast<int>(static_cast<std::uint32_t>(message.WParam & 0xFFFFFFFFu));
  const int param = static_cast<int>(message.LParam);
  // Auto-scroll codes do their step before the events are told. False means that the editor went,
  // or began to go, while other messages ran, so no member may be used after it.
  if (code >= QZUPD_SCROLLUP && code <= QZUPD_SCROLLRIGHT && !AutoScrollStepFor(code)) return;
  // The flag falls before the work starts, so a request made during the work gets a message of its
  // own. It also lets the handlers' IsUpdatePending tests see only messages still to come.
  if (IsCoalescing(code)) postedUpdates_[code] = 0;
  DelayedUpdate(code, param);
}

void TQZCustomRtfEdit::DelayedUpdate(int& code, int param) {
  if (OnDelayedUpdate) OnDelayedUpdate(this, code, param);
  // Inside a bracket the message is used up without its work, though both events still fire.
  // Nothing is requeued here: EndUpdate posts the reformat, state and caret updates afresh.
  if (!synchronousUpdates_ && updateLockCount_ <= 0) {
    switch (code) {
      case QZUPD_REFORMAT:
        FullReformat();
        break;
      case QZUPD_ARRANGE:
        if (inResize_) break;
        KillRepaintTimer();
        engine_->CalcPagePositions();
        UpdateScrollBar(0);
        UpdateScrollBar(1);
        Invalidate();
        break;
      case QZUPD_REPAINT:
        KillRepaintTimer();
        engine_->BufferValid = false;
        Invalidate();
        break;
      case QZUPD_STATES:
        UpdateCommandStates();
        UpdateAttributeStates();
        break;
      case QZUPD_SELECTION:
        KillRepaintTimer();
        UpdateEditState();
        engine_->BufferValid = false;
        Invalidate();
        UpdateAttributeStates();
        DoChangeSelection();
        break;
      case QZUPD_CARET:
        // Until the pending reformat has run, the cursor's place comes from the old layout. The
        // flag hands the job to FullReformat, which scrolls and places the caret afterwards.
        if (IsUpdatePending(QZUPD_REFORMAT)) {
          CaretUpdateDeferred = true;
          break;
        }
        KillRepaintTimer();
        engine_->ScrollToCursor();
        if (Focused()) {
          CaretToPlace(false);
          TParagraph* par = engine_->GetDocument()->GetCursor().GetActivePar();
          // Caret moves within one paragraph leave the command states alone; they are refreshed
          // only when the paragraph pointer differs from the last one seen.
          if (par != LastCaretParagraph) {
            LastCaretParagraph = par;
            UpdateCommandStates();
          }
        }
        break;
      case QZUPD_UNDOSTATE:
        DoUndoStateChanged();
        break;
      case QZUPD_FOCUS: {
        bool abort = false;
        if (BeforeEditBoxNeedFocus) BeforeEditBoxNeedFocus(this, abort);
        if (!abort && Visible() && Enabled()) SetFocus();
        break;
      }
      case QZUPD_CARETPOS:
        // Like QZUPD_CARET this waits for a pending reformat, but otherwise it places the caret
        // without scrolling the view.
        if (IsUpdatePending(QZUPD_REFORMAT))
          CaretUpdateDeferred = true;
        else
          CaretToPlace(false);
        break;
      case QZUPD_LOADED:
        RefreshSlave();
        break;
      case QZUPD_PARTIAL:
        if (engine_->EditBoxModes != 0) {
          FullReformat();
          break;
        }
        KillRepaintTimer();
        // When a full reformat is already due it will cover these pages too, so the partial pass
        // is left out.
        if (doc::TQZRTFDataCollection* document = engine_->GetDocument(); !document->NeedReformat()) {
          // The pages typing marked (-1, -1: the whole block).
          engine_->BeginTypedRelayout();
          if (qz::TQZRTFDataBlock* block = engine_->GetActiveBlock())
            block->Reformat(document->PartialReformatFirst, document->PartialReformatLast);
          // Arranging follows the block's reformat and also runs when no block is active; page
          // positions are calculated from the arranged pages.
          engine_->ArrangePages();
          engine_->CalcPagePositions();
          if (Focused()) PostCaretUpdate();
          if (!engine_->EndTypedRelayout()) Invalidate();
        }
        break;
      case QZUPD_CHECKBODY:
        KillRepaintTimer();
        CheckHasBody();
        break;
      case QZUPD_SCROLLBARS:
        KillRepaintTimer();
        UpdateScrollBar(0);
        UpdateScrollBar(1);
        break;
      case QZUPD_RESIZE:
        Resize();
        break;
      // The light form of QZUPD_SELECTION: edit state and the selection event, with no repaint and
      // no attribute states.
      case QZUPD_SELECTIONSTATE:
        KillRepaintTimer();
        UpdateEditState();
        DoChangeSelection();
        break;
      case QZUPD_REFORMATALL:
        ReformatAll(false, true);
        break;
      default:
        break;  // codes that only reach the events
    }
  }
  if (AfterDelayedUpdate) AfterDelayedUpdate(this, code, param);
}

// Lays the document out only if it is marked as needing it, then makes up for a caret update put
// off in the meantime. Calling it with no mark set costs only that caret step.
void TQZCustomRtfEdit::FullReformat() {
  KillRepaintTimer();
  doc::TQZRTFDataCollection* document = engine_->GetDocument();
  if (document->NeedReformat()) {
    paint::FlagGuard guard(inFullReformat_);
    // Lowered before the layout rather than after it, so that a need raised while Reformat runs
    // stays recorded.
    document->SetNeedReformat(false);
    engine_->Reformat(false, false);
    AutoSizeEditBox();
    UpdateScrollBar(1);
    UpdateScrollBar(0);
  }
  // Without focus the flag stays up, and the caret is placed by a later call made while the editor
  // has focus.
  if (CaretUpdateDeferred && Focused()) {
    engine_->ScrollToCursor();
    CaretUpdateDeferred = false;
    CaretToPlace(false);
  }
}

// The caret goes to the cursor's place (scrolled there first when asked) and the host hears
// that it moved.
void TQZCustomRtfEdit::CaretToPlace(bool scroll) {
  if (scroll) engine_->ScrollToCursor();
  caret_->UpdatePosition();
  CursorMoved();
}

// ---------------------------------------------------------------- auto-scrolling

bool TQZCustomRtfEdit::AutoScrollStepFor(int code) {
  // Performs one auto-scroll step for a scroll code. The chain keeps itself going: each step that
  // moved the view lets other messages run and then posts its own code again.
  doc::TQZRTFDataCursor& cursor = engine_->GetDocument()->GetCursor();
  // Moves the selection's end to a window row, or one line on when no text lies there.
  const auto extendTo = [&](int y, bool up) {
    if (MiddleButtonScrolling) {
      cursor.SetSelectMode(false);
    } else if (cursor.SelectMode) {
      // The test point keeps the X of the mouse press and takes a row near the window's edge.
      // Where no text is hit, moving one line still lets the selection grow.
      if (!engine_->MoveCaretToWindowPoint(MouseDownPoint.X, y, true)) {
        if (up)
          cursor.MoveUp();
        else
          cursor.MoveDown();
      }
    }
  };
  // Sets a scroll position; true when it moved in the wanted direction.
  const auto scrollTo = [&](bool vertical, std::int32_t target, bool forward) {
    const std::int32_t before = vertical ? engine_->VertScrollPos : engine_->HorzScrollPos;
    if (vertical)
      engine_->SetVertScrollPos(target);
    else
      engine_->SetHorzScrollPos(target);
    // The position is read back because the engine may not accept the target. If it stays at 0
    // when -10 is asked for, nothing moved and the caller ends the scrolling.
    const std::int32_t after = vertical ? engine_->VertScrollPos : engine_->HorzScrollPos;
    if (after != before) {
      engine_->BufferValid = false;
      Invalidate();
    }
    return forward ? after > before : after < before;
  };
  // Lets other messages run; false when the editor went meanwhile. Otherwise the step posts
  // itself again while the mouse handling wants more.
  const auto runMessagesAndRepeat = [&]() {
    // The copied pointer outlives the editor, so the flag can be read after the messages ran. It
    // must be tested before destroying_, which is a member and gone with the object.
    const std::shared_ptr<bool> alive = alive_;
    ProcessMessagesGuarded();
    if (!*alive || destroying_) return false;
    // Read after the messages have run, so a change they made to AutoScrollRepeat decides whether
    // another step follows.
    if (AutoScrollRepeat) PostDelayedUpdate(code);
    return true;
  };

  switch (code) {
    case QZUPD_SCROLLUP:
      // Row 4 has four rows above it, and ClientHeight() - 5 has four below: in a height of 300
      // that is row 295. Upwards the selection is extended before the scroll, downwards after it.
      extendTo(4, true);
      if (AutoScrollStep != 0) {
        if (scrollTo(true, engine_->VertScrollPos - AutoScrollStep, false)) return runMessagesAndRepeat();
        AutoScrollStep = 0;
      }
      return true;
    case QZUPD_SCROLLDOWN:
      if (AutoScrollStep != 0) {
        if (scrollTo(true, engine_->VertScrollPos + AutoScrollStep, true)) {
          extendTo(ClientHeight() - 5, false);
          return runMessagesAndRepeat();
        }
        AutoScrollStep = 0;
      }
      return true;
    case QZUPD_SCROLLLEFT:
      // Sideways steps do not extend the selection, and a step that moves nothing simply posts no
      // successor.
      if (scrollTo(false, engine_->HorzScrollPos - AutoScrollStep, false)) return runMessagesAndRepeat();
      return true;
    case QZUPD_SCROLLRIGHT:
      if (scrollTo(false, engine_->HorzScrollPos + AutoScrollStep, true)) return runMessagesAndRepeat();
      return true;
    default:
      return true;
  }
}

// Dispatching messages may destroy the editor. The counter is therefore lowered only while the
// shared flag still says alive, on the normal path and on the way out of an exception.
void TQZCustomRtfEdit::ProcessMessagesGuarded() {
  if (destroying_) return;
  ++processMessagesDepth_;
  const std::shared_ptr<bool> alive = alive_;
  try {
    pw::Application().ProcessMessages();
  } catch (...) {
    if (*alive) --processMessagesDepth_;
    throw;
  }
  if (*alive) --processMessagesDepth_;
}

// ---------------------------------------------------------------- engine notifications

void TQZCustomRtfEdit::CheckDragFrame() {
  qz::TQZTextObj* selected = engine_->GetDocument()->GetCursor().GetSelectedTextObj();
  if (selected == drawFrame_->Object) return;
  // The frame is switched off while it still holds the old object, and only then given the new
  // one.
  drawFrame_->SetActive(false);
  MouseTextObj = selected;
  drawFrame_->Object = selected;
}

void TQZCustomRtfEdit::RepaintSlave() {
  TQZCustomRtfEdit* slave = slaveEditor_;
  if (slave->engine_->DesktopPageCount() == 0) {
    slave->Invalidate();
  } else if (!slave->Focused() || (slave->engine_->EditOptionsEx & qzDisableCaret) != 0) {
    // Each further change restarts the slave's timer, so a run of quick changes in the master ends
    // in one repaint after a pause.
    slave->StartRepaintTimer(QZUPD_REPAINTTIMER);
  } else {
    slave->Invalidate();
  }
}

void TQZCustomRtfEdit::RefreshSlave() {
  TQZCustomRtfEdit* slave = slaveEditor_;
  // The link must hold in both directions: a slave that meanwhile belongs to another master is
  // left alone.
  if (slave == nullptr || slave->masterEditor_ != this || slave->destroying_) return;
  try {
    KillRepaintTimer();
    slave->KillRepaintTimer();
    paint::TQZRTFEnginePaint& engine = *slave->engine_;
    if (engine.HasDocument()) {
      doc::TQZRTFDataCollection* document = engine.GetDocument();
      qz::TQZRTFDataBlock* shown = engine.GetActiveBlock();
      // The slave's block is replaced by the document's body when it has none, when the document
      // no longer contains it, or when it is not a body.
      if (shown == nullptr || !document->ContainsBlock(shown) || shown->Kind != doc::qzIsBody)
        engine.SetActiveBlock(document->FindBlock(doc::qzIsBody, doc::qzraOnAllPages, "*", 0));
    }
    engine.ArrangePages();
    engine.CalcPagePositions();
    slave->UpdateScrollBar(1);
    slave->UpdateScrollBar(0);
    slave->Resize();
  } catch (...) {
    // A slave that cannot follow keeps what it shows.
  }
}

// Turns engine notifications into update codes, mostly posted so that the work runs after the
// engine has returned. The code is passed by reference, and some cases set it to 0 to tell the
// caller so.
void TQZCustomRtfEdit::EngineNotify(fmt::TQZRTFEngineBasis*, int& code, qz::TQZRTFDataBlock* argument) {
  if (destroying_) return;
  if ((code == doc::qznRepaint || code == doc::qznSelectionChanged) && slaveEditor_ != nullptr &&
      !slaveEditor_->destroying_)
    RepaintSlave();
  // Without focus, a selection shown in several views is the focused view's business.
  const bool otherViewsSelection = !Focused() && AllowMultiView;
  // Marked text belongs to the text it was set on.
  if (code == doc::qznTextChanged || code == doc::qznClearing || code == doc::qznBodyReplaced ||
      code == doc::qznTextLoaded || code == doc::qznSelectionDeleted)
    ClearTextHighlights();
  switch (code) {
    case 1000:
      PostDelayedUpdate(QZUPD_REPAINT);
      code = 0;
      break;
    case 1004:
      UpdateScrollBar(0);
      break;
    case 1005:
      UpdateScrollBar(1);
      break;
    case 1006:
    case 1022:
      // The mark has to be set as well as the message posted, because FullReformat lays nothing
      // out without it.
      engine_->GetDocument()->SetNeedReformat(true);
      PostDelayedUpdate(QZUPD_REFORMAT);
      code = 0;
      break;
    case 1007:
      // The posted caret update scrolls to the cursor even without focus, so this test keeps an
      // unfocused view from jumping.
      if (Focused()) {
        PostDelayedUpdate(QZUPD_CARET);
        PostDelayedUpdate(QZUPD_STATES);
      }
      break;
    case 1008:
      if (otherViewsSelection) break;
      CheckDragFrame();
      PostDelayedUpdate(QZUPD_SELECTION);
      break;
    case 1014:
      // After clearing, an assigned font is written into the default and the writing attributes
      // again, as far as each exists.
      if (FontAssigned) {
        doc::TQZRTFDataCollection* document = engine_->GetDocument();
        if (document->DefaultAttr != nullptr) font_->AssignTo(*document->DefaultAttr);
        if (document->WritingAttr != nullptr) font_->AssignTo(*document->WritingAttr);
      }
      if (OnClear) OnClear(this);
      break;
    case 1016: {
      // Nothing may keep pointing at the object that goes.
      auto* freed = static_cast<qz::TQZTextObj*>(static_cast<doc::TQZTextObj*>(engine_->NotifyObject));
      if (freed == nullptr) break;
      if (MouseTextObj == freed) MouseTextObj = nullptr;
      if (drawFrame_->Object == freed) {
        if (drawFrame_->Active()) drawFrame_->SetActive(false);
        drawFrame_->Object = nullptr;
      }
      break;
    }
    case 1017:
      PostDelayedUpdate(QZUPD_FOCUS);
      break;
    case 1020:
      if (OnWorkOnTextChanged) OnWorkOnTextChanged(this);
      Invalidate();
      break;
    case 1023:
      PostDelayedUpdate(QZUPD_PAGESARRANGED);
      break;
    case 1025:
      if (Focused()) {
        // Unlike 1007 this asks only for the caret's position, so the view does not scroll.
        PostDelayedUpdate(QZUPD_CARETPOS);
        PostDelayedUpdate(QZUPD_STATES);
      }
      break;
    case 1026:
      // The bars show where the view now is, whoever scrolled it: the wheel, a key, the caret.
      UpdateScrollBar(0);
      UpdateScrollBar(1);
      if (Focused()) PostDelayedUpdate(QZUPD_SCROLLED);
      break;
    case 1027:
      PostDelayedUpdate(QZUPD_RULERS);
      break;
    case 1028:
      PostDelayedUpdate(QZUPD_RULERPOS);
      break;
    case 1030:
      if ((engine_->EditOptionsEx & qzAlwaysColWidthPC) != 0)
        ReformatAll(false, false);
      else if (!ClipboardOperation)
        PostDelayedUpdate(QZUPD_REFORMATALL);
      // The host's event runs at once, before a posted reformat and before the slave is refreshed
      // through QZUPD_LOADED.
      DoAfterLoadText();
      PostDelayedUpdate(QZUPD_LOADED);
      break;
    case 1031:
      if (OnNewRTFDataBlock) OnNewRTFDataBlock(this, argument);
      break;
    case 1032:
      PostDelayedUpdate(QZUPD_PARTIAL);
      code = 0;
      break;
    case 1033:
      PostDelayedUpdate(QZUPD_CHECKBODY);
      break;
    case 1034:
      PostDelayedUpdate(QZUPD_UNDOSTATE);
      break;
    case 1039:
      if (otherViewsSelection) break;
      CheckDragFrame();
      PostDelayedUpdate(QZUPD_SELECTIONSTATE);
      break;
    case 1040:
      // The exception passes out through the engine call that sent the notification. Thumbnail
      // view is exempt from the test.
      if (engine_->LayoutMode != paint::qzThumbNailView && !CanEdit()) throw pw::Exception(kQZTextLocked);
      break;
    case 1041:
      DoChange();
      break;
    default:
      break;
  }
}

void TQZCustomRtfEdit::DoAfterLoadText() {
  if (AfterLoadText) AfterLoadText(this);
}

// The immediate counterpart of the posted reformat: layout runs even without a window, bars need a
// window, and painting also needs ViewStateLock to be 0.
void TQZCustomRtfEdit::ReformatAndPaint() {
  if (updateLockCount_ > 0) return;
  engine_->Reformat(false, true);
  engine_->CalcPagePositions();
  if (!HandleAllocated()) return;
  UpdateScrollBar(1);
  UpdateScrollBar(0);
  if (ViewStateLock > 0) return;
  PaintNow(Focused() ? 8 : 0);
}

// ---------------------------------------------------------------- the window timer

void TQZCustomRtfEdit::StartRepaintTimer(int) { StartWindowTimer(repaintOnTimer_, kQZRepaintTimerMs); }

void TQZCustomRtfEdit::StartDropMarkTimer() { StartWindowTimer(eraseDropMarkOnTimer_, kQZDropMarkTimerMs); }

// The one timer serves both purposes: a running timer is replaced, the reason's flag is raised.
void TQZCustomRtfEdit::StartWindowTimer(bool& reason, unsigned delayMs) {
  if (destroying_) return;
  KillRepaintTimer();
  // Raised before the window test, so the reason is remembered even when no timer can be started.
  reason = true;
  if (!HandleAllocated()) return;
  // The window is stored with the id because KillTimer must name the window the timer was set on.
  repaintTimerWindow_ = Handle();
  repaintTimerId_ = pw::Application().SetTimer(repaintTimerWindow_, kRepaintTimerEvent, delayMs);
}

// Stops the timer but leaves both reason flags as they are. If the drop-mark timer replaces a
// waiting repaint timer, the one tick that follows serves both.
void TQZCustomRtfEdit::KillRepaintTimer() {
  if (repaintTimerId_ == 0) return;
  pw::Application().KillTimer(repaintTimerWindow_, repaintTimerId_);
  repaintTimerId_ = 0;
}

void TQZCustomRtfEdit::WMTimer(pw::TMessage& message) {
  // The caret's blinking has its own event id and must leave here, or each blink would cancel a
  // waiting repaint.
  if (message.WParam == TQZCaret::kBlinkTimerEvent) {
    if (!destroying_) caret_->BlinkTick();
    return;
  }
  // A window timer repeats until it is killed; ending it on the first tick makes it a single shot.
  KillRepaintTimer();
  if (destroying_) return;
  if (repaintOnTimer_) {
    repaintOnTimer_ = false;
    ShowPageHint = false;
    engine_->BufferValid = false;
    Invalidate();
  }
  if (eraseDropMarkOnTimer_) {
    engine_->HideCaretMark();
    eraseDropMarkOnTimer_ = false;
  }
}

void TQZCustomRtfEdit::SetRepaintOnTimer(bool value) {
  // True only raises the flag and starts no timer; StartRepaintTimer does both.
  repaintOnTimer_ = value;
  if (!value) KillRepaintTimer();
}

// ---------------------------------------------------------------- the update bracket

void TQZCustomRtfEdit::BeginUpdate() {
  // Only the outermost bracket switches protection, while the document's own bracket is opened at
  // every level. Each call needs its EndUpdate.
  if (updateLockCount_ == 0) engine_->DisableProtection();
  ++updateLockCount_;
  engine_->UpdatesLocked = true;
  engine_->GetDocument()->BeginUpdate();
}

void TQZCustomRtfEdit::EndUpdate() {
  engine_->GetDocument()->EndUpdate();
  --updateLockCount_;
  if (updateLockCount_ > 0) return;
  if (updateLockCount_ == 0) engine_->EnableProtection();
  engine_->UpdatesLocked = false;
  // Has to come after the count is lowered, since ContentChanged returns at once while it is above
  // 0. Two nested brackets count 1, 2, 1, 0 and so post one set of updates, at the end.
  ContentChanged();
}

}  // namespace qz::editor
