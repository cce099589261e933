// Index pages: their header fields, the searches within one page, and inserting, deleting,
// splitting and merging entries. Every change keeps the page's invariants: key entries in
// collation order, each key's row entries by ascending "__RowID" right after those of the key
// before, start array and used bytes matching the key entries. A page may grow past the page
// size while an insert waits for its split; the bytes shrink back once the content fits.
#include "dbengine/storage/index_page.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "dbengine/foundation/char_classes.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/value.h"
#include "dbengine/storage/table_file.h"
#include "platform/core/byte_order.h"

namespace kvn {
namespace {

constexpr std::int32_t kInteriorHeaderSize = 7;
constexpr std::int32_t kLeafHeaderSize = 11;

int Sign(std::int64_t difference) { return difference < 0 ? -1 : (difference > 0 ? 1 : 0); }

}  // namespace

TKVNIndexPage::TKVNIndexPage(TKVNTableFileManager* file, const TKVNIndexKeyLayout* layout,
                             TKVNIndexEntryCounters* counters, bool sized)
    : TKVNTableFileBuffer(file, sized), layout_(layout), counters_(counters) {
  Derive();
}

void TKVNIndexPage::SetLayout(const TKVNIndexKeyLayout* layout) {
  layout_ = layout;
  if (!Derive()) {
    key_count_ = 0;
    Derive();
  }
}

TKVNIndexPage::TKVNIndexPage(TKVNTableFileManager* file, std::uint8_t* memory, std::int32_t room,
                             std::int32_t size, const TKVNIndexKeyLayout* layout,
                             TKVNIndexEntryCounters* counters)
    : TKVNTableFileBuffer(file, memory, size, room), layout_(layout), counters_(counters) {
  Derive();
}

std::int32_t TKVNIndexPage::PageSize() const { return File()->GetBlockSize(); }

bool TKVNIndexPage::Derive() {
  header_size_ = page_type_ == kPageLeaf || page_type_ == kPageRootLeaf ? kLeafHeaderSize
                                                                        : kInteriorHeaderSize;
  entry_size_ = layout_->EntrySize();
  row_entry_size_ = layout_->RowEntrySize();
  start_.assign(static_cast<std::size_t>(key_count_) + 1, 0);
  const std::int64_t size = Bytes().GetSize();
  std::int64_t used = header_size_ + std::int64_t{key_count_} * entry_size_;
  if (used > size) return false;
  if (layout_->IsPrimary()) {
    for (std::int32_t k = 0; k < key_count_; ++k) start_[static_cast<std::size_t>(k) + 1] = k + 1;
  } else {
    // The key entries lie inside the bytes (checked above): each count is read in place.
    const std::uint8_t* data = Data();
    for (std::int32_t k = 0; k < key_count_; ++k) {
      std::uint16_t count = 0;
      std::memcpy(&count, data + KeyOffset(k) + layout_->KeySize, 2);
      // Every key holds at least one row; a key without rows would share another's.
      if (count == 0) return false;
      start_[static_cast<std::size_t>(k) + 1] = start_[static_cast<std::size_t>(k)] + count;
    }
  }
  row_total_ = start_.back();
  used += std::int64_t{row_total_} * row_entry_size_;
  used_ = static_cast<std::int32_t>(std::min<std::int64_t>(used, size + 1));
  return used <= size;
}

void TKVNIndexPage::WriteFields(TKVNMemoryStream& bytes) {
  TKVNTableFileBuffer::WriteFields(bytes);
  bytes.WriteByte(page_type_);
  if (IsLeaf()) bytes.WriteInt32(previous_leaf_);
  bytes.WriteWord(static_cast<std::uint16_t>(key_count_));
}

void TKVNIndexPage::ReadFields(TKVNMemoryStream& bytes) {
  TKVNTableFileBuffer::ReadFields(bytes);
  const std::uint8_t type = bytes.ReadByte();
  page_type_ = type <= kPageRootLeaf ? type : kPageRootLeaf;
  previous_leaf_ = IsLeaf() ? bytes.ReadInt32() : 0;
  key_count_ = bytes.ReadWord();
  // Counts that cannot be there leave an empty page, which searches refuse.
  if (type > kPageRootLeaf || !Derive()) {
    key_count_ = 0;
    Derive();
  }
}

void TKVNIndexPage::Reset() {
  TKVNTableFileBuffer::Reset();
  page_type_ = kPageRootLeaf;
  previous_leaf_ = 0;
  key_count_ = 0;
  Derive();
}

void TKVNIndexPage::AssignPage(const TKVNIndexPage& other) {
  // The other's size, and its header and entries: the copy is a navigator's, which reads
  // nothing past them, and a find copies a leaf each time it lands on another one.
  TKVNMemoryStream& source = const_cast<TKVNIndexPage&>(other).Bytes();
  if (Bytes().GetSize() != source.GetSize()) Bytes().SetSize(source.GetSize());
  const std::int64_t used = std::clamp<std::int64_t>(other.used_, 0, source.GetSize());
  if (used > 0) std::memcpy(Data(), source.GetMemory(), static_cast<std::size_t>(used));
  AssignFields(other);
  layout_ = other.layout_;
  page_type_ = other.page_type_;
  header_size_ = other.header_size_;
  entry_size_ = other.entry_size_;
  row_entry_size_ = other.row_entry_size_;
  previous_leaf_ = other.previous_leaf_;
  key_count_ = other.key_count_;
  row_total_ = other.row_total_;
  start_ = other.start_;
  used_ = other.used_;
}

bool TKVNIndexPage::SamePage(const TKVNIndexPage& other) const {
  return Equals(other) && page_type_ == other.page_type_ &&
         previous_leaf_ == other.previous_leaf_ && key_count_ == other.key_count_ &&
         row_total_ == other.row_total_;
}

void TKVNIndexPage::SetPageType(std::uint8_t type) {
  if (type == page_type_) return;
  const std::int32_t old_header = header_size_;
  page_type_ = type;
  const std::int32_t new_header = IsLeaf() ? kLeafHeaderSize : kInteriorHeaderSize;
  // The entries follow the header wherever it ends.
  if (new_header != old_header && used_ > old_header) {
    const std::int32_t content = used_ - old_header;
    if (new_header + content > Bytes().GetSize()) Bytes().SetSize(new_header + content);
    std::memmove(Data() + new_header, Data() + old_header, static_cast<std::size_t>(content));
  }
  Derive();
  MarkChanged();
}

void TKVNIndexPage::ShiftStarts(std::int32_t k, bool whole_key, std::int32_t delta) {
  const auto at = static_cast<std::size_t>(k);
  if (whole_key && layout_->IsPrimary()) {
    // Key k's entry is its row: the array stays 0, 1, .., key count.
    if (delta > 0)
      start_.push_back(key_count_);
    else
      start_.pop_back();
  } else if (whole_key && delta > 0) {
    // A new key k starts where key k did, and the keys from k on move one place up, delta rows
    // later: a move, then an add, each a pass the compiler can vectorise (one pass doing both
    // carries each element into the next and stays one element at a time).
    start_.push_back(0);
    std::int32_t* const starts = start_.data();
    const std::size_t end = start_.size();
    std::copy_backward(starts + at, starts + end - 1, starts + end);
    for (std::size_t i = at + 1; i < end; ++i) starts[i] += delta;
  } else {
    const auto place = start_.begin() + static_cast<std::ptrdiff_t>(at);
    if (whole_key && delta < 0) start_.erase(place);
    // The keys after k (after its place, once it is gone) start delta rows later.
    for (std::size_t i = whole_key && delta < 0 ? at : at + 1; i < start_.size(); ++i)
      start_[i] += delta;
  }
  row_total_ = start_.back();
}

void TKVNIndexPage::SetKeyCount(std::int32_t count) {
  if (key_count_ != count) MarkChanged();
  key_count_ = count;
  Derive();
}

bool TKVNIndexPage::Underfull() const {
  const std::int32_t per_entry = entry_size_ + row_entry_size_;
  const std::int32_t half = per_entry > 0 ? (PageSize() - header_size_) / per_entry / 2 : 0;
  return (layout_->IsPrimary() ? key_count_ : row_total_) < half;
}

std::int32_t TKVNIndexPage::KeyOfRow(std::int32_t index) const {
  const auto end = start_.begin() + key_count_;
  const auto after = std::upper_bound(start_.begin(), end, index);
  return std::max<std::int32_t>(static_cast<std::int32_t>(after - start_.begin()) - 1, 0);
}

std::int32_t TKVNIndexPage::RowIDAt(std::int32_t index) const {
  if (layout_->IsPrimary() || index < 0 || index >= row_total_) return 0;
  std::int32_t id = 0;
  std::memcpy(&id, const_cast<TKVNIndexPage*>(this)->Data() + RowOffset(index), 4);
  return id;
}

void TKVNIndexPage::RaiseCorrupt(const std::string& message) const {
  File()->RaiseCorrupt(message);
  // Reached only through a file whose raiser returned.
  throw EKVNException(601, message);
}

void TKVNIndexPage::CheckNotEmpty() const {
  if (key_count_ == 0) RaiseCorrupt(FormatText("The %s is empty", {File()->GetBlockKindName()}));
}

// ---------------------------------------------------------------------------------------------
// Searches

TKVNSoughtKey::TKVNSoughtKey(const TKVNIndexKeyLayout& layout, TKVNKeyValues& values,
                             std::int32_t partial_length, bool ignore_case)
    : layout_(layout), values_(values), partial_length_(partial_length),
      ignore_case_(ignore_case) {
  const auto parts = static_cast<std::int32_t>(layout.Parts.size());
  common_ = std::min(parts, values.Count());
  if (common_ > kMostParts) {
    general_ = true;
    return;
  }
  for (std::int32_t i = 0; i < common_ && !general_; ++i) Read(i);
}

inline void TKVNSoughtKey::Read(std::int32_t i) {
  // Each form sets the fields that its comparisons and reads use, and no others.
  Part& part = parts_[static_cast<std::size_t>(i)];
  TKVNValue* value = values_.Value(i);
  // A missing entry stands for NULL and sorts before a page's key part, even a NULL one.
  if (value == nullptr) {
    part.Kind = Form::kMissing;
    return;
  }
  if (value->IsNull()) {
    part.Kind = Form::kNull;
    return;
  }
  const std::int32_t type = layout_.Parts[static_cast<std::size_t>(i)].DataType;
  if (value->DataType() != type) {
    general_ = true;
    return;
  }
  switch (type) {
    case kTypeCharacter: {
      std::int32_t length = 0;
      const char* chars = value->GetStringBuffer(length);
      part.Kind = Form::kText;
      part.Partial = i == values_.Count() - 1 ? partial_length_ : 0;
      part.Chars = chars != nullptr ? chars : "";
      part.Length = length;
      part.Given = chars;
      part.GivenLength = length;
      part.Folded = false;
      const std::int32_t collation = layout_.Parts[static_cast<std::size_t>(i)].Collation;
      part.Bytes = part.Partial <= 0 && !ignore_case_ && CollationLocale(collation) == 0 &&
                   (collation & kCollationCaseInsensitive) == 0;
      if (part.Bytes) {
        part.Length = BufferLengthWithoutBlanks(part.Chars, length);
        return;
      }
      if (part.Partial > 0 || CollationLocale(collation) != 0) return;
      // Ignoring case under the binary collation: the text upper-cased once, where it fits.
      const std::int32_t trimmed = BufferLengthWithoutBlanks(part.Chars, length);
      if (trimmed > kMostFoldedChars - folded_used_) return;
      const char* up = UpCaseLatin1Table();
      upper_ = up;
      char* folded = folded_.data() + folded_used_;
      for (std::int32_t c = 0; c < trimmed; ++c)
        folded[c] = up[static_cast<unsigned char>(part.Chars[c])];
      folded_used_ += trimmed;
      part.Chars = folded;
      part.Length = trimmed;
      part.Folded = true;
      return;
    }
    case kTypeInteger:
      part.Kind = Form::kInteger;
      part.Number = value->GetInteger();
      return;
    case kTypeBigInt:
      part.Kind = Form::kBigInt;
      part.Number = value->GetLargeInt();
      return;
    case kTypeBytes: {
      // Bytes compare in byte order whatever the collation, partial length or case.
      std::int32_t length = 0;
      const std::uint8_t* bytes = value->GetBytesBuffer(length);
      part.Kind = Form::kBytes;
      part.Chars = bytes != nullptr ? reinterpret_cast<const char*>(bytes) : "";
      part.Length = bytes != nullptr ? std::max(length, 0) : 0;
      part.Given = nullptr;
      return;
    }
    default:
      general_ = true;
      return;
  }
}

// The stored part at slot (its has-value byte) against the sought one; the whole key lies
// inside the page bytes.
int TKVNSoughtKey::ComparePart(const Part& sought, const TKVNIndexKeyPart& part,
                               const std::uint8_t* data, std::int64_t slot,
                               std::int64_t size) const {
  const bool stored_null = data[slot] == 0;
  // CompareStored takes the whole texts itself; a text under a locale or a partial length is
  // the commonest part that still comes here.
  if (sought.Kind == Form::kText && !stored_null) {
    if (sought.Bytes || sought.Folded) return CompareWholeText(sought, part, data, slot, size);
    std::int32_t length = 0;
    const char* chars = StoredText(part, data, slot, size, length);
    return CollationCompareBuffers(part.Collation, chars, length, sought.Chars, sought.Length,
                                   ignore_case_, sought.Partial);
  }
  const std::uint8_t* at = data + slot + 1;
  switch (sought.Kind) {
    case Form::kMissing: return 1;
    case Form::kNull: return stored_null ? 0 : 1;
    case Form::kInteger:
      return stored_null ? -1 : Order(pw::LoadLE<std::int32_t>(at), sought.Number);
    case Form::kBigInt:
      return stored_null ? -1 : Order(pw::LoadLE<std::int64_t>(at), sought.Number);
    case Form::kBytes:
      return stored_null ? -1 : CompareStoredBytes(sought, part, data, slot, size);
    case Form::kText: return -1;
  }
  return 0;
}

bool TKVNSoughtKey::ReadNumber(std::int32_t i, std::int64_t& number) const {
  if (general_ || i < 0 || i >= common_) return false;
  const Part& part = parts_[static_cast<std::size_t>(i)];
  if (part.Kind != Form::kInteger && part.Kind != Form::kBigInt) return false;
  number = part.Number;
  return true;
}

bool TKVNSoughtKey::ReadText(std::int32_t i, const char*& chars, std::int32_t& length) const {
  if (general_ || i < 0 || i >= common_) return false;
  const Part& part = parts_[static_cast<std::size_t>(i)];
  if (part.Kind != Form::kText || part.Given == nullptr) return false;
  chars = part.Given;
  length = part.GivenLength;
  return true;
}

int TKVNIndexPage::CompareKey(TKVNIndexKey& key, std::int32_t k, const TKVNSoughtKey& sought) {
  key.ToKey(k);
  return sought.Compare(key, *this);
}

bool TKVNIndexPage::UsesLinearSearch(TKVNKeyValues& values, std::int32_t partial_length) const {
  if (partial_length <= 0 || values.Count() == 0) return false;
  const auto last = static_cast<std::size_t>(values.Count() - 1);
  return last < layout_->Parts.size() && layout_->Parts[last].Collation != 0;
}

int TKVNIndexPage::BinarySearchKeys(TKVNIndexKey& key, TKVNKeyValues& values,
                                    std::int32_t partial_length, bool ignore_case, bool upper,
                                    bool stop) {
  return BinarySearchKeys(key, TKVNSoughtKey(*layout_, values, partial_length, ignore_case),
                          upper, stop);
}

namespace {

// The binary search over a page's count keys, compare giving the key at a position against the
// sought one: the key is left on the last position compared, and that comparison is answered.
template <typename Compare>
[[gnu::always_inline]] inline int SearchPositions(TKVNIndexKey& key, std::int32_t count,
                                                  bool upper, bool stop, Compare compare) {
  std::int32_t low = 0;
  std::int32_t high = count - 1;
  std::int32_t last = 0;
  int result = 0;
  while (low <= high) {
    const std::int32_t middle = (low + high) / 2;
    result = compare(middle);
    last = middle;
    if (stop && result == 0) break;
    if (result < 0 || (upper && result == 0))
      low = middle + 1;
    else
      high = middle - 1;
  }
  key.ToKey(last);
  return result;
}

}  // namespace

int TKVNIndexPage::BinarySearchKeys(TKVNIndexKey& key, const TKVNSoughtKey& sought, bool upper,
                                    bool stop) {
  // Decided once for the page rather than at every key compared.
  const bool stored = sought.ComparesStoredKeys(*this);
  const std::uint8_t* data = Data();
  const std::int64_t size = Bytes().GetSize();
  std::int64_t number = 0;
  if (stored && sought.SoleWholeNumber(number)) {
    // A key of one whole number (a primary key's ID, mostly): each probe reads the stored
    // number in its slot and compares it as CompareStored would, without its walk over parts.
    const TKVNIndexKeyPart& part = layout_->Parts.front();
    const std::uint8_t* slots = data + header_size_ + part.Offset;
    const int turn = part.Descending ? -1 : 1;
    return SearchPositions(key, key_count_, upper, stop, [&](std::int32_t middle) {
      const std::uint8_t* slot = slots + std::int64_t{middle} * entry_size_;
      if (slot[0] == 0) return -turn;
      const std::int32_t stored_number = pw::LoadLE<std::int32_t>(slot + 1);
      return stored_number < number ? -turn : (stored_number > number ? turn : 0);
    });
  }
  if (stored) {
    return SearchPositions(key, key_count_, upper, stop, [&](std::int32_t middle) {
      return sought.CompareStored(data, KeyOffset(middle), size);
    });
  }
  // The key is moved to the entry compared where the comparison reads its values.
  return SearchPositions(key, key_count_, upper, stop, [&](std::int32_t middle) {
    return sought.CompareKeyAt(key, *this, middle);
  });
}

int TKVNIndexPage::LinearSearchKeys(TKVNIndexKey& key, const TKVNSoughtKey& sought,
                                    bool upper) {
  int result = 0;
  for (std::int32_t k = 0; k < key_count_; ++k) {
    result = CompareKey(key, k, sought);
    if (upper ? result > 0 : result >= 0) return result;
  }
  key.ToKey(key_count_ - 1);
  return result;
}

int TKVNIndexPage::LeafStep(TKVNIndexKey& key, TKVNKeyValues& values,
                            std::int32_t partial_length, bool ignore_case, int result) {
  // In an interior page too: the key's later rows lead to the children that come after its
  // first one, and a search past the key belongs in the last of them.
  key.ToRow(std::max(key.GetKeyRowCount() - 1, 0));
  if (!IsLeaf() || !key.NextEntry()) return result;
  return key.Compare(values, partial_length, ignore_case);
}

int TKVNIndexPage::LeafStep(TKVNIndexKey& key, const TKVNSoughtKey& sought,
                            std::int32_t partial_length, int result) {
  // The sought key reads its values once for all the keys compared; it answers for a
  // comparison over the same partial length only.
  if (partial_length != sought.PartialLength())
    return LeafStep(key, sought.Values(), partial_length, sought.IgnoreCase(), result);
  key.ToRow(std::max(key.GetKeyRowCount() - 1, 0));
  if (!IsLeaf() || !key.NextEntry()) return result;
  return sought.Compare(key, *this);
}

void TKVNIndexPage::InteriorStepBack(TKVNIndexKey& key) {
  if (!IsLeaf()) key.PriorEntry();
}

int TKVNIndexPage::SearchFirstPartial(TKVNIndexKey& key, TKVNKeyValues& values,
                                      std::int32_t partial_length, bool ignore_case) {
  return SearchFirstPartial(key, TKVNSoughtKey(*layout_, values, partial_length, ignore_case));
}

int TKVNIndexPage::SearchFirstPartial(TKVNIndexKey& key, const TKVNSoughtKey& sought) {
  CheckNotEmpty();
  key.SetPage(this);
  TKVNKeyValues& values = sought.Values();
  const std::int32_t partial_length = sought.PartialLength();
  const int result = UsesLinearSearch(values, partial_length)
                         ? LinearSearchKeys(key, sought, false)
                         : BinarySearchKeys(key, sought, false, false);
  if (result < 0) return LeafStep(key, sought, partial_length, result);
  InteriorStepBack(key);
  return result;
}

int TKVNIndexPage::SearchUniqueExact(TKVNIndexKey& key, TKVNKeyValues& values, bool ignore_case) {
  return SearchUniqueExact(key, TKVNSoughtKey(*layout_, values, 0, ignore_case));
}

int TKVNIndexPage::SearchUniqueExact(TKVNIndexKey& key, const TKVNSoughtKey& sought) {
  CheckNotEmpty();
  key.SetPage(this);
  const int result = BinarySearchKeys(key, sought, false, true);
  if (result < 0) return LeafStep(key, sought, 0, result);
  if (result > 0) InteriorStepBack(key);
  return result;
}

int TKVNIndexPage::SearchAfterPartial(TKVNIndexKey& key, TKVNKeyValues& values,
                                      std::int32_t partial_length, bool ignore_case) {
  return SearchAfterPartial(key, TKVNSoughtKey(*layout_, values, partial_length, ignore_case));
}

int TKVNIndexPage::SearchAfterPartial(TKVNIndexKey& key, const TKVNSoughtKey& sought) {
  CheckNotEmpty();
  key.SetPage(this);
  const int result = UsesLinearSearch(sought.Values(), sought.PartialLength())
                         ? LinearSearchKeys(key, sought, true)
                         : BinarySearchKeys(key, sought, true, false);
  // The step past the last key compares the whole values, whatever the partial length.
  if (result <= 0) return LeafStep(key, sought, 0, result);
  InteriorStepBack(key);
  return result;
}

int TKVNIndexPage::SearchAfterUnique(TKVNIndexKey& key, const TKVNSoughtKey& sought) {
  CheckNotEmpty();
  key.SetPage(this);
  const int result = BinarySearchKeys(key, sought, true, true);
  if (result <= 0) return LeafStep(key, sought, 0, result);
  InteriorStepBack(key);
  return result;
}

int TKVNIndexPage::SearchFirst(TKVNIndexKey& key, TKVNKeyValues& values, bool ignore_case) {
  return SearchFirstPartial(key, values, 0, ignore_case);
}

int TKVNIndexPage::SearchLast(TKVNIndexKey& key, TKVNKeyValues& values, bool ignore_case) {
  CheckNotEmpty();
  key.SetPage(this);
  const int result = BinarySearchKeys(key, values, 0, ignore_case, true, false);
  if (result <= 0)
    key.ToRow(std::max(key.GetKeyRowCount() - 1, 0));
  else
    key.PriorEntry();
  return result;
}

int TKVNIndexPage::SearchExactRow(TKVNIndexKey& key, TKVNKeyValues& values, bool ignore_case,
                                  bool end_first) {
  return SearchExactRow(key, TKVNSoughtKey(*layout_, values, 0, ignore_case), end_first);
}

int TKVNIndexPage::SearchExactRow(TKVNIndexKey& key, const TKVNSoughtKey& sought,
                                  bool end_first) {
  CheckNotEmpty();
  key.SetPage(this);
  TKVNKeyValues& values = sought.Values();
  // Past the last key the binary search would end on that key with the same answer.
  int result = end_first ? CompareKey(key, key_count_ - 1, sought) : 0;
  if (!end_first || result >= 0) result = BinarySearchKeys(key, sought, false, true);
  if (result < 0) return LeafStep(key, sought, 0, result);
  if (result > 0) {
    InteriorStepBack(key);
    return result;
  }
  if (layout_->IsPrimary()) return 0;
  const std::int32_t first = start_[static_cast<std::size_t>(key.KeyPosition())];
  const std::int32_t wanted = values.GetRowID();
  std::int32_t low = 0;
  std::int32_t high = key.GetKeyRowCount() - 1;
  std::int32_t last = 0;
  int row_result = 0;
  while (low <= high) {
    const std::int32_t middle = (low + high) / 2;
    row_result = Sign(std::int64_t{RowIDAt(first + middle)} - wanted);
    last = middle;
    if (row_result == 0) break;
    if (row_result < 0)
      low = middle + 1;
    else
      high = middle - 1;
  }
  key.ToRow(last);
  if (row_result < 0) {
    // The entry sought would follow this one.
    if (IsLeaf() && key.NextEntry()) return 1;
    return row_result;
  }
  if (row_result > 0) InteriorStepBack(key);
  return row_result;
}

int TKVNIndexPage::SearchInsertPosition(TKVNIndexKey& key, TKVNKeyValues& values,
                                        bool end_first) {
  return SearchInsertPosition(key, TKVNSoughtKey(*layout_, values, 0, false), end_first);
}

int TKVNIndexPage::SearchInsertPosition(TKVNIndexKey& key, const TKVNSoughtKey& sought,
                                        bool end_first) {
  key.SetPage(this);
  if (end_first && key_count_ > 0 && CompareKey(key, key_count_ - 1, sought) < 0) {
    key.ToKey(key_count_);
    return -1;
  }
  std::int32_t low = 0;
  std::int32_t high = key_count_ - 1;
  const bool stored = sought.ComparesStoredKeys(*this);
  const std::uint8_t* data = Data();
  const std::int64_t size = Bytes().GetSize();
  // The probes leave the key where they can: every way out moves it onto its answer.
  while (low <= high) {
    const std::int32_t middle = (low + high) / 2;
    const int result = stored ? sought.CompareStored(data, KeyOffset(middle), size)
                              : sought.CompareKeyAt(key, *this, middle);
    if (result == 0) {
      key.ToKey(middle);
      if (!layout_->IsPrimary()) {
        // After every row entry of an equal or lower row ID.
        const std::int32_t first = start_[static_cast<std::size_t>(middle)];
        const std::int32_t wanted = sought.Values().GetRowID();
        std::int32_t row_low = 0;
        std::int32_t row_high = KeyRowCountAt(middle);
        while (row_low < row_high) {
          const std::int32_t row_middle = (row_low + row_high) / 2;
          if (RowIDAt(first + row_middle) <= wanted)
            row_low = row_middle + 1;
          else
            row_high = row_middle;
        }
        key.ToRow(row_low);
      }
      return 0;
    }
    if (result < 0)
      low = middle + 1;
    else
      high = middle - 1;
  }
  key.ToKey(low);
  return low == key_count_ ? -1 : 1;
}

// ---------------------------------------------------------------------------------------------
// Changes

void TKVNIndexPage::Grow(std::int32_t extra) {
  const std::int64_t needed = std::int64_t{used_} + extra;
  if (needed > Bytes().GetSize()) Bytes().SetSize(needed);
}

void TKVNIndexPage::OpenGapAt(std::int32_t offset, std::int32_t n) {
  if (n <= 0) return;
  Grow(n);
  std::uint8_t* data = Data();
  if (used_ > offset)
    std::memmove(data + offset + n, data + offset, static_cast<std::size_t>(used_ - offset));
  std::memset(data + offset, 0, static_cast<std::size_t>(n));
  used_ += n;
}

void TKVNIndexPage::CloseGapAt(std::int32_t offset, std::int32_t n) {
  if (n <= 0) return;
  std::uint8_t* data = Data();
  if (used_ > offset + n)
    std::memmove(data + offset, data + offset + n, static_cast<std::size_t>(used_ - offset - n));
  std::memset(data + used_ - n, 0, static_cast<std::size_t>(n));
  used_ -= n;
}

void TKVNIndexPage::Compose(std::span<const std::uint8_t> keys,
                            std::span<const std::uint8_t> rows, std::int32_t key_count,
                            std::span<const std::int32_t> starts, std::int32_t base) {
  const std::int64_t content = header_size_ + static_cast<std::int64_t>(keys.size() + rows.size());
  Bytes().SetSize(std::max<std::int64_t>(content, PageSize()));
  std::uint8_t* data = Data();
  if (!keys.empty()) std::memcpy(data + header_size_, keys.data(), keys.size());
  if (!rows.empty()) std::memcpy(data + header_size_ + keys.size(), rows.data(), rows.size());
  // Only the bytes after the entries are cleared: the entries overwrite the rest.
  std::memset(data + content, 0, static_cast<std::size_t>(Bytes().GetSize() - content));
  key_count_ = key_count;
  if (starts.empty()) {
    Derive();
  } else {
    start_.resize(starts.size());
    start_[0] = 0;
    for (std::size_t j = 1; j < starts.size(); ++j) start_[j] = starts[j] - base;
    FollowStarts();
  }
  MarkChanged();
}

void TKVNIndexPage::KeepLeading(std::int32_t key_count, std::int32_t rows) {
  const std::int32_t rows_at = KeyOffset(key_count);
  const auto row_bytes = static_cast<std::size_t>(rows) * static_cast<std::size_t>(row_entry_size_);
  if (row_bytes > 0 && rows_at != RowOffset(0))
    std::memmove(Data() + rows_at, Data() + RowOffset(0), row_bytes);
  const std::int64_t content = rows_at + static_cast<std::int64_t>(row_bytes);
  Bytes().SetSize(std::max<std::int64_t>(content, PageSize()));
  std::memset(Data() + content, 0, static_cast<std::size_t>(Bytes().GetSize() - content));
  key_count_ = key_count;
  // The kept keys start where they did; the last one kept holds the rows up to rows.
  start_.resize(static_cast<std::size_t>(key_count) + 1);
  if (!layout_->IsPrimary()) start_.back() = rows;
  FollowStarts();
  MarkChanged();
}

void TKVNIndexPage::FollowStarts() {
  row_total_ = start_.back();
  used_ = header_size_ + key_count_ * entry_size_ + row_total_ * row_entry_size_;
}

void TKVNIndexPage::SetKeyRowCountAt(std::int32_t k, std::int32_t count) {
  const auto stored = static_cast<std::uint16_t>(count);
  std::memcpy(Data() + KeyOffset(k) + layout_->KeySize, &stored, 2);
}

int TKVNIndexPage::InsertPosition(TKVNIndexKey& cursor, const TKVNSoughtKey& sought,
                                  bool end_first) {
  if (key_count_ > 0) return SearchInsertPosition(cursor, sought, end_first);
  cursor.SetPage(this);
  cursor.ToKey(0);
  return 1;
}

void TKVNIndexPage::InsertEntry(TKVNKeyValues& values, std::int32_t n, TKVNIndexKey& cursor,
                                bool end_first) {
  const int result = InsertPosition(cursor, TKVNSoughtKey(*layout_, values, 0, false), end_first);
  PlaceEntry(values, n, cursor, result);
}

void TKVNIndexPage::InsertEntry(const TKVNSoughtKey& sought, std::int32_t n,
                                TKVNIndexKey& cursor) {
  PlaceEntry(sought.Values(), n, cursor, InsertPosition(cursor, sought, false), &sought);
}

bool TKVNIndexPage::AppendEntry(TKVNKeyValues& values, std::int32_t n, TKVNIndexKey& cursor) {
  if (key_count_ == 0 || !IsLeaf()) return false;
  cursor.SetPage(this);
  const std::int32_t last = key_count_ - 1;
  const TKVNSoughtKey sought(*layout_, values, 0, false);
  const int result = sought.CompareKeyAt(cursor, *this, last);
  if (result > 0) return false;
  const bool primary = layout_->IsPrimary();
  if (result == 0) {
    // Only another row under the last key, after its last row ID; a primary key is unique.
    if (primary || values.GetRowID() <= RowIDAt(row_total_ - 1)) return false;
    if (used_ + row_entry_size_ > PageSize()) return false;
    cursor.ToKey(last);
    cursor.ToRow(KeyRowCountAt(last));
    PlaceEntry(values, n, cursor, 0);
    return true;
  }
  if (used_ + entry_size_ + (primary ? 0 : row_entry_size_) > PageSize()) return false;
  // The new last key starts at the old row total and holds one row.
  const std::int32_t k = key_count_;
  // A key of one whole number that the comparison read: its entry is written whole (has-value
  // byte, number, then the count or row number below) without clearing it first, as WriteKey
  // would store it over zeros.
  std::int64_t number = 0;
  const bool whole_number = sought.ReadNumber(0, number) && layout_->Parts.size() == 1 &&
                            layout_->KeySize == 5 && layout_->Parts[0].DataType == kTypeInteger &&
                            layout_->Parts[0].Offset == 0;
  const std::int32_t row_at = OpenKeyGaps(k, row_total_, !whole_number);
  ++key_count_;
  start_.push_back(primary ? key_count_ : row_total_ + 1);
  row_total_ = start_.back();
  cursor.ToKey(k);
  std::uint8_t* data = Data();
  if (whole_number) {
    const std::int32_t key_at = KeyOffset(k);
    data[key_at] = 1;
    pw::StoreLE(data + key_at + 1, static_cast<std::int32_t>(number));
  } else {
    WriteKey(values, cursor, &sought);
  }
  if (primary) {
    pw::StoreLE(data + KeyOffset(k) + layout_->KeySize, n);
  } else {
    pw::StoreLE(data + row_at, values.GetRowID());
    pw::StoreLE(data + row_at + 4, n);
  }
  CountEntries(1);
  MarkChanged();
  return true;
}

void TKVNIndexPage::AddRowAt(std::int32_t k, std::int32_t row_index) {
  OpenGapAt(RowOffset(row_index), row_entry_size_);
  const auto count = static_cast<std::uint16_t>(KeyRowCountAt(k) + 1);
  std::memcpy(Data() + KeyOffset(k) + layout_->KeySize, &count, 2);
  ShiftStarts(k, false, 1);
}

bool TKVNIndexPage::AppendKeyBytes(const std::uint8_t* key, bool same_key, std::int32_t row_id,
                                   std::int32_t n) {
  if (key_count_ == 0 || !IsLeaf() || layout_->IsPrimary()) return false;
  std::int32_t row_at = 0;
  if (same_key) {
    // Another row under the last key, after its last row ID, as AppendEntry places it.
    const std::int32_t last = key_count_ - 1;
    if (row_id <= RowIDAt(row_total_ - 1) || used_ + row_entry_size_ > PageSize()) return false;
    AddRowAt(last, row_total_);
    row_at = RowOffset(row_total_ - 1);
  } else {
    if (used_ + entry_size_ + row_entry_size_ > PageSize()) return false;
    // The new last key starts at the old row total and holds one row.
    const std::int32_t k = key_count_;
    row_at = OpenKeyGaps(k, row_total_, false);
    ++key_count_;
    start_.push_back(row_total_ + 1);
    row_total_ = start_.back();
    std::memcpy(Data() + KeyOffset(k), key, static_cast<std::size_t>(layout_->KeySize));
  }
  std::uint8_t* data = Data();
  pw::StoreLE(data + row_at, row_id);
  pw::StoreLE(data + row_at + 4, n);
  CountEntries(1);
  MarkChanged();
  return true;
}

bool TKVNIndexPage::AppendWholeNumber(std::int32_t number, std::int32_t row_id,
                                      std::int32_t n) {
  const TKVNWholeNumberEntry entry{number, row_id, n};
  return AppendWholeNumbers({&entry, 1});
}

bool TKVNIndexPage::AppendWholeNumbers(std::span<const TKVNWholeNumberEntry> entries) {
  if (entries.empty()) return true;
  if (key_count_ == 0 || !IsLeaf()) return false;
  const TKVNIndexKeyLayout& layout = *layout_;
  if (layout.IsPrimary() || layout.Parts.size() != 1 || layout.KeySize != 5) return false;
  const TKVNIndexKeyPart& part = layout.Parts[0];
  if (part.DataType != kTypeInteger || part.Offset != 0 || part.Descending) return false;
  // The last key read from its stored bytes, as AppendEntry's comparison reads it: a NULL
  // there, an equal key (another row under it) or a greater one is left to AppendEntry. Each
  // other key must follow the one before it, and all must fit in the page.
  const std::int32_t last_at = KeyOffset(key_count_ - 1);
  if (std::int64_t{last_at} + layout.KeySize > Bytes().GetSize()) return false;
  const std::uint8_t* stored = Data() + last_at;
  if (stored[0] == 0 || pw::LoadLE<std::int32_t>(stored + 1) >= entries.front().Number)
    return false;
  for (std::size_t i = 1; i < entries.size(); ++i)
    if (entries[i - 1].Number >= entries[i].Number) return false;
  const auto count = static_cast<std::int32_t>(entries.size());
  const std::int32_t per_key = entry_size_ + row_entry_size_;
  if (std::int64_t{used_} + std::int64_t{count} * per_key > PageSize()) return false;
  // The new key entries go where the row entries begin, which move past them once, and the new
  // row entries after those, at the end.
  const std::int32_t key_at = KeyOffset(key_count_);
  const std::int32_t row_bytes = row_total_ * row_entry_size_;
  const std::int32_t key_bytes = count * entry_size_;
  Grow(count * per_key);
  std::uint8_t* data = Data();
  if (row_bytes > 0)
    std::memmove(data + key_at + key_bytes, data + key_at, static_cast<std::size_t>(row_bytes));
  used_ += count * per_key;
  std::uint8_t* key = data + key_at;
  std::uint8_t* row = data + key_at + key_bytes + row_bytes;
  // Each new key starts one row after the one before it.
  const std::size_t first_start = start_.size();
  start_.resize(first_start + entries.size());
  std::int32_t* start = start_.data() + first_start;
  std::int32_t row_start = start[-1];
  for (const TKVNWholeNumberEntry& entry : entries) {
    // Each key holds one row: has-value byte, number, row count; then its row entry.
    key[0] = 1;
    pw::StoreLE(key + 1, entry.Number);
    pw::StoreLE(key + layout.KeySize, std::uint16_t{1});
    pw::StoreLE(row, entry.RowID);
    pw::StoreLE(row + 4, entry.RowNumber);
    key += entry_size_;
    row += row_entry_size_;
    *start++ = ++row_start;
  }
  key_count_ += count;
  row_total_ = row_start;
  CountEntries(count);
  MarkChanged();
  return true;
}

std::int32_t TKVNIndexPage::OpenKeyGaps(std::int32_t k, std::int32_t row_index, bool zeroed) {
  const bool primary = layout_->IsPrimary();
  const std::int32_t key_at = KeyOffset(k);
  const std::int32_t rows_at = primary ? used_ : RowOffset(row_index);
  const std::int32_t row_bytes = primary ? 0 : row_entry_size_;
  Grow(entry_size_ + row_bytes);
  std::uint8_t* data = Data();
  // The rows from row_index on move past both gaps, the keys from k and the rows before
  // row_index past the key's alone: each byte moves once.
  if (used_ > rows_at)
    std::memmove(data + rows_at + entry_size_ + row_bytes, data + rows_at,
                 static_cast<std::size_t>(used_ - rows_at));
  if (rows_at > key_at)
    std::memmove(data + key_at + entry_size_, data + key_at,
                 static_cast<std::size_t>(rows_at - key_at));
  if (zeroed) std::memset(data + key_at, 0, static_cast<std::size_t>(entry_size_));
  used_ += entry_size_ + row_bytes;
  if (primary) return 0;
  pw::StoreLE(data + key_at + layout_->KeySize, std::uint16_t{1});
  return rows_at + entry_size_;
}

namespace {

template <typename T>
bool StoreNumberSlot(std::uint8_t* data, std::int64_t size, std::int64_t slot, T value) {
  if (slot + 1 + static_cast<std::int64_t>(sizeof(T)) > size) return false;
  data[slot] = 1;
  pw::StoreLE(data + slot + 1, value);
  return true;
}

// A text's characters written into its part's slot of the size bytes of data, as a row value
// stores it: at most the declared length, a fixed slot padded with blanks, a varying one after
// its 16-bit length. False, with nothing written, where the general assignment must store it:
// text held in these very bytes is copied first by that assignment.
[[gnu::always_inline]] inline bool StoreTextSlot(std::uint8_t* data, std::int64_t size,
                                                 const char* chars, std::int32_t length,
                                                 const TKVNIndexKeyPart& part,
                                                 std::int64_t slot) {
  if (slot < 0 || chars == nullptr || length < 0 || part.Length < 0) return false;
  const auto* from = reinterpret_cast<const std::uint8_t*>(chars);
  if (from >= data && from < data + size) return false;
  const std::int32_t count = std::min(length, part.Length);
  const bool fixed = part.SubType != kSubTypeVarying;
  if (slot + 1 + (fixed ? part.Length : 2 + count) > size) return false;
  std::uint8_t* at = data + slot + 1;
  data[slot] = 1;
  if (fixed) {
    std::memcpy(at, chars, static_cast<std::size_t>(count));
    std::memset(at + count, ' ', static_cast<std::size_t>(part.Length - count));
  } else {
    pw::StoreLE(at, static_cast<std::uint16_t>(count));
    std::memcpy(at + 2, chars, static_cast<std::size_t>(count));
  }
  return true;
}

}  // namespace

void TKVNIndexPage::WriteKey(TKVNKeyValues& values, TKVNIndexKey& cursor,
                             const TKVNSoughtKey* sought) {
  const std::int64_t base = cursor.KeyOffset();
  // Read once for the parts written here; a part that needs the general assignment reads them
  // again after it.
  std::uint8_t* data = Data();
  std::int64_t size = Bytes().GetSize();
  const std::int32_t count = cursor.Count();
  for (std::int32_t i = 0; i < count; ++i) {
    const TKVNIndexKeyPart& part = layout_->Parts[static_cast<std::size_t>(i)];
    const std::int64_t slot = base + part.Offset;
    // Only a text part can have been read as a text, and only another as a number.
    if (sought != nullptr && slot >= 0) {
      if (part.DataType == kTypeCharacter) {
        const char* chars = nullptr;
        std::int32_t length = 0;
        if (sought->ReadText(i, chars, length) &&
            StoreTextSlot(data, size, chars, length, part, slot))
          continue;
      } else {
        std::int64_t number = 0;
        // Read from a present value of the part's own type: stored as StoreKeyPart stores it.
        if (sought->ReadNumber(i, number) &&
            (part.DataType == kTypeInteger
                 ? StoreNumberSlot(data, size, slot, static_cast<std::int32_t>(number))
                 : StoreNumberSlot(data, size, slot, number)))
          continue;
      }
    }
    TKVNValue* source = i < values.Count() ? values.Value(i) : nullptr;
    // The entry is zeroed: a NULL slot is already there.
    if (source == nullptr || source->IsNull()) continue;
    if (!StoreKeyPart(*source, part, slot)) cursor.Value(i)->Assign(*source);
    data = Data();
    size = Bytes().GetSize();
  }
}

bool TKVNIndexPage::StoreKeyPart(TKVNValue& source, const TKVNIndexKeyPart& part,
                                 std::int64_t slot) {
  return StoreKeyValue(Data(), Bytes().GetSize(), source, part, slot);
}

bool TKVNIndexPage::StoreKeyValue(std::uint8_t* data, std::int64_t size, TKVNValue& source,
                                  const TKVNIndexKeyPart& part, std::int64_t slot) {
  if (slot < 0 || source.DataType() != part.DataType) return false;
  switch (part.DataType) {
    case kTypeCharacter: {
      std::int32_t length = 0;
      const char* chars = source.GetStringBuffer(length);
      return StoreTextSlot(data, size, chars, length, part, slot);
    }
    case kTypeBoolean:
      return StoreNumberSlot<std::uint8_t>(data, size, slot, source.GetBoolean() ? 1 : 0);
    case kTypeSmallInt: return StoreNumberSlot(data, size, slot, source.GetSmallInt());
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime: return StoreNumberSlot(data, size, slot, source.GetInteger());
    case kTypeBigInt:
    case kTypeTimestamp: return StoreNumberSlot(data, size, slot, source.GetLargeInt());
    case kTypeFloat: return StoreNumberSlot(data, size, slot, source.GetFloat());
    default: return false;
  }
}

void TKVNIndexPage::PlaceEntry(TKVNKeyValues& values, std::int32_t n, TKVNIndexKey& cursor,
                               int result, const TKVNSoughtKey* sought) {
  const std::int32_t k = cursor.KeyPosition();
  // The message is only made when it is raised: every inserted key passes here.
  const auto duplicate = [this] {
    return FormatText("The index %s contains duplicate keys", {layout_->Name});
  };
  if (result == 0 && layout_->IsPrimary()) RaiseCorrupt(duplicate());
  const std::int32_t row_id = values.GetRowID();
  bool new_key = result != 0;
  if (new_key) {
    OpenKeyGaps(k, k < key_count_ ? start_[static_cast<std::size_t>(k)] : row_total_);
    ++key_count_;
    ShiftStarts(k, true, 1);
    cursor.ToKey(k);
    WriteKey(values, cursor, sought);
  } else {
    const std::int32_t j = cursor.RowPosition();
    const std::int32_t first = start_[static_cast<std::size_t>(k)];
    if (j > 0 && RowIDAt(first + j - 1) == row_id && RowNumberAt(first + j - 1) == n) {
      // This row is under the key already: a word met twice in one text, or a corrupt index.
      if (!layout_->IsText()) RaiseCorrupt(duplicate());
      cursor.ToRow(j - 1);
      return;
    }
    AddRowAt(k, first + j);
    cursor.ToKey(k);
    cursor.ToRow(j);
  }
  cursor.SetRowID(row_id);
  cursor.SetRowNumber(n);
  CountEntries(1);
  MarkChanged();
}

void TKVNIndexPage::DeleteEntry(TKVNIndexKey& cursor) {
  CheckNotEmpty();
  const std::int32_t k = std::clamp(cursor.KeyPosition(), 0, key_count_ - 1);
  if (layout_->IsPrimary()) {
    CloseGapAt(KeyOffset(k), entry_size_);
    --key_count_;
    ShiftStarts(k, true, -1);
  } else {
    const std::int32_t count = KeyRowCountAt(k);
    const std::int32_t j = std::clamp(cursor.RowPosition(), 0, std::max(count - 1, 0));
    CloseGapAt(RowOffset(start_[static_cast<std::size_t>(k)] + j), row_entry_size_);
    if (count <= 1) {
      CloseGapAt(KeyOffset(k), entry_size_);
      --key_count_;
      ShiftStarts(k, true, -1);
    } else {
      const auto lowered = static_cast<std::uint16_t>(count - 1);
      std::memcpy(Data() + KeyOffset(k) + layout_->KeySize, &lowered, 2);
      ShiftStarts(k, false, -1);
    }
  }
  if (Bytes().GetSize() > PageSize() && used_ <= PageSize()) Bytes().SetSize(PageSize());
  cursor.ToKey(std::min(k, std::max(key_count_ - 1, 0)));
  CountEntries(-1);
  MarkChanged();
}

void TKVNIndexPage::SplitInto(TKVNIndexPage& target) {
  const std::int32_t page = PageSize();
  // The moved entries are copied straight from this page's bytes; this page then keeps its
  // leading entries where they lie.
  auto span = [&](std::int32_t from, std::int32_t to) {
    return std::span<const std::uint8_t>(Data() + from, static_cast<std::size_t>(to - from));
  };
  // The moved keys' starts, from key k on, are this page's less the rows left behind.
  auto starts = [&](std::int32_t k) {
    return std::span<const std::int32_t>(start_).subspan(static_cast<std::size_t>(k));
  };
  if (layout_->IsPrimary()) {
    const std::int32_t keep = key_count_ - key_count_ / 2;
    target.Compose(span(KeyOffset(keep), KeyOffset(key_count_)), {}, key_count_ - keep,
                   starts(keep), keep);
    KeepLeading(keep, 0);
    return;
  }
  const std::int32_t total = row_total_;
  if (total < 2) return;
  // The split point counts row entries: the new page takes rows from it on.
  std::int32_t point = total - total / 2;
  auto target_bytes = [&](std::int32_t p) {
    return std::int64_t{target.header_size_} + std::int64_t{key_count_ - KeyOfRow(p)} * entry_size_ +
           std::int64_t{total - p} * row_entry_size_;
  };
  auto kept_bytes = [&](std::int32_t p) {
    const std::int32_t k = KeyOfRow(p);
    const std::int32_t keys = k + (start_[static_cast<std::size_t>(k)] < p ? 1 : 0);
    return std::int64_t{header_size_} + std::int64_t{keys} * entry_size_ +
           std::int64_t{p} * row_entry_size_;
  };
  while (target_bytes(point) > page && point < total - 1) ++point;
  while (kept_bytes(point) > page && point > 1) --point;

  const std::int32_t k = KeyOfRow(point);
  const std::int32_t k_start = start_[static_cast<std::size_t>(k)];
  const std::int32_t k_end = start_[static_cast<std::size_t>(k) + 1];
  const bool shared = k_start < point;
  target.Compose(span(KeyOffset(k), KeyOffset(key_count_)), span(RowOffset(point), RowOffset(total)),
                 key_count_ - k, starts(k), point);
  if (shared) {
    // Key k's rows are divided: each page's entry counts its own share.
    target.SetKeyRowCountAt(0, k_end - point);
    SetKeyRowCountAt(k, point - k_start);
  }
  KeepLeading(shared ? k + 1 : k, point);
}

void TKVNIndexPage::MergeInto(TKVNIndexPage& left, std::int32_t shared) {
  if (layout_->IsPrimary()) shared = 0;
  shared = std::clamp(shared, 0, key_count_);
  std::vector<std::uint8_t> keys(left.Data() + left.KeyOffset(0),
                                 left.Data() + left.KeyOffset(left.key_count_));
  keys.insert(keys.end(), Data() + KeyOffset(shared), Data() + KeyOffset(key_count_));
  std::vector<std::uint8_t> rows(left.Data() + left.RowOffset(0),
                                 left.Data() + left.RowOffset(left.row_total_));
  rows.insert(rows.end(), Data() + RowOffset(0), Data() + RowOffset(row_total_));
  left.Compose(keys, rows, left.key_count_ + key_count_ - shared);
  Compose({}, {}, 0);
}

}  // namespace kvn
