// Table borders under the mouse: hovering over a border arms it and shows a resize cursor, a
// press on an armed border starts a drag with a guide line, and the release turns the distance
// dragged into new column widths, a new row height, a new table width or a new left indent.
#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/ui/application.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/document_undo.h"
#include "richtext/editor/editor_control.h"
#include "richtext/editor/editor_options.h"
#include "richtext/formatting/table_layout.h"
#include "richtext/formatting/virt_page.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/document_services.h"
#include "richtext/model/paragraph.h"
#include "richtext/paint/paint_engine.h"

namespace qz::editor {

namespace {

constexpr std::uint16_t kBorderLeft = 1;
constexpr std::uint16_t kBorderRight = 2;
constexpr std::uint16_t kBorderRow = 8;
// Compared with the whole of HitFlags, not as a bit: any further flag means the pointer is not in
// a cell's selection zone.
constexpr std::uint16_t kCellZone = 16;
constexpr std::uint16_t kOuterEdge = 2048;
constexpr int kAutoRowHeight = 11;     // a row dragged lower than this many twips sizes itself
constexpr int kTableWidthSlack = 20;   // twips the table width may differ from its cells' sum
constexpr int kUndoCaption = 1;
constexpr int kStyleFixedTableWidth = 16384;  // paragraph style flag: the table keeps its width

bool CtrlHeld(pw::TShiftState shift) { return shift.Contains(pw::TShiftStateItem::ssCtrl); }

// The width the last layout gave a cell or table, in twips; 0 before any layout.
std::int32_t MeasuredWidth(const TParagraph* par) {
  return par->LayoutWidth > 0 ? par->LayoutWidth : par->CellWidthTW();
}

// A cell's width in twips: the laid-out width first or its stored width first.
std::int32_t CellWidthMeasuredFirst(TParagraph* cell) {
  // ApplyColumnWidths works from this value, while StartBorderResize uses the one below. The two
  // can differ when the layout gave a cell another width than the one stored.
  const std::int32_t measured = MeasuredWidth(cell);
  return measured > 0 ? measured : cell->GetAttrDef(attr::COLWIDTH, 0);
}

std::int32_t CellWidthStoredFirst(TParagraph* cell) {
  // A stored width counts as soon as the attribute exists, even if it is 0; the layout is asked
  // only when there is none.
  return cell->HasAttr(attr::COLWIDTH) ? cell->GetAttrDef(attr::COLWIDTH, 0) : MeasuredWidth(cell);
}

}  // namespace

// ---------------------------------------------------------------- hover

void TQZCustomRtfEdit::DisarmBorder() {
  // These three fields describe one armed state and are cleared together, so that no press can act
  // on a border or cell from an earlier hover.
  ResizeMode = 0;
  SizingCell = nullptr;
  PendingCellSelection = nullptr;
}

void TQZCustomRtfEdit::HoverTableBorder(pw::TShiftState shift) {
  TParagraph* cell = HitPar != nullptr ? HitPar->ParentCell() : nullptr;
  const std::uint32_t options = GetEditOptions();
  const std::uint32_t optionsEx = GetEditOptionsEx();
  // Both options have to be off for the selection zone to arm. SizingCell is cleared at the same
  // time, since a zone press selects and does not size.
  if (HitFlags == kCellZone && (optionsEx & (kQZIgnoreSingleCellSelection | kQZDisableSelection)) == 0) {
    pw::Application().SetScreenCursor(crUpArrow);
    ScreenCursorChanged = true;
    ResizeMode = kCellZone;
    SizingCell = nullptr;
    PendingCellSelection = cell;
    return;
  }
  if (PendingCellSelection != nullptr && PendingCellSelection != cell) PendingCellSelection = nullptr;
  // The default cursor doubles as the answer "nothing may be resized here": each branch below
  // replaces it only if the edit options allow that kind of border. Outer edges and inner column
  // borders depend on different options.
  pw::TCursor shape = pw::crDefault;
  if ((HitFlags & (kBorderLeft | kBorderRight)) != 0) {
    if ((HitFlags & kOuterEdge) != 0) {
      if ((options & QZOpt(qzTableResizing)) != 0) shape = pw::crSizeWE;
    } else if ((options & QZOpt(qzTableColumnResizing)) != 0) {
      shape = crHSplit;
    }
  } else if ((HitFlags & kBorderRow) != 0) {
    // With the Ctrl option set, the key alone decides and the general row resizing option is not
    // consulted.
    const bool allowed = (optionsEx & kQZTableRowResizingWithCTRL) != 0 ? CtrlHeld(shift)
                                                                          : (options & QZOpt(qzTableRowResizing)) != 0;
    if (allowed) shape = crVSplit;
  }
  if (shape == pw::crDefault || cell == nullptr) {
    // The cursor is put back only if a border was armed, so a cursor set for another reason, such
    // as a link, is left alone.
    if (ResizeMode != 0) {
      pw::Application().SetScreenCursor(pw::crDefault);
      ScreenCursorChanged = false;
    }
    DisarmBorder();
    return;
  }
  pw::Application().SetScreenCursor(shape);
  ScreenCursorChanged = true;
  // The complete hit flags are kept, because StartBorderResize accepts a press only if it finds
  // exactly the same ones.
  ResizeMode = HitFlags;
  SizingCell = cell;
}

// ---------------------------------------------------------------- press and drag

bool TQZCustomRtfEdit::StartBorderResize(int x) {
  // The press must land on the border the hover armed: the document may have changed since.
  TParagraph* cell = HitPar != nullptr ? HitPar->ParentCell() : nullptr;
  if (ResizeMode == kCellZone) return true;
  if (HitFlags != ResizeMode || cell == nullptr) {
    DisarmBorder();
    return false;
  }
  SizingCell = cell;
  // In a read-only document no drag begins, yet the return value is the same as for a drag. An
  // inner column border returns false even when its drag has started; ResizeActive is what tells
  // whether one is running.
  if (GetReadonly()) return (ResizeMode & (kBorderRow | kOuterEdge)) != 0;
  ResizeStartX = x;
  ResizeActive = true;
  ResizeMinX = 0;
  ResizeMaxX = INT_MAX;
  if ((ResizeMode & kBorderRight) != 0 && (ResizeMode & kOuterEdge) == 0 && cell->NextSibling != nullptr) {
    const long double pixelsPerTwip = engine_->ScreenResolution * engine_->ZoomFactor / 1440.0L;
    const std::int32_t own = CellWidthStoredFirst(cell);
    const std::int32_t next = CellWidthStoredFirst(cell->NextSibling);
    // The right limit is what the neighbour can give up, the left limit what this cell can. At 96
    // pixels per inch, zoom 1, a neighbour 310 twips above the minimum allows 20 pixels, rounded
    // down to stay within it. A cell already below the minimum gives nothing.
    ResizeMaxX = x + static_cast<int>(std::floor(std::max(0, next - kQZMinCellWidth) * pixelsPerTwip));
    ResizeMinX = x - static_cast<int>(std::floor(std::max(0, own - kQZMinCellWidth) * pixelsPerTwip));
  }
  return (ResizeMode & (kBorderRow | kOuterEdge)) != 0;
}

void TQZCustomRtfEdit::TrackBorderResize(int x, int y) {
  if (SizingCell == nullptr) return;
  // Beyond the limits the guide stops at the last allowed position it was given rather than
  // following the pointer.
  if (x < ResizeMinX || x > ResizeMaxX) return;
  if ((ResizeMode & kBorderRow) != 0 && (ResizeMode & (kBorderLeft | kBorderRight)) == 0)
    engine_->SetResizeGuide(2, y);
  else
    engine_->SetResizeGuide(3, x);
}

// ---------------------------------------------------------------- release

void TQZCustomRtfEdit::ApplyRowHeight(TParagraph* row, int y, bool ctrl) {
  TParagraph* first = row->FirstChild;
  if (first == nullptr) return;
  // The height is measured from the top of the first line in the row's first cell; a cell without
  // children stands for its own line. If that place has no window position, the row stays as it
  // is.
  TParagraph* line = first->FirstChild != nullptr ? first->FirstChild : first;
  int top = 0, left = 0, record = -1;
  if (!engine_->GetCharacterWindowPos(nullptr, line, 2, top, left, record, 0)) return;
  const long double pixelsPerTwipY = engine_->ScreenResolution * engine_->ZoomFactor / 1440.0L;
  const int height = static_cast<int>(std::lround((y - top) / pixelsPerTwipY));
  if (!BeforeChange()) return;
  // Removing both limits returns the row to automatic height. A release above the top of the row
  // gives a negative height and ends here too.
  if (height < kAutoRowHeight) {
    row->DelAttr(attr::BoxMinHeight);
    row->DelAttr(attr::BoxMaxHeight);
  } else {
    const std::uint32_t format = GetFormatOptions();
    const bool ignoreMin = (format & fmt::qzfIgnoreMinimumRowheight) != 0;
    const bool ignoreMax = (format & fmt::qzfIgnoreMaximumRowheight) != 0;
    // If the layout ignores exactly one of the two limits, the height goes into the other, as it
    // would have no effect in the ignored one.
    if (ignoreMin && !ignoreMax) {
      row->DelAttr(attr::BoxMinHeight);
      row->SetAttr(attr::BoxMaxHeight, height);
    } else if (ignoreMax && !ignoreMin) {
      row->SetAttr(attr::BoxMinHeight, height);
      row->DelAttr(attr::BoxMaxHeight);
    } else {
      // Normally only the minimum is set and the row can still grow with its content. Ctrl sets
      // the maximum to the same value, which fixes the height.
      row->SetAttr(attr::BoxMinHeight, height);
      if (ctrl)
        row->SetAttr(attr::BoxMaxHeight, height);
      else
        row->DelAttr(attr::BoxMaxHeight);
    }
  }
}

void TQZCustomRtfEdit::ApplyColumnWidths(TParagraph* cell, int delta, bool ctrl) {
  TParagraph* table = cell->ParentTable();
  TParagraph* row = cell->Parent;
  TParagraph* next = cell->NextSibling;
  // The border is shared with the next cell, so the last cell of a row has nothing to trade with
  // and is left alone.
  if (table == nullptr || row == nullptr || next == nullptr) return;
  // The table's width becomes the sum of its cells, unless it is that already (within a little).
  std::int32_t sum = 0;
  for (TParagraph* c = row->FirstChild; c != nullptr; c = c->NextSibling) sum += CellWidthMeasuredFirst(c);
  if (!table->HasAttr(attr::BoxWidth) || std::abs(table->GetAttrDef(attr::BoxWidth, 0) - sum) > kTableWidthSlack)
    table->SetAttr(attr::BoxWidth, sum);
  // The press limits come from the stored widths; the widths changed here are the measured
  // ones, so the drag is held to leave both cells their minimum by these as well.
  const std::int32_t ownBase = CellWidthMeasuredFirst(cell);
  const std::int32_t nextBase = CellWidthMeasuredFirst(next);
  // The bounds always include 0, which keeps the lower one from exceeding the upper even when a
  // cell is already below the minimum. What one cell gains the other loses: 2000 and 1500 with a
  // delta of 300 become 2300 and 1200, and the sum stays 3500.
  delta = std::clamp(delta, std::min(0, kQZMinCellWidth - ownBase), std::max(0, nextBase - kQZMinCellWidth));
  const std::int32_t own = ownBase + delta;
  const std::int32_t following = nextBase - delta;
  const bool oneCell = (GetEditOptions() & QZOpt(qzTableOneCellResizing)) != 0;
  // Ctrl reverses the option: whichever of "this cell" and "whole column" is the default, holding
  // the key gives the other.
  const bool cellOnly = oneCell != ctrl;
  const auto setWidth = [cellOnly](TParagraph* target, std::int32_t width) {
    if (width <= 0) return;
    if (cellOnly) {
      // The percentage width is deleted before the width in twips is stored, so that the cell does
      // not carry two competing widths.
      target->DelAttr(attr::COLWIDTH_PC);
      target->SetAttr(attr::COLWIDTH, width);
    } else {
      target->DelAttrColumn(attr::COLWIDTH_PC);
      target->SetAttrColumn(attr::COLWIDTH, width);
    }
  };
  setWidth(cell, own);
  setWidth(next, following);
  if ((GetEditOptionsEx() & qzAlwaysColWidthPC) != 0) table->FitColumnWidths(false, 0, true);
}

void TQZCustomRtfEdit::FinishBorderResize(pw::TShiftState shift, int x, int y) {
  if (ResizeMode == kCellZone) {
    // A click in a cell's selection zone selects the cell; Ctrl adds or removes it.
    TParagraph* under = HitPar != nullptr ? HitPar->ParentCell() : nullptr;
    // The release must fall in the zone of the same cell that the hover marked; let go over
    // another cell, the click selects nothing.
    if (HitFlags == kCellZone && under != nullptr && under == PendingCellSelection &&
        (GetEditOptionsEx() & kQZDisableSelection) == 0) {
      ToggleCellSelection(under, CtrlHeld(shift));
      Invalidate();
    }
    PendingCellSelection = nullptr;
    return;
  }
  TParagraph* cell = SizingCell;
  const std::uint16_t mode = ResizeMode;
  if (!ResizeActive) return;
  ResizeActive = false;
  // Has to be read before the next call resets the guide. Without movement the press was a mere
  // click and must not change the table or leave an undo step.
  const bool moved = engine_->ResizeGuideMoved();
  engine_->SetResizeGuide(0, 0);
  if (GetReadonly() || cell == nullptr || mode == 0 || !moved) return;
  TParagraph* table = cell->OutermostTable();
  TParagraph* own = cell->ParentTable();
  if (table == nullptr || own == nullptr) return;

  const long double pixelsPerTwip = engine_->ScreenResolution * engine_->ZoomFactor / 1440.0L;
  x = std::max(x, ResizeMinX);
  // The release point is held to the limits of the press, then turned into twips: 30 pixels to the
  // right at 96 pixels per inch and zoom 1 are 450.
  const int delta = static_cast<int>(std::lround((std::min(x, ResizeMaxX) - ResizeStartX) / pixelsPerTwip));
  const bool ctrl = CtrlHeld(shift);

  doc::TQZRTFDataCollection* document = GetRTFData();
  auto* recorder = dynamic_cast<doc::TQZDocumentUndo*>(document->UndoRecorder);
  const bool undo = recorder != nullptr && (engine_->EditOptions & qzActivateUndo) != 0;
  if (undo) {
    recorder->BeginUndoGroup();
    if (TParagraph* caret = GetTextCursor()->ActivePar) recorder->UndoSave(caret, doc::qzusCaret, false, 0, kUndoCaption);
    // The outermost table is saved whole before anything changes, even if the border belongs to a
    // nested one. Recording is then switched off so that the single attribute changes below add no
    // steps of their own, and it has to be switched on again after them.
    recorder->UndoSave(table, doc::qzusParTree, false, 0, kUndoCaption);
    recorder->EndUndoGroup();
    document->DisableUndo();
  }
  bool changed = false;
  if ((mode & (kBorderLeft | kBorderRight)) == 0 && (mode & kBorderRow) != 0) {
    if (cell->Parent != nullptr) {
      ApplyRowHeight(cell->Parent, y, ctrl);
      changed = true;
    }
  } else if ((mode & kBorderLeft) != 0 && (mode & kOuterEdge) != 0) {
    if (BeforeChange()) {
      // Dragging the left edge shifts the table's left margin by the distance, which may make it
      // negative. The columns are fitted anew only with Ctrl.
      own->SetAttr(attr::BoxMarginLeft, own->GetAttrDef(attr::BoxMarginLeft, 0) + delta);
      if (ctrl) own->FitColumnWidths(true, 0, (GetEditOptionsEx() & qzAlwaysColWidthPC) != 0);
      changed = true;
    }
  } else if ((mode & kBorderRight) != 0 && BeforeChange()) {
    if ((mode & kOuterEdge) != 0) {
      std::int32_t width = own->HasAttr(attr::BoxWidth) ? own->GetAttrDef(attr::BoxWidth, 0) : MeasuredWidth(own);
      if (width <= 0 && cell->Parent != nullptr)  // a table without a width of its own: its cells'
        for (TParagraph* c = cell->Parent->FirstChild; c != nullptr; c = c->NextSibling)
          width += CellWidthMeasuredFirst(c);
      // Without a known page no table counts as wider than the page, so the fixed width flag then
      // depends on the format option alone.
      int pageWidth = INT_MAX;
      if (HitPageIndex >= 0)
        if (fmt::TQZVirtPage* page = engine_->RecordVirtPage(HitPageIndex); page != nullptr && page->PageWidthTW > 0)
          pageWidth = page->PageWidthTW;
      if ((GetFormatOptionsEx() & fmt::qzfKeepTablesInTextArea) != 0 || width >= pageWidth)
        own->SetFlags(static_cast<std::uint16_t>(own->Flags() | kStyleFixedTableWidth));
      // A drag that would leave no width at all is not applied, and the table keeps the width it
      // had.
      if (width + delta > 0) {
        own->SetAttr(attr::BoxWidth, width + delta);
        own->FitColumnWidths(ctrl, width + delta, (GetEditOptionsEx() & qzAlwaysColWidthPC) != 0);
      }
    } else {
      ApplyColumnWidths(cell, delta, ctrl);
    }
    changed = true;
  }
  // Comes before the early return, so recording is restored whether or not anything was changed.
  if (undo) document->EnableUndo();
  if (!changed) return;
  // The layout is renewed first, because the repaint and the change event should both meet the new
  // widths and heights.
  ReformatAll(true, false);
  Invalidate();
  StartRepaintTimer(QZUPD_REPAINTTIMER);
  DoChange();
  ActivateEditor(true);
}

}  // namespace qz::editor
