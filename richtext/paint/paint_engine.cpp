// The paint engine object: defaults, the paint lock, desktop page records, device-context state,
// and the small services the editor calls (selection state, table hops, input code page, zoom
// and font scaling).
#include "richtext/paint/paint_engine.h"

#include <mutex>

#include "platform/core/code_page.h"
#include "platform/gfx/device_context.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/environment.h"
#include "richtext/formatting/page_layout.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/selection_attr.h"
#include "richtext/model/text_routines.h"
#include "richtext/paint/drawing_routines.h"

namespace qz::paint {

namespace {

// The lock lives as long as the process: engines may still paint while statics go away.
std::recursive_mutex& PaintLock() {
  // One lock serves all engines in the process. It is recursive, so a thread that already paints
  // can enter again, and it is never deleted.
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

// TQZEditOptions the paint engine switches on.
constexpr std::uint32_t kDefaultEditOptions =
    (1u << 0) | (1u << 2) | (1u << 6) | (1u << 7) | (1u << 8) | (1u << 9) | (1u << 10) | (1u << 11) |
    (1u << 13) | (1u << 17) | (1u << 18) | (1u << 22);
// The word check passes over merge fields and hyperlinks.
constexpr std::uint16_t kDefaultSpellIgnored = (1u << 1) | (1u << qzobjHyperlink);
// With a screen resolution of 96 the layout resolution becomes 768.
constexpr int kHighResolutionFactor = 8;

}  // namespace

// ScreenResolution has to be set before the layout resolution is derived from it. Without high
// resolution, LayoutResX and LayoutResY keep the values they already have.
TQZRTFEnginePaint::TQZRTFEnginePaint(pw::TComponent* owner) : TQZRTFEngineBasis(owner) {
  // Blocks lay themselves out through the paged layout from the first engine that can measure
  // them on; the engine base alone leaves the document's layout hooks as they are.
  fmt::InstallBlockLayout();
  SpellIgnoredForObj = kDefaultSpellIgnored;
  EditOptions = kDefaultEditOptions;
  ScreenResolution = QZGlobals().ScreenResolution;
  if (doc::QZHighResolution()) LayoutResX = LayoutResY = kHighResolutionFactor * ScreenResolution;
  UpdateInputCodePage();
}

// Goes through ClearDesktopPages so that the destroy hook runs and page objects marked as not
// owned are released; plain destruction of the records would delete those too.
TQZRTFEnginePaint::~TQZRTFEnginePaint() { ClearDesktopPages(); }

// Every flag below is rewritten on each call, so a bit missing from value switches its flag off.
// The value 0x2001 has bits 0 and 13: it sets ShowGridlines and HideSelection and clears the rest.
// Bits without a flag here reach only the base class.
void TQZRTFEnginePaint::SetViewOptions(std::uint32_t value) {
  TQZRTFEngineBasis::SetViewOptions(value);
  // The view options' bits, in the order of their set.
  const auto bit = [value](int ordinal) { return (value & (1u << ordinal)) != 0; };
  ShowGridlines = bit(0);
  DisableHotStyles = bit(1);
  HideSelection = bit(13);
  HideSelectionNonFocussed = bit(14);
  DontGrayHeaderFooterInLayout = bit(20);
  InfiniteTextArea = bit(21);
  DontPaintPageFrame = bit(22);
  UseOwnDoubleBuffer = bit(24);
  DrawPageMarginLines = bit(25);
  DrawHeaderFooterLines = bit(27);
}

// Each call needs its own UnlockPaint on the same thread, since the lock counts its entries.
void TQZRTFEnginePaint::LockPaint() { PaintLock().lock(); }
void TQZRTFEnginePaint::UnlockPaint() { PaintLock().unlock(); }

// The objects are released, not deleted, and the destroy hook does not run. The release must come
// before the clear, which would otherwise delete them with their records.
void TQZRTFEnginePaint::DetachDocument() {
  // The records' page objects belong to whoever took them over; only the records go.
  for (DesktopPageRec& page : DesktopPages) {
    (void)page.ObjectA.release();
    (void)page.ObjectB.release();
  }
  DesktopPages.clear();
  TQZRTFEngineBasis::DetachDocument();
}

// The hook sees both objects while they are still alive, and records holding neither object are
// passed over without calling it. Objects flagged as not owned are then released, which leaves the
// resets nothing to delete for them.
void TQZRTFEnginePaint::ClearDesktopPages() {
  HoverList.clear();
  for (DesktopPageRec& page : DesktopPages) {
    if (page.ObjectA == nullptr && page.ObjectB == nullptr) continue;
    if (BeforeDestroyPaintPage) BeforeDestroyPaintPage(GetEditorControl(), this, page.ObjectA, page.ObjectB);
    if (page.NotOwnedA) (void)page.ObjectA.release();
    if (page.NotOwnedB) (void)page.ObjectB.release();
    page.ObjectA.reset();
    page.ObjectB.reset();
  }
  DesktopPages.clear();
}

// ---------------------------------------------------------------- device-context state

void TQZRTFEnginePaint::SaveDCState(pw::DeviceContext& dc, DCStateRecord& state) {
  state.ClipResult = dc.GetClipBox(state.ClipBox);
  state.MapMode = dc.GetMapMode();
  state.TextAlign = dc.GetTextAlign();
  state.WindowOrg = dc.GetWindowOrg();
  state.ViewportOrg = dc.GetViewportOrg();
  state.ViewportExt = dc.GetViewportExt();
  state.WindowExt = dc.GetWindowExt();
  WriteGdiCommentData(dc, kMarkMappingSaved, state.ClipBox, 0, nullptr);
}

// Puts back what SaveDCState stored. The map mode comes first because extents are only taken in
// the scalable modes, and the clip comes last because its box is in units of the saved mapping.
void TQZRTFEnginePaint::RestoreDCState(pw::DeviceContext& dc, const DCStateRecord& state) {
  dc.SetMapMode(state.MapMode);
  dc.SetTextAlign(state.TextAlign);
  dc.SetWindowOrg(state.WindowOrg.X, state.WindowOrg.Y);
  dc.SetViewportOrg(state.ViewportOrg.X, state.ViewportOrg.Y);
  dc.SetViewportExt(state.ViewportExt.cx, state.ViewportExt.cy);
  dc.SetWindowExt(state.WindowExt.cx, state.WindowExt.cy);
  // Clipping is removed first, since intersecting can only shrink a region and could not undo a
  // narrower one set in the meantime. The saved box is then applied only if the bare context's box
  // differs from it. What comes back is the bounding box, not the exact shape of a complex region.
  dc.SelectClipRgn(nullptr);
  if (state.ClipResult != 0) {
    const pw::TRect now = dc.GetClipBox();
    const pw::TRect& saved = state.ClipBox;
    if (now.Left != saved.Left || now.Top != saved.Top || now.Right != saved.Right || now.Bottom != saved.Bottom)
      dc.IntersectClipRect(saved.Left, saved.Top, saved.Right, saved.Bottom);
  }
  WriteGdiCommentData(dc, kMarkMappingRestored, state.ClipBox, 0, nullptr);
}

// ---------------------------------------------------------------- services of the editor

void TQZRTFEnginePaint::GetParNumberText(TParagraph* par, TQZTextStyle*& numberPar, pw::WideString& text) {
  numberPar = nullptr;
  text.clear();
  if (par != nullptr) par->GetNumberText(numberPar, false, text);
}

// A selection exists when the cursor has an anchor paragraph. The document is checked first
// because the cursor is dereferenced next.
bool TQZRTFEnginePaint::HasSelection() {
  if (!HasDocument()) return false;
  return GetCursor()->SelAnchorPar != nullptr;
}

// Most fields are flags that become true when the selection gives no value for the attribute.
// Styles is different: it receives the value itself, or 0 if there is none. When the answer is
// false, state is left untouched.
bool TQZRTFEnginePaint::GetSelectionUndefinedAttrs(SelectionAttrState& state) {
  if (!HasSelection()) return false;
  TQZSelectedTextAttrInterface* selection = GetCursor()->SelectionAttr;
  if (selection == nullptr) return false;
  // The attributes have to be read before the queries below ask for them.
  selection->ReadAttrs(false);
  int value = 0;
  // Both lambdas write into the shared value, which serves only as scratch space; the inverted
  // return code is what matters.
  const auto charDiffers = [&](int id) { return !selection->GetCharAttr(id, value); };
  const auto parDiffers = [&](int id) { return !selection->GetParAttr(id, value); };
  state.Styles = selection->GetCharAttr(attr::CharStyleON, value) ? static_cast<std::uint16_t>(value) : 0;
  state.Font = charDiffers(attr::CharFont);
  state.FontSize = charDiffers(attr::CharFontSize);
  state.TextColor = charDiffers(attr::CharColor);
  state.BackColor = charDiffers(attr::CharBGColor);
  state.Alignment = parDiffers(attr::Alignment);
  state.IndentFirst = parDiffers(attr::IndentFirst);
  state.IndentLeft = parDiffers(attr::IndentLeft);
  state.IndentRight = parDiffers(attr::IndentRight);
  state.SpaceBefore = parDiffers(attr::SpaceBefore);
  state.SpaceAfter = parDiffers(attr::SpaceAfter);
  state.SpaceBetween = parDiffers(attr::SpaceBetween);
  state.FGColor = parDiffers(attr::FGColor);
  state.ShadingValue = parDiffers(attr::ShadingValue);
  int styleId = 0;
  state.ParStyle = !selection->GetParStyleID(styleId);
  state.ParID = parDiffers(attr::ParID);
  state.BorderFlags = parDiffers(attr::BorderFlags);
  return true;
}

// Moves the caret to the nearest table before or after the current one, keeping the cell index
// where possible. Going down enters the first row and going up the last. The cursor is changed
// only once a target is found, so a false answer leaves the caret in place.
bool TQZRTFEnginePaint::MoveToTable(bool above) {
  if (!HasDocument()) return false;
  doc::TQZRTFDataCursor& cursor = *GetCursor();
  TParagraph* caret = cursor.ActivePar;
  if (caret == nullptr) return false;
  TParagraph* cell = caret->ParentCell();
  const int cellIndex = cell != nullptr ? cell->CellIndex() : 0;
  TParagraph* table = caret->IsTable() ? caret : caret->ParentTable();
  // Inside a table the walk starts just outside it: at the paragraph before the table, or at the
  // one after its last descendant. Elsewhere it starts at the caret's own paragraph.
  TParagraph* start = table == nullptr ? caret : (above ? table->PrevPar() : table->LastDescendant()->NextPar());
  TParagraph* found = nullptr;
  for (TParagraph* p = start; p != nullptr; p = above ? p->PrevPar() : p->NextPar())
    if (p->IsTable() && p != table && (table == nullptr || !p->IsDescendantOf(table))) {
      found = p;
      break;
    }
  if (found == nullptr) return false;
  TParagraph* row = found->FirstChild;
  if (row != nullptr && above)
    while (row->NextSibling != nullptr) row = row->NextSibling;
  if (row == nullptr) return false;
  // The first cell is the fallback. Index 2 in a row of two cells matches nothing in the loop, so
  // the caret goes to the first cell.
  TParagraph* target = row->FirstChild;
  int index = 0;
  for (TParagraph* c = row->FirstChild; c != nullptr; c = c->NextSibling, ++index)
    if (index == cellIndex) {
      target = c;
      break;
    }
  if (target == nullptr) return false;
  // The caret position starts again in the new cell: the old one may lie beyond its text.
  cursor.ActivePar = target;
  cursor.CaretPos = 0;
  return true;
}

// The charset is worked out again only when the code page has changed. A negative answer from the
// conversion is stored as 1.
std::uint32_t TQZRTFEnginePaint::UpdateInputCodePage() {
  // The input language's code page: the system's ANSI code page stands for the keyboard's.
  const std::uint32_t codePage = pw::SystemAnsiCodePage();
  if (codePage != InputCodePage) {
    InputCodePage = codePage;
    const int charset = CodePageToCharset(codePage);
    InputCharset = charset < 0 ? 1 : charset;
  }
  return InputCodePage;
}

// Without a handler the notification is dropped.
void TQZRTFEnginePaint::NotifyEditor(int code, qz::TQZRTFDataBlock* block) {
  if (OnNotify) OnNotify(this, code, block);
}

// The document's own scale takes precedence; the engine's value answers only while there is no
// document.
std::int32_t TQZRTFEnginePaint::GetResizing() {
  if (!HasDocument()) return ownResizing_;
  return GetDocument()->FontScaling;
}

// The value is a percentage and 0 stands for 100. With a document, a new value scales the fonts,
// marks the paragraphs of every block as changed and lays the text out again; an equal value
// returns early and avoids that work.
void TQZRTFEnginePaint::SetResizing(std::int32_t value) {
  if (value == 0) value = 100;
  if (!HasDocument()) {
    ownResizing_ = value;
    return;
  }
  doc::TQZRTFDataCollection* document = GetDocument();
  if (document->FontScaling == value) return;
  document->FontScaling = value;
  // 150 percent becomes a factor of 1.5.
  FontScale = value / 100.0L;
  for (int i = 0; i < document->BlockCount(); ++i) {
    doc::TQZRTFDataBlock* block = document->Block(i);
    for (TParagraph* par = block->FirstPar; par != nullptr; par = par->NextPar()) par->IncludeState(parstate::Changed);
  }
  // The cache is emptied before the reformat, so nothing cached under the old scale can be picked
  // up by it.
  if (document->Props != nullptr) document->Props->CacheList().Clear();
  Reformat(false, false);
}

// Values below 1 become 1. There is no upper limit, and nothing is repainted here.
void TQZRTFEnginePaint::SetZooming(std::int32_t value) { zooming_ = value < 1 ? 1 : value; }

// An unchanged page returns early, so repeated calls cause no repaint.
void TQZRTFEnginePaint::SetMarkedPage(std::int32_t page) {
  if (page == markedPage_) return;
  markedPage_ = page;
  Repaint();
}

// Follows the same rule as SetMarkedPage, which matters if it is called often with the same page.
void TQZRTFEnginePaint::SetHotPage(std::int32_t page) {
  if (page == hotPage_) return;
  hotPage_ = page;
  Repaint();
}

}  // namespace qz::paint
