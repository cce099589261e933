// Catalog expressions: the SQL services they use, the catalog they bind in (moved by USE and
// database-qualified names, back to their own at every parse and validation), the binding
// hooks the validator calls, and the statement, query and routine kinds.
#include "dbengine/catalog/catalog_expr.h"

#include <cctype>
#include <memory>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/config.h"
#include "dbengine/catalog/databases.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/sql/expr_builder.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/parse_options.h"
#include "dbengine/sql/statement_codes.h"
#include "dbengine/sql/validator.h"

namespace kvn {
namespace {

// Set on a node whose database this expression opened, until it is closed again.
constexpr std::uint8_t kDatabaseOpened = 1;

// Gives nullptr both for no link and for a link that is not a full catalog, so callers need a
// single null test before they use catalog methods.
TKVNCatalog* RealCatalog(TKVNCatalogLink* link) {
  return link != nullptr ? link->AsCatalog() : nullptr;
}

// Called from inside AtNode, so the error for a missing root reaches the user with the line and
// column of the node that named the database.
TKVNDatabaseContainer* FindDatabase(TKVNConfig* root, const std::string& name) {
  if (root == nullptr) throw EKVNException(100, "The catalog was not read properly");
  return static_cast<TKVNDatabaseContainer*>(root->Databases()->FindByName(name, true));
}

// The text of a caught failure, for the message of error 700.
std::string FailureText(const std::exception& e) {
  // AtNode catches by the standard base class, so the cast is what gets back the engine's own
  // message; any other exception has only what().
  if (const auto* engine = dynamic_cast<const EKVNException*>(&e)) return engine->ErrorMsg();
  return e.what();
}

}  // namespace

// ---- TKVNCatalogExpr

TKVNCatalogExpr::~TKVNCatalogExpr() {
  // Must be set before FreeTree, which then skips Unvalidate. By now the derived parts of the
  // object are gone, and virtual hooks called during validation undo would no longer reach their
  // overrides.
  destroying_ = true;
  // A release must not stop the tree from going: derived-table views that cannot be found
  // any more are left to their list.
  try {
    FreeTree();
  } catch (...) {
    // The qualified name is needed: inside the class a plain FreeTree would call the member that
    // has just failed.
    kvn::FreeTree(Tree);
  }
}

// The owner's root comes first; the current catalog's root serves expressions without an owner or
// whose owner has no root yet. The result can be nullptr, and callers that use the parser,
// validator or builder test for it.
TKVNConfig* TKVNCatalogExpr::ServicesRoot() const {
  if (owner_ != nullptr && owner_->Root() != nullptr) return owner_->Root();
  // TKVNCatalog is the one catalog link that is also a configuration object.
  const TKVNCatalog* catalog = RealCatalog(current_catalog_);
  return catalog != nullptr ? catalog->Root() : nullptr;
}

// Runs a lookup and reports its failure at the node's place in the SQL text. Lookups fail without
// knowing a position, so code that can throw for a node belongs inside the lambda. Exceptions not
// derived from std::exception pass through unchanged.
template <typename Lookup>
void TKVNCatalogExpr::AtNode(const TKVNExprToken* node, Lookup&& lookup) {
  try {
    lookup();
  } catch (const std::exception& e) {
    RaiseError(FailureText(e), node->Line, node->Column);
  }
}

TKVNExprToken* TKVNCatalogExpr::Parse() {
  // Goes first because ServicesRoot may take its root from the current catalog, and an earlier USE
  // may have moved that away from the expression's own.
  ResetCatalog();
  TKVNConfig* root = ServicesRoot();
  // Empty text is no error here: it gives no tree, the same result as having no parser to ask.
  if (root == nullptr || root->Parser == nullptr || SQLText().empty()) return nullptr;
  // The parser belongs to the root and is shared by its expressions, so it has to be pointed at
  // this one before each parse. The virtual ParseText then picks the grammar entry.
  root->Parser->Initialize(*this);
  return ParseText(*root->Parser);
}

TKVNExprToken* TKVNCatalogExpr::ParseText(TKVNExprParser& parser) {
  return parser.ParseExpression(kAllowSchemaQualifier | kAllowTableQualifier);
}

void TKVNCatalogExpr::Validate() {
  ResetCatalog();
  // The remembered column and tables are keyed by node addresses. A new tree may reuse an address
  // of the old one, so nothing may survive into a new validation.
  found_column_ = FoundColumn{};
  ForgetEntryTables();
  TKVNConfig* root = ServicesRoot();
  if (root == nullptr || root->Validator == nullptr) return;
  TKVNExprValidater& validator = *root->Validator;
  validator.SetExpression(this);
  // The validator is shared, so expectations left by an expression validated before this one have
  // to be cleared.
  validator.ExpectedType = 0;
  validator.ExpectedSubType = 0;
  try {
    validator.Validate();
  } catch (...) {
    // A failure midway leaves some nodes bound and perhaps databases opened. The undo runs while
    // the tree still carries the marks that tell what was opened; the original exception then goes
    // on to the caller.
    Unvalidate();
    throw;
  }
}

void TKVNCatalogExpr::Unvalidate() {
  // The undo starts from the expression's own catalog, as validation did, so that names without a
  // database start out in the same place.
  ResetCatalog();
  TKVNConfig* root = ServicesRoot();
  if (root == nullptr || root->Validator == nullptr) return;
  root->Validator->SetExpression(this);
  root->Validator->Unvalidate();
}

void TKVNCatalogExpr::FreeTree() {
  // Only a prepared tree has bindings to undo, and they must be undone while its nodes still
  // exist, hence before the base class frees them.
  if (Tree != nullptr && Prepared() && !destroying_) {
    try {
      Unvalidate();
    } catch (const std::exception&) {
      // The tree goes all the same; a hook that failed to close has reported through its own
      // channel.
    }
  }
  TKVNCompiledExpr::FreeTree();
}

void TKVNCatalogExpr::TextChanged() {
  TKVNCompiledExpr::TextChanged();
  // A changed text is a change of the object that owns the expression; an expression without an
  // owner has nothing to mark.
  if (owner_ != nullptr) owner_->SetModified(true);
}

void TKVNCatalogExpr::BuildNode(TKVNExprBuilder& builder, const TKVNExprToken* node) {
  builder.BuildExpression(node);
}

void TKVNCatalogExpr::BuildText(const TKVNExprToken* node, bool formatted, std::string& text,
                                bool with_values, bool with_costs) {
  // Cleared before the services are looked up, so that without a builder the caller gets an empty
  // text and not its old contents.
  text.clear();
  TKVNConfig* root = ServicesRoot();
  if (root == nullptr || root->Builder == nullptr) return;
  TKVNExprBuilder& builder = *root->Builder;
  // The builder is shared like the parser: each setting is written afresh, and the second Clear
  // below keeps this text from staying behind in it.
  builder.Clear();
  builder.IndentLevel = -1;
  builder.Formatted = formatted ? 1 : 0;
  builder.WithValues = with_values ? 1 : 0;
  builder.WithCosts = with_costs ? 1 : 0;
  // A null node stands for the whole tree. BuildNode is virtual, so statements and queries are
  // written by their own builder entries.
  BuildNode(builder, node != nullptr ? node : Tree);
  text = builder.GetText();
  builder.Clear();
}

// Picks the catalog a name is looked up in. The node's own database wins, then that of the FROM
// entry it is bound to, then GetDatabaseName, and last the current catalog. For example, a column
// without a database, bound to an entry qualified with Sales, is looked up in the catalog of
// Sales.
TKVNCatalog* TKVNCatalogExpr::GetCatalogOf(const TKVNExprToken* node) {
  if (current_catalog_ == nullptr) return nullptr;
  std::string database = node->DatabaseName;
  const TKVNExprToken* table = node->Bound;
  if (database.empty() && table != nullptr && table->Kind == kKindFromEntry) {
    // An entry without a database settles the matter: its columns belong to the current catalog,
    // and GetDatabaseName is not asked.
    if (table->DatabaseName.empty()) return RealCatalog(current_catalog_);
    database = table->DatabaseName;
  }
  if (database.empty()) GetDatabaseName(node, database);
  if (database.empty()) return RealCatalog(current_catalog_);
  return RealCatalog(current_catalog_->DatabaseCatalog(database));
}

// Moves name lookup to the database the node names. With catalog A current and a node naming B, B
// is opened and later unqualified names bind in B, until another move or ResetCatalog.
void TKVNCatalogExpr::EnterNodeDatabase(TKVNExprToken* node) {
  ForgetEntryTables();  // the catalog may go or come with the database
  TKVNConfig* root = ServicesRoot();
  TKVNDatabaseContainer* database = FindDatabase(root, node->Name);
  // No open is needed when the database's catalog is the one names already bind in.
  if (database->Catalog() == nullptr || database->Catalog() != current_catalog_)
    root->OpenDatabase(database);
  if (database->Catalog() == nullptr) database->RaiseCatalogNotRead();
  current_catalog_ = database->Catalog();
  // Set last, so a node whose opening threw carries no mark and LeaveNodeDatabase will not close a
  // database for it.
  node->FurtherByte2 = kDatabaseOpened;
}

void TKVNCatalogExpr::LeaveNodeDatabase(TKVNExprToken* node) {
  ForgetEntryTables();  // the catalog may go or come with the database
  TKVNConfig* root = ServicesRoot();
  TKVNDatabaseContainer* database = FindDatabase(root, node->Name);
  // Closes only what this node has marked, and not the catalog that names bind in at this moment.
  if (node->FurtherByte2 == kDatabaseOpened && database->Catalog() != current_catalog_)
    root->CloseDatabase(database);
  // A closed database leaves no catalog to bind in: names go back to the expression's own.
  current_catalog_ = database->Catalog() != nullptr ? database->Catalog() : default_catalog_;
  // With the mark cleared, leaving the same node twice does not close the database a second time.
  node->FurtherByte2 = 0;
}

void TKVNCatalogExpr::EnterDatabase(TKVNExprToken* node) {
  // No node means no database to move to: lookup returns to the expression's own catalog.
  if (node == nullptr) {
    ResetCatalog();
    return;
  }
  AtNode(node, [&] { EnterNodeDatabase(node); });
}

void TKVNCatalogExpr::LeaveDatabase(TKVNExprToken* node) {
  if (node == nullptr) {
    ResetCatalog();
    return;
  }
  AtNode(node, [&] { LeaveNodeDatabase(node); });
}

// Opens the database of a qualified name such as Sales.Orders. Unlike EnterNodeDatabase it leaves
// current_catalog_ alone, since the qualifier counts for this node only; GetCatalogOf finds the
// catalog through the node's DatabaseName.
void TKVNCatalogExpr::OpenQualifiedDatabase(TKVNExprToken* node) {
  if (node->DatabaseName.empty()) return;
  ForgetEntryTables();
  AtNode(node, [&] {
    TKVNConfig* root = ServicesRoot();
    TKVNDatabaseContainer* database = FindDatabase(root, node->DatabaseName);
    if (database->Catalog() == nullptr || database->Catalog() != current_catalog_)
      root->OpenDatabase(database);
    if (database->Catalog() == nullptr) database->RaiseCatalogNotRead();
    node->FurtherByte2 = kDatabaseOpened;
  });
}

void TKVNCatalogExpr::CloseQualifiedDatabase(TKVNExprToken* node) {
  if (node->DatabaseName.empty()) return;
  ForgetEntryTables();
  AtNode(node, [&] {
    TKVNConfig* root = ServicesRoot();
    TKVNDatabaseContainer* database = FindDatabase(root, node->DatabaseName);
    // The same test as in LeaveNodeDatabase: only a marked node closes, and the current catalog
    // stays open even when the name was qualified with its own database.
    if (node->FurtherByte2 == kDatabaseOpened && database->Catalog() != current_catalog_)
      root->CloseDatabase(database);
    node->FurtherByte2 = 0;
  });
}

// Parameters are looked up in the current catalog, so a USE before the call decides which routine
// of that name is meant.
TKVNExprToken* TKVNCatalogExpr::GetFunctionParam(const std::string& name, std::int32_t index) {
  TKVNCatalog* catalog = RealCatalog(current_catalog_);
  return catalog != nullptr ? catalog->GetFunctionParam(name, index) : nullptr;
}

TKVNExprToken* TKVNCatalogExpr::GetProcedureParam(const std::string& name, std::int32_t index) {
  TKVNCatalog* catalog = RealCatalog(current_catalog_);
  return catalog != nullptr ? catalog->GetProcedureParam(name, index) : nullptr;
}

// Both records hold pointers into a catalog. They must be dropped before anything that can open or
// close a database, replace a FROM entry's binding or release a view; otherwise a later reference
// could be bound through a table that is gone.
void TKVNCatalogExpr::ForgetEntryTables() {
  entry_table_ = EntryTable{};
  searched_entry_ = SearchedEntry{};
}

bool TKVNCatalogExpr::TableHasColumn(const TKVNExprToken* table, const TKVNExprToken* column) {
  // Cleared before any return, so a failed search cannot leave an earlier hit for BindName to pick
  // up.
  found_column_ = FoundColumn{};
  TKVNCatalog* catalog = GetCatalogOf(table);
  if (catalog == nullptr) return false;
  if (column->Kind != kKindColumnRef) return false;
  // The table is searched once per entry and catalog: testing ten columns against one entry costs
  // one FindEntryTable.
  if (searched_entry_.Entry != table || searched_entry_.Catalog != catalog) {
    searched_entry_ = SearchedEntry{table, catalog, catalog->FindEntryTable(table, User)};
  }
  TKVNTableLink* found_table = nullptr;
  TKVNColumn* found = nullptr;
  // A column can be found without a table link. The answer is still true, but nothing is
  // remembered and BindName does its own lookup.
  if (!TKVNCatalog::FindTableColumn(searched_entry_.Table, column, User, found_table, found))
    return false;
  if (found_table != nullptr)
    found_column_ = FoundColumn{column, table, catalog, found_table, found};
  return true;
}

void TKVNCatalogExpr::BindName(TKVNExprToken* node, std::uint8_t kind) {
  // The hit is taken and cleared at once, outside AtNode, so it serves one binding at most, even
  // if that binding fails.
  const FoundColumn found = found_column_;
  found_column_ = FoundColumn{};
  AtNode(node, [&] {
    TKVNCatalog* catalog = GetCatalogOf(node);
    // Without a full catalog the node stays unbound and no error is raised.
    if (catalog == nullptr) return;
    // A reference bound to a FROM entry is looked up in the entry's table, by the entry alone:
    // the table and column TableHasColumn just found for it, or the table the entry's last
    // reference was bound in, are those the catalog's lists would give again.
    if (kind == kKindColumnRef && !TKVNCatalog::BindingReadsTableName(node, kind)) {
      // All three must match, because the validator may have tested other entries or columns in
      // between. When TableHasColumn has just found this column in this entry, its table and
      // column are used directly.
      if (found.Reference == node && found.Entry == node->Bound && found.Catalog == catalog) {
        // Remembered for the entry's next reference, which then needs only the column lookup.
        entry_table_ = EntryTable{node->Bound, catalog, found.Table};
        TKVNCatalog::BindColumnOf(node, *found.Table, *found.Column);
        return;
      }
      TKVNTableLink* table = entry_table_.Table;
      if (entry_table_.Entry != node->Bound || entry_table_.Catalog != catalog) {
        // Emptied before the lookup: if that throws, no half-valid record remains.
        entry_table_ = EntryTable{};
        table = catalog->FindColumnTable(node, User, true, "", "", GetOwnerTable());
        entry_table_ = EntryTable{node->Bound, catalog, table};
      }
      TKVNCatalog::BindColumnOf(node, *table, *table->Columns()->FindColumn(node->Name, true));
      return;
    }
    // Binding an entry can change the table it stands for, so what was remembered for it no longer
    // counts.
    if (kind == kKindFromEntry) ForgetEntryTables();
    std::string table_name;
    std::string schema_name;
    // The names are worked out only for bindings that read them; the others pass two empty
    // strings.
    if (TKVNCatalog::BindingReadsTableName(node, kind)) {
      GetTableName(node, table_name);
      GetSchemaName(node, schema_name);
    }
    catalog->BindName(node, kind, table_name, schema_name, GetOwnerTable(), User);
  });
}

void TKVNCatalogExpr::ReleaseToken(TKVNExprToken* node) {
  // A derived table never bound made no view: one found under its name is another statement's.
  if (node->Kind != kKindFromEntry || node->Code != kFromDerivedTable ||
      node->CatalogObject == nullptr || current_catalog_ == nullptr)
    return;
  // The view about to be released may be the very table the records point to.
  ForgetEntryTables();
  // Releasing runs while trees are freed, also from destructors: a view that cannot be found
  // stays in its list until the catalog goes.
  try {
    if (TKVNCatalog* catalog = GetCatalogOf(node)) catalog->ReleaseDerivedTable(node, User);
  } catch (const std::exception&) {
  }
}

// Any failure counts as no text index. The question is only a probe, so a name that cannot be
// resolved raises no error here.
bool TKVNCatalogExpr::HasTextIndex(const TKVNExprToken* node) {
  try {
    TKVNCatalog* catalog = GetCatalogOf(node);
    if (catalog == nullptr) return false;
    std::string table_name;
    std::string schema_name;
    GetTableName(node, table_name);
    GetSchemaName(node, schema_name);
    return catalog->HasTextIndex(node, User, table_name, schema_name, GetOwnerTable());
  } catch (const std::exception&) {
    return false;
  }
}

void TKVNCatalogExpr::ExpandSelectAll(TKVNExprToken* query, TKVNExprToken* entry,
                                      std::int32_t& index, TKVNExprToken* select_column) {
  TKVNExprToken* list = select_column->Parent();
  // Takes the star out of the list only; the node itself is still needed as the model for the
  // columns that replace it.
  list->DeleteItem(index);
  // From here on this function owns the star and frees it on every way out, also when a table
  // lookup throws.
  std::unique_ptr<TKVNExprToken, void (*)(TKVNExprToken*)> star(select_column,
                                                                [](TKVNExprToken* node) {
                                                                  kvn::FreeTree(node);
                                                                });
  auto expand = [&](TKVNExprToken* table_node) {
    TKVNCatalog* catalog = GetCatalogOf(table_node);
    if (catalog == nullptr) return;
    TKVNVirtualTable* table = catalog->FindQueryTable(catalog->GetSchemaOf(table_node, true),
                                                      table_node->Name, true, true, nullptr);
    // The star is no longer in the list, but the catalog must still find the list as its parent.
    select_column->SetParent(list);
    // The index goes by reference from one table to the next, so successive expansions share one
    // running position, which the caller sees too.
    catalog->ExpandSelectAll(*table, index, select_column, table_node, User);
  };
  // A given entry limits the expansion to that one table. Otherwise the FROM entries are taken in
  // order: SELECT * FROM a, b expands a and then b.
  if (entry != nullptr) {
    expand(entry);
    return;
  }
  // A query without FROM expands nothing, yet the star has already been removed and is freed.
  const TKVNExprToken* from = query->Item(kQueryFrom);
  for (std::int32_t i = 0; from != nullptr && i < from->ItemCount(); ++i)
    if (TKVNExprToken* table_node = from->Item(i)) expand(table_node);
}

// The table is found as in ExpandSelectAll, but the columns go into a list the caller supplies.
// Without a full catalog the list is left as it is.
void TKVNCatalogExpr::ExpandColumnList(TKVNExprToken* table_node, TKVNExprToken* list) {
  TKVNCatalog* catalog = GetCatalogOf(table_node);
  if (catalog == nullptr) return;
  TKVNVirtualTable* table = catalog->FindQueryTable(catalog->GetSchemaOf(table_node, true),
                                                    table_node->Name, true, true, nullptr);
  catalog->ExpandColumnList(*table, table_node, list, User);
}

// ---- statements, queries and routines

std::int32_t TKVNCatalogStatement::ParseOptions() const { return kCatalogStatementOptions; }

// The options come from a virtual method, so a derived statement can allow more without overriding
// the parse itself.
TKVNExprToken* TKVNCatalogStatement::ParseText(TKVNExprParser& parser) {
  return parser.ParseStatement(ParseOptions());
}

void TKVNCatalogStatement::BuildNode(TKVNExprBuilder& builder, const TKVNExprToken* node) {
  builder.BuildStatement(node);
}

// Checks kind, option and code, and then item 0 as well, because callers go on to read the trigger
// code and the row holders from that name node.
const TKVNExprToken* TKVNCatalogStatement::TriggerStatement() const {
  const TKVNExprToken* root = Tree;
  if (root == nullptr || root->Kind != kKindStatement || root->Option != kObjectTrigger ||
      (root->Code != kStmtCreate && root->Code != kStmtAlter))
    return nullptr;
  const TKVNExprToken* name = root->Item(0);
  return name != nullptr && name->Kind == kKindTriggerName ? root : nullptr;
}

// Inside a trigger statement the answer is item 2, the trigger's table, whatever node is asked
// about. Any other tree, or a trigger without that item, follows the base rule.
void TKVNCatalogStatement::GetTableName(const TKVNExprToken* node, std::string& name) {
  const TKVNExprToken* trigger = TriggerStatement();
  if (trigger == nullptr || trigger->Item(2) == nullptr) {
    TKVNCatalogExpr::GetTableName(node, name);
    return;
  }
  name = trigger->Item(2)->Name;
}

void TKVNCatalogStatement::ResolveRowReference(TKVNExprToken* node) {
  const TKVNExprToken* trigger = TriggerStatement();
  if (trigger == nullptr) {
    TKVNCatalogExpr::ResolveRowReference(node);
    return;
  }
  TKVNExprToken* name = trigger->Item(0);
  // The name node's code is the trigger event and its item 1 holds the two row holders. The
  // returned holder is not needed, since the link is stored in the node's Bound.
  LinkRowReference(node, name->Code, name->Item(1));
}

TKVNExprToken* TKVNCatalogQuery::ParseText(TKVNExprParser& parser) {
  return parser.ParseQuery(kCatalogQueryOptions);
}

void TKVNCatalogQuery::BuildNode(TKVNExprBuilder& builder, const TKVNExprToken* node) {
  builder.BuildQuery(node, false);
}

namespace {

// A word of a routine's text: blanks skipped, then a double-quoted name or a run of
// non-blanks. Returns the position after the word; start is where it began.
std::size_t NextWord(const std::string& text, std::size_t from, std::size_t& start) {
  std::size_t i = from;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  // At the end of the text start equals the text's size and the word is empty; callers must test
  // start before reading the character there.
  start = i;
  if (i < text.size() && text[i] == '"') {
    const std::size_t close = text.find('"', i + 1);
    // A quote that is never closed makes the word run to the end of the text.
    return close == std::string::npos ? text.size() : close + 1;
  }
  // An opening parenthesis also ends a word, so the name in PROCEDURE Foo(x INTEGER) is Foo:
  // searching from 9, start is 10 and the returned position 13.
  while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])) &&
         text[i] != '(')
    ++i;
  return i;
}

}  // namespace

void TKVNCatalogRoutine::RenameInText(const std::string& new_name) {
  const std::string& text = SQLText();
  std::size_t first_start = 0;
  const std::size_t first_end = NextWord(text, 0, first_start);
  std::size_t second_start = 0;
  const std::size_t second_end = NextWord(text, first_end, second_start);
  // The bound is tested first because a text of one word has no second word to look at.
  const bool quoted = second_start < text.size() && text[second_start] == '"';
  std::string name = quoted ? "\"" + new_name + "\"" : new_name;
  // Puts together first word, blank, new name, blank and the remainder. Renaming to New turns
  // PROCEDURE "Old"(x INTEGER) into PROCEDURE "New" (x INTEGER); blanks before the first word are
  // dropped.
  SetText(text.substr(first_start, first_end - first_start) + " " + name + " " +
          text.substr(second_end));
}

// ---- trigger rows

namespace {

// Event columns of the trigger codes: ALL, INSERT, UPDATE, DELETE, LOAD UPDATE per timing.
constexpr std::uint8_t kInsertCodes[] = {141, 146, 157};
// Each code is one below its insert counterpart: 140 and 141, 145 and 146, 156 and 157. The third
// pair does not keep the step of five, hence lists instead of arithmetic.
constexpr std::uint8_t kDeleteCodes[] = {140, 145, 156};

template <std::size_t N>
bool OneOf(std::uint8_t code, const std::uint8_t (&codes)[N]) {
  for (std::uint8_t c : codes)
    if (c == code) return true;
  return false;
}

}  // namespace

bool IsInsertTriggerCode(std::uint8_t code) { return OneOf(code, kInsertCodes); }
bool IsDeleteTriggerCode(std::uint8_t code) { return OneOf(code, kDeleteCodes); }
// Both bounds count: 139 and 159 are trigger codes, 138 and 160 are not.
bool IsTriggerCode(std::uint8_t code) { return code >= 139 && code <= 159; }

TKVNExprToken* LinkRowReference(TKVNExprToken* node, std::uint8_t trigger_code,
                                TKVNExprToken* holders) {
  // In a reference such as OldRow.Price the row name stands where a schema name would, so it is
  // read from SchemaName, in any letter case.
  const bool old_row = EqualsIgnoreCase(node->SchemaName, "OldRow");
  const bool new_row = EqualsIgnoreCase(node->SchemaName, "NewRow");
  if (!old_row && !new_row) {
    // Not a row name: the kind stays as it was and only the code is reset.
    node->Code = 0;
    return nullptr;
  }
  // Changed before the event is checked, so a row name the event does not allow still becomes a
  // row column reference, only without a holder linked here.
  node->Kind = kKindCatalogColumnRef;
  // An inserted row has no old version and a deleted one no new version. Under code 141 OldRow
  // gives nullptr and NewRow gives item 1; under 140 it is the reverse, with OldRow giving item 0.
  const bool allowed = old_row ? !IsInsertTriggerCode(trigger_code)
                               : !IsDeleteTriggerCode(trigger_code);
  if (!allowed || holders == nullptr) return nullptr;
  node->Bound = holders->Item(old_row ? 0 : 1);
  return node->Bound;
}

}  // namespace kvn
