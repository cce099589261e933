#include "richtext/editor/editor_parts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/gfx/canvas.h"

#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/editor/editor_control.h"
#include "richtext/paint/paint_engine.h"

namespace qz::editor {

// ---------------------------------------------------------------- the caret

void TQZCaret::HideAndForbid() {
  visible_ = false;
  forbidden_ = true;
}

bool TQZCaret::MoveToCursor() {
  ++Placements;
  visible_ = false;
  if (forbidden_ || window_ == 0 || !engine_->HasDocument()) return false;
  int x = 0, y = 0, height = 0, width = 0;
  if (!engine_->GetCaretPos(x, y, -1, nullptr, height, width)) return false;
  X = x;
  Y = y;
  Height = height;
  Width = width;
  visible_ = editor_->Focused() && (engine_->EditOptionsEx & qzDisableCaret) == 0;
  return visible_;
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
