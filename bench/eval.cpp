// A WHERE filter evaluated over one million rows by the expression evaluator, side by side
// with the same filter written by hand in C++:
//   qty * price + 5 > 1000 AND name LIKE 'a%c%' AND qty <> 7
// The engine pays for storing each row's three column values into the tree and for walking it;
// the yardstick reads plain vectors. Compare the items_per_second (rows/s) of the two.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/value.h"
#include "dbengine/sql/evaluator.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_token.h"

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

void BM_FilterEngine(benchmark::State& state) {
  const Rows& rows = TheRows();
  TKVNExprToken* qty = nullptr;
  TKVNExprToken* price = nullptr;
  TKVNExprToken* name = nullptr;
  TKVNExprToken* tree = Filter(qty, price, name);
  TKVNExprToken* qty_again = tree->Right()->Left();
  kvn::TKVNExprEvaluator evaluator(true);
  evaluator.Prepare(tree);
  for (TKVNExprToken* column : {qty, price, name, qty_again}) evaluator.InitTokenValue(*column);
  std::size_t matches = 0;
  for (auto _ : state) {
    matches = 0;
    for (std::size_t i = 0; i < kRows; ++i) {
      qty->Value->SetAsInteger(rows.qty[i]);
      qty_again->Value->SetAsInteger(rows.qty[i]);
      price->Value->SetAsInteger(rows.price[i]);
      name->Value->SetAsString(rows.name[i]);
      evaluator.Evaluate(*tree);
      if (!tree->Value->IsNull() && tree->Value->AsBoolean()) ++matches;
    }
    benchmark::DoNotOptimize(matches);
  }
  state.counters["matches"] = static_cast<double>(matches);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
  kvn::FreeTree(tree);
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
BENCHMARK(BM_FilterPlain)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
