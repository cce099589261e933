// Our engine's side of the comparisons: a SELECT text prepared as a session's statement in the
// catalog of the open database, run by the query executor as a prepared statement runs it, and
// its rows read through the cursor's columns. The open database is the executors' double of
// the query tests, giving the session's table managers and naming the temporary result tables.
#ifndef TESTS_DBENGINE_QUERY_SELECT_OUR_ENGINE_H
#define TESTS_DBENGINE_QUERY_SELECT_OUR_ENGINE_H

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/catalog/databases.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/memory_file.h"
#include "dbengine/query/local/query_manager.h"
#include "tests/dbengine/query/local/query_test_support.h"
#include "tests/dbengine/storage/table_manager_test_support.h"

namespace kvn::testing {

// The rows of one run: each value as text (nullopt for NULL), or the engine's error.
struct OurRows {
  std::vector<std::vector<std::optional<std::string>>> rows;
  std::string error;
};

class OurEngine {
 public:
  explicit OurEngine(SessionBasis<>& session)
      : session_(session), database_(session.catalog, session.managers, session.host, session.config) {
    // The catalog belongs to the open database "Manual", so that names bind in it.
    auto* database = static_cast<TKVNDatabaseContainer*>(
        session.config.TKVNConfig::Databases()->NewObjectFor(session.config.User("Administrator")));
    database->SetName("Manual");
    test::TestConfig::Added(*session.config.TKVNConfig::Databases(), database);
    session.catalog.SetParent(database);
    database->SetCatalog(&session.catalog);
    InstallQueryValueMakers(session.host.evaluator);
    context_.SetCurrentDatabase(&database_);
    results_ = *session.managers.Storage();
    results_.Files = &memory_files_;
    results_.Folder = "Results\\";
    database_.Results = &results_;
  }

  // The open database the statements run in.
  QueryDatabaseDouble& Database() { return database_; }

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
      TKVNQueryManager manager(evaluator, statement.Tree);
      manager.RequestSensitive = sensitive;
      manager.Prepare();
      TKVNCursor* opened = nullptr;
      bool executed = false;
      // As a prepared statement runs its SELECT: a cursor not read-only, indexed, with status
      // messages.
      manager.Execute(true, "Result", false, true, opened, executed, true);
      std::unique_ptr<TKVNCursor> cursor(opened);
      if (cursor != nullptr) answer.rows = Values(*cursor);
    } catch (const EKVNException& e) {
      answer.error = std::to_string(e.ErrorCode()) + " " + e.ErrorMsg();
    } catch (const std::exception& e) {
      answer.error = e.what();
    }
    return answer;
  }

 private:
  // The query tests' rows of the cursor taken apart again: "|" between values, NULL for nulls
  // (no seeded text holds either).
  static std::vector<std::vector<std::optional<std::string>>> Values(TKVNCursor& cursor) {
    std::vector<std::vector<std::optional<std::string>>> rows;
    for (const std::string& row : Rows(cursor)) {
      std::vector<std::optional<std::string>> values;
      for (std::size_t start = 0;;) {
        const std::size_t bar = row.find('|', start);
        const std::string value = row.substr(start, bar == std::string::npos ? bar : bar - start);
        values.push_back(value == "NULL" ? std::nullopt : std::optional<std::string>(value));
        if (bar == std::string::npos) break;
        start = bar + 1;
      }
      rows.push_back(std::move(values));
    }
    return rows;
  }

  SessionBasis<>& session_;
  TKVNEnvironment environment_;
  TKVNMemoryFileManager memory_files_{&environment_};
  TKVNTableStorage results_;
  QueryDatabaseDouble database_;
  TKVNEvaluatorContext context_;
};

}  // namespace kvn::testing

#endif  // TESTS_DBENGINE_QUERY_SELECT_OUR_ENGINE_H
