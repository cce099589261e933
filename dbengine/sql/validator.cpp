// The validator's frame: its entry points, the walk over expression nodes by kind, the
// generated declarations of dynamic parameters, the true-test rewrite of filter conditions and
// the four message forms. The walk checks operands and items before the node itself, so that a
// rule always sees typed operands; a failure leaves the tree partly bound for the caller to
// unvalidate and free.
#include "dbengine/sql/validator.h"

#include <utility>

#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/value.h"
#include "dbengine/sql/compiled_expr.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/validator_nodes.h"

namespace kvn {

namespace {

// Restores FilterMode on every way out of a scope that changed it.
class FilterModeScope {
 public:
  // The initializer list copies the current mode into saved_ before the body overwrites it; with
  // the two steps swapped the destructor would put back the temporary value.
  FilterModeScope(std::uint8_t& mode, std::uint8_t value) : mode_(mode), saved_(mode) {
    mode_ = value;
  }
  ~FilterModeScope() { mode_ = saved_; }
  FilterModeScope(const FilterModeScope&) = delete;
  FilterModeScope& operator=(const FilterModeScope&) = delete;

 private:
  // A reference to the validator's own field, so the scope must end before the validator does.
  std::uint8_t& mode_;
  std::uint8_t saved_;
};

// Names of type lists, in the order the messages give them; sub_type -1 means the type alone
// decides.
struct TypeName {
  std::int32_t type;
  std::int32_t sub_type;
  const char* name;
};

// The position of an entry decides its position in a message. Interval sub-types are sums of one
// bit per field: day 128, hour 64, minute 32, second 16 and millisecond 8, so Day To Minute is 128
// + 64 + 32 = 224. In the other interval type year is 4 and month 2, which makes Year To Month 6.
// "GUID" stands under both the character and the byte type and is listed twice when a set holds
// both.
constexpr TypeName kTypeNames[] = {
    {0, -1, "NULL"},
    {kTypeCharacter, kSubTypeFixed, "Char"},
    {kTypeCharacter, kSubTypeGuid, "GUID"},
    {kTypeCharacter, kSubTypeVarying, "VarChar"},
    {kTypeBytes, kSubTypeFixed, "Byte"},
    {kTypeBytes, kSubTypeGuid, "GUID"},
    {kTypeBytes, kSubTypeVarying, "VarByte"},
    {kTypeLargeObject, kSubTypeClob, "CLOB"},
    {kTypeLargeObject, kSubTypeBlob, "BLOB"},
    {kTypeBoolean, -1, "Boolean"},
    {kTypeSmallInt, -1, "SmallInt"},
    {kTypeInteger, -1, "Integer"},
    {kTypeBigInt, -1, "BigInt"},
    {kTypeFloat, -1, "Float"},
    {kTypeDecimal, -1, "Decimal"},
    {kTypeDate, -1, "Date"},
    {kTypeTime, -1, "Time"},
    {kTypeTimestamp, -1, "Timestamp"},
    {kTypeYearMonthInterval, 2, "Interval Month"},
    {kTypeYearMonthInterval, 4, "Interval Year"},
    {kTypeYearMonthInterval, 6, "Interval Year To Month"},
    {kTypeDayTimeInterval, 128, "Interval Day"},
    {kTypeDayTimeInterval, 192, "Interval Day To Hour"},
    {kTypeDayTimeInterval, 224, "Interval Day To Minute"},
    {kTypeDayTimeInterval, 240, "Interval Day To Second"},
    {kTypeDayTimeInterval, 248, "Interval Day To MSecond"},
    {kTypeDayTimeInterval, 64, "Interval Hour"},
    {kTypeDayTimeInterval, 96, "Interval Hour To Minute"},
    {kTypeDayTimeInterval, 112, "Interval Hour To Second"},
    {kTypeDayTimeInterval, 120, "Interval Hour To MSecond"},
    {kTypeDayTimeInterval, 32, "Interval Minute"},
    {kTypeDayTimeInterval, 48, "Interval Minute To Second"},
    {kTypeDayTimeInterval, 56, "Interval Minute To MSecond"},
    {kTypeDayTimeInterval, 16, "Interval Second"},
    {kTypeDayTimeInterval, 24, "Interval Second To MSecond"},
    {kTypeDayTimeInterval, 8, "Interval MSecond"},
};

struct KindName {
  std::uint8_t kind;
  const char* name;
};

// Kinds may share a text, as the three column kinds do, and a set holding several of them repeats
// it. A kind without an entry adds nothing to the message.
constexpr KindName kKindNames[] = {
    {kKindArrayReference, "array variable name"},
    {kKindSubscriptedTarget, "array variable element name"},
    {kKindBinary, "binary operator"},
    {kKindColumnRef, "column name"},
    {kKindConstant, "constant value"},
    {kKindCursorName, "cursor name"},
    {kKindPredicate, "extended binary operator"},
    {kKindFunctionCall, "function name"},
    {kKindOuterColumnRef, "column name"},
    {kKindParameterReference, "parameter name"},
    {kKindQuery, "query"},
    {kKindCatalogColumnRef, "column name"},
    {kKindRowValue, "row value"},
    {kKindStatementName, "statement name"},
    {kKindFromEntry, "table name"},
    {kKindUnary, "unary operator"},
    {kKindTargetVariable, "variable name"},
};

// "a", "a or b", "a, b, or c", then " expression".
std::string JoinNames(const std::vector<std::string>& names) {
  // With no names at all the result is just " expression", leading space included, so callers
  // should pass sets that match at least one table entry.
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      if (names.size() == 2) {
        text += " or ";
      } else if (i + 1 == names.size()) {
        text += ", or ";
      } else {
        text += ", ";
      }
    }
    text += names[i];
  }
  return text + " expression";
}

}  // namespace

// The tables start out filled with null pointers, so a code for which no Fill method stores a rule
// stays null. Expression is still null here: SetExpression has to run before Validate, which
// dereferences it without a test.
TKVNExprValidater::TKVNExprValidater(bool standard_nulls) : StandardNulls(standard_nulls ? 1 : 0) {
  FillFunctionRules();
  FillStatementRules();
  FillProceduralRules();
}

TKVNExprValidater::~TKVNExprValidater() = default;

bool TKVNExprValidater::HasTextIndex(TKVNExprToken* node) {
  return Expression->HasTextIndex(node);
}

void TKVNExprValidater::SetExpression(TKVNCompiledExpr* expression) {
  Expression = expression;
  NewParameterCode = kParamIn;
  // Restarting the counter makes the first generated declaration of each validation "Parameter1"
  // again.
  ParameterCounter = 1;
  FilterMode = 0;
}

// The range test must precede the subtraction, since an outside code would index past the array.
// With codes 17 to 107, code 17 reads slot 0 and code 107 slot 90, the last of 91. Null means
// either a code outside the range or an empty slot, so callers test the result before calling
// through it.
TKVNValidationRule TKVNExprValidater::FunctionRule(std::uint8_t code) const {
  if (code < kFirstFunctionCode || code > kLastFunctionCode) return nullptr;
  return FunctionRules[code - kFirstFunctionCode];
}

TKVNValidationRule TKVNExprValidater::StatementRule(std::uint8_t code) const {
  if (code < kFirstStatementCode || code > kLastStatementCode) return nullptr;
  return StatementRules[code - kFirstStatementCode];
}

TKVNValidationRule TKVNExprValidater::ProceduralRule(std::uint8_t code) const {
  if (code < kFirstProceduralCode || code > kLastProceduralCode) return nullptr;
  return ProceduralRules[code - kFirstProceduralCode];
}

// The root's kind selects one of three paths. A statement runs the rule of its code and passes
// unchecked when there is none; a routine has its own walk; anything else is an expression. The
// first two return early, so ExpectedType is compared for an expression root alone, after the walk
// has given that root its type.
void TKVNExprValidater::Validate() {
  TKVNExprToken* root = Expression->Tree;
  if (root == nullptr) return;
  if (root->Kind == kKindStatement) {
    if (TKVNValidationRule rule = StatementRule(root->Code)) (this->*rule)(root);
    return;
  }
  if (IsRoutineKind(root->Kind)) {
    ValidateRoutine(root);
    return;
  }
  ValidateNode(root);
  if (ExpectedType != 0) CheckAssignable(root, ExpectedType, ExpectedSubType);
}

// Dispatches on the kind the node has on entry. The node can have another kind on return, because
// RewriteAsTrueTest changes it in place, so callers that look at the kind afterwards must read it
// again. Null nodes and unlisted kinds pass, which lets callers hand over optional operands
// untested.
void TKVNExprValidater::ValidateNode(TKVNExprToken* node) {
  if (node == nullptr) return;
  switch (node->Kind) {
    case kKindArrayReference:
    case kKindTargetVariable:
      BindVariable(node, true);
      break;
    case kKindSubscriptedTarget:
      ValidateSubscript(node);
      BindVariable(node, true);
      break;
    case kKindBinary:
      // Both sides are fully validated before either is refused as an array, so an error inside
      // the right operand is reported ahead of an array on the left. FilterMode stays set for the
      // operands; whether one is rewritten depends on this node's code, tested in
      // RewriteAsTrueTest.
      ValidateNode(node->Left());
      ValidateNode(node->Right());
      CheckNotArray(node->Left());
      CheckNotArray(node->Right());
      CheckBinaryOperator(node);
      break;
    case kKindColumnRef:
      ValidateColumnRef(node);
      break;
    case kKindConstant:
      CheckLiteral(node);
      break;
    case kKindCursorName:
      BindCursor(node);
      break;
    case kKindDynamicParameter:
      DeclareDynamicParameter(node);
      break;
    case kKindPredicate:
      ValidatePredicate(node);
      break;
    case kKindFunctionCall:
      // A code without a rule is not an error here; the call is still registered as a function
      // reference below.
      if (TKVNValidationRule rule = FunctionRule(node->Code)) (this->*rule)(node);
      // A rule that rewrote the call into a true test left the call as the left operand.
      Expression->AddFunctionReference(node->Kind == kKindFunctionCall ? node : node->Left());
      break;
    case kKindParameterReference:
      BindParameter(node, true);
      break;
    case kKindQuery: {
      {
        // A nested query starts with the mode off, so that its select list is not turned into true
        // tests because the query stands inside a condition. The inner braces matter: the scope
        // must have ended, and the outer mode be back, before FilterMode is tested below.
        FilterModeScope scope(FilterMode, 0);
        ValidateQuery(node);
      }
      // EXISTS, IN and derived table queries are not values to compare with TRUE, hence the extra
      // test. The query must already be validated, because the rewrite looks at its DataType.
      if (FilterMode != 0 && IsScalarSubquery(node)) RewriteAsTrueTest(node);
      break;
    }
    case kKindRowValue:
      for (std::int32_t i = 0; i < node->ItemCount(); ++i) {
        ValidateNode(node->Item(i));
        CheckNotArray(node->Item(i));
      }
      break;
    case kKindStatementName:
      BindStatementName(node);
      break;
    case kKindUnary:
      ValidateUnary(node);
      break;
    default:
      break;
  }
}

// A "?" has no type of its own, and a single operand offers no neighbour to take one from. NOT
// settles it as Boolean; under another unary operator the "?" is refused. CheckUnaryOperator comes
// last, when the operand has its type.
void TKVNExprValidater::ValidateUnary(TKVNExprToken* node) {
  TKVNExprToken* operand = node->Left();
  ValidateNode(operand);
  CheckNotRow(operand);
  CheckNotArray(operand);
  if (operand != nullptr && operand->Kind == kKindDynamicParameter) {
    if (node->Code != kOpNot) RaiseInvalid(operand, "dynamic parameter type cannot be inferred");
    // The declaration receives the type first and the "?" then copies it; in the reverse order the
    // node would copy attributes that are not set yet.
    if (operand->Bound != nullptr) operand->Bound->SetDataType(kTypeBoolean);
    CopyBoundType(operand);
  }
  CheckUnaryOperator(node);
}

void TKVNExprValidater::ValidateSubscript(TKVNExprToken* node) {
  // Also called for column references that turned out to be variables, where no index need be
  // present; a null holder then means there is nothing to validate.
  const TKVNExprToken* holder = node->Item(0);
  if (holder != nullptr) ValidateNode(holder->Item(0));
}

void TKVNExprValidater::ValidateColumnRef(TKVNExprToken* node) {
  if (node->Name == "*") {
    // An unqualified star is expanded with the select list; only T.* names an entry here.
    if (!node->SchemaName.empty()) BindColumn(node);
    return;
  }
  // Inside a block an unqualified name is tried as a variable, then as a parameter, and then as a
  // row reference or column, so a variable hides a parameter and a column of the same name. A
  // qualified name skips the first two lookups. Passing false makes a failed lookup return instead
  // of raising, which lets the next one run.
  if (EnclosingBlock(node) != nullptr && node->SchemaName.empty()) {
    if (BindVariable(node, false)) {
      BindCollation(node);
      ValidateSubscript(node);
      return;
    }
    if (BindParameter(node, false)) {
      BindCollation(node);
      return;
    }
  }
  // This hook may bind the node or change its kind, so both are read again below. A catalog column
  // reference still unbound is an error, while a plain one gets its chance among the FROM entries.
  Expression->ResolveRowReference(node);
  if (node->Kind == kKindCatalogColumnRef && node->Bound == nullptr)
    RaiseInvalid(node, "the column reference must be prefaced with a row identifier");
  if (node->Kind == kKindColumnRef && node->Bound == nullptr) BindColumn(node);
  CheckName(node, node->Kind);
  BindCollation(node);
  Expression->AddColumnReference(node);
  // Has to be the last step: it needs the type that binding provides, and afterwards node is the
  // comparison, with the column moved to its left operand.
  if (FilterMode != 0) RewriteAsTrueTest(node);
}

// Works from the position in the tree, so the parent links must be right. A query under IN or NOT
// IN is refused on whichever side it stands. A query directly below the root has no grandparent
// and is refused too, and the final test excludes the source queries that sit two levels below
// CREATE or INSERT.
bool TKVNExprValidater::IsScalarSubquery(const TKVNExprToken* query) {
  if (!IsPlainQuery(query)) return false;
  const TKVNExprToken* parent = query->Parent();
  if (parent == nullptr) return false;
  if (parent->Kind == kKindFunctionCall && parent->Code == kFuncExists) return false;
  if (parent->Kind == kKindPredicate && (parent->Code == kPredIn || parent->Code == kPredNotIn))
    return false;
  if (IsDerivedTableEntry(parent)) return false;
  const TKVNExprToken* grandparent = parent->Parent();
  if (grandparent == nullptr) return false;
  return !(grandparent->Kind == kKindStatement &&
           (grandparent->Code == kStmtCreate || grandparent->Code == kStmtInsert));
}

void TKVNExprValidater::DeclareDynamicParameter(TKVNExprToken* node) {
  // A "?" copied into a hidden select column keeps the declaration of its original.
  if (node->Bound != nullptr) return;
  TKVNExprToken* query = EnclosingQuery(node);
  // Climbs outward from the nearest enclosing query to the first one that is plain and does not
  // stand in a FROM entry as a derived table. A "?" inside a derived table is therefore declared
  // in a query around it.
  while (query != nullptr &&
         !(query->Code == kCodePlain && IsPlainQuery(query) &&
           (query->Parent() == nullptr || !IsDerivedTableEntry(query->Parent())))) {
    query = EnclosingQuery(query);
  }
  if (query == nullptr) RaiseInvalid(node, "the referenced dynamic parameter does not exist");
  if (query->ItemCount() == 0) query->AddItem(nullptr);
  // The container is created for the first "?" of the query and shared by the later ones.
  if (query->Item(kQueryParameters) == nullptr)
    query->SetItem(kQueryParameters, new TKVNExprToken());
  TKVNExprToken* declarations = query->Item(kQueryParameters);
  if (declarations->Kind == 0) declarations->Kind = kKindContainer;
  auto* declaration = new TKVNExprToken();
  declaration->Kind = kKindGeneratedParameter;
  declaration->Code = NewParameterCode;
  // Read before AddItem, so ordinals count from 0 within one container: the third declaration gets
  // 2. The number in the name comes from ParameterCounter, which runs through the whole
  // validation, so names stay distinct even when declarations land in different queries.
  declaration->Ordinal = declarations->ItemCount();
  declaration->Name = "Parameter" + std::to_string(ParameterCounter);
  CopyPosition(*declaration, *node);
  declarations->AddItem(declaration);
  // The declaration has no type yet. Later checks set it through this link and then copy it to the
  // "?", as ValidateUnary does.
  node->Bound = declaration;
  ++ParameterCounter;
}

void TKVNExprValidater::CopyBoundType(TKVNExprToken* node) {
  if (node->Bound != nullptr) CopyTypeAttributes(*node, *node->Bound);
}

// For example, WHERE Active becomes Active = TRUE, and NOT Active becomes NOT (Active = TRUE). In
// Active = x the column stays as it is, because its parent's code is the equal operator.
void TKVNExprValidater::RewriteAsTrueTest(TKVNExprToken* node) {
  if (FilterMode == 0) return;
  // A range comparison, so it relies on the numeric order of the type constants; a type numbered
  // between these two would be rewritten as well.
  if (node->DataType < kTypeBoolean || node->DataType > kTypeBigInt) return;
  const TKVNExprToken* parent = node->Parent();
  // Only a place where a condition is expected qualifies: no parent, a plain code, AND, OR or NOT,
  // and not a member of a row value. This also keeps the moved operand from being rewritten a
  // second time, as its new parent carries kOpEqual.
  if (parent != nullptr &&
      (parent->Kind == kKindRowValue ||
       !(parent->Code == kCodePlain || parent->Code == kOpAnd || parent->Code == kOpNot ||
         parent->Code == kOpOr))) {
    return;
  }
  // The node stays where it is, so its parent and whatever points to it keep their links; its
  // contents move to a new node that becomes the left operand.
  auto* operand = new TKVNExprToken();
  operand->Assign(*node);
  operand->Value = std::move(node->Value);
  // The children still name the old node as their parent. Without new links, checks that climb the
  // tree, such as IsScalarSubquery or the parent test above, would skip the operand.
  if (operand->Left() != nullptr) operand->Left()->SetParent(operand);
  if (operand->Right() != nullptr) operand->Right()->SetParent(operand);
  for (std::int32_t i = 0; i < operand->ItemCount(); ++i) {
    if (operand->Item(i) != nullptr) operand->Item(i)->SetParent(operand);
  }
  // From here the old identity is wiped field by field. A name, binding or catalog object left
  // behind would make the comparison look like the column or call it replaced. A field added to
  // the token that describes its contents needs the same treatment. Line and Column are kept, and
  // the constant takes them over below.
  node->SetItemCount(0);
  node->SetRight(nullptr);
  node->Kind = kKindBinary;
  node->Code = kOpEqual;
  node->Option = 0;
  node->Text.clear();
  node->Name.clear();
  node->SchemaName.clear();
  node->DatabaseName.clear();
  node->CorrelationName.clear();
  node->Bound = nullptr;
  node->Target = nullptr;
  node->CatalogObject = nullptr;
  // The result type is set by hand because CheckBinaryOperator is not run on the new comparison
  // here, and an enclosing AND, OR or NOT expects a typed operand.
  node->DataType = kTypeBoolean;
  node->SubType = 0;
  node->Length = 0;
  node->Scale = 0;
  node->Collation = 0;
  node->SetLeft(operand);
  auto* constant = new TKVNExprToken();
  constant->Kind = kKindConstant;
  // The constant does not pass through ValidateNode, so it must be given its type here. It is
  // Boolean even when the left operand is an integer.
  constant->SetDataType(kTypeBoolean);
  constant->Text = "TRUE";
  CopyPosition(*constant, *node);
  node->SetRight(constant);
}

// ---- Messages ----

std::string TKVNExprValidater::NodeText(const TKVNExprToken* node) {
  // Tested before the text is built, so while a password is checked the whole node text is
  // replaced, not just the literal. A new message that quotes a node should get its text from
  // here.
  if (secret_depth_ > 0) return "PASSWORD value";
  std::string text;
  if (node != nullptr && Expression != nullptr)
    Expression->BuildText(node, false, text, false, false);
  return text;
}

void TKVNExprValidater::RaiseAt(const TKVNExprToken* node, const std::string& message) {
  const TKVNExprToken* first = FirstNodeInText(node);
  const std::int32_t line = first != nullptr ? first->Line : 0;
  const std::int32_t column = first != nullptr ? first->Column : 0;
  if (Expression != nullptr) Expression->RaiseError(message, line, column);
  // An expression whose RaiseError returns still must not let the validation go on.
  throw EKVNException(kSyntaxErrorCode, message, line, column);
}

void TKVNExprValidater::RaiseInvalid(const TKVNExprToken* node, const std::string& reason) {
  RaiseAt(node, FormatText("Invalid expression %s found, %s", {NodeText(node), reason}));
}

void TKVNExprValidater::RaiseExpected(const TKVNExprToken* node, const std::string& expected) {
  RaiseAt(node, FormatText("Expected %s but instead found %s", {expected, NodeText(node)}));
}

void TKVNExprValidater::RaiseTypeMismatch(const TKVNExprToken* node, const TKVNTypeSet& types,
                                          const TKVNTypeSet& sub_types) {
  RaiseExpected(node, TypeListText(types, sub_types));
}

void TKVNExprValidater::CheckKind(const TKVNExprToken* node, std::uint8_t kind) {
  TKVNTypeSet kinds;
  // A kind is one byte, so it fits the 256 bits of the set and set() cannot throw.
  kinds.set(kind);
  CheckKinds(node, kinds);
}

void TKVNExprValidater::CheckKinds(const TKVNExprToken* node, const TKVNTypeSet& kinds) {
  // A null node fails the check, so a missing operand is reported as well, with empty text in
  // place of what was found.
  if (node != nullptr && kinds.test(node->Kind)) return;
  RaiseExpected(node, KindListText(kinds));
}

std::string TKVNExprValidater::TypeListText(const TKVNTypeSet& types,
                                            const TKVNTypeSet& sub_types) {
  // One sub-type set serves all the types, so it cannot ask for different sub-types per type.
  // Types character and bytes with sub-type fixed give "Char or Byte expression"; date and
  // timestamp give "Date or Timestamp expression" whatever the sub-types are.
  std::vector<std::string> names;
  for (const TypeName& entry : kTypeNames) {
    if (!types.test(static_cast<std::size_t>(entry.type))) continue;
    // The sign is tested first because -1 cast to size_t lies far beyond the 256 bits, and test()
    // would throw std::out_of_range.
    if (entry.sub_type >= 0 && !sub_types.test(static_cast<std::size_t>(entry.sub_type)))
      continue;
    names.emplace_back(entry.name);
  }
  return JoinNames(names);
}

std::string TKVNExprValidater::KindListText(const TKVNTypeSet& kinds) {
  std::vector<std::string> names;
  for (const KindName& entry : kKindNames) {
    if (kinds.test(entry.kind)) names.emplace_back(entry.name);
  }
  return JoinNames(names);
}

void TKVNExprValidater::CheckNotArray(const TKVNExprToken* node) {
  // Null passes, in line with ValidateNode, which also ignores a missing operand.
  if (node != nullptr && node->Kind == kKindArrayReference)
    RaiseInvalid(node, "array references not allowed");
}

void TKVNExprValidater::CheckNotRow(const TKVNExprToken* node) {
  if (node != nullptr && node->Kind == kKindRowValue) RaiseInvalid(node, "row values not allowed");
}

// ---- Unvalidate ----
//
// Every OpenQualifiedDatabase of validation (FROM entries, the target of DELETE, INSERT and
// UPDATE, user function calls, CALL targets) and every EnterDatabase (USE) has its partner
// here, so that preparing the same text again and again holds no database longer than once.

void TKVNExprValidater::Unvalidate() {
  // Takes the same three ways as Validate but also accepts a missing expression. The walk cannot
  // tell how far a failed validation got, so the closing hooks are also called for nodes that were
  // not reached; they have to cope with that.
  TKVNExprToken* root = Expression != nullptr ? Expression->Tree : nullptr;
  if (root == nullptr) return;
  if (root->Kind == kKindStatement) {
    UnvalidateStatement(root);
  } else if (IsRoutineKind(root->Kind)) {
    UnvalidateRoutine(root);
  } else {
    UnvalidateExpression(root);
  }
}

void TKVNExprValidater::UnvalidateStatement(TKVNExprToken* statement) {
  switch (statement->Code) {
    case kStmtCreate:
    case kStmtAlter:
      switch (statement->Option) {
        case kObjectTrigger:
          // A trigger has a list of conditions besides its body; it is released first, and the
          // fall through then handles the body like that of any routine.
          if (const TKVNExprToken* when = statement->Item(4)) UnvalidateList(when);
          [[fallthrough]];
        case kObjectFunction:
        case kObjectJob:
        case kObjectProcedure:
          UnvalidateRoutine(statement->Item(0));
          break;
        case kObjectTable:
          if (const TKVNExprToken* holder = statement->Item(1)) UnvalidateQuery(holder->Item(0));
          break;
        case kObjectView:
          UnvalidateQuery(statement->Item(1));
          break;
        default:
          break;
      }
      break;
    case kStmtDelete:
    case kStmtInsert:
    case kStmtUpdate: {
      TKVNExprToken* query = statement->Item(0);
      if (query == nullptr) break;
      const TKVNExprToken* from = query->Item(kQueryFrom);
      // The first FROM entry is the target table, and its conditions are walked as well because
      // validation can move parts of WHERE there.
      if (TKVNExprToken* target = from != nullptr ? from->Item(0) : nullptr) {
        UnvalidateEntryConditions(target);
        Expression->CloseQualifiedDatabase(target);
      }
      if (statement->Code == kStmtInsert) {
        // Item 4 is the source query of an INSERT. Without one, item 3 holds the list of values,
        // the same slot that UPDATE walks below for its own list.
        if (query->Item(4) != nullptr) {
          UnvalidateQuery(query->Item(4));
        } else {
          UnvalidateList(query->Item(3));
        }
      } else {
        if (statement->Code == kStmtUpdate) UnvalidateList(query->Item(3));
        UnvalidateList(query->Item(kQueryWhere));
      }
      break;
    }
    default:
      break;
  }
}

void TKVNExprValidater::UnvalidateRoutine(TKVNExprToken* routine) {
  // A routine with a module item has no block to walk here.
  if (routine == nullptr || routine->Item(kRoutineModule) != nullptr) return;
  UnvalidateBlock(routine->Item(kRoutineBody));
}

void TKVNExprValidater::UnvalidateList(const TKVNExprToken* list) {
  if (list == nullptr) return;
  for (std::int32_t i = 0; i < list->ItemCount(); ++i) UnvalidateExpression(list->Item(i));
}

void TKVNExprValidater::UnvalidateEntryConditions(const TKVNExprToken* entry) {
  // PlaceCondition can move a condition from WHERE or a join to an entry, so user function calls
  // have to be looked for here as well as in the query's own lists.
  UnvalidateList(entry->Item(kFromConditions));
  const TKVNExprToken* joins = entry->Item(kFromJoins);
  for (std::int32_t i = 0; joins != nullptr && i < joins->ItemCount(); ++i)
    UnvalidateList(joins->Item(i));
}

void TKVNExprValidater::UnvalidateExpression(TKVNExprToken* node) {
  if (node == nullptr) return;
  switch (node->Kind) {
    case kKindBinary:
      UnvalidateExpression(node->Left());
      UnvalidateExpression(node->Right());
      break;
    case kKindUnary:
      UnvalidateExpression(node->Left());
      break;
    case kKindFunctionCall:
      // A routine calling itself was bound to its own declaration, not opened.
      if (node->Code == kFuncUserDefined && !IsRecursiveCall(node))
        Expression->CloseQualifiedDatabase(node);
      // Runs for built-in functions too, since their arguments can contain user function calls or
      // sub-queries.
      UnvalidateList(node);
      break;
    case kKindPredicate:
    case kKindRowValue:
      UnvalidateList(node);
      break;
    case kKindContainer:  // lists and the target-value pairs of procedural statements
      UnvalidateList(node);
      UnvalidateExpression(node->Left());
      UnvalidateExpression(node->Right());
      break;
    case kKindQuery:
      UnvalidateQuery(node);
      break;
    default:
      break;
  }
}

void TKVNExprValidater::UnvalidateQuery(TKVNExprToken* query) {
  // Follows the chain of queries linked through kQueryNext, releasing each one completely before
  // the next.
  for (; query != nullptr; query = query->Item(kQueryNext)) {
    const TKVNExprToken* select = query->Item(kQuerySelectList);
    for (std::int32_t i = 0; select != nullptr && i < select->ItemCount(); ++i) {
      const TKVNExprToken* column = select->Item(i);
      // A select column is a wrapper with its expression in item 0. Columns that validation
      // appended are visited as well, because the count is taken from the list as it stands now.
      if (column != nullptr) UnvalidateExpression(column->Item(0));
    }
    const TKVNExprToken* from = query->Item(kQueryFrom);
    for (std::int32_t i = 0; from != nullptr && i < from->ItemCount(); ++i) {
      TKVNExprToken* entry = from->Item(i);
      if (entry == nullptr) continue;
      // The query inside a derived table opened entries of its own, which are released before the
      // entry that holds it.
      if (IsDerivedTableEntry(entry)) UnvalidateQuery(entry->Item(kFromDerivedQuery));
      UnvalidateEntryConditions(entry);
      Expression->CloseQualifiedDatabase(entry);
    }
    UnvalidateList(query->Item(kQueryWhere));
    UnvalidateExpression(query->Item(kQueryHaving));
  }
}

void TKVNExprValidater::UnvalidateBlock(TKVNExprToken* block) {
  if (block == nullptr) return;
  for (std::int32_t i = 0; i < block->ItemCount(); ++i) {
    const TKVNExprToken* list = block->Item(i);
    if (list == nullptr) continue;
    if (list->Kind == kKindProcedural) {  // the RETURN statement
      UnvalidateProcedural(block->Item(i));
      continue;
    }
    for (std::int32_t j = 0; j < list->ItemCount(); ++j) {
      TKVNExprToken* statement = list->Item(j);
      if (statement == nullptr) continue;
      if (statement->Kind == kKindCompound) {
        // Nested blocks recurse, so statements are undone in text order, outermost block first in
        // line.
        UnvalidateBlock(statement);
      } else {
        UnvalidateProcedural(statement);
      }
    }
  }
}

void TKVNExprValidater::UnvalidateProcedural(TKVNExprToken* statement) {
  switch (statement->Code) {
    case kProcCall:
      if (TKVNExprToken* call = statement->Item(0)) {
        // The arguments are walked before the call's database is closed; they can hold user
        // function calls that need closing too.
        UnvalidateList(call);
        Expression->CloseQualifiedDatabase(call);
      }
      return;
    case kProcUse:
      // The walk runs forward, so of two USE statements in a block the first is left first; the
      // hook cannot count on reverse order.
      Expression->LeaveDatabase(statement->Item(0));
      return;
    default:
      break;
  }
  // Conditions, blocks and every other expression a statement holds: validation reached them
  // all, with the user function calls inside.
  for (std::int32_t i = 0; i < statement->ItemCount(); ++i) {
    TKVNExprToken* item = statement->Item(i);
    if (item == nullptr) continue;
    if (item->Kind == kKindCompound) {
      UnvalidateBlock(item);
    } else if (item->Kind == kKindContainer && IsBlockList(item->Code)) {
      // Here each item of the list is a block of its own, as opposed to an expression; null items
      // are ignored by UnvalidateBlock.
      for (std::int32_t j = 0; j < item->ItemCount(); ++j) UnvalidateBlock(item->Item(j));
    } else {
      UnvalidateExpression(item);
    }
  }
}

// Names are compared without regard to case against the enclosing routine, found through the
// parent links. Outside a routine the answer is false and the call is closed. Validation must
// decide in the same way, or opens and closes no longer balance.
bool TKVNExprValidater::IsRecursiveCall(const TKVNExprToken* call) {
  const TKVNExprToken* routine = EnclosingRoutine(call);
  return routine != nullptr && EqualsIgnoreCase(routine->Name, call->Name);
}

}  // namespace kvn
