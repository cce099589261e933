// Page filling of the paged layout. TQZPageFill holds the state of one layout pass and walks
// the paragraph tree: it keeps a formatting position (page, text area, top), hands each
// paragraph to the line builder, moves to the next text area (column or label cell) or page,
// starts sections, honours forced page breaks, applies the keep rules (keep together, keep
// with next, headings with their next paragraph, widows and orphans) by rolling the page back
// and laying the text out again, places positioned objects and report-band markers, and gives
// hidden and empty paragraphs their lines. Tables are handed to the table part through the
// hooks marked below; it calls FormatParagraphs again for rows and cells one level deeper.
// Every loop is bounded: a call that makes no progress ends in "Problem in Text", a page that
// cannot take a single line in "Page too small [5000]".
#ifndef RICHTEXT_FORMATTING_PAGE_FILL_H
#define RICHTEXT_FORMATTING_PAGE_FILL_H

#include <cstdint>
#include <unordered_map>

#include "richtext/formatting/page_layout.h"
#include "richtext/formatting/virt_page.h"

namespace qz {
class TParagraph;
class TQZTextStyle;
}  // namespace qz

namespace qz::doc {
class TQZRTFDataBlock;
class TQZRTFDataCollection;
class TQZTextObj;
}  // namespace qz::doc

namespace qz::fmt {

// FormatOptions bits of page filling and tables.
constexpr std::uint32_t qzfDontBreakTables = 1u << 2;
constexpr std::uint32_t qzfDontBreakTableRows = 1u << 3;
constexpr std::uint32_t qzfIgnoreKeep = 1u << 8;
constexpr std::uint32_t qzfIgnoreKeepN = 1u << 9;
constexpr std::uint32_t qzfKeepOutlineWithNext = 1u << 10;
constexpr std::uint32_t qzfAvoidWidows = 1u << 11;
constexpr std::uint32_t qzfAvoidOrphans = 1u << 12;
// FormatOptionsEx bits.
constexpr std::uint32_t qzKeepTogetherAlwaysNewPage = 1u << 2;
constexpr std::uint32_t qzKeepTogetherAdjacentTables = 1u << 3;
constexpr std::uint32_t qzDontIgnoreSpacebeforeOnTopOfPage = 1u << 7;
constexpr std::uint32_t qzfDontHideParAboveNestedTable = 1u << 26;
constexpr std::uint32_t qzfDontIgnoreKeepNInTable = 1u << 30;
// FormatOptionsEx2 bits.
constexpr std::uint16_t qzfSectionsRestartPageNumbers = 1u << 0;

// Page flags (TQZVirtPage::FormatFlags).
constexpr std::uint8_t kPageForcedBreak = 1;       // the page starts with a hard page break
constexpr std::uint8_t kPageHeaderRowsPlaced = 2;  // the table's header rows are repeated here
constexpr std::uint8_t kPageFooterRowsPlaced = 4;
constexpr std::uint8_t kPageKeepChainMoved = 8;    // a keep-with-next chain was moved here

// Line flags of page filling.
constexpr std::int32_t kLineBandMarker = 0x4000;
constexpr std::int32_t kLineBandClose = 0x24000;
constexpr std::int32_t kLineRepeatedRow = 0x40000;

// Paragraph state bits page filling reads.
constexpr int kParRestartNumbering = 2;  // a new page-numbering run starts here

// Report band kinds (TParagraph::ParType).
constexpr std::uint8_t kBandGroup = 11;
constexpr std::uint8_t kBandHeader = 12;
constexpr std::uint8_t kBandData = 13;
constexpr std::uint8_t kBandFooter = 14;
constexpr int kBandMarkerTwips = 300;

// Flags of TQZFormatPosition::Flags.
constexpr std::uint8_t kPosTableHeaderRows = 1;
constexpr std::uint8_t kPosTableFooterRows = 2;
constexpr std::uint8_t kPosRowNoSplit = 4;
constexpr std::uint8_t kPosRowMustMove = 8;   // the row did not fit and must be moved
constexpr std::uint8_t kPosKeepMoved = 0x10;  // a keep rule moved text

// A bottom reserve below this switches every keep rule off (footer rows being laid out).
constexpr int kKeepsOffReserve = -99000;

// Where the layout stands. Copied whole when a state is saved and restored.
struct TQZFormatPosition {
  TParagraph* Par = nullptr;       // the paragraph, row or cell being laid out
  std::int32_t Page = 0;
  std::int32_t Area = 0;           // text area (column or label cell) on the page
  std::int32_t CellBoxLeft = 0;    // the enclosing cell's outer box, to re-open it on a new page
  std::int32_t CellBoxWidth = 0;
  std::int32_t Left = 0;           // of the text column from the area's left edge
  std::int32_t Width = 0;          // available width
  std::int32_t Column = 0;         // table column, copied into the line records
  std::int32_t Top = 0;            // of the next line from the area's top
  std::int32_t BottomReserve = 0;  // kept free at the area's bottom (the table's footer rows)
  std::int32_t HeaderRowsHeight = 0;
  void* Reserved = nullptr;
  std::int32_t RightEdge = 0;      // x of the table's right edge
  std::int32_t MinRowHeight = 0;   // 0: none
  std::int32_t MaxRowHeight = 0;
  std::uint8_t SinglePar = 0;      // lay out only this paragraph, no siblings
  std::uint8_t Restarted = 0;      // a new page or area began under this position
  std::uint8_t NestedTable = 0;
  std::int32_t CellFlags = 0;
  std::int32_t CellWidth = 0;
  TParagraph* CellPar = nullptr;
  std::int32_t PadLeft = 0, PadRight = 0, PadTop = 0, PadBottom = 0;
  std::int32_t CellLastPage = 0;   // page of the last line of this cell
  std::uint8_t Flags = 0;          // kPos...
  std::int32_t FirstLine = -1;     // first and last line record this position placed on its page
  std::int32_t LastLine = -1;
  std::uint8_t NotCounted = 0;     // the cell does not count for the row bottom
  std::uint16_t ObjState = 0;      // text-object state at the position
  std::int32_t NumberingStart = 0; // page index at which the current numbering run began

  bool KeepsOff() const { return BottomReserve < kKeepsOffReserve; }
};

constexpr int kOutlineLevels = 10;

// The numbering counters of one pass.
struct TQZNumberingState {
  int Level = 0;  // current outline level
  TQZTextStyle* OutlineStyle = nullptr;
  int Counters[kOutlineLevels] = {};
  int Simple = 0;
  TQZTextStyle* LastStyle = nullptr;        // the last numbering style of either kind
  TQZTextStyle* LastSimpleStyle = nullptr;  // the last simple-numbering style
  int LastMode = 0;

  void Clear() { *this = TQZNumberingState{}; }
};

// What outlives one pass of a reformat call.
struct TQZReformatRun {
  int Pass = 1;
  bool SecondPassRequested = false;  // a keep-with-next paragraph was met on the first pass
  TQZNumberingState Numbering;
  // The height each top-level paragraph took on the first pass, for the keep-with-next chains
  // of the second.
  std::unordered_map<const TParagraph*, int> KeepHeights;
};

class TQZPageFill {
 public:
  TQZPageFill(doc::TQZRTFDataBlock& block, doc::TQZRTFDataCollection& document, bool special,
              int startPage, int endPage, bool partial, TQZReformatRun& run);
  virtual ~TQZPageFill() = default;
  TQZPageFill(const TQZPageFill&) = delete;
  TQZPageFill& operator=(const TQZPageFill&) = delete;

  // A partial run: takes the page numbering in force at the start page from its old record.
  void ResumeFrom(const TQZVirtPage& old);
  // Lays the block out from `first` at nesting level 0.
  void Run(TParagraph* first);
  // Lays out `first` and its following siblings (only `first` with SinglePar) at `pos`, which
  // holds the position reached afterwards.
  void FormatParagraphs(TParagraph* first, TQZFormatPosition& pos, TQZFormatPosition& spare, int level);

  int FirstHeight() const { return firstHeight_; }
  int SecondHeight() const { return secondHeight_; }
  // A header, footer or footnote text that did not fit its page and was cut.
  bool Overflowed() const { return overflow_; }

 protected:
  // ---- the line builder: lays the paragraph's lines out at the current position
  virtual void LayParagraphLines(TParagraph* par) = 0;

  // ---- table part. The base lays the cells' paragraphs out one below the other; the table
  // layout replaces these.
  // A table (or a row met on its own) at the current position.
  virtual void LayoutTable(TParagraph* table, TQZFormatPosition& spare, int level);
  // Called by NewPage before the page is closed: footer rows into the reserved space, open
  // cell frames closed at `bottom`.
  virtual void CloseTablePage(int bottom);
  // Called by NewPage on the new page: header rows repeated, cell frames carried on.
  virtual void OpenTablePage();
  // Whether the paragraph heads a table kept with the chain of the paragraph before it.
  virtual bool TableContinuesKeepChain(TParagraph* table);

  // ---- pages and areas
  TQZVirtPage* Page();
  const TQZTextArea& Area();
  int AreaHeight();  // of the current area, less the bottom reserve
  void NewPage();
  // Moves to the next text area, or to a new page when none is left.
  void NextTextArea();
  // The forced break set by the orphan rule: true when the line starts a new page.
  bool BreakBeforeLine(const TParagraph* par, int lineNumber);
  // Moves a line that collides with a page image below it, or narrows it to the free band
  // beside the image; x and limit are page pixels.
  void WrapLine(TParagraph* par, int& x, int& limit);

  // Whether the space before a paragraph is dropped at the top of a page or area.
  bool DropsSpaceBeforeAtTop() const;

  // A page line of the paragraph at the current position: top, left and width filled in.
  TQZVirtPageLineInfo LineHere(TParagraph* par);

  int H(int twips) const;
  int V(int twips) const;
  static std::int32_t Attr(TParagraph* par, int id, std::int32_t def);
  bool KeepsOff() const { return pos_.KeepsOff(); }

  doc::TQZRTFDataBlock& block_;
  doc::TQZRTFDataCollection& document_;
  bool special_;
  int endPage_;
  bool partial_;
  TQZReformatRun& run_;
  TQZNumberingState& numbering_;
  int xRes_ = 1440, yRes_ = 1440;
  TQZFormatPosition pos_;  // the current position; FormatParagraphs swaps nested ones in
  int level_ = 0;
  int steps_ = 100;
  bool stopped_ = false;
  TParagraph* startPar_ = nullptr;
  int hyphenWidth_ = 0;
  int firstHeight_ = 0, secondHeight_ = 0;
  int screenPixel_ = 1;  // one screen pixel in layout pixels

 private:
  // One paragraph with its keep rules; false when the run stops.
  void FormatOne(TParagraph* par, TQZFormatPosition& spare);
  void LayOut(TParagraph* par, TQZFormatPosition& spare);
  void LayChildren(TParagraph* par, TQZFormatPosition& spare);
  void Step();
  bool NeedsPageBreakBefore(TParagraph* par);
  void StartSection(TParagraph* par);
  void ForcedBreak(TParagraph* par);
  void CheckKeepNChain(TParagraph* par);
  void KeepWithNext(TParagraph* par);
  void KeepOutlineWithNext(TParagraph* par);
  bool FitsOrMove(int height);
  int EstimateHeight(TParagraph* par);
  int ChainHeight(TParagraph* par, int limit, bool stored);
  void PlacePositionedObjects(TParagraph* par);
  void LayBand(TParagraph* par, TQZFormatPosition& spare);
  void AddMarker(TParagraph* par, std::int32_t flags);
  void LayHiddenOrEmpty(TParagraph* par);
  void CutBack(int page, int lines, int images);

  int emptyBreaks_ = 0;
  bool resumed_ = false;  // a partial run that took its start state from an old page
  bool inNewPage_ = false;
  bool overflow_ = false;
  int keptPage_ = -1;          // keep rules never move text twice onto this page
  int displayedNumber_ = -1;   // of the current page in a restarting section; -1: no restart
  int sectionPageNumber_ = -1;
  std::int32_t sectionId_ = 0;
  const TParagraph* breakPar_ = nullptr;  // the orphan rule's forced break
  int breakLine_ = -1;
};

}  // namespace qz::fmt

#endif  // RICHTEXT_FORMATTING_PAGE_FILL_H
