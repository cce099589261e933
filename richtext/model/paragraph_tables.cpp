// Building tables row by row, counting their rows and cells, and merging and splitting cells.
// Merged widths are kept in one attribute per cell: setting COLWIDTH drops COLWIDTH_PC and the
// other way round, and percentages of a finished row total 10000.
#include <cmath>

#include "richtext/model/attr_ids.h"
#include "richtext/model/document_services.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/table_row_style.h"

namespace qz {
namespace {

// Builds tables as trees of paragraphs and reshapes their rows. CreateTable makes the table,
// BeginRow adds a row and hands out a style object, AddCell on that object appends cells, and
// EndRow evens out the percentages and deletes it, so the calls must come in that order. Merging
// either marks the right-hand cell as covered and leaves it in the row, or takes it out of the row
// and moves its content over. Splitting reads those marks to decide between freeing covered cells
// and creating a new one.
constexpr int kMergedCount = 215;  // cells merged into this one by MergeCellRight

void SetColWidth(TParagraph* cell, std::int32_t twips) {
  cell->DelAttr(attr::COLWIDTH_PC);
  cell->SetAttr(attr::COLWIDTH, twips);
}

void SetColWidthPC(TParagraph* cell, std::int32_t percent) {
  cell->DelAttr(attr::COLWIDTH);
  cell->SetAttr(attr::COLWIDTH_PC, percent);
}

// One undo record of the row before a merge, then undo stays off until the merge ends, however
// it ends, so the merge is undone as one step.
class RowUndoScope {
 public:
  // When undo is off or being applied, document_ stays null and the destructor does nothing. The
  // row is saved before DisableUndo, while recording is still on.
  explicit RowUndoScope(TParagraph* row) {
    TQZRTFDataCollection* document = row->Document();
    if (document == nullptr || document->Cursor == nullptr || document->ApplyingUndo) return;
    const TQZRTFEngineBasis* engine = document->Cursor->GetRTFEngine();
    if (engine == nullptr || !(engine->EditOptions & qzActivateUndo)) return;
    document->UndoSave(row, qzUndoRow, 0, nullptr, 1);
    document->DisableUndo();
    document_ = document;
  }
  ~RowUndoScope() {
    if (document_ != nullptr) document_->EnableUndo();
  }
  RowUndoScope(const RowUndoScope&) = delete;
  RowUndoScope& operator=(const RowUndoScope&) = delete;

 private:
  TQZRTFDataCollection* document_ = nullptr;
};

TQZRTFDataCursor* CursorOf(TParagraph* par) {
  TQZRTFDataCollection* document = par->Document();
  return document != nullptr ? document->Cursor : nullptr;
}

// Moves all of source's text in front of target's.
void MoveTextToStart(TParagraph* source, TParagraph* target) {
  while (source->CharCount > 0) source->MoveCharTo(source->CharCount - 1, target, 0);
}

// The pointers are collected first because Unlink takes a child out of the chain the loop follows.
// The caller has to link the returned children again.
std::vector<TParagraph*> CutChildren(TParagraph* par) {
  std::vector<TParagraph*> children;
  for (TParagraph* child = par->FirstChild; child != nullptr; child = child->NextSibling) children.push_back(child);
  for (TParagraph* child : children) child->Unlink();
  return children;
}

}  // namespace

// ---------------------------------------------------------------- building

TQZTableRowStyle::TQZTableRowStyle(TParagraph* table) : TQZTextStyle(table->Props()), Table(table) {
  // The search climbs through all parents, so a nested table clears the state on the outermost
  // table as well as on itself; without nesting both are the same table.
  TParagraph* outermost = table;
  for (TParagraph* p = table->Parent; p != nullptr; p = p->Parent)
    if (p->IsTable()) outermost = p;
  outermost->ExcludeState(parstate::FixedWidths);
  table->ExcludeState(parstate::FixedWidths);
}

TParagraph* TQZTableRowStyle::AddCell() {
  auto* cell = new TParagraph(Table->Props(), Table->DataBlock());
  // The row style is itself the source the cell is assigned from, so it has to be set up before
  // the call. The Cell state is added afterwards.
  cell->AssignPar(this, false, 0);
  // LastCell keeps the cells in call order; the first one opens the row, or goes straight into the
  // table when the style has no row.
  if (LastCell != nullptr)
    LastCell->InsertAfter(cell);
  else if (Row != nullptr)
    Row->InsertFirstChild(cell);
  else
    Table->InsertFirstChild(cell);
  Cells.push_back(cell);
  LastCell = cell;
  cell->IncludeState(parstate::Cell);
  return cell;
}

TParagraph* TParagraph::CreateTable(TParagraph* afterPar) {
  if (afterPar == nullptr) throw EQZParagraphError("CreateTable - AfterPar may not be nil");
  // Nothing is created after a row, so callers must expect a null result.
  if (afterPar->IsRow()) return nullptr;
  auto* table = new TParagraph(afterPar->Props(), afterPar->DataBlock());
  table->SetParType(ptTable);
  // These kinds take the table in as their first child; after other kinds it becomes the next
  // sibling.
  if (afterPar->IsCell() || afterPar->ParType == ptALevel || afterPar->ParType == ptBLevel ||
      afterPar->ParType == ptGroup)
    afterPar->InsertFirstChild(table);
  else
    afterPar->InsertAfter(table);
  return table;
}

TQZTableRowStyle* TParagraph::BeginRow(TParagraph* afterRow, bool append) {
  if (!IsTable()) throw EQZParagraphError("Execute BeginRow only for paragraphs created by CreateTable");
  // The caller holds this object until EndRow, which deletes it.
  auto* style = new TQZTableRowStyle(this);
  auto* row = new TParagraph(Props(), DataBlock());
  row->SetParType(ptRow);
  // append takes precedence over afterRow; an afterRow that is null or not a row makes the new row
  // the table's first child.
  if (append)
    AppendChild(row);
  else if (afterRow != nullptr && afterRow->IsRow())
    afterRow->InsertAfter(row);
  else
    InsertFirstChild(row);
  style->Row = row;
  return style;
}

TParagraph* TParagraph::EndRow(TQZTableRowStyle* rowStyle) {
  if (rowStyle == nullptr) return nullptr;
  TParagraph* row = rowStyle->Row;
  for (TParagraph* cell = row != nullptr ? row->FirstChild : nullptr; cell != nullptr; cell = cell->NextSibling)
    if (cell->HasAttr(attr::COLWIDTH)) cell->DelAttr(attr::COLWIDTH_PC);
  if (row != nullptr) row->SpreadPercentWidths();
  // rowStyle is invalid from here on; the row itself stays in the table.
  delete rowStyle;
  return row;
}

// Scales the percentages of cells without COLWIDTH to a total of 10000. With three cells of 1 the
// sum is 3: the first two get 3333 each, and the last, whose value equals what is left of the old
// sum, takes the remaining 3334, so rounding loses nothing.
void TParagraph::SpreadPercentWidths() {
  std::int64_t sum = 0;
  std::vector<TParagraph*> percentCells;
  for (TParagraph* cell = FirstChild; cell != nullptr; cell = cell->NextSibling) {
    if (!cell->HasAttr(attr::COLWIDTH) && cell->HasAttr(attr::COLWIDTH_PC)) {
      sum += cell->GetAttrDef(attr::COLWIDTH_PC, 0);
      percentCells.push_back(cell);
    }
  }
  // Also prevents a division by zero below; such cells keep their values.
  if (sum <= 0) return;
  std::int64_t remainingOld = sum;
  std::int64_t remainingNew = 10000;
  for (TParagraph* cell : percentCells) {
    const std::int32_t value = cell->GetAttrDef(attr::COLWIDTH_PC, 0);
    const std::int64_t share =
        value == remainingOld ? remainingNew
                              : static_cast<std::int64_t>(std::nearbyint(10000.0 / static_cast<double>(sum) * value));
    cell->SetAttr(attr::COLWIDTH_PC, static_cast<std::int32_t>(share));
    remainingOld -= value;
    remainingNew -= share;
  }
}

// ---------------------------------------------------------------- counting

int TParagraph::ColCount() {
  // Takes the largest child count among the table's children. Cells covered by a marked merge
  // still count, as they stay in the row.
  if (IsTable()) {
    int most = 0;
    for (TParagraph* child = FirstChild; child != nullptr; child = child->NextSibling)
      most = std::max(most, child->ChildCount());
    return most;
  }
  const TParagraph* row = IsRow() ? this : (IsCell() && Parent != nullptr && Parent->IsRow() ? Parent : nullptr);
  return row != nullptr ? row->ChildCount() : 0;
}

TParagraph* TParagraph::CellAt(int n) {
  // Past the last cell the chain runs out and gives null; a negative n skips the loop and gives
  // null as well.
  TParagraph* cell = FirstCell();
  for (; cell != nullptr && n > 0; --n) cell = cell->NextSibling;
  return n == 0 ? cell : nullptr;
}

int TParagraph::CellIndex() const { return IsCell() ? SiblingIndex() : -1; }

int TParagraph::RowCount() const {
  // A paragraph that is neither table nor row is answered through ParentTable, and 0 means that
  // there is no table.
  const TParagraph* table = IsTable() ? this : (IsRow() ? Parent : ParentTable());
  if (table == nullptr) return 0;
  int rows = 0;
  for (const TParagraph* child = table->FirstChild; child != nullptr; child = child->NextSibling)
    rows += child->IsRow();
  return rows;
}

// ---------------------------------------------------------------- merging and splitting

void TParagraph::MergeCellRight(bool markOnly) {
  TParagraph* cell = ParentCell();
  if (cell == nullptr || cell->Parent == nullptr || !cell->Parent->IsRow()) return;
  TParagraph* next = cell->NextSibling;
  if (next == nullptr) return;
  // Opened only once there is a neighbour to merge, so a call that returns earlier leaves no undo
  // record.
  RowUndoScope undo(cell->Parent);
  if (markOnly) {
    // The covered cell stays in the row at width 0, so the row's total does not change and
    // SplitCell can free the cell later.
    cell->Width += next->Width;
    next->Width = 0;
    cell->IncludeState(parstate::MergeStart);
    cell->IncludeState(parstate::Changed);
    next->IncludeState(parstate::HorzMerged);
    next->ExcludeState(parstate::MergeStart);
    if (next->IsEmpty()) return;
    const std::vector<TParagraph*> children = CutChildren(next);
    if (next->CharCount > 0) {
      // An empty paragraph takes the text itself. Otherwise a copy of next goes into the cell,
      // ahead of next's own children, which keeps the reading order.
      if (CharCount == 0) {
        MoveTextToStart(next, this);
      } else {
        auto* copy = new TParagraph(next->Props(), next->DataBlock());
        copy->AssignPar(next, true, 0);
        // The copy comes from a cell but becomes an ordinary child, so the cell and merge states
        // must go.
        for (const int bit : {parstate::Cell, parstate::HorzMerged, parstate::VertMerged, parstate::MergeStart})
          copy->ExcludeState(bit);
        cell->AppendChild(copy);
      }
    }
    for (TParagraph* child : children) cell->AppendChild(child);
    next->ClearText(true);
    return;
  }
  // Everything needed from next is read before it is unlinked or deleted. A cell without COLWIDTH
  // counts with CellWidthTW instead.
  const std::int32_t a = cell->HasAttr(attr::COLWIDTH) ? cell->GetAttrDef(attr::COLWIDTH, 0) : cell->CellWidthTW();
  const std::int32_t b = next->HasAttr(attr::COLWIDTH) ? next->GetAttrDef(attr::COLWIDTH, 0) : next->CellWidthTW();
  const std::int32_t c = next->GetAttrDef(attr::COLWIDTH_PC, 0);
  const std::int32_t d = cell->GetAttrDef(kMergedCount, 0);
  const std::int32_t e = next->GetAttrDef(kMergedCount, 0);
  const std::int32_t width = cell->Width + next->Width;
  if (next->HasState(parstate::CellSelected)) {
    cell->IncludeState(parstate::CellSelected);
    // The cursor must not go on referring to next, which is about to stop being a cell or be
    // deleted.
    if (TQZRTFDataCursor* cursor = CursorOf(cell); cursor != nullptr && cursor->CellRef == next)
      cursor->CellRef = cell;
  }
  const std::vector<TParagraph*> children = CutChildren(next);
  // An empty command paragraph takes the text itself; otherwise the text lives on as a child of
  // the cell it merged into, ahead of the next cell's own children.
  if (CharCount == 0) MoveTextToStart(next, this);
  if (next->CharCount > 0) {
    // With text left, next itself moves into the cell as an ordinary child, so it gives up its
    // width attributes and the Cell state.
    next->Unlink();
    next->DelAttrs({static_cast<std::uint8_t>(attr::COLWIDTH), static_cast<std::uint8_t>(attr::COLWIDTH_PC)});
    next->ExcludeState(parstate::Cell);
    next->Width = width;
    next->IncludeState(parstate::Changed);
    cell->AppendChild(next);
  } else {
    next->DeletePar();
  }
  for (TParagraph* child : children) {
    child->Width = width;
    cell->AppendChild(child);
  }
  // Twips win as soon as either value is not 0. Percentages are added only when both are 0 and the
  // cell has one: 2500 and 2500 give 5000.
  if (a != 0 || b != 0 || !cell->HasAttr(attr::COLWIDTH_PC))
    SetColWidth(cell, a + b);
  else
    SetColWidthPC(cell, cell->GetAttrDef(attr::COLWIDTH_PC, 0) + c);
  // The neighbour counts as one besides those it had taken in: a cell with 1 that takes a
  // neighbour with 2 gets 1 + 2 + 1 = 4.
  cell->SetAttr(kMergedCount, d + e + 1);
  cell->Width = width;
  cell->IncludeState(parstate::Changed);
}

TParagraph* TParagraph::SplitCell(int position, int options) {
  TParagraph* cell = ParentCell();
  if (cell == nullptr) return nullptr;
  // True only for the first cell of a marked merge: its neighbour is covered and it is not covered
  // itself.
  const bool merged = cell->NextSibling != nullptr && cell->NextSibling->HasState(parstate::HorzMerged) &&
                      !cell->HasState(parstate::HorzMerged);
  TParagraph* receiver = nullptr;
  // Option 4 puts a new cell in front, whether or not the cell is merged.
  if ((options & 4) != 0) {
    receiver = new TParagraph(cell->Props(), cell->DataBlock());
    cell->InsertBefore(receiver);
    receiver->IncludeState(parstate::Cell);
    receiver->IncludeState(parstate::Changed);
    IncludeState(parstate::Changed);
  } else if (!merged) {
    // Option 1 allows only the undoing of a merge, so an unmerged cell is left untouched.
    if ((options & 1) != 0) return nullptr;
    receiver = new TParagraph(cell->Props(), cell->DataBlock());
    receiver->AssignPar(cell, false, 0);
    cell->InsertAfter(receiver);
    IncludeState(parstate::Changed);
    receiver->IncludeState(parstate::Changed);
    receiver->IncludeState(parstate::Cell);
    // Splitting a covered cell must not uncover its new half.
    if (cell->HasState(parstate::HorzMerged)) receiver->IncludeState(parstate::HorzMerged);
    if (cell->HasState(parstate::CellSelected)) {
      receiver->IncludeState(parstate::Selected);
      receiver->IncludeState(parstate::CellSelected);
      if (TQZRTFDataCursor* cursor = CursorOf(cell)) {
        // The new half joins the selection, so the cursor's count has to grow with it.
        ++cursor->SelectedCellCount;
        if (cursor->CellRef == cell) cursor->CellRef = receiver;
      }
    }
    receiver->AssignTabs(cell);
    const int id = cell->HasAttr(attr::COLWIDTH_PC) ? attr::COLWIDTH_PC : attr::COLWIDTH;
    if (cell->HasAttr(id)) {
      const std::int32_t total = cell->GetAttrDef(id, 0);
      // Subtracting instead of halving twice keeps the odd unit: 101 becomes 50 and 51.
      cell->SetAttr(id, total / 2);
      receiver->SetAttr(id, total - total / 2);
    }
    receiver->Width = cell->Width / 2;
    cell->Width -= receiver->Width;
  } else {
    // Counts the cell itself and the run of covered cells right after it.
    int count = 1;
    for (TParagraph* p = cell->NextSibling; p != nullptr && p->HasState(parstate::HorzMerged); p = p->NextSibling)
      ++count;
    const int id = cell->HasAttr(attr::COLWIDTH_PC) ? attr::COLWIDTH_PC : attr::COLWIDTH;
    std::int32_t total = cell->GetAttrDef(id, 0);
    TParagraph* p = cell->NextSibling;
    for (int k = 1; k < count; ++k, p = p->NextSibling) total += p->GetAttrDef(id, 0);
    // Shares are rounded down and the first cell takes the rest: a total of 1000 over 3 cells
    // gives the two freed cells 333 each and the first one 334.
    const std::int32_t share = total / count;
    const std::int32_t widthShare = cell->Width / count;
    p = cell->NextSibling;
    for (int k = 1; k < count; ++k, p = p->NextSibling) {
      // AssignPar comes first and the width attributes are removed after it, so that only the
      // share set next remains, under the same attribute as in the first cell.
      p->AssignPar(cell, false, 0);
      p->DelAttrs({static_cast<std::uint8_t>(attr::COLWIDTH), static_cast<std::uint8_t>(attr::COLWIDTH_PC)});
      p->SetAttr(id, share);
      p->ExcludeState(parstate::HorzMerged);
      p->Width = widthShare;
    }
    cell->DelAttrs({static_cast<std::uint8_t>(attr::COLWIDTH), static_cast<std::uint8_t>(attr::COLWIDTH_PC)});
    cell->SetAttr(id, total - (count - 1) * share);
    cell->Width -= (count - 1) * widthShare;
    receiver = cell->NextSibling;
    // Three or more cells are divided into two groups unless option 2 asks for single cells. The
    // cell numbered count / 2 + 1 becomes receiver and the others are marked as covered: of 3
    // cells receiver is the second, of 4 the third.
    if (count >= 3 && (options & 2) == 0) {
      TParagraph* q = cell->NextSibling;
      for (int k = 2; q != nullptr && k <= count; ++k, q = q->NextSibling) {
        if (k == count / 2 + 1)
          receiver = q;
        else
          q->IncludeState(parstate::HorzMerged);
      }
    }
    cell->ExcludeState(parstate::MergeStart);
  }
  // Saved positions in the tail are picked out first: moving the characters one by one would
  // otherwise shift them on both sides.
  std::vector<std::pair<std::size_t, int>> tailSaved;
  // A negative position moves no text. Otherwise the character at position is taken again and
  // again, since the rest closes up, and appended to receiver, which keeps the order.
  TQZRTFDataCursor* cursor = CursorOf(cell);
  if (position >= 0 && cursor != nullptr && cell->HasState(parstate::SavedPos))
    for (std::size_t k = 0; k < cursor->SavedPositions.size(); ++k)
      if (const TQZTextPos& saved = cursor->SavedPositions[k]; saved.Par == cell && saved.Pos >= position)
        tailSaved.emplace_back(k, std::max(0, saved.Pos - position));
  while (cell->CharCount > position && position >= 0) cell->MoveCharTo(position, receiver, receiver->CharCount);
  // Written back after the moves: with the cut at 3, a saved position 5 becomes position 2 in
  // receiver.
  for (const auto& [k, pos] : tailSaved) cursor->SavedPositions[k] = {receiver, pos};
  // Receiver needs the state too, because a later split looks for saved positions only in cells
  // that carry it.
  if (!tailSaved.empty()) receiver->IncludeState(parstate::SavedPos);
  receiver->PurgeUnusedObjects();
  if (this != receiver) PurgeUnusedObjects();
  cell->TrimCapacity();
  return receiver;
}

}  // namespace qz
