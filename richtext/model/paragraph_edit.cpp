// Moving characters between places and paragraphs, deleting them (one, a range, or those
// marked for removal) and finding the attribute word that new text at a position takes.
// Deleting keeps the cursor's saved positions on the same characters (or at the start of a
// deleted range), clears the spelling marks of the neighbours, and frees every object whose
// last anchor went; a single deletion corrects the line records instead of staling them.
#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/document_services.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"

namespace qz {

// ---------------------------------------------------------------- copying and moving

int TParagraph::CloneObjectInto(TParagraph* target, int number) const {
  // The number returned belongs to the target's own objects, so a caller must store this one and
  // not the source's number. 0 stands for no object.
  const TQZTextObj* object = ObjectByIndex(number);
  if (object == nullptr) return 0;
  return target->AttachTextObject(object->CloneFor(target));
}

// Inserts the character with its attribute word first and ties the cloned object to the new
// position afterwards. A null target or an index outside the text does nothing.
void TParagraph::CopyCharTo(int index, TParagraph* target, int targetPos) const {
  if (target == nullptr || index < 0 || index >= CharCount) return;
  const int pos = std::clamp(targetPos, 0, target->CharCount);
  // A local copy, because the view handed to InsertText must not point into Text when the target
  // is this same paragraph.
  const char16_t ch = Text[static_cast<std::size_t>(index)];
  // Read before inserting: into this same paragraph the insertion moves the character.
  const int number = HasObjectAt(index) ? GetObjIndex(index) : 0;
  target->InsertText(pos, std::u16string_view(&ch, 1), AttrWordAt(index));
  if (number != 0) target->SetObjIndex(pos, CloneObjectInto(target, number));
}

// Between paragraphs this is a copy followed by a delete, so an anchored object is cloned and the
// original goes with its last anchor. Within one paragraph the character is taken out and put
// back, and the object keeps its number.
void TParagraph::MoveCharTo(int index, TParagraph* target, int targetPos) {
  if (target == nullptr || index < 0 || index >= CharCount) return;
  if (target != this) {
    CopyCharTo(index, target, targetPos);
    DeleteChar(index);
    return;
  }
  const auto at = static_cast<std::size_t>(index);
  const char16_t ch = Text[at];
  const std::uint32_t word = AttrWordAt(index);
  const int number = GetObjIndex(index);
  if (at < CharObj.size()) CharObj[at] = 0;  // so that deleting keeps the object
  DeleteChar(index);
  // targetPos counts in the text as it was before the deletion. Moving index 2 to position 5 means
  // inserting at 4, because everything behind index 2 has slid down by one.
  if (targetPos > index) targetPos = std::max(targetPos - 1, 0);
  // InsertText returns the position behind what it inserted, so one less is the character itself,
  // where the object is anchored again.
  const int pos = InsertText(targetPos, std::u16string_view(&ch, 1), word) - 1;
  SetObjIndex(pos, number);
}

int TParagraph::InsertParText(int position, const TParagraph* source, int maxCount) {
  position = std::max(position, 0);
  SaveUndo(qzUndoParText, 2);
  const int count = source != nullptr ? std::min(maxCount, source->CharCount) : 0;
  // Goes through CopyCharTo one character at a time so that anchored objects are cloned along with
  // the text; position + i keeps the source order.
  for (int i = 0; i < count; ++i) source->CopyCharTo(i, this, position + i);
  MarkTextChanged();
  InvalidateLines();
  return position + std::max(count, 0);
}

// ---------------------------------------------------------------- deleting

bool TParagraph::DeleteChar(int index) {
  if (index < 0 || index >= CharCount) return false;
  try {
    SaveUndo(qzUndoParText, 3);
  } catch (const std::exception&) {
    // A lost snapshot must not stop the deletion the user asked for.
  }
  const auto at = static_cast<std::size_t>(index);
  const auto count = static_cast<std::size_t>(CharCount);
  // The neighbours are about to become adjacent, so a spelling result found for the old text no
  // longer holds for either of them.
  if (at < CharAttr.size()) {
    if (at > 0) CharAttr[at - 1] &= kQZSpellMarksClear;
    if (at + 1 < CharAttr.size()) CharAttr[at + 1] &= kQZSpellMarksClear;
  }
  if (HasState(parstate::SavedPos))
    MapSavedPositions([index](int saved) { return saved > index ? saved - 1 : saved; });

  // Read before the entry is zeroed below; whether the object can go is decided once the anchors
  // have been shifted.
  const int number = HasObjectAt(index) ? GetObjIndex(index) : 0;
  Text[at] = 0;
  if (at < CharObj.size()) CharObj[at] = 0;

  // The side arrays may be shorter or longer than the text, so the move ends at the smaller of the
  // two sizes. With count 5 and at 1, items 2 to 4 move to 1 to 3.
  const auto shiftDown = [at, count](auto& items) {
    const std::size_t end = std::min(items.size(), count);
    if (at + 1 < end) std::move(items.begin() + at + 1, items.begin() + end, items.begin() + at);
  };
  shiftDown(CharAttr);
  shiftDown(CharMetrics);
  shiftDown(Text);
  // A short CharObj reads as zeros past its end. With size 3, count 5 and at 1, entry 1 takes
  // entry 2 and entry 2 becomes 0; a plain shift would leave the last number in place twice.
  for (std::size_t i = at; i + 1 < count && i < CharObj.size(); ++i)
    CharObj[i] = i + 1 < CharObj.size() ? CharObj[i + 1] : 0;

  --CharCount;
  Text[count - 1] = 0;
  if (count - 1 < CharObj.size()) CharObj[count - 1] = 0;

  // Several characters may carry the same number, so the object is freed only when none of the
  // remaining ones does.
  if (number != 0) {
    const auto end = CharObj.begin() + std::min(CharObj.size(), count - 1);
    if (std::find(CharObj.begin(), end, number) == end) FreeObjectByIndex(number);
  }
  // Lines behind the character move up and the line holding it shrinks. Deleting index 3 from
  // lines (start 0, length 5) and (5, 4) gives (0, 4) and (4, 4).
  for (TQZLineRecord& line : Lines) {
    if (line.Start > index)
      --line.Start;
    else if (index < line.Start + line.Length)
      --line.Length;
  }
  return true;
}

// Returns false without an undo snapshot when there is nothing to delete. A negative start counts
// as 0, and count is cut to what the text still holds.
bool TParagraph::DeleteChars(int start, int count) {
  if (start >= CharCount || count < 1) return false;
  SaveUndo(qzUndoParText, 3);
  start = std::max(start, 0);
  count = std::min(count, CharCount - start);
  const auto from = static_cast<std::size_t>(start);
  const auto n = static_cast<std::size_t>(count);
  const auto total = static_cast<std::size_t>(CharCount);
  // Nothing follows the range, so no items need to move; dropping the anchors and lowering
  // CharCount is enough.
  if (start + count >= CharCount) {
    for (std::size_t i = from; i < CharObj.size(); ++i) CharObj[i] = 0;
  } else {
    const auto pullDown = [from, n, total](auto& items) {
      const std::size_t end = std::min(items.size(), total);
      if (from + n < end) std::move(items.begin() + from + n, items.begin() + end, items.begin() + from);
    };
    pullDown(CharAttr);
    pullDown(CharMetrics);
    // Entries with no successor are set to 0, so that no anchor number stays behind the new end of
    // the text.
    for (std::size_t i = from; i < total && i < CharObj.size(); ++i)
      CharObj[i] = i + n < std::min(CharObj.size(), total) ? CharObj[i + n] : 0;
    pullDown(Text);
  }
  CharCount -= count;
  // Unlike DeleteChar, this leaves the line records alone and marks them stale; a wrap must
  // rebuild them.
  IncludeState(parstate::MustWrap);
  if (HasState(parstate::SavedPos)) {
    // With start 4 and count 3, a saved 9 becomes 6, while 5 falls inside the range and becomes 4.
    MapSavedPositions([start, count](int saved) {
      if (saved >= start + count) return saved - count;
      return saved > start ? start : saved;
    });
  }
  PurgeUnusedObjects();
  return true;
}

// Compacts the arrays in one pass: i reads the old positions and j writes the next kept character.
// Lines and saved positions are corrected afterwards from the list of dropped indexes. Returns
// false when nothing was marked.
bool TParagraph::PurgeMarkedChars() {
  if (CharAttr.empty()) return false;
  std::vector<int> removed;  // original indexes of the dropped characters, ascending
  std::size_t j = 0;
  const auto count = static_cast<std::size_t>(CharCount);
  for (std::size_t i = 0; i < count; ++i) {
    if ((CharAttr[i] & kQZRemoveFlag) != 0) {
      CharAttr[i] &= ~kQZRemoveFlag;
      removed.push_back(static_cast<int>(i));
      continue;
    }
    if (j != i) {
      Text[j] = Text[i];
      CharAttr[j] = CharAttr[i];
      if (i < CharMetrics.size()) CharMetrics[j] = CharMetrics[i];
      if (j < CharObj.size()) CharObj[j] = i < CharObj.size() ? CharObj[i] : 0;
    }
    ++j;
  }
  ExcludeState(parstate::HasRemoved);
  if (removed.empty()) return false;

  // How many of the dropped characters lay before an original position.
  const auto before = [&removed](int position) {
    // The binary search needs the ascending order in which the indexes were collected. With 2, 3
    // and 7 removed, position 5 has two dropped characters before it.
    return static_cast<int>(std::lower_bound(removed.begin(), removed.end(), position) - removed.begin());
  };
  // Length is worked out first because it needs the original Start. For a line at 4 with length 6
  // and 2, 5 and 6 removed, the length becomes 4 and the start 3.
  for (TQZLineRecord& line : Lines) {
    const int first = before(line.Start);
    line.Length -= before(line.Start + line.Length) - first;
    line.Start -= first;
  }
  // A position saved on a dropped character ends up on the next one kept: with 2 and 3 removed, 3
  // becomes 2, where the old 4 now stands.
  if (HasState(parstate::SavedPos))
    MapSavedPositions([&before](int saved) { return saved - before(saved); });
  for (std::size_t i = j; i < count; ++i) {
    Text[i] = 0;
    CharAttr[i] = 0;
    if (i < CharObj.size()) CharObj[i] = 0;
  }
  CharCount = static_cast<int>(j);
  return true;
}

// Returns def for an empty paragraph or when the last character anchors an object, so an object is
// not removed this way. With remove false the text is just read.
char16_t TParagraph::TakeLastChar(bool remove, char16_t def) {
  if (CharCount == 0 || HasObjectAt(CharCount - 1)) return def;
  const auto last = static_cast<std::size_t>(CharCount) - 1;
  const char16_t ch = Text[last];
  if (remove) {
    --CharCount;
    Text[last] = 0;
  }
  return ch;
}

void TParagraph::ClearAttrsAndTabs() {
  // Must be asked before ClearAll, after which the count no longer tells whether there was
  // anything to clear.
  const bool had = AttrCount() > 0;
  ClearAll();
  ClearTabs();
  if (had) MarkChanged();
}

void TParagraph::SwapChars(int i, int j) {
  if (i < 0 || j < 0 || i >= CharCount || j >= CharCount) return;
  const auto a = static_cast<std::size_t>(i);
  const auto b = static_cast<std::size_t>(j);
  std::swap(Text[a], Text[b]);
  if (!CharAttr.empty()) std::swap(CharAttr[a], CharAttr[b]);
  if (!CharObj.empty()) {
    // CharObj may be shorter than the text; it is grown first so that both indexes exist.
    if (CharObj.size() < static_cast<std::size_t>(CharCount)) CharObj.resize(static_cast<std::size_t>(CharCount));
    std::swap(CharObj[a], CharObj[b]);
  }
  if (a < CharMetrics.size() && b < CharMetrics.size()) {
    // Height and Width travel with the characters, while XStep stays with its place in the line.
    std::swap(CharMetrics[a].Height, CharMetrics[b].Height);
    std::swap(CharMetrics[a].Width, CharMetrics[b].Width);
  }
}

void TParagraph::DelAttrDeep(int id) {
  DelAttr(id);
  for (TParagraph* child = FirstChild; child != nullptr; child = child->NextSibling)
    child->DelAttrDeep(id);
}

// ---------------------------------------------------------------- the attributes of new text

// The answer from this paragraph's own characters; none when the position falls on skipped
// characters at the very start (or the paragraph is empty), so that its neighbours must answer.
std::optional<std::uint32_t> TParagraph::InsertAttrHere(int position, const TQZSkipCharTest& skip,
                                                        TQZRTFEngineBasis* engine) {
  if (CharCount == 0) return std::nullopt;
  const auto skipped = [&](int i) { return skip && skip(engine, this, i, 0); };
  // A position at the end of the text becomes the last character, so text typed there continues
  // its attributes.
  int p = std::clamp(position, 0, CharCount - 1);
  if (skip) {
    const int clamped = p;
    // Tries the character just before first, then runs forward to the first one not skipped. If
    // the text ends before that, the search goes back from the original position, at worst down to
    // 0.
    if (p >= 1 && skipped(p)) --p;
    while (p < CharCount && skipped(p)) ++p;
    if (p >= CharCount) {
      p = clamped;
      while (p > 0 && skipped(p)) --p;
    }
  }
  if (p > 0) {
    const auto at = static_cast<std::size_t>(p);
    // A blank right after a word belongs to the word.
    if (Text[at] > 32 || Text[at - 1] < 33 || skipped(p - 1)) return AttrWordAt(p);
    // In "ab cd" position 2 is the blank and takes the word of the b, while position 3 takes the
    // word of the c.
    return AttrWordAt(p - 1);
  }
  if (!skipped(0)) return AttrWordAt(0);
  return std::nullopt;
}

// Empty paragraphs hand the question back to the paragraph before them; the walk is a loop so
// that long runs of empty paragraphs cost no stack.
std::uint32_t TParagraph::GetInsertAttr(int position, const TQZSkipCharTest& skip,
                                        TQZRTFEngineBasis* engine) {
  // The skip test applies to the starting paragraph alone; earlier ones are asked without it. The
  // object is static because test points to it across loop rounds.
  static const TQZSkipCharTest kNoSkip;
  TParagraph* par = this;
  const TQZSkipCharTest* test = &skip;
  for (;;) {
    // Text without attribute words means word 0, and the search ends here without going back.
    if (par->CharCount > 0 && par->CharAttr.empty()) return 0;
    if (const auto word = par->InsertAttrHere(position, *test, engine)) return *word;
    TParagraph* prev = par->PrevPar();
    if (prev == nullptr) {
      // No paragraph is left before this one, so the first character of the following one decides,
      // or 0 if it has none.
      const TParagraph* next = par->NextPar();
      return next != nullptr && next->CharCount > 0 ? next->AttrWordAt(0) : 0;
    }
    par = prev;
    position = prev->CharCount;
    test = &kNoSkip;
  }
}

void TParagraph::GetCharAttrAt(int position, TQZAttrRecord& record, const TQZSkipCharTest& skip,
                               TQZRTFEngineBasis* engine) {
  record = TQZAttrRecord();
  // Characters without attribute words take the document's default. An empty paragraph still goes
  // through GetInsertAttr, because its neighbours may supply a word.
  if (!CharAttr.empty() || CharCount == 0) {
    const std::uint32_t word = GetInsertAttr(position, skip, engine);
    if (Props() != nullptr) Props()->AttrCache().GetCharAttr(word, record);
  } else if (const TQZRTFDataCollection* document = Document()) {
    record = document->DefaultCharAttr;
  }
}

// An index past the end means the last character; a negative one, or an empty paragraph, means the
// end mark. Without a size in the character's own record the inherited value counts, and 1100 if
// there is none.
std::int32_t TParagraph::FontSizeAt(int index) {
  if (index >= CharCount) index = CharCount - 1;
  const std::uint32_t index24 = (index < 0 ? EndMarkAttr : AttrWordAt(index)) & kQZAttrIndexMask;
  if (index24 != 0 && Props() != nullptr) {
    TQZAttrRecord record;
    if (Props()->AttrCache().GetCharAttr(index24, record) && record.Has(attr::CharFontSize))
      return record.Get(attr::CharFontSize);
  }
  return GetAttrInheritedDef(attr::CharFontSize, 1100);
}

}  // namespace qz
