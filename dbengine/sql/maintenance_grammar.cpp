// The table maintenance statements: EMPTY, REPAIR, VERIFY, OPTIMIZE, IMPORT and EXPORT. Each
// names one table and records every optional clause at a fixed item, nil when not written (a
// flag clause is an empty container when written), so the item count of each is fixed.
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/grammar_support.h"
#include "dbengine/sql/parse_options.h"
#include "dbengine/sql/statement_codes.h"

namespace kvn {
namespace {


// The statement word and TABLE read, the table as item 0.
TKVNExprToken* NewTableStatement(TKVNExprParser& parser, std::uint8_t code, std::int32_t options) {
  TKVNNodeHolder statement(parser.NewNode(kKindStatement, code));
  parser.NextToken();
  parser.ExpectKeyword("TABLE");
  // Clearing the schema bit here affects EMPTY, REPAIR, VERIFY and OPTIMIZE alike, since all four
  // are built through this routine.
  statement->AddItem(parser.ParseStatementTableName(options & ~kAllowSchemaQualifier, ""));
  return statement.Release();
}

// IMPORT TABLE t FROM file .. and EXPORT TABLE t TO file ..; the table keeps the statement's
// qualifier options.
TKVNExprToken* ParseTransferStatement(TKVNExprParser& parser, std::uint8_t code,
                                      std::int32_t options) {
  const bool import = code == kStmtImport;
  TKVNNodeHolder statement(parser.NewNode(kKindStatement, code));
  parser.NextToken();
  parser.ExpectKeyword("TABLE");
  statement->AddItem(parser.ParseStatementTableName(options, ""));
  parser.ExpectKeyword(import ? "FROM" : "TO");
  statement->AddItem(parser.ParseName(kKindFileName, "file name"));
  parser.ExpectKeyword("IN");
  parser.ExpectKeyword("STORE");
  statement->AddItem(parser.ParseName(kKindStoreName, "store name"));
  // The column list is item 3, after the table, file and store; nil means that no list was
  // written.
  if (parser.AcceptToken('(')) {
    statement->AddItem(parser.ParseNameList(kKindColumnName, "column name"));
    parser.ExpectToken(')');
  } else {
    statement->AddItem(nullptr);
  }
  // DELIMITED and a missing FORMAT clause both leave Option as NewNode set it. Only XML makes it
  // 1, and the DELIMITER step below depends on that.
  if (parser.AcceptKeyword("FORMAT")) {
    if (parser.AcceptKeyword("XML"))
      statement->Option = 1;
    else if (!parser.AcceptKeyword("DELIMITED"))
      parser.Expected("DELIMITED, XML");
  }
  // The container is always present, with -1 for AUTO or no clause, 0 for ANSI and 1 for UNICODE.
  // It is linked before the words are read, so an error in them frees it with the statement.
  TKVNExprToken* encoding = parser.NewNode(kKindContainer, kCodePlain);
  statement->AddItem(encoding);
  encoding->Option = -1;
  if (parser.AcceptKeyword("ENCODING")) {
    if (parser.AcceptKeyword("ANSI"))
      encoding->Option = 0;
    else if (parser.AcceptKeyword("UNICODE"))
      encoding->Option = 1;
    else if (!parser.AcceptKeyword("AUTO"))
      parser.Expected("AUTO, ANSI, UNICODE");
  }
  // Adds exactly one item whether or not the clause is written, which keeps the positions of the
  // later items fixed.
  const auto char_clause = [&parser, &statement](std::string_view word) {
    if (!parser.AcceptKeyword(word)) {
      statement->AddItem(nullptr);
      return;
    }
    parser.ExpectKeyword("CHAR");
    statement->AddItem(parser.ParsePrimary(0));
  };
  // The delimiter is looked for only when Option is 0. Under XML a nil takes its place as item 5,
  // so QUOTE is item 6 in both formats.
  if (statement->Option == 0)
    char_clause("DELIMITER");
  else
    statement->AddItem(nullptr);
  char_clause("QUOTE");
  parser.ParseCastFormats(statement.Get());
  // The two statements share this item but not its wording: USE HEADERS for IMPORT, INCLUDE
  // HEADERS for EXPORT.
  parser.AddFlagClause(statement.Get(), {import ? "USE" : "INCLUDE", "HEADERS"});
  if (parser.AcceptKeyword("MAX")) {
    parser.ExpectKeyword("ROWS");
    statement->AddItem(parser.ParseSigned(0));
  } else {
    statement->AddItem(nullptr);
  }
  return statement.Release();
}

}  // namespace

TKVNExprToken* TKVNExprParser::ParseImportTable(std::int32_t options) {
  return ParseTransferStatement(*this, kStmtImport, options);
}

TKVNExprToken* TKVNExprParser::ParseExportTable(std::int32_t options) {
  return ParseTransferStatement(*this, kStmtExport, options);
}

TKVNExprToken* TKVNExprParser::ParseEmptyTable(std::int32_t options) {
  // The helper has released its own holder, so the node must go straight into a new one before
  // anything else is parsed.
  TKVNNodeHolder statement(NewTableStatement(*this, kStmtEmpty, options));
  AddFlagClause(statement.Get(), {"IGNORE", "CONSTRAINTS"});
  return statement.Release();
}

TKVNExprToken* TKVNExprParser::ParseRepairTable(std::int32_t options) {
  TKVNNodeHolder statement(NewTableStatement(*this, kStmtRepair, options));
  // The clauses are accepted only in this order. REPAIR TABLE t STATISTICS gives nil as item 1 and
  // an empty container as item 2.
  AddFlagClause(statement.Get(), {"STRUCTURE", "ONLY"});
  AddFlagClause(statement.Get(), {"STATISTICS"});
  return statement.Release();
}

TKVNExprToken* TKVNExprParser::ParseVerifyTable(std::int32_t options) {
  TKVNNodeHolder statement(NewTableStatement(*this, kStmtVerify, options));
  AddFlagClause(statement.Get(), {"STRUCTURE", "ONLY"});
  return statement.Release();
}

TKVNExprToken* TKVNExprParser::ParseOptimizeTable(std::int32_t options) {
  TKVNNodeHolder statement(NewTableStatement(*this, kStmtOptimize, options));
  // Item 1 is the index name, or nil when USING is absent.
  if (AcceptKeyword("USING"))
    statement->AddItem(ParseName(kKindIndexName, "index name"));
  else
    statement->AddItem(nullptr);
  return statement.Release();
}

}  // namespace kvn
