// A small drawn manual (3 books of 4 chapters of 6 pages) loaded into our engine and into
// SQLite, for tests that run the same statements in both and compare the answers.
#ifndef TESTS_DBENGINE_QUERY_SELECT_DRAWN_MANUAL_TEST_H
#define TESTS_DBENGINE_QUERY_SELECT_DRAWN_MANUAL_TEST_H

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/catalog/tables.h"
#include "tests/dbengine/query/select/answers.h"
#include "tests/dbengine/query/select/manual_tables.h"
#include "tests/dbengine/query/select/our_engine.h"
#include "tests/dbengine/query/select/seeded_tables.h"

namespace kvn::testing {

// A statement for both engines, with SQLite's own text where the two differ.
struct BothEnginesStatement {
  const char* label;
  const char* ours;
  const char* lite;  // nullptr: the same text
};

class DrawnManualTest : public TableManagerTest {
 protected:
  // grant_row_changes: the session may also insert, update and delete rows of both tables.
  explicit DrawnManualTest(bool grant_row_changes = false) {
    session_.SignStorage();
    if (sqlite3_open(":memory:", &lite_) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
    ManualTables manual = DrawManual(20261213, ManualShape{3, 4, 6});
    for (const SeedTable* seed : {&manual.contents, &manual.documents}) {
      TKVNBaseTable* definition = DefineTable(session_.catalog, *seed);
      if (grant_row_changes) GrantRowChanges(session_, *definition);
      auto* table =
          static_cast<TKVNTableManager*>(session_.managers.OpenObject(definition, kLockShared));
      FillTable(*table, *definition, *seed);
      LoadIntoSQLite(lite_, *seed);
    }
  }
  ~DrawnManualTest() override { sqlite3_close(lite_); }

  // Each engine's rows, values normalised as SQLite's are and joined by "|"; an error fails
  // the test. live asks our engine for a live cursor where the query allows one.
  std::vector<std::string> OurJoinedRows(const std::string& sql, bool live = false) {
    const OurRows answer = engine_.Run(sql, live);
    EXPECT_EQ(answer.error, "") << sql;
    return JoinedRows(answer.rows);
  }
  std::vector<std::string> LiteJoinedRows(const std::string& sql) {
    const Answer answer = SQLiteAnswer(lite_, sql);
    EXPECT_EQ(answer.error, "") << sql;
    return JoinedRows(answer.rows);
  }

  // SQLite's rows of the statement (more than one) are ours too, as a result table and live.
  void ExpectRowsOfSQLiteBothWays(const BothEnginesStatement& statement) {
    SCOPED_TRACE(statement.label);
    const std::vector<std::string> expected =
        LiteJoinedRows(statement.lite != nullptr ? statement.lite : statement.ours);
    ASSERT_GT(expected.size(), 1u);
    EXPECT_EQ(OurJoinedRows(statement.ours, false), expected);
    EXPECT_EQ(OurJoinedRows(statement.ours, true), expected);
  }

  SessionBasis<> session_{files_, folder_.Path()};
  OurEngine engine_{session_};
  sqlite3* lite_ = nullptr;
};

}  // namespace kvn::testing

#endif  // TESTS_DBENGINE_QUERY_SELECT_DRAWN_MANUAL_TEST_H
