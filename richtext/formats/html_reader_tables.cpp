// The HTML reader's tables (rows, cells, column and row spans), images, style sheets and the
// page and section elements of its own dialect.
// Tables are built in the paragraph tree: a table paragraph holds rows, a row holds cells.
// Malformed tables are repaired and traced, never refused. Row spans are counted for the first
// kTableColumns columns only, so that no cell count or span makes the read fail or run long.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/core/memory_stream.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/embedded_object.h"
#include "richtext/document/text_obj.h"
#include "richtext/formats/html_reader.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/style_collection.h"
#include "richtext/model/text_routines.h"
#include "richtext/model/text_style.h"

namespace qz::fmt {

namespace {

// Every paragraph the reader makes for a table or a row carries this state.
constexpr int kReaderTableState = 19;
// It also stands in for a percentage below 1; 180 twips are an eighth of an inch, or 12 pixels at
// 96 to the inch.
constexpr std::int32_t kDefaultImageSize = 180;  // twips, for an image with no size at all
// The longest prefix compared has 22 characters, so this head is ample, and a picture of many
// megabytes is not copied just to be lowercased.
constexpr std::size_t kDataUriHead = 200;

// Rounded to the nearest integer, halves away from zero.
std::int64_t RoundedQuotient(std::int64_t numerator, std::int64_t denominator) {
  // A zero denominator gives 0 instead of a division trap, so an extent of nothing comes out as
  // nothing.
  if (denominator == 0) return 0;
  // The sign moves to the numerator, so that the rounding below has one sign to look at.
  if (denominator < 0) numerator = -numerator, denominator = -denominator;
  const std::int64_t half = denominator / 2;
  // Integer division cuts towards zero, so a negative value is rounded as a positive one and
  // negated again: 7/2 gives (7+1)/2 = 4 and -7/2 gives -4, where (-7+1)/2 would give -3.
  return numerator >= 0 ? (numerator + half) / denominator : -((-numerator + half) / denominator);
}

// LeadingInt stops at the percent sign and does not report it, so callers ask here whether the
// number they got was a percentage.
bool IsPercent(const TQZCustomHTMLTag& tag, std::string_view name) {
  return tag.GetParam(name, "").find('%') != AnsiString::npos;
}

}  // namespace

// Reads the integer at the start of a value and ignores what follows it: "50%" gives 50, "12.7px"
// gives 12 and " -3" gives -3. A value without a digit after its blanks and sign gives def.
std::int32_t TQZHTMLReader::LeadingInt(const TQZCustomHTMLTag& tag, std::string_view name, std::int32_t def) {
  const AnsiString text = tag.GetParam(name, "");
  std::size_t i = 0;
  while (i < text.size() && qz::IsBlank(text[i])) ++i;
  // The sign has to be noted before the next line steps past it.
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  // A sign alone is no number: "-" or "+%" gives def, not 0.
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return def;
  std::int64_t value = 0;
  // Capping at INT32_MAX on each digit keeps value * 10 + 9 far inside 64 bits, however many
  // digits the text has, and lets the result be negated without overflow.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), INT32_MAX);
  return static_cast<std::int32_t>(negative ? -value : value);
}

// Pins a length to the 32-bit range, so that an absurd size becomes a very large one instead of
// wrapping to the opposite sign.
std::int32_t TQZHTMLReader::ClampTwips(std::int64_t twips) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(twips, INT32_MIN, INT32_MAX));
}

// At 96 pixels to the inch, 96 pixels give 96 * 1440 / 96 = 1440 twips, and 10 pixels give 150.
// The resolution is raised to at least 1, so the divisor is positive.
std::int32_t TQZHTMLReader::PixelsToTwips(std::int64_t pixels) {
  return ClampTwips(RoundedQuotient(pixels * 1440, std::max(QZCSSResolution(), 1)));
}

// For example 33 percent of 9000 is 297000 / 100 = 2970. The product is formed in 64 bits, so two
// large 32-bit values do not overflow before the clamp.
std::int32_t TQZHTMLReader::PercentOf(std::int64_t extent, std::int64_t percent) {
  return ClampTwips(RoundedQuotient(extent * percent, 100));
}

// A null paragraph leaves the position where it was, so callers can pass the result of a search
// for a row or table without testing it first.
void TQZHTMLReader::SetCurrent(qz::TParagraph* par) {
  if (par != nullptr) SetCurrentPar(par);
}

void TQZHTMLReader::Trace(const char* message) { Document()->DoTrace(20, message); }

// ---------------------------------------------------------------- tables

void TQZHTMLReader::StartTable() {
  // The table goes into the tree in one of three ways: it takes over the current paragraph,
  // becomes its child, or follows as a paragraph of its own.
  qz::TParagraph* par = CurrentPar();
  qz::TParagraph* table = nullptr;
  // An empty paragraph that is also lastClosed_ is turned into the table, so no blank line stands
  // before it. lastClosed_ is dropped because that paragraph is now in use.
  if (par != nullptr && par == lastClosed_ && par->IsEmpty()) {
    table = par;
    lastClosed_ = nullptr;
  } else if (par == nullptr || (par->ParType == qz::ptP && Depth() > 0) ||
             (par->IsCell() && !par->IsTable() && !par->IsRow())) {
    table = NewChildParagraph(0);  // tables and rows hold no text of their own
  } else {
    table = NewParagraph(0);
  }
  // The entry is pushed after the paragraph is known to exist, so the code that works on
  // tables_.back().Table needs no null test of its own.
  if (table == nullptr) return;
  table->SetParType(qz::ptTable);
  TableDef def;
  def.Table = table;
  tables_.push_back(def);
}

// Adds an empty cell to the current row to hold a place that a span covers. The row must be
// current; stateBit tells whether the cell continues one to its left or one above.
void TQZHTMLReader::AddMergedCell(int stateBit) {
  qz::TParagraph* cell = NewChildParagraph(0);
  if (cell == nullptr) return;
  cell->IncludeState(qz::parstate::Cell);
  cell->IncludeState(stateBit);
  cell->TrimCapacity();
  // Goes back out to the row; otherwise the next cell would be made inside this empty one.
  CloseChildLevel();
}

// Fills the columns at the current position that a cell from an earlier row still covers. RowSpans
// holds, by column, the rows still to be covered: rowspan=3 stores 2, the next two rows get a
// merged cell there, and after them the count is 0.
void TQZHTMLReader::SkipSpannedCells() {
  if (tables_.empty() || CurrentPar() == nullptr || !CurrentPar()->IsRow()) return;
  TableDef& def = tables_.back();
  // The bound is tested before the index is used. The walk stops at the first free column; covered
  // columns further right are filled when the cells before them have been closed.
  while (def.Column < kTableColumns && def.RowSpans[static_cast<std::size_t>(def.Column)] >= 1) {
    --def.RowSpans[static_cast<std::size_t>(def.Column)];
    AddMergedCell(qz::parstate::VertMerged);
    ++def.Column;
  }
}

// Pays out the rest of the last cell's colspan as merged cells, or with none owed fills the
// columns covered from above. It runs at a cell's end and again before the next cell; the second
// call finds PendingSpan at 0 and goes on to the covered columns.
void TQZHTMLReader::CloseCell() {
  if (tables_.empty()) return;
  TableDef& def = tables_.back();
  if (def.PendingSpan <= 0) {
    SkipSpannedCells();
    return;
  }
  qz::TParagraph* row = CurrentPar();
  // Merged cells are made just behind a cell that exists, since they continue the one to their
  // left.
  if (row != nullptr && row->IsRow() && row->FirstChild != nullptr) {
    // A span past the counted columns makes no more cells: the rest of it is dropped at once.
    for (; def.PendingSpan > 0 && def.Column < kTableColumns; --def.PendingSpan) {
      // The row span is copied from the column to the left, so a cell that spans both ways covers
      // a full block. With colspan=3 rowspan=2 in column 0, columns 1 and 2 also get the count 1,
      // and the next row starts with three merged cells.
      if (def.Column > 0)
        def.RowSpans[static_cast<std::size_t>(def.Column)] = def.RowSpans[static_cast<std::size_t>(def.Column - 1)];
      AddMergedCell(qz::parstate::HorzMerged);
      ++def.Column;
    }
  }
  // Cleared even where no cell was made, so that a span left over cannot widen a later cell.
  def.PendingSpan = 0;
}

void TQZHTMLReader::TableStart(TQZCustomHTMLTag& tag) {
  tableClosed_ = false;
  // A table that stands directly in a row gets a cell first, because a row holds cells. StartTable
  // then finds that cell current and nests the table in it.
  if (CurrentPar() != nullptr && CurrentPar()->IsRow()) {
    if (qz::TParagraph* cell = NewChildParagraph(100)) cell->IncludeState(qz::parstate::Cell);
  }
  StartTable();
  if (tables_.empty()) return;
  qz::TParagraph* table = tables_.back().Table;
  table->IncludeState(kReaderTableState);
  // The class style comes before the tag's own settings, so that width, spacing and border given
  // on the tag replace what the class set.
  ApplyClassStyle(table, tag);
  ApplyTagAttributes(tag, table, false);
  if (tag.HasParam("width")) {
    const std::int32_t width = LeadingInt(tag, "width", 0);
    // Zero, a negative number or text without a number sets no width, although the bit below is
    // still set.
    if (width > 0) {
      // BoxWidth_PC counts hundredths of a percent: "50%" is stored as 5000, and the writer
      // divides by 100 again.
      if (IsPercent(tag, "width"))
        table->SetAttr(qz::attr::BoxWidth_PC, ClampTwips(std::int64_t{width} * 100));
      else
        table->SetAttr(qz::attr::BoxWidth, PixelsToTwips(width));
    }
    table->OrAttr(qz::attr::HTMLSyntax, 8);
  }
  // A negative spacing is taken as 0.
  if (tag.HasParam("cellspacing"))
    table->SetAttr(qz::attr::paresE, PixelsToTwips(std::max(tag.GetIntParam("cellspacing", 0), 0)));
  if (tag.HasParam("cellpadding")) {
    // The default of -1 tells an unreadable value from a real 0: a padding of 0 is stored, while
    // -1 leaves both attributes alone.
    const std::int32_t padding = tag.GetIntParam("cellpadding", -1);
    if (padding >= 0) {
      table->SetAttr(qz::attr::paresD, PixelsToTwips(padding));
      table->SetAttr(qz::attr::PaddingAll, PixelsToTwips(padding));
    }
  }
  // Takes away alignments that the class or the first attribute pass may have left on the table,
  // before the second pass runs.
  table->DelAttr(qz::attr::Alignment);
  table->DelAttr(qz::attr::VertAlignment);
  const std::int32_t border = tag.GetIntParam("border", 0);
  if (border > 0) {
    // CellStart reads this mark and gives the table's cells their borders; the width itself is
    // kept on the table.
    tables_.back().Border = true;
    table->SetAttr(qz::attr::BorderWidth, PixelsToTwips(border));
  }
  ApplyTagAttributes(tag, table, true);
  // A width in the style is read after the width attribute and wins over it. Setting one of
  // BoxWidth and BoxWidth_PC deletes the other, because the writer looks at BoxWidth first and
  // would ignore a percentage beside it.
  if (tag.HasParam("style")) {
    TQZCSSParserStyle style;
    style.ParseDeclarations(tag.GetParam("style", ""));
    for (int i = 0; i < style.DeclarationCount(); ++i) {
      const TQZCSSParserStyleElement* declaration = style.GetDeclaration(i);
      if (declaration->GetName() != "width" || declaration->AtomCount() < 1) continue;
      const TQZCSSParserAtom& value = *declaration->GetAtom(0);
      if (value.Kind == cssvPercent) {
        const double percent = value.Number;
        // These bounds are those that round to 1 to 100: 33.4 becomes 33 and is stored as 3300. A
        // percentage outside them leaves the earlier width as it was.
        if (percent >= 0.5 && percent < 100.5) {
          table->SetAttr(qz::attr::BoxWidth_PC, static_cast<std::int32_t>(std::lround(percent)) * 100);
          table->DelAttr(qz::attr::BoxWidth);
        }
      } else if (const std::int32_t twips = value.AsTwips(); twips > 0) {
        table->SetAttr(qz::attr::BoxWidth, twips);
        table->DelAttr(qz::attr::BoxWidth_PC);
      }
      table->ChangeBits(qz::attr::HTMLSyntax, 8, 2);
    }
  }
}

// Starts a row in the innermost open table, and opens a table first when the tag stands outside
// one.
void TQZHTMLReader::RowStart(TQZCustomHTMLTag& tag) {
  if (CurrentPar() == nullptr) NewParagraph(100);
  if (tables_.empty()) StartTable();
  if (tables_.empty()) return;
  TableDef& def = tables_.back();
  // A row or cell before this one may still be open. Going back to the table makes the new row its
  // sibling instead of its child.
  if (!CurrentPar()->IsTable()) SetCurrent(def.Table);
  qz::TParagraph* row = NewChildParagraph(0);
  if (row == nullptr) return;
  row->SetParType(qz::ptRow);
  row->IncludeState(kReaderTableState);
  // Column and PendingSpan start again with each row. RowSpans is left alone, because it carries
  // the cells of earlier rows down into this one.
  def.Column = 0;
  def.PendingSpan = 0;
  // Columns covered from above at the left edge get their merged cells now, so that the first real
  // cell lands in the first free column.
  SkipSpannedCells();
  ApplyClassStyle(row, tag);
  if (tagRule_) tagRule_->ApplyTo(*Props(), *row, 0);
}

// Finds the row the cell belongs to, repairing what was left open, closes the cell before it, then
// makes the new cell and notes its spans. The cells that the colspan covers are not made here but
// by the next CloseCell.
void TQZHTMLReader::CellStart(TQZCustomHTMLTag& tag) {
  paragraphPending_ = false;
  cellStart_ = true;
  ClearWritingAttrs();
  // A cell tag outside a table just starts an ordinary paragraph.
  if (tables_.empty()) {
    NewParagraph(100);
    return;
  }
  qz::TParagraph* par = CurrentPar();
  if (par != nullptr && !par->IsRow()) {
    if (qz::TParagraph* row = par->ParentRow()) {
      // A paragraph inside a cell leads straight to its row, whose cell was not closed.
      if (par->Parent != nullptr && par->Parent->IsCell()) {
        SetCurrent(row);
      } else {
        // Otherwise the last child of the innermost open table becomes current, as a rule its
        // newest row. A table without children stays current itself and gets a row below.
        SetCurrent(tables_.back().Table);
        if (qz::TParagraph* last = CurrentPar()->LastChild()) SetCurrent(last);
      }
    } else if (par->Parent != nullptr && par->Parent->IsTable()) {
      // The paragraph stands directly under the table, where a row belongs. Going up to the table
      // lets the code below make that row.
      SetCurrent(par->Parent);
      Trace("Forgotten <TR>");
    }
  }
  par = CurrentPar();
  if (par != nullptr) {
    // A mismatch is traced and the cell is still made; the position found above is kept.
    const qz::TParagraph* around = par->IsTable() ? par : par->ParentTable();
    if (around != tables_.back().Table) Trace("Wrong Table closings");
  }
  // This must come before the new cell is made: merged cells owed by the last cell, or covered
  // from above, stand to its left, and Column has to count them first.
  CloseCell();
  pendingBlank_ = false;
  TableDef& def = tables_.back();
  // A cell directly under the table gets a row made for it.
  if (CurrentPar() != nullptr && CurrentPar()->IsTable()) {
    if (qz::TParagraph* row = NewChildParagraph(0)) {
      row->SetParType(qz::ptRow);
      row->IncludeState(kReaderTableState);
    }
  }
  qz::TParagraph* cell = nullptr;
  if (CurrentPar() != nullptr && CurrentPar()->IsRow()) {
    cell = NewChildParagraph(100);
    if (cell != nullptr) cell->IncludeState(qz::parstate::Cell);
  } else {
    cell = NewParagraph(100);
  }
  if (cell == nullptr) return;
  if (tag.NameIs("th")) cell->IncludeState(qz::parstate::HeaderRow);
  ApplyClassStyle(cell, tag);
  // Set after the class style, so the table's border attribute replaces border flags that came
  // from the class.
  if (def.Border) cell->SetAttr(qz::attr::BorderFlags, 15);
  // The cell itself fills one column, so colspan=3 leaves 2 to pay out, while 1, 0 and negative
  // values leave none.
  def.PendingSpan = std::max(tag.GetIntParam("colspan", 1) - 1, 0);
  if (def.Column >= 0 && def.Column < kTableColumns)
    def.RowSpans[static_cast<std::size_t>(def.Column)] = std::max(tag.GetIntParam("rowspan", 1) - 1, 0);
  if (tag.HasParam("width")) {
    const std::int32_t width = LeadingInt(tag, "width", 0);
    if (width > 0) {
      if (IsPercent(tag, "width"))
        cell->SetAttr(qz::attr::COLWIDTH_PC, ClampTwips(std::int64_t{width} * 100));
      else
        cell->SetAttr(qz::attr::COLWIDTH, PixelsToTwips(width));
    }
  } else if (qz::TParagraph* row = cell->Parent; row != nullptr && row->IsRow() && row->PrevSibling != nullptr &&
                                                 row->PrevSibling->IsRow()) {
    // The cell above, found by stepping along the row above as the cells of this row come.
    qz::TParagraph* above = row->PrevSibling;
    // Merged cells are real children of the row, so the same index in two rows means the same
    // column even where spans came before.
    const int index = cell->SiblingIndex();
    // The walk along the row above is kept between cells, so cells at index 0, 1 and 2 cost one
    // step each instead of a new walk. It starts over for another row, for an index that lies
    // behind it, or after it ran off the end.
    if (def.AboveRow != above || def.AboveIndex > index || def.AboveCell == nullptr) {
      def.AboveRow = above;
      def.AboveIndex = 0;
      def.AboveCell = above->FirstChild;
    }
    // A row above with fewer cells ends the walk at null, and the cell then gets no width.
    while (def.AboveCell != nullptr && def.AboveIndex < index) {
      def.AboveCell = def.AboveCell->NextSibling;
      ++def.AboveIndex;
    }
    if (def.AboveCell != nullptr && def.AboveCell->HasAttr(qz::attr::COLWIDTH))
      cell->SetAttr(qz::attr::COLWIDTH, def.AboveCell->GetAttrDef(qz::attr::COLWIDTH, 0));
  }
  // The writer puts out 1 as valign=middle. It is set before the tag's attributes are applied.
  cell->SetAttr(qz::attr::VertAlignment, 1);
  ApplyTagAttributes(tag, nullptr, false);
  // Column now points just past the cell; CloseCell relies on this when it copies the row span
  // from Column - 1.
  ++def.Column;
}

void TQZHTMLReader::CellEnd() {
  qz::TParagraph* par = CurrentPar();
  if (par == nullptr) return;
  if (par->IsEmpty() && par->PrevSibling != nullptr && par->PrevSibling->IsTable() && lastTag_ == "table") {
    // The paragraph that followed a nested table: the cell ends with the table instead.
    qz::TParagraph* table = par->PrevSibling;
    // The table is made current, and lastClosed_ is cleared, before the paragraph is deleted, so
    // that neither goes on pointing at freed memory.
    SetCurrent(table);
    if (lastClosed_ == par) lastClosed_ = nullptr;
    delete par->Unlink();
    par = table;
  }
  // Climbs to the row from whatever depth the cell's text ended at, since CloseCell adds merged
  // cells to nothing but a current row.
  if (qz::TParagraph* row = par->IsRow() ? par : par->ParentRow()) SetCurrent(row);
  CloseCell();
}

void TQZHTMLReader::RowEnd() {
  qz::TParagraph* par = CurrentPar();
  // With an outermost table current, no row is open and there is nothing to end.
  if (par == nullptr || (par->IsTable() && par->Parent == nullptr)) return;
  if (!par->IsRow()) {
    if (qz::TParagraph* row = par->ParentRow()) {
      SetCurrent(row);
      Trace("missing </TD> or </TH>");
    }
  }
  CloseCell();
  // Marked after CloseCell, so that the merged cells it added belong to the row by then.
  if (CurrentPar()->IsRow()) CurrentPar()->MarkRowCells();
  // With the table current again, the next row becomes a sibling of this one.
  if (!tables_.empty()) SetCurrent(tables_.back().Table);
}

void TQZHTMLReader::TableEnd() {
  qz::TParagraph* par = CurrentPar();
  // The three cases differ in what is still open: a row whose end tag did not come, the table
  // itself as it should be, or something deeper inside a cell.
  if (par != nullptr && par->IsRow()) {
    Trace("</tr> is missing");
    CloseCell();
    par->MarkRowCells();
    if (!tables_.empty()) SetCurrent(tables_.back().Table);
  } else if (par != nullptr && par->IsTable()) {
    // A table without rows is no table.
    if (par->FirstChild == nullptr || !par->FirstChild->IsRow()) par->SetParType(qz::ptDiv);
  } else if (par != nullptr) {
    Trace("</Table> is not in correct level");
    if (qz::TParagraph* row = par->ParentRow()) {
      SetCurrent(row);
      row->MarkRowCells();
    }
    if (qz::TParagraph* table = CurrentPar()->ParentTable()) SetCurrent(table);
  }
  if (tables_.empty()) return;
  qz::TParagraph* table = tables_.back().Table;
  tables_.pop_back();
  // The position is taken from the table's own entry, whatever the repairs above arrived at, so
  // that text after the table does not land in one of its cells.
  SetCurrent(table);
  // A nested table is followed by a new paragraph for the rest of the cell, which CellEnd removes
  // again if it stays empty. An outermost table just sets tableClosed_.
  if (table->Parent != nullptr) {
    NewParagraph(100);
    freshParagraph_ = true;
  } else {
    tableClosed_ = true;
  }
}

// ---------------------------------------------------------------- images

void TQZHTMLReader::ReadImage(TQZCustomHTMLTag& tag) {
  if (NoImages || Dropping()) return;
  lastClosed_ = nullptr;
  // The pending paragraph and then the pending blank are written first, so that the picture comes
  // after them in the text.
  StartPendingParagraph();
  FlushPendingBlank();
  AnsiString source = TQZCustomHTMLTag::DecodeReferences(tag.GetParam("src", ""), true);
  qz::doc::TQZTextObj* image = AddTextObj(qz::qzobjImage, TextParam(tag, "alt"), false, false, source);
  if (image == nullptr) return;
  freshParagraph_ = atLineStart_ = false;

  // Lowercasing is for the comparison alone. The data is taken from source itself, because base64
  // tells capitals from small letters.
  const AnsiString head = qz::LowerCaseAscii(std::string_view(source).substr(0, kDataUriHead));
  static constexpr std::pair<std::string_view, const char*> kDataKinds[] = {
      {"data:image/jpeg;base64", "JPEG"}, {"data:image/png;base64", "PNG"}, {"data:image/gif;base64", "GIF"}};
  const char* dataKind = nullptr;
  for (const auto& [prefix, kind] : kDataKinds)
    if (std::string_view(head).substr(0, prefix.size()) == prefix) dataKind = kind;
  if (dataKind != nullptr) {
    // The data starts after the first comma, and without a comma the whole source is passed on.
    const std::size_t comma = source.find(',');
    std::string_view data = comma == AnsiString::npos ? std::string_view(source) : std::string_view(source).substr(comma + 1);
    while (!data.empty() && static_cast<unsigned char>(data.front()) <= 32) data.remove_prefix(1);
    pw::TMemoryStream stream;
    stream.Write(data.data(), static_cast<std::int32_t>(std::min<std::size_t>(data.size(), INT32_MAX)));
    // Writing left the position at the end of the stream; the loader has to read from its start.
    stream.SetPosition(0);
    image->LoadObjectFromBase64(dataKind, stream);
    // The picture now holds the data, so the long text is dropped, and SetSource below stores an
    // empty source.
    source.clear();
  } else if (!ClipboardOperation) {
    // Pictures come only through the document: its handlers, or files inside its folder.
    // Nothing named by pasted text is ever fetched.
    Document()->LoadImage(this, LoadPath, image, source);
  }
  CollectObject(image);

  // Looked up after loading, since the natural size comes from the loaded object. Without one, 0
  // is passed and the default size applies.
  const auto* object = dynamic_cast<const qz::doc::TQZObject*>(image->GetObjRef());
  bool sized = false;
  // Works out one side in twips. With a text area 9000 wide, width="50%" gives 4500; width="20"
  // gives 300 at 96 pixels to the inch; a side not named takes the natural size. sized records
  // that the tag itself fixed a size.
  const auto dimension = [&](std::string_view name, std::int32_t extent, std::int32_t natural) {
    if (!tag.HasParam(name)) return natural > 0 ? natural : kDefaultImageSize;
    // A value without a number counts as 16, which is 240 twips at 96 pixels to the inch.
    const std::int32_t value = LeadingInt(tag, name, 16);
    if (!IsPercent(tag, name)) {
      sized = true;
      return PixelsToTwips(value);
    }
    if (value < 1) return kDefaultImageSize;
    sized = true;
    return PercentOf(extent, value);
  };
  image->SetWidth(dimension("width", TextAreaWidth(), object != nullptr ? object->GetNaturalWidth() : 0));
  image->SetHeight(dimension("height", TextAreaHeight(), object != nullptr ? object->GetNaturalHeight() : 0));
  image->SetSource(source);

  // Read after loading, so that bits set meanwhile are kept when the mode is stored below.
  std::uint32_t mode = image->Mode;
  const AnsiString align = tag.GetParam("align", "");
  // 1024 and 2048 are the bits the writer tests as kObjAlignRight and kObjAlignCentre. Left sets
  // 64 without either of them.
  if (qz::SameTextAscii(align, "right"))
    mode |= 64 | 1024;
  else if (qz::SameTextAscii(align, "center"))
    mode |= 64 | 2048;
  else if (qz::SameTextAscii(align, "left"))
    mode |= 64;
  // Read after the width and height attributes, so a size in the style replaces theirs.
  if (tag.HasParam("style")) {
    TQZCSSParserStyle style;
    style.ParseDeclarations(tag.GetParam("style", ""));
    for (int i = 0; i < style.DeclarationCount(); ++i) {
      const TQZCSSParserStyleElement* declaration = style.GetDeclaration(i);
      const AnsiString name = declaration->GetName();
      if (name == "height") {
        image->SetHeight(declaration->GetLength(0, image->GetHeight(), false));
        sized = true;
      } else if (name == "width") {
        image->SetWidth(declaration->GetLength(0, image->GetWidth(), false));
        sized = true;
      }
    }
  }
  // Marks a picture whose tag gave no usable size, so that its width and height came from the file
  // or the default.
  if (!sized) mode |= 2097152;
  image->SetObjMode(mode);
  if (tag.HasParam("class")) image->StyleName = TextParam(tag, "class");
}

// ---------------------------------------------------------------- style sheets

void TQZHTMLReader::LinkStyleSheet(const TQZCustomHTMLTag& tag) {
  if (!qz::SameTextAscii(tag.GetParam("rel", ""), "stylesheet") || Option(kIgnoreLinks)) return;
  // A paste loads nothing that its text names.
  if (ClipboardOperation) return;
  AnsiString text;
  Document()->LoadLinkedText(this, LoadPath, text, TQZCustomHTMLTag::DecodeReferences(tag.GetParam("href", ""), true));
  if (text.empty()) return;
  // The rules are added to css_, and ApplyStyleSheet then goes through its whole list again.
  css_->ParseStyleSheet(text);
  ApplyStyleSheet();
}

// Turns the parsed rules into document styles. The rule for body goes into the document's default
// character attributes instead, and the one for table is passed over.
void TQZHTMLReader::ApplyStyleSheet() {
  qz::TQZRTFStyleCollection& styles = Props()->Styles();
  classStyles_.clear();
  for (int i = 0; i < css_->Count(); ++i) {
    const TQZCSSParserStyle* rule = css_->GetRule(i);
    if (rule == nullptr || rule->IsCommentRule || rule->Selector.empty()) continue;
    AnsiString selector = rule->Selector;
    if (qz::SameTextAscii(selector, "body")) {
      // An insertion must not change the defaults of the text already there. The rule is then
      // skipped altogether, without making a style called body.
      if (Inserting() || Document()->DefaultAttr == nullptr) continue;
      // A temporary style takes the rule, so that its character attributes can be copied one by
      // one; paragraph settings in it are left behind.
      qz::TQZTextStyle body(Props());
      rule->ApplyTo(*Props(), body, 0);
      for (int id = 1; id <= qz::kQZCharAttrCount; ++id) {
        if (!body.HasAttr(id)) continue;
        std::int32_t value = body.GetAttrDef(id, 0);
        // A font size of zero or less is raised to 1, as the defaults must not hold an empty size.
        if (id == qz::attr::CharFontSize && value <= 0) value = 1;
        Document()->DefaultAttr->SetCharAttr(id, value);
      }
      continue;
    }
    if (qz::SameTextAscii(selector, "table")) continue;
    while (selector.size() >= 3 && selector.compare(0, 2, "..") == 0) selector.erase(0, 1);
    if (qz::TQZRTFStyleElement* element = styles.AddStyle(selector, qz::kQZAllUsers))
      rule->ApplyTo(*Props(), element->TextStyle(), 0);
  }
}

// ---------------------------------------------------------------- page settings

void TQZHTMLReader::PageSettings(const TQZCustomHTMLTag& tag) {
  qz::TParagraph* par = CurrentPar();
  // A page break is needed where something stands before this point. An empty first paragraph at
  // the top level is already at the start of a page.
  if (par != nullptr && (par->PrevSibling != nullptr || par->Parent != nullptr || par->CharCount > 0)) {
    // Text already in the paragraph stays before the break, so a new paragraph carries it; an
    // empty one is used as it is.
    if (par->CharCount > 0) par = NewParagraph(100);
    if (par != nullptr) par->SetPageBreak(true);
  }
  TTextHeader& header = Document()->PageHeader();
  qz::TQZRTFSectionProps* target = &header;
  if (tag.NameIs("section")) {
    // A section needs a paragraph to start at, even at the very beginning of the document.
    if (CurrentPar() == nullptr) NewParagraph(100);
    target = Document()->AddSectionProps();
    if (target == nullptr) return;
    if (qz::TParagraph* start = CurrentPar()) {
      // The number links the paragraph to the settings, and the state marks it as the place where
      // they begin.
      start->SectionID = target->SectionId;
      start->IncludeState(qz::parstate::NewSection);
    }
  } else if (Inserting()) {
    return;  // an insertion leaves the document's page alone
  }
  // Tested after the section was made, so a section without a style still begins here.
  if (!tag.HasParam("style")) return;
  TQZCSSParserStyle style;
  style.ParseDeclarations(tag.GetParam("style", ""));
  // A section's settings take effect only for the groups it defines: each group is defined
  // before its values are set.
  const auto define = [target](std::uint8_t group) {
    // Adds to the groups already defined: after a margin and then a height, both 2 and 1 are set.
    target->SetSelect(static_cast<std::uint8_t>(target->Select() | group));
  };
  // The lengths, by the group of settings each belongs to (2 margins, 1 page size).
  struct Length {
    const char* Name;
    std::uint8_t Group;
    std::int32_t (qz::TQZRTFSectionProps::*Get)() const;
    void (qz::TQZRTFSectionProps::*Set)(std::int32_t);
  };
  static constexpr Length kLengths[] = {
      {"margin-top", 2, &qz::TQZRTFSectionProps::GetTopMargin, &qz::TQZRTFSectionProps::SetTopMargin},
      {"margin-bottom", 2, &qz::TQZRTFSectionProps::GetBottomMargin, &qz::TQZRTFSectionProps::SetBottomMargin},
      {"margin-left", 2, &qz::TQZRTFSectionProps::GetLeftMargin, &qz::TQZRTFSectionProps::SetLeftMargin},
      {"margin-right", 2, &qz::TQZRTFSectionProps::GetRightMargin, &qz::TQZRTFSectionProps::SetRightMargin},
      {"height", 1, &qz::TQZRTFSectionProps::GetPageHeight, &qz::TQZRTFSectionProps::SetPageHeight},
      {"width", 1, &qz::TQZRTFSectionProps::GetPageWidth, &qz::TQZRTFSectionProps::SetPageWidth},
  };
  for (int i = 0; i < style.DeclarationCount(); ++i) {
    const TQZCSSParserStyleElement* declaration = style.GetDeclaration(i);
    const AnsiString name = declaration->GetName();
    const Length* length = nullptr;
    for (const Length& candidate : kLengths)
      if (name == candidate.Name) length = &candidate;
    if (length != nullptr) {
      // For a section too, the value handed over as the fallback is read from the document's
      // header.
      define(length->Group);
      (target->*length->Set)(declaration->GetLength(0, (header.*length->Get)(), false));
    } else if (name == "page-rotate") {
      define(1);
      // An unknown or absent word takes over the orientation of the document's header.
      const AnsiString word = declaration->GetFirstText("");
      if (qz::SameTextAscii(word, "yes") || qz::SameTextAscii(word, "true"))
        target->SetLandscape(true);
      else if (qz::SameTextAscii(word, "no") || qz::SameTextAscii(word, "false"))
        target->SetLandscape(false);
      else
        target->SetLandscape(header.GetLandscape());
    }
  }
}

}  // namespace qz::fmt
