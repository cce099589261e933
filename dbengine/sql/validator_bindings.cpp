// How the validator binds names: columns to FROM entries through the query scopes from the
// inside out, references to the variables, cursors and statements declared in the enclosing
// blocks, to the parameters of the enclosing routine, labels to blocks and loops, and catalog
// names through the compiled expression's BindName hook. Names compare without case and
// trailing blanks; the innermost declaration wins.
#include "dbengine/foundation/collation.h"
#include "dbengine/sql/compiled_expr.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/validator.h"
#include "dbengine/sql/validator_nodes.h"

namespace kvn {

namespace {

// The names declared around a node, nearest block first: each DECLARE statement's list of
// declared names; the first one that visit answers is the binding.
template <typename Visit>
TKVNExprToken* FindDeclared(const TKVNExprToken* node, Visit&& visit) {
  // Each step hands the current block back to EnclosingBlock, so that function has to answer a
  // block strictly further out, or the walk would not end.
  for (const TKVNExprToken* block = EnclosingBlock(node); block != nullptr;
       block = EnclosingBlock(block)) {
    const TKVNExprToken* declarations = block->Item(kBlockDeclarations);
    if (declarations == nullptr) continue;
    for (std::int32_t i = 0; i < declarations->ItemCount(); ++i) {
      const TKVNExprToken* declaration = declarations->Item(i);
      if (declaration == nullptr) continue;
      const TKVNExprToken* names = declaration->Item(0);
      if (names == nullptr) continue;
      for (std::int32_t j = 0; j < names->ItemCount(); ++j) {
        TKVNExprToken* name = names->Item(j);
        if (name == nullptr) continue;
        // The walk stops at the first name visit accepts, so visit may change the referring node
        // just before it returns non-null. A null answer has to leave that node as it was, because
        // the search goes on.
        if (TKVNExprToken* found = visit(name)) return found;
      }
    }
  }
  return nullptr;
}

// A declared variable's type sits on its name once the declaration is checked; before that
// only the DECLARE statement's type node carries it.
const TKVNExprToken* DeclaredTypeOfBinding(const TKVNExprToken* name) {
  if (name->DataType != 0) return name;
  // Climbs from the name to its list and on to the DECLARE statement, whose item 1 is the type. If
  // a link is absent the name itself is returned, so a caller can dereference the result without a
  // test.
  const TKVNExprToken* names = name->Parent();
  const TKVNExprToken* declaration = names != nullptr ? names->Parent() : nullptr;
  const TKVNExprToken* type = declaration != nullptr ? declaration->Item(1) : nullptr;
  return type != nullptr ? type : name;
}

// A parameter's type likewise: on the parameter once the routine is checked, else its item 0.
const TKVNExprToken* ParameterType(const TKVNExprToken* parameter) {
  if (parameter->DataType != 0 || parameter->Item(0) == nullptr) return parameter;
  return parameter->Item(0);
}

// In phase 1 an entry with a correlation name answers to that name alone; in phase 2 its table
// name counts instead. With FROM Orders o, the qualifier "o" matches in phase 1 and "Orders" not
// until phase 2. An entry without a correlation name is compared by its table name in both phases.
bool QualifierMatches(const TKVNExprToken* entry, const std::string& qualifier, int phase) {
  if (phase == 1 && !entry->CorrelationName.empty())
    return EqualsIgnoreCase(entry->CorrelationName, qualifier);
  return EqualsIgnoreCase(entry->Name, qualifier);
}

// Accepts null because BindLabel passes a block's parent without testing it first.
bool IsLoop(const TKVNExprToken* node) {
  return node != nullptr && node->Kind == kKindProcedural &&
         (node->Code == kProcLoop || node->Code == kProcRepeat || node->Code == kProcWhile);
}

}  // namespace

void TKVNExprValidater::BindColumn(TKVNExprToken* node) {
  const bool qualified = !node->SchemaName.empty();
  const bool star = node->Name == "*";
  TKVNExprToken* const start = EnclosingQuery(node);
  // Phase 1 searches the whole chain of scopes before phase 2 begins again at the innermost query.
  // A correlation name in an outer query therefore wins over an equal table name further in, where
  // that name is hidden by a correlation name of its own.
  for (int phase = 1; phase <= 2 && node->Bound == nullptr; ++phase) {
    TKVNExprToken* query = start;
    while (query != nullptr) {
      const TKVNExprToken* from = query->Item(kQueryFrom);
      for (std::int32_t i = 0; from != nullptr && i < from->ItemCount(); ++i) {
        TKVNExprToken* entry = from->Item(i);
        if (entry == nullptr) continue;
        // Entries are tried in FROM order and the first match is taken. An unqualified star thus
        // binds to the first non-null entry, while a qualified one goes by its qualifier like a
        // column.
        const bool match = qualified ? QualifierMatches(entry, node->SchemaName, phase)
                                     : (star || Expression->TableHasColumn(entry, node));
        if (match) {
          node->Bound = entry;
          return;
        }
      }
      // A query two levels below a CREATE statement ends the search: its names are not looked up
      // in queries around that statement.
      const TKVNExprToken* parent = query->Parent();
      if (parent != nullptr && parent->Parent() != nullptr &&
          parent->Parent()->Kind == kKindStatement && parent->Parent()->Code == kStmtCreate)
        break;
      TKVNExprToken* outer = EnclosingQuery(query);
      // A derived table and an operand of a set operation do not see the queries around them. The
      // break ends this phase only; phase 2 still runs from the start.
      if ((parent != nullptr && IsDerivedTableEntry(parent)) || !IsPlainQuery(query) ||
          outer == nullptr)
        break;
      // Marks a query whose own FROM list did not resolve the name, before the search moves to the
      // query around it.
      query->Code = kQueryMarked;
      query = outer;
    }
  }
  // An unqualified column may stay unbound without an error here; CheckName deals with that case.
  if (qualified && node->Bound == nullptr) {
    TKVNTypeSet kinds;
    kinds.set(kKindColumnRef);
    RaiseExpected(node, KindListText(kinds));
  }
}

void TKVNExprValidater::CheckName(TKVNExprToken* node, std::uint8_t kind) {
  const bool unqualified_column =
      node->Kind == kKindColumnRef && node->SchemaName.empty() && node->Bound == nullptr;
  if (unqualified_column) {
    // The fetched name is only tested for being empty and is not stored in the node. The table
    // name is asked for when the schema name gives nothing.
    std::string name;
    Expression->GetSchemaName(node, name);
    if (name.empty()) Expression->GetTableName(node, name);
    if (name.empty()) {
      // No table to take the name from: a variable outside a query, or nothing at all.
      node->Kind = 0;
      if (EnclosingQuery(node) != nullptr) {
        CheckKind(node, kKindColumnRef);
      } else {
        // Outside a query a column makes no sense, so the kinds listed as expected are those of
        // variables and arrays.
        TKVNTypeSet kinds;
        kinds.set(kKindArrayReference).set(kKindSubscriptedTarget).set(kKindTargetVariable);
        CheckKinds(node, kinds);
      }
    }
  }
  CheckKind(node, kind);
  Expression->BindName(node, kind);
}

void TKVNExprValidater::BindCollation(TKVNExprToken* node) {
  const TKVNExprToken* holder = node->Item(1);
  TKVNExprToken* collation = holder != nullptr ? holder->Item(0) : nullptr;
  if (collation == nullptr) return;
  // The hook has to run before the copy below, which takes whatever collation the name node holds
  // after binding.
  Expression->BindName(collation, kKindCollationName);
  node->Collation = collation->Collation;
}

// Rewrites the reference's kind to suit the declaration: an array gives a subscripted target or a
// whole-array reference, a plain variable a target variable. With required false, a miss returns
// false and leaves the node unchanged, so the caller can try another binding.
bool TKVNExprValidater::BindVariable(TKVNExprToken* node, bool required) {
  const bool subscripted = node->Item(0) != nullptr;
  TKVNExprToken* found = FindDeclared(node, [&](TKVNExprToken* name) -> TKVNExprToken* {
    if (!EqualsIgnoreCase(name->Name, node->Name)) return nullptr;
    if (name->Kind == kKindArrayVariable) {
      node->Kind = subscripted ? kKindSubscriptedTarget : kKindArrayReference;
      return name;
    }
    // A subscripted reference passes over a plain variable and the search continues. If an inner
    // block declares v as a scalar and an outer one as an array, v with a subscript binds to the
    // outer v.
    if (name->Kind == kKindDeclaredVariable && !subscripted) {
      node->Kind = kKindTargetVariable;
      return name;
    }
    return nullptr;
  });
  if (found != nullptr) {
    node->Bound = found;
    CopyTypeAttributes(*node, *DeclaredTypeOfBinding(found));
    return true;
  }
  if (required) RaiseInvalid(node, "the referenced variable does not exist");
  return false;
}

// Looks at the nearest routine only, without moving outward as variables do; of equal names the
// first in the list is taken.
bool TKVNExprValidater::BindParameter(TKVNExprToken* node, bool required) {
  const TKVNExprToken* routine = EnclosingRoutine(node);
  const TKVNExprToken* parameters =
      routine != nullptr ? routine->Item(kRoutineParameters) : nullptr;
  for (std::int32_t i = 0; parameters != nullptr && i < parameters->ItemCount(); ++i) {
    TKVNExprToken* parameter = parameters->Item(i);
    if (parameter == nullptr || !EqualsIgnoreCase(parameter->Name, node->Name)) continue;
    node->Kind = kKindParameterReference;
    node->Bound = parameter;
    CopyTypeAttributes(*node, *ParameterType(parameter));
    return true;
  }
  if (required) RaiseInvalid(node, "the referenced parameter does not exist");
  return false;
}

void TKVNExprValidater::BindCursor(TKVNExprToken* node) {
  // The kind is tested along with the name, so a variable of the same name in a nearer block does
  // not hide the cursor.
  node->Bound = FindDeclared(node, [&](TKVNExprToken* name) -> TKVNExprToken* {
    return name->Kind == kKindCursorDeclaration && EqualsIgnoreCase(name->Name, node->Name)
               ? name
               : nullptr;
  });
  if (node->Bound == nullptr) RaiseInvalid(node, "the referenced cursor does not exist");
}

void TKVNExprValidater::BindStatementName(TKVNExprToken* node) {
  node->Bound = FindDeclared(node, [&](TKVNExprToken* name) -> TKVNExprToken* {
    if (name->Kind == kKindCursorDeclaration) {
      // A cursor's item 1 names its statement, and the reference binds to that item, not to the
      // cursor. The cursor's own name is not compared.
      TKVNExprToken* statement = name->Item(1);
      if (statement != nullptr && EqualsIgnoreCase(statement->Name, node->Name))
        return statement;
      return nullptr;
    }
    return name->Kind == kKindDeclaredStatementName && EqualsIgnoreCase(name->Name, node->Name)
               ? name
               : nullptr;
  });
  if (node->Bound == nullptr) RaiseInvalid(node, "the referenced statement does not exist");
}

void TKVNExprValidater::BindLabel(TKVNExprToken* node) {
  const std::string& label = node->Name;
  if (node->Code == kProcRetry) {
    // RETRY ignores its label and binds to the outermost enclosing block, the last one the walk
    // reaches.
    TKVNExprToken* outermost = nullptr;
    for (TKVNExprToken* block = EnclosingBlock(node); block != nullptr;
         block = EnclosingBlock(block)) {
      outermost = block;
    }
    node->Bound = outermost;
  } else {
    for (TKVNExprToken* block = EnclosingBlock(node); block != nullptr && node->Bound == nullptr;
         block = EnclosingBlock(block)) {
      // Without a label the nearest BEGIN block or loop matches. A block is tested before the loop
      // that is its parent, so ITERATE without a label inside a BEGIN block within a loop meets
      // the block first and raises the error.
      if (block->Code == kCodeBeginBlock && (label.empty() || EqualsIgnoreCase(block->Name, label))) {
        if (node->Code == kProcIterate)
          RaiseInvalid(node, "ITERATE not allowed in non-looping statement block");
        node->Bound = block;
      } else if (TKVNExprToken* loop = block->Parent();
                 IsLoop(loop) && (label.empty() || EqualsIgnoreCase(loop->Name, label))) {
        node->Bound = loop;
      }
    }
  }
  if (node->Bound != nullptr) return;
  // The two messages rely on RaiseInvalid not returning; otherwise an unknown label would go on to
  // raise the second one too.
  if (!label.empty()) RaiseInvalid(node, "the referenced label does not exist");
  RaiseInvalid(node, "ITERATE or LEAVE not allowed outside of block");
}

}  // namespace kvn
