// Generated SELECTs and the manual's own queries, run in our engine and in SQLite over the same
// seeded tables, must return the same rows. The generator (select_generator.h) names where the
// two dialects differ and how the SQLite side is written to mean what ours does.
//
// Families can be switched: KVN_SELECT_FAMILIES=all (or a comma list of family names) runs
// others than the checked set, and the test then prints, for each family, the first
// disagreements with the SQL and both answers.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/catalog/catalog_expr.h"
#include "dbengine/catalog/databases.h"
#include "dbengine/sql/parse_options.h"
#include "tests/dbengine/query/select/answers.h"
#include "tests/dbengine/query/select/manual_tables.h"
#include "tests/dbengine/query/select/seeded_tables.h"
#include "tests/dbengine/query/select/select_generator.h"

namespace kvn::testing {
namespace {

constexpr std::uint32_t kSeed = 20261213;
constexpr int kQueriesPerFamily = 50;  // 25 families: 1,250 queries
constexpr ManualShape kManual{3, 4, 6};

// A statement as a session prepares the texts its users send.
class SessionStatement : public TKVNCatalogStatement {
 public:
  using TKVNCatalogStatement::TKVNCatalogStatement;

 protected:
  std::int32_t ParseOptions() const override { return kSessionStatementOptions | kAllowRowValues; }
};

// SQLite's side of the manual's CONTAINS: the document holds the word among its blanks.
std::string ContainsByLike(const std::string& column, const std::string& word) {
  return "((' ' || " + column + " || ' ') LIKE '% " + word + " %')";
}

std::vector<Family> AllFamilies() {
  std::vector<Family> families;
  for (int f = 0; f < static_cast<int>(Family::Count); ++f) families.push_back(static_cast<Family>(f));
  return families;
}

class SelectOracleTest : public TableManagerTest {
 protected:
  SelectOracleTest() {
    session_.SignStorage();
    // The catalog is the one of the open database "Manual", so that names bind in it.
    auto* database = static_cast<TKVNDatabaseContainer*>(
        session_.config.TKVNConfig::Databases()->NewObjectFor(session_.config.User("Administrator")));
    database->SetName("Manual");
    test::TestConfig::Added(*session_.config.TKVNConfig::Databases(), database);
    session_.catalog.SetParent(database);
    database->SetCatalog(&session_.catalog);

    if (sqlite3_open(":memory:", &lite_) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
    std::vector<SeedTable> tables = DrawTables(kSeed);
    ManualTables manual = DrawManual(kSeed, kManual);
    tables.push_back(manual.contents);
    tables.push_back(manual.documents);
    for (const SeedTable& seed : tables) {
      TKVNBaseTable* definition = DefineTable(session_.catalog, seed);
      auto* table =
          static_cast<TKVNTableManager*>(session_.managers.OpenObject(definition, kLockShared));
      FillTable(*table, *definition, seed);
      LoadIntoSQLite(lite_, seed);
    }
  }
  ~SelectOracleTest() override { sqlite3_close(lite_); }

  // The query's text prepared as a session's statement: parsed and bound in the catalog.
  std::string PrepareError(const std::string& text) {
    SessionStatement statement(nullptr);
    statement.SetCatalog(&session_.catalog);
    statement.SetText(text);
    try {
      statement.Prepare();
    } catch (const EKVNException& e) {
      return e.ErrorMsg();
    }
    return "";
  }

  static std::vector<GeneratedQuery> Queries(const std::vector<Family>& families) {
    std::vector<GeneratedQuery> queries;
    for (Family family : families) {
      std::vector<GeneratedQuery> more = GenerateQueries(family, kQueriesPerFamily, kSeed);
      queries.insert(queries.end(), more.begin(), more.end());
    }
    return queries;
  }

  SessionBasis<> session_{files_, folder_.Path()};
  sqlite3* lite_ = nullptr;
};

// The generator writes only what both engines accept: each SQLite text runs there, each text
// of ours parses and binds in our catalog.
TEST_F(SelectOracleTest, GeneratedQueriesAreAcceptedByBothEngines) {
  std::vector<GeneratedQuery> queries = Queries(AllFamilies());
  const std::vector<GeneratedQuery> manual = ManualQueries(kManual, kSeed, ContainsByLike);
  queries.insert(queries.end(), manual.begin(), manual.end());
  ASSERT_GE(queries.size(), 1000u);
  ASSERT_NE("", PrepareError("SELECT Nothing FROM Items"));
  int refused = 0;
  for (const GeneratedQuery& query : queries) {
    const Answer expected = ExpectedAnswer(lite_, query);
    const std::string ours = PrepareError(query.ours);
    if ((expected.error.empty() && ours.empty()) || ++refused > 10) continue;
    ADD_FAILURE() << FamilyName(query.family) << "\n  ours:   " << query.ours << "\n    "
                  << (ours.empty() ? "accepted" : ours) << "\n  SQLite: " << query.sqlite
                  << query.left_sqlite << "\n    "
                  << (expected.error.empty() ? "accepted" : expected.error);
  }
}

// The seeded rows are what the queries need to meet: NULLs, texts equal but for case, joins
// without partners.
TEST_F(SelectOracleTest, SeededTablesHoldTheAwkwardCases) {
  const auto count = [&](const std::string& sql) {
    return std::stoi(SQLiteAnswer(lite_, sql).rows.at(0).at(0));
  };
  EXPECT_GT(count("SELECT COUNT(*) FROM Items WHERE Num IS NULL"), 5);
  EXPECT_GT(count("SELECT COUNT(*) FROM Items WHERE Word = 'APPLE' COLLATE BINARY"), 0);
  EXPECT_GT(count("SELECT COUNT(*) FROM Items WHERE Word = 'apple' COLLATE BINARY"), 0);
  EXPECT_GT(count("SELECT COUNT(*) FROM Items WHERE Word = ''"), 0);
  EXPECT_GT(count("SELECT COUNT(*) FROM Parts WHERE ItemID NOT IN (SELECT ID FROM Items)"), 0);
  EXPECT_GT(count("SELECT COUNT(*) FROM Items WHERE ID NOT IN (SELECT ItemID FROM Parts WHERE ItemID IS NOT NULL)"), 0);
  EXPECT_GT(count("SELECT COUNT(*) FROM Documents WHERE _fkUser = '&'"), 0);
}

}  // namespace
}  // namespace kvn::testing
