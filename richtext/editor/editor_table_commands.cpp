// Table editing at the caret: rows inserted and deleted, columns deleted and inserted, cells
// split and combined, and border templates applied to paragraphs, cells, rows, columns or
// whole tables. Structure changes record one snapshot of the whole table for undo and keep
// undo recording off while the structure changes, on every way out.
#include <algorithm>
#include <memory>
#include <vector>

#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/document_undo.h"
#include "richtext/editor/editor_control.h"
#include "richtext/formatting/engine_base.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/text_style.h"
#include "richtext/paint/paint_engine.h"

namespace qz::editor {

namespace {

constexpr std::uint32_t kKeepCellsWhenCombining = 1u << 13;   // EditOptionsEx
constexpr std::uint32_t kSplitCombinedCellsOnly = 1u << 14;   // EditOptionsEx
// Caption number stored with the table snapshot, passed to UndoSaveTable.
constexpr int kCaptionTable = 1;
// The four edge bits of BorderFlags as CellRule uses them: 1 left, 2 top, 4 right, 8 bottom.
constexpr int kEdgeBits = 1 | 2 | 4 | 8;

// The table snapshot first, then no undo recording until the scope ends.
class TableUndoScope {
 public:
  // The snapshot must come before DisableUndo, as nothing is recorded afterwards. Callers should
  // create the scope before the first structural change. With undo switched off or no document,
  // the scope does nothing and off_ stays false.
  explicit TableUndoScope(TQZCustomRtfEdit& editor) : document_(editor.GetRTFData()) {
    if ((editor.GetEditOptions() & qzActivateUndo) == 0 || document_ == nullptr) return;
    if (auto* recorder = dynamic_cast<doc::TQZDocumentUndo*>(document_->UndoRecorder))
      recorder->UndoSaveTable(kCaptionTable);
    document_->DisableUndo();
    off_ = true;
  }
  // Only a scope that disabled undo enables it again, so the calls stay paired on early returns
  // too.
  ~TableUndoScope() {
    if (off_) document_->EnableUndo();
  }
  TableUndoScope(const TableUndoScope&) = delete;
  TableUndoScope& operator=(const TableUndoScope&) = delete;

 private:
  doc::TQZRTFDataCollection* document_;
  bool off_ = false;
};

// Tables and rows are unlinked and then freed here with everything the caller still points to in
// them; other paragraphs go through DeletePar. Read siblings and parents before calling this.
void RemoveParagraph(TParagraph* par) {
  if (par->IsTable() || par->IsRow())
    delete par->Unlink();
  else
    par->DeletePar();
}

// Climbs the parents and counts outer as containing itself. With NextPar it bounds a walk: the
// loop ends at the first paragraph that lies outside outer.
bool Contains(const TParagraph* outer, const TParagraph* par) {
  for (const TParagraph* p = par; p != nullptr; p = p->Parent)
    if (p == outer) return true;
  return false;
}

}  // namespace

// Copies the caret's row and puts the caret at the start of the copy's first cell. The row is
// looked up before the selection is cleared, and outside a table the method returns before a
// snapshot is taken.
bool TQZCustomRtfEdit::InsertRowAbove() {
  if (!Engine().HasDocument()) return false;
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  TParagraph* row = cursor.ActivePar != nullptr ? cursor.ActivePar->ParentRow() : nullptr;
  ClearSelection();
  if (row == nullptr) return false;
  TableUndoScope undo(*this);
  TParagraph* added = row->Duplicate(false, false, false, true);
  RowInserted(added);
  // The copy stands above the row it was made from: a merge mark carries on only where that
  // row continues the merge.
  int index = 0;
  for (TParagraph* cell = added->FirstChild; cell != nullptr; cell = cell->NextSibling, ++index) {
    if (!cell->HasState(parstate::VertMerged)) continue;
    // Cells are matched by position. If the row below has no cell at this index, the copy loses
    // its mark just as it does above an unmerged cell.
    TParagraph* below = row->CellAt(index);
    if (below == nullptr || !below->HasState(parstate::VertMerged)) cell->ExcludeState(parstate::VertMerged);
  }
  if (added->FirstChild != nullptr) {
    cursor.SetActivePar(added->FirstChild);
    cursor.MoveTo(added->FirstChild, 0, true, 0);
  }
  cursor.ReadCaretCharAttr();
  ContentChanged();
  return true;
}

// Removes the caret's row, or the whole table if it is the only row. Everything needed afterwards,
// such as the caret's next place, the block and the bottom border, is read beforehand, because the
// row's links are gone once it is freed.
bool TQZCustomRtfEdit::DeleteRow() {
  if (!Engine().HasDocument()) return false;
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  TParagraph* row = cursor.ActivePar != nullptr ? cursor.ActivePar->ParentRow() : nullptr;
  ClearSelection();
  if (row == nullptr) return false;
  TableUndoScope undo(*this);
  TParagraph* table = row->Parent;
  // Set only when the last row goes and its first cell has the bottom bit; that one cell speaks
  // for the row.
  const bool bottomBorders = row->NextSibling == nullptr && row->FirstChild != nullptr &&
                             (row->FirstChild->GetAttrDef(attr::BorderFlags, 0) & 8) != 0;
  // The caret goes to the first cell of the next row, else of the previous one.
  TParagraph* target = row->NextSibling != nullptr   ? row->NextSibling->FirstChild
                       : row->PrevSibling != nullptr ? row->PrevSibling->FirstChild
                                                     : nullptr;
  doc::TQZRTFDataBlock* block = cursor.Block();
  if (table != nullptr && row->PrevSibling == nullptr && row->NextSibling == nullptr) {
    TParagraph* before = table->PrevSibling;
    RemoveParagraph(table);
    if (before != nullptr)
      cursor.PlaceCaret(before, before->CharCount);
    else
      cursor.PlaceCaret(block != nullptr ? block->GetFirstPar() : nullptr, 0);
  } else {
    RemoveParagraph(row);
    if (target != nullptr) {
      // Here target lies in the row above, which has become the last one, so its cells take over
      // the closing line of the table. Flags of 3 become 3 | 8 = 11.
      if (bottomBorders)
        for (TParagraph* cell = target->Parent->FirstChild; cell != nullptr; cell = cell->NextSibling)
          cell->SetAttr(attr::BorderFlags, cell->GetAttrDef(attr::BorderFlags, 0) | 8);
      cursor.PlaceCaret(target, 0);
    } else {
      cursor.PlaceCaret(block != nullptr ? block->GetFirstPar() : nullptr, 0);
    }
  }
  cursor.ReadCaretCharAttr();
  ContentChanged();
  return true;
}

// Selects the caret's column, collects its cells, moves the caret out of them and only then
// deletes. Afterwards the remaining cells are spread over the row's width and rows left without
// cells are removed.
bool TQZCustomRtfEdit::DeleteColumn() {
  if (!Engine().HasDocument()) return false;
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  TParagraph* cell = cursor.ActivePar != nullptr ? cursor.ActivePar->ParentCell() : nullptr;
  if (cell == nullptr || !cursor.SelectTableColumn(false)) return false;
  TableUndoScope undo(*this);
  // Collected before ClearSelection, since the column is known only through the selection.
  const std::vector<TParagraph*> cells = cursor.GetSelectedCells(true, false);
  ClearSelection();
  TParagraph* table = cell->ParentTable();
  doc::TQZRTFDataBlock* block = cursor.Block();
  // The caret has to leave the cell before it is deleted. It goes to the right neighbour, then the
  // left, then the end of whatever precedes the table; failing all these, it rests on the table
  // itself and is moved again below.
  if (cell->NextSibling != nullptr) {
    cursor.PlaceCaret(cell->NextSibling, 0);
  } else if (cell->PrevSibling != nullptr) {
    cursor.PlaceCaret(cell->PrevSibling, 0);
  } else if (table != nullptr && table->PrevSibling != nullptr) {
    cursor.PlaceCaret(table->PrevSibling, table->PrevSibling->CharCount);
  } else {
    cursor.PlaceCaret(table, 0);
  }
  int deleted = 0;
  std::vector<TParagraph*> rows;
  for (TParagraph* gone : cells) {
    // The row is noted before DeletePar, after which the cell can no longer be asked for its
    // parent. Each row is listed once even if several of its cells go.
    if (gone->Parent != nullptr && gone->Parent->IsRow() &&
        std::find(rows.begin(), rows.end(), gone->Parent) == rows.end())
      rows.push_back(gone->Parent);
    gone->DeletePar();
    ++deleted;
  }
  if (deleted == 0) return false;
  // The cells left in a row still reach across the table.
  if (table != nullptr)
    for (TParagraph* row = table->FirstChild; row != nullptr; row = row->NextSibling)
      if (std::find(rows.begin(), rows.end(), row) != rows.end()) row->SpreadPercentWidths();
  if (table != nullptr) {
    // These values are read before DeleteEmptyRows, which may take the table away with its rows.
    // Contains also reports a caret resting on the table itself, the last fallback above.
    const bool caretInTable = Contains(table, cursor.ActivePar);
    TParagraph* after = table->NextSibling;
    TParagraph* before = table->PrevSibling;
    // The table goes when none of its rows has a cell left.
    const bool tableGoes = [&] {
      for (TParagraph* r = table->FirstChild; r != nullptr; r = r->NextSibling)
        if (r->FirstChild != nullptr) return false;
      return true;
    }();
    table->DeleteEmptyRows();
    // A caret left on the removed table goes to the text around it.
    if (tableGoes && caretInTable) {
      // Text after the table is preferred, then text before it, then the first paragraph of the
      // block.
      TParagraph* place = after != nullptr ? after : before;
      if (place == nullptr && block != nullptr) place = block->GetFirstPar();
      cursor.PlaceCaret(place, 0);
    }
  }
  cursor.ReadCaretCharAttr();
  ContentChanged();
  return true;
}

// A column is added by splitting: with the caret's whole column selected, SplitCells takes its
// selection branch and splits the cells at the end of their text. The undo snapshot comes from the
// scope inside SplitCells, so none is opened here.
bool TQZCustomRtfEdit::InsertColumn() {
  if (!Engine().HasDocument()) return false;
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  if (cursor.ActivePar == nullptr || cursor.ActivePar->ParentCell() == nullptr) return false;
  if (!cursor.SelectTableColumn(false)) return false;
  SplitCells(false);
  ClearSelection();
  return true;
}

// Splits the selected cells, or the caret's cell when nothing is selected. The split position is 0
// or the cell's CharCount, so the text is never divided in the middle.
bool TQZCustomRtfEdit::SplitCells(bool atStart) {
  if (!Engine().HasDocument()) return false;
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  TableUndoScope undo(*this);
  const int onlyCombined = (GetEditOptionsEx() & kSplitCombinedCellsOnly) != 0 ? 1 : 0;
  const auto split = [&](TParagraph* cell) {
    const int position = atStart ? 0 : cell->CharCount;
    // The option word for SplitCell is built from two bits: 1 limits splitting to combined cells,
    // 4 goes with a split at the start.
    return cell->SplitCell(position, onlyCombined | (atStart ? 4 : 0)) != nullptr;
  };
  bool changed = false;
  TParagraph* caretCell = cursor.ActivePar != nullptr ? cursor.ActivePar->ParentCell() : nullptr;
  if (cursor.HasSelection(false) || caretCell == nullptr) {
    // The call stands left of ||, so a cell is still split after an earlier one has succeeded.
    for (TParagraph* cell : cursor.GetSelectedCells(true, true)) changed = split(cell) || changed;
  } else {
    changed = split(caretCell);
  }
  if (changed) ContentChanged();
  return changed;
}

// Merges runs of neighbouring selected cells within their rows. A selected cell whose right
// neighbour is missing or unselected is left alone, so a single selected cell changes nothing.
bool TQZCustomRtfEdit::CombineCells() {
  if (!Engine().HasDocument()) return false;
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  const std::vector<TParagraph*> cells = cursor.GetSelectedCells(true, false);
  TableUndoScope undo(*this);
  const bool keep = (GetEditOptionsEx() & kKeepCellsWhenCombining) != 0;
  bool changed = false;
  // Going from the last cell to the first keeps the list usable. With A, B and C selected, C has
  // no selected neighbour, B takes in C, then A takes in B. Going forwards, A would take in B
  // first and the loop would then visit a cell already merged away.
  for (auto it = cells.rbegin(); it != cells.rend(); ++it) {
    TParagraph* cell = *it;
    TParagraph* next = cell->NextSibling;
    if (next == nullptr || !next->HasState(parstate::CellSelected)) continue;
    cursor.SetActivePar(cell);
    cell->MergeCellRight(keep);
    changed = true;
  }
  if (changed) ContentChanged();
  return changed;
}

// ---------------------------------------------------------------- border templates

namespace {

// Option bits choose which groups of properties a template may touch; groups not asked for stay as
// they are. The last two restrict changes of the edge flags to the lines inside the box or to its
// outline.
constexpr int kOptFlags = 0x1, kOptTypes = 0x2, kOptWidths = 0x4, kOptColours = 0x8, kOptShadingColours = 0x20,
              kOptShading = 0x40, kOptInnerOnly = 0x80, kOptOuterOnly = 0x100;

// Where a cell stands in the box being bordered, which may be a selection, a column or a single
// row rather than the table. A cell can be first and last at once.
struct BoxPlace {
  bool firstRow = false, lastRow = false, firstColumn = false, lastColumn = false;
};

// Makes the paragraph match the template for these ids: the old value goes first, so an id the
// template lacks ends up unset instead of keeping its old value.
void TakeIds(TParagraph* par, const TQZTextStyle& from, std::initializer_list<int> ids) {
  for (int id : ids) {
    par->DelAttr(id);
    std::int32_t value = 0;
    if (from.GetAttr(id, value)) par->SetAttr(id, value);
  }
}

// Applies the outer template to one paragraph. Only the outer one matters, since a paragraph has
// no lines between cells.
void ParagraphRule(TParagraph* par, const TQZTextStyle& outer, int options) {
  if ((options & kOptFlags) != 0 && !outer.HasAttr(attr::BorderFlags)) {
    // A template without BorderFlags means no border at all: the range from BorderTypeL to
    // BorderFlags is cleared and the type, width and colour options are skipped. Any id placed
    // between those two is cleared with them.
    par->DelAttrRange(attr::BorderTypeL, attr::BorderFlags);
  } else {
    if ((options & kOptFlags) != 0) par->SetAttr(attr::BorderFlags, outer.GetAttrDef(attr::BorderFlags, 0));
    if ((options & kOptTypes) != 0)
      TakeIds(par, outer, {attr::BorderTypeL, attr::BorderTypeT, attr::BorderTypeR, attr::BorderTypeB,
                           attr::BorderTypeDiaTLBR, attr::BorderTypeDiaTRBL, attr::BorderType});
    if ((options & kOptWidths) != 0)
      TakeIds(par, outer, {attr::BorderWidthL, attr::BorderWidthT, attr::BorderWidthR, attr::BorderWidthB,
                           attr::BorderWidthDiaTLBR, attr::BorderWidthDiaTRBL, attr::BorderWidth});
    if ((options & kOptColours) != 0)
      TakeIds(par, outer, {attr::BorderColorL, attr::BorderColorT, attr::BorderColorR, attr::BorderColorB,
                           attr::BorderColorDiaTLBR, attr::BorderColorDiaTRBL, attr::BorderColor});
  }
  // Shading is handled apart from the border branches, so it is applied even when the border has
  // just been removed.
  if ((options & kOptShadingColours) != 0) TakeIds(par, outer, {attr::BGColor, attr::FGColor});
  if ((options & kOptShading) != 0) TakeIds(par, outer, {attr::ShadingValue, attr::ShadingType});
  par->MarkChanged();
}

// Removes an id from a cell and every paragraph inside it.
void DelDeep(TParagraph* cell, int id) {
  cell->DelAttr(id);
  for (TParagraph* p = cell->FirstChild; p != nullptr && Contains(cell, p); p = p->NextPar()) p->DelAttr(id);
}

// Applies shading, edge flags and edge properties to one cell. Shading comes from the outer
// template wherever the cell stands; for edges, place decides between outer and inner.
void CellRule(TParagraph* cell, const TQZTextStyle& inner, const TQZTextStyle& outer, int options,
              const BoxPlace& place) {
  std::int32_t value = 0;
  if ((options & kOptShadingColours) != 0) {
    cell->DelAttrs({attr::BGColor, attr::FGColor});
    if (outer.GetAttr(attr::BGColor, value)) cell->SetAttr(attr::BGColor, value);
    // If colours are wanted without the shading group, the type is reset to 0, so an earlier
    // shading type does not stay with the new colour.
    if ((options & kOptShading) == 0) cell->SetAttr(attr::ShadingType, 0);
  }
  if ((options & kOptShading) != 0) {
    cell->DelAttrs({attr::ShadingValue, attr::ShadingType});
    if (outer.GetAttr(attr::ShadingValue, value)) cell->SetAttr(attr::ShadingValue, value);
    if (outer.GetAttr(attr::ShadingType, value)) cell->SetAttr(attr::ShadingType, value);
  }
  const int o = outer.GetAttrDef(attr::BorderFlags, 0);
  const int i = inner.GetAttrDef(attr::BorderFlags, 0);
  const int own = cell->GetAttrDef(attr::BorderFlags, 0);
  const auto bit = [](int flags, int b) { return flags & b; };
  if ((options & kOptFlags) != 0) {
    // A line between two cells is held once, as the left or top edge of the later cell; right and
    // bottom bits appear only on the end of the box. With outer 15 and inner 0, the cells of a 2
    // by 2 table get 3 and 6 above, 9 and 12 below. Bits outside the four edges are kept.
    int f = own & ~kEdgeBits;
    f |= bit(place.firstRow ? o : i, 2);
    f |= bit(place.firstColumn ? o : i, 1);
    if (place.lastColumn) f |= bit(o, 4);
    if (place.lastRow) f |= bit(o, 8);
    cell->SetAttr(attr::BorderFlags, f);
  }
  if ((options & kOptOuterOnly) != 0) {
    // Read again from the cell, because the block above may have rewritten the flags.
    int f = cell->GetAttrDef(attr::BorderFlags, 0);
    f = place.firstRow ? (f & ~2) | bit(o, 2) : f;
    f = place.firstColumn ? (f & ~1) | bit(o, 1) : f;
    // Inside the box a cell keeps its left and top bits but loses right and bottom: flags of 15 in
    // a middle cell become 3.
    f &= ~(4 | 8);
    if (place.lastColumn) f |= bit(o, 4);
    if (place.lastRow) f |= bit(o, 8);
    cell->SetAttr(attr::BorderFlags, f);
  }
  if ((options & kOptInnerOnly) != 0) {
    const int current = cell->GetAttrDef(attr::BorderFlags, 0);
    // The reverse of the outline case: bits on the box's edge come from the cell itself, the
    // others from the inner template. In the first column of the last row, with current 9 and
    // inner 15, the top bit 2 is added and 1 and 8 stay, giving 11.
    int f = current & ~kEdgeBits;
    f |= place.firstRow ? bit(current, 2) : bit(i, 2);
    f |= place.firstColumn ? bit(current, 1) : bit(i, 1);
    if (place.lastColumn) f |= bit(current, 4);
    if (place.lastRow) f |= bit(current, 8);
    cell->SetAttr(attr::BorderFlags, f);
  }
  // Types, colours, widths: each edge from the outer template on the box's edge, else from the
  // inner one (whose left and top values stand for the lines between cells).
  struct Group {
    int option, all, left;
  };
  for (const Group g : {Group{kOptTypes, attr::BorderType, attr::BorderTypeL},
                        Group{kOptColours, attr::BorderColor, attr::BorderColorL},
                        Group{kOptWidths, attr::BorderWidth, attr::BorderWidthL}}) {
    if ((options & g.option) == 0) continue;
    // The value for all edges goes, as the edges are now set one by one.
    cell->DelAttr(g.all);
    // Relies on the ids of each group following one another as left, top, right, bottom;
    // reordering them in attr would send values to the wrong edges.
    const int left = g.left, top = g.left + 1, right = g.left + 2, bottom = g.left + 3;
    const struct {
      int id;
      const TQZTextStyle& source;
      int sourceId;
    } edges[] = {{left, place.firstColumn ? outer : inner, left},
                 {top, place.firstRow ? outer : inner, top},
                 {right, place.lastColumn ? outer : inner, place.lastColumn ? right : left},
                 {bottom, place.lastRow ? outer : inner, place.lastRow ? bottom : top}};
    for (const auto& edge : edges) {
      // The id is also removed from the paragraphs inside the cell. A template value of zero or
      // less is treated as missing, so the edge is left unset.
      DelDeep(cell, edge.id);
      if (edge.source.GetAttr(edge.sourceId, value) && value > 0) cell->SetAttr(edge.id, value);
    }
  }
  cell->MarkChanged();
}

// Treats the row as a box of its own: each cell is in its first and last row, so top and bottom
// lines come from the outer template.
void RowRule(TParagraph* row, const TQZTextStyle& inner, const TQZTextStyle& outer, int options) {
  for (TParagraph* cell = row->FirstChild; cell != nullptr; cell = cell->NextSibling) {
    BoxPlace place{true, true, cell->PrevSibling == nullptr, cell->NextSibling == nullptr};
    CellRule(cell, inner, outer, options, place);
  }
}

// Accepts null, so callers can pass NextSibling at the end of a row.
bool IsSelected(const TParagraph* cell) { return cell != nullptr && cell->HasState(parstate::CellSelected); }

}  // namespace

// The mode picks the target: 1 the caret's paragraph, 2 its cell, 3 its column, 4 its row, 5 the
// table, 6 the first row, 7 the last, 8 the odd rows, 9 the even ones. Other values follow the
// selection: the selected cells, else the selected paragraphs, else the caret's paragraph.
void TQZCustomRtfEdit::ApplyBorderTemplates(const TQZTextStyle& inner, const TQZTextStyle& outer, std::uint8_t mode,
                                            int options) {
  if (!CanEdit() || !Engine().HasDocument()) return;
  doc::TQZRTFDataCollection* document = GetRTFData();
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  const bool undo = (GetEditOptions() & qzActivateUndo) != 0;
  TQZRTFProps* props = document->Props;
  // While the document is set here, property changes can be recorded for undo; the Closing object
  // below takes it away again.
  if (undo && props != nullptr) props->SetUndoDocument(document);
  if (undo) BeginUndoGroup();
  // Its destructor runs on each return below, so a new mode needs no clean-up of its own. The
  // property store is detached before the undo group ends, and the change notifications come last,
  // when the edit is complete.
  struct Closing {
    TQZCustomRtfEdit* editor;
    TQZRTFProps* props;
    bool undo;
    ~Closing() {
      if (props != nullptr) props->SetUndoDocument(nullptr);
      if (undo) editor->EndUndoGroup();
      editor->ContentChanged();
      editor->DoChange();
    }
  } closing{this, props, undo};

  TParagraph* caret = cursor.ActivePar;
  TParagraph* cell = caret != nullptr ? caret->ParentCell() : nullptr;
  TParagraph* row = cell != nullptr ? cell->Parent : nullptr;
  TParagraph* table = cell != nullptr ? cell->ParentTable() : nullptr;
  const auto caretParagraph = [&] {
    if (caret == nullptr) return;
    ParagraphRule(caret, outer, options);
    // Bit 0x400 is added after ParagraphRule, which would overwrite or delete it together with the
    // flags.
    if ((options & kOptFlags) != 0) caret->SetAttr(attr::BorderFlags, caret->GetAttrDef(attr::BorderFlags, 0) | 0x400);
  };
  switch (mode) {
    case 1:
      caretParagraph();
      return;
    case 2:
      if (cell != nullptr) ParagraphRule(cell, outer, options);
      return;
    case 3:
      if (cell == nullptr || table == nullptr) return;
      for (TParagraph* r = table->FirstChild; r != nullptr; r = r->NextSibling) {
        // The column is found by cell index, and rows too short to have that index are skipped.
        // Both column marks are true, so the column gets an outline of its own.
        TParagraph* c = r->CellAt(cell->CellIndex());
        if (c == nullptr) continue;
        CellRule(c, inner, outer, options, BoxPlace{r == table->FirstChild, r->NextSibling == nullptr, true, true});
      }
      return;
    case 4:
      if (row != nullptr) RowRule(row, inner, outer, options);
      return;
    case 5:
      if (table == nullptr) return;
      for (TParagraph* r = table->FirstChild; r != nullptr; r = r->NextSibling)
        for (TParagraph* c = r->FirstChild; c != nullptr; c = c->NextSibling)
          CellRule(c, inner, outer, options,
                   BoxPlace{r == table->FirstChild, r->NextSibling == nullptr, c->PrevSibling == nullptr,
                            c->NextSibling == nullptr});
      return;
    case 6:
    case 7:
    case 8:
    case 9: {
      if (table == nullptr) return;
      int number = 0;
      for (TParagraph* r = table->FirstChild; r != nullptr; r = r->NextSibling) {
        ++number;
        // Rows are counted from 1, so mode 8 takes rows 1, 3, 5 and mode 9 takes 2, 4, 6. Each row
        // taken is bordered as a separate box.
        const bool take = mode == 6   ? r == table->FirstChild
                          : mode == 7 ? r->NextSibling == nullptr
                          : mode == 8 ? number % 2 == 1
                                      : number % 2 == 0;
        if (take) RowRule(r, inner, outer, options);
      }
      return;
    }
    default:
      break;
  }
  if (!cursor.HasSelection(false)) {
    caretParagraph();
    return;
  }
  if (cursor.SelectedCellCount > 0) {
    doc::TQZRTFDataBlock* block = cursor.Block();
    // Goes through the top-level paragraphs of the caret's block and treats the selected cells of
    // each table as one box.
    for (TParagraph* top = block != nullptr ? block->GetFirstPar() : nullptr; top != nullptr; top = top->NextSibling) {
      if (!top->IsTable()) continue;
      bool firstRow = true;
      for (TParagraph* r = top->FirstChild; r != nullptr; r = r->NextSibling) {
        TParagraph* first = r->FirstChild;
        while (first != nullptr && !IsSelected(first)) first = first->NextSibling;
        if (first == nullptr) continue;
        // Looks one row ahead: without a selected cell there, the current row is the bottom of the
        // box. With rows 2 and 3 and columns 2 and 3 selected, the cell at 2, 2 is first row and
        // first column, the one at 3, 3 last row and last column.
        const bool nextRowSelected = [&] {
          if (r->NextSibling == nullptr) return false;
          for (TParagraph* c = r->NextSibling->FirstChild; c != nullptr; c = c->NextSibling)
            if (IsSelected(c)) return true;
          return false;
        }();
        for (TParagraph* c = first; c != nullptr; c = c->NextSibling) {
          if (!IsSelected(c)) continue;
          CellRule(c, inner, outer, options,
                   BoxPlace{firstRow, !nextRowSelected, c == first, !IsSelected(c->NextSibling)});
        }
        firstRow = false;
      }
    }
    return;
  }
  int startIndex = 0, endIndex = 0;
  TParagraph* start = cursor.GetSelStart(startIndex);
  TParagraph* end = cursor.GetSelEnd(endIndex);
  // The end test follows the work, so the last paragraph is included. Bit 0x400 is cleared from
  // the paragraphs before it and set on the last one alone.
  for (TParagraph* par = start; par != nullptr; par = par->NextPar()) {
    ParagraphRule(par, outer, options);
    if ((options & kOptFlags) != 0) {
      const int flags = par->GetAttrDef(attr::BorderFlags, 0) & ~0x400;
      par->SetAttr(attr::BorderFlags, par == end ? flags | 0x400 : flags);
    }
    if (par == end) break;
  }
}

// Builds an outer template and lets kOptOuterOnly limit the flag changes to the outline. With on
// false the template has no flags, which read as 0 and so clear the box's edge bits. A negative
// width leaves widths out of the options.
void TQZCustomRtfEdit::SetOuterBorders(bool on, int width, std::uint8_t mode) {
  TQZTextStyle inner(GetRTFData() != nullptr ? GetRTFData()->Props : nullptr);
  TQZTextStyle outer(inner.Props());
  if (on) outer.SetAttr(attr::BorderFlags, 15);
  int options = kOptOuterOnly;
  if (width >= 0) {
    // Counts through the four width ids, so they must stay consecutive from left to bottom.
    for (int id = attr::BorderWidthL; id <= attr::BorderWidthB; ++id) outer.SetAttr(id, width);
    options |= kOptWidths;
  }
  ApplyBorderTemplates(inner, outer, mode, options);
}

// Counterpart of SetOuterBorders with the inner template filled. Left and top widths suffice,
// because CellRule reads those two for the right and bottom edges inside the box as well.
void TQZCustomRtfEdit::SetInnerBorders(bool on, int width, std::uint8_t mode) {
  TQZTextStyle inner(GetRTFData() != nullptr ? GetRTFData()->Props : nullptr);
  TQZTextStyle outer(inner.Props());
  if (on) inner.SetAttr(attr::BorderFlags, 15);
  int options = kOptInnerOnly;
  if (width >= 0) {
    inner.SetAttr(attr::BorderWidthL, width);
    inner.SetAttr(attr::BorderWidthT, width);
    options |= kOptWidths;
  }
  ApplyBorderTemplates(inner, outer, mode, options);
}

// Whether a cell or character of the caret's row is protected against changes.
bool TQZCustomRtfEdit::CaretRowProtected() {
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  TParagraph* row = cursor.ActivePar != nullptr ? cursor.ActivePar->ParentRow() : nullptr;
  if (row == nullptr) return false;
  fmt::TQZRTFEngineBasis& engine = Engine();
  for (TParagraph* p = row->FirstChild; p != nullptr && Contains(row, p); p = p->NextPar()) {
    // An empty paragraph is still asked once, at position 0, so protection on a cell without text
    // is found.
    for (int i = 0; i < std::max(p->CharCount, 1); ++i)
      if (engine.GetProtection(p, i, false) != 0) return true;
  }
  return false;
}

}  // namespace qz::editor
