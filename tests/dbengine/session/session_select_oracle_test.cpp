// Generated SELECTs and the manual's own queries, run through a real local session over a
// database on disk, must return the rows SQLite returns over the same seeded tables. The
// query generator and the comparison are the query tests' (tests/dbengine/query/select); here
// every statement goes the way an application's goes: prepared through the open database,
// run, and read through the returned cursor.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/session/local_database_manager.h"
#include "tests/dbengine/query/local/query_test_support.h"
#include "tests/dbengine/query/select/answers.h"
#include "tests/dbengine/query/select/manual_tables.h"
#include "tests/dbengine/query/select/seeded_tables.h"
#include "tests/dbengine/query/select/select_generator.h"
#include "tests/dbengine/session/session_test_support.h"

namespace kvn::testing {
namespace {

constexpr std::uint32_t kSeed = 20261214;
// 33 families: 396 generated queries (and the manual's 35); fewer under the address
// sanitizer's slower engine.
#if defined(PAGEWELL_ADDRESS_SANITIZER)
constexpr int kQueriesPerFamily = 3;
#else
constexpr int kQueriesPerFamily = 12;
#endif
constexpr ManualShape kManual{2, 3, 4};

std::string ContainsByLike(const std::string& column, const std::string& word) {
  return "((' ' || " + column + " || ' ') LIKE '% " + word + " %')";
}

class SessionSelectOracle : public ::testing::Test {
 protected:
  SessionSelectOracle() {
    session_ = setup_.Open();
    session_->Login("Administrator", kAdminPassword);
    AddManualDatabase(*session_);
    database_ = &dynamic_cast<TKVNLocalDatabaseManager&>(
        *session_->OpenDatabase("Manual", kOpenShared));
    if (sqlite3_open(":memory:", &lite_) != SQLITE_OK) throw std::runtime_error("sqlite3_open");

    std::vector<SeedTable> seeds = DrawTables(kSeed);
    ManualTables manual = DrawManual(kSeed, kManual);
    seeds.push_back(manual.contents);
    seeds.push_back(manual.documents);
    std::vector<TKVNBaseTable*> definitions;
    database_->CatalogManager()->BeginUpdate();
    for (const SeedTable& seed : seeds) {
      TKVNBaseTable* table = DefineTable(*database_->Catalog(), seed);
      table->GrantAllPrivileges(session_->CurrentUser(), session_->CurrentUser());
      definitions.push_back(table);
    }
    database_->CatalogManager()->EndUpdate();
    for (std::size_t i = 0; i < seeds.size(); ++i) {
      // The catalog was written: find each table again in what is current.
      TKVNBaseTable* definition = database_->Catalog()->FindBaseTable(
          nullptr, seeds[i].name, false, true, nullptr);
      auto* table = static_cast<TKVNTableManager*>(
          database_->TableManagers().OpenObject(definition, kLockShared));
      FillTable(*table, *definition, seeds[i]);
      table->Close(false, true);
      LoadIntoSQLite(lite_, seeds[i]);
    }
  }
  ~SessionSelectOracle() override { sqlite3_close(lite_); }

  // Our rows through the session: prepared, run and read as an application reads them.
  Answer Ours(const std::string& text) {
    Answer answer;
    try {
      std::unique_ptr<TKVNStatementManager> statement(database_->PrepareStatement(text));
      std::unique_ptr<TKVNCursor> cursor(statement->Execute());
      if (cursor == nullptr) return answer;
      for (const std::string& row : Rows(*cursor)) {
        AnswerRow values;
        for (std::size_t start = 0;;) {
          const std::size_t bar = row.find('|', start);
          const std::string value = row.substr(start, bar == std::string::npos ? bar : bar - start);
          values.push_back(
              Normalized(value == "NULL" ? std::nullopt : std::optional<std::string>(value)));
          if (bar == std::string::npos) break;
          start = bar + 1;
        }
        answer.rows.push_back(std::move(values));
      }
    } catch (const EKVNException& e) {
      answer.error = std::to_string(e.ErrorCode()) + " " + e.ErrorMsg();
    }
    return answer;
  }

  // Every query compared; a failure for each family that disagrees, with its first few
  // disagreements.
  void ExpectAgreement(const std::vector<GeneratedQuery>& queries) {
    std::map<Family, std::vector<std::string>> found;
    for (const GeneratedQuery& query : queries) {
      std::string problem = Disagreement(query, Ours(query.ours), ExpectedAnswer(lite_, query));
      if (!problem.empty()) found[query.family].push_back(std::move(problem));
    }
    for (const auto& [family, problems] : found) {
      std::string shown;
      for (std::size_t i = 0; i < problems.size() && i < 3; ++i) shown += problems[i] + "\n";
      ADD_FAILURE() << FamilyName(family) << ": " << problems.size() << " queries disagree\n"
                    << shown;
    }
    // The session's statements leave nothing behind in the database.
    EXPECT_EQ(0, database_->Catalog()->DefaultSchema()->TemporaryTables()->Count());
    EXPECT_EQ(0, database_->Catalog()->DefaultSchema()->TemporaryViews()->Count());
  }

  SessionEngine setup_;
  std::unique_ptr<TKVNLocalSessionManager> session_;
  TKVNLocalDatabaseManager* database_ = nullptr;
  sqlite3* lite_ = nullptr;
};

// The generated families in five runs of at most seven, so that each run stays short.
class GeneratedSessionSelect : public SessionSelectOracle,
                               public ::testing::WithParamInterface<int> {};

TEST_P(GeneratedSessionSelect, QueriesAgreeWithSQLite) {
  constexpr int kFamiliesPerRun = 7;
  std::vector<GeneratedQuery> queries;
  for (int f = GetParam() * kFamiliesPerRun;
       f < (GetParam() + 1) * kFamiliesPerRun && f < static_cast<int>(Family::Manual); ++f) {
    std::vector<GeneratedQuery> more =
        GenerateQueries(static_cast<Family>(f), kQueriesPerFamily, kSeed);
    queries.insert(queries.end(), more.begin(), more.end());
  }
  const int families = std::min(kFamiliesPerRun, static_cast<int>(Family::Manual) -
                                                     GetParam() * kFamiliesPerRun);
  ASSERT_EQ(static_cast<std::size_t>(families * kQueriesPerFamily), queries.size());
  ExpectAgreement(queries);
}

INSTANTIATE_TEST_SUITE_P(Families, GeneratedSessionSelect, ::testing::Range(0, 5));

TEST_F(SessionSelectOracle, TheManualsQueriesAgreeWithSQLite) {
  const std::vector<GeneratedQuery> queries = ManualQueries(kManual, kSeed, ContainsByLike);
  ASSERT_GE(queries.size(), 30u);
  ExpectAgreement(queries);
}

// The comparison does catch a wrong answer: a query over another table disagrees.
TEST_F(SessionSelectOracle, AWrongAnswerIsReportedAsADisagreement) {
  GeneratedQuery query;
  query.ours = "SELECT KID FROM Kinds";
  query.sqlite = "SELECT KID + 1 FROM Kinds";
  EXPECT_NE("", Disagreement(query, Ours(query.ours), ExpectedAnswer(lite_, query)));
  query.sqlite = "SELECT KID FROM Kinds";
  EXPECT_EQ("", Disagreement(query, Ours(query.ours), ExpectedAnswer(lite_, query)));
}

}  // namespace
}  // namespace kvn::testing
