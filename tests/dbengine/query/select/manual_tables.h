// The manual's two tables drawn from a seed (books, their chapters and pages, and the page
// versions of the developer, the company and one user), and the queries the manual itself
// runs on them, with their parameters written in: the entry by book, chapter and page, a
// page's versions, the contents tree, an entry's children, the organiser's lists, a joined
// page fetch and the word search with ORDER BY. CONTAINS has no twin in SQLite; the caller
// says how SQLite tests that a document holds a word.
#ifndef TESTS_DBENGINE_QUERY_SELECT_MANUAL_TABLES_H
#define TESTS_DBENGINE_QUERY_SELECT_MANUAL_TABLES_H

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/dbengine/query/select/seeded_tables.h"
#include "tests/dbengine/query/select/select_generator.h"

namespace kvn::testing {

// Words of at least four letters and no stop words, so that every one is indexed.
inline const char* const kManualWords[] = {
    "printer", "invoice", "customer", "ledger", "report", "balance", "window", "screen",
    "button",  "export",  "import",   "filter", "search", "account", "period", "budget",
    "payment", "supplier", "order",   "stock",  "barcode", "label", "shipping", "return",
    "refund",  "discount", "currency", "journal", "archive", "backup"};

struct ManualShape {
  int books, chapters, pages;  // chapters per book, pages per chapter
};

struct ManualTables {
  SeedTable contents, documents;
};

inline ManualTables DrawManual(std::uint32_t seed, ManualShape shape) {
  std::mt19937 random(seed);
  ManualTables manual{
      {"Contents",
       {{"_ID", SeedKind::Integer},
        {"_Book", SeedKind::Text, 40},
        {"_Chapter", SeedKind::Text, 40},
        {"_Page", SeedKind::Text, 40},
        {"_Title", SeedKind::Text, 100},
        {"_Link", SeedKind::Integer},
        {"_Sort", SeedKind::Integer},
        {"_Developer", SeedKind::Boolean}},
       {{"__PrimaryKey", kIndexTypePrimaryKey, {"_ID"}},
        {"Codes", kIndexTypeUnique, {"_Book", "_Chapter", "_Page"}},
        {"Parent", kIndexTypeNormal, {"_Link", "_Sort"}}},
       {}},
      {"Documents",
       {{"_fkContents", SeedKind::Integer},
        {"_fkUser", SeedKind::Text, 40},
        {"_Document", SeedKind::Document}},
       {{"__PrimaryKey", kIndexTypePrimaryKey, {"__RowID"}},
        {"Version", kIndexTypeUnique, {"_fkContents", "_fkUser"}},
        {"Words", kIndexTypeText, {"_Document"}}},
       {}}};
  int next_id = 0;
  auto word = [&] { return std::string(kManualWords[random() % std::size(kManualWords)]); };
  auto add = [&](const std::string& book, const std::string& chapter, const std::string& page,
                 int link) {
    const int id = ++next_id;
    const SeedValue sort =
        random() % 5 == 0 ? SeedValue() : SeedValue(std::to_string(random() % 6));
    manual.contents.rows.push_back({std::to_string(id), book, chapter, page,
                                    "Title " + word() + " " + std::to_string(id),
                                    std::to_string(link), sort,
                                    std::string(random() % 3 == 0 ? "TRUE" : "FALSE")});
    if (page.empty() && random() % 4 != 0) return id;
    for (const char* user : {"!", "&", "wuz"}) {
      if (user[0] != '!' && random() % 3 != 0) continue;
      std::string text;
      const int words = 4 + static_cast<int>(random() % 10);
      for (int w = 0; w < words; ++w) text += (w > 0 ? " " : "") + word();
      manual.documents.rows.push_back({std::to_string(id), std::string(user), text});
    }
    return id;
  };
  for (int b = 1; b <= shape.books; ++b) {
    const std::string book = "BK" + std::to_string(b);
    const int book_id = add(book, "", "", 0);
    for (int c = 1; c <= shape.chapters; ++c) {
      const std::string chapter = "CH" + std::to_string(c);
      const int chapter_id = add(book, chapter, "", book_id);
      for (int p = 1; p <= shape.pages; ++p) add(book, chapter, "PG" + std::to_string(p), chapter_id);
    }
  }
  return manual;
}

// How SQLite tests that the column (a document) holds the word.
using ContainsForm = std::function<std::string(const std::string& column, const std::string& word)>;

// One of the manual's queries in both dialects.
struct ManualQuery {
  std::string ours, lite;
  std::vector<int> order_keys;  // result columns of its ORDER BY
};

inline const char* const kScope = " WHERE (NOT _Developer) OR _Book = 'BK1'";

// The entry by book, chapter and page: its book, chapter and page rows; the manual reads them
// in _ID order.
inline ManualQuery EntryQuery(const std::string& book, const std::string& chapter,
                              const std::string& page) {
  const std::string text = "SELECT * FROM Contents WHERE _Book = '" + book +
                           "' AND ((_Chapter = '' AND _Page = '') OR (_Chapter = '" + chapter +
                           "' AND _Page = '') OR (_Chapter = '" + chapter + "' AND _Page = '" +
                           page + "'))";
  return {text, text + " ORDER BY _ID", {0}};
}

// An entry's children, as the contents tree expands it.
inline ManualQuery ChildrenQuery(int id) {
  const std::string text = "SELECT * FROM Contents WHERE _Link = " + std::to_string(id);
  return {text, text, {}};
}

// Every entry in scope, as the contents tree loads it.
inline ManualQuery TreeQuery() {
  return {std::string("SELECT _ID, (_ID-1) AS tmpID, (_Link-1) AS tmpLINK, _Title, _Sort, _Developer, "
                      "IF(_Book <> '' AND _Chapter = '' AND _Page = '', 0,IF(_Chapter<>'' AND _Page = '',2,4)) AS ImgIdx "
                      "FROM Contents") + kScope,
          std::string("SELECT _ID, (_ID-1) AS tmpID, (_Link-1) AS tmpLINK, _Title, _Sort, _Developer, "
                      "CASE WHEN _Book <> '' AND _Chapter = '' AND _Page = '' THEN 0 WHEN _Chapter<>'' AND _Page = '' THEN 2 "
                      "ELSE 4 END AS ImgIdx FROM Contents") + kScope,
          {}};
}

// A page with its versions: the entry joined to its documents.
inline ManualQuery PageFetchQuery(const std::string& book, const std::string& chapter,
                                  const std::string& page) {
  const std::string text =
      "SELECT C._ID, C._Title, D._fkUser, D._Document FROM Contents C JOIN Documents D ON C._ID = D._fkContents "
      "WHERE C._Book = '" + book + "' AND C._Chapter = '" + chapter + "' AND C._Page = '" + page +
      "' AND (D._fkUser = 'wuz' OR D._fkUser = '!' OR D._fkUser = '&')";
  return {text, text, {}};
}

// The word search's statement around a condition on the document D._Document (written for
// each engine), ordered by page, book and chapter title.
inline ManualQuery SearchQuery(const std::string& ours_condition, const std::string& lite_condition) {
  const std::string book =
      "SELECT CAST((SELECT _Title FROM Contents X WHERE X._Book = Y._Book AND X._Chapter = '' AND X._Page = '') "
      "AS VARCHAR(50)) AS Book, ";
  const std::string order = " ORDER BY Page, Book, Chapter";
  return {book +
              "CAST(IF(_Chapter<>'' OR _Page<>'' THEN (SELECT _Title FROM Contents Z WHERE Z._Book = Y._Book AND "
              "Z._Chapter = Y._Chapter AND Z._Page = '') ELSE '') AS VARCHAR(50)) AS Chapter, "
              "CAST(IF(_Page<>'' THEN _Title ELSE '') AS VARCHAR(50)) AS Page, _Book, _Chapter, _Page "
              "FROM Contents Y JOIN Documents D ON _ID = _fkContents WHERE ( (NOT _Developer) OR _Book = 'BK1') AND " +
              ours_condition + order,
          book +
              "CAST(CASE WHEN _Chapter<>'' OR _Page<>'' THEN (SELECT _Title FROM Contents Z WHERE Z._Book = Y._Book AND "
              "Z._Chapter = Y._Chapter AND Z._Page = '') ELSE '' END AS VARCHAR(50)) AS Chapter, "
              "CAST(CASE WHEN _Page<>'' THEN _Title ELSE '' END AS VARCHAR(50)) AS Page, Y._Book, Y._Chapter, Y._Page "
              "FROM Contents Y JOIN Documents D ON Y._ID = _fkContents WHERE ( (NOT _Developer) OR Y._Book = 'BK1') AND " +
              lite_condition + order,
          {2, 0, 1}};
}

// The manual's queries over a drawn manual, with contexts that exist and one that does not.
// Each query's rows are compared as a multiset, and in key order under ORDER BY.
inline std::vector<GeneratedQuery> ManualQueries(ManualShape shape, std::uint32_t seed,
                                                 const ContainsForm& contains) {
  std::mt19937 random(seed);
  auto pick = [&](int n) { return 1 + static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::vector<GeneratedQuery> queries;
  auto add = [&](const ManualQuery& manual) {
    GeneratedQuery query;
    query.family = Family::Manual;
    query.ours = manual.ours;
    query.sqlite = manual.lite;
    query.order_keys = manual.order_keys;
    queries.push_back(std::move(query));
  };
  auto same = [&](const std::string& text) { add({text, text, {}}); };
  const int entries = shape.books * (1 + shape.chapters * (1 + shape.pages));
  for (int round = 0; round < 3; ++round) {
    const std::string book = "BK" + std::to_string(pick(shape.books));
    const std::string chapter = "CH" + std::to_string(pick(shape.chapters));
    const std::string page = "PG" + std::to_string(round == 2 ? shape.pages + 1 : pick(shape.pages));
    add(EntryQuery(book, chapter, page));
    const std::string id = std::to_string(pick(entries));
    same("SELECT * FROM Documents WHERE _fkContents = " + id +
         " AND (_fkUser = 'wuz' OR _fkUser = '!' OR _fkUser = '&')");
    add(ChildrenQuery(pick(entries)));
    same("SELECT COUNT(*) FROM Contents WHERE _Link = " + id);
    add(PageFetchQuery(book, chapter, page));
    same("SELECT _Page, _Title FROM Contents WHERE _Book = '" + book + "' AND _Chapter = '" +
         chapter + "' AND _Page <> ''");
    // The word search: all of two words, any of two, one but not another, a phrase.
    const std::string w1 = kManualWords[random() % std::size(kManualWords)];
    const std::string w2 = kManualWords[random() % std::size(kManualWords)];
    const std::string has1 = contains("D._Document", w1), has2 = contains("D._Document", w2);
    add(SearchQuery("( D._Document CONTAINS '" + w1 + " " + w2 + "' )", "(" + has1 + " AND " + has2 + ")"));
    add(SearchQuery("(D._Document CONTAINS '" + w1 + "' OR D._Document CONTAINS '" + w2 + "')",
                    "(" + has1 + " OR " + has2 + ")"));
    add(SearchQuery("(D._Document CONTAINS '" + w1 + "') AND D._Document DOES NOT CONTAIN '" + w2 + "'",
                    "(" + has1 + ") AND NOT " + has2));
    const std::string phrase = "D._Document LIKE '%" + w1 + " " + w2 + "%'";
    add(SearchQuery(phrase, phrase));
  }
  // The contents tree: the bounds of the ids in scope, then every entry in scope.
  same(std::string("SELECT MIN(_ID), MAX(_ID) FROM Contents") + kScope);
  add(TreeQuery());
  // The organiser's list of books.
  add({"SELECT _ID, _Book AS _Code, _Title, IF(_Developer,'Y','N') AS _Fixed, IFNULL(_Sort,0,_Sort) AS _Sequence "
       "FROM Contents WHERE _Chapter = ''  AND _Page = '' AND _Link = 0",
       "SELECT _ID, _Book AS _Code, _Title, CASE WHEN _Developer THEN 'Y' ELSE 'N' END AS _Fixed, "
       "CASE WHEN _Sort IS NULL THEN 0 ELSE _Sort END AS _Sequence "
       "FROM Contents WHERE _Chapter = ''  AND _Page = '' AND _Link = 0",
       {}});
  same("SELECT DISTINCT _fkUser FROM Documents");
  same("SELECT _Book, _Title FROM Contents WHERE _Chapter = '' AND _Page = ''");
  return queries;
}

}  // namespace kvn::testing

#endif  // TESTS_DBENGINE_QUERY_SELECT_MANUAL_TABLES_H
