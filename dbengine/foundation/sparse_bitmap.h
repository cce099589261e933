// TKVNSparseBitmap: a set of positive 32-bit numbers (row numbers) in a radix tree of four
// levels with 256 entries per node; a leaf holds 256 values and may attach an object to each
// member. Invariants: an inner node's bit i is set exactly when child i holds members; a member
// with an object attached is a member of its leaf; the set operations keep members inside
// 1..UpperBound.
#ifndef DBENGINE_FOUNDATION_SPARSE_BITMAP_H
#define DBENGINE_FOUNDATION_SPARSE_BITMAP_H

#include <bit>
#include <cstdint>
#include <vector>

#include "dbengine/foundation/bitmap.h"

namespace kvn {

// An object attached to a member (a row lock, say); a bitmap that owns objects frees them.
class TKVNSparseBitmapObject {
 public:
  virtual ~TKVNSparseBitmapObject() = default;
};

class TKVNSparseBitmapNode;

class TKVNSparseBitmap {
 public:
  // The numbers a leaf holds.
  static constexpr std::uint32_t kLeafBits = 256;

  // free_children: an emptied node is freed (true) or kept, cleared, for reuse (false).
  // owns_objects: objects attached to members are freed by the bitmap.
  explicit TKVNSparseBitmap(bool free_children = true, bool owns_objects = false,
                            std::int32_t root_level = 0);
  ~TKVNSparseBitmap();
  TKVNSparseBitmap(const TKVNSparseBitmap&) = delete;
  TKVNSparseBitmap& operator=(const TKVNSparseBitmap&) = delete;

  // The highest number the searches and set operations consider (a table's highest row).
  std::int32_t UpperBound() const { return upper_bound_; }
  void SetUpperBound(std::int32_t value) { upper_bound_ = value; }

  bool IsSet(std::int32_t v) const;
  // As IsSet, for tests that go from number to nearby number (a walk in an order close to the
  // numbers'): the leaf of the last value is tested first, and a leaf the tree was searched for
  // becomes the last one.
  // Inline for a number of the last leaf, which one bit test answers.
  bool StepIsSet(std::int32_t v) {
    const std::uint32_t place = static_cast<std::uint32_t>(v) - last_leaf_base_;
    if (last_leaf_bits_ != nullptr && v > 0 && place - 1 < kLeafBits)
      return last_leaf_bits_->IsSet(static_cast<std::int32_t>(place));
    return StepIsSetSearch(v);
  }
  // As IsSet, also giving the attached object (none when nothing is attached).
  bool GetObject(std::int32_t v, TKVNSparseBitmapObject*& object) const;
  // Numbers below 1 are never members; including them does nothing.
  void Include(std::int32_t v);
  // Includes first + i for every bit i set in bits (bit 0 stands for first); first - 1 must be
  // a multiple of 32, so that the word falls in one leaf.
  void IncludeWord(std::int32_t first, std::uint32_t bits);
  // Adds v and attaches the object; an object attached before is freed when free_previous is
  // set and the bitmap owns objects.
  void IncludeWithObject(std::int32_t v, TKVNSparseBitmapObject* object, bool free_previous);
  // Removes v; its object is freed when asked and owned, else only detached.
  void Exclude(std::int32_t v, bool free_object);
  std::int32_t Count() const;

  // Smallest member above p; false when p >= UpperBound or there is none.
  bool FindNext(std::int32_t& p) const;
  // As FindNext, for a walk that steps from member to member: the leaf of the last member
  // stepped to (or included) is searched first, the tree only when that leaf has no more.
  bool StepNext(std::int32_t& p);
  // StepNext with its quick answers inline: the very next number, a member of the last leaf,
  // found by one bit test, else the next member within the same word of that leaf's bits, as
  // the leaf's search would find it there. For a walk that mostly takes such steps (a scan
  // through rows most of which are members, with short gaps); any other step costs the tests
  // more than StepNext does.
  bool StepNextDense(std::int32_t& p) {
    if (last_leaf_bits_ != nullptr && p >= 0 && p < upper_bound_) {
      const std::uint32_t next = static_cast<std::uint32_t>(p) + 1 - last_leaf_base_;
      if (next - 1 < kLeafBits) {
        // Bit next of the leaf and the ones after it in its word, next's own bit lowest.
        const std::uint32_t word =
            last_leaf_bits_->WordAt(static_cast<std::int32_t>((next - 1) >> 5));
        const std::uint32_t rest = word >> ((next - 1) & 31);
        if (rest != 0) {
          p += 1 + std::countr_zero(rest);
          return true;
        }
      }
    }
    return StepNext(p);
  }
  bool FindNextWithObject(std::int32_t& p, TKVNSparseBitmapObject*& object) const;
  // Greatest member below p; false when p <= 0 or there is none.
  bool FindPrior(std::int32_t& p) const;
  // Smallest non-member above p; false when p >= UpperBound.
  bool FindNextMissing(std::int32_t& p) const;
  // Number of consecutive members p + 1, p + 2, ..., at most max; 1 when there are none.
  std::int32_t CountRun(std::int32_t p, std::int32_t max) const;
  // Number of consecutive members p - 1, p - 2, ..., at most max; 1 when there are none.
  std::int32_t CountRunBackward(std::int32_t p, std::int32_t max) const;

  // Set operations over 1..UpperBound of this bitmap; members above it are dropped.
  void AndWith(const TKVNSparseBitmap& other);
  void OrWith(const TKVNSparseBitmap& other);
  void Invert();
  void IncludeAll();
  // Removes every member (objects freed when owned).
  void Clear();
  // Clear, then Include of each value. Members that all lie in one leaf, given values of that
  // same leaf (a lookup's few rows after the last lookup's), cost a rewrite of that leaf alone.
  void AssignValues(const std::vector<std::int32_t>& values);
  // Copies UpperBound, the members and the object references (the objects are shared).
  void Assign(const TKVNSparseBitmap& other);

  // Nodes the tree holds, kept empty ones included.
  std::int32_t NodeCount() const;

 private:
  // The root, made by the first change that needs it: many bitmaps of a statement's filters
  // are never filled, and an absent root reads as an empty one.
  TKVNSparseBitmapNode& Root();
  const TKVNSparseBitmapNode& Tree() const;
  // The leaf that holds value (>= 1, within the root's range), reached from the root and
  // made where missing, with the bits on the way to it set; it becomes the last leaf.
  TKVNSparseBitmapNode& LeafFor(std::uint32_t value);
  // The same, the last leaf itself when it holds value: a run of values needs no descent.
  TKVNSparseBitmapNode& LeafHolding(std::uint32_t value);
  // Makes leaf, the one after base, the last leaf; what the members spread over takes it in,
  // as a leaf that becomes the last one may be filled through the shortcut of LeafHolding.
  void SetLastLeaf(TKVNSparseBitmapNode* leaf, std::uint32_t base);
  void ForgetLastLeaf() {
    last_leaf_ = nullptr;
    last_leaf_bits_ = nullptr;
  }
  // StepIsSet's general way: the last leaf first, then the tree.
  bool StepIsSetSearch(std::int32_t v);

  TKVNSparseBitmapNode* root_ = nullptr;
  std::int8_t root_level_;
  bool free_children_;
  bool owns_objects_;
  std::int32_t upper_bound_ = 0;
  // The leaf of the last value included, stepped to or tested by StepIsSet, with every bit on
  // its way set, and the value before its first; forgotten by every change but Include.
  TKVNSparseBitmapNode* last_leaf_ = nullptr;
  std::uint32_t last_leaf_base_ = 0;
  // The last leaf's bits (nil with no last leaf), for the inline tests of StepNextDense and
  // StepIsSet.
  const TKVNBitmap* last_leaf_bits_ = nullptr;
  // Nodes taken out of the tree, empty, kept for the next ones it needs (a few at most).
  std::vector<TKVNSparseBitmapNode*> spares_;
  // What the members added since the tree was last emptied spread over: none, the one leaf
  // after one_leaf_base_, or any number of leaves (also after a set operation or a copy). A
  // bitmap refilled with a lookup's few rows is cleared along the way to that leaf alone.
  enum class Spread : std::int8_t { kNone, kOneLeaf, kAny };
  Spread spread_ = Spread::kNone;
  std::uint32_t one_leaf_base_ = 0;
};

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_SPARSE_BITMAP_H
