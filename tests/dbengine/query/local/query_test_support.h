// SELECT over tables on disk: one session on a temporary folder whose database double gives the
// query executors their services (table managers, temporary result tables, the progress
// bracket), the Items and Parts tables, and statements prepared against the session's catalog.
#ifndef TESTS_DBENGINE_QUERY_LOCAL_QUERY_TEST_SUPPORT_H
#define TESTS_DBENGINE_QUERY_LOCAL_QUERY_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/catalog/catalog_expr.h"
#include "dbengine/catalog/privileges.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/views.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/manager_interfaces.h"
#include "dbengine/query/local/local_cursor.h"
#include "dbengine/query/local/query_manager.h"
#include "dbengine/query/local/view_manager.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/parse_options.h"
#include "tests/dbengine/storage/table_manager_test_support.h"

namespace kvn::testing {

// A statement as the session prepares the texts its users send.
class SessionStatement : public TKVNCatalogStatement {
 public:
  using TKVNCatalogStatement::TKVNCatalogStatement;

 protected:
  std::int32_t ParseOptions() const override {
    return kSessionStatementOptions | kAllowRowValues;
  }
};

// The open database as the executors see it.
class QueryDatabaseDouble : public DatabaseServicesDouble, public TKVNQueryServices {
 public:
  QueryDatabaseDouble(TKVNCatalog& catalog, TKVNSchemaObjectManagers& managers,
                      TKVNObjectManagerHost& host, TKVNConfig& config)
      : DatabaseServicesDouble("Manual"),
        catalog_(catalog),
        managers_(managers),
        host_(host),
        config_(config),
        views_(&host),
        routines_(&host) {}
  ~QueryDatabaseDouble() override {
    DropSpareResults();
    DropKeptStatements();
  }

  TKVNCatalog* GetCatalog() override { return &catalog_; }
  TKVNQueryServices* QueryServices() override { return this; }
  TKVNSchemaObjectManagers& TableManagers() override { return managers_; }
  TKVNSchemaObjectManagers& ViewManagers() override { return views_; }
  TKVNSchemaObjectManagers& RoutineManagers() override { return routines_; }
  TKVNObjectManagerHost& ObjectHost() override { return host_; }
  TKVNDatabaseServices* OpenDatabase(const std::string& name) override {
    if (!name.empty() && name != Name)
      throw EKVNException(401, "The database " + name + " does not exist");
    ++Uses;
    return this;
  }
  void UseDatabase() override { ++Uses; }
  void ReleaseDatabase() override { --Uses; }
  std::unique_ptr<TKVNBaseTable> BeginCreateTemporaryTable() override {
    auto table = std::make_unique<TKVNBaseTable>(&config_, &catalog_);
    table->SetName("__Result" + std::to_string(++made_));
    table->SetTemporary(true);
    return table;
  }
  void BeginProgress() override { ++ProgressBrackets; }
  bool ProgressPercent(std::int32_t percent) override {
    Percents.push_back(percent);
    if (OnProgress) OnProgress();
    return Answer();
  }
  bool Progress() override { return Answer(); }
  void EndProgress() override { --ProgressBrackets; }
  std::int32_t GetLastElapsed() override { return Elapsed; }
  const TKVNTableStorage* ResultStorage() override { return Results; }
  // How many result tables statements have begun to define.
  std::int32_t ResultTablesDefined() const { return made_; }

  std::int32_t Uses = 0;
  std::int32_t ProgressBrackets = 0;
  std::vector<std::int32_t> Percents;
  // Called at each ProgressPercent, as the session's progress event would be.
  std::function<void()> OnProgress;
  // The progress answers false from this call on (counted from 0); -1 never.
  std::int32_t StopAt = -1;
  std::int32_t Elapsed = 1250;
  const TKVNTableStorage* Results = nullptr;  // none: beside the tables

 private:
  bool Answer() { return StopAt < 0 || calls_++ < StopAt; }

  TKVNCatalog& catalog_;
  TKVNSchemaObjectManagers& managers_;
  TKVNObjectManagerHost& host_;
  TKVNConfig& config_;
  TKVNViewManagers views_;
  TKVNRoutineManagers routines_;
  std::int32_t made_ = 0;
  std::int32_t calls_ = 0;
};

// The System user made the session's current user, with INSERT, UPDATE and DELETE on the
// table, as statements that change rows need.
template <typename Session>
void GrantRowChanges(Session& session, TKVNBaseTable& table) {
  session.host.session.UserName = kSystemUserName;
  for (std::int32_t privilege : {kPrivilegeInsert, kPrivilegeUpdate, kPrivilegeDelete})
    table.Grant(session.config.User(kSystemUserName), session.config.User(kSystemUserName),
                privilege);
}

// Items: _ID (primary key), _N (index ByN), _C (text); Parts: _ID (primary key), _Item (index
// ByItem), _Name.
inline void BuildQueryTables(TKVNCatalog& catalog) {
  TKVNBaseTable* items = test::AddManualTable(catalog, "Items",
                                              {{"_ID", kTypeInteger, 0, 0},
                                               {"_N", kTypeInteger, 0, 0},
                                               {"_C", kTypeCharacter, kSubTypeVarying, 12}});
  test::AddManualIndex(*items, "__PrimaryKey", kIndexTypePrimaryKey, {"_ID"});
  test::AddManualIndex(*items, "ByN", kIndexTypeNormal, {"_N"});
  test::TestConfig::Added(*catalog.DefaultSchema()->BaseTables(), items);
  items->UpdateStructureCRC();
  TKVNBaseTable* parts = test::AddManualTable(catalog, "Parts",
                                              {{"_ID", kTypeInteger, 0, 0},
                                               {"_Item", kTypeInteger, 0, 0},
                                               {"_Name", kTypeCharacter, kSubTypeVarying, 20}});
  test::AddManualIndex(*parts, "__PrimaryKey", kIndexTypePrimaryKey, {"_ID"});
  test::AddManualIndex(*parts, "ByItem", kIndexTypeNormal, {"_Item"});
  test::TestConfig::Added(*catalog.DefaultSchema()->BaseTables(), parts);
  parts->UpdateStructureCRC();
}

// One session on the folder with its evaluator working in the database double.
struct QuerySession : SessionBasis<> {
  QuerySession(TKVNFileManager& files, const std::string& folder) : SessionBasis(files, folder) {
    SignStorage();
    BuildQueryTables(catalog);
    // Views and routines open with the session's evaluator in this database.
    host.DatabaseOverride = &database;
    context.SetDatabase(&database);
    evaluator.SwapContext(&context);
    InstallQueryValueMakers(evaluator);
  }
  ~QuerySession() {
    statements.clear();
    database.DropSpareResults();
    database.ViewManagers().CloseAll();
    database.RoutineManagers().CloseAll();
    managers.CloseAll();
  }

  // The query tree of the text, prepared against the catalog; kept for the session's life.
  TKVNExprToken* Query(const std::string& text) {
    auto statement = std::make_unique<SessionStatement>(nullptr);
    statement->SetCatalog(&catalog);
    statement->SetText(text);
    statement->Prepare();
    TKVNExprToken* tree = statement->Tree;
    statements.push_back(std::move(statement));
    return tree;
  }

  // A view of the default schema with the query, added and prepared.
  TKVNView* AddView(const std::string& name, const std::string& text) {
    return test::AddView(catalog, name, text);
  }

  TKVNTableManager& Table(const std::string& name) {
    auto* table = catalog.FindBaseTable(nullptr, name, false, true, nullptr);
    return *static_cast<TKVNTableManager*>(managers.OpenObject(table, kLockShared));
  }

  // Rows written straight through the table manager; values by column name.
  void Insert(const std::string& table_name,
              const std::vector<std::pair<std::string, std::optional<std::string>>>& values) {
    TKVNTableManager& table = Table(table_name);
    {
      DocumentRow row(table);
      for (const auto& [name, value] : values) row.Set(name, value);
      row.Insert();
    }
    table.Close(false, true);
  }

  QueryDatabaseDouble database{catalog, managers, host, config};
  TKVNEvaluatorContext context;
  TKVNLocalExprEvaluator& evaluator = host.evaluator;
  std::vector<std::unique_ptr<TKVNCatalogStatement>> statements;
};

// The end of the query's RANGE changed, as a new value of the statement's parameter would; the
// bounds are read again on the next run.
inline void SetRangeEnd(TKVNQueryManager& manager, const char* end) {
  TKVNExprToken* query = manager.Query();
  for (std::int32_t i = kQueryFirstMarker; i < query->ItemCount(); ++i) {
    TKVNExprToken* marker = query->Item(i);
    if (marker == nullptr || marker->Code != kClauseRange || marker->Item(1) == nullptr) continue;
    marker->Item(1)->Text = end;
    marker->Item(1)->Value.reset();
    return;
  }
  ADD_FAILURE() << "the query has no RANGE end";
}

// The visible columns of every row of the cursor, from its first row on, "|" between columns
// and "NULL" for nulls.
inline std::vector<std::string> Rows(TKVNCursor& cursor) {
  std::vector<std::string> rows;
  std::unique_ptr<TKVNCursorRow> row = cursor.CreateRow();
  for (bool more = cursor.FirstRow(); more && !cursor.GetEOF(); more = !cursor.GetEOF()) {
    cursor.GetCurrentRow(*row, false);
    std::string text;
    for (std::size_t c = 0; c < cursor.Columns().size(); ++c) {
      const std::int32_t position = cursor.TableColumnOf(cursor.Columns()[c]);
      TKVNValue& value = *row->RowValues().Value(position);
      if (c > 0) text += "|";
      text += value.IsNull() ? "NULL" : value.AsString();
    }
    rows.push_back(text);
    cursor.NextRow();
  }
  return rows;
}

// Runs one statement on the database and gives the number of rows it affected.
inline std::int32_t RunStatement(TKVNDatabaseManager& database, const std::string& text) {
  std::unique_ptr<TKVNStatementManager> statement(database.PrepareStatement(text));
  std::unique_ptr<TKVNCursor> cursor(statement->Execute());
  return statement->GetRowsAffected();
}

// The rows one statement gives, as Rows writes them; none for a statement without a result.
inline std::vector<std::string> SelectRows(TKVNDatabaseManager& database, const std::string& text) {
  std::unique_ptr<TKVNStatementManager> statement(database.PrepareStatement(text));
  std::unique_ptr<TKVNCursor> cursor(statement->Execute());
  return cursor != nullptr ? Rows(*cursor) : std::vector<std::string>{};
}

}  // namespace kvn::testing

#endif  // TESTS_DBENGINE_QUERY_LOCAL_QUERY_TEST_SUPPORT_H
