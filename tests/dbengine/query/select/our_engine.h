// Our engine's side of the comparisons: a SELECT text prepared as a session's statement in the
// catalog of the open database, run by the query executor with a read-only cursor, and its
// rows read through the cursor's columns. The open database is a double that gives the
// executor the session's table managers and names its temporary result tables.
#ifndef TESTS_DBENGINE_QUERY_SELECT_OUR_ENGINE_H
#define TESTS_DBENGINE_QUERY_SELECT_OUR_ENGINE_H

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/catalog/catalog_expr.h"
#include "dbengine/catalog/databases.h"
#include "dbengine/query/local/query_manager.h"
#include "dbengine/sql/parse_options.h"
#include "tests/dbengine/storage/table_manager_test_support.h"

namespace kvn::testing {

// A statement as a session prepares the texts its users send.
class SessionStatement : public TKVNCatalogStatement {
 public:
  using TKVNCatalogStatement::TKVNCatalogStatement;

 protected:
  std::int32_t ParseOptions() const override { return kSessionStatementOptions | kAllowRowValues; }
};

// The open database "Manual" of the session, as the executor needs it.
class QueryDatabaseDouble : public DatabaseServicesDouble, public TKVNQueryServices {
 public:
  explicit QueryDatabaseDouble(SessionBasis<>& session)
      : DatabaseServicesDouble("Manual"), session_(session) {
    // The catalog belongs to the open database, so that names bind in it.
    auto* database = static_cast<TKVNDatabaseContainer*>(
        session.config.TKVNConfig::Databases()->NewObjectFor(session.config.User("Administrator")));
    database->SetName("Manual");
    test::TestConfig::Added(*session.config.TKVNConfig::Databases(), database);
    session.catalog.SetParent(database);
    database->SetCatalog(&session.catalog);
  }

  TKVNCatalog* GetCatalog() override { return &session_.catalog; }
  TKVNSchemaObjectManagers& TableManagers() override { return session_.managers; }
  TKVNObjectManagerHost& ObjectHost() override { return session_.host; }
  TKVNDatabaseServices* OpenDatabase(const std::string&) override {
    ++Uses;
    return this;
  }
  void UseDatabase() override { ++Uses; }
  void ReleaseDatabase() override { --Uses; }
  std::unique_ptr<TKVNBaseTable> BeginCreateTemporaryTable() override {
    auto table = std::make_unique<TKVNBaseTable>(&session_.config, &session_.catalog);
    table->SetName("__Result" + std::to_string(++temporary_tables_));
    table->SetTableNumber(session_.catalog.NextTableNumber());
    table->SetTemporary(true);
    return table;
  }
  void BeginProgress() override {}
  bool ProgressPercent(std::int32_t) override { return true; }
  bool Progress() override { return true; }
  void EndProgress() override {}
  std::int32_t GetLastElapsed() override { return 0; }

  int Uses = 0;

 private:
  SessionBasis<>& session_;
  int temporary_tables_ = 0;
};

// The rows of one run: each value as text (nullopt for NULL), or the engine's error.
struct OurRows {
  std::vector<std::vector<std::optional<std::string>>> rows;
  std::string error;
};

class OurEngine {
 public:
  explicit OurEngine(SessionBasis<>& session) : session_(session), database_(session) {
    InstallQueryValueMakers(session.host.evaluator);
    context_.SetCurrentDatabase(&database_);
  }

  // The text prepared and run; sensitive asks for a live cursor where the query allows one.
  OurRows Run(const std::string& text, bool sensitive = false) {
    OurRows answer;
    TKVNLocalExprEvaluator& evaluator = session_.host.evaluator;
    try {
      TKVNContextScope scope(evaluator, context_);
      SessionStatement statement(nullptr);
      statement.SetCatalog(&session_.catalog);
      statement.SetText(text);
      statement.Prepare();
      // The evaluator's values of the tree (the sources' cursors and their filters over the
      // tree's conditions) go before the tree, as a prepared statement releases them.
      struct Values {
        TKVNLocalExprEvaluator& evaluator;
        TKVNExprToken* tree;
        ~Values() { evaluator.Unprepare(tree); }
      } values{evaluator, statement.Tree};
      TKVNQueryManager manager(evaluator, statement.Tree);
      manager.RequestSensitive = sensitive;
      manager.Prepare();
      TKVNCursor* opened = nullptr;
      bool executed = false;
      // As a prepared statement runs its SELECT: a cursor not read-only, indexed, with status
      // messages.
      manager.Execute(true, "Result", false, true, opened, executed, true);
      std::unique_ptr<TKVNCursor> cursor(opened);
      if (cursor != nullptr) answer.rows = Rows(*cursor);
    } catch (const EKVNException& e) {
      answer.error = std::to_string(e.ErrorCode()) + " " + e.ErrorMsg();
    } catch (const std::exception& e) {
      answer.error = e.what();
    }
    return answer;
  }

  QueryDatabaseDouble& Database() { return database_; }

 private:
  static std::vector<std::vector<std::optional<std::string>>> Rows(TKVNCursor& cursor) {
    std::vector<std::vector<std::optional<std::string>>> rows;
    std::unique_ptr<TKVNCursorRow> row = cursor.CreateRow();
    cursor.FirstRow();
    if (cursor.GetBOF() && cursor.GetEOF()) return rows;
    while (!cursor.GetEOF()) {
      cursor.GetRow(*row);
      std::vector<std::optional<std::string>> values;
      for (const TKVNCursorColumn& column : cursor.Columns()) {
        TKVNValue& value = *row->RowValues().Value(cursor.TableColumnOf(column));
        values.push_back(value.IsNull() ? std::nullopt : std::optional<std::string>(value.AsString()));
      }
      rows.push_back(std::move(values));
      cursor.NextRow();
    }
    return rows;
  }

  SessionBasis<>& session_;
  QueryDatabaseDouble database_;
  TKVNEvaluatorContext context_;
};

}  // namespace kvn::testing

#endif  // TESTS_DBENGINE_QUERY_SELECT_OUR_ENGINE_H
