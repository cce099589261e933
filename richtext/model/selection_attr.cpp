// Selected-text, found-text and writing-mode attribute interfaces. A read walks the range once:
// the paragraph step narrows the common paragraph values and tabs, the character step narrows
// the common character record (characters without attributes of their own count with their
// paragraph's values). Changes are queued; style switches collected in a bracket become at most
// two records.
#include "richtext/model/selection_attr.h"

#include <algorithm>
#include <utility>

#include "richtext/model/attr_interfaces.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"

namespace qz {
namespace {

// The ids a read takes from a character's paragraph when the character lacks them.
constexpr int kFilledIds[] = {attr::CharFont,    attr::CharCharset, attr::CharFontSize,
                              attr::CharWidth,   attr::CharColor,   attr::CharBGColor,
                              attr::CharSpacing, attr::CharLevel,   attr::UnderlineColor};
// The ids a read completes from the document's default attributes.
constexpr int kDefaultedIds[] = {attr::CharFont, attr::CharFontSize, attr::CharColor,
                                 attr::CharBGColor, attr::CharCharset};

constexpr std::uint32_t kReadSelection = 0x50;
constexpr std::uint32_t kReadFoundText = 0x10;
// The largest number a 16-bit record slot can hold. Larger values are cut down to it on reading,
// and change records that carry more are skipped by QZApplyCharChanges.
constexpr int kMaxSelectionAttrValue = 65535;

// A paragraph value as a record value: negative as 0, limited to what a record slot holds.
std::uint16_t RecordValue(std::int32_t value) {
  // So -1 gives 0 and 70000 gives 65535. The mask drops what lies above 24 bits first, so
  // 0x01000005 gives 5.
  if (value < 0) return 0;
  return static_cast<std::uint16_t>(std::min(value & 0xFFFFFF, kMaxSelectionAttrValue));
}

// Ids count from 1 and bits from 0, so id 1 is tested in bit 0.
bool Marked(std::uint16_t mask, int id) { return (mask >> (id - 1)) & 1u; }

bool HasTab(const std::vector<std::uint32_t>& tabs, std::uint32_t tab) {
  // The whole tab word is compared, so two tabs at one position with different kinds or fills
  // count as different.
  return std::find(tabs.begin(), tabs.end(), tab) != tabs.end();
}

// A tab of the style in the interfaces' argument order; zeros without a style or such a tab.
void ReadTab(const TQZTextStyle* style, int index, int& position, int& colour, int& kind,
             int& fill) {
  position = colour = kind = fill = 0;
  // The style hands out fill before kind while the interfaces want kind before fill. Both are
  // plain integers, so a mix-up here would compile unnoticed.
  if (style != nullptr) style->GetTab(index, position, colour, fill, kind);
}

bool IsCharKind(std::uint8_t kind) {
  // Relies on the order of the enumeration: a kind inserted between these two is treated as a
  // character change and goes to the writing attributes instead of the paragraph.
  return (kind >= qzchClearCharAttrs && kind <= qzchIncCharAttr) || kind == qzchRemoveBaseCharAttrs;
}

}  // namespace

TQZSelectedTextAttrInterface::TQZSelectedTextAttrInterface(TQZRTFDataCursor* cursor)
    : cursor_(cursor) {
  ResetCommon();
}

TQZSelectedTextAttrInterface::~TQZSelectedTextAttrInterface() = default;

TQZRTFDataCollection* TQZSelectedTextAttrInterface::Document() const {
  return cursor_ != nullptr ? cursor_->Owner : nullptr;
}

TQZRTFEngineBasis* TQZSelectedTextAttrInterface::Engine() const {
  return cursor_ != nullptr ? cursor_->GetRTFEngine() : nullptr;
}

TQZRTFProps* TQZSelectedTextAttrInterface::GetRTFProps() {
  const TQZRTFDataCollection* document = Document();
  return document != nullptr ? document->Props : nullptr;
}

void TQZSelectedTextAttrInterface::ResetCommon() {
  commonStyle_ = std::make_unique<TQZTextStyle>(GetRTFProps());
  notCommonTabs_ = std::make_unique<TQZTextStyle>(GetRTFProps());
  common_ = TQZAttrRecord();
  differing_ = 0;
}

bool TQZSelectedTextAttrInterface::FoundRange(TQZTextRange& range) const {
  if (cursor_ == nullptr || cursor_->FoundStart.Par == nullptr || cursor_->FoundEnd.Par == nullptr)
    return false;
  TQZTextPos from = cursor_->FoundStart, to = cursor_->FoundEnd;
  // After a backward search the two marks stand the other way round, and the swap makes the range
  // run forward.
  if (cursor_->FindBackwards) std::swap(from, to);
  range = {from.Par, from.Pos, to.Par, to.Pos};
  return true;
}

// ---------------------------------------------------------------- reading

bool TQZSelectedTextAttrInterface::ReadAttrs(bool force) {
  if (!force && !needsRead_) return true;
  // The old result goes before the checks below, so a read that fails leaves empty values and not
  // those of an earlier selection.
  ResetCommon();
  firstChar_ = true;
  TQZTextRange found;
  const bool foundText = ForFoundText();
  if (cursor_ == nullptr) return false;
  if (foundText ? !FoundRange(found)
                : cursor_->SelAnchorPar == nullptr || cursor_->SelEndPar == nullptr)
    return false;
  const TParagraph* endPar = foundText ? found.EndPar : cursor_->SelEndPar;
  const int endPos = foundText ? found.EndPos : cursor_->SelEndPos;

  lastPar_ = nullptr;
  TParagraph* caret = cursor_->ActivePar;
  addAllDiffTabs_ = false;
  // The caret's paragraph is taken first and sets the starting values. It is left out when the
  // selection ends at position 0 of that paragraph, as nothing in it is then selected.
  if (caret != nullptr && (caret != endPar || endPos > 0)) {
    addAllDiffTabs_ = caret->ParentCell() == nullptr;
    ParagraphStep(caret);
  }
  const TQZIterCharProc onChar = [this](TParagraph* par, int, std::uint32_t& word) {
    CharacterStep(word, par);
  };
  TQZIterParProc onPar;
  // For found text no paragraph step is passed, so the common paragraph values and tabs come from
  // the caret's paragraph alone.
  if (!foundText) onPar = [this](TParagraph* par) { ParagraphStep(par); };
  cursor_->IterateSelection(this, foundText ? kReadFoundText : kReadSelection,
                            foundText ? &found : nullptr, TQZIterTextProc(), onChar, onPar);
  // Set only after the walk, so that a pending read stays pending when one of the returns above is
  // taken.
  needsRead_ = false;

  const TQZRTFEngineBasis* engine = Engine();
  const TQZRTFDataCollection* document = Document();
  // An id is completed only when the walk never met it. One that was present and then dropped
  // because the characters differ must stay open, or mixed text would be reported as having the
  // default value.
  if (engine != nullptr && !engine->NoDefaultAttributes && document != nullptr &&
      document->DefaultAttr != nullptr)
    for (int id : kDefaultedIds) {
      int value = 0;
      if (!common_.Has(id) && !Marked(differing_, id) && document->DefaultAttr->GetCharAttr(id, value))
        common_.Set(id, RecordValue(value));
    }
  // The tabs are sorted once the walk has stopped adding and removing them, so an index given to
  // GetTab or GetSelTab counts along a sorted list.
  commonStyle_->SortTabs();
  notCommonTabs_->SortTabs();
  return true;
}

void TQZSelectedTextAttrInterface::ParagraphStep(TParagraph* par) {
  // Steps for the same paragraph in a row count once, which also covers the caret's paragraph when
  // the walk begins with it.
  if (par == nullptr || par == lastPar_) return;
  // The first paragraph is copied whole. Later ones can only take common values and tabs away,
  // never add to them.
  if (lastPar_ == nullptr) {
    commonStyle_->Assign(par);
    commonStyle_->SetStyleID(par->GetStyleID());
    notCommonTabs_->ClearTabs();
    baseDiffers_ = false;
  } else {
    if (!par->TabsEqual(commonStyle_.get())) {
      // A copy is needed because DelTab changes the list inside the loop. With common tabs at 720
      // and 1440 and a paragraph with 1440 and 2880, the tab at 720 moves to the list of tabs not
      // shared.
      const std::vector<std::uint32_t> commonTabs = commonStyle_->Tabs();
      for (std::uint32_t tab : commonTabs)
        if (!HasTab(par->Tabs(), tab)) {
          commonStyle_->DelTab(QZTabPosition(tab));
          notCommonTabs_->SetTabWord(QZTabPosition(tab), tab);
        }
      // Tabs that only the later paragraph has, 2880 in that example, are noted only when the
      // caret's paragraph was taken first and does not lie in a table cell.
      if (addAllDiffTabs_)
        for (std::uint32_t tab : par->Tabs())
          if (!HasTab(commonStyle_->Tabs(), tab)) notCommonTabs_->SetTabWord(QZTabPosition(tab), tab);
    }
    // A paragraph without attributes shares none (KeepEqualAttrs leaves a style alone then).
    if (par->AttrCount() == 0)
      commonStyle_->DelAttrRange(0, 255);
    else
      commonStyle_->KeepEqualAttrs(par);
    // The flag is needed beside the id 0, as paragraphs without a style may agree on 0. It stays
    // set even if later paragraphs match again.
    if (par->GetStyleID() != commonStyle_->GetStyleID()) {
      commonStyle_->SetStyleID(0);
      baseDiffers_ = true;
    }
  }
  lastPar_ = par;
}

void TQZSelectedTextAttrInterface::FillFromParagraph(TParagraph* par, bool onlyOpen) {
  for (int id : kFilledIds) {
    // For a character with a record of its own, only ids that are still open are filled. Without
    // one, the paragraph's values replace what is there.
    if (onlyOpen && (common_.Has(id) || Marked(differing_, id))) continue;
    std::int32_t value = 0;
    if (par->GetAttrInherited(id, value)) common_.Set(id, RecordValue(value));
  }
  const std::int32_t on = par->GetAttrInheritedDef(attr::CharStyleON, 0);
  const std::int32_t mask = par->GetAttrInheritedDef(attr::CharStyleMask, 0);
  if (on == 0 && mask == 0) return;
  // Bits the character decides itself are kept. If its mask has bit 1 with bit 1 off and the
  // paragraph switches bits 1 and 2 on, the result is bit 2 on, bit 1 off and a mask of 3. A bit
  // that is on counts as decided even when the paragraph's mask lacks it.
  const std::uint16_t commonMask = common_.Get(attr::CharStyleMask);
  common_.Set(attr::CharStyleON,
              static_cast<std::uint16_t>(common_.Get(attr::CharStyleON) | (on & ~commonMask)));
  common_.Set(attr::CharStyleMask, static_cast<std::uint16_t>(commonMask | mask | on));
}

void TQZSelectedTextAttrInterface::CharacterStep(std::uint32_t word, TParagraph* par) {
  TQZRTFProps* props = GetRTFProps();
  if (par == nullptr || props == nullptr) return;
  TQZAttrCache& cache = props->AttrCache();
  if (firstChar_) {
    const bool ownAttrs = (word & kQZAttrIndexMask) != 0;
    if (ownAttrs) cache.GetCharAttr(word, common_);
    FillFromParagraph(par, ownAttrs);
    // Remembers which ids have been present, so that ReadAttrs can tell a value lost through
    // differences from one that never occurred.
    differing_ |= common_.Mask;
    // A character without a record of its own leaves the flag set, so the first record that turns
    // up is loaded whole and not intersected.
    if (ownAttrs) firstChar_ = false;
    return;
  }
  cache.IntersectCharAttr(common_, word);
  for (int id : kFilledIds) {
    std::int32_t value = 0;
    // The comparison uses the record form because common_ holds that form: a paragraph value of
    // 70000 is stored as 65535 and would never equal the raw number.
    if (common_.Has(id) && par->GetAttrInherited(id, value) && common_.Get(id) != RecordValue(value))
      common_.Remove(id);
  }
}

bool TQZSelectedTextAttrInterface::GetCharAttr(int id, int& value) {
  value = 0;
  // The id is checked before the read, so a bad one does not cost a walk over the text. False
  // tells the caller that the text does not share one value.
  if (id < 1 || id > kQZCharAttrCount || !ReadAttrs(false)) return false;
  value = common_.Get(id);
  return common_.Has(id);
}

bool TQZSelectedTextAttrInterface::GetParAttr(int id, int& value) {
  value = 0;
  if (!ReadAttrs(false) || !commonStyle_->HasAttr(id)) return false;
  value = commonStyle_->GetAttrDef(id, 0);
  return true;
}

bool TQZSelectedTextAttrInterface::GetParStyleID(int& id) {
  id = 0;
  // A mix answers false. True with id 0 means that the paragraphs agree on 0.
  if (!ReadAttrs(false) || baseDiffers_) return false;
  id = commonStyle_->GetStyleID();
  return true;
}

// Reports the state of the last read and does not start a new one, unlike GetParStyleID.
int TQZSelectedTextAttrInterface::ParStyleID() { return commonStyle_->GetStyleID(); }

int TQZSelectedTextAttrInterface::TabCount() {
  return ReadAttrs(false) ? commonStyle_->TabCount() : 0;
}

void TQZSelectedTextAttrInterface::GetTab(int index, int& position, int& colour, int& kind,
                                          int& fill) {
  ReadTab(ReadAttrs(false) ? commonStyle_.get() : nullptr, index, position, colour, kind, fill);
}

int TQZSelectedTextAttrInterface::SelTabCount() {
  return ReadAttrs(false) ? notCommonTabs_->TabCount() : 0;
}

void TQZSelectedTextAttrInterface::GetSelTab(int index, int& position, int& colour, int& kind,
                                             int& fill) {
  ReadTab(ReadAttrs(false) ? notCommonTabs_.get() : nullptr, index, position, colour, kind, fill);
}

bool TQZSelectedTextAttrInterface::GetAttrWithDefaults(int id, int& value) {
  value = 0;
  if (!ReadAttrs(false)) return false;
  if (commonStyle_->HasAttr(id)) {
    value = commonStyle_->GetAttrDef(id, 0);
    return true;
  }
  std::int32_t inherited = 0;
  TQZTextStyle* base = commonStyle_->GetBaseStyle();
  TParagraph* caret = cursor_ != nullptr ? cursor_->ActivePar : nullptr;
  // When the paragraphs share no value of their own, the common base style is asked first and then
  // what the caret's paragraph inherits.
  if ((base != nullptr && base->GetAttrInherited(id, inherited)) ||
      (caret != nullptr && caret->GetAttrInherited(id, inherited))) {
    value = inherited;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- changes

void TQZSelectedTextAttrInterface::Queue(std::uint8_t kind, int value, int parameter,
                                         int attribute) {
  // The fields are filled by position. QZApplyCharChanges finds the value in X, the parameter in Y
  // and the attribute in Z.
  changes_.push_back({value, parameter, attribute, kind});
}

void TQZSelectedTextAttrInterface::QueueAndApply(std::uint8_t kind, int value, int parameter,
                                                 int attribute) {
  Queue(kind, value, parameter, attribute);
  ApplyStep();
}

void TQZSelectedTextAttrInterface::ApplyStep() {
  // Inside a bracket the records and style bits just pile up; EndUpdate comes back here when the
  // last level closes.
  if (lockCount_ > 0) return;
  if (stylesOn_ != 0) Queue(qzchStylesOn, 0, stylesOn_, attr::CharStyleON);
  // The off record follows the on record. As QZApplyCharChanges works in list order, a bit
  // collected in both ends up off, whichever was asked for first.
  if (stylesOff_ != 0) Queue(qzchStylesOff, 0, stylesOff_, attr::CharStyleON);
  stylesOn_ = stylesOff_ = 0;
  ApplyChanges();
  changes_.clear();
  // Must be set before the notifications, so that a listener asking for attributes gets a new read
  // and not the values from before the change.
  needsRead_ = true;
  if (TQZRTFDataCollection* document = Document()) {
    document->BroadcastNotify(kQZNotifyStylesChanged, nullptr, nullptr);
    document->BroadcastNotify(kQZNotifyAttrChanged, nullptr, nullptr);
  }
}

bool TQZSelectedTextAttrInterface::EndUpdate() {
  if (lockCount_ == 0) return false;
  // Only the outermost end applies and answers true. From a count of 2 the first call gives false
  // and the second applies; a call without an open bracket does nothing.
  if (--lockCount_ > 0) return false;
  ApplyStep();
  return true;
}

void TQZSelectedTextAttrInterface::Clear() {
  needsRead_ = true;
  stylesOn_ = stylesOff_ = 0;
  changes_.clear();
}

void TQZSelectedTextAttrInterface::ApplyChanges() {
  // The test for an empty list also keeps the last index passed below, count - 1, from becoming
  // -1.
  if (changes_.empty() || cursor_ == nullptr) return;
  const int count = static_cast<int>(changes_.size());
  cursor_->ApplyChangeList(true, true, nullptr, count, count - 1, changes_.data(), 1);
}

void TQZFoundTextAttrInterface::ApplyChanges() {
  TQZTextRange range;
  if (changes_.empty() || !FoundRange(range)) return;
  const int count = static_cast<int>(changes_.size());
  // Hands over the found range where the selection version passes null; the range lives on this
  // stack frame only for the length of the call.
  cursor_->ApplyChangeList(true, true, &range, count, count - 1, changes_.data(), 1);
}

void TQZSelectedTextAttrInterface::SetCharAttr(int id, int value) {
  if (value < 0)
    QueueAndApply(qzchDelCharAttr, 0, 0, id);
  else
    QueueAndApply(qzchSetCharAttr, value, 0, id);
}

void TQZSelectedTextAttrInterface::DelCharAttr(int id) {
  // Ids above the character range are paragraph attributes, so one call removes either sort.
  QueueAndApply(id > kQZCharAttrCount ? qzchDelParAttr : qzchDelCharAttr, 0, 0, id);
}

void TQZSelectedTextAttrInterface::SetStyleBits(int mask, int values) {
  // The mask travels in X and the values in Z, the field that otherwise holds an id.
  // QZApplyCharChanges has to treat this kind before it checks ids.
  QueueAndApply(qzchStyleBits, mask, 0, values);
}

void TQZSelectedTextAttrInterface::QueueUnderlineRemovals() {
  Queue(qzchDelCharAttr, 0, 0, attr::UnderlineMode);
  Queue(qzchDelCharAttr, 0, 0, attr::UnderlineColor);
}

void TQZSelectedTextAttrInterface::IncludeStyle(TOneWrtStyle style) {
  stylesOn_ = static_cast<WrtStyle>(stylesOn_ | WrtBit(style));
  ApplyStep();
}

void TQZSelectedTextAttrInterface::IncludeStyles(WrtStyle styles) {
  // An underline mode set earlier is removed ahead of the style bits, which ApplyStep queues last.
  if (styles & WrtBit(afsUnderline)) Queue(qzchDelCharAttr, 0, 0, attr::UnderlineMode);
  stylesOn_ = static_cast<WrtStyle>(stylesOn_ | styles);
  ApplyStep();
}

// The underline attributes go with the underline, in the same pass over the text.
void TQZSelectedTextAttrInterface::ExcludeStyle(TOneWrtStyle style) {
  stylesOff_ = static_cast<WrtStyle>(stylesOff_ | WrtBit(style));
  if (style == afsUnderline) QueueUnderlineRemovals();
  ApplyStep();
}

void TQZSelectedTextAttrInterface::RemoveStyles(WrtStyle styles) {
  stylesOff_ = static_cast<WrtStyle>(stylesOff_ | styles);
  if (styles & WrtBit(afsUnderline)) QueueUnderlineRemovals();
  ApplyStep();
}

void TQZSelectedTextAttrInterface::ToggleStyles(WrtStyle styles) {
  int on = 0;
  // One shared bit is enough to switch the whole set off. For bold and italic on text that is only
  // bold, both are removed; when nothing is shared, both are switched on.
  if (GetCharAttr(attr::CharStyleON, on) && (on & styles) != 0)
    RemoveStyles(styles);
  else
    IncludeStyles(styles);
}

void TQZSelectedTextAttrInterface::SetParStyleID(int id) { QueueAndApply(qzchParStyleID, id, 0, 0); }

void TQZSelectedTextAttrInterface::SetParAttr(int id, int value) {
  QueueAndApply(qzchSetParAttr, value, 0, id);
}

void TQZSelectedTextAttrInterface::DelParAttr(int id) { QueueAndApply(qzchDelParAttr, 0, 0, id); }

void TQZSelectedTextAttrInterface::OrParAttr(int id, int bits) {
  QueueAndApply(qzchOrParAttr, 0, bits, id);
}

void TQZSelectedTextAttrInterface::AndNotParAttr(int id, int bits) {
  QueueAndApply(qzchAndNotParAttr, 0, bits, id);
}

void TQZSelectedTextAttrInterface::IncParAttr(int id, int delta, int minimum) {
  // The two kinds lay out their fields differently: the paragraph kind has the id in Y and the
  // minimum in Z, the character kind the reverse. Swapping them would change another attribute.
  if (id > kQZCharAttrCount)
    QueueAndApply(qzchIncParAttr, delta, id, minimum);
  else
    QueueAndApply(qzchIncCharAttr, delta, minimum, id);
}

void TQZSelectedTextAttrInterface::SetParColorAttr(int id, std::uint32_t colour) {
  TQZRTFProps* props = GetRTFProps();
  // ColorToIndex gives 0 for black and for the store's default colour, so these remove the
  // attribute just as kQZNoColor does. A colour not yet known is added to the palette.
  const int index = colour == kQZNoColor || props == nullptr ? 0 : props->ColorToIndex(colour);
  if (index != 0)
    SetParAttr(id, index);
  else
    DelParAttr(id);
}

void TQZSelectedTextAttrInterface::SetParAttrOrDel(int id, int value) {
  if (value == 0)
    DelParAttr(id);
  else
    SetParAttr(id, value);
}

void TQZSelectedTextAttrInterface::ClearTabs() { QueueAndApply(qzchClearTabs, 0, 0, 0); }

bool TQZSelectedTextAttrInterface::AddTab(int position, int kind, int fill, int colour) {
  // Kind takes bits 0 to 2, fill bits 3 to 5 and colour the bits from 6 up. Kind 2, fill 1 and
  // colour 3 give 2 + 8 + 192 = 202. Kind and fill must stay below 8 or they spill into the next
  // field.
  QueueAndApply(qzchAddTab, position, kind | (fill << 3) | (colour << 6), 0);
  return true;
}

void TQZSelectedTextAttrInterface::MoveTab(int position, int newPosition) {
  QueueAndApply(qzchMoveTab, position, 0, newPosition);
}

bool TQZSelectedTextAttrInterface::DelTab(int position) {
  // The answer is true once the change is queued and does not tell whether there was such a tab.
  QueueAndApply(qzchDelTab, position, 0, 0);
  return true;
}

void TQZSelectedTextAttrInterface::SetParStyle(int id, bool removeParIds, bool removeCharIds) {
  QueueAndApply(qzchParStyle, id, (removeParIds ? 1 : 0) | (removeCharIds ? 2 : 0), 0);
}

void TQZSelectedTextAttrInterface::ClearAttributes(bool paragraph, bool characters) {
  if (paragraph) Queue(qzchClearParRange, 0, 0, 0);
  if (characters) Queue(qzchClearCharIndexes, 0, 0, 0);
  // Both records share this one step, so the text is gone over once. The step also runs, with its
  // notifications, when neither part was asked for.
  ApplyStep();
}

void TQZSelectedTextAttrInterface::SetCharFlags(std::uint32_t orBits, std::uint32_t clearBits) {
  if (orBits != 0) Queue(qzchOrWordBits, 0, static_cast<int>(orBits), 0);
  if (clearBits != 0) Queue(qzchClearWordBits, 0, static_cast<int>(clearBits), 0);
  ApplyStep();
}

// ---------------------------------------------------------------- writing mode

TQZOwnedCharAttrInterface* TQZCurrentWritingmodeAttrInterface::WritingAttr() const {
  const TQZRTFDataCollection* document = Document();
  return document != nullptr ? document->WritingAttr : nullptr;
}

bool TQZCurrentWritingmodeAttrInterface::ReadAttrs(bool force) {
  // Reads afresh whether forced or not, as the writing attributes can change without this object
  // hearing of it. Character values come from the document's writing attributes and paragraph
  // values from the caret's paragraph, without a walk over the text.
  ResetCommon();
  if (TQZOwnedCharAttrInterface* writing = WritingAttr()) {
    writing->ReadAttrs(true);
    common_ = writing->Record();
  }
  TParagraph* caret = cursor_ != nullptr ? cursor_->ActivePar : nullptr;
  if (caret == nullptr) return false;
  commonStyle_->Assign(caret);
  commonStyle_->SetStyleID(caret->GetStyleID());
  commonStyle_->SortTabs();
  baseDiffers_ = false;
  needsRead_ = false;
  return true;
}

std::uint32_t TQZCurrentWritingmodeAttrInterface::GetCharAttrIndex() {
  TQZOwnedCharAttrInterface* writing = WritingAttr();
  return writing != nullptr ? writing->GetCharAttrIndex() : 0;
}

void TQZCurrentWritingmodeAttrInterface::SetCharAttrIndex(std::uint32_t word) {
  if (TQZOwnedCharAttrInterface* writing = WritingAttr()) writing->SetCharAttrIndex(word);
}

void TQZCurrentWritingmodeAttrInterface::ToggleStyles(WrtStyle styles) {
  // Goes straight to the writing attributes, past the queue, so an open bracket does not hold it
  // back.
  if (TQZOwnedCharAttrInterface* writing = WritingAttr()) writing->Toggle(styles);
}

void TQZCurrentWritingmodeAttrInterface::Clear() {
  TQZSelectedTextAttrInterface::Clear();
  if (TQZOwnedCharAttrInterface* writing = WritingAttr()) writing->Clear();
}

bool TQZCurrentWritingmodeAttrInterface::GetAttrWithDefaults(int id, int& value) {
  value = 0;
  if (!ReadAttrs(false)) return false;
  if (commonStyle_->HasAttr(id)) {
    value = commonStyle_->GetAttrDef(id, 0);
    return true;
  }
  std::int32_t inherited = 0;
  // The caret needs no test here, as ReadAttrs answers true only when there is an active
  // paragraph.
  TQZTextStyle* base = cursor_->ActivePar->GetBaseStyle();
  if (base == nullptr || !base->GetAttrInherited(id, inherited)) return false;
  value = inherited;
  return true;
}

void TQZCurrentWritingmodeAttrInterface::ApplyChanges() {
  if (changes_.empty()) return;
  std::vector<TQZChangeRecord> parRecords, charRecords;
  for (const TQZChangeRecord& record : changes_) {
    // Clearing the character indexes concerns both sides, so that record goes into both lists;
    // others go into just one. Within each list the order of the queue is kept.
    if (record.Kind == qzchClearCharIndexes || !IsCharKind(record.Kind)) parRecords.push_back(record);
    if (record.Kind == qzchClearCharIndexes || IsCharKind(record.Kind)) charRecords.push_back(record);
  }
  TParagraph* caret = cursor_ != nullptr ? cursor_->ActivePar : nullptr;
  if (!parRecords.empty() && caret != nullptr) {
    const TQZRTFEngineBasis* engine = Engine();
    TQZRTFDataCollection* document = Document();
    if (engine != nullptr && engine->KeepsUndo && document != nullptr) {
      document->BeginUndoGroup();
      // The undo copy has to be taken before the change list runs, or it would hold the new
      // attributes.
      document->UndoSave(caret, qzUndoParAttrs, 0, nullptr, 0);
      document->EndUndoGroup();
    }
    const int count = static_cast<int>(parRecords.size());
    caret->ApplyChangeList(parRecords.data(), count - 1, count);
    caret->MarkChanged();
  }
  if (!charRecords.empty()) ApplyToWritingAttr(charRecords);
}

void TQZCurrentWritingmodeAttrInterface::ApplyToWritingAttr(
    const std::vector<TQZChangeRecord>& records) {
  TQZOwnedCharAttrInterface* writing = WritingAttr();
  if (writing == nullptr) return;
  const TQZRTFDataCollection* document = Document();
  // The bracket lets the writing attributes take the records as one change.
  writing->BeginUpdate();
  QZApplyCharChanges(*writing, records.data(), records.size(),
                     document != nullptr ? document->DefaultAttr : nullptr);
  writing->EndUpdate();
}

void QZApplyCharChanges(TQZAbstractCharAttrInterface& target, const TQZChangeRecord* records,
                        std::size_t count, TQZAbstractCharAttrInterface* defaults) {
  for (std::size_t i = 0; i < count; ++i) {
    const TQZChangeRecord& record = records[i];
    const int value = record.X, parameter = record.Y, id = record.Z;
    if (record.Kind == qzchClearCharAttrs || record.Kind == qzchClearCharIndexes) {
      // Drops what earlier records of the list have set; later ones build on the emptied target.
      target.Clear();
      continue;
    }
    // Only the upper end is tested, because a negative value is a valid step for qzchIncCharAttr.
    if (value > kMaxSelectionAttrValue) continue;
    // Style bits carry style values, not an id, in their attribute field.
    if (record.Kind == qzchStyleBits) {
      target.SetStyleBits(value, id);
      continue;
    }
    if (id < 1 || id > kQZCharAttrCount) continue;
    int current = 0;
    switch (record.Kind) {
      case qzchSetCharAttr:
        target.SetCharAttr(id, value);
        break;
      case qzchStylesOn:
      case qzchStylesOff: {
        int mask = 0;
        target.GetCharAttr(attr::CharStyleMask, mask);
        target.GetCharAttr(id, current);
        // Switching off is a decision too, so the bits enter the mask in both cases. With bits 1
        // and 2 on, switching off bit 2 leaves 1 on and a mask of 3, and the paragraph's value for
        // bit 2 does not show through.
        target.SetCharAttr(attr::CharStyleMask, mask | parameter);
        target.SetCharAttr(id, record.Kind == qzchStylesOn ? current | parameter
                                                           : current & ~parameter);
        break;
      }
      case qzchDelCharAttr:
        target.SetCharAttr(id, -1);
        break;
      case qzchIncCharAttr: {
        // An attribute the target lacks starts from the default, or from 0 when there is none.
        if (!target.GetCharAttr(id, current) && defaults != nullptr) defaults->GetCharAttr(id, current);
        // The parameter is the lower limit: 3 with a step of -5 and a minimum of 1 gives 1. The
        // wide type keeps the sum from overflowing before it is limited, so 65000 plus 1000 ends
        // at 65535.
        const long long sum = std::max<long long>(static_cast<long long>(current) + value, parameter);
        // Kept present: a negative sum is 0 rather than a removal.
        target.SetCharAttr(id, static_cast<int>(std::clamp<long long>(sum, 0, kMaxSelectionAttrValue)));
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace qz
