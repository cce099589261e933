// The manual's own statements run as prepared statements with parameters over a drawn
// manual: a page by book, chapter and page, a word search, and a page version written,
// rewritten with a large document and removed again.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <optional>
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


// Runs prepared statements with parameters against the drawn manual and checks their rows against
// SQLite or against the text just written. Prepared makes a statement, the test sets its
// parameters by position from 0, and Run executes it and collects the rows as joined texts.
// Statements are deliberately kept and run again, with new parameters or after the data has
// changed, so a result left over from an earlier run would show. Where SQLite serves as the
// reference, a change to our tables must be made there as well.
class ManualStatementsTest : public DrawnManualTest {
 protected:
  // Passing true has the base grant row changes on both tables, which the inserting, updating and
  // deleting tests need.
  ManualStatementsTest() : DrawnManualTest(true) {}

  std::unique_ptr<TKVNLocalStatementManager> Prepared(const std::string& text) {
    auto statement = std::make_unique<TKVNLocalStatementManager>(session_.host.evaluator, database_);
    statement->Prepare(text);
    return statement;
  }

  // Execute may give no cursor, which counts as no rows. The rows are read out while the cursor
  // lives, and it is released before the statement is run again.
  std::vector<std::string> Run(TKVNLocalStatementManager& statement) {
    std::unique_ptr<TKVNCursor> cursor(statement.Execute());
    return cursor != nullptr ? Rows(*cursor) : std::vector<std::string>{};
  }

  // Gives the first value of the first row, normalised. A query without rows makes at() throw,
  // which fails the test.
  std::string LiteValue(const std::string& sql) { return SQLiteAnswer(lite_, sql).rows.at(0).at(0); }

  // Inserts a page version into our Documents table; gives the rows the statement affected.
  std::int32_t InsertDocument(std::int32_t contents, const std::string& user,
                              const std::string& text) {
    auto insert =
        Prepared("INSERT INTO Documents (_fkContents, _fkUser, _Document) VALUES (?, ?, ?)");
    insert->Params().Param(0)->SetAsInteger(contents);
    insert->Params().Param(1)->SetAsString(user);
    insert->Params().Param(2)->SetAsString(text);
    insert->Execute();
    return insert->GetRowsAffected();
  }

  // Built from parts of session_, which belongs to the base class and therefore exists already.
  QueryDatabaseDouble database_{session_.catalog, session_.managers, session_.host, session_.config};
};

TEST_F(ManualStatementsTest, PageByBookChapterAndPage) {
  auto page = Prepared(
      "SELECT _ID, _Title FROM Contents WHERE _Book = ? AND _Chapter = ? AND _Page = ?");
  ASSERT_EQ(page->Params().Count(), 3);
  struct Case {
    const char *book, *chapter, *page;
  };
  // One case names a page, one the book's own entry with empty chapter and page, and one uses
  // lower-case keys, which must find the same entry as upper-case ones.
  for (const Case& c : {Case{"BK2", "CH3", "PG4"}, Case{"BK1", "", ""}, Case{"bk3", "ch1", "pg6"}}) {
    SCOPED_TRACE(std::string(c.book) + "/" + c.chapter + "/" + c.page);
    page->Params().Param(0)->SetAsString(c.book);
    page->Params().Param(1)->SetAsString(c.chapter);
    page->Params().Param(2)->SetAsString(c.page);
    // SQLite gets the values as literals in the text. That is possible because none of the cases
    // contains a quote.
    const std::string where = std::string(" FROM Contents WHERE _Book = '") + c.book +
                              "' AND _Chapter = '" + c.chapter + "' AND _Page = '" + c.page + "'";
    const std::vector<std::string> rows = Run(*page);
    ASSERT_EQ(rows.size(), 1u);
    // SQLite's answers come normalised, texts upper-cased.
    EXPECT_EQ(Normalized(rows[0]), LiteValue("SELECT _ID || '|' || _Title" + where));
    EXPECT_EQ(page->GetRowsAffected(), 1);
  }
  // Only the page is set anew; book and chapter are not assigned again after the last case. A
  // chapter has 6 pages, so nothing can match.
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
    // The count imitates a whole-word search by padding the document with spaces. "printer report"
    // becomes " printer report ", in which "% report %" matches at the very end while "% port %"
    // does not match inside the word.
    const std::string count = LiteValue(
        std::string("SELECT COUNT(*) FROM Documents WHERE (' ' || _Document || ' ') LIKE '% ") +
        word + " %'");
    EXPECT_EQ(std::to_string(Run(*search).size()), count);
  }
}

// LIKE over the documents, each row's document loaded for its test, counts what SQLite counts:
// phrases inside, at the start and at the end, one-character wildcards, runs that recur
// within a document, NOT LIKE, an escape, and a document longer than the others, added
// between rows of the drawn ones.
TEST_F(ManualStatementsTest, LikeOverTheDocumentsCountsAsSQLite) {
  // Every fiftieth pair is "printer invoice", so the first one starts 735 characters in, after 49
  // pairs of 15 characters that begin alike. A search must recover from each of those partial
  // matches to find it.
  std::string longer;
  for (int i = 0; i < 500; ++i) longer += i % 50 == 49 ? "printer invoice " : "printer report ";
  ASSERT_EQ(InsertDocument(7, "longer", longer), 1);
  // The same row goes into SQLite, or the counts below would differ by the added document.
  ASSERT_EQ(sqlite3_exec(lite_,
                         ("INSERT INTO Documents (_fkContents, _fkUser, _Document) VALUES (7, "
                          "'longer', '" + longer + "')").c_str(),
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  const char* const conditions[] = {
      "_Document LIKE '%printer invoice%'",
      "_Document LIKE 'printer%'",
      "_Document LIKE '%backup'",
      "_Document LIKE '%e_port %'",
      "_Document LIKE '%er %er %er%'",
      "_Document LIKE '%invoice invoice%'",
      "_Document NOT LIKE '%ledger%'",
      "_Document LIKE '%nowhere at all%'",
      "_Document LIKE '%r!_%' ESCAPE '!'",
  };
  for (const char* condition : conditions) {
    SCOPED_TRACE(condition);
    const std::string sql = std::string("SELECT COUNT(*) FROM Documents WHERE ") + condition;
    EXPECT_EQ(OurJoinedRows(sql), LiteJoinedRows(sql));
  }
}

TEST_F(ManualStatementsTest, PageVersionWithALargeDocumentWrittenRewrittenAndRemoved) {
  // One mebibyte of six-letter words: every seventh character stays a space and the letters run
  // through a cycle of 23. The two cycles coincide only every 161 characters, so a piece lost or
  // stored in the wrong place is likely to show.
  std::string large(1 << 20, ' ');
  for (std::size_t i = 0; i < large.size(); ++i)
    if (i % 7 != 6) large[i] = static_cast<char>('a' + i % 23);
  EXPECT_EQ(InsertDocument(5, "newuser", large), 1);

  // This statement is prepared and given its parameters once, then run after the insert, the
  // update and the delete. Each time it has to see the table as it is by then.
  auto fetch = Prepared(
      "SELECT _Document FROM Documents WHERE _fkContents = ? AND _fkUser = ?");
  fetch->Params().Param(0)->SetAsInteger(5);
  fetch->Params().Param(1)->SetAsString("newuser");
  std::vector<std::string> rows = Run(*fetch);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0] == large) << "the document comes back whole";

  // Changing the first and the last character shows that the rewrite reaches both ends. Neither
  // capital occurs in the original text.
  large[0] = 'Z';
  large.back() = 'Y';
  auto update = Prepared(
      "UPDATE Documents SET _Document = ? WHERE _fkContents = ? AND _fkUser = ?");
  // Parameters are numbered as the question marks appear in the text, so here the document comes
  // first and the keys follow.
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
  // The last message belongs to the fetch just above, which found nothing, hence 0 rows; the
  // DELETE before it affected 1. Another statement run in between would replace the message looked
  // at here.
  EXPECT_EQ(session_.host.session.StatusMessages.back(),
            "The statement was executed successfully, 0 rows were affected in 1.25 seconds");
}

// Correlated sub-queries that seek the book/chapter/page key, one by a single key and one by
// a key for each branch of an OR, run by one prepared statement for one book after another
// and again after the entries they find were changed and removed: every row of every run
// agrees with SQLite.
TEST_F(ManualStatementsTest, KeySeekingSubqueriesFollowNewOuterValuesAndChangedEntries) {
  // C looks up the title of the chapter's own entry, the one with an empty page. E looks for its
  // ID through two possible chapter values. Both depend on the outer row, so they must be sought
  // again as Y moves on. The text stops before the book, which is a parameter for us and a literal
  // for SQLite.
  const std::string select =
      "SELECT Y._ID, (SELECT X._Title FROM Contents X WHERE X._Book = Y._Book AND "
      "X._Chapter = Y._Chapter AND X._Page = '') AS C, (SELECT Z._ID FROM Contents Z WHERE "
      "Z._Book = Y._Book AND Z._Page = '' AND (Z._Chapter = Y._Chapter OR Z._Chapter = 'NONE')) "
      "AS E FROM Contents Y WHERE Y._Book = ";
  auto statement = Prepared(select + "? ORDER BY 1");
  // Our rows arrive as one text with NULL spelled out, so each is split at the bars and normalised
  // value by value: "12|Intro|NULL" becomes "12|INTRO|<null>". Normalising the whole text at once
  // would miss the NULL mark.
  auto ours = [&](const char* book) {
    statement->Params().Param(0)->SetAsString(book);
    std::vector<std::string> rows;
    for (const std::string& row : Run(*statement)) {
      std::string shown;
      std::size_t from = 0;
      for (;;) {
        const std::size_t bar = row.find('|', from);
        const std::string value = row.substr(from, bar == std::string::npos ? bar : bar - from);
        shown += (shown.empty() ? "" : "|") +
                 (value == "NULL" ? Normalized(std::nullopt) : Normalized(value));
        if (bar == std::string::npos) break;
        from = bar + 1;
      }
      rows.push_back(shown);
    }
    return rows;
  };
  auto lite = [&](const char* book) {
    std::vector<std::string> rows;
    for (const AnswerRow& row : SQLiteAnswer(lite_, select + "'" + book + "' ORDER BY 1").rows) {
      std::string shown;
      for (const std::string& value : row) shown += (shown.empty() ? "" : "|") + value;
      rows.push_back(shown);
    }
    return rows;
  };
  // Applies one change to both engines and insists on exactly one row in ours, so a condition that
  // finds nothing cannot pass unnoticed. A failing ASSERT leaves only this lambda, not the test.
  auto change = [&](const std::string& sql) {
    auto writer = Prepared(sql);
    writer->Execute();
    EXPECT_EQ(writer->GetRowsAffected(), 1) << sql;
    ASSERT_EQ(sqlite3_exec(lite_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  };
  struct Step {
    const char* change;  // a statement run before the books are read, or nil
    std::vector<const char*> books;
  };
  // The changes add up: the deletion works on tables that already hold the renamed title. Books
  // are read again after another one, so answers kept from an earlier book or from before the
  // change would be noticed. After the deletion, C is NULL for the remaining pages of that
  // chapter.
  const Step steps[] = {
      {nullptr, {"BK1", "BK3", "BK2", "BK3"}},
      {"UPDATE Contents SET _Title = 'Renamed' WHERE _Book = 'BK2' AND _Chapter = 'CH2' AND "
       "_Page = ''",
       {"BK2", "BK1", "BK2"}},
      {"DELETE FROM Contents WHERE _Book = 'BK2' AND _Chapter = 'CH3' AND _Page = ''",
       {"BK2", "BK3", "BK2"}},
  };
  for (const Step& step : steps) {
    if (step.change != nullptr) change(step.change);
    for (const char* book : step.books) {
      SCOPED_TRACE(std::string(step.change != nullptr ? step.change : "") + " / " + book);
      const std::vector<std::string> expected = lite(book);
      // Without this check, two empty results would count as agreement.
      ASSERT_FALSE(expected.empty());
      EXPECT_EQ(ours(book), expected);
    }
  }
}

}  // namespace
}  // namespace kvn::testing
