// The open table's row data: inserts, updates and deletes of Documents through the manager
// with identity, default, generated and computed columns, a compressed CLOB and a text index,
// every file read back after close and reopen, and EMPTY TABLE.
#include "dbengine/storage/table_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dbengine/storage/blob_file.h"
#include "tests/dbengine/engine_error_expectations.h"
#include "tests/dbengine/storage/storage_test_support.h"
#include "tests/dbengine/storage/table_manager_test_support.h"

namespace kvn::testing {
namespace {

constexpr std::int32_t kPrimary = 0;  // the index numbers of Documents
constexpr std::int32_t kVersion = 1;
constexpr std::int32_t kWordsField = 2;

// A text that compresses well and holds a word only once.
std::string LongText(const std::string& word) {
  std::string text = word;
  for (int i = 0; i < 200; ++i) text += " again and again";
  return text;
}

// The number's digits as letters, so that it makes one word.
std::string Letters(int n) {
  std::string text = std::to_string(n);
  for (char& c : text) c = static_cast<char>('a' + (c - '0'));
  return text;
}

void InsertDocumentText(TKVNTableManager& table, int contents, const std::string& text) {
  DocumentRow row(table);
  row.Set("_fkContents", std::to_string(contents)).Set("_Document", text);
  row.Insert();
}

// Documents opened again in a session of its own: expect's checks on it, then a verification
// of the file file_of gives, which finds nothing.
template <typename FileOf, typename Expect>
void CheckReopened(TKVNFileManager& files, const std::string& folder, FileOf file_of,
                   Expect expect) {
  TableSession session(files, folder);
  TKVNTableManager& table = session.Open();
  expect(table);
  bool errors = false;
  EXPECT_TRUE(file_of(table)->Verify(errors, false));
  EXPECT_FALSE(errors);
  session.Close(table);
}

TEST_F(TableManagerTest, InsertedRowsGetTheirGeneratedValuesAndSurviveReopen) {
  {
    TableSession session(files_, folder_.Path());
    TKVNTableManager& table = session.Open();
    DocumentRow first(table);
    first.Set("_fkContents", "7").Set("_fkUser", "anna").Set("_Document", LongText("apple"));
    EXPECT_EQ(1, first.Insert());
    DocumentRow second(table);
    second.Set("_fkContents", "8").Set("_Document", "pear plum");
    EXPECT_EQ(2, second.Insert());
    // The row ID, identity, default and generated values went into the caller's row.
    EXPECT_EQ("2", second.Get("__RowID"));
    EXPECT_EQ("2", second.Get("_ID"));
    EXPECT_EQ("!", second.Get("_fkUser"));
    EXPECT_EQ("8002", second.Get("_Key"));
    for (std::int32_t i = 0; i < second.Values().Count(); ++i)
      EXPECT_FALSE(second.Values().RowValue(i)->Modified()) << i;
    // The row ID written by the insert leaves its mark as the previous one, as any value the
    // row's change stored.
    EXPECT_TRUE(second.Values().RowValue(second.Position("__RowID"))->PreviousModified());
    EXPECT_TRUE(second.Values().RowValue(second.Position("_fkContents"))->PreviousModified());
    session.Close(table);
  }
  TableSession session(files_, folder_.Path());
  TKVNTableManager& table = session.Open();
  EXPECT_EQ(2, table.GetRowCount());
  DocumentRow row(table);
  row.Load(1);
  EXPECT_EQ("1", row.Get("_ID"));
  EXPECT_EQ("anna", row.Get("_fkUser"));
  EXPECT_EQ("7001", row.Get("_Key"));
  EXPECT_EQ("ANNA", row.Get("_Owner"));
  EXPECT_EQ(LongText("apple"), row.Get("_Document"));
  // The compressed CLOB takes far less than its text in the BLOB file.
  const std::int32_t stored = row.Values().RowValue(row.Position("_Document"))->GetBlobSize();
  EXPECT_GT(stored, 0);
  EXPECT_LT(stored, static_cast<std::int32_t>(LongText("apple").size()) / 4);
  row.Load(2);
  EXPECT_EQ("pear plum", row.Get("_Document"));
  EXPECT_EQ((std::vector<std::int32_t>{1}), RowsWithKey(table, kWordsField, {"apple"}));
  EXPECT_EQ((std::vector<std::int32_t>{1}), RowsWithKey(table, kWordsField, {"again"}));
  EXPECT_EQ((std::vector<std::int32_t>{2}), RowsWithKey(table, kWordsField, {"plum"}));
  EXPECT_EQ((std::vector<std::int32_t>{2}), RowsWithKey(table, kPrimary, {"2"}));
  EXPECT_EQ((std::vector<std::int32_t>{1}), RowsWithKey(table, kVersion, {"7", "anna"}));
  // The identity goes on from the stored counter.
  DocumentRow third(table);
  third.Set("_fkContents", "9");
  EXPECT_EQ(3, third.Insert());
  EXPECT_EQ("3", third.Get("_ID"));
}

TEST_F(TableManagerTest, IdentityByDefaultKeepsAGivenValueAndAlwaysOverwritesIt) {
  struct Case {
    bool by_default;
    std::optional<std::string> given;
    std::string stored;
  };
  const Case cases[] = {{true, "40", "40"}, {true, std::nullopt, "1"}, {false, "40", "1"},
                        {false, std::nullopt, "1"}};
  for (const Case& c : cases) {
    TempFolder folder;
    TableSession session(files_, folder.Path());
    session.documents->Columns()->FindColumn("_ID", true)->SetGeneratedByDefault(c.by_default);
    session.documents->UpdateStructureCRC();
    TKVNTableManager& table = session.Open();
    DocumentRow row(table);
    row.Set("_ID", c.given).Set("_fkContents", "1");
    row.Insert();
    EXPECT_EQ(c.stored, row.Get("_ID")) << c.by_default << " " << c.given.value_or("NULL");
  }
}

TEST_F(TableManagerTest, AGivenIdentityRaisesTheCounterThatLaterRowsDrawFrom) {
  struct Case {
    std::optional<std::string> given;
    std::string next;  // the identity of the row inserted after it without one
  };
  const Case cases[] = {{"40", "41"}, {"1", "2"}, {std::nullopt, "2"}};
  for (const Case& c : cases) {
    TempFolder folder;
    TableSession session(files_, folder.Path());
    session.documents->Columns()->FindColumn("_ID", true)->SetGeneratedByDefault(true);
    session.documents->UpdateStructureCRC();
    TKVNTableManager& table = session.Open();
    DocumentRow row(table);
    row.Set("_ID", c.given).Set("_fkContents", "900");
    row.Insert();
    DocumentRow next(table);
    next.Set("_fkContents", "1");
    next.Insert();
    EXPECT_EQ(c.next, next.Get("_ID")) << c.given.value_or("NULL");
    // A plain integer column keeps no counter, however large its values.
    EXPECT_EQ(0, table.GetRowsManager()->GetIdentityCounter(row.Position("_fkContents")));
  }
}

TEST_F(TableManagerTest, AnUpdateChangesOnlyTheKeysAndWordsThatDiffer) {
  TableSession session(files_, folder_.Path());
  TKVNTableManager& table = session.Open();
  DocumentRow row(table);
  row.Set("_fkContents", "3").Set("_fkUser", "ben").Set("_Document", "red green blue");
  const std::int32_t n = row.Insert();
  const std::int32_t index_counter = table.GetIndexManager()->GetUpdateCounter();

  // No indexed column changed: the index file is written by no one.
  row.Load(n).Set("_Changed", "2024-01-02 03:04:05");
  row.Update(n);
  EXPECT_EQ(index_counter, table.GetIndexManager()->GetUpdateCounter());
  EXPECT_EQ(3, table.GetIndexManager()->Entry(kWordsField).LeafEntries);

  row.Load(n).Set("_Document", "red yellow blue").Set("_fkUser", "cleo");
  row.Update(n);
  EXPECT_EQ((std::vector<std::int32_t>{}), RowsWithKey(table, kWordsField, {"green"}));
  EXPECT_EQ((std::vector<std::int32_t>{n}), RowsWithKey(table, kWordsField, {"yellow"}));
  EXPECT_EQ((std::vector<std::int32_t>{n}), RowsWithKey(table, kWordsField, {"red"}));
  EXPECT_EQ(3, table.GetIndexManager()->Entry(kWordsField).LeafEntries);
  EXPECT_EQ((std::vector<std::int32_t>{}), RowsWithKey(table, kVersion, {"3", "ben"}));
  EXPECT_EQ((std::vector<std::int32_t>{n}), RowsWithKey(table, kVersion, {"3", "cleo"}));
  // The generated column follows the change of a column it reads; the computed one too.
  row.Load(n).Set("_fkContents", "4");
  row.Update(n);
  row.Load(n);
  EXPECT_EQ("4001", row.Get("_Key"));
  EXPECT_EQ("CLEO", row.Get("_Owner"));
  EXPECT_EQ("red yellow blue", row.Get("_Document"));
}

TEST_F(TableManagerTest, ADeleteTakesTheRowAndEveryKeyAway) {
  TableSession session(files_, folder_.Path());
  TKVNTableManager& table = session.Open();
  DocumentRow a(table), b(table);
  a.Set("_fkContents", "1").Set("_Document", "alpha shared");
  b.Set("_fkContents", "2").Set("_Document", "beta shared");
  const std::int32_t first = a.Insert();
  const std::int32_t second = b.Insert();
  a.Load(first).Delete(first);
  EXPECT_EQ(1, table.GetRowCount());
  EXPECT_EQ((std::vector<std::int32_t>{}), RowsWithKey(table, kWordsField, {"alpha"}));
  EXPECT_EQ((std::vector<std::int32_t>{second}), RowsWithKey(table, kWordsField, {"shared"}));
  EXPECT_EQ((std::vector<std::int32_t>{}), RowsWithKey(table, kPrimary, {"1"}));
  EXPECT_EQ(1, table.GetIndexManager()->Entry(kPrimary).LeafEntries);
  // The freed block serves the next insert, under a new version.
  DocumentRow c(table);
  c.Set("_fkContents", "5");
  EXPECT_EQ(first, c.Insert());
  EXPECT_NE(a.Version(), c.Version());
}

// The version index's keys are read from the inserted rows themselves: each stored key holds
// exactly what its row's copied search key holds (texts with their blanks, empty, at the most
// characters, NULL) under the row's "__RowID", whether it was appended after the last key or
// placed inside a page by a descent, over pages that split.
TEST_F(TableManagerTest, KeysReadFromTheRowHoldWhatTheirCopiesHold) {
  TableSession session(files_, folder_.Path());
  TKVNTableManager& table = session.Open();
  const std::vector<std::optional<std::string>> users = {
      "ann", std::nullopt, "", "ab  ", std::string(40, 'z'), "  lead", "b"};
  std::vector<std::int32_t> rows;
  for (int i = 0; i < 600; ++i) {
    // Two rows share each rising number and append; every fifth goes back before them all.
    const int contents = i % 5 == 4 ? 600 - i : 1000 + i / 2;
    DocumentRow row(table);
    row.Set("_fkContents", std::to_string(contents)).Set("_fkUser", users[i % users.size()]);
    rows.push_back(row.Insert());
  }
  ASSERT_GT(table.GetIndexManager()->Entry(kVersion).LeafPages, 2);

  table.RefreshIfChanged(false);
  TKVNIndexNavigator& navigator = table.IndexNavigator(kVersion);
  std::vector<std::int32_t> walked;
  bool more = navigator.First();
  DocumentRow row(table);
  while (more) {
    const std::int32_t n = navigator.GetCurrentRow();
    walked.push_back(n);
    table.FillSearchKey(row.Load(n).Values(), kVersion, true);
    TKVNIndexKeyValues& copy = table.GetSearchKey(kVersion);
    TKVNIndexKey& stored = navigator.CurrentKey();
    EXPECT_EQ(copy.GetRowID(), stored.GetRowID()) << n;
    for (std::int32_t part = 0; part < copy.Count(); ++part) {
      TKVNValue& expected = *copy.Value(part);
      TKVNValue& actual = *stored.Value(part);
      ASSERT_EQ(expected.IsNull(), actual.IsNull()) << n << " part " << part;
      if (expected.IsNull()) continue;
      // Texts as stored, their trailing blanks kept.
      std::string want = expected.AsString(), got = actual.AsString();
      if (expected.DataType() == kTypeCharacter) {
        expected.GetString(want);
        actual.GetString(got);
      }
      EXPECT_EQ(want, got) << n << " part " << part;
    }
    bool stop = false;
    more = navigator.Next(stop);
  }
  table.Unlock(kLockRead);
  std::sort(rows.begin(), rows.end());
  std::vector<std::int32_t> sorted = walked;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(rows, sorted);
  bool errors = false;
  EXPECT_TRUE(table.GetIndexManager()->VerifyFile(errors, false));
  EXPECT_FALSE(errors);
}

// Every key of every index carries its own row's "__RowID", as a copy read back from the stored
// row gives it: one row object inserts many rows and then changes their keys in turn, so a
// "__RowID" kept from the row before would land in the next row's keys.
TEST_F(TableManagerTest, EveryKeyCarriesTheRowIDOfItsOwnRow) {
  TableSession session(files_, folder_.Path());
  TKVNTableManager& table = session.Open();
  DocumentRow row(table);
  std::vector<std::int32_t> rows;
  for (int i = 0; i < 40; ++i) {
    row.Set("_ID", std::nullopt).Set("_fkContents", std::to_string(100 + i));
    row.Set("_fkUser", Letters(i));
    rows.push_back(row.Insert());
  }
  // Backwards, so that neither the row object nor the keys follow the insert order.
  for (auto n = rows.rbegin(); n != rows.rend(); ++n)
    row.Load(*n).Set("_fkContents", std::to_string(500 + *n)).Set("_fkUser", "z").Update(*n);

  table.RefreshIfChanged(false);
  DocumentRow read(table);
  for (const std::int32_t index : {kPrimary, kVersion}) {
    SCOPED_TRACE(index);
    TKVNIndexNavigator& navigator = table.IndexNavigator(index);
    std::int32_t keys = 0;
    bool more = navigator.First();
    while (more) {
      const std::int32_t n = navigator.GetCurrentRow();
      table.FillSearchKey(read.Load(n).Values(), index, true);
      EXPECT_EQ(table.GetSearchKey(index).GetRowID(), navigator.CurrentKey().GetRowID()) << n;
      ++keys;
      bool stop = false;
      more = navigator.Next(stop);
    }
    EXPECT_EQ(static_cast<std::int32_t>(rows.size()), keys);
  }
  table.Unlock(kLockRead);
}

// The stored keys of the Version index in key order, each as its parts' texts and its row's
// "__RowID"; each must also hold what a copy filled from the stored row holds.
std::vector<std::string> VersionKeys(TKVNTableManager& table) {
  table.RefreshIfChanged(false);
  TKVNIndexNavigator& navigator = table.IndexNavigator(kVersion);
  DocumentRow read(table);
  std::vector<std::string> keys;
  bool more = navigator.First();
  while (more) {
    const std::int32_t n = navigator.GetCurrentRow();
    table.FillSearchKey(read.Load(n).Values(), kVersion, true);
    TKVNIndexKeyValues& copy = table.GetSearchKey(kVersion);
    TKVNIndexKey& stored = navigator.CurrentKey();
    EXPECT_EQ(copy.GetRowID(), stored.GetRowID()) << n;
    std::string line = std::to_string(stored.GetRowID());
    for (std::int32_t part = 0; part < copy.Count(); ++part) {
      TKVNValue& value = *stored.Value(part);
      std::string text = "NULL";
      if (!value.IsNull()) value.GetString(text);
      std::string expected = "NULL";
      if (!copy.Value(part)->IsNull()) copy.Value(part)->GetString(expected);
      EXPECT_EQ(expected, text) << n << " part " << part;
      line += "|" + text;
    }
    keys.push_back(line);
    bool stop = false;
    more = navigator.Next(stop);
  }
  table.Unlock(kLockRead);
  return keys;
}

// A key read from the row values of the last insert, found good then, is taken again without
// its checks while the values stay the same objects: one row object that inserts every row,
// two that take turns, and a fresh one for each row (the checks made every time) store the
// same keys with the same row ids.
TEST_F(TableManagerTest, AKeyReadAgainFromTheSameRowValuesHoldsWhatAFreshRowGives) {
  const std::vector<std::optional<std::string>> users = {
      "ann", std::nullopt, "", "ab  ", std::string(40, 'z'), "  lead", "b", "Ann"};
  enum class Rows { kOne, kTwoInTurn, kFresh };
  std::vector<std::vector<std::string>> stored;
  for (const Rows rows : {Rows::kFresh, Rows::kOne, Rows::kTwoInTurn}) {
    SCOPED_TRACE(static_cast<int>(rows));
    TempFolder folder;
    TableSession session(files_, folder.Path());
    TKVNTableManager& table = session.Open();
    // Every row object stays until the end, so that no fresh one takes a gone one's place.
    std::vector<std::unique_ptr<DocumentRow>> made;
    for (int i = 0; i < 300; ++i) {
      if (made.empty() || rows == Rows::kFresh || (rows == Rows::kTwoInTurn && made.size() < 2))
        made.push_back(std::make_unique<DocumentRow>(table));
      DocumentRow& row = rows == Rows::kTwoInTurn ? *made[static_cast<std::size_t>(i % 2)]
                                                  : *made.back();
      // Keys out of order, some of them twice over with another user.
      const int contents = i % 3 == 0 ? 900 - i : 100 + i / 4;
      row.Set("_ID", std::nullopt).Set("_fkContents", std::to_string(contents));
      row.Set("_fkUser", users[static_cast<std::size_t>(i) % users.size()]);
      row.Insert();
    }
    stored.push_back(VersionKeys(table));
    EXPECT_EQ(300u, stored.back().size());
    bool errors = false;
    EXPECT_TRUE(table.GetIndexManager()->VerifyFile(errors, false));
    EXPECT_FALSE(errors);
  }
  EXPECT_EQ(stored[0], stored[1]);
  EXPECT_EQ(stored[0], stored[2]);
}

TEST_F(TableManagerTest, EmptyTableResetsEveryFileAndTheTableStaysUsable) {
  {
    TableSession session(files_, folder_.Path());
    TKVNTableManager& table = session.Open();
    for (int i = 1; i <= 20; ++i) {
      DocumentRow row(table);
      row.Set("_fkContents", std::to_string(i)).Set("_Document", LongText("w" + std::to_string(i)));
      row.Insert();
    }
    ASSERT_TRUE(table.EmptyTable(false));
    EXPECT_EQ(0, table.GetRowCount());
    EXPECT_EQ(0, table.GetBlockCount());
    EXPECT_EQ(0, table.GetIndexManager()->GetBlockCount());
    EXPECT_EQ(0, table.GetBlobManager()->GetBlockCount());
    session.Close(table);
  }
  TableSession session(files_, folder_.Path());
  TKVNTableManager& table = session.Open();
  EXPECT_EQ(0, table.GetRowCount());
  EXPECT_EQ((std::vector<std::int32_t>{}), RowsWithKey(table, kWordsField, {"again"}));
  DocumentRow row(table);
  row.Set("_fkContents", "1").Set("_Document", "fresh");
  EXPECT_EQ(1, row.Insert());
  EXPECT_EQ((std::vector<std::int32_t>{1}), RowsWithKey(table, kWordsField, {"fresh"}));
}

TEST_F(TableManagerTest, EmptyTableOnAnExclusiveTableWritesNoHeaderUntilClose) {
  TableSession session(files_, folder_.Path());
  {
    TKVNTableManager& table = session.Open();
    DocumentRow row(table);
    row.Set("_fkContents", "1").Set("_Document", "kept until close");
    row.Insert();
    session.Close(table);
  }
  const std::string rows_file = folder_.File("Documents.KVNTbl");
  const std::vector<std::uint8_t> before = FileBytes(rows_file);
  TKVNTableManager& table = session.Open(kLockExclusive);
  ASSERT_TRUE(table.EmptyTable(true));
  EXPECT_EQ(0, table.GetRowCount());
  EXPECT_EQ(before, FileBytes(rows_file));
  session.Close(table);
  TKVNTableManager& reopened = session.Open();
  EXPECT_EQ(0, reopened.GetRowCount());
}

TEST_F(TableManagerTest, AMissingRowsOrIndexFileIsAnErrorNotAnEmptyTable) {
  for (const char* extension : {".KVNTbl", ".KVNIdx"}) {
    TempFolder folder;
    {
      TableSession session(files_, folder.Path());
      TKVNTableManager& table = session.Open();
      DocumentRow row(table);
      row.Set("_fkContents", "1");
      row.Insert();
      session.Close(table);
    }
    ASSERT_EQ(0, std::remove(folder.File(std::string("Documents") + extension).c_str()));
    TableSession session(files_, folder.Path());
    const std::string message = EngineErrorOf([&] { session.Open(); }, 601);
    EXPECT_NE(std::string::npos, message.find(std::string("Documents") + extension + " is missing"))
        << message;
  }
}

}  // namespace
}  // namespace kvn::testing

namespace kvn::testing {
namespace {

// Each of the table's rules alone still applies to an inserted row: the other rules gone
// leave the table with nothing else that would make it fill or check rows.
TEST_F(TableManagerTest, EachRuleAloneStillAppliesToAnInsertedRow) {
  enum class Rule { kIdentity, kDefault, kGenerated, kNotNull };
  struct Case {
    const char* name;
    Rule rule;
    const char* column;
    std::optional<std::string> stored;  // nullopt: the insert is refused
  };
  const Case cases[] = {{"identity", Rule::kIdentity, "_ID", "1"},
                        {"default", Rule::kDefault, "_fkUser", "!"},
                        {"generated", Rule::kGenerated, "_Key", "2005"},
                        {"not null", Rule::kNotNull, "_fkUser", std::nullopt}};
  for (const Case& c : cases) {
    TempFolder folder;
    TableSession session(files_, folder.Path());
    TKVNColumns& columns = *session.documents->Columns();
    columns.FindColumn("_ID", true)->SetIdentity(c.rule == Rule::kIdentity);
    columns.FindColumn("_fkUser", true)->SetHasDefault(c.rule == Rule::kDefault);
    columns.FindColumn("_Key", true)->SetGenerated(c.rule == Rule::kGenerated);
    columns.FindColumn("_fkUser", true)->SetNotNull(c.rule == Rule::kNotNull);
    columns.LayoutRow();
    session.documents->UpdateStructureCRC();
    TKVNTableManager& table = session.Open();
    DocumentRow row(table);
    row.Set("_fkContents", "2");
    if (c.rule != Rule::kIdentity) row.Set("_ID", "5");
    if (!c.stored.has_value()) {
      EXPECT_THROW(row.Insert(), EKVNException) << c.name;
      EXPECT_EQ(0, table.GetRowCount()) << c.name;
      continue;
    }
    EXPECT_EQ(1, row.Insert()) << c.name;
    EXPECT_EQ(c.stored, row.Get(c.column)) << c.name;
  }
}

TEST_F(TableManagerTest, AnInsertThatFailsLeavesNothingBehindInTheFiles) {
  TableSession session(files_, folder_.Path());
  TKVNColumn* contents = session.documents->Columns()->FindColumn("_fkContents", true);
  contents->SetHasDefault(true);
  contents->DefaultExpr()->SetText("2147483647 + 1");
  session.documents->Columns()->LayoutRow();
  session.documents->UpdateStructureCRC();
  TKVNTableManager& table = session.Open();
  const std::int32_t counter = table.GetRowsManager()->GetUpdateCounter();
  DocumentRow row(table);
  row.Set("_Document", "never stored");
  EXPECT_THROW(row.Insert(), EKVNException);
  // The row ID, version and identity drawn for the row went with it.
  EXPECT_EQ(0, table.GetRowsManager()->GetLastRowID());
  EXPECT_EQ(0, table.GetRowsManager()->GetIdentityCounter(row.Position("_ID")));
  EXPECT_EQ(counter, table.GetRowsManager()->GetUpdateCounter());
  DocumentRow next(table);
  next.Set("_fkContents", "2").Set("_Changed", "2024-05-06 07:08:09");
  EXPECT_EQ(1, next.Insert());
  EXPECT_EQ("1", next.Get("__RowID"));
  EXPECT_EQ("1", next.Get("_ID"));
}

}  // namespace
}  // namespace kvn::testing

namespace kvn::testing {
namespace {

// Rows read back from disk in the middle of a row change: a freed block taken for a new row
// after the row's counters were drawn must not re-read the headers over the change in hand,
// or two rows get the same row ID and identity.
TEST_F(TableManagerTest, ACacheMissInTheMiddleOfARowChangeKeepsTheChangeInHand) {
  constexpr int kRows = 600;  // beyond the row cache's 256 blocks
  TableSession session(files_, folder_.Path());
  session.documents->SetMaxRowBufferSize(4096);
  TKVNTableManager& table = session.Open();
  for (int i = 1; i <= kRows; ++i) {
    DocumentRow row(table);
    row.Set("_fkContents", std::to_string(i));
    row.Insert();
  }
  DocumentRow row(table);
  for (int i = 2; i <= 100; i += 2) row.Load(i).Delete(i);
  for (int i = kRows; i > kRows - 300; --i) row.Load(i);  // pushes the freed blocks out
  for (int i = 1; i <= 50; ++i) {
    DocumentRow added(table);
    added.Set("_fkContents", std::to_string(kRows + i));
    added.Insert();
  }
  std::vector<std::string> ids;
  for (int i = 1; i <= kRows; ++i) {
    row.Load(i);
    ids.push_back(*row.Get("__RowID"));
    ids.push_back("id" + *row.Get("_ID"));
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids.end(), std::adjacent_find(ids.begin(), ids.end()));
  EXPECT_EQ(kRows + 50, table.GetRowsManager()->GetLastRowID());
  EXPECT_EQ(kRows, table.GetRowCount());
}

// A bulk update that fills a query's own result table beyond its row cache (256 blocks) ends
// with every block it wrote still cached, for the cursor that reads the rows next; a stored
// table's cache goes back to its limit. Either way the rows read back as inserted, from the
// first and from the last, from the cache and from the file, and after the table is emptied
// and filled again.
TEST_F(TableManagerTest, AResultTableKeepsTheBlocksItWasFilledWith) {
  constexpr int kRows = 600;
  for (const bool result : {true, false}) {
    SCOPED_TRACE(result ? "result table" : "stored table");
    TableSession session(files_, folder_.Path());
    session.documents->SetTemporary(result);
    session.documents->SetMaxRowBufferSize(4096);
    TKVNTableManager& table = session.Open();
    table.PrivateRows = result;
    TKVNRowsetManager& rows = *table.GetRowsManager();
    const auto fill = [&](int first) {
      table.BeginBulkUpdate();
      for (int i = 0; i < kRows; ++i) {
        DocumentRow row(table);
        row.Set("_fkContents", std::to_string(first + i));
        row.Insert();
      }
      table.EndBulkUpdate();
    };
    const auto expect_rows = [&](int first) {
      DocumentRow row(table);
      for (int n = 1; n <= kRows; ++n)
        ASSERT_EQ(std::to_string(first + n - 1), row.Load(n, false).Get("_fkContents")) << n;
      for (int n = kRows; n >= 1; --n)
        ASSERT_EQ(std::to_string(first + n - 1), row.Load(n, false).Get("_fkContents")) << n;
    };
    for (const int first : {1, 5001}) {
      SCOPED_TRACE(first);
      if (first != 1) {
        ASSERT_TRUE(table.EmptyTable(false));
      }
      fill(first);
      const std::int32_t cached = rows.GetCachedBlockCount();
      if (result)
        EXPECT_LE(kRows, cached);
      else
        EXPECT_GE(rows.GetCacheBlockCount(), cached);
      expect_rows(first);
      // Read back they were all there: the cache neither grew nor lost blocks.
      if (result) {
        EXPECT_EQ(cached, rows.GetCachedBlockCount());
      }
      rows.DropCache(false);
      expect_rows(first);
      EXPECT_GE(rows.GetCacheBlockCount(), rows.GetCachedBlockCount());
    }
    EXPECT_EQ(kRows, table.GetRowCount());
    session.Close(table);
  }
}

// Text-index inserts in shared use whose index outgrows the index cache (16 pages): its pages
// are read into buffers that last held pages of the table's other indexes.
TEST_F(TableManagerTest, ATextIndexLargerThanItsCacheStaysWhole) {
  constexpr int kRows = 1500;
  TableSession session(files_, folder_.Path());
  TKVNTableManager& table = session.Open();
  for (int i = 1; i <= kRows; ++i)
    InsertDocumentText(table, i, "word" + Letters(i * 7919 % 1009) + " row" + Letters(i));
  for (int i = 1; i <= kRows; i += 97)
    EXPECT_EQ((std::vector<std::int32_t>{i}), RowsWithKey(table, kWordsField, {"row" + Letters(i)}));
  bool errors = false;
  EXPECT_TRUE(table.GetIndexManager()->Verify(errors, false));
  EXPECT_FALSE(errors);
}

// Values written in a transaction fill more BLOB blocks than the file caches, some of them
// chains of several blocks; a rolled-back transaction's blocks go first. Every value comes
// back whole in the session and after a reopen.
TEST_F(TableManagerTest, TheBlobValuesOfALargeTransactionComeBackWhole) {
  constexpr int kRows = 400;
  const auto text = [](int i) {
    std::string value = "value " + Letters(i);
    std::mt19937 random(static_cast<std::uint32_t>(i));
    if (i % 7 == 0)  // letters that do not compress: a chain of several blocks
      for (int k = 0; k < 1500; ++k) value += static_cast<char>('a' + random() % 26);
    return value;
  };
  const auto expect_values = [&](TKVNTableManager& table) {
    ASSERT_EQ(kRows, table.GetRowCount());
    DocumentRow row(table);
    for (int n = 1; n <= kRows; ++n) EXPECT_EQ(text(n), row.Load(n).Get("_Document")) << n;
  };
  {
    TableSession session(files_, folder_.Path());
    TKVNTableManager& table = session.Open();
    session.BeginTransaction(table);
    for (int i = 1; i <= 300; ++i) InsertDocumentText(table, i, "dropped " + text(i));
    session.Rollback(table);
    session.BeginTransaction(table);
    for (int i = 1; i <= kRows; ++i) InsertDocumentText(table, i, text(i));
    session.Commit(table);
    expect_values(table);
    session.Close(table);
  }
  CheckReopened(
      files_, folder_.Path(), [](TKVNTableManager& table) { return table.GetBlobManager(); },
      expect_values);
}

// Every key of the text index as "word:row", in index order.
std::vector<std::string> WordKeys(TKVNTableManager& table) {
  std::vector<std::string> keys;
  TKVNIndexNavigator& navigator = table.IndexNavigator(kWordsField);
  table.RefreshIfChanged(false);
  bool stop = false;
  for (bool more = navigator.First(); more; more = navigator.Next(stop))
    keys.push_back(navigator.CurrentKey().Value(0)->AsString() + ":" +
                   std::to_string(navigator.GetCurrentRow()));
  table.Unlock(kLockRead);
  return keys;
}

// The words of a transaction's rows wait for the commit and go into the text index as the
// same keys that rows inserted one by one leave there, over leaves that split; a search
// inside the transaction finds its own words, a rollback or a cancelled statement leaves
// none of theirs, and the words of the statements before a cancelled one stay.
TEST_F(TableManagerTest, TheWordsOfATransactionGoInWithItsCommitOnly) {
  constexpr int kRows = 700;
  const auto text = [](int i) {
    return "row" + Letters(i) + " word" + Letters(i * 7919 % 211) + " shared";
  };
  std::vector<std::string> expected;
  {
    TempFolder alone;
    TableSession session(files_, alone.Path());
    TKVNTableManager& table = session.Open();
    for (int i = 1; i <= kRows; ++i) InsertDocumentText(table, i, text(i));
    EXPECT_EQ(0u, table.GetIndexManager()->PutOffWordCount());
    expected = WordKeys(table);
    session.Close(table);
  }
  ASSERT_EQ(static_cast<std::size_t>(3 * kRows), expected.size());

  TableSession session(files_, folder_.Path());
  TKVNTableManager& table = session.Open();
  TKVNIndexManager& index = *table.GetIndexManager();
  // Taken back whole: a rolled-back transaction, and a cancelled statement inside one.
  session.BeginTransaction(table);
  for (int i = 1; i <= 50; ++i) InsertDocumentText(table, i, "gone" + Letters(i));
  EXPECT_EQ(50u, index.PutOffWordCount());
  session.Rollback(table);
  EXPECT_EQ(0u, index.PutOffWordCount());
  EXPECT_EQ(0, index.Entry(kWordsField).LeafEntries);

  session.BeginTransaction(table);
  for (int i = 1; i <= kRows / 2; ++i) InsertDocumentText(table, i, text(i));
  EXPECT_EQ(static_cast<std::size_t>(3 * (kRows / 2)), index.PutOffWordCount());
  // The transaction's own search places its words first.
  EXPECT_EQ((std::vector<std::int32_t>{7}), RowsWithKey(table, kWordsField, {"row" + Letters(7)}));
  EXPECT_EQ(0u, index.PutOffWordCount());
  table.BeginBulkUpdate();
  for (int i = kRows / 2 + 1; i <= kRows / 2 + 40; ++i) InsertDocumentText(table, i, text(i));
  InsertDocumentText(table, 9999, "cancelled");
  EXPECT_LT(0u, index.PutOffWordCount());
  table.CancelBulkUpdate();
  EXPECT_EQ(0u, index.PutOffWordCount());
  EXPECT_EQ((std::vector<std::int32_t>{}), RowsWithKey(table, kWordsField, {"cancelled"}));
  table.BeginBulkUpdate();
  for (int i = kRows / 2 + 1; i <= kRows; ++i) InsertDocumentText(table, i, text(i));
  table.EndBulkUpdate();
  session.Commit(table);
  EXPECT_EQ(0u, index.PutOffWordCount());
  EXPECT_EQ(expected, WordKeys(table));
  session.Close(table);

  TableSession reopened(files_, folder_.Path());
  TKVNTableManager& again = reopened.Open();
  EXPECT_EQ(expected, WordKeys(again));
  EXPECT_EQ(3 * kRows, again.GetIndexManager()->Entry(kWordsField).LeafEntries);
  bool errors = false;
  EXPECT_TRUE(again.GetIndexManager()->Verify(errors, false));
  EXPECT_FALSE(errors);
  reopened.Close(again);
}

// A transaction whose words fill more than one batch of put-off words: the first full batch
// goes into the index on the way, the next one fills the room it left, and the commit places
// the rest. Every row's words are found once, for that row only, in the transaction and after
// a reopen.
TEST_F(TableManagerTest, TheWordsOfATransactionLargerThanABatchGoInWhole) {
  constexpr int kWordsPerRow = 8;
  constexpr int kRows = 40000;  // past one batch of 2^18 words
  const auto word = [](int row, int k) { return "word" + Letters(row * kWordsPerRow + k); };
  const auto expect_words = [&](TKVNTableManager& table) {
    EXPECT_EQ(kRows * kWordsPerRow, table.GetIndexManager()->Entry(kWords).LeafEntries);
    for (const int n : {1, 2, 32768, 32769, kRows - 1, kRows})
      for (const int k : {0, kWordsPerRow - 1})
        EXPECT_EQ((std::vector<std::int32_t>{n}), RowsWithKey(table, kWords, {word(n, k)}))
            << n << " " << k;
  };
  {
    TableSession session(files_, folder_.Path());
    TKVNTableManager& table = session.Open();
    session.BeginTransaction(table);
    for (int i = 1; i <= kRows; ++i) {
      std::string text;
      for (int k = 0; k < kWordsPerRow; ++k) text += word(i, k) + " ";
      InsertDocumentText(table, i, text);
    }
    session.Commit(table);
    EXPECT_EQ(0u, table.GetIndexManager()->PutOffWordCount());
    expect_words(table);
    session.Close(table);
  }
  CheckReopened(
      files_, folder_.Path(), [](TKVNTableManager& table) { return table.GetIndexManager(); },
      expect_words);
}

}  // namespace
}  // namespace kvn::testing

namespace kvn::testing {
namespace {

// Rows inserted under a bulk update, one of them refused (its default overflows): a temporary
// table's rows go without a lock per row, a stored table's take them as before, and either way
// the run ends with the table's locks and use count as they were before it.
TEST_F(TableManagerTest, ABulkUpdateLeavesTheLocksAsItFoundThemAfterARefusedRow) {
  for (const bool temporary : {true, false}) {
    SCOPED_TRACE(temporary ? "temporary" : "stored");
    TableSession session(files_, folder_.Path());
    session.documents->SetTemporary(temporary);
    TKVNColumn* contents = session.documents->Columns()->FindColumn("_fkContents", true);
    contents->SetHasDefault(true);
    contents->DefaultExpr()->SetText("2147483647 + 1");
    session.documents->Columns()->LayoutRow();
    session.documents->UpdateStructureCRC();
    TKVNTableManager& table = session.Open();
    const std::uint8_t held = session.documents->LockHeld();
    const std::int32_t uses = session.documents->UseCount();
    table.BeginBulkUpdate();
    const auto insert = [&](const std::optional<std::string>& contents_value) {
      DocumentRow row(table);
      row.Set("_fkContents", contents_value).Set("_fkUser", "u");
      return row.Insert();
    };
    EXPECT_EQ(1, insert("1"));
    EXPECT_EQ(2, insert("2"));
    EXPECT_THROW(insert(std::nullopt), EKVNException);
    EXPECT_EQ(3, insert("3"));
    table.EndBulkUpdate();
    EXPECT_EQ(held, session.documents->LockHeld());
    EXPECT_EQ(uses, session.documents->UseCount());
    EXPECT_EQ(3, table.GetRowCount());
    EXPECT_EQ((std::vector<std::int32_t>{2}), RowsWithKey(table, kVersion, {"2", "u"}));
    DocumentRow row(table);
    EXPECT_EQ("3", row.Load(3).Get("_fkContents"));
    session.Close(table);
  }
}

}  // namespace
}  // namespace kvn::testing

namespace kvn::testing {
namespace {

// The kinds of a temporary Pages table (_Name, _Size, index Names on _Name and Sizes on
// _Size): plain, where a
// query's own result table fills its rows the short way, and two whose rows need work of
// their own, which never go that way. Two more plain kinds: with the Sizes index alone (its
// key then the row's only one), and with a BLOB column _Note as well (whose rows are not
// copied into their blocks whole).
enum class PagesKind { kPlain, kNotNullSize, kDefaultSize, kSizesOnly, kWithNote };

TKVNBaseTable* BuildPages(TKVNCatalog& catalog, PagesKind kind) {
  std::vector<test::ManualColumn> columns = {{"_Name", kTypeCharacter, kSubTypeVarying, 20},
                                             {"_Size", kTypeInteger, 0, 0}};
  if (kind == PagesKind::kWithNote) columns.push_back({"_Note", kTypeLargeObject, kSubTypeClob, 0});
  TKVNBaseTable* pages = test::AddManualTable(catalog, "Pages", columns);
  TKVNColumn* size = pages->Columns()->FindColumn("_Size", true);
  if (kind == PagesKind::kNotNullSize) size->SetNotNull(true);
  if (kind == PagesKind::kDefaultSize) {
    size->SetHasDefault(true);
    size->DefaultExpr()->SetText("77");
  }
  if (kind != PagesKind::kSizesOnly)
    test::AddManualIndex(*pages, "Names", kIndexTypeNormal, {"_Name"});
  test::AddManualIndex(*pages, "Sizes", kIndexTypeNormal, {"_Size"});
  test::TestConfig::Added(*catalog.DefaultSchema()->BaseTables(), pages);
  pages->SetTemporary(true);
  pages->UpdateStructureCRC();
  return pages;
}

// How many inserts went the short way of a plain fill (see PlainFillRows): during the bulk
// update, and with the insert after it.
struct ShortRows {
  std::int64_t InFill = 0;
  std::int64_t After = 0;
};

// Everything a caller and the files show of a run of changes in a bulk update and one insert
// after it: per change the row number, version and update counter handed back, the files'
// update counters, the row's modified marks; then every row as stored, the indexes' orders, and
// the locks and use count the run left.
// reuse_freed: one more insert in the bulk update after the delete, into the row it freed.
std::vector<std::string> PagesRun(TKVNFileManager& files, const std::string& folder,
                                  PagesKind kind, bool private_rows, ShortRows& short_rows,
                                  bool reuse_freed = false) {
  SessionBasis<> session(files, folder);
  session.SignStorage();
  TKVNBaseTable* pages = BuildPages(session.catalog, kind);
  auto& table = *static_cast<TKVNTableManager*>(session.managers.OpenObject(pages, kLockShared));
  table.PrivateRows = private_rows;
  std::vector<std::string> trace;
  const std::uint8_t held = pages->LockHeld();
  const std::int32_t uses = pages->UseCount();
  const auto note = [&](const std::string& what, DocumentRow& row, std::int32_t number,
                        std::int32_t version, std::int32_t counter) {
    std::string line = what + " row " + std::to_string(number) + " version " +
                       std::to_string(version) + " counter " + std::to_string(counter) +
                       " files " + std::to_string(table.GetRowsManager()->GetUpdateCounter()) +
                       "/" + std::to_string(table.GetIndexManager()->GetUpdateCounter()) +
                       " marks " + (row.Values().Modified ? "M" : "-");
    for (std::int32_t i = 0; i < row.Values().Count(); ++i) {
      const TKVNRowValue& value = *row.Values().RowValue(i);
      line += std::string(value.Modified() ? "m" : "-") + (value.PreviousModified() ? "p" : "-");
    }
    trace.push_back(line);
  };
  const auto insert = [&](const std::string& name, const std::optional<std::string>& size) {
    DocumentRow row(table);
    row.Set("_Name", name).Set("_Size", size);
    std::int32_t number = 0, counter = 0, version = 0;
    try {
      table.InsertRowData(row.Values(), number, false, counter, version);
    } catch (const EKVNException&) {
      trace.push_back("insert " + name + " refused");
      return;
    }
    note("insert " + name + " as " + *row.Get("__RowID"), row, number, version, counter);
  };
  table.BeginBulkUpdate();
  insert("delta", "4");
  insert("alpha", std::nullopt);
  insert("charlie", "3");
  insert("bravo", "2");
  // Sizes that rise row by row, their keys each after the Sizes index's last one, and the
  // index's count asked for in between.
  for (std::int32_t i = 0; i < 300; ++i) {
    insert("p" + std::to_string(i), std::to_string(100 + i));
    if (i % 100 == 50)
      trace.push_back("sizes " + std::to_string(
          table.IndexNavigator(table.IndexCount() - 1).GetRowCount()));
  }
  {
    DocumentRow row(table);
    row.Load(3).Set("_Name", "able");
    std::int32_t counter = row.Buffer().GetUpdateCounter();
    table.GotoRow(3);
    table.UpdateRowData(row.Values(), 3, counter, row.Version());
    note("update", row, 3, row.Version(), counter);
  }
  {
    DocumentRow row(table);
    row.Load(1);
    std::int32_t counter = row.Buffer().GetUpdateCounter();
    table.GotoRow(1);
    table.DeleteRowData(row.Values(), 1, counter, row.Version());
    note("delete", row, 1, row.Version(), counter);
  }
  if (reuse_freed) insert("foxtrot", "9");
  table.EndBulkUpdate();
  short_rows.InFill = table.PlainFillRows();
  insert("echo", "5");
  short_rows.After = table.PlainFillRows();
  DocumentRow row(table);
  for (std::int32_t n = 1; n <= table.GetRowsManager()->GetBlockCount(); ++n) {
    row.Load(n);
    trace.push_back("stored " + std::to_string(n) + " state " +
                    std::to_string(row.Buffer().GetState()) + " " +
                    row.Get("__RowID").value_or("null") + " " + row.Get("_Name").value_or("null") +
                    " " + row.Get("_Size").value_or("null"));
  }
  for (std::int32_t index = 0; index < table.IndexCount(); ++index) {
    std::string order = "order";
    TKVNIndexNavigator& navigator = table.IndexNavigator(index);
    bool stop = false;
    for (bool more = navigator.First(); more; more = navigator.Next(stop))
      order += " " + std::to_string(navigator.GetCurrentRow());
    trace.push_back(order);
  }
  trace.push_back("locks " + std::to_string(pages->LockHeld() == held) + " uses " +
                  std::to_string(pages->UseCount() == uses));
  table.Close(false, true);
  return trace;
}

// A query's own result table filled in a bulk update (private rows) goes the short way when
// its rows need no work of their own: inserts, updates and deletes hand back, store, index and
// count exactly what the general way does for the same table with rows that are not private.
// A table with a NOT NULL column or a default goes the general way either way: the NULL is
// refused and the default filled in.
TEST_F(TableManagerTest, APrivateBulkFillChangesRowsAsTheGeneralWayDoes) {
  struct Case {
    PagesKind kind;
    const char* alpha;  // how the row inserted with a NULL size turns out
  };
  const Case cases[] = {{PagesKind::kPlain, "alpha null"},
                        {PagesKind::kNotNullSize, nullptr},
                        {PagesKind::kDefaultSize, "alpha 77"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    ShortRows general_rows, fill_rows;
    const std::vector<std::string> general =
        PagesRun(files_, folder_.Path(), c.kind, false, general_rows);
    const std::vector<std::string> fill = PagesRun(files_, folder_.Path(), c.kind, true, fill_rows);
    EXPECT_EQ(general, fill);
    // Only the plain table's fill goes the short way, every insert of it (NULL size too); the
    // insert after the fill goes the general way.
    EXPECT_EQ(0, general_rows.After);
    EXPECT_EQ(c.kind == PagesKind::kPlain ? 304 : 0, fill_rows.InFill);
    EXPECT_EQ(fill_rows.InFill, fill_rows.After);
    const auto has = [&](const std::string& text) {
      return std::any_of(fill.begin(), fill.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
      });
    };
    if (c.alpha != nullptr)
      EXPECT_TRUE(has(c.alpha));
    else
      EXPECT_TRUE(has("insert alpha refused"));
    EXPECT_TRUE(has("locks 1 uses 1"));
  }
}

// The plain fill's row copy and key, checked against the general way where their shortcuts
// apply and where they do not: a whole-number index alone (its key gathered for its leaf
// without the loop over the indexes), a BLOB column (the values then assigned to the block),
// and an insert in the fill after a delete, which takes the freed row as the general way does.
TEST_F(TableManagerTest, APlainFillCopiesRowsAndKeysAsTheGeneralWayDoes) {
  struct Case {
    PagesKind kind;
    bool reuse_freed;
  };
  const Case cases[] = {{PagesKind::kPlain, true},
                        {PagesKind::kSizesOnly, false},
                        {PagesKind::kSizesOnly, true},
                        {PagesKind::kWithNote, false},
                        {PagesKind::kWithNote, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind) * 2 + (c.reuse_freed ? 1 : 0));
    ShortRows general_rows, fill_rows;
    const std::vector<std::string> general =
        PagesRun(files_, folder_.Path(), c.kind, false, general_rows, c.reuse_freed);
    const std::vector<std::string> fill =
        PagesRun(files_, folder_.Path(), c.kind, true, fill_rows, c.reuse_freed);
    EXPECT_EQ(general, fill);
    EXPECT_EQ(0, general_rows.After);
    EXPECT_EQ(c.reuse_freed ? 305 : 304, fill_rows.InFill);
    EXPECT_EQ(fill_rows.InFill, fill_rows.After);
    // The freed row 1 holds the last insert of the fill.
    const auto has = [&](const std::string& text) {
      return std::find(fill.begin(), fill.end(), text) != fill.end();
    };
    if (c.reuse_freed) {
      EXPECT_TRUE(has("stored 1 state 0 305 foxtrot 9"));
    }
  }
}

// Indexes left unfilled through a bulk change and filled at its end hold the keys that indexes
// kept in step hold, in the same order: whole-number keys that come out of order, equal ones
// and NULLs, more than a leaf takes, beside a text index; with rows deleted and updated
// meanwhile.
TEST_F(TableManagerTest, IndexesFilledAtTheEndOrderTheirKeysAsIndexesKeptInStep) {
  constexpr int kRows = 3000;
  const auto run = [&](bool unfilled) {
    TempFolder folder;
    SessionBasis<> session(files_, folder.Path());
    session.SignStorage();
    TKVNBaseTable* pages = BuildPages(session.catalog, PagesKind::kPlain);
    auto& table = *static_cast<TKVNTableManager*>(session.managers.OpenObject(pages, kLockShared));
    table.PrivateRows = true;
    for (std::int32_t i = 0; unfilled && i < table.IndexCount(); ++i)
      EXPECT_TRUE(table.LeaveIndexUnfilled(i));
    table.BeginBulkUpdate();
    for (int i = 0; i < kRows; ++i) {
      // Sizes scattered over the rows, a tenth of them equal to another row's, some NULL.
      const int size = (i * 7919) % (kRows * 9 / 10);
      DocumentRow row(table);
      row.Set("_Name", "n" + std::to_string(i % 500))
          .Set("_Size", i % 97 == 0 ? std::nullopt : std::optional<std::string>(std::to_string(size)));
      row.Insert();
    }
    DocumentRow row(table);
    for (int n = 13; n <= kRows; n += 13) row.Load(n).Delete(n);
    for (int n = 17; n <= kRows; n += 17)
      if (n % 13 != 0) row.Load(n).Set("_Size", std::to_string(-n)).Update(n);
    if (unfilled) table.FillIndexes();
    EXPECT_FALSE(table.AnyIndexUnfilled());
    table.EndBulkUpdate();
    std::vector<std::vector<std::int32_t>> orders;
    for (std::int32_t index = 0; index < table.IndexCount(); ++index) {
      std::vector<std::int32_t>& order = orders.emplace_back();
      TKVNIndexNavigator& navigator = table.IndexNavigator(index);
      bool stop = false;
      for (bool more = navigator.First(); more; more = navigator.Next(stop))
        order.push_back(navigator.GetCurrentRow());
    }
    table.Close(false, true);
    return orders;
  };
  const std::vector<std::vector<std::int32_t>> kept = run(false);
  ASSERT_EQ(2U, kept.size());
  EXPECT_EQ(static_cast<std::size_t>(kRows - kRows / 13), kept[1].size());
  EXPECT_EQ(kept, run(true));
}

// Notes (_ID primary key, _Text with an ordinary index): rows without BLOB columns, whose rows a
// bulk change may write before its commit.
struct NotesSession : SessionBasis<> {
  NotesSession(TKVNFileManager& files, const std::string& folder) : SessionBasis(files, folder) {
    SignStorage();
    notes = test::AddManualTable(catalog, "Notes",
                                 {{"_ID", kTypeInteger, 0, 0},
                                  {"_Text", kTypeCharacter, kSubTypeVarying, 30}});
    test::AddManualIndex(*notes, "__PrimaryKey", kIndexTypePrimaryKey, {"_ID"});
    test::AddManualIndex(*notes, "ByText", kIndexTypeNormal, {"_Text"});
    test::TestConfig::Added(*catalog.DefaultSchema()->BaseTables(), notes);
    notes->UpdateStructureCRC();
  }
  TKVNTableManager& Open(std::uint8_t lock = kLockShared) {
    return *static_cast<TKVNTableManager*>(managers.OpenObject(notes, lock));
  }
  TKVNBaseTable* notes = nullptr;
};

constexpr std::int32_t kNoteKey = 0;
constexpr std::int32_t kNoteText = 1;

void InsertNote(TKVNTableManager& table, int id, const std::string& text) {
  DocumentRow row(table);
  row.Set("_ID", std::to_string(id)).Set("_Text", text);
  row.Insert();
}

// A bulk change that appends more rows than the rows file caches: the rows past its count go
// to the file as the cache fills, which stays at its size, and another session reads none of
// them. Cancelled, the change leaves the file, the cache and the indexes as they were, and the
// next row takes the first new block; committed, every row reads back after a reopen, those
// written early as well as the last, and verification finds nothing either way.
TEST_F(TableManagerTest, ABulkChangeWritesItsNewRowsEarlyAndACancelTakesThemOffTheFile) {
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "cancelled");
    TempFolder folder;
    NotesSession session(files_, folder.Path());
    TKVNTableManager& table = session.Open();
    for (int i = 1; i <= 3; ++i) InsertNote(table, i, "kept" + Letters(i));
    TKVNRowsetManager& rows = *table.GetRowsManager();
    const std::string rows_file = rows.GetFileName();
    const auto size_before = std::filesystem::file_size(rows_file);
    const int added = 3 * rows.GetBucketCount() + 17;
    NotesSession other(files_, folder.Path());
    TKVNTableManager& seen = other.Open();

    table.BeginBulkUpdate();
    EXPECT_TRUE(rows.WritesNewBlocksEarly());
    for (int i = 4; i < 4 + added; ++i) InsertNote(table, i, "new" + Letters(i));
    EXPECT_LE(rows.GetCachedBlockCount(), rows.GetBucketCount());
    EXPECT_GT(std::filesystem::file_size(rows_file), size_before);
    EXPECT_EQ((std::vector<std::int32_t>{3}), RowsWithKey(seen, kNoteKey, {"3"}));
    EXPECT_EQ((std::vector<std::int32_t>{}), RowsWithKey(seen, kNoteKey, {"4"}));
    DocumentRow in_other(seen);
    EXPECT_EQ("kept" + Letters(3), in_other.Load(3).Get("_Text"));

    if (!commit) {
      table.CancelBulkUpdate();
      EXPECT_FALSE(rows.WritesNewBlocksEarly());
      EXPECT_EQ(size_before, std::filesystem::file_size(rows_file));
      EXPECT_EQ(3, table.GetRowCount());
      EXPECT_EQ((std::vector<std::int32_t>{}), RowsWithKey(table, kNoteKey, {"4"}));
      EXPECT_EQ((std::vector<std::int32_t>{}), RowsWithKey(table, kNoteText, {"new" + Letters(5)}));
      InsertNote(table, 900, "after");
      DocumentRow read(table);
      EXPECT_EQ("after", read.Load(4).Get("_Text"));
      EXPECT_EQ("900", read.Get("_ID"));
      EXPECT_EQ((std::vector<std::int32_t>{4}), RowsWithKey(seen, kNoteText, {"after"}));
    } else {
      table.EndBulkUpdate();
      EXPECT_FALSE(rows.WritesNewBlocksEarly());
      EXPECT_EQ(3 + added, table.GetRowCount());
    }
    other.managers.CloseAll();
    session.managers.CloseAll();

    NotesSession reopened(files_, folder.Path());
    TKVNTableManager& again = reopened.Open(kLockExclusive);
    EXPECT_EQ(commit ? 3 + added : 4, again.GetRowCount());
    EXPECT_EQ(commit ? 3 + added : 4, again.GetBlockCount());
    DocumentRow row(again);
    for (const int n : {1, 3, 4, 5, added / 2, 3 + added}) {
      if (!commit && n > 4) continue;
      SCOPED_TRACE(n);
      row.Load(n);
      const std::string text =
          n <= 3 ? "kept" + Letters(n) : (commit ? "new" + Letters(n) : "after");
      EXPECT_EQ(text, row.Get("_Text"));
      EXPECT_EQ((std::vector<std::int32_t>{n}), RowsWithKey(again, kNoteText, {text}));
    }
    EXPECT_TRUE(again.VerifyTable(false, false));
    for (const std::string& line : reopened.host.session.LogMessages)
      EXPECT_EQ(std::string::npos, line.find("Verification error")) << line;
  }
}

// A transaction whose new BLOB chains outgrow their room in the cache writes them to the file
// before its commit, and the cache stays at that room; one that stays within it writes none
// early, though they outgrow the cache's own size. Another session reads none of the transaction's rows meanwhile. Rolled back, the
// file is cut back to its size and the table is as it was; committed, every document reads
// back after a reopen, those written early as well as the last, and verification finds
// nothing either way.
TEST_F(TableManagerTest, ATransactionWritesChainsPastTheirRoomEarlyAndARollbackTakesThemOff) {
  struct Case {
    std::int32_t room;  // blocks
    bool commit;
  };
  const Case cases[] = {{200, false}, {200, true}, {1024, true}};
  constexpr int kRows = 400;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.room) + (c.commit ? " committed" : " rolled back"));
    const bool early = c.room < kRows;
    TempFolder folder;
    TableSession session(files_, folder.Path());
    TKVNTableManager& table = session.Open();
    InsertDocumentText(table, 1, "kept apple");
    TKVNBlobManager& blobs = *table.GetBlobManager();
    blobs.SetEarlyRoomBytes(std::int64_t{c.room} * blobs.GetBlockSize());
    const std::string blob_file = blobs.GetFileName();
    const auto size_before = std::filesystem::file_size(blob_file);
    TableSession other(files_, folder.Path());
    TKVNTableManager& seen = other.Open();

    session.BeginTransaction(table);
    EXPECT_TRUE(blobs.WritesNewBlocksEarly());
    for (int i = 2; i < 2 + kRows; ++i) InsertDocumentText(table, i, "new pear " + Letters(i));
    ASSERT_LT(blobs.GetBucketCount(), 200);
    if (early) {
      EXPECT_GT(std::filesystem::file_size(blob_file), size_before);
      EXPECT_LE(blobs.GetCachedBlockCount(), c.room);
    } else {
      EXPECT_EQ(size_before, std::filesystem::file_size(blob_file));
      EXPECT_GT(blobs.GetCachedBlockCount(), kRows);
    }
    EXPECT_EQ(1, seen.GetRowCount());
    EXPECT_EQ((std::vector<std::int32_t>{}), RowsWithKey(seen, kWordsField, {"pear"}));

    if (c.commit) {
      session.Commit(table);
    } else {
      session.Rollback(table);
      EXPECT_EQ(size_before, std::filesystem::file_size(blob_file));
      EXPECT_EQ(1, table.GetRowCount());
      InsertDocumentText(table, 900, "after plum");
    }
    EXPECT_FALSE(blobs.WritesNewBlocksEarly());
    other.Close(seen);
    session.Close(table);

    const int count = c.commit ? 1 + kRows : 2;
    CheckReopened(
        files_, folder.Path(), [](TKVNTableManager& t) { return t.GetBlobManager(); },
        [&](TKVNTableManager& again) {
          EXPECT_EQ(count, again.GetRowCount());
          DocumentRow row(again);
          EXPECT_EQ("kept apple", row.Load(1).Get("_Document"));
          if (c.commit) {
            for (const int n : {2, 3, kRows / 2, 1 + kRows})
              EXPECT_EQ("new pear " + Letters(n), row.Load(n).Get("_Document")) << n;
            EXPECT_EQ(static_cast<std::size_t>(kRows),
                      RowsWithKey(again, kWordsField, {"pear"}).size());
          } else {
            EXPECT_EQ("after plum", row.Load(2).Get("_Document"));
            EXPECT_EQ((std::vector<std::int32_t>{}), RowsWithKey(again, kWordsField, {"pear"}));
          }
        });
  }
}

// A bulk change that wrote new blocks early, then flushed, then wrote more and was cancelled:
// the flush made the blocks before it the table's, so the cancel keeps them in the file with
// the rows that name them, and takes off only what was written after. Rows file and BLOB file.
TEST_F(TableManagerTest, ACancelAfterAFlushKeepsTheBlocksTheFlushCounted) {
  const auto change = [&](auto& session, TKVNTableFileManager& file, const auto& insert,
                          const char* column) {
    TKVNTableManager& table = session.Open();
    insert(table, 1);
    const int kept = 3 * file.GetBucketCount() + 17;
    table.BeginBulkUpdate();
    EXPECT_TRUE(file.WritesNewBlocksEarly());
    const auto size_before = std::filesystem::file_size(file.GetFileName());
    for (int i = 2; i <= kept; ++i) insert(table, i);
    EXPECT_GT(std::filesystem::file_size(file.GetFileName()), size_before);
    table.FlushBulkUpdate();
    for (int i = kept + 1; i <= 2 * kept; ++i) insert(table, i);
    table.CancelBulkUpdate();
    EXPECT_EQ(kept, table.GetRowCount());
    bool errors = false;
    EXPECT_TRUE(file.Verify(errors, false));
    EXPECT_FALSE(errors);
    DocumentRow row(table);
    for (const int n : {1, 2, kept / 2, kept})
      EXPECT_EQ("word " + Letters(n), row.Load(n).Get(column)) << n;
    EXPECT_TRUE(table.VerifyTable(false, false));
    for (const std::string& line : session.host.session.LogMessages)
      EXPECT_EQ(std::string::npos, line.find("Verification error")) << line;
  };
  {
    SCOPED_TRACE("rows file");
    TempFolder folder;
    NotesSession session(files_, folder.Path());
    TKVNTableManager& table = session.Open();
    change(session, *table.GetRowsManager(),
           [](TKVNTableManager& t, int n) { InsertNote(t, n, "word " + Letters(n)); }, "_Text");
  }
  {
    SCOPED_TRACE("BLOB file");
    TempFolder folder;
    TableSession session(files_, folder.Path());
    TKVNTableManager& table = session.Open();
    TKVNBlobManager& blobs = *table.GetBlobManager();
    blobs.SetEarlyRoomBytes(std::int64_t{64} * blobs.GetBlockSize());
    change(session, blobs,
           [](TKVNTableManager& t, int n) { InsertDocumentText(t, n, "word " + Letters(n)); },
           "_Document");
  }
}

// An index left unfilled takes no key from the inserts, updates and deletes of a bulk change,
// and its fill gives it the keys of exactly the live rows (none of a row deleted meanwhile, an
// updated row's latest), as the index kept in step beside it holds them; the table verifies
// clean after a reopen. Only an empty table's index can be left so, and an empty fills it.
TEST_F(TableManagerTest, AnIndexLeftUnfilledHoldsTheLiveRowsOnceFilled) {
  NotesSession session(files_, folder_.Path());
  TKVNTableManager& table = session.Open();
  InsertNote(table, 1, "first");
  EXPECT_FALSE(table.LeaveIndexUnfilled(kNoteText));
  table.EmptyTable(true);
  EXPECT_FALSE(table.LeaveIndexUnfilled(7));
  EXPECT_TRUE(table.LeaveIndexUnfilled(kNoteText));
  table.BeginBulkUpdate();
  for (int i = 1; i <= 300; ++i) InsertNote(table, i, "note" + Letters(i % 7));
  EXPECT_EQ((std::vector<std::int32_t>{}), RowsWithKey(table, kNoteText, {"note" + Letters(3)}));
  DocumentRow row(table);
  for (int n = 3; n <= 300; n += 7) row.Load(n).Delete(n);
  row.Load(2).Set("_Text", "changed").Update(2);
  EXPECT_TRUE(table.IndexUnfilled(kNoteText));
  EXPECT_FALSE(table.IndexUnfilled(kNoteKey));
  table.FillIndexes();
  EXPECT_FALSE(table.AnyIndexUnfilled());
  table.EndBulkUpdate();
  // Rows n with n % 7 == 3 were deleted; the rest keep their text.
  for (int k = 0; k < 7; ++k) {
    SCOPED_TRACE(k);
    std::vector<std::int32_t> expected;
    for (int n = 1; n <= 300; ++n)
      if (n % 7 == k && n % 7 != 3 && n != 2) expected.push_back(n);
    EXPECT_EQ(expected, RowsWithKey(table, kNoteText, {"note" + Letters(k)}));
  }
  EXPECT_EQ((std::vector<std::int32_t>{2}), RowsWithKey(table, kNoteText, {"changed"}));
  EXPECT_EQ((std::vector<std::int32_t>{}), RowsWithKey(table, kNoteKey, {"3"}));
  EXPECT_EQ((std::vector<std::int32_t>{4}), RowsWithKey(table, kNoteKey, {"4"}));
  EXPECT_FALSE(table.LeaveIndexUnfilled(kNoteKey));
  session.managers.CloseAll();
  NotesSession reopened(files_, folder_.Path());
  TKVNTableManager& again = reopened.Open(kLockExclusive);
  EXPECT_EQ(300 - 43, again.GetRowCount());
  EXPECT_TRUE(again.VerifyTable(false, false));
  for (const std::string& line : reopened.host.session.LogMessages)
    EXPECT_EQ(std::string::npos, line.find("Verification error")) << line;
  again.EmptyTable(true);
  EXPECT_TRUE(again.LeaveIndexUnfilled(kNoteText));
  InsertNote(again, 1, "gone");
  again.EmptyTable(true);
  EXPECT_FALSE(again.AnyIndexUnfilled());
  InsertNote(again, 1, "kept");
  EXPECT_EQ((std::vector<std::int32_t>{1}), RowsWithKey(again, kNoteText, {"kept"}));
}


// Marks (_Text, ignoring case; _Number; _Word, in byte order) and the index Ordered on _Text,
// _Number descending and _Word: every kind of part a sorted fill takes.
struct MarksSession : SessionBasis<> {
  MarksSession(TKVNFileManager& files, const std::string& folder) : SessionBasis(files, folder) {
    SignStorage();
    marks = test::AddManualTable(catalog, "Marks",
                                 {{"_Text", kTypeCharacter, kSubTypeVarying, 12},
                                  {"_Number", kTypeInteger, 0, 0},
                                  {"_Word", kTypeCharacter, kSubTypeVarying, 4}});
    marks->Columns()->FindColumn("_Word", true)->SetCollation(kCollationBinary);
    TKVNIndex* ordered =
        test::AddManualIndex(*marks, "Ordered", kIndexTypeNormal, {"_Text", "_Number", "_Word"});
    ordered->Columns()->GetIndexColumn(1)->SetDescending(true);
    test::AddManualIndex(*marks, "Numbers", kIndexTypeNormal, {"_Number"});
    test::TestConfig::Added(*catalog.DefaultSchema()->BaseTables(), marks);
    marks->SetTemporary(true);
    marks->UpdateStructureCRC();
  }
  TKVNTableManager& Open() {
    return *static_cast<TKVNTableManager*>(managers.OpenObject(marks, kLockShared));
  }
  TKVNBaseTable* marks = nullptr;
};

constexpr std::int32_t kMarksOrdered = 0;
constexpr std::int32_t kMarksNumbers = 1;

// An index left to a sorted fill holds, once filled, every row where the inserts' descents
// place it: NULLs, texts equal but for case or trailing blanks, the empty text, negative and
// extreme numbers in a descending part, byte-ordered words, keys shared by many rows over
// several leaves; also where an update gave the gathered keys up, after which the fill reads
// the rows. The table verifies clean. An index with no part of such a form, the primary key
// or a second index while one gathers is not left so.
TEST_F(TableManagerTest, ASortedFillPlacesEveryKeyWhereDescentsDo) {
  const std::optional<std::string> texts[] = {"alpha",  "ALPHA", "alpha  ", "", std::nullopt,
                                              "beta",   "Beta",  "b",       "zz", "\xE9t\xE9",
                                              "\xC9T\xC9"};
  const std::optional<std::string> numbers[] = {"0",  "-1",          "1",          std::nullopt,
                                                "7",  "-2147483648", "2147483647", "-300"};
  const std::optional<std::string> words[] = {"a", "A", "b", std::nullopt, "ab"};
  std::mt19937 random(118);
  struct Mark {
    std::optional<std::string> text, number, word;
  };
  std::vector<Mark> rows;
  for (int i = 0; i < 700; ++i)
    rows.push_back({texts[random() % std::size(texts)], numbers[random() % std::size(numbers)],
                    words[random() % std::size(words)]});
  const auto run = [&](bool sorted, bool update) {
    TempFolder folder;
    MarksSession session(files_, folder.Path());
    TKVNTableManager& table = session.Open();
    table.PrivateRows = true;
    if (sorted) {
      EXPECT_TRUE(table.LeaveIndexToSortedFill(kMarksOrdered));
      EXPECT_FALSE(table.LeaveIndexToSortedFill(kMarksNumbers));
    }
    table.BeginBulkUpdate();
    for (const Mark& mark : rows) {
      DocumentRow row(table);
      row.Set("_Text", mark.text).Set("_Number", mark.number).Set("_Word", mark.word);
      row.Insert();
    }
    if (update) {
      DocumentRow row(table);
      row.Load(5).Set("_Text", "changed").Update(5);
    }
    table.FillIndexes();
    table.EndBulkUpdate();
    std::vector<std::int32_t> order;
    TKVNIndexNavigator& navigator = table.IndexNavigator(kMarksOrdered);
    bool stop = false;
    for (bool more = navigator.First(); more; more = navigator.Next(stop))
      order.push_back(navigator.GetCurrentRow());
    EXPECT_EQ(sorted && !update ? 700 : 0, table.SortedFillKeys());
    EXPECT_TRUE(table.VerifyTable(false, false));
    for (const std::string& line : session.host.session.LogMessages)
      EXPECT_EQ(std::string::npos, line.find("Verification error")) << line;
    table.Close(false, true);
    return order;
  };
  for (const bool update : {false, true}) {
    SCOPED_TRACE(update);
    const std::vector<std::int32_t> descents = run(false, update);
    EXPECT_EQ(700U, descents.size());
    EXPECT_EQ(descents, run(true, update));
  }
  TempFolder folder;
  NotesSession notes(files_, folder.Path());
  TKVNTableManager& table = notes.Open();
  EXPECT_FALSE(table.LeaveIndexToSortedFill(kNoteKey));
  EXPECT_TRUE(table.LeaveIndexToSortedFill(kNoteText));
}

}  // namespace
}  // namespace kvn::testing
