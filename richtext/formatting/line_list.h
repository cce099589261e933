// TQZLineList: the tree of the web-page layout, one node per paragraph (table, row, cell or text
// paragraph), mirroring the paragraph tree. BreakLines measures a subtree: the narrowest width
// its content can take (the widest unbreakable run) and the width it takes on one line, both
// with the paddings, plus the fixed and percent widths that attributes ask for; a table keeps
// one summary per column. ArrangeLines then gives every node its width, sizing a table's
// columns from those minimum and maximum widths the way a browser does.
#ifndef RICHTEXT_FORMATTING_LINE_LIST_H
#define RICHTEXT_FORMATTING_LINE_LIST_H

#include <cstdint>
#include <memory>
#include <vector>

namespace qz {
class TParagraph;
class TQZRTFEngineBasis;
}  // namespace qz

namespace qz::fmt {

// Measuring flags of the web-page layout.
constexpr std::uint8_t kLineListNoMinimumWidth = 2;   // AsWebpage qzNoMinimumWidth
constexpr std::uint8_t kLineListNoMinimumHeight = 4;  // AsWebpage qzNoMinimumHeight
constexpr std::uint8_t kLineListMeasure = 8;

// Flags of a list.
constexpr std::uint8_t kListPaddedRow = 1;        // a row padded with empty cells
constexpr std::uint8_t kListHorzContinuation = 2; // not laid out
constexpr std::uint8_t kListHorzMergeStart = 4;
constexpr std::uint8_t kListVertContinues = 8;    // a continuation that continues its merged-from list
constexpr std::uint8_t kListContinuesBelow = 0x10;
constexpr std::uint8_t kListMergePlaced = 0x20;
constexpr std::uint8_t kListFillerCell = 0x40;

class TQZLineList {
 public:
  TQZLineList(TQZLineList* parent, int yRes, int xRes);
  ~TQZLineList();
  TQZLineList(const TQZLineList&) = delete;
  TQZLineList& operator=(const TQZLineList&) = delete;

  int XRes = 0, YRes = 0;
  TQZLineList* Parent = nullptr;
  std::vector<std::unique_ptr<TQZLineList>> Children;  // a table's rows, a paragraph's children
  std::vector<std::unique_ptr<TQZLineList>> Cells;     // a row's cells, a column list's summaries
  TParagraph* Par = nullptr;
  TQZLineList* MergedFrom = nullptr;  // a vertical continuation: the list of the cell above
  std::int32_t State = 0;             // -1 after measuring
  std::int32_t MinWidth = 0;
  std::int32_t SavedMinWidth = 0, SavedMaxWidth = 0;
  std::int32_t FixedWidth = 0;        // pixels, 0 = none
  std::int32_t PercentWidth = 0;      // hundredths of a percent, at most 10000
  std::int32_t MaxWidth = 0;
  std::int32_t ArrangedWidth = 0;
  std::int32_t GivenWidth = -1;
  std::uint8_t Flags = 0;
  std::int32_t PadLeft = 0, PadRight = 0, PadTop = 0, PadBottom = 0;
  std::int32_t MarginLeft = 0, MarginRight = 0;
  std::int32_t RowSpacing = 0, ColSpacing = 0;
  std::unique_ptr<TQZLineList> Columns;  // a table's column summaries (in Cells)
  bool Overflow = false;                 // a table narrower than its content's minimum

  // Measures the list's paragraph and its subtree. `columns` is the table's column list for a
  // row and its cells; `cellIndex` the index of a row in its table or of a cell in its row.
  void BreakLines(TQZRTFEngineBasis* engine, TQZLineList* parentList, TQZLineList* columns,
                  std::uint8_t flags, int cellIndex);
  // Gives the list and its subtree their widths.
  void ArrangeLines(int width, int cellWidth, std::uint8_t flags);

 private:
  void Measure(TQZRTFEngineBasis* engine, TQZLineList* parentList, TQZLineList* columns,
               std::uint8_t flags, int cellIndex);
  void MeasureTable(TQZRTFEngineBasis* engine, std::uint8_t flags);
  void MeasureRow(TQZRTFEngineBasis* engine, TQZLineList* table, TQZLineList* columns,
                  std::uint8_t flags, int rowIndex);
  void MeasureText(TQZRTFEngineBasis* engine, std::uint8_t flags);
  void SpreadMergedWidths();
  void ArrangeTable(int width, std::uint8_t flags);
};

}  // namespace qz::fmt

#endif  // RICHTEXT_FORMATTING_LINE_LIST_H
