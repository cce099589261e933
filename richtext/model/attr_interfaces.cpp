// The cursor, stored and owned character-attribute interfaces and the toolbars' emulator.
// A cursor's pending record is meaningful only inside its outermost bracket: it is read from
// the character's word once, answers reads and collects the changes until EndUpdate writes it.
#include "richtext/model/attr_interfaces.h"

#include <algorithm>
#include <utility>

#include "richtext/model/document_services.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"

namespace qz {
namespace {

// Connects single attribute ids and style bits with the 32-bit words that paragraphs keep per
// character. Reading expands a word through the property store's attribute cache into a
// TQZAttrRecord; writing hands the edited record back to the cache and keeps the index it returns.
// The cursor interface works on words inside a paragraph and sends ids above 16 to the paragraph
// itself, while the stored and owned interfaces edit a record of their own. Without a property
// store no word can be expanded or produced, so the methods then fall back to 0, an empty record
// or no change.
constexpr int kMaxAttrValue = 65535;

bool IsCharId(int id) { return id >= 1 && id <= kQZCharAttrCount; }

// Keeps the low 16 bits, the width of a record value: 65537 becomes 1 and -1 becomes 65535.
// Callers that treat a negative value as a removal must therefore test for it before coming here.
std::uint16_t Bits16(int value) { return static_cast<std::uint16_t>(value & 0xFFFF); }

// The attribute word of a character, the array created first when the paragraph has none.
std::uint32_t& WordAt(TParagraph* par, int pos) {
  // One word more than CharCount is the least size, even if Capacity is smaller: capacity 10 with
  // 12 characters gives 13 words. The array only grows here and new words start as 0. The returned
  // reference holds until CharAttr is next resized.
  const std::size_t needed = static_cast<std::size_t>(std::max(par->Capacity(), par->CharCount + 1));
  if (par->CharAttr.size() < needed) par->CharAttr.resize(needed, 0);
  return par->CharAttr[static_cast<std::size_t>(pos)];
}

}  // namespace

// ---------------------------------------------------------------- cursor interface

TQZCursorCharAttrInterface::TQZCursorCharAttrInterface(TQZRTFDataCursor* cursor,
                                                       TParagraph* workPar, int workPos)
    : cursor_(cursor), workPar_(workPar), workPos_(workPos) {}

// A work paragraph wins over the caret, and CharPos makes the same choice, so paragraph and
// position come from the same source. The result is null when there is neither a work paragraph
// nor a cursor.
TParagraph* TQZCursorCharAttrInterface::CharPar() const {
  if (workPar_ != nullptr) return workPar_;
  return cursor_ != nullptr ? cursor_->ActivePar : nullptr;
}

int TQZCursorCharAttrInterface::CharPos() const {
  if (workPar_ != nullptr) return workPos_;
  return cursor_ != nullptr ? cursor_->CaretPos : 0;
}

TParagraph* TQZCursorCharAttrInterface::ParPar() const {
  TParagraph* par = CharPar();
  // A paragraph without a parent cell is still used itself, even with CellsOnly set.
  if (par != nullptr && CellsOnly)
    if (TParagraph* cell = par->ParentCell()) return cell;
  return par;
}

// The position behind the last character does not count: with CharCount 5, positions 0 to 4 are in
// the text and 5 is not. An empty paragraph therefore has no valid position, which is why callers
// handle its end mark separately.
bool TQZCursorCharAttrInterface::InText() const {
  const TParagraph* par = CharPar();
  const int pos = CharPos();
  return par != nullptr && pos >= 0 && pos < par->CharCount;
}

TQZRTFDataCollection* TQZCursorCharAttrInterface::Document() const {
  if (cursor_ != nullptr && cursor_->Owner != nullptr) return cursor_->Owner;
  const TParagraph* par = CharPar();
  return par != nullptr ? par->Document() : nullptr;
}

// The document's store comes first; the paragraph's own answer is the fallback when no document is
// found or the document has no store.
TQZRTFProps* TQZCursorCharAttrInterface::GetRTFProps() {
  if (const TQZRTFDataCollection* document = Document(); document != nullptr && document->Props)
    return document->Props;
  const TParagraph* par = CharPar();
  return par != nullptr ? par->Props() : nullptr;
}

// Must run before the change, because the snapshot has to hold the old state. Work-paragraph
// access returns at once, so edits through an explicit paragraph leave no undo entry, and neither
// do those of an engine with KeepsUndo off.
void TQZCursorCharAttrInterface::SaveUndo(TParagraph* par, int kind) {
  if (workPar_ != nullptr || par == nullptr || cursor_ == nullptr) return;
  const TQZRTFEngineBasis* engine = cursor_->GetRTFEngine();
  if (engine == nullptr || !engine->KeepsUndo) return;
  if (TQZRTFDataCollection* document = Document()) document->UndoSave(par, kind, 0, nullptr, 0);
}

void TQZCursorCharAttrInterface::ReadPending() {
  if (pendingRead_) return;
  // Set before the checks below, so a missing paragraph or store counts as read and leaves an
  // empty record instead of being tried again on each change.
  pendingRead_ = true;
  pending_ = TQZAttrRecord();
  const TParagraph* par = CharPar();
  TQZRTFProps* props = GetRTFProps();
  if (par == nullptr || props == nullptr) return;
  // An empty paragraph's attributes are those of its end mark.
  const std::uint32_t word = par->CharCount == 0 ? par->EndMarkAttr : par->AttrWordAt(CharPos());
  props->AttrCache().GetCharAttr(word, pending_);
}

// The cache turns the record into an index, and that index replaces the old word completely. The
// caller must pass a non-null paragraph and, unless it is empty, a position inside its text.
void TQZCursorCharAttrInterface::WritePending(TParagraph* par, int pos) {
  TQZRTFProps* props = GetRTFProps();
  if (props == nullptr) return;
  const std::uint32_t index = props->AttrCache().AddCharAttr(pending_);
  if (par->CharCount == 0)
    par->EndMarkAttr = index;
  else
    WordAt(par, pos) = index;
  par->MarkChanged();
}

// Returns the stored word as it is, without looking at a pending record; 0 stands for an empty
// paragraph or a position outside the text.
std::uint32_t TQZCursorCharAttrInterface::GetCharAttrIndex() {
  return InText() ? CharPar()->AttrWordAt(CharPos()) : 0;
}

void TQZCursorCharAttrInterface::SetCharAttrIndex(std::uint32_t word) {
  TParagraph* par = CharPar();
  if (par == nullptr) return;
  if (par->CharCount == 0)
    par->EndMarkAttr = word;
  else if (InText())
    WordAt(par, CharPos()) = word;
  else
    return;
  par->MarkChanged();
}

bool TQZCursorCharAttrInterface::GetCharAttr(int id, int& value) {
  value = 0;
  TParagraph* par = CharPar();
  if (!IsCharId(id) || par == nullptr) return false;
  // Inside a bracket, reads must see changes that have not reached the word yet. Until the first
  // change has filled the pending record, the word itself is still current and is read below.
  if (lockCount_ > 0 && pendingRead_) {
    value = pending_.Get(id);
    return pending_.Has(id);
  }
  TQZRTFProps* props = GetRTFProps();
  if (!InText() || props == nullptr) return false;
  TQZAttrRecord record;
  props->AttrCache().GetCharAttr(par->AttrWordAt(CharPos()), record);
  value = record.Get(id);
  return record.Has(id);
}

void TQZCursorCharAttrInterface::SetCharAttr(int id, int value) {
  TParagraph* par = CharPar();
  if (par == nullptr) return;
  // Inside a bracket an empty paragraph collects changes for its end mark.
  const bool endMark = lockCount_ > 0 && par->CharCount == 0;
  if (!InText() && !endMark) return;
  // Paragraph ids are applied at once, even inside a bracket, since the pending record holds
  // character ids only. The branch stands before the 65535 limit, so that limit does not apply to
  // paragraph values.
  if (id > kQZCharAttrCount) {
    if (endMark) return;
    SaveUndo(par, qzUndoParAttrs);
    if (value < 0)
      par->DelAttr(id);
    else
      par->SetAttr(id, value);
    par->MarkChanged();
    return;
  }
  // Too large a value is dropped, not cut down: 65536 would otherwise be stored as 0 by Bits16.
  // Negative values pass, because they mean removal.
  if (id < 1 || value > kMaxAttrValue) return;
  if (lockCount_ > 0) {
    ReadPending();
    if (value < 0)
      pending_.Remove(id);
    else
      pending_.Set(id, Bits16(value));
    return;
  }
  TQZRTFProps* props = GetRTFProps();
  if (props == nullptr) return;
  std::uint32_t& word = WordAt(par, CharPos());
  word = props->AttrCache().ChangeAttrWord(word, id, value);
  par->MarkChanged();
}

// A character id goes through SetCharAttr with -1 and so follows its bracket and position rules. A
// paragraph id is deleted directly and needs only a paragraph, not a caret inside the text.
void TQZCursorCharAttrInterface::DelCharAttr(int id) {
  if (id <= kQZCharAttrCount) {
    SetCharAttr(id, -1);
  } else if (TParagraph* par = CharPar()) {
    SaveUndo(par, qzUndoParAttrs);
    par->DelAttr(id);
    par->MarkChanged();
  }
  // Listeners are told only outside a bracket, and then even if the attribute was not present.
  if (lockCount_ == 0)
    if (TQZRTFDataCollection* document = Document()) {
      document->BroadcastNotify(kQZNotifyStylesChanged, nullptr, nullptr);
      document->BroadcastNotify(kQZNotifyAttrChanged, nullptr, nullptr);
    }
}

void TQZCursorCharAttrInterface::Clear() {
  if (workPar_ == nullptr && cursor_ != nullptr) workPos_ = cursor_->CaretPos;
  if (lockCount_ > 0) {
    // The empty record is what the closing EndUpdate writes, whatever the word held.
    pending_ = TQZAttrRecord();
    pendingRead_ = true;
    return;
  }
  TParagraph* par = CharPar();
  // Without an attribute array there is no word to reset, so neither an undo snapshot nor an array
  // is made.
  if (par == nullptr || par->CharAttr.empty()) return;
  SaveUndo(par, qzUndoParText);
  if (InText()) WordAt(par, CharPos()) = 0;
  pending_ = TQZAttrRecord();
  pendingRead_ = false;
}

void TQZCursorCharAttrInterface::BeginUpdate() {
  // Only the outermost call may drop the pending record; a nested one would lose changes the outer
  // bracket has already collected.
  if (lockCount_ == 0) pendingRead_ = false;
  ++lockCount_;
}

// Returns true only for the outermost call that had a pending record to write; an unmatched call
// is ignored.
bool TQZCursorCharAttrInterface::EndUpdate() {
  if (lockCount_ == 0) return false;
  if (--lockCount_ > 0) return false;
  bool written = false;
  TParagraph* par = CharPar();
  // pendingRead_ is set by the first character change or by Clear, so a bracket that only read, or
  // only changed paragraph attributes, leaves the word alone. Paragraph and position are
  // determined again here: the caret must not move within the bracket, or the record lands on
  // another character.
  if (pendingRead_ && par != nullptr && (InText() || par->CharCount == 0)) {
    SaveUndo(par, qzUndoParText);
    WritePending(par, CharPos());
    written = true;
  }
  pendingRead_ = false;
  return written;
}

void TQZCursorCharAttrInterface::SetStyleBits(int mask, int values) {
  TParagraph* par = CharPar();
  if (par == nullptr) return;
  if (lockCount_ > 0) {
    if (!InText() && par->CharCount != 0) return;
    ReadPending();
    TQZCharAttrInterface::ApplyStyleBits(pending_, Bits16(mask), Bits16(values));
    return;
  }
  if (!InText()) return;
  // pendingRead_ is false whenever no bracket is open, so this reads the current word and not a
  // leftover record.
  ReadPending();
  TQZCharAttrInterface::ApplyStyleBits(pending_, Bits16(mask), Bits16(values));
  WritePending(par, CharPos());
  // Outside a bracket the record would go stale as soon as the word changes another way.
  pendingRead_ = false;
}

// Takes the snapshot and returns the paragraph to change, or null, in which case the callers do
// nothing. The snapshot is taken of ParPar, so with CellsOnly it covers the table cell that is
// about to change.
TParagraph* TQZCursorCharAttrInterface::ParForChange(int undoKind) {
  TParagraph* par = ParPar();
  if (par != nullptr) SaveUndo(par, undoKind);
  return par;
}

void TQZCursorCharAttrInterface::SetParAttr(int id, int value) {
  if (TParagraph* par = ParForChange(qzUndoParAttrs)) {
    par->SetAttr(id, value);
    par->MarkChanged();
  }
}

bool TQZCursorCharAttrInterface::GetParAttr(int id, int& value) {
  value = 0;
  TParagraph* par = ParPar();
  std::int32_t v = 0;
  if (par == nullptr || !par->GetAttr(id, v)) return false;
  value = v;
  return true;
}

bool TQZCursorCharAttrInterface::GetParStyleID(int& id) {
  const TParagraph* par = ParPar();
  id = par != nullptr ? par->GetStyleID() : 0;
  return par != nullptr;
}

void TQZCursorCharAttrInterface::SetParStyleID(int id) {
  // Style changes ask for their own undo kind, unlike the single-attribute changes, which use
  // qzUndoParAttrs.
  if (TParagraph* par = ParForChange(qzUndoBaseStyle)) par->SetStyleID(id);
}

void TQZCursorCharAttrInterface::IncParAttr(int id, int delta, int minimum) {
  if (TParagraph* par = ParForChange(qzUndoParAttrs)) {
    par->AddAttr(id, delta, minimum);
    par->MarkChanged();
  }
}

void TQZCursorCharAttrInterface::SetParColorAttr(int id, std::uint32_t colour) {
  if (TParagraph* par = ParForChange(qzUndoParAttrs)) par->SetColorAttr(id, colour);
}

void TQZCursorCharAttrInterface::OrParAttr(int id, int bits) {
  if (TParagraph* par = ParForChange(qzUndoParAttrs)) {
    par->OrAttr(id, bits);
    par->MarkChanged();
  }
}

void TQZCursorCharAttrInterface::AndNotParAttr(int id, int bits) {
  if (TParagraph* par = ParForChange(qzUndoParAttrs)) {
    par->AndNotAttr(id, bits);
    par->MarkChanged();
  }
}

void TQZCursorCharAttrInterface::SetParAttrOrDel(int id, int value) {
  if (TParagraph* par = ParForChange(qzUndoParAttrs)) {
    par->SetAttrOrDel(id, value);
    par->MarkChanged();
  }
}

void TQZCursorCharAttrInterface::DelParAttr(int id) {
  if (TParagraph* par = ParForChange(qzUndoParAttrs)) {
    par->DelAttr(id);
    par->MarkChanged();
  }
}

void TQZCursorCharAttrInterface::SetParStyle(int id, bool removeParIds, bool removeCharIds) {
  if (TParagraph* par = ParForChange(qzUndoBaseStyle)) {
    par->SetStyleByID(id, removeParIds, removeCharIds);
    par->MarkChanged();
  }
}

int TQZCursorCharAttrInterface::ParStyleID() {
  const TParagraph* par = ParPar();
  return par != nullptr ? par->GetStyleID() : 0;
}

// Tab stops belong to the character paragraph, never to its cell.
int TQZCursorCharAttrInterface::TabCount() {
  const TParagraph* par = CharPar();
  return par != nullptr ? par->TabCount() : 0;
}

void TQZCursorCharAttrInterface::GetTab(int index, int& position, int& colour, int& kind,
                                        int& fill) {
  position = colour = kind = fill = 0;
  // The paragraph takes fill before kind, this interface kind before fill. As these are all int
  // references, the compiler would not notice a swapped pair.
  if (const TParagraph* par = CharPar()) par->GetTab(index, position, colour, fill, kind);
}

bool TQZCursorCharAttrInterface::AddTab(int position, int kind, int fill, int colour) {
  TParagraph* par = CharPar();
  if (par == nullptr) return false;
  SaveUndo(par, qzUndoParAttrs);
  return par->AddTab(position, kind, fill, colour);
}

bool TQZCursorCharAttrInterface::DelTab(int position) {
  TParagraph* par = CharPar();
  if (par == nullptr) return false;
  SaveUndo(par, qzUndoParAttrs);
  return par->DelTab(position);
}

void TQZCursorCharAttrInterface::MoveTab(int position, int newPosition) {
  if (TParagraph* par = CharPar()) {
    SaveUndo(par, qzUndoParAttrs);
    par->MoveTab(position, newPosition);
  }
}

void TQZCursorCharAttrInterface::ClearTabs() {
  if (TParagraph* par = CharPar()) {
    SaveUndo(par, qzUndoParAttrs);
    par->ClearTabs();
  }
}

// ---------------------------------------------------------------- stored interface

TQZStoredCharAttrInterface::TQZStoredCharAttrInterface(TQZRTFDataCollection* document)
    : document_(document), props_(nullptr) {
  // The record starts empty, so Clear marks index 0 as valid and the first GetCharAttrIndex needs
  // no cache lookup.
  Clear();
}

TQZStoredCharAttrInterface::TQZStoredCharAttrInterface(TQZRTFProps* props)
    : document_(nullptr), props_(props) {
  Clear();
}

TQZRTFProps* TQZStoredCharAttrInterface::GetRTFProps() {
  // An explicit store has precedence. The document's store is fetched on each call, so a store
  // assigned to the document later is picked up.
  if (props_ != nullptr) return props_;
  return document_ != nullptr ? document_->Props : nullptr;
}

bool TQZStoredCharAttrInterface::GetCharAttr(int id, int& value) {
  value = 0;
  if (!IsCharId(id)) return false;
  value = record_.Get(id);
  return record_.Has(id);
}

void TQZStoredCharAttrInterface::Change(int id, int value) {
  // Bit id - 1 guards an id: an ignored mask of 4 (bit 2) protects id 3. A value above 65535 is
  // dropped here, whereas the owned interface stores 65535.
  if (!IsCharId(id) || value > kMaxAttrValue || ((ignoredIds_ >> (id - 1)) & 1u)) return;
  if (value < 0)
    record_.Remove(id);
  else
    record_.Set(id, Bits16(value));
  cachedValid_ = false;
}

void TQZStoredCharAttrInterface::Clear() {
  if (hasDefault_) {
    record_ = default_;
  } else {
    for (int id = 1; id <= kQZCharAttrCount; ++id)
      if (!((ignoredIds_ >> (id - 1)) & 1u)) record_.Remove(id);
  }
  // An empty record has index 0 and needs no lookup. If the default or an ignored id left values
  // behind, the index must be asked for again.
  cachedValid_ = record_.Empty();
  cachedIndex_ = 0;
}

// Adds the record to the cache only after a change. Without a store it returns 0 but does not mark
// that as valid, so a later call can still get the real index.
std::uint32_t TQZStoredCharAttrInterface::GetCharAttrIndex() {
  if (cachedValid_) return cachedIndex_;
  TQZRTFProps* props = GetRTFProps();
  if (props == nullptr) return 0;
  cachedIndex_ = props->AttrCache().AddCharAttr(record_);
  cachedValid_ = true;
  return cachedIndex_;
}

void TQZStoredCharAttrInterface::SetCharAttrIndex(std::uint32_t word) {
  TQZRTFProps* props = GetRTFProps();
  // An index the cache does not hold must not be handed on: a later record would take it.
  if (props != nullptr && props->AttrCache().GetCharAttr(word, record_)) {
    // The flag bits of the word are masked off, so GetCharAttrIndex returns a plain index.
    cachedIndex_ = word & kQZAttrIndexMask;
  } else {
    record_ = TQZAttrRecord();
    cachedIndex_ = 0;
  }
  cachedValid_ = true;
}

bool TQZStoredCharAttrInterface::EndUpdate() {
  const bool applied = TQZAbstractCharAttrInterface::EndUpdate();
  // Forces the next GetCharAttrIndex to ask the cache again, even if the bracket changed nothing.
  cachedValid_ = false;
  return applied;
}

void TQZStoredCharAttrInterface::SetStyleBits(int mask, int values) {
  TQZCharAttrInterface::ApplyStyleBits(record_, Bits16(mask), Bits16(values));
  cachedValid_ = false;
}

void TQZStoredCharAttrInterface::SetAttrRecord(const TQZAttrRecord& record) {
  record_ = record;
  cachedValid_ = false;
}

// The index is taken on trust: the caller must make sure it belongs to the current record. The
// next change invalidates it.
void TQZStoredCharAttrInterface::SetCachedIndex(std::uint32_t index) {
  cachedIndex_ = index;
  cachedValid_ = true;
}

// Leaves the current record as it is; the default takes effect with the next Clear.
void TQZStoredCharAttrInterface::SetDefaultRecord(const TQZAttrRecord& record) {
  default_ = record;
  hasDefault_ = true;
}

// ---------------------------------------------------------------- owned interface

TQZOwnedCharAttrInterface::TQZOwnedCharAttrInterface(TQZRTFDataCollection* document,
                                                     TApplyCallback onApply)
    : document_(document), onApply_(std::move(onApply)) {}

TQZRTFProps* TQZOwnedCharAttrInterface::GetRTFProps() {
  return document_ != nullptr ? document_->Props : nullptr;
}

// No index is remembered here, so each call hands the record to the cache.
std::uint32_t TQZOwnedCharAttrInterface::GetCharAttrIndex() {
  TQZRTFProps* props = GetRTFProps();
  return props != nullptr ? props->AttrCache().AddCharAttr(record_) : 0;
}

// Loads the record without noting pending values, so the callback does not hear of it.
void TQZOwnedCharAttrInterface::SetCharAttrIndex(std::uint32_t word) {
  if (LockChanging > 0) return;
  if (TQZRTFProps* props = GetRTFProps())
    props->AttrCache().GetCharAttr(word, record_);
  else
    record_ = TQZAttrRecord();
}

bool TQZOwnedCharAttrInterface::GetCharAttr(int id, int& value) {
  value = 0;
  if (!IsCharId(id)) return false;
  value = record_.Get(id);
  return record_.Has(id);
}

void TQZOwnedCharAttrInterface::SetCharAttr(int id, int value) {
  if (LockChanging > 0 || !IsCharId(id)) return;
  if (value < 0) {
    record_.Remove(id);
    return;
  }
  // Large values are limited before the cut to 16 bits: 70000 becomes 65535, where Bits16 alone
  // would give 4464.
  const std::uint16_t stored = Bits16(std::min(value, kMaxAttrValue));
  record_.Set(id, stored);
  pendingWrite_.Set(id, stored);
  Report();
}

void TQZOwnedCharAttrInterface::DelCharAttr(int id) {
  if (LockChanging > 0 || !IsCharId(id)) return;
  record_.Remove(id);
}

void TQZOwnedCharAttrInterface::Clear() {
  if (LockChanging > 0) return;
  record_ = TQZAttrRecord();
  pendingWrite_ = TQZAttrRecord();
}

// Returns true whenever the outermost bracket closes, even if there was nothing to report.
bool TQZOwnedCharAttrInterface::EndUpdate() {
  if (lockCount_ == 0) return false;
  if (--lockCount_ > 0) return false;
  Report();
  return true;
}

void TQZOwnedCharAttrInterface::SetStyleBits(int mask, int values) {
  if (LockChanging > 0) return;
  TQZCharAttrInterface::ApplyStyleBits(record_, Bits16(mask), Bits16(values));
}

void TQZOwnedCharAttrInterface::Report() {
  if (LockChanging > 0 || lockCount_ > 0 || pendingWrite_.Empty()) return;
  const TQZAttrRecord written = pendingWrite_;
  // Emptied before the callback runs, so values set from within the callback form a new report and
  // the old ones are not sent twice. When the check above returns early, the pending values stay
  // for a later report.
  pendingWrite_ = TQZAttrRecord();
  if (onApply_) onApply_(this, written);
}

void TQZOwnedCharAttrInterface::Toggle(WrtStyle styles) {
  if (LockChanging > 0) return;
  // The bracket joins the two SetCharAttr calls below into one report, so the callback receives
  // mask and values together.
  BeginUpdate();
  int mask = 0, on = 0;
  const bool decided = GetCharAttr(attr::CharStyleMask, mask);
  GetCharAttr(attr::CharStyleON, on);
  // One style that is on is enough to switch the whole set off. With styles 3 (bold and italic),
  // mask 1 and on 1, the result is mask 3 and on 0; a second call then gives on 3.
  if (decided && (on & styles) != 0)
    on &= ~styles;
  else
    on |= styles;
  // Both ids present, the toggled styles decided: GetStyles reads them as set here.
  SetCharAttr(attr::CharStyleMask, mask | styles);
  SetCharAttr(attr::CharStyleON, on);
  EndUpdate();
}

// ---------------------------------------------------------------- emulator

TQZCursorCharAttrInterface* TQZTAttrEmulator::Caret() const {
  // Looked up on each call, so a CaretAttr replaced in the cursor is followed; callers must expect
  // null.
  return cursor_ != nullptr ? cursor_->CaretAttr : nullptr;
}

void TQZTAttrEmulator::GetFontName(AnsiString& name) {
  name.clear();
  if (TQZCursorCharAttrInterface* caret = Caret()) caret->GetFontName(name);
}

int TQZTAttrEmulator::GetCharset() {
  int charset = 0;
  TQZCursorCharAttrInterface* caret = Caret();
  // A result of 0 can also be a stored charset of 0; the two cases cannot be told apart here.
  return caret != nullptr && caret->GetCharset(charset) ? charset : 0;
}

WrtStyle TQZTAttrEmulator::GetStyles() {
  WrtStyle styles = 0;
  if (TQZCursorCharAttrInterface* caret = Caret()) caret->GetStyles(styles);
  return styles;
}

}  // namespace qz
