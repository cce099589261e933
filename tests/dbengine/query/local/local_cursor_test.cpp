// The local cursor over a table written through the open table manager: navigation in physical
// and index order, key searches and ranges, locate with and without an index, filters, row
// changes with both locking protocols, the constrained cursor, changes made by another process
// and the view nesting limit. The main check runs thousands of seeded random inserts, updates
// and deletes through cursors and compares what they show with a std::map of the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/handle_objects.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/query/local/local_cursor.h"
#include "tests/dbengine/storage/table_manager_test_support.h"

namespace kvn::testing {
namespace {

constexpr std::int32_t kPrimary = 0;
constexpr std::int32_t kByN = 1;

TKVNBaseTable* BuildItemsTable(TKVNCatalog& catalog) {
  TKVNBaseTable* items = test::AddManualTable(catalog, "Items",
                                              {{"_ID", kTypeInteger, 0, 0},
                                               {"_N", kTypeInteger, 0, 0},
                                               {"_C", kTypeCharacter, kSubTypeVarying, 12},
                                               {"_D", kTypeLargeObject, kSubTypeClob, 0}});
  test::AddManualIndex(*items, "__PrimaryKey", kIndexTypePrimaryKey, {"_ID"});
  test::AddManualIndex(*items, "ByN", kIndexTypeNormal, {"_N"});
  test::TestConfig::Added(*catalog.DefaultSchema()->BaseTables(), items);
  items->UpdateStructureCRC();
  return items;
}

// One session on the folder: its catalog, table managers and evaluator.
struct ItemsSession : SessionBasis<> {
  ItemsSession(TKVNFileManager& files, const std::string& folder) : SessionBasis(files, folder) {
    SignStorage();
    host.settings.RecordLockRetryCount = 0;
    host.settings.RecordLockWaitTime = 0;
    items = BuildItemsTable(catalog);
    host.session.UserName = kSystemUserName;
    for (std::int32_t privilege : {kPrivilegeInsert, kPrivilegeUpdate, kPrivilegeDelete})
      items->Grant(config.User(kSystemUserName), config.User(kSystemUserName), privilege);
    table = static_cast<TKVNTableManager*>(managers.OpenObject(items, kLockShared));
  }
  // The tables close while the evaluator is still there.
  ~ItemsSession() { managers.CloseAll(); }

  TKVNBaseTable* items = nullptr;
  TKVNTableManager* table = nullptr;
  TKVNLocalExprEvaluator evaluator{false, host.session};
};

class LocalCursorTest : public TableManagerTest {
 protected:
  LocalCursorTest() : session_(std::make_unique<ItemsSession>(files_, folder_.Path())) {}

  std::unique_ptr<TKVNIndexedLocalCursor> Indexed(std::int32_t index) {
    auto cursor = std::make_unique<TKVNIndexedLocalCursor>(*session_->table, session_->evaluator,
                                                           "Items", false, false);
    cursor->SetActiveIndex(index);
    return cursor;
  }
  std::unique_ptr<TKVNLocalCursor> Physical() {
    return std::make_unique<TKVNLocalCursor>(*session_->table, session_->evaluator, "Items",
                                             false, false);
  }
  // Runs work in another process, on a cursor of its own over Items in primary-key order with
  // a row to write through; work answers false to fail.
  void InAnotherProcess(const std::function<bool(TKVNIndexedLocalCursor&, TKVNCursorRow&)>& work) {
    ChildProcess child([&](ChildProcess&) {
      ItemsSession other(files_, folder_.Path());
      auto writer = std::make_unique<TKVNIndexedLocalCursor>(*other.table, other.evaluator,
                                                             "Items", false, false);
      writer->SetActiveIndex(kPrimary);
      std::unique_ptr<TKVNCursorRow> written = writer->CreateRow();
      return work(*writer, *written) ? 0 : 1;
    });
    ASSERT_EQ(child.Wait(), 0);
  }
  static std::int32_t Column(TKVNCursor& cursor, const char* name) {
    for (std::int32_t i = 0; i < cursor.TableColumns().ColumnCount(); ++i)
      if (cursor.TableColumns().GetColumn(i)->Name() == name) return i;
    return -1;
  }
  static void Set(TKVNCursor& cursor, TKVNCursorRow& row, const char* name,
                  std::optional<std::int32_t> value) {
    TKVNValue& v = *row.RowValues().Value(Column(cursor, name));
    if (value)
      v.SetAsInteger(*value);
    else
      v.SetIsNull(true);
    row.RowValues().RowValue(Column(cursor, name))->SetModified(true);
  }
  static std::optional<std::int32_t> Get(TKVNCursor& cursor, TKVNCursorRow& row,
                                         const char* name) {
    TKVNValue& v = *row.RowValues().Value(Column(cursor, name));
    if (v.IsNull()) return std::nullopt;
    return v.AsInteger();
  }
  static std::int32_t Insert(TKVNCursor& cursor, std::int32_t id, std::optional<std::int32_t> n) {
    std::unique_ptr<TKVNCursorRow> row = cursor.CreateRow();
    cursor.InitializeRow(*row);
    Set(cursor, *row, "_ID", id);
    Set(cursor, *row, "_N", n);
    cursor.InsertRow(*row);
    return row->RowID;
  }
  // The _ID of every row, walked forward (or backward) from the cursor's end.
  static std::vector<std::int32_t> Walk(TKVNCursor& cursor, bool forward = true) {
    std::vector<std::int32_t> ids;
    std::unique_ptr<TKVNCursorRow> row = cursor.CreateRow();
    if (forward)
      cursor.FirstRow();
    else
      cursor.LastRow();
    if (cursor.GetBOF() && cursor.GetEOF()) return ids;
    for (int guard = 0; guard < 100000; ++guard) {
      cursor.GetRow(*row);
      ids.push_back(*Get(cursor, *row, "_ID"));
      if (forward) {
        cursor.NextRow();
        if (cursor.GetEOF()) break;
      } else {
        cursor.PriorRow();
        if (cursor.GetBOF()) break;
      }
    }
    return ids;
  }
  // To the row with the _ID through the primary key; answers whether it is there.
  static bool Find(TKVNIndexedLocalCursor& cursor, std::int32_t id) {
    TKVNContainedIndexKeyValues key(&cursor.Table().IndexLayout(kPrimary));
    key.SetAllNull();
    key.At(0).SetAsInteger(id);
    return cursor.FindKey(key, false, false);
  }

  std::unique_ptr<ItemsSession> session_;
};

using Model = std::map<std::int32_t, std::optional<std::int32_t>>;  // _ID -> _N

std::vector<std::int32_t> Keys(const Model& model) {
  std::vector<std::int32_t> keys;
  for (const auto& [id, n] : model) keys.push_back(id);
  return keys;
}

// How the cursor under test is restricted: its filter (none: every row) and whether it refuses
// rows outside it.
struct RandomVariant {
  const char* name;
  const char* filter;
  bool constrained;
};

bool Passes(const RandomVariant& variant, std::optional<std::int32_t> n) {
  return variant.filter == nullptr || (n.has_value() && *n >= 10);
}

class RandomChangesTest : public LocalCursorTest,
                          public ::testing::WithParamInterface<RandomVariant> {};

// The cursor under test makes the changes on the rows it shows; an unfiltered cursor changes
// the rows it hides, so that the cursor under test also has to catch up with changes made
// elsewhere. A constrained cursor refuses what would leave its filter, and the map stays.
TEST_P(RandomChangesTest, AgreeWithAMapOfTheTable) {
  const RandomVariant& variant = GetParam();
  std::mt19937 random(20261212);
  Model model;
  auto subject = Indexed(kPrimary);
  if (variant.filter != nullptr)
    subject->ActivateFilter(subject->CreateFilter(variant.filter, false, false, false));
  subject->Constrained = variant.constrained;
  auto all = Indexed(kPrimary);
  auto by_n = Indexed(kByN);
  auto physical = Physical();
  std::unique_ptr<TKVNCursorRow> row = subject->CreateRow();
  auto visible = [&] {
    std::vector<std::int32_t> ids;
    for (const auto& [id, n] : model)
      if (Passes(variant, n)) ids.push_back(id);
    return ids;
  };
  auto check = [&] {
    SCOPED_TRACE(model.size());
    const std::vector<std::int32_t> shown = visible();
    EXPECT_EQ(Walk(*subject), shown);
    EXPECT_EQ(Walk(*subject, false), std::vector<std::int32_t>(shown.rbegin(), shown.rend()));
    EXPECT_EQ(subject->GetRowCount(), static_cast<std::int32_t>(shown.size()));
    EXPECT_EQ(Walk(*all), Keys(model));
    // Index order on _N: NULLs first, then ascending; ties in any order.
    std::vector<std::int32_t> ids = Walk(*by_n);
    ASSERT_EQ(ids.size(), model.size());
    for (std::size_t i = 1; i < ids.size(); ++i)
      EXPECT_LE(model[ids[i - 1]].value_or(-1000), model[ids[i]].value_or(-1000));
    std::vector<std::int32_t> physical_ids = Walk(*physical);
    std::sort(physical_ids.begin(), physical_ids.end());
    EXPECT_EQ(physical_ids, Keys(model));
    EXPECT_EQ(physical->GetRowCount(), static_cast<std::int32_t>(model.size()));
  };
  auto refused = [&](const std::function<void()>& change) {
    try {
      change();
      ADD_FAILURE() << "a row outside the constrained cursor's filter was accepted";
    } catch (const EKVNException& error) {
      EXPECT_EQ(error.ErrorCode(), kErrorCursorConstrained);
    }
  };
  constexpr int kOperations = 2500;
  for (int op = 0; op < kOperations; ++op) {
    const int choice = static_cast<int>(random() % 10);
    const std::int32_t id = static_cast<std::int32_t>(random() % 400) + 1;
    std::optional<std::int32_t> n;
    if (random() % 8 != 0) n = static_cast<std::int32_t>(random() % 30);
    const bool present = model.count(id) > 0;
    const bool shown = present && Passes(variant, model[id]);
    const bool refuse = variant.constrained && !Passes(variant, n);
    ASSERT_EQ(Find(*subject, id), shown) << "op " << op << " id " << id;
    ASSERT_EQ(Find(*all, id), present) << "op " << op << " id " << id;
    TKVNIndexedLocalCursor& changer = shown ? *subject : *all;
    if (choice < 5 && !present) {
      if (refuse) {
        refused([&] { Insert(*subject, id, n); });
        continue;
      }
      Insert(*subject, id, n);
      model[id] = n;
      // The cursor stands on the row it inserted when it shows it.
      if (Passes(variant, n)) {
        subject->GetRow(*row);
        ASSERT_EQ(Get(*subject, *row, "_ID"), id);
      }
    } else if (choice < 8 && present) {
      changer.GetCurrentRow(*row, false);
      changer.GetCurrentRow(*row, true);
      Set(changer, *row, "_N", n);
      if (shown && refuse) {
        refused([&] { changer.UpdateRow(*row); });
        changer.CancelRow(*row);
        continue;
      }
      changer.UpdateRow(*row);
      model[id] = n;
    } else if (present) {
      changer.GetCurrentRow(*row, false);
      changer.DeleteRow(*row);
      model.erase(id);
    }
    if (op % 250 == 249) check();
  }
  check();
}

INSTANTIATE_TEST_SUITE_P(
    Cursors, RandomChangesTest,
    ::testing::Values(RandomVariant{"Unfiltered", nullptr, false},
                      RandomVariant{"Filtered", "_N >= 10", false},
                      RandomVariant{"Constrained", "_N >= 10", true}),
    [](const ::testing::TestParamInfo<RandomVariant>& info) { return info.param.name; });

// A sequence range alone makes the cursor filtered: it shows the rows at those positions of
// its index, and shows every row again once cancelled.
TEST_F(LocalCursorTest, SequenceRangeShowsThosePositionsOfTheIndex) {
  auto cursor = Indexed(kPrimary);
  for (std::int32_t id : {7, 3, 12, 1, 20, 15, 9, 4, 18, 2, 11, 6, 16, 8, 19, 5, 14, 10, 13, 17})
    Insert(*cursor, id, id % 4);
  auto ids = [](std::int32_t first, std::int32_t last) {
    std::vector<std::int32_t> v;
    for (std::int32_t i = first; i <= last; ++i) v.push_back(i);
    return v;
  };
  struct Case {
    std::int32_t first, last;
    std::vector<std::int32_t> shown;
  } cases[] = {{1, 10, ids(1, 10)},  {5, 7, ids(5, 7)},  {15, 30, ids(15, 20)},
               {20, 20, {20}},      {21, 30, {}},       {8, 3, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
    cursor->SetSequenceRange(c.first, c.last);
    EXPECT_TRUE(cursor->GetFiltered());
    EXPECT_EQ(Walk(*cursor), c.shown);
    EXPECT_EQ(cursor->GetRowCount(), static_cast<std::int32_t>(c.shown.size()));
    cursor->CancelSequenceRange();
    EXPECT_FALSE(cursor->GetFiltered());
    EXPECT_EQ(Walk(*cursor), ids(1, 20));
  }
  // With a filter the range counts positions of the whole index, and the filter then applies.
  cursor->ActivateFilter(cursor->CreateFilter("_N = 1", false, false, false));
  cursor->SetSequenceRange(1, 10);
  EXPECT_EQ(Walk(*cursor), (std::vector<std::int32_t>{1, 5, 9}));
  cursor->CancelSequenceRange();
  EXPECT_EQ(Walk(*cursor), (std::vector<std::int32_t>{1, 5, 9, 13, 17}));
  // A row inserted inside the range's positions pushes the last one out.
  cursor->SetSequenceRange(1, 3);
  Insert(*cursor, 0, 1);
  EXPECT_EQ(Walk(*cursor), (std::vector<std::int32_t>{0, 1}));
}

TEST_F(LocalCursorTest, RangesKeysAndLocate) {
  auto cursor = Indexed(kByN);
  for (std::int32_t id = 1; id <= 20; ++id) Insert(*cursor, id, (id * 7) % 10);
  TKVNContainedIndexKeyValues start(&cursor->Table().IndexLayout(kByN));
  TKVNContainedIndexKeyValues end(&cursor->Table().IndexLayout(kByN));
  start.SetAllNull();
  end.SetAllNull();
  start.At(0).SetAsInteger(3);
  end.At(0).SetAsInteger(4);
  cursor->SetRange(start, end);
  EXPECT_TRUE(cursor->GetRanged());
  std::vector<std::int32_t> ids = Walk(*cursor);
  std::sort(ids.begin(), ids.end());
  // 7 * id % 10 is 3 for ids 9 and 19, 4 for 2 and 12.
  EXPECT_EQ(ids, (std::vector<std::int32_t>{2, 9, 12, 19}));
  EXPECT_EQ(cursor->GetRowCount(), 4);
  cursor->CancelRange();
  EXPECT_FALSE(cursor->GetRanged());
  EXPECT_EQ(Walk(*cursor).size(), 20u);

  // FindKey on the active index; a missing key answers false.
  TKVNContainedIndexKeyValues key(&cursor->Table().IndexLayout(kByN));
  key.SetAllNull();
  key.At(0).SetAsInteger(6);
  EXPECT_TRUE(cursor->FindKey(key, false, false));
  std::unique_ptr<TKVNCursorRow> row = cursor->CreateRow();
  cursor->GetRow(*row);
  EXPECT_EQ(Get(*cursor, *row, "_N"), 6);
  key.At(0).SetAsInteger(60);
  EXPECT_FALSE(cursor->FindKey(key, false, false));

  // Locate: through the ByN index, and on _ID walking the rows in physical order.
  auto physical = Physical();
  struct Case {
    const char* column;
    std::int32_t value;
    bool found;
  } cases[] = {{"_N", 1, true}, {"_N", 11, false}, {"_ID", 17, true}, {"_ID", 21, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " " + std::to_string(c.value));
    std::unique_ptr<TKVNMappedCursorColumns> columns = physical->MapColumnNames(c.column);
    TKVNContainedIndexKeyValues values(&cursor->Table().IndexLayout(kByN));
    values.At(0).SetAsInteger(c.value);
    for (TKVNCursor* on : {static_cast<TKVNCursor*>(physical.get()),
                           static_cast<TKVNCursor*>(cursor.get())}) {
      EXPECT_EQ(on->LocateRow(*columns, values, false, 0), c.found);
      if (!c.found) continue;
      on->GetRow(*row);
      EXPECT_EQ(Get(*on, *row, c.column), c.value);
    }
  }

  // Keys, bookmarks and ranges mean nothing to a cursor in physical order.
  EXPECT_FALSE(physical->FindKey(key, false, false));
  EXPECT_FALSE(physical->GetRanged());
}

// One cursor locates key after key, as IN does for every tested row: each locate finds a row
// of its own key, whatever the one before it found or missed, through the index and walking
// the rows alike.
TEST_F(LocalCursorTest, LocatesKeyAfterKeyEachOnItsOwn) {
  auto cursor = Indexed(kByN);
  // _N is 7 * id % 10, every digit; row 20's is NULL.
  for (std::int32_t id = 1; id <= 20; ++id)
    Insert(*cursor, id, id < 20 ? std::optional<std::int32_t>((id * 7) % 10) : std::nullopt);
  auto physical = Physical();
  std::unique_ptr<TKVNCursorRow> row = cursor->CreateRow();
  std::unique_ptr<TKVNMappedCursorColumns> columns = physical->MapColumnNames("_N");
  const std::optional<std::int32_t> keys[] = {6, 11, 6, std::nullopt, 3, 3, 0, 60, 9};
  for (const std::optional<std::int32_t>& key : keys) {
    SCOPED_TRACE(key ? std::to_string(*key) : "NULL");
    TKVNContainedIndexKeyValues values(&cursor->Table().IndexLayout(kByN));
    values.SetAllNull();
    if (key) values.At(0).SetAsInteger(*key);
    std::vector<bool> found;
    for (TKVNCursor* on : {static_cast<TKVNCursor*>(physical.get()),
                           static_cast<TKVNCursor*>(cursor.get())}) {
      found.push_back(on->LocateRow(*columns, values, false, 0));
      if (!found.back()) continue;
      on->GetRow(*row);
      EXPECT_EQ(Get(*on, *row, "_N"), key);
    }
    EXPECT_EQ(found[0], found[1]);
    if (key) {
      EXPECT_EQ(found[0], *key <= 9);
    }
  }
}

// A key range and the filters beside it restrict together, in either order, and a level
// pushed above (as a view's cursor has) restricts what the level below lets through with its
// own filter and range; cancelling the top range gives the lower level's rows back.
TEST_F(LocalCursorTest, RangesAndFiltersOfEveryLevelRestrictTogether) {
  auto cursor = Indexed(kByN);
  // _N is 7 * id % 10: 3 for ids 9 and 19, 4 for 2 and 12, 5 for 5 and 15, 6 for 8 and 18.
  for (std::int32_t id = 1; id <= 20; ++id) Insert(*cursor, id, (id * 7) % 10);
  auto range = [&](std::int32_t low, std::int32_t high) {
    TKVNContainedIndexKeyValues start(&cursor->Table().IndexLayout(kByN));
    TKVNContainedIndexKeyValues end(&cursor->Table().IndexLayout(kByN));
    start.SetAllNull();
    end.SetAllNull();
    start.At(0).SetAsInteger(low);
    end.At(0).SetAsInteger(high);
    cursor->SetRange(start, end);
  };
  auto sorted = [&] {
    std::vector<std::int32_t> ids = Walk(*cursor);
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  range(3, 4);
  const std::int32_t above_five = cursor->CreateFilter("_ID > 5", false, false, false);
  cursor->ActivateFilter(above_five);
  EXPECT_EQ(sorted(), (std::vector<std::int32_t>{9, 12, 19}));
  cursor->CancelRange();
  cursor->DeactivateFilter(above_five);
  cursor->ActivateFilter(above_five);
  range(3, 4);
  EXPECT_EQ(sorted(), (std::vector<std::int32_t>{9, 12, 19}));
  EXPECT_EQ(cursor->GetRowCount(), 3);

  cursor->PushLevel();
  EXPECT_EQ(sorted(), (std::vector<std::int32_t>{9, 12, 19}));
  cursor->ActivateFilter(cursor->CreateFilter("_ID < 15", false, false, false));
  EXPECT_EQ(sorted(), (std::vector<std::int32_t>{9, 12}));
  range(4, 6);
  EXPECT_EQ(sorted(), (std::vector<std::int32_t>{12}));
  EXPECT_EQ(cursor->GetRowCount(), 1);
  cursor->CancelRange();
  EXPECT_EQ(sorted(), (std::vector<std::int32_t>{9, 12}));
}

// A key held only by rows the filters hide is not found; the cursor goes on to the nearest
// visible row, forward first, and at the end of the index back to the last visible one.
TEST_F(LocalCursorTest, FindKeyOfAHiddenRowAnswersFalse) {
  auto cursor = Indexed(kPrimary);
  for (std::int32_t id = 1; id <= 5; ++id) Insert(*cursor, id, id);
  cursor->ActivateFilter(cursor->CreateFilter("_N <> 3 AND _N <> 5", false, false, false));
  std::unique_ptr<TKVNCursorRow> row = cursor->CreateRow();
  struct Case {
    std::int32_t id;
    bool found;
    std::int32_t stands_on;
  } cases[] = {{3, false, 4}, {5, false, 4}, {2, true, 2}, {4, true, 4}, {9, false, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(Find(*cursor, c.id), c.found);
    cursor->GetRow(*row);
    EXPECT_EQ(Get(*cursor, *row, "_ID"), c.stands_on);
  }
}

// A filter activated while the cursor stands on a refused row moves it to the nearest accepted
// one without reading the refused rows between them: forward from the first row, and back from
// the last when no accepted row follows.
TEST_F(LocalCursorTest, ActivatingASelectiveFilterSkipsTheRefusedRowsUnread) {
  std::unique_ptr<TKVNLocalCursor> writer = Physical();
  for (std::int32_t id = 1; id <= 3500; ++id) Insert(*writer, id, id % 1000 == 0 ? 7 : 1);
  TKVNRowsetManager& rows = *session_->table->GetRowsManager();
  std::unique_ptr<TKVNCursorRow> row = writer->CreateRow();
  for (const bool from_first : {true, false}) {
    SCOPED_TRACE(from_first ? "from the first row" : "from the last row");
    std::unique_ptr<TKVNLocalCursor> cursor = Physical();
    if (from_first)
      cursor->FirstRow();
    else
      cursor->LastRow();
    rows.ResetStatistics();
    cursor->ActivateFilter(cursor->CreateFilter("_N = 7", false, false, false));
    const TKVNTableFileStatistics read = rows.Statistics();
    EXPECT_LT(read.Hits + read.Misses, 50) << "the refused rows were read one by one";
    cursor->GetRow(*row);
    EXPECT_EQ(Get(*cursor, *row, "_ID"), from_first ? 1000 : 3000);
    EXPECT_EQ(Walk(*cursor), (std::vector<std::int32_t>{1000, 2000, 3000}));
  }
}

// An index whose entries follow the rows in their file order (a result table read in its
// order) is walked forward with the rows read from the file in runs, not one read a row; in
// any other order, and backward, every row still comes in the index's order.
TEST_F(LocalCursorTest, AnIndexWalkOverRowsInFileOrderReadsTheFileInRuns) {
  constexpr std::int32_t kRows = 3000;
  {
    std::unique_ptr<TKVNLocalCursor> writer = Physical();
    // _N follows the rows for the first half of the file and runs against them after.
    for (std::int32_t id = 1; id <= kRows; ++id)
      Insert(*writer, id, id <= kRows / 2 ? id : 3 * kRows / 2 + 1 - (id - kRows / 2));
  }
  std::vector<std::int32_t> by_n(kRows);
  for (std::int32_t i = 0; i < kRows / 2; ++i) by_n[static_cast<std::size_t>(i)] = i + 1;
  for (std::int32_t i = kRows / 2; i < kRows; ++i)
    by_n[static_cast<std::size_t>(i)] = kRows - (i - kRows / 2);
  struct Case {
    std::int32_t index;
    bool forward;
    std::vector<std::int32_t> ids;
  };
  std::vector<std::int32_t> ascending(kRows);
  for (std::int32_t i = 0; i < kRows; ++i) ascending[static_cast<std::size_t>(i)] = i + 1;
  const Case cases[] = {{kPrimary, true, ascending},
                        {kPrimary, false, {ascending.rbegin(), ascending.rend()}},
                        {kByN, true, by_n},
                        {kByN, false, {by_n.rbegin(), by_n.rend()}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.index == kPrimary ? "primary key" : "ByN") +
                 (c.forward ? " forward" : " backward"));
    // A session of its own: nothing of the file is cached when the walk starts.
    session_.reset();
    session_ = std::make_unique<ItemsSession>(files_, folder_.Path());
    TKVNRowsetManager& rows = *session_->table->GetRowsManager();
    rows.ResetStatistics();
    EXPECT_EQ(Walk(*Indexed(c.index), c.forward), c.ids);
    if (c.index == kPrimary && c.forward) {
      EXPECT_LT(rows.Statistics().Reads, kRows / 20) << "the rows were read one by one";
    }
  }
}

TEST_F(LocalCursorTest, ConstrainedCursorRefusesRowsOutsideItsFilters) {
  auto cursor = Indexed(kPrimary);
  for (std::int32_t id = 1; id <= 5; ++id) Insert(*cursor, id, id);
  cursor->ActivateFilter(cursor->CreateFilter("_N <= 3", false, false, false));
  cursor->Constrained = true;
  EXPECT_EQ(Walk(*cursor), (std::vector<std::int32_t>{1, 2, 3}));
  try {
    Insert(*cursor, 9, 9);
    FAIL() << "inserted";
  } catch (const EKVNException& error) {
    EXPECT_EQ(error.ErrorCode(), kErrorCursorConstrained);
    EXPECT_EQ(error.ErrorMsg(),
              "The cursor is constrained and this row violates the current cursor "
              "constraint condition(s)");
  }
  EXPECT_EQ(cursor->GetTotalRowCount(), 5);
  // An update that would leave the filters is refused too; a delete is not checked.
  ASSERT_TRUE(Find(*cursor, 2));
  std::unique_ptr<TKVNCursorRow> row = cursor->CreateRow();
  // Read first: a fetch for editing checks the row against the one the cursor row holds.
  cursor->GetCurrentRow(*row, false);
  cursor->GetCurrentRow(*row, true);
  Set(*cursor, *row, "_N", 8);
  try {
    cursor->UpdateRow(*row);
    FAIL() << "updated";
  } catch (const EKVNException& error) {
    EXPECT_EQ(error.ErrorCode(), kErrorCursorConstrained);
  }
  cursor->CancelRow(*row);
  Insert(*cursor, 7, 0);
  EXPECT_EQ(Walk(*cursor), (std::vector<std::int32_t>{1, 2, 3, 7}));
  ASSERT_TRUE(Find(*cursor, 7));
  cursor->GetCurrentRow(*row, false);
  cursor->DeleteRow(*row);
  EXPECT_EQ(Walk(*cursor), (std::vector<std::int32_t>{1, 2, 3}));
}

TEST_F(LocalCursorTest, PessimisticAndOptimisticEditing) {
  auto first = Indexed(kPrimary);
  auto second = Indexed(kPrimary);
  Insert(*first, 1, 10);
  std::unique_ptr<TKVNCursorRow> a = first->CreateRow();
  std::unique_ptr<TKVNCursorRow> b = second->CreateRow();
  ASSERT_TRUE(Find(*first, 1));
  ASSERT_TRUE(Find(*second, 1));
  // Pessimistic (the default): a fetch for editing locks the row until update or cancel.
  first->GetCurrentRow(*a, false);
  first->GetCurrentRow(*a, true);
  second->GetCurrentRow(*b, false);
  try {
    second->GetCurrentRow(*b, true);
    FAIL() << "locked twice";
  } catch (const EKVNException& error) {
    EXPECT_EQ(error.ErrorCode(), kErrorCannotLockRow);
  }
  Set(*first, *a, "_N", 11);
  first->UpdateRow(*a);
  second->GetCurrentRow(*b, false);
  second->GetCurrentRow(*b, true);
  EXPECT_EQ(Get(*second, *b, "_N"), 11);
  second->CancelRow(*b);
  // Explicit locks hold until unlocked.
  first->GetCurrentRow(*a, false);
  first->LockRow(*a);
  EXPECT_THROW(second->GetCurrentRow(*b, true), EKVNException);
  first->UnlockAllRows();
  second->GetCurrentRow(*b, true);
  second->CancelRow(*b);

  // Optimistic: a row another cursor changed since it was read is refused.
  session_->host.settings.OptimisticLocking = true;
  first->GetCurrentRow(*a, false);
  second->GetCurrentRow(*b, false);
  Set(*second, *b, "_N", 12);
  second->UpdateRow(*b);
  try {
    first->GetCurrentRow(*a, true);
    FAIL() << "a changed row was fetched";
  } catch (const EKVNException& error) {
    EXPECT_EQ(error.ErrorCode(), kErrorRowModified);
  }
  // Read again, the cursor shows the other cursor's change and may then edit the row.
  first->GetCurrentRow(*a, false);
  EXPECT_EQ(Get(*first, *a, "_N"), 12);
  first->GetCurrentRow(*a, true);
  Set(*first, *a, "_N", 13);
  first->UpdateRow(*a);
  first->GetRow(*a);
  EXPECT_EQ(Get(*first, *a, "_N"), 13);
}

// Values changed in a row but never posted go when the cursor moves off the row and back:
// the row read again holds the stored values, with no value and not the row marked modified.
TEST_F(LocalCursorTest, AnEditLeftUnpostedIsGoneWhenTheCursorComesBack) {
  auto cursor = Indexed(kPrimary);
  for (std::int32_t id = 1; id <= 3; ++id) Insert(*cursor, id, id * 10);
  std::unique_ptr<TKVNCursorRow> row = cursor->CreateRow();
  ASSERT_TRUE(Find(*cursor, 2));
  cursor->GetCurrentRow(*row, false);
  Set(*cursor, *row, "_N", 99);
  Set(*cursor, *row, "_ID", std::nullopt);
  ASSERT_TRUE(row->RowValues().Modified);

  auto expect_stored = [&](std::int32_t id) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Get(*cursor, *row, "_ID"), id);
    EXPECT_EQ(Get(*cursor, *row, "_N"), id * 10);
    EXPECT_FALSE(row->RowValues().Modified);
    for (std::int32_t i = 0; i < row->RowValues().Count(); ++i)
      EXPECT_FALSE(row->RowValues().RowValue(i)->Modified()) << i;
  };
  cursor->NextRow();
  cursor->GetCurrentRow(*row, false);
  expect_stored(3);
  Set(*cursor, *row, "_N", 7);
  cursor->PriorRow();
  cursor->GetRow(*row);
  expect_stored(2);
  cursor->GetCurrentRow(*row, false);
  expect_stored(2);
}

TEST_F(LocalCursorTest, ChangesOfAnotherProcessAreSeenAfterRefresh) {
  auto cursor = Indexed(kPrimary);
  auto filtered = Physical();
  for (std::int32_t id = 1; id <= 3; ++id) Insert(*cursor, id, id);
  filtered->ActivateFilter(filtered->CreateFilter("_N >= 2", false, false, false));
  EXPECT_EQ(Walk(*cursor), (std::vector<std::int32_t>{1, 2, 3}));
  InAnotherProcess([](TKVNIndexedLocalCursor& writer, TKVNCursorRow& row) {
    Insert(writer, 4, 4);
    if (Find(writer, 1)) {
      writer.GetCurrentRow(row, false);
      writer.DeleteRow(row);
    }
    return true;
  });
  EXPECT_TRUE(cursor->Refresh());
  EXPECT_EQ(Walk(*cursor), (std::vector<std::int32_t>{2, 3, 4}));
  EXPECT_EQ(Walk(*filtered), (std::vector<std::int32_t>{2, 3, 4}));
  EXPECT_EQ(filtered->GetRowCount(), 3);
  EXPECT_FALSE(cursor->Refresh());
}

// A failure is logged once, with the request code of the operation the caller made, and
// reaches the caller unchanged.
TEST_F(LocalCursorTest, FailuresAreLoggedWithTheirRequestCodes) {
  auto cursor = Indexed(kPrimary);
  for (std::int32_t id = 1; id <= 3; ++id) Insert(*cursor, id, id);
  auto read_only = std::make_unique<TKVNIndexedLocalCursor>(*session_->table, session_->evaluator,
                                                            "Items", false, true);
  read_only->SetActiveIndex(kPrimary);
  auto other = Indexed(kPrimary);
  std::unique_ptr<TKVNCursorRow> row = cursor->CreateRow();
  std::unique_ptr<TKVNCursorRow> other_row = other->CreateRow();
  struct Case {
    const char* what;
    std::int32_t request;
    std::int32_t error;
    std::function<void()> fail;
  } cases[] = {
      {"insert read-only", 235, 1000, [&] { Insert(*read_only, 9, 9); }},
      {"empty read-only", 183, 1000, [&] { read_only->Empty(false); }},
      {"drop unknown filter", 223, 1001, [&] { cursor->DropFilter(999); }},
      {"activate unknown filter", 224, 1001, [&] { cursor->ActivateFilter(999); }},
      {"constrained insert", 235, kErrorCursorConstrained,
       [&] {
         cursor->ActivateFilter(cursor->CreateFilter("_N < 3", false, false, false));
         cursor->Constrained = true;
         Insert(*cursor, 8, 8);
       }},
      {"fetch of a locked row", 234, kErrorCannotLockRow,
       [&] {
         ASSERT_TRUE(Find(*cursor, 1));
         cursor->GetCurrentRow(*row, false);
         cursor->LockRow(*row);
         ASSERT_TRUE(Find(*other, 1));
         other->GetCurrentRow(*other_row, false);
         other->GetCurrentRow(*other_row, true);
       }},
  };
  std::vector<std::string>& logged = session_->host.session.LoggedErrors;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    logged.clear();
    std::int32_t raised = 0;
    try {
      c.fail();
    } catch (const EKVNException& error) {
      raised = error.ErrorCode();
      ASSERT_EQ(logged.size(), 1u);
      EXPECT_EQ(logged[0], std::to_string(c.request) + " " + std::to_string(c.error) + " " +
                               error.ErrorMsg());
    }
    EXPECT_EQ(raised, c.error);
  }
  cursor->UnlockAllRows();
}

// A scan's step (StepAndReadRow) reads the rows that NextRow and GetCurrentRow read, in the
// same order with the same numbers, states, versions and values, and clears the row at the
// end: over every row and through a filter's bitmap, with deleted rows between them, and when
// another process inserts and deletes rows halfway through the walk.
TEST_F(LocalCursorTest, ScanStepReadsWhatNextRowAndGetCurrentRowRead) {
  auto writer = Indexed(kPrimary);
  for (std::int32_t id = 1; id <= 40; ++id) Insert(*writer, id, id % 7);
  std::unique_ptr<TKVNCursorRow> gone = writer->CreateRow();
  for (std::int32_t id : {1, 2, 9, 10, 11, 25, 40}) {
    ASSERT_TRUE(Find(*writer, id));
    writer->GetCurrentRow(*gone, false);
    writer->DeleteRow(*gone);
  }
  struct Case {
    const char* what;
    const char* filter;  // none: every row
    bool other_process;  // rows inserted and deleted by another process after a few steps
  } cases[] = {
      {"every row", nullptr, false},
      {"filtered", "_N <> 3", false},
      {"filtered to few", "_N = 0", false},
      {"filtered to none", "_N > 100", false},
      {"every row, changed by another process", nullptr, true},
      {"filtered, changed by another process", "_N <> 3", true},
  };
  std::int32_t next_id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto stepped = Physical();
    auto moved = Physical();
    for (TKVNLocalCursor* cursor : {stepped.get(), moved.get()})
      if (c.filter != nullptr)
        cursor->ActivateFilter(cursor->CreateFilter(c.filter, false, false, false));
    std::unique_ptr<TKVNCursorRow> a = stepped->CreateRow();
    std::unique_ptr<TKVNCursorRow> b = moved->CreateRow();
    stepped->FirstRow();
    moved->FirstRow();
    std::int32_t rows = 0;
    for (std::int32_t step = 0; step < 100; ++step) {
      if (c.other_process && step == 4) {
        const std::int32_t id = next_id;
        next_id += 2;
        InAnotherProcess([id](TKVNIndexedLocalCursor& other, TKVNCursorRow& row) {
          Insert(other, id, 1);
          Insert(other, id + 1, 3);
          for (std::int32_t old : {20, 21}) {
            if (!Find(other, old)) continue;
            other.GetCurrentRow(row, false);
            other.DeleteRow(row);
          }
          return true;
        });
      }
      ASSERT_TRUE(stepped->StepAndReadRow(*a)) << step;
      moved->NextRow();
      if (moved->GetEOF()) {
        EXPECT_TRUE(stepped->GetEOF());
        EXPECT_EQ(a->RowID, 0);
        EXPECT_EQ(a->State, 0);
        EXPECT_EQ(Get(*stepped, *a, "_ID"), std::nullopt);
        break;
      }
      moved->GetCurrentRow(*b, false);
      ++rows;
      EXPECT_FALSE(stepped->GetEOF()) << step;
      EXPECT_EQ(a->RowID, b->RowID) << step;
      EXPECT_EQ(a->State, b->State) << step;
      EXPECT_EQ(a->Attributes[0], b->Attributes[0]) << step;
      EXPECT_EQ(a->Attributes[1], b->Attributes[1]) << step;
      EXPECT_EQ(Get(*stepped, *a, "_ID"), Get(*moved, *b, "_ID")) << step;
      EXPECT_EQ(Get(*stepped, *a, "_N"), Get(*moved, *b, "_N")) << step;
      EXPECT_EQ(stepped->GetRowID(), moved->GetRowID()) << step;
    }
    EXPECT_TRUE(moved->GetEOF());
    if (std::string(c.what) != "filtered to none") {
      EXPECT_GT(rows, 0);
    }
  }
}

// A failure of a scan's step is logged once, with the code of the part it came from: the
// move's (212) when catching up with the table fails, the read's (234) when the row read
// does, and reaches the caller unchanged.
TEST_F(LocalCursorTest, ScanStepFailuresAreLoggedWithTheCodeOfTheirPart) {
  auto writer = Indexed(kPrimary);
  for (std::int32_t id = 1; id <= 6; ++id) Insert(*writer, id, id);
  std::vector<std::string>& logged = session_->host.session.LoggedErrors;
  {
    SCOPED_TRACE("read");
    auto cursor = Physical();
    std::unique_ptr<TKVNCursorRow> row = cursor->CreateRow();
    cursor->FirstRow();
    cursor->RowFilter = [&](bool& accept) {
      if (cursor->GetRowID() == 3) throw EKVNException(7001, "refused");
      accept = true;
    };
    ASSERT_TRUE(cursor->StepAndReadRow(*row));
    logged.clear();
    std::int32_t raised = 0;
    try {
      cursor->StepAndReadRow(*row);
    } catch (const EKVNException& error) {
      raised = error.ErrorCode();
    }
    EXPECT_EQ(raised, 7001);
    EXPECT_EQ(logged, std::vector<std::string>{"234 7001 refused"});
    cursor->RowFilter = nullptr;
  }
  {
    SCOPED_TRACE("move");
    auto cursor = Physical();
    std::unique_ptr<TKVNCursorRow> row = cursor->CreateRow();
    cursor->ActivateFilter(cursor->CreateFilter("CAST(_C AS INTEGER) >= 0 OR _N > 0", false,
                                                false, false));
    cursor->FirstRow();
    ASSERT_TRUE(cursor->StepAndReadRow(*row));
    // A row whose text is no number makes the filter fail as the step catches up with it.
    std::unique_ptr<TKVNCursorRow> bad = writer->CreateRow();
    writer->InitializeRow(*bad);
    Set(*writer, *bad, "_ID", 50);
    bad->RowValues().Value(Column(*writer, "_C"))->SetAsString("abc");
    bad->RowValues().RowValue(Column(*writer, "_C"))->SetModified(true);
    writer->InsertRow(*bad);
    logged.clear();
    std::int32_t raised = 0;
    std::string message;
    try {
      cursor->StepAndReadRow(*row);
    } catch (const EKVNException& error) {
      raised = error.ErrorCode();
      message = error.ErrorMsg();
    }
    EXPECT_NE(raised, 0);
    EXPECT_EQ(logged,
              std::vector<std::string>{"212 " + std::to_string(raised) + " " + message});
  }
}

// Every open cursor is registered in the session's and the database's cursor tables under one
// handle, and leaves both when it is freed.
TEST_F(LocalCursorTest, CursorsAreRegisteredUnderOneHandle) {
  TKVNHandleObjects session_cursors(16, false);
  TKVNHandleObjects database_cursors(16, false);
  session_->host.session.Cursors = &session_cursors;
  session_->host.database.Cursors = &database_cursors;
  auto first = Physical();
  auto second = Indexed(kPrimary);
  EXPECT_EQ(first->Handle(), 1);
  EXPECT_EQ(second->Handle(), 2);
  for (TKVNHandleObjects* table : {&session_cursors, &database_cursors}) {
    EXPECT_EQ(table->Find(1), first.get());
    EXPECT_EQ(table->Find(2), second.get());
  }
  first.reset();
  EXPECT_FALSE(session_cursors.Exists(1));
  EXPECT_FALSE(database_cursors.Exists(1));
  auto third = Physical();
  EXPECT_EQ(third->Handle(), 1);
  EXPECT_EQ(database_cursors.Find(1), third.get());
  third.reset();
  second.reset();
  EXPECT_FALSE(session_cursors.Exists(2));
  EXPECT_FALSE(database_cursors.Exists(2));
}

// The transfer row reads the base row and then the BLOB values that replace its columns' data;
// a list that does not fit the row or the stream is refused with 1003.
TEST_F(LocalCursorTest, TransferRowCarriesBlobData) {
  auto cursor = Physical();
  TKVNLocalCursorRow& transfer = cursor->AllocateTransferRow();
  EXPECT_EQ(&cursor->AllocateTransferRow(), &transfer);
  std::unique_ptr<TKVNCursorRow> source = cursor->CreateRow();
  cursor->InitializeRow(*source);
  Set(*cursor, *source, "_ID", 5);
  Set(*cursor, *source, "_N", 6);
  const std::int32_t blob = Column(*cursor, "_D");
  const std::int32_t n = Column(*cursor, "_N");
  struct Value {
    std::int32_t column, length;
    std::string bytes;
  };
  auto stream_of = [&](std::optional<std::int32_t> count, const std::vector<Value>& values) {
    auto stream = std::make_unique<TKVNMemoryStream>();
    source->SaveToStream(*stream);
    if (count) stream->WriteInt32(*count);
    for (const Value& v : values) {
      stream->WriteInt32(v.column);
      stream->WriteInt32(v.length);
      stream->WriteBuffer(v.bytes.data(), static_cast<std::int32_t>(v.bytes.size()));
    }
    stream->SetPosition(0);
    return stream;
  };
  auto read = stream_of(1, {{blob, 5, "hello"}});
  transfer.LoadFromStream(*read);
  EXPECT_EQ(Get(*cursor, transfer, "_ID"), 5);
  EXPECT_EQ(Get(*cursor, transfer, "_N"), 6);
  EXPECT_EQ(transfer.RowValues().Value(blob)->AsString(), "hello");
  EXPECT_TRUE(transfer.RowValues().RowValue(blob)->Modified());
  EXPECT_EQ(read->GetRemaining(), 0);
  auto empty = stream_of(0, {});
  transfer.LoadFromStream(*empty);
  EXPECT_EQ(empty->GetRemaining(), 0);

  struct Bad {
    const char* what;
    std::optional<std::int32_t> count;
    std::vector<Value> values;
  } bad[] = {
      {"no count", std::nullopt, {}},
      {"negative count", -1, {}},
      {"count beyond the stream", 1000, {{blob, 1, "x"}}},
      {"column beyond the row", 1, {{99, 1, "x"}}},
      {"negative column", 1, {{-1, 1, "x"}}},
      {"column without BLOB", 1, {{n, 1, "x"}}},
      {"length beyond the stream", 1, {{blob, 50, "short"}}},
      {"negative length", 1, {{blob, -5, "x"}}},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    auto stream = stream_of(b.count, b.values);
    try {
      transfer.LoadFromStream(*stream);
      ADD_FAILURE() << "accepted";
    } catch (const EKVNException& error) {
      EXPECT_EQ(error.ErrorCode(), 1003);
    }
  }
}

// A bulk change runs in the table's own transaction: rolled back, the rows are gone and the
// cursor shows that; committed after a flush, every row stays.
TEST_F(LocalCursorTest, BulkChangesCommitOrRollBack) {
  auto cursor = Indexed(kPrimary);
  auto other = Physical();
  Insert(*cursor, 1, 1);
  cursor->BeginBulkChange();
  for (std::int32_t id = 2; id <= 4; ++id) Insert(*cursor, id, id);
  EXPECT_EQ(Walk(*cursor), (std::vector<std::int32_t>{1, 2, 3, 4}));
  cursor->RollbackBulkChange();
  EXPECT_EQ(Walk(*cursor), (std::vector<std::int32_t>{1}));
  EXPECT_EQ(cursor->GetRowCount(), 1);
  cursor->BeginBulkChange();
  Insert(*cursor, 5, 5);
  cursor->FlushBulkChange();
  Insert(*cursor, 6, 6);
  cursor->CommitBulkChange();
  EXPECT_EQ(Walk(*cursor), (std::vector<std::int32_t>{1, 5, 6}));
  std::vector<std::int32_t> seen = Walk(*other);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::int32_t>{1, 5, 6}));
  auto read_only = std::make_unique<TKVNLocalCursor>(*session_->table, session_->evaluator,
                                                     "Items", false, true);
  try {
    read_only->BeginBulkChange();
    ADD_FAILURE() << "a read-only cursor began a bulk change";
  } catch (const EKVNException& error) {
    EXPECT_EQ(error.ErrorCode(), 1000);
  }
}

// A rolled back change puts the table's update counters back, and the next change can bring
// the same counters back with other rows before it is committed: a filtered cursor that
// looked in between filters again, in either order, and neither keeps the row rolled back
// nor misses the new one.
TEST_F(LocalCursorTest, AFilteredCursorFiltersAgainAfterARolledBackChange) {
  for (bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "index order" : "physical order");
    auto writer = Indexed(kPrimary);
    std::unique_ptr<TKVNLocalCursor> filtered;
    if (indexed)
      filtered = Indexed(kPrimary);
    else
      filtered = Physical();
    for (std::int32_t id = 1; id <= 3; ++id) Insert(*writer, id, id);
    const std::int32_t filter = filtered->CreateFilter("_N >= 2", false, false, false);
    filtered->ActivateFilter(filter);
    EXPECT_EQ(Walk(*filtered), (std::vector<std::int32_t>{2, 3}));
    writer->BeginBulkChange();
    Insert(*writer, 4, 1);
    EXPECT_EQ(Walk(*filtered), (std::vector<std::int32_t>{2, 3}));
    writer->RollbackBulkChange();
    writer->BeginBulkChange();
    Insert(*writer, 5, 5);
    EXPECT_EQ(Walk(*filtered), (std::vector<std::int32_t>{2, 3, 5}));
    writer->CommitBulkChange();

    writer->BeginBulkChange();
    Insert(*writer, 6, 6);
    EXPECT_EQ(Walk(*filtered), (std::vector<std::int32_t>{2, 3, 5, 6}));
    writer->RollbackBulkChange();
    writer->BeginBulkChange();
    Insert(*writer, 7, 1);
    EXPECT_EQ(Walk(*filtered), (std::vector<std::int32_t>{2, 3, 5}));
    writer->CommitBulkChange();
    filtered->DropFilter(filter);
    filtered.reset();
    for (std::int32_t id : Walk(*writer)) {
      ASSERT_TRUE(Find(*writer, id));
      std::unique_ptr<TKVNCursorRow> row = writer->CreateRow();
      writer->GetCurrentRow(*row, false);
      writer->DeleteRow(*row);
    }
  }
}

// A cursor in physical order goes to a bookmark's key on its active index, or one key on or
// back from it; a missing key is not found.
TEST_F(LocalCursorTest, GotoBookmarkValuesOnTheActiveIndex) {
  auto cursor = Physical();
  for (std::int32_t id : {6, 2, 8, 4}) Insert(*cursor, id, id);
  TKVNContainedIndexKeyValues key(&cursor->Table().IndexLayout(kPrimary));
  key.SetAllNull();
  key.At(0).SetAsInteger(4);
  // Without an active index there is nothing to go by.
  EXPECT_FALSE(cursor->GotoBookmarkValues(key, false, false));
  cursor->SetActiveIndex(kPrimary);
  std::unique_ptr<TKVNCursorRow> row = cursor->CreateRow();
  struct Case {
    std::int32_t key;
    bool next, prior, found;
    std::int32_t stands_on;
  } cases[] = {{4, false, false, true, 4}, {4, true, false, true, 6}, {4, false, true, true, 2},
               {8, false, false, true, 8}, {2, false, false, true, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.key) + (c.next ? " next" : "") + (c.prior ? " prior" : ""));
    key.At(0).SetAsInteger(c.key);
    EXPECT_EQ(cursor->GotoBookmarkValues(key, c.next, c.prior), c.found);
    cursor->GetRow(*row);
    EXPECT_EQ(Get(*cursor, *row, "_ID"), c.stands_on);
  }
  key.At(0).SetAsInteger(5);
  EXPECT_FALSE(cursor->GotoBookmarkValues(key, false, false));
  // An indexed cursor has its own bookmarks.
  EXPECT_FALSE(Indexed(kPrimary)->GotoBookmarkValues(key, false, false));
}

// An indexed cursor stands nowhere until it has an index; after a switch of its index it moves
// in the new index's order from the row it stood on, and its position (row, BOF, EOF) is the
// new index's.
TEST_F(LocalCursorTest, SwitchingTheActiveIndexMovesInTheNewOrder) {
  auto cursor = std::make_unique<TKVNIndexedLocalCursor>(*session_->table, session_->evaluator,
                                                         "Items", false, false);
  EXPECT_TRUE(cursor->GetBOF());
  EXPECT_TRUE(cursor->GetEOF());
  EXPECT_EQ(cursor->GetRowID(), 0);
  cursor->SetActiveIndex(kPrimary);
  // _N runs against _ID.
  for (std::int32_t id = 1; id <= 6; ++id) Insert(*cursor, id, 10 - id);
  const std::vector<std::int32_t> by_id{1, 2, 3, 4, 5, 6};
  const std::vector<std::int32_t> by_n{6, 5, 4, 3, 2, 1};
  EXPECT_EQ(Walk(*cursor), by_id);
  std::unique_ptr<TKVNCursorRow> row = cursor->CreateRow();
  ASSERT_TRUE(Find(*cursor, 4));
  const std::int32_t row_id = cursor->GetRowID();
  cursor->SetActiveIndex(kByN);
  EXPECT_EQ(cursor->GetRowID(), row_id);
  cursor->NextRow();
  EXPECT_FALSE(cursor->GetEOF());
  cursor->GetCurrentRow(*row, false);
  EXPECT_EQ(Get(*cursor, *row, "_ID"), 3);
  EXPECT_EQ(cursor->GetRowID(), row->RowID);
  EXPECT_EQ(Walk(*cursor), by_n);
  EXPECT_TRUE(cursor->GetEOF());
  // Back on the primary key from the end of the other index: the cursor walks by _ID again.
  cursor->SetActiveIndex(kPrimary);
  ASSERT_TRUE(Find(*cursor, 2));
  cursor->PriorRow();
  cursor->GetCurrentRow(*row, false);
  EXPECT_EQ(Get(*cursor, *row, "_ID"), 1);
  cursor->PriorRow();
  EXPECT_TRUE(cursor->GetBOF());
  EXPECT_EQ(Walk(*cursor), by_id);
  EXPECT_EQ(Walk(*cursor, false), by_n);
}

// Every step of an indexed cursor reads the row its entry names, in an index whose order is
// neither that of the row numbers nor that of the rows' ages (a new row takes the slot of a
// deleted one), either way, at both ends, and after another process moved a row in the
// index's order and added one before the first.
TEST_F(LocalCursorTest, IndexStepsReadTheRowOfEachEntry) {
  auto cursor = Indexed(kPrimary);
  for (const auto& [id, n] : {std::pair{1, 50}, {2, 10}, {3, 40}, {4, 20}, {5, 60}, {6, 30}})
    Insert(*cursor, id, n);
  std::unique_ptr<TKVNCursorRow> row = cursor->CreateRow();
  ASSERT_TRUE(Find(*cursor, 3));
  cursor->GetCurrentRow(*row, false);
  const std::int32_t freed = row->RowID;
  cursor->DeleteRow(*row);
  EXPECT_EQ(Insert(*cursor, 7, 35), freed);
  cursor->SetActiveIndex(kByN);
  auto change = [&] {
    InAnotherProcess([](TKVNIndexedLocalCursor& writer, TKVNCursorRow& written) {
      if (!Find(writer, 4)) return false;
      writer.GetCurrentRow(written, false);
      writer.GetCurrentRow(written, true);
      Set(writer, written, "_N", 55);
      writer.UpdateRow(written);
      Insert(writer, 8, 5);
      return true;
    });
  };
  auto next = [](TKVNCursor& c) { c.NextRow(); };
  auto prior = [](TKVNCursor& c) { c.PriorRow(); };
  const struct {
    const char* name;
    std::function<void(TKVNCursor&)> move;
    std::int32_t id, n;
    bool bof, eof;
  } steps[] = {{"first", [](TKVNCursor& c) { c.FirstRow(); }, 2, 10, true, false},
               {"next", next, 4, 20, false, false},
               {"next", next, 6, 30, false, false},
               {"next onto the reused slot", next, 7, 35, false, false},
               {"next", next, 1, 50, false, false},
               {"next", next, 5, 60, false, false},
               {"next past the end", next, 5, 60, false, true},
               {"prior", prior, 1, 50, false, false},
               {"prior", prior, 7, 35, false, false},
               {"changed elsewhere", [&](TKVNCursor&) { change(); }, 7, 35, false, false},
               {"next after the change", next, 1, 50, false, false},
               {"next onto the moved row", next, 4, 55, false, false},
               {"next", next, 5, 60, false, false},
               {"last", [](TKVNCursor& c) { c.LastRow(); }, 5, 60, false, true},
               {"prior from the last", prior, 4, 55, false, false},
               {"first", [](TKVNCursor& c) { c.FirstRow(); }, 8, 5, true, false},
               {"next", next, 2, 10, false, false},
               {"prior", prior, 8, 5, false, false},
               {"prior past the start", prior, 8, 5, true, false}};
  for (std::size_t s = 0; s < std::size(steps); ++s) {
    SCOPED_TRACE(std::to_string(s) + " " + steps[s].name);
    steps[s].move(*cursor);
    cursor->GetCurrentRow(*row, false);
    EXPECT_EQ(cursor->GetBOF(), steps[s].bof);
    EXPECT_EQ(cursor->GetEOF(), steps[s].eof);
    // The flags the row read left for the dataset layer.
    EXPECT_EQ(cursor->AtBOF(), steps[s].bof);
    EXPECT_EQ(cursor->AtEOF(), steps[s].eof);
    EXPECT_EQ(row->RowID, cursor->GetRowID());
    EXPECT_EQ(Get(*cursor, *row, "_ID"), steps[s].id);
    EXPECT_EQ(Get(*cursor, *row, "_N"), steps[s].n);
  }
}

// Over 3,000 rows, which fill several leaves of an index with runs of six equal keys, a cursor
// with no range and one whose range takes in every key walk forward in step: the first steps
// within a leaf straight, the second asks its range at every entry. Between their steps
// another cursor deletes rows, inserts rows with the key they stand on and moves rows onto it;
// at every step both stand on the same row with the same flags, and they reach the end
// together.
TEST_F(LocalCursorTest, ForwardStepsWithAndWithoutARangeAgree) {
  auto plain = Indexed(kByN);
  std::set<std::int32_t> ids;
  std::vector<std::pair<std::int32_t, std::int32_t>> order;  // (_N, _ID) in index order
  for (std::int32_t id = 1; id <= 3000; ++id) {
    Insert(*plain, id, (id * 37) % 500);
    ids.insert(id);
    order.emplace_back((id * 37) % 500, id);
  }
  std::sort(order.begin(), order.end());
  std::vector<std::int32_t> expected;
  for (const auto& entry : order) expected.push_back(entry.second);
  EXPECT_EQ(Walk(*plain), expected);

  auto ranged = Indexed(kByN);
  TKVNContainedIndexKeyValues start(&ranged->Table().IndexLayout(kByN));
  TKVNContainedIndexKeyValues end(&ranged->Table().IndexLayout(kByN));
  start.SetAllNull();
  end.SetAllNull();
  start.At(0).SetAsInteger(-1);
  end.At(0).SetAsInteger(1000);
  ranged->SetRange(start, end);
  ASSERT_TRUE(ranged->GetRanged());
  auto other = Indexed(kPrimary);
  std::unique_ptr<TKVNCursorRow> a = plain->CreateRow();
  std::unique_ptr<TKVNCursorRow> b = ranged->CreateRow();
  std::unique_ptr<TKVNCursorRow> changed = other->CreateRow();
  auto move_onto = [&](std::int32_t id, std::int32_t n) {
    ASSERT_TRUE(Find(*other, id));
    other->GetCurrentRow(*changed, false);
    other->GetCurrentRow(*changed, true);
    Set(*other, *changed, "_N", n);
    other->UpdateRow(*changed);
  };
  auto remove = [&](std::int32_t id) {
    ASSERT_TRUE(Find(*other, id));
    other->GetCurrentRow(*changed, false);
    other->DeleteRow(*changed);
    ids.erase(id);
  };
  std::int32_t next_id = 3001;
  std::int32_t steps = 0;
  plain->FirstRow();
  ranged->FirstRow();
  for (;;) {
    SCOPED_TRACE(steps);
    plain->GetCurrentRow(*a, false);
    ranged->GetCurrentRow(*b, false);
    ASSERT_EQ(a->RowID, b->RowID);
    ASSERT_EQ(plain->GetRowID(), ranged->GetRowID());
    ASSERT_EQ(Get(*plain, *a, "_ID"), Get(*ranged, *b, "_ID"));
    ASSERT_EQ(Get(*plain, *a, "_N"), Get(*ranged, *b, "_N"));
    ASSERT_EQ(plain->GetBOF(), ranged->GetBOF());
    ASSERT_EQ(plain->GetEOF(), ranged->GetEOF());
    if (plain->GetEOF() || steps > 5000) break;
    const std::int32_t id = *Get(*plain, *a, "_ID");
    const std::int32_t n = *Get(*plain, *a, "_N");
    switch (steps % 40) {
      case 3:  // a row further on
        if (ids.count(id % 3000 + 7) != 0) remove(id % 3000 + 7);
        break;
      case 11:  // rows with the current key, new and moved from elsewhere
        Insert(*other, next_id, n);
        ids.insert(next_id++);
        if (ids.count(id % 3000 + 13) != 0) move_onto(id % 3000 + 13, n);
        break;
      case 23:  // the current row moved further on
        move_onto(id, n + 1);
        break;
      default:
        break;
    }
    plain->NextRow();
    ranged->NextRow();
    ++steps;
  }
  EXPECT_TRUE(plain->GetEOF());
  EXPECT_GT(steps, 2500);
}

// A step onto entries the filters hide goes on to the nearest visible row in the index's order,
// past runs of hidden entries between visible rows and at either end of the index: a step
// off an end reports that end and leaves the cursor on the last visible row there, as the
// first and last row report theirs. The row read after each step is the one the index entry
// names.
TEST_F(LocalCursorTest, StepsPassHiddenEntriesToTheNearestVisibleRow) {
  auto cursor = Indexed(kPrimary);
  for (std::int32_t id = 1; id <= 9; ++id) Insert(*cursor, id, id * 10);
  cursor->ActivateFilter(cursor->CreateFilter("_N = 30 OR _N = 60 OR _N = 70", false, false,
                                              false));
  std::unique_ptr<TKVNCursorRow> row = cursor->CreateRow();
  const struct {
    const char* name;
    std::function<void(TKVNCursor&)> move;
    std::int32_t id;
    bool bof, eof;
  } steps[] = {{"first", [](TKVNCursor& c) { c.FirstRow(); }, 3, true, false},
               {"next", [](TKVNCursor& c) { c.NextRow(); }, 6, false, false},
               {"next", [](TKVNCursor& c) { c.NextRow(); }, 7, false, false},
               {"next", [](TKVNCursor& c) { c.NextRow(); }, 7, false, true},
               {"prior", [](TKVNCursor& c) { c.PriorRow(); }, 6, false, false},
               {"prior", [](TKVNCursor& c) { c.PriorRow(); }, 3, false, false},
               {"prior", [](TKVNCursor& c) { c.PriorRow(); }, 3, true, false},
               {"next", [](TKVNCursor& c) { c.NextRow(); }, 6, false, false},
               {"last", [](TKVNCursor& c) { c.LastRow(); }, 7, false, true},
               {"prior", [](TKVNCursor& c) { c.PriorRow(); }, 6, false, false}};
  for (std::size_t s = 0; s < std::size(steps); ++s) {
    SCOPED_TRACE(std::to_string(s) + " " + steps[s].name);
    steps[s].move(*cursor);
    EXPECT_EQ(cursor->GetBOF(), steps[s].bof);
    EXPECT_EQ(cursor->GetEOF(), steps[s].eof);
    cursor->GetCurrentRow(*row, false);
    EXPECT_EQ(row->RowID, cursor->GetRowID());
    EXPECT_EQ(Get(*cursor, *row, "_ID"), steps[s].id);
    EXPECT_EQ(Get(*cursor, *row, "_N"), steps[s].id * 10);
  }
}

// Runs of thirty hidden rows between runs of ten visible ones over 3,000 rows, which fill
// several leaves of the index, hidden rows at both of its ends: a step from every visible row
// either way lands on the nearest visible row, or stays on the end row with the end's flag,
// before and after rows were deleted and inserted through the cursor at the edges of the runs
// and another cursor showed rows it hid.
TEST_F(LocalCursorTest, StepsOverHiddenRunsAcrossTheIndexLeaves) {
  auto cursor = Indexed(kPrimary);
  Model model;
  auto add = [&](std::int32_t id, std::int32_t n) {
    Insert(*cursor, id, n);
    model[id] = n;
  };
  for (std::int32_t id = 1; id <= 3000; ++id) add(id, (id + 35) % 40 < 10 ? 10 : 0);
  cursor->ActivateFilter(cursor->CreateFilter("_N >= 10", false, false, false));
  std::unique_ptr<TKVNCursorRow> row = cursor->CreateRow();
  auto on = [&] {
    cursor->GetCurrentRow(*row, false);
    return *Get(*cursor, *row, "_ID");
  };
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    std::vector<std::int32_t> shown;
    for (const auto& [id, n] : model)
      if (n.value_or(0) >= 10) shown.push_back(id);
    ASSERT_GT(shown.size(), 2U);
    EXPECT_EQ(Walk(*cursor), shown);
    EXPECT_EQ(Walk(*cursor, false), std::vector<std::int32_t>(shown.rbegin(), shown.rend()));
    const std::size_t last = shown.size() - 1;
    for (std::size_t i = 0; i <= last; ++i) {
      SCOPED_TRACE(shown[i]);
      ASSERT_TRUE(Find(*cursor, shown[i]));
      cursor->NextRow();
      EXPECT_EQ(on(), shown[std::min(i + 1, last)]);
      EXPECT_FALSE(cursor->GetBOF());
      EXPECT_EQ(cursor->GetEOF(), i == last);
      ASSERT_TRUE(Find(*cursor, shown[i]));
      cursor->PriorRow();
      EXPECT_EQ(on(), shown[i == 0 ? 0 : i - 1]);
      EXPECT_EQ(cursor->GetBOF(), i == 0);
      EXPECT_FALSE(cursor->GetEOF());
    }
  };
  check("as written");
  // The first run and the two ends of another gone; hidden and visible rows back in their
  // places and after the last.
  for (std::int32_t id : {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 1205, 1214}) {
    ASSERT_TRUE(Find(*cursor, id));
    cursor->GetCurrentRow(*row, false);
    cursor->DeleteRow(*row);
    model.erase(id);
  }
  add(9, 0);
  add(1214, 10);
  for (std::int32_t id = 3001; id <= 3010; ++id) add(id, id == 3004 ? 10 : 0);
  check("after rows were deleted and inserted");
  // Another cursor shows the hidden rows at the ends of the index and at an edge of a run.
  auto all = Indexed(kPrimary);
  for (std::int32_t id : {1, 1215, 3010}) {
    ASSERT_TRUE(Find(*all, id));
    all->GetCurrentRow(*row, false);
    all->GetCurrentRow(*row, true);
    Set(*all, *row, "_N", 20);
    all->UpdateRow(*row);
    model[id] = 20;
  }
  check("after another cursor changed rows");
}

// Another process deletes, shows and hides rows between two steps of a filtered cursor that
// pass runs of hidden entries: the next step sees the table as that process left it, whether
// the row it starts from, the rows it passes or the row it reaches changed.
TEST_F(LocalCursorTest, StepsOverHiddenRunsSeeAnotherProcessesChangesAtOnce) {
  auto cursor = Indexed(kPrimary);
  // Visible: 10, 11, 12, 20, 21, 22, 30, ... 52; hidden runs of seven between them.
  for (std::int32_t id = 1; id <= 59; ++id) Insert(*cursor, id, id % 10 < 3 && id >= 10 ? 10 : 0);
  cursor->ActivateFilter(cursor->CreateFilter("_N >= 10", false, false, false));
  std::unique_ptr<TKVNCursorRow> row = cursor->CreateRow();
  // Between the steps another process sets _N of some rows (deleting those given no value).
  using Changes = std::vector<std::pair<std::int32_t, std::optional<std::int32_t>>>;
  auto change = [&](const Changes& changes) {
    InAnotherProcess([&](TKVNIndexedLocalCursor& writer, TKVNCursorRow& written) {
      for (const auto& [id, n] : changes) {
        if (!Find(writer, id)) return false;
        writer.GetCurrentRow(written, false);
        if (!n) {
          writer.DeleteRow(written);
          continue;
        }
        writer.GetCurrentRow(written, true);
        Set(writer, written, "_N", *n);
        writer.UpdateRow(written);
      }
      return true;
    });
  };
  const struct {
    const char* name;
    Changes changes;
    bool forward;
    std::int32_t id;
    bool bof, eof;
  } steps[] = {
      {"a row of the run shown", {{15, 10}}, true, 15, false, false},
      {"the next visible rows gone", {{20, std::nullopt}, {21, std::nullopt}}, true, 22,
       false, false},
      {"the row reached hidden", {{30, 0}}, true, 31, false, false},
      {"the row left hidden", {{31, 0}}, false, 22, false, false},
      {"every row after it hidden", {{32, 0}, {40, 0}, {41, 0}, {42, 0}, {50, 0}, {51, 0}, {52, 0}},
       true, 22, false, true},
      {"a row before the first shown", {{3, 10}}, false, 15, false, false},
      {"back to the first", {}, false, 12, false, false},
      {"the rows before it hidden", {{10, 0}, {11, 0}}, false, 3, false, false},
      {"before the first", {}, false, 3, true, false},
  };
  ASSERT_TRUE(Find(*cursor, 12));
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    change(step.changes);
    if (step.forward)
      cursor->NextRow();
    else
      cursor->PriorRow();
    EXPECT_EQ(cursor->GetBOF(), step.bof);
    EXPECT_EQ(cursor->GetEOF(), step.eof);
    cursor->GetCurrentRow(*row, false);
    EXPECT_EQ(Get(*cursor, *row, "_ID"), step.id);
  }
}

// Rows with equal keys on a non-unique index follow one another by "__RowID", which a row
// taking the slot of a deleted one gets anew: two of them then come in the index in the
// opposite order of their row numbers. A filter accepting a few rows, some of them such a pair
// within a run of equal keys among hidden ones, shows its rows in the order the same cursor
// shows them without the filter, whole, either way and by steps from each row, and a cursor
// put on a hidden row goes on to the next row shown in that order.
TEST_F(LocalCursorTest, RowsInReusedSlotsKeepTheIndexOrderOfEqualKeys) {
  auto cursor = Indexed(kPrimary);
  for (std::int32_t id = 1; id <= 400; ++id) Insert(*cursor, id, id % 10);
  std::unique_ptr<TKVNCursorRow> row = cursor->CreateRow();
  for (std::int32_t id : {3, 13}) {
    ASSERT_TRUE(Find(*cursor, id));
    cursor->GetCurrentRow(*row, false);
    cursor->DeleteRow(*row);
  }
  // The two new rows take the slots of 3 and 13, before those of 23 and 33, the rows with the
  // same key that they follow in the index.
  std::vector<std::int32_t> slots{Insert(*cursor, 1001, 3), Insert(*cursor, 1002, 3)};
  std::sort(slots.begin(), slots.end());
  ASSERT_EQ(slots, (std::vector<std::int32_t>{3, 13}));
  const std::vector<std::int32_t> accepted{5, 23, 33, 396, 1001, 1002};
  std::vector<std::int32_t> shown;
  cursor->SetActiveIndex(kByN);
  for (std::int32_t id : Walk(*cursor))
    if (std::find(accepted.begin(), accepted.end(), id) != accepted.end()) shown.push_back(id);
  ASSERT_EQ(shown, (std::vector<std::int32_t>{23, 33, 1001, 1002, 5, 396}));
  const std::int32_t filter = cursor->CreateFilter(
      "_ID > 1000 OR _ID = 5 OR _ID = 23 OR _ID = 33 OR _ID = 396", false, false, false);
  cursor->ActivateFilter(filter);
  EXPECT_EQ(Walk(*cursor), shown);
  EXPECT_EQ(Walk(*cursor, false), std::vector<std::int32_t>(shown.rbegin(), shown.rend()));
  auto on = [&] {
    cursor->GetCurrentRow(*row, false);
    return *Get(*cursor, *row, "_ID");
  };
  // The filtered cursor onto the row with the _ID in the order of ByN: found unfiltered, the
  // index switched on it, then the filter back on.
  auto from = [&](std::int32_t id) {
    cursor->DeactivateFilter(filter);
    cursor->SetActiveIndex(kPrimary);
    EXPECT_TRUE(Find(*cursor, id));
    cursor->SetActiveIndex(kByN);
    cursor->ActivateFilter(filter);
  };
  const std::size_t last = shown.size() - 1;
  for (std::size_t i = 0; i <= last; ++i) {
    SCOPED_TRACE(shown[i]);
    from(shown[i]);
    ASSERT_EQ(on(), shown[i]);
    cursor->NextRow();
    EXPECT_EQ(on(), shown[std::min(i + 1, last)]);
    EXPECT_EQ(cursor->GetEOF(), i == last);
    from(shown[i]);
    cursor->PriorRow();
    EXPECT_EQ(on(), shown[i == 0 ? 0 : i - 1]);
    EXPECT_EQ(cursor->GetBOF(), i == 0);
  }
  // Hidden rows: before every row shown, inside the run of 3s before and after the new rows'
  // entries, before the 5s, and after every row shown, where only the last one remains.
  const struct {
    std::int32_t hidden, lands_on;
  } hidden_rows[] = {{10, 23}, {43, 1001}, {393, 1001}, {394, 5}, {399, 396}};
  for (const auto& h : hidden_rows) {
    SCOPED_TRACE(h.hidden);
    from(h.hidden);
    EXPECT_EQ(on(), h.lands_on);
  }
}

// An indexed cursor on no row (an empty table, a filter refusing every row) stays on none
// however it moves there, and the row it stood on before never shows through; once a row
// passes again it stands on that row and reads its values.
TEST_F(LocalCursorTest, ACursorOnNoRowShowsNoneUntilARowPasses) {
  auto cursor = Indexed(kByN);
  std::unique_ptr<TKVNCursorRow> row = cursor->CreateRow();
  // Each move and the ends it reports on no row: the first and last row both, a step only
  // the end it ran into.
  const struct {
    std::function<void(TKVNCursor&)> move;
    bool bof, eof;
  } moves[] = {{[](TKVNCursor& c) { c.FirstRow(); }, true, true},
               {[](TKVNCursor& c) { c.LastRow(); }, true, true},
               {[](TKVNCursor& c) { c.NextRow(); }, false, true},
               {[](TKVNCursor& c) { c.PriorRow(); }, true, false}};
  auto on_no_row = [&](const char* where) {
    for (std::size_t m = 0; m < std::size(moves); ++m) {
      SCOPED_TRACE(std::string(where) + ", move " + std::to_string(m));
      moves[m].move(*cursor);
      EXPECT_EQ(cursor->GetBOF(), moves[m].bof);
      EXPECT_EQ(cursor->GetEOF(), moves[m].eof);
      EXPECT_EQ(cursor->GetRowID(), 0);
      EXPECT_TRUE(Walk(*cursor).empty());
    }
  };
  on_no_row("empty table");
  for (std::int32_t id = 1; id <= 5; ++id) Insert(*cursor, id, id);
  cursor->LastRow();
  cursor->GetCurrentRow(*row, false);
  EXPECT_EQ(Get(*cursor, *row, "_ID"), 5);
  const std::int32_t filter = cursor->CreateFilter("_N > 10", false, false, false);
  cursor->ActivateFilter(filter);
  on_no_row("every row refused");
  Insert(*cursor, 20, 15);
  EXPECT_EQ(Walk(*cursor), (std::vector<std::int32_t>{20}));
  cursor->FirstRow();
  cursor->GetCurrentRow(*row, false);
  EXPECT_EQ(Get(*cursor, *row, "_ID"), 20);
  EXPECT_EQ(Get(*cursor, *row, "_N"), 15);
  cursor->DropFilter(filter);
  EXPECT_EQ(Walk(*cursor, false), (std::vector<std::int32_t>{20, 5, 4, 3, 2, 1}));
  // Every row refused again, then one let through by another cursor: the next move to either
  // end catches up with that change and stands on the row.
  cursor->ActivateFilter(cursor->CreateFilter("_N > 20", false, false, false));
  on_no_row("every row refused again");
  auto other = Indexed(kPrimary);
  ASSERT_TRUE(Find(*other, 4));
  other->GetCurrentRow(*row, false);
  other->GetCurrentRow(*row, true);
  Set(*other, *row, "_N", 30);
  other->UpdateRow(*row);
  for (const bool first : {true, false}) {
    SCOPED_TRACE(first ? "first row" : "last row");
    if (first)
      cursor->FirstRow();
    else
      cursor->LastRow();
    EXPECT_FALSE(cursor->GetBOF() && cursor->GetEOF());
    cursor->GetCurrentRow(*row, false);
    EXPECT_EQ(Get(*cursor, *row, "_ID"), 4);
    EXPECT_EQ(Get(*cursor, *row, "_N"), 30);
  }
}

// The query executor whose live result a cursor is: it is told when the cursor leaves it,
// a change of another of its tables counts as a change, and rows computed per row are mapped
// by it.
class FakeQuery : public TKVNLiveQuery {
 public:
  bool OtherTableChanged() override { return other_changed; }
  bool ComputesRows() override { return computes; }
  void MapRow(TKVNCursorRow& row) override {
    TKVNValue& id = *row.RowValues().Value(1);
    if (!id.IsNull()) row.RowValues().Value(2)->SetAsInteger(100 + id.AsInteger());
  }
  void CursorDetached(TKVNLocalCursor&) override { ++detached; }

  bool other_changed = false;
  bool computes = false;
  int detached = 0;
};

TEST_F(LocalCursorTest, LiveQueryLink) {
  auto cursor = Indexed(kPrimary);
  ASSERT_EQ(Column(*cursor, "_ID"), 1);
  ASSERT_EQ(Column(*cursor, "_N"), 2);
  for (std::int32_t id = 1; id <= 3; ++id) Insert(*cursor, id, id);
  FakeQuery first, second;
  cursor->SetQueryManager(&first);
  cursor->SetQueryManager(&second);
  EXPECT_EQ(first.detached, 1);
  EXPECT_EQ(cursor->QueryManager(), &second);
  EXPECT_FALSE(cursor->CheckTableChanged());
  second.other_changed = true;
  EXPECT_TRUE(cursor->CheckTableChanged());
  EXPECT_TRUE(cursor->Refresh());
  second.other_changed = false;
  EXPECT_FALSE(cursor->Refresh());
  std::unique_ptr<TKVNCursorRow> row = cursor->CreateRow();
  ASSERT_TRUE(Find(*cursor, 2));
  cursor->GetRow(*row);
  EXPECT_EQ(Get(*cursor, *row, "_N"), 2);
  second.computes = true;
  cursor->GetRow(*row);
  EXPECT_EQ(Get(*cursor, *row, "_N"), 102);
  cursor.reset();
  EXPECT_EQ(second.detached, 1);
  EXPECT_EQ(first.detached, 1);
}

// A row read right after a move, inside the read scope held around both, is the row that
// GetCurrentRow reads: after another cursor changed the table before the move, in either
// order, filtered or not, with the bitmap fixed or not. Outside a scope, or for a live result
// that asks its query about other tables, the read checks for changes as GetCurrentRow does.
TEST_F(LocalCursorTest, ARowReadAfterAMoveInAScopeIsTheCurrentRow) {
  enum class Change { kNone, kUpdateNext, kInsert, kDeleteNext };
  const struct {
    bool indexed;
    const char* filter;
    bool fixed;
    Change change;
    std::int32_t expected_id;
    std::optional<std::int32_t> expected_n;
  } cases[] = {
      {false, nullptr, false, Change::kNone, 2, 2},
      {true, nullptr, false, Change::kNone, 2, 2},
      {false, "_N >= 2", false, Change::kUpdateNext, 3, 20},
      {true, "_N >= 2", false, Change::kUpdateNext, 3, 20},
      {false, "_N <> 2", false, Change::kDeleteNext, 3, 3},
      {true, "_N <> 2", false, Change::kDeleteNext, 3, 3},
      {false, "_N >= 2", false, Change::kDeleteNext, 4, 4},
      {true, "_N >= 2", false, Change::kDeleteNext, 4, 4},
      {true, nullptr, false, Change::kInsert, 2, 2},
      {false, "_N >= 2", true, Change::kUpdateNext, 3, 20},
      {true, "_N >= 2", true, Change::kUpdateNext, 3, 20},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(std::string(each.indexed ? "indexed " : "physical ") +
                 (each.filter != nullptr ? each.filter : "-") + (each.fixed ? " fixed" : "") +
                 " change " + std::to_string(static_cast<int>(each.change)));
    auto writer = Physical();
    writer->Empty(true);
    for (std::int32_t id = 1; id <= 6; ++id) Insert(*writer, id, id);
    std::unique_ptr<TKVNLocalCursor> cursor;
    if (each.indexed)
      cursor = Indexed(kPrimary);
    else
      cursor = Physical();
    if (each.filter != nullptr)
      cursor->ActivateFilter(cursor->CreateFilter(each.filter, false, false, false));
    ASSERT_TRUE(cursor->FirstRow());
    std::unique_ptr<TKVNCursorRow> row = cursor->CreateRow();
    cursor->GetCurrentRow(*row, false);
    const std::int32_t first_id = *Get(*cursor, *row, "_ID");
    if (each.fixed) cursor->SetFixedBitmapMode(true);
    std::unique_ptr<TKVNCursorRow> changed = writer->CreateRow();
    auto on_id = [&](std::int32_t id) {
      for (writer->FirstRow(); !writer->GetEOF(); writer->NextRow()) {
        writer->GetCurrentRow(*changed, false);
        if (Get(*writer, *changed, "_ID") == id) return true;
      }
      return false;
    };
    switch (each.change) {
      case Change::kNone: break;
      case Change::kUpdateNext:
        ASSERT_TRUE(on_id(first_id + 1));
        Set(*writer, *changed, "_N", 20);
        writer->UpdateRow(*changed);
        break;
      case Change::kInsert: Insert(*writer, 7, 7); break;
      case Change::kDeleteNext:
        ASSERT_TRUE(on_id(first_id + 1));
        writer->DeleteRow(*changed);
        break;
    }
    std::unique_ptr<TKVNCursorRow> fast = cursor->CreateRow();
    {
      TKVNLocalCursor::ReadScope scope(*cursor);
      cursor->NextRow();
      cursor->ReadRowAfterMove(*fast);
    }
    std::unique_ptr<TKVNCursorRow> general = cursor->CreateRow();
    cursor->GetCurrentRow(*general, false);
    EXPECT_EQ(Get(*cursor, *fast, "_ID"), each.expected_id);
    EXPECT_EQ(Get(*cursor, *fast, "_N"), each.expected_n);
    EXPECT_EQ(fast->RowID, general->RowID);
    EXPECT_EQ(fast->State, general->State);
    for (int a = 0; a < 3; ++a) EXPECT_EQ(fast->Attributes[a], general->Attributes[a]);
    EXPECT_EQ(Get(*cursor, *fast, "_ID"), Get(*cursor, *general, "_ID"));
    EXPECT_EQ(Get(*cursor, *fast, "_N"), Get(*cursor, *general, "_N"));
    // Outside a scope the read catches up with a change made after the move, as
    // GetCurrentRow does (a fixed bitmap keeps the row as the move read it).
    ASSERT_TRUE(on_id(each.expected_id));
    Set(*writer, *changed, "_N", 30);
    writer->UpdateRow(*changed);
    cursor->ReadRowAfterMove(*fast);
    cursor->GetCurrentRow(*general, false);
    EXPECT_EQ(Get(*cursor, *fast, "_N"), each.fixed ? each.expected_n : 30);
    EXPECT_EQ(Get(*cursor, *fast, "_N"), Get(*cursor, *general, "_N"));
    EXPECT_EQ(fast->Attributes[1], general->Attributes[1]);
  }
}

// The live result's check asks the query about its other tables every time, in a scope or not.
TEST_F(LocalCursorTest, AReadAfterAMoveAsksALiveResultsQueryAsGetCurrentRowDoes) {
  struct CountingQuery : TKVNLiveQuery {
    bool OtherTableChanged() override { return ++asked, false; }
    bool ComputesRows() override { return false; }
    void MapRow(TKVNCursorRow&) override {}
    void CursorDetached(TKVNLocalCursor&) override {}
    int asked = 0;
  };
  auto cursor = Physical();
  for (std::int32_t id = 1; id <= 3; ++id) Insert(*cursor, id, id);
  CountingQuery query;
  cursor->SetQueryManager(&query);
  ASSERT_TRUE(cursor->FirstRow());
  std::unique_ptr<TKVNCursorRow> row = cursor->CreateRow();
  for (bool general : {true, false}) {
    SCOPED_TRACE(general ? "GetCurrentRow" : "ReadRowAfterMove");
    TKVNLocalCursor::ReadScope scope(*cursor);
    query.asked = 0;
    if (general)
      cursor->GetCurrentRow(*row, false);
    else
      cursor->ReadRowAfterMove(*row);
    EXPECT_EQ(query.asked, 1);
  }
  cursor->SetQueryManager(nullptr);
}

// The executor's filters sit on the cursor's top level beside the user's: a filter over the
// executor's own tree narrows the rows until it is dropped, and the tree stays the executor's.
TEST_F(LocalCursorTest, QueryFiltersOverTheExecutorsTree) {
  auto cursor = Indexed(kPrimary);
  for (std::int32_t id = 1; id <= 6; ++id) Insert(*cursor, id, id);
  TKVNExprFilter query(cursor.get());
  query.Expression().SetText("_N >= 3 AND _N <> 5");
  query.Expression().Prepare();
  query.Prepare(-1);
  TKVNQueryFilter* filter = cursor->CreateQueryFilter(nullptr, query.Expression().Tree, false,
                                                      false, false, false, nullptr, true);
  EXPECT_EQ(Walk(*cursor).size(), 6u);
  cursor->ActivateQueryFilter(filter->Handle());
  EXPECT_EQ(Walk(*cursor), (std::vector<std::int32_t>{3, 4, 6}));
  EXPECT_EQ(cursor->GetRowCount(), 3);
  // A user filter narrows further.
  const std::int32_t user = cursor->CreateFilter("_N < 6", false, false, false);
  cursor->ActivateFilter(user);
  EXPECT_EQ(Walk(*cursor), (std::vector<std::int32_t>{3, 4}));
  cursor->DropFilter(user);
  cursor->DropQueryFilter(filter->Handle());
  EXPECT_EQ(Walk(*cursor).size(), 6u);
  ASSERT_NE(query.Expression().Tree, nullptr);
}

// A lookup on a join's target leaves the cursor on the few rows of its key: the join loop's
// first and next rows come from those, backward moves and last rows too, for a key with rows
// and one without; a row the cursor inserts afterwards joins them, a row it deletes leaves.
TEST_F(LocalCursorTest, MovesOverTheRowsOfALookup) {
  auto cursor = Physical();
  for (std::int32_t id = 1; id <= 200; ++id) Insert(*cursor, id, id % 40 == 3 ? 7 : id % 5);
  TKVNExprFilter query(cursor.get());
  const struct {
    const char* condition;
    std::vector<std::int32_t> ids;
  } cases[] = {{"_N = 7", {3, 43, 83, 123, 163}}, {"_N = 9", {}}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.condition);
    query.Expression().SetText(each.condition);
    query.Expression().Prepare();
    query.Prepare(-1);
    TKVNQueryFilter* filter = cursor->CreateQueryFilter(nullptr, query.Expression().Tree, false,
                                                        false, false, false, nullptr, true);
    cursor->ActivateQueryFilterForFirstRow(filter->Handle());
    ASSERT_NE(cursor->Filters().LookupRows(), nullptr);
    EXPECT_EQ(Walk(*cursor), each.ids);
    EXPECT_EQ(Walk(*cursor, false), std::vector<std::int32_t>(each.ids.rbegin(), each.ids.rend()));
    cursor->DropQueryFilter(filter->Handle());
  }
  query.Expression().SetText("_N = 7");
  query.Expression().Prepare();
  query.Prepare(-1);
  TKVNQueryFilter* filter = cursor->CreateQueryFilter(nullptr, query.Expression().Tree, false,
                                                      false, false, false, nullptr, true);
  cursor->ActivateQueryFilterForFirstRow(filter->Handle());
  Insert(*cursor, 201, 7);
  EXPECT_EQ(cursor->Filters().LookupRows(), nullptr);
  EXPECT_EQ(Walk(*cursor), (std::vector<std::int32_t>{3, 43, 83, 123, 163, 201}));
  cursor->ActivateQueryFilterForFirstRow(filter->Handle());
  std::unique_ptr<TKVNCursorRow> row = cursor->CreateRow();
  cursor->FirstRow();
  cursor->NextRow();
  cursor->GetCurrentRow(*row, false);
  cursor->DeleteRow(*row);
  EXPECT_EQ(Walk(*cursor), (std::vector<std::int32_t>{3, 83, 123, 163, 201}));
  cursor->DropQueryFilter(filter->Handle());
  ASSERT_NE(query.Expression().Tree, nullptr);
}

class NamedView : public TKVNReferencedView {
 public:
  explicit NamedView(std::string name) : name_(std::move(name)) {}
  std::string ViewName() const override { return name_; }

 private:
  std::string name_;
};

TEST_F(LocalCursorTest, SeventhNestedViewIsRefused) {
  // The views outlive the cursor, which releases them when it closes.
  std::vector<std::unique_ptr<NamedView>> views;
  for (int i = 1; i <= 7; ++i)
    views.push_back(std::make_unique<NamedView>("V" + std::to_string(i)));
  auto cursor = Physical();
  for (int i = 0; i < 6; ++i) {
    cursor->PushLevel();
    cursor->AddReferencedView(views[static_cast<std::size_t>(i)].get());
  }
  EXPECT_EQ(cursor->ReferencedViewCount(), 6);
  try {
    cursor->AddReferencedView(views[6].get());
    FAIL() << "seventh view accepted";
  } catch (const EKVNException& error) {
    EXPECT_EQ(error.ErrorCode(), kErrorView);
    EXPECT_EQ(error.ErrorMsg(),
              "An error occurred with the view V7 (Views cannot be nested more than 6 levels "
              "deep)");
  }
}

}  // namespace
}  // namespace kvn::testing
