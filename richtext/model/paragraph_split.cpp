// Whole-paragraph changes: splitting a paragraph in two at a position, joining it with what
// follows, copying one paragraph into another (across property stores too) and keeping the
// character attributes in step with a paragraph style that is set or removed.
// A split and a join switch the block's undo recorder off while the character operations they
// are made of run, and take their own snapshots instead; both leave every saved position on
// the character it named, and every object that no character names after them is freed.
#include <algorithm>
#include <memory>
#include <utility>

#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/document_services.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/style_collection.h"

namespace qz {
namespace {

constexpr std::int32_t kLastOfBorderGroup = 1024;  // BorderFlags: the group ends here
constexpr std::int32_t kNoJoin = 16;               // ParFlags: never join the next paragraph
constexpr int kSplitBulkFrom = 500;                // tails this long move in one pass

// Turns a block's undo switch off for a scope and puts it back however the scope ends.
class UndoSwitchOff {
 public:
  explicit UndoSwitchOff(TQZRTFDataBlock* block) : block_(block) {
    // A paragraph without a block is allowed; was_ then stays 0 and WasOn answers false.
    if (block_ == nullptr) return;
    was_ = block_->Undo;
    block_->Undo = 0;
  }
  ~UndoSwitchOff() {
    if (block_ != nullptr) block_->Undo = was_;
  }
  // A copy would write the old value back a second time, at the end of its own scope.
  UndoSwitchOff(const UndoSwitchOff&) = delete;
  UndoSwitchOff& operator=(const UndoSwitchOff&) = delete;
  bool WasOn() const { return was_ != 0; }

 private:
  TQZRTFDataBlock* block_;
  std::uint8_t was_ = 0;
};

// A snapshot taken while the switch is off on purpose.
void Snapshot(TParagraph* par, int kind, int group) {
  // Without a document nothing is recorded. The callers give both snapshots of one operation the
  // same group number: 2 for a split, 3 for a join.
  if (TQZRTFDataCollection* document = par->Document())
    document->UndoSave(par, kind, 0, nullptr, group);
}

void DropBordersAndShading(TParagraph* par, bool keepBorders, bool keepShading) {
  if (!keepBorders) par->DelAttrRange(attr::BorderTypeL, attr::BorderFlags);
  if (!keepShading) par->DelAttrRange(attr::BGColor, attr::BGBitMapMode);
}

// Moves attribute indexes of one store to another by what they name: fonts by name, colours by
// their value; everything else carries over. Runs of equal indexes reuse the last answer.
class IndexRemap {
 public:
  IndexRemap(TQZRTFProps* from, TQZRTFProps* to) : from_(from), to_(to) {}

  std::uint32_t operator()(std::uint32_t index) {
    // The flag bits are cut off here, so the result is a bare index and a caller that needs the
    // flags must add them again.
    index &= kQZAttrIndexMask;
    // Index 0 and a remap within one store come back unchanged, without touching either cache.
    if (index == 0 || from_ == nullptr || to_ == nullptr || from_ == to_) return index;
    if (haveLast_ && index == lastOld_) return lastNew_;
    TQZAttrRecord record;
    from_->AttrCache().GetCharAttr(index, record);
    if (record.Has(attr::CharFont)) {
      // A font number has meaning only within its own store, so the name is the link. If the
      // target yields no number, the attribute is removed and does not point at an unrelated font.
      const int font = to_->GetFontNr(from_->GetFontName(record.Get(attr::CharFont)));
      if (font >= 0)
        record.Set(attr::CharFont, static_cast<std::uint16_t>(font));
      else
        record.Remove(attr::CharFont);
    }
    for (int id : {attr::CharColor, attr::CharBGColor}) {
      if (!record.Has(id)) continue;
      // Likewise a palette index is resolved to its colour in the old store and looked up again in
      // the new one; an index without a colour loses the attribute.
      const std::uint32_t colour = from_->GetPaletteColor(record.Get(id));
      if (colour == kQZNoColor)
        record.Remove(id);
      else
        record.Set(id, static_cast<std::uint16_t>(to_->ColorToIndex(colour)));
    }
    lastOld_ = index;
    lastNew_ = to_->AttrCache().AddCharAttr(record);
    haveLast_ = true;
    return lastNew_;
  }

 private:
  TQZRTFProps* from_;
  TQZRTFProps* to_;
  bool haveLast_ = false;
  std::uint32_t lastOld_ = 0;
  std::uint32_t lastNew_ = 0;
};

// What a paragraph style takes out of character records, and a fingerprint of everything the
// outcome depends on, so that a remembered translation is reused only where it still holds.
class StyleCharRemoval {
 public:
  // An attribute is removable if the style sets it and except, when given, does not. Each decision
  // is mixed into the key in a fixed order as it is made.
  StyleCharRemoval(const TQZTextStyle& style, bool onlyEqual, const TQZTextStyle* except)
      : onlyEqual_(onlyEqual) {
    Mix(onlyEqual ? 1 : 0);
    for (int k = 0; k < kIds; ++k) {
      std::int32_t value = 0;
      std::int32_t ignored = 0;
      active_[k] = style.GetAttr(kRemovable[k], value) &&
                   !(except != nullptr && except->GetAttr(kRemovable[k], ignored));
      values_[k] = value;
      Mix(active_[k] ? 1 : 0);
      // The value matters to the outcome only when equality is tested. Otherwise 0 is mixed in, so
      // styles that set the same attributes to different values give the same key.
      Mix(active_[k] && onlyEqual ? static_cast<std::uint32_t>(value) : 0);
    }
    std::int32_t mask = 0;
    if (style.GetAttr(attr::CharStyleMask, mask)) {
      std::int32_t on = 0;
      // Only bits that the style both covers and switches on are kept: mask 6 with on 3 gives 2. A
      // style without CharStyleON contributes none.
      styleBits_ = style.GetAttr(attr::CharStyleON, on) ? mask & on : 0;
    }
    Mix(static_cast<std::uint32_t>(styleBits_));
  }

  std::uint64_t Key() const { return key_; }

  std::uint32_t Apply(TQZAttrCache& cache, std::uint32_t index) const {
    TQZAttrRecord record;
    // Index 0 and an index the cache does not know pass through unchanged.
    if (index == 0 || !cache.GetCharAttr(index, record)) return index;
    for (int k = 0; k < kIds; ++k) {
      const int id = kRemovable[k];
      if (!active_[k] || !record.Has(id)) continue;
      // With onlyEqual a character keeps a value that differs from the style's; without it the
      // attribute goes whatever its value.
      if (!onlyEqual_ || std::int32_t{record.Get(id)} == values_[k]) record.Remove(id);
    }
    // The bits leave both mask and value, so the record no longer says anything about them. With
    // styleBits_ 4, mask 5 and on 4 become mask 1 and on 0.
    const auto keep = static_cast<std::uint16_t>(~styleBits_);
    for (int id : {attr::CharStyleMask, attr::CharStyleON})
      if (styleBits_ != 0 && record.Has(id)) record.Set(id, static_cast<std::uint16_t>(record.Get(id) & keep));
    return cache.AddCharAttr(record);
  }

 private:
  // active_ and values_ run parallel to this list, so its length and kIds must change together.
  static constexpr int kIds = 5;
  static constexpr int kRemovable[kIds] = {attr::CharFont, attr::CharCharset, attr::CharFontSize,
                                           attr::CharColor, attr::CharBGColor};

  // Takes the value byte by byte, lowest first. The multiplication after each step makes the key
  // depend on the order of the calls, not just on the values.
  void Mix(std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
      key_ ^= (value >> shift) & 0xFFu;
      key_ *= 0x100000001B3ull;
    }
  }

  bool onlyEqual_;
  bool active_[kIds] = {};
  std::int32_t values_[kIds] = {};
  std::int32_t styleBits_ = 0;
  // The initial value is in place before the constructor body runs, so the first Mix already
  // builds on it.
  std::uint64_t key_ = 0xCBF29CE484222325ull;
};

}  // namespace

// ---------------------------------------------------------------- split

TParagraph* TParagraph::SplitAt(int position, bool forceUndo) {
  TQZRTFDataBlock* block = Owner();
  UndoSwitchOff undo(block);
  // The switch is off by now, so the earlier state has to come from the guard. forceUndo records
  // even where undo was off.
  const bool recordUndo = forceUndo || undo.WasOn();
  // Must precede every change below, since it is to hold the undivided text.
  if (recordUndo) Snapshot(this, qzUndoParText, 2);
  // A position outside the text becomes the nearest end: 99 in a paragraph of 10 characters splits
  // at 10 and leaves the new paragraph empty.
  const int p = std::clamp(position, 0, CharCount);

  // The unique_ptr owns the new paragraph until it is released into the tree below; added stays
  // usable as a plain pointer after that.
  auto owned = std::make_unique<TParagraph>(Props(), block);
  TParagraph* added = owned.get();
  MarkChanged();
  added->MarkChanged();
  if (HasState(parstate::RightToLeft)) added->IncludeState(parstate::RightToLeft);

  const TQZRTFDataCollection* document = Document();
  const bool keepBorders = document != nullptr && (document->FormatOptionsEx & qzAlwaysContinueBorderAfterCR);
  const bool keepShading =
      document != nullptr && (document->FormatOptionsEx2 & qzAlwaysContinueShadingAfterCR);
  const bool noDefaultStyles = document != nullptr && (document->FormatOptionsEx & qzNoDefaultParStyles);

  // A cell is not given a sibling: the new paragraph becomes its first child and receives the text
  // from p on.
  if (IsCell()) {
    InsertFirstChild(owned.release());
    added->AssignAttrRange(this, 1, attr::ParKeepN);
  } else {
    const TQZRTFDataCursor* cursor = document != nullptr ? document->Cursor : nullptr;
    // Decides whether borders and shading run on into the new paragraph: by document option, when
    // text follows the split, when the cursor asks for it, or when the next sibling has the same
    // border flags.
    const bool carry =
        keepBorders || p < CharCount || (cursor != nullptr && cursor->BorderCarryCount() > 0) ||
        (NextSibling != nullptr &&
         NextSibling->GetAttrDef(attr::BorderFlags, 0) == GetAttrDef(attr::BorderFlags, 0));
    InsertAfter(owned.release());
    if (ParType >= ptGroup && ParType <= ptFooter) {
      added->AssignAttrRange(this, 1, kQZCharAttrCount);
    } else {
      if (carry) {
        added->AssignAttrRange(this, 1, attr::ParKeepN);
        // Follows the copy, so the clearing affects this paragraph alone and not what the new one
        // was given.
        AndNotAttr(attr::BorderFlags, kLastOfBorderGroup);  // the border group goes on
      } else {
        added->AssignAttrRange(this, 1, attr::AParRes4);
        // The new paragraph is empty and last here, so borders and shading go from it unless the
        // document options keep them.
        if (p >= CharCount && added->NextPar() == nullptr)
          DropBordersAndShading(added, keepBorders, keepShading);
      }
      // The mirror case: a split at 0 leaves this paragraph empty in front, and with nothing
      // before it its decoration goes too.
      if (p == 0 && PrevPar() == nullptr) DropBordersAndShading(this, keepBorders, keepShading);
    }
    if (p == 0) DelAttrRange(attr::ParProtected, attr::ParKeepN);
  }

  added->AssignTabs(this);
  added->PageHint = PageHint;
  for (int id : {attr::USERPROPA, attr::USERPROPB, attr::ParID, attr::ParFlags, attr::ParKeep,
                 attr::ParKeepN}) {
    // Only attributes that are set here are carried over; an unset one is not turned into an
    // explicit default in the new paragraph.
    std::int32_t value = 0;
    if (GetAttr(id, value)) added->SetAttr(id, value);
  }

  // The style of the new paragraph: the same inside the text, else what follows the style.
  std::int32_t styleId = 0;
  TQZRTFStyleCollection* styles = Props() != nullptr ? &Props()->Styles() : nullptr;
  // Without a store the default is 0, so the later tests for a default above 0 also guarantee that
  // styles is not null.
  const std::int32_t defaultId = styles != nullptr ? styles->DefaultId : 0;
  if (p < CharCount) {
    styleId = GetStyleID();
  } else if (GetStyleID() != 0) {
    // At the end of the text a style that cannot be found leaves the new paragraph at style 0.
    if (const TQZRTFStyleElement* own = styles != nullptr ? styles->FindByID(GetStyleID()) : nullptr) {
      const AnsiString next = own->NextStyleName();
      if (!next.empty()) {
        const TQZRTFStyleElement* follower = styles->FindByName(next);
        // A follower that is named but does not exist gives 0; the default style is tried only
        // when no follower is named.
        styleId = follower != nullptr ? follower->ID() : 0;
      } else if (!noDefaultStyles && defaultId > 0) {
        styleId = styles->FindByID(defaultId) != nullptr ? defaultId : GetStyleID();
      }
    }
  } else if (!noDefaultStyles && defaultId > 0 && styles->FindByID(defaultId) != nullptr) {
    styleId = defaultId;
  }
  added->SetStyleID(styleId);

  // The new paragraph takes the saved positions only once its text is in place: inserting into
  // it would otherwise push them past the characters they name.
  const bool movedSaved = HasState(parstate::SavedPos) && MoveSavedPositionsTo(added, p, -p);

  if (CharCount == 0)
    added->EndMarkAttr = EndMarkAttr;
  else
    added->EndMarkAttr = AttrWordAt(p < CharCount ? p : CharCount - 1) & kQZAttrIndexMask;

  const int tail = CharCount - p;
  if (tail >= kSplitBulkFrom) {
    // Each clone goes into the slot its original has here, so the object numbers of the moved
    // characters can be copied as they are.
    added->TextObjects.assign(TextObjects.size(), nullptr);
    for (std::size_t k = 0; k < TextObjects.size(); ++k) {
      if (TextObjects[k] == nullptr) continue;
      TQZTextObj* clone = TextObjects[k]->CloneFor(added);
      clone->OwnerPar = added;
      added->TextObjects[k] = clone;
    }
    added->EnsureCapacity(added->CharCount + tail + 5);
    for (int i = p; i < CharCount; ++i) {
      const auto to = static_cast<std::size_t>(added->CharCount);
      added->Text[to] = Text[static_cast<std::size_t>(i)];
      if (!added->CharAttr.empty()) added->CharAttr[to] = AttrWordAt(i);
      added->SetObjIndex(added->CharCount, GetObjIndex(i));
      // Once its number is cleared, the original here is no longer named by the moved character
      // and the purge below can free it; the new paragraph has its own clone.
      if (static_cast<std::size_t>(i) < CharObj.size()) CharObj[static_cast<std::size_t>(i)] = 0;
      ++added->CharCount;
    }
    CharCount = p;
  } else {
    // Short tails move one character at a time. The source position stays p, because each move
    // brings the next character down to it.
    added->EnsureCapacity(tail + 1);
    while (CharCount > p) MoveCharTo(p, added, added->CharCount);
  }
  if (movedSaved) added->IncludeState(parstate::SavedPos);
  // Both purges matter after a bulk move: the new paragraph holds clones for objects in front of
  // p, and this one still holds originals whose characters have left.
  added->PurgeUnusedObjects();
  PurgeUnusedObjects();
  TrimCapacity();
  MarkTextChanged();
  added->MarkTextChanged();

  if (recordUndo) Snapshot(added, qzUndoSplitPar, 2);
  return added;
}

// ---------------------------------------------------------------- join

bool TParagraph::CombineWithNext() {
  bool joined = false;
  // A cell, or a div with children, takes in its first child; any other paragraph takes in its
  // next sibling. A childless cell has nothing to join.
  const bool intoChild = IsCell() || (ParType == ptDiv && FirstChild != nullptr);
  TParagraph* next = intoChild ? FirstChild : NextSibling;
  bool allowed = next != nullptr && !next->IsTable() && !next->IsRow();
  // The no-join flag, the owner and the style comparison apply to siblings only; a child is taken
  // in regardless of them.
  if (allowed && !intoChild) {
    const TQZRTFDataCollection* document = Document();
    allowed = (GetAttrInheritedDef(attr::ParFlags, 0) & kNoJoin) == 0 && Owner() != nullptr &&
              !(document != nullptr && (document->FormatOptionsEx & qzfDontCombineDifferentStylePars) &&
                GetStyleID() != next->GetStyleID());
  }
  if (allowed) {
    UndoSwitchOff undo(Owner());
    // Both paragraphs are recorded before either changes: this one for its text, the next one for
    // its removal.
    if (undo.WasOn()) {
      Snapshot(this, qzUndoParText, 3);
      Snapshot(next, qzUndoRemovePar, 3);
    }
    // Saved positions stay on their characters, which come here behind this paragraph's text.
    if (next->HasState(parstate::SavedPos) && next->MoveSavedPositionsTo(this, 0, CharCount))
      IncludeState(parstate::SavedPos);
    // Comes after the saved positions have moved, because it raises CharCount, which is their
    // offset: with 10 characters here, position 3 of the next paragraph becomes 13.
    AppendParText(next);
    // The absorbed child's own children are cut loose and placed behind it, so deleting it does
    // not take them along.
    if (intoChild && next->FirstChild != nullptr) {
      TParagraph* grandchildren = next->FirstChild->CutChain();
      next->InsertAfter(grandchildren);
    }
    next->DeletePar();
    joined = true;
  }
  // Runs whether or not a join took place.
  InvalidateLines();
  return joined;
}

void TParagraph::AppendParText(TParagraph* source) {
  if (source == nullptr || source == this) return;
  // An empty paragraph has no formatting of its own text to keep, so it takes the end mark of the
  // source, even when the source is empty as well.
  if (CharCount == 0) EndMarkAttr = source->EndMarkAttr;
  if (source->CharCount == 0) return;
  const std::size_t objectBase = TextObjects.size();
  // Tested before any text or object moves. Object numbers are 16 bits wide with 0 reserved, which
  // is where the limit comes from.
  if (!source->TextObjects.empty() && objectBase + source->TextObjects.size() > kMaxTextObjects)
    throw EQZParagraphError("A paragraph holds at most 65535 text objects");

  // Measurements of the old text do not cover the characters about to be added.
  CharMetrics.clear();
  CharX.clear();
  EnsureCapacity(CharCount + source->CharCount);
  const auto at = static_cast<std::size_t>(CharCount);
  const auto count = static_cast<std::size_t>(source->CharCount);
  if (!CharAttr.empty() && !source->CharAttr.empty())
    std::copy_n(source->CharAttr.begin(), count, CharAttr.begin() + CharCount);
  if (!source->CharObj.empty()) {
    CharObj.resize(source->CharObj.size() + at);
    for (std::size_t i = 0; i < source->CharObj.size(); ++i) {
      // The source's objects are appended behind those already here, so their numbers shift by
      // objectBase: with 2 objects here, number 1 becomes 3. A 0 stays 0, and the source's entries
      // are cleared.
      const std::uint16_t number = std::exchange(source->CharObj[i], 0);
      CharObj[at + i] = number != 0 ? static_cast<std::uint16_t>(number + objectBase) : 0;
    }
  } else {
    // Entries behind the old text may hold leftover numbers, which the appended characters would
    // otherwise take up as objects.
    for (std::size_t i = at; i < CharObj.size(); ++i) CharObj[i] = 0;
  }
  // Ownership passes over here. Empty slots are pushed as well, because the shifted numbers count
  // them, and the source is left with nulls so that it no longer refers to the objects.
  for (TQZTextObj*& object : source->TextObjects) {
    if (object != nullptr) object->OwnerPar = this;
    TextObjects.push_back(std::exchange(object, nullptr));
  }
  std::copy_n(source->Text.begin(), count, Text.begin() + CharCount);
  CharCount += source->CharCount;
  MarkTextChanged();
}

// ---------------------------------------------------------------- copy

void TParagraph::AssignPar(const TQZTextStyle* source, bool withText, TQZObjTypeSet dropTypes) {
  if (source == nullptr || source == this) return;
  Assign(source);
  // Style ids refer to the style collection of one store, so the id is set only when both
  // paragraphs share it.
  if (Props() == source->Props()) SetStyleID(source->GetStyleID());
  const auto* par = dynamic_cast<const TParagraph*>(source);
  if (par != nullptr) {
    std::uint32_t word = par->EndMarkAttr;
    // Without the text, the end mark takes the attribute of the first character that carries no
    // object, or else keeps the source's end mark.
    if (!withText) {
      for (int i = 0; i < par->CharCount; ++i) {
        if (par->HasObjectAt(i)) continue;
        word = par->AttrWordAt(i);
        break;
      }
    }
    if (word != 0 && Props() != par->Props()) word = IndexRemap(par->Props(), Props())(word);
    EndMarkAttr = word;
  }
  if (withText && par != nullptr) {
    FreeAttachments();
    for (const TQZParAttachment* record = par->Attached; record != nullptr; record = record->Next)
      Attach(record->Clone());
    // Copying whole arrays works only if the indexes mean the same in both stores and no object
    // has to be left out.
    const bool slow = Props() != par->Props() || (!par->TextObjects.empty() && dropTypes != 0);
    if (slow) {
      // Character by character, so that indexes move between stores and dropped objects go.
      ClearText(false);
      EnsureCapacity(par->CharCount + 4);
      IndexRemap remap(par->Props(), Props());
      for (int i = 0; i < par->CharCount; ++i) {
        const char16_t ch = par->Text[static_cast<std::size_t>(i)];
        const std::uint32_t word = par->AttrWordAt(i);
        const std::uint32_t index = remap(word);
        if (par->HasObjectAt(i)) {
          const TQZTextObj* object = par->ObjectAt(i);
          // A dropped object takes its character with it, so the copy can be shorter than the
          // source.
          if (QZInObjTypeSet(dropTypes, object->ObjType)) continue;
          InsertObject(CharCount, object->CloneFor(this), ch, index);
        } else {
          // The remap returned a bare index, so the character's flags are put back here, except
          // the remapped flag.
          AppendCharWithAttr(ch, (word & kQZAttrFlagMask & ~kQZRemappedFlag) | index);
        }
      }
    } else {
      CharAttr = par->CharAttr;
      Text = par->Text;
      // The old objects go before the source's numbers are taken over, since those would otherwise
      // refer to the wrong slots.
      ClearObjects();
      if (!par->TextObjects.empty()) {
        TextObjects.assign(par->TextObjects.size(), nullptr);
        // Empty slots stay empty and keep their place, so that the source's CharObj can be copied
        // without renumbering.
        for (std::size_t k = 0; k < par->TextObjects.size(); ++k) {
          if (par->TextObjects[k] == nullptr) continue;
          TQZTextObj* clone = par->TextObjects[k]->CloneFor(this);
          clone->OwnerPar = this;
          TextObjects[k] = clone;
        }
        CharObj = par->CharObj;
      }
      CharMetrics = par->CharMetrics;
      CharX.clear();
      CharCount = par->CharCount;
      // The old line layout belongs to the replaced text; MustWrap below asks for a new one.
      Lines.clear();
      if (par->ExtraStrings != nullptr)
        ExtraStrings = std::make_unique<std::vector<AnsiString>>(*par->ExtraStrings);
      else
        ExtraStrings.reset();
    }
    IncludeState(parstate::MustWrap);
  }
  MarkChanged();
}

// ---------------------------------------------------------------- styles and character values

void TParagraph::RemoveStyleCharAttrs(const TQZTextStyle* style, bool onlyEqual,
                                      const TQZTextStyle* except) {
  TQZRTFDataBlock* block = Owner();
  if (style == nullptr || block == nullptr || Props() == nullptr) return;
  const StyleCharRemoval removal(*style, onlyEqual, except);
  TQZAttrCache& cache = Props()->AttrCache();
  // The block remembers the last translation across paragraphs. It is reused only if both the
  // style pointer and the key agree, since a style may have been edited since while its address
  // stayed the same.
  bool haveLast = block->TranslateStyle == style && block->TranslateKey == removal.Key();
  std::uint32_t lastOld = block->TranslateOldIndex;
  std::uint32_t lastNew = block->TranslateNewIndex;
  const auto translate = [&](std::uint32_t word) {
    const std::uint32_t index = word & kQZAttrIndexMask;
    if (!haveLast || index != lastOld) {
      lastOld = index;
      lastNew = removal.Apply(cache, index);
      haveLast = true;
    }
    // Only the index part is translated; the flags of each character stay as they were.
    return (word & kQZAttrFlagMask) | lastNew;
  };
  EndMarkAttr = translate(EndMarkAttr);
  // The attribute array can be longer or shorter than the text, so the loop covers just the
  // entries that belong to characters.
  const std::size_t count = std::min(CharAttr.size(), static_cast<std::size_t>(CharCount));
  for (std::size_t i = 0; i < count; ++i) CharAttr[i] = translate(CharAttr[i]);
  block->TranslateOldIndex = lastOld;
  block->TranslateNewIndex = lastNew;
  block->TranslateStyle = const_cast<TQZTextStyle*>(style);
  block->TranslateKey = removal.Key();
}

void TParagraph::RemoveEqualAttrs(const TQZTextStyle* other) {
  if (other == nullptr) return;
  // The qualified call runs the base version, which handles the paragraph's own attributes; the
  // character records follow separately.
  TQZTextStyle::RemoveEqualAttrs(other);
  RemoveStyleCharAttrs(other, true, nullptr);
}

void TParagraph::SetStyleElement(TQZRTFStyleElement* element, bool removeOld, bool applyNew) {
  if (removeOld || applyNew) {
    // Must run before the base call below puts the new style in place, as GetBaseStyle would then
    // no longer return the old one.
    if (TQZTextStyle* current = GetBaseStyle()) {
      // Qualified so that only paragraph attributes are stripped here; whether characters are
      // stripped depends on applyNew.
      if (removeOld) TQZTextStyle::RemoveEqualAttrs(current);
      if (applyNew) RemoveStyleCharAttrs(current, true, nullptr);
    }
  }
  TQZTextStyle::SetStyleElement(element, removeOld, applyNew);
  // Unlike the pass for the old style, this removes the attributes whatever their value, so
  // characters do not override what the new style sets.
  if (applyNew && element != nullptr) RemoveStyleCharAttrs(&element->TextStyle(), false, nullptr);
  MarkTextChanged();
}

}  // namespace qz
