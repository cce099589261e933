// The local evaluator's node values on trees as the validator leaves them: arrays and
// variables with their 1011 texts, parameters, rows of triggers, row values, column and
// select references, the value stack and the evaluation contexts.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dbengine/foundation/engine_error.h"
#include "dbengine/query/evaluator_values.h"
#include "dbengine/query/query_values.h"
#include "dbengine/sql/statement_codes.h"
#include "dbengine/sql/validator_nodes.h"
#include "query_test_support.h"
#include "tests/support/memory_cursor_double.h"

namespace kvn::test {
namespace {

// Returns the node it was given, so that it can wrap Named or Node inside a larger tree
// expression.
TKVNExprToken* Typed(TKVNExprToken* node, std::int32_t type, std::int32_t length = 0,
                     std::int32_t sub_type = 0) {
  node->SetDataType(type);
  node->SetSubType(sub_type);
  node->SetLength(length);
  return node;
}

// Bound is a plain pointer into another tree, or null. The tree that holds the bound node must
// stay alive as long as this node is used.
TKVNExprToken* Named(std::uint8_t kind, const std::string& name, TKVNExprToken* bound = nullptr) {
  TKVNExprToken* node = Node(kind);
  node->Name = name;
  node->Bound = bound;
  return node;
}

// DECLARE name type [ARRAY [size]]: the declared name (kind 57, or 1 for an array), its
// type, and the size expression as the declaration step leaves it, already evaluated.
struct Declaration {
  Declaration(TKVNLocalExprEvaluator& evaluator, const std::string& name, std::int32_t type,
              std::int32_t length, const char* array_size = nullptr) {
    // A size text, not the type, is what makes the declaration an array: with one the name node
    // gets the array kind, without one the plain variable kind and a null size item.
    name_node = Typed(Named(array_size != nullptr ? kKindArrayVariable : kKindDeclaredVariable,
                            name),
                      type, length);
    TKVNExprToken* size = array_size != nullptr ? Constant(array_size) : nullptr;
    statement.root = WithItems(kKindProcedural, kProcDeclare,
                               {Container(kCodePlain, {name_node}), Node(kKindDataType), size});
    // The tests evaluate the uses and not this statement, so this call is what gives the size
    // expression its value.
    if (size != nullptr) evaluator.Evaluate(*size);
  }
  // name[index]
  TKVNExprToken* Element(const std::string& index) {
    // The use repeats the declared type and length and is bound to the name node, through which
    // its value finds the array.
    TKVNExprToken* use = Typed(Named(kKindSubscriptedTarget, name_node->Name, name_node),
                               name_node->DataType, name_node->Length);
    use->AddItem(Container(kCodePlain, {Constant(index)}));
    // Kept here so that the returned pointer stays valid as long as the Declaration does.
    uses.push_back(std::make_unique<OwnedTree>(use));
    return use;
  }
  // The whole array, or the plain variable.
  TKVNExprToken* Use() {
    // The kind follows the declaration, so one method serves both: an array gives a reference to
    // the whole array, a variable gives a target that can be assigned to.
    const std::uint8_t kind =
        name_node->Kind == kKindArrayVariable ? kKindArrayReference : kKindTargetVariable;
    TKVNExprToken* use =
        Typed(Named(kind, name_node->Name, name_node), name_node->DataType, name_node->Length);
    uses.push_back(std::make_unique<OwnedTree>(use));
    return use;
  }

  OwnedTree statement;
  // Points into statement, which owns the node.
  TKVNExprToken* name_node = nullptr;
  // Last member on purpose: members are destroyed in reverse order, so the uses go before the
  // statement whose name node they are bound to.
  std::vector<std::unique_ptr<OwnedTree>> uses;
};

// The error a call raises: "code: message", or "none".
template <typename Call>
std::string ErrorOf(Call&& call) {
  // Only EKVNException becomes a text. Other exceptions pass through and fail the test that
  // called.
  try {
    call();
  } catch (const EKVNException& error) {
    return std::to_string(error.ErrorCode()) + ": " + error.ErrorMsg();
  }
  return "none";
}

TEST(ArrayValues, IndexesOutsideTheDeclaredSizeRaiseTheArrayError) {
  LocalSession local;
  Declaration array(local.evaluator, "Totals", kTypeInteger, 0, "3");
  // With a size of 3 the permitted indexes are 1 to 3: "0" is just below, "4" just above, and "-1"
  // checks a negative index.
  for (const char* index : {"0", "4", "-1"}) {
    TKVNExprToken* element = array.Element(index);
    // Evaluating a bad index does not raise the error; reading the value does. That is why ErrorOf
    // wraps IsNull and not this call.
    local.evaluator.Evaluate(*element);
    EXPECT_EQ(ErrorOf([&] { element->Value->IsNull(); }),
              std::string("1011: An error occurred with the array Totals (The value ") + index +
                  " is out of the range of permissible index values)");
  }
}

TEST(ArrayValues, ElementsAreMadeOnFirstUseAndCardinalityIsTheHighestMade) {
  LocalSession local;
  Declaration array(local.evaluator, "Totals", kTypeInteger, 0, "3");
  // Use() files the node in uses, yet this call takes the same node as its item. To avoid two
  // owners, the entry's root is cleared first and only then is the emptied entry dropped; popping
  // it with the root still set would free a node the call needs.
  OwnedTree cardinality(Function(25, {array.Use()}));
  array.uses.back()->root = nullptr;  // owned by the call now
  array.uses.pop_back();
  Typed(cardinality.root, kTypeInteger);
  local.evaluator.Evaluate(*cardinality.root);
  // The declared size is 3, but no element has been used yet, so the count is 0.
  EXPECT_EQ(cardinality->Value->AsInteger(), 0);

  TKVNExprToken* second = array.Element("2");
  local.evaluator.Evaluate(*second);
  EXPECT_TRUE(second->Value->IsNull());
  local.evaluator.Evaluate(*cardinality.root);
  // Only element 2 has been made, and the answer is 2 and not 1: the highest index counts, not the
  // number of elements.
  EXPECT_EQ(cardinality->Value->AsInteger(), 2);

  TKVNExprToken* first = array.Element("1");
  local.evaluator.Evaluate(*first);
  first->Value->SetAsInteger(7);
  local.evaluator.Evaluate(*cardinality.root);
  // Making element 1 afterwards fills a gap below the highest one, so the count stays at 2.
  EXPECT_EQ(cardinality->Value->AsInteger(), 2);
  EXPECT_EQ(first->Value->AsInteger(), 7);
}

TEST(ArrayValues, AScalarFillsTheArrayAndAnArrayCopiesItsElements) {
  LocalSession local;
  Declaration filled(local.evaluator, "Filled", kTypeInteger, 0, "4");
  TKVNExprToken* whole = filled.Use();
  local.evaluator.Evaluate(*whole);
  TKVNContainedValue nine;
  nine.SetDataType(kTypeInteger);
  nine.SetAsInteger(9);
  // Assigning a single value through the whole-array reference writes 9 into each of the 4
  // declared elements, including those never used before.
  whole->Value->Assign(nine);
  // A cast to a reference throws std::bad_cast if the node got a value of another class, so the
  // test fails here and not at a later read.
  auto& reference = dynamic_cast<TKVNArrayValuesReferenceValue&>(*whole->Value);
  EXPECT_EQ(reference.GetCardinality(), 4);
  EXPECT_EQ(reference.Array().GetElement(4).AsInteger(), 9);

  Declaration sparse(local.evaluator, "Sparse", kTypeInteger, 0, "2");
  // Only element 2 of this array is made; element 1 stays missing, which is the gap the copy below
  // must keep.
  TKVNExprToken* second = sparse.Element("2");
  local.evaluator.Evaluate(*second);
  second->Value->SetAsInteger(5);
  TKVNExprToken* sparse_whole = sparse.Use();
  local.evaluator.Evaluate(*sparse_whole);
  // The target holds four elements from the fill above. Copying a source that reaches up to
  // element 2 must shrink it to two, not leave the old 9s in places 3 and 4.
  whole->Value->Assign(*sparse_whole->Value);
  // The count follows the source; the element empty there is empty here.
  EXPECT_EQ(reference.Array().Elements().Size(), 2);
  EXPECT_EQ(reference.GetCardinality(), 2);
  // Existing counts from 0 while GetElement counts from 1, so this asks for element 1. A null
  // answer shows that the copy made no element for the gap.
  EXPECT_EQ(reference.Array().Elements().Existing(0), nullptr);
  EXPECT_EQ(reference.Array().GetElement(2).AsInteger(), 5);
}

TEST(VariableValues, AValueThatDoesNotFitIsRefusedUnderTheVariablesName) {
  LocalSession local;
  Declaration text(local.evaluator, "Code", kTypeCharacter, 5);
  TKVNExprToken* use = text.Use();
  local.evaluator.Evaluate(*use);
  TKVNContainedValue six;
  six.SetDataType(kTypeCharacter);
  six.SetAsString("abcdef");
  // Six characters against a declared length of 5. The text is refused as a whole and not cut to
  // "abcde", and the message names the variable rather than the source of the value.
  EXPECT_EQ(ErrorOf([&] { use->Value->Assign(six); }),
            "1011: An error occurred with the variable Code (The value would result in "
            "truncation)");
  // Exactly the declared length still fits, and the refused assignment before it leaves the
  // variable usable.
  six.SetAsString("abcde");
  use->Value->Assign(six);
  EXPECT_EQ(use->Value->AsString(), "abcde");

  Declaration small(local.evaluator, "Small", kTypeSmallInt, 0);
  TKVNExprToken* small_use = small.Use();
  local.evaluator.Evaluate(*small_use);
  TKVNContainedValue big;
  big.SetDataType(kTypeInteger);
  // 40000 fits an Integer but exceeds 32767, the largest SmallInt, so it is the target's type that
  // refuses it.
  big.SetAsInteger(40000);
  EXPECT_EQ(ErrorOf([&] { small_use->Value->Assign(big); }),
            "1011: An error occurred with the variable Small (The value is out of the range of "
            "permissible values for the SmallInt type)");
  TKVNContainedValue word;
  word.SetDataType(kTypeCharacter);
  // A text that is no number gives the conversion error, not the range error, under the same code
  // 1011.
  word.SetAsString("many");
  EXPECT_EQ(ErrorOf([&] { small_use->Value->Assign(word); }),
            "1011: An error occurred with the variable Small (A conversion error occurred)");
}

TEST(VariableValues, TheValueStackKeepsAnEarlierRunsDeclarations) {
  LocalSession local;
  Declaration counter(local.evaluator, "Counter", kTypeInteger, 0);
  TKVNExprToken* use = counter.Use();
  local.evaluator.Evaluate(*use);
  use->Value->SetAsInteger(1);
  // Takes the value 1 off the name node and puts it on the stack, as a nested run of the same
  // routine needs. The node is left without a value, ready for a declaration of its own.
  local.evaluator.PushTokenValue(*counter.name_node);
  EXPECT_EQ(counter.name_node->Value, nullptr);
  // The reference follows the fresh declaration of the second run.
  EXPECT_TRUE(use->Value->IsNull());
  // Goes into the second run's value; the 1 on the stack must stay untouched.
  use->Value->SetAsInteger(2);
  // Puts the first run's value back in place of the 2. The use node was evaluated only once,
  // before the push, and still reads 1, so it must look through its bound node again at each read.
  local.evaluator.PopTokenValue(*counter.name_node);
  EXPECT_EQ(use->Value->AsInteger(), 1);
  EXPECT_EQ(local.evaluator.ValueStackCount(), 0);
  local.evaluator.PopTokenValue(*counter.name_node);  // an empty stack changes nothing
  EXPECT_EQ(use->Value->AsInteger(), 1);
}

TEST(ParamValues, TheDeclarationsCodeGivesTheDirection) {
  const struct {
    std::uint8_t code;
    std::int32_t direction;
  } cases[] = {{kParamIn, 1}, {kParamOut, 2}, {kParamInOut, 3}, {kParamResult, 4}, {0, 0}};
  // The last case shows that a code outside the four known ones gives direction 0 and raises no
  // error.
  for (const auto& c : cases) {
    OwnedTree declaration(Typed(Named(kKindParameterDeclaration, "P"), kTypeCharacter, 3));
    declaration->Code = c.code;
    // Built straight on the declaration node, without an evaluator or session: direction, name and
    // length all come from the node itself.
    TKVNRoutineParamValue value(*declaration.root);
    EXPECT_EQ(value.Direction(), c.direction) << int(c.code);
    EXPECT_EQ(value.Name(), "P");
    EXPECT_EQ(value.DeclaredLength(), 3);
  }
}

TEST(ParamValues, ADynamicParameterReferenceFollowsItsDeclaration) {
  LocalSession local;
  OwnedTree declaration(Named(kKindGeneratedParameter, "Amount"));
  declaration->Code = kParamInOut;
  OwnedTree use(Named(kKindDynamicParameter, "Amount", declaration.root));
  use->Collation = kCollationCaseInsensitive;
  // Prepares the declaration bound to the use as well: declaration->Value is used below although
  // nothing else has created it.
  local.evaluator.Prepare(use.root);
  auto& reference = dynamic_cast<TKVNDynamicParamReferenceValue&>(*use->Value);
  EXPECT_EQ(reference.GetDirection(), kDirectionInOut);
  // No type is known for the parameter yet, so the reference has type 0 until RefreshType is
  // called.
  EXPECT_EQ(reference.DataType(), 0);
  declaration->Value->SetDataType(kTypeDecimal);
  declaration->Value->SetScale(2);
  // Takes over the type and scale that the declaration's value has received in the meantime. The
  // collation is not taken from there; it remains the one set on the use node.
  reference.RefreshType();
  EXPECT_EQ(reference.DataType(), kTypeDecimal);
  EXPECT_EQ(reference.Scale(), 2);
  EXPECT_EQ(reference.Collation(), kCollationCaseInsensitive);
  declaration->Value->SetAsString("1.5");
  // AsDecimal gives the number with four implied decimal places: 1.5 * 10000 = 15000. The scale of
  // 2 does not change that factor.
  EXPECT_EQ(reference.AsDecimal(), 15000);
}

TEST(ParamValues, ArgumentsGoInAndResultsComeBackByDirection) {
  LocalSession local;
  OwnedTree arguments(Container(kCodePlain, {Constant("4"), Constant("5"), Constant("6")}));
  // Gives each argument node its value, which the copy back at the end of the test writes into.
  local.evaluator.EvaluateItems(*arguments.root);
  TKVNParamValues params;
  // Four parameters against three arguments, so the last one checks that a missing argument leaves
  // a null.
  for (std::int32_t direction : {kDirectionIn, kDirectionOut, kDirectionInOut, kDirectionIn}) {
    auto* param = new TKVNParamValue();
    param->SetDirection(direction);
    params.Add(param);
  }
  // Typed by hand, because copying in skips an OUT parameter and so would give it no type from its
  // argument.
  params.Param(1)->SetDataType(kTypeInteger);
  params.Param(1)->SetAsInteger(50);
  local.evaluator.CopyArgumentsToParams(*arguments.root, params);
  EXPECT_EQ(params.Param(0)->DataType(), kTypeInteger);  // typed from the argument
  EXPECT_EQ(params.Param(0)->AsInteger(), 4);
  EXPECT_EQ(params.Param(1)->AsInteger(), 50);  // OUT is left as it is
  EXPECT_EQ(params.Param(2)->AsInteger(), 6);
  EXPECT_TRUE(params.Param(3)->IsNull());  // no argument
  params.Param(2)->SetAsInteger(60);
  // The OUT parameter's 50 replaces the argument 5 and the INOUT parameter's 60 replaces 6, while
  // the IN argument keeps its 4. The fourth parameter has no argument to write to and is passed
  // over.
  local.evaluator.CopyParamsToArguments(*arguments.root, params);
  EXPECT_EQ(arguments->Item(0)->Value->AsInteger(), 4);
  EXPECT_EQ(arguments->Item(1)->Value->AsInteger(), 50);
  EXPECT_EQ(arguments->Item(2)->Value->AsInteger(), 60);
}

TEST(RowValues, AColumnOfARowThatTheOperationLacksRaisesTheRowError) {
  const struct {
    std::uint8_t operation;
    const char* word;
  } cases[] = {{kOperationInsert, "INSERT"}, {kOperationUpdate, "UPDATE"}, {kOperationDelete, "DELETE"},
               {7, "All"}};
  for (const auto& c : cases) {
    LocalSession local;
    // Selects the word in the error text. Code 7 is none of the three operations and gives "All".
    local.context.TriggerOperation = c.operation;
    OwnedTree holder(Named(kKindTriggerRowHolder, "OldRow"));
    OwnedTree column(Typed(Named(kKindCatalogColumnRef, "qty", holder.root), kTypeInteger));
    column->SchemaName = "OldRow";
    column->Ordinal = ItemsColumnIndex("qty");
    // The holder has no row bound at this point. Evaluating the column still succeeds, and the
    // error comes only when its value is read.
    local.evaluator.Evaluate(*column.root);
    EXPECT_EQ(ErrorOf([&] { column->Value->IsNull(); }),
              std::string("1011: An error occurred with the row OldRow (The row value cannot be "
                          "referenced in an ") +
                  c.word + " operation)");
    ItemsRow row;
    row.Set("qty", "12");
    local.evaluator.Evaluate(*holder.root);
    // Binds the row by hand. The column is not evaluated again and yet reads 12, so it must ask
    // the holder at each read. The pointer is not a copy: row has to live until the last read.
    dynamic_cast<TKVNRowVariableValue&>(*holder->Value).Row = &row.Values();
    EXPECT_EQ(column->Value->AsInteger(), 12);
  }
}

TEST(RowValues, ARowValueComparesItemByItemAndOnlyWithRows) {
  LocalSession local;
  OwnedTree left(Row({Constant("1"), Constant("'b'", kTypeCharacter)}));
  OwnedTree right(Row({Constant("1"), Constant("'c'", kTypeCharacter)}));
  // Replaces the quoted text given to Constant with the bare character before evaluation, as the
  // values are expected to read without quotes.
  left->Item(1)->Text = "b";
  right->Item(1)->Text = "c";
  local.evaluator.Evaluate(*left.root);
  local.evaluator.Evaluate(*right.root);
  // The first items are equal, 1 and 1, so the second pair decides: "b" comes before "c", which
  // gives -1, and 1 with the sides exchanged.
  EXPECT_EQ(left->Value->Compare(*right->Value, 0, 0, false), -1);
  EXPECT_EQ(right->Value->Compare(*left->Value, 0, 0, false), 1);
  EXPECT_EQ(left->Value->Compare(*left->Value, 0, 0, false), 0);
  // Compared with a single value instead of a row the answer is -1, even though that value is the
  // row's own first item.
  EXPECT_EQ(left->Value->Compare(*left->Item(0)->Value, 0, 0, false), -1);
  // Writes into the values of the left row's items, so the item node itself reads "c" afterwards.
  left->Value->Assign(*right->Value);
  EXPECT_EQ(left->Item(1)->Value->AsString(), "c");
}

// A table source whose cursor is the memory cursor.
class SourceValue : public TKVNCursorValue {
 public:
  // Gives no cursor until OpenCursor has been called, unlike a plain holder of a pointer, so a
  // test can only read rows if the evaluator opens the source.
  explicit SourceValue(TKVNCursor* cursor) : cursor_(cursor) {}
  TKVNCursor* GetCursor() override { return opened_ ? cursor_ : nullptr; }
  void OpenCursor() override { opened_ = true; }

 private:
  TKVNCursor* cursor_;
  bool opened_ = false;
};

TEST(ColumnValues, APlainColumnReadsTheContextsRowBeforeTheCursorOfItsSource) {
  LocalSession local;
  testing::MemoryCursorDouble cursor("Items", ItemsLayout(), {{"1", "30"}});
  // Supplies the value of the source node. The memory cursor is captured by reference and is
  // declared before the trees, so it outlives the values that point to it.
  local.evaluator.CursorValueMaker = [&](TKVNLocalExprEvaluator&, TKVNExprToken&) {
    return std::make_unique<SourceValue>(&cursor);
  };
  OwnedTree source(Named(kKindFromEntry, "Items"));
  OwnedTree plain(Typed(Named(kKindColumnRef, "qty", source.root), kTypeInteger));
  OwnedTree outer(Typed(Named(kKindOuterColumnRef, "qty", source.root), kTypeInteger));
  // Both nodes have the same source and the same ordinal, so any difference in what they read
  // comes from their kinds alone.
  plain->Ordinal = outer->Ordinal = ItemsColumnIndex("qty");
  local.evaluator.Evaluate(*source.root);  // opens the cursor
  local.evaluator.Evaluate(*plain.root);
  local.evaluator.Evaluate(*outer.root);
  // The context has no current row yet, so the plain column falls back to the cursor's row.
  EXPECT_EQ(plain->Value->AsInteger(), 30);
  ItemsRow row;
  row.Set("qty", "8");
  local.context.CurrentRow = &row.Values();
  // Setting CurrentRow is enough to change the plain column from 30 to 8 without evaluating it
  // again. The outer column ignores that row and stays with the cursor.
  EXPECT_EQ(plain->Value->AsInteger(), 8);
  EXPECT_EQ(outer->Value->AsInteger(), 30);
}

// A reference keeps what it found behind its bound node only while that node holds the same
// value: a source made again on another cursor, and the rows of a nested trigger bound over
// the outer one and given back, are read as they are now.
TEST(ColumnValues, AReferenceFollowsItsBoundNodeWhenThatNodeGetsAnotherValue) {
  LocalSession local;
  testing::MemoryCursorDouble first("Items", ItemsLayout(), {{"1", "30"}});
  testing::MemoryCursorDouble second("Items", ItemsLayout(), {{"2", "40"}});
  // Captured by reference in the maker below, so changing this pointer decides which cursor the
  // next source value gets.
  TKVNCursor* next = &first;
  local.evaluator.CursorValueMaker = [&](TKVNLocalExprEvaluator&, TKVNExprToken&) {
    return std::make_unique<SourceValue>(next);
  };
  OwnedTree source(Named(kKindFromEntry, "Items"));
  OwnedTree plain(Typed(Named(kKindColumnRef, "qty", source.root), kTypeInteger));
  plain->Ordinal = ItemsColumnIndex("qty");
  local.evaluator.Evaluate(*source.root);
  local.evaluator.Evaluate(*plain.root);
  EXPECT_EQ(plain->Value->AsInteger(), 30);
  // The earlier value stays alive, so that the new one cannot take its place in memory.
  std::unique_ptr<TKVNValue> earlier = std::move(source->Value);
  next = &second;
  // The move above left the node without a value, so this makes and opens a new one on the second
  // cursor. The column is not evaluated again and has to notice the change by itself.
  local.evaluator.Evaluate(*source.root);
  EXPECT_EQ(plain->Value->AsInteger(), 40);
  source->Value.reset();
  EXPECT_TRUE(plain->Value->IsNull());  // a source value not opened yet has no row

  OwnedTree holder(Named(kKindTriggerRowHolder, "NewRow"));
  OwnedTree column(Typed(Named(kKindCatalogColumnRef, "qty", holder.root), kTypeInteger));
  column->SchemaName = "NewRow";
  column->Ordinal = ItemsColumnIndex("qty");
  ItemsRow outer_row;
  outer_row.Set("qty", "12");
  ItemsRow inner_row;
  inner_row.Set("qty", "13");
  local.evaluator.BindRowVariable(*holder.root, &outer_row.Values());
  local.evaluator.Evaluate(*column.root);
  EXPECT_EQ(column->Value->AsInteger(), 12);
  // Bound over the outer row without removing it, as when one trigger fires another. Each bind
  // needs its own unbind, and the innermost row is released first.
  local.evaluator.BindRowVariable(*holder.root, &inner_row.Values());
  EXPECT_EQ(column->Value->AsInteger(), 13);
  local.evaluator.UnbindRowVariable(*holder.root);
  EXPECT_EQ(column->Value->AsInteger(), 12);
  // Matches the first bind. The rows are destroyed before the holder, so no binding should be left
  // pointing to them.
  local.evaluator.UnbindRowVariable(*holder.root);
}

TEST(ColumnValues, ASelectReferenceReadsTheResultRowBeingBuilt) {
  LocalSession local;
  OwnedTree item(Typed(Node(kKindSelectColumn), kTypeInteger));
  // The result row is read one place further on than the ordinal says: ordinal 1 reads index 2,
  // which holds 2 * 10 = 20.
  item->Ordinal = 1;
  OwnedTree reference(Typed(Named(kKindOrderItem, "", item.root), kTypeInteger));
  TKVNValues result;
  for (int i = 0; i < 3; ++i) {
    auto* value = new TKVNContainedValue();
    value->SetDataType(kTypeInteger);
    value->SetAsInteger(i * 10);
    result.Add(value);
  }
  local.context.ResultRow = &result;
  local.evaluator.Evaluate(*reference.root);
  EXPECT_EQ(reference->Value->AsInteger(), 20);
  // Changes the row after the reference was evaluated. Reading 21 shows that the reference keeps
  // no copy of the value.
  result.Value(2)->SetAsInteger(21);
  EXPECT_EQ(reference->Value->AsInteger(), 21);
}

TEST(EvaluatorContexts, EveryCallerGetsItsPredecessorBack) {
  testing::SessionServicesDouble session;
  TKVNLocalExprEvaluator evaluator(true, session);
  TKVNEvaluatorContext outer;
  TKVNEvaluatorContext inner;
  EXPECT_EQ(evaluator.Context(), nullptr);
  {
    // Makes outer current for as long as the scope object lives; its destructor puts the
    // predecessor back, here null.
    TKVNContextScope first(evaluator, outer);
    EXPECT_EQ(evaluator.Context(), &outer);
    try {
      TKVNContextScope second(evaluator, inner);
      EXPECT_EQ(evaluator.Context(), &inner);
      // Leaving the block by an exception destroys the second scope before the handler runs, so
      // outer is current again without any clean-up in the handler.
      throw EKVNException(1011, "failed");
    } catch (const EKVNException&) {
    }
    EXPECT_EQ(evaluator.Context(), &outer);
  }
  EXPECT_EQ(evaluator.Context(), nullptr);
}

TEST(EvaluatorContexts, RestoringTheDatabaseClosesOnlyAUsedOne) {
  testing::DatabaseServicesDouble home("Manual");
  testing::DatabaseServicesDouble other("Archive");
  TKVNEvaluatorContext context;
  context.SetDatabase(&home);
  // The current database is still the home one, so there is nothing to close.
  context.RestoreDatabase();
  EXPECT_EQ(home.Closed, 0);
  // Changes only the current database; the home database remains the one to return to.
  context.SetCurrentDatabase(&other);
  EXPECT_EQ(context.HomeDatabase, &home);
  context.RestoreDatabase();
  // Closed exactly once, and the context is back on its home database.
  EXPECT_EQ(other.Closed, 1);
  EXPECT_EQ(context.CurrentDatabase, &home);

  struct FailingDatabase : testing::DatabaseServicesDouble {
    using DatabaseServicesDouble::DatabaseServicesDouble;
    void Close() override { throw EKVNException(600, "cannot close"); }
  } failing("Broken");
  context.SetCurrentDatabase(&failing);
  // The error from Close reaches the caller, but the context must already be back on its home
  // database and not stay on the one that failed.
  EXPECT_THROW(context.RestoreDatabase(), EKVNException);
  EXPECT_EQ(context.CurrentDatabase, &home);
}

}  // namespace
}  // namespace kvn::test
