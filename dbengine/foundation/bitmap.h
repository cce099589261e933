// TKVNBitmap: a dense array of bits numbered from 1. Bit n lives in bit (n - 1) mod 32 of
// word (n - 1) div 32. Invariant: the bits of the last word above Size are always clear, so
// whole-word counting and searching never see them.
#ifndef DBENGINE_FOUNDATION_BITMAP_H
#define DBENGINE_FOUNDATION_BITMAP_H

#include <bit>
#include <cstdint>
#include <memory>

namespace kvn {

class TKVNBitmap {
 public:
  TKVNBitmap() = default;
  explicit TKVNBitmap(std::int32_t bits) { SetSize(bits); }
  TKVNBitmap(const TKVNBitmap& other);
  TKVNBitmap& operator=(const TKVNBitmap& other);
  ~TKVNBitmap() = default;

  std::int32_t Size() const { return size_; }
  std::int32_t WordCount() const { return word_count_; }
  std::int32_t Capacity() const { return capacity_; }
  std::int32_t RoundedSize() const { return rounded_size_; }
  std::int32_t LastWordBits() const { return last_word_bits_; }

  // Changes the number of bits; new bits are clear, bits cut off are gone.
  void SetSize(std::int32_t bits);

  // No range checks: n must lie in 1..Size.
  bool IsSet(std::int32_t n) const { return (words_[Word(n)] & Mask(n)) != 0; }
  void Include(std::int32_t n) { words_[Word(n)] |= Mask(n); }
  void Exclude(std::int32_t n) { words_[Word(n)] &= ~Mask(n); }
  // Sets the bits of word w (bits 32 * w + 1 ...) that are set in bits; they must lie in Size.
  void IncludeWord(std::int32_t w, std::uint32_t bits) { words_[w] |= bits; }
  // Word w (bits 32 * w + 1 ...), bit 0 standing for its first; w must lie below WordCount.
  std::uint32_t WordAt(std::int32_t w) const { return words_[w]; }

  std::int32_t Count() const;
  bool IsEmpty() const;

  // First set bit above p (p = 0 starts at bit 1); false when there is none.
  bool FindNextSet(std::int32_t& p) const;
  // First clear bit above p within Size; false when there is none.
  bool FindNextClear(std::int32_t& p) const;
  // Takes the set bits p + 1, p + 2, ... one by one into p and count, until count reaches
  // max or a bit is clear; true when at least one was taken.
  bool ExtendRun(std::int32_t& p, std::int32_t& count, std::int32_t max) const;
  // Mirror of ExtendRun downwards: p - 1, p - 2, ...
  bool ExtendRunBackward(std::int32_t& p, std::int32_t& count, std::int32_t max) const;
  // Last set bit below p (from min(p - 1, Size) down to 1); false when there is none.
  bool FindPriorSet(std::int32_t& p) const;

  // Set operations with a bitmap of at least this size; only bits 1..Size change.
  void AndWith(const TKVNBitmap& other);
  void OrWith(const TKVNBitmap& other);
  void Invert();
  void SetAll();
  void ClearAll();
  // ClearAll, handing each bit that was set to visit (in ascending order) once its word is
  // cleared: a scan of the words, without a search per bit.
  template <typename Visit>
  void ClearAllVisiting(const Visit& visit) {
    for (std::int32_t w = 0; w < word_count_; ++w) {
      std::uint32_t bits = words_[w];
      if (bits == 0) continue;
      words_[w] = 0;
      for (; bits != 0; bits &= bits - 1) visit(w * 32 + std::countr_zero(bits) + 1);
    }
  }
  void Assign(const TKVNBitmap& other);

 private:
  static std::int32_t Word(std::int32_t n) { return (n - 1) >> 5; }
  static std::uint32_t Mask(std::int32_t n) { return std::uint32_t{1} << ((n - 1) & 31); }
  // Room for at least word_count words; the words in use are kept.
  void Reserve(std::int32_t word_count);
  // The bits of the last word that lie within Size.
  std::uint32_t LastWordMask() const;

  // Room for kInlineWords words lies in the object itself (a bitmap of up to 256 bits, as
  // every node of a sparse bitmap holds, needs no allocation); more is allocated.
  static constexpr std::int32_t kInlineWords = 8;
  std::uint32_t inline_words_[kInlineWords] = {};
  std::unique_ptr<std::uint32_t[]> heap_words_;
  std::uint32_t* words_ = inline_words_;  // inline_words_ or heap_words_
  std::int32_t capacity_ = 0;             // words usable, in multiples of 8 words
  std::int32_t word_count_ = 0;       // words in use: ceiling of size_ / 32
  std::int32_t size_ = 0;
  std::int32_t rounded_size_ = 0;     // size_ rounded up to a multiple of 32
  std::int32_t last_word_bits_ = 0;   // size_ mod 32; 0 when the last word is full
};

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_BITMAP_H
