// The validator's type rules on real nodes: operand checks of binary and unary operators and
// predicates, NULL constants and dynamic parameters, row values, assignment, the common type
// of branches, CAST, data type declarations and date/time literals. The tables they apply are
// in type_rules.cpp; every failure leaves through the frame's message forms. A NULL constant
// typed for an operator's checks is always reset to type 0 afterwards, also when a check fails.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "dbengine/foundation/data_types.h"
#include "dbengine/sql/compiled_expr.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_queries.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/type_rules.h"
#include "dbengine/sql/validator.h"

namespace kvn {

namespace {

// The longest fixed-length character or byte value, as long as the longest column.
constexpr std::int64_t kMaxFixedLength = 1024;

}  // namespace

namespace {

// A number outside 0 to 255 counts as not in the set, so a negative code cannot turn into a huge
// index when it is cast to size_t.
bool InSet(const TKVNTypeSet& set, std::int32_t number) {
  return number >= 0 && number < 256 && set.test(static_cast<std::size_t>(number));
}

// A row operand's members, nil ones left out.
std::vector<TKVNExprToken*> RowMembers(const TKVNExprToken* node) {
  // Callers compare the sizes of two such lists and then pair them by index, so what counts is the
  // members present, and no pointer in the list needs a nil test.
  std::vector<TKVNExprToken*> members;
  for (std::int32_t i = 0; i < RowOperandWidth(*node); ++i)
    if (TKVNExprToken* member = RowOperandMember(*node, i)) members.push_back(member);
  return members;
}

// While alive, a NULL constant operand carries the other operand's type attributes; on every
// way out it is untyped again.
class NullOperandTyping {
 public:
  // With enabled false nothing is typed and the destructor has nothing to undo. Both operands must
  // be present, since each can be typed only from the other.
  NullOperandTyping(bool enabled, TKVNExprToken* left, TKVNExprToken* right) {
    if (!enabled) return;
    if (left != nullptr && right != nullptr && left->IsNullConstant()) Adopt(left, *right);
    if (left != nullptr && right != nullptr && right->IsNullConstant()) Adopt(right, *left);
  }
  // Clears the attributes instead of restoring saved ones, because outside the check a NULL
  // constant has no type of its own. Only nodes recorded by Adopt are touched.
  ~NullOperandTyping() {
    for (TKVNExprToken* node : typed_) {
      node->DataType = 0;
      node->SubType = 0;
      node->Length = 0;
      node->Scale = 0;
      node->Collation = 0;
    }
  }
  // A copy would hold the same node pointers, and its end would untype the constants while the
  // first guard still needs them typed.
  NullOperandTyping(const NullOperandTyping&) = delete;
  NullOperandTyping& operator=(const NullOperandTyping&) = delete;

 private:
  void Adopt(TKVNExprToken* node, const TKVNExprToken& from) {
    CopyTypeAttributes(*node, from);
    typed_.push_back(node);
  }
  // The nodes to untype again. The pointers are borrowed from the expression tree and are not
  // freed here.
  std::vector<TKVNExprToken*> typed_;
};

}  // namespace

// Type and sub-type are tested apart, so a listed type passes with whichever listed sub-type it
// carries. A number that InSet finds out of range fails like one that is not listed.
void TKVNExprValidater::CheckType(TKVNExprToken* node, const TKVNTypeSet& types,
                                  const TKVNTypeSet& sub_types) {
  if (InSet(types, node->DataType) && InSet(sub_types, node->SubType)) return;
  RaiseTypeMismatch(node, types, sub_types);
}

// Contains judges type and sub-type in one call. The two bitsets are built only on failure, to
// word the message.
void TKVNExprValidater::CheckType(TKVNExprToken* node, const TKVNTypeCheck& check) {
  if (check.Contains(node->DataType, node->SubType)) return;
  RaiseTypeMismatch(node, check.Types.ToBitset(), check.SubTypes.ToBitset());
}

// The allowed set is worked out from the node itself, so the operand must have its type by now.
// LIKE and CONTAINS therefore type their parameters before they call this.
void TKVNExprValidater::CheckCharacter(TKVNExprToken* node) {
  CheckType(node, CharacterSet(*node));
}

// Does nothing for a node that is not a dynamic parameter. When there is a Bound node the type is
// written there and not directly on this one, and CopyBoundType has to come after that write.
void TKVNExprValidater::InferParameterType(TKVNExprToken* node, const TKVNExprToken& typed) {
  if (!IsDynamicParameter(node)) return;
  if (node->Bound == nullptr) {
    CopyTypeAttributes(*node, typed);
    return;
  }
  CopyTypeAttributes(*node->Bound, typed);
  CopyBoundType(node);
}

// Used where no operand offers a type to copy: the type comes in by number, and length, scale and
// collation are cleared so that nothing of an earlier type stays behind.
void TKVNExprValidater::GiveParameterType(TKVNExprToken* node, std::int32_t data_type,
                                          std::int32_t sub_type) {
  if (!IsDynamicParameter(node)) return;
  TKVNExprToken* declaration = node->Bound != nullptr ? node->Bound : node;
  declaration->DataType = data_type;
  declaration->SubType = sub_type;
  declaration->Length = 0;
  declaration->Scale = 0;
  declaration->Collation = 0;
  CopyBoundType(node);
}

// ---- Operators ----

void TKVNExprValidater::CheckOperandPair(TKVNExprToken* node, std::uint8_t code,
                                         TKVNExprToken* left, TKVNExprToken* right, bool infer) {
  // Rows are taken apart for comparison codes only. (a, b) = (1, 2) recurses with a and 1, then
  // with b and 2, under the same code, and a member that is itself a row goes through the same
  // steps again.
  if (IsComparisonCode(code)) {
    const bool left_row = IsRowOperand(left);
    const bool right_row = IsRowOperand(right);
    // The message is put on the side that is not a row.
    if (left_row != right_row) RaiseExpected(left_row ? right : left, "row value");
    if (left_row) {
      const std::vector<TKVNExprToken*> left_members = RowMembers(left);
      const std::vector<TKVNExprToken*> right_members = RowMembers(right);
      // The counts must agree before the loop, which uses the left size to index the right list.
      if (left_members.size() != right_members.size())
        RaiseInvalid(right, "invalid number of row value members specified");
      for (std::size_t i = 0; i < left_members.size(); ++i)
        CheckOperandPair(node, code, left_members[i], right_members[i], infer);
      return;
    }
  }
  // Inference comes before the NULL typing and the set lookups below, because those read the
  // operands' types. In ? + Price the parameter takes the type of Price; two parameters have no
  // type to offer each other and are refused.
  if (infer) {
    if (IsDynamicParameter(left) && IsDynamicParameter(right))
      RaiseInvalid(left, "dynamic parameter type cannot be inferred");
    if (IsDynamicParameter(left)) InferParameterType(left, *right);
    if (IsDynamicParameter(right)) InferParameterType(right, *left);
  }
  // The guard lives until the method returns, so SetBinaryResult still sees the typed NULL. With
  // StandardNulls at 0, 5 + NULL is checked and given its result as two operands of the type of 5,
  // and then the NULL goes back to type 0. With another setting the NULL is checked untyped.
  const NullOperandTyping nulls(StandardNulls == 0, left, right);
  // The operator node stands in for the pair: a date difference's interval type chooses the
  // left operand's check, the code chooses the rest.
  const std::uint8_t node_code = node->Code;
  // The code asked for may differ from the node's own: ValidatePredicate passes kOpEqual for an IN
  // or BETWEEN node. It is swapped in for the two lookups and put back before CheckType, so a
  // failing check leaves the node with its own code.
  node->Code = code;
  const TKVNTypeCheck left_check = BinaryLeftSet(*node);
  const TKVNTypeCheck right_check = BinaryRightSet(*node, *left, *right);
  node->Code = node_code;
  CheckType(left, left_check);
  CheckType(right, right_check);
  // A result is set only for a binary node's own pair of operands. Predicates got their type
  // beforehand, row members are not the node's direct operands, and a date difference keeps the
  // interval type it came with.
  if (node->Kind == kKindBinary && node->Code == code && code != kOpDateDifference &&
      left == node->Left() && right == node->Right()) {
    SetBinaryResult(*node, *left, *right);
  }
}

// Decides by operator whether rows are refused and whether a parameter may take its type from the
// other side, then leaves the checks to CheckOperandPair. Comparisons let rows through because
// that method pairs their members. kOpMod, kOpDateDifference and the non-comparison codes of the
// default case get no inference.
void TKVNExprValidater::CheckBinaryOperator(TKVNExprToken* node) {
  TKVNExprToken* left = node->Left();
  TKVNExprToken* right = node->Right();
  bool infer = false;
  switch (node->Code) {
    case kOpAdd:
    case kOpAnd:
    case kOpDivide:
    case kOpMultiply:
    case kOpOr:
    case kOpSubtract:
      CheckNotRow(left);
      CheckNotRow(right);
      infer = true;
      break;
    case kOpMod:
      CheckNotRow(left);
      CheckNotRow(right);
      break;
    case kOpDateDifference: break;
    default: infer = IsComparisonCode(node->Code); break;
  }
  CheckOperandPair(node, node->Code, left, right, infer);
}

// The operand is checked before the node takes over its attributes. NOT gives a boolean, while
// another operator keeps the operand's type, so a negated DECIMAL of scale 2 is still a DECIMAL of
// scale 2. The collation is not carried over.
void TKVNExprValidater::CheckUnaryOperator(TKVNExprToken* node) {
  TKVNExprToken* operand = node->Left();
  CheckType(operand, UnaryOperandSet(node->Code));
  if (node->Code == kOpNot) {
    node->DataType = kTypeBoolean;
    node->SubType = 0;
  } else {
    node->DataType = operand->DataType;
    node->SubType = operand->SubType;
  }
  node->Collation = 0;
  node->Length = operand->Length;
  node->Scale = operand->Scale;
}

// ---- Predicates ----

void TKVNExprValidater::ValidatePredicate(TKVNExprToken* node) {
  // Set before the switch, since several cases return from inside it and the result is boolean for
  // each of them.
  node->DataType = kTypeBoolean;
  node->SubType = 0;
  TKVNExprToken* tested = node->Item(0);
  switch (node->Code) {
    case kPredIsNull:
    case kPredIsNotNull:
      // No type set is applied: arrays are refused, but a row or an operand of another type is let
      // through here.
      ValidateNode(tested);
      CheckNotArray(tested);
      return;
    case kPredLike:
    case kPredNotLike: {
      TKVNExprToken* pattern = node->Item(1);
      TKVNExprToken* escape = node->Item(2);
      ValidateNode(tested);
      ValidateNode(pattern);
      ValidateNode(escape);
      // Two parameters give no type to go by. Otherwise the pattern in Name LIKE ? takes the type
      // of Name, while the tested value in ? LIKE 'A%' is simply made a character value. This must
      // precede CheckCharacter, which reads those types.
      if (IsDynamicParameter(tested) && IsDynamicParameter(pattern))
        RaiseInvalid(tested, "dynamic parameter type cannot be inferred");
      if (IsDynamicParameter(pattern)) InferParameterType(pattern, *tested);
      if (IsDynamicParameter(tested)) GiveParameterType(tested, kTypeCharacter);
      CheckCharacter(tested);
      CheckCharacter(pattern);
      if (escape != nullptr) {
        CheckKind(escape, kKindConstant);
        CheckCharacter(escape);
        // An empty escape text passes this test. CheckKind above has made sure that Text belongs
        // to a constant.
        if (escape->Text.size() > 1) RaiseInvalid(escape, "only a single character allowed");
      }
      return;
    }
    case kPredContains:
    case kPredDoesNotContain: {
      TKVNExprToken* search = node->Item(1);
      ValidateNode(tested);
      ValidateNode(search);
      if (IsDynamicParameter(search)) GiveParameterType(search, kTypeCharacter);
      // The kind is settled first, so that HasTextIndex below is asked about a column reference
      // and nothing else.
      CheckKind(tested, kKindColumnRef);
      CheckCharacter(tested);
      CheckCharacter(search);
      if (!HasTextIndex(tested)) {
        RaiseInvalid(node,
                     "CONTAINS or DOES NOT CONTAIN can only be used with a text-indexed column "
                     "with a matching collation");
      }
      return;
    }
    default: break;
  }
  // BETWEEN, IN and their negations: every item is compared with the first by the rules of "=".
  const TKVNExprToken* source = nullptr;
  // This pass validates the items and finds the first one that is not a parameter. Typing waits
  // for a second pass because a parameter may stand before its source: in ? BETWEEN 1 AND ? both
  // parameters take the type of 1.
  for (std::int32_t i = 0; i < node->ItemCount(); ++i) {
    TKVNExprToken* item = node->Item(i);
    ValidateNode(item);
    CheckNotArray(item);
    if (source == nullptr && item != nullptr && !IsDynamicParameter(item)) source = item;
  }
  if (source == nullptr) RaiseInvalid(tested, "dynamic parameter type cannot be inferred");
  for (std::int32_t i = 0; i < node->ItemCount(); ++i) {
    if (IsDynamicParameter(node->Item(i))) InferParameterType(node->Item(i), *source);
  }
  // Starts at 1, as item 0 is what the others are compared with. infer is false because the pass
  // above has already typed the parameters.
  for (std::int32_t i = 1; i < node->ItemCount(); ++i)
    CheckOperandPair(node, kOpEqual, tested, node->Item(i), false);
}

// ---- Assignment and common types ----

void TKVNExprValidater::CheckAssignable(TKVNExprToken* value, std::int32_t data_type,
                                        std::int32_t sub_type) {
  // A temporary target that carries just a type and sub-type, which is what AssignmentSet is given
  // below. It lives on the stack for this one call.
  TKVNExprToken target;
  target.DataType = data_type;
  target.SubType = sub_type;
  CheckAssignableTo(value, &target);
}

void TKVNExprValidater::CheckAssignableTo(TKVNExprToken* value, const TKVNExprToken* target) {
  const bool target_row = IsRowOperand(target);
  const bool value_row = IsRowOperand(value);
  if (target_row && !value_row) RaiseExpected(target, "row value");
  if (value_row && !target_row) RaiseExpected(value, "expression");
  // Rows are assigned member by member in order, and the recursion covers rows within rows. The
  // counts must agree first, since the loop indexes targets by the size of values.
  if (target_row) {
    const std::vector<TKVNExprToken*> targets = RowMembers(target);
    const std::vector<TKVNExprToken*> values = RowMembers(value);
    if (targets.size() != values.size())
      RaiseInvalid(value, "invalid number of row value members specified");
    for (std::size_t i = 0; i < values.size(); ++i) CheckAssignableTo(values[i], targets[i]);
    return;
  }
  // A parameter takes the target's type before the test for type 0, so it goes on to the same
  // check as other values.
  if (IsDynamicParameter(value)) InferParameterType(value, *target);
  // An untyped value, such as a NULL constant, has no type that could conflict and is accepted for
  // the target.
  if (value->DataType == 0) return;
  CheckType(value, AssignmentSet(target->DataType, target->SubType, *value));
}

// The first branch from index first that is neither a NULL constant nor a parameter sets the type.
// With the branches ?, NULL, A, B that is A: the parameter takes A's type, NULL passes, and B must
// be assignable to A.
void TKVNExprValidater::SetCommonType(TKVNExprToken* node, std::int32_t first) {
  TKVNExprToken* source = nullptr;
  for (std::int32_t i = first; i < node->ItemCount() && source == nullptr; ++i) {
    TKVNExprToken* branch = node->Item(i);
    if (branch != nullptr && !branch->IsNullConstant() && !IsDynamicParameter(branch))
      source = branch;
  }
  // No branch has a type. A parameter among them is reported ahead of the message about NULL
  // results.
  if (source == nullptr) {
    for (std::int32_t i = first; i < node->ItemCount(); ++i) {
      if (IsDynamicParameter(node->Item(i)))
        RaiseInvalid(node->Item(i), "dynamic parameter type cannot be inferred");
    }
    RaiseInvalid(node->Item(first), "at least one of the result expressions must be non-NULL");
  }
  for (std::int32_t i = first; i < node->ItemCount(); ++i) {
    TKVNExprToken* branch = node->Item(i);
    if (branch == nullptr) continue;
    if (IsDynamicParameter(branch)) InferParameterType(branch, *source);
    CheckAssignableTo(branch, source);
  }
  // Starts from the source's attributes and widens them by each branch. This follows the loop
  // above because the parameters must have their types and the assignments must have passed by
  // then.
  CopyTypeAttributes(*node, *source);
  for (std::int32_t i = first; i < node->ItemCount(); ++i) {
    if (node->Item(i) != nullptr) WidenCommonType(*node, *node->Item(i));
  }
}

// ---- Declarations, CAST and literals ----

void TKVNExprValidater::ValidateDataType(TKVNExprToken* type_node) {
  // Type 0 means that no type was set, so it is refused along with numbers past the last known
  // type.
  const std::int32_t type = type_node->DataType;
  if (type <= 0 || type > kTypeDayTimeInterval)
    RaiseInvalid(type_node, "an invalid or unknown data type was specified");
  const auto take_length = [&](std::int32_t guid_length) {
    // A GUID has a fixed length that depends on whether it is held as text or as bytes, so the
    // length item is not read.
    if (type_node->SubType == kSubTypeGuid) {
      type_node->Length = guid_length;
      return;
    }
    TKVNExprToken* length = type_node->Item(0);
    if (length == nullptr) return;
    ValidateNode(length);
    CheckType(length, kSetInteger);
    std::int64_t value = 0;
    // When ConstantCount yields no value, Length stays as it was and no error is raised here.
    if (!ConstantCount(length, value)) return;
    // Lengths beyond 32 bits cannot be held: refused as a length of 0 is.
    if (value <= 0 || value > std::numeric_limits<std::int32_t>::max())
      RaiseInvalid(length, "an invalid length was specified");
    type_node->Length = static_cast<std::int32_t>(value);
  };
  const auto take_collation = [&]() {
    // Item 1 is the collation slot even when no length was written, because the grammar puts a nil
    // item in slot 0. The name is bound first, as its Collation is read right after.
    TKVNExprToken* collation = type_node->Item(1);
    if (collation == nullptr) return;
    Expression->BindName(collation, kKindCollationName);
    type_node->Collation = collation->Collation;
  };
  switch (type) {
    case kTypeCharacter:
      take_length(kGuidTextLength);
      take_collation();
      break;
    case kTypeBytes: take_length(kGuidBytesLength); break;
    case kTypeLargeObject:
      if (type_node->SubType == kSubTypeClob) take_collation();
      break;
    case kTypeDecimal:
      // In DECIMAL(10, 2) item 1 is the 2, which becomes the scale. A scale outside 0 to 4 leaves
      // the node's scale as it was, and the precision in item 0 is not read here.
      if (TKVNExprToken* scale = type_node->Item(1)) {
        ValidateNode(scale);
        CheckType(scale, kSetInteger);
        std::int64_t value = 0;
        if (ConstantCount(scale, value) && value >= 0 && value <= 4)
          type_node->SetScale(static_cast<std::int32_t>(value));
      }
      break;
    default: break;
  }
}

// Items are the value, the target type, and one slot each for the date, time, decimal and boolean
// format clauses, nil when not written. The target is validated first, because its Length must be
// known for the limit below and its type becomes the type of the whole node.
void TKVNExprValidater::ValidateCast(TKVNExprToken* node) {
  TKVNExprToken* value = node->Item(0);
  TKVNExprToken* target = node->Item(1);
  ValidateDataType(target);
  // A fixed-length result is padded out in memory as it is made: no longer than the longest
  // column, whose own definitions the catalog checks.
  if ((target->DataType == kTypeCharacter || target->DataType == kTypeBytes) &&
      target->SubType == kSubTypeFixed && target->Length > kMaxFixedLength)
    RaiseInvalid(target->Item(0), "an invalid length was specified");
  CopyTypeAttributes(*node, *target);
  ValidateNode(value);
  CheckNotRow(value);
  CheckNotArray(value);
  // A NULL constant or a parameter has no source type to test against the target, so both checks
  // are passed over for it.
  if (!value->IsNullConstant() && !IsDynamicParameter(value)) {
    CheckType(value, kSetAnyType);
    CheckType(value, CastSourceSet(target->DataType, target->SubType));
  }
  // A format clause needs a character target and constant character texts.
  const auto constant_text = [&](TKVNExprToken* text) {
    // A nil text is accepted, which lets the AM and PM literals be left out.
    if (text == nullptr) return;
    CheckKind(text, kKindConstant);
    ValidateNode(text);
    CheckCharacter(text);
  };
  if (TKVNExprToken* format = node->Item(2)) {
    CheckType(value, kSetDateOrTimestamp);
    CheckCharacter(target);
    constant_text(format);
  }
  // The AM and PM literals are items 0 and 1 of the format constant itself, not of the cast.
  if (TKVNExprToken* format = node->Item(3)) {
    CheckType(value, kSetTimeOrTimestamp);
    CheckCharacter(target);
    constant_text(format);
    constant_text(format->Item(0));
    constant_text(format->Item(1));
  }
  if (TKVNExprToken* decimal = node->Item(4)) {
    CheckType(value, kSetNumeric);
    CheckCharacter(target);
    constant_text(decimal);
    // Tested after constant_text, which has made sure that this is a character constant.
    if (decimal->Text.empty()) RaiseInvalid(decimal, "the decimal character cannot be empty");
  }
  if (TKVNExprToken* literals = node->Item(5)) {
    CheckType(value, kSetLogical);
    CheckCharacter(target);
    constant_text(literals->Item(0));
    constant_text(literals->Item(1));
  }
}

// The text is judged against the node's own type and sub-type. LiteralSet is looked up only on
// failure, to name what was expected.
void TKVNExprValidater::CheckLiteral(TKVNExprToken* node) {
  if (IsValidLiteralText(node->DataType, node->SubType, node->Text)) return;
  const TKVNTypeCheck expected = LiteralSet(node->DataType);
  RaiseTypeMismatch(node, expected.Types.ToBitset(), expected.SubTypes.ToBitset());
}

}  // namespace kvn
