#include "richtext/editor/editor_parts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/gfx/canvas.h"
#include "platform/ui/application.h"

#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/editor/editor_control.h"
#include "richtext/paint/paint_engine.h"

namespace qz::editor {

// ---------------------------------------------------------------- the caret

bool TQZCaret::EditorHasFocus() const { return Editor->Focused(); }

void TQZCaret::SetVisible(bool allowed) {
  Visible = allowed;
  if (allowed) Window = Editor->Handle();
}

bool TQZCaret::HiddenBySelection() const {
  if (!Engine->HasDocument()) return false;
  doc::TQZRTFDataCursor& cursor = Engine->GetDocument()->GetCursor();
  const std::uint32_t options = Editor->ClipboardOptions;
  if ((options & qzDontHideCaret) == 0 &&
      ((options & qzcoDontMoveCursorDuringDrag) != 0 || !cursor.SelectionLocked) && cursor.HasSelection(true))
    return true;
  // Rows of a report band have no text of their own to stand in.
  const TParagraph* par = cursor.ActivePar;
  return par != nullptr && par->ParType >= ptGroup && par->ParType <= ptFooter;
}

void TQZCaret::UpdatePosition() {
  int x = X, y = Y, height = Height, width = Width;
  if (HiddenBySelection()) {
    Engine->GetCaretPos(x, y, -1, nullptr, height, width);
    Hide();
    return;
  }
  if (!Shown) Show(true);
  if (!Engine->HasDocument() || !Engine->GetCaretPos(x, y, -1, nullptr, height, width)) {
    height = Height;
    width = Width;
  }
  Updated = true;
  width = std::max(width, 1);
  bool hidden = false;
  // Clamped before the comparison: a line lower than that would otherwise count as a change
  // at every placement, and every placement would redraw the window.
  if (Shown) height = std::max(height, 4);
  if (Shown && (height != Height || width != Width)) {
    Hide();
    hidden = true;
  }
  X = x;
  Y = y;
  Width = width;
  Height = height;
  ApplyPosition();
  if (hidden) Show(true);
}

// The caret is drawn over the painted page: where it moves, the box it leaves and the box it
// goes to are painted again.
void TQZCaret::ApplyPosition() {
  if (!Created || !Visible || !EditorHasFocus() || !Editor->HandleAllocated()) return;
  const pw::TRect now = pw::Rect(X - 1, Y - 1, X + Width + 1, Y + Height + 1);
  if (now == placed_) return;
  if (!placed_.IsEmpty()) Editor->InvalidateClientBox(placed_);
  Editor->InvalidateClientBox(now);
  placed_ = now;
}

void TQZCaret::Show(bool on) {
  if ((!Updated && !Visible) || Window == 0) return;
  if (on && HiddenBySelection()) on = false;
  if (on) {
    CreateSystemCaret();
    ApplyPosition();
    if (EditorHasFocus() && Created) {
      Shown = true;
      phaseOn_ = true;
    }
  } else {
    Hide();
  }
}

void TQZCaret::Hide() {
  const bool wasDrawn = Drawn();
  placed_ = pw::TRect();
  Created = false;
  DestroySystemCaret();
  Shown = false;
  // The picture under the caret comes back from the buffer.
  if (wasDrawn) Redraw();
}

void TQZCaret::CreateSystemCaret() {
  if (!Visible || Disabled || Window == 0) return;
  if (EditorHasFocus()) {
    DestroySystemCaret();
    blinkTime_ = Blink ? kBlinkTimeMs : kNoBlinkTimeMs;
    timerWindow_ = Window;
    timerId_ = pw::Application().SetTimer(timerWindow_, kBlinkTimerEvent, blinkTime_);
    phaseOn_ = true;
  }
  Created = true;
}

void TQZCaret::DestroySystemCaret() {
  if (timerId_ != 0) pw::Application().KillTimer(timerWindow_, timerId_);
  timerId_ = 0;
  timerWindow_ = 0;
  phaseOn_ = false;
}

void TQZCaret::BlinkTick() {
  if (!Shown || !Created) return;
  phaseOn_ = !phaseOn_;
  Redraw();
}

void TQZCaret::Release() {
  Hide();
  Visible = false;
  Window = 0;
}

void TQZCaret::Redraw() {
  if (Editor->HandleAllocated()) Editor->Invalidate();
}

// ---------------------------------------------------------------- the drag frame

void TQZDrawFrameVar::Toggle() {
  if (!visible_ && !active_) return;
  if (Canvas != nullptr) {
    pw::TPen& pen = Canvas->Pen();
    const pw::TColor colour = pen.Color();
    const int width = pen.Width();
    const pw::TPenMode mode = pen.Mode();
    const pw::TPenStyle style = pen.Style();
    const pw::TBrushStyle brush = Canvas->Brush().Style();
    pen.SetColor(pw::clWhite);
    pen.SetWidth(1);
    pen.SetStyle(pw::TPenStyle::psDot);
    pen.SetMode(pw::TPenMode::pmXor);
    Canvas->Brush().SetStyle(pw::TBrushStyle::bsClear);
    Canvas->Rectangle(X, Y, X + Width, Y + Height);
    Canvas->Rectangle(X - 1, Y - 1, X + Width + 1, Y + Height + 1);
    pen.SetColor(colour);
    pen.SetWidth(width);
    pen.SetMode(mode);
    pen.SetStyle(style);
    Canvas->Brush().SetStyle(brush);
  }
  visible_ = !visible_;
}

void TQZDrawFrameVar::Start(pw::TCanvas* canvas, qz::TQZTextObj* object, int x, int y, int width, int height) {
  if (visible_ && Canvas == canvas) Toggle();
  Canvas = canvas;
  Object = object;
  X = x;
  Y = y;
  Width = width;
  Height = height;
  OffsetX = OffsetY = 0;
  active_ = true;
  visible_ = false;
  Toggle();
}

void TQZDrawFrameVar::MoveBy(int dx, int dy, int& x, int& y) {
  if (dx == 0 && dy == 0) return;
  if (visible_) Toggle();
  X += dx;
  Y += dy;
  x += dx;
  y += dy;
  Toggle();
}

void TQZDrawFrameVar::SizeBy(int dx, int dy, int grip, int& x, int& y) {
  if ((dx == 0 && dy == 0) || grip < 1 || grip > 8) return;
  if (visible_) Toggle();
  const double ratio = Width < 5 || Height < 5 ? 1.0 : static_cast<double>(Height) / Width;
  static constexpr int kWidthSign[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
  static constexpr int kHeightSign[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
  const int dw = kWidthSign[grip - 1] * dx;
  const int dh = kHeightSign[grip - 1] * dy;
  const int right = X + Width, bottom = Y + Height;
  int width = Width, height = Height;
  // At a corner the larger of the two changes leads and the other side follows the ratio.
  if (grip % 2 == 1) {
    if (std::abs(dw) >= std::abs(dh)) {
      width += dw;
      height = static_cast<int>(std::lround(width * ratio));
    } else {
      height += dh;
      width = static_cast<int>(std::lround(height / ratio));
    }
  } else {
    width += dw;
    height += dh;
  }
  Width = std::max(width, 1);
  Height = std::max(height, 1);
  if (grip == 1 || grip == 7 || grip == 8) X = right - Width;
  if (grip == 1 || grip == 2 || grip == 3) Y = bottom - Height;
  x += dx;
  y += dy;
  Toggle();
}

void TQZDrawFrameVar::SetActive(bool active) {
  if (active) {
    active_ = true;
    if (!visible_) Toggle();
  } else {
    if (visible_) Toggle();
    active_ = false;
  }
}

// ---------------------------------------------------------------- links

TQZEditBoxLink::~TQZEditBoxLink() { SetEditBox(nullptr); }

// The collection stays listed with the old editor while another of its links still names it:
// otherwise that editor would no longer tell the collection about its loads and saves, and
// would leave the other link naming it when it is freed.
void TQZEditBoxLink::SetEditBox(TQZCustomRtfEdit* editor) {
  if (editor == editBox_) return;
  if (editBox_ != nullptr && collection_ != nullptr && !collection_->NamesEditorBesides(editBox_, this)) {
    std::vector<TQZEditBoxLinkCollection*>& links = editBox_->EditBoxLinks;
    links.erase(std::remove(links.begin(), links.end(), collection_), links.end());
  }
  editBox_ = editor;
  if (editor != nullptr && collection_ != nullptr) {
    std::vector<TQZEditBoxLinkCollection*>& links = editor->EditBoxLinks;
    if (std::find(links.begin(), links.end(), collection_) == links.end()) links.push_back(collection_);
  }
}

TQZEditBoxLinkCollection::~TQZEditBoxLinkCollection() {
  while (!items_.empty()) Delete(Count() - 1);
}

TQZEditBoxLink* TQZEditBoxLinkCollection::Add() {
  items_.push_back(std::make_unique<TQZEditBoxLink>(this));
  return items_.back().get();
}

void TQZEditBoxLinkCollection::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  // Out of the list before it goes: its destructor looks at the remaining links.
  std::unique_ptr<TQZEditBoxLink> link = std::move(items_[static_cast<std::size_t>(index)]);
  items_.erase(items_.begin() + index);
  link.reset();
}

bool TQZEditBoxLinkCollection::NamesEditorBesides(const TQZCustomRtfEdit* editor, const TQZEditBoxLink* link) const {
  for (const auto& item : items_)
    if (item.get() != link && item->EditBox() == editor) return true;
  return false;
}

void TQZEditBoxLinkCollection::RemoveLinksTo(TQZCustomRtfEdit* editor) {
  for (int i = Count() - 1; i >= 0; --i)
    if (Item(i)->EditBox() == editor) Delete(i);
}

void TQZEditBoxLinkCollection::Notify(TQZCustomRtfEdit* editor, int code) {
  if (OnNotify) OnNotify(owner_, editor, code);
}

}  // namespace qz::editor
