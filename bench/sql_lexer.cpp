// The SQL lexer reading a one-megabyte script of mixed statements (names, quoted names,
// strings with doubled quotes, numbers, operators, block and line comments, CR LF line
// breaks) to its end, side by side with SQLite's statement-completeness scanner, which runs
// its own tokenizer over the same text. Compare the bytes_per_second of "Lexer" and
// "SQLiteComplete".
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>

#include "dbengine/sql/compiled_expr.h"
#include "dbengine/sql/expr_parser.h"

namespace {

const std::string& Script() {
  static const std::string script = [] {
    const std::string statement =
        "SELECT \"Order\".Id, Amount * 1.25e2 AS Gross, 'it''s' || Name\r\n"
        "  FROM \"Order\" /* all rows */ INNER JOIN Customer ON Customer.Id = \"Order\".Cust\r\n"
        "  WHERE Amount <> 0 AND Code >= #65 -- a note\r\n"
        "  ORDER BY 2 DESC;\r\n";
    std::string text;
    while (text.size() < (1 << 20)) text += statement;
    return text;
  }();
  return script;
}

void Lexer(benchmark::State& state) {
  kvn::TKVNCompiledExpr expression;
  expression.SetText(Script());
  kvn::TKVNExprParser parser;
  std::int64_t tokens = 0;
  for (auto _ : state) {
    parser.Initialize(expression);
    while (parser.TokenKind() != kvn::kTokenEnd) {
      ++tokens;
      parser.NextToken();
    }
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Script().size()));
}

void SQLiteComplete(benchmark::State& state) {
  const std::string& text = Script();
  for (auto _ : state) benchmark::DoNotOptimize(sqlite3_complete(text.c_str()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(Lexer)->Unit(benchmark::kMillisecond);
BENCHMARK(SQLiteComplete)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
