// TQZRowColArray: a temporary grid over the cells of one table for a width layout or a command.
// It owns no cell; entry (row, column) lies at row * Cols + column, and building it repairs a
// continuation cell that has no cell on its left.
#ifndef RICHTEXT_MODEL_TABLE_GRID_H
#define RICHTEXT_MODEL_TABLE_GRID_H

#include <cstdint>
#include <vector>

namespace qz {

class TParagraph;

// Grid flags.
constexpr int kGridMergeStart = 1;
constexpr int kGridMergeContinued = 2;
constexpr int kGridMergeEnd = 4;
constexpr int kGridFixedWidth = 256;

class TQZRowColArray {
 public:
  struct TEntry {
    TParagraph* Cell = nullptr;
    std::int32_t MaxEdge = 0;  // right edge at preferred widths, device units
    std::int32_t MinEdge = 0;  // right edge at minimum widths
    std::uint16_t Flags = 0;
  };

  explicit TQZRowColArray(TParagraph* table);  // raises for anything but a table

  TParagraph* Table;
  std::vector<TEntry> Grid;
  int GridCount = 0;
  int Rows = 0;
  int Cols = 0;
  bool EqualCols = true;

  void Build();
  TParagraph* GetCell(int row, int col) const;
  int GetFlags(int row, int col) const;
  void SetFlags(int row, int col, int flags);
  int GetMaxEdge(int row, int col) const;
  void SetMaxEdge(int row, int col, int value);
  int GetMinEdge(int row, int col) const;
  void SetMinEdge(int row, int col, int value);

 private:
  const TEntry* At(int row, int col) const;
  TEntry* At(int row, int col);
};

}  // namespace qz

#endif  // RICHTEXT_MODEL_TABLE_GRID_H
