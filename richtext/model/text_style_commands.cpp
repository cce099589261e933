// The text style's operations that interpret its words: tab-stop searches, border queries,
// the transfer of character words into attribute records and the cache, the numbering style
// that applies, paragraph change lists (indent, outdent, hanging indent) and the background
// picture. Every walk along base styles ends: loops are cut by depth or by a visited list.
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/document_services.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/property_store.h"
#include "richtext/model/string_builder.h"
#include "richtext/model/style_collection.h"
#include "richtext/model/text_style.h"

namespace qz {
namespace {

// Turns a style's packed attribute and tab words into layout answers, and edits those words as
// change records ask. ApplyChangeList settles the default indent step and whether numbering
// counts, then passes each record to ApplyChange, whose indent cases search the tab stops and may
// take over the numbering style's indents. Character words are gathered into a record from the
// farthest base style to the nearest, so that with overwriting the nearer one has the last say.
// The document is reached through props_ or owner_; either may be null, and then a fallback answer
// is given or the step is skipped.
constexpr int kTabKindMask = 7;
constexpr int kDefaultGridTab = 10000;  // the answer for a stop of the default grid
// Used as the indent step when the document gives no positive default tab stop.
constexpr std::int32_t kFallbackIndentStep = 360;
constexpr std::int32_t kRightEdgeGap = 360;
// Stands for a line without a right limit, both as a search limit and as the width when no page is
// known.
constexpr std::int32_t kWidestTabLine = std::numeric_limits<std::int32_t>::max();
constexpr int kFirstLevel = 1;
constexpr int kLastLevel = 9;

struct TBorderSide {
  std::uint32_t Mask;
  int TypeId;
  int WidthId;
  int ColorId;
};

// The row number is the side number that callers pass, and it is not the bit number of the mask:
// row 4 has mask 128 and row 6 has mask 16. Reordering the rows would change what each side number
// means.
constexpr TBorderSide kBorderSides[kQZBorderSides] = {
    {1, attr::BorderTypeL, attr::BorderWidthL, attr::BorderColorL},
    {2, attr::BorderTypeT, attr::BorderWidthT, attr::BorderColorT},
    {4, attr::BorderTypeR, attr::BorderWidthR, attr::BorderColorR},
    {8, attr::BorderTypeB, attr::BorderWidthB, attr::BorderColorB},
    {128, attr::BorderTypeV, attr::BorderWidthV, attr::BorderColorV},
    {256, attr::BorderTypeH, attr::BorderWidthH, attr::BorderColorH},
    {16, attr::BorderTypeDiaTLBR, attr::BorderWidthDiaTLBR, attr::BorderColorDiaTLBR},
    {32, attr::BorderTypeDiaTRBL, attr::BorderWidthDiaTRBL, attr::BorderColorDiaTRBL},
    {64, attr::BorderTypeBar, attr::BorderWidthBar, attr::BorderColorBar},
};

// Whether the style's BorderFlags (own words) switch the side on.
bool SideOn(const TQZTextStyle& style, int side) {
  // The range test has to come first, since side indexes the table in the second half.
  return side >= 0 && side < kQZBorderSides &&
         (static_cast<std::uint32_t>(style.GetAttrDef(attr::BorderFlags, 0)) & kBorderSides[side].Mask) != 0;
}

// Holds 64-bit results at the nearest 32-bit bound: 3000000000 becomes 2147483647 instead of
// turning negative.
std::int32_t ClampToInt32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// A text object that exists only while the document loads a picture into it.
class TLoadingTextObj : public TQZTextObj {
 public:
  int Attach(TParagraph*) override { return 0; }
  TQZTextObj* Clone() const override { return nullptr; }
  TQZTextObj* CloneFor(TParagraph*) const override { return nullptr; }
  TQZObject* GetObjRef() const override { return object_; }
  void SetObjRef(TQZObject* object) override { object_ = object; }
  bool IsPictureObj() const override { return true; }
  void SetUseOwnStyle(bool) override {}

 private:
  // Filled through SetObjRef while the picture loads and read back by LoadBackgroundImage. This
  // class adds no destructor that would release the picture.
  TQZObject* object_ = nullptr;
};

}  // namespace

// ---------------------------------------------------------------- tab stops

int TQZTextStyle::FirstTabStop() {
  // Interval 0 keeps the default grid out of the search, so a style without a usable stop gives a
  // negative result, turned into 0 here.
  int kind = 0, position = 0;
  return NextTabStop(0, 65535, 0, kind, position) < 0 ? 0 : position;
}

// Finds the nearest stop strictly between x and limit. The result is an index into the tab list
// that was searched, which may be a base style's, or kDefaultGridTab for a grid stop, or -1 when
// there is neither a stop nor an interval.
int TQZTextStyle::NextTabStop(int x, int limit, int interval, int& kind, int& position) {
  // A style without tabs answers with its base style's, as far as the base chain reaches.
  TQZTextStyle* source = this;
  for (int n = 0; n < kInheritDepth && source->tabs_.empty() && source->baseStyleId_ != 0; ++n) {
    TQZTextStyle* base = source->GetBaseStyle();
    if (base == nullptr) break;
    source = base;
  }
  int bound = limit;
  int taken = -1;
  int rightAtLimit = -1;
  for (std::size_t i = 0; i < source->tabs_.size(); ++i) {
    const std::uint32_t tab = source->tabs_[i];
    const int tabKind = static_cast<int>(tab & kTabKindMask);
    if (tabKind == tkBarTab) continue;
    const int tabPosition = QZTabPosition(tab);
    // bound moves down to each better stop, so the outcome does not depend on the order of the
    // list: from x 0, stops at 1440 and then 720 end with 720.
    if (x < tabPosition && tabPosition < bound) {
      position = tabPosition;
      kind = tabKind;
      taken = static_cast<int>(i);
      bound = tabPosition;
    } else if (tabPosition >= bound && tabKind == tkRight) {
      rightAtLimit = static_cast<int>(i);
    }
  }
  // With nothing taken, bound still equals limit, so this is a right stop at or past the limit. It
  // is pulled in to the limit: with limit 9000, a right stop at 9360 answers 9000.
  if (taken < 0 && rightAtLimit >= 0) {
    kind = tkRight;
    position = limit;
    return rightAtLimit;
  }
  if (taken < 0 && interval > 0) {
    // Takes the grid multiple after x. With interval 720, x 700 gives 1421 / 720 = 1 and so 720,
    // while x 720 gives 1441 / 720 = 2 and so 1440. The 64-bit sum keeps a large x from
    // overflowing.
    const std::int64_t grid =
        std::int64_t{interval} * ((std::int64_t{x} + interval + 1) / interval);
    position = ClampToInt32(grid);
    if (grid < bound) {
      kind = tkLeft;
      return kDefaultGridTab;
    }
    // The grid stop is at or past the limit: position still reports it, but kind keeps the
    // caller's value.
    return 0;
  }
  return taken;
}

// Searches backwards for the nearest stop before x, in this style's own tabs only. With no
// interval and no such stop, position and kind stay untouched, so callers must initialise them.
int TQZTextStyle::PrevTabStop(int x, int& position, int interval, int& kind) const {
  int taken = -1;
  int nonBarTabs = 0;
  for (std::size_t i = 0; i < tabs_.size(); ++i) {
    const std::uint32_t tab = tabs_[i];
    const int tabKind = static_cast<int>(tab & kTabKindMask);
    if (tabKind == tkBarTab) continue;
    ++nonBarTabs;
    const int tabPosition = QZTabPosition(tab);
    if (tabPosition > 0 && tabPosition < x && (taken < 0 || tabPosition > position)) {
      position = tabPosition;
      kind = tabKind;
      taken = static_cast<int>(i);
    }
  }
  if (interval <= 0) return taken;
  // The largest grid multiple below a positive x: x 1440 with interval 720 gives 1439 / 720 = 1
  // and so 720. For x 0 the division truncates toward zero and the grid is 0.
  const std::int64_t grid = std::int64_t{interval} * ((std::int64_t{x} - 1) / interval);
  if (taken < 0) {
    kind = tkLeft;
    // Own stops that all lie at or past x keep the grid out and send the answer to 0. Only a style
    // whose list has nothing but bar tabs, or is empty, falls back to the grid.
    position = nonBarTabs > 0 ? 0 : ClampToInt32(grid);
    return position > 0 ? kDefaultGridTab : -1;
  }
  // The later of the two stops wins: for x 1440 and interval 720, an own stop at 300 loses to the
  // grid at 720.
  if (position < grid) {
    position = ClampToInt32(grid);
    kind = tkLeft;
    return kDefaultGridTab;
  }
  return taken;
}

std::int32_t TQZTextStyle::GetAvailWidth() {
  if (props_ == nullptr) return kWidestTabLine;
  const TQZRTFDataCollection* document = props_->GetDocument(0);
  if (document == nullptr || document->Header == nullptr) return kWidestTabLine;
  const TTextHeader& header = *document->Header;
  // A page 12240 wide with margins of 1440 on both sides leaves 9360.
  return ClampToInt32(std::int64_t{header.PageWidth()} - header.LeftMargin() - header.RightMargin());
}

// ---------------------------------------------------------------- borders

std::int32_t TQZTextStyle::GetBorderType(int side) const {
  if (!SideOn(*this, side)) return -1;
  // The side's own word comes before the common one, and 0 is the answer when both are missing. -1
  // is kept for a side that is off.
  return GetAttrDef(kBorderSides[side].TypeId, GetAttrDef(attr::BorderType, 0));
}

std::int32_t TQZTextStyle::GetBorderWidth(int side) const {
  if (!SideOn(*this, side)) return -1;
  const std::int32_t width = GetAttrDef(kBorderSides[side].WidthId, GetAttrDef(attr::BorderWidth, 0));
  // Widths up to 10 are reported as 0, which still differs from the -1 of a side that is off.
  return width <= 10 ? 0 : width;
}

std::uint32_t TQZTextStyle::GetBorderColor(int side) const {
  if (!SideOn(*this, side)) return kQZNoColor;
  const std::int32_t index = GetAttrDef(kBorderSides[side].ColorId, GetAttrDef(attr::BorderColor, 0));
  // Index 0 is answered without a palette lookup, so it gives 0 even when props_ is null.
  if (index == 0) return 0;
  return props_ != nullptr ? props_->GetPaletteColor(index) : kQZNoColor;
}

// Merges this style's borders into the caller's record. Unless clear is set, sides found by an
// earlier call remain and also make the result true.
bool TQZTextStyle::GetBorders(TQZBorders& borders, bool overwrite, bool clear) const {
  if (clear) borders = TQZBorders();
  const std::int32_t flags = GetAttrDef(attr::BorderFlags, 0);
  if (flags != 0) {
    // Translates flag masks into bits by side number: mask 128 is row 4 and sets bit 4, which is
    // 16. kQZSomeBorder is set for nonzero flags even if no row matches.
    for (int side = 0; side < kQZBorderSides; ++side)
      if ((static_cast<std::uint32_t>(flags) & kBorderSides[side].Mask) == kBorderSides[side].Mask)
        borders.Sides |= 1u << side;
    borders.Sides |= kQZSomeBorder;
  }
  const auto put = [overwrite](std::int32_t& slot, std::int32_t value) {
    // Without overwrite, a slot holding 0 counts as unset and is filled.
    if (overwrite || slot == 0) slot = value;
  };
  // An all-sides id fills every slot; otherwise each side that is on takes its own id.
  const auto fill = [&](int allId, std::int32_t& all, std::int32_t(&slots)[kQZBorderSides],
                        int TBorderSide::*sideId) {
    if (HasAttr(allId)) {
      // The common value is replaced whatever overwrite says; only the slots per side are
      // protected by put.
      all = GetAttrDef(allId, 0);
      for (std::int32_t& slot : slots) put(slot, all);
      return;
    }
    for (int side = 0; side < kQZBorderSides; ++side) {
      const int id = kBorderSides[side].*sideId;
      if ((borders.Sides & (1u << side)) && HasAttr(id)) put(slots[side], GetAttrDef(id, 0));
    }
  };
  fill(attr::BorderType, borders.AllType, borders.Types, &TBorderSide::TypeId);
  fill(attr::BorderColor, borders.AllColor, borders.Colors, &TBorderSide::ColorId);
  fill(attr::BorderWidth, borders.AllWidth, borders.Widths, &TBorderSide::WidthId);
  if (HasAttr(attr::BorderType) && HasAttr(attr::BorderWidth) && HasAttr(attr::BorderColor))
    borders.AllSides = true;
  return (borders.Sides & kQZSomeBorder) != 0;
}

// ---------------------------------------------------------------- character words

bool TQZTextStyle::FillCharAttr(TQZAttrRecord& record, bool withBase, bool overwrite) {
  return FillCharAttr(record, withBase, overwrite, 0);
}

// The base chain is handled first, so with overwrite the words of the nearer style replace those
// of its bases. depth ends the recursion when base styles form a loop.
bool TQZTextStyle::FillCharAttr(TQZAttrRecord& record, bool withBase, bool overwrite, int depth) {
  bool result = false;
  if (withBase && depth < kInheritDepth)
    if (TQZTextStyle* base = GetBaseStyle()) result = base->FillCharAttr(record, true, overwrite, depth + 1);
  std::uint16_t mask = 0;
  // -1 means that no CharStyleON word was found, which the test below treats like 0.
  std::int32_t on = -1;
  for (std::uint32_t word : attrs_) {
    const int id = QZAttrWordId(word);
    // Paragraph words share this list and are skipped, because the record takes only the character
    // ids from 1 to kQZCharAttrCount.
    if (id < 1 || id > kQZCharAttrCount) continue;
    const auto value = static_cast<std::uint16_t>(word & 0xFFFF);
    if (id == attr::CharStyleMask) {
      mask = value;
    } else if (id == attr::CharStyleON) {
      on = value;
    } else if (overwrite || !record.Has(id)) {
      record.Set(id, value);
      result = true;
    }
  }
  // Without overwrite, style bits that the record has already decided are taken out, so only
  // undecided ones can change.
  if (!overwrite) mask = static_cast<std::uint16_t>(mask & ~record.Get(attr::CharStyleMask));
  // A style whose CharStyleON is 0 switches no style off either: it transfers no style bits.
  if (mask != 0 && on > 0) {
    // Masks add up, while ON bits are replaced only under the new mask. A record with mask 1 and
    // ON 1 that meets mask 3 and ON 2 ends with mask 3 and ON (1 & ~3) | (2 & 3) = 2.
    record.Set(attr::CharStyleMask, static_cast<std::uint16_t>(record.Get(attr::CharStyleMask) | mask));
    record.Set(attr::CharStyleON, static_cast<std::uint16_t>((record.Get(attr::CharStyleON) & ~mask) |
                                                             (static_cast<std::uint16_t>(on) & mask)));
    result = true;
  }
  return result;
}

// Collects the base styles into a list, applies them from the far end and applies this style last.
// Unlike the recursive form, it also brings in the document's default paragraph style behind the
// last base.
bool TQZTextStyle::FillCharAttrInherited(TQZAttrRecord& record, bool withChain, bool clear) {
  if (clear) record = TQZAttrRecord();
  bool result = false;
  if (withChain) {
    std::vector<TQZTextStyle*> chain;
    const auto known = [&](const TQZTextStyle* style) {
      return style == this || std::find(chain.begin(), chain.end(), style) != chain.end();
    };
    TQZTextStyle* current = this;
    for (;;) {
      TQZTextStyle* next = current->GetBaseStyle();
      if (next == nullptr) {
        if (owner_ != nullptr && owner_->DefaultParStyleId != 0 && props_ != nullptr) {
          // The default style goes in at the far end, where any other style overrides it. It is
          // left out if it is this style or already in the chain, so it is not applied twice.
          TQZTextStyle* fallback = props_->Styles().StyleByID(owner_->DefaultParStyleId);
          if (fallback != nullptr && !known(fallback)) chain.push_back(fallback);
        }
        break;
      }
      if (known(next)) {
        // This changes the model, not just the walk: if A is based on B and B on A, a call on A
        // sets B's base to 0 and the loop is gone for later callers too.
        current->baseStyleId_ = 0;
        break;
      }
      chain.push_back(next);
      current = next;
    }
    for (auto style = chain.rbegin(); style != chain.rend(); ++style)
      result = (*style)->FillCharAttr(record, false, true) || result;
  }
  return FillCharAttr(record, false, true) || result;
}

// Looks up the style's own character words only; base styles do not take part. Without props_
// there is no cache and the answer is 0.
std::uint32_t TQZTextStyle::GetCharAttrIndex() {
  if (props_ == nullptr) return 0;
  TQZAttrRecord record;
  FillCharAttr(record, false, true);
  return props_->AttrCache().AddCharAttr(record);
}

void TQZTextStyle::SetCharAttrIndex(std::uint32_t index) {
  // Old character words go first, so an id missing from the cached record does not survive. Index
  // 0 therefore just clears them.
  DelAttrRange(1, kQZCharAttrCount);
  if (index == 0 || props_ == nullptr) return;
  TQZAttrRecord record;
  props_->AttrCache().GetCharAttr(index & kQZAttrIndexMask, record);
  for (int id = 1; id <= kQZCharAttrCount; ++id)
    if (record.Has(id)) SetAttr(id, record.Get(id));
}

// ---------------------------------------------------------------- numbering

TQZTextStyle* TQZTextStyle::GetNumberStyle(std::int32_t& level, bool& noNumber,
                                           TQZRTFStyleElement*& element) {
  // Both outputs are reset first because not every path sets them. element is filled only when the
  // document's number styles answer; when styles control the numbering it stays null, and callers
  // that test it skip their group handling.
  element = nullptr;
  noNumber = false;
  const TQZRTFDataCollection* document = owner_ != nullptr ? owner_->Document : nullptr;
  if (document == nullptr || !(document->FormatOptionsEx & qzfNumberingControlledByStyles)) {
    level = 0;
    if (props_ == nullptr) return nullptr;
    bool restart = false;
    TQZRTFNumberingStyle* numbering = props_->NumberStyles().GetParNumberStyle(this, level, restart);
    element = numbering;
    return numbering != nullptr ? &numbering->TextStyle() : nullptr;
  }
  TQZTextStyle* style = this;
  // Starts at this style itself, and the first one with a positive NumberMode supplies both the
  // result and the level. A NumberLevel held by a nearer style without that mode is not used.
  for (int n = 0; style != nullptr && n <= kInheritDepth; ++n) {
    std::int32_t mode = 0;
    if (style->GetAttr(attr::NumberMode, mode) && mode > 0) {
      level = style->GetAttrDef(attr::NumberLevel, 0);
      return style;
    }
    style = style->GetBaseStyle();
  }
  level = 0;
  noNumber = true;
  return nullptr;
}

TQZTextStyle* TQZTextStyle::GetNumberStyleSimple() {
  std::int32_t level = 0;
  bool noNumber = false;
  TQZRTFStyleElement* element = nullptr;
  return GetNumberStyle(level, noNumber, element);
}

// ---------------------------------------------------------------- paragraph commands

void TQZTextStyle::ApplyChangeList(const TQZChangeRecord* commands, int highIndex, int count) {
  // highIndex is the index of the last record, so a negative one means an empty list. A negative
  // count below asks for the whole list.
  if (commands == nullptr || highIndex < 0) return;
  // The list holds highIndex + 1 records: a larger count must not read past them.
  const int run = count < 0 ? highIndex + 1 : std::min(count, highIndex + 1);
  std::int32_t step = kFallbackIndentStep;
  bool numberAware = false;
  if (owner_ != nullptr) {
    const TQZRTFDataCollection* document = owner_->Document;
    if (document != nullptr && document->Header != nullptr && document->Header->DefaultTabstop() > 0)
      step = document->Header->DefaultTabstop();
    TQZRTFEngineBasis* engine = document != nullptr && document->Cursor != nullptr
                                    ? document->Cursor->GetRTFEngine()
                                    : nullptr;
    // Without an engine numbering is respected; an engine can switch that off by option. Without
    // owner_ it stays off.
    numberAware = engine == nullptr || !(engine->EditOptionsEx & qzDontUseNumberIndents);
  }
  for (int i = 0; i < run; ++i) ApplyChange(commands[i], step, numberAware);
}

void TQZTextStyle::ApplyChange(const TQZChangeRecord& command, std::int32_t step, bool numberAware) {
  const std::int32_t x = command.X, y = command.Y, z = command.Z;
  switch (command.Kind) {
    case 0:
      attrs_.clear();
      InvalidateBorderHash();
      break;
    case 1:
      baseStyleId_ = x;
      break;
    case 2:
      SetAttr(z, x);
      break;
    case 3:
      DelAttr(z);
      break;
    case 4:
      OrAttr(z, y);
      break;
    case 5:
      AndNotAttr(z, y);
      break;
    case 6: {
      if (y != attr::NumberLevel) {
        AddAttr(y, x, z);
        break;
      }
      // Starts from the inherited level, adds x and takes z as the lower bound. The sum is 64-bit
      // so that extreme operands cannot wrap.
      std::int64_t level = std::max<std::int64_t>(
          std::int64_t{GetAttrInheritedDef(attr::NumberLevel, 0)} + x, z);
      if (numberAware && (level < kFirstLevel || level > kLastLevel)) {
        std::int32_t numberLevel = 0;
        bool noNumber = false;
        TQZRTFStyleElement* element = nullptr;
        GetNumberStyle(numberLevel, noNumber, element);
        // Only a numbering with a positive Group is held to levels 1 to 9: level 9 plus 1 becomes
        // 9 there, but is stored as 10 otherwise.
        if (element != nullptr && element->Group > 0) level = std::clamp<std::int64_t>(level, kFirstLevel, kLastLevel);
      }
      SetAttr(attr::NumberLevel, ClampToInt32(level));
      break;
    }
    case 14:
      ClearTabs();
      break;
    case 15:
      SetTabWord(x, static_cast<std::uint32_t>(y));
      break;
    case 16:
      MoveTab(x, z);
      break;
    case 17:
      DelTab(x);
      break;
    case 18:
      SetStyleByID(x, (y & 1) != 0, (y & 2) != 0);
      break;
    case 21:
      // Only the sign of x counts: negative outdents, zero and positive indent, by one step
      // whatever its size.
      ChangeIndent(x < 0, step, numberAware);
      break;
    case 22:
      HangingIndent(x, step, numberAware);
      break;
    case 23:
      DelAttrRange(attr::IndentLeft, attr::AParRes4);
      break;
    case 24:
      DelAttrRange(1, kQZCharAttrCount);
      break;
    case 25:
      RemoveAttrsOf(GetBaseStyle());
      break;
    default:
      break;
  }
}

// The numbering style's own indents replace the paragraph's when it holds both.
bool TQZTextStyle::CopyNumberIndents(const TQZTextStyle* from) {
  // Both indents must be present, since half a pair would mix two layouts. On false nothing has
  // been written and the caller computes its own.
  if (from == nullptr || !from->HasAttr(attr::IndentLeft) || !from->HasAttr(attr::IndentFirst))
    return false;
  const std::int32_t left = from->GetAttrDef(attr::IndentLeft, 0);
  SetAttrOrDel(attr::IndentFirst, from->GetAttrDef(attr::IndentFirst, 0));
  SetAttrOrDel(attr::IndentLeft, left);
  return true;
}

void TQZTextStyle::StoreIndentLeft(std::int64_t left) {
  // Zero and below are expressed by removing the own word rather than storing a number.
  if (left < 1)
    DelAttr(attr::IndentLeft);
  else
    SetAttr(attr::IndentLeft, ClampToInt32(left));
}

void TQZTextStyle::ChangeIndent(bool outdent, std::int32_t step, bool numberAware) {
  bool copied = false;
  if (numberAware) {
    std::int32_t level = 0;
    bool noNumber = false;
    TQZRTFStyleElement* element = nullptr;
    GetNumberStyle(level, noNumber, element);
    if (element != nullptr && element->Group > 0) copied = CopyNumberIndents(&element->TextStyle());
  }
  if (!copied) {
    const std::int32_t left0 = GetAttrDef(attr::IndentLeft, 0);
    int kind = 0, position = 0;
    std::int64_t left = 0;
    if (outdent) {
      PrevTabStop(left0, position, step, kind);
      left = position;
      // A stop more than three steps away is ignored in favour of a plain step. With step 720,
      // left indent 5000 and a single stop at 6000, the search gives 0, so the result is 5000 -
      // 720 = 4280.
      if (std::llabs(left - left0) > 3 * std::int64_t{step}) left = std::int64_t{left0} - step;
    } else {
      NextTabStop(left0, kWidestTabLine, step, kind, position);
      left = position;
      if (std::llabs(left - left0) > 3 * std::int64_t{step}) left = std::int64_t{left0} + step;
      const std::int64_t width =
          std::int64_t{GetAvailWidth()} - GetAttrInheritedDef(attr::IndentRight, 0);
      // Keeps a gap before the right edge: an available width of 9360 without a right indent
      // allows a left indent of at most 9000.
      left = std::min(left, width - kRightEdgeGap);
    }
    StoreIndentLeft(left);
  }

  // A numbered paragraph keeps at least its numbering's indent, hanging.
  std::int32_t left = GetAttrDef(attr::IndentLeft, 0);
  // Fetched after the new indent is stored, and also when numbering indents were not copied, as
  // the checks below apply in either case.
  const TQZTextStyle* numbering = GetNumberStyleSimple();
  std::int32_t first = GetAttrDef(attr::IndentFirst, 0);
  // A hanging first line with no left indent would start before the margin: first -360 and left 0
  // give left 360.
  if (first < 0 && left == 0) {
    left = -first;
  } else if (numbering != nullptr && numbering->GetAttrDef(attr::IndentLeft, step) > left) {
    // A numbering without its own left indent counts as one step. The first line is set to minus
    // the left indent, so it starts at the margin.
    left = numbering->GetAttrDef(attr::IndentLeft, step);
    first = -left;
    SetAttr(attr::IndentFirst, first);
  }
  left = std::max(left, 0);
  // Writes the word even when it is 0, which replaces the removal done by StoreIndentLeft.
  SetAttr(attr::IndentLeft, left);
  // The first line may reach back to the margin but not past it: left 200 with first -360 is
  // corrected to -200.
  if (first < 0 && std::int64_t{left} + first < 0) SetAttr(attr::IndentFirst, -left);
}

void TQZTextStyle::HangingIndent(std::int32_t step, std::int32_t defaultStep, bool numberAware) {
  if (step <= 0) step = defaultStep;
  if (numberAware && CopyNumberIndents(GetNumberStyleSimple())) return;
  const std::int32_t left0 = GetAttrDef(attr::IndentLeft, 0);
  int kind = 0, position = 0;
  PrevTabStop(left0, position, step, kind);
  if (position == 0) {
    NextTabStop(left0, kWidestTabLine, step, kind, position);
    // A stop more than four steps away is replaced by a plain step from the old indent.
    if (std::llabs(std::int64_t{left0} - position) > 4 * std::int64_t{step})
      position = ClampToInt32(std::int64_t{left0} + step);
    SetAttr(attr::IndentLeft, position);
  }
  SetAttr(attr::IndentFirst, ClampToInt32(std::int64_t{left0} - position));
}

// ---------------------------------------------------------------- background picture

void TQZTextStyle::SetBackgroundObject(TQZObject* object) {
  // Set before the checks, so null clears the background and a style without a document still gets
  // its picture. The previous object is not unregistered here.
  backgroundObject_ = object;
  if (object == nullptr || owner_ == nullptr || owner_->Document == nullptr) return;
  TQZRTFDataCollection& document = *owner_->Document;
  if ((document.FormatOptionsEx & qzfStoreQZObjectsInRTFDataProps) && document.Props != nullptr) {
    document.Props->AddObject(object);
    object->OwnerRef = document.Props;
    return;
  }
  // The list must hold an object once, so setting the same picture again adds nothing.
  std::vector<TQZObject*>& objects = document.EmbeddedObjects;
  if (std::find(objects.begin(), objects.end(), object) == objects.end()) objects.push_back(object);
  object->OwnerRef = &document;
}

void TQZTextStyle::LoadBackgroundImage(const std::uint8_t* source, std::size_t size,
                                       const AnsiString& name) {
  if (owner_ == nullptr || owner_->Document == nullptr) return;
  TLoadingTextObj loading;
  const bool loaded = owner_->Document->LoadImage(source, size, &loading, name);
  // A failed load passes null and so removes the background the style had before.
  SetBackgroundObject(loaded ? loading.GetObjRef() : nullptr);
}

}  // namespace qz
