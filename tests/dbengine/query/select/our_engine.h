// Our engine's side of the comparisons: a SELECT text prepared by a statement manager of the
// open database and run by it, as the program prepares and runs a client's statement, and its
// rows read through the cursor's columns. The open database is the executors' double of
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
#include "dbengine/query/local/statement_manager.h"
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

  // From now on the database keeps the statements of the last texts run for the next run of
  // the same text, as the program's databases do; the catalog must not change afterwards.
  void KeepStatements() {
    database_.KeptStatements = std::make_unique<TKVNKeptStatements>([] { return std::uint64_t{0}; });
  }

  // The text prepared and run; sensitive asks for a live cursor where the query allows one.
  OurRows Run(const std::string& text, bool sensitive = false) {
    OurRows answer;
    answer.error = Execute(text, sensitive, [&](const Positions& positions, TKVNCursorRow& row) {
      std::vector<std::optional<std::string>>& values = answer.rows.emplace_back();
      for (const std::int32_t position : positions) {
        TKVNValue& value = *row.RowValues().Value(position);
        values.push_back(value.IsNull() ? std::nullopt
                                        : std::optional<std::string>(value.AsString()));
      }
    });
    if (!answer.error.empty()) answer.rows.clear();
    return answer;
  }

  // The plan our engine writes for the text when it runs it; the engine's error instead when the
  // run fails.
  std::string Plan(const std::string& text, bool sensitive = false) {
    std::string plan;
    const std::string error = Execute(text, sensitive, [](const Positions&, TKVNCursorRow&) {}, &plan);
    return error.empty() ? plan : error;
  }

  // The text run as Run runs it, every value of every row read as text and let go, as a client
  // reads rows it shows; gives the number of rows, or -1 after an error. Each value is read
  // into one string kept for the run, as a data set's field reads each value into the buffer
  // it keeps (null test and copy in one call).
  std::int64_t Step(const std::string& text, bool sensitive = false) {
    std::int64_t rows = 0;
    std::string text_value;
    const std::string error = Execute(text, sensitive, [&](const Positions& positions,
                                                           TKVNCursorRow& row) {
      for (const std::int32_t position : positions)
        row.RowValues().Value(position)->ReadText(text_value);
      ++rows;
    });
    return error.empty() ? rows : -1;
  }

 private:
  using Positions = std::vector<std::int32_t>;

  // Prepares and runs the text as a prepared statement runs its SELECT (a cursor not read-only,
  // indexed, with status messages) and hands each row of the cursor to read_row, with where
  // each of the cursor's columns lies in it; gives the engine's error, or "" after success.
  // When plan is given, the run writes its plan there.
  template <typename ReadRow>
  std::string Execute(const std::string& text, bool sensitive, ReadRow read_row,
                      std::string* plan = nullptr) {
    TKVNLocalExprEvaluator& evaluator = session_.host.evaluator;
    // The double records each percent a run reports; a run's are its own, so that a long
    // series of runs does not grow the record without end (the session itself keeps none).
    database_.Percents.clear();
    session_.host.session.StatusMessages.clear();
    try {
      TKVNContextScope scope(evaluator, context_);
      TKVNLocalStatementManager statement(evaluator, database_);
      statement.RequestSensitive = sensitive;
      statement.GeneratePlan = plan != nullptr;
      statement.Prepare(text);
      std::unique_ptr<TKVNCursor> cursor(statement.Execute());
      if (plan != nullptr) *plan = statement.GetExecutionPlan();
      if (cursor == nullptr) return "";
      Positions positions;
      for (const TKVNCursorColumn& column : cursor->Columns())
        positions.push_back(cursor->TableColumnOf(column));
      std::unique_ptr<TKVNCursorRow> row = cursor->CreateRow();
      for (bool more = cursor->FirstRow(); more && !cursor->GetEOF(); more = !cursor->GetEOF()) {
        cursor->GetCurrentRow(*row, false);
        read_row(positions, *row);
        cursor->NextRow();
      }
    } catch (const EKVNException& e) {
      return std::to_string(e.ErrorCode()) + " " + e.ErrorMsg();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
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
