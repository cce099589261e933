// The query rules on parsed statements: the manual's own statements validate; every rule's
// message comes out at the right node; joins are re-rooted, aggregates split into hidden
// columns, select columns named, GROUP BY and ORDER BY turned into select references, and
// single-table conditions placed on their tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/foundation/data_types.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/parse_options.h"
#include "dbengine/sql/validator.h"
#include "manual_catalog_fixture.h"
#include "tests/dbengine/sql/manual_statements.h"

namespace kvn {
namespace {

using test::ManualCatalogExpression;
using test::ManualCatalogFixture;
using test::StatementCase;

// Every manual statement gets its own fixture, so one statement's tree or error can't leak into
// the next. EXPECT rather than ASSERT keeps the loop going after a failure, and the streamed text
// tells which statement it was.
TEST(QueryRulesManual, EveryStatementOfTheManualValidates) {
  for (const char* text : test::kManualStatements) {
    ManualCatalogFixture f(text);
    EXPECT_EQ("", f.Run()) << text;
  }
}

// Each row pairs a statement with the whole message it must produce, so rewording a rule's message
// means changing its rows here. Rows with an empty message often mark the other side of a rule:
// Contents listed twice is refused, while Contents beside Contents c2 passes. Correlation names c
// and C collide, so that comparison ignores case. An ON condition may not name a table that comes
// later in FROM. An Integer column such as _Sort is accepted as a WHERE condition, while the
// character column _Title is not.
const StatementCase kQueryMessages[] = {
    {"SELECT _Title FROM Contents, Contents",
     "Invalid expression Contents found, duplicate table or table correlation name found"},
    {"SELECT c._Title FROM Contents c, Documents C",
     "Invalid expression Documents found, duplicate table or table correlation name found"},
    {"SELECT _Title FROM Contents, Contents c2", ""},
    {"SELECT _Title FROM Contents \"1st\"",
     "Invalid expression Contents found, invalid correlation name"},
    {"SELECT _Book, COUNT(*) FROM Contents",
     "Invalid expression _Book found, the necessary GROUP BY clause is missing"},
    {"SELECT UPPER(_Book) || _Title, MAX(_Sort) FROM Contents",
     "Invalid expression _Book found, the necessary GROUP BY clause is missing"},
    {"SELECT _Book, COUNT(*) FROM Contents GROUP BY _Book", ""},
    {"SELECT _Book FROM Contents HAVING _Book = 'b'",
     "Invalid expression _Book = 'b' found, the necessary GROUP BY clause is missing"},
    {"SELECT _Book FROM Contents GROUP BY _Book HAVING COUNT(*) > 1", ""},
    {"SELECT NULL FROM Contents",
     "Invalid expression NULL found, a constant NULL value is not allowed as a SELECT expression"},
    {"SELECT _ID, _Title INTO ?, ? FROM Contents", ""},
    {"SELECT _ID INTO ?, ? FROM Contents",
     "Invalid expression ?, ? found, the number of SELECT column must match the number of INTO "
     "clause parameters"},
    {"SELECT _ID INTO x FROM Contents",
     "Expected dynamic parameter expression but instead found x"},
    {"SELECT _ID FROM Contents UNION SELECT _ID, _Title FROM Contents",
     "Invalid expression SELECT _ID, _Title found, column counts do not match"},
    {"SELECT _Title FROM Contents UNION SELECT _fkUser FROM Documents", ""},
    {"SELECT _Title FROM Contents UNION SELECT _ID FROM Contents",
     "Expected NULL, Char, GUID, or VarChar expression but instead found _ID"},
    {"SELECT _Title FROM Contents UNION SELECT _Document FROM Documents",
     "Expected Char, GUID, VarChar, Byte, GUID, VarByte, Boolean, SmallInt, Integer, "
     "BigInt, Float, Decimal, Date, Time, Timestamp, Interval Month, Interval Year, Interval Year "
     "To Month, Interval Day, Interval Day To Hour, Interval Day To Minute, Interval Day To "
     "Second, Interval Day To MSecond, Interval Hour, Interval Hour To Minute, Interval Hour To "
     "Second, Interval Hour To MSecond, Interval Minute, Interval Minute To Second, Interval "
     "Minute To MSecond, Interval Second, Interval Second To MSecond, or Interval MSecond "
     "expression but instead found _Document"},
    {"SELECT COUNT(*) FROM Contents ORDER BY 1",
     "Invalid expression 1 found, ORDER BY clause not allowed"},
    {"SELECT _Title FROM Contents JOIN Documents ON _ID = Customers.ID, Customers",
     "Invalid expression _ID = Customers.ID found, this expression refers to a table or column "
     "that is not in scope yet"},
    {"SELECT _Title FROM Contents RANGE 1 TO 10", ""},
    {"SELECT _Title FROM Contents RANGE ? TO ?", ""},
    {"SELECT _Title FROM Contents RANGE 'a'",
     "Expected SmallInt, Integer, or BigInt expression but instead found 'a'"},
    {"SELECT DISTINCT _Document FROM Documents",
     "Expected Char, GUID, VarChar, Byte, GUID, VarByte, Boolean, SmallInt, Integer, "
     "BigInt, Float, Decimal, Date, Time, Timestamp, Interval Month, Interval Year, Interval Year "
     "To Month, Interval Day, Interval Day To Hour, Interval Day To Minute, Interval Day To "
     "Second, Interval Day To MSecond, Interval Hour, Interval Hour To Minute, Interval Hour To "
     "Second, Interval Hour To MSecond, Interval Minute, Interval Minute To Second, Interval "
     "Minute To MSecond, Interval Second, Interval Second To MSecond, or Interval MSecond "
     "expression but instead found _Document"},
    {"SELECT _Title AS \"9 lives\" FROM Contents",
     "Invalid expression _Title found, invalid correlation name"},
    {"SELECT _Sort FROM Contents WHERE _Sort", ""},
    {"SELECT _Title FROM Contents WHERE _Title",
     "Expected Boolean expression but instead found _Title"},
    {"SELECT _Title FROM Contents ORDER BY _Title COLLATE ANSI_CI DESC, _Sort", ""},
    {"SELECT c._Title, d._fkUser, o.ID FROM Contents c LEFT OUTER JOIN Documents d ON c._ID = "
     "d._fkContents RIGHT OUTER JOIN Orders o ON o.ID = c._Sort WHERE d._fkUser = 'x' AND o.Paid",
     ""},
    {"SELECT X.T FROM (SELECT _Title AS T FROM Contents WHERE _Sort > 1) X JOIN Documents ON X.T "
     "= _fkUser",
     ""},
    {"SELECT _Book, COUNT(*), AVG(_Sort) FROM Contents GROUP BY _Book HAVING AVG(_Sort) > 2 AND "
     "MAX(_Link) < 9 ORDER BY _Book",
     ""},
    {"SELECT _Title FROM Contents WHERE _ID IN (SELECT _fkContents FROM Documents WHERE _fkUser "
     "IN (SELECT Name FROM Customers WHERE ID > ?))",
     ""},
    {"SELECT c1._Title FROM Contents c1 JOIN Contents c2 ON c1._Link = c2._ID JOIN Contents c3 ON "
     "c2._Link = c3._ID AND c3._Sort = 1 LEFT JOIN Documents ON c3._ID = _fkContents WHERE "
     "c1._Sort = 2 OR c2._Sort = 3",
     ""},
    {"SELECT SUM(MAX(_Sort)) FROM Contents",
     "Invalid expression F98(F74(_Sort)) found, nested aggregate functions not allowed"},
    {"SELECT _Title FROM Contents GROUP BY _Title HAVING _Title",
     "Expected Boolean expression but instead found _Title"},
    {"SELECT _Title AS T FROM Contents UNION SELECT _fkUser AS T FROM Documents ORDER BY T", ""},
    {"SELECT _Title FROM Contents INTERSECT SELECT _fkUser FROM Documents EXCEPT SELECT Name FROM "
     "Customers",
     ""},
};

// The message is compared in full, not searched for a fragment, so both the wording and the node
// printed inside it are pinned. A rule that reports the right fault at the wrong node fails here
// too.
TEST(QueryRules, MessagesOfTheRules) {
  for (const StatementCase& c : kQueryMessages) {
    ManualCatalogFixture f(c.text);
    EXPECT_EQ(c.message, f.Run()) << c.text;
  }
}

// Returns the select column node, not its expression; the expression is that node's Item(0).
// Hidden columns stand in the same list behind the visible ones, so an index past the visible
// count reaches them.
TKVNExprToken* SelectColumn(const TKVNExprToken* query, int index) {
  return query->Item(kQuerySelectList)->Item(index);
}

// Indexes the FROM list as validation leaves it, which need not be the order of the text: a right
// outer join comes out with its two tables exchanged.
TKVNExprToken* Entry(const TKVNExprToken* query, int index) {
  return query->Item(kQueryFrom)->Item(index);
}

// Runs the rules and hands back the tree they have rewritten. The check is an EXPECT because
// GoogleTest's ASSERT macros can't be used in a function that returns a value, so after a failed
// validation the caller still goes on with the tree. The pointer is taken from the fixture's own
// expression, so callers keep the fixture in scope for as long as they read the tree.
TKVNExprToken* Validated(ManualCatalogFixture& f) {
  EXPECT_EQ("", f.Run()) << f.expression.SQLText();
  return f.expression.Tree;
}

TEST(QueryRules, GroupByItemBecomesAReferenceToItsSelectColumn) {
  ManualCatalogFixture f("SELECT _Book, COUNT(*) FROM Contents GROUP BY _Book, _Chapter");
  TKVNExprToken* query = Validated(f);
  // Two steps lead to the reference: Item(n) of the clause is the grouping item, and that item's
  // Item(0) is the node whose Bound points at the select column. The ORDER BY tests below walk the
  // same path.
  const TKVNExprToken* group_by = query->Item(kQueryGroupBy);
  const TKVNExprToken* by_book = group_by->Item(0)->Item(0);
  EXPECT_EQ(kKindOrderItem, by_book->Kind);
  EXPECT_EQ(SelectColumn(query, 0), by_book->Bound);
  // _Chapter is no select column: a hidden one computes it.
  const TKVNExprToken* by_chapter = group_by->Item(1)->Item(0);
  // Two columns were written and one was added for _Chapter, which makes three. This is an ASSERT
  // because the next lines read index 2.
  ASSERT_EQ(3, query->Item(kQuerySelectList)->ItemCount());
  EXPECT_EQ(SelectColumn(query, 2), by_chapter->Bound);
  EXPECT_TRUE(TKVNExprValidater::IsHiddenColumn(SelectColumn(query, 2)));
  EXPECT_EQ(2, TKVNExprValidater::VisibleColumnCount(query));
  // The reference itself carries the data type of the column it stands for, so code reading the
  // GROUP BY item needn't follow Bound to learn it.
  EXPECT_EQ(kTypeCharacter, by_chapter->DataType);
}

// The two functions take different arguments, so none of their parts coincide: 2 visible columns,
// 2 parts for AVG and 3 for STDDEV make the 7 items expected below.
TEST(QueryRules, AvgAndStdDevComputeTheirPartsInHiddenColumns) {
  ManualCatalogFixture f("SELECT AVG(_Sort), STDDEV(_Link) FROM Contents");
  TKVNExprToken* query = Validated(f);
  const TKVNExprToken* list = query->Item(kQuerySelectList);
  ASSERT_EQ(7, list->ItemCount());
  EXPECT_EQ(2, TKVNExprValidater::VisibleColumnCount(query));
  // The aggregate keeps its argument as Item(0) and gets the references to its parts appended
  // behind it. AVG therefore has 1 + 2 = 3 items and STDDEV 1 + 3 = 4, and the loops read
  // Item(part + 1).
  const TKVNExprToken* avg = SelectColumn(query, 0)->Item(0);
  ASSERT_EQ(3, avg->ItemCount());
  EXPECT_EQ(kFuncAvg, avg->Code);
  // The order is part of what is checked: whoever computes the average finds the sum at Item(1)
  // and the count at Item(2) by position.
  const std::uint8_t avg_parts[] = {kFuncSum, kFuncCount};
  for (int part = 0; part < 2; ++part) {
    const TKVNExprToken* reference = avg->Item(part + 1);
    ASSERT_EQ(kKindOrderItem, reference->Kind);
    EXPECT_TRUE(TKVNExprValidater::IsHiddenColumn(reference->Bound));
    EXPECT_EQ(avg_parts[part], reference->Bound->Item(0)->Code);
  }
  const TKVNExprToken* stddev = SelectColumn(query, 1)->Item(0);
  ASSERT_EQ(4, stddev->ItemCount());
  // The sum of squares sits between the sum and the count, so the count is at Item(3) here but at
  // Item(2) for AVG. Code that reads the count must know which function it is handling.
  const std::uint8_t stddev_parts[] = {kFuncSum, kFuncSumOfSquares, kFuncCount};
  for (int part = 0; part < 3; ++part)
    EXPECT_EQ(stddev_parts[part], stddev->Item(part + 1)->Bound->Item(0)->Code);
  // SUM of an Integer column is a BigInt.
  EXPECT_EQ(kTypeBigInt, avg->Item(1)->Bound->DataType);
  // Hidden columns are named by the same scheme as unnamed visible ones, function first and then
  // the argument's column.
  EXPECT_EQ("SUM of _Sort", avg->Item(1)->Bound->CorrelationName);
}

TEST(QueryRules, AnAggregateInsideAnExpressionIsComputedByAHiddenColumn) {
  ManualCatalogFixture f("SELECT MAX(_Sort) + 1 FROM Contents");
  TKVNExprToken* query = Validated(f);
  // The select column still holds the addition. Only its left operand has been exchanged for a
  // reference, and the MAX node now sits in the column that the reference is bound to.
  const TKVNExprToken* sum = SelectColumn(query, 0)->Item(0);
  ASSERT_EQ(kKindOrderItem, sum->Left()->Kind);
  EXPECT_EQ(kFuncMax, sum->Left()->Bound->Item(0)->Code);
  // MAX keeps the Integer type of _Sort, unlike SUM, which widens it to BigInt.
  EXPECT_EQ(kTypeInteger, sum->Left()->DataType);
}

TEST(QueryRules, UnnamedColumnsGetGeneratedNames) {
  ManualCatalogFixture f(
      "SELECT _ID + 1, _ID * 2, SUM(_Sort), COUNT(*), MIN(_Sort + 1), _Title, _Title, LIST(_Title) "
      "FROM Contents GROUP BY _ID, _Title");
  TKVNExprToken* query = Validated(f);
  // The names follow from what each column holds. _ID + 1 and _ID * 2 are neither plain columns
  // nor aggregates, so they share the stem Expression and the second gets the number 1. An
  // aggregate is named after its argument, where * reads ALL and a computed argument such as _Sort
  // + 1 reads Expression. The second _Title collides with the first and becomes _Title1.
  const char* const names[] = {"Expression",   "Expression1",       "SUM of _Sort",
                               "COUNT of ALL", "MIN of Expression", "_Title",
                               "_Title1",      "LIST of _Title"};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(names[i], SelectColumn(query, i)->CorrelationName);
}

// A generated name skips every number whose name an earlier column already has, whatever
// its case; later columns do not count.
TEST(QueryRules, GeneratedNamesSkipTheNamesEarlierColumnsHold) {
  // The names are listed in select order and include those given with AS, which must come through
  // with their case unchanged.
  struct Case {
    const char* statement;
    std::vector<std::string> names;
  };
  // In the first row the second column may be called _Title, since only _TITLE1 stands before it.
  // For the third column _Title is taken and _Title1 equals _TITLE1 apart from case, so it becomes
  // _Title2. In the second row the lower-case alias expression blocks the bare stem, and numbering
  // starts at 1. In the third row _Title and _Title1 are both held, which leaves _Title2.
  const Case cases[] = {
      {"SELECT _Title AS _TITLE1, _Title, _Title FROM Contents", {"_TITLE1", "_Title", "_Title2"}},
      {"SELECT _Sort AS expression, _ID + 1, _ID + 2 FROM Contents",
       {"expression", "Expression1", "Expression2"}},
      {"SELECT _Title, _Title AS _Title1, _Title FROM Contents", {"_Title", "_Title1", "_Title2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    ManualCatalogFixture f(c.statement);
    TKVNExprToken* query = Validated(f);
    // The count is asserted first because the loop below indexes the select list by the number of
    // expected names; a shorter list would otherwise be read past its end.
    ASSERT_EQ(static_cast<std::int32_t>(c.names.size()),
              query->Item(kQuerySelectList)->ItemCount());
    for (std::size_t i = 0; i < c.names.size(); ++i)
      EXPECT_EQ(c.names[i], SelectColumn(query, static_cast<int>(i))->CorrelationName);
  }
}

TEST(QueryRules, StarExpandsThroughTheHook) {
  // The star is qualified with the correlation name D and covers Documents alone, although
  // Contents comes first in FROM.
  ManualCatalogFixture f("SELECT D.*, _Title FROM Contents, Documents D");
  TKVNExprToken* query = Validated(f);
  ASSERT_EQ(4, query->Item(kQuerySelectList)->ItemCount());
  EXPECT_EQ("_fkContents", SelectColumn(query, 0)->CorrelationName);
  EXPECT_EQ(kTypeLargeObject, SelectColumn(query, 2)->DataType);
  // Ordinals count from 0 and are given after the expansion: the three columns of Documents take 0
  // to 2, so _Title, the second item in the text, has ordinal 3.
  EXPECT_EQ(3, SelectColumn(query, 3)->Ordinal);

  // An unqualified star takes the tables in FROM order. Both have an ID column, and the one from
  // Orders, which arrives at index 2 behind the columns of Customers, has to give way and becomes
  // ID1. Expanded columns thus go through the same name generation as written ones.
  ManualCatalogFixture both("SELECT * FROM Customers, Orders");
  query = Validated(both);
  ASSERT_EQ(7, query->Item(kQuerySelectList)->ItemCount());
  EXPECT_EQ("ID1", SelectColumn(query, 2)->CorrelationName);
}

TEST(QueryRules, CharacterColumnsWithoutLengthOrTooLongChangeShape) {
  ManualCatalogFixture f(
      "SELECT Note, CAST(Note AS VARCHAR(2000)), CAST(Note AS VARCHAR(1024)) FROM Orders");
  // Note by itself comes out with length 60. Of the two casts, 1024 characters still make a
  // character column while 2000 turn the column into a character large object, so the limit lies
  // at 1024 or somewhere below 2000; these cases don't pin it closer.
  TKVNExprToken* query = Validated(f);
  EXPECT_EQ(60, SelectColumn(query, 0)->Length);
  EXPECT_EQ(kTypeLargeObject, SelectColumn(query, 1)->DataType);
  EXPECT_EQ(kSubTypeClob, SelectColumn(query, 1)->SubType);
  EXPECT_EQ(kTypeCharacter, SelectColumn(query, 2)->DataType);
}

TEST(QueryRules, IntoDeclaresOutParametersTypedByTheirColumns) {
  ManualCatalogFixture f("SELECT _ID, _Title INTO ?, ? FROM Contents WHERE _Book = ?");
  TKVNExprToken* query = Validated(f);
  // One list holds all parameters of the query in the order of the text, so the two INTO targets
  // come before the WHERE parameter. The INTO targets take their types pairwise from the select
  // columns: the first from _ID, the second from _Title.
  const TKVNExprToken* parameters = query->Item(kQueryParameters);
  ASSERT_EQ(3, parameters->ItemCount());
  EXPECT_EQ(kParamOut, parameters->Item(0)->Code);
  EXPECT_EQ(kTypeInteger, parameters->Item(0)->DataType);
  EXPECT_EQ(kParamOut, parameters->Item(1)->Code);
  EXPECT_EQ(kTypeCharacter, parameters->Item(1)->DataType);
  EXPECT_EQ(kParamIn, parameters->Item(2)->Code);
}

TEST(QueryRules, OrderByMoreThan256ItemsFails) {
  // One item written out plus 256 appended makes 257, one more than allowed. The items are all the
  // same column, so the limit applies to the items as written and not to distinct columns.
  std::string text = "SELECT _Title FROM Contents ORDER BY _Title";
  for (int i = 0; i < 256; ++i) text += ", _Title";
  ManualCatalogFixture f(text);
  const std::string message = f.Run();
  EXPECT_NE(std::string::npos,
            message.find("the maximum number of ORDER BY columns (256) exceeded"))
      << message;
  // GROUP BY is held to the same number, with its own name in the message.
  std::string group = "SELECT _Title FROM Contents GROUP BY _Title";
  for (int i = 0; i < 256; ++i) group += ", _Title";
  ManualCatalogFixture g(group);
  EXPECT_NE(std::string::npos,
            g.Run().find("the maximum number of GROUP BY columns (256) exceeded"));
  // The first item plus 255 appended is exactly 256, the largest ORDER BY that must still
  // validate. Together with the first statement this pins the limit from both sides.
  std::string fits = "SELECT _Title FROM Contents ORDER BY _Title";
  for (int i = 0; i < 255; ++i) fits += ", _Title";
  ManualCatalogFixture h(fits);
  EXPECT_EQ("", h.Run());
}

TEST(QueryRules, OrderByRefersToSelectColumnsAndRefusesLobs) {
  // T is found by its correlation name and needs no new column. _Sort is not selected, so it is
  // sorted through a hidden column, as an unselected GROUP BY item is.
  ManualCatalogFixture f("SELECT _Title AS T, _Book FROM Contents ORDER BY T, _Sort");
  TKVNExprToken* query = Validated(f);
  const TKVNExprToken* order_by = query->Item(kQueryOrderBy);
  EXPECT_EQ(SelectColumn(query, 0), order_by->Item(0)->Item(0)->Bound);
  EXPECT_TRUE(TKVNExprValidater::IsHiddenColumn(order_by->Item(1)->Item(0)->Bound));

  // A large object is refused even though it is not in the select list. Only the tail of the
  // message is looked for, which leaves out the long list of accepted types.
  ManualCatalogFixture lob("SELECT _fkUser FROM Documents ORDER BY _Document");
  EXPECT_NE(std::string::npos, lob.Run().find("but instead found"));
}

TEST(QueryRules, OrderByPositionNamesTheVisibleSelectColumn) {
  struct Case {
    const char* text;
    int column;  // the select column each ORDER BY item refers to
  };
  // Positions in the text count from 1 and the column field from 0, so ORDER BY 2 expects column
  // 1. The rows cover a plain query, DISTINCT, GROUP BY with an aggregate as the target, and a
  // UNION, where the position refers to the first query's columns.
  const Case cases[] = {
      {"SELECT _Title, _Book FROM Contents ORDER BY 2", 1},
      {"SELECT DISTINCT _Book, _Title FROM Contents ORDER BY 1 DESC", 0},
      {"SELECT _Book, COUNT(*) FROM Contents GROUP BY _Book ORDER BY 2", 1},
      {"SELECT _Title, _Book FROM Contents UNION SELECT _fkUser, _fkUser FROM Documents "
       "ORDER BY 2",
       1},
  };
  for (const Case& c : cases) {
    ManualCatalogFixture f(c.text);
    TKVNExprToken* query = Validated(f);
    const TKVNExprToken* item = query->Item(kQueryOrderBy)->Item(0)->Item(0);
    EXPECT_EQ(kKindOrderItem, item->Kind) << c.text;
    EXPECT_EQ(SelectColumn(query, c.column), item->Bound) << c.text;
    EXPECT_EQ(2, query->Item(kQuerySelectList)->ItemCount()) << c.text;  // no hidden column
  }
  // A number beyond the visible columns is an ordinary constant.
  ManualCatalogFixture beyond("SELECT _Title FROM Contents ORDER BY 2");
  TKVNExprToken* query = Validated(beyond);
  EXPECT_TRUE(TKVNExprValidater::IsHiddenColumn(
      query->Item(kQueryOrderBy)->Item(0)->Item(0)->Bound));
}

// ORDER BY over a set operation sorts the merged rows by the first query's columns; the other
// operands take no column for it, since their rows fill only the result's columns.
TEST(QueryRules, OrderByOverASetOperationLeavesTheOperandsAlone) {
  // The second operand gives the name _Book to its first column, while in the first query _Book is
  // the second. If the sort names were looked up in the operand as well, _Book would lead to a
  // different position there.
  ManualCatalogFixture f(
      "SELECT _Title, _Book FROM Contents EXCEPT SELECT _fkUser AS _Book, _fkUser FROM "
      "Documents ORDER BY _Title, _Book DESC, 1");
  TKVNExprToken* query = Validated(f);
  const TKVNExprToken* order_by = query->Item(kQueryOrderBy);
  ASSERT_EQ(3, order_by->ItemCount());
  // _Title is column 0, _Book is column 1, and the position 1 is column 0 again, hence the odd one
  // out in the middle. The first and third items are bound to the same column without either being
  // dropped.
  for (std::int32_t i = 0; i < 3; ++i)
    EXPECT_EQ(SelectColumn(query, i == 1 ? 1 : 0), order_by->Item(i)->Item(0)->Bound) << i;
  EXPECT_EQ(2, query->Item(kQuerySelectList)->ItemCount());
  // The operands of a set operation form a chain through kQueryNext, starting from the first
  // query, which is also the node that holds the ORDER BY.
  const TKVNExprToken* operand = query->Item(kQueryNext);
  ASSERT_NE(nullptr, operand);
  EXPECT_EQ(2, operand->Item(kQuerySelectList)->ItemCount());
}

TEST(QueryRules, AnInSubqueryIsOrderedByItsColumns) {
  ManualCatalogFixture f(
      "SELECT _Title FROM Contents WHERE _ID IN (SELECT _fkContents FROM Documents)");
  TKVNExprToken* query = Validated(f);
  // The subquery names nothing of the outer query, so the whole IN predicate has been moved from
  // WHERE to the conditions of Contents and has to be looked up there. Its Item(0) is the tested
  // value and Item(1) the subquery.
  const TKVNExprToken* in = Entry(query, 0)->Item(kFromConditions)->Item(0);
  ASSERT_EQ(kKindPredicate, in->Kind);
  const TKVNExprToken* subquery = in->Item(1);
  const TKVNExprToken* order_by = subquery->Item(kQueryOrderBy);
  // The statement has no ORDER BY in its subquery; the rules add one over the selected column. The
  // ASSERT protects the reads below, since the slot is null when nothing was added.
  ASSERT_NE(nullptr, order_by);
  ASSERT_EQ(1, order_by->ItemCount());
  EXPECT_EQ(SelectColumn(subquery, 0), order_by->Item(0)->Item(0)->Bound);
  // Not for an aggregate alone, nor for a query that is no subquery.
  ManualCatalogFixture aggregate(
      "SELECT _Title FROM Contents WHERE _Sort IN (SELECT MAX(_Sort) FROM Contents)");
  // MAX without GROUP BY yields a single row, so there is nothing to put in order and the slot
  // stays null.
  query = Validated(aggregate);
  EXPECT_EQ(nullptr, Entry(query, 0)->Item(kFromConditions)->Item(0)->Item(1)->Item(kQueryOrderBy));
}

// A RIGHT JOIN B keeps all rows of B, which is the same as B LEFT JOIN A. Turning it round leaves
// later rules with only one direction to handle, but it also means that FROM entries must be found
// by name or binding, not by their place in the text.
TEST(QueryRules, ARightOuterJoinIsValidatedAsALeftOuterJoin) {
  ManualCatalogFixture f(
      "SELECT _Title FROM Documents RIGHT OUTER JOIN Contents ON _fkContents = _ID");
  TKVNExprToken* query = Validated(f);
  EXPECT_EQ("Contents", Entry(query, 0)->Name);
  EXPECT_EQ("Documents", Entry(query, 1)->Name);
  // A join is stored on its left entry, and its Target points at the right one. Documents is only
  // the target here, so its own join list must be empty; a leftover there would join the pair
  // twice.
  const TKVNExprToken* joins = Entry(query, 0)->Item(kFromJoins);
  ASSERT_EQ(1, joins->ItemCount());
  EXPECT_EQ(kJoinLeftOuter, joins->Item(0)->Code);
  EXPECT_EQ(Entry(query, 1), joins->Item(0)->Target);
  EXPECT_EQ(0, Entry(query, 1)->Item(kFromJoins)->ItemCount());
}

TEST(QueryRules, AJoinMovesToTheLastTableItsConditionsNeed) {
  ManualCatalogFixture f(
      "SELECT Name FROM Customers JOIN Orders ON Customers.ID = CustomerID JOIN Contents ON "
      "Customers.ID = _ID");
  TKVNExprToken* query = Validated(f);
  // The second join names Customers and Contents only: it hangs on Customers now.
  EXPECT_EQ(2, Entry(query, 0)->Item(kFromJoins)->ItemCount());
  // Orders stands directly before Contents in the text but contributes nothing to the second ON
  // condition, so the join may not stay attached to it.
  EXPECT_EQ(0, Entry(query, 1)->Item(kFromJoins)->ItemCount());
}

TEST(QueryRules, ConditionsAroundALeftOuterJoin) {
  // The two literals compared with _fkUser differ on purpose: '!' comes from ON and '&' from
  // WHERE, which shows below where each one ended up. They may not be mixed. A Contents row
  // without a match gets NULLs for Documents, and the WHERE test has to see that row to reject it.
  // Applied to Documents beforehand, the test would only remove matches and let the Contents row
  // through with NULLs.
  ManualCatalogFixture f(
      "SELECT _Title FROM Contents LEFT OUTER JOIN Documents ON _ID = _fkContents AND _fkUser = "
      "'!' WHERE _fkUser = '&' AND _Book = 'b'");
  TKVNExprToken* query = Validated(f);
  // On the outer table's right side a WHERE condition stays; on the left side it moves.
  const TKVNExprToken* where = query->Item(kQueryWhere);
  ASSERT_EQ(1, where->ItemCount());
  EXPECT_EQ("_fkUser = '&'", ManualCatalogExpression::Print(where->Item(0)));
  const TKVNExprToken* on_contents = Entry(query, 0)->Item(kFromConditions);
  ASSERT_EQ(1, on_contents->ItemCount());
  EXPECT_EQ("_Book = 'b'", ManualCatalogExpression::Print(on_contents->Item(0)));
  // The outer join's own condition on its target moves to the target; the join keeps the rest.
  const TKVNExprToken* on_documents = Entry(query, 1)->Item(kFromConditions);
  ASSERT_EQ(1, on_documents->ItemCount());
  EXPECT_EQ("_fkUser = '!'", ManualCatalogExpression::Print(on_documents->Item(0)));
  // Filtering Documents by its own ON condition before joining is harmless for a left outer join:
  // a Contents row that loses its matches this way is kept with NULLs, just as it would be if the
  // condition were tested in the join.
  const TKVNExprToken* join = Entry(query, 0)->Item(kFromJoins)->Item(0);
  EXPECT_EQ(kJoinLeftOuter, join->Code);
  EXPECT_EQ("_ID = _fkContents", ManualCatalogExpression::Print(join->Item(0)));
}

TEST(QueryRules, AnInnerJoinConditionOnOneTableMovesAndLeavesACommaJoin) {
  ManualCatalogFixture f("SELECT _Title FROM Contents JOIN Documents ON '!' = _fkUser");
  TKVNExprToken* query = Validated(f);
  // The only ON condition names Documents alone, so it leaves the join. An inner join with no
  // condition left is a plain cross product, which the comma code expresses.
  const TKVNExprToken* join = Entry(query, 0)->Item(kFromJoins)->Item(0);
  EXPECT_EQ(kJoinComma, join->Code);
  EXPECT_EQ(0, join->ItemCount());
  const TKVNExprToken* moved = Entry(query, 1)->Item(kFromConditions)->Item(0);
  EXPECT_EQ("_fkUser = '!'", ManualCatalogExpression::Print(moved));  // column side first
}

// Only one equality per comma join becomes its condition; others of the pair, and conditions
// naming the rows of an outer query, stay WHERE tests. Without a comma join, WHERE keeps its
// ANDs as they were written.
TEST(QueryRules, OneEqualityOfACommaJoinPairBecomesItsCondition) {
  ManualCatalogFixture f(
      "SELECT _Title FROM Contents, Documents WHERE _ID = _fkContents AND _Link = _fkContents");
  // Both equalities link the same two tables, and the one written first wins: it turns the comma
  // join into an inner join, and the second is left as the only WHERE item.
  TKVNExprToken* query = Validated(f);
  const TKVNExprToken* join = Entry(query, 0)->Item(kFromJoins)->Item(0);
  EXPECT_EQ(kJoinInner, join->Code);
  ASSERT_EQ(1, join->ItemCount());
  EXPECT_EQ("_ID = _fkContents", ManualCatalogExpression::Print(join->Item(0)));
  ASSERT_EQ(1, query->Item(kQueryWhere)->ItemCount());
  EXPECT_EQ("_Link = _fkContents", ManualCatalogExpression::Print(query->Item(kQueryWhere)->Item(0)));

  // With an explicit JOIN there is no comma join to provide with a condition. Both remaining
  // equalities name two tables, so neither can move to one entry, and WHERE holds a single AND
  // node instead of two items.
  ManualCatalogFixture joined(
      "SELECT _Title FROM Contents JOIN Documents ON _ID = _fkContents WHERE _Link = _fkContents "
      "AND _Sort = _fkContents");
  query = Validated(joined);
  ASSERT_EQ(1, query->Item(kQueryWhere)->ItemCount());
  EXPECT_EQ(kOpAnd, query->Item(kQueryWhere)->Item(0)->Code);
}

TEST(QueryRules, WhereConditionsSplitAtAndAndKeepJoins) {
  ManualCatalogFixture f(
      "SELECT _Title FROM Contents, Documents WHERE _ID = _fkContents AND _Book = 'b' AND 5 = "
      "_Sort AND (_fkUser = 'a' OR _fkUser = 'b') AND (_Book = 'x' OR _fkUser = 'y')");
  // Of the five conditions, _ID = _fkContents goes to the join, _Book = 'b' and 5 = _Sort go to
  // Contents, the OR on _fkUser alone goes to Documents, and the OR over both tables stays. On the
  // way 5 = _Sort is turned round to _Sort = 5, so that the column is on the left.
  TKVNExprToken* query = Validated(f);
  const TKVNExprToken* where = query->Item(kQueryWhere);
  ASSERT_EQ(1, where->ItemCount());
  // What stays: the OR that mixes two tables. The equality of the two became the condition of
  // the comma join between them, which is now an inner join.
  EXPECT_EQ(kOpOr, where->Item(0)->Code);
  const TKVNExprToken* join = Entry(query, 0)->Item(kFromJoins)->Item(0);
  EXPECT_EQ(kJoinInner, join->Code);
  ASSERT_EQ(1, join->ItemCount());
  EXPECT_EQ("_ID = _fkContents", ManualCatalogExpression::Print(join->Item(0)));
  // The table's equalities with constants, split apart by the join, are one condition again.
  const TKVNExprToken* on_contents = Entry(query, 0)->Item(kFromConditions);
  ASSERT_EQ(1, on_contents->ItemCount());
  EXPECT_EQ("_Book = 'b' AND _Sort = 5", ManualCatalogExpression::Print(on_contents->Item(0)));
  // An OR can't be split like an AND, but both its sides name Documents, so it moves there as one
  // condition.
  EXPECT_EQ(1, Entry(query, 1)->Item(kFromConditions)->ItemCount());
}

// Only equalities of a column with a constant are ANDed together again, in the place of the
// first and in their order; the table's other conditions stay apart.
TEST(QueryRules, ATablesConstantEqualitiesFromAJoinAreOneCondition) {
  struct Case {
    const char* where;
    std::vector<std::string> on_contents;
  };
  // In the second row _Book and _Chapter merge at the place of _Book, so _Link = _Sort, written
  // between them, ends up behind the pair, while _Sort > 3 keeps its place in front. The third row
  // shows that a computed constant such as 4 + 1 counts as a constant and is not folded. In the
  // last row _Page is a column, so _Chapter = _Page is not merged.
  const Case cases[] = {
      {"_Page = '' AND _ID = _fkContents AND _Book = 'b' AND _Chapter = 'c'",
       {"_Page = '' AND _Book = 'b' AND _Chapter = 'c'"}},
      {"_Sort > 3 AND _ID = _fkContents AND _Book = 'b' AND _Link = _Sort AND _Chapter = 'c'",
       {"_Sort > 3", "_Book = 'b' AND _Chapter = 'c'", "_Link = _Sort"}},
      {"_ID = _fkContents AND _Book = 'b' AND _Link = 4 + 1",
       {"_Book = 'b' AND _Link = 4 + 1"}},
      {"_ID = _fkContents AND _Book = 'b' AND _Chapter = _Page", {"_Book = 'b'", "_Chapter = _Page"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    ManualCatalogFixture f(std::string("SELECT _Title FROM Contents, Documents WHERE ") + c.where);
    TKVNExprToken* query = Validated(f);
    const TKVNExprToken* on_contents = Entry(query, 0)->Item(kFromConditions);
    ASSERT_EQ(static_cast<std::int32_t>(c.on_contents.size()), on_contents->ItemCount());
    for (std::size_t i = 0; i < c.on_contents.size(); ++i)
      EXPECT_EQ(c.on_contents[i],
                ManualCatalogExpression::Print(on_contents->Item(static_cast<std::int32_t>(i))));
  }
}

// Without a join or a sub-query, an AND over two tables splits down to the parts that name
// one table each; an OR over both stays in WHERE.
TEST(QueryRules, WhereConditionsOverTwoTablesWithoutAJoinSplitPerTable) {
  // One list for each place a condition can end up in. Together they account for the whole WHERE
  // clause, so a condition that is lost or placed twice shows up as a difference.
  struct Case {
    const char* where;
    std::vector<std::string> in_where;
    std::vector<std::string> on_contents;
    std::vector<std::string> on_documents;
  };
  // Splitting stops as soon as a part names one table. In the second row _Book = 'b' AND 5 = _Sort
  // is such a part: it stays a single AND and 5 = _Sort is not turned round, whereas '!' =
  // _fkUser, split off by itself, is. In the third row 1 = 1 names no table and stays with the OR
  // it is ANDed to; the printed text shows no parentheses around that OR. The NOT is resolved
  // first: not (a or b) becomes not a and not b, which gives _Book <> 'b' AND _Page = ''.
  const Case cases[] = {
      {"_Book = 'b' AND '!' = _fkUser", {}, {"_Book = 'b'"}, {"_fkUser = '!'"}},
      {"_Book = 'b' AND 5 = _Sort AND (_fkUser = 'x' OR _Page = 'y') AND _fkUser LIKE 'a%' AND "
       "(_Chapter = 'c' AND '!' = _fkUser)",
       {"_fkUser = 'x' OR _Page = 'y'"},
       {"_Book = 'b' AND 5 = _Sort", "_Chapter = 'c'"},
       {"LIKE on _fkUser", "_fkUser = '!'"}},
      {"(_fkUser = 'x' OR _fkUser = 'y') AND 1 = 1 AND NOT (_Book = 'b' OR _Page <> '')",
       {},
       {"_Book <> 'b' AND _Page = ''"},
       {"_fkUser = 'x' OR _fkUser = 'y' AND 1 = 1"}},
  };
  // The printer writes no predicates: a LIKE shows as such on its column.
  const auto printed = [](const TKVNExprToken* list) {
    std::vector<std::string> items;
    // A null list prints as no items, so an expected empty list matches whether the tree has an
    // empty list or none at all.
    for (std::int32_t i = 0; list != nullptr && i < list->ItemCount(); ++i) {
      const TKVNExprToken* item = list->Item(i);
      items.push_back(item->Kind == kKindPredicate && item->Code == kPredLike
                          ? "LIKE on " + item->Item(0)->Name
                          : ManualCatalogExpression::Print(item));
    }
    return items;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    ManualCatalogFixture f(std::string("SELECT _Title FROM Contents, Documents WHERE ") + c.where);
    TKVNExprToken* query = Validated(f);
    EXPECT_EQ(c.in_where, printed(query->Item(kQueryWhere)));
    EXPECT_EQ(c.on_contents, printed(Entry(query, 0)->Item(kFromConditions)));
    EXPECT_EQ(c.on_documents, printed(Entry(query, 1)->Item(kFromConditions)));
  }
}

TEST(QueryRules, ACorrelatedSubqueryKeepsItsPredicateInWhere) {
  ManualCatalogFixture f(
      "SELECT _Title FROM Contents Y WHERE _ID IN (SELECT _fkContents FROM Documents WHERE "
      "_fkUser = Y._Title) AND _Sort = 1");
  TKVNExprToken* query = Validated(f);
  // The subquery depends on Y._Title, a column of the current outer row, so the IN predicate is
  // kept back. _Sort = 1, ANDed to it, is independent and still moves to the entry.
  ASSERT_EQ(1, query->Item(kQueryWhere)->ItemCount());
  EXPECT_EQ(kKindPredicate, query->Item(kQueryWhere)->Item(0)->Kind);
  EXPECT_EQ(1, Entry(query, 0)->Item(kFromConditions)->ItemCount());
  // EXISTS becomes a comparison with TRUE in a filter, which names no table: the first one.
  ManualCatalogFixture g(
      "SELECT _Title FROM Contents Y, Orders WHERE EXISTS (SELECT _fkUser FROM Documents WHERE "
      "_fkContents = Y._ID)");
  // Here the subquery tests Y, which is the first entry, so the condition can leave WHERE
  // altogether. The test below covers references to the second entry.
  query = Validated(g);
  EXPECT_EQ(0, query->Item(kQueryWhere)->ItemCount());
  EXPECT_EQ("F49(SELECT _fkUser) = TRUE",
            ManualCatalogExpression::Print(Entry(query, 0)->Item(kFromConditions)->Item(0)));
}

// A correlated EXISTS goes to the entry its outer references test; testing a later entry, or
// several, it stays in WHERE for the joined rows.
TEST(QueryRules, ACorrelatedExistsIsPlacedOnTheEntryItTests) {
  // The three numbers say how many conditions remain in WHERE and how many lie on the first and on
  // the second FROM entry.
  struct Case {
    const char* text;
    std::int32_t in_where;
    std::int32_t on_first;
    std::int32_t on_second;
  };
  // The first two rows reference O, alone and together with Y, and stay in WHERE. The third also
  // has a subquery correlated with O, but it is compared with O.ID, so the condition itself names
  // the second entry and is placed there. The last EXISTS references no outer table and goes to
  // the first entry.
  const Case cases[] = {
      {"SELECT _Title FROM Contents Y, Orders O WHERE EXISTS (SELECT _fkUser FROM Documents "
       "WHERE _fkContents = O.ID)",
       1, 0, 0},
      {"SELECT _Title FROM Contents Y, Orders O WHERE EXISTS (SELECT _fkUser FROM Documents "
       "WHERE _fkContents = O.ID AND _fkUser = Y._Title)",
       1, 0, 0},
      {"SELECT _Title FROM Contents Y, Orders O WHERE O.ID = (SELECT MAX(_fkContents) FROM "
       "Documents WHERE _fkUser = O.Note)",
       0, 0, 1},
      {"SELECT _Title FROM Contents Y, Orders O WHERE EXISTS (SELECT _fkUser FROM Documents)",
       0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ManualCatalogFixture f(c.text);
    TKVNExprToken* query = Validated(f);
    auto count = [](const TKVNExprToken* list) { return list != nullptr ? list->ItemCount() : 0; };
    EXPECT_EQ(c.in_where, count(query->Item(kQueryWhere)));
    EXPECT_EQ(c.on_first, count(Entry(query, 0)->Item(kFromConditions)));
    EXPECT_EQ(c.on_second, count(Entry(query, 1)->Item(kFromConditions)));
  }
}

TEST(QueryRules, NestedQueriesAreMarked) {
  ManualCatalogFixture f("SELECT _Title, (SELECT MAX(_Sort) FROM Contents) FROM Contents C");
  TKVNExprToken* query = Validated(f);
  // The outermost query keeps code 0, while a query nested in a select expression is given a
  // different code. That is how a query node can be told apart without knowing its parent.
  EXPECT_EQ(0, query->Code);
  EXPECT_EQ(138, SelectColumn(query, 1)->Item(0)->Code);
  // A subquery used as a value takes the type of its column, here the Integer of MAX(_Sort).
  EXPECT_EQ(kTypeInteger, SelectColumn(query, 1)->DataType);
}

TEST(QueryRules, SetOperationColumnsWiden) {
  ManualCatalogFixture f("SELECT _Title FROM Contents UNION ALL SELECT _fkUser FROM Documents");
  TKVNExprToken* query = Validated(f);
  // The widened length and type are written to the first query's select columns, since those
  // describe the rows of the whole set operation.
  EXPECT_EQ(50, SelectColumn(query, 0)->Length);
  ManualCatalogFixture g("SELECT _Sort FROM Contents UNION SELECT Amount FROM Orders");
  query = Validated(g);
  // _Sort by itself is an Integer, so the Decimal can only come from the second operand. The
  // operand order does not decide the type; the wider one wins.
  EXPECT_EQ(kTypeDecimal, SelectColumn(query, 0)->DataType);
}

TEST(QueryRules, SelectExpressionsCompareByBindingAndShape) {
  ManualCatalogFixture f("SELECT _Sort + 1, _Sort + 1, _Sort + 2 FROM Contents");
  TKVNExprToken* query = Validated(f);
  const TKVNExprToken* a = SelectColumn(query, 0)->Item(0);
  const TKVNExprToken* b = SelectColumn(query, 1)->Item(0);
  const TKVNExprToken* c = SelectColumn(query, 2)->Item(0);
  // The two _Sort + 1 expressions are separate nodes in separate columns, so equality rests on
  // their structure and bindings and not on the pointers. A different constant is enough to make
  // them unequal, and a null operand gives false instead of being followed.
  EXPECT_TRUE(TKVNExprValidater::SelectExprEqual(a, b));
  EXPECT_FALSE(TKVNExprValidater::SelectExprEqual(a, c));
  EXPECT_FALSE(TKVNExprValidater::SelectExprEqual(a, nullptr));
}

}  // namespace
}  // namespace kvn
