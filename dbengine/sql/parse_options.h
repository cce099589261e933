// The option bits every grammar routine receives and passes on, adding or clearing bits for
// the parts it delegates, and the option sets the engine's compiled texts start a parse with.
// Stored catalog objects are parsed again with these values, so none of them may change.
#ifndef DBENGINE_SQL_PARSE_OPTIONS_H
#define DBENGINE_SQL_PARSE_OPTIONS_H

#include <cstdint>
#include "dbengine/sql/statement_codes.h"

namespace kvn {

inline constexpr std::int32_t kAllowAggregates = 0x1;
inline constexpr std::int32_t kAllowWildcard = 0x2;
inline constexpr std::int32_t kAllowParameters = 0x4;
inline constexpr std::int32_t kAllowOutputParams = 0x8;
inline constexpr std::int32_t kNoParamList = 0x10;
inline constexpr std::int32_t kSubqueryParameters = 0x20;
inline constexpr std::int32_t kAllowQueries = 0x40;
inline constexpr std::int32_t kAllowDatabaseOps = 0x80;
inline constexpr std::int32_t kAllowExceptionHandling = 0x100;
inline constexpr std::int32_t kAllowDatabaseQualifier = 0x200;
inline constexpr std::int32_t kAllowSchemaQualifier = 0x400;
inline constexpr std::int32_t kAllowTableQualifier = 0x800;
inline constexpr std::int32_t kAllowResultCursors = 0x1000;
inline constexpr std::int32_t kColumnListRequired = 0x2000;
inline constexpr std::int32_t kNoColumnList = 0x4000;
inline constexpr std::int32_t kAllowOrdering = 0x8000;
inline constexpr std::int32_t kAllowDeclarations = 0x10000;
inline constexpr std::int32_t kRequireTerminator = 0x20000;
inline constexpr std::int32_t kAllowReturn = 0x40000;
inline constexpr std::int32_t kNoUserFunctions = 0x80000;
inline constexpr std::int32_t kSetOperand = 0x100000;
inline constexpr std::int32_t kRequireBegin = 0x200000;
inline constexpr std::int32_t kNoCollate = 0x400000;
inline constexpr std::int32_t kAllowContains = 0x800000;
inline constexpr std::int32_t kRequireEndOfText = 0x1000000;
inline constexpr std::int32_t kAllowRetry = 0x2000000;
inline constexpr std::int32_t kAllowInto = 0x4000000;
inline constexpr std::int32_t kColumnExpression = 0x8000000;
inline constexpr std::int32_t kNoRange = 0x10000000;
inline constexpr std::int32_t kAllowRowValues = 0x20000000;
inline constexpr std::int32_t kForceRowValue = 0x40000000;
// The text belongs to a catalog object stored before version 2.04.
inline constexpr std::int32_t kLegacyNames = static_cast<std::int32_t>(0x80000000u);

// Option sets of the compiled texts.
inline constexpr std::int32_t kSessionStatementOptions = 0x4000E44;
inline constexpr std::int32_t kCatalogStatementOptions = 0xC40;
inline constexpr std::int32_t kCatalogQueryOptions = 0xC40;
inline constexpr std::int32_t kFunctionOptions = 0x1000000;
inline constexpr std::int32_t kProcedureOptions = 0x1001000;
inline constexpr std::int32_t kScriptOptions = 0x1001C80;
inline constexpr std::int32_t kJobOptions = 0x1000C90;
inline constexpr std::int32_t kTriggerOptions = 0x1000C10;
inline constexpr std::int32_t kErrorTriggerOptions = 0x3000D10;

}  // namespace kvn

#endif  // DBENGINE_SQL_PARSE_OPTIONS_H
