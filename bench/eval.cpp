// A WHERE filter evaluated over one million rows, side by side:
//   qty * price + 5 > 1000 AND name LIKE 'a%c%' AND qty <> 7
// - Engine: the base evaluator; a column node's value takes the current row's data when the
//   evaluation first reads it, as SQLite reads a column of its row only when the filter comes
//   to it (a row whose arithmetic test fails reads neither the name nor qty again).
// - Local: the session's local evaluator over the rows of a table, each row's image copied
//   into the row buffer that the context's current row reads (as a cursor fetches a row), the
//   tree walked node by node.
// - Prepared: the same rows and tree through the prepared form of the local evaluator.
// - SQLite: the same filter as a query over an in-memory table of the same rows (its figure
//   includes reading its table). Its LIKE compares case-sensitively, as the engine's does under
//   the column's binary collation.
// - Plain: the filter written by hand in C++ over plain vectors.
// Compare the items_per_second (rows/s); "matches" must agree across all five.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/sqlite_check.h"
#include "dbengine/foundation/contained_value.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/value.h"
#include "dbengine/sql/evaluator_context.h"
#include "dbengine/query/local_evaluator.h"
#include "dbengine/query/prepared_expr.h"
#include "dbengine/sql/evaluator.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_token.h"
#include "tests/support/row_layout_double.h"
#include "tests/support/session_services_double.h"

namespace {

constexpr std::size_t kRows = 1'000'000;

struct Rows {
  std::vector<std::int32_t> qty;
  std::vector<std::int32_t> price;
  std::vector<std::string> name;
};

const Rows& TheRows() {
  static const Rows rows = [] {
    Rows r;
    std::mt19937 random(11);
    const char letters[] = "abcde";
    for (std::size_t i = 0; i < kRows; ++i) {
      r.qty.push_back(static_cast<std::int32_t>(random() % 20));
      r.price.push_back(static_cast<std::int32_t>(random() % 200));
      std::string name;
      for (std::size_t n = 3 + random() % 8; n > 0; --n) name += letters[random() % 5];
      r.name.push_back(name);
    }
    return r;
  }();
  return rows;
}

using kvn::TKVNExprToken;

TKVNExprToken* Typed(TKVNExprToken* node, std::int32_t data_type) {
  node->SetDataType(data_type);
  return node;
}

TKVNExprToken* Node(std::uint8_t kind, std::uint8_t code, std::int32_t data_type) {
  auto* node = new TKVNExprToken();
  node->Kind = kind;
  node->Code = code;
  return Typed(node, data_type);
}

TKVNExprToken* Constant(const std::string& text, std::int32_t data_type) {
  TKVNExprToken* node = Node(kvn::kKindConstant, 0, data_type);
  node->Text = text;
  return node;
}

TKVNExprToken* Binary(std::uint8_t code, std::int32_t data_type, TKVNExprToken* left,
                      TKVNExprToken* right) {
  TKVNExprToken* node = Node(kvn::kKindBinary, code, data_type);
  node->SetLeft(left);
  node->SetRight(right);
  return node;
}

// The filter's tree as the parser and validator leave it; the three column nodes are returned
// so that each row's values can be stored into them.
TKVNExprToken* Filter(TKVNExprToken*& qty, TKVNExprToken*& price, TKVNExprToken*& name) {
  using namespace kvn;
  qty = Node(kKindColumnRef, 0, kTypeInteger);
  price = Node(kKindColumnRef, 0, kTypeInteger);
  name = Node(kKindColumnRef, 0, kTypeCharacter);
  TKVNExprToken* qty_again = Node(kKindColumnRef, 0, kTypeInteger);
  TKVNExprToken* arithmetic = Binary(
      kOpGreater, kTypeBoolean,
      Binary(kOpAdd, kTypeInteger, Binary(kOpMultiply, kTypeInteger, qty, price),
             Constant("5", kTypeInteger)),
      Constant("1000", kTypeInteger));
  TKVNExprToken* like = Node(kKindPredicate, kPredLike, kTypeBoolean);
  like->AddItem(name);
  like->AddItem(Constant("a%c%", kTypeCharacter));
  TKVNExprToken* differs =
      Binary(kOpNotEqual, kTypeBoolean, qty_again, Constant("7", kTypeInteger));
  return Binary(kOpAnd, kTypeBoolean, Binary(kOpAnd, kTypeBoolean, arithmetic, like), differs);
}

// A column of the rows as the base evaluator reads it: a reference to a value of the column's
// type into which the current row's data is stored when the row's column is first read.
class RowColumn : public kvn::TKVNReferenceValue {
 public:
  RowColumn(const Rows& rows, const std::size_t& row, const TKVNExprToken& node)
      : rows_(rows), row_(row), column_(node.Ordinal) {
    data_.SetDataType(node.DataType);
    data_.SetSubType(node.SubType);
    data_.SetLength(node.Length);
    data_.SetScale(node.Scale);
    data_.SetCollation(node.Collation);
    // The reference's own type attributes; the length is the referenced value's.
    SetDataType(node.DataType);
    SetSubType(node.SubType);
    SetScale(node.Scale);
    SetCollation(node.Collation);
  }
  kvn::TKVNValue& GetReferencedValue() override {
    if (loaded_ != row_) {
      loaded_ = row_;
      switch (column_) {
        case 0: data_.SetAsInteger(rows_.qty[row_]); break;
        case 1: data_.SetAsInteger(rows_.price[row_]); break;
        default: data_.SetAsString(rows_.name[row_]); break;
      }
    }
    return data_;
  }

 private:
  const Rows& rows_;
  const std::size_t& row_;
  std::int32_t column_;
  std::size_t loaded_ = SIZE_MAX;
  kvn::TKVNContainedValue data_;
};

void BM_FilterEngine(benchmark::State& state) {
  const Rows& rows = TheRows();
  TKVNExprToken* qty = nullptr;
  TKVNExprToken* price = nullptr;
  TKVNExprToken* name = nullptr;
  TKVNExprToken* tree = Filter(qty, price, name);
  qty->Ordinal = 0;
  price->Ordinal = 1;
  name->Ordinal = 2;
  tree->Right()->Left()->Ordinal = 0;
  std::size_t row = 0;
  for (TKVNExprToken* column : {qty, price, name, tree->Right()->Left()})
    column->Value = std::make_unique<RowColumn>(rows, row, *column);
  kvn::TKVNExprEvaluator evaluator(true);
  evaluator.Prepare(tree);
  std::size_t matches = 0;
  for (auto _ : state) {
    matches = 0;
    for (row = 0; row < kRows; ++row) {
      evaluator.Evaluate(*tree);
      if (!tree->Value->IsNull() && tree->Value->AsBoolean()) ++matches;
    }
    benchmark::DoNotOptimize(matches);
  }
  state.counters["matches"] = static_cast<double>(matches);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
  kvn::FreeTree(tree);
}

// The table's rows as the block cache would hold them: one row image after the other.
struct TableRows {
  kvn::testing::RowLayoutDouble layout;
  std::vector<std::uint8_t> images;
  std::size_t row_size = 0;
};

TableRows& TheTable() {
  static TableRows table = [] {
    TableRows t;
    t.layout.Add("qty", kvn::kTypeInteger);
    t.layout.Add("price", kvn::kTypeInteger);
    t.layout.Add("name", kvn::kTypeCharacter, kvn::kSubTypeVarying, 10);
    t.row_size = static_cast<std::size_t>(t.layout.RowSize());
    kvn::testing::RowValuesDouble row(t.layout);
    const Rows& rows = TheRows();
    t.images.resize(t.row_size * kRows);
    for (std::size_t i = 0; i < kRows; ++i) {
      row.Value(0)->SetAsInteger(rows.qty[i]);
      row.Value(1)->SetAsInteger(rows.price[i]);
      row.Value(2)->SetAsString(rows.name[i]);
      std::memcpy(&t.images[i * t.row_size], row.Buffer().GetMemory(), t.row_size);
    }
    return t;
  }();
  return table;
}

// The local evaluator's run over the table: the tree's columns bound to their positions, a
// context whose current row is the row buffer each row is fetched into.
struct LocalRun {
  LocalRun() : evaluator(true, session), row(TheTable().layout) {
    TKVNExprToken* qty = nullptr;
    TKVNExprToken* price = nullptr;
    TKVNExprToken* name = nullptr;
    tree = Filter(qty, price, name);
    qty->Ordinal = 0;
    price->Ordinal = 1;
    name->Ordinal = 2;
    tree->Right()->Left()->Ordinal = 0;
    context.CurrentRow = &row;
    evaluator.SwapContext(&context);
  }
  ~LocalRun() { kvn::FreeTree(tree); }
  void Fetch(std::size_t i) {
    const TableRows& table = TheTable();
    std::memcpy(row.Buffer().GetMemory(), &table.images[i * table.row_size], table.row_size);
  }

  kvn::testing::SessionServicesDouble session;
  kvn::TKVNLocalExprEvaluator evaluator;
  kvn::TKVNEvaluatorContext context;
  kvn::testing::RowValuesDouble row;
  TKVNExprToken* tree = nullptr;
};

void BM_FilterLocal(benchmark::State& state) {
  TheTable();
  LocalRun run;
  run.evaluator.Prepare(run.tree);
  std::size_t matches = 0;
  for (auto _ : state) {
    matches = 0;
    for (std::size_t i = 0; i < kRows; ++i) {
      run.Fetch(i);
      run.evaluator.Evaluate(*run.tree);
      if (!run.tree->Value->IsNull() && run.tree->Value->AsBoolean()) ++matches;
    }
    benchmark::DoNotOptimize(matches);
  }
  state.counters["matches"] = static_cast<double>(matches);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
}

void BM_FilterPrepared(benchmark::State& state) {
  TheTable();
  LocalRun run;
  kvn::TKVNPreparedExpr prepared(run.evaluator, *run.tree);
  std::size_t matches = 0;
  for (auto _ : state) {
    matches = 0;
    for (std::size_t i = 0; i < kRows; ++i) {
      run.Fetch(i);
      if (prepared.IsTrue()) ++matches;
    }
    benchmark::DoNotOptimize(matches);
  }
  state.counters["matches"] = static_cast<double>(matches);
  state.counters["native_steps"] = prepared.NativeStepCount();
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
}

using kvn::bench::Check;

// The same rows in an in-memory SQLite table.
sqlite3* TheSQLiteTable() {
  static sqlite3* db = [] {
    sqlite3* d = nullptr;
    Check(sqlite3_open(":memory:", &d), d);
    Check(sqlite3_exec(d, "PRAGMA case_sensitive_like=ON", nullptr, nullptr, nullptr), d);
    Check(sqlite3_exec(d, "CREATE TABLE t(qty INTEGER, price INTEGER, name TEXT)", nullptr,
                       nullptr, nullptr),
          d);
    Check(sqlite3_exec(d, "BEGIN", nullptr, nullptr, nullptr), d);
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(d, "INSERT INTO t VALUES (?, ?, ?)", -1, &insert, nullptr), d);
    const Rows& rows = TheRows();
    for (std::size_t i = 0; i < kRows; ++i) {
      sqlite3_bind_int(insert, 1, rows.qty[i]);
      sqlite3_bind_int(insert, 2, rows.price[i]);
      sqlite3_bind_text(insert, 3, rows.name[i].data(), static_cast<int>(rows.name[i].size()),
                        SQLITE_STATIC);
      Check(sqlite3_step(insert), d);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Check(sqlite3_exec(d, "COMMIT", nullptr, nullptr, nullptr), d);
    return d;
  }();
  return db;
}

void BM_FilterSQLite(benchmark::State& state) {
  sqlite3* db = TheSQLiteTable();
  sqlite3_stmt* query = nullptr;
  Check(sqlite3_prepare_v2(db,
                           "SELECT count(*) FROM t WHERE qty * price + 5 > 1000 AND "
                           "name LIKE 'a%c%' AND qty <> 7",
                           -1, &query, nullptr),
        db);
  std::int64_t matches = 0;
  for (auto _ : state) {
    Check(sqlite3_step(query), db);
    matches = sqlite3_column_int64(query, 0);
    sqlite3_reset(query);
    benchmark::DoNotOptimize(matches);
  }
  sqlite3_finalize(query);
  state.counters["matches"] = static_cast<double>(matches);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
}

// LIKE 'a%c%' written out: an 'a' first, then a 'c' somewhere after it.
bool LikeACPattern(const std::string& name) {
  return !name.empty() && name[0] == 'a' && name.find('c', 1) != std::string::npos;
}

void BM_FilterPlain(benchmark::State& state) {
  const Rows& rows = TheRows();
  std::size_t matches = 0;
  for (auto _ : state) {
    matches = 0;
    for (std::size_t i = 0; i < kRows; ++i) {
      const std::int32_t qty = rows.qty[i];
      if (qty * rows.price[i] + 5 > 1000 && LikeACPattern(rows.name[i]) && qty != 7) ++matches;
    }
    benchmark::DoNotOptimize(matches);
  }
  state.counters["matches"] = static_cast<double>(matches);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
}

}  // namespace

BENCHMARK(BM_FilterEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterLocal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterPrepared)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterSQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterPlain)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
