// A mixed batch of queries over two schemas, the same table of queries for the comparison test
// (a small size) and for the speed comparison with SQLite (20,000 and 100,000 rows): the
// manual's two tables, and a relational schema of customers, their orders and the orders'
// lines. The batch holds every kind of query a client sends: filters, LIKE, joins (comma joins
// among them), EXISTS, IN and correlated sub-queries, GROUP BY with HAVING, DISTINCT, set
// operators and ORDER BY. Each query is written in the form both engines read the same way
// (select_generator.h names where the dialects differ), so that one text serves both sides.
#ifndef TESTS_DBENGINE_QUERY_SELECT_MIXED_QUERIES_H
#define TESTS_DBENGINE_QUERY_SELECT_MIXED_QUERIES_H

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/dbengine/query/select/manual_tables.h"
#include "tests/dbengine/query/select/seeded_tables.h"
#include "tests/dbengine/query/select/select_generator.h"

namespace kvn::testing {

// The sizes of both schemas: the manual's shape and the number of order lines (a quarter as
// many orders, a twentieth as many customers).
struct MixedShape {
  // The contents table gets books * (1 + chapters * (1 + pages)) rows from this shape,
  // independently of lines; MixedShapeOf is what keeps the two schemas near the same size.
  ManualShape manual;
  int lines;
  // The floors keep a tiny shape usable: lines = 8 would give 2 orders and no customers, and
  // DrawOrders would then have too few ids to draw from. At 20,000 lines there are 5,000 orders
  // and 1,000 customers, so an order has about four lines and a customer about five orders.
  int Orders() const { return std::max(4, lines / 4); }
  int Customers() const { return std::max(2, lines / 20); }
  // Orders are placed over so many days that a day holds about twenty of them.
  int Days() const { return std::max(30, Orders() / 20); }
};

// A manual of about rows entries beside rows order lines.
inline MixedShape MixedShapeOf(int rows) {
  // A book of 20 chapters with 49 pages each is 1 + 20 * (1 + 49) = 1,001 entries, hence one book
  // per 1,000 rows: 20,000 rows give 20 books and 20,020 entries. Below 2,000 rows there is still
  // one whole book.
  return {ManualShape{std::max(1, rows / 1000), 20, 49}, rows};
}

// MixedQueries names some of these cities, regions and statuses in its query texts ('Lowmoor',
// 'south', 'returned'). Renaming one here without changing the text leaves that query with no
// rows, and both engines would then agree on an empty result.
inline const char* const kCities[] = {"Northgate", "Eastbrook", "Westmere", "Southam",
                                      "Highfield", "Lowmoor",   "Kingsbay", "Ashford"};
inline const char* const kRegions[] = {"north", "south", "east", "west"};
inline const char* const kStatuses[] = {"open", "paid", "shipped", "returned"};

// Customers, Orders and Lines drawn from the seed. Some orders name a customer that does not
// exist, some customers have no orders and some orders no lines; a region may be NULL.
inline std::vector<SeedTable> DrawOrders(std::uint32_t seed, const MixedShape& shape) {
  // One generator feeds all three tables in turn, so the data depends on the order of the draws:
  // adding a draw for customers changes every order and line after it. Braced lists evaluate their
  // elements from left to right, which fixes the order within a row too.
  std::mt19937 random(seed);
  // Both ends are included: draw(1, 9) is 1 + random() % 9, so 1 to 9. high must not be below low,
  // since high = low - 1 would divide by zero. A plain remainder gives the same rows with every
  // standard library, which std::uniform_int_distribution does not promise.
  auto draw = [&](int low, int high) {
    return low + static_cast<int>(random() % static_cast<unsigned>(high - low + 1));
  };
  SeedTable customers{"Customers",
                      {{"CustID", SeedKind::Integer},
                       {"Name", SeedKind::Text, 40},
                       {"City", SeedKind::Text, 20},
                       {"Region", SeedKind::Text, 10},
                       {"Since", SeedKind::Integer}},
                      {{"__PrimaryKey", kIndexTypePrimaryKey, {"CustID"}},
                       {"ByCity", kIndexTypeNormal, {"City"}}},
                      {}};
  // Ids run from 1 without gaps, which the orders' CustID range relies on. About one region in ten
  // is NULL, and such a row skips the second draw for the region's name, so it uses up one number
  // fewer.
  for (int id = 1; id <= shape.Customers(); ++id) {
    customers.rows.push_back(
        {std::to_string(id), "Customer " + std::to_string(id), std::string(kCities[random() % std::size(kCities)]),
         random() % 10 == 0 ? SeedValue() : SeedValue(kRegions[random() % std::size(kRegions)]),
         std::to_string(draw(2000, 2025))});
  }
  SeedTable orders{"Orders",
                   {{"OrderID", SeedKind::Integer},
                    {"CustID", SeedKind::Integer},
                    {"Placed", SeedKind::Integer},
                    {"Status", SeedKind::Text, 10},
                    {"Total", SeedKind::Integer}},
                   {{"__PrimaryKey", kIndexTypePrimaryKey, {"OrderID"}},
                    {"ByCustomer", kIndexTypeNormal, {"CustID"}},
                    {"ByPlaced", kIndexTypeNormal, {"Placed"}}},
                   {}};
  // Orders draw their CustID up to this bound, a twentieth past the last customer and at least one
  // past it. With 1,000 customers it is 1,050, so ids 1,001 to 1,050 match no customer and inner
  // joins drop those orders. Customers without orders arise by chance alone.
  const int dangling = shape.Customers() + std::max(1, shape.Customers() / 20);
  for (int id = 1; id <= shape.Orders(); ++id) {
    orders.rows.push_back({std::to_string(id), std::to_string(draw(1, dangling)),
                           std::to_string(draw(1, shape.Days())),
                           std::string(kStatuses[random() % std::size(kStatuses)]),
                           std::to_string(draw(10, 2000))});
  }
  SeedTable lines{"Lines",
                  {{"LineID", SeedKind::Integer},
                   {"OrderID", SeedKind::Integer},
                   {"Product", SeedKind::Text, 20},
                   {"Qty", SeedKind::Integer},
                   {"Price", SeedKind::Integer}},
                  {{"__PrimaryKey", kIndexTypePrimaryKey, {"LineID"}},
                   {"ByOrder", kIndexTypeNormal, {"OrderID"}},
                   {"ByProduct", kIndexTypeNormal, {"Product"}}},
                  {}};
  // OrderID stays within the existing orders, so a line always has its order, while an order that
  // is never drawn has no lines. Products come from the manual's word list, so the product names
  // in the query texts must stay in kManualWords.
  for (int id = 1; id <= shape.lines; ++id) {
    lines.rows.push_back({std::to_string(id), std::to_string(draw(1, shape.Orders())),
                          std::string(kManualWords[random() % std::size(kManualWords)]),
                          std::to_string(draw(1, 9)), std::to_string(draw(1, 500))});
  }
  return {customers, orders, lines};
}

// One query of the batch, with a short label for the speed table.
struct MixedQuery {
  // Starts with M for a query on the manual's tables or R for one on the relational schema.
  std::string label;
  GeneratedQuery query;
};

// The batch for the shape: the manual's queries, then the relational ones. Parameters are
// chosen from the shape, so that each selective query finds rows at every size.
inline std::vector<MixedQuery> MixedQueries(const MixedShape& shape) {
  std::vector<MixedQuery> batch;
  // Stores one text for both engines. order_keys are the ORDER BY columns as zero-based positions
  // in the result, most significant first; they carry no direction, and an empty list means that
  // the query promises no order.
  auto add = [&](const char* label, Family family, const std::string& text,
                 std::vector<int> order_keys = {}) {
    MixedQuery mixed{label, {}};
    mixed.query.family = family;
    mixed.query.ours = mixed.query.sqlite = text;
    mixed.query.order_keys = std::move(order_keys);
    batch.push_back(std::move(mixed));
  };
  const ManualShape& m = shape.manual;
  // Wraps n into the books that exist and adds the SQL quotes: with three books, book(5) is 1 + 4
  // % 3 = 2, so 'BK2'. With a single book each call gives 'BK1'. The shape must have at least one
  // book, or the remainder divides by zero.
  auto book = [&](int n) { return "'BK" + std::to_string(1 + (n - 1) % m.books) + "'"; };
  auto chapter = [&](int n) { return "'CH" + std::to_string(1 + (n - 1) % m.chapters) + "'"; };
  // Entries are numbered book by book: the book, then each chapter followed by its pages.
  auto chapter_id = [&](int b, int c) {
    // Wrapped in the same way as in book() and chapter(), so the id always belongs to an existing
    // chapter.
    b = 1 + (b - 1) % m.books;
    c = 1 + (c - 1) % m.chapters;
    // Must follow the numbering in DrawManual. With 20 chapters of 49 pages, chapter_id(2, 3)
    // skips the 1,001 entries of book 1, the entry of book 2 itself and two chapters of 50
    // entries: 1001 + 1 + 100 + 1 = 1103.
    return std::to_string((b - 1) * (1 + m.chapters * (1 + m.pages)) + 1 + (c - 1) * (1 + m.pages) + 1);
  };
  const int entries = m.books * (1 + m.chapters * (1 + m.pages));
  auto s = [](int n) { return std::to_string(n); };

  // ---- The manual
  add("M filter codes", Family::Plain,
      "SELECT _ID, _Title FROM Contents WHERE _Book = " + book(2) + " AND _Chapter = " + chapter(3));
  add("M filter link", Family::Plain,
      "SELECT _ID, _Page FROM Contents WHERE _Link = " + chapter_id(1, 2) + " AND _Sort IS NULL");
  add("M filter bool", Family::Plain, "SELECT COUNT(*) FROM Contents WHERE NOT _Developer");
  add("M like prefix", Family::Plain, "SELECT _ID FROM Contents WHERE _Title LIKE 'Title printer%'");
  // Titles end in a word and the entry's id, so this finds the "ledger" titles whose id begins
  // with 1.
  add("M like inner", Family::Plain, "SELECT _ID, _Title FROM Contents WHERE _Title LIKE '%ledger 1%'");
  add("M id range", Family::Plain,
      "SELECT _ID FROM Contents WHERE _ID BETWEEN " + s(entries / 3) + " AND " + s(entries / 3 + 200) +
          " AND _Sort = 3");
  // Book and chapter both vary, so that the three links still differ when there is only one book
  // and the book number wraps.
  add("M in list", Family::Ordered,
      "SELECT _ID FROM Contents WHERE _Link IN (" + chapter_id(1, 1) + ", " + chapter_id(2, 2) + ", " +
          chapter_id(3, 3) + ") ORDER BY _ID",
      {0});
  add("M min max", Family::Aggregate,
      "SELECT MIN(_ID), MAX(_ID), COUNT(_Sort) FROM Contents WHERE _Book = " + book(2));
  add("M group book", Family::Grouped, "SELECT _Book, COUNT(*) FROM Contents GROUP BY _Book");
  // Each chapter has exactly m.pages pages, so the bound is met with equality and a comparison
  // that is off by one would lose all the groups. The filter on _Page keeps book and chapter
  // entries out of the counts.
  add("M group having", Family::Having,
      "SELECT _Book, _Chapter, COUNT(*) FROM Contents WHERE _Page <> '' GROUP BY _Book, _Chapter "
      "HAVING COUNT(*) >= " + s(m.pages));
  add("M group nulls", Family::Grouped,
      "SELECT _Sort, COUNT(*), MIN(_ID), MAX(_ID) FROM Contents GROUP BY _Sort");
  add("M group users", Family::Having,
      "SELECT _fkUser, COUNT(*) FROM Documents GROUP BY _fkUser HAVING COUNT(*) > 10");
  // _Sort is NULL in a fifth of the rows and otherwise 0 to 5, so 49 pages sum to about 98. The
  // bound is 49 * 5 / 2 = 122 in integer division, which few chapters exceed.
  add("M group sum", Family::Having,
      "SELECT _Link, COUNT(*), SUM(_Sort) FROM Contents WHERE _Link > 0 GROUP BY _Link "
      "HAVING SUM(_Sort) > " + s(m.pages * 5 / 2));
  add("M distinct", Family::Distinct, "SELECT DISTINCT _Chapter FROM Contents WHERE _Book = " + book(1));
  add("M distinct two", Family::Distinct, "SELECT DISTINCT _Sort, _Developer FROM Contents");
  add("M join", Family::InnerJoin,
      "SELECT C._ID, D._fkUser FROM Contents C JOIN Documents D ON C._ID = D._fkContents "
      "WHERE C._Book = " + book(3) + " AND C._Chapter = " + chapter(2));
  add("M comma join", Family::CommaJoin,
      "SELECT C._Title, D._fkUser FROM Contents C, Documents D WHERE C._ID = D._fkContents "
      "AND D._fkUser = 'wuz' AND C._Book = " + book(2));
  add("M comma parent", Family::CommaJoin,
      "SELECT P._Title, C._Title FROM Contents P, Contents C WHERE C._Link = P._ID AND P._Book = " +
          book(1) + " AND P._Chapter = " + chapter(1) + " AND P._Page = ''");
  // The user is tested in ON, not in WHERE, so an entry without a '&' document stays in the result
  // with a NULL _fkUser.
  add("M left join", Family::LeftJoin,
      "SELECT C._ID, D._fkUser FROM Contents C LEFT JOIN Documents D ON C._ID = D._fkContents "
      "AND D._fkUser = '&' WHERE C._Book = " + book(4) + " AND C._Page = ''");
  add("M join group", Family::JoinGrouped,
      "SELECT C._Book, COUNT(*) FROM Contents C JOIN Documents D ON C._ID = D._fkContents "
      "WHERE D._fkUser = 'wuz' GROUP BY C._Book");
  add("M join distinct", Family::Distinct,
      "SELECT DISTINCT C._Book FROM Contents C JOIN Documents D ON C._ID = D._fkContents "
      "WHERE D._fkUser = '&'");
  add("M exists", Family::Correlated,
      "SELECT C._ID FROM Contents C WHERE C._Book = " + book(2) +
          " AND EXISTS (SELECT D._fkUser FROM Documents D WHERE D._fkContents = C._ID AND D._fkUser = 'wuz')");
  // Only entries without a page can lack documents: DrawManual gives each page at least its '!'
  // version but skips about three in four books and chapters.
  add("M not exists", Family::Correlated,
      "SELECT COUNT(*) FROM Contents C WHERE C._Page = '' AND NOT EXISTS "
      "(SELECT D._fkUser FROM Documents D WHERE D._fkContents = C._ID)");
  add("M in", Family::Subquery,
      "SELECT _ID, _Title FROM Contents WHERE _ID IN (SELECT _fkContents FROM Documents "
      "WHERE _fkUser = 'wuz') AND _Book = " + book(1));
  // NOT IN is never true once the list holds a NULL; the drawn _fkContents is always set, so the
  // count is a real one.
  add("M not in", Family::Subquery,
      "SELECT COUNT(*) FROM Contents WHERE _Chapter = '' AND _ID NOT IN (SELECT _fkContents FROM Documents)");
  add("M scalar count", Family::Correlated,
      "SELECT C._ID, (SELECT COUNT(*) FROM Documents D WHERE D._fkContents = C._ID) FROM Contents C "
      "WHERE C._Book = " + book(2) + " AND C._Chapter = " + chapter(5));
  add("M scalar parent", Family::Correlated,
      "SELECT C._ID, (SELECT P._Title FROM Contents P WHERE P._ID = C._Link) FROM Contents C "
      "WHERE C._Book = " + book(3) + " AND C._Page <> ''");
  add("M scalar where", Family::Correlated,
      "SELECT C._ID FROM Contents C WHERE C._Book = " + book(1) +
          " AND C._Sort > (SELECT MIN(S._Sort) FROM Contents S WHERE S._Link = C._Link)");
  add("M union", Family::Union,
      "SELECT _ID FROM Contents WHERE _Book = " + book(1) +
          " AND _Page = '' UNION SELECT _fkContents FROM Documents WHERE _fkUser = '&'");
  // With a single book both halves read the same chapter, and UNION ALL must then return each
  // title twice.
  add("M union all", Family::UnionAll,
      "SELECT _Title FROM Contents WHERE _Link = " + chapter_id(1, 1) +
          " UNION ALL SELECT _Title FROM Contents WHERE _Link = " + chapter_id(2, 1));
  // Each documented entry has a '!' version, so this leaves the documented entries that have no
  // 'wuz' version.
  add("M except", Family::Except,
      "SELECT _fkContents FROM Documents WHERE _fkUser = '!' EXCEPT "
      "SELECT _fkContents FROM Documents WHERE _fkUser = 'wuz'");
  add("M intersect", Family::Intersect,
      "SELECT _fkContents FROM Documents WHERE _fkUser = '&' INTERSECT "
      "SELECT _fkContents FROM Documents WHERE _fkUser = 'wuz'");
  add("M order title", Family::Ordered,
      "SELECT _ID, _Title FROM Contents WHERE _Book = " + book(5) + " ORDER BY _Title", {1});
  // Many entries share a _Sort, so _ID settles the ties; the keys follow the ORDER BY, column 1
  // before column 0.
  add("M order sort", Family::Ordered,
      "SELECT _ID, _Sort FROM Contents WHERE _Link = " + chapter_id(2, 4) + " ORDER BY _Sort DESC, _ID",
      {1, 0});
  add("M order all", Family::Ordered,
      "SELECT _ID, _Book, _Chapter, _Page FROM Contents ORDER BY _Book, _Chapter, _Page", {1, 2, 3});
  add("M like document", Family::Plain,
      "SELECT COUNT(*) FROM Documents WHERE _Document LIKE '%printer invoice%'");
  // EntryQuery puts its own quotes around the codes, so those added by book() and chapter() are
  // cut off first: 'BK2' with quotes has five characters, and substr(1, 3) leaves BK2.
  const ManualQuery entry = EntryQuery(book(2).substr(1, book(2).size() - 2),
                                       chapter(3).substr(1, chapter(3).size() - 2), "PG4");
  // Only ours is taken, so SQLite also runs the text without ORDER BY _ID, and the query has no
  // order keys.
  add("M entry", Family::Manual, entry.ours);
  const ManualQuery fetch = PageFetchQuery(book(3).substr(1, book(3).size() - 2),
                                           chapter(2).substr(1, chapter(2).size() - 2), "PG5");
  add("M page fetch", Family::Manual, fetch.ours);

  // ---- Customers, orders and lines
  const int days = shape.Days();
  add("R filter", Family::Plain, "SELECT OrderID, Total FROM Orders WHERE CustID = 17");
  // Bounds taken from days move with the size. At 20,000 lines there are 250 days, so this reads
  // days 125 to 130: about 120 orders, a quarter of them returned.
  add("R filter range", Family::Plain,
      "SELECT OrderID FROM Orders WHERE Status = 'returned' AND Placed BETWEEN " + s(days / 2) + " AND " +
          s(days / 2 + 5));
  add("R filter city", Family::Plain, "SELECT CustID, Name FROM Customers WHERE City = 'Lowmoor'");
  add("R like sum", Family::Aggregate, "SELECT COUNT(*), SUM(Qty * Price) FROM Lines WHERE Product LIKE 'b%'");
  add("R like suffix", Family::Plain, "SELECT Name FROM Customers WHERE Name LIKE '%7'");
  // Matches report, export and import, three of the thirty words, and only the quantity 9, so
  // about one line in ninety.
  add("R like inner", Family::Plain,
      "SELECT LineID, Product FROM Lines WHERE Product LIKE '%port%' AND Qty > 8");
  // The names are stored with a capital C, so this counts rows only where LIKE ignores case, as
  // SQLite's does for ASCII letters by default.
  add("R like case", Family::Aggregate, "SELECT COUNT(*) FROM Customers WHERE Name LIKE 'customer 1%'");
  add("R join three", Family::ThreeTables,
      "SELECT C.Name, O.OrderID, L.Product, L.Qty FROM Customers C JOIN Orders O ON O.CustID = C.CustID "
      "JOIN Lines L ON L.OrderID = O.OrderID WHERE C.CustID = 23");
  add("R comma three", Family::CommaJoin,
      "SELECT C.Name, O.OrderID, L.Product FROM Customers C, Orders O, Lines L WHERE O.CustID = C.CustID "
      "AND L.OrderID = O.OrderID AND C.City = 'Westmere' AND O.Status = 'open' AND O.Placed < " + s(days / 4));
  add("R comma two", Family::CommaJoin,
      "SELECT O.OrderID, L.LineID FROM Orders O, Lines L WHERE L.OrderID = O.OrderID AND O.Placed = " +
          s(days / 3));
  add("R left join", Family::LeftJoin,
      "SELECT C.CustID, O.OrderID FROM Customers C LEFT JOIN Orders O ON O.CustID = C.CustID "
      "WHERE C.CustID <= 40");
  // A drawn order always has an OrderID, so a NULL here can only come from the left join finding
  // no order for the customer.
  add("R left anti", Family::LeftJoin,
      "SELECT C.CustID FROM Customers C LEFT JOIN Orders O ON O.CustID = C.CustID WHERE O.OrderID IS NULL");
  add("R join group", Family::JoinGrouped,
      "SELECT C.City, COUNT(*), SUM(O.Total) FROM Customers C JOIN Orders O ON O.CustID = C.CustID "
      "GROUP BY C.City");
  add("R join group lines", Family::JoinGrouped,
      "SELECT O.Status, COUNT(*), SUM(L.Qty) FROM Orders O JOIN Lines L ON L.OrderID = O.OrderID "
      "WHERE O.Placed < " + s(days / 10) + " GROUP BY O.Status");
  add("R having count", Family::Having,
      "SELECT OrderID, COUNT(*), SUM(Qty) FROM Lines GROUP BY OrderID HAVING COUNT(*) >= 9");
  // A customer's orders total about 5,000 on average, so few pass 11,000. The sum stands only in
  // HAVING, not in the result, and the customer ids that do not exist form groups as well.
  add("R having sum", Family::Having,
      "SELECT CustID, COUNT(*) FROM Orders GROUP BY CustID HAVING SUM(Total) > 11000");
  add("R group product", Family::Grouped,
      "SELECT Product, COUNT(*), MIN(Price), MAX(Price) FROM Lines GROUP BY Product");
  add("R distinct", Family::Distinct, "SELECT DISTINCT Product FROM Lines WHERE Qty = 9");
  add("R join distinct", Family::Distinct,
      "SELECT DISTINCT O.CustID FROM Orders O JOIN Lines L ON L.OrderID = O.OrderID "
      "WHERE L.Product = 'barcode' AND L.Qty > 7");
  add("R exists", Family::Correlated,
      "SELECT C.CustID, C.Name FROM Customers C WHERE C.City = 'Northgate' AND EXISTS "
      "(SELECT O.OrderID FROM Orders O WHERE O.CustID = C.CustID AND O.Status = 'returned')");
  add("R not exists", Family::Correlated,
      "SELECT COUNT(*) FROM Orders O WHERE NOT EXISTS (SELECT L.LineID FROM Lines L WHERE L.OrderID = O.OrderID)");
  add("R in", Family::Subquery,
      "SELECT OrderID, Total FROM Orders WHERE CustID IN (SELECT CustID FROM Customers "
      "WHERE Region = 'south' AND Since > 2020)");
  add("R in day", Family::Subquery,
      "SELECT LineID FROM Lines WHERE OrderID IN (SELECT OrderID FROM Orders WHERE Placed = " + s(days / 5) + ")");
  // Finds customers whose orders were all returned, and those with no orders at all. Orders for
  // missing customers add ids to the list that exclude nobody.
  add("R not in", Family::Subquery,
      "SELECT CustID FROM Customers WHERE CustID NOT IN (SELECT CustID FROM Orders WHERE Status <> 'returned')");
  add("R scalar sum", Family::Correlated,
      "SELECT O.OrderID, (SELECT SUM(L.Qty * L.Price) FROM Lines L WHERE L.OrderID = O.OrderID) "
      "FROM Orders O WHERE O.CustID = 9");
  // An order without lines has a NULL sum, so the comparison is not true and the order drops out,
  // whereas "R scalar sum" keeps such an order and shows the NULL.
  add("R scalar where", Family::Correlated,
      "SELECT O.OrderID FROM Orders O WHERE O.Placed < " + s(days / 10) +
          " AND O.Total > (SELECT SUM(L.Price) FROM Lines L WHERE L.OrderID = O.OrderID)");
  // For a customer without orders the two sub-queries differ: COUNT gives 0 and MAX gives NULL.
  add("R scalar two", Family::Correlated,
      "SELECT C.CustID, (SELECT COUNT(*) FROM Orders O WHERE O.CustID = C.CustID), "
      "(SELECT MAX(O.Placed) FROM Orders O WHERE O.CustID = C.CustID) FROM Customers C WHERE C.Region = 'north'");
  add("R derived", Family::Derived,
      "SELECT T.CustID, T.Spent FROM (SELECT CustID, SUM(Total) AS Spent FROM Orders GROUP BY CustID) T "
      "WHERE T.Spent > 9000");
  add("R union", Family::Union,
      "SELECT CustID FROM Orders WHERE Placed = " + s(days / 6) +
          " UNION SELECT CustID FROM Customers WHERE Since = 2001");
  add("R union all", Family::UnionAll,
      "SELECT Product FROM Lines WHERE OrderID = 10 UNION ALL SELECT Product FROM Lines WHERE OrderID = 11");
  add("R except", Family::Except,
      "SELECT CustID FROM Customers WHERE City = 'Eastbrook' EXCEPT SELECT CustID FROM Orders WHERE Status = 'open'");
  // INTERSECT removes duplicates, so an order with several printer lines still appears once.
  add("R intersect", Family::Intersect,
      "SELECT OrderID FROM Lines WHERE Product = 'printer' INTERSECT SELECT OrderID FROM Lines WHERE Product = 'ledger'");
  add("R order", Family::Ordered,
      "SELECT OrderID, Placed, Total FROM Orders WHERE CustID < 30 ORDER BY Placed DESC, OrderID", {1, 0});
  add("R order join", Family::Ordered,
      "SELECT C.Name, O.OrderID, O.Total FROM Customers C JOIN Orders O ON O.CustID = C.CustID "
      "WHERE O.Placed BETWEEN " + s(days / 2) + " AND " + s(days / 2 + 3) + " ORDER BY O.Total DESC, O.OrderID",
      {2, 1});
  // ORDER BY positions count from 1 and order_keys from 0, so "2 DESC, 1" becomes {1, 0}. Product
  // is the group key and therefore unique, which settles equal sums.
  add("R order group", Family::Positional,
      "SELECT Product, SUM(Qty) FROM Lines GROUP BY Product ORDER BY 2 DESC, 1", {1, 0});
  add("R min max", Family::Aggregate, "SELECT MIN(Placed), MAX(Placed), COUNT(*) FROM Orders WHERE CustID = 3");
  return batch;
}

}  // namespace kvn::testing

#endif  // TESTS_DBENGINE_QUERY_SELECT_MIXED_QUERIES_H
