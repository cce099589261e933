// The attribute cache. Look-ups go last hit first, then through an open-addressed index of the
// entries; a new record is appended. Growth happens in steps of 1000 entries (the array) and by
// doubling (the index), and a failing growth leaves the cache as it was.
#include "richtext/model/attr_cache.h"

#include <cstring>

#include "platform/core/byte_order.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/text_routines.h"

namespace qz {
namespace {

// Turns sets of character attributes into small indexes and back, so that equal sets share one
// stored record. AddCharAttr tries the last hit, then the probe through slots_, and only then
// appends to records_. The merging, intersecting and changing methods take the index bits out of a
// word, read the stored record and work on a copy or on the caller's record, leaving stored ones
// alone. records_, slots_ and count_ must agree: each index from 1 to count_ - 1 sits in exactly
// one slot. The slot count must stay a power of two, because probing wraps with a bit mask.
constexpr std::size_t kInitialSlots = 2048;

// Spreads mask and values over 64 bits for the index; unrelated to the stored 16-bit hash.
std::uint64_t RecordHash(const TQZAttrRecord& record) {
  std::uint64_t words[4];
  std::memcpy(words, record.Values, sizeof words);
  std::uint64_t h = (record.Mask + 1) * 0x9E3779B97F4A7C15ull;
  for (std::uint64_t w : words) {
    h ^= w;
    h *= 0xBF58476D1CE4E5B9ull;
    // Folds high bits into the low ones, since the slot is taken from the low bits alone.
    h ^= h >> 31;
  }
  return h;
}

// The stored hash word: Hash16 over the 32 value bytes as they lie in a record, little-endian.
std::uint16_t ValueHash(const TQZAttrRecord& record) {
  std::uint8_t bytes[sizeof record.Values];
  for (int i = 0; i < kQZCharAttrCount; ++i) pw::StoreLE(bytes + 2 * i, record.Values[i]);
  return Hash16(bytes, sizeof bytes);
}

}  // namespace

// The comparison covers the values of absent ids too. A leftover value under a cleared mask bit
// would make two equal sets look different and give them two indexes.
bool TQZAttrRecord::SameAttributes(const TQZAttrRecord& other) const {
  return Mask == other.Mask && std::memcmp(Values, other.Values, sizeof Values) == 0;
}

EQZAttrCacheFull::EQZAttrCacheFull()
    : pw::Exception("The attribute cache is full: no index is left for another record") {}

// Clear does the real set-up: until it has run, slots_ is empty and the probe mask in Find would
// be meaningless.
TQZAttrCache::TQZAttrCache(TQZRTFProps* props, std::uint32_t maxIndex)
    : props_(props), maxIndex_(maxIndex < kQZMaxAttrIndex ? maxIndex : kQZMaxAttrIndex) {
  Clear();
}

void TQZAttrCache::Clear() {
  // Swapping with a fresh vector gives the old memory back, which clear() would not do. The extra
  // entry is for the unused index 0, so indexes 1 to 1000 fit.
  std::vector<TQZAttrRecord>(kCapacityStep + 1).swap(records_);
  std::vector<std::uint32_t>(kInitialSlots, 0).swap(slots_);
  count_ = 1;
  capacity_ = kCapacityStep;
  lastHit_ = TQZAttrRecord();
  // Without this, the next AddCharAttr could return an index from before the clearing.
  lastHitValid_ = false;
  lastHitIndex_ = 0;
}

// Returns 0 when the record is not stored, which is unambiguous because 0 is no entry's index. The
// loop ends at the first empty slot, so it relies on the index never being full.
std::uint32_t TQZAttrCache::Find(const TQZAttrRecord& record, std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask; slots_[i] != 0; i = (i + 1) & mask)
    if (records_[slots_[i]].SameAttributes(record)) return slots_[i];
  return 0;
}

// Puts the entry into the first free slot of its probe run and does not look for duplicates; the
// caller must have made sure that the record is new.
void TQZAttrCache::IndexEntry(std::uint32_t index, std::uint64_t hash) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = index;
}

// Slot positions depend on the slot count, so every entry is placed again. The new vector is
// allocated before the swap, so a failing allocation leaves the old index in place.
void TQZAttrCache::RebuildIndex(std::size_t slotCount) {
  std::vector<std::uint32_t>(slotCount, 0).swap(slots_);
  for (std::uint32_t i = 1; i < count_; ++i) IndexEntry(i, RecordHash(records_[i]));
}

std::uint32_t TQZAttrCache::AddCharAttr(const TQZAttrRecord& record) {
  if (record.Mask == 0) return 0;
  if (lastHitValid_ && lastHit_.SameAttributes(record)) return lastHitIndex_;

  const std::uint64_t hash = RecordHash(record);
  if (const std::uint32_t found = Find(record, hash)) {
    lastHit_ = records_[found];
    lastHitIndex_ = found;
    lastHitValid_ = true;
    return found;
  }

  // count_ is the index the new record would get. With maxIndex_ 2, indexes 1 and 2 are given out
  // and the third new record raises. The test comes before any change to the cache.
  if (count_ > maxIndex_) throw EQZAttrCacheFull();
  if (count_ > capacity_) {
    // The first growth comes with index 1001: the array goes from 1001 to 2001 entries. capacity_
    // follows only after the resize has succeeded, so the two stay in step.
    records_.resize(static_cast<std::size_t>(capacity_) + kCapacityStep + 1);
    capacity_ += kCapacityStep;
  }
  // Entries 1..count_ after the append: keep the index at most half full.
  if (2 * (static_cast<std::size_t>(count_)) > slots_.size()) RebuildIndex(slots_.size() * 2);

  const std::uint32_t index = count_++;
  TQZAttrRecord& stored = records_[index];
  stored = record;
  // Replaces whatever hash word the caller's record carried.
  stored.Hash = ValueHash(record);
  IndexEntry(index, hash);
  lastHit_ = stored;
  lastHitIndex_ = index;
  lastHitValid_ = true;
  return index;
}

bool TQZAttrCache::MergeRecords(const TQZAttrRecord& base, const TQZAttrRecord& over,
                                TQZAttrRecord& result) {
  if (over.Empty()) {
    result = base;
    return false;
  }
  // The work is done on a copy, so result may be the same object as base or over.
  TQZAttrRecord merged = base;
  int styleMask = over.Has(attr::CharStyleMask) ? over.Get(attr::CharStyleMask) : 0;
  // -1 marks an absent on-set and becomes 0xFFFF when cast below, so a mask without an on-set
  // switches all its styles on.
  const int styleOn = over.Has(attr::CharStyleON) ? over.Get(attr::CharStyleON) : -1;
  for (int id = 1; id <= kQZCharAttrCount; ++id)
    if (id != attr::CharStyleMask && id != attr::CharStyleON && over.Has(id))
      merged.Set(id, over.Get(id));
  // An on-set without a mask decides the styles it switches on.
  if (styleOn > 0 && styleMask == 0) styleMask = styleOn;
  if (styleMask != 0) {
    const auto m = static_cast<std::uint16_t>(styleMask);
    const auto o = static_cast<std::uint16_t>(styleOn);  // all bits when absent
    const std::uint16_t oldOn = merged.Get(attr::CharStyleON);
    merged.Set(attr::CharStyleMask, static_cast<std::uint16_t>(merged.Get(attr::CharStyleMask) | m));
    // Clears the styles that the mask decides as off, then adds those it decides as on. With base
    // mask 3 and on-set 3, and over mask 6 and on-set 4, bit 2 is cleared and bit 4 added: on-set
    // 5, mask 7.
    merged.Set(attr::CharStyleON,
               static_cast<std::uint16_t>((oldOn & ~(m & ~o)) | (o & m)));
  }
  result = merged;
  return true;
}

bool TQZAttrCache::MergeCharAttr(const TQZAttrRecord& base, std::uint32_t word,
                                 TQZAttrRecord& result) const {
  const std::uint32_t index = word & kQZAttrIndexMask;
  if (index == 0 || index >= count_) {
    result = base;
    return false;
  }
  return MergeRecords(base, records_[index], result);
}

void TQZAttrCache::IntersectCharAttr(TQZAttrRecord& record, std::uint32_t word) const {
  const std::uint32_t index = word & kQZAttrIndexMask;
  if (index == 0 || index >= count_) return;
  const TQZAttrRecord& e = records_[index];
  // References into the record, so the loop narrows the style mask in place while styleOn keeps
  // its old value for the comparison until the loop is done.
  std::uint16_t& styleMask = record.Values[attr::CharStyleMask - 1];
  std::uint16_t& styleOn = record.Values[attr::CharStyleON - 1];
  for (int id = 1; id <= kQZCharAttrCount; ++id) {
    if (id == attr::CharStyleMask)
      styleMask &= e.Get(id);
    else if (id == attr::CharStyleON)
      styleMask &= static_cast<std::uint16_t>(~(styleOn ^ e.Get(id)));
    else if (record.Get(id) != e.Get(id))
      record.Remove(id);
  }
  // Drops on-bits that the mask no longer decides. Mask 7 with on-set 5 against mask 6 with on-set
  // 6 leaves mask 4, the one style decided alike on both sides, and on-set 4.
  styleOn &= styleMask;
}

// Stored records are shared, so the change is made on a copy and filed through AddCharAttr; other
// text with the old index keeps its look. Removing the only attribute of word 0x01000005 gives
// 0x01000000. EQZAttrCacheFull passes through to the caller.
std::uint32_t TQZAttrCache::ChangeAttrWord(std::uint32_t word, int id, int value) {
  if (id < 1 || id > kQZCharAttrCount) return word;
  TQZAttrRecord record;
  GetCharAttr(word, record);
  if (value < 0)
    record.Remove(id);
  else
    record.Set(id, static_cast<std::uint16_t>(value));
  return AddCharAttr(record) | (word & kQZAttrFlagMask);
}

// Absent ids read as 0, so a record without styles needs no special case. Mask 2 with values 0 on
// a record with mask 1 and on-set 1 gives mask 3 and on-set 1: the second style is now decided as
// off, which differs from undecided.
void TQZCharAttrInterface::ApplyStyleBits(TQZAttrRecord& record, std::uint16_t mask,
                                          std::uint16_t values) {
  const auto styleMask = static_cast<std::uint16_t>(record.Get(attr::CharStyleMask) | mask);
  const auto styleOn =
      static_cast<std::uint16_t>((record.Get(attr::CharStyleON) & ~mask) | (values & mask));
  if (styleMask == 0) {
    record.Remove(attr::CharStyleMask);
    record.Remove(attr::CharStyleON);
  } else {
    record.Set(attr::CharStyleMask, styleMask);
    record.Set(attr::CharStyleON, styleOn);
  }
}

}  // namespace qz
