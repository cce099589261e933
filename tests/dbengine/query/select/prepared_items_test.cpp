// Computed select items and row-by-row conditions over more rows than the generation
// evaluates item by item before it prepares them: the prepared forms answer as the evaluator
// does, whether their columns are read from the one source row in place or through the
// column values of a join, plain columns of each table of a join are copied as their values
// read, and an error raised there is the one the evaluator raises. SQLite
// answers the same statements over the same manual, as result tables and live.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dbengine/query/select/drawn_manual_test.h"

namespace kvn::testing {
namespace {

using PreparedItemsTest = DrawnManualTest;

// Each entry holds a label, the text for our engine and the text for SQLite, with nullptr where no
// separate SQLite wording is given. The pairs must mean the same: IF becomes CASE WHEN, whose ELSE
// also takes a NULL condition; CAST to VARCHAR(n) becomes SUBSTR(..., 1, n), because SQLite's CAST
// does not cut a text to the length; FALSE becomes 0. Joins order by C._ID and then D._fkUser,
// since one entry can have several documents. The two statements that differ only in 'BK1' and
// 'BK2' belong next to each other, so that anything wrongly carried over from the first literal
// can show in the second.
const BothEnginesStatement kPreparedItemStatements[] = {
    {"IF over NULL conditions and NULL branches",
     "SELECT _ID, IF(_Sort > 3, _Sort, _Link), IF(_Sort = _Link, 1, _Sort - 1) FROM Contents "
     "ORDER BY _ID",
     "SELECT _ID, CASE WHEN _Sort > 3 THEN _Sort ELSE _Link END, "
     "CASE WHEN _Sort = _Link THEN 1 ELSE _Sort - 1 END FROM Contents ORDER BY _ID"},
    {"text orderings and truth values in the conditions of IF",
     "SELECT _ID, IF(_Title < _Book OR _Page >= 'PG4', _ID * 2, 0 - _ID), "
     "IF((_Chapter = '') = (_Page = ''), 1, 0) FROM Contents ORDER BY _ID",
     "SELECT _ID, CASE WHEN _Title < _Book OR _Page >= 'PG4' THEN _ID * 2 ELSE 0 - _ID END, "
     "CASE WHEN (_Chapter = '') = (_Page = '') THEN 1 ELSE 0 END FROM Contents ORDER BY _ID"},
    {"a truth-value column and a text literal in the WHERE",
     "SELECT _ID, _Title, _ID - 1 FROM Contents WHERE (NOT _Developer) OR _Book = 'BK1' "
     "ORDER BY _ID",
     nullptr},
    {"the same statement with another literal",
     "SELECT _ID, _Title, _ID - 1 FROM Contents WHERE (NOT _Developer) OR _Book = 'BK2' "
     "ORDER BY _ID",
     nullptr},
    {"a truth-value column compared with a literal",
     "SELECT _ID, _Link - 1 FROM Contents WHERE _Developer = FALSE AND _Chapter <> '' "
     "ORDER BY _ID",
     "SELECT _ID, _Link - 1 FROM Contents WHERE _Developer = 0 AND _Chapter <> '' ORDER BY _ID"},
    {"computed items over two tables' columns",
     "SELECT C._ID, IF(C._Book <> '' AND D._fkUser = 'wuz', C._ID - 1, D._fkContents + 1) "
     "FROM Contents C JOIN Documents D ON C._ID = D._fkContents ORDER BY C._ID, D._fkUser",
     "SELECT C._ID, CASE WHEN C._Book <> '' AND D._fkUser = 'wuz' THEN C._ID - 1 "
     "ELSE D._fkContents + 1 END "
     "FROM Contents C JOIN Documents D ON C._ID = D._fkContents ORDER BY C._ID, D._fkUser"},
    {"computed items each over one table of a join, in turn, beside plain columns",
     "SELECT C._ID, IF(C._Chapter <> '' OR C._Page <> '', C._ID - 1, 0), D._fkUser, "
     "IF(D._fkUser = 'wuz', D._fkContents * 2, 1), CAST(IF(C._Page <> '', C._Title, '') AS "
     "VARCHAR(9)), D._fkContents - 1, IF(C._Book = 'BK1', C._Link, C._Sort) "
     "FROM Contents C JOIN Documents D ON C._ID = D._fkContents ORDER BY C._ID, D._fkUser",
     "SELECT C._ID, CASE WHEN C._Chapter <> '' OR C._Page <> '' THEN C._ID - 1 ELSE 0 END, "
     "D._fkUser, CASE WHEN D._fkUser = 'wuz' THEN D._fkContents * 2 ELSE 1 END, "
     "SUBSTR(CASE WHEN C._Page <> '' THEN C._Title ELSE '' END, 1, 9), D._fkContents - 1, "
     "CASE WHEN C._Book = 'BK1' THEN C._Link ELSE C._Sort END "
     "FROM Contents C JOIN Documents D ON C._ID = D._fkContents ORDER BY C._ID, D._fkUser"},
    {"computed items over the missing side of a LEFT JOIN",
     "SELECT C._ID, IF(D._fkUser = '!', 1, 2), D._fkContents + 1, IF(C._Page = '', C._Link - 1, "
     "C._Sort), IF(D._fkUser IS NULL, C._ID, D._fkContents) "
     "FROM Contents C LEFT JOIN Documents D ON C._ID = D._fkContents ORDER BY C._ID, D._fkUser",
     "SELECT C._ID, CASE WHEN D._fkUser = '!' THEN 1 ELSE 2 END, D._fkContents + 1, "
     "CASE WHEN C._Page = '' THEN C._Link - 1 ELSE C._Sort END, "
     "CASE WHEN D._fkUser IS NULL THEN C._ID ELSE D._fkContents END "
     "FROM Contents C LEFT JOIN Documents D ON C._ID = D._fkContents ORDER BY C._ID, D._fkUser"},
    {"correlated sub-queries beside one table's columns in a join",
     "SELECT C._ID, D._fkUser, CAST(IF(C._Page <> '', (SELECT X._Title FROM Contents X "
     "WHERE X._ID = C._Link), '') AS VARCHAR(9)), CAST((SELECT X._Book FROM Contents X "
     "WHERE X._ID = D._fkContents) AS VARCHAR(5)), IF(D._fkUser <> '&', C._ID - 1, 0) "
     "FROM Contents C JOIN Documents D ON C._ID = D._fkContents ORDER BY C._ID, D._fkUser",
     "SELECT C._ID, D._fkUser, SUBSTR(CASE WHEN C._Page <> '' THEN (SELECT X._Title FROM "
     "Contents X WHERE X._ID = C._Link) ELSE '' END, 1, 9), SUBSTR((SELECT X._Book FROM "
     "Contents X WHERE X._ID = D._fkContents), 1, 5), CASE WHEN D._fkUser <> '&' THEN C._ID - 1 "
     "ELSE 0 END "
     "FROM Contents C JOIN Documents D ON C._ID = D._fkContents ORDER BY C._ID, D._fkUser"},
    {"plain columns of both tables of a join, entries without documents among them",
     "SELECT C._ID, C._Title, D._fkUser, C._Book, D._fkContents, C._Developer "
     "FROM Contents C LEFT JOIN Documents D ON C._ID = D._fkContents ORDER BY C._ID, D._fkUser",
     nullptr},
    {"CAST of texts to shorter and longer VARCHARs, and IF choosing between texts",
     "SELECT _ID, CAST(IF(_Page <> '', _Title, '') AS VARCHAR(8)), CAST(_Title AS VARCHAR(3)), "
     "IF(_Chapter = '', _Book, _Title), CAST(_Book AS VARCHAR(40)) FROM Contents ORDER BY _ID",
     "SELECT _ID, SUBSTR(CASE WHEN _Page <> '' THEN _Title ELSE '' END, 1, 8), "
     "SUBSTR(_Title, 1, 3), CASE WHEN _Chapter = '' THEN _Book ELSE _Title END, _Book "
     "FROM Contents ORDER BY _ID"},
    {"a CAST of text in the WHERE",
     "SELECT _ID, _Title FROM Contents WHERE CAST(_Title AS VARCHAR(7)) >= 'Title m' "
     "AND _Page <> '' ORDER BY _ID",
     "SELECT _ID, _Title FROM Contents WHERE SUBSTR(_Title, 1, 7) >= 'Title m' "
     "AND _Page <> '' ORDER BY _ID"},
    {"a correlated sub-query inside a CAST and an IF, beside columns read in place",
     "SELECT _ID, CAST(IF(_Page <> '', (SELECT X._Title FROM Contents X WHERE X._ID = Y._Link), "
     "'') AS VARCHAR(9)), _ID - 1, IF(_Chapter = '', 1, 2) FROM Contents Y ORDER BY _ID",
     "SELECT _ID, SUBSTR(CASE WHEN _Page <> '' THEN (SELECT X._Title FROM Contents X "
     "WHERE X._ID = Y._Link) ELSE '' END, 1, 9), _ID - 1, CASE WHEN _Chapter = '' THEN 1 "
     "ELSE 2 END FROM Contents Y ORDER BY _ID"},
    {"chains of AND and OR in IFs, NULLs among their operands, beside plain columns",
     "SELECT _ID, _Title, IF(_Book <> '' AND _Chapter = '' AND _Page = '' AND _Sort > 1, _Sort, "
     "_Link - 1), _Sort * 1000, IF(_Page = 'PG1' OR _Page = 'PG2' OR _Sort = 3 OR _Developer, "
     "1, 0), _Developer FROM Contents ORDER BY _ID",
     "SELECT _ID, _Title, CASE WHEN _Book <> '' AND _Chapter = '' AND _Page = '' AND _Sort > 1 "
     "THEN _Sort ELSE _Link - 1 END, _Sort * 1000, CASE WHEN _Page = 'PG1' OR _Page = 'PG2' OR "
     "_Sort = 3 OR _Developer <> 0 THEN 1 ELSE 0 END, _Developer FROM Contents ORDER BY _ID"},
    {"DISTINCT over computed items",
     "SELECT DISTINCT IF(_Chapter <> '' AND _Page = '', 2, 4), _Book FROM Contents "
     "ORDER BY 2, 1",
     "SELECT DISTINCT CASE WHEN _Chapter <> '' AND _Page = '' THEN 2 ELSE 4 END, _Book "
     "FROM Contents ORDER BY 2, 1"},
};

TEST_F(PreparedItemsTest, ComputedItemsAnswerAsTheEvaluatorOverManyRows) {
  // The whole table runs against one fixture and in its written order, so a later statement meets
  // whatever state the engine kept from the earlier ones.
  for (const BothEnginesStatement& statement : kPreparedItemStatements)
    ExpectRowsOfSQLiteBothWays(statement);
}

// The range error of a sum that leaves Integer on a row far into the run (_ID 61) is the one
// the same sum raises on the first row, with that row's value.
TEST_F(PreparedItemsTest, AnOverflowLateInTheRunRaisesTheEvaluatorsError) {
  // The condition holds from _ID 1 on, so the first row adds 2147483647 + 1 and leaves the 32-bit
  // range at 2147483648. Run drops the rows of a failed statement, which leaves the error text as
  // the thing to compare.
  const OurRows first = engine_.Run("SELECT _ID, IF(_ID > 0, 2147483647, 0) + _ID FROM Contents");
  // Rows 1 to 60 add 0 + _ID and pass; row 61 is the first to fail, with 2147483647 + 61 =
  // 2147483708. The threshold must stay above the number of rows evaluated item by item, or the
  // prepared form would not be what raises the error. Neither text has an ORDER BY, so both values
  // rely on the rows being read in _ID order.
  const OurRows late = engine_.Run("SELECT _ID, IF(_ID > 60, 2147483647, 0) + _ID FROM Contents");
  std::string expected = first.error;
  const std::size_t at = expected.find("2147483648");
  // This has to stop the test before the replace below: if the first run gave no error, or one
  // without the value, the position would be npos and replace would throw std::out_of_range.
  ASSERT_NE(at, std::string::npos) << expected;
  // Only the ten digits of the value change, so the error code and the rest of the message must
  // still match exactly.
  expected.replace(at, 10, "2147483708");
  EXPECT_EQ(late.error, expected);
  // The other side of the limit: from row 61 on the sum is 2147483646 + 1 = 2147483647, the
  // largest Integer, and earlier rows give 0 + 1. A range check that is off by one would fail
  // here.
  const OurRows none = engine_.Run("SELECT _ID, IF(_ID > 60, 2147483646, 0) + 1 FROM Contents");
  EXPECT_EQ(none.error, "");
}

// A sub-query of more than one row met far into the run raises the error it raises on the
// first row.
TEST_F(PreparedItemsTest, ASubQueryErrorLateInTheRunIsTheEvaluatorsError) {
  // The sub-query gives more than one row as soon as the outer entry's _Book is shared by another
  // entry, and IF asks for it only once _ID passes the threshold. The alias Y is bound by the FROM
  // that the lambda below appends. %s is a plain marker found by text search, not a printf format.
  const char* const kItem =
      "CAST(IF(_ID > %s, (SELECT X._Title FROM Contents X WHERE X._Book = Y._Book), '') "
      "AS VARCHAR(9))";
  // Builds both statements from one item, so that they differ only in the threshold and a
  // difference in the errors can come only from where in the run the sub-query is first asked.
  const auto statement = [&](const char* after) {
    std::string item = kItem;
    // The 2 is the length of the marker, which must occur in the item, since find's result is used
    // unchecked.
    item.replace(item.find("%s"), 2, after);
    return "SELECT _ID, " + item + " FROM Contents Y ORDER BY _ID";
  };
  const OurRows first = engine_.Run(statement("0"));
  // The first 60 entries take the empty text, so the sub-query is first reached after them. The
  // manual must hold later entries with a shared _Book; without them this run would end with ""
  // and the last comparison would fail.
  const OurRows late = engine_.Run(statement("60"));
  // Without this check two runs that both succeed would compare "" with "" and the test would pass
  // without having met an error.
  EXPECT_NE(first.error, "");
  // Code and message are compared as they stand, with no value exchanged as for the overflow, so
  // this holds only while the message names nothing particular to the row.
  EXPECT_EQ(late.error, first.error);
}

}  // namespace
}  // namespace kvn::testing
