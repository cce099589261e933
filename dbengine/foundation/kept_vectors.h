// The memory of small vectors a thread let go of, kept for the next vector of the same kind
// that needs some. Every statement makes and frees lists by the dozen (the item lists of its
// tree's nodes, the value lists of its keys and rows), each taking its memory from the
// allocator and giving it back again.
//
// Each kind of vector has its own store. A vector kept has no elements, only capacity; a
// vector taking kept memory must have none of its own. Under the address checker nothing is
// kept, so that a use after free is caught.
#ifndef DBENGINE_FOUNDATION_KEPT_VECTORS_H
#define DBENGINE_FOUNDATION_KEPT_VECTORS_H

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace kvn {

// At most Count vectors are kept per thread, each with room for at most MostCapacity
// elements.
template <typename T, int Count, std::size_t MostCapacity>
class TKVNKeptVectors {
 public:
  using Vector = std::vector<T>;

  // A small vector's memory is kept while there is room, the vector left without it; any
  // other vector is left as it is.
  static void Keep(Vector& vector) {
    if (!kKeep || closed_ || count_ >= Count || vector.capacity() == 0 ||
        vector.capacity() > MostCapacity)
      return;
    thread_local Closer closer;
    (void)closer;
    vector.clear();
    new (slots_[count_].bytes) Vector(std::move(vector));
    ++count_;
  }

  // A vector without memory takes the memory kept last, when there is any.
  static void Take(Vector& vector) {
    if (count_ == 0 || vector.capacity() != 0) return;
    Vector& kept = Kept(--count_);
    vector.swap(kept);
    kept.~Vector();
  }

 private:
  struct alignas(Vector) Slot {
    unsigned char bytes[sizeof(Vector)];
  };

  // Frees what is kept when the thread's objects are destroyed; vectors let go of after that
  // free their own memory.
  struct Closer {
    Closer() = default;
    Closer(const Closer&) = delete;
    Closer& operator=(const Closer&) = delete;
    ~Closer() {
      for (int i = 0; i < count_; ++i) Kept(i).~Vector();
      count_ = 0;
      closed_ = true;
    }
  };

  static Vector& Kept(int i) {
    return *std::launder(reinterpret_cast<Vector*>(slots_[i].bytes));
  }

#if defined(PAGEWELL_ADDRESS_SANITIZER)
  static constexpr bool kKeep = false;
#else
  static constexpr bool kKeep = true;
#endif

  // Plain thread storage, valid until the thread ends; the first count_ slots hold vectors.
  static inline thread_local Slot slots_[Count] = {};
  static inline thread_local int count_ = 0;
  static inline thread_local bool closed_ = false;
};

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_KEPT_VECTORS_H
