// The characters and text objects of a paragraph as the tree and the string view change them:
// making room, inserting and appending text, replacing or clearing it, anchoring objects, and
// copying one paragraph's attributes and contents into another, across property stores too.
// Every change keeps CharCount <= Capacity(), a present attribute array as long as the text
// array, and each object number naming a slot of TextObjects (or 0).
#include <algorithm>
#include <utility>

#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/document_services.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"

namespace qz {
namespace {

constexpr std::size_t kMaxObjects = 0xFFFF;  // object numbers are 16 bits wide

bool InSet(TQZObjTypeSet set, std::uint8_t type) { return type < 16 && ((set >> type) & 1u) != 0; }

// Moves attribute indexes of one store to another by what they name: fonts by name, colours by
// their value; everything else carries over. Runs of equal indexes reuse the last answer.
class IndexRemap {
 public:
  IndexRemap(TQZRTFProps* from, TQZRTFProps* to) : from_(from), to_(to) {}

  std::uint32_t operator()(std::uint32_t index) {
    index &= kQZAttrIndexMask;
    if (index == 0 || from_ == nullptr || to_ == nullptr || from_ == to_) return index;
    if (haveLast_ && index == lastOld_) return lastNew_;
    TQZAttrRecord record;
    from_->AttrCache().GetCharAttr(index, record);
    if (record.Has(attr::CharFont)) {
      const int font = to_->GetFontNr(from_->GetFontName(record.Get(attr::CharFont)));
      if (font >= 0)
        record.Set(attr::CharFont, static_cast<std::uint16_t>(font));
      else
        record.Remove(attr::CharFont);
    }
    for (int id : {attr::CharColor, attr::CharBGColor}) {
      if (!record.Has(id)) continue;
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

}  // namespace

// ---------------------------------------------------------------- room and saved positions

void TParagraph::EnsureCapacity(int n) {
  if (n < 0) n = 0;
  if (Capacity() >= n + 1) return;
  const auto size = static_cast<std::size_t>(n) + 1;
  Text.resize(size);
  if (!CharMetrics.empty()) CharMetrics.resize(size);
  CharAttr.resize(size);
  if (CharCount > 0) {
    const std::uint32_t last = CharAttr[static_cast<std::size_t>(CharCount) - 1];
    std::fill(CharAttr.begin() + CharCount + 1, CharAttr.end(), last);
  }
}

void TParagraph::ShiftSavedPositions(int from, int delta) {
  TQZRTFDataCollection* document = Document();
  if (document == nullptr || document->Cursor == nullptr) return;
  bool named = false;
  for (TQZTextPos& saved : document->Cursor->SavedPositions) {
    if (saved.Par != this) continue;
    named = true;
    if (saved.Pos >= from) saved.Pos += delta;
  }
  if (!named) ExcludeState(parstate::SavedPos);
}

// ---------------------------------------------------------------- inserting

int TParagraph::InsertText(int position, std::u16string_view text, std::uint32_t attrWord) {
  const int n = static_cast<int>(text.size());
  SaveUndo(qzUndoParText, 2);
  EnsureCapacity(CharCount + n);
  const int pos = std::clamp(position, 0, CharCount);
  const auto at = static_cast<std::size_t>(pos);
  const auto count = static_cast<std::size_t>(CharCount);
  const auto shift = static_cast<std::size_t>(n);

  if (!CharAttr.empty()) {
    if (pos > 0) CharAttr[at - 1] &= kQZSpellMarksClear;
    if (pos < CharCount) CharAttr[at] &= kQZSpellMarksClear;
    if (pos < CharCount - 1) CharAttr[at + 1] &= kQZSpellMarksClear;
  }
  if (!CharObj.empty() && at < CharObj.size()) CharObj.resize(CharObj.size() + shift);
  if (HasState(parstate::SavedPos)) ShiftSavedPositions(pos, n);

  std::copy_backward(Text.begin() + pos, Text.begin() + CharCount, Text.begin() + CharCount + n);
  if (!CharAttr.empty())
    std::copy_backward(CharAttr.begin() + pos, CharAttr.begin() + CharCount,
                       CharAttr.begin() + CharCount + n);
  const bool moveMetrics = CharMetrics.size() >= count + shift;
  if (moveMetrics)
    std::copy_backward(CharMetrics.begin() + pos, CharMetrics.begin() + CharCount,
                       CharMetrics.begin() + CharCount + n);
  for (std::size_t i = count; i-- > at;)
    if (i + shift < CharObj.size()) CharObj[i + shift] = i < CharObj.size() ? CharObj[i] : 0;

  for (std::size_t k = 0; k < shift; ++k) {
    Text[at + k] = text[k];
    if (!CharAttr.empty()) CharAttr[at + k] = attrWord;
    if (moveMetrics) CharMetrics[at + k].Width = 0;
    if (at + k < CharObj.size()) CharObj[at + k] = 0;
  }
  CharCount += n;
  MarkTextChanged();
  InvalidateLines();
  return pos + n;
}

void TParagraph::AppendCharWithAttr(char16_t ch, std::uint32_t attrWord) {
  SaveUndo(qzUndoParText, 2);
  if (Capacity() < CharCount + 6) EnsureCapacity(CharCount + 6);
  const auto at = static_cast<std::size_t>(CharCount);
  Text[at] = ch;
  if (!CharAttr.empty()) CharAttr[at] = attrWord;
  ++CharCount;
  MarkTextChanged();
  InvalidateLines();
}

void TParagraph::SetTextWithAttr(std::u16string_view text, std::uint32_t attrWord) {
  ClearText(false);
  Text.assign(text.size() + 1, 0);
  CharAttr.assign(text.size() + 1, 0);
  for (char16_t ch : text) {
    if (ch == 13) continue;
    Text[static_cast<std::size_t>(CharCount)] = ch;
    CharAttr[static_cast<std::size_t>(CharCount)] = attrWord;
    ++CharCount;
  }
  MarkChanged();
  CharMetrics.clear();
  CharX.clear();
}

void TParagraph::ClearText(bool withChildren) {
  CharCount = 0;
  std::fill(Text.begin(), Text.end(), u'\0');
  ClearObjects();
  IncludeState(parstate::MustWrap);
  CharMetrics.clear();
  CharX.clear();
  if (!withChildren) return;
  if (IsCell() && FirstChild != nullptr && HasAttr(attr::SpaceBetween))
    SetAttr(attr::SpaceBetween, FirstChild->GetAttrDef(attr::SpaceBetween, 0));
  InsertFirstChild(nullptr);
}

// ---------------------------------------------------------------- objects

int TParagraph::AttachTextObject(TQZTextObj* object) {
  if (object->OwnerPar != nullptr && object->OwnerPar != this) return 0;
  auto slot = std::find(TextObjects.begin(), TextObjects.end(), object);
  if (object->OwnerPar == this && slot != TextObjects.end())
    return static_cast<int>(slot - TextObjects.begin()) + 1;
  slot = std::find(TextObjects.begin(), TextObjects.end(), nullptr);
  if (slot == TextObjects.end()) {
    if (TextObjects.size() >= kMaxObjects)
      throw EQZParagraphError("A paragraph holds at most 65535 text objects");
    TextObjects.push_back(nullptr);
    slot = TextObjects.end() - 1;
  }
  object->OwnerPar = this;
  *slot = object;
  return static_cast<int>(slot - TextObjects.begin()) + 1;
}

void TParagraph::SetObjIndex(int position, int number) {
  if (position < 0 || (number == 0 && CharObj.empty())) return;
  if (CharObj.size() <= Text.size()) CharObj.resize(Text.size() + 1);
  if (static_cast<std::size_t>(position) < Text.size())
    CharObj[static_cast<std::size_t>(position)] = static_cast<std::uint16_t>(number);
  MarkChanged();
}

int TParagraph::InsertObject(int position, TQZTextObj* object, char16_t code,
                             std::uint32_t attrWord) {
  const int pos = std::clamp(position, 0, CharCount);
  InsertText(pos, std::u16string_view(&code, 1), attrWord);
  SetObjIndex(pos, object != nullptr ? object->Attach(this) : 0);
  MarkTextChanged();
  InvalidateLines();
  return pos + 1;
}

int TParagraph::AppendObject(TQZTextObj* object, std::uint32_t attrWord) {
  return InsertObject(CharCount, object, 1, attrWord);
}

void TParagraph::ClearObjects() {
  for (TQZTextObj*& object : TextObjects) {
    if (object == nullptr) continue;
    object->OwnerPar = nullptr;
    delete std::exchange(object, nullptr);
  }
  TextObjects.clear();
  CharObj.clear();
}

// ---------------------------------------------------------------- copying a paragraph

void TParagraph::AssignPar(const TQZTextStyle* source, bool withText, TQZObjTypeSet dropTypes) {
  if (source == nullptr || source == this) return;
  Assign(source);
  if (Props() == source->Props()) SetStyleID(source->GetStyleID());
  const auto* par = dynamic_cast<const TParagraph*>(source);
  if (par != nullptr) {
    std::uint32_t word = par->EndMarkAttr;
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
          if (InSet(dropTypes, object->ObjType)) continue;
          InsertObject(CharCount, object->CloneFor(this), ch, index);
        } else {
          AppendCharWithAttr(ch, (word & kQZAttrFlagMask & ~kQZRemappedFlag) | index);
        }
      }
    } else {
      CharAttr = par->CharAttr;
      Text = par->Text;
      ClearObjects();
      if (!par->TextObjects.empty()) {
        TextObjects.assign(par->TextObjects.size(), nullptr);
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

}  // namespace qz
