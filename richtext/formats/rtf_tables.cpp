// Tables of the RTF reader. RTF gives a table row by row: a row definition (row words and, for
// each cell, cell words ending in "\cellx"), the cells' paragraphs ending in "\cell" (or
// "\nestcell" inside a nested table) and "\row" (or "\nestrow"). The reader keeps one stack per
// nesting level with the definition read so far and the table, row and cell being filled, and
// builds the model's tree from it: a table paragraph whose children are rows whose children are
// cells, each cell holding its text or child paragraphs, nested tables inside cells. A row whose
// geometry differs from the table's starts a table of its own, as the model's tables have one
// geometry.
#include <algorithm>
#include <cstdlib>

#include "richtext/document/data_collection.h"
#include "richtext/formats/rtf_reader.h"
#include "richtext/formats/rtf_words.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/text_routines.h"

namespace qz::fmt {

using namespace rtf;
namespace attr = qz::attr;

namespace {

// Rows whose widths or left edges differ by no more than this stay in one table.
constexpr std::int32_t kRtfGeometrySlack = 20;
// The bound that Twips puts on a row or cell measurement. It is taken from the page size limit of
// the section properties, so a table's numbers stay within what a page may have.
constexpr std::int32_t kRtfMaxTableTwips = qz::TQZRTFSectionProps::kMaxPageSize;
// The width a cell gets when its "\cellx" lies to the left of the edge before it. An edge equal to
// the one before is accepted and gives a width of zero.
constexpr std::int32_t kRtfMinCellWidth = 30;

// Bits of a stack's RowFlags. A kRowUnit bit says that the unit word of that side gave 3;
// EndTableRow deletes the padding and the spacing of a side whose bit is off. The values have a
// gap, as 1024 has no name here.
constexpr std::int32_t kRowHeader = 1, kRowFooter = 2, kRowKeep = 4, kRowKeepNext = 8, kRowAutoFit = 16,
                       kRowRtl = 32, kRowUnitL = 64, kRowUnitT = 128, kRowUnitR = 256, kRowUnitB = 512,
                       kRowHidden = 2048;
// Bits of one entry of CellFlags. kCellPercent and kCellTwips exclude each other and say how
// CellPrefWidth is to be read; with neither set the column takes the width that follows from
// "\cellx".
constexpr std::int32_t kCellVMerged = 1, kCellHMerged = 2, kCellPercent = 256, kCellTwips = 512;

// Bounds a measurement on both sides of zero. Negative values have to survive, because a negative
// row height and a negative left edge each have a meaning of their own.
std::int32_t Twips(std::int32_t value) { return std::clamp(value, -kRtfMaxTableTwips, kRtfMaxTableTwips); }

// Side attributes of a row or cell border, as for paragraphs.
struct RtfTableSide {
  // flag is the side's bit in BorderFlags. A padding of 0 means that the side has no padding
  // attribute, which CellBorderAction tests before it stores a border space.
  int type, width, color, padding, flag;
};

// Turns the side number kept in borderSide_ into the attributes of that side. 0 to 3 are left,
// top, right and bottom, 4 and 5 the inner lines, 6 and 7 the diagonals; a number outside the
// cases ends at the second diagonal, so the result is a usable set of attributes for whatever
// number was read.
RtfTableSide TableSide(int side) {
  switch (side) {
    case 0: return {attr::BorderTypeL, attr::BorderWidthL, attr::BorderColorL, attr::PaddingLeft, 1};
    case 1: return {attr::BorderTypeT, attr::BorderWidthT, attr::BorderColorT, attr::PaddingTop, 2};
    case 2: return {attr::BorderTypeR, attr::BorderWidthR, attr::BorderColorR, attr::PaddingRight, 4};
    case 3: return {attr::BorderTypeB, attr::BorderWidthB, attr::BorderColorB, attr::PaddingBottom, 8};
    case 4: return {attr::BorderTypeV, attr::BorderWidthV, attr::BorderColorV, 0, 128};
    case 5: return {attr::BorderTypeH, attr::BorderWidthH, attr::BorderColorH, 0, 256};
    case 6: return {attr::BorderTypeDiaTLBR, attr::BorderWidthDiaTLBR, attr::BorderColorDiaTLBR, 0, 16};
    default: return {attr::BorderTypeDiaTRBL, attr::BorderWidthDiaTRBL, attr::BorderColorDiaTRBL, 0, 32};
  }
}

}  // namespace

// ---------------------------------------------------------------- the stack of one level

qz::TQZTextStyle* TQZRTFTableStack::GetCellStyle(int index) {
  // Styles are made when first asked for. Asking for cell 3 of an empty definition grows the list
  // to four entries and fills the last one, so the three before it stay null and EndTableRow has
  // to test an entry before it merges it.
  if (index < 0 || index >= kMaxCells) return nullptr;
  const auto at = static_cast<std::size_t>(index);
  if (CellStyles.size() <= at) CellStyles.resize(at + 1);
  if (!CellStyles[at]) CellStyles[at] = std::make_unique<qz::TQZTextStyle>(props_);
  return CellStyles[at].get();
}

// Forgets the definition but leaves the tree pointers and the open flags alone: a new definition
// may come while the table goes on. The table start in TableAction, which needs a fresh table as
// well, resets those itself.
void TQZRTFTableStack::ClearDefinition() {
  RowFlags = 0;
  // This destroys the styles, so a pointer that GetCellStyle returned must not be used after it.
  CellStyles.clear();
  CellWidth.fill(0);
  CellBorderFlags.fill(0);
  CellPrefWidth.fill(0);
  CellFlags.fill(0);
  CellCount = 0;
  LastEdge = CellGap = RowLeft = RowWidth = 0;
  PrefWidthTW = PrefWidthPC = PrefUnit = 0;
  RowAlign = RowHeight = 0;
  RowStyle.ClearAll();
  RowPropsPending = false;
}

// Makes the stack of a level together with those of the levels outside it. The list holds
// pointers, so a stack already handed out stays where it is when the list grows. A level out of
// range gives null, which callers have to test.
TQZRTFTableStack* TQZRTFReader::GetTableStack(int level) {
  if (level < 0 || level >= kMaxTableLevels) return nullptr;
  while (tables_.size() <= static_cast<std::size_t>(level)) tables_.push_back(std::make_unique<TQZRTFTableStack>(Props()));
  return tables_[static_cast<std::size_t>(level)].get();
}

// Lowers the open flags of this level and the deeper ones; neither the tree nor the definitions
// change. The Table and Row pointers stay set, so the flags and not the pointers tell whether a
// table can be continued.
void TQZRTFReader::CloseTablesFrom(int level) {
  for (std::size_t i = static_cast<std::size_t>(std::max(level, 0)); i < tables_.size(); ++i) {
    TQZRTFTableStack& stack = *tables_[i];
    stack.TableOpen = stack.RowOpen = stack.CellOpen = false;
  }
}

// ---------------------------------------------------------------- opening a cell

void TQZRTFReader::EnsureTableCell(int level) {
  // Opens what is missing, first the table, then the row, then the cell. Each step records its own
  // flag, so a second call for the same row skips the first two and adds a cell. If a paragraph
  // can't be made the function returns with CellOpen still false.
  TQZRTFTableStack* stack = GetTableStack(level);
  if (stack == nullptr || stack->CellOpen) return;
  // Deeper tables belonged to the cell before; left open, they would take the nested cells of the
  // new one.
  CloseTablesFrom(level + 1);

  // The end word of a table only leaves this mark. It takes effect here, when another cell follows
  // at the same level: a paragraph is put after the old table and TableOpen falls, so that the
  // next block builds a new table.
  if (stack->TableEnding) {
    qz::TParagraph* par = CurrentPar();
    if (stack->TableOpen || (par != nullptr && par->IsTable())) {
      if (stack->Table != nullptr) SetCurrentPar(stack->Table);
      if (qz::TParagraph* after = NewParagraph(4)) TakeGroupParAttrs(after);
      stack->TableOpen = false;
    }
    stack->TableEnding = false;
  }

  if (!stack->TableOpen) {
    qz::TParagraph* par = CurrentPar();
    // The current paragraph is a row although the stack knows of no open table. The row's parent
    // is taken over as the table, since a new table made here would end up inside the row.
    if (par != nullptr && par->IsRow()) {
      Document()->DoTrace(1, "RTFReader: Table nesting problem:" + std::to_string(GetInputPosition()));
      stack->Table = par->Parent;
    } else {
      // Where the table goes depends on the current paragraph. In a cell at a nested level it
      // becomes the cell's child; an empty plain paragraph is turned into the table; a paragraph
      // with text, or one already followed by a pending paragraph, gets the table after it.
      qz::TParagraph* table = nullptr;
      if (par != nullptr && par->IsCell() && !par->IsRow() && !par->IsTable() && level > 0) {
        SetCurrentPar(par);
        table = NewChildParagraph(4);
      } else if (par != nullptr && level == 0 && par->Parent == nullptr && par->ParType == qz::ptDiv &&
                 par->CharCount == 0 && !par->HasChildren() && !par->IsCell()) {
        // The empty paragraph a paragraph mark started becomes the table.
        table = par;
        // The reused paragraph may have taken tab stops from its group, which mean nothing for a
        // table.
        table->ClearTabs();
      } else if (level == 0 || par == nullptr) {
        table = NewParagraph(4);
      } else if (par->ParType != qz::ptDiv && !par->IsRow()) {
        table = NewChildParagraph(4);
      } else if (par->CharCount > 0 || nextParPending_ || par->IsTable()) {
        table = NewParagraph(4);
      } else {
        // An empty plain paragraph inside a cell becomes the table itself.
        table = par;
      }
      if (table == nullptr) return;
      table->SetParType(qz::ptTable);
      // The table's position is held in BoxMarginLeft, so indents that the paragraph brought along
      // must not add to it.
      table->DelAttrs({attr::IndentLeft, attr::IndentFirst, attr::IndentRight});
      // The name is used up by the first table that opens after it. A table split off further down
      // for a different geometry gets no name from here.
      if (!pendingTableName_.empty()) {
        table->SetName(pendingTableName_);
        pendingTableName_.clear();
      }
      stack->Table = table;
    }
    stack->TableOpen = stack->Table != nullptr;
    // These point into the table before. Kept, they would send the next cell into an old row.
    stack->Row = stack->FirstCell = stack->LastCell = nullptr;
    stack->RowOpen = stack->CellOpen = false;
    if (stack->Table == nullptr) return;
  }

  if (!stack->RowOpen) {
    qz::TParagraph* table = stack->Table;
    // The width to compare with the table's: the preferred width first, then the width the cell
    // edges gave. With neither, the table's own width is used and the test below finds no
    // difference.
    std::int32_t width = stack->PrefWidthTW != 0 ? stack->PrefWidthTW : stack->RowWidth;
    if (width == 0) width = table->GetAttrDef(attr::BoxWidth, 0);
    if (table->HasChildren()) {
      // Despite its name this is true for a narrower row too, as the absolute difference counts.
      // In a table 9000 wide a row of 9015 stays, while one of 9030 or of 8970 begins a new table.
      const bool wider = std::abs(static_cast<std::int64_t>(width) - table->GetAttrDef(attr::BoxWidth, 0)) > kRtfGeometrySlack;
      // The preferred percentage counts in fiftieths of a percent and BoxWidth_PC in hundredths,
      // hence the doubling. A row of 2500 compares as 5000 with the default of 10000, which stands
      // for the full width, and so begins a new table.
      const bool percent = stack->PrefWidthPC > 0 &&
                           std::abs(2 * static_cast<std::int64_t>(stack->PrefWidthPC) - table->GetAttrDef(attr::BoxWidth_PC, 10000)) >
                               kRtfGeometrySlack;
      const bool shifted =
          std::abs(static_cast<std::int64_t>(stack->RowLeft) - table->GetAttrDef(attr::BoxMarginLeft, 0)) > kRtfGeometrySlack;
      if ((stack->PrefWidthPC <= 0 && wider) || percent || shifted) {
        // With the old table as the current paragraph the new one becomes its sibling. The
        // definition on the stack stays as it is and applies to the new table.
        SetCurrentPar(table);
        qz::TParagraph* next = NewParagraph(4);
        if (next == nullptr) return;
        next->SetParType(qz::ptTable);
        stack->Table = table = next;
      }
    }
    SetCurrentPar(table);
    qz::TParagraph* row = NewChildParagraph(4);
    if (row == nullptr) return;
    row->SetParType(qz::ptRow);
    if (pendingPageBreak_) {
      // Cleared at once, so that one row takes the break and the rows after it don't repeat it.
      pendingPageBreak_ = false;
      row->IncludeState(qz::parstate::PageBreak);
    }
    // A width of zero makes the block below skip both the twips and the percentage, so the table
    // gets no width from this definition.
    if (IgnoreTableWidth) stack->RowWidth = 0;
    stack->Row = row;
    stack->RowOpen = true;
    stack->FirstCell = stack->LastCell = nullptr;
    if (stack->RowLeft != 0) table->SetAttr(attr::BoxMarginLeft, stack->RowLeft);
    // The preferred twips come first, then the percentage, then the measured width. The measured
    // width can only enlarge the table, and it is kept as the preferred width, so that further
    // rows of the same definition compare equal.
    if ((stack->RowFlags & kRowAutoFit) == 0 && stack->RowWidth != 0) {
      if (stack->PrefWidthTW > 0) {
        table->SetAttr(attr::BoxWidth, stack->PrefWidthTW);
      } else if (stack->PrefWidthPC <= 0) {
        if (stack->RowWidth > table->GetAttrDef(attr::BoxWidth, 0)) {
          table->SetAttr(attr::BoxWidth, stack->RowWidth);
          stack->PrefWidthTW = stack->RowWidth;
        }
      } else {
        table->SetAttr(attr::BoxWidth_PC, 2 * stack->PrefWidthPC);
      }
    }
    // From here on a non-zero RowWidth means that "\cellx" words came after the row had opened,
    // which EndTableRow uses to tell that the width is still to be set.
    stack->RowWidth = 0;
    // The definition of a nested row follows its cells, as in the group "\nesttableprops". Its
    // "\cellx" words have to count from the first cell again, not on from the row before.
    if (level > 0) stack->CellCount = 0;
  }

  // NewChildParagraph appends to the current paragraph, so the row has to be current for the cell
  // to become its last child.
  SetCurrentPar(stack->Row);
  qz::TParagraph* cell = NewChildParagraph(100);
  if (cell == nullptr) return;
  CopyParAttrs(*cell, *group_);
  // A name or a command belongs to one paragraph, so the cell must not repeat what the group still
  // holds.
  cell->DelAttrs({attr::PAR_NAME, attr::PAR_COMMAND});
  cell->SetParType(qz::ptDiv);
  cell->IncludeState(qz::parstate::Cell);
  stack->LastCell = cell;
  if (stack->FirstCell == nullptr) stack->FirstCell = cell;
  stack->CellOpen = true;
}

// The paragraph set-up inside tables: every level from the outermost used one to the current
// one gets its cell, and text goes into the current level's cell.
void TQZRTFReader::TableParagraphSetUp() {
  const int level = TableLevel();
  if (group_->InTable) {
    // Text at this level ends the tables nested deeper, and the next nested cell has to begin a
    // new one.
    CloseTablesFrom(level + 1);
    for (int l = std::max(tableDepth_, 0); l <= level; ++l) {
      TQZRTFTableStack* stack = GetTableStack(l);
      if (stack == nullptr) return;
      EnsureTableCell(l);
      if (stack->LastCell == nullptr) return;
      // Text goes into the cell itself while it has no children, otherwise into the deepest last
      // paragraph below it. The descent stops at a table, as text inside that table belongs to its
      // own level. If a nested table ends the current level's cell, a new paragraph is made after
      // it.
      qz::TParagraph* target = stack->LastCell;
      if (qz::TParagraph* last = target->LastChild()) {
        if (last->IsTable() && l == level) {
          SetCurrentPar(last);
          if (qz::TParagraph* after = NewParagraph(100)) TakeGroupParAttrs(after);
          continue;
        }
        while (last->LastChild() != nullptr && !last->IsTable()) last = last->LastChild();
        target = last;
      }
      SetCurrentPar(target);
    }
    return;
  }
  // Reads the list directly, because GetTableStack would make a stack for a level that has had no
  // table.
  TQZRTFTableStack* stack = level < static_cast<int>(tables_.size()) ? tables_[static_cast<std::size_t>(level)].get() : nullptr;
  // The first paragraph outside the table is put after it, and the flags fall so that a later cell
  // begins a new table.
  if (stack != nullptr && stack->TableOpen && stack->Table != nullptr) {
    SetCurrentPar(stack->Table);
    if (qz::TParagraph* after = NewParagraph(100)) TakeGroupParAttrs(after);
    stack->TableOpen = stack->RowOpen = stack->CellOpen = false;
  }
}

// A paragraph after "\par" inside a cell: the cell's own text, when it has some and no
// paragraphs yet, becomes its first paragraph, and the new one follows it.
void TQZRTFReader::StartCellParagraph() {
  qz::TParagraph* par = CurrentPar();
  if (par == nullptr) return;
  if (par->IsCell() && !par->IsRow() && !par->IsTable()) {
    // A cell that has paragraphs already goes on after the last one; only a cell that still holds
    // its text itself has to be converted.
    if (qz::TParagraph* last = par->LastChild()) {
      SetCurrentPar(last);
    } else {
      SetCurrentPar(par);
      qz::TParagraph* first = NewChildParagraph(std::max(par->CharCount, 1));
      if (first == nullptr) return;
      CopyParAttrs(*first, *par);
      first->EndMarkAttr = par->EndMarkAttr;
      // The text is copied before the cell is cleared. From then on the cell is a mere container,
      // and its text lives in its children.
      first->AppendParText(par);
      par->ClearText(false);
    }
  }
  if (qz::TParagraph* next = NewParagraph(100)) {
    TakeGroupParAttrs(next);
    // These attributes mark out one paragraph, so the one after it must not repeat them.
    next->DelAttrs({attr::ParFlags, attr::ParID, attr::PAR_NAME, attr::PAR_COMMAND});
  }
}

// ---------------------------------------------------------------- ends of cells and rows

void TQZRTFReader::EndTableCell(bool nested) {
  // A plain "\cell" ends a cell of the outermost table. If nested levels are still in force they
  // end here, and the outer cell becomes current again so that the end applies to it. A
  // tableDepth_ below zero, which means that no table start was read, stays as it is.
  if (!nested) {
    if (TableLevel() > 0) {
      baseLevel_ = 0;
      tableDepth_ = tableDepth_ >= 0 ? 0 : tableDepth_;
      TQZRTFTableStack* outer = GetTableStack(0);
      if (outer != nullptr && outer->LastCell != nullptr && outer->CellOpen) SetCurrentPar(outer->LastCell);
    }
  }
  TQZRTFTableStack* stack = GetTableStack(TableLevel());
  if (stack == nullptr) return;
  // A paragraph still waiting to be started is dropped, or the cell end would add an empty one
  // behind the text.
  nextParPending_ = false;
  // An empty cell is still a cell.
  if (!stack->CellOpen || nested) EnsureParagraph();
  qz::TParagraph* par = CurrentPar();
  if (stack->Row == nullptr || !stack->CellOpen) {
    // A cell end outside any table ends the paragraph.
    ParEnd();
    return;
  }
  ApplyParPicture();
  // An empty paragraph has no characters to carry the formatting in force, so its end mark keeps
  // it.
  if (par != nullptr && par->CharCount == 0) par->EndMarkAttr = StoredAttr().GetCharAttrIndex();
  stack->CellOpen = false;
  if (stack->Row != nullptr) {
    // With the row current again, the next EnsureTableCell at this level puts its cell beside this
    // one.
    SetCurrentPar(stack->Row);
    stack->RowOpen = true;
    stack->TableOpen = stack->Table != nullptr;
  }
}

void TQZRTFReader::EndTableRow() {
  TQZRTFTableStack* stack = GetTableStack(TableLevel());
  // Nothing to end: no row was opened and no cell defined. With a definition but no row only the
  // state at the end of the function is renewed.
  if (stack == nullptr || (stack->Row == nullptr && stack->CellCount == 0)) return;
  qz::TParagraph* row = stack->Row;
  qz::TParagraph* table = stack->Table;
  if (row != nullptr) {
    // The row's own padding goes in before the gap, so that the gap fills just the sides without
    // one. The gap then sets the unit bits of both sides, or the loop below would delete what it
    // stored.
    row->MergeAttrs(&stack->RowStyle, true);
    if (stack->CellGap != 0) {
      if (!row->HasAttr(attr::PaddingLeft)) row->SetAttr(attr::PaddingLeft, stack->CellGap);
      if (!row->HasAttr(attr::PaddingRight)) row->SetAttr(attr::PaddingRight, stack->CellGap);
      stack->RowFlags |= kRowUnitL | kRowUnitR;
    }
    const std::int32_t flags = stack->RowFlags;
    if ((flags & kRowHeader) != 0) row->IncludeState(qz::parstate::HeaderRow);
    if ((flags & kRowFooter) != 0) row->IncludeState(qz::parstate::FooterRow);
    if ((flags & kRowHidden) != 0) row->IncludeState(qz::parstate::Hidden);
    if ((flags & kRowKeep) != 0) row->SetAttr(attr::ParKeep, 1);
    if ((flags & kRowKeepNext) != 0) row->SetAttr(attr::ParKeepN, 1);
    if ((flags & kRowRtl) != 0) row->IncludeState(qz::parstate::RightToLeft);
    const struct {
      int unit;
      int padding, spacing;
    } sides[] = {{kRowUnitL, attr::PaddingLeft, attr::CellSpaceL},
                 {kRowUnitT, attr::PaddingTop, attr::CellSpaceT},
                 {kRowUnitR, attr::PaddingRight, attr::CellSpaceR},
                 {kRowUnitB, attr::PaddingBottom, attr::CellSpaceB}};
    // A side whose unit word did not give 3 loses its padding and spacing, as their numbers were
    // in a unit that isn't kept.
    for (const auto& side : sides)
      if ((flags & side.unit) == 0) row->DelAttrs({static_cast<std::uint8_t>(side.padding), static_cast<std::uint8_t>(side.spacing)});
    if (!IgnoreRowHeight) {
      // A negative height is exact, a positive one is a minimum: -400 sets both limits to 400,
      // while 400 sets the lower limit alone. Zero leaves the height to the content.
      if (stack->RowHeight < 0) {
        row->SetAttr(attr::BoxMaxHeight, -stack->RowHeight);
        row->SetAttr(attr::BoxMinHeight, -stack->RowHeight);
      } else if (stack->RowHeight > 0) {
        row->SetAttr(attr::BoxMinHeight, stack->RowHeight);
      }
    }
    // Centred, 1, is stored as 8 and right-aligned, 2, as 16. A left-aligned row stores nothing,
    // so the alignment that an earlier row gave the table remains.
    if (table != nullptr && stack->RowAlign != 0) table->SetAttr(attr::Box_Align, stack->RowAlign == 1 ? 8 : 16);

    const bool firstRow = table != nullptr && table->FirstChild == row;
    int index = 0;
    for (qz::TParagraph* cell = row->FirstChild; cell != nullptr; cell = cell->NextSibling, ++index) {
      // Cells beyond the definition keep their content but get no widths, borders or merge flags.
      if (index < stack->CellCount && index < TQZRTFTableStack::kMaxCells) {
        const auto at = static_cast<std::size_t>(index);
        if (at < stack->CellStyles.size() && stack->CellStyles[at]) cell->MergeAttrs(stack->CellStyles[at].get(), true);
        if (stack->CellBorderFlags[at] != 0) cell->SetAttr(attr::BorderFlags, stack->CellBorderFlags[at]);
        const std::int32_t cellFlags = stack->CellFlags[at];
        // The column takes its preferred width in the unit given, with fiftieths of a percent
        // doubled to hundredths: 1250, a quarter of the table, becomes 2500. Without a unit, or
        // with a preferred width of 0, the distance between the "\cellx" edges is used.
        if (stack->CellCount > 1) {
          const std::int32_t preferred = stack->CellPrefWidth[at];
          if ((cellFlags & kCellPercent) != 0 && preferred > 0)
            cell->SetAttr(attr::COLWIDTH_PC, 2 * preferred);
          else if ((cellFlags & kCellTwips) != 0 && preferred > 0)
            cell->SetAttr(attr::COLWIDTH, preferred);
          else
            cell->SetAttr(attr::COLWIDTH, stack->CellWidth[at]);
        } else if (firstRow) {
          // A lone cell in the first row is as wide as its table, so its width goes to the table.
          // A lone cell of a later row leaves the width alone.
          table->SetAttr(attr::BoxWidth, stack->CellWidth[at]);
        }
        if ((cellFlags & kCellVMerged) != 0) cell->IncludeState(qz::parstate::VertMerged);
        if ((cellFlags & kCellHMerged) != 0) cell->IncludeState(qz::parstate::HorzMerged);
      }
      cell->IncludeState(qz::parstate::Cell);
    }

    if (table != nullptr) {
      table->SetAttrOrDel(attr::BoxMarginLeft, stack->RowLeft);
      // This sets the width that EnsureTableCell could not know yet when the definition followed
      // the cells. After the first row it can only grow.
      if (stack->RowWidth != 0 && ((stack->RowFlags & kRowAutoFit) == 0) &&
          (firstRow || table->GetAttrDef(attr::BoxWidth, 0) < stack->RowWidth)) {
        if (stack->PrefWidthTW > 0) {
          table->SetAttr(attr::BoxWidth, stack->PrefWidthTW);
        } else if (stack->PrefWidthPC > 0) {
          table->SetAttr(attr::BoxWidth_PC, 2 * stack->PrefWidthPC);
        } else if (!IgnoreTableWidth && table->GetAttrDef(attr::BoxWidth, 0) < stack->RowWidth) {
          table->SetAttr(attr::BoxWidth, stack->RowWidth);
          stack->PrefWidthTW = stack->RowWidth;
        }
      }
    }
  }
  // The cell count, widths and styles stay on the stack for a following row that brings no
  // definition; just the tree pointers and the running edge start afresh.
  stack->RowPropsPending = true;
  stack->LastEdge = 0;
  stack->FirstCell = stack->LastCell = nullptr;
  stack->Row = nullptr;
  stack->RowOpen = stack->CellOpen = false;
  if (table != nullptr) SetCurrentPar(table);
}

// ---------------------------------------------------------------- row and cell words

void TQZRTFReader::TableAction(std::int32_t id, std::int32_t value) {
  // The table's start and end come first, because they change the nesting depth that the look-up
  // of the stack below depends on.
  switch (id) {
    case tTblStart:
      if (IgnoreTableSetTags) return;
      // Inside another table the inner one needs a cell to stand in, which has to exist before the
      // depth goes up.
      if (tableDepth_ >= 0) EnsureParagraph();
      // The depth stops at the deepest level there is a stack for, so GetTableStack is not asked
      // for one past the limit.
      if (tableDepth_ < kMaxTableLevels - 1) ++tableDepth_;
      group_->InTable = true;
      group_->SetStyleID(0);
      if (TQZRTFTableStack* stack = GetTableStack(TableLevel())) {
        stack->ClearDefinition();
        stack->Table = nullptr;
        stack->TableOpen = stack->RowOpen = stack->CellOpen = false;
      }
      EnsureParagraph();
      return;
    case tTblEnd:
      if (IgnoreTableSetTags) return;
      // The mark has to be set before the depth goes down, as it belongs to the level that ends.
      if (TQZRTFTableStack* stack = GetTableStack(TableLevel())) stack->TableEnding = true;
      if (tableDepth_ >= 0) --tableDepth_;
      return;
    default:
      break;
  }
  TQZRTFTableStack* stack = GetTableStack(TableLevel());
  if (stack == nullptr) return;
  // The pattern words set the cell style whether or not the group is in a table.
  if (id == tCellPattern || (id == tRawCellPattern && borderTarget_ == 2)) {
    // -1 is stored as type 2; other values are stored as they come.
    if (qz::TQZTextStyle* style = stack->CurrentCellStyle()) style->SetAttr(attr::ShadingType, value == -1 ? 2 : value);
    return;
  }
  // A raw pattern word that does not follow a cell's side word is used up here without effect.
  if (id == tRawCellPattern) return;
  const bool inTable = group_->InTable;
  qz::TQZTextStyle* cellStyle = inTable ? stack->CurrentCellStyle() : nullptr;
  // CellCount is also the index of the cell being defined, as a cell's words precede the "\cellx"
  // that completes it. The clamp keeps the index valid even after the last possible cell; the
  // cases that write an entry test cellInRange first.
  const auto at = static_cast<std::size_t>(std::min(stack->CellCount, TQZRTFTableStack::kMaxCells - 1));
  const bool cellInRange = stack->CellCount < TQZRTFTableStack::kMaxCells;
  switch (id) {
    case tRowLeft:
      stack->RowLeft = Twips(value);
      // Producers with a version above 0 and below 5.19 measure the first cell from zero. With
      // "\trleft100\cellx2100" the first cell is then 2100 wide, otherwise 2000.
      stack->LastEdge = ProducerVersion > 0 && ProducerVersion < 5.19 ? 0 : stack->RowLeft;
      break;
    case tCellX: {
      if (!inTable || !cellInRange) break;
      // An edge is the cell's right side, so the width is its distance from the edge before. With
      // a left edge of 100, "\cellx2100" gives a width of 2000; a following "\cellx1500" would run
      // backwards and becomes 2130, which is 30 wide.
      std::int32_t edge = Twips(value);
      if (edge < stack->LastEdge) edge = stack->LastEdge + kRtfMinCellWidth;
      stack->CellWidth[at] = edge - stack->LastEdge;
      stack->RowWidth = edge - stack->RowLeft;
      stack->LastEdge = edge;
      ++stack->CellCount;
      break;
    }
    case tCellMerge:
      if (inTable && cellInRange) stack->CellFlags[at] |= kCellHMerged;
      break;
    case tCellVMerge:
      if (inTable && cellInRange && !IgnoreRowMerge) stack->CellFlags[at] |= kCellVMerged;
      break;
    case tCellPrefWidth:
      if (inTable && cellInRange) stack->CellPrefWidth[at] = Twips(value);
      break;
    case tCellPrefUnit:
      if (!inTable || !cellInRange) break;
      // Both bits are cleared first, so that a second unit word replaces the one before instead of
      // leaving two units set.
      stack->CellFlags[at] &= ~(kCellPercent | kCellTwips);
      if (value == 2) stack->CellFlags[at] |= kCellPercent;
      if (value == 3) stack->CellFlags[at] |= kCellTwips;
      break;
    case tRowPrefUnit:
      stack->PrefUnit = value;
      break;
    case tRowPrefWidth:
      // The number is filed under the unit known at this moment, so the unit word has to come
      // before the width. With other units the width is ignored; a percentage is kept to 5000
      // fiftieths, the full width.
      if (stack->PrefUnit == 3) stack->PrefWidthTW = Twips(value);
      if (stack->PrefUnit == 2) stack->PrefWidthPC = std::clamp(value, 0, 5000);
      break;
    case tRowGap: stack->CellGap = Twips(value); break;
    case tRowHeight: stack->RowHeight = Twips(value); break;
    case tRowHeader: stack->RowFlags |= kRowHeader; break;
    case tRowFooter: stack->RowFlags |= kRowFooter; break;
    case tRowKeep: stack->RowFlags |= kRowKeep; break;
    case tRowKeepNext: stack->RowFlags |= kRowKeepNext; break;
    case tRowHidden: stack->RowFlags |= kRowHidden; break;
    case tRowAutoFit:
      if (value != 0)
        stack->RowFlags |= kRowAutoFit;
      else
        stack->RowFlags &= ~kRowAutoFit;
      break;
    case tRowRtl: stack->RowFlags |= kRowRtl; break;
    case tRowLtr: stack->RowFlags &= ~kRowRtl; break;
    // 3 is the unit twips. Other units leave the bit off, and EndTableRow then drops the side.
    case tRowUnitL: if (value == 3) stack->RowFlags |= kRowUnitL; break;
    case tRowUnitT: if (value == 3) stack->RowFlags |= kRowUnitT; break;
    case tRowUnitR: if (value == 3) stack->RowFlags |= kRowUnitR; break;
    case tRowUnitB: if (value == 3) stack->RowFlags |= kRowUnitB; break;
    case tRowAlignLeft:
      stack->RowAlign = 0;
      // Left alignment also forgets a left edge read before it; a "\trleft" that follows sets a
      // new one.
      stack->RowLeft = stack->LastEdge = 0;
      break;
    case tRowAlignCentre: stack->RowAlign = 1; break;
    case tRowAlignRight: stack->RowAlign = 2; break;
    case tRowPadL: stack->RowStyle.SetAttrOrDel(attr::PaddingLeft, Twips(value)); break;
    case tRowPadT: stack->RowStyle.SetAttrOrDel(attr::PaddingTop, Twips(value)); break;
    case tRowPadR: stack->RowStyle.SetAttrOrDel(attr::PaddingRight, Twips(value)); break;
    case tRowPadB: stack->RowStyle.SetAttrOrDel(attr::PaddingBottom, Twips(value)); break;
    case tRowSpaceL: stack->RowStyle.SetAttrOrDel(attr::CellSpaceL, Twips(value)); break;
    case tRowSpaceT: stack->RowStyle.SetAttrOrDel(attr::CellSpaceT, Twips(value)); break;
    case tRowSpaceR: stack->RowStyle.SetAttrOrDel(attr::CellSpaceR, Twips(value)); break;
    case tRowSpaceB: stack->RowStyle.SetAttrOrDel(attr::CellSpaceB, Twips(value)); break;
    case tCellPadL: if (cellStyle) cellStyle->SetAttrOrDel(attr::PaddingLeft, Twips(value)); break;
    case tCellPadT: if (cellStyle) cellStyle->SetAttrOrDel(attr::PaddingTop, Twips(value)); break;
    case tCellPadR: if (cellStyle) cellStyle->SetAttrOrDel(attr::PaddingRight, Twips(value)); break;
    case tCellPadB: if (cellStyle) cellStyle->SetAttrOrDel(attr::PaddingBottom, Twips(value)); break;
    case tCellVertAlign: if (cellStyle) cellStyle->SetAttr(attr::VertAlignment, value); break;
    case tCellShading:
      if (cellStyle) {
        // Hundredths of a percent become whole percents, at most 100: 2550 gives 25. The wider
        // type lets the lowest 32-bit number be negated without overflow.
        const std::int64_t magnitude = std::abs(static_cast<std::int64_t>(value));
        cellStyle->SetAttr(attr::ShadingValue, static_cast<std::int32_t>(std::min<std::int64_t>(magnitude / 100, 100)));
      }
      break;
    case tCellBG:
    case tCellFG:
      if (cellStyle && value >= 0 && value <= kMaxColorEntries - 1) {
        std::int32_t index = PaletteIndex(value);
        // Palette index 0 stands for the automatic colour. A colour word that names a real entry
        // but leads to 0 is therefore replaced by black.
        if (index == 0 && value != 0) index = Props()->BlackIndex();
        cellStyle->SetAttrOrDel(id == tCellBG ? attr::BGColor : attr::FGColor, index);
      }
      break;
    case tRowBorderSide:
    case tCellBorderSide:
    case tStyleBorderSide:
      // The target and the side are remembered for the border words that follow: 1 is the row, 2
      // the cell, 3 the table style, and 0 leaves them to the paragraph.
      borderTarget_ = id == tRowBorderSide ? 1 : id == tCellBorderSide ? 2 : 3;
      borderSide_ = value;
      break;
    default:
      break;
  }
}

// A border style, width, colour or spacing word when the side words chose a row, a cell or
// the table style; false when they chose the paragraph.
bool TQZRTFReader::CellBorderAction(std::int32_t id, std::int32_t value) {
  if (borderTarget_ == 0) return false;
  // Table style borders are not kept, yet the word counts as handled, or the paragraph would take
  // it. The same holds for a cell's border word outside a table, where the style is null.
  if (borderTarget_ == 3) return true;
  TQZRTFTableStack* stack = GetTableStack(TableLevel());
  if (stack == nullptr) return true;
  const RtfTableSide side = TableSide(borderSide_);
  const bool row = borderTarget_ == 1;
  qz::TQZTextStyle* style = row ? &stack->RowStyle : (group_->InTable ? stack->CurrentCellStyle() : nullptr);
  if (style == nullptr) return true;
  // Files of producers below version 5 give one width and colour for the whole border, so they go
  // to the common attributes instead of the side's.
  const bool oldWidths = ProducerVersion > 0 && ProducerVersion < 5;
  switch (id) {
    case aBorderStyle:
      // 1 stands for no border, "\brdrnil" in the writer's list, so neither the side's flag nor
      // its type is set.
      if (value == 1) break;
      if (row) {
        style->OrAttr(attr::BorderFlags, side.flag);
        if (value != 0) style->SetAttr(side.type, value);
        style->SetAttr(attr::BorderType, value);
      } else {
        // A row keeps its border bits in its style, a cell in CellBorderFlags, from where
        // EndTableRow sets them. The index is not clamped here and is tested instead, so borders
        // past the last possible cell don't land on that cell.
        const auto at = static_cast<std::size_t>(stack->CellCount);
        if (at < static_cast<std::size_t>(TQZRTFTableStack::kMaxCells)) stack->CellBorderFlags[at] |= side.flag;
        if (value != 0) style->SetAttr(side.type, value);
      }
      break;
    case aBorderWidth: {
      // Zero is not stored, so it leaves a width that was read earlier in force.
      const std::int32_t width = std::clamp(value, 0, 75);
      if (width != 0) style->SetAttr(oldWidths ? attr::BorderWidth : side.width, width);
      break;
    }
    case aBorderColor:
      if (value > 0 && value < kMaxColorEntries) style->SetAttr(oldWidths ? attr::BorderColor : side.color, PaletteIndex(value));
      break;
    case aBorderSpace:
      // Only a row takes its padding from the border space; the inner and diagonal lines have no
      // padding attribute and are skipped.
      if (row && value != 0 && side.padding != 0) style->SetAttr(side.padding, Twips(value));
      break;
    default:
      break;
  }
  return true;
}

}  // namespace qz::fmt
