/*
 * Checks how expression nodes are created, linked, copied, compared, measured and freed, first one
 * by one, then as whole trees, then through TKVNExpr, which holds a tree. Nodes come from the test
 * builders or from new and are joined by AddItem, SetLeft and similar calls, which also set the
 * child's Parent. An OwnedTree holds the root for the length of a test, so a node that gets
 * unlinked has to be freed by hand or linked again. Bound and Source are plain references across
 * or between trees, and the copy tests are mainly about where these point afterwards. The last
 * test frees large numbers of nodes, partly on another thread, and looks at what new nodes
 * contain.
 */
#include "dbengine/sql/expr_token.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/contained_value.h"
#include "tree_builders.h"

namespace kvn {
namespace {

using test::AddEntry;
using test::AddSelectColumn;
using test::Binary;
using test::Column;
using test::Constant;
using test::Node;
using test::OwnedTree;
using test::Query;
using test::SetWhere;

TEST(ExprToken, CreatedEmpty) {
  TKVNExprToken node;
  EXPECT_EQ(0, node.Kind);
  EXPECT_EQ(0, node.Code);
  // Ordinal starts at -1 while the other numbers start at 0, so a node whose ordinal was never set
  // can be told from one with ordinal 0.
  EXPECT_EQ(-1, node.Ordinal);
  EXPECT_EQ(0, node.DataType);
  EXPECT_EQ(0, node.ItemCount());
  EXPECT_EQ(0, node.ItemCapacity());
  EXPECT_EQ(nullptr, node.Parent());
  EXPECT_EQ(nullptr, node.Left());
  EXPECT_EQ(nullptr, node.Value);
  EXPECT_EQ(nullptr, node.Source);
  EXPECT_TRUE(node.Text.empty() && node.Name.empty());
}

TEST(ExprToken, LinkingSetsParent) {
  OwnedTree root(Node(kKindFunctionCall));
  TKVNExprToken* a = Node(kKindConstant);
  TKVNExprToken* b = Node(kKindConstant);
  TKVNExprToken* c = Node(kKindConstant);
  root->AddItem(a);
  root->AddItem(nullptr);  // an absent argument keeps its place
  // The items go from [a, null] to [b, a, null] here, because inserting shifts the later ones up.
  // SetItem then replaces the null at index 2, giving [b, a, c].
  root->InsertItem(0, b);
  root->SetItem(2, c);
  ASSERT_EQ(3, root->ItemCount());
  EXPECT_EQ(b, root->Item(0));
  EXPECT_EQ(a, root->Item(1));
  EXPECT_EQ(c, root->Item(2));
  for (TKVNExprToken* child : {a, b, c}) EXPECT_EQ(root.root, child->Parent());
  EXPECT_EQ(1, root->IndexOfItem(a));
  // A node that is not among the items gives -1, and the root is not an item of itself.
  EXPECT_EQ(-1, root->IndexOfItem(root.root));

  TKVNExprToken* binary = Node(kKindBinary, kOpAdd);
  root->AddItem(binary);
  TKVNExprToken* left = Node(kKindConstant);
  binary->SetLeft(left);
  // Clearing an operand that was never set is allowed. Only a real child has a Parent to update.
  binary->SetRight(nullptr);
  EXPECT_EQ(binary, left->Parent());
  EXPECT_EQ(nullptr, binary->Right());
}

TEST(ExprToken, DeleteItemShiftsWithoutFreeing) {
  OwnedTree root(Node(kKindContainer));
  TKVNExprToken* kept = Node(kKindConstant);
  TKVNExprToken* taken = Node(kKindConstant);
  root->AddItem(taken);
  root->AddItem(kept);
  // Removing index 0 moves kept down from 1 to 0. The node taken out is only unlinked, so from
  // here on the test has to free it itself.
  root->DeleteItem(0);
  ASSERT_EQ(1, root->ItemCount());
  EXPECT_EQ(kept, root->Item(0));
  EXPECT_EQ(nullptr, root->Item(1));  // the last slot is cleared
  FreeTree(taken);                    // still alive: the caller frees it
  EXPECT_EQ(nullptr, taken);
}

// Capacity is the item count rounded up to a multiple of eight: 1 item gives 8, 9 give 16 and 17
// give 24. Shrinking lowers the count but keeps the capacity.
TEST(ExprToken, ItemCapacityGrowsInStepsOfEight) {
  OwnedTree root(Node(kKindContainer));
  root->AddItem(nullptr);
  EXPECT_EQ(8, root->ItemCapacity());
  for (int i = 0; i < 8; ++i) root->AddItem(nullptr);
  EXPECT_EQ(9, root->ItemCount());
  EXPECT_EQ(16, root->ItemCapacity());
  // Raising the count directly from 9 to 17 adds empty slots, so index 16 has to read as null and
  // not as leftover memory.
  root->SetItemCount(17);
  EXPECT_EQ(24, root->ItemCapacity());
  EXPECT_EQ(nullptr, root->Item(16));
  root->SetItemCount(2);
  EXPECT_EQ(2, root->ItemCount());
  EXPECT_EQ(24, root->ItemCapacity());
  // A negative count is taken as 0 and does not throw.
  root->SetItemCount(-5);
  EXPECT_EQ(0, root->ItemCount());
}

// A node made after others were freed starts with no items, whatever item memory it reuses.
TEST(ExprToken, NodesMadeAfterFreedOnesStartWithoutItems) {
  for (int round = 0; round < 3; ++round) {
    TKVNExprToken* tree = Node(kKindContainer);
    // Six constants hang below the root, one of them a level deeper, so freeing the tree gives
    // back two item arrays along with the nodes.
    for (int i = 0; i < 5; ++i) tree->AddItem(Node(kKindConstant));
    tree->Item(2)->AddItem(Node(kKindConstant));
    FreeTree(tree);
    OwnedTree fresh(Node(kKindContainer));
    EXPECT_EQ(0, fresh->ItemCount());
    EXPECT_EQ(0, fresh->ItemCapacity());
    // Reading index 0 of a node without items gives null, even though no item array has been
    // allocated yet.
    EXPECT_EQ(nullptr, fresh->Item(0));
    TKVNExprToken* item = Node(kKindConstant);
    fresh->AddItem(item);
    EXPECT_EQ(1, fresh->ItemCount());
    EXPECT_EQ(8, fresh->ItemCapacity());
    EXPECT_EQ(item, fresh->Item(0));
    // Index 1 lies within the capacity of 8 but beyond the count of 1. An item left over from the
    // freed tree must not show up here.
    EXPECT_EQ(nullptr, fresh->Item(1));
  }
}

// Reading and writing treat a bad index differently: Item returns null, while SetItem, InsertItem
// and DeleteItem throw std::out_of_range. InsertItem accepts one index more than the others, the
// one equal to the count.
TEST(ExprToken, ItemIndexesAreChecked) {
  OwnedTree root(Node(kKindContainer));
  root->AddItem(nullptr);
  EXPECT_EQ(nullptr, root->Item(-1));
  EXPECT_EQ(nullptr, root->Item(1));
  EXPECT_THROW(root->SetItem(1, nullptr), std::out_of_range);
  EXPECT_THROW(root->SetItem(-1, nullptr), std::out_of_range);
  EXPECT_THROW(root->InsertItem(2, nullptr), std::out_of_range);
  EXPECT_THROW(root->DeleteItem(1), std::out_of_range);
  // The four rejected calls must leave the node as it was, still with one item.
  EXPECT_EQ(1, root->ItemCount());
  root->InsertItem(1, nullptr);  // at the end is allowed
  EXPECT_EQ(2, root->ItemCount());
}

// Runs one node through a chain of type changes, so each block starts from what the previous one
// left behind. The setters drop attributes that the new type cannot have and ignore or correct
// values that do not fit it.
TEST(ExprToken, TypeAttributesFollowTheTypeRules) {
  TKVNExprToken node;
  node.SetDataType(kTypeCharacter);
  node.SetSubType(kSubTypeFixed);
  node.SetLength(10);
  node.Collation = 5;
  EXPECT_EQ(10, node.Length);
  node.SetDataType(kTypeCharacter);  // unchanged: nothing is reset
  EXPECT_EQ(10, node.Length);
  EXPECT_EQ(5, node.Collation);
  // Bytes also has a fixed sub-type and a length, so both survive the change from character. The
  // collation has no meaning for bytes and goes back to 0.
  node.SetDataType(kTypeBytes);
  EXPECT_EQ(kSubTypeFixed, node.SubType);
  EXPECT_EQ(10, node.Length);
  EXPECT_EQ(0, node.Collation);
  node.SetDataType(kTypeInteger);
  EXPECT_EQ(0, node.SubType);
  EXPECT_EQ(0, node.Length);
  node.SetLength(20);  // no length for an Integer
  EXPECT_EQ(0, node.Length);

  node.SetDataType(kTypeCharacter);
  node.SetSubType(kSubTypeGuid);
  // Choosing the GUID sub-type sets the length to 38 by itself, without a SetLength call.
  EXPECT_EQ(38, node.Length);
  node.SetSubType(77);  // not a sub-type of character: ignored
  EXPECT_EQ(kSubTypeGuid, node.SubType);
  // A negative length is stored as 0; the old 38 is not kept.
  node.SetLength(-4);
  EXPECT_EQ(0, node.Length);

  node.SetDataType(kTypeDecimal);
  node.SetScale(3);
  EXPECT_EQ(3, node.Scale);
  // An unacceptable scale is ignored and the earlier 3 stays, unlike a negative length, which
  // overwrites the old value with 0.
  node.SetScale(5);
  EXPECT_EQ(3, node.Scale);
  node.SetDataType(kTypeDayTimeInterval);
  node.SetSubType(40);  // Minute and MSecond without Second is no qualifier
  EXPECT_EQ(0, node.SubType);
  // 240 is 128 + 64 + 32 + 16, an unbroken run of bits, and is accepted. The rejected 40 is 32 +
  // 8, with the 16 between them missing.
  node.SetSubType(240);
  EXPECT_EQ(240, node.SubType);
  // The scale of 3 set while the node was a Decimal must not linger on the interval.
  EXPECT_EQ(0, node.Scale);
}

// The insensitivity flags share one integer with the collation number, so each setter may change
// its own bit only and has to leave 1033 in the low bits alone.
TEST(ExprToken, CollationFlags) {
  TKVNExprToken node;
  node.Collation = 1033;
  node.SetCaseInsensitive(true);
  node.SetWidthInsensitive(true);
  EXPECT_EQ(1033 | kCollationCaseInsensitive | kCollationWidthInsensitive, node.Collation);
  EXPECT_TRUE(node.CaseInsensitive());
  EXPECT_FALSE(node.AccentInsensitive());
  EXPECT_FALSE(node.KanaInsensitive());
  EXPECT_TRUE(node.WidthInsensitive());
  node.SetAccentInsensitive(true);
  node.SetKanaInsensitive(true);
  node.SetCaseInsensitive(false);
  // 0xE << 20 sets bits 21 to 23, the accent, kana and width flags. Clearing the case flag must
  // take away nothing else.
  EXPECT_EQ(1033 | (0xE << 20), node.Collation);
}

// A generated parameter does not take over the length of a varying type: the source has length 12
// and the first two rows expect 0. With a fixed sub-type, or on a node of another kind, the 12 is
// copied.
TEST(ExprToken, CopyTypeAttributes) {
  struct Case {
    std::uint8_t kind;
    std::int32_t data_type;
    std::int32_t sub_type;
    std::int32_t length;
  } cases[] = {
      {kKindGeneratedParameter, kTypeCharacter, kSubTypeVarying, 0},
      {kKindGeneratedParameter, kTypeBytes, kSubTypeVarying, 0},
      {kKindGeneratedParameter, kTypeCharacter, kSubTypeFixed, 12},
      {kKindColumnRef, kTypeCharacter, kSubTypeVarying, 12},
  };
  for (const Case& c : cases) {
    TKVNExprToken from;
    // The fields are written directly and not through the setters, so the type rules cannot alter
    // the source. That also lets the Bytes row carry a collation, which must arrive in the copy
    // unchanged.
    from.DataType = c.data_type;
    from.SubType = c.sub_type;
    from.Length = 12;
    from.Scale = 0;
    from.Collation = kCollationCaseInsensitive;
    TKVNExprToken to;
    to.Kind = c.kind;
    CopyTypeAttributes(to, from);
    EXPECT_EQ(c.data_type, to.DataType);
    EXPECT_EQ(c.sub_type, to.SubType);
    EXPECT_EQ(c.length, to.Length) << int(c.kind) << " " << c.sub_type;
    EXPECT_EQ(kCollationCaseInsensitive, to.Collation);
  }

  TKVNExprToken guid;
  guid.DataType = kTypeCharacter;
  guid.SubType = kSubTypeGuid;
  // The GUID sub-type becomes varying. The same call on the Bytes node further down must leave its
  // fixed sub-type alone.
  MakeCharVarying(guid);
  EXPECT_EQ(kSubTypeVarying, guid.SubType);
  guid.DataType = kTypeBytes;
  guid.SubType = kSubTypeFixed;
  MakeCharVarying(guid);
  EXPECT_EQ(kSubTypeFixed, guid.SubType);  // only character nodes

  TKVNExprToken from, to;
  from.Line = 3;
  from.Column = 7;
  from.Position = 40;
  CopyPosition(to, from);
  EXPECT_EQ(3, to.Line);
  EXPECT_EQ(7, to.Column);
  EXPECT_EQ(40, to.Position);
}

// A null constant needs all three: the constant kind, data type 0 and the text NULL in whatever
// case, trailing blanks allowed. With a character type the same four letters are an ordinary
// string, and on a column reference they are a name.
TEST(ExprToken, IsNullConstant) {
  struct Case {
    std::uint8_t kind;
    std::int32_t data_type;
    const char* text;
    bool expected;
  } cases[] = {
      {kKindConstant, 0, "NULL", true},   {kKindConstant, 0, "null", true},
      {kKindConstant, 0, "Null  ", true}, {kKindConstant, kTypeCharacter, "NULL", false},
      {kKindConstant, 0, "NUL", false},   {kKindColumnRef, 0, "NULL", false},
  };
  for (const Case& c : cases) {
    TKVNExprToken node;
    node.Kind = c.kind;
    node.DataType = c.data_type;
    node.Text = c.text;
    EXPECT_EQ(c.expected, node.IsNullConstant()) << c.text;
  }
}

// Gives nearly every field a value of its own, so a field that Assign forgets or mixes up with
// another shows as a mismatch. A new field on the node should get a value and a check here too.
TEST(ExprToken, AssignCopiesEverythingButTheValue) {
  OwnedTree from(Node(kKindFromEntry, kFromDerivedTable));
  // These nodes live on the stack and serve as link targets only; the checks compare their
  // addresses.
  TKVNExprToken parent, bound, target, left, right, item;
  from->Text = "t";
  from->Option = 1;
  from->DataType = kTypeDecimal;
  from->SubType = 2;
  from->Length = 3;
  from->Scale = 4;
  from->Collation = 5;
  from->PartialLength = 6;
  from->OptimizeLevel = 2;
  from->RowEstimate = 7;
  // 1 << 40 does not fit into 32 bits, so a copy that narrowed the estimate would be noticed.
  from->CostEstimate = 1LL << 40;
  from->IndexName = "ix";
  from->UnindexedColumns = "a,b";
  from->IndexNumber = 8;
  from->Depth = 9;
  from->Parenthesized = 1;
  from->Line = 10;
  from->Column = 11;
  from->Position = 12;
  from->FurtherByte1 = 13;
  from->DatabaseName = "db";
  from->FurtherByte2 = 14;
  from->SchemaName = "s";
  from->Bound = &bound;
  from->Target = &target;
  from->Name = "n";
  from->CorrelationName = "c";
  from->Ordinal = 15;
  from->FurtherByte3 = 16;
  from->SetParent(&parent);
  from->SetLeft(&left);
  from->SetRight(&right);
  from->AddItem(&item);
  from->AddItem(nullptr);
  alignas(8) static unsigned char catalog_object[8];  // stands for a catalog column
  from->CatalogObject = reinterpret_cast<TKVNConfigObject*>(catalog_object);
  from->Value = std::make_unique<TKVNContainedValue>();

  TKVNExprToken to;
  // Assign copies one node, not a tree: the links end up pointing to the same parent, operands and
  // items as in the source, with no children duplicated.
  to.Assign(*from.root);
  EXPECT_TRUE(to.SameFields(*from.root, true));
  EXPECT_EQ("t", to.Text);
  EXPECT_EQ(2, to.OptimizeLevel);
  EXPECT_EQ(7, to.RowEstimate);
  EXPECT_EQ(1LL << 40, to.CostEstimate);
  EXPECT_EQ("ix", to.IndexName);
  EXPECT_EQ("a,b", to.UnindexedColumns);
  EXPECT_EQ(8, to.IndexNumber);
  EXPECT_EQ(9, to.Depth);
  EXPECT_EQ(1, to.Parenthesized);
  EXPECT_EQ(10, to.Line);
  EXPECT_EQ(11, to.Column);
  EXPECT_EQ(12, to.Position);
  EXPECT_EQ(13, to.FurtherByte1);
  EXPECT_EQ(14, to.FurtherByte2);
  EXPECT_EQ(16, to.FurtherByte3);
  EXPECT_EQ(15, to.Ordinal);
  EXPECT_EQ(&bound, to.Bound);
  EXPECT_EQ(&target, to.Target);
  EXPECT_EQ(&parent, to.Parent());
  EXPECT_EQ(&left, to.Left());
  EXPECT_EQ(&right, to.Right());
  ASSERT_EQ(2, to.ItemCount());
  EXPECT_EQ(&item, to.Item(0));
  EXPECT_EQ(nullptr, to.Item(1));
  EXPECT_EQ(from->CatalogObject, to.CatalogObject);
  // Source is not copied from the other node; it is set to the node that was copied from, which
  // lets a copy be traced back to its original.
  EXPECT_EQ(from.root, to.Source);
  EXPECT_EQ(nullptr, to.Value);
  // The children belong to the stack, not to the tree.
  from->SetLeft(nullptr);
  from->SetRight(nullptr);
  // The slot is emptied with SetItem, so the count stays 2. Left in place, the stack node would be
  // reached when the tree is freed.
  from->SetItem(0, nullptr);
}

// Names are compared without regard to case or trailing blanks, while PartialLength and Option
// must match exactly. The second argument decides whether the text of constants is compared with
// its case.
TEST(ExprToken, SameFields) {
  auto make = [](std::uint8_t kind) {
    auto* node = Node(kind);
    node->Name = "Amount";
    node->SchemaName = "Orders";
    node->DatabaseName = "Sales";
    node->CorrelationName = "A";
    node->Text = "x";
    return node;
  };
  OwnedTree a(make(kKindColumnRef));
  OwnedTree b(make(kKindColumnRef));
  b->Name = "AMOUNT  ";
  b->SchemaName = "orders";
  b->Text = "other";  // texts count for constants only
  b->Line = 99;       // positions never count
  EXPECT_TRUE(a->SameFields(*b.root, true));
  b->Name = "Amounts";
  EXPECT_FALSE(a->SameFields(*b.root, true));
  b->Name = "Amount";
  b->PartialLength = 2;
  EXPECT_FALSE(a->SameFields(*b.root, true));
  b->PartialLength = 0;
  b->Option = 1;
  // Passing false relaxes the comparison of constant text only; a different Option still makes the
  // nodes unequal.
  EXPECT_FALSE(a->SameFields(*b.root, false));

  OwnedTree c(make(kKindConstant));
  OwnedTree d(make(kKindConstant));
  d->Text = "X";
  EXPECT_FALSE(c->SameFields(*d.root, true));
  EXPECT_TRUE(c->SameFields(*d.root, false));
}

TEST(ExprToken, MemorySize) {
  OwnedTree root(Binary(kOpAdd, Constant("12"), nullptr));
  const std::int64_t node = sizeof(TKVNExprToken);
  // Two nodes plus the two characters of "12". The missing right operand adds nothing.
  EXPECT_EQ(2 * node + 2, root->MemorySize());
  root->Name = "abc";
  root->CorrelationName = "de";
  root->AddItem(nullptr);  // eight slots of four bytes
  // The names add 3 + 2 characters. The item array counts by its capacity, 8 slots of 4 bytes,
  // even though its one item is null, and the 4 is fixed whatever the size of a pointer.
  EXPECT_EQ(2 * node + 2 + 5 + 32, root->MemorySize());
  auto value = std::make_unique<TKVNContainedValue>();
  value->SetDataType(kTypeInteger);
  // The size has to be read before the move below, which leaves the local pointer empty.
  const std::int64_t value_size = value->MemorySize();
  root->Value = std::move(value);
  EXPECT_EQ(2 * node + 2 + 5 + 32 + value_size, root->MemorySize());
}

// SELECT t.a FROM t WHERE t.a = 1 AND EXISTS (SELECT * FROM u WHERE u.b = t.a)
struct BoundQuery {
  // The entries have to exist before the columns that bind to them. The correlated column sits
  // inside the subquery but is bound to the entry of the outer query, which makes it the
  // interesting case for copying.
  BoundQuery() : tree(Query()) {
    outer_entry = AddEntry(tree.root, "t");
    outer_column = AddSelectColumn(tree.root, Column("a", outer_entry));
    TKVNExprToken* sub = Query();
    inner_entry = AddEntry(sub, "u");
    correlated = Column("a", outer_entry);
    SetWhere(sub, Binary(kOpEqual, Column("b", inner_entry), correlated));
    SetWhere(tree.root, Binary(kOpAnd, Binary(kOpEqual, Column("a", outer_entry), Constant("1")),
                               test::Function(49, {sub})));
  }
  // Owns the whole query, subquery included. The pointers below only look into it and are valid as
  // long as it lives.
  OwnedTree tree;
  TKVNExprToken* outer_entry;
  TKVNExprToken* outer_column;
  TKVNExprToken* inner_entry;
  TKVNExprToken* correlated;
};

// The WHERE slot holds a node whose first item is the condition itself. The query must have a
// condition, since neither step is checked for null.
const TKVNExprToken* WhereCondition(const TKVNExprToken* query) {
  return query->Item(kQueryWhere)->Item(0);
}

// After a copy, each reference must lead to the FROM entry inside the copy. A Bound still pointing
// into the original would dangle once that tree is freed.
TEST(ExprTree, CopyRebindsToItsOwnEntries) {
  BoundQuery q;
  OwnedTree copy(CopyTree(q.tree.root));
  ASSERT_TRUE(TreesEqual(q.tree.root, copy.root));
  const TKVNExprToken* copy_entry = copy->Item(kQueryFrom)->Item(0);
  EXPECT_NE(q.outer_entry, copy_entry);
  EXPECT_EQ(q.outer_entry, copy_entry->Source);

  // The path is select list, first select column, then the expression in that column, which is the
  // reference to t.a.
  const TKVNExprToken* select_ref = copy->Item(kQuerySelectList)->Item(0)->Item(0);
  EXPECT_EQ(copy_entry, select_ref->Bound);
  const TKVNExprToken* comparison = WhereCondition(copy.root)->Left();
  EXPECT_EQ(copy_entry, comparison->Left()->Bound);
  // The subquery's own column and its reference to the outer table both follow the copy.
  const TKVNExprToken* sub = WhereCondition(copy.root)->Right()->Item(0);
  const TKVNExprToken* inner = WhereCondition(sub);
  EXPECT_EQ(sub->Item(kQueryFrom)->Item(0), inner->Left()->Bound);
  EXPECT_EQ(copy_entry, inner->Right()->Bound);

  // The original still points to its own entries.
  EXPECT_EQ(q.outer_entry, q.outer_column->Item(0)->Bound);
  EXPECT_EQ(q.outer_entry, q.correlated->Bound);
  EXPECT_EQ(copy.root, copy->Item(kQueryFrom)->Parent());
}

TEST(ExprTree, CopyOfASubtreeLeavesTheOriginalAlone) {
  BoundQuery q;
  // The FROM entry's copy keeps the original's Parent; rebinding must still stay inside the
  // copy and leave the references of the original query untouched.
  OwnedTree entry_copy(CopyTree(q.outer_entry));
  EXPECT_EQ(q.outer_entry->Parent(), entry_copy->Parent());
  EXPECT_EQ(q.outer_entry, q.outer_column->Item(0)->Bound);
  EXPECT_EQ(q.outer_entry, q.correlated->Bound);

  // A copied subquery keeps its reference to the outer table, which it does not hold.
  const TKVNExprToken* sub = WhereCondition(q.tree.root)->Right()->Item(0);
  // Only the entry for u lies inside the copied part, so u.b is bound to the new entry while the
  // outer reference keeps pointing to the original t.
  OwnedTree sub_copy(CopyTree(sub));
  const TKVNExprToken* inner = WhereCondition(sub_copy.root);
  EXPECT_EQ(q.outer_entry, inner->Right()->Bound);
  EXPECT_EQ(sub_copy->Item(kQueryFrom)->Item(0), inner->Left()->Bound);
  EXPECT_EQ(q.inner_entry, WhereCondition(sub)->Left()->Bound);
}

TEST(ExprTree, CopyOfNothing) {
  EXPECT_EQ(nullptr, CopyTree(nullptr));
  EXPECT_TRUE(TreesEqual(nullptr, nullptr));
}

TEST(ExprTree, TreesEqualItemByItem) {
  // Builds a call with four equal arguments and leaves a null at index nil_at; -1 matches no
  // index, so all four are present.
  auto make = [](int nil_at) {
    TKVNExprToken* call = test::Function(33, {});
    for (int i = 0; i < 4; ++i) call->AddItem(i == nil_at ? nullptr : Constant("'x'", 1));
    return call;
  };
  OwnedTree full(make(-1));
  // The null is tried at every position and on both sides, because a comparison that looked for
  // nulls in one tree only would pass in one direction and fail or crash in the other.
  for (int index = 0; index < 4; ++index) {
    OwnedTree with_nil(make(index));
    EXPECT_FALSE(TreesEqual(full.root, with_nil.root)) << index;
    EXPECT_FALSE(TreesEqual(with_nil.root, full.root)) << index;
    OwnedTree same(make(index));
    EXPECT_TRUE(TreesEqual(with_nil.root, same.root)) << index;
  }
  OwnedTree shorter(make(-1));
  // DeleteItem does not free, so the last argument is fetched first and freed after it is
  // unlinked.
  TKVNExprToken* last = shorter->Item(3);
  shorter->DeleteItem(3);
  FreeTree(last);
  EXPECT_FALSE(TreesEqual(full.root, shorter.root));
  EXPECT_FALSE(TreesEqual(full.root, nullptr));

  OwnedTree a(Binary(kOpAdd, Column("a"), Constant("1")));
  OwnedTree b(Binary(kOpAdd, Column("A"), Constant("1")));
  EXPECT_TRUE(TreesEqual(a.root, b.root));
  b->Right()->Text = "2";
  EXPECT_FALSE(TreesEqual(a.root, b.root));
  b->Right()->Text = "1";
  // SetRight(nullptr) drops the link without freeing the operand. Keeping the pointer lets the
  // test link it again, after which only Code differs.
  TKVNExprToken* right = b->Right();
  b->SetRight(nullptr);
  EXPECT_FALSE(TreesEqual(a.root, b.root));
  b->SetRight(right);
  b->Code = kOpSubtract;
  EXPECT_FALSE(TreesEqual(a.root, b.root));
}

TEST(ExprTree, FreeTreeClearsTheVariable) {
  TKVNExprToken* root = Binary(kOpAnd, Column("a"), test::Predicate(kPredIn, {Column("b")}));
  root->Value = std::make_unique<TKVNContainedValue>();
  root->Left()->Value = std::make_unique<TKVNContainedValue>();
  FreeTree(root);
  EXPECT_EQ(nullptr, root);
  FreeTree(root);  // nil stays nil
}

// The searches start at the parent of the given node, so a node never counts as its own query,
// block or routine. Null is accepted and gives null.
TEST(ExprTree, EnclosingNodes) {
  OwnedTree routine(Node(kKindProcedure));
  TKVNExprToken* block = Node(kKindCompound);
  routine->AddItem(block);
  TKVNExprToken* outer = Query();
  block->AddItem(outer);
  TKVNExprToken* entry = AddEntry(outer, "t");
  // An operand of a set operation: the next query of a UNION.
  TKVNExprToken* operand = Query();
  operand->Item(kQuerySetOperation)->Code = kSetUnion;
  // Linking the second query into the next-query slot makes outer its Parent, so a walk up from
  // the column meets operand first, then outer, block and routine.
  outer->SetItem(kQueryNext, operand);
  TKVNExprToken* inner_entry = AddEntry(operand, "u");
  TKVNExprToken* column = Column("a", inner_entry);
  SetWhere(operand, column);

  EXPECT_EQ(operand, EnclosingQuery(column));
  EXPECT_EQ(outer, EnclosingOuterQuery(column));
  EXPECT_EQ(outer, EnclosingQuery(entry));
  EXPECT_EQ(routine.root, EnclosingRoutine(column));
  EXPECT_EQ(block, EnclosingBlock(column));
  EXPECT_EQ(nullptr, EnclosingQuery(outer));
  EXPECT_EQ(nullptr, EnclosingBlock(block));
  EXPECT_EQ(nullptr, EnclosingRoutine(routine.root));
  EXPECT_EQ(nullptr, EnclosingQuery(nullptr));
  // A function and a script count as enclosing routines just as the procedure did. Changing Kind
  // in place is enough, as the links stay the same.
  for (std::uint8_t kind : {kKindFunction, kKindScript}) {
    routine->Kind = kind;
    EXPECT_EQ(routine.root, EnclosingRoutine(column));
  }
}

TEST(ExprTree, FirstNodeInText) {
  // (b + a) with a written first, inside NOT: the message points at a.
  TKVNExprToken* a = Column("a", nullptr, 1, 9);
  TKVNExprToken* b = Column("b", nullptr, 2, 1);
  OwnedTree root(test::Unary(kOpNot, Binary(kOpEqual, b, a)));
  EXPECT_EQ(a, FirstNodeInText(root.root));
  a->Line = 2;
  a->Column = 1;  // a tie goes to the right operand
  EXPECT_EQ(a, FirstNodeInText(root.root));
  a->Column = 5;
  EXPECT_EQ(b, FirstNodeInText(root.root));
  // A call without arguments is its own first node. It is not part of the tree under root, so it
  // is freed separately.
  TKVNExprToken* function = test::Function(18, {});
  EXPECT_EQ(function, FirstNodeInText(function));
  FreeTree(function);
  EXPECT_EQ(nullptr, FirstNodeInText(nullptr));
}

TEST(Expr, SetTreeCopiesAndOwns) {
  OwnedTree source(Binary(kOpMultiply, Column("a"), Constant("2")));
  TKVNExpr expr;
  EXPECT_EQ("expression", expr.GetDescription());
  EXPECT_TRUE(expr.OwnsTree());
  // An expression that owns its tree stores a deep copy, so source stays with the test and the two
  // are freed independently.
  expr.SetTree(source.root);
  ASSERT_NE(nullptr, expr.Tree);
  EXPECT_NE(source.root, expr.Tree);
  EXPECT_TRUE(TreesEqual(source.root, expr.Tree));
  EXPECT_EQ(static_cast<std::int64_t>(sizeof(TKVNExpr)) + expr.Tree->MemorySize(),
            expr.MemorySize());

  TKVNExpr other;
  other.Assign(expr);
  EXPECT_TRUE(other.Equals(expr));
  // Changing the copy must not reach the tree in expr; if Assign shared the nodes, the two would
  // still be equal here.
  other.Tree->Right()->Text = "3";
  EXPECT_FALSE(other.Equals(expr));

  // Set from its own subtree: the copy is taken before the old tree is freed.
  expr.SetTree(expr.Tree->Left());
  ASSERT_NE(nullptr, expr.Tree);
  EXPECT_EQ(kKindColumnRef, expr.Tree->Kind);
  // Assigning an expression to itself must not free the tree before it has been copied.
  expr.Assign(expr);
  EXPECT_EQ("a", expr.Tree->Name);
  expr.SetTree(nullptr);
  EXPECT_EQ(nullptr, expr.Tree);
  EXPECT_EQ(static_cast<std::int64_t>(sizeof(TKVNExpr)), expr.MemorySize());
  expr.RaiseError("ignored", 1, 1);  // the base reports nothing
}

// An expression that points to a tree someone else owns.
class BorrowingExpr : public TKVNExpr {
 public:
  // FreeTree has to run here and not just in the base destructor. Once this destructor is done, a
  // virtual call to OwnsTree reaches the version in TKVNExpr, which returns true, and a borrowed
  // tree still held would be freed. Calling it here merely sets Tree to null.
  ~BorrowingExpr() override { FreeTree(); }
  bool OwnsTree() const override { return false; }
};

TEST(Expr, BorrowedTreeIsNeitherCopiedNorFreed) {
  OwnedTree source(Column("a"));
  {
    BorrowingExpr expr;
    expr.SetTree(source.root);
    EXPECT_EQ(source.root, expr.Tree);
    // A borrowed tree does not count towards the size, as its memory belongs to another owner.
    EXPECT_EQ(static_cast<std::int64_t>(sizeof(TKVNExpr)), expr.MemorySize());
    expr.FreeTree();
    EXPECT_EQ(nullptr, expr.Tree);
    // The tree is lent a second time so that the destructor at the end of the block has one to let
    // go of.
    expr.SetTree(source.root);
  }
  EXPECT_EQ("a", source->Name);  // still alive after the expression is gone
}

// Freed nodes are kept for the next ones: a node made from kept memory starts as empty as a
// new one, and nodes freed on a thread that ends, or on another thread than the one that made
// them, are given back without harm.
TEST(ExprToken, NodesMadeAfterOthersWereFreedStartEmpty) {
  // Each round creates 3000 nodes, 1500 parents with one child each, and frees them all, so later
  // rounds can run on memory that earlier ones filled with names, ordinals, values and items.
  for (int round = 0; round < 3; ++round) {
    std::vector<TKVNExprToken*> made;
    for (int i = 0; i < 1500; ++i) {
      auto* node = new TKVNExprToken();
      EXPECT_EQ(-1, node->Ordinal);
      EXPECT_TRUE(node->Name.empty());
      EXPECT_EQ(0, node->ItemCount());
      EXPECT_EQ(nullptr, node->Value);
      node->Name = "column" + std::to_string(i);
      node->Ordinal = i;
      node->Value = std::make_unique<TKVNContainedValue>();
      node->AddItem(new TKVNExprToken());
      made.push_back(node);
    }
    // The loop variable is a reference because FreeTree also clears the pointer it is given, here
    // the element of the vector.
    for (TKVNExprToken*& node : made) FreeTree(node);
  }
  std::vector<TKVNExprToken*> handed_over;
  // The thread creates 1200 nodes and frees the last 600 itself. The other 600 outlive it and are
  // freed by the main thread.
  std::thread maker([&] {
    for (int i = 0; i < 1200; ++i) handed_over.push_back(new TKVNExprToken());
    for (int i = 0; i < 600; ++i) {
      TKVNExprToken* node = handed_over.back();
      handed_over.pop_back();
      FreeTree(node);
    }
  });
  // Joining first ensures that the thread has finished with the vector, which has no lock of its
  // own.
  maker.join();
  for (TKVNExprToken*& node : handed_over) FreeTree(node);
  OwnedTree after(Node(kKindFunctionCall));
  EXPECT_EQ(0, after->ItemCount());
}

}  // namespace
}  // namespace kvn
