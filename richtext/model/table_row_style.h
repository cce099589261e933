// TQZTableRowStyle: builds one row of a table; the attributes set on it go to every cell added
// through it. It lives from TParagraph::BeginRow to TParagraph::EndRow, lists the cells it made
// without owning them, and every cell it adds carries the cell bit.
#ifndef RICHTEXT_MODEL_TABLE_ROW_STYLE_H
#define RICHTEXT_MODEL_TABLE_ROW_STYLE_H

#include <vector>

#include "richtext/model/text_style.h"

namespace qz {

class TParagraph;

class TQZTableRowStyle : public TQZTextStyle {
 public:
  explicit TQZTableRowStyle(TParagraph* table);

  TParagraph* Table;
  std::vector<TParagraph*> Cells;
  TParagraph* LastCell = nullptr;
  TParagraph* Row = nullptr;

  TParagraph* AddCell();
};

}  // namespace qz

#endif  // RICHTEXT_MODEL_TABLE_ROW_STYLE_H
