// Tables in the paged layout. A table is laid out in three levels: the table decides its width,
// position, repeated header rows, reserved footer rows and whether it may break; a row decides
// its height limits and whether it may break; the cells of a row are laid out side by side, each
// from its own formatting position through a nested run of the page filling, then aligned
// vertically. Frame line records (3 for a table, 19 for a cell) go onto the pages for the line
// painter; their heights are fixed through pending border records once a row's bottom is known,
// and are stretched and carried to the next page when a row breaks.
#ifndef RICHTEXT_FORMATTING_TABLE_LAYOUT_H
#define RICHTEXT_FORMATTING_TABLE_LAYOUT_H

#include <cstdint>
#include <memory>
#include <vector>

#include "richtext/formatting/page_fill.h"

namespace qz {
class TParagraph;
}
namespace qz::doc {
class TQZRTFDataBlock;
class TQZRTFDataCollection;
}  // namespace qz::doc

namespace qz::fmt {

class TQZVirtPage;

// FormatOptions bits read by tables only; the keep options are the page filling's.
constexpr std::uint32_t qzDontClipCells = 1u << 4;
constexpr std::uint32_t qzfIgnoreMinimumRowheight = 1u << 5;
constexpr std::uint32_t qzfIgnoreMaximumRowheight = 1u << 6;
constexpr std::uint32_t qzTableRowIndicator = 1u << 7;
// FormatOptionsEx bits.
constexpr std::uint32_t qzfKeepTablesInTextArea = 1u << 1;
constexpr std::uint32_t qzfIgnoreVertAlignment = 1u << 5;
constexpr std::uint32_t qzfNestedNumberingInTableCells = 1u << 15;
constexpr std::uint32_t qzfNoTableHeaderRows = 1u << 18;
constexpr std::uint32_t qzfNoTableFooterRows = 1u << 19;

// Frame line flags.
constexpr std::int32_t kLineTableFrame = 3;
constexpr std::int32_t kLineCellFrame = 19;
constexpr std::int32_t kLineCellFrameBand = 0x40013;  // a cell of a row with state bit 9
constexpr std::int32_t kLineFrameAtPageTop = 0x8000;
constexpr std::int32_t kLineFrameContinues = 0x10000;
constexpr std::int32_t kLineFrameCarried = 0x100000;

// Style flag of a table whose fixed width is fitted into the text area once.
constexpr std::uint16_t kStyleFitWidthOnce = 1u << 14;
// Paragraph state bit of a row whose cells form a band (its cell frames get kLineCellFrameBand)
// and of a row that is the single row of a fitted table.
constexpr int kParBandRow = 9;
constexpr int kParSingleRowFit = 19;

// What the table layout needs of the page filling that runs it.
class TQZTableHost {
 public:
  virtual ~TQZTableHost() = default;
  virtual doc::TQZRTFDataCollection& LayoutDocument() = 0;
  virtual doc::TQZRTFDataBlock& LayoutBlock() = 0;
  virtual TQZVirtPage* LayoutPage(int index) = 0;  // made on demand
  virtual int PageCount() = 0;
  virtual int XRes() const = 0;
  virtual int YRes() const = 0;
  virtual int ScreenPixel() const = 0;
  // Lays the paragraphs of a cell out from the position, which ends after its last line.
  virtual void FormatCellContents(qz::TParagraph* cell, TQZFormatPosition& pos, int level) = 0;
  // Moves the position to the top of the next page (through the page-break hooks below).
  virtual void BreakToNewPage(TQZFormatPosition& pos) = 0;
  // Drops the page records after `last`.
  virtual void DropPagesAfter(int last) = 0;
};

// Width and left edge of a table at its start, from its width, margin and alignment attributes
// (and the automatic column fitting when asked). `available` is the width the table may take,
// `pageRight` the x (relative to the same left) at which it must end at the latest.
struct TQZTableBox {
  int Left = 0;
  int Width = 0;
};
TQZTableBox ComputeTableBox(qz::TParagraph* table, int left, int available, int pageRight,
                            int screenPixel, int xRes, bool autosize,
                            std::uint32_t formatOptionsEx);

// The minimum and maximum height of a row (0 = none) within the enclosing limits.
void GetRowHeightLimits(qz::TParagraph* row, int enclosingMin, int enclosingMax,
                        std::uint32_t formatOptions, int yRes, int& minimum, int& maximum);

// Widths of the cells of a row of width `rowWidth` laid out from `left`; 0 for clipped cells
// and horizontal continuations (a continuation's width goes to its merge start).
struct TQZCellWidth {
  int Left = 0;
  int Width = 0;
  bool Clipped = false;
};
std::vector<TQZCellWidth> ComputeCellWidths(qz::TParagraph* row, int left, int rowWidth,
                                            int screenPixel, int xRes, bool useAutosize,
                                            bool clipCells);

class TQZTableLayout {
 public:
  explicit TQZTableLayout(TQZTableHost& host);
  ~TQZTableLayout();
  TQZTableLayout(const TQZTableLayout&) = delete;
  TQZTableLayout& operator=(const TQZTableLayout&) = delete;

  // Lays a table (with its rows, cells and their contents) out from the position; the
  // position ends below the table. Answers the paragraph after which the page filling goes on.
  qz::TParagraph* LayoutTable(qz::TParagraph* table, TQZFormatPosition& pos, int level);

  // Page-break hooks of the page filling: before the position leaves its page (closes and
  // stretches the open frames, places the footer rows) and after it reached the new one
  // (repeats the header rows, carries the frames over, re-opens the cell's column). Both do
  // nothing outside tables.
  void BeforePageBreak(TQZFormatPosition& pos);
  void AfterPageBreak(TQZFormatPosition& pos);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qz::fmt

#endif  // RICHTEXT_FORMATTING_TABLE_LAYOUT_H
