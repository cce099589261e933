// Page records of a block: on-demand body pages and the set-up of a body page with its header
// and footer placements, top and bottom reserves and mirrored margins.
#include "richtext/formatting/page_records.h"

#include <algorithm>
#include <memory>

#include "platform/core/mul_div.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/print_parameter.h"
#include "richtext/formatting/virt_page.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"

namespace qz::fmt {

namespace {

// Format option bits read here.
constexpr std::uint32_t qzFooterMinimumDistanceToText = 1u << 19;       // FormatOptions
constexpr std::uint32_t qzfIgnoreTrailingEmptyParAtFooter = 1u << 25;   // FormatOptionsEx
constexpr std::uint32_t qzfDontIgnoreEmptyHeader = 1u << 31;            // FormatOptionsEx
// A footer keeps this distance (twips) from the text above it.
constexpr std::int32_t kFooterGap = 57;
// The body keeps at least this height (twips) between the two reserves.
constexpr std::int32_t kMinBodyHeight = 200;

// The comparison is strict and done in 64 bits so the products cannot overflow 32-bit lengths: 750
// of 1000 gives 3000 > 3000 and stays, 751 of 1000 exceeds.
bool ExceedsThreeQuarters(std::int64_t value, std::int64_t whole) { return value * 4 > whole * 3; }

// The function-local static is built on first use, so a measure can be installed during static
// initialisation of another unit; until then it tests as unset.
TQZSpecialTextMeasure& Measure() {
  static TQZSpecialTextMeasure measure;
  return measure;
}

// The fallback of 1440 makes one pixel equal one twip and keeps the divisor in later MulDiv calls
// above zero.
int XRes(const doc::TQZRTFDataBlock& block) {
  return block.Props != nullptr && block.Props->XResolution > 0 ? block.Props->XResolution : 1440;
}
int YRes(const doc::TQZRTFDataBlock& block) {
  return block.Props != nullptr && block.Props->YResolution > 0 ? block.Props->YResolution : 1440;
}

// Replaces a block's own record by a formatter record the first time it is asked for.
TQZVirtPage& OwnRecord(doc::TQZRTFDataBlock& block) {
  // A record that is already a formatter record is kept with its set-up; only another kind is
  // replaced, which is what makes the static_cast below valid.
  if (auto* page = dynamic_cast<TQZVirtPage*>(&block.OwnPage())) return *page;
  block.SetOwnPage(std::make_unique<TQZVirtPage>(&block));
  return static_cast<TQZVirtPage&>(block.OwnPage());
}

class PageRecordSource : public doc::TQZPageRecordSource {
 public:
  qz::TQZVirtPage* GetVirtPage(doc::TQZRTFDataBlock& block, int index) override {
    // The qualification selects the free function; an unqualified name would find this member and
    // recurse.
    return fmt::GetVirtPage(block, index);
  }
};

}  // namespace

void SetSpecialTextMeasure(TQZSpecialTextMeasure measure) { Measure() = std::move(measure); }

// Returns the height in yRes pixels, while the page size and margins go in as twips. Without an
// installed measure the result is 0, so a header or footer takes no height of its own.
int GetSpecialTextHeight(doc::TQZRTFDataBlock& block, int xRes, int yRes, bool ignoreTrailing,
                         std::int32_t pageWidth, std::int32_t pageHeight, std::int32_t left,
                         std::int32_t top, std::int32_t right, std::int32_t bottom) {
  if (!Measure()) return 0;
  // While the block is laid out its record is not set up again from outside.
  struct Formatting {
    doc::TQZRTFDataBlock& block;
    explicit Formatting(doc::TQZRTFDataBlock& b) : block(b) { block.Formatting = true; }
    // The destructor also clears the flag when the measure throws; otherwise GetVirtPage would go
    // on returning the record without setting it up.
    ~Formatting() { block.Formatting = false; }
  } formatting(block);
  // Cleared before measuring, so a request raised during the layout is still pending afterwards.
  block.NeedsSpecialReformat = false;
  return Measure()(block, xRes, yRes, ignoreTrailing, pageWidth, pageHeight, left, top, right, bottom);
}

// One paragraph without children or characters counts as empty, but two empty paragraphs do not.
// InitPage uses this to give the space back to the body.
bool IsBlockEmpty(doc::TQZRTFDataBlock& block) {
  const TParagraph* first = block.FirstPar;
  return first == nullptr ||
         (first->NextSibling == nullptr && first->FirstChild == nullptr && first->CharCount == 0);
}

void InstallPageRecords() {
  static PageRecordSource source;
  doc::SetPageRecordSource(&source);
}

// Negative indexes are read as 0. Body blocks grow their page list on demand; every other block
// has just its own record, so any index above 0 yields null.
TQZVirtPage* GetVirtPage(doc::TQZRTFDataBlock& block, int n) {
  n = std::max(n, 0);
  if (block.Kind != doc::qzIsBody) {
    TQZVirtPage& page = OwnRecord(block);
    page.Block = &block;
    if (n != 0) return nullptr;
    // A nonzero width marks a record that is already set up. During measuring the record is
    // returned as it stands, so the section geometry below does not overwrite it.
    if (block.Formatting || page.PageWidthTW != 0) return &page;
    doc::TQZRTFDataCollection* document = block.GetDocument();
    const qz::TQZRTFSectionProps* section = document->GetSectionProps(document->CurrentSectionID());
    page.Setup(-1, XRes(block), YRes(block), section->GetPageWidth(), section->GetPageHeight(),
               section->GetLeftMargin() + block.ExtraLeft, section->GetTopMargin(),
               section->GetRightMargin() + block.ExtraRight, section->GetBottomMargin());
    return &page;
  }
  doc::TQZVirtPageList& list = block.Pages();
  // With 3 pages and n = 5 this adds 3, for indexes 3 to 5; an existing index adds none. The cap
  // limits one request, so n can still lie beyond the list after the loop.
  const int add = std::clamp(n - list.Count() + 1, 0, kMaxPagesPerRequest);
  for (int k = 0; k < add; ++k) {
    auto page = std::make_unique<TQZVirtPage>(&block);
    page->PageIndex = list.Count();
    // Must run before Add: InitPage takes the page's index from the list count, which is right
    // only while the page is not yet in the list.
    InitPage(block, *page, list.Count() + 1);
    list.Add(std::move(page));
  }
  return static_cast<TQZVirtPage*>(list.GetItem(n));
}

// Sets up one body page from the document's current section, which must therefore be chosen
// beforehand. pageNumber counts from 1. Reserves are kept in twips, the placements and the
// push-down in pixels.
void InitPage(doc::TQZRTFDataBlock& block, TQZVirtPage& page, int pageNumber) {
  using doc::TQZPrintHeaderFooter;
  doc::TQZRTFDataCollection& document = *block.GetDocument();
  const int i = pageNumber - 1;
  const int xRes = XRes(block);
  const int yRes = YRes(block);

  // Rests on the remembered page count, so pages past that count are treated as last pages too.
  const bool lastPage = pageNumber >= block.RememberedPageCount;
  // The page before the last reserves at least the height that a last-page footer stored in
  // LastPageMarker when it was measured.
  std::int32_t bottomReserve = pageNumber == block.RememberedPageCount - 1 ? document.LastPageMarker : 0;

  // Placements are appended below, so a repeated set-up must start from none.
  page.SetSpecialTextCount(0);
  const std::int32_t sectionId = document.CurrentSectionID();
  const qz::TQZRTFSectionProps& section = *document.GetSectionProps(sectionId);
  const std::int32_t pageWidth = section.GetPageWidth();
  const std::int32_t pageHeight = section.GetPageHeight();
  const std::int32_t leftMargin = section.GetLeftMargin();
  const std::int32_t rightMargin = section.GetRightMargin();
  const std::int32_t topMargin = section.GetTopMargin();
  const std::int32_t bottomMargin = section.GetBottomMargin();

  // ---- which header and footer apply
  doc::TQZRTFDataBlock* header = nullptr;
  doc::TQZRTFDataBlock* footer = nullptr;
  const TQZPrintHeaderFooter rule = document.PrintParameters().PrintHeaderFooter;
  const bool none =
      block.Kind != doc::qzIsBody || rule == TQZPrintHeaderFooter::qzrNever ||
      (pageNumber == 1 && (rule == TQZPrintHeaderFooter::qzrNotOnFirstPage ||
                           rule == TQZPrintHeaderFooter::qzrNotOnFirstAndLastPages)) ||
      (lastPage && (rule == TQZPrintHeaderFooter::qzrNotOnFirstAndLastPages ||
                    rule == TQZPrintHeaderFooter::qzrNotOnLastPage)) ||
      (pageNumber > 1 && rule == TQZPrintHeaderFooter::qzrOnlyOnFirstPage);
  if (!none && rule == TQZPrintHeaderFooter::qzrUseOnlyALLPAGEStext) {
    header = document.FindBlock(doc::qzIsHeader, doc::qzraOnAllPages, "", 0);
    footer = document.FindBlock(doc::qzIsFooter, doc::qzraOnAllPages, "", 0);
  } else if (!none) {
    const auto choose = [&](doc::TQZPagePropertyKind kind, int pageIndex, std::int32_t id) {
      return document.GetSpecialTextForPage(block.FormatPar, block.FormatPos, pageIndex, kind, lastPage, id);
    };
    if (sectionId > 0) {
      // Pages are counted from the section's start: with a first page index of 4, page number 6
      // has i = 5 and becomes index 1.
      const int first = document.CurrentSectionFirstPage;
      header = choose(doc::qzIsHeader, i - first, sectionId);
      footer = choose(doc::qzIsFooter, i - first, sectionId);
    }
    // Fills only a side still without text, using document-wide page indexes. A section that
    // selects its own headers skips this and may end up with none.
    if (sectionId <= 0 || (section.Select() & qz::qzsgSelectNewHeader) == 0) {
      const auto fallBack = [&](doc::TQZRTFDataBlock*& side, doc::TQZPagePropertyKind kind) {
        if (side != nullptr) return;
        side = choose(kind, i, 0);
        // A text bound to a different section is dropped, unless texts are supplied by event.
        if (side != nullptr && !document.SpecialTextByEvent() && side->UsedForSectionID != 0 &&
            side->UsedForSectionID != sectionId)
          side = nullptr;
      };
      fallBack(header, doc::qzIsHeader);
      fallBack(footer, doc::qzIsFooter);
    }
  }

  // ---- mirrored margins
  const bool mirror = section.GetMarginMirror();
  // Header and footer are measured once with the margins exchanged, and even pages are shifted.
  // With left 1800 and right 1440 the text starts at 1440; on even pages the 360 twips of shift
  // bring it to 1800.
  const std::int32_t baseLeft = mirror ? rightMargin : leftMargin;
  const std::int32_t shift = mirror ? leftMargin - rightMargin : 0;
  const int xOffset = mirror && pageNumber % 2 == 0 ? pw::MulDiv(shift, xRes, 1440) : 0;

  // ---- header: the top reserve
  std::int32_t top = topMargin;
  int pushDown = 0;
  if (header != nullptr) {
    int h = GetSpecialTextHeight(*header, xRes, yRes, false, pageWidth, pageHeight, baseLeft,
                                 topMargin, rightMargin + shift, bottomMargin);
    const int pagePx = pw::MulDiv(pageHeight, yRes, 1440);
    if (ExceedsThreeQuarters(h, pagePx)) h = pagePx / 2;
    TQZSpecialTextInfo info;
    info.Block = header;
    info.XOffset = xOffset;
    info.Width = pw::MulDiv(pageWidth, xRes, 1440);
    info.Height = h;
    info.Y = pw::MulDiv(section.GetMarginHeader(), yRes, 1440);
    page.AddSpecialText(info);
    // At 96 pixels per inch, a 120 pixel header is 1800 twips; with a header margin of 720 the top
    // becomes 2520. Over a top margin of 1440 that pushes the body down 1080 twips, or 72 pixels.
    top = pw::MulDiv(h, 1440, yRes) + section.GetMarginHeader();
    if (top < topMargin) top = topMargin;
    else pushDown = pw::MulDiv(top - topMargin, yRes, 1440);
    // An empty header keeps its placement but reserves no more than the top margin, unless the
    // option asks for it to count.
    if (IsBlockEmpty(*header) && (document.FormatOptionsEx & qzfDontIgnoreEmptyHeader) == 0)
      top = topMargin;
  }

  // ---- footer: the bottom reserve
  std::int32_t bottom = bottomMargin;
  if (footer != nullptr && pageHeight < qz::TQZRTFSectionProps::kMaxPageSize) {
    const bool ignoreTrailing = (document.FormatOptionsEx & qzfIgnoreTrailingEmptyParAtFooter) != 0;
    const int f = GetSpecialTextHeight(*footer, xRes, yRes, ignoreTrailing, pageWidth, pageHeight,
                                       baseLeft, topMargin, rightMargin + shift, bottomMargin);
    bottom = pw::MulDiv(f, 1440, yRes) + section.GetMarginFooter();
    // Stored before the limit and the minimum below are applied, so it holds the measured height
    // plus the footer margin.
    if (footer->Range == doc::qzraOnLastPage) document.LastPageMarker = bottom;
    if (ExceedsThreeQuarters(bottom, pageHeight)) bottom = pageHeight / 2;
    const bool minimumDistance = (document.FormatOptions & qzFooterMinimumDistanceToText) != 0;
    // Raising the reserve before the placement is made also moves the footer's box up. Without the
    // option the box keeps its measured size and the gap is added afterwards, for the body alone:
    // 1320 becomes 1377.
    if (minimumDistance) bottom = std::max(bottom, bottomMargin);
    TQZSpecialTextInfo info;
    info.Block = footer;
    info.XOffset = xOffset;
    info.Width = pw::MulDiv(pageWidth, xRes, 1440);
    info.Y = pw::MulDiv(pageHeight - bottom, yRes, 1440);
    info.Height = pw::MulDiv(bottom, yRes, 1440);
    page.AddSpecialText(info);
    if (!minimumDistance) bottom = std::max(bottom + kFooterGap, bottomMargin);
    if (IsBlockEmpty(*footer)) bottom = bottomMargin;
  }

  page.PageIndex = block.Pages().Count();
  if (bottom < bottomReserve) bottom = bottomReserve;
  // Both reserves are dropped together when too little body remains: on a 15840 page, 9000 + 6700
  // = 15700 reaches the 15640 limit. The placements already added stay.
  if (top + bottom >= pageHeight - kMinBodyHeight) top = bottom = 0;

  // Odd pages exchange the margins, which matches the unshifted header and footer position on
  // those pages.
  const bool swap = mirror && pageNumber % 2 == 1;
  page.Setup(pageNumber, xRes, yRes, pageWidth, pageHeight, swap ? rightMargin : leftMargin, top,
             swap ? leftMargin : rightMargin, bottom);
  page.HeaderPushDown = pushDown;
}

}  // namespace qz::fmt
