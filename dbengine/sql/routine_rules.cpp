// The routine rules of the validator: parameters and result of functions, procedures,
// scripts, jobs and triggers, blocks with their declarations (two passes: types first, then
// duplicates, so that every name is typed before any statement reads it), every procedural
// statement, procedure calls and what may be assigned to. A routine keeps at most one result
// cursor, recorded in its item 3.
#include <string>
#include <vector>

#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/text_conversions.h"
#include "dbengine/sql/byte_scope.h"
#include "dbengine/sql/compiled_expr.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/statement_codes.h"
#include "dbengine/sql/type_rules.h"
#include "dbengine/sql/validator.h"
#include "dbengine/sql/validator_nodes.h"

namespace kvn {
namespace {


// Walks the routine tree that the parser built and raises on the first broken rule.
// ValidateRoutine types the parameters and the result and then enters the body through
// ValidateBlock; ValidateProcedural picks a rule by statement code from the table that
// FillProceduralRules must have filled beforehand, and rules with nested bodies call ValidateBlock
// again. Declared types are copied onto the name nodes, where later assignment checks find them.
// The walk also changes the tree: a result cursor is stored in the routine node, which makes it
// visible to the routine's other blocks.
constexpr std::int32_t kOrientationAbsolute = 5;
constexpr std::int32_t kOrientationRelative = 6;
// The parser leaves this slot of the routine nil; ValidateDeclarations fills it.
constexpr std::int32_t kRoutineResultCursor = 3;

// Trigger types whose rows may be assigned: old row (BEFORE and ERROR LOAD UPDATE) and new row
// (the BEFORE and ERROR triggers of ALL, INSERT, UPDATE and LOAD UPDATE).
bool OldRowAssignable(std::uint8_t trigger_type) {
  // Both codes also appear in NewRowAssignable, so in these two trigger types either row may be
  // assigned.
  return trigger_type == 147 || trigger_type == 158;
}
bool NewRowAssignable(std::uint8_t trigger_type) {
  switch (trigger_type) {
    case 144:
    case 146:
    case 147:
    case 148:
    case 155:
    case 157:
    case 158:
    case 159:
      return true;
    default:
      return false;
  }
}
// Bounds for the row rule in CheckAssignmentTarget; the codes accepted by the two functions above
// lie inside this range. A code in the range that neither function lists, such as 139, makes both
// rows read-only.
constexpr std::uint8_t kFirstTriggerType = 139;
constexpr std::uint8_t kLastTriggerType = 159;

// The message must contain "%s": without it, find gives npos and replace throws. Only the first
// one is replaced, so a "%s" within the name stays as it is.
std::string WithName(const char* message, const std::string& name) {
  std::string text = message;
  text.replace(text.find("%s"), 2, name);
  return text;
}

// Names compare without case, so "Total" and "TOTAL" count as duplicates.
bool Contains(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& known : names)
    if (EqualsIgnoreCase(known, name)) return true;
  return false;
}

// The declared size of the array a reference is bound to; 0 when none was given.
std::int64_t DeclaredArraySize(const TKVNExprToken* reference) {
  // Climbs from the bound name to its name list and on to the declaration, whose items are names,
  // type, array size and default. A missing link on the way gives 0.
  const TKVNExprToken* name = reference->Bound;
  const TKVNExprToken* names = name != nullptr ? name->Parent() : nullptr;
  const TKVNExprToken* declaration = names != nullptr ? names->Parent() : nullptr;
  const TKVNExprToken* size = declaration != nullptr ? declaration->Item(2) : nullptr;
  if (size == nullptr) return 0;
  // A size text that cannot be converted counts as no size, which CheckAssignmentTarget takes as
  // no limit.
  try {
    return TextToInt64(size->Text);
  } catch (...) {
    return 0;
  }
}

}  // namespace

// Codes that get no rule here are not checked beyond the dispatch. DECLARE is one of them on
// purpose of the layout: declarations stand in their own list, which ValidateDeclarations reads.
void TKVNExprValidater::FillProceduralRules() {
  const auto set = [this](std::uint8_t code, TKVNValidationRule rule) {
    // The table starts at kFirstProceduralCode, so a code below it would give an index outside the
    // table; register procedural codes only.
    ProceduralRules[static_cast<std::size_t>(code - kFirstProceduralCode)] = rule;
  };
  set(kProcCall, &TKVNExprValidater::ValidateCall);
  set(kProcCase, &TKVNExprValidater::ValidateBranches);
  set(kProcIf, &TKVNExprValidater::ValidateBranches);
  for (std::uint8_t code : {kProcClose, kProcDelete, kProcRefresh, kProcUnprepare})
    set(code, &TKVNExprValidater::ValidateNamedObject);
  set(kProcExecute, &TKVNExprValidater::ValidateExecute);
  set(kProcOpen, &TKVNExprValidater::ValidateExecute);
  set(kProcExecuteImmediate, &TKVNExprValidater::ValidateExecuteImmediate);
  set(kProcFetch, &TKVNExprValidater::ValidateFetch);
  set(kProcInsert, &TKVNExprValidater::ValidateCursorInsert);
  for (std::uint8_t code : {kProcIterate, kProcLeave, kProcRetry})
    set(code, &TKVNExprValidater::ValidateLabelStatement);
  set(kProcLoop, &TKVNExprValidater::ValidateLoop);
  set(kProcPrepare, &TKVNExprValidater::ValidatePrepare);
  set(kProcRaise, &TKVNExprValidater::ValidateRaise);
  set(kProcRepeat, &TKVNExprValidater::ValidateRepeat);
  set(kProcWhile, &TKVNExprValidater::ValidateWhile);
  set(kProcReturn, &TKVNExprValidater::ValidateReturn);
  set(kProcSet, &TKVNExprValidater::ValidateAssignments);
  set(kProcSetLogMessage, &TKVNExprValidater::ValidateMessage);
  set(kProcSetStatusMessage, &TKVNExprValidater::ValidateMessage);
  set(kProcSetProgress, &TKVNExprValidater::ValidateProgress);
  set(kProcStartTransaction, &TKVNExprValidater::ValidateStartTransaction);
  set(kProcUpdate, &TKVNExprValidater::ValidateCursorUpdate);
  set(kProcUse, &TKVNExprValidater::ValidateUse);
}

// ---- routines and blocks

void TKVNExprValidater::ValidateRoutine(TKVNExprToken* routine) {
  if (routine == nullptr) return;
  const TKVNExprToken* parameters = routine->Item(0);
  for (std::int32_t i = 0; parameters != nullptr && i < parameters->ItemCount(); ++i) {
    TKVNExprToken* parameter = parameters->Item(i);
    if (TKVNExprToken* type = parameter->Item(0)) {
      ValidateDataType(type);
      // The type moves onto the parameter node itself because that node is what CheckAssignableTo
      // receives when a procedure calls itself.
      CopyTypeAttributes(*parameter, *type);
    }
    // Compares with the earlier parameters only, so the error is placed at the second of two equal
    // names.
    for (std::int32_t k = 0; k < i; ++k)
      if (EqualsIgnoreCase(parameters->Item(k)->Name, parameter->Name))
        RaiseInvalid(parameter,
                     WithName("duplicate variable declaration %s found", parameter->Name));
  }
  TKVNExprToken* result = nullptr;
  if (const TKVNExprToken* holder = routine->Item(2)) {
    result = holder->Item(0);
    if (result != nullptr && result->Item(0) != nullptr) {
      ValidateDataType(result->Item(0));
      CopyTypeAttributes(*result, *result->Item(0));
    }
  }
  // An external routine has a module in item 4 and no body. Its parameters and result have been
  // checked by now.
  if (routine->Item(4) != nullptr) return;  // external
  TKVNExprToken* body = routine->Item(5);
  if (body == nullptr) return;
  ValidateBlock(body);
  const TKVNExprToken* return_statement = body->Item(2);
  // Must follow ValidateBlock, which validates the RETURN expression before its type is compared
  // with the declared result. Without a RETURN or a result there is nothing to compare.
  if (routine->Kind == kKindFunction && result != nullptr && return_statement != nullptr &&
      return_statement->Item(0) != nullptr)
    CheckAssignableTo(return_statement->Item(0), result);
}

// Declarations come first because the statements depend on the types they set. Item 3 holds either
// the FINALLY or the EXCEPTION list, and both are checked alike.
void TKVNExprValidater::ValidateBlock(TKVNExprToken* block) {
  if (block == nullptr) return;
  ValidateDeclarations(block->Item(0));
  ValidateStatementList(block->Item(1));
  if (block->Item(2) != nullptr) ValidateProcedural(block->Item(2));
  ValidateStatementList(block->Item(3));
}

void TKVNExprValidater::ValidateStatementList(TKVNExprToken* list) {
  for (std::int32_t i = 0; list != nullptr && i < list->ItemCount(); ++i)
    if (list->Item(i) != nullptr) ValidateProcedural(list->Item(i));
}

// Compound nodes go back to ValidateBlock, which makes nested blocks recursive. Nodes of other
// kinds, and codes whose table entry is null, pass without a check.
void TKVNExprValidater::ValidateProcedural(TKVNExprToken* statement) {
  if (statement->Kind == kKindCompound) {
    ValidateBlock(statement);
    return;
  }
  if (statement->Kind != kKindProcedural) return;
  if (TKVNValidationRule rule = ProceduralRule(statement->Code)) (this->*rule)(statement);
}

void TKVNExprValidater::ValidateDeclarations(TKVNExprToken* declarations) {
  if (declarations == nullptr) return;
  // Pass 1: types, array sizes and defaults.
  for (std::int32_t i = 0; i < declarations->ItemCount(); ++i) {
    TKVNExprToken* declaration = declarations->Item(i);
    if (declaration == nullptr || declaration->Code != kProcDeclare) continue;
    TKVNExprToken* names = declaration->Item(0);
    const TKVNExprToken* first = names != nullptr ? names->Item(0) : nullptr;
    // Cursor and statement names carry no data type and wait for the second pass. Testing the
    // first name is enough to sort the whole declaration.
    if (first == nullptr ||
        (first->Kind != kKindDeclaredVariable && first->Kind != kKindArrayVariable))
      continue;
    TKVNExprToken* type = declaration->Item(1);
    if (type != nullptr) ValidateDataType(type);
    if (first->Kind == kKindArrayVariable) CheckConstantInteger(declaration->Item(2));
    // The default is validated before this declaration's own names get their type, but after
    // earlier declarations have theirs.
    if (declaration->Item(3) != nullptr) ValidateNode(declaration->Item(3));
    // One type serves the whole name list: for names a and b declared together as INTEGER, both
    // nodes receive it.
    for (std::int32_t k = 0; type != nullptr && k < names->ItemCount(); ++k)
      CopyTypeAttributes(*names->Item(k), *type);
  }
  // Pass 2: names.
  TKVNExprToken* routine = EnclosingRoutine(declarations);
  // Variables, cursors and statements are separate name spaces, so a cursor may share its name
  // with a variable. The lists start anew for each block, which lets a nested block reuse an outer
  // variable's name.
  std::vector<std::string> variables;
  std::vector<std::string> cursors;
  std::vector<std::string> statements;
  bool result_cursor = false;
  if (routine != nullptr) {
    const TKVNExprToken* parameters = routine->Item(0);
    // Parameters are entered as variables in each block of the routine, so even a nested block
    // cannot redeclare one.
    for (std::int32_t i = 0; parameters != nullptr && i < parameters->ItemCount(); ++i)
      variables.push_back(parameters->Item(i)->Name);
  }
  // Shared by cursors and statement declarations: the statement a cursor names counts as declared
  // by it, so a second declaration of that name in the same block raises.
  const auto add_statement = [&](const TKVNExprToken* name) {
    if (Contains(statements, name->Name))
      RaiseInvalid(name, WithName("duplicate statement declaration %s found", name->Name));
    statements.push_back(name->Name);
  };
  for (std::int32_t i = 0; i < declarations->ItemCount(); ++i) {
    const TKVNExprToken* declaration = declarations->Item(i);
    if (declaration == nullptr || declaration->Code != kProcDeclare) continue;
    const TKVNExprToken* names = declaration->Item(0);
    const TKVNExprToken* first = names != nullptr ? names->Item(0) : nullptr;
    if (first == nullptr) continue;
    switch (first->Kind) {
      case kKindDeclaredVariable:
      case kKindArrayVariable:
        for (std::int32_t k = 0; k < names->ItemCount(); ++k) {
          const TKVNExprToken* name = names->Item(k);
          if (Contains(variables, name->Name))
            RaiseInvalid(name, WithName("duplicate variable declaration %s found", name->Name));
          variables.push_back(name->Name);
        }
        break;
      case kKindCursorDeclaration: {
        if (Contains(cursors, first->Name))
          RaiseInvalid(first, WithName("duplicate cursor declaration %s found", first->Name));
        cursors.push_back(first->Name);
        TKVNExprToken* marker = first->Item(0);
        // The flag covers this block, even when there is no routine to record in. Item 3 of the
        // routine, tested below, covers a result cursor found in another block.
        if (marker != nullptr && result_cursor)
          RaiseInvalid(first,
                       WithName("duplicate result cursor declaration %s found", first->Name));
        const TKVNExprToken* statement = first->Item(1);
        if (statement != nullptr) add_statement(statement);
        if (marker == nullptr) break;
        result_cursor = true;
        if (routine == nullptr || routine->ItemCount() <= kRoutineResultCursor) break;
        // The slot must arrive here as nil, as the parser leaves it; a filled slot is read as a
        // result cursor that was already found.
        if (routine->Item(kRoutineResultCursor) != nullptr)
          RaiseInvalid(first,
                       WithName("duplicate result cursor declaration %s found", first->Name));
        auto* recorded = new TKVNExprToken();
        recorded->Kind = kKindStatementName;
        // The record is named after the cursor's statement if it has one: cursor c over statement
        // s is recorded as s, and without a statement as c. Bound leads back to the marker.
        recorded->Name = statement != nullptr ? statement->Name : first->Name;
        recorded->Bound = marker;
        CopyPosition(*recorded, *first);
        routine->SetItem(kRoutineResultCursor, recorded);
        break;
      }
      case kKindDeclaredStatementName:
        for (std::int32_t k = 0; k < names->ItemCount(); ++k) add_statement(names->Item(k));
        break;
      default:
        break;
    }
  }
}

// ---- procedural statements

void TKVNExprValidater::ValidateLogical(TKVNExprToken* node) {
  // Validation comes before the type test, here and in the rules below, because CheckType judges
  // the operand as ValidateNode leaves it.
  ValidateNode(node);
  CheckType(node, kSetLogical);
}

void TKVNExprValidater::ValidateCharacter(TKVNExprToken* node) {
  ValidateNode(node);
  CheckCharacter(node);
}

// Serves both IF and CASE. Conditions and blocks are walked as separate lists, so their counts
// need not agree and a nil condition is skipped. The conditions are checked before the first block
// is entered.
void TKVNExprValidater::ValidateBranches(TKVNExprToken* statement) {
  TKVNExprToken* conditions = statement->Item(0);
  TKVNExprToken* blocks = statement->Item(1);
  for (std::int32_t i = 0; conditions != nullptr && i < conditions->ItemCount(); ++i)
    if (conditions->Item(i) != nullptr) ValidateLogical(conditions->Item(i));
  for (std::int32_t i = 0; blocks != nullptr && i < blocks->ItemCount(); ++i)
    ValidateBlock(blocks->Item(i));
}

void TKVNExprValidater::ValidateNamedObject(TKVNExprToken* statement) {
  ValidateNode(statement->Item(0));
}

// Used for EXECUTE and OPEN, where item 0 names an object and item 1 is an optional argument list.
void TKVNExprValidater::ValidateExecute(TKVNExprToken* statement) {
  ValidateNode(statement->Item(0));
  TKVNExprToken* arguments = statement->Item(1);
  for (std::int32_t i = 0; arguments != nullptr && i < arguments->ItemCount(); ++i)
    ValidateNode(arguments->Item(i));
}

void TKVNExprValidater::ValidateExecuteImmediate(TKVNExprToken* statement) {
  // Unlike plain EXECUTE, item 0 is an expression giving the statement text, so it must be of
  // character type.
  ValidateCharacter(statement->Item(0));
  TKVNExprToken* arguments = statement->Item(1);
  for (std::int32_t i = 0; arguments != nullptr && i < arguments->ItemCount(); ++i)
    ValidateNode(arguments->Item(i));
}

void TKVNExprValidater::ValidateFetch(TKVNExprToken* statement) {
  const TKVNExprToken* orientation = statement->Item(0);
  // Of the orientations, these two carry a row number in their own item 0, and it must be a
  // constant integer.
  if (orientation != nullptr &&
      (orientation->Option == kOrientationAbsolute || orientation->Option == kOrientationRelative))
    CheckConstantInteger(orientation->Item(0));
  ValidateNode(statement->Item(1));
  TKVNExprToken* pairs = statement->Item(2);
  for (std::int32_t i = 0; pairs != nullptr && i < pairs->ItemCount(); ++i) {
    TKVNExprToken* pair = pairs->Item(i);
    if (pair->Left() != nullptr) ValidateCharacter(pair->Left());
    // Left is the optional column and Right the target. With three columns and two targets, the
    // third pair has no Right and raises, at the column if there is one, otherwise at the pair.
    if (pair->Right() == nullptr)
      RaiseInvalid(pair->Left() != nullptr ? pair->Left() : pair,
                   "the number of FETCH target variables does not match the number of columns");
    ValidateNode(pair->Right());
    // The source is passed as null because a fetched column has no expression node; this leaves
    // out the array comparison.
    CheckAssignmentTarget(pair->Right(), nullptr);
  }
}

void TKVNExprValidater::ValidateCursorInsert(TKVNExprToken* statement) {
  ValidateNode(statement->Item(0));
  TKVNExprToken* pairs = statement->Item(1);
  for (std::int32_t i = 0; pairs != nullptr && i < pairs->ItemCount(); ++i) {
    TKVNExprToken* pair = pairs->Item(i);
    if (pair->Left() != nullptr) ValidateCharacter(pair->Left());
    // A column without a value is an error for INSERT, whereas ValidateCursorUpdate lets such a
    // pair pass.
    if (pair->Right() == nullptr)
      RaiseInvalid(pair->Left() != nullptr ? pair->Left() : pair,
                   "the number of INSERT values does not match the number of columns");
    ValidateNode(pair->Right());
  }
}

void TKVNExprValidater::ValidateCursorUpdate(TKVNExprToken* statement) {
  ValidateNode(statement->Item(0));
  TKVNExprToken* pairs = statement->Item(1);
  for (std::int32_t i = 0; pairs != nullptr && i < pairs->ItemCount(); ++i) {
    TKVNExprToken* pair = pairs->Item(i);
    if (pair->Left() != nullptr) ValidateCharacter(pair->Left());
    if (pair->Right() != nullptr) ValidateNode(pair->Right());
  }
}

// No operand is evaluated for ITERATE, LEAVE or RETRY; the rule consists of resolving the label
// through BindLabel.
void TKVNExprValidater::ValidateLabelStatement(TKVNExprToken* statement) { BindLabel(statement); }

void TKVNExprValidater::ValidateLoop(TKVNExprToken* statement) {
  ValidateBlock(statement->Item(0));
}

// Item 0 is the statement's name, item 1 the expression with its text, which must be of character
// type.
void TKVNExprValidater::ValidatePrepare(TKVNExprToken* statement) {
  ValidateNode(statement->Item(0));
  ValidateCharacter(statement->Item(1));
}

// Both operands are optional, so a bare RAISE passes. A code must be an integer and a message of
// character type.
void TKVNExprValidater::ValidateRaise(TKVNExprToken* statement) {
  if (TKVNExprToken* code = statement->Item(0)) {
    ValidateNode(code);
    CheckType(code, kSetInteger);
  }
  if (statement->Item(1) != nullptr) ValidateCharacter(statement->Item(1));
}

void TKVNExprValidater::ValidateRepeat(TKVNExprToken* statement) {
  ValidateBlock(statement->Item(0));
  ValidateLogical(statement->Item(1));
}

void TKVNExprValidater::ValidateWhile(TKVNExprToken* statement) {
  // The condition is item 0 and the body item 1, the reverse of REPEAT. The body is still
  // validated first, so if both are wrong, the error in the body is the one raised.
  ValidateBlock(statement->Item(1));
  ValidateLogical(statement->Item(0));
}

// Checks the expression on its own; ValidateRoutine does the comparison with the declared result,
// since the result node is at hand there.
void TKVNExprValidater::ValidateReturn(TKVNExprToken* statement) {
  if (statement->Item(0) != nullptr) ValidateNode(statement->Item(0));
}

void TKVNExprValidater::ValidateAssignments(TKVNExprToken* statement) {
  for (std::int32_t i = 0; i < statement->ItemCount(); ++i) {
    TKVNExprToken* pair = statement->Item(i);
    // Pairs that lack a side are skipped. For the others both sides are validated before either is
    // compared, and a type conflict is reported ahead of a target that may not be assigned.
    if (pair == nullptr || pair->Left() == nullptr || pair->Right() == nullptr) continue;
    ValidateNode(pair->Left());
    ValidateNode(pair->Right());
    CheckAssignableTo(pair->Right(), pair->Left());
    CheckAssignmentTarget(pair->Left(), pair->Right());
  }
}

void TKVNExprValidater::ValidateMessage(TKVNExprToken* statement) {
  ValidateNode(statement->Item(0));
  CheckType(statement->Item(0), kSetTextOrLob);
}

void TKVNExprValidater::ValidateProgress(TKVNExprToken* statement) {
  ValidateNode(statement->Item(0));
  CheckType(statement->Item(0), kSetNumeric);
}

void TKVNExprValidater::ValidateStartTransaction(TKVNExprToken* statement) {
  TKVNExprToken* tables = statement->Item(0);
  for (std::int32_t i = 0; tables != nullptr && i < tables->ItemCount(); ++i)
    ValidateCharacter(tables->Item(i));
}

void TKVNExprValidater::ValidateUse(TKVNExprToken* statement) {
  // Checks no node here but hands the operand to Expression. As lists are walked in order, this
  // happens between the checks of the neighbouring statements.
  Expression->EnterDatabase(statement->Item(0));
}

void TKVNExprValidater::ValidateCall(TKVNExprToken* statement) {
  TKVNExprToken* call = statement->Item(0);
  TKVNExprToken* routine = EnclosingRoutine(statement);
  // A procedure that calls itself is checked against the parameters in its own tree, so it needs
  // no lookup through Expression.
  const bool recursive = routine != nullptr && routine->Kind == kKindProcedure &&
                         EqualsIgnoreCase(routine->Name, call->Name);
  const TKVNExprToken* own_parameters = recursive ? routine->Item(0) : nullptr;
  if (!recursive) {
    Expression->OpenQualifiedDatabase(call);
    CheckName(call, kKindRoutineCall);
  }
  // Parameter n: the routine's own declaration, or what the hook describes (freed after use).
  const auto with_parameter = [&](std::int32_t n, const auto& use) {
    if (recursive) {
      use(own_parameters != nullptr ? own_parameters->Item(n) : nullptr);
      return;
    }
    // A described parameter belongs to this call and is freed on both ways out, also when a check
    // raises. The routine's own parameter nodes above stay in the tree and must not be freed.
    TKVNExprToken* described = Expression->GetProcedureParam(call->Name, n);
    try {
      use(described);
    } catch (...) {
      FreeTree(described);
      throw;
    }
    FreeTree(described);
  };
  if (call->ItemCount() == 0) {
    // With no arguments the loop below does not run, so parameter 0 is probed here: if it exists,
    // the call lacks an argument.
    with_parameter(0, [&](const TKVNExprToken* parameter) {
      if (parameter != nullptr) RaiseInvalid(call, "invalid number of parameters specified");
    });
  }
  for (std::int32_t n = 0; n < call->ItemCount(); ++n) {
    ValidateNode(call->Item(n));
    // Read after ValidateNode, so that the checks below see the item as it stands after
    // validation.
    TKVNExprToken* argument = call->Item(n);
    CheckNotRow(argument);
    CheckNotArray(argument);
    with_parameter(n, [&](const TKVNExprToken* parameter) {
      // No parameter at position n means too many arguments: a procedure with two parameters and a
      // call with three raises at n = 2.
      if (parameter == nullptr) RaiseInvalid(call, "invalid number of parameters specified");
      CheckAssignableTo(argument, parameter);
    });
  }
  // Reached only when the checks above have passed, so a call that fails is not recorded.
  // Recursive calls are recorded too.
  Expression->AddProcedureReference(call);
}

// ---- assignment

void TKVNExprValidater::CheckAssignmentTarget(TKVNExprToken* target, TKVNExprToken* source) {
  // Tests run from the kind of the target to parameter direction, trigger row and array shape; the
  // first one that fails raises.
  switch (target->Kind) {
    case kKindParameterReference:
    case kKindArrayReference:
    case kKindSubscriptedTarget:
    case kKindTargetVariable:
    case kKindCatalogColumnRef:
      break;
    default:
      RaiseExpected(target,
                    "parameter name, array variable name, array variable element name, variable "
                    "name, or column name expression");
  }
  if (target->Kind == kKindParameterReference) {
    const TKVNExprToken* declaration = target->Bound;
    // A parameter reference that is bound to no declaration is refused in the same way as an input
    // parameter.
    if (declaration == nullptr ||
        (declaration->Code != kParamInOut && declaration->Code != kParamOut))
      RaiseInvalid(target, "a value cannot be assigned to an INPUT parameter");
  }
  if (target->Kind == kKindCatalogColumnRef) {
    const TKVNExprToken* row = target->Bound;
    const TKVNExprToken* holders = row != nullptr ? row->Parent() : nullptr;
    const TKVNExprToken* routine = holders != nullptr ? holders->Parent() : nullptr;
    // The row rule applies when the column's bound row sits in the holder list of a trigger. Other
    // column references pass this step unrestricted.
    if (row != nullptr && row->Kind == kKindTriggerRowHolder && routine != nullptr &&
        routine->Code >= kFirstTriggerType && routine->Code <= kLastTriggerType) {
      // For trigger type 144, the new row (Option 1) is accepted, while the old row (Option 0)
      // raises.
      const bool allowed =
          row->Option == 0 ? OldRowAssignable(routine->Code) : NewRowAssignable(routine->Code);
      if (!allowed) RaiseInvalid(target, "a value cannot be assigned to this column reference");
    }
  }
  if (source == nullptr) return;
  const bool target_array = target->Kind == kKindArrayReference;
  const bool source_array = source->Kind == kKindArrayReference;
  // An array can be assigned only to an array, and a single value only to a single target.
  if (target_array != source_array) RaiseInvalid(source, "invalid array assignment");
  if (target_array) {
    const std::int64_t target_size = DeclaredArraySize(target);
    const std::int64_t source_size = DeclaredArraySize(source);
    // Compares declared sizes, not contents: a source of 20 does not fit a target of 10, but one
    // of 5 does. A target size of 0 sets no limit, and a source of size 0 passes.
    if (target_size > 0 && source_size > target_size)
      RaiseInvalid(source, "maximum array cardinality exceeded");
  }
}

}  // namespace kvn
