// The one node class of every SQL tree, TKVNExprToken, the operations that link, copy,
// compare and free trees, and TKVNExpr, the base of everything that owns a tree.
//
// Invariants: a node owns its Left, Right and items (and nothing else it points to: Bound,
// Target, Parent and Source are plain references); every linking operation sets the linked
// child's Parent; nil items are kept, since their place says which clause is absent. Deleting
// a node frees its Value only; FreeTree frees a whole tree.
#ifndef DBENGINE_SQL_EXPR_TOKEN_H
#define DBENGINE_SQL_EXPR_TOKEN_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvn {

class TKVNValue;
class TKVNMemoryStream;
// A configuration or catalog object (a column, a table, a routine) that a later stage binds a
// node to; the catalog defines it, the tree only carries the reference.
class TKVNConfigObject;

class TKVNExprToken {
 public:
  // Every field zero or empty, Ordinal -1.
  TKVNExprToken();
  // Frees the Value only; the children stay (FreeTree frees a tree).
  virtual ~TKVNExprToken();
  // Every statement makes and frees its nodes by the dozen: a thread keeps the memory of the
  // nodes it freed for the next ones it makes instead of returning it to the allocator.
  static void* operator new(std::size_t size);
  static void operator delete(void* memory, std::size_t size) noexcept;
  TKVNExprToken(const TKVNExprToken&) = delete;
  TKVNExprToken& operator=(const TKVNExprToken&) = delete;

  // Instance size, the seven texts, Left, Right, every item, 4 bytes per item slot and the
  // value's own size when it is a contained value.
  virtual std::int64_t MemorySize() const;
  // Every field but Value copied from the other node, which becomes Source. The links are
  // copied as they are: this node then points to the other node's children.
  virtual void Assign(const TKVNExprToken& from);
  // Kind, codes, type attributes and names equal (names without case and trailing blanks);
  // constants also need the same Text when with_text is set.
  virtual bool SameFields(const TKVNExprToken& other, bool with_text) const;

  TKVNExprToken* Left() const { return left_; }
  TKVNExprToken* Right() const { return right_; }
  TKVNExprToken* Parent() const { return parent_; }
  void SetLeft(TKVNExprToken* node);   // nil allowed
  void SetRight(TKVNExprToken* node);  // nil allowed
  void SetParent(TKVNExprToken* node) { parent_ = node; }

  std::int32_t ItemCount() const { return static_cast<std::int32_t>(items_.size()); }
  std::int32_t ItemCapacity() const { return item_capacity_; }
  // nil also for an index outside the list, so that an absent optional item reads as absent.
  TKVNExprToken* Item(std::int32_t index) const {
    if (index < 0 || index >= ItemCount()) return nullptr;
    return items_[static_cast<std::size_t>(index)];
  }
  void AddItem(TKVNExprToken* node);  // nil allowed
  // The index must lie in the list (std::out_of_range otherwise); the displaced node is not
  // freed.
  void SetItem(std::int32_t index, TKVNExprToken* node);
  // 0..ItemCount(); the later items move up.
  void InsertItem(std::int32_t index, TKVNExprToken* node);
  // The later items move down; the node taken out is not freed.
  void DeleteItem(std::int32_t index);
  // New slots are nil; a shorter list drops its last items without freeing them. A negative
  // count counts as 0.
  void SetItemCount(std::int32_t count);
  std::int32_t IndexOfItem(const TKVNExprToken* node) const;  // -1 when absent

  // Each changes one type attribute and applies the type rules to the others; a value equal
  // to the current one changes nothing.
  void SetDataType(std::int32_t data_type);
  void SetSubType(std::int32_t sub_type);
  void SetLength(std::int32_t length);  // a negative length counts as 0
  void SetScale(std::int32_t scale);

  // Bits 20 to 23 of Collation.
  bool CaseInsensitive() const;
  bool AccentInsensitive() const;
  bool KanaInsensitive() const;
  bool WidthInsensitive() const;
  void SetCaseInsensitive(bool flag);
  void SetAccentInsensitive(bool flag);
  void SetKanaInsensitive(bool flag);
  void SetWidthInsensitive(bool flag);

  // A constant NULL: kind 14 without a type, the text NULL in any case.
  bool IsNullConstant() const;

  std::string Text;  // literal text, or a construct's source text
  std::uint8_t Kind = 0;
  std::uint8_t Code = 0;
  std::int32_t Option = 0;    // 1 = DISTINCT in an aggregate; object kind of statements
  std::int32_t DataType = 0;  // 0 = no type yet
  std::int32_t SubType = 0;
  std::int32_t Length = 0;
  std::int32_t Scale = 0;
  std::int32_t Collation = 0;
  std::int32_t PartialLength = 0;  // characters a partial comparison compares, 0 = all
  std::int32_t OptimizeLevel = 0;
  std::int32_t RowEstimate = 0;
  std::int64_t CostEstimate = 0;
  std::string IndexName;  // plan texts of a condition
  std::string UnindexedColumns;
  std::int32_t IndexNumber = 0;
  std::int32_t Depth = 0;          // depth in a chain of ANDs
  std::uint8_t Parenthesized = 0;  // written in parentheses; a type node: length given
  std::int32_t Line = 0;           // 1-based position of the node's first token
  std::int32_t Column = 0;
  std::int32_t Position = 0;
  std::uint8_t FurtherByte1 = 0;  // left 0 by the parser, for later stages
  std::string DatabaseName;
  std::uint8_t FurtherByte2 = 0;
  std::string SchemaName;           // schema of a table; table qualifier of a column
  TKVNExprToken* Bound = nullptr;   // what a reference is bound to
  TKVNExprToken* Target = nullptr;  // the FROM entry a join joins
  std::string Name;
  std::string CorrelationName;
  std::int32_t Ordinal = -1;      // position of a FROM entry or join
  std::uint8_t FurtherByte3 = 0;  // set by the validator on select columns
  std::uint8_t Step = 0;          // how the evaluator runs the node, chosen at preparing
  std::unique_ptr<TKVNValue> Value;
  TKVNConfigObject* CatalogObject = nullptr;  // set by later stages
  const TKVNExprToken* Source = nullptr;      // the node this one was copied from

 private:
  // Cuts each link itself rather than through the setters, which check what freeing cannot get
  // wrong.
  friend void FreeTree(TKVNExprToken*& node);

  void GrowItems(std::int32_t count);  // capacity in steps of 8

  TKVNExprToken* parent_ = nullptr;
  TKVNExprToken* left_ = nullptr;
  TKVNExprToken* right_ = nullptr;
  std::vector<TKVNExprToken*> items_;  // owned, nil allowed
  std::int32_t item_capacity_ = 0;     // slots allotted, a multiple of 8
};

// Type attributes copied from one node to another; a generated parameter (kind 21) of a
// varying character or byte type takes length 0.
void CopyTypeAttributes(TKVNExprToken& to, const TKVNExprToken& from);
// A character node of another sub-type becomes varying.
void MakeCharVarying(TKVNExprToken& node);
void CopyPosition(TKVNExprToken& to, const TKVNExprToken& from);

// A copy of a whole tree (nil for nil) whose references to its own select columns and FROM
// entries point to the copies; the tree copied from stays as it was.
TKVNExprToken* CopyTree(const TKVNExprToken* root);
// The node and copies of its operands and items, with the references still as copied.
TKVNExprToken* CopyNode(const TKVNExprToken* node);
// In the copy below root, every Bound and Target that points to a copied select column or
// FROM entry is pointed to that node's copy.
void RebindCopiedTree(TKVNExprToken* root);
// Same shape, item for item (nil only against nil), and SameFields with texts node by node.
bool TreesEqual(const TKVNExprToken* a, const TKVNExprToken* b);
// Frees the tree depth first and sets the variable to nil.
void FreeTree(TKVNExprToken*& node);

// Nearest ancestors: a query (39); a query that is not a set-operation operand (its item 1
// has code 0); a function, procedure or script (27, 37, 44); a compound block (7).
TKVNExprToken* EnclosingQuery(const TKVNExprToken* node);
TKVNExprToken* EnclosingOuterQuery(const TKVNExprToken* node);
TKVNExprToken* EnclosingRoutine(const TKVNExprToken* node);
TKVNExprToken* EnclosingBlock(const TKVNExprToken* node);
// The node of a condition that stands first in the text, where its error messages point.
const TKVNExprToken* FirstNodeInText(const TKVNExprToken* node);

// The base of everything that owns a tree: compiled expressions and the catalog's expressions.
class TKVNExpr {
 public:
  TKVNExpr() = default;
  // Frees an owned tree. Virtual calls don't reach a subclass from here, so a subclass whose
  // OwnsTree is false calls its FreeTree in its own destructor.
  virtual ~TKVNExpr();
  TKVNExpr(const TKVNExpr&) = delete;
  TKVNExpr& operator=(const TKVNExpr&) = delete;

  virtual std::string GetDescription() const;  // "expression"; error messages name it
  virtual bool OwnsTree() const;               // true
  virtual void RaiseError(const std::string& text, std::int32_t line, std::int32_t column);
  // The tree becomes a copy of root when owned, root itself otherwise.
  virtual void SetTree(TKVNExprToken* root);
  virtual std::int64_t MemorySize() const;
  virtual void FreeTree();
  virtual void Assign(const TKVNExpr& other);
  virtual bool Equals(const TKVNExpr& other) const;
  virtual void SaveToStream(TKVNMemoryStream& stream);
  virtual void LoadFromStream(TKVNMemoryStream& stream);

  TKVNExprToken* Tree = nullptr;
};

// Calls visit on every node of the tree: the node itself, then its left and right operands and
// its items, queries entered like any node; nil nodes are skipped.
template <typename Visit>
void ForEachExprNode(TKVNExprToken* node, const Visit& visit) {
  if (node == nullptr) return;
  visit(*node);
  ForEachExprNode(node->Left(), visit);
  ForEachExprNode(node->Right(), visit);
  for (std::int32_t i = 0; i < node->ItemCount(); ++i) ForEachExprNode(node->Item(i), visit);
}

}  // namespace kvn

#endif  // DBENGINE_SQL_EXPR_TOKEN_H
