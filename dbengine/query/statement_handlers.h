// The handlers of the definition, maintenance and administration statements (node kind 23,
// codes 211-250) that TKVNLocalExprEvaluator::ExecuteStatement runs. A handler reads the
// statement's clauses, fills in what the statement left out, and hands the work to the
// operations of the current database or of the session (statement_operations.h). The
// operation code it logs a failure with is the statement's; see StatementOperationCode.
#ifndef DBENGINE_QUERY_STATEMENT_HANDLERS_H
#define DBENGINE_QUERY_STATEMENT_HANDLERS_H

#include <cstdint>
#include <string>
#include <vector>

namespace kvn {

class TKVNExprToken;
class TKVNSessionServices;

// Whether a statement of this code (and, for CREATE, ALTER, DROP, RENAME, ENABLE and DISABLE,
// of this object kind) has a handler. Statements without one are refused by ExecuteStatement
// with error 700.
bool HasStatementHandler(std::uint8_t code, std::int32_t object_kind);

// The operation code a failure of the statement is logged with; 0 for the statements that log
// nothing (the server-session statements) and for those without a handler.
std::int32_t StatementOperationCode(std::uint8_t code, std::int32_t object_kind);

// Writes the error log event of the exception being handled: an engine error with its code and
// message, any other with 9999. Call only inside a catch block.
void LogStatementFailure(TKVNSessionServices& session, std::int32_t operation);

// The first characters of the decimal, quote and delimiter texts in one value: decimal in bits
// 0-7, quote in bits 8-15, delimiter in bits 16-23.
std::int32_t PackTransferChars(char delimiter, char quote, char decimal);

// Table names joined by ", " for the information log texts; "All Tables" for none.
std::string TableListText(const std::vector<std::string>& tables);

}  // namespace kvn

#endif  // DBENGINE_QUERY_STATEMENT_HANDLERS_H
