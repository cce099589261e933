// Parsing SELECT statements into trees, side by side with SQLite's sqlite3_prepare_v2 on the
// same statements over the same tables (SQLite also resolves names and plans, so its figure is
// an upper bound on what a parse alone costs there). The corpus is the manual's own queries,
// written in each dialect, and generated SELECTs with joins, predicates, grouping and
// ordering. Compare items_per_second (statements) and bytes_per_second of "Parser" and
// "SQLitePrepare".
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <utility>
#include <vector>

#include "dbengine/sql/compiled_expr.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/expr_token.h"

namespace {

// The two lists run in parallel: index i holds one statement in each dialect, so both benchmarks
// handle the same number of statements. The byte totals are kept apart because the two wordings
// can differ in length.
struct Corpus {
  std::vector<std::string> ours;
  std::vector<std::string> sqlite;
  std::int64_t our_bytes = 0;
  std::int64_t sqlite_bytes = 0;
};

// Built on the first call and shared afterwards. Both benchmarks fetch it before their timed loop,
// so composing the texts is never measured. It holds 404 pairs: four written out below and two
// from each of the 200 rounds.
const Corpus& Statements() {
  static const Corpus corpus = [] {
    Corpus c;
    auto add = [&c](std::string ours, std::string sqlite) {
      // The sizes are added before the moves, since a moved-from string no longer has a dependable
      // length.
      c.our_bytes += static_cast<std::int64_t>(ours.size());
      c.sqlite_bytes += static_cast<std::int64_t>(sqlite.size());
      c.ours.push_back(std::move(ours));
      c.sqlite.push_back(std::move(sqlite));
    };
    const std::string wanted =
        "SELECT * from Contents WHERE _Book = ? AND ((_Chapter = '' AND _Page = '') OR "
        "(_Chapter = ? AND _Page = '') OR (_Chapter = ? AND _Page = ?))";
    add(wanted, wanted);
    const std::string documents =
        "SELECT * FROM Documents WHERE _fkContents = ? AND (_fkUser = ? OR _fkUser = '!' OR "
        "_fkUser = '&')";
    add(documents, documents);
    // SQLite has no IF(... THEN ... ELSE ...) or CONTAINS, so its text uses CASE WHEN ... END and
    // LIKE. The texts are only parsed or prepared, never run, so LIKE need not match the same rows
    // as CONTAINS.
    add("SELECT CAST((SELECT _Title FROM Contents X WHERE X._Book = Y._Book AND X._Chapter = '' "
        "AND X._Page = '') AS VARCHAR(50)) AS Book, CAST(IF(_Chapter<>'' OR _Page<>'' THEN "
        "(SELECT _Title FROM Contents Z WHERE Z._Book = Y._Book AND Z._Chapter = Y._Chapter AND "
        "Z._Page = '') ELSE '') AS VARCHAR(50)) AS Chapter, CAST(IF(_Page<>'' THEN _Title ELSE "
        "'') AS VARCHAR(50)) AS Page, _Book, _Chapter, _Page FROM Contents Y JOIN Documents D ON "
        "_ID = _fkContents WHERE D._Document CONTAINS 'alpha beta' ORDER BY Page, Book, Chapter",
        "SELECT CAST((SELECT _Title FROM Contents X WHERE X._Book = Y._Book AND X._Chapter = '' "
        "AND X._Page = '') AS VARCHAR(50)) AS Book, CAST(CASE WHEN _Chapter<>'' OR _Page<>'' THEN "
        "(SELECT _Title FROM Contents Z WHERE Z._Book = Y._Book AND Z._Chapter = Y._Chapter AND "
        "Z._Page = '') ELSE '' END AS VARCHAR(50)) AS Chapter, CAST(CASE WHEN _Page<>'' THEN "
        "_Title ELSE '' END AS VARCHAR(50)) AS Page, _Book, _Chapter, _Page FROM Contents Y JOIN "
        "Documents D ON _ID = _fkContents WHERE D._Document LIKE '%alpha beta%' ORDER BY Page, "
        "Book, Chapter");
    add("SELECT LIST(_Document,#12) AS _Merged FROM Contents JOIN Documents D ON _ID = "
        "_fkContents WHERE D._Document CONTAINS 'alpha'",
        "SELECT group_concat(_Document,char(12)) AS _Merged FROM Contents JOIN Documents D ON "
        "_ID = _fkContents WHERE D._Document LIKE '%alpha%'");
    // The number makes each round's text distinct. For i = 0 the range reads BETWEEN 1 AND 0,
    // which is harmless because only the syntax counts here.
    for (int i = 0; i < 200; ++i) {
      const std::string n = std::to_string(i);
      const std::string generated =
          "SELECT t.a, t.b + u.d * " + n + " AS s, COUNT(*) AS k FROM t JOIN u ON t.id = u.tid "
          "LEFT OUTER JOIN v ON v.vid = u.d WHERE t.a > " + n + " AND t.b LIKE 'x" + n +
          "%' AND t.c IN (1, 2, " + n + ") AND NOT (u.e BETWEEN 1 AND " + n +
          ") GROUP BY t.a, t.b, u.d HAVING COUNT(*) > 1 ORDER BY t.a DESC, s";
      add(generated, generated);
      const std::string unioned = "SELECT a, b FROM t WHERE c = " + n +
                                  " UNION SELECT d, e FROM u WHERE tid IS NOT NULL ORDER BY 1";
      add(unioned, unioned);
    }
    return c;
  }();
  return corpus;
}

// The bits combine to 0xE44, and every statement of the corpus is parsed with this same value.
constexpr std::int32_t kQueryFlags = 0x40 | 0x4 | 0x800 | 0x400 | 0x200;

// One iteration parses the whole corpus with a single parser, initialized again for each
// statement. The expressions receive their texts before the loop, so SetText is not timed.
void Parser(benchmark::State& state) {
  const Corpus& corpus = Statements();
  std::vector<kvn::TKVNCompiledExpr> expressions(corpus.ours.size());
  for (std::size_t i = 0; i < corpus.ours.size(); ++i) expressions[i].SetText(corpus.ours[i]);
  kvn::TKVNExprParser parser;
  for (auto _ : state) {
    for (kvn::TKVNCompiledExpr& expression : expressions) {
      parser.Initialize(expression);
      kvn::TKVNExprToken* tree = parser.ParseQuery(kQueryFlags);
      parser.ExpectEndOfExpression(tree);
      benchmark::DoNotOptimize(tree);
      // Freeing each tree is part of the measured time, as sqlite3_finalize is on the other side,
      // and it keeps memory from growing with the iterations.
      kvn::FreeTree(tree);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(expressions.size()));
  state.SetBytesProcessed(state.iterations() * corpus.our_bytes);
}

void SQLitePrepare(benchmark::State& state) {
  const Corpus& corpus = Statements();
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  // Preparing resolves names, so every table and column the corpus mentions must exist here; a new
  // statement may need this schema extended. The tables stay empty because nothing is stepped.
  sqlite3_exec(db,
               "CREATE TABLE Contents(_ID, _Book, _Chapter, _Page, _Title);"
               "CREATE TABLE Documents(_fkContents, _fkUser, _Document);"
               "CREATE TABLE t(id, a, b, c); CREATE TABLE u(tid, d, e); CREATE TABLE v(vid);",
               nullptr, nullptr, nullptr);
  for (auto _ : state) {
    for (const std::string& text : corpus.sqlite) {
      sqlite3_stmt* statement = nullptr;
      if (sqlite3_prepare_v2(db, text.c_str(), static_cast<int>(text.size()), &statement,
                             nullptr) != SQLITE_OK) {
        // A failed prepare leaves the statement null, so there is nothing to finalize before
        // leaving the inner loop.
        state.SkipWithError(sqlite3_errmsg(db));
        break;
      }
      // Each statement must be finalized before sqlite3_close, which refuses to close a connection
      // that still has statements.
      sqlite3_finalize(statement);
    }
  }
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(corpus.sqlite.size()));
  state.SetBytesProcessed(state.iterations() * corpus.sqlite_bytes);
}

// The time reported is for a pass over all 404 statements, not for one.
BENCHMARK(Parser)->Unit(benchmark::kMillisecond);
BENCHMARK(SQLitePrepare)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
