// The web-page layout: the body as one continuous flow, whose tables are sized the way a browser
// sizes them, from the narrowest and widest their content can be. TQZLineList mirrors the
// paragraph tree (tables, rows, cells, text paragraphs) and is laid out in three walks:
//   BreakLines   measures each subtree: its minimum, maximum, fixed and percent widths;
//   ArrangeLines gives each list its width, word-wraps text and sizes table columns;
//   CreatePages  stacks the line records onto the block's page records, rows' cells side by
//                side, starting a new page where a line would run past the text area.
// A list owns its child and cell lists; the tree lives only for one ReformatLineList call.
#ifndef RICHTEXT_FORMATTING_LINE_LIST_H
#define RICHTEXT_FORMATTING_LINE_LIST_H

#include <cstdint>
#include <memory>
#include <vector>

#include "richtext/formatting/virt_page.h"

namespace qz {
class TParagraph;
class TQZRTFEngineBasis;
}  // namespace qz

namespace qz::doc {
class TQZRTFDataBlock;
}

namespace qz::fmt {

// Web-page options (TQZRTFDataCollection::AsWebpage) beyond qzFormatAsWebpage.
constexpr std::uint8_t qzNoMinimumWidth = 1u << 1;
constexpr std::uint8_t qzNoMinimumHeight = 1u << 2;

// Measuring flags of BreakLines and ArrangeLines.
constexpr std::uint8_t kMeasureNoMinimumWidth = 2;
constexpr std::uint8_t kMeasureNoMinimumHeight = 4;
constexpr std::uint8_t kMeasureAlways = 8;

// Flags of a line list.
constexpr std::uint8_t kListPaddedRow = 0x01;      // a row padded with empty cells
constexpr std::uint8_t kListMergedAcross = 0x02;   // a horizontally merged continuation
constexpr std::uint8_t kListMergeStart = 0x04;     // a cell that starts a horizontal merge
constexpr std::uint8_t kListMergedDown = 0x08;     // continues its merged-from list
constexpr std::uint8_t kListContinuesBelow = 0x10; // the list of a vertical merge start
constexpr std::uint8_t kListMergePlaced = 0x20;
constexpr std::uint8_t kListEmptyFiller = 0x40;

// Frame line flags of a table and a cell in the web layout.
constexpr std::int32_t kWebTableFrame = 0x200002;
constexpr std::int32_t kWebCellFrame = 18;

class TQZLineList {
 public:
  TQZLineList(TQZLineList* parent, int yRes, int xRes);
  ~TQZLineList();
  TQZLineList(const TQZLineList&) = delete;
  TQZLineList& operator=(const TQZLineList&) = delete;

  // Measures the subtree of `par`: minimum, maximum, fixed and percent widths.
  void BreakLines(qz::TQZRTFEngineBasis* engine, TParagraph* par, TQZLineList* columns, std::uint8_t flags,
                  int cellIndex);
  // Breaks the text into lines for the width and sizes table columns.
  void ArrangeLines(int width, int cellWidth, std::uint8_t flags);
  // Places the line records on the block's pages from `page` and `top` on; both move on.
  void CreatePages(doc::TQZRTFDataBlock& block, int& page, bool noPlacement, int& top, int left, int bottomReserve);

  TQZLineList* AddChild();

  int XRes, YRes;
  TQZLineList* Parent;
  std::vector<std::unique_ptr<TQZLineList>> Children;  // tables: rows; text: child paragraphs
  std::vector<std::unique_ptr<TQZLineList>> Cells;     // rows: cells; a table's column list: columns
  TParagraph* Par = nullptr;
  TQZLineList* MergedFrom = nullptr;
  std::int32_t State = 0;
  std::int32_t MinWidth = 0, MaxWidth = 0;
  std::int32_t SavedMinWidth = 0, SavedMaxWidth = 0;
  std::int32_t FixedWidth = 0;    // pixels; 0 none
  std::int32_t PercentWidth = 0;  // hundredths of a percent, at most 10000
  std::int32_t ArrangedWidth = 0;
  std::int32_t GivenWidth = -1;
  std::uint8_t Flags = 0;
  std::vector<TQZVirtPageLineInfo> Lines;
  std::int32_t PlacedPage = 0, PlacedTop = 0, PlacedLeft = 0;  // of a cell whose merge continues
  std::int32_t PadLeft = 0, PadRight = 0, PadTop = 0, PadBottom = 0;
  std::int32_t MarginLeft = 0, MarginRight = 0;  // of a table
  std::int32_t RowSpacing = 0, ColumnSpacing = 0;
  std::unique_ptr<TQZLineList> Columns;  // of a table: one summary per column
  bool Overflow = false;                 // a table whose fixed width is below its content's minimum

 private:
  void ReadPaddings();
  void BreakTable(qz::TQZRTFEngineBasis* engine, std::uint8_t flags);
  void BreakRow(qz::TQZRTFEngineBasis* engine, TQZLineList* columns, std::uint8_t flags);
  void BreakText(qz::TQZRTFEngineBasis* engine, std::uint8_t flags);
  void ArrangeTable(int width, std::uint8_t flags);
  void ArrangeText(int width, std::uint8_t flags);
  bool IsCell() const;
  int ContentHeight() const;
};

// The web-page layout of a block (the body): frees its pages and lays it out anew.
void ReformatLineList(doc::TQZRTFDataBlock& block);

}  // namespace qz::fmt

#endif  // RICHTEXT_FORMATTING_LINE_LIST_H
