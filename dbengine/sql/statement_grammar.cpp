// The statement half of the parser: the entry for one whole statement with its terminator,
// the dispatch of statement words, the table name of a statement and the clause rules every
// statement family shares. Every routine frees what it built before an error leaves it.
#include <string>

#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/sql/compiled_expr.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/grammar_support.h"
#include "dbengine/sql/parse_options.h"

namespace kvn {
namespace {

// Turns one whole statement into a node tree: ParseStatement finds the routine for the leading
// statement word, runs it and then deals with the terminator. RegisterDataStatements has to fill
// its dispatch slots before such a statement can be parsed. The name and clause helpers build the
// parts of a tree, and each clause helper appends exactly one item whether or not its clause is
// written, so later items keep their numbers. This list is the text of the error raised when the
// leading word has no routine.
constexpr std::string_view kStatementWordList =
    "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, GRANT, REVOKE, BACKUP, RESTORE, "
    "SET BACKUPS, MIGRATE, REPAIR, VERIFY, OPTIMIZE, IMPORT, EXPORT, DISCONNECT, REMOVE, "
    "PUBLISH, UNPUBLISH, SAVE, LOAD, SET UPDATES, COPY FILE, RENAME FILE, DELETE FILE";

// The two schemas a two-part table name may start with; any other first part is a database.
bool IsSchemaWord(std::string_view name) {
  // Only the text is compared, ignoring case, so a quoted "default" counts as the schema too.
  return EqualsIgnoreCase(name, "Information") || EqualsIgnoreCase(name, "Default");
}

}  // namespace

void TKVNExprParser::RegisterDataStatements() {
  // A routine sits at its code minus the first code of its table, so a code from the other range
  // would write to the wrong place.
  const auto statement = [this](std::uint8_t code, TKVNParseRoutine routine) {
    statement_dispatch_[code - kFirstStatementCode] = routine;
  };
  statement(kStmtQuery, &TKVNExprParser::ParseQueryStatement);
  statement(kStmtInsert, &TKVNExprParser::ParseInsert);
  statement(kStmtUpdate, &TKVNExprParser::ParseUpdate);
  statement(kStmtDelete, &TKVNExprParser::ParseDelete);
  const auto procedural = [this](std::uint8_t code, TKVNParseRoutine routine) {
    procedural_dispatch_[code - kFirstProceduralCode] = routine;
  };
  procedural(kProcStartTransaction, &TKVNExprParser::ParseStartTransaction);
  procedural(kProcCommit, &TKVNExprParser::ParseCommit);
  procedural(kProcRollback, &TKVNExprParser::ParseRollback);
}

TKVNExprToken* TKVNExprParser::ParseStatement(std::int32_t options) {
  // A double-quoted word is a name, never a statement word.
  const std::uint8_t code = IsToken(kTokenIdentifier) ? StatementCode() : 0;
  // Code 0 stands for "no statement word"; the null test must come before the call through the
  // member pointer.
  const TKVNParseRoutine routine = StatementRoutine(code);
  if (routine == nullptr) Expected(kStatementWordList);
  TKVNNodeHolder tree((this->*routine)(options));
  // Without an expression object the terminator falls back to a semicolon. Either way it is
  // required only under kRequireTerminator and otherwise just skipped if present.
  const char terminator = expression_ != nullptr ? expression_->Terminator : ';';
  if ((options & kRequireTerminator) != 0)
    ExpectToken(static_cast<std::uint8_t>(terminator));
  else
    AcceptToken(static_cast<std::uint8_t>(terminator));
  // From here the holder no longer owns the tree, which is why the root is handed to the end
  // check.
  TKVNExprToken* root = tree.Release();
  ExpectEndOfExpression(root);
  return root;
}

TKVNExprToken* TKVNExprParser::ParseStatementTableName(std::int32_t options,
                                                       std::string_view database) {
  if (!IsNameToken()) Expected("table name");
  TKVNNodeHolder node(NewNode(kKindStatementTableName, kCodePlain));
  node->DatabaseName = std::string(database);
  std::string first = TokenText();
  NextToken();
  if (!IsToken('.')) {
    node->Name = std::move(first);
    return node.Release();
  }
  // The first dot needs this option whatever the first part turns out to be; a second dot needs
  // kAllowDatabaseQualifier as well.
  if ((options & kAllowSchemaQualifier) == 0) NotAllowed("schema qualifier not allowed");
  NextToken();
  if (!IsNameToken()) Expected("table name");
  std::string second = TokenText();
  NextToken();
  if (!IsToken('.')) {
    if (IsSchemaWord(first)) {
      node->SchemaName = std::move(first);
    } else {
      node->DatabaseName = std::move(first);
      node->SchemaName.clear();
    }
    node->Name = std::move(second);
    return node.Release();
  }
  if ((options & kAllowDatabaseQualifier) == 0) NotAllowed("database qualifier not allowed");
  NextToken();
  if (!IsNameToken()) Expected("table name");
  node->DatabaseName = std::move(first);
  node->SchemaName = std::move(second);
  node->Name = TokenText();
  NextToken();
  return node.Release();
}

TKVNExprToken* TKVNExprParser::ParseName(std::uint8_t kind, std::string_view description) {
  if (!IsNameToken()) Expected(description);
  TKVNNodeHolder node(NewNode(kind, kCodePlain));
  node->Name = TokenText();
  NextToken();
  return node.Release();
}

// The list has at least one name, and a trailing comma is an error because ParseName insists on a
// name after it.
TKVNExprToken* TKVNExprParser::ParseNameList(std::uint8_t kind, std::string_view description) {
  TKVNNodeHolder list(NewNode(kKindContainer, kCodePlain));
  do {
    list->AddItem(ParseName(kind, description));
  } while (AcceptToken(','));
  return list.Release();
}

void TKVNExprParser::AddOptionClause(TKVNExprToken* node, std::string_view keyword,
                                     std::int32_t options) {
  // A missing keyword still adds a null item, which holds the place of the clause.
  node->AddItem(AcceptKeyword(keyword) ? ParsePrimary(options) : nullptr);
}

void TKVNExprParser::AddFlagClause(TKVNExprToken* node,
                                   std::initializer_list<std::string_view> words) {
  // Only the first word is optional: once it matches, the remaining words must follow. An empty
  // container marks the clause as present, null as absent.
  const std::string_view* word = words.begin();
  if (word == words.end() || !IsKeyword(*word)) {
    node->AddItem(nullptr);
    return;
  }
  node->AddItem(NewNode(kKindContainer, kCodePlain));
  for (NextToken(), ++word; word != words.end(); ++word) ExpectKeyword(*word);
}

void TKVNExprParser::AddBooleanClause(TKVNExprToken* node, std::string_view first,
                                      std::string_view second) {
  // The result has three states: null when neither word stands here, otherwise a Boolean constant,
  // TRUE for the first word and FALSE for the second.
  const bool is_first = IsKeyword(first);
  if (!is_first && !IsKeyword(second)) {
    node->AddItem(nullptr);
    return;
  }
  TKVNExprToken* constant = NewNode(kKindConstant, kCodePlain);
  // The constant joins its parent before it is filled in, so an error in the steps below cannot
  // leave it without an owner.
  node->AddItem(constant);
  constant->SetDataType(kTypeBoolean);
  constant->Text = is_first ? "TRUE" : "FALSE";
  NextToken();
}

}  // namespace kvn
