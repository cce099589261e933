// The paged layout of a data block: Reformat chooses the layout, ReformatPages runs full or
// partial passes over the block's page records, and FormatParagraphs breaks each paragraph
// into lines character by character (break candidates, tabs, alignment, line spacing,
// numbering) and fills pages and text areas, moving on at forced breaks and full areas.
// All lengths are layout pixels; attributes in twips are converted with MulDiv.
#ifndef RICHTEXT_FORMATTING_PAGE_LAYOUT_H
#define RICHTEXT_FORMATTING_PAGE_LAYOUT_H

#include <cstdint>
#include <string>

#include "platform/core/exception.h"

namespace qz::doc {
class TQZRTFDataBlock;
}

namespace qz::fmt {

// FormatOptions bits the layout reads.
constexpr std::uint32_t qzNoMinimumCellPadding = 1u << 1;
constexpr std::uint32_t qzfCenterOnPageVert = 1u << 13;
constexpr std::uint32_t qzUseHyphenation = 1u << 18;
constexpr std::uint32_t qzfHideEmptyParElements = 1u << 24;
constexpr std::uint32_t qzfXMLOutlineMode = 1u << 25;

// FormatOptionsEx bits the layout reads.
constexpr std::uint32_t qzfAutoRestartSimpleNumbering = 1u << 14;
constexpr std::uint32_t qzfSimpleNumberingPriorityOverOutlines = 1u << 16;
constexpr std::uint32_t qzfNoAutoDecTabInTable = 1u << 17;
constexpr std::uint32_t qzAllow_QZAT_NoWrap = 1u << 21;

// Line flags the layout sets.
constexpr std::int32_t kLineZeroHeightFirst = 0x200;
constexpr std::int32_t kLineFirstOnPage = 0x8000;
constexpr std::int32_t kLineLastBeforeBreak = 0x10000;
constexpr std::int32_t kLineHyphenated = 0x80000;
constexpr std::int32_t kLineInField = 0x400;       // the text-object state at the line's start
constexpr std::int32_t kLineInHyperlink = 0x800;
constexpr std::int32_t kLineInBookmark = 0x1000;
constexpr std::int32_t kLineInProtection = 0x2000;
constexpr std::int32_t kLineInTOCField = 0x400000;

// Character attribute bit of a soft hyphen before the character.
constexpr std::uint32_t kSoftHyphenBefore = 1u << 24;

// Paragraph state bits the layout reads.
constexpr int kParNoHyphenation = 22;
constexpr int kParHyphenated = 30;  // a line of it ends with a hyphen the layout inserted

// FormatOptionsEx2 bit: pictures of headers and footers may be as wide as the page.
constexpr std::uint16_t qzAllowFullWidthImagesInHeaderFooter = 1u << 7;

// Raised by the layout; ends the whole reformat.
class EQZReformatError : public pw::Exception {
 public:
  using pw::Exception::Exception;
};

inline constexpr const char* kProblemInText = "Problem in Text";
inline constexpr const char* kInternalReformatError = "Internal error in reformat routine.\rPlease save your text!";
inline constexpr int kPageTooSmallLimit = 5000;

// The guards against a layout that makes no progress. Tests may lower them.
struct TQZLayoutLimits {
  int StepLimit = 1000000;             // steps of one FormatParagraphs call (counted from 100)
  int PageLimit = kPageTooSmallLimit;  // pages beyond which empty page breaks are counted
};
TQZLayoutLimits& LayoutLimits();

// The entry of every layout of a block.
void Reformat(doc::TQZRTFDataBlock& block, int startPage, int endPage);
// The paged layout; (-1, -1) or any end below 0 is a full run.
void ReformatPages(doc::TQZRTFDataBlock& block, int startPage, int endPage);
// Formats a header or footer block for a page geometry (twips) and returns its first height
// (its second when asked).
int FormatSpecialText(doc::TQZRTFDataBlock& block, int xRes, int yRes, bool secondHeight,
                      std::int32_t pageWidth, std::int32_t pageHeight, std::int32_t left,
                      std::int32_t top, std::int32_t right, std::int32_t bottom);

// Makes blocks lay themselves out through Reformat above and measures header and footer blocks
// through FormatSpecialText; idempotent.
void InstallBlockLayout();

}  // namespace qz::fmt

#endif  // RICHTEXT_FORMATTING_PAGE_LAYOUT_H
