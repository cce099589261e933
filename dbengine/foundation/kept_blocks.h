// Memory blocks a thread let go of, kept for the next request of the same size on that thread.
// Every statement makes and frees blocks of a few fixed sizes (table blocks, index pages, the
// value blocks of its rows), and taking them from the allocator again costs many times more
// than taking a kept one: the allocator tidies its small free chunks before each large
// request, and maps and unmaps the largest.
//
// Each kind of block has its own store, named by a tag type. Blocks come from std::malloc and
// go back to std::free. A kept block stays out of bounds for the address checker until it is
// taken again, so a holder that still uses memory it let go of is caught as after a free.
#ifndef DBENGINE_FOUNDATION_KEPT_BLOCKS_H
#define DBENGINE_FOUNDATION_KEPT_BLOCKS_H

#include <cstddef>
#include <cstdlib>

#if defined(PAGEWELL_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace kvn {

// At most Count blocks and MaxBytes bytes are kept per thread; the blocks kept longest make
// room for a new one.
template <typename Tag, int Count, std::size_t MaxBytes>
class TKVNKeptBlocks {
 public:
  // A kept block of exactly size bytes, or nil.
  static void* Take(std::size_t size) {
    for (int i = count_ - 1; i >= 0; --i) {
      if (blocks_[i].size != size) continue;
      void* memory = blocks_[i].memory;
      Unpoison(memory, size);
      bytes_ -= size;
      for (int j = i + 1; j < count_; ++j) blocks_[j - 1] = blocks_[j];
      --count_;
      return memory;
    }
    return nullptr;
  }

  // Keeps the block for a later Take, or frees it once the thread's store is gone.
  static void GiveBack(void* memory, std::size_t size) {
    if (memory == nullptr) return;
    if (closed_ || size > MaxBytes) {
      Free(memory, size);
      return;
    }
    thread_local Closer closer;
    (void)closer;
    int dropped = 0;
    while (dropped < count_ && (count_ - dropped >= Count || bytes_ + size > MaxBytes)) {
      Free(blocks_[dropped].memory, blocks_[dropped].size);
      bytes_ -= blocks_[dropped].size;
      ++dropped;
    }
    if (dropped > 0) {
      for (int j = dropped; j < count_; ++j) blocks_[j - dropped] = blocks_[j];
      count_ -= dropped;
    }
    Poison(memory, size);
    blocks_[count_++] = {memory, size};
    bytes_ += size;
  }

  // Frees a block that is not kept, out of bounds or not.
  static void Free(void* memory, std::size_t size) {
    Unpoison(memory, size);
    std::free(memory);
  }

 private:
  struct Block {
    void* memory;
    std::size_t size;
  };

  // Frees what is kept when the thread's objects are destroyed; blocks given back after that
  // are freed at once.
  struct Closer {
    Closer() = default;
    Closer(const Closer&) = delete;
    Closer& operator=(const Closer&) = delete;
    ~Closer() {
      for (int i = 0; i < count_; ++i) Free(blocks_[i].memory, blocks_[i].size);
      count_ = 0;
      bytes_ = 0;
      closed_ = true;
    }
  };

#if defined(PAGEWELL_ADDRESS_SANITIZER)
  static void Poison(void* memory, std::size_t size) {
    __asan_poison_memory_region(memory, size);
  }
  static void Unpoison(void* memory, std::size_t size) {
    if (memory != nullptr) __asan_unpoison_memory_region(memory, size);
  }
#else
  static void Poison(void*, std::size_t) {}
  static void Unpoison(void*, std::size_t) {}
#endif

  // Plain thread storage, valid until the thread ends.
  static inline thread_local Block blocks_[Count] = {};
  static inline thread_local int count_ = 0;
  static inline thread_local std::size_t bytes_ = 0;
  static inline thread_local bool closed_ = false;
};

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_KEPT_BLOCKS_H
