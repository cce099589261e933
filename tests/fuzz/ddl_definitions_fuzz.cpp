// A definition statement parsed and validated against a small catalog, then mapped onto catalog
// objects as the statement handlers do: CREATE TABLE (with or without AS query), ALTER TABLE
// on a working copy, CREATE and ALTER INDEX, TEXT INDEX and TRIGGER on the table they name.
// The catalog holds "P" (a primary key, a unique key, a check and a character column) and
// "Q" (a foreign key to P), and the environment's collations. Refusals are the engine's own
// errors; a finding is a crash, a sanitizer report or any other exception leaving the engine.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dbengine/catalog/authorizations.h"
#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/catalog_expr.h"
#include "dbengine/catalog/config.h"
#include "dbengine/catalog/data_types.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/catalog/triggers.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/query/ddl_definitions.h"
#include "dbengine/query/local_evaluator.h"
#include "dbengine/sql/expr_builder.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/parse_options.h"
#include "dbengine/sql/statement_codes.h"
#include "dbengine/sql/validator.h"
#include "tests/support/session_services_double.h"

namespace {

using namespace kvn;

// Takes one definition statement through parsing, validation and catalog building in a world made
// afresh for it, so no input sees what an earlier one left. Two tables are first made through
// Create, the same path a CREATE TABLE input takes; then Run picks a path from the statement code
// and object kind. The statement class only supplies the parse options, while FuzzWorld holds the
// catalog and the definition builder that all paths share.
class FuzzStatement : public TKVNCatalogStatement {
 public:
  using TKVNCatalogStatement::TKVNCatalogStatement;

 protected:
  std::int32_t ParseOptions() const override { return kSessionStatementOptions; }
};

struct FuzzWorld {
  FuzzWorld() {
    config.Parser = &parser;
    config.Validator = &validator;
    config.Builder = &builder;
    TKVNEnvironment environment;
    config.Collations()->Fill(environment);
    user = static_cast<TKVNUser*>(config.Users()->FindByName("Administrator", false));
    // With no such user the name is empty and Create skips its grants.
    session.UserName = user != nullptr ? user->Name() : std::string();
  }

  // The statement prepared against the catalog; nullptr when it is refused.
  std::unique_ptr<FuzzStatement> Prepared(std::string_view text) {
    // The result is never null: Run tests Tree itself, and an exception from Prepare passes
    // through to the caller.
    auto statement = std::make_unique<FuzzStatement>(nullptr);
    statement->SetCatalog(&catalog);
    statement->SetText(text);
    statement->Prepare();
    return statement;
  }

  // Fills the table while it is still outside the catalog, so a definition that raises frees it
  // and leaves the table list as it was.
  TKVNBaseTable* Create(std::string_view text) {
    std::unique_ptr<FuzzStatement> statement = Prepared(text);
    TKVNExprToken& tree = *statement->Tree;
    TKVNBaseTables& tables = *catalog.DefaultSchema()->BaseTables();
    std::unique_ptr<TKVNBaseTable> table(static_cast<TKVNBaseTable*>(tables.NewObjectFor(user)));
    table->SetName(tree.Item(0)->Name);
    table->SetTableNumber(catalog.NextTableNumber());
    // Item 1 alone does not mean AS query; it must also have a first child. A plain column list,
    // as in the two starting tables, goes to DefineTable.
    const TKVNExprToken* as_query = tree.Item(1);
    if (as_query != nullptr && as_query->Item(0) != nullptr)
      definitions.DefineTableFromQuery(*table, tree);
    else
      definitions.DefineTable(*table, tree);
    // Add comes before release, so the pointer keeps its owner until the list has taken the table.
    tables.Add(table.get());
    TKVNBaseTable* added = table.release();
    if (user != nullptr) added->GrantAllPrivileges(user, user);
    return added;
  }

  // The stored table serves as the source and is only marked as having a working copy; the changes
  // go to the temporary copy.
  void Alter(TKVNBaseTable& stored, TKVNExprToken& tree) {
    TKVNTemporaryTables& temporary = *catalog.DefaultSchema()->TemporaryTables();
    std::unique_ptr<TKVNBaseTable> copy(static_cast<TKVNBaseTable*>(temporary.NewObject()));
    copy->SetTemporary(true);
    copy->SetIsWorkingCopy(true);
    copy->Assign(stored);
    // Set after Assign, so the unique name stands whatever Assign copied.
    copy->SetStoredName(temporary.MakeUniqueStoredName(stored.Name()));
    temporary.Add(copy.get());
    TKVNBaseTable* added = copy.release();
    stored.SetHasWorkingCopy(true);
    definitions.AlterTable(*added, stored, tree);
    added->Prepare();
  }

  void Run(std::string_view text) {
    std::unique_ptr<FuzzStatement> statement = Prepared(text);
    TKVNExprToken* tree = statement->Tree;
    if (tree == nullptr || tree->Kind != kKindStatement) return;
    if (tree->Code != kStmtCreate && tree->Code != kStmtAlter) return;
    if (tree->Option == kObjectTable) {
      if (tree->Code == kStmtCreate) {
        // Create prepares the text again for itself, so this statement is dropped first; tree must
        // not be used from here on.
        statement.reset();
        Create(text);
        return;
      }
      Alter(*catalog.FindBaseTable(nullptr, tree->Item(0)->Name, true, true, user), *tree);
      return;
    }
    const std::int32_t object = tree->Option;
    if (object != kObjectIndex && object != kObjectTextIndex && object != kObjectTrigger) return;
    // Item 0 names the new object; the table's name is item 2 for a trigger and item 1 for either
    // kind of index.
    const TKVNExprToken* table_name = tree->Item(object == kObjectTrigger ? 2 : 1);
    if (table_name == nullptr) return;
    TKVNBaseTable& table = *catalog.FindBaseTable(nullptr, table_name->Name, true, true, user);
    if (object == kObjectTrigger) {
      // The trigger is filled but never added to the table, so it is freed on return.
      std::unique_ptr<TKVNTrigger> trigger(
          static_cast<TKVNTrigger*>(table.Triggers()->NewObject()));
      trigger->SetName(tree->Item(0)->Name);
      definitions.FillTrigger(table, *trigger, *tree);
      return;
    }
    // ALTER takes this same path as CREATE: the statement code is not looked at again, and a new
    // index object is filled either way.
    std::unique_ptr<TKVNIndex> index(static_cast<TKVNIndex*>(table.Indexes()->NewObject()));
    index->SetName(tree->Item(0)->Name);
    if (object == kObjectIndex)
      definitions.FillIndex(table, *index, *tree);
    else
      definitions.FillTextIndex(table, *index, *tree);
    table.Indexes()->Add(index.get());
    index.release();
  }

  // Order matters: catalog is given config, and definitions is given evaluator and catalog, so
  // each must be declared after what it refers to, which also makes it go first on destruction.
  TKVNExprParser parser;
  TKVNExprValidater validator{false};
  TKVNExprBuilder builder;
  TKVNConfig config;
  TKVNCatalog catalog{&config};
  TKVNUser* user = nullptr;
  testing::SessionServicesDouble session;
  TKVNLocalExprEvaluator evaluator{false, session};
  TKVNTableDefinitions definitions{evaluator, catalog};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  FuzzWorld world;
  // Both starting tables are made outside the try, so an engine error here is reported as a crash
  // instead of passing as a refusal. P comes first because Q refers to its ID.
  world.Create(
      "CREATE TABLE P (ID INTEGER PRIMARY KEY, CODE VARCHAR(10) UNIQUE, N INTEGER, "
      "CHECK (N > 0))");
  world.Create("CREATE TABLE Q (PID INTEGER REFERENCES P (ID), NOTE CLOB)");
  try {
    world.Run(text);
  } catch (const EKVNException&) {
  }
  return 0;
}
