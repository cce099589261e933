// The query's provider operations and its master-detail link fields over a real database on
// disk: the default order read from the ORDER BY of the text, the one table a statement names,
// parameters handed over whole, running through the provider and the command text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/session/query_component.h"
#include "tests/dbengine/session/component_test_support.h"

namespace kvn::testing {
namespace {

// Exercises a query through the provider-style calls, checking what it derives from its SQL text
// and what each call does to its open state. Each test builds its queries closed through one
// helper, then opens, reopens or reconfigures them as the case requires. Table names and most
// orders are read from text that is never run, while column positions, parameters and link fields
// are checked on open queries. Results come back through two small helpers as lists of strings, so
// rows and field names can be compared in one expectation.
class QueryProviderOps : public ManualComponents {
 protected:
  // Hands back a closed query that the caller owns. Parameters named in the text have no value
  // yet, so a test sets them before opening.
  std::unique_ptr<TKVNQuery> ProviderQuery(const std::string& sql) {
    auto query = std::make_unique<TKVNQuery>();
    query->SetSessionName("wuz");
    query->SetDatabaseName("wuz");
    query->SetSQL(sql);
    return query;
  }

  // Walks the whole result from the first row, so the query must be open and is left at its end.
  // Values are read as strings, which is why integer columns are compared with texts such as "2".
  static std::vector<std::string> ProviderColumn(TKVNQuery& query, const std::string& field) {
    std::vector<std::string> values;
    for (query.First(); !query.Eof(); query.Next())
      values.push_back(query.FieldByName(field)->AsString());
    return values;
  }

  // Keeps the order of the list, so expectations also check the sequence. Each pointer is
  // dereferenced, so the list must hold no null entries.
  static std::vector<std::string> FieldNamesOf(const std::vector<pw::TField*>& fields) {
    std::vector<std::string> names;
    for (const pw::TField* field : fields) names.push_back(field->FieldName());
    return names;
  }
};

TEST_F(QueryProviderOps, TheDefaultOrderComesFromTheOrderByOfTheText) {
  const struct {
    const char* sql;
    const char* fields;  // nullptr: no order
    // The subset of the fields above that sorts descending. For "_Sort, _Title DESC" the fields
    // are "_Sort;_Title" and this is "_Title"; an empty string means that every field ascends.
    const char* descending;
  } cases[] = {
      {"SELECT _ID, _Title FROM Contents ORDER BY _Sort, _Title DESC", "_Sort;_Title", "_Title"},
      {"SELECT _ID FROM Contents c\nORDER BY c._Sort ASC, \"_Title\"", "_Sort;_Title", ""},
      {"select _ID from Contents order by _Sort desc;", "_Sort", "_Sort"},
      {"SELECT _ID FROM Contents ORDER BY _Title COLLATE ANSI DESC", "_Title", "_Title"},
      {"SELECT _ID FROM Contents", nullptr, nullptr},
      {"SELECT _ID FROM Contents -- ORDER BY _Title\n", nullptr, nullptr},
      {"SELECT _ID FROM Contents WHERE _Title <> 'ORDER BY _Title'", nullptr, nullptr},
      {"SELECT _ID FROM Contents ORDER BY _Sort + 1", nullptr, nullptr},
      {"SELECT _ID FROM Contents ORDER BY UPPER(_Title)", nullptr, nullptr},
      {"SELECT _ID FROM Contents WHERE _ID IN (SELECT _Link FROM Contents ORDER BY _Link)",
       nullptr, nullptr},
      {"SELECT _ID FROM Contents ORDER BY", nullptr, nullptr},
      // No ";"-separated list can carry these names.
      {"SELECT _ID FROM Contents ORDER BY \"odd;name\"", nullptr, nullptr},
      {"SELECT _ID FROM Contents ORDER BY \" _Title\"", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    // The query stays closed here, so these orders are found without running the statement.
    auto query = ProviderQuery(c.sql);
    std::unique_ptr<pw::TIndexDef> order = query->PSGetDefaultOrder();
    // A case without an order ends here, because its null texts must not reach the string
    // comparisons below.
    if (c.fields == nullptr) {
      EXPECT_EQ(nullptr, order);
      continue;
    }
    ASSERT_NE(nullptr, order);
    EXPECT_EQ(c.fields, order->Fields);
    EXPECT_EQ(c.descending, order->DescFields);
  }
}

TEST_F(QueryProviderOps, ColumnPositionsInTheOrderNameTheQuerysFields) {
  auto query = ProviderQuery("SELECT _ID, _Title FROM Contents ORDER BY 2 DESC, 1");
  // Opened first because a position only gets a name through the query's fields: 2 is _Title and 1
  // is _ID, giving "_Title;_ID".
  query->Open();
  std::unique_ptr<pw::TIndexDef> order = query->PSGetDefaultOrder();
  ASSERT_NE(nullptr, order);
  EXPECT_EQ("_Title;_ID", order->Fields);
  EXPECT_EQ("_Title", order->DescFields);
  // The rows do come in that order.
  EXPECT_EQ((std::vector<std::string>{"The grid", "The chart", "Start"}),
            ProviderColumn(*query, "_Title"));
  query->Close();
  // Position 3 points past the two selected columns, so there is no order at all, not a partial
  // one.
  query->SetSQL("SELECT _ID, _Title FROM Contents ORDER BY 3");
  query->Open();
  EXPECT_EQ(nullptr, query->PSGetDefaultOrder()) << "no third field";
}

TEST_F(QueryProviderOps, TheTableNameIsTheOneTableTheStatementNames) {
  const struct {
    const char* sql;
    const char* table;
  } cases[] = {
      {"SELECT _ID FROM Contents WHERE _Book = :Book", "Contents"},
      {"SELECT c._ID FROM Contents c ORDER BY 1", "Contents"},
      {"select * from \"Contents\" as c where c._ID > 1", "Contents"},
      {"SELECT _ID FROM Contents WHERE _ID IN (SELECT _fkContents FROM Documents)", "Contents"},
      {"SELECT _ID FROM Contents -- , Documents\n", "Contents"},
      {"SELECT _ID FROM Contents ORDER BY _Sort, _ID", "Contents"},
      {"SELECT * FROM Contents, Documents", ""},
      {"SELECT * FROM Contents c INNER JOIN Documents d ON d._fkContents = c._ID", ""},
      {"SELECT * FROM Contents LEFT OUTER JOIN Documents ON _fkContents = _ID", ""},
      {"SELECT * FROM (SELECT _ID FROM Contents) t", ""},
      {"SELECT _ID FROM Contents UNION SELECT _fkContents FROM Documents", ""},
      {"SELECT 1 AS One", ""},
      {"UPDATE Documents SET _fkUser = 'x' WHERE _fkContents = :C", "Documents"},
      {"INSERT INTO Documents (_fkContents) VALUES (1)", "Documents"},
      {"DELETE FROM Contents WHERE _ID = 1", "Contents"},
      {"CREATE TABLE Other (_ID INTEGER)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    // None of the statements is executed, so the UPDATE, DELETE and CREATE cases leave the tables
    // untouched.
    EXPECT_EQ(c.table, ProviderQuery(c.sql)->PSGetTableName());
  }
}

TEST_F(QueryProviderOps, SetParamsHandsOverTheWholeListAndClosesTheQuery) {
  auto query = ProviderQuery("SELECT _ID FROM Contents WHERE _Link = :Link ORDER BY _ID");
  query->ParamByName("Link").SetAsInteger(1);
  query->Open();
  EXPECT_EQ((std::vector<std::string>{"2", "3"}), ProviderColumn(*query, "_ID"));
  // Compares addresses: the provider sees the query's own list, not a copy of it.
  EXPECT_EQ(&query->Params(), &query->PSGetParams());

  pw::TParams given;
  // The value 0 selects the top entry, so the reopened query returning row 1 instead of 2 and 3
  // proves that the new value was used.
  given.Add("Link", pw::TParamType::ptInput).SetAsInteger(0);
  query->PSSetParams(given);
  EXPECT_FALSE(query->Active());
  ASSERT_EQ(1, query->Params().Count());
  EXPECT_EQ(pw::TParamType::ptInput, query->Params()[0].ParamType);
  query->Open();
  EXPECT_EQ((std::vector<std::string>{"1"}), ProviderColumn(*query, "_ID"));

  // An empty list leaves the parameters alone; the query closes all the same.
  query->PSSetParams(pw::TParams{});
  EXPECT_FALSE(query->Active());
  EXPECT_EQ(0, query->ParamByName("Link").AsInteger());

  // A list under other names replaces the old one whole: the copy carries names too.
  pw::TParams renamed;
  renamed.Add("Other", pw::TParamType::ptInput).SetAsString("x");
  query->PSSetParams(renamed);
  // Still one parameter: the new list displaced Link and was not appended to it.
  ASSERT_EQ(1, query->Params().Count());
  EXPECT_EQ("Other", query->Params()[0].Name);
  EXPECT_EQ("x", query->Params()[0].AsString());
  EXPECT_EQ("Parameter 'Link' not found", RefusalOf([&] { query->ParamByName("Link"); }));
}

TEST_F(QueryProviderOps, ExecuteRunsTheStatementAndTheCommandTextReplacesIt) {
  auto query = ProviderQuery("SELECT _ID FROM Contents");
  query->PSSetCommandText("");
  // The text reads back with a line break after its line, although none was given.
  EXPECT_EQ("SELECT _ID FROM Contents\n", query->SQLText()) << "empty text changes nothing";
  query->Open();
  query->PSSetCommandText("UPDATE Contents SET _Title = :T WHERE _Link = :L");
  EXPECT_FALSE(query->Active()) << "a new text closes the query";
  // Named parameters become "?" markers in the parsed text, while the list keeps the names T and L
  // for setting values.
  EXPECT_EQ("UPDATE Contents SET _Title = ? WHERE _Link = ?\n", query->ParsedText());
  ASSERT_EQ(2, query->Params().Count());
  query->ParamByName("T").SetAsString("moved");
  query->ParamByName("L").SetAsInteger(1);
  query->PSExecute();
  // Entries 2 and 3 have _Link 1, so two rows change and "Start" keeps its title.
  EXPECT_EQ(2, query->RowsAffected());
  EXPECT_FALSE(query->Active());
  EXPECT_EQ((std::vector<std::string>{"Start", "moved", "moved"}),
            Select("SELECT _Title FROM Contents ORDER BY _ID"));
  // The table name follows the replaced command text, which now is the UPDATE.
  EXPECT_EQ("Contents", query->PSGetTableName());
}

TEST_F(QueryProviderOps, DetailLinkFieldsPairParametersWithTheMastersFields) {
  auto master = ProviderQuery("SELECT _ID, _Title FROM Contents ORDER BY _ID");
  auto detail = ProviderQuery(
      "SELECT _Sort, _Title FROM Contents WHERE _Link = :_ID AND _Title <> :_Title AND "
      "_Sort > :Lowest");
  // Both lists start with a null entry, so finding them empty shows that the call clears what the
  // caller passed in.
  std::vector<pw::TField*> master_fields{nullptr}, detail_fields{nullptr};
  detail->GetDetailLinkFields(master_fields, detail_fields);
  EXPECT_TRUE(master_fields.empty()) << "no master: both lists empty";
  EXPECT_TRUE(detail_fields.empty());

  pw::TDataSource source;
  source.SetDataSet(master.get());
  detail->SetDataSource(&source);
  master->Open();
  // The detail is closed: it has no fields of its own yet.
  detail->GetDetailLinkFields(master_fields, detail_fields);
  EXPECT_EQ((std::vector<std::string>{"_ID", "_Title"}), FieldNamesOf(master_fields));
  // The list holds the master's own field objects, not copies.
  EXPECT_EQ(master->FieldByName("_ID"), master_fields[0]);
  EXPECT_TRUE(detail_fields.empty());

  // Open, the detail pairs the parameter _Title with its own field of that name; _ID is not
  // among its fields and Lowest not among the master's.
  detail->SetSQL("SELECT _Sort, _Title FROM Contents WHERE _Link = :_ID AND _Title <> :_Title");
  detail->Open();
  detail->GetDetailLinkFields(master_fields, detail_fields);
  EXPECT_EQ((std::vector<std::string>{"_ID", "_Title"}), FieldNamesOf(master_fields));
  // Asserted before the element is read. The two lists can differ in length, here two against one,
  // so equal indexes do not mean a pair.
  ASSERT_EQ(1u, detail_fields.size());
  EXPECT_EQ(detail->FieldByName("_Title"), detail_fields[0]);
  detail->Close();
  // The source is declared after both queries and so is destroyed before them; detaching it here
  // keeps the detail from holding a pointer to a destroyed object.
  detail->SetDataSource(nullptr);
}

}  // namespace
}  // namespace kvn::testing
