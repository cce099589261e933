// The editor's view, layout and format properties. Most of them live in the paint engine;
// the setters here forward them and post the update codes that make a later turn reformat,
// arrange or repaint, so that setting several of them in a row costs one of each.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/core/ansi_text.h"
#include "platform/core/code_page.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/editor/editor_control.h"
#include "richtext/editor/editor_options.h"
#include "richtext/model/paragraph.h"
#include "richtext/paint/paint_engine.h"

namespace qz::editor {

using paint::qzemLimitTextWidth;

// The setters for zoom, automatic zoom, layout and word wrap call this after storing their value,
// so a handler reads the new state.
void TQZCustomRtfEdit::DoChangeViewMode() {
  if (OnChangeViewMode) OnChangeViewMode(this);
}

// ---------------------------------------------------------------- zoom and scaling

std::int32_t TQZCustomRtfEdit::GetZooming() const { return engine_->GetZooming(); }

void TQZCustomRtfEdit::SetZooming(std::int32_t value) {
  // Raised to 1 before the comparison, so asking for 0 at zoom 1 counts as no change.
  if (value < 1) value = 1;
  if (value == engine_->GetZooming()) return;
  engine_->SetZooming(value);
  // With word wrap the line breaks depend on the zoom, so the text has to be laid out again;
  // without it the pages only need a new arrangement.
  if (engine_->HasDocument() && GetWordWrap())
    ContentChanged();
  else
    PostDelayedUpdate(QZUPD_ARRANGE);
  PostDelayedUpdate(QZUPD_STATES);
  DoChangeViewMode();
}

std::int32_t TQZCustomRtfEdit::GetResizing() { return engine_->GetResizing(); }

void TQZCustomRtfEdit::SetResizing(std::int32_t value) {
  // Zero stands for the normal 100 percent.
  if (value == 0) value = 100;
  if (value == engine_->GetResizing()) return;
  engine_->SetResizing(value);
  PostDelayedUpdate(QZUPD_REFORMAT);
}

std::int32_t TQZCustomRtfEdit::GetEffectiveZoom() const {
  // Rounded, not cut off: a factor held as 1.1499999 reports 115 and not 114.
  return static_cast<std::int32_t>(std::lround(static_cast<double>(engine_->ZoomFactor) * 100.0));
}

// ---------------------------------------------------------------- layout

std::int32_t TQZCustomRtfEdit::GetYOffsetNormal() const { return engine_->YOffsetNormal; }

void TQZCustomRtfEdit::SetYOffsetNormal(std::int32_t value) {
  if (value != engine_->YOffsetNormal) SetArrangedValue(engine_->YOffsetNormal, value);
}

std::uint8_t TQZCustomRtfEdit::GetAutoZoom() const { return engine_->AutoZoom; }

void TQZCustomRtfEdit::SetAutoZoom(std::uint8_t value) {
  if (value == engine_->AutoZoom) return;
  // In the mode being left, the column count belonged to the automatic zoom. It goes back to one
  // column, and this must be tested before the mode is overwritten.
  if (engine_->AutoZoom == paint::qzAutoZoomAdjustColumnCount) engine_->PageColumns = 1;
  engine_->AutoZoom = static_cast<paint::TQZAutoZoom>(value);
  PostDelayedUpdate(QZUPD_ARRANGE);
  PostDelayedUpdate(QZUPD_REPAINT);
  DoChangeViewMode();
}

std::int32_t TQZCustomRtfEdit::GetPageColumns() const { return engine_->PageColumns; }

void TQZCustomRtfEdit::SetPageColumns(std::int32_t value) {
  if (value == engine_->PageColumns) return;
  engine_->PageColumns = value;
  PostDelayedUpdate(QZUPD_ARRANGE);
  PostDelayedUpdate(QZUPD_REPAINT);
}

// Stores the count without posting updates, for SetZoomPreset, which sets it among other view
// settings.
void TQZCustomRtfEdit::SetPageColumnsDirect(std::int32_t value) { engine_->PageColumns = value; }

std::uint8_t TQZCustomRtfEdit::GetLayoutMode() const { return engine_->LayoutMode; }

// A page layout cannot limit the text to the window's width: word wrap goes first.
void TQZCustomRtfEdit::SetLayoutMode(std::uint8_t value) {
  if (value == engine_->LayoutMode) return;
  // The order of the layout values matters here: those from qzlayShrunkenLayout on count as page
  // layouts. The wrap bit is cleared directly and not through SetWordWrap, so the view mode event
  // fires once, after the layout is stored.
  if (value >= paint::qzlayShrunkenLayout && (engine_->EditBoxModes & qzemLimitTextWidth) != 0) {
    engine_->EditBoxModes &= static_cast<std::uint8_t>(~qzemLimitTextWidth);
    ReformatAll(false, false);
  }
  engine_->LayoutMode = static_cast<paint::TQZLayoutMode>(value);
  PostDelayedUpdate(QZUPD_ARRANGE);
  PostDelayedUpdate(QZUPD_REPAINT);
  DoChangeViewMode();
}

bool TQZCustomRtfEdit::GetWordWrap() const { return (engine_->EditBoxModes & qzemLimitTextWidth) != 0; }

// Wrapping at the window's width makes no sense on pages: the layout falls back to normal.
void TQZCustomRtfEdit::SetWordWrap(bool value) {
  // The text is laid out at once and not by a posted update, so PrintPageList can print right
  // after switching wrapping off. The early return keeps a repeated call from formatting again.
  if (value == GetWordWrap()) return;
  if (value) {
    engine_->EditBoxModes |= qzemLimitTextWidth;
    ReformatAll(false, false);
    if (engine_->LayoutMode >= paint::qzlayShrunkenLayout) engine_->LayoutMode = paint::qzlayNormal;
  } else {
    engine_->EditBoxModes &= static_cast<std::uint8_t>(~qzemLimitTextWidth);
    ReformatAll(false, false);
  }
  DoChangeViewMode();
}

std::uint8_t TQZCustomRtfEdit::GetEditBoxModes() const { return engine_->EditBoxModes; }

// Unlike SetWordWrap this only marks the document and posts the reformat, and it raises no view
// mode event. Without a document the bits are just stored for later.
void TQZCustomRtfEdit::SetEditBoxModes(std::uint8_t value) {
  if (value == engine_->EditBoxModes) return;
  engine_->EditBoxModes = value;
  if (engine_->HasDocument()) {
    engine_->GetDocument()->SetNeedReformat(true);
    PostDelayedUpdate(QZUPD_REFORMAT);
  }
}

// ---------------------------------------------------------------- colours

namespace {
// A desktop colour: the double buffer is stale and the page records are built again.
void SetDesktopColour(TQZCustomRtfEdit& editor, std::uint32_t& field, std::uint32_t value) {
  // The field is a reference into the engine, so it has to be stored before the page records are
  // rebuilt from it. An unchanged colour costs nothing.
  if (field == value) return;
  field = value;
  paint::TQZRTFEnginePaint& engine = editor.Engine();
  engine.BufferValid = false;
  engine.ArrangePages();
  engine.CalcPagePositions();
  editor.Invalidate();
}
}  // namespace

std::uint32_t TQZCustomRtfEdit::GetPaperColor() const { return engine_->PaperColor; }
void TQZCustomRtfEdit::SetPaperColor(std::uint32_t value) { SetDesktopColour(*this, engine_->PaperColor, value); }
std::uint32_t TQZCustomRtfEdit::GetColorDesktop() const { return engine_->ColorDesktop; }
void TQZCustomRtfEdit::SetColorDesktop(std::uint32_t value) { SetDesktopColour(*this, engine_->ColorDesktop, value); }
std::uint32_t TQZCustomRtfEdit::GetColorDesktopTo() const { return engine_->ColorDesktopTo; }
void TQZCustomRtfEdit::SetColorDesktopTo(std::uint32_t value) { SetDesktopColour(*this, engine_->ColorDesktopTo, value); }
bool TQZCustomRtfEdit::GetDeskGradientHorizontal() const { return engine_->DeskGradientHorizontal; }

void TQZCustomRtfEdit::SetDeskGradientHorizontal(bool value) {
  // The helper takes a 32-bit reference, which a bool cannot bind to, so the flag passes through a
  // local copy and is written back afterwards.
  std::uint32_t flag = engine_->DeskGradientHorizontal ? 1 : 0;
  SetDesktopColour(*this, flag, value ? 1 : 0);
  engine_->DeskGradientHorizontal = flag != 0;
}

// ---------------------------------------------------------------- option sets

std::uint32_t TQZCustomRtfEdit::GetViewOptions() const { return engine_->GetViewOptions(); }

void TQZCustomRtfEdit::SetViewOptions(std::uint32_t value) {
  if (value == engine_->GetViewOptions()) return;
  engine_->SetViewOptions(value);
  // View options change what is drawn and not where it stands, so a repaint is enough.
  PostDelayedUpdate(QZUPD_REPAINT);
}

std::uint16_t TQZCustomRtfEdit::GetViewOptionsEx() const { return engine_->GetViewOptionsEx(); }

void TQZCustomRtfEdit::SetViewOptionsEx(std::uint16_t value) {
  if (value == engine_->GetViewOptionsEx()) return;
  engine_->SetViewOptionsEx(value);
  PostDelayedUpdate(QZUPD_REPAINT);
}

std::uint32_t TQZCustomRtfEdit::GetEditOptions() const { return engine_->EditOptions; }
void TQZCustomRtfEdit::SetEditOptions(std::uint32_t value) { engine_->EditOptions = value; }
std::uint32_t TQZCustomRtfEdit::GetEditOptionsEx() const { return engine_->EditOptionsEx; }
// Nothing is posted: the bits are read when they are needed, as in CaretDisabled and
// DoBeforeInitializePar.
void TQZCustomRtfEdit::SetEditOptionsEx(std::uint32_t value) { engine_->EditOptionsEx = value; }
bool TQZCustomRtfEdit::CaretDisabled() const { return (engine_->EditOptionsEx & qzDisableCaret) != 0; }

bool TQZCustomRtfEdit::GetShowMergeFieldNames() const { return engine_->ShowMergeFieldNames; }

void TQZCustomRtfEdit::SetShowMergeFieldNames(bool value) {
  if (value == engine_->ShowMergeFieldNames) return;
  engine_->ShowMergeFieldNames = value;
  // A field's name and its content can differ in width, so the whole text is formatted again and
  // not just repainted.
  ReformatAll(true, true);
}

// ---------------------------------------------------------------- pages and scrolling

int TQZCustomRtfEdit::GetTopPage() const {
  // Without pages there is no index to give, so -1 tells that apart from page 0.
  return engine_->GetDisplayPageCount() == 0 ? -1 : engine_->GetVisiblePageIndex();
}

void TQZCustomRtfEdit::SetTopPage(int index) {
  // Only the lower end is held here: a negative index becomes 0, and a large one is passed on to
  // the engine.
  engine_->SetCurrentPage(index < 0 ? 0 : index);
  Invalidate();
}

int TQZCustomRtfEdit::GetDisplayPageCount() const { return engine_->GetDisplayPageCount(); }

std::int32_t TQZCustomRtfEdit::GetVertScrollPos() const { return engine_->VertScrollPos; }

void TQZCustomRtfEdit::SetVertScrollPos(std::int32_t value) {
  if (value == engine_->VertScrollPos) return;
  engine_->BufferValid = false;
  engine_->SetVertScrollPos(value);
  Invalidate();
}

std::int32_t TQZCustomRtfEdit::GetHorzScrollPos() const { return engine_->HorzScrollPos; }

void TQZCustomRtfEdit::SetHorzScrollPos(std::int32_t value) {
  if (value == engine_->HorzScrollPos) return;
  engine_->BufferValid = false;
  engine_->SetHorzScrollPos(value);
  Invalidate();
}

bool TQZCustomRtfEdit::GetInsertMode() {
  // Without a document or cursor the answer is insert mode, so callers need no check of their own.
  if (!engine_->HasDocument()) return true;
  doc::TQZRTFDataCursor* cursor = engine_->GetCursor();
  return cursor == nullptr || cursor->InsertMode;
}

// ---------------------------------------------------------------- automatic size

// The control takes the size of its text (normal layouts only): the width first, measuring the
// text without a width limit, then the height.
void TQZCustomRtfEdit::AutoSizeEditBox() {
  paint::TQZRTFEnginePaint& engine = *engine_;
  if (engine.LayoutMode != paint::qzlayNormal && engine.LayoutMode != paint::qzlayShowManualPageBreaks) return;
  const bool autoWidth = (engine.EditBoxModes & paint::qzemAutoSizeWidth) != 0;
  const bool autoHeight = (engine.EditBoxModes & kQZAutoSizeHeight) != 0;
  if (!autoWidth && !autoHeight) return;
  const double zoom = static_cast<double>(engine.ZoomFactor);
  const int dpi = std::max(engine.ScreenResolution, 1);
  const int layoutX = std::max(engine.LayoutResX, 1), layoutY = std::max(engine.LayoutResY, 1);
  // Turns layout units into screen pixels: a height of 1200 at 600 units per inch, 96 dpi and zoom
  // 1.5 gives 288. The fields are read at each call, so it must be called after the reformat whose
  // height is wanted.
  const auto textHeight = [&] {
    return static_cast<int>(std::lround(static_cast<double>(engine.TotalBodyTextHeight) * zoom * dpi / layoutY));
  };
  int width = Width(), height = Height();
  bool change = false;
  const pw::TAlign align = Align();
  // A control aligned to the top, bottom or client area has its width dictated by its parent, so
  // measuring the text would be pointless. The height below is left alone for left, right and
  // client alignment.
  if (autoWidth && align != pw::TAlign::alTop && align != pw::TAlign::alBottom && align != pw::TAlign::alClient) {
    const int margin = engine.XOffset * dpi / 720;
    {
      // Set for the measuring pass only and then put back to what it was, as the second pass below
      // must respect the window's width.
      const bool saved = engine.AutoSizing;
      engine.AutoSizing = true;
      ReformatAll(false, false);
      engine.ArrangePages();
      engine.CalcPagePositions();
      engine.AutoSizing = saved;
    }
    width = margin + static_cast<int>(std::lround(engine.WidestTextExtent * zoom * dpi / layoutX));
    height = textHeight();
    width = std::max(width, margin + 20);
    // Differences of up to two pixels are ignored, so rounding does not make the control resize
    // again and again.
    change = std::abs(engine.WindowWidth - width) > 2;
    if (OnEditBoxChangeWidth) {
      OnEditBoxChangeWidth(this, width, height, change);
      width = std::max(width, 10);
      height = std::max(height, 10);
    }
    // The measuring pass ignored the width limit, so wrapped text needs its lines broken again at
    // the width found, even when the control itself keeps its size.
    if (change || GetWordWrap()) {
      engine.WindowWidth = width - margin;
      engine.WindowHeight = height;
      ReformatAll(false, false);
      engine.ArrangePages();
      engine.CalcPagePositions();
    }
  }
  if (autoHeight && align != pw::TAlign::alLeft && align != pw::TAlign::alRight && align != pw::TAlign::alClient) {
    // Taken again because the second pass may have broken the lines differently and changed the
    // text's height.
    height = textHeight();
    // The horizontal scroll bar takes room from the client area; the difference between outer and
    // client height is added so that it does not cover the last line.
    if (scrollBars_ == TQZScrollStyle::ssHorizontal || scrollBars_ == TQZScrollStyle::ssBoth)
      height += Height() - ClientHeight();
    if (std::abs(Height() - height) > 2) change = true;
    if (OnEditBoxChangeHeight) OnEditBoxChangeHeight(this, width, height, change);
    width = std::max(width, 10);
    height = std::max(height, 10);
  }
  // Both directions end in this single call, so the window is resized at most once and keeps its
  // position.
  if (change) SetBounds(Left(), Top(), width, height);
}

// ---------------------------------------------------------------- automatic capitalisation

namespace {

// The word just ended by a blank before position p gets a capital when it begins the paragraph
// or follows a sentence end. After an initial ("J. smith") the word stays as it is.
void CapitaliseEndedWord(TParagraph& par, int p) {
  // Walks back from the caret over blanks, then over the word, then over the blanks before it. In
  // "Hi. then " the word starts at 4 and the full stop is at 2 after a lower-case letter, so the t
  // becomes T. In "J. smith " the capital J before the stop leaves the word alone.
  int i = p;
  while (i > 0 && par.IsBlankAt(i)) --i;
  // A blank really typed after the word: the end of the text does not end a word being typed.
  if (par.IsWordDelimiterAt(i) || i + 1 >= par.CharCount || !par.IsBlankAt(i + 1)) return;
  int start = -1;
  while (i >= 0 && !par.IsWordDelimiterAt(i)) start = i--;
  if (start < 0) return;
  while (i > 0 && par.IsBlankAt(i)) --i;
  // A word at the very start leaves i at -1 and skips the sentence test, as it begins the
  // paragraph.
  if (i > 0) {
    const char16_t end = par.CharAt(i);
    if ((end != '.' && end != '!' && end != '?') || !par.IsBlankAt(i + 1)) return;
    // Only a full stop can mark an initial, so the letter before it is checked; after ! or ? the
    // word gets its capital regardless.
    if (!par.IsBlankAt(i - 1) && end == '.' && !par.IsLowerCaseAt(i - 1)) return;
  }
  char16_t& ch = par.Text[static_cast<std::size_t>(start)];
  // The cast through unsigned char keeps high characters in range: where char is signed, 0xE4
  // would otherwise widen to 0xFFE4.
  ch = ch < 256 ? static_cast<unsigned char>(pw::AnsiUpperChar(static_cast<char>(ch))) : pw::WideCharUpper(ch);
}

}  // namespace

void TQZCustomRtfEdit::DoBeforeInitializePar(fmt::TQZRTFEngineBasis* engine, TParagraph* par,
                                             qz::TQZRTFDataBlock* block) {
  // Only the paragraph holding the caret is touched, so loaded text elsewhere keeps its case. It
  // happens before the event, so a handler already sees the capital.
  if ((engine_->EditOptionsEx & qzAutoCaptitalize) != 0 && par != nullptr && engine_->HasDocument()) {
    doc::TQZRTFDataCursor* cursor = engine_->GetCursor();
    if (cursor != nullptr && cursor->ActivePar == par) CapitaliseEndedWord(*par, cursor->CaretPos);
  }
  if (BeforeInitializePar) BeforeInitializePar(this, engine, par, block);
}

// ---------------------------------------------------------------- zoom presets

void TQZCustomRtfEdit::SetZoomPreset(std::int32_t value) {
  using namespace paint;
  // Wrapping goes off before the layout is chosen, and automatic zoom before the fixed 100 percent
  // is set.
  const auto pageView = [this](std::uint8_t layout) {
    SetWordWrap(false);
    SetLayoutMode(layout);
    SetPageColumnsDirect(1);
    SetAutoZoom(qzAutoZoomOff);
    SetZooming(100);
  };
  switch (value) {
    // Values from 0 down to -4 only store presets and change nothing on screen. Columns preset 3
    // is what the percentage branch at the end asks for, so -2, which stores 0, turns the
    // side-by-side pages off.
    case 0:
      presetAutoZoomColumns_ = 3;
      presetLayoutMode_ = qzlayFullLayout;
      return;
    case -1: presetAutoZoomColumns_ = 3; return;
    case -2: presetAutoZoomColumns_ = 0; return;
    case -3: presetLayoutMode_ = qzlayFullLayout; return;
    case -4: presetLayoutMode_ = qzlayShrunkenLayout; return;
    case -10: pageView(qzlayShowManualPageBreaks); return;
    case -11: pageView(qzlayExtendedPageGap); return;
    case -12: pageView(presetLayoutMode_); return;
    case -13:
    case -14:
      SetWordWrap(false);
      // The stored layout is applied unless it is the dual page view, in which case the current
      // layout stays.
      if (presetLayoutMode_ != qzDualPageView) SetLayoutMode(presetLayoutMode_);
      SetPageColumnsDirect(1);
      SetAutoZoom(value == -13 ? qzAutoZoomWidth : qzAutoZoomFullPage);
      return;
    case -15:
      SetWordWrap(false);
      SetPageColumnsDirect(1);
      SetLayoutMode(qzDualPageView);
      // A view already fitted to the width keeps that; any other state becomes full page. The next
      // case does the same the other way round.
      if (GetAutoZoom() != qzAutoZoomWidth) SetAutoZoom(qzAutoZoomFullPage);
      return;
    case -16:
      SetWordWrap(false);
      SetLayoutMode(qzDualPageView);
      SetPageColumnsDirect(1);
      if (GetAutoZoom() != qzAutoZoomFullPage) SetAutoZoom(qzAutoZoomWidth);
      return;
    case -17:
    case -18:
      SetLayoutMode(value == -17 ? presetLayoutMode_ : static_cast<std::uint8_t>(qzlayShowManualPageBreaks));
      SetPageColumnsDirect(1);
      SetZooming(100);
      SetAutoZoom(qzAutoZoomOff);
      // Has to come last: SetLayoutMode clears wrapping for a page layout, so wrapping set earlier
      // would be lost. Set here, it turns a page layout back into the normal one.
      SetWordWrap(true);
      return;
    case -19:
      SetWordWrap(false);
      SetLayoutMode(qzThumbNailView);
      SetPageColumnsDirect(1);
      SetAutoZoom(qzAutoZoomOff);
      return;
    case -20:
      SetWordWrap(false);
      SetPageColumnsDirect(1);
      SetLayoutMode(qzDualPageView);
      SetAutoZoom(qzAutoZoomWidth);
      return;
    default: break;
  }
  // A zoom percentage. Small zooms on pages show as many pages side by side as fit.
  if (GetLayoutMode() == qzDualPageView || GetLayoutMode() == qzThumbNailView) SetLayoutMode(qzlayFullLayout);
  const std::uint8_t layout = GetLayoutMode();
  // On an unwrapped page layout with columns preset 3, a zoom of 50 turns the column mode on and
  // 51 turns it off. Leaving that mode puts the column count back to 1 in SetAutoZoom.
  const bool columns = !GetWordWrap() && value <= 50 &&
                       (layout == qzlayShrunkenLayout || layout == qzlayLayout || layout == qzlayFullLayout) &&
                       presetAutoZoomColumns_ == 3;
  SetAutoZoom(columns ? qzAutoZoomAdjustColumnCount : qzAutoZoomOff);
  SetZooming(value);
}

}  // namespace qz::editor
