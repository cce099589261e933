// The rows a typed key changes: before the key the lines the double buffer shows are noted;
// after the reformat that follows it, a line that kept its place, its size and its characters
// (those before the change where they were, those after it moved by what the key added or took)
// shows as it did, and only the rows of the other lines are painted again.
#include <algorithm>
#include <climits>
#include <string>

#include "platform/gfx/bitmap.h"
#include "richtext/document/data_cursor.h"
#include "richtext/formatting/virt_page.h"
#include "richtext/model/paragraph.h"
#include "richtext/paint/paint_engine.h"

namespace qz::paint {

namespace {

bool SamePlace(const fmt::TQZVirtPageLineInfo& a, const fmt::TQZVirtPageLineInfo& b) {
  return a.Par == b.Par && a.Flags == b.Flags && a.Y == b.Y && a.Reserved == b.Reserved &&
         a.LineNumber == b.LineNumber && a.X == b.X && a.Width == b.Width && a.Height == b.Height &&
         a.Extra[0] == b.Extra[0] && a.Extra[1] == b.Extra[1];
}

}  // namespace

std::vector<TQZRTFEnginePaint::TypedRows::Page> TQZRTFEnginePaint::NotedPages() const {
  std::vector<TypedRows::Page> pages;
  pages.reserve(DesktopPages.size());
  for (const DesktopPageRec& r : DesktopPages)
    pages.push_back({r.Left, r.Top, r.Right, r.Bottom, r.XOffset, r.YOffset, r.PageNumber, r.Flags, r.PaperColor});
  return pages;
}

void TQZRTFEnginePaint::NoteLine(const TypedRows& rows, int pageIndex, const fmt::TQZVirtPageLineInfo& info,
                                 TypedRows::Line& line) {
  line.PageIndex = pageIndex;
  line.Info = info;
  if (info.Par != rows.Par || info.LineNumber >= rows.Par->LineCount()) return;
  const TQZLineRecord& record = rows.Par->Lines[info.LineNumber];
  line.Start = record.Start;
  line.Length = record.Length;
  line.AvailWidth = record.AvailWidth;
  line.FormatterA = record.FormatterA;
  line.Height = record.Height;
  line.FormatterB = record.FormatterB;
  line.Descent = record.Descent;
  line.Last = info.LineNumber == rows.Par->LastLineIndex();
}

void TQZRTFEnginePaint::NoteTypedRows(TParagraph* par) {
  if (typedRows_) {
    // Keys waiting together: the buffer still shows the layout noted before the first.
    if (typedRows_->Par != par) typedRows_->Usable = false;
    return;
  }
  typedRows_ = std::make_unique<TypedRows>();
  TypedRows& rows = *typedRows_;
  rows.Par = par;
  const int bufferRows = MendableBufferRows();
  if (par == nullptr || bufferRows <= 0 || par->HasState(parstate::MustWrap)) {
    rows.Usable = false;
    return;
  }
  rows.Text.assign(par->Text.begin(), par->Text.begin() + par->CharCount);
  rows.Attrs.resize(static_cast<std::size_t>(par->CharCount));
  for (int i = 0; i < par->CharCount; ++i) rows.Attrs[static_cast<std::size_t>(i)] = par->AttrWordAt(i);
  rows.StaleCount = BufferValid.StaleCount();
  rows.Origin = BufferOrigin;
  rows.VertScroll = VertScrollPos;
  rows.HorzScroll = HorzScrollPos;
  rows.Width = WindowWidth;
  rows.Height = WindowHeight;
  rows.Pages = NotedPages();
  NoteBufferLines(rows, bufferRows, rows.Lines);
}

void TQZRTFEnginePaint::NoteBufferLines(const TypedRows& rows, int bufferRows, std::vector<TypedRows::Line>& lines) {
  fmt::TQZVirtPageLineInfo info;
  for (int i = 0; i < DesktopPageCount(); ++i) {
    const DesktopPageRec& r = DesktopPages[static_cast<std::size_t>(i)];
    if (r.Bottom <= BufferOrigin.Y || r.Top >= BufferOrigin.Y + bufferRows) continue;
    fmt::TQZVirtPage* page = RecordVirtPage(i);
    if (page == nullptr) continue;
    for (int k = 0; k < page->LineCount(); ++k)
      if (page->GetLineInfo(k, info)) NoteLine(rows, i, info, lines.emplace_back());
  }
}

void TQZRTFEnginePaint::DropTypedRows() { typedRows_.reset(); }

void TQZRTFEnginePaint::ForgetTypedRows() {
  typedRows_.reset();
  BufferValid = false;
  if (pw::TControl* editor = GetEditorControl()) editor->Invalidate();
}

void TQZRTFEnginePaint::BeginTypedRelayout() {
  if (!typedRows_) return;
  TypedRows& rows = *typedRows_;
  rows.Relayout = true;
  // A buffer painted or declared stale since the key no longer shows the noted lines.
  if (!BufferValid || BufferValid.StaleCount() != rows.StaleCount) rows.Usable = false;
}

bool TQZRTFEnginePaint::EndTypedRelayout() {
  if (!typedRows_ || !typedRows_->Relayout) return false;
  const std::unique_ptr<TypedRows> noted = std::move(typedRows_);
  const TypedRows& rows = *noted;
  const auto wholeWindow = [&] {
    ForgetTypedRows();
    return false;
  };
  // The caret stays in the typed paragraph; a paragraph it left may be gone.
  doc::TQZRTFDataCursor* cursor = GetCursor();
  TParagraph* par = rows.Par;
  if (!rows.Usable || cursor == nullptr || cursor->ActivePar != par || par->HasState(parstate::MustWrap) || rows.Origin != BufferOrigin ||
      rows.VertScroll != VertScrollPos || rows.HorzScroll != HorzScrollPos || rows.Width != WindowWidth ||
      rows.Height != WindowHeight || rows.Pages != NotedPages())
    return wholeWindow();
  // The lines were laid out again, the pages stayed: the buffer is as valid as before the key
  // outside the rows that change.
  BufferValid = true;
  const int bufferRows = MendableBufferRows();
  if (bufferRows <= 0) return wholeWindow();

  // The characters that stayed, with their attributes: a common start and a common end of the
  // paragraph's text.
  const int oldCount = static_cast<int>(rows.Text.size());
  const int newCount = par->CharCount;
  const int shortest = std::min(oldCount, newCount);
  const auto same = [&](int before, int now) {
    const auto at = static_cast<std::size_t>(before);
    return rows.Text[at] == par->Text[static_cast<std::size_t>(now)] && rows.Attrs[at] == par->AttrWordAt(now);
  };
  int head = 0;
  while (head < shortest && same(head, head)) ++head;
  int tail = 0;
  while (tail < shortest - head && same(oldCount - 1 - tail, newCount - 1 - tail)) ++tail;
  const int shift = newCount - oldCount;
  const auto unchanged = [&](const TypedRows::Line& before, const TypedRows::Line& after) {
    if (!SamePlace(before.Info, after.Info)) return false;
    if (before.Info.Par != par) return true;
    if (before.Length != after.Length || before.AvailWidth != after.AvailWidth ||
        before.FormatterA != after.FormatterA || before.Height != after.Height ||
        before.FormatterB != after.FormatterB || before.Descent != after.Descent || before.Last != after.Last)
      return false;
    if (before.Start + before.Length <= head) return after.Start == before.Start;
    return before.Start >= oldCount - tail && after.Start == before.Start + shift;
  };

  int top = INT_MAX, bottom = INT_MIN;
  const auto addRows = [&](const TypedRows::Line& line) {
    const DesktopPageRec& r = DesktopPages[static_cast<std::size_t>(line.PageIndex)];
    const fmt::TQZVirtPage* page = RecordVirtPage(line.PageIndex);
    const int y = r.Top + r.YOffset + ToDesktopRows(page, line.Info.Y);
    top = std::min(top, y);
    bottom = std::max(bottom, y + ToDesktopRows(page, line.Info.Height + line.Info.Extra[1]));
  };
  std::vector<TypedRows::Line> now;
  now.reserve(rows.Lines.size() + 4);
  NoteBufferLines(rows, bufferRows, now);
  // Lines are paired in order page by page; one without a partner changed with its rows.
  std::size_t a = 0, b = 0;
  while (a < rows.Lines.size() || b < now.size()) {
    const TypedRows::Line* before = a < rows.Lines.size() ? &rows.Lines[a] : nullptr;
    const TypedRows::Line* after = b < now.size() ? &now[b] : nullptr;
    if (before != nullptr && after != nullptr && before->PageIndex == after->PageIndex) {
      if (!unchanged(*before, *after)) {
        addRows(*before);
        addRows(*after);
      }
      ++a;
      ++b;
    } else if (after == nullptr || (before != nullptr && before->PageIndex < after->PageIndex)) {
      addRows(*before);
      ++a;
    } else {
      addRows(*after);
      ++b;
    }
  }
  if (top < bottom) AddPendingRows(top, bottom);
  return true;
}

}  // namespace qz::paint
