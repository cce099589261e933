// The characters and text objects of a paragraph: making room, inserting, overwriting and
// replacing text, anchoring, making and freeing objects, and the saved positions of the cursor
// that every move of characters keeps on the same characters.
// Every change keeps CharCount <= Capacity(), a present attribute array at least as long as
// CharCount, and each object number naming a slot of TextObjects (or 0); an object that no
// character names any more is freed by the operation that took the last reference away.
#include <algorithm>
#include <utility>

#include "platform/core/code_page.h"
#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/document_services.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"

namespace qz {
namespace {

// Characters live in parallel arrays with one index: Text, and CharAttr, CharMetrics and CharObj,
// which may each be empty. An insertion saves undo, makes room, moves the tails of the arrays
// along with the saved cursor positions, and then writes the new characters. A text object enters
// the same way, as one inserted character whose CharObj entry then receives the object's number.
// That number is the object's slot in TextObjects plus one, so freeing a single object empties its
// slot instead of erasing it, and the other numbers stay valid.
TQZTextObjMaker g_textObjMaker = nullptr;

}  // namespace

// Until a maker is set, QZCreateTextObj answers null, and CreateObjectAt then inserts nothing and
// answers null too.
void SetTextObjMaker(TQZTextObjMaker maker) { g_textObjMaker = maker; }

TQZTextObj* QZCreateTextObj() { return g_textObjMaker != nullptr ? g_textObjMaker() : nullptr; }

// ---------------------------------------------------------------- room

// A present attribute array always grows with the text, even while the store suppresses
// attribute arrays: a shorter one would leave inserted characters without a word.
void TParagraph::EnsureCapacity(int n) {
  if (n < 0) n = 0;
  // One slot more than n is kept: a request for 10 characters sizes the arrays to 11. CharObj is
  // not grown here; InsertText and SetObjIndex size it themselves.
  if (Capacity() >= n + 1) return;
  const auto size = static_cast<std::size_t>(n) + 1;
  Text.resize(size);
  if (!CharMetrics.empty()) CharMetrics.resize(size);
  if (!CharAttr.empty() || Props() == nullptr || !Props()->SuppressCharAttrs) {
    CharAttr.resize(size);
    if (CharCount > 0) {
      const std::uint32_t last = CharAttr[static_cast<std::size_t>(CharCount) - 1];
      std::fill(CharAttr.begin() + CharCount + 1, CharAttr.end(), last);
    }
  }
}

void TParagraph::TrimCapacity() {
  const auto size = static_cast<std::size_t>(CharCount) + 1;
  Text.resize(size);
  if (!CharAttr.empty()) CharAttr.resize(size);
  if (!CharMetrics.empty()) CharMetrics.resize(size);
  if (!CharObj.empty()) CharObj.resize(size);
}

// Answers false under suppression even when an array is already present, so false does not mean
// that CharAttr is empty.
bool TParagraph::EnsureCharAttrs() {
  if (Props() != nullptr && Props()->SuppressCharAttrs) return false;
  if (CharAttr.empty()) CharAttr.assign(Text.size(), 0);
  return true;
}

// ---------------------------------------------------------------- saved positions

void TParagraph::MapSavedPositions(const std::function<int(int)>& map) {
  TQZRTFDataCollection* document = Document();
  if (document == nullptr || document->Cursor == nullptr) return;
  bool named = false;
  for (TQZTextPos& saved : document->Cursor->SavedPositions) {
    if (saved.Par != this) continue;
    named = true;
    saved.Pos = map(saved.Pos);
  }
  // The state spares InsertText a scan of the cursor's list. It is dropped only after a full scan
  // found no position in this paragraph; the early return above leaves it set.
  if (!named) ExcludeState(parstate::SavedPos);
}

// Hands positions at or after `from` to another paragraph: with from 5 and delta -5, a saved 7
// becomes 2 in the target. The SavedPos state of both paragraphs is left alone; the answer tells
// the caller whether anything moved.
bool TParagraph::MoveSavedPositionsTo(TParagraph* target, int from, int delta) {
  TQZRTFDataCollection* document = Document();
  if (document == nullptr || document->Cursor == nullptr) return false;
  bool moved = false;
  for (TQZTextPos& saved : document->Cursor->SavedPositions) {
    if (saved.Par != this || saved.Pos < from) continue;
    saved.Par = target;
    saved.Pos = std::max(0, saved.Pos + delta);
    moved = true;
  }
  return moved;
}

// ---------------------------------------------------------------- inserting

int TParagraph::InsertText(int position, std::u16string_view text, std::uint32_t attrWord) {
  const int n = static_cast<int>(text.size());
  SaveUndo(qzUndoParText, 2);
  EnsureCapacity(CharCount + n);
  // A position outside the text is pulled to its nearer end, so the answer counts from the clamped
  // position and not from the one passed in.
  const int pos = std::clamp(position, 0, CharCount);
  const auto at = static_cast<std::size_t>(pos);
  const auto count = static_cast<std::size_t>(CharCount);
  const auto shift = static_cast<std::size_t>(n);

  // The insertion may split or join words, so the marks go from the characters around it: at
  // position 3 of 10 these are characters 2, 3 and 4.
  if (!CharAttr.empty()) {
    if (pos > 0) CharAttr[at - 1] &= kQZSpellMarksClear;
    if (pos < CharCount) CharAttr[at] &= kQZSpellMarksClear;
    if (pos < CharCount - 1) CharAttr[at + 1] &= kQZSpellMarksClear;
  }
  // Without objects there is no array to grow. If it ends before the insertion point, no object
  // number has to move.
  if (!CharObj.empty() && at < CharObj.size()) CharObj.resize(CharObj.size() + shift);
  // A position exactly at the insertion point moves behind the new text, because it belongs to the
  // character there: inserting 3 characters at 5 turns a saved 5 into 8.
  if (HasState(parstate::SavedPos))
    MapSavedPositions([pos, n](int saved) { return saved >= pos ? saved + n : saved; });

  // Old and new ranges overlap, so the copy runs from the end. Inserting 2 characters at 1 into
  // "abcd" moves "bcd" from 1..3 to 3..5; a forward copy would overwrite "d" before reading it.
  std::copy_backward(Text.begin() + pos, Text.begin() + CharCount, Text.begin() + CharCount + n);
  if (!CharAttr.empty())
    std::copy_backward(CharAttr.begin() + pos, CharAttr.begin() + CharCount,
                       CharAttr.begin() + CharCount + n);
  const bool moveMetrics = CharMetrics.size() >= count + shift;
  if (moveMetrics)
    std::copy_backward(CharMetrics.begin() + pos, CharMetrics.begin() + CharCount,
                       CharMetrics.begin() + CharCount + n);
  // Runs downwards for the same reason. The bounds checks cover an array shorter than the text,
  // where a missing entry counts as 0.
  for (std::size_t i = count; i-- > at;)
    if (i + shift < CharObj.size()) CharObj[i + shift] = i < CharObj.size() ? CharObj[i] : 0;

  std::copy(text.begin(), text.end(), Text.begin() + pos);
  if (!CharAttr.empty()) std::fill_n(CharAttr.begin() + pos, shift, attrWord);
  if (moveMetrics)
    for (std::size_t k = 0; k < shift; ++k) CharMetrics[at + k].Width = 0;
  // The new characters take over slots whose numbers have just moved on; left as they were, two
  // characters would name the same object.
  if (at < CharObj.size())
    std::fill(CharObj.begin() + pos,
              CharObj.begin() + static_cast<std::ptrdiff_t>(std::min(CharObj.size(), at + shift)),
              std::uint16_t{0});
  // The count grows only now, because the moves above need the old length.
  CharCount += n;
  MarkTextChanged();
  InvalidateLines();
  return pos + n;
}

int TParagraph::InsertTextWithAttr(int position, std::u16string_view text,
                                   const TQZAttrRecord& record) {
  const std::uint32_t index = Props() != nullptr ? Props()->AttrCache().AddCharAttr(record) : 0;
  return InsertText(position, text, index);
}

void TParagraph::AppendCharWithAttr(char16_t ch, std::uint32_t attrWord) {
  SaveUndo(qzUndoParText, 2);
  // Growth asks for six characters at once, so that a run of single appends does not resize the
  // arrays each time.
  if (Capacity() < CharCount + 6) EnsureCapacity(CharCount + 6);
  const auto at = static_cast<std::size_t>(CharCount);
  Text[at] = ch;
  if (!CharAttr.empty()) CharAttr[at] = attrWord;
  ++CharCount;
  MarkTextChanged();
  InvalidateLines();
}

int TParagraph::OverwriteText(int position, std::u16string_view text, std::uint32_t attrWord) {
  SaveUndo(qzUndoParText, 2);
  int pos = std::max(position, 0);
  for (std::size_t k = 0; k < text.size(); ++k, ++pos) {
    if (pos >= CharCount) {
      // The rest goes in as one insertion. Overwriting "abc" at 2 with "xyz" replaces "c" by "x",
      // inserts "yz" at 3 and answers 5; the break keeps the loop from advancing pos once more.
      pos = InsertText(pos, text.substr(k), attrWord);
      break;
    }
    const auto at = static_cast<std::size_t>(pos);
    Text[at] = text[k];
    if (!CharAttr.empty()) CharAttr[at] = attrWord;
  }
  InvalidateLines();
  return pos;
}

// `length` must cover every character kept. Code 13 is dropped, so "a", 13, "b" leaves CharCount
// at 2 in arrays of length 3. Objects are not touched, which is why both callers clear them first.
void TParagraph::ReplaceChars(std::u16string_view text, std::size_t length, std::uint32_t word) {
  CharCount = 0;
  Text.assign(length, 0);
  CharAttr.assign(length, 0);
  for (char16_t ch : text) {
    if (ch == 13) continue;
    Text[static_cast<std::size_t>(CharCount)] = ch;
    CharAttr[static_cast<std::size_t>(CharCount)] = word;
    ++CharCount;
  }
  CharMetrics.clear();
  CharX.clear();
}

void TParagraph::SetTextWithAttr(std::u16string_view text, std::uint32_t attrWord) {
  ClearText(false);
  ReplaceChars(text, text.size() + 1, attrWord);
  MarkChanged();
}

// The old objects go with the old text: anchors left behind would turn plain characters of the
// new text into objects.
void TParagraph::SetPlainText(std::u16string_view text) {
  // Read before ReplaceChars overwrites both arrays. Empty text, or a first character below 9 such
  // as the code 1 that AppendObject writes, falls back to EndMarkAttr.
  const std::uint32_t word = CharCount > 0 && Text[0] >= 9 ? AttrWordAt(0) : EndMarkAttr;
  ClearObjects();
  ReplaceChars(text, text.size(), word);
  MarkTextChanged();
}

void TParagraph::ReplaceWithAnsi(int position, int count, std::string_view text) {
  SaveUndo(qzUndoParText, 20);
  // With equal lengths the characters are overwritten in place, so object numbers, saved positions
  // and attributes other than the spell marks stay as they are.
  if (static_cast<std::size_t>(std::max(count, 0)) == text.size()) {
    for (std::size_t k = 0; k < text.size(); ++k) {
      // The 64-bit sum cannot overflow for a position near the int limit; indexes outside the text
      // are skipped one by one.
      const std::int64_t i = std::int64_t{position} + static_cast<std::int64_t>(k);
      if (i < 0 || i >= CharCount) continue;
      const auto at = static_cast<std::size_t>(i);
      Text[at] = static_cast<unsigned char>(text[k]);
      if (at < CharAttr.size()) CharAttr[at] &= kQZSpellMarksClear;
    }
  } else {
    // Taken before DeleteChars, which may remove the character that carries it.
    const std::uint32_t word = AttrWordAt(position);
    DeleteChars(position, count);
    InsertText(position, pw::AnsiToWide(text), word & kQZSpellMarksClear);
    IncludeState(parstate::MustWrap);
  }
  MarkChanged();
  InvalidateLines();
}

void TParagraph::ClearText(bool withChildren) {
  CharCount = 0;
  std::fill(Text.begin(), Text.end(), u'\0');
  ClearObjects();
  IncludeState(parstate::MustWrap);
  CharMetrics.clear();
  CharX.clear();
  if (!withChildren) return;
  // The cell takes over its first child's value while that child still exists; the next step frees
  // the children.
  if (IsCell() && FirstChild != nullptr && HasAttr(attr::SpaceBetween))
    SetAttr(attr::SpaceBetween, FirstChild->GetAttrDef(attr::SpaceBetween, 0));
  // A null argument frees the children, after moving a caret or selection inside them to this
  // paragraph. CharCount is already 0, so these land at position 0.
  InsertFirstChild(nullptr);
}

// ---------------------------------------------------------------- objects

int TParagraph::AttachTextObject(TQZTextObj* object) {
  // 0 means refused: the object belongs to another paragraph. One already attached here gets its
  // existing number again.
  if (object->OwnerPar != nullptr && object->OwnerPar != this) return 0;
  auto slot = std::find(TextObjects.begin(), TextObjects.end(), object);
  if (object->OwnerPar == this && slot != TextObjects.end())
    return static_cast<int>(slot - TextObjects.begin()) + 1;
  // The first empty slot is reused: with slots A, null, C the new object gets number 2.
  slot = std::find(TextObjects.begin(), TextObjects.end(), nullptr);
  if (slot == TextObjects.end()) {
    // CharObj entries are 16 bits wide and 0 means no object, which bounds the numbers.
    if (TextObjects.size() >= kMaxTextObjects)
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
  // The character must go in before its number is set; the other way round, the insertion would
  // shift the number onto the following character.
  InsertText(pos, std::u16string_view(&code, 1), attrWord);
  SetObjIndex(pos, object != nullptr ? object->Attach(this) : 0);
  MarkTextChanged();
  InvalidateLines();
  return pos + 1;
}

int TParagraph::InsertObjectWithAttr(int position, TQZTextObj* object, char16_t code,
                                     const TQZAttrRecord& record) {
  const std::uint32_t index = Props() != nullptr ? Props()->AttrCache().AddCharAttr(record) : 0;
  return InsertObject(position, object, code, index);
}

int TParagraph::AppendObject(TQZTextObj* object, std::uint32_t attrWord) {
  return InsertObject(CharCount, object, 1, attrWord);
}

TQZTextObj* TParagraph::CreateObjectAt(int position, std::uint8_t type, std::uint32_t attrWord,
                                       bool closing, bool paired) {
  TQZTextObj* object = QZCreateTextObj();
  if (object == nullptr) return nullptr;
  object->ObjType = type;
  if (paired) object->Mode |= kQZObjModePaired | (closing ? kQZObjModeClosing : kQZObjModeOpening);
  InsertObject(position, object, 1, attrWord);
  InvalidateLines();
  return object;
}

void TParagraph::FreeObjectByIndex(int number) {
  if (number < 1) return;
  SaveUndo(qzUndoParText, 3);
  const auto slot = static_cast<std::size_t>(number) - 1;
  if (slot < TextObjects.size() && TextObjects[slot] != nullptr) {
    TQZTextObj* object = std::exchange(TextObjects[slot], nullptr);
    if (TQZRTFDataCollection* document = Document())
      document->DeletedTextObjects.push_back(object);
    const bool styled = object->OwnStyle != nullptr || !object->StyleName.empty();
    if ((object->ObjType == qzobjHyperlink || object->ObjType == qzobjSPANStyle) && styled)
      MarkChanged();
    object->OwnerPar = nullptr;
    delete object;
  }
  // Clears each mention of the number. If no remaining entry names an existing object, both arrays
  // are dropped, along with objects that no character names.
  bool live = false;
  for (std::uint16_t& entry : CharObj) {
    if (entry == number) entry = 0;
    if (entry != 0 && ObjectByIndex(entry) != nullptr) live = true;
  }
  if (!live) ClearObjects();
}

// Works by mark and sweep: clear the in-use bit on every object, set it on those the characters
// name, then delete the rest.
void TParagraph::PurgeUnusedObjects() {
  for (TQZTextObj* object : TextObjects)
    if (object != nullptr) object->Mode &= ~kQZObjModeInUse;
  // Entries past the text belong to no character and must not name an object that is about to go.
  for (std::size_t i = static_cast<std::size_t>(std::max(CharCount, 0)); i < CharObj.size(); ++i)
    CharObj[i] = 0;
  bool anyUsed = false;
  for (int i = 0; i < CharCount; ++i) {
    if (TQZTextObj* object = ObjectAt(i)) {
      object->Mode |= kQZObjModeInUse;
      anyUsed = true;
    }
  }
  if (!anyUsed) {
    ClearObjects();
    return;
  }
  for (TQZTextObj*& object : TextObjects) {
    if (object == nullptr || (object->Mode & kQZObjModeInUse) != 0) continue;
    object->OwnerPar = nullptr;
    delete std::exchange(object, nullptr);
  }
}

void TParagraph::ClearObjects() {
  for (TQZTextObj*& object : TextObjects) {
    if (object == nullptr) continue;
    // Owner and slot are cleared before the destructor runs, so it cannot reach this paragraph
    // through OwnerPar.
    object->OwnerPar = nullptr;
    delete std::exchange(object, nullptr);
  }
  TextObjects.clear();
  CharObj.clear();
}

}  // namespace qz
