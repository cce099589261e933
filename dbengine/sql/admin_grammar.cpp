// The administration statements: GRANT and REVOKE of privileges and roles, BACKUP, RESTORE,
// PUBLISH, UNPUBLISH, SAVE and LOAD UPDATES, MIGRATE, the SET .. STORE and SET MIGRATOR
// statements, the file statements and the server-session statements. The grammar only builds
// the tree: which names and paths are acceptable and who may run a statement is decided where
// it executes. Every statement has a fixed item count, nil where a clause was not written.
#include <array>
#include <string>
#include <string_view>

#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/grammar_support.h"
#include "dbengine/sql/parse_options.h"
#include "dbengine/sql/statement_codes.h"

namespace kvn {
namespace {


// Turns an administration statement, starting at the parser's current word, into a statement node
// with its items. RegisterAdminStatements files the member routines under statement codes; a
// routine creates its node through NewStatement, directly or by a shared helper, and the clauses
// are then appended in the order they are written. A clause is known by its index, so a helper
// that finds its clause missing appends nil. The order of calls matters twice more: AddTableList
// reads item 0 and AddIncludeCatalog reads item 3 of the statement built so far. A TKVNNodeHolder
// owns the node until the last clause is read.
constexpr std::array<std::string_view, 11> kPrivilegeWords = {
    "SELECT", "INSERT", "UPDATE",   "DELETE", "CREATE",  "ALTER",
    "DROP",   "MAINTAIN", "BACKUP", "RESTORE", "EXECUTE"};
// Serves both as the text for Expected and as the description given to ParseName, so it must name
// the same words as kPrivilegeWords. A word added to just one of the two would be accepted without
// being announced, or the reverse.
constexpr std::string_view kPrivilegeList =
    "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, MAINTAIN, BACKUP, RESTORE, EXECUTE";

constexpr std::string_view kOnlyReason =
    "the ONLY clause can only be specified when the TABLES clause is not specified";

// Looks at the current word without reading it. ParseGrantOrRevoke depends on that: it tests the
// first word to choose the form of the statement and tests it again before ParseName reads it.
bool IsPrivilegeWord(const TKVNExprParser& p) {
  for (std::string_view word : kPrivilegeWords)
    if (p.IsKeyword(word)) return true;
  return false;
}

// A fixed word sequence, every word required.
void ExpectKeywords(TKVNExprParser& p, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words) p.ExpectKeyword(word);
}

// The statement node with its word read.
TKVNExprToken* NewStatement(TKVNExprParser& p, std::uint8_t code) {
  // The node is made while the statement word is still current, and then the word is read. Callers
  // therefore continue with the second word and must not read the first one themselves.
  TKVNExprToken* statement = p.NewNode(kKindStatement, code);
  p.NextToken();
  return statement;
}

TKVNExprToken* DatabaseName(TKVNExprParser& p) {
  return p.ParseName(kKindDatabaseName, "database name");
}

TKVNExprToken* StoreName(TKVNExprParser& p) { return p.ParseName(kKindStoreName, "store name"); }

TKVNExprToken* FileName(TKVNExprParser& p) { return p.ParseName(kKindFileName, "file name"); }

// file IN STORE store TO file, as COPY FILE and RENAME FILE begin.
void AddFileTransfer(TKVNExprParser& p, TKVNExprToken* statement) {
  // Appends three items: for a IN STORE s TO b they are [a, s, b]. COPY FILE adds a fourth after
  // them, RENAME FILE ends here.
  statement->AddItem(FileName(p));
  ExpectKeywords(p, {"IN", "STORE"});
  statement->AddItem(StoreName(p));
  p.ExpectKeyword("TO");
  statement->AddItem(FileName(p));
}

// [TABLES table {, table}]: bare table names of the statement's database, or nil.
void AddTableList(TKVNExprParser& p, TKVNExprToken* statement) {
  if (!p.AcceptKeyword("TABLES")) {
    statement->AddItem(nullptr);
    return;
  }
  TKVNExprToken* list = p.NewNode(kKindContainer, kCodePlain);
  // The list joins the statement before any name is read, so it has an owner if a name fails to
  // parse.
  statement->AddItem(list);
  // Item 0 must already be the database name node, so this helper cannot run before DatabaseName's
  // result was added. The tables are parsed with option flags 0 and get the database from here.
  const std::string database = statement->Item(0)->Name;
  do {
    list->AddItem(p.ParseStatementTableName(0, database));
  } while (p.AcceptToken(','));
}

// A mark of BACKUP and RESTORE: a constant "TRUE" without a data type.
TKVNExprToken* NewMark(TKVNExprParser& p) {
  TKVNExprToken* mark = p.NewNode(kKindConstant, kCodePlain);
  mark->Text = "TRUE";
  return mark;
}

// The words, the first one current: a mark when written, nil when not.
void AddMarkClause(TKVNExprParser& p, TKVNExprToken* statement,
                   std::initializer_list<std::string_view> words) {
  // Just the first word decides. Once it matches, the rest of the sequence is required, so EXCLUDE
  // without PUBLISHED UPDATES is an error and not a missing clause. The list of words must not be
  // empty, because its first element is read here.
  if (!p.IsKeyword(*words.begin())) {
    statement->AddItem(nullptr);
    return;
  }
  statement->AddItem(NewMark(p));
  ExpectKeywords(p, words);
}

// INCLUDE CATALOG [ONLY]: the include and the only mark; ONLY is refused after a TABLES list.
// Whether INCLUDE CATALOG was written.
bool AddIncludeCatalog(TKVNExprParser& p, TKVNExprToken* statement) {
  // Taken before AddMarkClause reads the words; afterwards INCLUDE is no longer the current word.
  const bool included = p.IsKeyword("INCLUDE");
  AddMarkClause(p, statement, {"INCLUDE", "CATALOG"});
  // An ONLY without INCLUDE CATALOG before it is left unread. The slot still gets its nil, so two
  // items are added on every path that returns.
  if (!included || !p.IsKeyword("ONLY")) {
    statement->AddItem(nullptr);
    return included;
  }
  // Item 3 is the TABLES list in both callers: BACKUP and RESTORE add database, backup name and
  // store as items 0 to 2 and then call AddTableList. Moving a clause in front of the list would
  // make this test look at the wrong item.
  if (statement->Item(3) != nullptr) p.NotAllowed(kOnlyReason);
  AddMarkClause(p, statement, {"ONLY"});
  return true;
}

// USING name = value {, name = value}; the list is empty without USING.
TKVNExprToken* ParameterPairs(TKVNExprParser& p, std::int32_t options) {
  TKVNNodeHolder list(p.NewNode(kKindContainer, kCodePlain));
  // Without USING the caller gets an empty container and not nil, so the parameter slot can be
  // walked without a nil test.
  if (!p.AcceptKeyword("USING")) return list.Release();
  do {
    TKVNExprToken* pair = p.NewNode(kKindContainer, kCodePlain);
    // The pair is attached first and filled afterwards: the name goes to the left side, the value
    // to the right. If the value fails to parse, the holder of the list still owns the half-built
    // pair.
    list->AddItem(pair);
    pair->SetLeft(p.ParseName(kKindParameterDeclaration, "parameter name"));
    p.ExpectToken('=');
    pair->SetRight(p.ParsePrimary(options));
  } while (p.AcceptToken(','));
  return list.Release();
}

// The object of a privilege: its keyword and name.
TKVNExprToken* PrivilegeObject(TKVNExprParser& p, std::int32_t options) {
  // Each branch reads its keyword and returns a name node whose kind tells the object types apart;
  // the keyword itself is not stored.
  if (p.AcceptKeyword("DATABASE")) return DatabaseName(p);
  if (p.AcceptKeyword("STORE")) return StoreName(p);
  if (p.AcceptKeyword("TABLE"))
    return p.ParseStatementTableName(options & ~kAllowSchemaQualifier, "");
  if (p.AcceptKeyword("VIEW")) return p.ParseName(kKindViewName, "view name");
  if (p.AcceptKeyword("PROCEDURE")) return p.ParseName(kKindProcedure, "procedure name");
  if (p.AcceptKeyword("FUNCTION")) return p.ParseName(kKindFunction, "function name");
  // No return follows, so the function relies on Expected leaving by an error. Other routines in
  // this grammar rely on it in the same way.
  p.Expected("DATABASE, STORE, TABLE, VIEW, PROCEDURE, FUNCTION");
}

// GRANT and REVOKE share everything but their codes and the word before the grantees.
TKVNExprToken* ParseGrantOrRevoke(TKVNExprParser& p, bool grant, std::int32_t options) {
  // The code given here is provisional. One of the four codes for roles or privileges replaces it
  // as soon as the next word is known.
  TKVNNodeHolder statement(NewStatement(p, grant ? kStmtGrant : kStmtRevoke));
  const std::string_view to = grant ? "TO" : "FROM";
  // The first word after GRANT or REVOKE picks the form. GRANT SELECT .. becomes a privilege
  // statement with three items: privileges, object, grantees. GRANT Clerks TO .. becomes a role
  // statement with two: roles and users. A role whose word matches a privilege word or ALL is read
  // as a privilege here.
  if (!p.IsKeyword("ALL") && !IsPrivilegeWord(p)) {
    statement->Code = grant ? kStmtGrantRoles : kStmtRevokeRoles;
    statement->AddItem(p.ParseNameList(kKindRoleName, "role name"));
    p.ExpectKeyword(to);
    statement->AddItem(p.ParseNameList(kKindUserName, "user name"));
    return statement.Release();
  }
  statement->Code = grant ? kStmtGrantPrivileges : kStmtRevokePrivileges;
  TKVNExprToken* privileges = p.NewNode(kKindContainer, kCodePlain);
  statement->AddItem(privileges);
  if (p.IsKeyword("ALL")) {
    TKVNExprToken* all = p.NewNode(kKindPrivilege, kCodePlain);
    privileges->AddItem(all);
    // ALL PRIVILEGES becomes a single privilege node named ALL, so the list has the same shape as
    // one with written privileges. The name is set by hand because no ParseName call reads this
    // word.
    all->Name = "ALL";
    p.NextToken();
    p.ExpectKeyword("PRIVILEGES");
  } else {
    do {
      // The check is needed again after each comma. ParseName takes a name of whatever wording, so
      // without it a misspelt privilege would enter the tree.
      if (!IsPrivilegeWord(p)) p.Expected(kPrivilegeList);
      privileges->AddItem(p.ParseName(kKindPrivilege, kPrivilegeList));
    } while (p.AcceptToken(','));
  }
  p.ExpectKeyword("ON");
  statement->AddItem(PrivilegeObject(p, options));
  p.ExpectKeyword(to);
  // Privileges may go to users or roles, and the grammar cannot tell which a name is, hence the
  // combined kind. In the role form above the grantees are users.
  statement->AddItem(p.ParseNameList(kKindUserOrRoleName, "user or role name"));
  return statement.Release();
}

// PUBLISH and UNPUBLISH: DATABASE name [TABLES ..].
TKVNExprToken* ParsePublication(TKVNExprParser& p, std::uint8_t code) {
  TKVNNodeHolder statement(NewStatement(p, code));
  p.ExpectKeyword("DATABASE");
  // The database name has to be item 0 before AddTableList looks it up there.
  statement->AddItem(DatabaseName(p));
  AddTableList(p, statement.Get());
  return statement.Release();
}

// SAVE and LOAD: UPDATES FOR DATABASE name, the updates name after AS or FROM, and the store
// after TO STORE or IN STORE.
TKVNExprToken* ParseUpdatesTransfer(TKVNExprParser& p, bool save) {
  // Builds items 0 to 3 for both directions: database, updates name, store, table list. SAVE
  // UPDATES reads AS and TO STORE where LOAD UPDATES reads FROM and IN STORE; the callers append
  // their own clauses from item 4 on.
  TKVNNodeHolder statement(NewStatement(p, save ? kStmtSaveUpdates : kStmtLoadUpdates));
  ExpectKeywords(p, {"UPDATES", "FOR", "DATABASE"});
  statement->AddItem(DatabaseName(p));
  p.ExpectKeyword(save ? "AS" : "FROM");
  statement->AddItem(p.ParseName(kKindUpdatesName, "updates name"));
  ExpectKeywords(p, {save ? "TO" : "IN", "STORE"});
  statement->AddItem(StoreName(p));
  AddTableList(p, statement.Get());
  return statement.Release();
}

// DISCONNECT SERVER SESSION value and its kin: the session value as the only item.
TKVNExprToken* ParseSessionStatement(TKVNExprParser& p, std::uint8_t code,
                                     std::initializer_list<std::string_view> words,
                                     std::int32_t options) {
  TKVNNodeHolder statement(NewStatement(p, code));
  ExpectKeywords(p, words);
  statement->AddItem(p.ParsePrimary(options));
  return statement.Release();
}

}  // namespace

// Must run before statements with these codes are dispatched. The slot is the code minus
// kFirstStatementCode, so a code below that value would index outside the table. GRANT, REVOKE and
// SET are filed under their provisional codes; the final ones are set inside their routines.
void TKVNExprParser::RegisterAdminStatements() {
  const auto statement = [this](std::uint8_t code, TKVNParseRoutine routine) {
    statement_dispatch_[code - kFirstStatementCode] = routine;
  };
  statement(kStmtBackup, &TKVNExprParser::ParseBackup);
  statement(kStmtCopyFile, &TKVNExprParser::ParseCopyFile);
  statement(kStmtDisconnectSession, &TKVNExprParser::ParseDisconnectSession);
  statement(kStmtGrant, &TKVNExprParser::ParseGrant);
  statement(kStmtLoadUpdates, &TKVNExprParser::ParseLoadUpdates);
  statement(kStmtMigrate, &TKVNExprParser::ParseMigrate);
  statement(kStmtPublish, &TKVNExprParser::ParsePublish);
  statement(kStmtRemoveSession, &TKVNExprParser::ParseRemoveSession);
  statement(kStmtResetSessionStatistics, &TKVNExprParser::ParseResetSessionStatistics);
  statement(kStmtRestore, &TKVNExprParser::ParseRestore);
  statement(kStmtRevoke, &TKVNExprParser::ParseRevoke);
  statement(kStmtSaveUpdates, &TKVNExprParser::ParseSaveUpdates);
  statement(kStmtSet, &TKVNExprParser::ParseSetStore);
  statement(kStmtUnpublish, &TKVNExprParser::ParseUnpublish);
}

TKVNExprToken* TKVNExprParser::ParseGrant(std::int32_t options) {
  return ParseGrantOrRevoke(*this, true, options);
}

TKVNExprToken* TKVNExprParser::ParseRevoke(std::int32_t options) {
  return ParseGrantOrRevoke(*this, false, options);
}

TKVNExprToken* TKVNExprParser::ParseBackup(std::int32_t options) {
  TKVNNodeHolder statement(NewStatement(*this, kStmtBackup));
  ExpectKeyword("DATABASE");
  statement->AddItem(DatabaseName(*this));
  ExpectKeyword("AS");
  statement->AddItem(ParseName(kKindBackupName, "backup name"));
  ExpectKeywords(*this, {"TO", "STORE"});
  statement->AddItem(StoreName(*this));
  // Has to stay the fourth item added, since AddIncludeCatalog below tests item 3 to refuse ONLY.
  AddTableList(*this, statement.Get());
  AddOptionClause(statement.Get(), "DESCRIPTION", options);
  AddOptionClause(statement.Get(), "COMPRESSION", options);
  AddIncludeCatalog(*this, statement.Get());
  AddMarkClause(*this, statement.Get(), {"EXCLUDE", "PUBLISHED", "UPDATES"});
  return statement.Release();
}

TKVNExprToken* TKVNExprParser::ParseRestore(std::int32_t /*options*/) {
  TKVNNodeHolder statement(NewStatement(*this, kStmtRestore));
  ExpectKeyword("DATABASE");
  statement->AddItem(DatabaseName(*this));
  ExpectKeyword("FROM");
  statement->AddItem(ParseName(kKindBackupName, "backup name"));
  ExpectKeywords(*this, {"IN", "STORE"});
  statement->AddItem(StoreName(*this));
  AddTableList(*this, statement.Get());
  // RESET PUBLISHED TABLES is read just when INCLUDE CATALOG was written. Otherwise the slot gets
  // nil and the words, if present, stay unread.
  if (AddIncludeCatalog(*this, statement.Get()))
    AddMarkClause(*this, statement.Get(), {"RESET", "PUBLISHED", "TABLES"});
  else
    statement->AddItem(nullptr);
  return statement.Release();
}

TKVNExprToken* TKVNExprParser::ParsePublish(std::int32_t /*options*/) {
  TKVNNodeHolder statement(ParsePublication(*this, kStmtPublish));
  if (!AcceptKeyword("BY")) {
    statement->AddItem(nullptr);
    return statement.Release();
  }
  // Item 2 is nil without BY and a container with it. ROW sets Option to 1, while COLUMN leaves
  // the container as it was created, so BY COLUMN and no BY clause remain distinguishable.
  TKVNExprToken* granularity = NewNode(kKindContainer, kCodePlain);
  statement->AddItem(granularity);
  if (AcceptKeyword("ROW"))
    granularity->Option = 1;
  else if (!AcceptKeyword("COLUMN"))
    Expected("COLUMN, ROW");
  return statement.Release();
}

TKVNExprToken* TKVNExprParser::ParseUnpublish(std::int32_t /*options*/) {
  return ParsePublication(*this, kStmtUnpublish);
}

TKVNExprToken* TKVNExprParser::ParseSaveUpdates(std::int32_t options) {
  TKVNNodeHolder statement(ParseUpdatesTransfer(*this, true));
  AddOptionClause(statement.Get(), "DESCRIPTION", options);
  AddOptionClause(statement.Get(), "COMPRESSION", options);
  AddFlagClause(statement.Get(), {"IF", "NOT", "EMPTY"});
  return statement.Release();
}

TKVNExprToken* TKVNExprParser::ParseLoadUpdates(std::int32_t /*options*/) {
  TKVNNodeHolder statement(ParseUpdatesTransfer(*this, false));
  AddFlagClause(statement.Get(), {"IGNORE", "MISSING", "UPDATES"});
  return statement.Release();
}

TKVNExprToken* TKVNExprParser::ParseMigrate(std::int32_t options) {
  TKVNNodeHolder statement(NewStatement(*this, kStmtMigrate));
  ExpectKeywords(*this, {"DATABASE", "FROM"});
  statement->AddItem(ParseName(kKindMigratorName, "migrator name"));
  statement->AddItem(ParameterPairs(*this, options));
  if (!AcceptKeyword("WITH")) {
    statement->AddItem(nullptr);
    return statement.Release();
  }
  // NO is optional but DATA is not. WITH DATA gives a container as item 2; WITH NO DATA gives nil,
  // the same as leaving the clause out.
  const bool data = !AcceptKeyword("NO");
  ExpectKeyword("DATA");
  statement->AddItem(data ? NewNode(kKindContainer, kCodePlain) : nullptr);
  return statement.Release();
}

TKVNExprToken* TKVNExprParser::ParseSetStore(std::int32_t options) {
  TKVNNodeHolder statement(NewStatement(*this, kStmtSet));
  // SET MIGRATOR has two items, the name and the parameter list; the three store forms below share
  // one layout with the store as their single item and differ by code.
  if (AcceptKeyword("MIGRATOR")) {
    statement->Code = kStmtSetMigrator;
    ExpectKeyword("TO");
    statement->AddItem(ParseName(kKindMigratorName, "migrator name"));
    statement->AddItem(ParameterPairs(*this, options));
    return statement.Release();
  }
  if (AcceptKeyword("BACKUPS"))
    statement->Code = kStmtSetBackupsStore;
  else if (AcceptKeyword("FILES"))
    statement->Code = kStmtSetFilesStore;
  else if (AcceptKeyword("UPDATES"))
    statement->Code = kStmtSetUpdatesStore;
  else
    Expected("BACKUPS, FILES, UPDATES");
  ExpectKeywords(*this, {"STORE", "TO"});
  statement->AddItem(StoreName(*this));
  return statement.Release();
}

TKVNExprToken* TKVNExprParser::ParseCopyFile(std::int32_t /*options*/) {
  TKVNNodeHolder statement(NewStatement(*this, kStmtCopyFile));
  ExpectKeyword("FILE");
  AddFileTransfer(*this, statement.Get());
  // With the second store the items are [file, store, new file, target store]. Without it the
  // fourth is nil, and the choice of a target is left to execution.
  if (AcceptKeyword("IN")) {
    ExpectKeyword("STORE");
    statement->AddItem(StoreName(*this));
  } else {
    statement->AddItem(nullptr);
  }
  return statement.Release();
}

TKVNExprToken* TKVNExprParser::ParseRenameFile(std::int32_t /*options*/) {
  // NewStatement skips one token and the file name is read right after it, so this routine must be
  // entered on the word directly before the name. COPY and DELETE are entered one word earlier and
  // read FILE themselves.
  TKVNNodeHolder statement(NewStatement(*this, kStmtRenameFile));
  AddFileTransfer(*this, statement.Get());
  return statement.Release();
}

TKVNExprToken* TKVNExprParser::ParseDeleteFile(std::int32_t /*options*/) {
  TKVNNodeHolder statement(NewStatement(*this, kStmtDeleteFile));
  ExpectKeyword("FILE");
  statement->AddItem(FileName(*this));
  ExpectKeywords(*this, {"FROM", "STORE"});
  statement->AddItem(StoreName(*this));
  return statement.Release();
}

TKVNExprToken* TKVNExprParser::ParseDisconnectSession(std::int32_t options) {
  return ParseSessionStatement(*this, kStmtDisconnectSession, {"SERVER", "SESSION"}, options);
}

TKVNExprToken* TKVNExprParser::ParseRemoveSession(std::int32_t options) {
  return ParseSessionStatement(*this, kStmtRemoveSession, {"SERVER", "SESSION"}, options);
}

TKVNExprToken* TKVNExprParser::ParseResetSessionStatistics(std::int32_t options) {
  return ParseSessionStatement(*this, kStmtResetSessionStatistics,
                               {"SERVER", "SESSION", "STATISTICS"}, options);
}

}  // namespace kvn
