// TEST STAND-IN, to be deleted when the expression and query grammar arrives: the smallest
// forms of the expression, table-name and query routines that the statement grammar calls, so
// that its tests run on their own. It reads only literals, names, "?", parenthesised rows, one
// comparison, and SELECT columns [INTO targets] FROM table [WHERE condition] or TABLE name;
// the trees it builds have the shapes the full grammar gives those texts.
#include <string>

#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/node_guard.h"
#include "dbengine/sql/parse_options.h"

namespace kvn {

// Stamps the node with the position of the current token, so a caller that wants a construct's own
// start must call this before NextToken. A procedural node takes its line from the statement
// instead, while column and position still come from the token. The caller owns the node until it
// is added to a parent.
TKVNExprToken* TKVNExprParser::NewNode(std::uint8_t kind, std::uint8_t code) {
  auto* node = new TKVNExprToken();
  node->Kind = kind;
  node->Code = code;
  node->Line = kind == kKindProcedural ? StatementLine() : TokenLine();
  node->Column = TokenColumn();
  node->Position = TokenStart();
  return node;
}

// Reads at most one comparison. Without "=" or "<>" the left operand comes back unwrapped, and in
// "a = b = c" the second "=" stays unread for the caller.
TKVNExprToken* TKVNExprParser::ParseDisjunction(std::int32_t flags) {
  // The guard owns the operand while further tokens are read, because the lexer may raise there;
  // Release then hands it to the new parent or the caller.
  TKVNNodeGuard left(ParseArithmetic(flags));
  std::uint8_t code = 0;
  if (AcceptToken('=')) {
    // "<>" is matched as two tokens, and "<" is consumed only once ">" is seen behind it. For "a <
    // b" the routine therefore returns a and leaves "<" as the current token.
    code = kOpEqual;
  } else if (IsToken('<') && PeekToken('>')) {
    NextToken();
    NextToken();
    code = kOpNotEqual;
  } else {
    return left.Release();
  }
  TKVNNodeGuard comparison(NewNode(kKindBinary, code));
  comparison->SetDataType(kTypeBoolean);
  comparison->SetLeft(left.Release());
  comparison->SetRight(ParseArithmetic(flags & ~kAllowWildcard));
  return comparison.Release();
}

TKVNExprToken* TKVNExprParser::ParseArithmetic(std::int32_t flags) { return ParsePrimary(flags); }

// The order of the tests matters: TRUE, FALSE and NULL are identifiers too, so they must be caught
// before the call and column forms, and a name followed by "(" before a plain name.
TKVNExprToken* TKVNExprParser::ParsePrimary(std::int32_t flags) {
  if (IsToken('?')) {
    if ((flags & kAllowParameters) == 0) NotAllowed("dynamic parameter references not allowed");
    TKVNExprToken* node = NewNode(kKindDynamicParameter, kCodePlain);
    NextToken();
    return node;
  }
  if (IsToken('(')) {
    NextToken();
    const std::int32_t inner = flags & ~(kAllowWildcard | kForceRowValue);
    // Row values stay allowed inside the parenthesis only if another "(" follows. In "((1, 2))"
    // the outer level passes the flag on and the inner one builds the row; in "(1, 2)" the first
    // item is read without it.
    TKVNNodeGuard first(ParseDisjunction(IsToken('(') ? inner : inner & ~kAllowRowValues));
    first->Parenthesized = 1;
    // A single item such as "(1)" is returned itself, marked as parenthesized; under
    // kForceRowValue it goes on to become a row of one item.
    if (!IsToken(',') && (flags & kForceRowValue) == 0) {
      ExpectToken(')');
      return first.Release();
    }
    if ((flags & kAllowRowValues) == 0) NotAllowed("row values not allowed");
    TKVNNodeGuard row(NewNode(kKindRowValue, kCodePlain));
    // By now the current token lies behind the first item, so the row borrows that item's
    // position. The parentheses belong to the row, hence the mark on the item is cleared.
    CopyPosition(*row.Get(), *first.Get());
    first->Parenthesized = 0;
    row->AddItem(first.Release());
    while (AcceptToken(','))
      row->AddItem(ParseDisjunction(flags & ~(kAllowWildcard | kAllowRowValues | kForceRowValue)));
    ExpectToken(')');
    return row.Release();
  }
  const std::uint8_t kind = TokenKind();
  if (kind == kTokenInteger || kind == kTokenString ||
      (kind == kTokenIdentifier &&
       (IsKeyword("TRUE") || IsKeyword("FALSE") || IsKeyword("NULL")))) {
    TKVNExprToken* node = NewNode(kKindConstant, kCodePlain);
    node->Text = kind == kTokenIdentifier ? TokenRawText() : TokenText();
    if (kind == kTokenInteger) node->SetDataType(kTypeInteger);
    if (kind == kTokenString) {
      node->SetDataType(kTypeCharacter);
      // The length comes from the text of this very literal: 'abc' gets 3.
      node->SetLength(static_cast<std::int32_t>(node->Text.size()));
    }
    if (IsKeyword("TRUE") || IsKeyword("FALSE")) node->SetDataType(kTypeBoolean);
    NextToken();
    return node;
  }
  if (kind == kTokenIdentifier && PeekToken('(')) {
    TKVNNodeGuard call(NewNode(kKindFunctionCall, kFuncUserDefined));
    call->Name = TokenText();
    // The first step passes the name, the second the "(". An immediate ")" gives a call without
    // items.
    NextToken();
    NextToken();
    if (!IsToken(')')) {
      do {
        call->AddItem(ParseDisjunction(flags & ~kAllowWildcard));
      } while (AcceptToken(','));
    }
    ExpectToken(')');
    return call.Release();
  }
  if (IsNameToken()) return ParseColumnRef(flags);
  Expected("expression");
}

TKVNExprToken* TKVNExprParser::ParseColumnRef(std::int32_t flags) {
  if (!IsNameToken()) Expected("column name");
  TKVNNodeGuard node(NewNode(kKindColumnRef, kCodePlain));
  node->Name = TokenText();
  NextToken();
  if (IsToken('.')) {
    if ((flags & kAllowTableQualifier) == 0) NotAllowed("table qualifier not allowed");
    NextToken();
    if (!IsNameToken()) Expected("column name");
    // The first name was stored as if it were the column; the dot shows it to be the qualifier.
    // For "t.c" the t moves to SchemaName and c takes its place in Name.
    node->SchemaName = node->Name;
    node->Name = TokenText();
    NextToken();
  }
  // Two empty child slots belong to the shape of a column reference, so that code may address them
  // by index.
  node->AddItem(nullptr);
  node->AddItem(nullptr);
  return node.Release();
}

// Returns the entry without child items; ParseQuery appends them itself. A qualifier moves from
// Name to DatabaseName once the dot is seen.
TKVNExprToken* TKVNExprParser::ParseTableName(std::int32_t flags) {
  if (!IsNameToken()) Expected("table name");
  TKVNNodeGuard node(NewNode(kKindFromEntry, kCodePlain));
  node->Name = TokenText();
  NextToken();
  if (IsToken('.')) {
    if ((flags & kAllowSchemaQualifier) == 0) NotAllowed("schema qualifier not allowed");
    NextToken();
    if (!IsNameToken()) Expected("table name");
    node->DatabaseName = node->Name;
    node->Name = TokenText();
    NextToken();
  }
  return node.Release();
}

void TKVNExprParser::ParseCorrelationName(TKVNExprToken* node, bool required) {
  if (AcceptKeyword("AS")) {
    if (!IsNameToken()) Expected("table or query correlation name");
  } else if (!IsNameToken() || IsKeyword("SET") || IsKeyword("WHERE")) {
    if (required) Expected("table or query correlation name");
    return;
  }
  node->CorrelationName = TokenText();
  NextToken();
}

TKVNExprToken* TKVNExprParser::ParseWhereCondition(std::int32_t flags) {
  return ParseDisjunction(flags | kAllowRowValues | kAllowContains);
}

// The query's children are found by index, so every clause is added in a fixed order and a missing
// one is filled with a null item.
TKVNExprToken* TKVNExprParser::ParseQuery(std::int32_t flags) {
  TKVNNodeGuard query(NewNode(kKindQuery, kCodePlain));
  query->AddItem(NewNode(kKindContainer, kCodePlain));
  query->AddItem(NewNode(kKindContainer, kCodePlain));
  TKVNExprToken* columns = NewNode(kKindContainer, kClauseAll);
  // Each container joins the query before it is filled. The guard on the query then frees the part
  // built so far if a later token raises.
  query->AddItem(columns);
  const bool table_query = AcceptKeyword("TABLE");
  if (!table_query) ExpectKeyword("SELECT");
  if (!table_query) {
    do {
      TKVNExprToken* column = NewNode(kKindSelectColumn, kCodePlain);
      columns->AddItem(column);
      // The select list loses the caller's kAllowParameters, while the WHERE condition keeps it.
      column->AddItem(ParseDisjunction((flags & ~kAllowParameters) | kAllowAggregates |
                                       kAllowWildcard | kSubqueryParameters));
    } while (AcceptToken(','));
  }
  query->AddItem(nullptr);
  query->AddItem(nullptr);
  if (IsKeyword("INTO")) {
    if ((flags & kAllowInto) == 0) NotAllowed("INTO clause not allowed");
    NextToken();
    TKVNExprToken* targets = NewNode(kKindContainer, kCodePlain);
    query->AddItem(targets);
    do {
      // Targets get kAllowParameters alone, so "?" and plain names pass, but a qualified name or a
      // row is refused.
      targets->AddItem(ParsePrimary(kAllowParameters));
    } while (AcceptToken(','));
  } else {
    query->AddItem(nullptr);
  }
  if (!table_query) ExpectKeyword("FROM");
  TKVNExprToken* from = NewNode(kKindContainer, kCodePlain);
  query->AddItem(from);
  // "TABLE t" arrives here directly with an empty column container, having neither a FROM keyword
  // nor a WHERE clause.
  TKVNExprToken* table = ParseTableName(flags);
  from->AddItem(table);
  table->AddItem(nullptr);
  table->AddItem(NewNode(kKindContainer, kCodePlain));
  table->AddItem(NewNode(kKindContainer, kCodePlain));
  if (!table_query && AcceptKeyword("WHERE")) {
    TKVNExprToken* where = NewNode(kKindContainer, kCodePlain);
    query->AddItem(where);
    where->AddItem(ParseWhereCondition(flags));
  } else {
    query->AddItem(nullptr);
  }
  query->SetItemCount(kQueryFixedItems);
  return query.Release();
}

}  // namespace kvn
