// The model heap's areas, slabs and size classes. An area's first bytes hold the records of
// its slabs, so that a block finds its slab from its own address. A slab is in one of three
// states:
//   free  --TakeSlab-->  partial (in its class's list)  --last block handed out-->  full
//   full  --a block freed-->  partial  --last live block freed-->  free (ReleaseSlab)
// An area with no slab in use is unmapped, unless it is one of the few kept for the next document.
#include "richtext/model/model_heap.h"

#include <bit>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

#include "platform/sys/large_memory.h"

#ifdef PAGEWELL_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace qz {
namespace {

constexpr std::size_t kAreaSize = pw::kLargePageBytes;
constexpr std::size_t kSlabSize = std::size_t{64} << 10;
constexpr std::size_t kSlabsPerArea = kAreaSize / kSlabSize;
// Sizes 16..128 in steps of 16, then eight sizes to each doubling up to kMaxPooled: a block
// wastes at most an eighth of itself.
constexpr int kSmallClasses = 8;
constexpr int kClassCount = kSmallClasses + 8 * 7;
#ifdef PAGEWELL_ADDRESS_SANITIZER
// Under the address sanitizer every block ends in poisoned bytes, so that running past an
// array is caught as it would be on the ordinary heap.
constexpr std::size_t kRedZone = 16;
#else
constexpr std::size_t kRedZone = 0;
#endif

void Poison(void* p, std::size_t n) {
#ifdef PAGEWELL_ADDRESS_SANITIZER
  ASAN_POISON_MEMORY_REGION(p, n);
#else
  (void)p;
  (void)n;
#endif
}

void Unpoison(void* p, std::size_t n) {
#ifdef PAGEWELL_ADDRESS_SANITIZER
  ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
  (void)p;
  (void)n;
#endif
}

int ClassOf(std::size_t bytes) {
  if (bytes <= 128) return bytes == 0 ? 0 : static_cast<int>((bytes + 15) / 16) - 1;
  const std::size_t b = bytes - 1;
  const int k = std::bit_width(b) - 1;  // 7 and up
  return kSmallClasses + (k - 7) * 8 + static_cast<int>((b >> (k - 3)) & 7);
}

std::size_t ClassSize(int cls) {
  if (cls < kSmallClasses) return static_cast<std::size_t>(cls + 1) * 16;
  const int k = 7 + (cls - kSmallClasses) / 8;
  return static_cast<std::size_t>(9 + (cls - kSmallClasses) % 8) << (k - 3);
}

struct FreeBlock {
  FreeBlock* Next;
};

struct Area;

struct Slab {
  Area* Owner = nullptr;
  char* Begin = nullptr;  // the first block
  char* End = nullptr;
  char* Bump = nullptr;   // blocks from here on were never handed out
  FreeBlock* Free = nullptr;
  std::size_t BlockSize = 0;
  std::uint32_t Live = 0;
  int Class = -1;  // -1: the slab is free
  Slab* Prev = nullptr;  // the class's list of partial slabs
  Slab* Next = nullptr;
  bool Listed = false;
};

struct Area {
  Slab Slabs[kSlabsPerArea];
  std::uint32_t SlabsInUse = 0;
  Area* Prev = nullptr;  // the list of areas with a free slab
  Area* Next = nullptr;
  bool Listed = false;
};

static_assert(sizeof(Area) < kSlabSize / 2, "an area's records fit into its first slab");

class Heap {
 public:
  void* Allocate(std::size_t bytes) {
    const int cls = ClassOf(bytes + kRedZone);
    std::lock_guard<std::mutex> lock(mutex_);
    Slab* slab = partial_[cls];
    if (slab == nullptr) slab = TakeSlab(cls);
    void* block;
    if (slab->Free != nullptr) {
      Unpoison(slab->Free, sizeof(FreeBlock));
      block = slab->Free;
      slab->Free = slab->Free->Next;
    } else {
      block = slab->Bump;
      slab->Bump += slab->BlockSize;
    }
    ++slab->Live;
    ++blocks_;
    bytes_ += slab->BlockSize;
    if (slab->Free == nullptr && slab->Bump + slab->BlockSize > slab->End) Unlist(slab);
    Unpoison(block, bytes);
    Poison(static_cast<char*>(block) + bytes, slab->BlockSize - bytes);
    return block;
  }

  void Free(void* block) {
    auto* area = reinterpret_cast<Area*>(reinterpret_cast<std::uintptr_t>(block) & ~(kAreaSize - 1));
    const auto offset = static_cast<std::size_t>(static_cast<char*>(block) - reinterpret_cast<char*>(area));
    std::lock_guard<std::mutex> lock(mutex_);
    Slab* slab = &area->Slabs[offset / kSlabSize];
    Unpoison(block, slab->BlockSize);
    auto* freed = static_cast<FreeBlock*>(block);
    freed->Next = slab->Free;
    slab->Free = freed;
    Poison(block, slab->BlockSize);
    --blocks_;
    bytes_ -= slab->BlockSize;
    if (--slab->Live == 0) {
      ReleaseSlab(slab);
    } else if (!slab->Listed) {
      List(slab);
    }
  }

  ModelHeapUsage Usage() {
    std::lock_guard<std::mutex> lock(mutex_);
    return {areas_, blocks_, bytes_};
  }

  void KeepAreas(std::size_t areas) {
    std::lock_guard<std::mutex> lock(mutex_);
    keptLimit_ = areas;
    while (keptCount_ > keptLimit_) {
      Area* area = kept_;
      kept_ = area->Next;
      area->Next = nullptr;
      --keptCount_;
      UnmapArea(area);
    }
  }

 private:
  Slab* TakeSlab(int cls) {
    Area* area = withFree_;
    if (area == nullptr && kept_ != nullptr) {
      area = kept_;
      kept_ = area->Next;
      area->Next = nullptr;
      --keptCount_;
    }
    if (area == nullptr) area = MapArea();
    Slab* slab = nullptr;
    for (Slab& s : area->Slabs)
      if (s.Class < 0) {
        slab = &s;
        break;
      }
    if (++area->SlabsInUse == kSlabsPerArea) UnlistArea(area);
    else if (!area->Listed) ListArea(area);
    slab->Class = cls;
    slab->BlockSize = ClassSize(cls);
    slab->Bump = slab->Begin;
    slab->Free = nullptr;
    slab->Live = 0;
    List(slab);
    return slab;
  }

  void ReleaseSlab(Slab* slab) {
    if (slab->Listed) Unlist(slab);
    Poison(slab->Begin, static_cast<std::size_t>(slab->End - slab->Begin));
    slab->Class = -1;
    slab->Free = nullptr;
    Area* area = slab->Owner;
    if (--area->SlabsInUse > 0) {
      if (!area->Listed) ListArea(area);
      return;
    }
    UnlistArea(area);
    if (keptCount_ < keptLimit_) {
      area->Next = kept_;
      kept_ = area;
      ++keptCount_;
      return;
    }
    UnmapArea(area);
  }

  void UnmapArea(Area* area) {
    --areas_;
    Unpoison(area, kAreaSize);
#ifdef PAGEWELL_ADDRESS_SANITIZER
    __lsan_unregister_root_region(area, kAreaSize);
#endif
    pw::FreeLargeMemory(area, kAreaSize);
  }

  // A 2 MB aligned area, offered to the system for a huge page; the heap works the same without.
  Area* MapArea() {
    char* aligned = static_cast<char*>(pw::AllocateLargeMemory(kAreaSize));
#ifdef PAGEWELL_ADDRESS_SANITIZER
    // Paragraphs living here own memory of the ordinary heap: the leak checker must see
    // their pointers.
    __lsan_register_root_region(aligned, kAreaSize);
#endif
    auto* area = new (aligned) Area();
    constexpr std::size_t kRecords = (sizeof(Area) + 63) / 64 * 64;
    for (std::size_t k = 0; k < kSlabsPerArea; ++k) {
      Slab& s = area->Slabs[k];
      s.Owner = area;
      s.Begin = aligned + (k == 0 ? kRecords : k * kSlabSize);
      s.End = aligned + (k + 1) * kSlabSize;
      Poison(s.Begin, static_cast<std::size_t>(s.End - s.Begin));
    }
    ++areas_;
    return area;
  }

  void List(Slab* slab) { Push(partial_[slab->Class], slab); }
  void Unlist(Slab* slab) { Remove(partial_[slab->Class], slab); }
  void ListArea(Area* area) { Push(withFree_, area); }
  void UnlistArea(Area* area) {
    if (area->Listed) Remove(withFree_, area);
  }

  // The lists of slabs and areas: doubly linked through the nodes themselves.
  template <class Node>
  static void Push(Node*& head, Node* node) {
    node->Prev = nullptr;
    node->Next = head;
    if (head != nullptr) head->Prev = node;
    head = node;
    node->Listed = true;
  }

  template <class Node>
  static void Remove(Node*& head, Node* node) {
    if (node->Prev != nullptr) node->Prev->Next = node->Next;
    else head = node->Next;
    if (node->Next != nullptr) node->Next->Prev = node->Prev;
    node->Prev = node->Next = nullptr;
    node->Listed = false;
  }

  std::mutex mutex_;
  Slab* partial_[kClassCount] = {};
  Area* withFree_ = nullptr;  // areas in use with at least one free slab
  // Empty areas kept for the next document, at most keptLimit_: a document read again and
  // again finds its memory in place instead of new pages the system must clear.
  Area* kept_ = nullptr;  // linked through Next
  std::size_t keptCount_ = 0;
  std::size_t keptLimit_ = kModelHeapKeptAreas;
  std::size_t areas_ = 0;
  std::size_t blocks_ = 0;
  std::size_t bytes_ = 0;
};

// Never destroyed: blocks may still be freed while static objects go away at exit.
Heap& TheHeap() {
  static Heap* heap = new Heap();
  return *heap;
}

}  // namespace

void* ModelHeapAllocate(std::size_t bytes) {
  if (bytes > kMaxPooled - kRedZone) return ::operator new(bytes);
  return TheHeap().Allocate(bytes);
}

void ModelHeapFree(void* block, std::size_t bytes) {
  if (block == nullptr) return;
  if (bytes > kMaxPooled - kRedZone) {
    ::operator delete(block);
    return;
  }
  TheHeap().Free(block);
}

ModelHeapUsage GetModelHeapUsage() { return TheHeap().Usage(); }

void SetModelHeapKeptAreas(std::size_t areas) { TheHeap().KeepAreas(areas); }

}  // namespace qz
