#include "richtext/editor/editor_parts.h"

#include <algorithm>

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
