// A single row changed through a cursor (an insert or an edit posted, a delete) that fails
// after its row block is written changes nothing: the keys already added or removed are put
// back and the row block goes or stays as it was, inside a transaction, on a table held
// exclusively and outside both, with the failing key at the first, a middle and the last text
// index. A transaction keeps its earlier work; VERIFY finds the table sound. A key the unique
// constraint refuses is refused before the row is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/catalog/text_filters.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/session/local_database_manager.h"
#include "tests/dbengine/query/local/query_test_support.h"
#include "tests/dbengine/session/session_test_support.h"

namespace kvn::testing {
namespace {

constexpr std::int32_t kWordsFailed = 202;

// A word generator that splits at blanks and fails at the word "fail", as a generator whose
// module breaks down does: the text index's key fails after the row block is written.
class FailingWords : public TKVNWordGenerator {
 public:
  FailingWords() : TKVNWordGenerator(nullptr) {}
  std::string GenerateWord(std::int32_t, const std::string& text, std::int32_t& position,
                           bool) override {
    auto at = static_cast<std::size_t>(position - 1);
    while (at < text.size() && text[at] == ' ') ++at;
    const std::size_t end = std::min(text.find(' ', at), text.size());
    position = static_cast<std::int32_t>(end) + 1;
    const std::string word = at < end ? text.substr(at, end - at) : std::string();
    if (word == "fail") throw EKVNException(kWordsFailed, "The word generator failed");
    return word;
  }
};

enum class Mode { Alone, InTransaction, HeldExclusively };
enum class Change { Insert, Edit, Delete };

// Items: the primary key, then NameWords (text), ByTag, BodyWords (text) and TagWords (text),
// in that order; rows 1 and 2 plain, row 3 with "fail" in every text.
class RowChangeAtomicity : public ::testing::Test {
 protected:
  RowChangeAtomicity() {
    session_ = setup_.Open();
    session_->Login("Administrator", kAdminPassword);
    AddManualDatabase(*session_);
    manual_ = &dynamic_cast<TKVNLocalDatabaseManager&>(*session_->OpenDatabase("Manual"));
    for (const char* text :
         {"CREATE TABLE Items (ID INTEGER, Name VARCHAR(40), Body VARCHAR(80), Tag VARCHAR(20), "
          "PRIMARY KEY (ID))",
          "CREATE TEXT INDEX NameWords ON Items (Name)", "CREATE INDEX ByTag ON Items (Tag)",
          "CREATE TEXT INDEX BodyWords ON Items (Body)",
          "CREATE TEXT INDEX TagWords ON Items (Tag)",
          "INSERT INTO Items VALUES (1, 'alpha one', 'first body', 'red')",
          "INSERT INTO Items VALUES (2, 'beta two', 'second body', 'blue')",
          "INSERT INTO Items VALUES (3, 'fail name', 'fail body', 'fail')"})
      RunStatement(*manual_, text);
  }
  ~RowChangeAtomicity() override {
    if (failing_ != nullptr) failing_->SetWordGenerator(nullptr);
  }

  TKVNIndex& Index(const std::string& name) {
    TKVNBaseTable* table = manual_->Catalog()->FindBaseTable(nullptr, "Items", false, true, nullptr);
    TKVNIndexes& indexes = *table->Indexes();
    for (std::int32_t i = 0; i < indexes.Count(); ++i)
      if (indexes.GetIndex(i)->GetName() == name) return *indexes.GetIndex(i);
    throw std::runtime_error("no index " + name);
  }
  // The index whose words fail from now on; the others split as before.
  void FailAt(const std::string& index) {
    failing_ = &Index(index);
    failing_->SetWordGenerator(&words_);
  }
  void StopFailing() {
    failing_->SetWordGenerator(nullptr);
    failing_ = nullptr;
  }

  std::vector<std::string> Rows() {
    return SelectRows(*manual_, "SELECT ID, Name, Body, Tag FROM Items ORDER BY ID");
  }
  // What each index finds for words and tags the rows held or the failed change brought.
  std::vector<std::string> Found() {
    std::vector<std::string> found;
    for (const char* text :
         {"SELECT ID FROM Items WHERE Name CONTAINS 'alpha'",
          "SELECT ID FROM Items WHERE Name CONTAINS 'gamma'",
          "SELECT ID FROM Items WHERE Body CONTAINS 'first'",
          "SELECT ID FROM Items WHERE Body CONTAINS 'third'",
          "SELECT ID FROM Items WHERE Tag CONTAINS 'red'",
          "SELECT ID FROM Items WHERE Tag CONTAINS 'green'",
          "SELECT ID FROM Items WHERE Tag = 'green'", "SELECT ID FROM Items WHERE Tag = 'red'",
          "SELECT ID FROM Items WHERE Name CONTAINS 'fail' ORDER BY ID"}) {
      std::string ids;
      for (const std::string& row : SelectRows(*manual_, text)) ids += row + " ";
      found.push_back(ids);
    }
    return found;
  }

  // The row of the ID, fetched for a change.
  static void Fetch(TKVNCursor& cursor, std::int32_t id, TKVNCursorRow& row) {
    for (cursor.FirstRow(); !cursor.GetEOF(); cursor.NextAcceptedRow()) {
      cursor.GetCurrentRow(row, false);
      if (row.RowValues().Value(1)->AsInteger() == id) break;
    }
    cursor.GetCurrentRow(row, true);
  }
  // The change through the cursor; the text given goes into every column the change sets,
  // with "fail" in the column of the failing index.
  static void Apply(TKVNCursor& cursor, Change change, const std::string& failing) {
    auto text = [&](const std::string& index, const std::string& plain) {
      return index == failing ? "fail " + plain : plain;
    };
    std::unique_ptr<TKVNCursorRow> row = cursor.CreateRow();
    auto set_texts = [&] {
      row->RowValues().Value(2)->SetAsString(text("NameWords", "gamma three"));
      row->RowValues().Value(3)->SetAsString(text("BodyWords", "third body"));
      row->RowValues().Value(4)->SetAsString(text("TagWords", "green"));
    };
    if (change == Change::Insert) {
      cursor.InitializeRow(*row);
      row->RowValues().Value(1)->SetAsInteger(4);
      set_texts();
      cursor.InsertRow(*row);
      return;
    }
    Fetch(cursor, change == Change::Edit ? 1 : 3, *row);
    try {
      if (change == Change::Edit) {
        set_texts();
        cursor.UpdateRow(*row);
      } else {
        cursor.DeleteRow(*row);
      }
    } catch (...) {
      cursor.CancelRow(*row);
      throw;
    }
  }

  void ExpectEveryFailedChangeChangesNothing(Mode mode) {
    const std::vector<std::string> rows = Rows();
    const std::vector<std::string> found = Found();
    int round = 0;
    for (Change change : {Change::Insert, Change::Edit, Change::Delete}) {
      for (const char* index : {"NameWords", "BodyWords", "TagWords"}) {
        const std::string what = std::to_string(static_cast<int>(change)) + " at " + index;
        std::vector<std::string> expected = rows;
        // Closed before the rows are read: a table held exclusively is this cursor's alone,
        // and its close writes what the failed change left in the caches.
        std::unique_ptr<TKVNCursor> cursor(
            manual_->OpenTable("", "Items", false, mode == Mode::HeldExclusively));
        if (mode == Mode::InTransaction) {
          // Earlier work of the transaction, through the cursor and by a statement.
          manual_->StartTransaction({}, -1);
          const std::string name = "beta round" + std::to_string(++round);
          std::unique_ptr<TKVNCursorRow> row = cursor->CreateRow();
          Fetch(*cursor, 2, *row);
          row->RowValues().Value(2)->SetAsString(name);
          cursor->UpdateRow(*row);
          RunStatement(*manual_, "UPDATE Items SET Body = 'second body' WHERE ID = 2");
          expected[1] = "2|" + name + "|second body|blue";
        }
        FailAt(index);
        EXPECT_EQ(kWordsFailed,
                  ErrorCodeOf([&] { Apply(*cursor, change, index); })) << what;
        StopFailing();
        cursor.reset();
        EXPECT_EQ(expected, Rows()) << what;
        if (mode == Mode::InTransaction) {
          manual_->Commit();
          EXPECT_EQ(expected, Rows()) << what;
          // Back to the rows the other changes compare with.
          RunStatement(*manual_, "UPDATE Items SET Name = 'beta two' WHERE ID = 2");
        }
        EXPECT_EQ(rows, Rows()) << what;
        EXPECT_EQ(found, Found()) << what;
        EXPECT_EQ(0, ErrorCodeOf([&] { RunStatement(*manual_, "VERIFY TABLE Items"); }))
            << what;
      }
    }
    // A key the unique constraint refuses is refused before anything is written.
    {
      std::unique_ptr<TKVNCursor> cursor(
          manual_->OpenTable("", "Items", false, mode == Mode::HeldExclusively));
      if (mode == Mode::InTransaction) manual_->StartTransaction({}, -1);
      std::unique_ptr<TKVNCursorRow> row = cursor->CreateRow();
      cursor->InitializeRow(*row);
      row->RowValues().Value(1)->SetAsInteger(2);
      row->RowValues().Value(2)->SetAsString("gamma three");
      EXPECT_EQ(1004, ErrorCodeOf([&] { cursor->InsertRow(*row); }));
      Fetch(*cursor, 1, *row);
      row->RowValues().Value(1)->SetAsInteger(2);
      EXPECT_EQ(1004, ErrorCodeOf([&] { cursor->UpdateRow(*row); }));
      cursor->CancelRow(*row);
      if (mode == Mode::InTransaction) manual_->Commit();
    }
    EXPECT_EQ(rows, Rows());
    EXPECT_EQ(found, Found());
    // The table takes the same changes once its words no longer fail.
    std::unique_ptr<TKVNCursor> again(manual_->OpenTable("Items"));
    Apply(*again, Change::Insert, "");
    Apply(*again, Change::Delete, "");
    EXPECT_EQ((std::vector<std::string>{"1|alpha one|first body|red",
                                        "2|beta two|second body|blue",
                                        "4|gamma three|third body|green"}),
              Rows());
    EXPECT_EQ(0, ErrorCodeOf([&] { RunStatement(*manual_, "VERIFY TABLE Items"); }));
  }

  static std::int32_t ErrorCodeOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const EKVNException& e) {
      return e.ErrorCode();
    }
    return 0;
  }

  FailingWords words_;
  SessionEngine setup_;
  std::unique_ptr<TKVNLocalSessionManager> session_;
  TKVNLocalDatabaseManager* manual_ = nullptr;
  TKVNIndex* failing_ = nullptr;
};

TEST_F(RowChangeAtomicity, AFailedChangeOutsideATransactionChangesNothing) {
  ExpectEveryFailedChangeChangesNothing(Mode::Alone);
}

TEST_F(RowChangeAtomicity, AFailedChangeInATransactionChangesNothingAndKeepsTheEarlierWork) {
  ExpectEveryFailedChangeChangesNothing(Mode::InTransaction);
}

TEST_F(RowChangeAtomicity, AFailedChangeOnATableHeldExclusivelyChangesNothing) {
  ExpectEveryFailedChangeChangesNothing(Mode::HeldExclusively);
}

}  // namespace
}  // namespace kvn::testing
