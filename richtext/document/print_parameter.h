// TQZPrintParameter: a document's print settings (title, page range and list, sides, where
// headers and footers are laid out, options, duplex, paper bins). Plain values: reading and
// writing them has no side effect. The document owns one; the page setup reads the header and
// footer choice and the editor's printing reads the rest.
#ifndef RICHTEXT_DOCUMENT_PRINT_PARAMETER_H
#define RICHTEXT_DOCUMENT_PRINT_PARAMETER_H

#include <cstdint>

#include "platform/core/ansi_string.h"
#include "platform/core/enum_set.h"

namespace qz::doc {

enum class TQZPageRange : std::uint8_t { qzrAllPages, qzrPageList };
enum class TQZPageSides : std::uint8_t { qzsAll, qzsEven, qzsOdd };
enum class TQZPrintHeaderFooter : std::uint8_t {
  qzrNever,
  qzrOnAllPages,
  qzrNotOnFirstPage,
  qzrOnlyOnFirstPage,
  qzrUseOnlyALLPAGEStext,
  qzrNotOnFirstAndLastPages,
  qzrNotOnLastPage,
};
enum class TQZPrintHeaderFooterPage : std::uint8_t { qzrHeader, qzrFooter };
using TQZPrintHeaderFooterPageOpt = pw::TSet<TQZPrintHeaderFooterPage>;
enum class TQZPrintOption : std::uint8_t {
  qzIgnoreBorders,
  qzIgnoreShading,
  qzIgnoreText,
  qzIgnoreGraphics,
  qzUsePrintPageNumber,
  qzDoNotChangePrinterDefaults,
  qzDontPrintWatermark,
  qzDontReadPapernamesFromPrinter,
  qzAlwaysHideFieldmarkers,
  qzDontAllowSelectionPrinting,
  qzCompareWidthHeightToDetectLandscape,
  qzAllColorsAreBlack,
};
using TQZPrintOptions = pw::TSet<TQZPrintOption>;
enum class TQZDuplexMode : std::uint8_t { qzdDontChangeDuplex, qzdNone, qzdHorizontal, qzdVertical };

class TQZPrintParameter {
 public:
  static constexpr TQZPrintHeaderFooterPageOpt kBoth{TQZPrintHeaderFooterPage::qzrHeader,
                                                     TQZPrintHeaderFooterPage::qzrFooter};

  TQZPrintParameter() = default;
  TQZPrintParameter(const TQZPrintParameter&) = delete;
  TQZPrintParameter& operator=(const TQZPrintParameter&) = delete;

  // Copies every setting of another print parameter object.
  void Assign(const TQZPrintParameter& source);

  pw::AnsiString PrintTitle;
  pw::AnsiString PageList;  // the pages to print when PageRange is qzrPageList
  TQZPageRange PageRange = TQZPageRange::qzrAllPages;
  TQZPageSides PageSides = TQZPageSides::qzsAll;
  TQZPrintHeaderFooter PrintHeaderFooter = TQZPrintHeaderFooter::qzrOnAllPages;
  TQZPrintHeaderFooterPageOpt PrintHeaderLastPage = kBoth;
  TQZPrintHeaderFooterPageOpt PrintHeaderFirstPage = kBoth;
  TQZPrintHeaderFooterPageOpt PrintHeaderAllPages = kBoth;
  TQZPrintHeaderFooterPageOpt PrintFooterLastPage = kBoth;
  TQZPrintHeaderFooterPageOpt PrintFooterFirstPage = kBoth;
  TQZPrintHeaderFooterPageOpt PrintFooterAllPages = kBoth;
  bool RespectPhysicalMargins = true;  // keep the printer's unprintable margins
  TQZPrintOptions PrintOptions;
  TQZDuplexMode DuplexMode = TQZDuplexMode::qzdDontChangeDuplex;
  std::int32_t FirstPagePaperSource = 0;
  std::int32_t AllPagePaperSource = 0;
};

}  // namespace qz::doc

#endif  // RICHTEXT_DOCUMENT_PRINT_PARAMETER_H
