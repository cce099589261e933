// Filter scans over a table written through the open table manager: every index scan must
// select the rows that the evaluator selects row by row, with standard NULL behaviour on and
// off. Items has a primary key, an ascending and a descending integer index, a text column
// with a binary-collated index and a text index over a words column; rows are random, some
// deleted, from a fixed seed so that every failure repeats.
#include "dbengine/query/local/filter_scans.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/contained_value.h"
#include "dbengine/foundation/sparse_bitmap.h"
#include "dbengine/sql/evaluator_context.h"
#include "dbengine/sql/expr_codes.h"
#include "tests/dbengine/query/local/local_table_fixture.h"

namespace kvn::testing {
namespace {

constexpr std::int32_t kByNT = 5;

TKVNBaseTable* BuildItems(TKVNCatalog& catalog) {
  TKVNBaseTable* items = AddScanTable(catalog, "Items", {});
  test::AddManualIndex(*items, "ByNT", kIndexTypeNormal, {"_N", "_T"});
  return FinishTable(catalog, items);
}

// One row as the test wrote it.
struct ItemRow {
  bool live = true;
  std::optional<std::int32_t> n, d;
  std::optional<std::string> t, w;
};

const char* const kVocabulary[] = {"alpha", "beta",  "gamma", "delta", "manual", "viewer",
                                   "page",  "pages", "pager", "the",   "and",    "ab",
                                   "Alpha", "BETA",  "index", "word",  "words",  "wordy"};

class FilterScansTest : public LocalTableTest {
 protected:
  FilterScansTest() : LocalTableTest(BuildItems) {}

  // count random rows from the seed; about one in eight deleted again.
  void Fill(std::uint32_t seed, std::int32_t count) {
    std::mt19937 random(seed);
    auto chance = [&](int percent) { return Chance(random, percent); };
    auto number = [&] { return SmallNumber(random); };
    for (std::int32_t i = 0; i < count; ++i) {
      ItemRow row;
      row.n = number();
      row.d = number();
      if (!chance(15)) row.t = RandomText(random);
      if (!chance(10)) row.w = RandomWords(random, kVocabulary, 6);
      Insert(row);
    }
    for (std::size_t i = 0; i < rows_.size(); ++i)
      if (chance(12)) Delete(static_cast<std::int32_t>(i + 1));
  }

  static std::string RandomText(std::mt19937& random) {
    static const char kLetters[] = {'a', 'b', 'B', 'c', '%', '_'};
    return RandomLetters(random, kLetters, 5);
  }

  void Insert(const ItemRow& row) {
    DocumentRow values(*table_);
    values.Set("_ID", std::to_string(rows_.size() + 1));
    auto set = [&](const char* column, const std::optional<std::string>& text) {
      values.Set(column, text);
    };
    set("_N", row.n ? std::optional<std::string>(std::to_string(*row.n)) : std::nullopt);
    set("_D", row.d ? std::optional<std::string>(std::to_string(*row.d)) : std::nullopt);
    set("_T", row.t);
    set("_W", row.w);
    InsertNext(values, rows_.size());
    rows_.push_back(row);
  }

  void Delete(std::int32_t n) {
    DeleteRow(n);
    rows_[static_cast<std::size_t>(n - 1)].live = false;
  }

  // ---- Condition trees

  static constexpr ColumnInfo kN{"_N", kTypeInteger, 0, 0, kByN};
  static constexpr ColumnInfo kD{"_D", kTypeInteger, 0, 0, kByD};
  static constexpr ColumnInfo kT{"_T", kTypeCharacter, kSubTypeVarying, 12, kByT};
  static constexpr ColumnInfo kW{"_W", kTypeCharacter, kSubTypeVarying, 200, kWords};

  TKVNExprToken* Constant(const ColumnInfo& info,
                          const std::optional<std::string>& text) const override {
    auto* constant = new TKVNExprToken();
    constant->Kind = kKindConstant;
    // The text rebuilds the value whenever an evaluator prepares the tree again.
    constant->Text = text.value_or("NULL");
    constant->DataType = text.has_value() ? info.data_type : 0;
    constant->SubType = text.has_value() ? info.sub_type : 0;
    auto value = std::make_unique<TKVNContainedValue>();
    value->SetDataType(info.data_type);
    if (info.sub_type != 0) value->SetSubType(info.sub_type);
    if (text.has_value())
      value->SetAsString(*text);
    else
      value->SetIsNull(true);
    constant->Value = std::move(value);
    return constant;
  }
  // (_N, _T) compared with the row value (n, 't').
  TKVNExprToken* RowValueComparison(std::uint8_t code, const std::string& n,
                                    const std::string& t) {
    auto* left = new TKVNExprToken();
    left->Kind = kKindRowValue;
    left->AddItem(Column(kN));
    left->AddItem(Column(kT));
    auto* right = new TKVNExprToken();
    right->Kind = kKindRowValue;
    right->AddItem(Constant(kN, n));
    right->AddItem(Constant(kT, t));
    return Binary(code, left, right);
  }
  // LIKE or NOT LIKE with the prefix marks that the index choice gives a binary-collated
  // column: a pattern without "_" whose only "%" run ends it.
  TKVNExprToken* Like(std::uint8_t code, const std::optional<std::string>& pattern,
                      std::optional<std::string> escape = std::nullopt) {
    TKVNExprToken* node = Predicate(code, kT, {pattern});
    if (escape.has_value()) node->AddItem(Constant(kT, escape));
    if (pattern.has_value()) {
      const char esc = escape.has_value() && !escape->empty() ? escape->front() : 0;
      std::string prefix;
      bool prefix_pattern = pattern->find('_') == std::string::npos;
      std::size_t i = 0;
      for (; i < pattern->size(); ++i) {
        const char c = (*pattern)[i];
        if (esc != 0 && c == esc && i + 1 < pattern->size()) {
          prefix += (*pattern)[++i];
        } else if (c == '%') {
          break;
        } else {
          prefix += c;
        }
      }
      if (i >= pattern->size()) prefix_pattern = false;  // no closing "%"
      for (; i < pattern->size() && prefix_pattern; ++i)
        if ((*pattern)[i] != '%') prefix_pattern = false;
      SetLikePrefixFlag(*node, prefix_pattern);
      node->PartialLength = prefix_pattern ? static_cast<std::int32_t>(prefix.size()) : 0;
    }
    return node;
  }

  // ---- Running scans and the row-by-row answer

  std::unique_ptr<TKVNLocalExprEvaluator> MakeEvaluator(bool standard_null) {
    return std::make_unique<TKVNLocalExprEvaluator>(standard_null, session_.host.session);
  }

  // The scan that the filters run for the node, as a fresh evaluation.
  void Scan(TKVNExprToken& node, std::int32_t index, bool standard_null, TKVNSparseBitmap& bitmap) {
    bitmap.SetUpperBound(table_->GetBlockCount());
    TKVNFilterIndexNavigator navigator(*table_, index, standard_null);
    table_->RefreshIfChanged(false);
    const bool prefix = LikePrefixFlag(node);
    if (node.Kind == kKindPredicate &&
        (node.Code == kPredContains || node.Code == kPredDoesNotContain)) {
      navigator.ScanContains(bitmap, node, [&](TKVNSparseBitmap& every) {
        TKVNFilterIndexNavigator all(*table_, AllRowsIndex(*table_), standard_null);
        all.IncludeAllKeys(every);
      });
    } else if (node.Kind == kKindPredicate &&
               (node.Code == kPredNotIn ||
                ((node.Code == kPredLike || node.Code == kPredNotLike) && !prefix))) {
      navigator.ScanKeys(bitmap, 0, node);
    } else {
      navigator.ScanCondition(bitmap, node);
    }
    table_->Unlock(kLockRead);
  }

  // What the scans select where the row evaluation differs on purpose: without standard
  // NULLs a NULL value still meets only "=" and IS NULL in an index (the evaluator lets NULL
  // sort low), and NOT CONTAINS keeps rows whose text is NULL (the text index cannot tell them
  // from texts without words).
  std::vector<std::int32_t> Expected(TKVNExprToken& node, bool standard_null,
                                     const TKVNSparseBitmap& by_row) {
    TKVNExprToken* column = node.Kind == kKindPredicate ? node.Item(0) : node.Left();
    if (column->Kind == kKindRowValue) column = column->Item(0);
    std::vector<std::int32_t> rows;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      const std::int32_t n = static_cast<std::int32_t>(i + 1);
      const ItemRow& row = rows_[i];
      if (!row.live) continue;
      bool null = false;
      if (column->Name == "_N") null = !row.n.has_value();
      if (column->Name == "_D") null = !row.d.has_value();
      if (column->Name == "_T") null = !row.t.has_value();
      if (column->Name == "_W") null = !row.w.has_value();
      bool selected = by_row.IsSet(n);
      if (node.Kind == kKindPredicate && node.Code == kPredDoesNotContain && null)
        selected = true;
      else if (!standard_null && null && node.Code != kOpEqual && node.Code != kPredIsNull)
        selected = false;
      if (selected) rows.push_back(n);
    }
    return rows;
  }

  // The scan of the node against the row evaluation, both NULL behaviours.
  void CheckAgainstRows(TKVNExprToken* node, std::int32_t index, const std::string& label,
                        std::vector<bool> behaviours = {true, false}) {
    // One evaluator for both behaviours, so that the constants keep their values.
    auto evaluator = MakeEvaluator(true);
    evaluator->Prepare(node);
    for (bool standard_null : behaviours) {
      evaluator->StandardNull = standard_null;
      TKVNSparseBitmap by_row;
      TKVNSparseBitmap scanned;
      try {
        RowByRow(*node, *evaluator, 0, by_row);
        Scan(*node, index, standard_null, scanned);
      } catch (const std::exception& error) {
        ADD_FAILURE() << label << ": " << error.what();
      }
      EXPECT_EQ(Members(scanned), Expected(*node, standard_null, by_row))
          << label << (standard_null ? " (standard NULL)" : " (NULL not standard)");
    }
    evaluator->Unprepare(node);
    FreeTree(node);
  }

  std::vector<ItemRow> rows_;
};

std::string CodeName(std::uint8_t code) {
  switch (code) {
    case kOpEqual:
      return "=";
    case kOpGreaterOrEqual:
      return ">=";
    case kOpGreater:
      return ">";
    case kOpLessOrEqual:
      return "<=";
    case kOpLess:
      return "<";
    case kOpNotEqual:
      return "<>";
    case kPredBetween:
      return "BETWEEN";
    case kPredNotBetween:
      return "NOT BETWEEN";
    case kPredIn:
      return "IN";
    case kPredNotIn:
      return "NOT IN";
    case kPredIsNull:
      return "IS NULL";
    case kPredIsNotNull:
      return "IS NOT NULL";
    case kPredLike:
      return "LIKE";
    case kPredNotLike:
      return "NOT LIKE";
    case kPredContains:
      return "CONTAINS";
    case kPredDoesNotContain:
      return "NOT CONTAINS";
    default:
      return std::to_string(code);
  }
}

std::string Shown(const std::optional<std::string>& text) {
  return text.has_value() ? "'" + *text + "'" : "NULL";
}

TEST_F(FilterScansTest, RandomConditionsMatchTheRowByRowAnswer) {
  Fill(20261212, 400);
  std::mt19937 random(51);
  auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
  auto number = [&]() -> std::optional<std::string> {
    if (chance(8)) return std::nullopt;
    return std::to_string(static_cast<int>(random() % 23) - 6);
  };
  auto text = [&]() -> std::optional<std::string> {
    if (chance(8)) return std::nullopt;
    return RandomText(random);
  };
  const std::uint8_t comparisons[] = {kOpEqual,       kOpGreaterOrEqual, kOpGreater,
                                      kOpLessOrEqual, kOpLess,           kOpNotEqual};
  const std::uint8_t predicates[] = {kPredBetween, kPredNotBetween, kPredIn,
                                     kPredNotIn,   kPredIsNull,     kPredIsNotNull};
  const char* const patterns[] = {"a%",  "ab%", "%", "%%", "b%",    "B%",   "a_%", "%a",
                                  "a%b", "_",   "",  "ab", "a\\%%", "\\_%", "%b%", "c%"};
  for (int round = 0; round < 1500; ++round) {
    const int kind = static_cast<int>(random() % 4);
    const ColumnInfo& info = kind == 0 ? kN : kind == 1 ? kD : kT;
    auto value = [&] { return &info == &kT ? text() : number(); };
    TKVNExprToken* node = nullptr;
    std::string label;
    if (kind == 3) {
      const std::uint8_t code = chance(50) ? kPredLike : kPredNotLike;
      std::optional<std::string> pattern = patterns[random() % std::size(patterns)];
      if (chance(5)) pattern.reset();
      if (chance(30)) {
        const std::string start = RandomText(random);
        pattern = start + (chance(50) ? "%" : "");
      }
      const bool escaped = pattern.has_value() && pattern->find('\\') != std::string::npos;
      node = Like(code, pattern, escaped ? std::optional<std::string>("\\") : std::nullopt);
      label = "_T " + CodeName(code) + " " + Shown(pattern);
    } else if (chance(50)) {
      const std::uint8_t code = comparisons[random() % std::size(comparisons)];
      const auto constant = value();
      node = Comparison(code, info, constant);
      label = std::string(info.name) + " " + CodeName(code) + " " + Shown(constant);
    } else {
      const std::uint8_t code = predicates[random() % std::size(predicates)];
      std::vector<std::optional<std::string>> items;
      if (code == kPredBetween || code == kPredNotBetween) {
        items = {value(), value()};
      } else if (code == kPredIn || code == kPredNotIn) {
        const int count = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < count; ++i) items.push_back(value());
      }
      node = Predicate(code, info, items);
      label = std::string(info.name) + " " + CodeName(code);
      for (const auto& item : items) label += " " + Shown(item);
    }
    CheckAgainstRows(node, info.index, "round " + std::to_string(round) + ": " + label);
    if (HasFailure()) break;
  }
}

// An equality on the whole primary key finds the one row of the key: of a live row, of a
// deleted one, of the first and the last key, and of keys the table lacks; IN gathers one row
// per item, twice-named items once.
TEST_F(FilterScansTest, PrimaryKeyEqualitiesFindTheirOneRow) {
  Fill(20261213, 300);
  static constexpr ColumnInfo kID{"_ID", kTypeInteger, 0, 0, kPrimary};
  using Value = std::optional<std::string>;
  std::int32_t deleted = 0;
  for (std::size_t i = 0; i < rows_.size() && deleted == 0; ++i)
    if (!rows_[i].live) deleted = static_cast<std::int32_t>(i + 1);
  ASSERT_GT(deleted, 0);
  const Value values[] = {"1", "150", "300", std::to_string(deleted), "301", "0", "-4",
                          std::nullopt};
  for (const Value& value : values)
    CheckAgainstRows(Comparison(kOpEqual, kID, value), kPrimary, "_ID = " + Shown(value));
  const std::vector<Value> lists[] = {{"7", "8", "7"}, {"300", "1", "999"},
                                      {std::to_string(deleted), "2"}, {std::nullopt, "5"}};
  for (const std::vector<Value>& items : lists)
    CheckAgainstRows(Predicate(kPredIn, kID, items), kPrimary,
                     "_ID IN, first " + Shown(items.front()));
}

// A row value of columns against a row of constants, on the index over both columns. Only
// without standard NULLs: with them the row evaluation leaves (1, NULL) < (1, 'a') unknown,
// while the index orders the NULL first.
TEST_F(FilterScansTest, RowValuesUseTheIndexOverTheirColumns) {
  Fill(31, 250);
  std::mt19937 random(8);
  const std::uint8_t codes[] = {kOpEqual,       kOpGreaterOrEqual, kOpGreater,
                                kOpLessOrEqual, kOpLess,           kOpNotEqual};
  for (int round = 0; round < 120; ++round) {
    const std::uint8_t code = codes[random() % std::size(codes)];
    const std::string n = std::to_string(static_cast<int>(random() % 23) - 6);
    const std::string t = RandomText(random);
    CheckAgainstRows(RowValueComparison(code, n, t), kByNT,
                     "(_N, _T) " + CodeName(code) + " (" + n + ", '" + t + "')", {false});
    if (HasFailure()) break;
  }
}

// Few keys over many rows: the entries of each key run over several leaves, and the walk
// after the find compares the keys of every leaf it enters. Texts that differ in case alone
// and NULLs lie next to each other in both indexes.
TEST_F(FilterScansTest, EqualKeysRunningOverManyLeavesAreFoundWhole) {
  const std::optional<std::string> texts[] = {"b", "B", "ab", std::nullopt, "b "};
  for (std::int32_t i = 0; i < 2400; ++i) {
    ItemRow row;
    if (i % 7 != 6) row.n = i % 3;
    row.t = texts[static_cast<std::size_t>(i) % std::size(texts)];
    Insert(row);
  }
  using Value = std::optional<std::string>;
  for (const Value& n : {Value("0"), Value("2"), Value("3"), Value()})
    CheckAgainstRows(Comparison(kOpEqual, kN, n), kByN, "_N = " + Shown(n));
  for (const Value& t : {Value("b"), Value("B"), Value("ab"), Value("a"), Value()})
    CheckAgainstRows(Comparison(kOpEqual, kT, t), kByT, "_T = " + Shown(t));
  CheckAgainstRows(Predicate(kPredIn, kT, {Value("B"), Value("ab")}), kByT, "_T IN ('B', 'ab')");
  for (const auto& [n, t] : {std::pair<std::string, std::string>{"1", "b"}, {"0", "B"},
                            {"2", "ab"}, {"1", "c"}})
    CheckAgainstRows(RowValueComparison(kOpEqual, n, t), kByNT,
                     "(_N, _T) = (" + n + ", '" + t + "')", {false});
}

// Many keys of a few rows each, NULL among them: an equality on the whole key ends on the
// key it found when its leaf holds a later key, and must still give every row of the key, the
// rows of a NULL key included, nothing for a key the table lacks, and a row added to a found
// key between two scans.
TEST_F(FilterScansTest, WholeKeyEqualitiesInsideOneLeafFindEveryRowOfTheKey) {
  for (std::int32_t i = 0; i < 240; ++i) {
    ItemRow row;
    if (i % 40 != 7) row.n = i % 80;
    if (i % 80 != 3) row.t = std::string(i % 160 < 80 ? "b" : "B");
    Insert(row);
  }
  using Value = std::optional<std::string>;
  auto check_all = [&](const std::string& when) {
    for (const Value& n : {Value("0"), Value("5"), Value("79"), Value("80"), Value()})
      CheckAgainstRows(Comparison(kOpEqual, kN, n), kByN, when + ": _N = " + Shown(n));
    for (const auto& [n, t] : {std::pair<std::string, std::string>{"5", "b"}, {"5", "B"},
                              {"3", "b"}, {"40", "B"}, {"79", "c"}, {"81", "b"}})
      CheckAgainstRows(RowValueComparison(kOpEqual, n, t), kByNT,
                       when + ": (_N, _T) = (" + n + ", '" + t + "')", {false});
  };
  check_all("first");
  // A search that ignores case on the binary-collated index: "b" and "B" are two keys of the
  // leaf, and both answer.
  auto ignoring_case = [](TKVNExprToken* node) {
    TKVNExprToken* left = node->Left();
    if (left->Kind == kKindRowValue)
      for (std::int32_t i = 0; i < left->ItemCount(); ++i) left->Item(i)->SetCaseInsensitive(true);
    else
      left->SetCaseInsensitive(true);
    return node;
  };
  CheckAgainstRows(ignoring_case(Comparison(kOpEqual, kT, Value("b"))), kByT,
                   "_T = 'b' ignoring case");
  CheckAgainstRows(ignoring_case(RowValueComparison(kOpEqual, "5", "B")), kByNT,
                   "(_N, _T) = (5, 'B') ignoring case", {false});
  ItemRow added;
  added.n = 5;
  added.t = "b";
  Insert(added);
  check_all("after a row of key 5 was added");
}

// Rows above the bitmap's bound are never added; a caller that raises the bound to the grown
// table sees the new rows.
TEST_F(FilterScansTest, ScansKeepToTheBitmapBound) {
  for (int i = 0; i < 6; ++i) {
    ItemRow row;
    row.n = i;
    row.w = "alpha";
    Insert(row);
  }
  TKVNFilterIndexNavigator by_n(*table_, kByN, true);
  TKVNFilterIndexNavigator words(*table_, kWords, true);
  TKVNFilterRowsetNavigator rows(*table_);
  TKVNExprToken* not_null = Predicate(kPredIsNotNull, kN, {});
  TKVNExprToken* contains = Predicate(kPredContains, kW, {std::string("alpha")});
  auto scans = [&](std::int32_t bound) {
    std::vector<std::vector<std::int32_t>> found;
    TKVNSparseBitmap bitmap;
    bitmap.SetUpperBound(bound);
    by_n.ScanCondition(bitmap, *not_null);
    found.push_back(Members(bitmap));
    words.ScanContains(bitmap, *contains, [](TKVNSparseBitmap&) {});
    found.push_back(Members(bitmap));
    by_n.IncludeAllKeys(bitmap);
    found.push_back(Members(bitmap));
    rows.IncludeAllRows(bitmap);
    found.push_back(Members(bitmap));
    return found;
  };
  const std::vector<std::int32_t> first_four{1, 2, 3, 4};
  for (const auto& found : scans(4)) EXPECT_EQ(found, first_four);
  ItemRow row;
  row.n = 9;
  row.w = "alpha";
  Insert(row);
  const std::vector<std::int32_t> all{1, 2, 3, 4, 5, 6, 7};
  for (const auto& found : scans(table_->GetBlockCount())) EXPECT_EQ(found, all);
  FreeTree(not_null);
  FreeTree(contains);
}

// Words whose rows fill several index pages each. (The index stays within the index file's
// cache: a text index that outgrows it is not kept whole yet by the index file.)
TEST_F(FilterScansTest, ContainsOverWordsOfManyPages) {
  std::mt19937 random(77);
  const auto word = [](int k) { return "word" + std::string(1, static_cast<char>('a' + k)); };
  for (int i = 0; i < 400; ++i) {
    ItemRow row;
    std::string text;
    for (int w = 0; w < 30; ++w) text += word(static_cast<int>(random() % 12)) + " ";
    row.w = text;
    Insert(row);
  }
  for (int k : {0, 5, 11}) {
    CheckAgainstRows(Predicate(kPredContains, kW, {word(k)}), kWords, word(k));
    CheckAgainstRows(Predicate(kPredContains, kW, {word(k) + " " + word((k + 1) % 12)}), kWords,
                     word(k) + " " + word((k + 1) % 12));
    CheckAgainstRows(Predicate(kPredContains, kW, {word(k) + "*"}), kWords, word(k) + "*");
    CheckAgainstRows(Predicate(kPredDoesNotContain, kW, {"*d" + word(k).substr(4)}), kWords,
                     "NOT *d" + word(k).substr(4));
  }
  // Thousands of row entries under a dozen keys.
  TKVNFilterIndexNavigator words(*table_, kWords, true);
  EXPECT_GT(words.GetKeyCount(), 12 * 300);
}

TEST_F(FilterScansTest, ContainsFindsWordsThroughTheTextIndex) {
  Fill(7, 250);
  const struct {
    std::uint8_t code;
    const char* search;
  } cases[] = {
      {kPredContains, "alpha"},
      {kPredContains, "alpha beta"},
      {kPredContains, "ALPHA"},
      {kPredContains, "page"},
      {kPredContains, "the"},
      {kPredContains, ""},
      {kPredContains, "ab"},
      {kPredContains, "pag*"},
      {kPredContains, "*ord*"},
      {kPredContains, "word* alpha"},
      {kPredContains, "missing"},
      {kPredDoesNotContain, "alpha"},
      {kPredDoesNotContain, ""},
      {kPredDoesNotContain, "the and"},
      {kPredDoesNotContain, "pag* del*"},
      {kPredContains, "gamma delta manual"},
  };
  for (const auto& c : cases) {
    TKVNExprToken* node = Predicate(c.code, kW, {std::string(c.search)});
    CheckAgainstRows(node, kWords, CodeName(c.code) + " '" + c.search + "'");
  }
}

TEST_F(FilterScansTest, ContainsWithoutWordsSelectsNothingAndItsNegationEverything) {
  Fill(3, 60);
  std::vector<std::int32_t> live;
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].live) live.push_back(static_cast<std::int32_t>(i + 1));
  for (const char* search : {"", "the to at", "x y"}) {
    for (bool standard_null : {true, false}) {
      TKVNExprToken* contains = Predicate(kPredContains, kW, {std::string(search)});
      TKVNExprToken* negated = Predicate(kPredDoesNotContain, kW, {std::string(search)});
      TKVNSparseBitmap found, rest;
      Scan(*contains, kWords, standard_null, found);
      Scan(*negated, kWords, standard_null, rest);
      EXPECT_EQ(found.Count(), 0) << search;
      EXPECT_EQ(Members(rest), live) << search;
      FreeTree(contains);
      FreeTree(negated);
    }
  }
}

TEST_F(FilterScansTest, NullConstantsUnderStandardNullMatchNoRow) {
  Fill(11, 120);
  const auto null = std::optional<std::string>();
  struct Case {
    std::function<TKVNExprToken*()> make;
    std::int32_t index;
    bool any_without_standard_null;  // whether rows qualify when NULL is not standard
  };
  const Case cases[] = {
      {[&] { return Comparison(kOpEqual, kN, null); }, kByN, true},
      {[&] { return Comparison(kOpEqual, kD, null); }, kByD, true},
      {[&] {
         return Predicate(kPredIn, kN, {null, null});
       },
       kByN, false},
      {[&] {
         return Predicate(kPredBetween, kN, {null, std::string("3")});
       },
       kByN, true},
      {[&] {
         return Predicate(kPredBetween, kD, {std::string("-2"), null});
       },
       kByD, false},
      // Without standard NULLs a NULL pattern reads as '' and finds the empty texts.
      {[&] { return Like(kPredLike, null); }, kByT, true},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    for (bool standard_null : {true, false}) {
      TKVNExprToken* node = cases[i].make();
      TKVNSparseBitmap bitmap;
      Scan(*node, cases[i].index, standard_null, bitmap);
      if (standard_null || !cases[i].any_without_standard_null)
        EXPECT_EQ(bitmap.Count(), 0) << "case " << i << " standard " << standard_null;
      else
        EXPECT_GT(bitmap.Count(), 0) << "case " << i;
      FreeTree(node);
    }
  }
  // An equality with NULL finds exactly the NULL values when NULL is not standard.
  TKVNExprToken* node = Comparison(kOpEqual, kN, null);
  TKVNSparseBitmap bitmap;
  Scan(*node, kByN, false, bitmap);
  std::vector<std::int32_t> nulls;
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].live && !rows_[i].n.has_value()) nulls.push_back(static_cast<std::int32_t>(i + 1));
  EXPECT_EQ(Members(bitmap), nulls);
  FreeTree(node);
}

TEST_F(FilterScansTest, LikePrefixRangeAndKeyByKeyAgree) {
  Fill(5, 200);
  for (const char* pattern : {"a%", "ab%", "B%", "%", "c%", "a\\%%"}) {
    TKVNExprToken* ranged = Like(kPredLike, std::string(pattern), std::string("\\"));
    ASSERT_TRUE(LikePrefixFlag(*ranged)) << pattern;
    TKVNExprToken* walked = Like(kPredLike, std::string(pattern), std::string("\\"));
    SetLikePrefixFlag(*walked, false);
    walked->PartialLength = 0;
    for (bool standard_null : {true, false}) {
      TKVNSparseBitmap by_range, by_keys;
      Scan(*ranged, kByT, standard_null, by_range);
      Scan(*walked, kByT, standard_null, by_keys);
      EXPECT_EQ(Members(by_range), Members(by_keys)) << pattern;
    }
    FreeTree(ranged);
    FreeTree(walked);
  }
}

TEST_F(FilterScansTest, RestrictModeOnlyRemovesCandidates) {
  Fill(13, 300);
  std::mt19937 random(99);
  auto evaluator = MakeEvaluator(true);
  TKVNExprToken* node = Comparison(kOpGreater, kN, std::string("4"));
  evaluator->Prepare(node);
  TKVNSparseBitmap fresh;
  RowByRow(*node, *evaluator, 0, fresh);
  TKVNSparseBitmap candidates;
  candidates.SetUpperBound(table_->GetBlockCount());
  for (std::int32_t n = 1; n <= table_->GetBlockCount(); ++n)
    if (random() % 3 != 0) candidates.Include(n);
  TKVNSparseBitmap expected;
  expected.Assign(candidates);
  expected.AndWith(fresh);
  RowByRow(*node, *evaluator, kScanRestrict, candidates);
  EXPECT_EQ(Members(candidates), Members(expected));
  evaluator->Unprepare(node);
  FreeTree(node);
}

// A condition on stored columns is tested on the cached row block itself; with an evaluation
// row installed the test reads a copy of the row instead. Both must keep the same rows, fresh
// and in restrict mode, over NULLs, deleted rows and rows past the ends of bitmap words and
// leaves, before and after the tree is prepared.
TEST_F(FilterScansTest, RowsTestedInTheirBlockMatchRowsTestedOnACopy) {
  Fill(20261214, 600);
  std::mt19937 random(7);
  auto chance = [&](int percent) { return Chance(random, percent); };
  auto number = [&]() -> std::optional<std::string> {
    if (chance(8)) return std::nullopt;
    return std::to_string(static_cast<int>(random() % 23) - 6);
  };
  auto condition = [&]() -> TKVNExprToken* {
    const std::uint8_t codes[] = {kOpEqual, kOpGreaterOrEqual, kOpLess, kOpNotEqual};
    const std::uint8_t code = codes[random() % std::size(codes)];
    switch (random() % 4) {
      case 0: return Comparison(code, kN, number());
      case 1: return Comparison(code, kD, number());
      case 2: return Predicate(chance(50) ? kPredIsNull : kPredIsNotNull, kT, {});
      default:
        return Comparison(code, kT,
                          chance(10) ? std::nullopt : std::optional(RandomText(random)));
    }
  };
  auto evaluator = MakeEvaluator(true);
  std::size_t selected = 0;
  for (int round = 0; round < 60; ++round) {
    TKVNExprToken* node = condition();
    for (int more = static_cast<int>(random() % 3); more > 0; --more)
      node = Binary(chance(50) ? kOpAnd : kOpOr, node, condition());
    evaluator->Prepare(node);
    TKVNSparseBitmap candidates;
    candidates.SetUpperBound(table_->GetBlockCount());
    for (std::int32_t n = 1; n <= table_->GetBlockCount(); ++n)
      if (random() % 4 != 0) candidates.Include(n);
    for (const std::int32_t mode : {0, kScanRestrict}) {
      std::vector<std::int32_t> answers[2];
      for (const bool copied : {false, true}) {
        TKVNEvaluatorContext context;
        context.DefaultTable = base_table_;
        TKVNContextScope scope(*evaluator, context);
        TKVNSparseBitmap bitmap;
        bitmap.Assign(candidates);
        TKVNFilterRowsetNavigator rows(*table_);
        if (copied) rows.EvaluationRow = [](TKVNRowsetRowValues& row) { return &row; };
        table_->RefreshIfChanged(false);
        rows.TestRows(bitmap, mode, *evaluator, *node);
        table_->Unlock(kLockRead);
        answers[copied] = Members(bitmap);
      }
      ASSERT_EQ(answers[0], answers[1]) << "round " << round << " mode " << mode;
      selected += answers[0].size();
    }
    evaluator->Unprepare(node);
    FreeTree(node);
  }
  // The conditions kept some rows and dropped others.
  EXPECT_GT(selected, 0u);
  EXPECT_LT(selected, 60u * 2u * 600u);
}

// A walk over every row that finds the rows file's blocks out of the cache reads them run by
// run as it goes, past its first run too, and keeps the rows whose _N holds, live ones only,
// across the ends of bitmap words: from an emptied cache, and again over the blocks the first
// walk left cached.
TEST_F(FilterScansTest, WalkOverBlocksOutOfTheCacheKeepsTheRowsThatHold) {
  Fill(20261215, 600);
  TKVNRowsetManager& file = *table_->GetRowsManager();
  ASSERT_LT(2 * file.GetReadAheadCount(), table_->GetBlockCount());
  std::vector<std::int32_t> expected;
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].live && rows_[i].n && *rows_[i].n >= 3)
      expected.push_back(static_cast<std::int32_t>(i + 1));
  ASSERT_FALSE(expected.empty());
  TKVNExprToken* node = Comparison(kOpGreaterOrEqual, kN, "3");
  auto evaluator = MakeEvaluator(true);
  evaluator->Prepare(node);
  for (const bool emptied : {true, false}) {
    SCOPED_TRACE(emptied ? "from an emptied cache" : "over the blocks left cached");
    TKVNEvaluatorContext context;
    context.DefaultTable = base_table_;
    TKVNContextScope scope(*evaluator, context);
    table_->RefreshIfChanged(false);
    if (emptied) file.DropCache(false);
    file.ResetStatistics();
    TKVNSparseBitmap bitmap;
    bitmap.SetUpperBound(table_->GetBlockCount());
    TKVNFilterRowsetNavigator rows(*table_);
    rows.TestRows(bitmap, 0, *evaluator, *node);
    table_->Unlock(kLockRead);
    EXPECT_EQ(Members(bitmap), expected);
    if (emptied) {
      EXPECT_GE(file.Statistics().Reads, 2);
    }
  }
  evaluator->Unprepare(node);
  FreeTree(node);
}

TEST_F(FilterScansTest, MinAndMaxReadOneKey) {
  Fill(17, 200);
  struct Case {
    std::uint8_t code;
    const ColumnInfo* column;
  };
  const Case cases[] = {{kFuncMin, &kN}, {kFuncMax, &kN}, {kFuncMin, &kD}, {kFuncMax, &kD}};
  std::mt19937 random(5);
  for (const Case& c : cases) {
    auto* node = new TKVNExprToken();
    node->Kind = kKindFunctionCall;
    node->Code = c.code;
    node->AddItem(Column(*c.column));
    auto value_of = [&](std::int32_t n) {
      const ItemRow& row = rows_[static_cast<std::size_t>(n - 1)];
      return c.column == &kN ? row.n : row.d;
    };
    // The answer over a set of rows: the extreme non-NULL value.
    auto extreme = [&](const std::function<bool(std::int32_t)>& in) {
      std::optional<std::int32_t> best;
      for (std::int32_t n = 1; n <= static_cast<std::int32_t>(rows_.size()); ++n) {
        if (!rows_[static_cast<std::size_t>(n - 1)].live || !in(n) || !value_of(n)) continue;
        if (!best || (c.code == kFuncMin ? *value_of(n) < *best : *value_of(n) > *best))
          best = value_of(n);
      }
      return best;
    };
    TKVNFilterIndexNavigator navigator(*table_, c.column->index, true);
    TKVNSparseBitmap bitmap;
    bitmap.SetUpperBound(table_->GetBlockCount());
    bitmap.Include(1);
    navigator.ScanKeys(bitmap, 0, *node);
    ASSERT_EQ(bitmap.Count(), 1);
    std::int32_t row = 0;
    bitmap.FindNext(row);
    EXPECT_EQ(value_of(row), extreme([](std::int32_t) { return true; }));

    TKVNSparseBitmap candidates;
    candidates.SetUpperBound(table_->GetBlockCount());
    for (std::int32_t n = 1; n <= table_->GetBlockCount(); ++n)
      if (random() % 4 == 0) candidates.Include(n);
    TKVNSparseBitmap kept;
    kept.Assign(candidates);
    navigator.ScanKeys(candidates, kScanRestrict, *node);
    ASSERT_EQ(candidates.Count(), 1);
    row = 0;
    candidates.FindNext(row);
    EXPECT_TRUE(kept.IsSet(row));
    EXPECT_EQ(value_of(row), extreme([&](std::int32_t n) { return kept.IsSet(n); }));
    FreeTree(node);
  }
}

TEST_F(FilterScansTest, MaxOverOnlyNullsFindsNothing) {
  for (int i = 0; i < 5; ++i) Insert(ItemRow{});
  auto* node = new TKVNExprToken();
  node->Kind = kKindFunctionCall;
  node->Code = kFuncMax;
  node->AddItem(Column(kN));
  TKVNFilterIndexNavigator navigator(*table_, kByN, true);
  TKVNSparseBitmap bitmap;
  bitmap.SetUpperBound(table_->GetBlockCount());
  bitmap.Include(2);
  navigator.ScanKeys(bitmap, 0, *node);
  EXPECT_EQ(bitmap.Count(), 0);
  bitmap.Include(2);
  bitmap.Include(4);
  navigator.ScanKeys(bitmap, kScanRestrict, *node);
  EXPECT_EQ(Members(bitmap), (std::vector<std::int32_t>{2, 4}));
  FreeTree(node);
}

TEST_F(FilterScansTest, AllRowsAndKeyRangesAndKeyBounds) {
  Fill(23, 150);
  std::vector<std::int32_t> live;
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].live) live.push_back(static_cast<std::int32_t>(i + 1));
  TKVNSparseBitmap by_keys, by_rows;
  by_keys.SetUpperBound(table_->GetBlockCount());
  by_rows.SetUpperBound(table_->GetBlockCount());
  TKVNFilterIndexNavigator primary(*table_, AllRowsIndex(*table_), true);
  EXPECT_EQ(AllRowsIndex(*table_), kPrimary);
  primary.IncludeAllKeys(by_keys);
  TKVNFilterRowsetNavigator rows(*table_);
  rows.IncludeAllRows(by_rows);
  EXPECT_EQ(Members(by_keys), live);
  EXPECT_EQ(Members(by_rows), live);

  // A key range on the descending index, both ends included, NULLs not skipped.
  TKVNFilterIndexNavigator by_d(*table_, kByD, true);
  TKVNContainedIndexKeyValues start(&table_->IndexLayout(kByD)), end(&table_->IndexLayout(kByD));
  start.At(0).SetAsInteger(7);
  end.At(0).SetAsInteger(-1);
  TKVNSparseBitmap range;
  range.SetUpperBound(table_->GetBlockCount());
  by_d.ScanRange(range, start, end);
  std::vector<std::int32_t> expected;
  for (std::int32_t n : live) {
    const auto& d = rows_[static_cast<std::size_t>(n - 1)].d;
    if (d && *d <= 7 && *d >= -1) expected.push_back(n);
  }
  EXPECT_EQ(Members(range), expected);

  // The lowest and highest key of the rows in range on ByN.
  TKVNContainedIndexKeyValues low(&table_->IndexLayout(kByN)), high(&table_->IndexLayout(kByN));
  ASSERT_TRUE(rows.FindKeyBounds(range, kByN, low, high));
  std::optional<std::int32_t> least, most;
  bool null_seen = false;
  for (std::int32_t n : expected) {
    const auto& v = rows_[static_cast<std::size_t>(n - 1)].n;
    if (!v) {
      null_seen = true;
      continue;
    }
    if (!least || *v < *least) least = v;
    if (!most || *v > *most) most = v;
  }
  if (null_seen)
    EXPECT_TRUE(low.At(0).IsNull());
  else
    EXPECT_EQ(low.At(0).AsInteger(), *least);
  EXPECT_EQ(high.At(0).AsInteger(), *most);
  TKVNSparseBitmap none;
  none.SetUpperBound(table_->GetBlockCount());
  EXPECT_FALSE(rows.FindKeyBounds(none, kByN, low, high));
}

TEST_F(FilterScansTest, EstimatesStayWithinTheIndexAndGiveTheReadLockBack) {
  Fill(29, 400);
  std::mt19937 random(3);
  for (int round = 0; round < 200; ++round) {
    const bool descending = round % 2 == 1;
    const ColumnInfo& info = descending ? kD : kN;
    const std::uint8_t codes[] = {kOpEqual, kOpLess, kOpGreaterOrEqual, kOpNotEqual};
    const std::string value = std::to_string(static_cast<int>(random() % 23) - 6);
    TKVNExprToken* node = round % 5 == 4
                              ? Predicate(kPredBetween, info, {value, std::string("9")})
                              : Comparison(codes[random() % std::size(codes)], info, value);
    TKVNFilterIndexNavigator navigator(*table_, info.index, true);
    const TKVNScanEstimate estimate = navigator.EstimateRows(*node);
    EXPECT_GE(estimate.Rows, 0);
    EXPECT_LE(estimate.Rows, navigator.GetKeyCount());
    EXPECT_GE(estimate.Cost, 0);
    // Nothing holds the read lock any more: taking it here takes it afresh.
    ASSERT_TRUE(table_->Lock(kLockRead));
    table_->Unlock(kLockRead);
    FreeTree(node);
  }
  TKVNFilterIndexNavigator words(*table_, kWords, true);
  TKVNExprToken* negated = Predicate(kPredDoesNotContain, kW, {std::string("alpha")});
  TKVNExprToken* contains = Predicate(kPredContains, kW, {std::string("alpha beta")});
  EXPECT_EQ(words.EstimateContains(*negated).Rows, words.GetKeyCount());
  EXPECT_GT(words.EstimateContains(*negated).Cost, words.EstimateContains(*contains).Cost);
  EXPECT_LE(words.EstimateContains(*contains).Rows, words.GetKeyCount());
  FreeTree(negated);
  FreeTree(contains);
}

TEST_F(FilterScansTest, EstimatesCountKeysExactlyOnASmallIndex) {
  // One leaf: the positions are exact, so the estimates are the counts.
  for (int v : {1, 2, 2, 3, 3, 3, 5}) {
    ItemRow row;
    row.n = v;
    Insert(row);
  }
  Insert(ItemRow{});
  const auto null = std::optional<std::string>();
  const struct {
    std::uint8_t code;
    std::vector<std::optional<std::string>> values;
    std::int32_t rows;
  } cases[] = {
      {kOpEqual, {std::string("3")}, 3},
      {kOpEqual, {std::string("4")}, 0},
      {kOpLess, {std::string("3")}, 4},
      {kOpLessOrEqual, {std::string("3")}, 7},
      {kOpGreater, {std::string("2")}, 4},
      {kOpGreaterOrEqual, {std::string("2")}, 6},
      {kOpNotEqual, {std::string("3")}, 5},
      {kOpEqual, {null}, 0},
      {kPredBetween, {std::string("2"), std::string("3")}, 5},
      {kPredNotBetween, {std::string("2"), std::string("3")}, 3},
      {kPredIn, {std::string("1"), null, std::string("3")}, 4},
      {kPredIsNull, {}, 1},
      {kPredIsNotNull, {}, 7},
      {kPredNotIn, {std::string("1")}, 8},
  };
  for (const auto& c : cases) {
    TKVNExprToken* node = c.code < kPredBetween ? Comparison(c.code, kN, c.values[0])
                                                : Predicate(c.code, kN, c.values);
    TKVNFilterIndexNavigator navigator(*table_, kByN, true);
    EXPECT_EQ(navigator.EstimateRows(*node).Rows, c.rows) << CodeName(c.code);
    FreeTree(node);
  }
}

}  // namespace
}  // namespace kvn::testing
