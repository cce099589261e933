#include "richtext/formatting/page_layout.h"

#include <algorithm>
#include <climits>
#include <clocale>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/core/mul_div.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/label_def.h"
#include "richtext/document/text_obj.h"
#include "richtext/formatting/line_list.h"
#include "richtext/formatting/line_objects.h"
#include "richtext/formatting/page_fill.h"
#include "richtext/formatting/page_records.h"
#include "richtext/formatting/table_layout.h"
#include "richtext/formatting/virt_page.h"
#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/text_style.h"

namespace qz::fmt {

TQZLayoutLimits& LayoutLimits() {
  static TQZLayoutLimits limits;
  return limits;
}

namespace {

// Line flags of the text-object state at a line's start: inside a field, a hyperlink, a
// bookmark, protected text or a table-of-contents field.
std::int32_t LineStateFlags(std::uint16_t state) {
  std::int32_t flags = 0;
  if (state & doc::kQZInMergeField) flags |= kLineInField;
  if (state & doc::kQZInHyperlink) flags |= kLineInHyperlink;
  if (state & doc::kQZInBookmark) flags |= kLineInBookmark;
  if (state & doc::kQZInProtection) flags |= kLineInProtection;
  if (state & doc::kQZInTOCField) flags |= kLineInTOCField;
  return flags;
}

bool ModeCounts(int mode) { return mode != 24 && (mode < 7 || mode > 19); }

// One line of a paragraph as the character walk found it.
struct LineCut {
  int Start = 0, End = 0;  // [Start, End)
  bool Hyphenated = false;
  int HyphenWidth = 0;     // of the hyphen the layout adds at its end
  bool SoftBreak = false;  // ends at a soft line break
};

// Line building over the page filling: the filler hands each paragraph over at the current
// position.
class PageRun : public TQZPageFill, public TQZTableHost {
 public:
  using TQZPageFill::TQZPageFill;

  // The bookmarks this pass met become the block's current reference pages; a bookmark laid
  // out again (a keep rule moved its paragraph) counts where it was placed last.
  void PublishBookmarks() {
    block_.SwapReferenceLists();
    std::unordered_map<pw::AnsiString, std::size_t> last;
    for (std::size_t k = 0; k < bookmarks_.size(); ++k) last[bookmarks_[k].first] = k;
    for (std::size_t k = 0; k < bookmarks_.size(); ++k)
      if (last[bookmarks_[k].first] == k) block_.SetReferencePage(bookmarks_[k].first, bookmarks_[k].second);
  }

  // ---- what the table layout asks of the run
  doc::TQZRTFDataCollection& LayoutDocument() override { return document_; }
  doc::TQZRTFDataBlock& LayoutBlock() override { return block_; }
  TQZVirtPage* LayoutPage(int index) override {
    if (special_) return dynamic_cast<TQZVirtPage*>(&block_.OwnPage());
    return GetVirtPage(block_, index);
  }
  int PageCount() override { return special_ ? 1 : block_.Pages().Count(); }
  int XRes() const override { return xRes_; }
  int YRes() const override { return yRes_; }
  int ScreenPixel() const override { return screenPixel_; }
  void FormatCellContents(TParagraph* cell, TQZFormatPosition& pos, int level) override {
    // With nested numbering a cell counts its lists on its own.
    const bool ownNumbering = (document_.FormatOptionsEx & qzfNestedNumberingInTableCells) != 0;
    const TQZNumberingState outer = numbering_;
    if (ownNumbering) numbering_.Clear();
    // A cell that only holds other paragraphs takes no line of its own.
    if (cell->CharCount == 0 && cell->FirstChild != nullptr) {
      cell->Lines.clear();
      FormatParagraphs(cell->FirstChild, pos, spare_, level);
    } else {
      pos.SinglePar = 1;
      FormatParagraphs(cell, pos, spare_, level);
    }
    if (ownNumbering) numbering_ = outer;
  }
  void BreakToNewPage(TQZFormatPosition& pos) override {
    std::swap(pos_, pos);
    NewPage();
    std::swap(pos_, pos);
  }
  void DropPagesAfter(int last) override {
    if (special_) return;
    auto& records = block_.Pages().Records();
    if (last >= 0 && static_cast<int>(records.size()) > last + 1)
      records.resize(static_cast<std::size_t>(last + 1));
  }

 private:
  // ---- the table part
  void LayoutTable(TParagraph* table, TQZFormatPosition& spare, int level) override {
    bool rows = false;
    for (TParagraph* child = table->FirstChild; child != nullptr && !rows; child = child->NextSibling)
      rows = child->IsRow();
    if (!table->IsTable() || !rows) {
      TQZPageFill::LayoutTable(table, spare, level);
      return;
    }
    tables_.LayoutTable(table, pos_, level);
  }
  void CloseTablePage(int) override { tables_.BeforePageBreak(pos_); }
  void OpenTablePage() override { tables_.AfterPageBreak(pos_); }

  void LayParagraphLines(TParagraph* par) override {
    Indents(par);
    Number(par);
    BuildLines(par);
  }

  void Indents(TParagraph* par) {
    indentLeft_ = H(Attr(par, attr::IndentLeft, 0));
    indentFirst_ = H(Attr(par, attr::IndentFirst, 0));
    hasIndentFirst_ = Attr(par, attr::IndentFirst, INT_MIN) != INT_MIN;
    indentRight_ = H(Attr(par, attr::IndentRight, 0));
    spaceBefore_ = V(Attr(par, attr::SpaceBefore, 0));
    spaceAfter_ = V(Attr(par, attr::SpaceAfter, 0));
    std::int32_t value = 0;
    lineHeight_ = 0;
    spacing_ = 0;
    if (par->GetAttr(attr::LineHeight, value) && value == 0 && par->GetAttr(attr::SpaceBetween, value) &&
        value != 0) {
      par->SetAttrOrDel(attr::LineHeight, 0);
    }
    if (par->GetAttr(attr::LineHeight, value)) lineHeight_ = value;
    else if (par->GetAttr(attr::SpaceBetween, value)) spacing_ = V(value);
    else if (TQZTextStyle* base = par->GetBaseStyle()) {
      if (base->GetAttrInherited(attr::LineHeight, value)) lineHeight_ = value;
      else if (base->GetAttrInherited(attr::SpaceBetween, value)) spacing_ = V(value);
    }
  }

  // Numbers the paragraph and reserves the hanging indent of its number.
  void Number(TParagraph* par) {
    std::int32_t level = 0;
    bool noNumber = false;
    TQZRTFStyleElement* element = nullptr;
    TQZTextStyle* style = par->GetNumberStyle(level, noNumber, element);
    std::int32_t mode = 0;
    if (style != nullptr && !noNumber) style->GetAttrInherited(attr::NumberMode, mode);
    if (style == nullptr || noNumber || mode == 0) {
      if (partial_) return;
      par->NumberValue = 0;
      // Outside outlines an unnumbered paragraph may end the list: the next one starts at 1.
      if ((numbering_.Level == 0 || numbering_.Level == 10) &&
          (document_.FormatOptionsEx & qzfAutoRestartSimpleNumbering) != 0) {
        numbering_.Simple = 0;
        numbering_.LastSimpleStyle = nullptr;
      }
      return;
    }
    if (!hasIndentFirst_) {
      std::int32_t indent = 360;
      style->GetAttrInherited(attr::NumberINDENT, indent);
      indentFirst_ = -H(indent);
      if (indentLeft_ + indentFirst_ < 0) indentLeft_ = -indentFirst_;
    }
    if (partial_) return;  // a partial run keeps the stored numbers
    std::int32_t start = 0;
    const bool hasStart = par->GetAttr(attr::NumberStart, start);
    if (level >= 1 && level <= 9) {
      if (level == numbering_.Level && style != numbering_.OutlineStyle) numbering_.Counters[level] = 0;
      if (level < numbering_.Level)
        for (int k = level + 1; k < kOutlineLevels; ++k) numbering_.Counters[k] = 0;
      int& counter = numbering_.Counters[level];
      std::int32_t startAt = 0;
      if (hasStart) counter = start;
      else if (counter == 0 && style->GetAttrInherited(attr::Number_STARTAT, startAt) && startAt >= 1)
        counter = startAt;
      else if (counter == 0 && par->NumberValue >= 1) counter = par->NumberValue;
      else ++counter;
      par->NumberValue = counter;
      numbering_.Level = level;
      numbering_.OutlineStyle = style;
      numbering_.LastStyle = style;
      numbering_.LastMode = mode;
      return;
    }
    // An outline paragraph between two items interrupts the list, unless simple numbering
    // takes priority: then only another list style does.
    TQZTextStyle* before = (document_.FormatOptionsEx & qzfSimpleNumberingPriorityOverOutlines) != 0
                               ? numbering_.LastSimpleStyle
                               : numbering_.LastStyle;
    if ((numbering_.LastStyle == style && numbering_.LastMode != mode) || (before != nullptr && before != style)) {
      if (ModeCounts(numbering_.LastMode) && ModeCounts(mode)) numbering_.Simple = 0;
    }
    if (!ModeCounts(mode)) {
      par->NumberValue = 1;
    } else {
      numbering_.Simple = hasStart ? start : numbering_.Simple + 1;
      par->NumberValue = numbering_.Simple;
    }
    numbering_.LastStyle = style;
    numbering_.LastSimpleStyle = style;
    numbering_.LastMode = mode;
  }

  // ---- the character walk

  int Advance(TParagraph* par, int i) const {
    return i < static_cast<int>(par->CharMetrics.size()) ? par->CharMetrics[static_cast<std::size_t>(i)].Width : 0;
  }
  void SetAdvance(TParagraph* par, int i, int width) {
    if (i < static_cast<int>(par->CharMetrics.size()))
      par->CharMetrics[static_cast<std::size_t>(i)].Width = static_cast<std::uint16_t>(Clamp16(width));
  }
  static bool IsSign(char16_t c) { return c == u'+' || c == u'-'; }

  // The paragraph's left padding in pixels: inside a cell the cell's, at least one screen
  // pixel unless the document allows none.
  int LeftPadding(const TParagraph* par) const {
    if (pos_.CellPar == nullptr) return par->PaddingLeft;
    const int padding = pos_.CellPar->PaddingLeft;
    return padding == 0 && (document_.FormatOptions & qzNoMinimumCellPadding) == 0 ? screenPixel_ : padding;
  }

  // The width of the tab at i whose left edge is x (pixels from the paragraph's edge); sets
  // pendingRightTab_ for right, center and decimal stops.
  int TabWidth(TParagraph* par, int i, int x, int limit) {
    // The paragraph's own stops are measured from inside its left padding, the default grid
    // from its edge.
    const int padding = LeftPadding(par);
    const int twipX = pw::MulDiv(x, 1440, xRes_);
    const int twipLimit = pw::MulDiv(limit, 1440, xRes_);
    const int ownX = pw::MulDiv(x - padding, 1440, xRes_);
    const int ownLimit = pw::MulDiv(limit - padding, 1440, xRes_);
    int kind = tkLeft, stop = 0;
    const int own = par->NextTabStop(ownX, ownLimit, 0, kind, stop);
    // A hanging indent: the tab reaches the left indent, unless an explicit stop comes first
    // or the next explicit stop beyond the indent is not a left stop.
    if (indentFirst_ < 0 && (i == 0 || x < indentLeft_) && x < indentLeft_ &&
        (document_.FormatOptions & qzfDontTabToIndentFirst) == 0) {
      if (own < 0 || (H(stop) + padding >= indentLeft_ && kind == tkLeft)) return indentLeft_ - x;
    }
    int stopPx = 0;
    if (own >= 0) {
      // A right stop found at or past the limit stands at the limit itself.
      stopPx = kind == tkRight && stop >= ownLimit ? limit : H(stop) + padding;
    } else {
      // The default stops of the paragraph's section (which, unless it sets its own, are the
      // document's).
      const qz::TQZRTFSectionProps* section = document_.GetSectionProps(document_.CurrentSectionID());
      const int interval = std::max(1, section != nullptr ? section->DefaultTabstop() : 720);
      // Below 0: no stop; a grid stop past the limit answers with the limit or beyond.
      if (par->NextTabStop(twipX, twipLimit, interval, kind, stop) < 0 || stop >= twipLimit) return 0;
      stopPx = H(stop);
    }
    if (stopPx >= limit) stopPx = limit - 1;
    if (kind == tkLeft) return std::max(0, stopPx - x);
    // Right, center, decimal: the text after the tab ends at the stop.
    int text = 0;
    for (int k = i + 1; k < par->CharCount; ++k) {
      const char16_t c = par->Text[static_cast<std::size_t>(k)];
      if (c == 9 || c == 10) break;
      if (kind == tkDecimal && (c == u'.' || c == u',')) break;
      text += Advance(par, k);
    }
    if (kind == tkCenter) text /= 2;
    pendingRightTab_ = true;
    return std::max(0, stopPx - text - x);
  }

  void BuildLines(TParagraph* par) {
    par->Lines.clear();
    const int n = par->CharCount;
    if (static_cast<int>(par->CharMetrics.size()) < n) par->CharMetrics.resize(static_cast<std::size_t>(n));
    const std::int32_t align = Attr(par, attr::Alignment, 0);
    const bool hyphenation = (document_.FormatOptions & qzUseHyphenation) != 0 &&
                             !par->HasState(kParNoHyphenation);
    const bool noWrap = (document_.FormatOptionsEx & qzAllow_QZAT_NoWrap) != 0 && Attr(par, attr::NoWrap, 0) != 0;
    // A fixed line length in characters, as the quick re-wrap keeps it too.
    std::int32_t charsPerLine = 0;
    if (!par->GetAttr(attr::paresK, charsPerLine)) charsPerLine = document_.DefaultParesK;
    bool first = true;
    int s = 0;
    int lineNo = 0;
    do {
      pendingRightTab_ = false;
      int x0 = indentLeft_ + (first ? indentFirst_ : 0);
      int limit = pos_.Width - indentRight_;
      WrapLine(par, x0, limit);
      if (stopped_) return;
      int w = 0;
      int cut = -1;
      int lastBreak = -1;
      bool breakHyphen = false;
      bool breakSpace = false;
      int widthAtBreak = 0;
      int softHyphen = 0;
      LineCut line;
      line.Start = s;
      lineState_ = pos_.ObjState;
      const TQZLineRoom room = LineRoom(limit - x0);
      int i = s;
      for (; i < n; ++i) {
        const char16_t c = par->Text[static_cast<std::size_t>(i)];
        if (c == 10) {
          cut = i + 1;
          line.SoftBreak = true;
          break;
        }
        if (LineObjectAt(par, i) != nullptr) {
          std::uint16_t scratch = 0;  // the state moves on once the line's end is known
          SizeLineObject(document_.GetActiveEngine(), par, i, pos_.Page, room, scratch);
        }
        int adv = Advance(par, i);
        if (c == 9) {
          adv = TabWidth(par, i, x0 + w, limit);
          SetAdvance(par, i, adv);
        }
        const bool full = charsPerLine > 0 && i - s >= charsPerLine && !par->IsBlankAt(i) && c != u'-';
        const bool fits = !full && (c == 32 || (adv == 0 && i > s) || x0 + w + adv <= limit ||
                                    (i == n - 1 && pendingRightTab_) || i == s || noWrap);
        if (!fits) {
          if (lastBreak > s) {
            cut = lastBreak;
            line.Hyphenated = breakHyphen;
            line.HyphenWidth = breakHyphen ? softHyphen : 0;
            if (breakSpace && hyphenation) HyphenateWord(par, cut, line, x0 + widthAtBreak, limit);
          } else {
            cut = i;
          }
          break;
        }
        w += adv;
        // Break candidates after this character.
        if (c == 32) {
          lastBreak = i + 1;
          breakHyphen = false;
        } else if (IsSign(c) && i + 1 < n && !IsSign(par->Text[static_cast<std::size_t>(i + 1)]) &&
                   i > s) {
          lastBreak = i + 1;
          breakHyphen = false;
        } else if (hyphenation && i + 1 < n && par->HasCharAttrs() &&
                   (par->CharAttr[static_cast<std::size_t>(i + 1)] & kSoftHyphenBefore) != 0) {
          lastBreak = i + 1;
          breakHyphen = true;
          softHyphen = SoftHyphenWidth(par, i);
        } else if (c == 9 && align != 1 && align != 2 &&
                   (i == n - 1 || par->Text[static_cast<std::size_t>(i + 1)] == 9 ||
                    par->Text[static_cast<std::size_t>(i + 1)] == 10)) {
          lastBreak = i + 1;
          breakHyphen = false;
        }
        if (lastBreak == i + 1) {
          widthAtBreak = w;
          breakSpace = c == 32;
        }
      }
      if (cut < 0) cut = n;
      line.End = cut;
      PlaceLine(par, line, lineNo, first, x0, limit, align, cut >= n);
      if (stopped_) return;
      for (int k = line.Start; k < line.End; ++k)
        if (doc::TQZTextObj* obj = LineObjectAt(par, k)) {
          obj->UpdateStateFlags(pos_.ObjState, true, true);
          if (obj->ObjType == qzobjBookmark && (obj->Mode & kQZObjModeOpening) != 0 && !obj->Name.empty())
            bookmarks_.emplace_back(obj->GetSafeName(), pos_.Page - pos_.NumberingStart);
        }
      first = false;
      ++lineNo;
      s = cut;
    } while (s < n);
  }

  // Heights of the line's characters; an empty line takes the end mark's.
  void LineHeight(TParagraph* par, const LineCut& line, int& height, int& ascent) const {
    height = 0;
    ascent = 0;
    for (int k = line.Start; k < line.End; ++k) {
      const TQZCharMetric& m = par->CharMetrics[static_cast<std::size_t>(k)];
      height = std::max<int>(height, m.Height);
      ascent = std::max<int>(ascent, m.Ascent);
    }
    if (line.End == line.Start || height == 0) {
      height = std::max<int>(height, par->EndMarkHeight);
      ascent = std::max<int>(ascent, par->EndMarkAscent);
    }
  }

  void Align(TParagraph* par, const LineCut& line, int x0, int limit, int align, bool last) {
    if (line.End <= line.Start) return;
    // Every character first keeps its own advance.
    par->CharMetrics[static_cast<std::size_t>(line.Start)].XStep = static_cast<std::uint16_t>(Clamp16(x0));
    for (int k = line.Start + 1; k < line.End; ++k)
      par->CharMetrics[static_cast<std::size_t>(k)].XStep = static_cast<std::uint16_t>(Advance(par, k - 1));
    if ((document_.FormatOptions & qzfXMLOutlineMode) != 0) return;
    if (align == 3 && (document_.FormatOptionsEx & qzfDisableJustifiedText) != 0) align = 0;
    int end = line.End;
    while (end > line.Start) {
      const char16_t c = par->Text[static_cast<std::size_t>(end - 1)];
      if (c != 32 && c != 9 && c != 10) break;
      --end;
    }
    int from = line.Start;  // only the text after the line's last tab moves
    for (int k = line.Start; k < end; ++k)
      if (par->Text[static_cast<std::size_t>(k)] == 9) from = k + 1;
    int before = x0;
    for (int k = line.Start; k < from; ++k) before += Advance(par, k);
    int text = 0, spaces = 0;
    for (int k = from; k < end; ++k) {
      if (par->Text[static_cast<std::size_t>(k)] == 32) ++spaces;
      else text += Advance(par, k);
    }
    if (align == 3) {
      const bool soft = line.SoftBreak || (line.End < par->CharCount && par->Text[static_cast<std::size_t>(line.End)] == 10);
      if (soft && (document_.FormatOptions & qzJustifySoftLinebreaks) == 0) return;
      if (last && !soft && (document_.FormatOptions & qzJustifyHardLinebreaks) == 0) return;
      int free = limit - before - text - (line.Hyphenated ? line.HyphenWidth : 0);
      if (spaces == 0 || free < 0) return;
      const int each = free / spaces;
      int extra = free % spaces;
      for (int k = from; k < end; ++k) {
        if (par->Text[static_cast<std::size_t>(k)] != 32 || k + 1 >= line.End) continue;
        const int width = each + (extra > 0 ? 1 : 0);
        if (extra > 0) --extra;
        par->CharMetrics[static_cast<std::size_t>(k + 1)].XStep = static_cast<std::uint16_t>(Clamp16(width));
      }
      return;
    }
    if (DecimalTabInCell(par, line, before, limit)) return;
    if ((align != 1 && align != 2) || usedRightTab_) return;
    if (align == 1 && par->CharCount == 1 && line.Start == 0 && line.End == 1) {
      // A lone character stands midway between the indents; the first line's own indent
      // does not move it.
      const int free = (limit - indentLeft_ - Advance(par, 0)) / 2;
      if (free > 0) par->CharMetrics[0].XStep = static_cast<std::uint16_t>(Clamp16(indentLeft_ + free));
      return;
    }
    int used = 0;
    for (int k = from; k < end; ++k) used += Advance(par, k);
    int free = limit - before - used;
    if (align == 1) free /= 2;
    if (free <= 0 || from >= line.End) return;
    TQZCharMetric& m = par->CharMetrics[static_cast<std::size_t>(from)];
    m.XStep = static_cast<std::uint16_t>(Clamp16(m.XStep + free));
  }

  // A cell paragraph with one decimal stop and no tab of its own in front stands on that stop
  // as if a tab led it: the text up to its decimal character ends at the stop, which lies at
  // least 4 screen pixels inside the right limit. False when the paragraph is none such.
  bool DecimalTabInCell(TParagraph* par, const LineCut& line, int before, int limit) {
    if ((document_.FormatOptionsEx & qzfNoAutoDecTabInTable) != 0 || pos_.CellPar == nullptr) return false;
    if (par->TabCount() != 1 || par->CharCount == 0 || par->Text[0] == 9 || line.End <= line.Start) return false;
    int stop = 0, colour = 0, fill = 0, kind = tkLeft;
    par->GetTab(0, stop, colour, fill, kind);
    if (kind != tkDecimal) return false;
    const qz::TQZRTFSectionProps* section = document_.GetSectionProps(document_.CurrentSectionID());
    const TTextHeader* header = section != nullptr ? section->Header() : nullptr;
    const char own = header != nullptr ? header->DecimalTabChar : '\0';
    const char* locale = std::localeconv()->decimal_point;
    const char16_t separator = static_cast<unsigned char>(own > ' ' ? own : locale != nullptr ? locale[0] : '.');
    int text = 0;
    for (int k = line.Start; k < line.End; ++k) {
      const char16_t c = par->Text[static_cast<std::size_t>(k)];
      if (c == separator || c == u'.' || c == u',') break;
      text += Advance(par, k);
    }
    const int stopPx = std::min(H(stop), limit - 4 * screenPixel_);
    const int shift = stopPx - before - text;
    if (shift > 0) {
      TQZCharMetric& m = par->CharMetrics[static_cast<std::size_t>(line.Start)];
      m.XStep = static_cast<std::uint16_t>(Clamp16(m.XStep + shift));
    }
    return true;
  }

  static bool HasPrintable(const TParagraph* par) {
    for (int k = 0; k < par->CharCount; ++k)
      if (par->Text[static_cast<std::size_t>(k)] > 32) return true;
    return false;
  }

  // The line's height and ascent with the paragraph's line spacing.
  void SpacedLineHeight(TParagraph* par, const LineCut& line, int& height, int& ascent) const {
    LineHeight(par, line, height, ascent);
    const int natural = height;
    if (lineHeight_ >= 1) {
      height = height * lineHeight_ / 100;
    } else if (spacing_ < 0) {
      ascent -= (height + spacing_) / 2;  // the text is centred in the exact height
      height = -spacing_;
    } else if (spacing_ > 0) {
      height = std::max(height, spacing_);
    }
    if (height < ascent) ascent = height;
    // Extra height is shared above and below the text.
    if (spacing_ >= 0 && height > natural) ascent += (height - natural) / 2;
    ascent = std::max(0, ascent);
  }

  // A soft hyphen after the character at `i` is half that character's font size wide.
  int SoftHyphenWidth(TParagraph* par, int i) const {
    TQZAttrRecord record;
    if (TQZRTFProps* props = par->Props()) props->AttrCache().GetCharAttr(par->AttrWordAt(i) & kQZAttrIndexMask, record);
    std::int32_t size = 1100;
    if (record.Has(attr::CharFontSize))
      size = record.Get(attr::CharFontSize);
    else if (document_.DefaultCharAttr.Has(attr::CharFontSize))
      size = document_.DefaultCharAttr.Get(attr::CharFontSize);
    return pw::MulDiv(size, xRes_, 14400);
  }

  // The room objects of a line are sized in.
  TQZLineRoom LineRoom(int lineWidth) {
    TQZLineRoom room;
    room.LineWidth = std::max(1, lineWidth);
    room.AreaHeight = AreaHeight();
    if (const TQZVirtPage* page = Page()) {
      room.PageWidth = pw::MulDiv(page->PageWidthTW, page->XRes > 0 ? page->XRes : xRes_, 1440);
      room.PageHeight = pw::MulDiv(page->PageHeightTW, page->YRes > 0 ? page->YRes : yRes_, 1440);
    }
    room.ScreenPixel = screenPixel_;
    room.XResolution = xRes_;
    room.YResolution = yRes_;
    room.SpecialText = special_;
    room.FullPageWidth = (document_.FormatOptionsEx2 & qzAllowFullWidthImagesInHeaderFooter) != 0;
    return room;
  }

  // A line cut after a space: the document's hyphenation handler may split the word that follows
  // it; the last proposal whose text and hyphen still end before the limit is taken. `x` is where
  // the word starts.
  void HyphenateWord(TParagraph* par, int& cut, LineCut& line, int x, int limit) {
    if (!document_.OnHyphenate) return;
    const int n = par->CharCount;
    int end = cut;
    while (end < n && par->Text[static_cast<std::size_t>(end)] > 32) ++end;
    const int length = end - cut;
    if (length < 2) return;
    int proposals[doc::kQZMaxHyphenProposals] = {};
    int count = 0;
    document_.OnHyphenate(&block_, par, cut, length, proposals, count);
    count = std::clamp(count, 0, doc::kQZMaxHyphenProposals);
    for (int k = count - 1; k >= 0; --k) {
      const int split = proposals[k];
      if (split <= 0 || split >= length) continue;
      int width = x;
      for (int j = cut; j < cut + split; ++j) width += Advance(par, j);
      if (width + hyphenWidth_ < limit) {
        cut += split;
        line.Hyphenated = true;
        line.HyphenWidth = hyphenWidth_;
        par->IncludeState(kParHyphenated);
        return;
      }
    }
  }

  void PlaceLine(TParagraph* par, const LineCut& line, int lineNo, bool first, int x0, int limit,
                 int align, bool last) {
    if (BreakBeforeLine(par, lineNo) && stopped_) return;
    usedRightTab_ = pendingRightTab_;
    int height = 0, ascent = 0;
    SpacedLineHeight(par, line, height, ascent);
    int spaceAbove = first ? spaceBefore_ : 0;
    const int spaceBelow = last ? spaceAfter_ : 0;
    if (spaceAbove > 0 && pos_.Top == 0 && DropsSpaceBeforeAtTop()) spaceAbove = 0;
    // A line that does not fit moves on, also from the top of an area: a page too small for
    // it ends in the page-too-small failure rather than in lines cut off unseen. Pictures too
    // tall for an empty area are shrunk into it instead.
    while (pos_.Top + spaceAbove + height > AreaHeight()) {
      if (++steps_ > LayoutLimits().StepLimit) throw EQZReformatError(kProblemInText);
      const int room = lineHeight_ >= 1 ? (AreaHeight() - spaceAbove) * 100 / std::max(100, lineHeight_)
                                        : AreaHeight() - spaceAbove;
      if (pos_.Top == 0 && HasLinePictures(par, line.Start, line.End)) {
        if (ShrinkLinePictures(par, line.Start, line.End, limit - x0, room)) {
          document_.DoTrace(11, "Image was shrinked on page " + std::to_string(pos_.Page + 1));
          SpacedLineHeight(par, line, height, ascent);
          if (spaceAbove + height <= AreaHeight()) break;
        }
        document_.DoTrace(12, "Internal Reformat Error #1");
        throw EQZReformatError(kInternalReformatError);
      }
      NextTextArea();
      if (stopped_) return;
      if (DropsSpaceBeforeAtTop()) spaceAbove = 0;
      limit = pos_.Width - indentRight_;
    }
    Align(par, line, x0, limit, align, last);
    // An empty line of no height in a paragraph without printable characters takes no room.
    if (line.End == line.Start && height <= 1 && (document_.FormatOptions & qzfHideEmptyParElements) == 0 &&
        !HasPrintable(par)) {
      TQZLineRecord parLine;
      parLine.Start = line.Start;
      parLine.AvailWidth = limit - x0;
      parLine.FormatterB = static_cast<std::uint16_t>(Clamp16(pos_.Page));
      par->Lines.push_back(parLine);
      return;
    }
    TQZVirtPage* page = Page();
    TQZVirtPageLineInfo record = LineHere(par);
    const int recordHeight = std::max(0, spaceAbove + height + spaceBelow);
    record.Height = static_cast<std::uint16_t>(Clamp16(recordHeight));
    // The indent is in the first character's x step already, where the caret and the hit test
    // find it too; a text offset as well would paint the line twice as far in.
    record.Reserved = 0;
    record.LineNumber = static_cast<std::uint16_t>(lineNo);
    record.Extra[0] = static_cast<std::uint16_t>(Clamp16(std::min(spaceAbove + ascent, recordHeight * 4 / 5)));
    record.Extra[1] = 0;
    int flags = 0;
    if (first && height == 0) flags |= kLineZeroHeightFirst;
    flags |= LineStateFlags(lineState_);
    if (first || pos_.LastLine < 0 || page->LineCount() == 0) flags |= kLineFirstOnPage;
    if (line.Hyphenated) flags |= kLineHyphenated;
    record.Flags = flags;
    const int index = page->AddLine(record);
    PlaceLinePictures(*page, par, line.Start, line.End, record.X, record.Y, record.Extra[0], spaceAbove + ascent);
    pos_.LastLine = index;
    pos_.Top += recordHeight;
    TQZLineRecord parLine;
    parLine.Start = line.Start;
    parLine.Length = std::max(line.End - line.Start, line.SoftBreak ? 1 : 0);
    parLine.AvailWidth = limit - x0;
    parLine.FormatterA = static_cast<std::uint16_t>(Clamp16(index + 1));
    parLine.Height = static_cast<std::uint16_t>(Clamp16(recordHeight));
    parLine.Descent = static_cast<std::int16_t>(std::clamp(height - ascent, 0, 32767));
    parLine.FormatterB = static_cast<std::uint16_t>(Clamp16(pos_.Page));
    par->Lines.push_back(parLine);
    if (special_) {
      firstHeight_ = std::max(firstHeight_, record.Bottom() - Area().Y);
      if (line.End > line.Start) secondHeight_ = std::max(secondHeight_, record.Bottom() - Area().Y);
    }
  }

  // Per paragraph.
  int indentLeft_ = 0, indentFirst_ = 0, indentRight_ = 0;
  bool hasIndentFirst_ = false;
  int spaceBefore_ = 0, spaceAfter_ = 0;
  int lineHeight_ = 0, spacing_ = 0;
  bool pendingRightTab_ = false;
  bool usedRightTab_ = false;
  std::uint16_t lineState_ = 0;  // the text-object state where the line starts
  std::vector<std::pair<pw::AnsiString, int>> bookmarks_;  // names with their page numbers
  TQZFormatPosition spare_;
  TQZTableLayout tables_{*this};
};

bool IsBody(const doc::TQZRTFDataBlock& block) { return block.Kind == doc::qzIsBody; }

// Whether a header or footer depends on which page is the last.
bool HasLastPageSpecialText(doc::TQZRTFDataCollection& document) {
  for (int i = 0; i < document.BlockCount(); ++i) {
    const doc::TQZRTFDataBlock* block = document.Block(i);
    if (block->Kind != doc::qzIsHeader && block->Kind != doc::qzIsFooter) continue;
    if (block->Range == doc::qzraOnLastPage || block->Range == doc::qzraNotOnFirstAndLastPages ||
        block->Range == doc::qzraNotOnLastPage)
      return true;
  }
  return false;
}

void CenterVertically(doc::TQZRTFDataBlock& block) {
  for (int p = 0; p < block.Pages().Count(); ++p) {
    auto* page = dynamic_cast<TQZVirtPage*>(block.Pages().GetItem(p));
    if (page == nullptr || page->LineCount() == 0 || page->AreaCount() == 0) continue;
    int top = INT_MAX, bottom = 0;
    TQZVirtPageLineInfo line;
    for (int i = 0; i < page->LineCount(); ++i) {
      page->GetLineInfo(i, line);
      top = std::min(top, line.Y);
      bottom = std::max(bottom, line.Bottom());
    }
    const int textHeight = page->Area(0).AvailHeight;
    const int shift = (textHeight - (bottom - top)) / 2 - (top - page->Area(0).Y);
    if (shift == 0) continue;
    std::vector<TQZVirtPageLineInfo> lines;
    for (int i = 0; i < page->LineCount(); ++i) {
      page->GetLineInfo(i, line);
      line.Y += shift;
      lines.push_back(line);
    }
    page->SetLineCount(0);
    for (const TQZVirtPageLineInfo& l : lines) page->AddLine(l);
  }
}

}  // namespace

void ReformatPages(doc::TQZRTFDataBlock& block, int startPage, int endPage) {
  doc::TQZRTFDataCollection* document = block.GetDocument();
  if (document == nullptr || document->ReformatLock >= 1) return;
  if ((document->FormatOptionsEx2 & doc::qzfNewKeepNSupport) != 0) {
    endPage = -1;
    startPage = 0;
  }
  const bool special = !IsBody(block);
  document->ReformatFailed = false;
  TQZReformatRun state;
  bool repeat = false;
  do {
    repeat = false;
    auto& records = block.Pages().Records();
    bool partial = !special && endPage >= 0 && !records.empty();
    TParagraph* first = block.FirstPar;
    std::vector<std::unique_ptr<qz::TQZVirtPage>> old;
    bool hasOld = false;
    if (partial) {
      const int count = static_cast<int>(records.size());
      if (startPage >= count) startPage = count - 1;
      if (endPage == count) endPage = INT_MAX;
      bool found = false;
      if (startPage > 1) {
        for (int p = startPage; p >= 0; --p) {
          auto* page = dynamic_cast<TQZVirtPage*>(records[static_cast<std::size_t>(p)].get());
          if (page != nullptr && page->FirstPar != nullptr && page->FirstPar->ParentRow() == nullptr &&
              page->FirstPar->DataBlock() == &block) {
            first = page->FirstPar;
            startPage = p;
            found = true;
            break;
          }
        }
      }
      if (!found || startPage <= 1) {
        startPage = 0;
        first = block.FirstPar;
      }
      old = std::move(records);
      records.clear();
      hasOld = true;
      for (int p = 0; p < startPage; ++p) records.push_back(std::make_unique<TQZVirtPage>(&block));
    } else {
      startPage = 0;
    }
    for (int pass = 1; pass <= 2; ++pass) {
      state.Pass = pass;
      state.Numbering.Clear();
      if (!hasOld) {
        block.RememberedPageCount = block.Pages().Count();
        block.Pages().Clear();
      }
      block.ReformatValues[0] = block.ReformatValues[1] = 0;
      if (special) {
        auto* own = dynamic_cast<TQZVirtPage*>(&block.OwnPage());
        if (own != nullptr) {
          own->SetLineCount(0);
          own->ClearImages();
        }
      }
      if (document->GetActiveEngine() != nullptr) {
        document->DoTrace(3, "");
        PageRun run(block, *document, special, startPage, endPage, hasOld, state);
        if (hasOld && startPage > 0 && startPage < static_cast<int>(old.size()))
          if (auto* from = dynamic_cast<TQZVirtPage*>(old[static_cast<std::size_t>(startPage)].get()))
            run.ResumeFrom(*from);
        try {
          run.Run(first);
        } catch (...) {
          run.PublishBookmarks();
          block.FormatPar = nullptr;
          if (hasOld) {
            // Pages made before the failure stay; the old list keeps the rest.
            auto& fresh = block.Pages().Records();
            for (std::size_t p = static_cast<std::size_t>(startPage); p < fresh.size() && p < old.size(); ++p)
              old[p] = std::move(fresh[p]);
            fresh = std::move(old);
          }
          throw;
        }
        run.PublishBookmarks();
        if (special) {
          block.ReformatValues[0] = std::max(0, run.FirstHeight());
          block.ReformatValues[1] = std::max(0, run.SecondHeight());
          document->DoTrace(4, "Reformat Special :Height=" + std::to_string(block.ReformatValues[0]));
        } else {
          document->DoTrace(4, "Reformat Body");
        }
        if ((document->FormatOptions & qzfCenterOnPageVert) != 0 && !special) CenterVertically(block);
      }
      block.FormatPar = nullptr;
      if (hasOld) {
        const int fresh = block.Pages().Count();
        const int before = static_cast<int>(old.size());
        if (fresh > before || fresh == before - 1) {
          old.clear();
          hasOld = false;
          first = block.FirstPar;
          partial = false;
          startPage = 0;
          continue;
        }
      }
      if (!hasOld && !special && pass == 1 && state.SecondPassRequested &&
          (document->FormatOptionsEx2 & doc::qzfNewKeepNSupport) != 0) {
        // The keep-with-next chains of the second pass stand on the heights of the first.
        state.KeepHeights.clear();
        for (TParagraph* par = block.FirstPar; par != nullptr; par = par->NextSibling)
          state.KeepHeights[par] = par->ContentHeight(false);
        continue;
      }
      // A header or footer of the last page may now sit on another page, with another height.
      if (!hasOld && !special && pass == 1 && block.Pages().Count() != block.RememberedPageCount &&
          HasLastPageSpecialText(*document))
        continue;
      break;
    }
    if (hasOld) {
      auto& fresh = block.Pages().Records();
      for (int p = startPage; p < endPage && p < static_cast<int>(fresh.size()) &&
                              p < static_cast<int>(old.size());
           ++p) {
        old[static_cast<std::size_t>(p)] = std::move(fresh[static_cast<std::size_t>(p)]);
        if (old[static_cast<std::size_t>(p)]->PageIndex != p) repeat = true;
      }
      fresh = std::move(old);
    }
    startPage = -1;
    endPage = -1;
  } while (repeat);
}

void Reformat(doc::TQZRTFDataBlock& block, int startPage, int endPage) {
  doc::TQZRTFDataCollection* document = block.GetDocument();
  if (document != nullptr && IsBody(block)) {
    for (int i = 0; i < document->BlockCount(); ++i) {
      auto* other = dynamic_cast<doc::TQZRTFDataBlock*>(document->GetItem(i));
      if (other == nullptr || other == &block) continue;
      if (other->Kind != doc::qzIsHeader && other->Kind != doc::qzIsFooter) continue;
      if (auto* page = dynamic_cast<TQZVirtPage*>(&other->OwnPage())) page->SetSpecialTextCount(0);
    }
  }
  if (document != nullptr && IsBody(block) && (document->AsWebpage & qzFormatAsWebpage) != 0) {
    ReformatLineList(block);
    return;
  }
  ReformatPages(block, startPage, endPage);
}

int FormatSpecialText(doc::TQZRTFDataBlock& block, int xRes, int yRes, bool secondHeight,
                      std::int32_t pageWidth, std::int32_t pageHeight, std::int32_t left,
                      std::int32_t top, std::int32_t right, std::int32_t bottom) {
  if (dynamic_cast<TQZVirtPage*>(&block.OwnPage()) == nullptr)
    block.SetOwnPage(std::make_unique<TQZVirtPage>(&block));
  auto& page = static_cast<TQZVirtPage&>(block.OwnPage());
  page.ClearImages();
  page.Setup(-1, xRes, yRes, pageWidth, pageHeight, left + block.ExtraLeft, top,
             right + block.ExtraRight, bottom);
  Reformat(block, -1, -1);
  return secondHeight ? block.ReformatValues[1] : block.ReformatValues[0];
}

void InstallBlockLayout() {
  InstallPageRecords();
  doc::SetBlockReformat(&Reformat);
  SetSpecialTextMeasure(&FormatSpecialText);
}

}  // namespace qz::fmt
