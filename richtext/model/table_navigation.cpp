// Moving over a table's rows, columns and merged cells. Every query answers nil or -1 instead
// of failing, for paragraphs outside tables too; only the column-wide attribute writers and
// DeleteEmptyRows change anything.
#include <algorithm>
#include <functional>

#include "richtext/model/paragraph.h"

namespace qz {
namespace {

// The row's child at the index, or its last cell when the row is shorter.
TParagraph* SameIndexOrLast(TParagraph* row, int index) {
  TParagraph* cell = row->FirstChild;
  // The walk stops at the last child when the index is too large, so index 5 in a row of three
  // cells yields the third; a row without children yields null.
  for (int k = 0; cell != nullptr && cell->NextSibling != nullptr && k < index; ++k) cell = cell->NextSibling;
  return cell;
}

// Steps over siblings that are not rows, whereas CellInAdjacentRow looks at the immediate sibling
// alone and gives up when that is not a row.
TParagraph* NextRowOf(TParagraph* row) {
  for (TParagraph* p = row->NextSibling; p != nullptr; p = p->NextSibling)
    if (p->IsRow()) return p;
  return nullptr;
}

TParagraph* PrevRowOf(TParagraph* row) {
  for (TParagraph* p = row->PrevSibling; p != nullptr; p = p->PrevSibling)
    if (p->IsRow()) return p;
  return nullptr;
}

// The cell at the same index in the next or previous row (that row's last cell when the cell
// is the last of its own row, or when the row is shorter).
TParagraph* SameIndexInRow(TParagraph* cell, TParagraph* row) {
  if (row == nullptr) return nullptr;
  // A last cell is matched with a last cell before indexes are compared, so the third of three
  // cells leads to the fifth cell of a five-cell row.
  if (cell->NextSibling == nullptr) return row->LastChild();
  return SameIndexOrLast(row, cell->SiblingIndex());
}

// For a row: the first cell of the adjacent row; else the cell of the paragraph's cell index
// there.
TParagraph* CellInAdjacentRow(TParagraph* par, bool down) {
  if (par->IsRow()) {
    TParagraph* row = down ? par->NextSibling : par->PrevSibling;
    return row != nullptr && row->IsRow() ? row->FirstChild : nullptr;
  }
  TParagraph* cell = par->ParentCell();
  if (cell == nullptr || cell->Parent == nullptr) return nullptr;
  TParagraph* row = down ? cell->Parent->NextSibling : cell->Parent->PrevSibling;
  return row != nullptr && row->IsRow() ? SameIndexInRow(cell, row) : nullptr;
}

// Visits the cell at the paragraph's cell index in every row as long as its own; false outside
// tables.
bool ForColumn(TParagraph* par, const std::function<void(TParagraph*)>& visit) {
  TParagraph* cell = par->ParentCell();
  TParagraph* table = cell != nullptr ? cell->ParentTable() : nullptr;
  if (table == nullptr || cell->Parent == nullptr) return false;
  // Index and cell count come from the paragraph's own row. Comparing counts keeps ChildAt(index)
  // inside the row and leaves out rows with another number of cells, where the same index need not
  // be the same column.
  const int index = cell->SiblingIndex();
  const int count = cell->Parent->ChildCount();
  for (TParagraph* row = table->FirstChild; row != nullptr; row = row->NextSibling)
    if (row->ChildCount() == count) visit(row->ChildAt(index));
  return true;
}

}  // namespace

TParagraph* TParagraph::OutermostTable() const {
  TParagraph* found = nullptr;
  // The climb goes on to the root and overwrites earlier finds, so the last table met is the
  // outermost. It starts at the parent, so a table that lies in no other table gets null.
  for (TParagraph* p = Parent; p != nullptr; p = p->Parent)
    if (p->IsTable()) found = p;
  return found;
}

TParagraph* TParagraph::OutermostRow() const {
  TParagraph* found = nullptr;
  for (TParagraph* p = Parent; p != nullptr; p = p->Parent)
    if (p->IsRow()) found = p;
  return found;
}

TParagraph* TParagraph::OuterCell() {
  TParagraph* table = IsTable() ? this : ParentTable();
  return table != nullptr && table->Parent != nullptr ? table->Parent->ParentCell() : nullptr;
}

// Climbs from a cell to its table and on to the cell around that table, until the owner is the
// wanted one. If table T has cell A, and a nested table in A has cell B, a paragraph in B gives A
// for T. A given table that does not enclose the paragraph gives null.
TParagraph* TParagraph::CellInTable(const TParagraph* table) {
  for (TParagraph* cell = ParentCell(); cell != nullptr;) {
    TParagraph* owner = cell->ParentTable();
    if (owner == table) return cell;
    if (owner == nullptr || owner->Parent == nullptr) return nullptr;
    cell = owner->Parent->ParentCell();
  }
  return nullptr;
}

TParagraph* TParagraph::FirstRow() const {
  if (!IsTable()) return nullptr;
  for (TParagraph* p = FirstChild; p != nullptr; p = p->NextSibling)
    if (p->IsRow()) return p;
  return nullptr;
}

TParagraph* TParagraph::LastRow() const {
  if (!IsTable()) return nullptr;
  for (TParagraph* p = LastChild(); p != nullptr; p = p->PrevSibling)
    if (p->IsRow()) return p;
  return nullptr;
}

TParagraph* TParagraph::RowAt(int n) const {
  const TParagraph* table = IsTable() ? this : ParentTable();
  // The number counts the table's children of whatever kind, so it pairs with RowIndex and not
  // with RowNumber, which numbers headers, footers and body rows apart.
  return table != nullptr && n >= 0 ? table->ChildAt(n) : nullptr;
}

TParagraph* TParagraph::LastCell() {
  TParagraph* first = FirstCell();
  return first != nullptr ? first->LastSibling() : nullptr;
}

int TParagraph::RowIndex() const {
  // Resolves a row or the cell itself; a paragraph deeper inside a cell gets -1.
  const TParagraph* row = IsRow() ? this : (IsCell() ? ParentRow() : nullptr);
  return row != nullptr ? row->SiblingIndex() : -1;
}

// Numbers a row among the rows of its own kind: body rows from 0 up, header rows -1, -3, -5,
// footer rows -2, -4, -6, so sign and parity tell the kind. A row with both bits counts as a
// header, and -1000 means there is no row.
int TParagraph::RowNumber() const {
  const TParagraph* row = IsRow() ? this : ParentRow();
  if (row == nullptr) return -1000;
  const TParagraph* first = row;
  while (first->PrevSibling != nullptr) first = first->PrevSibling;
  const bool header = row->HasState(parstate::HeaderRow);
  const bool footer = row->HasState(parstate::FooterRow);
  int count = 0;
  for (const TParagraph* p = first; p != nullptr; p = p->NextSibling) {
    const bool pHeader = p->HasState(parstate::HeaderRow);
    const bool pFooter = p->HasState(parstate::FooterRow);
    // For the rows header, header, body, body, footer the counts end at 1, 2, 1, 2, 1, which gives
    // the numbers -1, -3, 0, 1 and -2.
    if (header ? pHeader : footer ? pFooter : (p->IsRow() && !pHeader && !pFooter)) ++count;
    if (p == row) break;
  }
  if (header) return 1 - 2 * count;
  if (footer) return -2 * count;
  return count - 1;
}

TParagraph* TParagraph::PrevCellInRow() const { return IsCell() ? PrevSibling : nullptr; }
TParagraph* TParagraph::NextCellInRow() const { return IsCell() ? NextSibling : nullptr; }

TParagraph* TParagraph::NextCellAcrossRows() {
  TParagraph* cell = ParentCell();
  if (cell == nullptr) return nullptr;
  if (cell->NextSibling != nullptr) return cell->NextSibling;
  // At the end of a row the next real row is taken, past siblings of other kinds; if that row has
  // no cells the answer is null and the search does not go on.
  TParagraph* row = cell->Parent != nullptr && cell->Parent->IsRow() ? NextRowOf(cell->Parent) : nullptr;
  return row != nullptr ? row->FirstChild : nullptr;
}

TParagraph* TParagraph::PrevCellAcrossRows() {
  TParagraph* cell = ParentCell();
  if (cell == nullptr) return nullptr;
  if (cell->PrevSibling != nullptr) return cell->PrevSibling;
  TParagraph* row = cell->Parent != nullptr && cell->Parent->IsRow() ? PrevRowOf(cell->Parent) : nullptr;
  return row != nullptr ? row->LastChild() : nullptr;
}

TParagraph* TParagraph::CellBelowSameIndex() { return CellInAdjacentRow(this, true); }

TParagraph* TParagraph::CellAboveSameIndex() { return CellInAdjacentRow(this, false); }

TParagraph* TParagraph::CellBelow() {
  TParagraph* cell = ParentCell();
  if (cell == nullptr || cell->Parent == nullptr) return nullptr;
  const int index = cell->SiblingIndex();
  for (TParagraph* row = NextRowOf(cell->Parent); row != nullptr; row = NextRowOf(row)) {
    TParagraph* below = row->ChildAt(index);
    // Rows too short for the index, and rows whose cell there continues a vertical merge, are
    // passed over. CellBelowSameIndex differs: it stops at the adjacent row and returns merged
    // cells too.
    if (below != nullptr && !below->HasState(parstate::VertMerged)) return below;
  }
  return nullptr;
}

TParagraph* TParagraph::CellBelowAtColumn(int n) {
  TParagraph* cell = ParentCell();
  TParagraph* row = cell != nullptr && cell->Parent != nullptr ? NextRowOf(cell->Parent) : nullptr;
  // A negative column counts as 0, and one past the row's end yields the row's last cell.
  return row != nullptr ? SameIndexOrLast(row, std::max(n, 0)) : nullptr;
}

TParagraph* TParagraph::CellAboveAtColumn(int n) {
  TParagraph* cell = ParentCell();
  TParagraph* row = cell != nullptr && cell->Parent != nullptr ? PrevRowOf(cell->Parent) : nullptr;
  return row != nullptr ? SameIndexOrLast(row, std::max(n, 0)) : nullptr;
}

TParagraph* TParagraph::CellBelowByX() {
  TParagraph* cell = ParentCell();
  if (cell == nullptr || cell->Parent == nullptr) return nullptr;
  std::int64_t left = 0;
  // Matches by horizontal position instead of index. Twips are divided by 20 to give points, cell
  // by cell in both rows, so equal cells are truncated equally and still line up.
  for (TParagraph* p = cell->PrevSibling; p != nullptr; p = p->PrevSibling) left += p->CellWidthTW() / 20;
  for (TParagraph* row = NextRowOf(cell->Parent); row != nullptr; row = NextRowOf(row)) {
    std::int64_t x = 0;
    TParagraph* below = row->FirstChild;
    // If the cell starts at 72 and the row below has 720, 720 and 1440 twips, x goes to 36 and 72,
    // and the third cell is taken because its right edge, 144, lies past 72. The last cell is kept
    // whatever its edge.
    while (below != nullptr && below->NextSibling != nullptr && x + below->CellWidthTW() / 20 <= left) {
      x += below->CellWidthTW() / 20;
      below = below->NextSibling;
    }
    if (below != nullptr && !below->HasState(parstate::VertMerged)) return below;
  }
  return nullptr;
}

TParagraph* TParagraph::PrevUnmergedCell() {
  // Starting from the merge start makes a cell inside a merged block move as the whole block;
  // after a vertical merge the neighbour therefore lies in the block's top row.
  TParagraph* p = MergeStartCell();
  for (p = p != nullptr ? p->PrevSibling : nullptr; p != nullptr && p->HasState(parstate::HorzMerged);) p = p->PrevSibling;
  return p;
}

TParagraph* TParagraph::NextUnmergedCell() {
  TParagraph* p = MergeStartCell();
  // The skip also passes the start cell's own continuations: from A, with B merged into it and C
  // after it, the result is C.
  for (p = p != nullptr ? p->NextSibling : nullptr; p != nullptr && p->HasState(parstate::HorzMerged);) p = p->NextSibling;
  return p;
}

TParagraph* TParagraph::CellAboveMergeStart() {
  TParagraph* start = MergeStartCell();
  TParagraph* row = start != nullptr && start->Parent != nullptr ? PrevRowOf(start->Parent) : nullptr;
  return row != nullptr ? row->ChildAt(start->SiblingIndex()) : nullptr;
}

TParagraph* TParagraph::MergeStartCell() {
  TParagraph* cell = ParentCell();
  if (cell == nullptr) return nullptr;
  // Left first, then up at the column reached. If a merge bit has no start to its left or above,
  // the walk runs out and the cell itself is returned, so null means there is no enclosing cell.
  TParagraph* p = cell;
  while (p != nullptr && p->HasState(parstate::HorzMerged)) p = p->PrevSibling;
  while (p != nullptr && p->HasState(parstate::VertMerged)) {
    TParagraph* row = p->Parent != nullptr ? PrevRowOf(p->Parent) : nullptr;
    p = row != nullptr ? row->ChildAt(p->SiblingIndex()) : nullptr;
  }
  return p != nullptr ? p : cell;
}

int TParagraph::HorzMergeCount() {
  // -1 stands for a paragraph that is no cell or a cell that continues a merge; 0 is an unmerged
  // cell, and 2 a cell with two continuations after it.
  if (!IsCell() || HasState(parstate::HorzMerged) || HasState(parstate::VertMerged)) return -1;
  int count = 0;
  for (TParagraph* p = NextSibling; p != nullptr && p->HasState(parstate::HorzMerged) &&
                                    !p->HasState(parstate::VertMerged);
       p = p->NextSibling)
    ++count;
  return count;
}

int TParagraph::VertMergeCount() {
  if (!IsCell() || HasState(parstate::HorzMerged) || HasState(parstate::VertMerged)) return -1;
  int count = 0;
  // The step down uses the same-index rule, so a sibling that is not a row ends the run, just as a
  // cell without the merge bit does.
  for (TParagraph* p = this; (p = p->CellBelowSameIndex()) != nullptr && p->HasState(parstate::VertMerged);)
    ++count;
  return count;
}

TParagraph* TParagraph::LastVertMergedCell() {
  if (VertMergeCount() <= 0) return nullptr;
  TParagraph* last = nullptr;
  for (TParagraph* p = this; (p = p->CellBelowSameIndex()) != nullptr && p->HasState(parstate::VertMerged);)
    last = p;
  return last;
}

bool TParagraph::MarkRowCells() {
  if (!IsRow() || FirstChild == nullptr) return false;
  for (TParagraph* p = FirstChild; p != nullptr; p = p->NextSibling) p->IncludeState(parstate::Cell);
  return true;
}

void TParagraph::DeleteEmptyRows() {
  if (!IsTable()) return;
  for (TParagraph* p = LastChild(); p != nullptr;) {
    // Read before the deletion, because p's links cannot be relied on after it. Going backwards,
    // the loop removes children that have no children themselves.
    TParagraph* prev = p->PrevSibling;
    if (p->FirstChild == nullptr) p->DeletePar();
    p = prev;
  }
  // When nothing is left the table deletes itself, so a caller must not count on it afterwards.
  if (FirstChild == nullptr) DeletePar();
}

void TParagraph::SetAttrColumn(int id, std::int32_t value) {
  // Outside a table ForColumn visits nothing and returns false, and the attribute goes to this
  // paragraph. Inside one, rows with a different cell count keep their old value.
  if (!ForColumn(this, [&](TParagraph* cell) { cell->SetAttr(id, value); })) SetAttr(id, value);
}

void TParagraph::DelAttrColumn(int id) {
  if (!ForColumn(this, [&](TParagraph* cell) { cell->DelAttr(id); })) DelAttr(id);
}

}  // namespace qz
