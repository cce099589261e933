// Node kinds and codes that only the validator gives or tests, and the small questions about
// nodes that its rules share. For the validator's own sources; the numbers are those of the
// tree and may not change.
#ifndef DBENGINE_SQL_VALIDATOR_NODES_H
#define DBENGINE_SQL_VALIDATOR_NODES_H

#include <cstdint>
#include <string_view>

#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/statement_codes.h"

namespace kvn {

// Kinds a column reference becomes once bound to a declaration.
inline constexpr std::uint8_t kKindArrayReference = 2;       // a whole array variable
inline constexpr std::uint8_t kKindParameterReference = 35;  // a routine parameter

inline constexpr std::uint8_t kFuncExists = 49;
inline constexpr std::uint8_t kQueryNested = 138;  // a query inside another one

// Procedural statement codes (kind 16) the frame binds or walks.
inline constexpr std::uint8_t kCodeBeginBlock = 168;  // a compound statement written BEGIN .. END
constexpr bool IsBlockList(std::uint8_t code) {
  return code == kCodeCaseBlocks || code == kCodeIfBlocks;
}

// Items of a compound statement (kind 7) and of a routine node (kinds 27, 29, 37, 44, 53).
inline constexpr std::int32_t kBlockDeclarations = 0;
inline constexpr std::int32_t kBlockStatements = 1;
inline constexpr std::int32_t kBlockReturn = 2;
inline constexpr std::int32_t kBlockHandlers = 3;  // FINALLY or EXCEPTION list
inline constexpr std::int32_t kRoutineParameters = 0;
inline constexpr std::int32_t kRoutineModule = 4;  // set for an external routine
inline constexpr std::int32_t kRoutineBody = 5;

// Functions, jobs, procedures, scripts and triggers.
constexpr bool IsRoutineKind(std::uint8_t kind) {
  return kind == kKindFunction || kind == kKindJobName || kind == kKindProcedure ||
         kind == kKindScript || kind == kKindTriggerName;
}

// Not an operand of a set operation: its set-operation item is absent or of code 0.
inline bool IsPlainQuery(const TKVNExprToken* query) {
  const TKVNExprToken* set_operation = query->Item(kQuerySetOperation);
  return set_operation == nullptr || set_operation->Code == kCodePlain;
}

inline bool IsDerivedTableEntry(const TKVNExprToken* node) {
  return node->Kind == kKindFromEntry && node->Code == kFromDerivedTable;
}

}  // namespace kvn

#endif  // DBENGINE_SQL_VALIDATOR_NODES_H
