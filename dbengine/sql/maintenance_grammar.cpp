// The table maintenance statements: EMPTY, REPAIR, VERIFY and OPTIMIZE. Each names one table
// (never schema-qualified) and records every optional clause as a flag item, an empty container
// when written and nil when not, so the item count of each statement is fixed.
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/node_guard.h"
#include "dbengine/sql/parse_options.h"

namespace kvn {
namespace {

constexpr std::uint8_t kStmtEmpty = 221;
constexpr std::uint8_t kStmtOptimize = 232;
constexpr std::uint8_t kStmtRepair = 237;
constexpr std::uint8_t kStmtVerify = 250;

// The statement word and TABLE read, the table as item 0.
TKVNExprToken* NewTableStatement(TKVNExprParser& parser, std::uint8_t code, std::int32_t options) {
  TKVNNodeGuard statement(parser.NewNode(kKindStatement, code));
  parser.NextToken();
  parser.ExpectKeyword("TABLE");
  statement->AddItem(parser.ParseStatementTableName(options & ~kAllowSchemaQualifier, ""));
  return statement.Release();
}

}  // namespace

TKVNExprToken* TKVNExprParser::ParseEmptyTable(std::int32_t options) {
  TKVNNodeGuard statement(NewTableStatement(*this, kStmtEmpty, options));
  AddFlagClause(statement.Get(), {"IGNORE", "CONSTRAINTS"});
  return statement.Release();
}

TKVNExprToken* TKVNExprParser::ParseRepairTable(std::int32_t options) {
  TKVNNodeGuard statement(NewTableStatement(*this, kStmtRepair, options));
  AddFlagClause(statement.Get(), {"STRUCTURE", "ONLY"});
  AddFlagClause(statement.Get(), {"STATISTICS"});
  return statement.Release();
}

TKVNExprToken* TKVNExprParser::ParseVerifyTable(std::int32_t options) {
  TKVNNodeGuard statement(NewTableStatement(*this, kStmtVerify, options));
  AddFlagClause(statement.Get(), {"STRUCTURE", "ONLY"});
  return statement.Release();
}

TKVNExprToken* TKVNExprParser::ParseOptimizeTable(std::int32_t options) {
  TKVNNodeGuard statement(NewTableStatement(*this, kStmtOptimize, options));
  if (AcceptKeyword("USING"))
    statement->AddItem(ParseName(kKindIndexName, "index name"));
  else
    statement->AddItem(nullptr);
  return statement.Release();
}

}  // namespace kvn
