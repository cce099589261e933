// The model heap: where the paragraphs and their characters and attribute words live. A long
// page holds tens of megabytes of them, and touching that much new memory one small page at a time
// costs more than reading the page; the heap hands them out of 2 MB areas that the kernel may
// back with huge pages. Blocks of one size share 64 KB slabs; a slab whose blocks are all free
// goes back to its area, and an area whose slabs are all free goes back to the kernel (up to
// kModelHeapKeptAreas are kept for the next document, see SetModelHeapKeptAreas). Requests
// above kMaxPooled go to the ordinary heap.
// Invariants: a block is freed with the size it was asked with; every area is 2 MB aligned and
// starts with its own bookkeeping; the heap is shared by all threads behind one lock.
#ifndef RICHTEXT_MODEL_MODEL_HEAP_H
#define RICHTEXT_MODEL_MODEL_HEAP_H

#include <cstddef>

namespace qz {

constexpr std::size_t kMaxPooled = 16 * 1024;
// Empty areas (2 MB each) kept mapped for the next document at most, unless set otherwise:
// as much as the C library keeps of its own freed memory, at most, before it gives it back.
constexpr std::size_t kModelHeapKeptAreas = 32;

void* ModelHeapAllocate(std::size_t bytes);  // never null: raises std::bad_alloc
void ModelHeapFree(void* block, std::size_t bytes);

struct ModelHeapUsage {
  std::size_t Areas = 0;   // mapped, the kept empty ones included
  std::size_t Blocks = 0;  // handed out and not yet freed
  std::size_t Bytes = 0;   // the sizes of those blocks
};
ModelHeapUsage GetModelHeapUsage();
// How many empty areas are kept from now on; those beyond it are given back at once.
void SetModelHeapKeptAreas(std::size_t areas);

// The allocator of the per-character arrays: no state, every instance equal.
template <class T>
struct ModelAllocator {
  using value_type = T;
  ModelAllocator() = default;
  template <class U>
  ModelAllocator(const ModelAllocator<U>&) noexcept {}  // NOLINT: converting, as allocators are
  T* allocate(std::size_t n) { return static_cast<T*>(ModelHeapAllocate(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { ModelHeapFree(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const ModelAllocator<U>&) const noexcept { return true; }
};

}  // namespace qz

#endif  // RICHTEXT_MODEL_MODEL_HEAP_H
