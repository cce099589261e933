// Line records, measurements and character positions of a paragraph, and the quick re-wrap
// that rebuilds the lines from the measurements without measuring again. Every query answers
// for any line or position, inside the lines or not; while bit MustWrap is set the line
// records are stale and the line queries answer 0.
#include <algorithm>
#include <cstdlib>

#include "platform/core/mul_div.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/document_services.h"
#include "richtext/model/font_stack.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/text_routines.h"

namespace qz {
namespace {

// Marks a CharX entry that has no position yet. The sign of a real entry carries the direction, so
// readers must test for this value before they take the absolute value.
constexpr std::int32_t kCharXUnset = 0xFFFFFF;
constexpr char16_t kTab = 9;
constexpr char16_t kSoftBreak = 10;
constexpr char16_t kObjectChar = 1;

bool IsHebrewOrArabic(char16_t ch) {
  return (ch >= 1456 && ch <= 1524) || (ch >= 1548 && ch <= 1616);
}

// Characters without a direction of their own that follow the next visible character. Some are in
// LooksBackward too; IsRightToLeftAt asks this test first, so this one wins.
bool LooksForward(char16_t ch) {
  return ch <= 32 || ch == '(' || ch == '+' || ch == '-' || ch == '=' || ch == '[' || ch == '{';
}

// Characters that take the direction of the visible character before them, such as a comma behind
// a Hebrew letter.
bool LooksBackward(char16_t ch) {
  switch (ch) {
    case '$': case '\'': case '+': case ',': case '-': case '.': case '/': case '=': case '?':
    case '[': case '\\': case ']': case 128:
      return true;
    default:
      return ch <= 34;
  }
}

// Widths, heights and steps are stored in 16 bits; a value outside the range sticks at 0 or 65535
// and does not wrap around.
std::uint16_t ClampU16(int v) { return static_cast<std::uint16_t>(std::clamp(v, 0, 0xFFFF)); }

}  // namespace

// ---------------------------------------------------------------- line records

void TParagraph::NeedLine(int n) {
  // Grows the records and never shrinks them; SetLineCount does both.
  if (n >= 0 && n >= LineCount()) Lines.resize(static_cast<std::size_t>(n) + 1);
}

void TParagraph::SetLineCount(int n) {
  if (n >= 0 && n != LineCount()) Lines.resize(static_cast<std::size_t>(n));
}

int TParagraph::LineStart(int i) const {
  if (HasState(parstate::MustWrap) || Lines.empty()) return 0;
  i = std::min(i, LastLineIndex());
  if (i <= 0) return 0;
  const int start = Lines[static_cast<std::size_t>(i)].Start;
  // A last character that is a soft break and opens the line is stepped over: with CharCount 4 and
  // a start of 3 the answer is 4.
  if (start == CharCount - 1 && start >= 0 && Text[static_cast<std::size_t>(start)] == kSoftBreak)
    return start + 1;
  return start;
}

int TParagraph::LineEnd(int i) const {
  if (HasState(parstate::MustWrap) || Lines.empty()) return 0;
  i = std::min(i, LastLineIndex());
  if (i < 0) return 0;
  const TQZLineRecord& line = Lines[static_cast<std::size_t>(i)];
  // The index is inclusive: a line with start 5 and length 4 ends at 8.
  return std::max(0, std::min(line.Start + line.Length - 1, CharCount - 1));
}

int TParagraph::LineLength(int i) const {
  if (i < 0 || i >= LineCount()) return 0;
  return Lines[static_cast<std::size_t>(i)].Length;
}

int TParagraph::LineOfPos(int position, bool atEnd) const {
  const int count = LineCount();
  if (position == CharCount - 1 && position >= 0 && count >= 2 &&
      Text[static_cast<std::size_t>(position)] == kSoftBreak)
    return count - 2;
  for (int i = 0; i < count; ++i) {
    const TQZLineRecord& line = Lines[static_cast<std::size_t>(i)];
    const int end = line.Start + line.Length;
    if ((atEnd || line.Length == 0) && end >= position) return i;
    if (position < end) return i;
  }
  return LastLineIndex();
}

int TParagraph::ColumnInLine(int position) const {
  if (Lines.empty()) return position;
  for (const TQZLineRecord& line : Lines)
    if (position < line.Start + line.Length) return position - line.Start;
  // A position behind all lines is counted from the start of the last one.
  return position - Lines.back().Start;
}

int TParagraph::PosInLine(int position, int column) const {
  if (Lines.empty()) return column;
  // Finds the line that holds position and then applies column within it. A column beyond the line
  // stops at Start + Length, the position where the next line begins.
  const TQZLineRecord& line = Lines[static_cast<std::size_t>(LineOfPos(position, false))];
  int result;
  if (column < 0)
    result = line.Start;
  else if (column > line.Length)
    result = line.Start + line.Length;
  else
    result = line.Start + column;
  return std::clamp(result, 0, CharCount);
}

// ---------------------------------------------------------------- positions

bool TParagraph::NextCharPos(TParagraph*& par, int& position) {
  // A position outside the text counts as the nearest character. Empty paragraphs are passed over,
  // and par and position stay untouched when the result is false.
  const int here = CharCount == 0 ? 0 : std::clamp(position, 0, CharCount - 1);
  if (here + 1 < CharCount) {
    par = this;
    position = here + 1;
    return true;
  }
  for (TParagraph* next = NextPar(); next != nullptr; next = next->NextPar()) {
    if (next->CharCount > 0) {
      par = next;
      position = 0;
      return true;
    }
  }
  return false;
}

// The mirror of NextCharPos: from the first character it goes to the last one of the nearest
// earlier paragraph that has text.
bool TParagraph::PrevCharPos(TParagraph*& par, int& position) {
  const int here = CharCount == 0 ? 0 : std::clamp(position, 0, CharCount - 1);
  if (here > 0) {
    par = this;
    position = here - 1;
    return true;
  }
  for (TParagraph* prev = PrevPar(); prev != nullptr; prev = prev->PrevPar()) {
    if (prev->CharCount > 0) {
      par = prev;
      position = prev->CharCount - 1;
      return true;
    }
  }
  return false;
}

int TParagraph::XPosInLine(int line, int column) const {
  if (Lines.empty() || column < 0 || static_cast<int>(CharMetrics.size()) < column) return 0;
  const TQZLineRecord& record = Lines[static_cast<std::size_t>(std::clamp(line, 0, LastLineIndex()))];
  const int position = record.Start + column;
  // A cached position wins over adding up steps; the absolute value drops the sign that marks
  // right-to-left.
  if (position >= 0 && position < static_cast<int>(CharX.size()) &&
      CharX[static_cast<std::size_t>(position)] != kCharXUnset)
    return std::abs(CharX[static_cast<std::size_t>(position)]);
  const bool atRightEdge = column >= record.Length;
  const int last = std::min(atRightEdge ? record.Start + record.Length - 1 : position,
                            static_cast<int>(CharMetrics.size()) - 1);
  int x = 0;
  // XStep is the distance from the left edge of the previous character, and for the first one the
  // offset given by alignment. With steps 10, 8, 8 and widths of 8, column 2 lies at 26, and
  // column 3, the right edge, at 26 + 8 = 34.
  for (int k = std::max(record.Start, 0); k <= last; ++k) x += CharMetrics[static_cast<std::size_t>(k)].XStep;
  if (atRightEdge && last >= record.Start && last >= 0) x += CharMetrics[static_cast<std::size_t>(last)].Width;
  return x;
}

// Returns the character under x and sets hit, or the nearest insertion position with hit false.
// Lines with cached right-to-left positions are searched by span, others by adding up steps.
int TParagraph::CharAtX(int line, int x, bool& hit) {
  hit = false;
  if (HasState(parstate::MustWrap)) return 0;
  int start = 0;
  int length = 0;
  // Measurements must cover the whole text before they are read; otherwise length stays 0 and the
  // answer is 0 without a hit.
  if (!Lines.empty() && line >= 0 && CharMetrics.size() >= static_cast<std::size_t>(CharCount)) {
    const TQZLineRecord& record = Lines[static_cast<std::size_t>(std::min(line, LastLineIndex()))];
    start = std::max(record.Start, 0);
    length = std::clamp(record.Length, 0, CharCount - start);
  }
  if (!CharX.empty() && HasState(parstate::RightToLeft)) {
    const int lastCached = std::min(static_cast<int>(CharX.size()), CharCount);
    for (int k = start; k < lastCached; ++k) {
      const std::int32_t cx = CharX[static_cast<std::size_t>(k)];
      if (cx == kCharXUnset || static_cast<std::size_t>(k) >= CharMetrics.size()) continue;
      const int width = CharMetrics[static_cast<std::size_t>(k)].Width;
      // A positive entry is the left edge and a negative one the right edge. With -50 and width 10
      // the character covers 41 to 50.
      const bool inside = cx >= 0 ? (cx <= x && x < cx + width) : (-cx - width < x && x <= -cx);
      if (inside) {
        hit = true;
        return k;
      }
    }
    return 0;
  }
  if (length == 0) return start;
  auto metric = [this](int k) -> const TQZCharMetric& { return CharMetrics[static_cast<std::size_t>(k)]; };
  // The walk stops at the last character whose left edge is at or left of x, so that x lies
  // within that character's span when it lies inside the line.
  int i = start;
  // r holds the left edge of character i. With steps 0, 8, 8, 8 and x 17 the walk stops at i 2 and
  // r 16, because the next edge at 24 lies beyond x.
  int r = metric(start).XStep;
  while (i + 1 < start + length && r + metric(i + 1).XStep <= x) {
    ++i;
    r += metric(i).XStep;
  }
  const int alignment = GetAttrInheritedDef(attr::Alignment, 0);
  // AlignLine puts the free space of centred and right-aligned lines into the first step, so a
  // click in that space counts as the first character.
  if ((alignment == 1 || alignment == 2) && x <= metric(start).XStep) {
    hit = true;
    return start;
  }
  const int resolution = Props() != nullptr ? Props()->XResolution : 0;
  const bool afterTab = i > start && Text[static_cast<std::size_t>(i) - 1] == kTab;
  const int leftTolerance = afterTab ? metric(i - 1).Width : std::min(metric(i).XStep / 3, resolution / 10);
  // The next character's step normally tells how far this one reaches; the last character of the
  // text has none after it and uses its own width.
  const int edge = i + 1 < CharCount ? metric(i + 1).XStep : metric(i).Width;
  // How much of the right side counts for the following position. With width 9 at resolution 96 it
  // is min(3, 9) = 3, so x up to r + 6 hits when the next step is 9. A tab gives away three
  // quarters of its span, an object a single unit.
  int rightTolerance;
  if (Text[static_cast<std::size_t>(i)] == kObjectChar)
    rightTolerance = 1;
  else if (Text[static_cast<std::size_t>(i)] == kTab)
    rightTolerance = edge * 3 / 4;
  else if (afterTab)
    rightTolerance = 0;
  else
    rightTolerance = std::min(metric(i).Width / 3, resolution / 10);
  if (r - leftTolerance <= x && x <= r + edge - rightTolerance) {
    hit = true;
    return i;
  }
  // Left of the character the answer is i itself; right of it the next position, but not beyond
  // the end of the line.
  return x < r - leftTolerance ? i : std::min(i + 1, start + length);
}

void TParagraph::SetCharX(int index, int x, bool rightToLeft) {
  if (index < 0 || index >= CharCount) return;
  // New entries start as unset, so characters that were never placed are not mistaken for ones at
  // x 0.
  if (static_cast<int>(CharX.size()) < CharCount) CharX.resize(static_cast<std::size_t>(CharCount), kCharXUnset);
  CharX[static_cast<std::size_t>(index)] = rightToLeft ? -x : x;
}

bool TParagraph::GetCharX(int index, int& x, int& width, int& height) const {
  if (index < 0 || index >= static_cast<int>(CharX.size())) return false;
  const std::int32_t cx = CharX[static_cast<std::size_t>(index)];
  if (cx == kCharXUnset) return false;
  x = std::abs(cx);
  width = 0;
  height = 0;
  if (static_cast<std::size_t>(index) < CharMetrics.size()) {
    width = CharMetrics[static_cast<std::size_t>(index)].Width;
    height = CharMetrics[static_cast<std::size_t>(index)].Height;
  }
  // A negative width tells the caller that the character runs right-to-left. Without measurements,
  // width and height are 0.
  if (cx < 0) width = -width;
  return true;
}

bool TParagraph::IsRightToLeftAt(int index, bool def) const {
  const TQZRTFDataCollection* document = Document();
  const bool mixed = document != nullptr && (document->FormatOptionsEx & qzfMixRTLText) != 0;
  // In a right-to-left paragraph without mixed text everything except the digits 0 to 9 runs
  // right-to-left; neighbours are not looked at.
  if (HasState(parstate::RightToLeft) && !mixed) {
    const char16_t ch = CharAt(index);
    return !(ch >= '0' && ch <= '9');
  }
  if (index < 0 || index >= CharCount) return def;
  const char16_t ch = Text[static_cast<std::size_t>(index)];
  if (IsHebrewOrArabic(ch)) return true;
  // The first visible character behind decides: "(" before a Hebrew letter is right-to-left. When
  // none follows, the answer is false.
  if (LooksForward(ch)) {
    for (int k = index + 1; k < CharCount; ++k)
      if (Text[static_cast<std::size_t>(k)] > 32) return IsHebrewOrArabic(Text[static_cast<std::size_t>(k)]);
    return false;
  }
  if (LooksBackward(ch)) {
    for (int k = index - 1; k >= 0; --k)
      if (Text[static_cast<std::size_t>(k)] > 32) return IsHebrewOrArabic(Text[static_cast<std::size_t>(k)]);
  }
  return false;
}

// ---------------------------------------------------------------- measurements

void TParagraph::ResetMetrics() {
  if (CharMetrics.size() != Text.size()) CharMetrics.resize(Text.size());
  // Positions belong to the old layout; once they are cleared, XPosInLine and CharAtX go back to
  // the measurements.
  CharX.clear();
}

void TParagraph::SetWidths(std::int32_t maximum, std::int32_t minimum) {
  MaxWidth = maximum;
  MinWidth = minimum;
}

int TParagraph::MaxCharHeight() const {
  const int n = std::min(static_cast<int>(CharMetrics.size()), CharCount);
  // With no or one measured character the end mark's height is returned.
  if (n <= 1) return EndMarkHeight;
  int height = 0;
  for (int k = 0; k < n; ++k) height = std::max<int>(height, CharMetrics[static_cast<std::size_t>(k)].Height);
  return height;
}

int TParagraph::ContentHeight(bool withSpacing) {
  const int resolution = Props() != nullptr ? Props()->YResolution : 0;
  // A twip is 1/1440 inch, so 720 twips at a resolution of 96 give 48 units.
  auto device = [resolution](std::int32_t twips) { return pw::MulDiv(twips, resolution, 1440); };
  std::int64_t height = 0;
  // Tables add up their children and a row takes its tallest cell. Other paragraphs add up their
  // lines, and a cell also adds the paragraphs inside it.
  if (IsTable()) {
    for (TParagraph* child = FirstChild; child != nullptr; child = child->NextSibling)
      height += child->ContentHeight(withSpacing);
  } else if (IsRow()) {
    for (TParagraph* cell = FirstChild; cell != nullptr; cell = cell->NextSibling)
      height = std::max<std::int64_t>(height, cell->ContentHeight(false));
  } else {
    for (const TQZLineRecord& line : Lines) height += line.Height;
    TQZRTFDataCollection* document = Document();
    const bool keepNUses = document != nullptr && (document->FormatOptionsEx & qzfKeepNUsesParImages) != 0;
    const std::int64_t lineHeights = height;
    std::int64_t tallest = 0;
    for (int i = 0; i < CharCount; ++i) {
      const TQZTextObj* object = HasObjectAt(i) ? ObjectAt(i) : nullptr;
      if (object == nullptr || (object->Mode & kQZObjModePositioned) == 0) continue;
      const std::int64_t offset = device(object->VOffset);
      const std::int64_t reach = device(object->Height) + offset;
      const int charHeight =
          i < static_cast<int>(CharMetrics.size()) ? CharMetrics[static_cast<std::size_t>(i)].Height : 0;
      // An object of wrap mode 6 that starts below its character's height lengthens the paragraph
      // by its whole reach. Other positioned objects compete with the lines when the option is on:
      // lines of 40 and a reach of 100 give 100, not 140.
      if (object->WrapMode == 6 && offset > charHeight)
        height += reach;
      else if (keepNUses)
        tallest = std::max(tallest, reach);
    }
    height = std::max(height, std::max(lineHeights, tallest));
    if (IsCell())
      for (TParagraph* child = FirstChild; child != nullptr; child = child->NextSibling)
        height += child->ContentHeight(false);
    if (withSpacing)
      height += device(GetAttrInheritedDef(attr::SpaceBefore, 0)) + device(GetAttrInheritedDef(attr::SpaceAfter, 0));
  }
  if (withSpacing) {
    // A side without its own padding takes the common value. This applies to tables and rows as
    // well, since it follows all three branches.
    const std::int32_t all = GetAttrDef(attr::PaddingAll, 0);
    height += device(GetAttrDef(attr::PaddingTop, all)) + device(GetAttrDef(attr::PaddingBottom, all));
  }
  // The sum is kept in 64 bits so that large values meet the limit here and do not overflow on the
  // way.
  return static_cast<int>(std::clamp<std::int64_t>(height, 0, 0x7FFFFFFF));
}

int TParagraph::PageOfLine(int line) {
  TQZRTFDataBlock* block = DataBlock();
  if (block == nullptr) return PageHint;
  const int count = block->GetPageCount();
  const auto holds = [&](int index) {
    const TQZVirtPage* page = block->GetVirtPage(index);
    return page != nullptr && page->HoldsLine(this, line);
  };
  bool footer = false;
  bool header = false;
  // The nearest enclosing row decides and outer rows are not asked, so a row in a nested table
  // counts for itself.
  for (const TParagraph* p = this; p != nullptr; p = p->Parent)
    if (p->IsRow()) {
      footer = p->HasState(parstate::FooterRow);
      header = p->HasState(parstate::HeaderRow);
      break;
    }
  // The first match from the back wins, so a footer row answers with the last page that holds it;
  // a header row is searched from page 0 and gives the first.
  if (footer) {
    for (int page = count - 1; page >= 0; --page)
      if (holds(page)) return page;
    return PageHint;
  }
  // Starts one page before the hint, where the line most likely still is. With hint 5 the order is
  // 4, 5, 6 and on to the end, then 3 down to 0; together the loops cover all pages.
  for (int page = header ? 0 : std::max(0, PageHint - 1); page < count; ++page)
    if (holds(page)) return page;
  for (int page = std::min(PageHint - 2, count - 1); page >= 0; --page)
    if (holds(page)) return page;
  return PageHint;
}

void TParagraph::InitCharAttrStack(TQZCharAttrStack& stack, int position) {
  TQZRTFDataCollection* document = Document();
  stack.Reset();
  // The document default is the base on which the paragraph's inherited attributes are laid, so
  // apply has to come after it.
  stack.Current = document != nullptr ? document->DefaultCharAttr : TQZAttrRecord();
  const auto apply = [&stack](TParagraph* par) {
    if (par->FillCharAttrInherited(stack.Current, true, false)) stack.Used = true;
  };
  apply(this);
  // For a paragraph directly in a row, the row and then the row's parent are asked, each only
  // while the stack is still inactive.
  if (!stack.IsActive() && Parent != nullptr && Parent->IsRow()) {
    apply(Parent);
    if (!stack.IsActive() && Parent->Parent != nullptr) apply(Parent->Parent);
  }
  if (document != nullptr && (document->FormatOptionsEx & qzDontUseSPANStyles)) return;
  // NoObjectAttrs is set further down when the walk found nothing to apply, and it spares later
  // calls the walk.
  if (HasState(parstate::NoObjectAttrs) || CharObj.empty()) return;
  const int last = static_cast<int>(CharObj.size()) - 1;
  const int end = std::min(position, last);
  bool changed = false;
  // ApplyObject stands before the || so that it runs for each object, even after an earlier one
  // has changed something.
  for (int i = 0; i < end; ++i)
    if (CharObj[static_cast<std::size_t>(i)] != 0) changed = stack.ApplyObject(ObjectAt(i)) || changed;
  if (!changed && end >= last) IncludeState(parstate::NoObjectAttrs);
}

// Finds the smallest left and right indent over a run of neighbouring ptDiv paragraphs with the
// same border flags, so that one frame can enclose them all. Returns false with both at 0 when the
// paragraph has no such border or lies in a table.
bool TParagraph::GetBorderGroupIndents(std::int32_t& left, std::int32_t& right) {
  constexpr std::int32_t kLastOfGroup = 1024;
  left = 0;
  right = 0;
  const std::int32_t flags = GetAttrInheritedDef(attr::BorderFlags, 0);
  if (ParType != ptDiv || ParentTable() != nullptr || flags == 0) return false;
  left = 0x7FFFFFFF;
  right = 0x7FFFFFFF;
  auto take = [&](TParagraph* par) {
    right = std::min(right, par->GetAttrInheritedDef(attr::IndentRight, 0));
    const std::int32_t indent = par->GetAttrInheritedDef(attr::IndentLeft, 0);
    // A negative first-line indent reaches further left than the body: 720 with -360 counts as
    // 360, while a positive first-line indent leaves 720.
    left = std::min(left, indent <= 0 ? 0 : indent + std::min(par->GetAttrInheritedDef(attr::IndentFirst, 0), 0));
    return left > 0 || right > 0;
  };
  // take returns false once neither side is above 0; further neighbours are then not needed and
  // the search ends early.
  if (!take(this)) return true;
  // A paragraph with the closing flag ends its group, so nothing behind it is looked at. Going
  // forward, the member that carries the flag is still included.
  if ((flags & kLastOfGroup) == 0) {
    for (TParagraph* p = NextSibling; p != nullptr && p->ParType == ptDiv; p = p->NextSibling) {
      const std::int32_t other = p->GetAttrInheritedDef(attr::BorderFlags, 0);
      if ((other & ~kLastOfGroup) != flags) break;
      if (!take(p)) return true;
      if ((other & kLastOfGroup) != 0) break;
    }
  }
  for (TParagraph* p = PrevSibling; p != nullptr && p->ParType == ptDiv; p = p->PrevSibling) {
    // The comparison keeps the closing flag of the neighbour, so an earlier group's last member
    // does not match. With flags 15, a predecessor with 15 + 1024 = 1039 ends the search.
    if (p->GetAttrInheritedDef(attr::BorderFlags, 0) != (flags & ~kLastOfGroup)) break;
    if (!take(p)) return true;
  }
  return true;
}

// ---------------------------------------------------------------- re-wrap

void TParagraph::AlignLine(int line, int usedWidth, int alignment, bool full, bool justify) {
  // Expects closeLine to have set Length and the steps of this line to be final; it spreads the
  // unused width over them. The first step was 0 until then, so alignment can simply overwrite it.
  TQZLineRecord& record = Lines[static_cast<std::size_t>(line)];
  if (record.Length <= 0 || record.Start < 0 || record.Start >= CharCount) return;
  int avail = record.AvailWidth;
  // A line without a known width takes the width of its text, which leaves nothing to distribute.
  if (avail <= 0 && full) {
    avail = usedWidth;
    record.AvailWidth = usedWidth;
  }
  const int free = avail - usedWidth;
  if (free <= 0) return;
  TQZCharMetric& first = CharMetrics[static_cast<std::size_t>(record.Start)];
  if (alignment == 2) {
    first.XStep = ClampU16(free);
  } else if (alignment == 1) {
    // Centring moves the first character by half the free space: 30 units free give a step of 15,
    // where right alignment gives 30.
    first.XStep = ClampU16(free / 2);
  } else if (alignment == 3 && justify) {
    int from = record.Start;
    int to = std::min(record.Start + record.Length, CharCount);
    for (int k = from; k < to; ++k)
      if (Text[static_cast<std::size_t>(k)] == kTab) from = k + 1;
    // Trailing blanks and the soft break are left out, because stretching them would not move any
    // text to the right edge.
    while (to > from && (Text[static_cast<std::size_t>(to) - 1] == ' ' ||
                         Text[static_cast<std::size_t>(to) - 1] == kSoftBreak))
      --to;
    int spaces = 0;
    for (int k = from; k < to; ++k) spaces += Text[static_cast<std::size_t>(k)] == ' ';
    if (spaces == 0) return;
    // The remainder goes to the first blanks one unit each: 10 units over 3 blanks give 4, 3 and
    // 3, so the whole space is used up.
    int extraLeft = free % spaces;
    for (int k = from; k < to; ++k) {
      if (Text[static_cast<std::size_t>(k)] != ' ') continue;
      const int more = free / spaces + (extraLeft-- > 0 ? 1 : 0);
      TQZCharMetric& space = CharMetrics[static_cast<std::size_t>(k)];
      space.Width = ClampU16(space.Width + more);
      if (k + 1 < CharCount) {
        TQZCharMetric& after = CharMetrics[static_cast<std::size_t>(k) + 1];
        // The step of the next character grows by the same amount as the blank, otherwise
        // positions added up from steps would miss the stretching.
        after.XStep = ClampU16(after.XStep + more);
      }
    }
  }
}

// Returns 0 when the lines were rebuilt and 1 when the quick way cannot do it. Bit 1 of options
// allows a full rebuild with lineWidth for each line; without it the existing records and their
// widths are reused and no line can be added. Bit 2 relaxes the height check and drops
// justification.
int TParagraph::WordWrap(bool force, int lineWidth, int options) {
  const bool full = (options & 1) != 0;
  const bool tolerant = (options & 2) != 0;
  TQZRTFDataCollection* document = Document();
  const bool webpage = document != nullptr && (document->AsWebpage & qzFormatAsWebpage) != 0;
  int alignment = GetAttrInheritedDef(attr::Alignment, 0);
  std::int32_t value = 0;
  if (full && Lines.empty()) Lines.resize(static_cast<std::size_t>(CharCount / 60 + 1));
  // Without the full option, right-to-left text, numbering, a missing data block, a reformat lock
  // and web page layout are all refused before anything is changed.
  if (!full) {
    if (HasState(parstate::RightToLeft) || DataBlock() == nullptr ||
        (document != nullptr && document->ReformatLock >= 1) ||
        GetAttrInherited(attr::NumberStyle, value) || webpage)
      return 1;
  }
  if (alignment == 3 &&
      (tolerant || (document != nullptr && (document->FormatOptionsEx & qzfDisableJustifiedText) != 0)))
    alignment = 0;
  // force skips just these refusals; the ones above still hold.
  if (!full && !force) {
    if (HasState(parstate::NoQuickWrapA) || HasState(parstate::NoQuickWrapB) || TabCount() > 0 ||
        alignment == 3)
      return 1;
    if (alignment == 2 && (LineCount() > 1 || GetAttrInherited(attr::NumberStyle, value) ||
                           GetAttrInherited(attr::NumberMode, value)))
      return 1;
  }
  // The wrap reads one measurement per character and needs at least one line record to start with.
  if (static_cast<int>(CharMetrics.size()) < CharCount || Lines.empty()) return 1;

  const std::uint32_t formatOptions = document != nullptr ? document->FormatOptions : 0;
  const bool justifySoft = (formatOptions & qzJustifySoftLinebreaks) != 0;
  const bool justifyLast = (formatOptions & qzJustifyHardLinebreaks) != 0;
  const int previousLines = LineCount();
  // A limit on the characters in a line, where 0 or less means none. The document's value steps in
  // when the paragraph does not set its own.
  std::int32_t forced = GetAttrDef(attr::paresK, 0);
  if (!HasAttr(attr::paresK) && document != nullptr) forced = document->DefaultParesK;
  const int resolution = Props() != nullptr ? Props()->XResolution : 0;
  const int yResolution = Props() != nullptr ? Props()->YResolution : 0;
  TQZRTFEngineBasis* engine = full && document != nullptr ? document->GetActiveEngine() : nullptr;
  const std::int32_t indentLeftTwips = GetAttrInheritedDef(attr::IndentLeft, 0);
  const int indentLeft = pw::MulDiv(indentLeftTwips, resolution, 1440);
  const bool ownIndentFirst = HasAttr(attr::IndentFirst);
  const int tabInterval = document != nullptr && document->Header != nullptr
                              ? document->Header->DefaultTabstop()
                              : TTextHeader::kDefaultTabstop;

  int line = 0;
  int lineStart = 0;
  Lines[0].Start = 0;
  if (full) Lines[0].AvailWidth = lineWidth;
  int avail = Lines[0].AvailWidth;
  int x = 0;
  int xPrev = 0;
  int spaceAfter = -1;
  int xAtSpace = 0;

  // Heights, then the line's length and alignment; the next line's record must exist.
  auto closeLine = [&](int end, int usedWidth, bool justify) {
    // Descent is taken from each character's height less its ascent. Length must be set before
    // AlignLine, which reads it.
    TQZLineRecord& record = Lines[static_cast<std::size_t>(line)];
    record.Length = end - lineStart;
    int height = 0;
    int descent = 0;
    for (int k = lineStart; k < end; ++k) {
      const TQZCharMetric& m = CharMetrics[static_cast<std::size_t>(k)];
      height = std::max<int>(height, m.Height);
      descent = std::max<int>(descent, m.Height - std::min(m.Ascent, m.Height));
    }
    record.Height = ClampU16(height);
    record.Descent = static_cast<std::int16_t>(std::min(descent, 0x7FFF));
    AlignLine(line, usedWidth, alignment, full, justify);
  };
  // Returns false when the quick wrap runs out of records. The reference is taken after the
  // resize, because growing the vector may move the records.
  auto openLine = [&](int start) {
    ++line;
    if (line >= LineCount()) {
      if (!full) return false;
      Lines.resize(Lines.size() + 20);
    }
    TQZLineRecord& record = Lines[static_cast<std::size_t>(line)];
    record.Start = start;
    if (full) record.AvailWidth = lineWidth;
    avail = record.AvailWidth;
    lineStart = start;
    x = 0;
    xPrev = 0;
    spaceAfter = -1;
    return true;
  };

  for (int i = 0; i < CharCount;) {
    const char16_t ch = Text[static_cast<std::size_t>(i)];
    TQZCharMetric& metric = CharMetrics[static_cast<std::size_t>(i)];
    // A character taller than its recorded line would change the line's height, which the quick
    // wrap does not accept unless it is tolerant or in web page layout.
    if (!full && !tolerant && !webpage && metric.Height > Lines[static_cast<std::size_t>(line)].Height)
      return 1;
    if (ch == kObjectChar) {
      TQZTextObj* object = HasObjectAt(i) ? ObjectAt(i) : nullptr;
      // Positioned pictures keep the measurement they have; other objects are sized again from
      // their twips. An object wider than the line is fitted into it when no full wrap is asked
      // for.
      if (object != nullptr && !(object->IsPictureObj() && (object->Mode & kQZObjModePositioned) != 0)) {
        int width = pw::MulDiv(object->Width, resolution, 1440);
        int height = pw::MulDiv(object->Height, yResolution, 1440);
        if (engine != nullptr) engine->SizeObject(0, this, object, width, height, avail, x, i);
        if (!full && width > avail && avail > 0) FitIntoBox(width, height, avail, std::max(height, 1));
        metric.Width = ClampU16(width);
        metric.Height = ClampU16(height);
        if (object->ObjType == qzobjImage) metric.Ascent = metric.Height;  // sits on the baseline
      }
    }
    if (ch == kTab) {
      int kind = tkLeft;
      int position = 0;
      // Tab stops are kept in twips, so the current x and the width are converted before they are
      // compared; without a resolution the values are used as they are.
      const int xTwips = resolution > 0 ? pw::MulDiv(x, 1440, resolution) : x;
      const int limit = resolution > 0 ? pw::MulDiv(avail, 1440, resolution) : avail;
      // Hanging indent: a tab opening the paragraph, or one standing left of the left indent,
      // goes to the first stop unless that stop would pull text left of the inherited indent.
      bool hanging = false;
      if (ownIndentFirst && !(formatOptions & qzfDontTabToIndentFirst) &&
          (i == 0 || ((formatOptions & qzfHangingIndentWithTab) && i == lineStart) || xPrev < indentLeft)) {
        const int stop = FirstTabStop();
        // At x 0 with a left indent of 720, a stop at 360 is rejected, while a stop at 720 is
        // taken.
        hanging = !(xTwips < stop && stop < indentLeftTwips);
        if (hanging) {
          kind = tkLeft;
          position = stop;
        }
      }
      // The short circuit means NextTabStop runs only when the hanging case did not already fix
      // the position.
      if (!hanging && NextTabStop(xTwips, limit, tabInterval, kind, position) <= 0 && TabCount() == 0 &&
          tabInterval <= 0) {
        if (!full && !webpage) return 1;
      } else {
        int target = resolution > 0 ? pw::MulDiv(position, resolution, 1440) : position;
        if (line > 0) target -= indentLeft;
        int width = target - x;
        if (kind == tkRight || kind == tkCenter) {
          // Right and centred stops first measure the text up to the next tab or soft break. With
          // target 300, x 100 and 60 units of text, a right tab becomes 139 wide and a centred one
          // 169.
          int after = 0;
          for (int k = i + 1; k < CharCount && Text[static_cast<std::size_t>(k)] != kTab &&
                              Text[static_cast<std::size_t>(k)] != kSoftBreak;
               ++k)
            after += CharMetrics[static_cast<std::size_t>(k)].Width;
          if (kind == tkCenter) after /= 2;
          width = std::max(0, target - x - after - 1);
        }
        // A width outside this range is dropped and the tab keeps its former one.
        if (width >= 1 && width <= 65534) metric.Width = static_cast<std::uint16_t>(width);
      }
    }
    if (ch == kSoftBreak) {
      // The break belongs to the line it closes, but its width is not part of the used width. The
      // next line is opened even when the break is the last character, which LineOfPos relies on.
      metric.XStep = ClampU16(x - xPrev);
      metric.Width = 1;
      closeLine(i + 1, x, justifySoft);
      if (!openLine(i + 1)) return 1;
      ++i;
      continue;
    }
    const bool overflow = x + metric.Width > avail || (forced > 0 && i - lineStart >= forced);
    // A blank never breaks the line, so blanks may stand beyond the right edge. The test for i >
    // lineStart leaves at least one character on each line, however narrow.
    if (ch != ' ' && overflow && i > lineStart) {
      int next;
      int used;
      // Breaks behind the last blank if the line has one. Otherwise the cut comes one character
      // before the overflowing one: if 5 does not fit, the next line starts at 4, and xPrev is the
      // width of what stays. Each choice lies behind lineStart, so the loop moves on.
      if (spaceAfter > lineStart) {
        next = spaceAfter;
        used = xAtSpace;
      } else if (i - 1 > lineStart) {
        next = i - 1;
        used = xPrev;
      } else {
        next = i;
        used = x;
      }
      closeLine(next, used, true);
      if (!openLine(next)) return 1;
      // Goes back to the start of the new line, so characters already passed get fresh steps and
      // tabs are worked out again from x 0.
      i = next;
      continue;
    }
    if (ch == ' ') {
      // Sets the blank back to its unstretched width, since AlignLine may have widened it in an
      // earlier wrap and the extra would add up.
      if (alignment == 3) metric.Width = static_cast<std::uint16_t>(metric.Height / 2);
    }
    // The step is the distance between left edges and is therefore 0 for the first character of a
    // line until AlignLine shifts it.
    metric.XStep = ClampU16(x - xPrev);
    xPrev = x;
    x += metric.Width;
    if (ch == ' ') {
      // Remembers where a later overflow may break and how wide the line is up to there, the blank
      // included.
      spaceAfter = i + 1;
      xAtSpace = x;
    }
    ++i;
  }

  const int used = line + 1;
  // A full wrap cuts off the records it reserved in excess. The quick wrap gives up when fewer
  // lines are needed than before, and clears the records so that none are left over from the old
  // layout.
  if (full) {
    SetLineCount(used);
  } else if (used < previousLines) {
    Lines.clear();
    return 1;
  }
  TQZLineRecord& last = Lines[static_cast<std::size_t>(line)];
  last.Start = lineStart;
  // The last line is stretched only if the hard line break option asks for it, while lines broken
  // by overflow may always be.
  closeLine(std::max(CharCount, lineStart), x, justifyLast);
  // An empty line has no characters to measure, so it takes the height of the end mark, or 0
  // inside a cell.
  if (CharCount == 0 && ParType <= ptP) {
    const bool inCell = ParentCell() != nullptr;
    last.Height = inCell ? 0 : EndMarkHeight;
    last.Descent = inCell ? 0 : static_cast<std::int16_t>(EndMarkHeight - std::min(EndMarkAscent, EndMarkHeight));
  }
  // Reached only on success; the early returns leave the bit as it was.
  ExcludeState(parstate::MustWrap);
  return 0;
}

}  // namespace qz

namespace qz {

bool TQZVirtPage::HoldsLine(const TParagraph* par, int line) const {
  // Both the paragraph and the line index must match, since a paragraph can be split over several
  // pages.
  return std::any_of(Lines.begin(), Lines.end(), [&](const TQZVirtPageLine& entry) {
    return entry.Par == par && entry.LineIndex == line;
  });
}

}  // namespace qz
