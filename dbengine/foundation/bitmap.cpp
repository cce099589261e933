// Dense bitmap. Searches and counts go word by word: a zero word (or, for clear bits, a full
// word) is passed in one step. Shrinking clears the cut-off bits, so that growing again
// brings back clear bits only.
#include "dbengine/foundation/bitmap.h"

#include <algorithm>
#include <bit>

namespace kvn {

TKVNBitmap::TKVNBitmap(const TKVNBitmap& other) { *this = other; }

// SetSize(0) runs first, so the words in use are zeroed while word_count_ still covers them and
// Reserve then has nothing to copy. Without the self-test that step would wipe the source. The
// capacity is taken over too, not just the size.
TKVNBitmap& TKVNBitmap::operator=(const TKVNBitmap& other) {
  if (&other == this) return *this;
  SetSize(0);
  Reserve(other.capacity_);
  std::copy(other.words_, other.words_ + other.word_count_, words_);
  word_count_ = other.word_count_;
  size_ = other.size_;
  rounded_size_ = other.rounded_size_;
  last_word_bits_ = other.last_word_bits_;
  return *this;
}

// Words beyond word_count_ are always clear, so growing needs to copy only the words in use.
void TKVNBitmap::Reserve(std::int32_t word_count) {
  if (word_count <= capacity_) return;
  // Rounds up to a multiple of 8 words: 9 becomes 16.
  const std::int32_t capacity = (word_count + 7) / 8 * 8;
  if (capacity > kInlineWords) {
    // make_unique zeroes the new array, which keeps the words past word_count_ clear.
    auto grown = std::make_unique<std::uint32_t[]>(static_cast<std::size_t>(capacity));
    std::copy(words_, words_ + word_count_, grown.get());
    heap_words_ = std::move(grown);
    words_ = heap_words_.get();
  }
  capacity_ = capacity;
}

// For 40 bits this gives 2 words, last_word_bits_ 8 and rounded_size_ 64. Reserve must come before
// the fill, which may write up to the new word count.
void TKVNBitmap::SetSize(std::int32_t bits) {
  if (bits < 0) bits = 0;
  if (bits == size_) return;
  std::int32_t new_word_count = (bits + 31) / 32;
  Reserve(new_word_count);
  if (new_word_count > word_count_)
    std::fill(words_ + word_count_, words_ + new_word_count, 0u);
  else
    std::fill(words_ + new_word_count, words_ + word_count_, 0u);
  size_ = bits;
  word_count_ = new_word_count;
  last_word_bits_ = bits % 32;
  rounded_size_ = new_word_count * 32;
  if (last_word_bits_ > 0) words_[word_count_ - 1] &= LastWordMask();
}

std::uint32_t TKVNBitmap::LastWordMask() const {
  // A remainder of 0 means the last word is full; the shift formula would give 0 there and clear
  // it.
  return last_word_bits_ == 0 ? ~std::uint32_t{0} : (std::uint32_t{1} << last_word_bits_) - 1;
}

// Needs no mask, because the bits past size_ in the last word are kept clear.
std::int32_t TKVNBitmap::Count() const {
  std::int32_t count = 0;
  for (std::int32_t i = 0; i < word_count_; ++i) {
    std::uint32_t w = words_[i];
    if (w == ~std::uint32_t{0})
      count += 32;
    else if (w != 0)
      count += std::popcount(w);
  }
  return count;
}

bool TKVNBitmap::IsEmpty() const {
  for (std::int32_t i = 0; i < word_count_; ++i)
    if (words_[i] != 0) return false;
  return true;
}

// Bits are numbered from 1, and p is the last one visited, so 0 starts a scan. With bits 3 and 40
// set, p = 3 masks off the low three bits of word 0, then finds bit 7 of word 1: 32 + 7 + 1 = 40.
bool TKVNBitmap::FindNextSet(std::int32_t& p) const {
  if (p < 0) p = 0;
  if (p >= size_) return false;
  std::int32_t w = p >> 5;
  std::uint32_t bits = words_[w] & (~std::uint32_t{0} << (p & 31));
  for (;;) {
    if (bits != 0) {
      p = w * 32 + std::countr_zero(bits) + 1;
      return true;
    }
    if (++w >= word_count_) return false;
    bits = words_[w];
  }
}

bool TKVNBitmap::FindNextClear(std::int32_t& p) const {
  if (p < 0) p = 0;
  if (p >= size_) return false;
  std::int32_t w = p >> 5;
  std::uint32_t clear = ~words_[w] & (~std::uint32_t{0} << (p & 31));
  for (;;) {
    if (clear != 0) {
      std::int32_t n = w * 32 + std::countr_zero(clear) + 1;
      // The unused bits of the last word look clear here: with 40 bits all set, n comes out as 41.
      if (n > size_) return false;
      p = n;
      return true;
    }
    if (++w >= word_count_) return false;
    clear = ~words_[w];
  }
}

// Takes the set bits directly after p, adding to the caller's count up to max. With bits 31 to 40
// set, p = 30 and count = 0, it takes 2 from word 0 and 8 from word 1, leaving p = 40 and count =
// 10.
bool TKVNBitmap::ExtendRun(std::int32_t& p, std::int32_t& count, std::int32_t max) const {
  bool taken = false;
  while (count < max && p >= 0 && p < size_) {
    std::int32_t bit = p & 31;
    std::uint32_t word = words_[p >> 5] >> bit;
    std::int32_t ones = std::countr_one(word);  // the bits of this word from p + 1 upwards
    std::int32_t take = std::min({ones, max - count, size_ - p});
    if (take <= 0) break;
    p += take;
    count += take;
    taken = true;
    if (take < 32 - bit) break;  // the run ended inside this word
  }
  return taken;
}

// Here p is the lowest bit already taken; size_ + 1 starts at the last bit.
bool TKVNBitmap::ExtendRunBackward(std::int32_t& p, std::int32_t& count, std::int32_t max) const {
  bool taken = false;
  if (p > size_ + 1) return false;
  while (count < max && p > 1) {
    std::int32_t n = p - 1;  // the bit to take next
    std::int32_t bit = (n - 1) & 31;
    // Moves bit n to the top so that leading ones count the run downwards; the zeros shifted in
    // limit it to bit + 1.
    std::uint32_t word = words_[(n - 1) >> 5] << (31 - bit);
    std::int32_t ones = std::countl_one(word);  // the bits of this word from n downwards
    std::int32_t take = std::min(ones, max - count);
    if (take <= 0) break;
    p -= take;
    count += take;
    taken = true;
    if (take < bit + 1) break;
  }
  return taken;
}

bool TKVNBitmap::FindPriorSet(std::int32_t& p) const {
  // The search starts strictly below p; a p past the end starts at the last bit.
  std::int32_t n = std::min(p - 1, size_);
  if (n <= 0) return false;
  std::int32_t w = (n - 1) >> 5;
  std::int32_t bit = (n - 1) & 31;
  std::uint32_t bits = words_[w] & (bit == 31 ? ~std::uint32_t{0} : (std::uint32_t{2} << bit) - 1);
  for (;;) {
    if (bits != 0) {
      p = w * 32 + 31 - std::countl_zero(bits) + 1;
      return true;
    }
    if (--w < 0) return false;
    bits = words_[w];
  }
}

void TKVNBitmap::AndWith(const TKVNBitmap& other) {
  std::int32_t n = std::min(word_count_, other.word_count_);
  for (std::int32_t i = 0; i < n; ++i) words_[i] &= other.words_[i];
  // Words that other lacks count as clear.
  std::fill(words_ + n, words_ + word_count_, 0u);
}

void TKVNBitmap::OrWith(const TKVNBitmap& other) {
  std::int32_t n = std::min(word_count_, other.word_count_);
  for (std::int32_t i = 0; i < n; ++i) words_[i] |= other.words_[i];
  // A longer other may have set bits past size_ in this word.
  if (word_count_ > 0) words_[word_count_ - 1] &= LastWordMask();
}

void TKVNBitmap::Invert() {
  for (std::int32_t i = 0; i < word_count_; ++i) words_[i] = ~words_[i];
  // Inverting turned the unused bits on; left set, they would be counted by Count and found by
  // FindNextSet.
  if (word_count_ > 0) words_[word_count_ - 1] &= LastWordMask();
}

void TKVNBitmap::SetAll() {
  std::fill(words_, words_ + word_count_, ~std::uint32_t{0});
  if (word_count_ > 0) words_[word_count_ - 1] &= LastWordMask();
}

void TKVNBitmap::ClearAll() { std::fill(words_, words_ + word_count_, 0u); }

// Unlike operator=, reserves only what the size needs. SetSize makes the word counts equal, so the
// copy overwrites every word in use.
void TKVNBitmap::Assign(const TKVNBitmap& other) {
  SetSize(other.size_);
  std::copy(other.words_, other.words_ + word_count_, words_);
}

}  // namespace kvn
