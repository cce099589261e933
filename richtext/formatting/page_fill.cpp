/*
 * Fills the pages of a text block by walking its paragraph tree and deciding, paragraph by
 * paragraph, on page breaks, sections, keeps and object positions before the lines are laid out.
 * Run enters FormatParagraphs, which hands each sibling to FormatOne; children come back to
 * FormatParagraphs one level deeper through LayChildren, LayoutTable or LayBand. The methods share
 * one running position, pos_, and a nested position is swapped into it for the length of a call.
 * Opening a page can set stopped_, which ends the loops, so it is tested after calls that may do
 * so. ResumeFrom, where it is used, has to come before Run.
 */
#include "richtext/formatting/page_fill.h"

#include <algorithm>
#include <climits>
#include <string>

#include "platform/core/mul_div.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/label_def.h"
#include "richtext/document/text_obj.h"
#include "richtext/formatting/page_records.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/text_style.h"

namespace qz::fmt {

namespace {

// Section flags (the section's defined set).
constexpr std::uint8_t kSectionResetOutlineNumbers = 0x40;
constexpr std::uint8_t kSectionRestartPageNumbers = 0x80;

// ParFlags bits that force a page break before a paragraph, or after it.
constexpr std::int32_t kParFlagBreakBefore = 0x100;
// Read from the preceding sibling: NeedsPageBreakBefore turns it into a break before the paragraph
// that follows.
constexpr std::int32_t kParFlagBreakAfter = 0x2000;

// Mode bits of paragraph-relative objects that place them by the text area.
constexpr std::uint32_t kObjModeRightAligned = 0x400;
constexpr std::uint32_t kObjModeCentred = 0x800;
// Tested ahead of the centred and right-aligned bits, so it wins when several are set.
constexpr std::uint32_t kObjModeOutside = 0x1000;

// Objects that leave a paragraph visually empty: merge fields, hyperlinks, bookmarks, text
// protection, span styles and code objects.
constexpr TQZObjTypeSet kInvisibleObjects = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5) | (1u << 6);

// Lines of the paragraph after a heading that are kept with it.
constexpr int kOutlineKeepLines = 2;

// Deepest nesting the layout hook may ask for by laying a paragraph out as a nested run.
constexpr int kMaxHookNesting = 32;

// A range test: the band types have to stay one unbroken run of values from kBandGroup to
// kBandFooter.
bool IsBand(const TParagraph* par) { return par->ParType >= kBandGroup && par->ParType <= kBandFooter; }


}  // namespace

TQZPageFill::TQZPageFill(doc::TQZRTFDataBlock& block, doc::TQZRTFDataCollection& document,
                         bool special, int startPage, int endPage, bool partial, TQZReformatRun& run)
    : block_(block), document_(document), special_(special), endPage_(endPage), partial_(partial),
      run_(run), numbering_(run.Numbering) {
  // The block's own properties win over the document's. Without a positive resolution 1440 units
  // per inch are used, and H and V then return twips unchanged.
  TQZRTFProps* props = block.Props != nullptr ? block.Props : document.Props;
  xRes_ = props != nullptr && props->XResolution > 0 ? props->XResolution : 1440;
  yRes_ = props != nullptr && props->YResolution > 0 ? props->YResolution : 1440;
  pos_.Page = std::max(0, startPage);
  pos_.NumberingStart = 0;
  // 0.08 inch, which is 115 units at a resolution of 1440.
  hyphenWidth_ = xRes_ * 2 / 25;
  // The thinnest visible gap: one pixel of the screen, rounded.
  const int screen = QZGlobals().ScreenResolution > 0 ? QZGlobals().ScreenResolution : 96;
  // Adding 0.99 before the cut to int takes nearly any fraction up to the next unit: 1440 / 96
  // gives 15, and 1440 / 100 = 14.4 gives 15 as well. The result is at least 1, so a gap made of
  // it does not vanish.
  screenPixel_ = std::max(1, static_cast<int>(static_cast<double>(xRes_) / screen + 0.49 + 0.5));
  sectionId_ = document.CurrentSectionID();
}

// Builds a page line at the running position, in page coordinates: the area's origin plus pos_.
// Height and flags are left for the caller to set. X and Width are stored in 16 bits and go
// through Clamp16 before they are narrowed.
TQZVirtPageLineInfo TQZPageFill::LineHere(TParagraph* par) {
  TQZVirtPageLineInfo line;
  line.Par = par;
  line.Y = Area().Y + pos_.Top;
  line.X = static_cast<std::uint16_t>(Clamp16(Area().X + pos_.Left));
  line.Width = static_cast<std::uint16_t>(Clamp16(pos_.Width));
  return line;
}

// The option is worded the other way round: with the bit set the space before is kept, without it
// the space is dropped.
bool TQZPageFill::DropsSpaceBeforeAtTop() const {
  return (document_.FormatOptionsEx & qzDontIgnoreSpacebeforeOnTopOfPage) == 0;
}

// Twips are 1/1440 inch, so H(720) at 96 units per inch gives 48. V uses the vertical resolution,
// which may differ, so widths go through H and heights through V.
int TQZPageFill::H(int twips) const { return pw::MulDiv(twips, xRes_, 1440); }
int TQZPageFill::V(int twips) const { return pw::MulDiv(twips, yRes_, 1440); }

// Looks at the paragraph's own value first, then at its base style with what that inherits, and
// falls back to def when neither has the attribute.
std::int32_t TQZPageFill::Attr(TParagraph* par, int id, std::int32_t def) {
  std::int32_t value = 0;
  if (par->GetAttr(id, value)) return value;
  if (TQZTextStyle* base = par->GetBaseStyle(); base != nullptr && base->GetAttrInherited(id, value))
    return value;
  return def;
}

// Ends a layout that keeps going round by throwing once the count passes the limit.
void TQZPageFill::Step() {
  if (++steps_ > LayoutLimits().StepLimit) throw EQZReformatError(kProblemInText);
}

// ---------------------------------------------------------------- pages and areas

TQZVirtPage* TQZPageFill::Page() {
  // A special block has a single page of its own, so pos_.Page plays no part in finding it.
  if (special_) return dynamic_cast<TQZVirtPage*>(&block_.OwnPage());
  return GetVirtPage(block_, pos_.Page);
}

// Looks the area up from pos_ at each call, so a result has to be fetched again after a page or
// area change. A missing page or one without areas yields an empty area, which lets callers read
// it without a test.
const TQZTextArea& TQZPageFill::Area() {
  static const TQZTextArea none;
  TQZVirtPage* page = Page();
  if (page == nullptr || page->AreaCount() == 0) return none;
  return page->Area(std::clamp(pos_.Area, 0, page->AreaCount() - 1));
}

// The height text may use in the current area. pos_.Top counts from the area's top and is compared
// with this value.
int TQZPageFill::AreaHeight() { return Area().AvailHeight - pos_.BottomReserve; }

// Closes the current page and makes the next one current. A call that arrives while one is already
// running, for instance from CloseTablePage or OpenTablePage, returns at once instead of opening a
// second page. The guard clears its flag on every way out, the exception included.
void TQZPageFill::NewPage() {
  if (inNewPage_) return;
  struct Guard {
    bool& flag;
    explicit Guard(bool& f) : flag(f) { flag = true; }
    ~Guard() { flag = false; }
  } guard(inNewPage_);
  pos_.MinRowHeight = 0;
  TQZVirtPage* page = Page();
  if (page != nullptr) {
    // Has to come before the page number moves, while Page() and Area() still mean the page being
    // left.
    CloseTablePage(Area().Y + AreaHeight());
    if (page->LineCount() > 0) {
      TQZVirtPageLineInfo line;
      if (page->GetLineInfo(page->LineCount() - 1, line)) {
        line.Flags |= kLineLastBeforeBreak;
        // GetLineInfo fills a local record, so the new flag is stored by dropping the last line
        // and adding the changed one in its place.
        page->SetLineCount(page->LineCount() - 1);
        page->AddLine(line);
      }
    }
  }
  // Counts breaks in a row that leave a page beyond the limit without a line on it. The eleventh
  // throws; otherwise content that fits no page would open pages without end. A break that does
  // not meet the condition sets the count back to 0.
  if (pos_.Page > LayoutLimits().PageLimit && pos_.LastLine < 0) {
    if (++emptyBreaks_ > 10) {
      document_.ReformatFailed = true;
      throw EQZReformatError("Page too small [" + std::to_string(LayoutLimits().PageLimit) + "]");
    }
  } else {
    emptyBreaks_ = 0;
  }
  if (special_) {
    // A header or footer has one page; the rest is cut.
    overflow_ = true;
    stopped_ = true;
    return;
  }
  ++pos_.Page;
  // -1 says that no line stands on the new page yet; BreakBeforeLine and the count of empty breaks
  // above rely on it.
  pos_.LastLine = -1;
  pos_.FirstLine = -1;
  page = Page();
  pos_.Top = 0;
  pos_.Area = 0;
  if (page == nullptr) {
    stopped_ = true;
    return;
  }
  // A negative counter means that this numbering is not running. StartSection may leave 0 ahead of
  // a break, and the page opened here then becomes number 1.
  if (displayedNumber_ >= 0) page->DisplayedNumber = ++displayedNumber_;
  if (sectionPageNumber_ >= 0) page->SectionPageNumber = ++sectionPageNumber_;
  page->NumberingStart = pos_.NumberingStart;
  page->SectionId = sectionId_;
  // A paragraph that already has line records is not entered as the page's first here, since it
  // may have begun on an earlier page.
  if (level_ == 0 && pos_.Par != nullptr && pos_.Par->Lines.empty()) page->FirstPar = pos_.Par;
  pos_.Width = page->AreaCount() > 0 ? page->Area(0).Width : 0;
  OpenTablePage();
  pos_.Restarted = 1;
}

// Goes on to the next area of the same page, or to a new page after the last area. The lowest
// point reached is kept in TextBottom first, because pos_.Top starts again from 0.
void TQZPageFill::NextTextArea() {
  TQZVirtPage* page = Page();
  if (page != nullptr) page->TextBottom = std::max(page->TextBottom, Area().Y + pos_.Top);
  if (page != nullptr && pos_.Area + 1 < page->AreaCount()) {
    ++pos_.Area;
    pos_.Top = 0;
    pos_.Width = page->Area(pos_.Area).Width;
    pos_.Restarted = 1;
    return;
  }
  NewPage();
}

// Carries out the break FormatOne asked for through breakPar_ and breakLine_. The request is
// cleared before the test for an empty page, so it works once at most. At the top of a page
// without lines no break is made, as it would leave that page empty.
bool TQZPageFill::BreakBeforeLine(const TParagraph* par, int lineNumber) {
  if (par != breakPar_ || lineNumber != breakLine_) return false;
  breakPar_ = nullptr;
  breakLine_ = -1;
  if (pos_.Top <= 0 && pos_.LastLine < 0) return false;
  NewPage();
  return true;
}

// Narrows the coming line to the room beside the page's images, or moves it down or on to the next
// area. x and limit are offsets from the position's left edge; they are turned into page
// coordinates for the search and back afterwards.
void TQZPageFill::WrapLine(TParagraph* par, int& x, int& limit) {
  TQZVirtPage* page = Page();
  if (page == nullptr || page->GetImageCount() == 0) return;
  // The line is not broken yet, so its height is unknown; the tallest character of the whole
  // paragraph, end mark included, stands in for it.
  int height = par->EndMarkHeight;
  for (const TQZCharMetric& m : par->CharMetrics) height = std::max<int>(height, m.Height);
  const int left = Area().X + pos_.Left;
  // Half an inch is the narrowest gap that is still asked for.
  const int minWidth = std::max(1, xRes_ / 2);
  // Every step moves the line below an image; a page holds only so many.
  for (int guard = page->GetImageCount() + 1; guard > 0; --guard) {
    const int top = Area().Y + pos_.Top;
    int pageX = left + x;
    int nextY = -1;
    const int result = page->FindWrapLeft(pageX, left + limit, top, minWidth, height, nextY);
    // Result 2 with a lower nextY means there is no room at this height, so the line drops there
    // and the search starts again. With the area at Y 100 and nextY 300, pos_.Top becomes 200. If
    // the line would then pass the area's bottom, the next area is taken with x and limit as they
    // came in.
    if (result == 2 && nextY > top) {
      if (nextY + height > Area().Y + AreaHeight()) {
        NextTextArea();
        return;
      }
      pos_.Top = nextY - Area().Y;
      continue;
    }
    int right = pageX;
    const bool narrowed = page->FindWrapRight(right, left + limit, top, height) == 3;
    if (result == 3 || narrowed) {
      x = pageX - left;
      // The right edge becomes an offset again and is held at x or beyond, so the width cannot
      // turn negative.
      if (narrowed) limit = std::max(x, right - left);
      par->IncludeState(parstate::MustWrap);
    }
    return;
  }
}

// Trims a page to counts taken earlier, which removes what was added since and leaves the older
// lines and images in place.
void TQZPageFill::CutBack(int pageIndex, int lines, int images) {
  if (TQZVirtPage* page = GetVirtPage(block_, pageIndex)) {
    page->SetLineCount(lines);
    page->CutImages(images);
  }
}

// ---------------------------------------------------------------- the table part's base

void TQZPageFill::LayoutTable(TParagraph* table, TQZFormatPosition& spare, int level) {
  table->Lines.clear();
  // A row handed in by itself is treated as a table of one row: the loop runs once and does not go
  // on to its siblings.
  const bool single = table->IsRow();
  for (TParagraph* row = single ? table : table->FirstChild; row != nullptr && !stopped_;
       row = single ? nullptr : row->NextSibling) {
    if (!row->IsRow()) {
      FormatOne(row, spare);
      continue;
    }
    row->Lines.clear();
    // The cells run on in pos_ itself, one below another, so the position ends up after the row's
    // content.
    if (row->FirstChild != nullptr) FormatParagraphs(row->FirstChild, pos_, spare, level + 1);
  }
}

// Called by NewPage before and after the page changes; nothing is carried over a break here.
void TQZPageFill::CloseTablePage(int) {}
void TQZPageFill::OpenTablePage() {}

// Tells ChainHeight whether a keep-with-next chain may run on into this table: either the option
// allows it for tables in general, or the table carries the keep itself.
bool TQZPageFill::TableContinuesKeepChain(TParagraph* table) {
  if ((document_.FormatOptionsEx & qzfDontIgnoreKeepNInTable) != 0) return true;
  return table->GetKeep(true);
}

// ---------------------------------------------------------------- the paragraph loop

void TQZPageFill::ResumeFrom(const TQZVirtPage& old) {
  // A stored number of 0 or less becomes -1, the mark NewPage reads as no running numbering.
  displayedNumber_ = old.DisplayedNumber > 0 ? old.DisplayedNumber : -1;
  sectionPageNumber_ = old.SectionPageNumber > 0 ? old.SectionPageNumber : -1;
  pos_.NumberingStart = old.NumberingStart;
  sectionId_ = old.SectionId;
  // Makes Run leave out its own choice of section, which would overwrite the one restored here.
  resumed_ = true;
  if (!special_) document_.SetCurrentSectionID(sectionId_);
  if (TQZVirtPage* page = Page()) {
    page->DisplayedNumber = old.DisplayedNumber;
    page->SectionPageNumber = old.SectionPageNumber;
    page->NumberingStart = old.NumberingStart;
    page->SectionId = old.SectionId;
  }
}

void TQZPageFill::Run(TParagraph* first) {
  startPar_ = first;
  // The first page is set up for the section the text begins in.
  if (!special_ && !resumed_) {
    // The paragraph's SectionID counts only when it begins a section or a label is active;
    // otherwise the run starts in section 0, with CurrentSectionFirstPage at -1.
    const bool starts = first != nullptr && first->HasState(parstate::NewSection) && first->SectionID != 0;
    sectionId_ = starts || document_.LabelDef().GetActive() ? (first != nullptr ? first->SectionID : 0) : 0;
    document_.SetCurrentSectionID(sectionId_);
    document_.CurrentSectionFirstPage = starts || document_.LabelDef().GetActive() ? 0 : -1;
  }
  if (TQZVirtPage* page = Page()) {
    // Later widths are set when an area or page is opened. The first area is not opened that way,
    // so its width is taken here.
    pos_.Width = page->AreaCount() > 0 ? page->Area(0).Width : 0;
    if (!special_) page->SectionId = sectionId_;
  }
  TQZFormatPosition spare;
  FormatParagraphs(first, pos_, spare, 0);
}

// Lays out the siblings from first on. When pos is pos_ itself, the progress simply stays there.
// When it is another position, that one is loaded into pos_, gets the end position back
// afterwards, and the caller's position returns. Scope does this in its destructor, so it also
// holds when Step throws.
void TQZPageFill::FormatParagraphs(TParagraph* first, TQZFormatPosition& pos, TQZFormatPosition& spare,
                                   int level) {
  // The current position is always pos_; a nested position is swapped in for the call.
  struct Scope {
    TQZPageFill& fill;
    TQZFormatPosition& pos;
    bool swapped;
    TQZFormatPosition outer;
    int level, steps;
    Scope(TQZPageFill& f, TQZFormatPosition& p, int newLevel)
        : fill(f), pos(p), swapped(&p != &f.pos_), level(f.level_), steps(f.steps_) {
      if (swapped) {
        outer = fill.pos_;
        fill.pos_ = pos;
      }
      fill.level_ = newLevel;
      // Each run counts from 100 and the caller's count comes back at the end, so nested
      // paragraphs do not use up the steps of the run around them.
      fill.steps_ = 100;
    }
    ~Scope() {
      if (swapped) {
        pos = fill.pos_;
        fill.pos_ = outer;
      }
      fill.level_ = level;
      fill.steps_ = steps;
    }
  } scope(*this, pos, level);
  // A one-time request, read and cleared before the loop so that nested runs on the same position
  // do not inherit it. With it set, the siblings after first are left alone.
  const bool single = pos_.SinglePar != 0;
  pos_.SinglePar = 0;
  for (TParagraph* par = first; par != nullptr && !stopped_; par = single ? nullptr : par->NextSibling)
    FormatOne(par, spare);
}

bool TQZPageFill::NeedsPageBreakBefore(TParagraph* par) {
  if (special_) return false;
  // A table's first row takes its answer from the table, so a break set on the table also holds
  // for that row.
  if (par->IsRow() && par->PrevSibling == nullptr && par->Parent != nullptr)
    return NeedsPageBreakBefore(par->Parent);
  if (par->HasState(parstate::PageBreak)) return true;
  std::int32_t flags = 0;
  if (TQZTextStyle* base = par->GetBaseStyle();
      base != nullptr && base->GetAttrInherited(attr::ParFlags, flags) && (flags & kParFlagBreakBefore) != 0)
    return true;
  // A break after the previous sibling counts as a break before this paragraph. The sibling's own
  // flags and those of its style are tested separately: own flags without the bit do not cancel
  // the style's.
  if (TParagraph* prev = par->PrevSibling) {
    std::int32_t own = 0;
    if (prev->GetAttr(attr::ParFlags, own) && (own & kParFlagBreakAfter) != 0) return true;
    if (TQZTextStyle* base = prev->GetBaseStyle();
        base != nullptr && base->GetAttrInherited(attr::ParFlags, flags) && (flags & kParFlagBreakAfter) != 0)
      return true;
  }
  return false;
}

// Prepares section and numbering for a paragraph while its page break is still to come. FormatOne
// therefore calls it before ForcedBreak, whose NewPage passes the counters and section on to the
// page it opens.
void TQZPageFill::StartSection(TParagraph* par) {
  if (special_) return;
  TQZVirtPage* page = Page();
  // The page this paragraph starts: the current one when nothing stands on it yet, else the
  // one its page break opens.
  const bool startsPage = page != nullptr && page->LineCount() == 0 && pos_.Top == 0;
  // Inside a table or on a label no forced page break is counted on, so the numbering then starts
  // on the current page.
  const bool breaks = NeedsPageBreakBefore(par) && par->ParentTable() == nullptr &&
                      !document_.LabelDef().GetActive();
  if (par->HasState(parstate::NewSection) && par->SectionID != 0) {
    sectionId_ = par->SectionID;
    document_.SetCurrentSectionID(sectionId_);
    const qz::TQZRTFSectionProps* section = document_.GetSectionProps(sectionId_);
    const std::uint8_t select = section != nullptr ? section->Select() : 0;
    if ((select & kSectionRestartPageNumbers) != 0 ||
        (document_.FormatOptionsEx2 & qzfSectionsRestartPageNumbers) != 0) {
      // 1 when the paragraph stands on the current page. When a break is still to come, 0 is
      // stored and NewPage raises it to 1 for the page it opens; storing 1 would number that page
      // 2.
      displayedNumber_ = startsPage || !breaks ? 1 : 0;
      if (displayedNumber_ == 1 && page != nullptr) page->DisplayedNumber = 1;
    }
    sectionPageNumber_ = startsPage || !breaks ? 1 : 0;
    if (sectionPageNumber_ == 1 && page != nullptr) {
      page->SectionPageNumber = 1;
      page->SectionId = sectionId_;
    }
    if ((select & kSectionResetOutlineNumbers) != 0) numbering_.Clear();
    // A label that nothing stands on yet takes the new section's geometry.
    if (document_.LabelDef().GetActive() && page != nullptr && pos_.Top == 0 && pos_.Area == 0 &&
        page->LineCount() == 0) {
      InitPage(block_, *page, pos_.Page + 1);
      // The new geometry may have changed the area's width, so the running width is read again.
      if (page->AreaCount() > 0) pos_.Width = page->Area(0).Width;
    }
    if (par->HasPageBreak()) document_.CurrentSectionFirstPage = pos_.Page + (startsPage ? 0 : 1);
  }
  // With text already on page 4, a paragraph whose break is still to come starts the numbering at
  // page 5. One that heads page 4, or that has no break, starts it at 4.
  if (par->HasState(kParRestartNumbering)) pos_.NumberingStart = pos_.Page + (startsPage || !breaks ? 0 : 1);
}

// Makes the break before a paragraph. The paragraph the run began with gets no new page while its
// page has no lines, which keeps an empty page from standing in front of the text; the page is
// only marked.
void TQZPageFill::ForcedBreak(TParagraph* par) {
  TQZVirtPage* page = Page();
  const bool label = document_.LabelDef().GetActive();
  // Set before NewPage, which writes sectionId_ into the page it opens.
  if (par->HasState(parstate::NewSection) && par->SectionID != 0) sectionId_ = par->SectionID;
  if (label) {
    // A label breaks to its next area, and only when something has already been placed on it.
    if (pos_.Top > 0 || pos_.Area > 0 || page->LineCount() > 0) NextTextArea();
    return;
  }
  if (par != startPar_ || page->LineCount() > 0) {
    block_.FormatPar = par;
    document_.SetCurrentSectionID(sectionId_);
    NewPage();
    if (stopped_) return;
    page = Page();
    // NewPage passes over a paragraph that still has line records from before, so the first
    // paragraph is entered here in any case.
    page->FirstPar = par;
  }
  page->FormatFlags |= kPageForcedBreak;
}

// Takes one paragraph through the steps that may move it, and then lays it out. The order counts:
// the section is set before the forced break so that the new page gets its numbers, and the keeps
// come after the break because they measure against the room left on the page finally reached.
// Hidden paragraphs and tables leave early and do not take part in the keep and roll-back steps.
void TQZPageFill::FormatOne(TParagraph* par, TQZFormatPosition& spare) {
  TQZVirtPage* page = Page();
  if (page == nullptr) {
    stopped_ = true;
    return;
  }
  pos_.Par = par;
  block_.FormatPar = par;
  if (level_ == 0 && !special_) {
    if (page->LineCount() == 0 && page->FirstPar == nullptr) page->FirstPar = par;
    if (!par->IsTable() && !par->IsRow() && par->ParType != kBandGroup) page->OtherPar = par;
  }
  CheckKeepNChain(par);
  // Tested after CheckKeepNChain, which may itself have moved on to a page past the end. A
  // negative endPage_ sets no limit.
  if (partial_ && endPage_ >= 0 && pos_.Page > endPage_) {
    stopped_ = true;
    return;
  }
  Step();
  if (par->HasState(parstate::Hidden)) {
    par->Lines.clear();
    return;
  }
  // A row is handed over even without children, a table only with them. In outline mode both go
  // the way of ordinary paragraphs.
  if (((par->IsTable() && par->HasChildren()) || par->IsRow()) &&
      (document_.FormatOptions & qzfXMLOutlineMode) == 0) {
    LayoutTable(par, spare, level_);
    return;
  }
  // Clearing the state keeps the paragraph from being measured twice. EstimateHeight does the
  // same, so a paragraph it measured ahead of time is not measured again here.
  if (par->HasState(parstate::Changed)) {
    if (qz::TQZRTFEngineBasis* engine = document_.GetActiveEngine()) engine->InitializePar(&block_, par, INT_MAX);
    par->ExcludeState(parstate::Changed);
  }
  par->ExcludeState(parstate::MustWrap);
  StartSection(par);

  bool keepTogether = !KeepsOff() && (document_.FormatOptions & qzfIgnoreKeep) == 0 && par->GetKeep(false);
  if (NeedsPageBreakBefore(par) && par->ParentTable() == nullptr) {
    keepTogether = false;
    ForcedBreak(par);
    if (stopped_) return;
  }

  // A row's minimum height that no longer fits starts a new page, unless a keep already moved
  // text onto this one.
  if (pos_.MinRowHeight > 0 && pos_.Top > 0 && pos_.Top + pos_.MinRowHeight > AreaHeight() &&
      (pos_.Flags & kPosKeepMoved) == 0) {
    NewPage();
    if (stopped_) return;
  }

  // Answer 2 leaves the paragraph and its children out, without a line. Answer 1 lays it out alone
  // as a run one level deeper, where the hook is asked again; from kMaxHookNesting on that answer
  // is ignored and the ordinary layout follows, which ends the nesting.
  const int hook = block_.LayoutHook(pos_.Page, par->ID, level_, pos_.Top, 0);
  if (hook == 2) {
    par->Lines.clear();
    return;
  }
  if (hook == 1 && level_ < kMaxHookNesting) {
    pos_.SinglePar = 1;
    FormatParagraphs(par, pos_, spare, level_ + 1);
    return;
  }

  // This kind of keep works in two passes: the first only asks for the second, in which
  // CheckKeepNChain moves the chains.
  if ((document_.FormatOptionsEx2 & doc::qzfNewKeepNSupport) != 0 && run_.Pass == 1 && par->GetKeep(true) &&
      (document_.FormatOptions & qzfIgnoreKeepN) == 0)
    run_.SecondPassRequested = true;
  KeepWithNext(par);
  KeepOutlineWithNext(par);
  if (stopped_) return;

  // Keep together, widows and orphans: lay the paragraph out, and when it ended on the page
  // after the one it began on, roll that back once and lay it out again.
  const std::uint32_t options = document_.FormatOptions;
  const bool widows = (options & qzfAvoidWidows) != 0;
  const bool orphans = (options & qzfAvoidOrphans) != 0;
  const bool keeps = !KeepsOff() && par->ParentTable() == nullptr && !special_;
  bool applied = false;
  for (;;) {
    // What laying the paragraph out changes beyond the pages, restored by a roll-back.
    const TQZFormatPosition saved = pos_;
    const TQZNumberingState numbering = numbering_;
    const int displayed = displayedNumber_, inSection = sectionPageNumber_;
    const std::int32_t sectionId = sectionId_;
    page = Page();
    const int lines = page->LineCount();
    const int images = page->GetImageCount();
    LayOut(par, spare);
    // A paragraph that began at the top of its page gains nothing by moving: that page would
    // stay empty.
    const bool alone = lines == 0 && saved.Top == 0;
    // Only an end exactly one page further on is rolled back, as the roll-back clears just that
    // one page. An end on keptPage_ is left too, since a keep has already dealt with that page.
    if (stopped_ || applied || !keeps || alone || pos_.Page != saved.Page + 1 || pos_.Page == keptPage_)
      break;
    TQZVirtPage* first = GetVirtPage(block_, saved.Page);
    TQZVirtPage* next = Page();
    int onFirst = 0, onNext = 0;
    TQZVirtPageLineInfo line;
    // Counting starts behind the lines that stood on the page before this paragraph was laid out.
    for (int i = lines; i < first->LineCount(); ++i)
      if (first->GetLineInfo(i, line) && line.Par == par) ++onFirst;
    for (int i = 0; i < next->LineCount(); ++i)
      if (next->GetLineInfo(i, line) && line.Par == par) ++onNext;
    const int total = onFirst + onNext;
    const bool moveWhole = keepTogether || (widows && total > 1 && onFirst == 1);
    const bool breakEarlier = !moveWhole && orphans && total >= 2 && onNext == 1;
    if (!moveWhole && !breakEarlier) break;
    applied = true;
    CutBack(saved.Page, lines, images);
    next->SetLineCount(0);
    next->ClearImages();
    pos_ = saved;
    numbering_ = numbering;
    // The first try may have counted a page already. Going from 7 to 8 and not back again, the
    // second try would number the same page 9.
    displayedNumber_ = displayed;
    sectionPageNumber_ = inSection;
    sectionId_ = sectionId;
    // Stops FitsOrMove and this loop from moving to the same page a second time for a keep.
    keptPage_ = saved.Page + 1;
    pos_.Flags |= kPosKeepMoved;
    if (moveWhole) {
      NewPage();
      if (stopped_) return;
      Page()->FirstPar = par;
    } else {
      // Only a request: BreakBeforeLine makes the break when the second layout reaches this line.
      breakPar_ = par;
      breakLine_ = total - 2;
    }
  }
  // Dropped even if the line was not reached, so that a left-over request cannot break a later
  // layout of this paragraph.
  breakPar_ = nullptr;
  breakLine_ = -1;
}

void TQZPageFill::LayOut(TParagraph* par, TQZFormatPosition& spare) {
  if (IsBand(par)) {
    LayBand(par, spare);
    return;
  }
  // Objects come before the text because WrapLine looks at the images already on the page, and an
  // object without text beside it moves pos_.Top down.
  PlacePositionedObjects(par);
  if (stopped_) return;
  // An empty paragraph with children shows no line of its own when the option hides such
  // paragraphs, or when it restarts the numbering above a nested table and no option prevents
  // that. Its children are laid out either way.
  if (par->IsHiddenPar() || (par->CharCount == 0 && par->HasChildren() &&
                             (((document_.FormatOptions & qzfHideEmptyParElements) != 0) ||
                              (par->HasState(kParRestartNumbering) && par->FirstChild->IsTable() &&
                               (document_.FormatOptionsEx & qzfDontHideParAboveNestedTable) == 0)))) {
    LayHiddenOrEmpty(par);
  } else {
    LayParagraphLines(par);
  }
  if (stopped_) return;
  LayChildren(par, spare);
}

void TQZPageFill::LayChildren(TParagraph* par, TQZFormatPosition& spare) {
  if (par->FirstChild == nullptr || stopped_) return;
  FormatParagraphs(par->FirstChild, pos_, spare, level_ + 1);
}

// A paragraph that shows nothing: one line record of no height, and for a hidden paragraph
// one page line of no height, so that the caret still finds it.
void TQZPageFill::LayHiddenOrEmpty(TParagraph* par) {
  par->Lines.clear();
  TQZLineRecord record;
  // The single record covers all the characters, so each text position still belongs to a line.
  record.Length = par->CharCount;
  record.FormatterB = static_cast<std::uint16_t>(Clamp16(pos_.Page));
  if (par->IsHiddenPar() && !special_) {
    TQZVirtPage* page = Page();
    TQZVirtPageLineInfo line = LineHere(par);
    line.Flags = kLineZeroHeightFirst | kLineFirstOnPage;
    const int index = page->AddLine(line);
    pos_.LastLine = index;
    // The page line's index is stored one higher, so 0 does not name a line; FormatterB holds the
    // page.
    record.FormatterA = static_cast<std::uint16_t>(Clamp16(index + 1));
  }
  par->Lines.push_back(record);
}

// ---------------------------------------------------------------- keep with next

int TQZPageFill::EstimateHeight(TParagraph* par) {
  // Tables, rows and paragraphs with lines that are still valid have a known height; only the
  // others are estimated from their characters.
  if (par->IsTable() || par->IsRow() || (!par->Lines.empty() && !par->HasState(parstate::Changed)))
    return par->ContentHeight(false);
  if (par->HasState(parstate::Changed)) {
    if (qz::TQZRTFEngineBasis* engine = document_.GetActiveEngine()) engine->InitializePar(&block_, par, INT_MAX);
    par->ExcludeState(parstate::Changed);
  }
  if (par->IsHiddenPar()) return 0;
  // Not laid out yet: its text broken at the available width, each line as tall as its
  // tallest character.
  int tallest = par->EndMarkHeight;
  std::int64_t advance = 0;
  // The count and the metrics may differ in length; the smaller one keeps the loop inside the
  // vector.
  const int n = std::min<int>(par->CharCount, static_cast<int>(par->CharMetrics.size()));
  for (int i = 0; i < n; ++i) {
    tallest = std::max<int>(tallest, par->CharMetrics[static_cast<std::size_t>(i)].Height);
    advance += par->CharMetrics[static_cast<std::size_t>(i)].Width;
  }
  const int indents = H(Attr(par, attr::IndentLeft, 0)) + H(Attr(par, attr::IndentRight, 0));
  const int width = std::max(1, pos_.Width - indents);
  // Rounded up, and at least one line for an empty paragraph. An advance of 2500 in a width of
  // 1000 gives 3 lines; at 200 each and with 120 of spacing that makes 720. Word breaks are not
  // considered, so the real count can be higher.
  const auto lines = std::max<std::int64_t>(1, (advance + width - 1) / width);
  const int spacing = V(Attr(par, attr::SpaceBefore, 0)) + V(Attr(par, attr::SpaceAfter, 0));
  const std::int64_t height = lines * tallest + spacing;
  std::int64_t children = 0;
  for (TParagraph* child = par->FirstChild; child != nullptr; child = child->NextSibling)
    children += EstimateHeight(child);
  // The cap leaves callers room to add further heights without overflowing an int.
  return static_cast<int>(std::clamp<std::int64_t>(height + children, 0, INT_MAX / 4));
}

// Adds up the paragraphs tied together by keep with next, including the first one without the
// keep, because the one before it must stay with it. Heights of 300 and 200 with the keep and 500
// without give 1000. The sum stops at limit, where the block no longer fits anyway. Stored heights
// that are missing count as 0.
int TQZPageFill::ChainHeight(TParagraph* par, int limit, bool stored) {
  std::int64_t sum = 0;
  for (TParagraph* p = par; p != nullptr;) {
    if (stored) {
      const auto it = run_.KeepHeights.find(p);
      sum += it != run_.KeepHeights.end() ? it->second : 0;
    } else {
      sum += EstimateHeight(p);
    }
    if (sum >= limit || !p->GetKeep(true)) break;
    TParagraph* next = p->NextSibling;
    // Such a table ends the chain before its own height is added.
    if (next != nullptr && next->IsTable() && !TableContinuesKeepChain(next)) break;
    p = next;
  }
  return static_cast<int>(std::min<std::int64_t>(sum, INT_MAX / 4));
}

// Moves on to a new page when a block of the given height does not fit below the top; a block
// taller than the area stays where it is.
bool TQZPageFill::FitsOrMove(int height) {
  if (height >= AreaHeight()) {
    keptPage_ = pos_.Page;
    return true;
  }
  // Two screen pixels stay free at the bottom: in an area of 15000 with a pixel of 15, a block of
  // 4000 stays at Top 10970 and moves from 10971 on. At the top of an area nothing moves, as a new
  // page would be no gain.
  if (pos_.Top <= 0 || pos_.Top + height <= AreaHeight() - 2 * screenPixel_) return true;
  // A keep has already used the next page, so the block is not moved there again.
  if (pos_.Page + 1 == keptPage_) return true;
  NewPage();
  keptPage_ = pos_.Page;
  pos_.Flags |= kPosKeepMoved;
  return false;
}

void TQZPageFill::KeepWithNext(TParagraph* par) {
  if ((document_.FormatOptionsEx2 & doc::qzfNewKeepNSupport) != 0) return;
  if ((document_.FormatOptions & qzfIgnoreKeepN) != 0 || KeepsOff() || special_ || par->ParentTable() != nullptr)
    return;
  // Only the head of a chain acts, since ChainHeight measures the rest from there. A move at a
  // later member would tear the chain apart.
  if (!par->GetKeep(true) || (par->PrevSibling != nullptr && par->PrevSibling->GetKeep(true))) return;
  FitsOrMove(ChainHeight(par, AreaHeight(), false));
}

// The second-pass form of keep with next, working from the heights in KeepHeights instead of
// estimates. It runs at the top level only, and before the paragraph's other steps.
void TQZPageFill::CheckKeepNChain(TParagraph* par) {
  if ((document_.FormatOptionsEx2 & doc::qzfNewKeepNSupport) == 0 || run_.Pass != 2 || level_ != 0 || special_)
    return;
  TQZVirtPage* page = Page();
  if (page == nullptr) return;
  const bool keepN = (document_.FormatOptions & qzfIgnoreKeepN) == 0 && par->GetKeep(true);
  if (!keepN) {
    // A paragraph without the keep ends the chain and clears the mark, so a later chain on this
    // page may move again.
    page->FormatFlags &= static_cast<std::uint8_t>(~kPageKeepChainMoved);
    return;
  }
  if (pos_.Top <= 0 || KeepsOff() || (page->FormatFlags & kPageKeepChainMoved) != 0) return;
  if (par->PrevSibling != nullptr && par->PrevSibling->GetKeep(true)) return;
  // A chain taller than the area would leave the page empty and still break: it stays.
  const int sum = ChainHeight(par, AreaHeight(), true);
  // A chain also moves when it would end within a third of an inch of the bottom. In an area of
  // 15000 at 1440 units per inch the bound is 14520, so a chain of 5600 at Top 9000 moves although
  // it would just fit.
  if (sum > 0 && sum < AreaHeight() && pos_.Top + sum >= AreaHeight() - yRes_ / 3) {
    NextTextArea();
    if (stopped_) return;
    Page()->FormatFlags |= kPageKeepChainMoved;
    pos_.Flags |= kPosKeepMoved;
  }
}

// Keeps a heading with the start of what follows it. A heading of 400, an empty paragraph of 200
// and two lines of 240 have to fit as one block of 1080, or the heading moves to a new page.
void TQZPageFill::KeepOutlineWithNext(TParagraph* par) {
  if ((document_.FormatOptions & qzfKeepOutlineWithNext) == 0 || KeepsOff() || special_ ||
      par->ParentTable() != nullptr || stopped_)
    return;
  std::int32_t outline = 0;
  if (!par->GetAttrInherited(attr::ParIsOutline, outline) || outline == 0) return;
  const int limit = AreaHeight();
  std::int64_t sum = EstimateHeight(par);
  for (TParagraph* next = par->NextParInDocument(); next != nullptr && sum < limit;
       next = next->NextParInDocument()) {
    // Paragraphs that show nothing are added whole and passed over; the first one with content
    // adds only its beginning and ends the loop.
    if (!next->HasChildren() && next->IsEmptyPar(kInvisibleObjects, true, false)) {
      sum += EstimateHeight(next);
      continue;
    }
    if (next->IsTable()) {
      TParagraph* row = next->FirstChild;
      if (row != nullptr) {
        sum += row->ContentHeight(false);
        // A header row alone under the heading would not show any content, so the row after it is
        // added too.
        if (row->HasState(parstate::HeaderRow) && row->NextSibling != nullptr)
          sum += row->NextSibling->ContentHeight(false);
      }
    } else {
      const int full = EstimateHeight(next);  // measures it when needed
      int tallest = next->EndMarkHeight;
      for (const TQZCharMetric& m : next->CharMetrics) tallest = std::max<int>(tallest, m.Height);
      int first = 0;
      if (!next->Lines.empty()) {
        for (int i = 0; i < kOutlineKeepLines && i < next->LineCount(); ++i)
          first += next->Lines[static_cast<std::size_t>(i)].Height;
      } else {
        // Without lines, two lines of the tallest character are assumed, but no more than the
        // estimate for the whole paragraph.
        first = std::min(full, kOutlineKeepLines * tallest);
      }
      sum += first;
    }
    break;
  }
  FitsOrMove(static_cast<int>(std::min<std::int64_t>(sum, INT_MAX / 4)));
}

// ---------------------------------------------------------------- positioned objects

void TQZPageFill::PlacePositionedObjects(TParagraph* par) {
  for (int i = 0; i < par->CharCount && !stopped_; ++i) {
    if (!par->HasObjectAt(i)) continue;
    auto* obj = dynamic_cast<doc::TQZTextObj*>(par->ObjectAt(i));
    if (obj == nullptr) continue;
    const int mode = obj->GetPositionMode();
    // Mode 0 objects stand in the line and are left to the line layout.
    if (mode == 0) continue;
    TQZVirtPage* page = Page();
    int index = 0;
    if (mode == 2) {
      // Here the offsets count from the page itself, so neither the text area nor pos_ is added.
      TQZVirtPageImage* image = page->AddImage(obj, 0, H(obj->RelX()), V(obj->RelY()), H(obj->GetWidth()),
                                               V(obj->GetHeight()), index);
      page->SetWrapMode(obj, *image);
      continue;
    }
    const int areaLeft = Area().X + pos_.Left;
    const int areaRight = areaLeft + pos_.Width;
    const int width = H(obj->GetWidth());
    const int gap = H(113);  // 0.2 cm
    // The new offset is the layout's own: it does not make the paragraph to be measured again.
    const bool changed = par->HasState(parstate::Changed);
    if ((obj->Mode & kObjModeOutside) != 0) {
      // Takes the wider side, and the right one when both are equal. On a page 11900 wide with
      // text from 1400 to 9900, the right side has 2000 against 1400, so at 1440 units per inch
      // the object starts at 9900 + 113 = 10013.
      const int x = page->WidthPX - areaRight < areaLeft ? areaLeft - width - gap : areaRight + gap;
      // The offset is kept in twips, so the layout position is converted back.
      obj->SetRelX(pw::MulDiv(x, 1440, xRes_));
    } else if ((obj->Mode & kObjModeCentred) != 0) {
      obj->SetRelX(pw::MulDiv(areaLeft + (pos_.Width - width) / 2, 1440, xRes_));
    } else if ((obj->Mode & kObjModeRightAligned) != 0) {
      obj->SetRelX(pw::MulDiv(areaRight - width, 1440, xRes_));
    }
    if (!changed) par->ExcludeState(parstate::Changed);
    // Tested before the paragraph has any line on the page, so its text follows the object to the
    // new page.
    if (obj->Wrap() == 6 && pos_.Top > 0 && pos_.Top + V(obj->RelY()) + V(obj->GetHeight()) > AreaHeight()) {
      NewPage();
      if (stopped_) return;
      page = Page();
    }
    TQZVirtPageImage* image = page->AddPositionedImage(obj, Area().Y + pos_.Top, i, index);
    if ((image->Flags & kImageNoTextBeside) != 0)
      pos_.Top = std::max(pos_.Top, image->Y + image->Height - Area().Y);
  }
}

// ---------------------------------------------------------------- report bands

void TQZPageFill::AddMarker(TParagraph* par, std::int32_t flags) {
  const int height = V(kBandMarkerTwips);
  if (pos_.Top > 0 && pos_.Top + height > AreaHeight()) NewPage();
  if (stopped_) return;
  TQZVirtPage* page = Page();
  TQZVirtPageLineInfo line = LineHere(par);
  line.Flags = flags;
  // A marker runs across the whole page, not just the text area, so the values from LineHere are
  // replaced.
  line.X = 0;
  line.Width = static_cast<std::uint16_t>(Clamp16(page->WidthPX));
  line.Height = static_cast<std::uint16_t>(Clamp16(height));
  const int index = page->AddLine(line);
  pos_.LastLine = index;
  pos_.Top += height;
  // Only the opening marker writes the band's line record. The closing one leaves it alone, so the
  // record keeps pointing at the opening marker.
  if (flags == kLineBandMarker) {
    TQZLineRecord record;
    record.FormatterA = static_cast<std::uint16_t>(Clamp16(index + 1));
    record.Height = static_cast<std::uint16_t>(Clamp16(height));
    record.FormatterB = static_cast<std::uint16_t>(Clamp16(pos_.Page));
    par->Lines.assign(1, record);
  }
}

void TQZPageFill::LayBand(TParagraph* par, TQZFormatPosition& spare) {
  AddMarker(par, kLineBandMarker);
  if (stopped_) return;
  if (par->FirstChild != nullptr) {
    TQZFormatPosition nested = pos_;
    // The children of a band start without the padding around it; a cell keeps its own.
    if (!par->IsCell()) nested.PadLeft = nested.PadRight = nested.PadTop = nested.PadBottom = 0;
    FormatParagraphs(par->FirstChild, nested, spare, level_ + 1);
    const TQZFormatPosition outer = pos_;
    // The children moved on in their own copy, perhaps over several pages. Taking that copy over
    // makes the text go on below them, while the padding and the paragraph of the outer position
    // are put back.
    pos_ = nested;
    pos_.PadLeft = outer.PadLeft;
    pos_.PadRight = outer.PadRight;
    pos_.PadTop = outer.PadTop;
    pos_.PadBottom = outer.PadBottom;
    pos_.Par = outer.Par;
  }
  // Only a group gets a closing marker, set after its children so that it stands below them.
  if (par->ParType == kBandGroup && !stopped_) AddMarker(par, kLineBandClose);
}

}  // namespace qz::fmt
