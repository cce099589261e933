// Copying print settings.
#include "richtext/document/print_parameter.h"

namespace qz::doc {

// The copy constructor and operator= are deleted, so settings are copied here, field by field. A
// new field must be added to this list as well, or the copy silently keeps its old value.
// Assigning an object to itself returns at once.
void TQZPrintParameter::Assign(const TQZPrintParameter& source) {
  if (&source == this) return;
  PrintTitle = source.PrintTitle;
  PageList = source.PageList;
  PageRange = source.PageRange;
  PageSides = source.PageSides;
  PrintHeaderFooter = source.PrintHeaderFooter;
  PrintHeaderLastPage = source.PrintHeaderLastPage;
  PrintHeaderFirstPage = source.PrintHeaderFirstPage;
  PrintHeaderAllPages = source.PrintHeaderAllPages;
  PrintFooterLastPage = source.PrintFooterLastPage;
  PrintFooterFirstPage = source.PrintFooterFirstPage;
  PrintFooterAllPages = source.PrintFooterAllPages;
  RespectPhysicalMargins = source.RespectPhysicalMargins;
  PrintOptions = source.PrintOptions;
  DuplexMode = source.DuplexMode;
  FirstPagePaperSource = source.FirstPagePaperSource;
  AllPagePaperSource = source.AllPagePaperSource;
}

}  // namespace qz::doc
