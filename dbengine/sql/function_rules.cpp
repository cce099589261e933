// The rule of every function code: arguments validated (no row values, no array references),
// "?" arguments given the type the function expects, each argument checked against its class,
// then the call's result attributes. FunctionRules holds one method per code - 17; codes
// without an entry keep the type the parser gave them. Functions that may stand alone in a
// condition end with the filter rewrite, which does nothing outside filter mode.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

#include "dbengine/foundation/data_types.h"
#include "dbengine/sql/compiled_expr.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/type_rules.h"
#include "dbengine/sql/validator.h"
#include "dbengine/sql/validator_nodes.h"

namespace kvn {

namespace {

// CheckArgument turns each value into one type check. A new value needs a case in its switch, or
// the argument passes without a class check.
enum class ArgClass {
  kValidated,  // no class check
  kCharacter,
  kTextOrLob,
  kNumeric,
  kNumericOrInterval,
  kOrderable,
  kComparable,
  kInteger,
  kLogical,
};

// Step 1 of every rule: the argument is validated and may be neither a row value nor an
// array; then a "?" gets the function's type for it and the class is checked.
void CheckArgument(TKVNExprValidater& validator, TKVNExprToken* argument, ArgClass argument_class,
                   std::int32_t parameter_type = 0) {
  // A nil argument is an optional one that was left out, so rules may pass Item(n) without asking
  // for the item count.
  if (argument == nullptr) return;
  validator.ValidateNode(argument);
  validator.CheckNotRow(argument);
  validator.CheckNotArray(argument);
  // This has to come before the class check, which would otherwise meet a "?" without a type. With
  // parameter_type 0 the "?" gets no type here.
  if (parameter_type != 0) validator.GiveParameterType(argument, parameter_type);
  switch (argument_class) {
    case ArgClass::kValidated: return;
    case ArgClass::kCharacter: validator.CheckCharacter(argument); return;
    case ArgClass::kTextOrLob: validator.CheckType(argument, kSetTextOrLob); return;
    case ArgClass::kNumeric: validator.CheckType(argument, kSetNumeric); return;
    case ArgClass::kNumericOrInterval: validator.CheckType(argument, kSetNumericOrInterval); return;
    case ArgClass::kOrderable: validator.CheckType(argument, kSetOrderable); return;
    case ArgClass::kComparable: validator.CheckType(argument, kSetComparable); return;
    case ArgClass::kInteger: validator.CheckType(argument, kSetInteger); return;
    case ArgClass::kLogical: validator.CheckType(argument, kSetLogical); return;
  }
}

// Writes the fields directly and not through the setters, so no type rule interferes. Length,
// Scale and Collation are cleared, which means a rule that knows a length must set it after this
// call.
void SetResultType(TKVNExprToken* node, std::int32_t data_type, std::int32_t sub_type = 0) {
  node->DataType = data_type;
  node->SubType = sub_type;
  node->Length = 0;
  node->Scale = 0;
  node->Collation = 0;
}

// "= arg n": every type attribute of the argument.
void CopyResultType(TKVNExprToken* node, const TKVNExprToken* argument) {
  if (argument != nullptr) CopyTypeAttributes(*node, *argument);
}

// The value of a constant count argument (lengths of LEFT, RIGHT, REPEAT, SUBSTRING), held
// within 0 .. the largest 32-bit length; false when the argument is no constant.
bool ConstantLength(const TKVNExprToken* argument, std::int64_t& value) {
  // A constant of -3 becomes 0 and 5000000000 becomes 2147483647, so callers can narrow the value
  // to 32 bits without losing digits.
  if (!ConstantCount(argument, value)) return false;
  value = std::clamp<std::int64_t>(value, 0, std::numeric_limits<std::int32_t>::max());
  return true;
}

// The quote of QUOTEDSTR and the trim character: a constant (or "?") of exactly one character.
void CheckSingleCharacter(TKVNExprValidater& validator, TKVNExprToken* argument) {
  if (argument == nullptr) return;
  validator.ValidateNode(argument);
  validator.CheckNotRow(argument);
  validator.CheckNotArray(argument);
  // Remembered before the parameter is given a type. A "?" has no text to measure at this point,
  // so the length test below is for constants alone.
  const bool parameter = IsDynamicParameter(argument);
  if (parameter) {
    validator.GiveParameterType(argument, kTypeCharacter);
  } else {
    validator.CheckKind(argument, kKindConstant);
  }
  validator.CheckCharacter(argument);
  if (!parameter && argument->Text.size() != 1)
    validator.RaiseInvalid(argument, "only a single character allowed");
}

// A typed node for a parameter declaration: the declaration itself once it has a type, else
// its data type node.
const TKVNExprToken* DeclaredType(const TKVNExprToken* declaration) {
  // Nil stays nil, which RuleUserFunction reads as "there is no such parameter".
  if (declaration == nullptr || declaration->DataType != 0) return declaration;
  const TKVNExprToken* type = declaration->Item(0);
  // Without a type node the untyped declaration itself is returned, so an existing declaration
  // doesn't turn into nil.
  return type != nullptr && type->Kind == kKindDataType ? type : declaration;
}

// The default deleter of unique_ptr would free the top node alone, because a node's destructor
// leaves its children; this one frees the whole tree.
struct TreeFree {
  void operator()(TKVNExprToken* node) const { FreeTree(node); }
};

}  // namespace

// Fills the table that leads from a function's code to its rule, with the same offset as the
// parser's dispatch table. A code without an entry keeps the type from parsing, which is why some
// functions with a fixed type don't appear here.
void TKVNExprValidater::FillFunctionRules() {
  const auto set = [this](std::uint8_t code, TKVNValidationRule rule) {
    FunctionRules[code - kFirstFunctionCode] = rule;
  };
  set(17, &TKVNExprValidater::RuleTrueTestOnly);
  set(18, &TKVNExprValidater::RuleAbs);
  // Codes 22 and 81 take two arguments and the others one; RuleFloatMath loops over the items and
  // so serves both.
  for (std::uint8_t code : {19, 20, 21, 22, 34, 35, 45, 50, 71, 72, 81, 83, 94, 95, 100})
    set(code, &TKVNExprValidater::RuleFloatMath);
  set(kFuncAvg, &TKVNExprValidater::RuleAverage);
  for (std::uint8_t code : {24, 31, 46, 89, 92}) set(code, &TKVNExprValidater::RuleCursorFunction);
  set(25, &TKVNExprValidater::RuleCardinality);
  set(kFuncCaseWhenList, &TKVNExprValidater::RuleCaseWhenList);
  set(kFuncCaseResultList, &TKVNExprValidater::RuleCaseResultList);
  set(28, &TKVNExprValidater::RuleCast);
  for (std::uint8_t code : {29, 62, 93}) set(code, &TKVNExprValidater::RuleNumericToInteger);
  set(30, &TKVNExprValidater::RuleCoalesce);
  set(32, &TKVNExprValidater::RuleColumnName);
  set(33, &TKVNExprValidater::RuleConcat);
  set(kFuncCount, &TKVNExprValidater::RuleCount);
  set(49, &TKVNExprValidater::RuleExists);
  // Counts on the field codes being consecutive, with DAY the lowest and YEAR the highest, as in
  // the parser's table from 52 to 61. A field code outside that range would need an entry of its
  // own.
  for (std::uint8_t code = kFuncExtractDay; code <= kFuncExtractYear; ++code)
    set(code, &TKVNExprValidater::RuleExtract);
  set(63, &TKVNExprValidater::RuleCase);
  set(64, &TKVNExprValidater::RuleIfNull);
  set(65, &TKVNExprValidater::RuleIf);
  set(66, &TKVNExprValidater::RuleInTransaction);
  set(67, &TKVNExprValidater::RuleLeftRight);
  set(87, &TKVNExprValidater::RuleLeftRight);
  set(68, &TKVNExprValidater::RuleLength);
  set(kFuncList, &TKVNExprValidater::RuleList);
  set(70, &TKVNExprValidater::RuleTrueTestOnly);
  set(73, &TKVNExprValidater::RuleCaseChange);
  set(107, &TKVNExprValidater::RuleCaseChange);
  set(kFuncMax, &TKVNExprValidater::RuleMinMax);
  set(kFuncMin, &TKVNExprValidater::RuleMinMax);
  set(76, &TKVNExprValidater::RuleNullIf);
  set(77, &TKVNExprValidater::RulePosition);
  set(80, &TKVNExprValidater::RulePosition);
  set(79, &TKVNExprValidater::RulePi);
  set(82, &TKVNExprValidater::RuleQuotedStr);
  set(84, &TKVNExprValidater::RuleRand);
  set(85, &TKVNExprValidater::RuleRepeat);
  set(86, &TKVNExprValidater::RuleReplace);
  set(88, &TKVNExprValidater::RuleRound);
  set(105, &TKVNExprValidater::RuleRound);
  set(90, &TKVNExprValidater::RuleRowsAffected);
  set(kFuncRunSum, &TKVNExprValidater::RuleSum);
  set(kFuncSum, &TKVNExprValidater::RuleSum);
  set(kFuncStdDev, &TKVNExprValidater::RuleStdDev);
  set(97, &TKVNExprValidater::RuleSubstring);
  set(kFuncSumOfSquares, &TKVNExprValidater::RuleSumOfSquares);
  for (std::uint8_t code : {101, 102, 103, 104}) set(code, &TKVNExprValidater::RuleTrim);
  set(kFuncUserDefined, &TKVNExprValidater::RuleUserFunction);
}

// Nothing to validate: the parser gives these calls no items and has already made them boolean.
void TKVNExprValidater::RuleTrueTestOnly(TKVNExprToken* node) { RewriteAsTrueTest(node); }

void TKVNExprValidater::RuleAbs(TKVNExprToken* node) {
  // A "?" becomes a float before the result is copied, so the absolute value of a parameter is a
  // float too.
  CheckArgument(*this, node->Item(0), ArgClass::kNumericOrInterval, kTypeFloat);
  CopyResultType(node, node->Item(0));
}

// The result is a float whatever numeric types come in, so no attribute of the arguments is
// carried over.
void TKVNExprValidater::RuleFloatMath(TKVNExprToken* node) {
  for (std::int32_t i = 0; i < node->ItemCount(); ++i)
    CheckArgument(*this, node->Item(i), ArgClass::kNumeric, kTypeFloat);
  SetResultType(node, kTypeFloat);
}

// The result takes the argument's own type, so the average of an integer column is typed as
// integer. No type is offered to a "?" here.
void TKVNExprValidater::RuleAverage(TKVNExprToken* node) {
  CheckArgument(*this, node->Item(0), ArgClass::kOrderable);
  CopyResultType(node, node->Item(0));
}

void TKVNExprValidater::RuleCursorFunction(TKVNExprToken* node) {
  // The kind is checked before validation, so that the name is resolved only once it is known to
  // be a cursor name. The result type stays as the parser's table set it.
  CheckKind(node->Item(0), kKindCursorName);
  ValidateNode(node->Item(0));
}

void TKVNExprValidater::RuleCardinality(TKVNExprToken* node) {
  // CheckArgument can't be used, since it refuses arrays and this function wants one. The kind is
  // checked after validation, so what counts is the kind validation leaves.
  ValidateNode(node->Item(0));
  CheckKind(node->Item(0), kKindArrayReference);
  SetResultType(node, kTypeInteger);
}

// Checks the conditions of a CASE. The list itself gets no type here; the CASE takes its type from
// the result list.
void TKVNExprValidater::RuleCaseWhenList(TKVNExprToken* node) {
  for (std::int32_t i = 0; i < node->ItemCount(); ++i)
    CheckArgument(*this, node->Item(i), ArgClass::kLogical, kTypeBoolean);
}

void TKVNExprValidater::RuleCaseResultList(TKVNExprToken* node) {
  for (std::int32_t i = 0; i < node->ItemCount(); ++i)
    CheckArgument(*this, node->Item(i), ArgClass::kValidated);
  // The common type is left on the list node, from where RuleCase copies it to the CASE.
  SetCommonType(node, 0);
}

void TKVNExprValidater::RuleCast(TKVNExprToken* node) { ValidateCast(node); }

void TKVNExprValidater::RuleNumericToInteger(TKVNExprToken* node) {
  CheckArgument(*this, node->Item(0), ArgClass::kNumeric, kTypeFloat);
  // CEIL and FLOOR are computed in 64 bits: a 32-bit result would turn every argument beyond
  // +-2^31 into a range error. SIGN fits anything.
  constexpr std::uint8_t kSign = 93;
  SetResultType(node, node->Code == kSign ? kTypeInteger : kTypeBigInt);
}

void TKVNExprValidater::RuleCoalesce(TKVNExprToken* node) {
  // The parser accepts a single argument, so the minimum of two is enforced here, before any
  // argument is validated.
  if (node->ItemCount() <= 1)
    RaiseInvalid(node, "the COALESCE function must contain more than one argument");
  for (std::int32_t i = 0; i < node->ItemCount(); ++i)
    CheckArgument(*this, node->Item(i), ArgClass::kValidated);
  SetCommonType(node, 0);
  RewriteAsTrueTest(node);
}

void TKVNExprValidater::RuleColumnName(TKVNExprToken* node) {
  // Item 0 is a cursor name and no expression, so it bypasses CheckArgument; item 1 is an ordinary
  // integer argument.
  CheckKind(node->Item(0), kKindCursorName);
  ValidateNode(node->Item(0));
  CheckArgument(*this, node->Item(1), ArgClass::kInteger);
}

void TKVNExprValidater::RuleConcat(TKVNExprToken* node) {
  TKVNExprToken* first = node->Item(0);
  TKVNExprToken* second = node->Item(1);
  CheckArgument(*this, first, ArgClass::kCharacter, kTypeCharacter);
  CheckArgument(*this, second, ArgClass::kCharacter, kTypeCharacter);
  // A temporary addition node lets the rule for "+" work out type and length, so that CONCAT and
  // the operator agree. It has no children linked, so leaving the scope frees nothing of the call.
  TKVNExprToken sum;
  sum.Code = kOpAdd;
  SetBinaryResult(sum, *first, *second);
  SetResultType(node, sum.DataType, sum.SubType);
  // Must follow SetResultType, which has just cleared the length.
  node->Length = sum.Length;
}

// Any type may be counted, so there is no class check, and the result is an integer whatever the
// argument is.
void TKVNExprValidater::RuleCount(TKVNExprToken* node) {
  CheckArgument(*this, node->Item(0), ArgClass::kValidated);
  SetResultType(node, kTypeInteger);
}

void TKVNExprValidater::RuleExists(TKVNExprToken* node) {
  // The argument must be a query, so it goes around CheckArgument and its test against row values.
  CheckKind(node->Item(0), kKindQuery);
  ValidateNode(node->Item(0));
  SetResultType(node, kTypeBoolean);
  RewriteAsTrueTest(node);
}

void TKVNExprValidater::RuleExtract(TKVNExprToken* node) {
  TKVNExprToken* argument = node->Item(0);
  // A "?" becomes a timestamp, which has both date and time parts. The class check is a separate
  // call because the permitted types depend on the field in the node's code.
  CheckArgument(*this, argument, ArgClass::kValidated, kTypeTimestamp);
  CheckType(argument, ExtractPartSet(node->Code));
  SetResultType(node, kTypeInteger);
}

void TKVNExprValidater::RuleCase(TKVNExprToken* node) {
  // Item 0 is the list of conditions and item 1 the list of results. Both must be validated before
  // the copy below, since the result list gets its common type during its own validation.
  ValidateNode(node->Item(0));
  ValidateNode(node->Item(1));
  CopyResultType(node, node->Item(1));
  RewriteAsTrueTest(node);
}

void TKVNExprValidater::RuleIfNull(TKVNExprToken* node) {
  for (std::int32_t i = 0; i < node->ItemCount(); ++i)
    CheckArgument(*this, node->Item(i), ArgClass::kValidated);
  // The start index 1 leaves the tested value out of the common type, so it may differ in type
  // from the two results.
  SetCommonType(node, 1);
  RewriteAsTrueTest(node);
}

void TKVNExprValidater::RuleIf(TKVNExprToken* node) {
  CheckArgument(*this, node->Item(0), ArgClass::kLogical, kTypeBoolean);
  // Item 0 is the condition, already checked as a logical value, so the loop and the common type
  // both begin with item 1.
  for (std::int32_t i = 1; i < node->ItemCount(); ++i)
    CheckArgument(*this, node->Item(i), ArgClass::kValidated);
  SetCommonType(node, 1);
  RewriteAsTrueTest(node);
}

void TKVNExprValidater::RuleInTransaction(TKVNExprToken* node) {
  // The argument may be missing altogether, as the name can stand without parentheses;
  // CheckArgument then returns at once.
  CheckArgument(*this, node->Item(0), ArgClass::kCharacter);
}

// The result is varying text of the argument's type. A constant count becomes its length: LEFT(s,
// 5) of a 20-character column gets length 5, while LEFT(s, n) with a column n keeps 20.
void TKVNExprValidater::RuleLeftRight(TKVNExprToken* node) {
  CheckArgument(*this, node->Item(0), ArgClass::kCharacter, kTypeCharacter);
  CheckArgument(*this, node->Item(1), ArgClass::kInteger, kTypeInteger);
  // The order matters: copying overwrites the length and the sub-type, so both adjustments come
  // after it.
  CopyResultType(node, node->Item(0));
  MakeCharVarying(*node);
  std::int64_t length = 0;
  if (ConstantLength(node->Item(1), length)) node->Length = static_cast<std::int32_t>(length);
}

void TKVNExprValidater::RuleLength(TKVNExprToken* node) {
  CheckArgument(*this, node->Item(0), ArgClass::kTextOrLob, kTypeCharacter);
  SetResultType(node, kTypeInteger);
}

// The result is a character large object whatever the length of the argument, since the number of
// joined values isn't known here. The delimiter in item 1 may be absent.
void TKVNExprValidater::RuleList(TKVNExprToken* node) {
  CheckArgument(*this, node->Item(0), ArgClass::kCharacter);
  CheckArgument(*this, node->Item(1), ArgClass::kCharacter);
  SetResultType(node, kTypeLargeObject, kSubTypeClob);
}

// Upper and lower case keep all type attributes of the argument, its length and collation
// included.
void TKVNExprValidater::RuleCaseChange(TKVNExprToken* node) {
  CheckArgument(*this, node->Item(0), ArgClass::kCharacter, kTypeCharacter);
  CopyResultType(node, node->Item(0));
}

void TKVNExprValidater::RuleMinMax(TKVNExprToken* node) {
  CheckArgument(*this, node->Item(0), ArgClass::kComparable);
  CopyResultType(node, node->Item(0));
}

void TKVNExprValidater::RuleNullIf(TKVNExprToken* node) {
  for (std::int32_t i = 0; i < node->ItemCount(); ++i) {
    TKVNExprToken* argument = node->Item(i);
    ValidateNode(argument);
    if (i == 0) CheckNotRow(argument);
    CheckNotArray(argument);
  }
  // Both arguments take part in the common type, as the start index 0 says, although the second
  // one is merely compared.
  SetCommonType(node, 0);
}

void TKVNExprValidater::RulePosition(TKVNExprToken* node) {
  CheckArgument(*this, node->Item(0), ArgClass::kCharacter, kTypeCharacter);
  CheckArgument(*this, node->Item(1), ArgClass::kCharacter, kTypeCharacter);
  // A position is a number, so nothing of the two texts' attributes is carried into the result.
  SetResultType(node, kTypeInteger);
}

void TKVNExprValidater::RulePi(TKVNExprToken* node) { SetResultType(node, kTypeFloat); }

void TKVNExprValidater::RuleQuotedStr(TKVNExprToken* node) {
  CheckArgument(*this, node->Item(0), ArgClass::kCharacter, kTypeCharacter);
  // The quote character is optional; the check returns at once when it was left out.
  CheckSingleCharacter(*this, node->Item(1));
  CopyResultType(node, node->Item(0));
  MakeCharVarying(*node);
}

void TKVNExprValidater::RuleRand(TKVNExprToken* node) {
  TKVNExprToken* seed = node->Item(0);
  // Without an argument the call yields a float. With one it takes that argument's integer type,
  // replacing the float set by the parser, and a "?" is made an integer first.
  if (seed == nullptr) {
    SetResultType(node, kTypeFloat);
    return;
  }
  CheckArgument(*this, seed, ArgClass::kInteger, kTypeInteger);
  CopyResultType(node, seed);
}

// With a constant count the result's length is the product of count and text length: 10 characters
// repeated 3 times give 30. Otherwise the length copied from the text stays.
void TKVNExprValidater::RuleRepeat(TKVNExprToken* node) {
  TKVNExprToken* text = node->Item(0);
  CheckArgument(*this, text, ArgClass::kCharacter, kTypeCharacter);
  CheckArgument(*this, node->Item(1), ArgClass::kInteger, kTypeInteger);
  CopyResultType(node, text);
  MakeCharVarying(*node);
  std::int64_t count = 0;
  if (ConstantLength(node->Item(1), count)) {
    // Both factors are at most 2147483647, so the 64-bit product can't overflow. It is cut to the
    // 32-bit limit afterwards: 1000 characters repeated 3000000 times would be 3000000000 and
    // become 2147483647.
    node->Length = static_cast<std::int32_t>(std::min<std::int64_t>(
        count * std::max(text->Length, 0), std::numeric_limits<std::int32_t>::max()));
  }
}

void TKVNExprValidater::RuleReplace(TKVNExprToken* node) {
  for (std::int32_t i = 0; i < 3; ++i)
    CheckArgument(*this, node->Item(i), ArgClass::kCharacter, kTypeCharacter);
  // Item 2 is the text in which the replacing happens, written after IN; items 0 and 1 are the
  // searched text and its replacement and don't shape the result.
  CopyResultType(node, node->Item(2));
  MakeCharVarying(*node);
}

void TKVNExprValidater::RuleRound(TKVNExprToken* node) {
  CheckArgument(*this, node->Item(0), ArgClass::kNumeric, kTypeFloat);
  // The number of digits is optional, and a missing item passes. The result keeps the type of the
  // rounded value.
  CheckArgument(*this, node->Item(1), ArgClass::kInteger, kTypeInteger);
  CopyResultType(node, node->Item(0));
}

void TKVNExprValidater::RuleRowsAffected(TKVNExprToken* node) {
  // The statement name is checked by kind before it is resolved; the integer result type comes
  // from the parser's table.
  CheckKind(node->Item(0), kKindStatementName);
  ValidateNode(node->Item(0));
}

void TKVNExprValidater::RuleSum(TKVNExprToken* node) {
  TKVNExprToken* argument = node->Item(0);
  CheckArgument(*this, argument, ArgClass::kNumericOrInterval);
  // The two smaller integer types are widened, since a sum leaves their range quickly: 30000 +
  // 30000 is 60000, beyond the 32767 of a 16-bit integer. Other types keep the argument's
  // attributes.
  if (argument->DataType == kTypeSmallInt) {
    SetResultType(node, kTypeInteger);
  } else if (argument->DataType == kTypeInteger) {
    SetResultType(node, kTypeBigInt);
  } else {
    CopyResultType(node, argument);
  }
}

void TKVNExprValidater::RuleStdDev(TKVNExprToken* node) {
  CheckArgument(*this, node->Item(0), ArgClass::kNumeric);
  // A deviation is a float even for integer arguments, unlike the average, which keeps the
  // argument's type.
  SetResultType(node, kTypeFloat);
}

// Works like RuleLeftRight, with the count in item 2. The start position in item 1 is checked but
// doesn't influence the length of the result.
void TKVNExprValidater::RuleSubstring(TKVNExprToken* node) {
  CheckArgument(*this, node->Item(0), ArgClass::kCharacter, kTypeCharacter);
  CheckArgument(*this, node->Item(1), ArgClass::kInteger, kTypeInteger);
  CheckArgument(*this, node->Item(2), ArgClass::kInteger, kTypeInteger);
  CopyResultType(node, node->Item(0));
  MakeCharVarying(*node);
  std::int64_t length = 0;
  if (ConstantLength(node->Item(2), length)) node->Length = static_cast<std::int32_t>(length);
}

void TKVNExprValidater::RuleSumOfSquares(TKVNExprToken* node) {
  CheckArgument(*this, node->Item(0), ArgClass::kValidated);
  SetResultType(node, kTypeFloat);
}

// Serves both ways of writing a trim, since the parser puts a blank in item 0 when no character is
// given. Trimming can't lengthen a text, so the length copied from item 1 remains an upper bound.
void TKVNExprValidater::RuleTrim(TKVNExprToken* node) {
  CheckSingleCharacter(*this, node->Item(0));
  CheckArgument(*this, node->Item(1), ArgClass::kCharacter, kTypeCharacter);
  CopyResultType(node, node->Item(1));
  MakeCharVarying(*node);
}

// Takes the declarations from one of two places: a routine that calls itself is described by the
// tree around the call, any other function by the catalog. The arguments are then checked against
// the parameters in the same way for both.
void TKVNExprValidater::RuleUserFunction(TKVNExprToken* node) {
  const TKVNExprToken* routine = IsRecursiveCall(node) ? EnclosingRoutine(node) : nullptr;
  const TKVNExprToken* own_parameters = nullptr;
  if (routine != nullptr) {
    const TKVNExprToken* result_holder = routine->Item(2);
    // On the recursive path the result type is read from item 0 of the routine's item 2. If either
    // is absent, the call keeps the attributes it has.
    if (const TKVNExprToken* result = DeclaredType(
            result_holder != nullptr ? result_holder->Item(0) : nullptr))
      CopyTypeAttributes(*node, *result);
    node->Ordinal = 0;
    own_parameters = routine->Item(0);
  } else {
    Expression->OpenQualifiedDatabase(node);
    CheckName(node, kKindFunctionCall);
  }
  // The routine's own declaration n, or a copy from the catalog that is freed after use.
  const auto parameter = [&](std::int32_t index) {
    // Stays empty for a recursive call, whose declarations belong to the routine's tree and must
    // not be freed here.
    std::unique_ptr<TKVNExprToken, TreeFree> owned;
    const TKVNExprToken* declared = nullptr;
    if (routine != nullptr) {
      declared = own_parameters != nullptr ? own_parameters->Item(index) : nullptr;
    } else {
      owned.reset(Expression->GetFunctionParam(node->Name, index));
      declared = owned.get();
    }
    // Both parts are returned together because the second points into the tree the first owns.
    // Moving the owner leaves the tree in place, so the pointer stays valid.
    return std::make_pair(std::move(owned), DeclaredType(declared));
  };
  // The loop below doesn't run for a call without arguments, so this case needs its own test: if a
  // first parameter exists, the call is missing it.
  if (node->ItemCount() == 0 && parameter(0).second != nullptr)
    RaiseInvalid(node, "invalid number of parameters specified");
  for (std::int32_t i = 0; i < node->ItemCount(); ++i) {
    TKVNExprToken* argument = node->Item(i);
    CheckArgument(*this, argument, ArgClass::kValidated);
    // The binding keeps the catalog's copy alive until the end of this pass, past the assignment
    // check that reads the declaration.
    const auto [owned, declared] = parameter(i);
    // Finds surplus arguments: with two parameters declared and three arguments given, index 2 has
    // no declaration and the call is refused.
    if (declared == nullptr) RaiseInvalid(node, "invalid number of parameters specified");
    CheckAssignableTo(argument, declared);
  }
  // Comes last, when the arguments have been checked.
  RewriteAsTrueTest(node);
}

}  // namespace kvn
