// Sparse bitmap as a radix tree. A value is split level by level into a child number and a
// remainder (child i holds the values span * (i - 1) + 1 .. span * i of its node), so
// remainders run 1..span; remainder 0 stands for "before all" in forward searches and "after
// all" in backward ones. Nodes released while FreeChildren is off stay in their slot, cleared,
// and are used again by the next Include that reaches them.
#include "dbengine/foundation/sparse_bitmap.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <vector>

#include "dbengine/foundation/bitmap.h"
#include "dbengine/foundation/common_routines.h"

namespace kvn {
namespace {

constexpr std::int32_t kLeafLevel = 3;
constexpr std::int32_t kNodeBits = 256;
static_assert(kNodeBits == static_cast<std::int32_t>(TKVNSparseBitmap::kLeafBits));
constexpr std::int32_t kSlotStep = 32;
// Emptied nodes a bitmap keeps for reuse: enough for the paths of a few members, so that a
// bitmap given one small set after another does not free and make the same nodes each time.
constexpr std::size_t kMaxSpares = 16;
// Values covered by a root of each level.
constexpr std::uint32_t kRootRange[] = {std::uint32_t{1} << 31, std::uint32_t{1} << 24,
                                        std::uint32_t{1} << 16, 256};

// Set operations work on 1..UpperBound; a bound below 1 leaves nothing.
std::uint32_t LimitOf(std::int32_t upper_bound) {
  return upper_bound > 0 ? static_cast<std::uint32_t>(upper_bound) : 0;
}

}  // namespace

class TKVNSparseBitmapNode;

namespace {

// A node of the thread's kept nodes, or nil (see kept_nodes below).
TKVNSparseBitmapNode* TakeKeptNode();
// Keeps an emptied node for the thread's next bitmaps, or frees it.
void LetGoOfNode(TKVNSparseBitmapNode* node);

}  // namespace

class TKVNSparseBitmapNode {
 public:
  using Object = TKVNSparseBitmapObject;
  using Spares = std::vector<TKVNSparseBitmapNode*>;

  // spares: where a tree that frees its emptied nodes keeps some of them for reuse (none for a
  // tree that keeps them in place).
  TKVNSparseBitmapNode(std::int32_t level, TKVNSparseBitmapNode* parent, bool free_children,
                       bool owns_objects, Spares* spares)
      : bits_(kNodeBits) {
    Reset(level, parent, free_children, owns_objects, spares);
  }

  ~TKVNSparseBitmapNode() {
    for (TKVNSparseBitmapNode* child : children_) delete child;
    if (owns_objects_)
      for (Object* object : objects_) delete object;
  }

  TKVNSparseBitmapNode(const TKVNSparseBitmapNode&) = delete;
  TKVNSparseBitmapNode& operator=(const TKVNSparseBitmapNode&) = delete;

  // A node for a tree, a kept one of the thread's taken where there is one.
  static TKVNSparseBitmapNode* Make(std::int32_t level, TKVNSparseBitmapNode* parent,
                                    bool free_children, bool owns_objects, Spares* spares) {
    TKVNSparseBitmapNode* node = TakeKeptNode();
    if (node == nullptr)
      return new TKVNSparseBitmapNode(level, parent, free_children, owns_objects, spares);
    node->Reset(level, parent, free_children, owns_objects, spares);
    return node;
  }

  bool IsLeaf() const { return level_ >= kLeafLevel; }

  // The node's level and child count for its place under parent (none: the root).
  void Place(std::int32_t level, const TKVNSparseBitmapNode* parent) {
    level_ = level;
    shift_ = SpanShiftOf(level);
    std::uint32_t range =
        parent != nullptr ? parent->Span() : kRootRange[std::min(level, kLeafLevel)];
    child_limit_ = IsLeaf() ? kNodeBits : static_cast<std::int32_t>(range / Span());
  }

  // A node taken out of the tree, emptied (its children with it): kept among the tree's spares
  // while there is room, else let go of. An emptied node holds no children, objects or members.
  static void Discard(TKVNSparseBitmapNode* node, Spares* spares) {
    for (TKVNSparseBitmapNode* child : node->children_)
      if (child != nullptr) Discard(child, spares);
    node->children_.clear();
    if (node->owns_objects_)
      for (Object* object : node->objects_) delete object;
    node->objects_.clear();
    node->bits_.ClearAll();
    if (spares != nullptr && spares->size() < kMaxSpares)
      spares->push_back(node);
    else
      LetGoOfNode(node);
  }
  // Values covered by one child: a power of two, 2 to the SpanShift.
  std::uint32_t Span() const { return std::uint32_t{1} << shift_; }
  std::int32_t SpanShift() const { return shift_; }
  static std::int32_t SpanShiftOf(std::int32_t level) {
    switch (level) {
      case 0:
        return 23;
      case 1:
        return 16;
      case 2:
        return 8;
      default:
        return 0;
    }
  }
  // Values covered by the node.
  std::uint32_t Range() const { return Span() * static_cast<std::uint32_t>(child_limit_); }

  // Child number and remainder of a value v >= 1.
  void Split(std::uint32_t v, std::int32_t& child, std::uint32_t& remainder) const {
    const std::int32_t shift = SpanShift();
    child = static_cast<std::int32_t>((v - 1) >> shift) + 1;
    remainder = ((v - 1) & ((std::uint32_t{1} << shift) - 1)) + 1;
  }

  TKVNSparseBitmapNode* Child(std::int32_t i) const {
    return static_cast<std::size_t>(i) <= children_.size() ? children_[i - 1] : nullptr;
  }

  // The child i, created (or a kept one reused) when missing; its bit is not touched.
  TKVNSparseBitmapNode* EnsureChild(std::int32_t i) {
    // Most walks reach children that are there: only the making is kept out of line.
    if (static_cast<std::size_t>(i) <= children_.size())
      if (TKVNSparseBitmapNode* child = children_[i - 1]) return child;
    return MakeChild(i);
  }

  // EnsureChild for a child that is missing, its slot made where there is none.
  [[gnu::noinline]] TKVNSparseBitmapNode* MakeChild(std::int32_t i) {
    if (static_cast<std::size_t>(i) > children_.size())
      children_.resize(static_cast<std::size_t>(RoundUpToMultiple(i, kSlotStep)), nullptr);
    TKVNSparseBitmapNode*& slot = children_[i - 1];
    if (spares_ != nullptr && !spares_->empty()) {
      slot = spares_->back();
      spares_->pop_back();
      slot->Place(level_ + 1, this);
    } else {
      slot = Make(level_ + 1, this, free_children_, owns_objects_, spares_);
    }
    return slot;
  }

  // Gives up child i: freed (taken out of the tree), or cleared and kept; its bit is cleared.
  void ReleaseChild(std::int32_t i) {
    if (TKVNSparseBitmapNode* child = Child(i)) {
      if (free_children_) {
        children_[i - 1] = nullptr;
        Discard(child, spares_);
      } else {
        child->Clear();
      }
    }
    bits_.Exclude(i);
  }

  Object* ObjectAt(std::int32_t v) const {
    return static_cast<std::size_t>(v) <= objects_.size() ? objects_[v - 1] : nullptr;
  }

  void SetObject(std::int32_t v, Object* object) {
    if (static_cast<std::size_t>(v) > objects_.size()) {
      if (object == nullptr) return;
      objects_.resize(static_cast<std::size_t>(RoundUpToMultiple(v, kSlotStep)), nullptr);
    }
    objects_[v - 1] = object;
  }

  // Detaches the object of v, freeing it when asked and owned.
  void DropObject(std::int32_t v, bool free_object) {
    Object* object = ObjectAt(v);
    if (object == nullptr) return;
    objects_[v - 1] = nullptr;
    if (free_object && owns_objects_) delete object;
  }

  // Objects must not outlive their member: a set operation that removed members lets go of
  // what was attached to them.
  void DropObjectsOfNonMembers() {
    for (std::size_t v = 1; v <= objects_.size(); ++v)
      if (objects_[v - 1] != nullptr && !bits_.IsSet(static_cast<std::int32_t>(v)))
        DropObject(static_cast<std::int32_t>(v), true);
  }

  void Clear() {
    if (IsLeaf()) {
      if (owns_objects_)
        for (Object* object : objects_) delete object;
      objects_.clear();
      bits_.ClearAll();
    } else {
      bits_.ClearAllVisiting([this](std::int32_t i) { ReleaseChild(i); });
    }
  }

  // Clear for a node whose members all lie in the leaf of v (>= 1): only the way to that leaf
  // is walked, the other children holding nothing.
  void ClearToward(std::uint32_t v) {
    TKVNSparseBitmapNode* node = this;
    while (!node->IsLeaf()) {
      std::int32_t i;
      std::uint32_t r;
      node->Split(v, i, r);
      if (i > node->child_limit_ || !node->bits_.IsSet(i)) return;
      if (free_children_) {
        node->ReleaseChild(i);
        return;
      }
      node->bits_.Exclude(i);
      node = node->Child(i);
      if (node == nullptr) return;
      v = r;
    }
    node->Clear();
  }

  // Removes v (>= 1); true when the node is empty afterwards.
  bool Exclude(std::uint32_t v, bool free_object) {
    if (IsLeaf()) {
      if (v > static_cast<std::uint32_t>(kNodeBits)) return bits_.IsEmpty();
      DropObject(static_cast<std::int32_t>(v), free_object);
      bits_.Exclude(static_cast<std::int32_t>(v));
      return bits_.IsEmpty();
    }
    std::int32_t i;
    std::uint32_t r;
    Split(v, i, r);
    if (i <= child_limit_ && bits_.IsSet(i)) {
      TKVNSparseBitmapNode* child = Child(i);
      if (child == nullptr || child->Exclude(r, free_object)) ReleaseChild(i);
    }
    return bits_.IsEmpty();
  }

  std::int32_t Count() const {
    if (IsLeaf()) return bits_.Count();
    std::int32_t count = 0;
    for (std::int32_t i = 0; bits_.FindNextSet(i);)
      if (const TKVNSparseBitmapNode* child = Child(i)) count += child->Count();
    return count;
  }

  std::int32_t NodeCount() const {
    std::int32_t count = 1;
    for (const TKVNSparseBitmapNode* child : children_)
      if (child != nullptr) count += child->NodeCount();
    return count;
  }

  // Smallest member above p (relative; 0 = before all). One walk down and, past a subtree
  // with no member left, up to the next child with members and down its first: a search
  // costs a step per level, as the members of a scan mostly lie in the leaf of the last one.
  // leaf, when given, gets the leaf the member was found in.
  bool FindNext(std::uint32_t& p, const TKVNSparseBitmapNode** leaf = nullptr) const {
    const TKVNSparseBitmapNode* above[kLeafLevel];  // the nodes the walk came down through
    std::int32_t taken[kLeafLevel];                  // the child it took in each
    std::uint32_t bases[kLeafLevel];                 // the values before each one's first
    std::int32_t depth = 0;
    const TKVNSparseBitmapNode* node = this;
    std::uint32_t base = 0;
    std::uint32_t r = p;  // where the search starts within node; 0 = before all
    // Down into the first child from i on that holds a member, searched from remainder r.
    auto enter = [&](std::int32_t i, std::uint32_t r_in_child, bool found) {
      for (; found; found = node->bits_.FindNextSet(i), r_in_child = 0) {
        const TKVNSparseBitmapNode* child = node->Child(i);
        if (child == nullptr) continue;
        above[depth] = node;
        taken[depth] = i;
        bases[depth] = base;
        ++depth;
        base += node->Span() * static_cast<std::uint32_t>(i - 1);
        node = child;
        r = r_in_child;
        return true;
      }
      return false;
    };
    for (;;) {
      if (node->IsLeaf()) {
        std::int32_t q = static_cast<std::int32_t>(std::min<std::uint32_t>(r, kNodeBits));
        if (node->bits_.FindNextSet(q)) {
          p = base + static_cast<std::uint32_t>(q);
          if (leaf != nullptr) *leaf = node;
          return true;
        }
      } else {
        std::int32_t i = 1;
        std::uint32_t rest = 0;
        if (r > 0) node->Split(r, i, rest);
        if (i <= node->child_limit_) {
          bool found = node->bits_.IsSet(i);
          if (!found) {
            rest = 0;
            found = node->bits_.FindNextSet(i);
          }
          if (enter(i, rest, found)) continue;
        }
      }
      // Nothing left in node: on in the nodes above, after the child the walk took.
      bool entered = false;
      while (!entered) {
        if (depth == 0) return false;
        --depth;
        node = above[depth];
        base = bases[depth];
        std::int32_t i = taken[depth];
        // FindNextSet moves i, so it runs before enter takes i: as two arguments of one
        // call the two could go in either order.
        const bool found = node->bits_.FindNextSet(i);
        entered = enter(i, 0, found);
      }
    }
  }

  // Greatest member below p (relative; 0 = after all).
  bool FindPrior(std::uint32_t& p) const {
    if (IsLeaf()) {
      std::int32_t q = p == 0
                           ? kNodeBits + 1
                           : static_cast<std::int32_t>(std::min<std::uint32_t>(p, kNodeBits + 1));
      if (!bits_.FindPriorSet(q)) return false;
      p = static_cast<std::uint32_t>(q);
      return true;
    }
    std::int32_t i = kNodeBits;
    std::uint32_t r = 0;
    if (p > 0) Split(p, i, r);
    if (i > kNodeBits) {
      i = kNodeBits;
      r = 0;
    }
    return SearchChildren<false>(i, r, p);
  }

  // Searches child i from remainder r, then the further children with members in the
  // direction (a further child from its start, or backwards from its end), for the next member.
  template <bool kForward>
  bool SearchChildren(std::int32_t i, std::uint32_t r, std::uint32_t& p) const {
    auto next_child = [this](std::int32_t& n) {
      return kForward ? bits_.FindNextSet(n) : bits_.FindPriorSet(n);
    };
    if (!bits_.IsSet(i)) {
      if (!next_child(i)) return false;
      r = 0;
    }
    for (;;) {
      std::uint32_t q = r;
      const TKVNSparseBitmapNode* child = Child(i);
      if (child != nullptr && (kForward ? child->FindNext(q) : child->FindPrior(q))) {
        p = Span() * static_cast<std::uint32_t>(i - 1) + q;
        return true;
      }
      if (!next_child(i)) return false;
      r = 0;
    }
  }

  // Smallest non-member above p (relative; 0 = before all) within the node's range.
  bool FindNextMissing(std::uint32_t& p) const {
    if (IsLeaf()) {
      std::int32_t q = static_cast<std::int32_t>(std::min<std::uint32_t>(p, kNodeBits));
      if (!bits_.FindNextClear(q)) return false;
      p = static_cast<std::uint32_t>(q);
      return true;
    }
    std::int32_t i = 1;
    std::uint32_t r = 0;
    if (p > 0) Split(p, i, r);
    std::uint32_t span = Span();
    for (; i <= child_limit_; ++i, r = 0) {
      std::uint32_t base = span * static_cast<std::uint32_t>(i - 1);
      if (bits_.IsSet(i)) {
        std::uint32_t q = r;
        if (const TKVNSparseBitmapNode* child = Child(i);
            child != nullptr && child->FindNextMissing(q)) {
          p = base + q;
          return true;
        }
      } else if (r < span) {
        p = base + r + 1;
        return true;
      }
    }
    return false;
  }

  // The leaf holding v as a member path (every bit on the way set), and v's place in it.
  const TKVNSparseBitmapNode* FindLeaf(std::uint32_t v, std::int32_t& place) const {
    const TKVNSparseBitmapNode* node = this;
    while (!node->IsLeaf()) {
      std::int32_t i;
      std::uint32_t r;
      node->Split(v, i, r);
      if (i > node->child_limit_ || !node->bits_.IsSet(i)) return nullptr;
      node = node->Child(i);
      if (node == nullptr) return nullptr;
      v = r;
    }
    if (v > static_cast<std::uint32_t>(kNodeBits)) return nullptr;
    place = static_cast<std::int32_t>(v);
    return node;
  }

  const TKVNBitmap& Bits() const { return bits_; }
  TKVNBitmap& Bits() { return bits_; }

  enum class SetOperation { kAnd, kOr, kInvert, kIncludeAll };

  // Applies a set operation over the values 1..limit of this node; other (nullptr for an
  // empty node) is the node of the other tree at the same place. True when members are left.
  bool Combine(SetOperation op, const TKVNSparseBitmapNode* other, std::uint32_t limit) {
    limit = std::min(limit, Range());
    if (limit == 0) {
      Clear();
      return false;
    }
    if (IsLeaf()) {
      bits_.SetSize(static_cast<std::int32_t>(limit));
      switch (op) {
        case SetOperation::kAnd:
          if (other != nullptr)
            bits_.AndWith(other->bits_);
          else
            bits_.ClearAll();
          break;
        case SetOperation::kOr:
          if (other != nullptr) bits_.OrWith(other->bits_);
          break;
        case SetOperation::kInvert:
          bits_.Invert();
          break;
        case SetOperation::kIncludeAll:
          bits_.SetAll();
          break;
      }
      bits_.SetSize(kNodeBits);
      DropObjectsOfNonMembers();
      return !bits_.IsEmpty();
    }
    std::int32_t last;
    std::uint32_t last_limit;
    Split(limit, last, last_limit);
    if (op == SetOperation::kAnd) {
      // Only our children with members can keep any; the walk goes by our set bits.
      for (std::int32_t i = 0; bits_.FindNextSet(i);) {
        if (i > last) {
          ReleaseChild(i);
          continue;
        }
        const TKVNSparseBitmapNode* other_child =
            other != nullptr && other->bits_.IsSet(i) ? other->Child(i) : nullptr;
        TKVNSparseBitmapNode* child = Child(i);
        if (other_child == nullptr || child == nullptr ||
            !child->Combine(op, other_child, i < last ? Span() : last_limit))
          ReleaseChild(i);
      }
      return !bits_.IsEmpty();
    }
    for (std::int32_t i = 1; i <= last; ++i) {
      std::uint32_t child_limit = i < last ? Span() : last_limit;
      const TKVNSparseBitmapNode* other_child =
          other != nullptr && other->bits_.IsSet(i) ? other->Child(i) : nullptr;
      bool mine = bits_.IsSet(i);
      bool keep;
      switch (op) {
        case SetOperation::kOr:
          if (!mine && other_child == nullptr) continue;
          keep = EnsureChild(i)->Combine(op, other_child, child_limit);
          break;
        default:  // every child of the range takes part
          keep = EnsureChild(i)->Combine(op, nullptr, child_limit);
          break;
      }
      if (keep)
        bits_.Include(i);
      else
        ReleaseChild(i);
    }
    // Children beyond the limit lose their members altogether, not only their bits, so that
    // none come back when the child is reached again.
    for (std::int32_t i = last; bits_.FindNextSet(i);) ReleaseChild(i);
    return !bits_.IsEmpty();
  }

  void Assign(const TKVNSparseBitmapNode& other) {
    if (IsLeaf()) {
      bits_.Assign(other.bits_);
      for (std::size_t v = 1; v <= objects_.size(); ++v) {
        std::int32_t n = static_cast<std::int32_t>(v);
        if (objects_[v - 1] != nullptr && objects_[v - 1] != other.ObjectAt(n)) DropObject(n, true);
      }
      for (std::size_t v = 1; v <= other.objects_.size(); ++v)
        if (other.objects_[v - 1] != nullptr)
          SetObject(static_cast<std::int32_t>(v), other.objects_[v - 1]);
      return;
    }
    // Only children with members matter: a child whose bit is clear holds none. Ours that the
    // other lacks are given up; the other's are copied into ours (made or reused). The walks
    // go by the set bits, so that a node with few members costs little to copy.
    for (std::int32_t i = 0; bits_.FindNextSet(i);)
      if (!other.bits_.IsSet(i)) ReleaseChild(i);
    bits_.Assign(other.bits_);
    for (std::int32_t i = 0; other.bits_.FindNextSet(i);) {
      if (const TKVNSparseBitmapNode* other_child = other.Child(i))
        EnsureChild(i)->Assign(*other_child);
      else if (Child(i) != nullptr)
        ReleaseChild(i);
    }
  }

 private:
  // An empty node's settings for its place in a tree, new or kept.
  void Reset(std::int32_t level, const TKVNSparseBitmapNode* parent, bool free_children,
             bool owns_objects, Spares* spares) {
    free_children_ = free_children;
    owns_objects_ = owns_objects;
    spares_ = free_children ? spares : nullptr;
    Place(level, parent);
  }

  std::int32_t level_ = 0;  // 0 at the root; a leaf from kLeafLevel on
  std::int32_t shift_ = 0;  // SpanShiftOf(level_)
  TKVNBitmap bits_;         // inner: child i holds members; leaf: member v
  bool free_children_ = false;
  bool owns_objects_ = false;
  // The tree's spare nodes; none when nodes are kept in place.
  Spares* spares_ = nullptr;
  std::int32_t child_limit_ = 0;  // children that the node's range holds (128 or 256)
  std::vector<TKVNSparseBitmapNode*> children_;  // child i at i - 1; grows in steps of 32
  std::vector<Object*> objects_;                 // leaf: object of member v at v - 1
};

TKVNSparseBitmap::TKVNSparseBitmap(bool free_children, bool owns_objects, std::int32_t root_level)
    : root_level_(static_cast<std::int8_t>(std::clamp(root_level, 0, kLeafLevel))),
      free_children_(free_children),
      owns_objects_(owns_objects) {}

namespace {

// Nodes of the bitmaps a thread let go of, emptied, kept for the next bitmaps it fills: the
// filters and cursors of a statement make the same few paths of nodes at each run and free
// them at its end. Enough for the paths of the bitmaps of a statement's filters and cursors.
// Under the address checker nothing is kept, so that a use after free is caught.
constexpr int kKeptNodeCount = 64;
thread_local TKVNSparseBitmapNode* kept_nodes[kKeptNodeCount] = {};
thread_local int kept_node_count = 0;
thread_local bool kept_nodes_closed = false;

#if defined(PAGEWELL_ADDRESS_SANITIZER)
constexpr bool kKeepNodes = false;
#else
constexpr bool kKeepNodes = true;
#endif

// Frees what is kept when the thread's objects are destroyed; nodes let go of after that are
// freed at once.
struct KeptNodesCloser {
  KeptNodesCloser() = default;
  KeptNodesCloser(const KeptNodesCloser&) = delete;
  KeptNodesCloser& operator=(const KeptNodesCloser&) = delete;
  ~KeptNodesCloser() {
    for (int i = 0; i < kept_node_count; ++i) delete kept_nodes[i];
    kept_node_count = 0;
    kept_nodes_closed = true;
  }
};

TKVNSparseBitmapNode* TakeKeptNode() {
  return kept_node_count > 0 ? kept_nodes[--kept_node_count] : nullptr;
}

void LetGoOfNode(TKVNSparseBitmapNode* node) {
  if (!kKeepNodes || kept_nodes_closed || kept_node_count >= kKeptNodeCount) {
    delete node;
    return;
  }
  thread_local KeptNodesCloser closer;
  (void)closer;
  kept_nodes[kept_node_count++] = node;
}

}  // namespace

TKVNSparseBitmap::~TKVNSparseBitmap() {
  if (root_ != nullptr) TKVNSparseBitmapNode::Discard(root_, nullptr);
  for (TKVNSparseBitmapNode* spare : spares_) LetGoOfNode(spare);
}

namespace {

// A bitmap's root, made once: out of line, so that the test for it inlines wherever a change
// needs the root.
[[gnu::noinline]] TKVNSparseBitmapNode* NewRoot(std::int32_t level, bool free_children,
                                                bool owns_objects,
                                                TKVNSparseBitmapNode::Spares* spares) {
  return TKVNSparseBitmapNode::Make(level, nullptr, free_children, owns_objects, spares);
}

}  // namespace

TKVNSparseBitmapNode& TKVNSparseBitmap::Root() {
  if (root_ == nullptr) root_ = NewRoot(root_level_, free_children_, owns_objects_, &spares_);
  return *root_;
}

const TKVNSparseBitmapNode& TKVNSparseBitmap::Tree() const {
  if (root_ != nullptr) return *root_;
  // An empty root of each level stands in for the roots not made yet; nothing changes them.
  static const TKVNSparseBitmapNode level0(0, nullptr, false, false, nullptr);
  static const TKVNSparseBitmapNode level1(1, nullptr, false, false, nullptr);
  static const TKVNSparseBitmapNode level2(2, nullptr, false, false, nullptr);
  static const TKVNSparseBitmapNode level3(3, nullptr, false, false, nullptr);
  static const TKVNSparseBitmapNode* const empty[] = {&level0, &level1, &level2, &level3};
  static_assert(std::size(empty) == kLeafLevel + 1);
  return *empty[root_level_];
}

bool TKVNSparseBitmap::IsSet(std::int32_t v) const {
  if (v <= 0 || root_ == nullptr) return false;
  std::int32_t place;
  const TKVNSparseBitmapNode* leaf = root_->FindLeaf(static_cast<std::uint32_t>(v), place);
  return leaf != nullptr && leaf->Bits().IsSet(place);
}

bool TKVNSparseBitmap::StepIsSetSearch(std::int32_t v) {
  if (v <= 0 || root_ == nullptr) return false;
  const auto value = static_cast<std::uint32_t>(v);
  if (last_leaf_ != nullptr && value - last_leaf_base_ - 1 < static_cast<std::uint32_t>(kNodeBits))
    return last_leaf_->Bits().IsSet(static_cast<std::int32_t>(value - last_leaf_base_));
  std::int32_t place;
  const TKVNSparseBitmapNode* leaf = root_->FindLeaf(value, place);
  if (leaf == nullptr) return false;
  // The leaf is part of this bitmap's own tree, found through set bits only.
  SetLastLeaf(const_cast<TKVNSparseBitmapNode*>(leaf), value - static_cast<std::uint32_t>(place));
  return leaf->Bits().IsSet(place);
}

bool TKVNSparseBitmap::GetObject(std::int32_t v, TKVNSparseBitmapObject*& object) const {
  object = nullptr;
  if (v <= 0) return false;
  std::int32_t place;
  const TKVNSparseBitmapNode* leaf = Tree().FindLeaf(static_cast<std::uint32_t>(v), place);
  if (leaf == nullptr || !leaf->Bits().IsSet(place)) return false;
  object = leaf->ObjectAt(place);
  return true;
}

void TKVNSparseBitmap::Include(std::int32_t v) {
  if (v <= 0 || static_cast<std::uint32_t>(v) > Root().Range()) return;
  const auto value = static_cast<std::uint32_t>(v);
  // Rows come in runs (an index key's rows, a scan in row order): a value in the leaf of the
  // last one needs no descent, the bits on the way to that leaf being set already.
  TKVNSparseBitmapNode& leaf = LeafHolding(value);
  leaf.Bits().Include(static_cast<std::int32_t>(value - last_leaf_base_));
}

void TKVNSparseBitmap::IncludeWord(std::int32_t first, std::uint32_t bits) {
  if (bits == 0 || first <= 0) return;
  const auto value = static_cast<std::uint32_t>(first);
  // A word reaching past the tree's range keeps only the members within it.
  if (value + 31 > Root().Range()) {
    for (std::int32_t i = 0; i < 32; ++i)
      if (((bits >> i) & 1) != 0) Include(first + i);
    return;
  }
  TKVNSparseBitmapNode& leaf = LeafHolding(value);
  leaf.Bits().IncludeWord(static_cast<std::int32_t>((value - last_leaf_base_ - 1) >> 5), bits);
}

TKVNSparseBitmapNode& TKVNSparseBitmap::LeafHolding(std::uint32_t value) {
  if (last_leaf_ != nullptr &&
      value - last_leaf_base_ - 1 < static_cast<std::uint32_t>(kNodeBits))
    return *last_leaf_;
  return LeafFor(value);
}

TKVNSparseBitmapNode& TKVNSparseBitmap::LeafFor(std::uint32_t value) {
  TKVNSparseBitmapNode* node = root_;
  std::uint32_t r = value;
  while (!node->IsLeaf()) {
    std::int32_t i;
    node->Split(r, i, r);
    node->Bits().Include(i);
    node = node->EnsureChild(i);
  }
  SetLastLeaf(node, value - r);
  return *node;
}

void TKVNSparseBitmap::SetLastLeaf(TKVNSparseBitmapNode* leaf, std::uint32_t base) {
  last_leaf_ = leaf;
  last_leaf_bits_ = &leaf->Bits();
  last_leaf_base_ = base;
  if (spread_ == Spread::kNone) {
    spread_ = Spread::kOneLeaf;
    one_leaf_base_ = base;
  } else if (spread_ == Spread::kOneLeaf && one_leaf_base_ != base) {
    spread_ = Spread::kAny;
  }
}

void TKVNSparseBitmap::IncludeWithObject(std::int32_t v, TKVNSparseBitmapObject* object,
                                         bool free_previous) {
  if (v <= 0 || static_cast<std::uint32_t>(v) > Root().Range()) return;
  Include(v);
  std::int32_t place;
  auto* leaf =
      const_cast<TKVNSparseBitmapNode*>(root_->FindLeaf(static_cast<std::uint32_t>(v), place));
  // Attaching the object that is already there must not free it.
  if (leaf->ObjectAt(place) != object) leaf->DropObject(place, free_previous);
  leaf->SetObject(place, object);
}

void TKVNSparseBitmap::Exclude(std::int32_t v, bool free_object) {
  if (v <= 0) return;
  ForgetLastLeaf();
  if (root_ != nullptr) root_->Exclude(static_cast<std::uint32_t>(v), free_object);
}

std::int32_t TKVNSparseBitmap::Count() const { return root_ != nullptr ? root_->Count() : 0; }

std::int32_t TKVNSparseBitmap::NodeCount() const { return Tree().NodeCount(); }

bool TKVNSparseBitmap::FindNext(std::int32_t& p) const {
  if (p >= upper_bound_ || root_ == nullptr) return false;
  std::uint32_t q = static_cast<std::uint32_t>(std::max(p, 0));
  // A walk steps from member to member, mostly within one leaf: the leaf of the value after p
  // is searched first, and the tree is walked only when that leaf has no member left.
  std::int32_t place;
  if (const TKVNSparseBitmapNode* leaf = root_->FindLeaf(q + 1, place)) {
    std::int32_t next = place - 1;
    if (leaf->Bits().FindNextSet(next)) {
      p = static_cast<std::int32_t>(q + static_cast<std::uint32_t>(next - place + 1));
      return true;
    }
  }
  if (!root_->FindNext(q)) return false;
  p = static_cast<std::int32_t>(q);
  return true;
}

bool TKVNSparseBitmap::StepNext(std::int32_t& p) {
  if (p >= upper_bound_ || root_ == nullptr) return false;
  const std::uint32_t q = static_cast<std::uint32_t>(std::max(p, 0));
  if (last_leaf_ != nullptr && q - last_leaf_base_ < static_cast<std::uint32_t>(kNodeBits)) {
    std::int32_t next = static_cast<std::int32_t>(q - last_leaf_base_);
    // A walk through a dense bitmap mostly finds the very next number a member: one bit test
    // answers that without a search of the leaf.
    if (last_leaf_->Bits().IsSet(next + 1)) {
      p = static_cast<std::int32_t>(q + 1);
      return true;
    }
    if (last_leaf_->Bits().FindNextSet(next)) {
      p = static_cast<std::int32_t>(last_leaf_base_ + static_cast<std::uint32_t>(next));
      return true;
    }
  }
  std::uint32_t found = q;
  const TKVNSparseBitmapNode* leaf = nullptr;
  if (!root_->FindNext(found, &leaf)) return false;
  // The leaf is part of this bitmap's own tree, with every bit on its way set.
  SetLastLeaf(const_cast<TKVNSparseBitmapNode*>(leaf),
              (found - 1) & ~static_cast<std::uint32_t>(kNodeBits - 1));
  p = static_cast<std::int32_t>(found);
  return true;
}

bool TKVNSparseBitmap::FindNextWithObject(std::int32_t& p, TKVNSparseBitmapObject*& object) const {
  object = nullptr;
  if (!FindNext(p)) return false;
  GetObject(p, object);
  return true;
}

bool TKVNSparseBitmap::FindPrior(std::int32_t& p) const {
  if (p <= 0) return false;
  std::uint32_t q = static_cast<std::uint32_t>(p);
  if (root_ == nullptr || !root_->FindPrior(q)) return false;
  p = static_cast<std::int32_t>(q);
  return true;
}

bool TKVNSparseBitmap::FindNextMissing(std::int32_t& p) const {
  if (p >= upper_bound_) return false;
  std::uint32_t q = static_cast<std::uint32_t>(std::max(p, 0));
  if (!Tree().FindNextMissing(q) ||
      q > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
    return false;
  p = static_cast<std::int32_t>(q);
  return true;
}

std::int32_t TKVNSparseBitmap::CountRun(std::int32_t p, std::int32_t max) const {
  if (p >= upper_bound_ || p < 0) return 1;
  std::int32_t count = 0;
  std::int64_t v = std::int64_t{p} + 1;  // the next value to take
  while (count < max && v <= std::numeric_limits<std::int32_t>::max()) {
    std::int32_t place;
    const TKVNSparseBitmapNode* leaf = Tree().FindLeaf(static_cast<std::uint32_t>(v), place);
    if (leaf == nullptr) break;
    std::int32_t position = place - 1;
    std::int32_t before = count;
    if (!leaf->Bits().ExtendRun(position, count, max)) break;
    v += count - before;
    if (position < kNodeBits) break;  // the run ended inside this leaf
  }
  return count > 0 ? count : 1;
}

std::int32_t TKVNSparseBitmap::CountRunBackward(std::int32_t p, std::int32_t max) const {
  if (p <= 0) return 1;
  std::int32_t count = 0;
  std::int64_t v = std::int64_t{p} - 1;
  while (count < max && v >= 1) {
    std::int32_t place;
    const TKVNSparseBitmapNode* leaf = Tree().FindLeaf(static_cast<std::uint32_t>(v), place);
    if (leaf == nullptr) break;
    std::int32_t position = place + 1;
    std::int32_t before = count;
    if (!leaf->Bits().ExtendRunBackward(position, count, max)) break;
    v -= count - before;
    if (position > 1) break;
  }
  return count > 0 ? count : 1;
}

void TKVNSparseBitmap::AndWith(const TKVNSparseBitmap& other) {
  ForgetLastLeaf();
  // An empty bitmap stays empty; an absent root of the other reads as an empty node.
  if (root_ != nullptr)
    root_->Combine(TKVNSparseBitmapNode::SetOperation::kAnd, other.root_, LimitOf(upper_bound_));
}

void TKVNSparseBitmap::OrWith(const TKVNSparseBitmap& other) {
  ForgetLastLeaf();
  spread_ = Spread::kAny;
  Root().Combine(TKVNSparseBitmapNode::SetOperation::kOr, other.root_, LimitOf(upper_bound_));
}

void TKVNSparseBitmap::Invert() {
  ForgetLastLeaf();
  spread_ = Spread::kAny;
  Root().Combine(TKVNSparseBitmapNode::SetOperation::kInvert, nullptr, LimitOf(upper_bound_));
}

void TKVNSparseBitmap::IncludeAll() {
  ForgetLastLeaf();
  spread_ = Spread::kAny;
  Root().Combine(TKVNSparseBitmapNode::SetOperation::kIncludeAll, nullptr, LimitOf(upper_bound_));
}

void TKVNSparseBitmap::Clear() {
  ForgetLastLeaf();
  if (root_ != nullptr) {
    if (spread_ == Spread::kOneLeaf)
      root_->ClearToward(one_leaf_base_ + 1);
    else if (spread_ == Spread::kAny)
      root_->Clear();
  }
  spread_ = Spread::kNone;
}

void TKVNSparseBitmap::AssignValues(const std::vector<std::int32_t>& values) {
  // The last leaf is the one the members spread over, with every bit on its way set: values
  // within it keep that way as it is.
  if (spread_ == Spread::kOneLeaf && last_leaf_ != nullptr && last_leaf_base_ == one_leaf_base_ &&
      !values.empty() &&
      std::all_of(values.begin(), values.end(), [this](std::int32_t v) {
        return static_cast<std::uint32_t>(v) - last_leaf_base_ - 1 <
               static_cast<std::uint32_t>(kNodeBits);
      })) {
    last_leaf_->Clear();
    for (const std::int32_t v : values)
      last_leaf_->Bits().Include(static_cast<std::int32_t>(static_cast<std::uint32_t>(v) -
                                                           last_leaf_base_));
    return;
  }
  Clear();
  for (const std::int32_t v : values) Include(v);
}

void TKVNSparseBitmap::Assign(const TKVNSparseBitmap& other) {
  if (&other == this) return;
  ForgetLastLeaf();
  spread_ = Spread::kAny;
  upper_bound_ = other.upper_bound_;
  if (other.root_ != nullptr)
    Root().Assign(*other.root_);
  else if (root_ != nullptr)
    root_->Clear();
}

}  // namespace kvn
