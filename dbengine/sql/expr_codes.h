// The numbers an expression tree is written in: node kinds, the operator, predicate, clause,
// join and function codes of the nodes, and where a query keeps each of its clauses. The
// parser writes them, the validator, text builder, optimiser and evaluator read them, and
// stored catalog expressions are rebuilt into the same numbers, so none of them may change.
#ifndef DBENGINE_SQL_EXPR_CODES_H
#define DBENGINE_SQL_EXPR_CODES_H

#include <cstdint>

namespace kvn {

// Node kinds (TKVNExprToken::Kind).
inline constexpr std::uint8_t kKindArrayVariable = 1;
inline constexpr std::uint8_t kKindSubscriptedTarget = 3;
inline constexpr std::uint8_t kKindUserOrRoleName = 4;
inline constexpr std::uint8_t kKindBackupName = 5;
inline constexpr std::uint8_t kKindBinary = 6;    // Left, Right
inline constexpr std::uint8_t kKindCompound = 7;  // a BEGIN ... END block
inline constexpr std::uint8_t kKindStatementList = 8;
inline constexpr std::uint8_t kKindContainer = 9;  // a clause or a plain list
inline constexpr std::uint8_t kKindCollationName = 11;
inline constexpr std::uint8_t kKindColumnName = 12;
inline constexpr std::uint8_t kKindColumnRef = 13;  // item 0 subscript, item 1 COLLATE
inline constexpr std::uint8_t kKindConstant = 14;
inline constexpr std::uint8_t kKindConstraint = 15;
inline constexpr std::uint8_t kKindProcedural = 16;
inline constexpr std::uint8_t kKindCursorDeclaration = 17;
inline constexpr std::uint8_t kKindCursorName = 18;
inline constexpr std::uint8_t kKindDatabaseName = 19;
inline constexpr std::uint8_t kKindDataType = 20;
inline constexpr std::uint8_t kKindGeneratedParameter = 21;  // made by the validator for "?"
inline constexpr std::uint8_t kKindDynamicParameter = 22;    // "?"
inline constexpr std::uint8_t kKindStatement = 23;
inline constexpr std::uint8_t kKindPredicate = 24;  // item 0 the tested operand
inline constexpr std::uint8_t kKindFileName = 25;
inline constexpr std::uint8_t kKindFunctionCall = 26;  // arguments as items
inline constexpr std::uint8_t kKindFunction = 27;
inline constexpr std::uint8_t kKindIndexName = 28;
inline constexpr std::uint8_t kKindJobName = 29;
inline constexpr std::uint8_t kKindJoin = 30;  // Target, item 0 the ON condition
inline constexpr std::uint8_t kKindOuterColumnRef = 31;
inline constexpr std::uint8_t kKindMigratorName = 32;
inline constexpr std::uint8_t kKindModuleName = 33;
inline constexpr std::uint8_t kKindParameterDeclaration = 34;
inline constexpr std::uint8_t kKindPrivilege = 36;
inline constexpr std::uint8_t kKindProcedure = 37;
inline constexpr std::uint8_t kKindRoutineCall = 38;
inline constexpr std::uint8_t kKindQuery = 39;  // the fixed items below
inline constexpr std::uint8_t kKindRoleName = 40;
inline constexpr std::uint8_t kKindCatalogColumnRef = 41;
inline constexpr std::uint8_t kKindRowValue = 42;
inline constexpr std::uint8_t kKindTriggerRowHolder = 43;
inline constexpr std::uint8_t kKindScript = 44;
inline constexpr std::uint8_t kKindSelectColumn = 45;  // item 0 the expression
inline constexpr std::uint8_t kKindOrderItem = 46;     // grouping or ordering item
inline constexpr std::uint8_t kKindDeclaredStatementName = 47;
inline constexpr std::uint8_t kKindStatementName = 48;
inline constexpr std::uint8_t kKindStoreName = 49;
inline constexpr std::uint8_t kKindStatementTableName = 50;
inline constexpr std::uint8_t kKindFromEntry = 51;  // the items below
inline constexpr std::uint8_t kKindTextFilterName = 52;
inline constexpr std::uint8_t kKindTriggerName = 53;
inline constexpr std::uint8_t kKindUnary = 54;  // Left
inline constexpr std::uint8_t kKindUpdatesName = 55;
inline constexpr std::uint8_t kKindUserName = 56;
inline constexpr std::uint8_t kKindDeclaredVariable = 57;
inline constexpr std::uint8_t kKindTargetVariable = 58;
inline constexpr std::uint8_t kKindViewName = 59;
inline constexpr std::uint8_t kKindWordGeneratorName = 60;

// Operator codes of binary (6) and unary (54) nodes.
inline constexpr std::uint8_t kOpAdd = 1;  // also "||"
inline constexpr std::uint8_t kOpAnd = 2;
inline constexpr std::uint8_t kOpDivide = 3;
inline constexpr std::uint8_t kOpEqual = 4;
inline constexpr std::uint8_t kOpGreaterOrEqual = 5;
inline constexpr std::uint8_t kOpGreater = 6;
inline constexpr std::uint8_t kOpLessOrEqual = 7;
inline constexpr std::uint8_t kOpLess = 8;
inline constexpr std::uint8_t kOpMod = 9;
inline constexpr std::uint8_t kOpMultiply = 10;
inline constexpr std::uint8_t kOpNotEqual = 11;
inline constexpr std::uint8_t kOpNegate = 12;  // unary "-"
inline constexpr std::uint8_t kOpNot = 13;
inline constexpr std::uint8_t kOpOr = 14;
inline constexpr std::uint8_t kOpSubtract = 15;
// "-" of two date/time values written in parentheses with an interval qualifier.
inline constexpr std::uint8_t kOpDateDifference = 16;

// 4 "=", 5 ">=", 6 ">", 7 "<=", 8 "<" and 11 "<>".
constexpr bool IsComparisonCode(std::uint8_t code) {
  return (code >= kOpEqual && code <= kOpLess) || code == kOpNotEqual;
}

// Predicate codes (kind 24).
inline constexpr std::uint8_t kPredBetween = 108;
inline constexpr std::uint8_t kPredContains = 109;
inline constexpr std::uint8_t kPredIn = 110;
inline constexpr std::uint8_t kPredIsNotNull = 111;
inline constexpr std::uint8_t kPredIsNull = 112;
inline constexpr std::uint8_t kPredLike = 113;
inline constexpr std::uint8_t kPredNotBetween = 114;
inline constexpr std::uint8_t kPredDoesNotContain = 115;
inline constexpr std::uint8_t kPredNotIn = 116;
inline constexpr std::uint8_t kPredNotLike = 117;

// Clause, marker, join and set-operation codes (kinds 9, 30, 39, 51).
inline constexpr std::uint8_t kCodePlain = 0;
inline constexpr std::uint8_t kClauseAll = 118;
inline constexpr std::uint8_t kClauseAsc = 119;
inline constexpr std::uint8_t kClauseCollate = 120;
inline constexpr std::uint8_t kQueryMarked = 121;  // a query code set by the validator
inline constexpr std::uint8_t kJoinComma = 122;
inline constexpr std::uint8_t kFromDerivedTable = 123;
inline constexpr std::uint8_t kClauseDesc = 124;
inline constexpr std::uint8_t kClauseDistinct = 125;
inline constexpr std::uint8_t kSetExcept = 126;
inline constexpr std::uint8_t kSetExceptAll = 127;
inline constexpr std::uint8_t kJoinInner = 128;
inline constexpr std::uint8_t kSetIntersect = 129;
inline constexpr std::uint8_t kSetIntersectAll = 130;
inline constexpr std::uint8_t kMarkerJoinOptimizeCosts = 131;
inline constexpr std::uint8_t kJoinLeftOuter = 132;
inline constexpr std::uint8_t kMarkerNoJoinOptimize = 133;
inline constexpr std::uint8_t kClauseRange = 134;
inline constexpr std::uint8_t kJoinRightOuter = 135;
inline constexpr std::uint8_t kSetUnion = 136;
inline constexpr std::uint8_t kSetUnionAll = 137;
inline constexpr std::uint8_t kConstantCaseTrue = 152;  // the closing TRUE of a CASE

// Function codes (kind 26) that no function-name keyword gives, and the aggregates.
inline constexpr std::uint8_t kFuncAvg = 23;
inline constexpr std::uint8_t kFuncCaseWhenList = 26;
inline constexpr std::uint8_t kFuncCaseResultList = 27;
inline constexpr std::uint8_t kFuncCount = 36;
inline constexpr std::uint8_t kFuncExtractDay = 52;  // 52..61: the EXTRACT parts
inline constexpr std::uint8_t kFuncExtractYear = 61;
inline constexpr std::uint8_t kFuncList = 69;
inline constexpr std::uint8_t kFuncMax = 74;
inline constexpr std::uint8_t kFuncMin = 75;
inline constexpr std::uint8_t kFuncRunSum = 91;
inline constexpr std::uint8_t kFuncStdDev = 96;
inline constexpr std::uint8_t kFuncSum = 98;
inline constexpr std::uint8_t kFuncSumOfSquares = 99;
inline constexpr std::uint8_t kFuncUserDefined = 106;  // Name = the function's name
inline constexpr std::uint8_t kFirstFunctionCode = 17;
inline constexpr std::uint8_t kLastFunctionCode = 107;

constexpr bool IsAggregateCode(std::uint8_t code) {
  return code == kFuncAvg || code == kFuncCount || code == kFuncList || code == kFuncMax ||
         code == kFuncMin || code == kFuncRunSum || code == kFuncStdDev || code == kFuncSum ||
         code == kFuncSumOfSquares;
}
// The Option of an aggregate call over the distinct values of its argument.
inline constexpr std::int32_t kAggregateDistinct = 1;

// Parameter declaration codes (kind 34).
inline constexpr std::uint8_t kParamIn = 165;
inline constexpr std::uint8_t kParamInOut = 166;
inline constexpr std::uint8_t kParamOut = 169;
inline constexpr std::uint8_t kParamResult = 173;

// Procedural statement codes (kind 16) and statement codes (kind 23).
inline constexpr std::uint8_t kFirstProceduralCode = 178;
inline constexpr std::uint8_t kLastProceduralCode = 210;
inline constexpr std::uint8_t kFirstStatementCode = 211;
inline constexpr std::uint8_t kLastStatementCode = 250;

// Items of a query node (kind 39), always present in this order (nil where absent).
inline constexpr std::int32_t kQueryParameters = 0;    // left for later stages
inline constexpr std::int32_t kQuerySetOperation = 1;  // container whose code joins to the last
inline constexpr std::int32_t kQuerySelectList = 2;
inline constexpr std::int32_t kQueryInto = 5;
inline constexpr std::int32_t kQueryFrom = 6;
inline constexpr std::int32_t kQueryWhere = 7;  // container, item 0 the condition
inline constexpr std::int32_t kQueryGroupBy = 8;
inline constexpr std::int32_t kQueryHaving = 9;  // the condition itself
inline constexpr std::int32_t kQueryNext = 10;   // next query of a set operation
inline constexpr std::int32_t kQueryOrderBy = 11;
inline constexpr std::int32_t kQueryFirstMarker = 12;  // RANGE, NOJOINOPTIMIZE, JOINOPTIMIZECOSTS
inline constexpr std::int32_t kQueryFixedItems = 12;

// Items of a FROM entry (kind 51).
inline constexpr std::int32_t kFromDerivedQuery = 0;
inline constexpr std::int32_t kFromConditions = 1;  // container
inline constexpr std::int32_t kFromJoins = 2;       // container of kind-30 joins

}  // namespace kvn

#endif  // DBENGINE_SQL_EXPR_CODES_H
