// The statements that read and change rows (SELECT and TABLE, INSERT, UPDATE, DELETE) and the
// transaction statements of routine bodies. INSERT, UPDATE and DELETE are built as a statement
// node over a query-shaped node, so later stages read their target table, column lists and
// WHERE condition exactly as a query's; a clause not written is a nil item in its place.
#include "dbengine/foundation/data_types.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/grammar_support.h"
#include "dbengine/sql/parse_options.h"

namespace kvn {

namespace {

// The statement node over its query-shaped node with items 0 to 5: two empty containers, the
// column (or SET target) and value lists, which DELETE has not, and two nil items.
TKVNExprToken* NewDataStatement(TKVNExprParser& parser, std::uint8_t code, TKVNExprToken*& query) {
  TKVNExprToken* statement = parser.NewNode(kKindStatement, code);
  query = parser.NewNode(kKindQuery, kCodePlain);
  statement->AddItem(query);
  query->AddItem(parser.NewNode(kKindContainer, kCodePlain));
  query->AddItem(parser.NewNode(kKindContainer, kCodePlain));
  const bool lists = code != kStmtDelete;
  query->AddItem(lists ? parser.NewNode(kKindContainer, kCodePlain) : nullptr);
  query->AddItem(lists ? parser.NewNode(kKindContainer, kCodePlain) : nullptr);
  query->AddItem(nullptr);
  query->AddItem(nullptr);
  return statement;
}

// Item 6: the FROM list whose one entry is the target table, with the three items of every
// FROM entry; UPDATE and DELETE may give it a correlation name.
void AddTargetTable(TKVNExprParser& parser, TKVNExprToken* query, std::int32_t options,
                    bool correlation) {
  TKVNExprToken* from = parser.NewNode(kKindContainer, kCodePlain);
  query->AddItem(from);
  TKVNExprToken* table = parser.ParseTableName(options);
  from->AddItem(table);
  table->AddItem(nullptr);
  table->AddItem(parser.NewNode(kKindContainer, kCodePlain));
  table->AddItem(parser.NewNode(kKindContainer, kCodePlain));
  if (correlation) parser.ParseCorrelationName(table, false);
}

// Item 7: a WHERE holder over the condition, or nil.
void AddWhereClause(TKVNExprParser& parser, TKVNExprToken* query, std::int32_t options) {
  if (!parser.IsKeyword("WHERE")) {
    query->AddItem(nullptr);
    return;
  }
  TKVNExprToken* where = parser.NewNode(kKindContainer, kCodePlain);
  query->AddItem(where);
  parser.NextToken();
  where->AddItem(parser.ParseWhereCondition(options));
}

}  // namespace

TKVNExprToken* TKVNExprParser::ParseQueryStatement(std::int32_t options) {
  if ((options & kAllowQueries) == 0) NotAllowed("query expression not allowed");
  return ParseQuery(options);
}

TKVNExprToken* TKVNExprParser::ParseInsert(std::int32_t options) {
  TKVNExprToken* query = nullptr;
  TKVNNodeHolder statement(NewDataStatement(*this, kStmtInsert, query));
  NextToken();
  ExpectKeyword("INTO");
  TKVNExprToken* columns = query->Item(2);
  TKVNExprToken* values = query->Item(3);
  AddTargetTable(*this, query, options, false);

  // The first "(" after the table always opens the column list.
  if (AcceptToken('(')) {
    do {
      columns->AddItem(ParseColumnRef(kAllowTableQualifier));
    } while (AcceptToken(','));
    ExpectToken(')');
  }

  if (AcceptKeyword("VALUES")) {
    const std::int32_t row_options = options | kAllowParameters | kAllowRowValues | kForceRowValue;
    do {
      values->AddItem(ParsePrimary(row_options));
    } while (AcceptToken(','));
    return statement.Release();
  }
  if (!IsToken('(') && !IsKeyword("SELECT")) Expected("VALUES, SELECT");
  const std::int32_t query_options = options & ~kAllowInto;
  if (AcceptToken('(')) {
    TKVNExprToken* source = ParseQuery(query_options);
    query->SetItem(4, source);
    source->Parenthesized = 1;
    ExpectToken(')');
  } else {
    query->SetItem(4, ParseQuery(query_options));
  }
  return statement.Release();
}

TKVNExprToken* TKVNExprParser::ParseUpdate(std::int32_t options) {
  TKVNExprToken* query = nullptr;
  TKVNNodeHolder statement(NewDataStatement(*this, kStmtUpdate, query));
  NextToken();
  TKVNExprToken* targets = query->Item(2);
  TKVNExprToken* values = query->Item(3);
  AddTargetTable(*this, query, options, true);

  ExpectKeyword("SET");
  const std::int32_t value_options = options | kAllowParameters | kAllowRowValues;
  do {
    targets->AddItem(ParsePrimary(kAllowTableQualifier | kAllowRowValues));
    ExpectToken('=');
    values->AddItem(ParseDisjunction(value_options));
  } while (AcceptToken(','));

  AddWhereClause(*this, query, options);
  return statement.Release();
}

TKVNExprToken* TKVNExprParser::ParseDelete(std::int32_t options) {
  if (PeekKeyword("FILE")) return ParseDeleteFile(options);
  TKVNExprToken* query = nullptr;
  TKVNNodeHolder statement(NewDataStatement(*this, kStmtDelete, query));
  NextToken();
  if (!AcceptKeyword("FROM")) Expected("FROM, FILE");
  AddTargetTable(*this, query, options, true);

  AddWhereClause(*this, query, options);
  return statement.Release();
}

TKVNExprToken* TKVNExprParser::ParseStartTransaction(std::int32_t options) {
  TKVNNodeHolder statement(NewNode(kKindProcedural, kProcStartTransaction));
  NextToken();
  ExpectKeyword("TRANSACTION");
  if (IsKeyword("ON")) {
    NextToken();
    ExpectKeyword("TABLES");
    TKVNExprToken* tables = NewNode(kKindContainer, kCodePlain);
    statement->AddItem(tables);
    do {
      TKVNExprToken* entry = ParseArithmetic(options);
      tables->AddItem(entry);
      // An old catalog object wrote its tables as bare names: they are table-name strings.
      if ((options & kLegacyNames) != 0 &&
          (entry->Kind == kKindColumnRef || entry->Kind == kKindFunctionCall)) {
        TKVNExprToken* name = NewNode(kKindConstant, kCodePlain);
        CopyPosition(*name, *entry);
        name->SetDataType(kTypeCharacter);
        name->Text = entry->Name;
        tables->SetItem(tables->ItemCount() - 1, name);
        FreeTree(entry);
      }
    } while (AcceptToken(','));
  } else {
    statement->AddItem(nullptr);
  }
  AddOptionClause(statement.Get(), "TIMEOUT", options);
  return statement.Release();
}

TKVNExprToken* TKVNExprParser::ParseCommit(std::int32_t /*options*/) {
  TKVNNodeHolder statement(NewNode(kKindProcedural, kProcCommit));
  NextToken();
  AcceptKeyword("WORK");
  AddFlagClause(statement.Get(), {"NO", "FLUSH"});
  return statement.Release();
}

TKVNExprToken* TKVNExprParser::ParseRollback(std::int32_t /*options*/) {
  TKVNNodeHolder statement(NewNode(kKindProcedural, kProcRollback));
  NextToken();
  AcceptKeyword("WORK");
  return statement.Release();
}

}  // namespace kvn
