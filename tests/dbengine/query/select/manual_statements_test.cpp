// The manual's own statements run as prepared statements with parameters over a drawn
// manual: a page by book, chapter and page, a word search, and a page version written,
// rewritten with a large document and removed again.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/privileges.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/param_values.h"
#include "dbengine/query/local/statement_manager.h"
#include "tests/dbengine/query/select/answers.h"
#include "tests/dbengine/query/select/drawn_manual_test.h"
#include "tests/dbengine/query/select/manual_tables.h"
#include "tests/dbengine/query/select/our_engine.h"
#include "tests/dbengine/query/select/seeded_tables.h"

namespace kvn::testing {
namespace {


class ManualStatementsTest : public DrawnManualTest {
 protected:
  ManualStatementsTest() : DrawnManualTest(true) {}

  std::unique_ptr<TKVNLocalStatementManager> Prepared(const std::string& text) {
    auto statement = std::make_unique<TKVNLocalStatementManager>(session_.host.evaluator, database_);
    statement->Prepare(text);
    return statement;
  }

  std::vector<std::string> Run(TKVNLocalStatementManager& statement) {
    std::unique_ptr<TKVNCursor> cursor(statement.Execute());
    return cursor != nullptr ? Rows(*cursor) : std::vector<std::string>{};
  }

  std::string LiteValue(const std::string& sql) { return SQLiteAnswer(lite_, sql).rows.at(0).at(0); }

  QueryDatabaseDouble database_{session_.catalog, session_.managers, session_.host, session_.config};
};

TEST_F(ManualStatementsTest, PageByBookChapterAndPage) {
  auto page = Prepared(
      "SELECT _ID, _Title FROM Contents WHERE _Book = ? AND _Chapter = ? AND _Page = ?");
  ASSERT_EQ(page->Params().Count(), 3);
  struct Case {
    const char *book, *chapter, *page;
  };
  for (const Case& c : {Case{"BK2", "CH3", "PG4"}, Case{"BK1", "", ""}, Case{"bk3", "ch1", "pg6"}}) {
    SCOPED_TRACE(std::string(c.book) + "/" + c.chapter + "/" + c.page);
    page->Params().Param(0)->SetAsString(c.book);
    page->Params().Param(1)->SetAsString(c.chapter);
    page->Params().Param(2)->SetAsString(c.page);
    const std::string where = std::string(" FROM Contents WHERE _Book = '") + c.book +
                              "' AND _Chapter = '" + c.chapter + "' AND _Page = '" + c.page + "'";
    const std::vector<std::string> rows = Run(*page);
    ASSERT_EQ(rows.size(), 1u);
    // SQLite's answers come normalised, texts upper-cased.
    EXPECT_EQ(Normalized(rows[0]), LiteValue("SELECT _ID || '|' || _Title" + where));
    EXPECT_EQ(page->GetRowsAffected(), 1);
  }
  page->Params().Param(2)->SetAsString("PG99");
  EXPECT_TRUE(Run(*page).empty());
}

TEST_F(ManualStatementsTest, WordSearchWithAParameter) {
  auto search = Prepared(
      "SELECT D._fkContents, D._fkUser FROM Documents D WHERE D._Document CONTAINS ? "
      "ORDER BY 1, 2");
  for (const char* word : kManualWords) {
    SCOPED_TRACE(word);
    search->Params().Param(0)->SetAsString(word);
    const std::string count = LiteValue(
        std::string("SELECT COUNT(*) FROM Documents WHERE (' ' || _Document || ' ') LIKE '% ") +
        word + " %'");
    EXPECT_EQ(std::to_string(Run(*search).size()), count);
  }
}

TEST_F(ManualStatementsTest, PageVersionWithALargeDocumentWrittenRewrittenAndRemoved) {
  std::string large(1 << 20, ' ');
  for (std::size_t i = 0; i < large.size(); ++i)
    if (i % 7 != 6) large[i] = static_cast<char>('a' + i % 23);
  auto insert =
      Prepared("INSERT INTO Documents (_fkContents, _fkUser, _Document) VALUES (?, ?, ?)");
  insert->Params().Param(0)->SetAsInteger(5);
  insert->Params().Param(1)->SetAsString("newuser");
  insert->Params().Param(2)->SetAsString(large);
  insert->Execute();
  EXPECT_EQ(insert->GetRowsAffected(), 1);

  auto fetch = Prepared(
      "SELECT _Document FROM Documents WHERE _fkContents = ? AND _fkUser = ?");
  fetch->Params().Param(0)->SetAsInteger(5);
  fetch->Params().Param(1)->SetAsString("newuser");
  std::vector<std::string> rows = Run(*fetch);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0] == large) << "the document comes back whole";

  large[0] = 'Z';
  large.back() = 'Y';
  auto update = Prepared(
      "UPDATE Documents SET _Document = ? WHERE _fkContents = ? AND _fkUser = ?");
  update->Params().Param(0)->SetAsString(large);
  update->Params().Param(1)->SetAsInteger(5);
  update->Params().Param(2)->SetAsString("newuser");
  update->Execute();
  EXPECT_EQ(update->GetRowsAffected(), 1);
  rows = Run(*fetch);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0] == large) << "the rewritten document comes back whole";

  auto remove = Prepared("DELETE FROM Documents WHERE _fkContents = ? AND _fkUser = ?");
  remove->Params().Param(0)->SetAsInteger(5);
  remove->Params().Param(1)->SetAsString("newuser");
  remove->Execute();
  EXPECT_EQ(remove->GetRowsAffected(), 1);
  EXPECT_TRUE(Run(*fetch).empty());
  EXPECT_EQ(session_.host.session.StatusMessages.back(),
            "The statement was executed successfully, 0 rows were affected in 1.25 seconds");
}

}  // namespace
}  // namespace kvn::testing
