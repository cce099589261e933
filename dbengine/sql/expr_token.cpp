// Expression nodes: construction, linking, type attributes, copying with rebinding, comparison
// and freeing of trees, the nearest-ancestor lookups, and the tree-owning base TKVNExpr.
// Every operation that stores a child sets its Parent, so a walk up from any node of a tree
// stays inside that tree (except from a copied root, which keeps the original's Parent).
#include "dbengine/sql/expr_token.h"

#include <new>
#include <stdexcept>
#include <utility>

#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/contained_value.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/kept_vectors.h"
#include "dbengine/sql/expr_codes.h"

namespace kvn {
namespace {

// Node memory kept per thread for the next nodes (nodes of about 400 bytes: 400 KB at most).
// Under the address checker every node comes from the allocator, so that a use after free is
// caught.
constexpr int kKeptNodeCount = 1024;
thread_local void* kept_nodes[kKeptNodeCount];
thread_local int kept_node_count = 0;
thread_local bool kept_nodes_closed = false;

// Frees the kept memory when the thread's objects are destroyed; nodes freed after that go
// straight back to the allocator.
struct KeptNodesCloser {
  KeptNodesCloser() = default;
  KeptNodesCloser(const KeptNodesCloser&) = delete;
  KeptNodesCloser& operator=(const KeptNodesCloser&) = delete;
  ~KeptNodesCloser() {
    for (int i = 0; i < kept_node_count; ++i) ::operator delete(kept_nodes[i]);
    kept_node_count = 0;
    kept_nodes_closed = true;
  }
};

#if defined(PAGEWELL_ADDRESS_SANITIZER)
constexpr bool kKeepNodes = false;
#else
constexpr bool kKeepNodes = true;
#endif

// The item lists of freed nodes are kept the same way (small ones only), so that a node
// taking its first item reuses one instead of allocating its own.
using KeptItemLists = TKVNKeptVectors<TKVNExprToken*, 1024, 64>;

constexpr std::int32_t kItemCapacityStep = 8;
// What one item slot counts for in MemorySize.
constexpr std::int64_t kItemSlotSize = 4;

bool IsFlagSet(std::int32_t collation, std::int32_t flag) { return (collation & flag) != 0; }

void ChangeFlag(std::int32_t& collation, std::int32_t flag, bool set) {
  if (set)
    collation |= flag;
  else
    collation &= ~flag;
}

TKVNExprToken* NearestAncestor(const TKVNExprToken* node, bool (*matches)(const TKVNExprToken&)) {
  if (node == nullptr) return nullptr;
  for (TKVNExprToken* up = node->Parent(); up != nullptr; up = up->Parent())
    if (matches(*up)) return up;
  return nullptr;
}

// Points every Bound and Target below scope that still refers to the copied node at its copy.
void ReplaceReferences(TKVNExprToken* scope, const TKVNExprToken* old_node,
                       TKVNExprToken* new_node) {
  if (scope == nullptr) return;
  if (scope->Bound == old_node) scope->Bound = new_node;
  if (scope->Target == old_node) scope->Target = new_node;
  ReplaceReferences(scope->Left(), old_node, new_node);
  ReplaceReferences(scope->Right(), old_node, new_node);
  for (std::int32_t i = 0; i < scope->ItemCount(); ++i)
    ReplaceReferences(scope->Item(i), old_node, new_node);
}

void RebindBelow(TKVNExprToken* node, TKVNExprToken* root) {
  if (node == nullptr) return;
  if ((node->Kind == kKindSelectColumn || node->Kind == kKindFromEntry) &&
      node->Source != nullptr) {
    // The walk up stops at the root of the copy: above it lies the tree copied from, which
    // must not change. Without a query inside the copy the whole copy is the scope.
    TKVNExprToken* scope = root;
    for (TKVNExprToken* up = node == root ? nullptr : node->Parent(); up != nullptr;
         up = up == root ? nullptr : up->Parent()) {
      if (up->Kind == kKindQuery) {
        scope = up;
        break;
      }
    }
    ReplaceReferences(scope, node->Source, node);
  }
  RebindBelow(node->Left(), root);
  RebindBelow(node->Right(), root);
  for (std::int32_t i = 0; i < node->ItemCount(); ++i) RebindBelow(node->Item(i), root);
}

bool NodesEqual(const TKVNExprToken& a, const TKVNExprToken& b) {
  if (!TreesEqual(a.Left(), b.Left()) || !TreesEqual(a.Right(), b.Right())) return false;
  if (a.ItemCount() != b.ItemCount()) return false;
  for (std::int32_t i = 0; i < a.ItemCount(); ++i)
    if (!TreesEqual(a.Item(i), b.Item(i))) return false;
  return a.SameFields(b, true);
}

bool EqualNames(const std::string& a, const std::string& b) { return EqualsIgnoreCase(a, b); }

}  // namespace

void* TKVNExprToken::operator new(std::size_t size) {
  if (kKeepNodes && size == sizeof(TKVNExprToken) && kept_node_count > 0)
    return kept_nodes[--kept_node_count];
  return ::operator new(size);
}

void TKVNExprToken::operator delete(void* memory, std::size_t size) noexcept {
  if (memory == nullptr) return;
  if (!kKeepNodes || size != sizeof(TKVNExprToken) || kept_nodes_closed ||
      kept_node_count >= kKeptNodeCount) {
    ::operator delete(memory);
    return;
  }
  thread_local KeptNodesCloser closer;
  (void)closer;
  kept_nodes[kept_node_count++] = memory;
}

TKVNExprToken::TKVNExprToken() = default;

TKVNExprToken::~TKVNExprToken() { KeptItemLists::Keep(items_); }

std::int64_t TKVNExprToken::MemorySize() const {
  std::int64_t size = static_cast<std::int64_t>(sizeof(TKVNExprToken));
  for (const std::string* text :
       {&Text, &IndexName, &UnindexedColumns, &DatabaseName, &SchemaName, &Name, &CorrelationName})
    size += static_cast<std::int64_t>(text->size());
  if (left_ != nullptr) size += left_->MemorySize();
  if (right_ != nullptr) size += right_->MemorySize();
  for (const TKVNExprToken* item : items_)
    if (item != nullptr) size += item->MemorySize();
  size += kItemSlotSize * item_capacity_;
  if (auto* contained = dynamic_cast<TKVNContainedValue*>(Value.get()))
    size += contained->MemorySize();
  return size;
}

void TKVNExprToken::Assign(const TKVNExprToken& from) {
  if (&from == this) return;
  Text = from.Text;
  Kind = from.Kind;
  Code = from.Code;
  Option = from.Option;
  DataType = from.DataType;
  SubType = from.SubType;
  Length = from.Length;
  Scale = from.Scale;
  Collation = from.Collation;
  PartialLength = from.PartialLength;
  OptimizeLevel = from.OptimizeLevel;
  RowEstimate = from.RowEstimate;
  CostEstimate = from.CostEstimate;
  IndexName = from.IndexName;
  UnindexedColumns = from.UnindexedColumns;
  IndexNumber = from.IndexNumber;
  Depth = from.Depth;
  Parenthesized = from.Parenthesized;
  Line = from.Line;
  Column = from.Column;
  Position = from.Position;
  FurtherByte1 = from.FurtherByte1;
  DatabaseName = from.DatabaseName;
  FurtherByte2 = from.FurtherByte2;
  SchemaName = from.SchemaName;
  Name = from.Name;
  CorrelationName = from.CorrelationName;
  Ordinal = from.Ordinal;
  FurtherByte3 = from.FurtherByte3;
  parent_ = from.parent_;
  left_ = from.left_;
  right_ = from.right_;
  Bound = from.Bound;
  Target = from.Target;
  GrowItems(from.ItemCount());
  items_ = from.items_;
  CatalogObject = from.CatalogObject;
  Source = &from;
}

bool TKVNExprToken::SameFields(const TKVNExprToken& other, bool with_text) const {
  if (Kind != other.Kind || Code != other.Code || Option != other.Option ||
      DataType != other.DataType || SubType != other.SubType || Length != other.Length ||
      Scale != other.Scale || Collation != other.Collation || PartialLength != other.PartialLength)
    return false;
  if (!EqualNames(DatabaseName, other.DatabaseName) || !EqualNames(SchemaName, other.SchemaName) ||
      !EqualNames(CorrelationName, other.CorrelationName) || !EqualNames(Name, other.Name))
    return false;
  return !(with_text && Kind == kKindConstant && Text != other.Text);
}

void TKVNExprToken::SetLeft(TKVNExprToken* node) {
  left_ = node;
  if (node != nullptr) node->parent_ = this;
}

void TKVNExprToken::SetRight(TKVNExprToken* node) {
  right_ = node;
  if (node != nullptr) node->parent_ = this;
}

void TKVNExprToken::GrowItems(std::int32_t count) {
  if (count <= item_capacity_) return;
  KeptItemLists::Take(items_);
  item_capacity_ = (count + kItemCapacityStep - 1) / kItemCapacityStep * kItemCapacityStep;
  items_.reserve(static_cast<std::size_t>(item_capacity_));
}

void TKVNExprToken::AddItem(TKVNExprToken* node) { InsertItem(ItemCount(), node); }

void TKVNExprToken::SetItem(std::int32_t index, TKVNExprToken* node) {
  if (index < 0 || index >= ItemCount()) throw std::out_of_range("expression item index");
  items_[static_cast<std::size_t>(index)] = node;
  if (node != nullptr) node->parent_ = this;
}

void TKVNExprToken::InsertItem(std::int32_t index, TKVNExprToken* node) {
  if (index < 0 || index > ItemCount()) throw std::out_of_range("expression item index");
  GrowItems(ItemCount() + 1);
  items_.insert(items_.begin() + index, node);
  if (node != nullptr) node->parent_ = this;
}

void TKVNExprToken::DeleteItem(std::int32_t index) {
  if (index < 0 || index >= ItemCount()) throw std::out_of_range("expression item index");
  items_.erase(items_.begin() + index);
}

void TKVNExprToken::SetItemCount(std::int32_t count) {
  if (count < 0) count = 0;
  GrowItems(count);
  items_.resize(static_cast<std::size_t>(count), nullptr);
}

std::int32_t TKVNExprToken::IndexOfItem(const TKVNExprToken* node) const {
  for (std::int32_t i = 0; i < ItemCount(); ++i)
    if (items_[static_cast<std::size_t>(i)] == node) return i;
  return -1;
}

void TKVNExprToken::SetDataType(std::int32_t data_type) {
  if (data_type == DataType) return;
  std::int32_t data_size = 0;  // a node keeps no data size
  NormalizeTypeAttributes(data_type, DataType, SubType, Collation, Scale, data_size, Length);
}

void TKVNExprToken::SetSubType(std::int32_t sub_type) {
  if (sub_type == SubType) return;
  std::int32_t data_size = 0;
  ApplySubType(DataType, sub_type, SubType, Collation, data_size, Length);
}

void TKVNExprToken::SetLength(std::int32_t length) {
  if (length < 0) length = 0;
  if (length == Length) return;
  std::int32_t data_size = 0;
  TypeDataSize(DataType, SubType, length, false, data_size, Length);
}

void TKVNExprToken::SetScale(std::int32_t scale) {
  if (scale == Scale) return;
  ApplyScale(DataType, SubType, scale, Scale);
}

bool TKVNExprToken::CaseInsensitive() const {
  return IsFlagSet(Collation, kCollationCaseInsensitive);
}
bool TKVNExprToken::AccentInsensitive() const {
  return IsFlagSet(Collation, kCollationAccentInsensitive);
}
bool TKVNExprToken::KanaInsensitive() const {
  return IsFlagSet(Collation, kCollationKanaInsensitive);
}
bool TKVNExprToken::WidthInsensitive() const {
  return IsFlagSet(Collation, kCollationWidthInsensitive);
}
void TKVNExprToken::SetCaseInsensitive(bool flag) {
  ChangeFlag(Collation, kCollationCaseInsensitive, flag);
}
void TKVNExprToken::SetAccentInsensitive(bool flag) {
  ChangeFlag(Collation, kCollationAccentInsensitive, flag);
}
void TKVNExprToken::SetKanaInsensitive(bool flag) {
  ChangeFlag(Collation, kCollationKanaInsensitive, flag);
}
void TKVNExprToken::SetWidthInsensitive(bool flag) {
  ChangeFlag(Collation, kCollationWidthInsensitive, flag);
}

bool TKVNExprToken::IsNullConstant() const {
  return Kind == kKindConstant && DataType == 0 && EqualsIgnoreCase(Text, "NULL");
}

void CopyTypeAttributes(TKVNExprToken& to, const TKVNExprToken& from) {
  to.DataType = from.DataType;
  to.SubType = from.SubType;
  to.Scale = from.Scale;
  to.Collation = from.Collation;
  to.Length = from.Length;
  if (to.Kind == kKindGeneratedParameter &&
      (to.DataType == kTypeCharacter || to.DataType == kTypeBytes) && to.SubType == kSubTypeVarying)
    to.Length = 0;
}

void MakeCharVarying(TKVNExprToken& node) {
  if (node.DataType == kTypeCharacter && node.SubType != kSubTypeVarying)
    node.SubType = kSubTypeVarying;
}

void CopyPosition(TKVNExprToken& to, const TKVNExprToken& from) {
  to.Line = from.Line;
  to.Column = from.Column;
  to.Position = from.Position;
}

TKVNExprToken* CopyNode(const TKVNExprToken* node) {
  if (node == nullptr) return nullptr;
  auto copy = std::make_unique<TKVNExprToken>();
  copy->Assign(*node);
  // Until its own copies are in place the new node must not free the original's children.
  copy->SetLeft(nullptr);
  copy->SetRight(nullptr);
  copy->SetItemCount(0);
  try {
    copy->SetLeft(CopyNode(node->Left()));
    copy->SetRight(CopyNode(node->Right()));
    for (std::int32_t i = 0; i < node->ItemCount(); ++i) copy->AddItem(CopyNode(node->Item(i)));
  } catch (...) {
    TKVNExprToken* partial = copy.release();
    FreeTree(partial);
    throw;
  }
  return copy.release();
}

void RebindCopiedTree(TKVNExprToken* root) {
  if (root != nullptr) RebindBelow(root, root);
}

TKVNExprToken* CopyTree(const TKVNExprToken* root) {
  TKVNExprToken* copy = CopyNode(root);
  RebindCopiedTree(copy);
  return copy;
}

bool TreesEqual(const TKVNExprToken* a, const TKVNExprToken* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return NodesEqual(*a, *b);
}

void FreeTree(TKVNExprToken*& node) {
  if (node == nullptr) return;
  // Every link is cut before its subtree goes: a value freed below (a query's, which walks its
  // items) must find no child of this node that is already gone. The item list is read anew
  // after each subtree, as freeing one may change it.
  TKVNExprToken* left = std::exchange(node->left_, nullptr);
  TKVNExprToken* right = std::exchange(node->right_, nullptr);
  FreeTree(left);
  FreeTree(right);
  for (std::size_t i = 0; i < node->items_.size(); ++i) {
    TKVNExprToken* item = std::exchange(node->items_[i], nullptr);
    FreeTree(item);
  }
  delete node;
  node = nullptr;
}

TKVNExprToken* EnclosingQuery(const TKVNExprToken* node) {
  return NearestAncestor(node, [](const TKVNExprToken& n) { return n.Kind == kKindQuery; });
}

TKVNExprToken* EnclosingOuterQuery(const TKVNExprToken* node) {
  return NearestAncestor(node, [](const TKVNExprToken& n) {
    if (n.Kind != kKindQuery) return false;
    const TKVNExprToken* set_operation = n.Item(kQuerySetOperation);
    return set_operation == nullptr || set_operation->Code == kCodePlain;
  });
}

TKVNExprToken* EnclosingRoutine(const TKVNExprToken* node) {
  return NearestAncestor(node, [](const TKVNExprToken& n) {
    return n.Kind == kKindFunction || n.Kind == kKindProcedure || n.Kind == kKindScript;
  });
}

TKVNExprToken* EnclosingBlock(const TKVNExprToken* node) {
  return NearestAncestor(node, [](const TKVNExprToken& n) { return n.Kind == kKindCompound; });
}

const TKVNExprToken* FirstNodeInText(const TKVNExprToken* node) {
  if (node == nullptr) return nullptr;
  if (node->Kind == kKindUnary && node->Left() != nullptr) return FirstNodeInText(node->Left());
  if (node->Kind != kKindBinary) return node;
  const TKVNExprToken* left = FirstNodeInText(node->Left());
  const TKVNExprToken* right = FirstNodeInText(node->Right());
  if (left == nullptr || right == nullptr) {
    if (left != nullptr) return left;
    return right != nullptr ? right : node;
  }
  if (left->Line < right->Line || (left->Line == right->Line && left->Column < right->Column))
    return left;
  return right;
}

TKVNExpr::~TKVNExpr() { TKVNExpr::FreeTree(); }

std::string TKVNExpr::GetDescription() const { return "expression"; }

bool TKVNExpr::OwnsTree() const { return true; }

void TKVNExpr::RaiseError(const std::string&, std::int32_t, std::int32_t) {}

void TKVNExpr::SetTree(TKVNExprToken* root) {
  // The copy is taken before the old tree goes, so that a tree set from itself or from one
  // of its own subtrees is still there to be copied.
  if (OwnsTree()) {
    TKVNExprToken* copy = CopyTree(root);
    FreeTree();
    Tree = copy;
  } else {
    FreeTree();
    Tree = root;
  }
}

std::int64_t TKVNExpr::MemorySize() const {
  std::int64_t size = static_cast<std::int64_t>(sizeof(TKVNExpr));
  if (OwnsTree() && Tree != nullptr) size += Tree->MemorySize();
  return size;
}

void TKVNExpr::FreeTree() {
  if (OwnsTree())
    kvn::FreeTree(Tree);
  else
    Tree = nullptr;
}

void TKVNExpr::Assign(const TKVNExpr& other) { SetTree(other.Tree); }

bool TKVNExpr::Equals(const TKVNExpr& other) const { return TreesEqual(Tree, other.Tree); }

void TKVNExpr::SaveToStream(TKVNMemoryStream&) {}

void TKVNExpr::LoadFromStream(TKVNMemoryStream&) {}

}  // namespace kvn
