// The attribute cache: every distinct set of character attributes (ids 1..16) of a document is
// stored once and named by a 24-bit index, so that a character's look is one index in the low
// 24 bits of its attribute word (bits 24-31 belong to the paragraph and pass through unchanged).
// Invariants: index 0 is "no attributes" and is never stored; a stored record never changes or
// moves its index until Clear; no two entries hold the same attributes; no index handed out
// exceeds 0xFFFFFF, so an index never reaches the flag bits of a word.
#ifndef RICHTEXT_MODEL_ATTR_CACHE_H
#define RICHTEXT_MODEL_ATTR_CACHE_H

#include <cstdint>
#include <vector>

#include "platform/core/exception.h"

namespace qz {

class TQZRTFProps;

// One set of character attributes. The value of an absent id is always 0: every operation that
// removes an id clears its value, since records are compared over all sixteen values.
struct TQZAttrRecord {
  std::uint16_t Mask = 0;        // bit k-1 set = attribute id k (1..16) is present
  std::uint16_t Hash = 0;        // written by the cache when the record is stored
  std::uint16_t Values[16] = {};  // value of id k in slot k-1

  bool Has(int id) const { return (Mask >> (id - 1)) & 1u; }
  std::uint16_t Get(int id) const { return Values[id - 1]; }
  void Set(int id, std::uint16_t value) {
    Mask = static_cast<std::uint16_t>(Mask | (1u << (id - 1)));
    Values[id - 1] = value;
  }
  void Remove(int id) {
    Mask = static_cast<std::uint16_t>(Mask & ~(1u << (id - 1)));
    Values[id - 1] = 0;
  }
  bool Empty() const { return Mask == 0; }
  // Mask and values equal; the hash word plays no part.
  bool SameAttributes(const TQZAttrRecord& other) const;
  // The record's first 32-bit word as stored: mask | hash << 16.
  std::uint32_t FirstWord() const { return Mask | (std::uint32_t{Hash} << 16); }
};
static_assert(sizeof(TQZAttrRecord) == 36, "records are stored and hashed as 36 plain bytes");

constexpr std::uint32_t kQZAttrIndexMask = 0x00FFFFFF;  // the index bits of an attribute word
constexpr std::uint32_t kQZAttrFlagMask = 0xFF000000;   // the paragraph's bits of a word
constexpr std::uint32_t kQZMaxAttrIndex = 0x00FFFFFF;   // 16,777,215 records at most

// Raised when a new record would need an index past the largest one; the cache is unchanged.
class EQZAttrCacheFull : public pw::Exception {
 public:
  EQZAttrCacheFull();
};

class TQZAttrCache {
 public:
  static constexpr std::uint32_t kCapacityStep = 1000;

  // `maxIndex` lowers the largest index handed out (tests use it to reach the bound); it is
  // never raised above kQZMaxAttrIndex.
  explicit TQZAttrCache(TQZRTFProps* props = nullptr, std::uint32_t maxIndex = kQZMaxAttrIndex);
  TQZAttrCache(const TQZAttrCache&) = delete;
  TQZAttrCache& operator=(const TQZAttrCache&) = delete;

  // Back to the state after creation; every index handed out before loses its meaning.
  void Clear();

  // The index of a record with the same attributes, adding one when there is none; 0 for an
  // empty mask. Raises EQZAttrCacheFull when a new record has no index left.
  std::uint32_t AddCharAttr(const TQZAttrRecord& record);
  // The record of the word's index: index 0 gives the empty record and true, an index not in
  // use the empty record and false.
  // Inline: painters read a record for every run they paint.
  bool GetCharAttr(std::uint32_t word, TQZAttrRecord& record) const {
    const std::uint32_t index = word & kQZAttrIndexMask;
    if (index != 0 && index < count_) {
      record = records_[index];
      return true;
    }
    record = TQZAttrRecord();
    return index == 0;
  }

  // result = base overlaid with the attributes present in `over`; false (result = base) when
  // `over` is empty. Style bits merge: the over's mask decides, its on-set switches.
  static bool MergeRecords(const TQZAttrRecord& base, const TQZAttrRecord& over,
                           TQZAttrRecord& result);
  bool MergeCharAttr(const TQZAttrRecord& base, std::uint32_t word, TQZAttrRecord& result) const;
  // Keeps in `record` only what it has in common with the record of the word.
  void IntersectCharAttr(TQZAttrRecord& record, std::uint32_t word) const;
  // The word whose record is that of `word` with id (1..16) set to value (value < 0 removes
  // it); the flag bits of `word` carry over. An id outside 1..16 leaves the word as it is.
  std::uint32_t ChangeAttrWord(std::uint32_t word, int id, int value);

  TQZRTFProps* Props() const { return props_; }
  std::uint32_t Count() const { return count_; }        // next free index
  std::uint32_t Capacity() const { return capacity_; }

 private:
  std::uint32_t Find(const TQZAttrRecord& record, std::uint64_t hash) const;
  void IndexEntry(std::uint32_t index, std::uint64_t hash);
  void RebuildIndex(std::size_t slotCount);

  TQZRTFProps* props_;                  // back reference, for the font table
  std::uint32_t maxIndex_;
  std::vector<TQZAttrRecord> records_;  // capacity + 1 entries; entry 0 stays empty
  std::uint32_t count_ = 1;             // entries 1..count-1 are in use
  std::uint32_t capacity_ = kCapacityStep;
  TQZAttrRecord lastHit_;               // the record most recently found or added
  bool lastHitValid_ = false;
  std::uint32_t lastHitIndex_ = 0;
  // Open-addressed index over the entries (0 = empty slot), at most half full. It answers the
  // search of the entries in one probe run; entries are unique, so the answer is the same.
  std::vector<std::uint32_t> slots_;
};

// Forwards AddCharAttr and GetCharAttr to the cache of one property store.
class TQZCharAttrInterface {
 public:
  explicit TQZCharAttrInterface(TQZAttrCache& cache) : cache_(&cache) {}

  TQZRTFProps* Props() const { return cache_->Props(); }
  std::uint32_t AddCharAttr(const TQZAttrRecord& record) { return cache_->AddCharAttr(record); }
  bool GetCharAttr(std::uint32_t word, TQZAttrRecord& record) const {
    return cache_->GetCharAttr(word, record);
  }

  // CharStyleMask |= mask; the masked bits of CharStyleON take `values`; both ids are present
  // unless the mask ends empty, when both are removed.
  static void ApplyStyleBits(TQZAttrRecord& record, std::uint16_t mask, std::uint16_t values);

 private:
  TQZAttrCache* cache_;
};

}  // namespace qz

#endif  // RICHTEXT_MODEL_ATTR_CACHE_H
