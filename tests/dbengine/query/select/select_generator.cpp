// The families of generated SELECTs: each draws its pieces (conditions, select lists, join
// conditions) from small vocabularies over the seeded tables, writing every piece in both
// dialects at once.
#include "tests/dbengine/query/select/select_generator.h"

#include <array>

namespace kvn::testing {
namespace {

// One piece of SQL in both dialects; a plain text converts to the same text in both.
struct Both {
  // The two texts of one piece grow side by side. Make and the branches of One that fill a query
  // by hand copy ours to GeneratedQuery::ours and, where one SQLite statement gives the expected
  // rows, lite to GeneratedQuery::sqlite.
  std::string ours, lite;
  Both() = default;
  // Members are initialised in the order of their declaration, so ours copies the text before lite
  // moves it away. With the fields declared the other way round, ours would copy a moved-from
  // string.
  Both(std::string same) : ours(same), lite(std::move(same)) {}
  // C++ applies only one user-defined conversion implicitly. Without this constructor a literal
  // could not become a Both by way of std::string, and sums such as sql + " GROUP BY Grp" would
  // not compile.
  Both(const char* same) : Both(std::string(same)) {}
  Both(std::string o, std::string l) : ours(std::move(o)), lite(std::move(l)) {}
};

// Joins the halves separately, so a difference between the dialects inside one piece stays in its
// own text. Being a free function, it also takes plain text on either side; two std::strings still
// meet in the standard operator+ and become a Both later.
Both operator+(const Both& a, const Both& b) { return {a.ours + b.ours, a.lite + b.lite}; }

// The source of every choice, over one random engine. Equal seeds give equal queries only while
// the sequence of draws stays the same: adding, removing or reordering a draw changes what follows
// it. C++ leaves open which operand of + or which argument is evaluated first, so where a piece
// needs two independent draws, they go into named locals first.
class Draw {
 public:
  explicit Draw(std::uint32_t seed) : random_(seed) {}

  // A number from low to high, both included. For Int(-1, 10) the span is 12, so a raw value of 23
  // gives 23 % 12 = 11 and the result 10. low must not exceed high: with high one below low, the
  // span is 0 and the modulo divides by zero. The plain modulo also gives the same numbers with
  // every standard library, which the standard distributions do not promise.
  int Int(int low, int high) {
    return low + static_cast<int>(random_() % static_cast<unsigned>(high - low + 1));
  }
  // Int gives 0 to 99, so 25 holds for the 25 values 0 to 24, 0 percent is never true and 100
  // percent is true each time.
  bool Chance(int percent) { return Int(0, 99) < percent; }
  // Returns a reference into the array, so the array has to outlive the use of the result; the
  // callers pass static or namespace-level tables. An entry listed twice is drawn twice as often.
  template <typename T, std::size_t N>
  const T& Of(const std::array<T, N>& values) {
    return values[random_() % N];
  }

  // A condition on Items, its columns qualified by q ("" or "I.").
  Both ItemCondition(const std::string& q, int depth = 0) {
    // Only depths 0 and 1 may split or negate, so the recursion ends at depth 2 and a condition
    // holds at most four simple tests. At depth 2 the check stops before Chance, and no number is
    // drawn.
    if (depth < 2 && Chance(25)) {
      const char* joiner = Chance(50) ? " AND " : " OR ";
      // Both sides are drawn into locals, left first. Inside one sum the compiler could evaluate
      // the right call first and give another query for the same seed.
      const Both left = ItemCondition(q, depth + 1);
      const Both right = ItemCondition(q, depth + 1);
      // The parentheses keep an OR together when a caller puts the condition behind a join test
      // and AND. Without them, I.ID = P.ItemID AND a OR b would accept every pair that satisfies
      // b, joined or not.
      return Both("(") + left + joiner + right + ")";
    }
    if (depth < 2 && Chance(6)) return Both("NOT (") + ItemCondition(q, depth + 1) + ")";
    static const std::array<const char*, 6> kCompare = {"=", "<>", "<", "<=", ">", ">="};
    // The letter case of the values makes no difference for Word, whose collation ignores it, but
    // it does for Code, which compares byte by byte: there 'ab' and 'AB' are two values.
    static const std::array<const char*, 5> kWordValues = {"'apple'", "'PLUM'", "'kiwi'",
                                                           "'fig tree'", "''"};
    static const std::array<const char*, 4> kCodeValues = {"'ab'", "'AB'", "'x1'", "'cd'"};
    // Sixteen equally likely numbers: 0 and 1 share the comparison on Num, which thus comes up
    // twice as often as each other form, and the default stands for 15 alone.
    switch (Int(0, 15)) {
      case 0:
      case 1: {
        const char* compare = Of(kCompare);
        const int value = Int(-1, 10);
        return q + "Num " + compare + " " + std::to_string(value);
      }
      case 2: {
        const char* compare = Of(kCompare);
        const int value = Int(-40, 40);
        return q + "Amt " + compare + " " + std::to_string(value);
      }
      case 3: {
        // The two ranges overlap, so the bounds may come out reversed: with low 5 and high 3,
        // BETWEEN 5 AND 3 is true for no row, which is a valid query with an empty answer.
        const int low = Int(0, 5);
        const int high = Int(3, 9);
        return q + "Num BETWEEN " + std::to_string(low) + " AND " + std::to_string(high);
      }
      case 4: {
        // The three values are drawn independently and may repeat, as in IN (4, 4, 7); a row that
        // matches a repeated value still appears once.
        const int a = Int(0, 9);
        const int b = Int(0, 9);
        const int c = Int(0, 9);
        return q + "Num IN (" + std::to_string(a) + ", " + std::to_string(b) + ", " +
               std::to_string(c) + ")";
      }
      case 5:
        return q + (Chance(50) ? "Num IS NULL" : "Word IS NOT NULL");
      case 6: {
        const char* compare = Chance(70) ? "=" : "<>";
        const char* value = Of(kWordValues);
        return q + "Word " + compare + " " + value;
      }
      case 7:
        return q + "Word " + Of(kCompare) + " 'kiwi'";
      case 8: {
        static const std::array<const char*, 4> kPatterns = {"'ap%'", "'%E%'", "'p_um'", "'%tree'"};
        const char* like = Chance(80) ? "Word LIKE " : "Word NOT LIKE ";
        return q + like + Of(kPatterns);
      }
      case 9:
        return q + "Code = " + Of(kCodeValues);
      case 10: {
        // Our LIKE over a byte-by-byte column is SQLite's GLOB.
        static const std::array<std::array<const char*, 2>, 3> kPatterns = {
            {{"'x%'", "'x*'"}, {"'A%'", "'A*'"}, {"'_b'", "'?b'"}}};
        // One draw picks the pair, so both dialects test the same pattern: % becomes * and _
        // becomes ?, as in 'x%' and 'x*'. Two separate draws could give each engine a different
        // test.
        const auto& pattern = Of(kPatterns);
        return {q + "Code LIKE " + pattern[0], q + "Code GLOB " + pattern[1]};
      }
      case 11:
        // Done is itself the condition, with no comparison. NOT binds tighter than AND and OR, so
        // the negated form needs no parentheses when it is joined to others.
        return Chance(50) ? q + "Done" : "NOT " + q + "Done";
      case 12: {
        const char* compare = Of(kCompare);
        const int value = Int(-20, 30);
        // The qualifier has to precede both columns. The sum is NULL where either column is NULL,
        // and the comparison then rejects the row whatever the value.
        return q + "Num + " + q + "Amt " + compare + " " + std::to_string(value);
      }
      case 13:
        return q + "Grp = " + std::to_string(Int(1, 5));
      case 14: {
        const char* compare = Of(kCompare);
        const int value = Int(1, 300);
        return q + "ID " + compare + " " + std::to_string(value);
      }
      default: {
        // low is at most 0 and high at least 0, so the bounds are never reversed and 0 lies
        // between them: no row with an Amt of 0 passes.
        const int low = Int(-30, 0);
        const int high = Int(0, 30);
        return q + "Amt NOT BETWEEN " + std::to_string(low) + " AND " + std::to_string(high);
      }
    }
  }

  // A single simple test on Parts, without AND or OR at its top level, so callers can put it
  // behind AND without parentheses. A form with OR added here would need its own, as in
  // ItemCondition.
  Both PartCondition(const std::string& q) {
    static const std::array<const char*, 6> kCompare = {"=", "<>", "<", "<=", ">", ">="};
    switch (Int(0, 4)) {
      case 0: {
        const char* compare = Of(kCompare);
        const int value = Int(0, 20);
        return q + "Qty " + compare + " " + std::to_string(value);
      }
      case 1:
        return q + "Tag = " + (Chance(50) ? "'red'" : "'BLUE'");
      case 2:
        return q + "Qty IS NULL";
      case 3:
        return q + "ItemID < " + std::to_string(Int(1, 330));
      default:
        return q + "Tag LIKE 'r%'";
    }
  }

  // Select items of Items: a plain column or an expression with a name, never twice the same
  // result name.
  std::vector<std::string> ItemColumns(const std::string& q, int low, int high) {
    // $ stands for the qualifier.
    static const std::array<const char*, 11> kItems = {
        "$ID",  "$Num", "$Amt", "$Word", "$Code", "$Grp", "$Done", "$Num + $Amt AS Total",
        "$Amt * 2 AS Twice", "$Grp - $Num AS Diff", "-$Amt AS Negated"};
    // Indexes into kItems, shuffled only as far as needed: the first count places become the
    // choice. Since each index occurs once, no column or alias is picked twice.
    std::vector<int> order(kItems.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::vector<std::string> picked;
    // count has to lie between 1 and the number of entries in kItems. With 0 the select list would
    // be empty, and beyond the table the swap below would have no index left to draw from.
    const int count = Int(low, high);
    for (int i = 0; i < count; ++i) {
      // Place i is swapped with itself or a later place, so the places before it stay settled.
      // With 11 entries, the first step chooses among 11 and the second among the remaining 10.
      std::swap(order[i], order[i + static_cast<int>(random_() % (order.size() - i))]);
      std::string item;
      // With q as "I.", "$Num + $Amt AS Total" becomes "I.Num + I.Amt AS Total"; with an empty q
      // the mark just disappears. The alias carries no mark and so stays unqualified.
      for (const char* c = kItems[order[i]]; *c != 0; ++c) item += *c == '$' ? q : std::string(1, *c);
      picked.push_back(item);
    }
    return picked;
  }

  // The name under which a select item shows in the result.
  static std::string ResultName(const std::string& item) {
    // An alias wins over the expression before it: "Amt * 2 AS Twice" gives "Twice", the 4
    // skipping the text " AS ". Without an alias the part after the qualifier remains, so "I.Num"
    // gives "Num". An unnamed expression such as COUNT(*) comes back unchanged.
    const std::size_t as = item.find(" AS ");
    std::string name = as == std::string::npos ? item : item.substr(as + 4);
    const std::size_t dot = name.find('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
  }

 private:
  std::mt19937 random_;
};

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  // The comma depends on whether text is still empty, which works as long as no item is an empty
  // string.
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

Both Where(const Both& condition) { return Both(" WHERE ") + condition; }

// Wraps a finished text and leaves the other fields at their defaults: SameRows with no order
// keys, so rows are compared in any order. Queries that carry an ORDER BY, a RANGE or another
// expectation are filled by hand in One, because those fields must be set along with the text.
GeneratedQuery Make(Family family, const Both& sql) {
  GeneratedQuery query;
  query.family = family;
  query.ours = sql.ours;
  query.sqlite = sql.lite;
  return query;
}

// ORDER BY over some of the result columns (by result name), recorded as keys of the query.
Both OrderBy(Draw& draw, const std::vector<std::string>& items, GeneratedQuery& query,
             bool unique_last, bool by_position = false) {
  // Zero-based positions in items, most significant key first.
  std::vector<int> keys;
  // One or two keys, and only one if there is a single column. A repeated draw is dropped below,
  // so two draws may leave one key. items must not be empty, or the range would run from 1 to 0.
  const int count = draw.Int(1, std::min<int>(2, static_cast<int>(items.size())));
  for (int k = 0; k < count; ++k) {
    const int key = draw.Int(0, static_cast<int>(items.size()) - 1);
    bool seen = false;
    for (int other : keys) seen = seen || other == key;
    if (!seen) keys.push_back(key);
  }
  if (unique_last) {
    // A unique last key makes the order total, so that a RANGE cuts the same rows.
    int id = -1;
    // Searches by result name, so "I.ID" would count as well as "ID". If no item is named ID, id
    // stays -1 and no key is added; the order is then not total, so callers that cut a range pass
    // the items through WithID first.
    for (std::size_t i = 0; i < items.size(); ++i)
      if (Draw::ResultName(items[i]) == "ID") id = static_cast<int>(i);
    bool seen = false;
    for (int other : keys) seen = seen || other == id;
    if (id >= 0 && !seen) keys.push_back(id);
  }
  Both text = " ORDER BY ";
  for (std::size_t k = 0; k < keys.size(); ++k) {
    // Each key gets its own direction, the added ID too: a unique key settles ties just as well in
    // descending order.
    const bool descending = draw.Chance(35);
    const std::string& item = items[keys[k]];
    // Positions in SQL count from 1 while keys count from 0, so key 0 is written as ORDER BY 1.
    const std::string key = by_position ? std::to_string(keys[k] + 1) : Draw::ResultName(item);
    // SQLite's MIN and MAX give a result without the column's collation, so a position that
    // names one over a case-insensitive text is ordered case-insensitively there by hand.
    const bool nocase = by_position && item.find("(Word)") != std::string::npos;
    // The comma belongs to the text before the key. COLLATE NOCASE goes only to the SQLite half
    // and has to stand between the key and DESC, as in "2 COLLATE NOCASE DESC".
    const std::string ours = (k > 0 ? ", " : "") + key;
    text = text + Both(ours, ours + (nocase ? " COLLATE NOCASE" : "")) +
           (descending ? " DESC" : "");
    // Only the column is recorded, not the direction: the answers are compared against SQLite's
    // own sequence, which already reflects DESC.
    query.order_keys.push_back(keys[k]);
  }
  return text;
}

// The select items of a query that must include ID, for a RANGE cut over a total order.
std::vector<std::string> WithID(std::vector<std::string> items, const std::string& q) {
  // Looks at result names, so a list that already has ID is returned as it is and the name does
  // not appear twice. Otherwise ID goes in front and moves the other columns by one, so the select
  // list and the ORDER BY keys must be built from the returned list.
  for (const std::string& item : items)
    if (Draw::ResultName(item) == "ID") return items;
  items.insert(items.begin(), q + "ID");
  return items;
}

// Writes the cut in both dialects and notes it in the query. Both ends are included: a start of 5
// and an end of 9 give RANGE 5 TO 9, a range_count of 5, and LIMIT 5 OFFSET 4. The count lies
// between 1 and 31, and the range may start beyond the last row, which leaves the answer short or
// empty.
Both Range(Draw& draw, GeneratedQuery& query) {
  const int start = draw.Int(1, 40);
  const int end = start + draw.Int(0, 30);
  query.range_start = start;
  query.range_count = end - start + 1;
  return {" RANGE " + std::to_string(start) + " TO " + std::to_string(end),
          " LIMIT " + std::to_string(end - start + 1) + " OFFSET " + std::to_string(start - 1)};
}

const std::array<const char*, 7> kAggregates = {"COUNT(*)",  "COUNT(Num)", "SUM(Amt)",
                                                "MIN(Amt)",  "MAX(Word)",  "MIN(Num)",
                                                "COUNT(DISTINCT Word)"};
// Per group, DISTINCT aggregates have a family of their own.
const std::array<const char*, 6> kGroupAggregates = {"COUNT(*)", "COUNT(Num)", "SUM(Amt)",
                                                     "MIN(Amt)", "MAX(Word)",  "MIN(Num)"};

// Two operands of a set operation with the same column types: an integer and a text.
Both SetOperand(Draw& draw) {
  // Each form gives an integer first and a text second, so any two of them can be combined. A new
  // form has to keep that order, and cannot end in ORDER BY or RANGE, since an operator and
  // another operand may follow it.
  switch (draw.Int(0, 3)) {
    case 0:
      return Both("SELECT Num, Word FROM Items") + Where(draw.ItemCondition(""));
    case 1:
      return Both("SELECT KNum, KName FROM Kinds") +
             (draw.Chance(50) ? Both(" WHERE KNum > " + std::to_string(draw.Int(0, 8))) : Both());
    case 2:
      return Both("SELECT ItemID, Tag FROM Parts") + Where(draw.PartCondition(""));
    default:
      return Both("SELECT Grp, Word FROM Items") + Where(draw.ItemCondition(""));
  }
}

// SELECT Num, Word FROM Items WHERE ... op <operand>: the left operand of a set operation whose
// result columns are known by name.
template <std::size_t N>
Both LeftOfSet(Draw& draw, const std::array<const char*, N>& operators) {
  // The condition, the operator and the right operand are drawn in this order into locals. The
  // left operand is fixed because a set operation takes its column names from it, and ORDER BY by
  // name relies on Num and Word.
  const Both where = Where(draw.ItemCondition(""));
  const char* op = draw.Of(operators);
  const Both right = SetOperand(draw);
  return Both("SELECT Num, Word FROM Items") + where + op + right;
}

// Builds one query of the family. Results compared as unordered rows go through Make; the branches
// with an ORDER BY, a RANGE or separately run operands fill a GeneratedQuery themselves, since
// OrderBy and Range write into it while they produce their text.
GeneratedQuery One(Family family, Draw& draw) {
  switch (family) {
    case Family::Plain: {
      const auto items = draw.ItemColumns("", 1, 5);
      return Make(family, Both("SELECT " + Joined(items) + " FROM Items") +
                              (draw.Chance(90) ? Where(draw.ItemCondition("")) : Both()));
    }
    case Family::Distinct: {
      static const std::array<const char*, 6> kLists = {"Num", "Word", "Grp, Num", "Code",
                                                        "Done, Grp", "Num, Word"};
      const Both select = std::string("SELECT DISTINCT ") + draw.Of(kLists) + " FROM Items";
      return Make(family, select + (draw.Chance(70) ? Where(draw.ItemCondition("")) : Both()));
    }
    case Family::Aggregate: {
      std::string list = draw.Of(kAggregates);
      // The second draw may repeat the first, as in COUNT(*), COUNT(*); that is valid and gives
      // two equal columns.
      if (draw.Chance(50)) list += std::string(", ") + draw.Of(kAggregates);
      return Make(family, Both("SELECT " + list + " FROM Items") +
                              (draw.Chance(80) ? Where(draw.ItemCondition("")) : Both()));
    }
    // Over the values 3 and 4 SQLite's AVG is 3.5, and the cast makes it 3; over -3 and -4 it
    // gives -3, not -4. Where there is nothing to average, AVG is NULL and the cast leaves it
    // NULL.
    case Family::Average:
      // AVG takes its argument's type: over integers, the quotient cut towards zero.
      if (draw.Chance(50))
        return Make(family, Both("SELECT AVG(Amt) FROM Items", "SELECT CAST(AVG(Amt) AS INTEGER) FROM Items") +
                                Where(draw.ItemCondition("")));
      return Make(family, Both("SELECT Grp, AVG(Num) FROM Items", "SELECT Grp, CAST(AVG(Num) AS INTEGER) FROM Items") +
                              Where(draw.ItemCondition("")) + " GROUP BY Grp");
    case Family::Grouped:
    case Family::Having: {
      static const std::array<const char*, 4> kGroups = {"Grp", "Num", "Word", "Grp, Num"};
      // The same text serves as the start of the select list and as the GROUP BY, so every column
      // outside an aggregate is a grouping column. Drawing it twice could select a column that the
      // groups do not fix.
      const std::string group = draw.Of(kGroups);
      std::string list = group + ", " + draw.Of(kGroupAggregates);
      if (draw.Chance(40)) list += std::string(", ") + draw.Of(kGroupAggregates);
      Both sql = Both("SELECT " + list + " FROM Items") +
                 (draw.Chance(70) ? Where(draw.ItemCondition("")) : Both()) + " GROUP BY " + group;
      if (family == Family::Having) {
        static const std::array<const char*, 4> kHaving = {"COUNT(*) > ", "SUM(Amt) > ",
                                                           "MIN(Amt) < ", "COUNT(Num) >= "};
        const char* having = draw.Of(kHaving);
        // Low limits are part of the range: COUNT(*) > -5 keeps every group. The aggregate tested
        // here need not be in the select list.
        const int limit = draw.Int(-10, 20);
        sql = sql + " HAVING " + having + std::to_string(limit);
      }
      return Make(family, sql);
    }
    case Family::GroupedDistinct: {
      static const std::array<const char*, 3> kShapes = {
          "SELECT Grp, COUNT(DISTINCT Word) FROM Items", "SELECT Num, COUNT(DISTINCT Grp) FROM Items",
          "SELECT Grp, SUM(DISTINCT Num) FROM Items"};
      const std::string shape = draw.Of(kShapes);
      // The grouping column is cut out of the shape itself. "SELECT " takes 7 characters and in
      // "SELECT Grp, ..." the comma is at 10, so substr(7, 3) gives "Grp". Each shape must
      // therefore begin with its single grouping column, followed by a comma.
      return Make(family, Both(shape) + (draw.Chance(50) ? Where(draw.ItemCondition("")) : Both()) +
                              " GROUP BY " + shape.substr(7, shape.find(',') - 7));
    }
    case Family::Sensitive:
    case Family::Ordered:
    case Family::Ranged: {
      const bool ranged = family == Family::Ranged;
      auto items = draw.ItemColumns("", 1, 4);
      // This comes before the select list is joined and before OrderBy, so that both see the same
      // columns in the same positions.
      if (ranged) items = WithID(items, "");
      GeneratedQuery query;
      Both sql = Both("SELECT " + Joined(items) + " FROM Items") +
                 (draw.Chance(80) ? Where(draw.ItemCondition("")) : Both());
      // Ordered and Ranged get an ORDER BY each time, Sensitive in half of the cases; without one
      // order_keys stays empty and the order is free. Passing ranged as unique_last adds ID as the
      // last key where a cut follows.
      if (family != Family::Sensitive || draw.Chance(50)) sql = sql + OrderBy(draw, items, query, ranged);
      if (ranged) sql = sql + Range(draw, query);
      query.family = family;
      query.sensitive = family == Family::Sensitive;
      query.ours = sql.ours;
      query.sqlite = sql.lite;
      return query;
    }
    case Family::RangeNoOrder: {
      // With ID in the select list no two of SQLite's rows are alike, so each row of ours can
      // match only one of them.
      const auto items = WithID(draw.ItemColumns("", 1, 3), "");
      GeneratedQuery query;
      const Both sql = Both("SELECT " + Joined(items) + " FROM Items") +
                       (draw.Chance(70) ? Where(draw.ItemCondition("")) : Both());
      // Only the RANGE half of the text is used. The call is still needed for range_start and
      // range_count, which it records in the query for the comparison.
      Both range = Range(draw, query);
      query.family = family;
      query.ours = sql.ours + range.ours;
      query.sqlite = sql.lite;  // every row; ours must return range_count of them at most
      query.expectation = Expectation::SubsetOfCount;
      return query;
    }
    case Family::InnerJoin:
    case Family::LeftJoin:
    case Family::RightJoin: {
      // " JOIN " is listed twice, so the short form is drawn in two of three cases.
      static const std::array<const char*, 3> kInner = {" JOIN ", " INNER JOIN ", " JOIN "};
      static const std::array<const char*, 2> kLeft = {" LEFT JOIN ", " LEFT OUTER JOIN "};
      static const std::array<const char*, 2> kRight = {" RIGHT JOIN ", " RIGHT OUTER JOIN "};
      const char* join = family == Family::InnerJoin  ? draw.Of(kInner)
                         : family == Family::LeftJoin ? draw.Of(kLeft)
                                                      : draw.Of(kRight);
      auto items = draw.ItemColumns("I.", 1, 3);
      items.push_back(draw.Chance(50) ? "P.PID" : "P.Qty");
      if (draw.Chance(50)) items.push_back("P.Tag");
      Both on = Both("I.ID = P.ItemID");
      // In the ON clause the extra test only decides which pairs match. For an outer join, a row
      // of the preserved side that loses its match stays in the result with NULLs, whereas the
      // same test in WHERE could remove it.
      if (draw.Chance(30)) on = on + " AND " + draw.PartCondition("P.");
      Both sql = Both("SELECT " + Joined(items) + " FROM Items I") + join + "Parts P ON " + on;
      if (draw.Chance(70)) {
        // A WHERE over the outer side of an outer join keeps its meaning in both engines.
        sql = sql + Where(family == Family::RightJoin ? draw.PartCondition("P.")
                                                      : draw.ItemCondition("I."));
      }
      return Make(family, sql);
    }
    case Family::CommaJoin: {
      // The join condition of a comma join is tested on every pair: the pairs stay few.
      if (draw.Chance(15)) {
        const auto items = draw.ItemColumns("I.", 1, 3);
        return Make(family, Both("SELECT " + Joined(items) + ", P.Qty FROM Items I, Parts P WHERE I.ID = P.ItemID AND ") +
                                draw.ItemCondition("I."));
      }
      // Reached in 85 of 100 cases, so this form makes up 34 percent of the family and the one
      // after it 51. Both join through the small table Kinds.
      if (draw.Chance(40))
        return Make(family, Both("SELECT K.KName, P.PID, P.Tag FROM Kinds K, Parts P WHERE K.KNum = P.Qty AND ") +
                                draw.PartCondition("P."));
      return Make(family, Both("SELECT K.KName, I.ID, I.Word FROM Kinds K, Items I WHERE K.KNum = I.Num AND ") +
                              draw.ItemCondition("I."));
    }
    case Family::ThreeTables: {
      static const std::array<const char*, 4> kShapes = {
          "SELECT I.ID, P.PID, K.KName FROM Items I JOIN Parts P ON I.ID = P.ItemID JOIN Kinds K ON K.KNum = I.Num",
          "SELECT I.ID, P.PID, K.KID FROM Items I LEFT JOIN Parts P ON I.ID = P.ItemID LEFT JOIN Kinds K ON K.KNum = I.Num",
          "SELECT I.ID, P.Qty, K.KName FROM Items I JOIN Parts P ON I.ID = P.ItemID LEFT OUTER JOIN Kinds K ON K.KNum = P.Qty",
          "SELECT K.KID, I.ID, P.PID FROM Kinds K JOIN Items I ON I.Num = K.KNum LEFT JOIN Parts P ON P.ItemID = I.ID"};
      const Both shape = draw.Of(kShapes);
      return Make(family, shape + Where(draw.ItemCondition("I.")));
    }
    case Family::JoinGrouped: {
      static const std::array<const char*, 4> kShapes = {
          "SELECT I.Grp, COUNT(*), SUM(P.Qty) FROM Items I JOIN Parts P ON I.ID = P.ItemID",
          "SELECT I.Grp, COUNT(P.PID), MAX(P.Qty) FROM Items I LEFT JOIN Parts P ON I.ID = P.ItemID",
          "SELECT K.KName, COUNT(*), MIN(I.Amt) FROM Kinds K, Items I WHERE K.KNum = I.Num AND I.Num > 2",
          "SELECT I.Word, COUNT(*) FROM Items I JOIN Parts P ON I.ID = P.ItemID"};
      const std::string shape = draw.Of(kShapes);
      Both sql = shape;
      // The shape with a comma join already has its WHERE, and a second one would be a syntax
      // error.
      if (shape.find("WHERE") == std::string::npos && draw.Chance(50))
        sql = sql + Where(draw.ItemCondition("I."));
      const std::size_t comma = shape.find(',');
      // For "SELECT I.Grp, ..." the comma is at 12, so substr(7, 5) gives "I.Grp". The qualifier
      // is kept, because the grouping column is named as it is in the select list.
      sql = sql + " GROUP BY " + shape.substr(7, comma - 7);
      if (draw.Chance(30)) sql = sql + " HAVING COUNT(*) > " + std::to_string(draw.Int(0, 30));
      return Make(family, sql);
    }
    case Family::Derived: {
      switch (draw.Int(0, 2)) {
        case 0:
          return Make(family, Both("SELECT D.Num, COUNT(*) FROM (SELECT Num, Amt FROM Items") +
                                  Where(draw.ItemCondition("")) + ") D GROUP BY D.Num");
        case 1:
          return Make(family, Both("SELECT X.ID, P.PID FROM (SELECT ID, Num FROM Items") +
                                  Where(draw.ItemCondition("")) +
                                  ") X JOIN Parts P ON X.ID = P.ItemID");
        default: {
          // The condition and the number are two draws for one statement, so each has its own line
          // to fix their order.
          const Both where = Where(draw.ItemCondition(""));
          const int group = draw.Int(1, 4);
          return Make(family, Both("SELECT DISTINCT Y.Word FROM (SELECT Word, Grp FROM Items") +
                                  where + ") Y WHERE Y.Grp > " + std::to_string(group));
        }
      }
    }
    case Family::Subquery: {
      switch (draw.Int(0, 2)) {
        case 0:
          // The draw goes up to 12; where no KID is greater than the number, the inner SELECT is
          // empty and IN holds for no row.
          return Make(family, Both("SELECT ID, Num FROM Items WHERE Num IN (SELECT KNum FROM Kinds WHERE KID > ") +
                                  std::to_string(draw.Int(1, 12)) + ")");
        case 1:
          // MAX without GROUP BY gives exactly one row, as a scalar subquery needs. If no part is
          // tagged red that row is NULL, and the comparison rejects every item.
          return Make(family, Both("SELECT ID FROM Items WHERE Amt > (SELECT MAX(Qty) FROM Parts WHERE Tag = 'red') AND ") +
                                  draw.ItemCondition(""));
        default:
          // A NULL ItemID would pass NOT IN when the inner SELECT is empty, but be unknown when it
          // has rows. The last test removes such parts in both cases.
          return Make(family, Both("SELECT PID FROM Parts WHERE ItemID NOT IN (SELECT ID FROM Items WHERE ") +
                                  draw.ItemCondition("") + ") AND ItemID IS NOT NULL");
      }
    }
    case Family::Correlated: {
      if (draw.Chance(50))
        return Make(family, Both("SELECT ID, Word FROM Items I WHERE EXISTS (SELECT PID FROM Parts P WHERE P.ItemID = I.ID AND ") +
                                draw.PartCondition("P.") + ")");
      // COUNT(*) over no rows is 0, so an item without parts shows 0 here rather than NULL, and no
      // item is lost as it would be in an inner join.
      return Make(family, Both("SELECT ID, (SELECT COUNT(*) FROM Parts P WHERE P.ItemID = I.ID) AS PartCount FROM Items I") +
                              Where(draw.ItemCondition("I.")));
    }
    case Family::Union:
    case Family::UnionAll:
    case Family::Except:
    case Family::Intersect: {
      static const std::array<const char*, 4> kOperators = {" UNION ", " UNION ALL ", " EXCEPT ",
                                                            " INTERSECT "};
      // Relies on Union, UnionAll, Except and Intersect standing next to each other in the enum in
      // the order of kOperators: Except is two after Union and gives index 2. Changing the enum's
      // order means changing the table too.
      const int index = static_cast<int>(family) - static_cast<int>(Family::Union);
      const Both left = SetOperand(draw);
      const Both right = SetOperand(draw);
      return Make(family, left + kOperators[index] + right);
    }
    case Family::ExceptAll:
    case Family::IntersectAll: {
      const Both left = SetOperand(draw);
      const Both right = SetOperand(draw);
      GeneratedQuery query;
      query.family = family;
      const bool except = family == Family::ExceptAll;
      query.ours = left.ours + (except ? " EXCEPT ALL " : " INTERSECT ALL ") + right.ours;
      // With left rows 1, 1, 2 and a right row 1, EXCEPT ALL leaves 1 and 2, while INTERSECT ALL
      // keeps 1 and 1. No single SQLite statement is given, so sqlite stays empty and the two
      // operands are stored on their own.
      query.expectation = except ? Expectation::ExceptAll : Expectation::IntersectAll;
      query.left_sqlite = left.lite;
      query.right_sqlite = right.lite;
      return query;
    }
    case Family::SetChain: {
      static const std::array<const char*, 4> kOperators = {" UNION ", " UNION ALL ", " EXCEPT ",
                                                            " INTERSECT "};
      const Both a = SetOperand(draw);
      const Both b = SetOperand(draw);
      const Both c = SetOperand(draw);
      const char* first = draw.Of(kOperators);
      const char* second = draw.Of(kOperators);
      GeneratedQuery query;
      query.family = family;
      query.ours = a.ours + first + b.ours + second + c.ours;
      // The grouping changes the answer: if all three operands hold just the row 1, A EXCEPT (B
      // EXCEPT C) gives 1, but (A EXCEPT B) EXCEPT C gives nothing. SQLite takes no bare
      // parentheses around an operand, hence the SELECT * FROM around the right part.
      query.sqlite = a.lite + first + "SELECT * FROM (" + b.lite + second + c.lite + ")";
      return query;
    }
    case Family::SetOrdered: {
      static const std::array<const char*, 3> kOperators = {" UNION ", " UNION ALL ", " EXCEPT "};
      GeneratedQuery query;
      Both sql = LeftOfSet(draw, kOperators);
      // The ORDER BY stands after the last operand and sorts the whole result. The names passed
      // are those of LeftOfSet's first operand and have to follow it if it changes.
      sql = sql + OrderBy(draw, {"Num", "Word"}, query, false);
      query.family = family;
      query.ours = sql.ours;
      query.sqlite = sql.lite;
      return query;
    }
    case Family::Positional: {
      // ORDER BY n over a plain, a DISTINCT, a grouped and a set-operation query.
      GeneratedQuery query;
      // The result columns in the order of the select list. OrderBy takes the positions from this
      // list, so in each case it has to match the columns of sql exactly.
      std::vector<std::string> items;
      Both sql;
      switch (draw.Int(0, 3)) {
        case 0:
          items = draw.ItemColumns("", 1, 4);
          sql = Both("SELECT " + Joined(items) + " FROM Items") + Where(draw.ItemCondition(""));
          break;
        case 1:
          items = {"Grp", "Word"};
          sql = Both("SELECT DISTINCT Grp, Word FROM Items") + Where(draw.ItemCondition(""));
          break;
        case 2:
          // The aggregate's text is kept as an item, which is how OrderBy notices MAX(Word) and
          // adds the collation for SQLite.
          items = {"Grp", draw.Of(kGroupAggregates)};
          sql = Both("SELECT " + Joined(items) + " FROM Items") + Where(draw.ItemCondition("")) +
                " GROUP BY Grp";
          break;
        default: {
          static const std::array<const char*, 3> kOperators = {" UNION ", " UNION ALL ",
                                                                " EXCEPT "};
          items = {"Num", "Word"};
          sql = LeftOfSet(draw, kOperators);
        }
      }
      sql = sql + OrderBy(draw, items, query, false, true);
      query.family = family;
      query.ours = sql.ours;
      query.sqlite = sql.lite;
      return query;
    }
    case Family::DerivedComputed: {
      // The derived column, an integer or a text in both engines.
      static const std::array<const char*, 7> kComputed = {
          "Num + 1", "7", "'x'", "CASE WHEN Num > 4 THEN 'big' ELSE 'small' END",
          "(SELECT MAX(KNum) FROM Kinds)", "Amt * 2 - Num", "CASE Grp WHEN 1 THEN 10 ELSE Grp END"};
      const Both select = std::string("SELECT ID, ") + draw.Of(kComputed) + " AS b FROM Items";
      const Both inner = select + (draw.Chance(70) ? Where(draw.ItemCondition("")) : Both());
      switch (draw.Int(0, 3)) {
        case 0: return Make(family, Both("SELECT COUNT(*) FROM (") + inner + ") t");
        case 1: return Make(family, Both("SELECT t.ID, t.b FROM (") + inner + ") t");
        // A literal column puts all inner rows into one group. With Num + 1, the rows whose Num is
        // NULL form a group of their own.
        case 2:
          return Make(family, Both("SELECT t.b, COUNT(*) FROM (") + inner + ") t GROUP BY t.b");
        default:
          return Make(family, Both("SELECT t.ID FROM (") + inner + ") t WHERE t.b IS NOT NULL");
      }
    }
    case Family::DerivedNested: {
      static const std::array<const char*, 4> kInner = {"Word", "Num", "Grp", "Num + Amt"};
      const Both select = std::string("SELECT ID AS a, ") + draw.Of(kInner) + " AS b FROM Items";
      Both sql = select + Where(draw.ItemCondition(""));
      // The number of derived tables around the innermost SELECT: the loop adds depth - 1 of them
      // and the final statement adds u. A depth of 2 gives t1 and u, a depth of 3 gives t1, t2 and
      // u.
      const int depth = draw.Int(2, 3);
      for (int level = 1; level < depth; ++level) {
        const std::string name = "t" + std::to_string(level);
        const Both filter = draw.Chance(40) ? Both(" WHERE " + name + ".a > " +
                                                   std::to_string(draw.Int(0, 200)))
                                            : Both();
        // Each level passes its columns on as a and b, so the next one can use the same names
        // whatever the innermost expression was. The filter follows the closing parenthesis and
        // the alias it refers to.
        sql = Both("SELECT " + name + ".a AS a, " + name + ".b AS b FROM (") + sql + ") " + name +
              filter;
      }
      if (draw.Chance(50)) return Make(family, Both("SELECT u.b FROM (") + sql + ") u");
      return Make(family, Both("SELECT COUNT(*), MAX(u.a) FROM (") + sql + ") u");
    }
    case Family::HavingAggregates: {
      static const std::array<const char*, 5> kShapes = {
          "SELECT COUNT(*) FROM Items", "SELECT MIN(Amt) FROM Items", "SELECT MAX(Num) FROM Items",
          "SELECT COUNT(*), SUM(Amt) FROM Items", "SELECT MIN(Num), MAX(Num) FROM Items"};
      static const std::array<const char*, 5> kHaving = {"COUNT(*) > ", "MIN(Amt) < ",
                                                         "MAX(Num) >= ", "COUNT(*) <= ",
                                                         "SUM(Amt) > "};
      // Goes with kHaving entry by entry, through the same index: for MAX(Num) >= the centre is 8,
      // and the draw moves the limit to between -92 and 108.
      static const std::array<int, 5> kLimits = {150, 0, 8, 200, 0};
      const int which = draw.Int(0, 4);
      const int limit = kLimits[static_cast<std::size_t>(which)] + draw.Int(-100, 100);
      // Drawn independently of the HAVING test, which may thus use an aggregate that is not
      // selected. Without GROUP BY all rows form one group, so the answer has one row or none.
      const Both shape = draw.Of(kShapes);
      return Make(family, shape + (draw.Chance(50) ? Where(draw.ItemCondition("")) : Both()) +
                              " HAVING " + kHaving[static_cast<std::size_t>(which)] +
                              std::to_string(limit));
    }
    case Family::DistinctGrouped: {
      static const std::array<const char*, 5> kShapes = {
          "SELECT DISTINCT COUNT(*) FROM Items$ GROUP BY Grp",
          "SELECT DISTINCT MIN(Num) FROM Items$ GROUP BY Word",
          "SELECT DISTINCT Grp FROM Items$ GROUP BY Grp, Num",
          "SELECT DISTINCT Done, COUNT(*) FROM Items$ GROUP BY Done, Grp",
          "SELECT DISTINCT MAX(Grp) FROM Items$ GROUP BY Num"};
      const std::string shape = draw.Of(kShapes);
      // The mark shows where the WHERE belongs, between FROM and GROUP BY. The text is split
      // around it and the + 1 below drops the mark itself; every shape needs exactly one.
      const std::size_t mark = shape.find('$');
      const Both where = draw.Chance(60) ? Where(draw.ItemCondition("")) : Both();
      return Make(family, Both(shape.substr(0, mark)) + where + shape.substr(mark + 1));
    }
    case Family::OuterThenInner: {
      // An item without parts leaves the left join with a NULL Qty, which equals no KNum, so the
      // inner join drops the row again. An engine that ran the inner join's test as part of the
      // outer join would wrongly keep it.
      static const std::array<const char*, 3> kShapes = {
          "SELECT I.ID, P.PID, K.KID FROM Items I LEFT JOIN Parts P ON I.ID = P.ItemID "
          "JOIN Kinds K ON K.KNum = P.Qty",
          "SELECT I.ID, P.PID, K.KName FROM Items I LEFT OUTER JOIN Parts P ON P.ItemID = I.ID "
          "INNER JOIN Kinds K ON P.Qty = K.KNum AND K.KID > 3",
          "SELECT I.ID, P.Tag FROM Items I LEFT JOIN Parts P ON I.ID = P.ItemID "
          "JOIN Kinds K ON K.KNum = P.Qty LEFT JOIN Parts Q ON Q.PID = K.KID"};
      const Both shape = draw.Of(kShapes);
      return Make(family, shape + (draw.Chance(70) ? Where(draw.ItemCondition("I.")) : Both()));
    }
    // Nothing is drawn for these two; they fall through to the default query, whose texts are
    // empty and whose family reads Plain. There is no default label, so a compiler that checks
    // enum switches can report a family without a case.
    case Family::Manual:
    case Family::Count:
      break;
  }
  return {};
}

}  // namespace

const char* FamilyName(Family family) {
  // The enum value is the index, so the names have to follow the enum's order. Count fixes the
  // length: a missing name would leave a null pointer at the end, and Count itself lies past the
  // last entry and must not be passed.
  static const std::array<const char*, static_cast<std::size_t>(Family::Count)> kNames = {
      "Plain",     "Distinct",    "Aggregate",   "Average",   "Grouped",   "Having",
      "GroupedDistinct", "Ordered",   "Ranged",      "RangeNoOrder", "Sensitive", "InnerJoin", "LeftJoin",  "RightJoin",
      "CommaJoin", "ThreeTables", "JoinGrouped", "Derived",   "Subquery",  "Correlated", "Union",
      "UnionAll",  "Except",      "Intersect",   "ExceptAll", "IntersectAll", "SetChain",
      "SetOrdered", "Positional", "DerivedComputed", "DerivedNested", "HavingAggregates",
      "DistinctGrouped", "OuterThenInner", "Manual"};
  return kNames[static_cast<std::size_t>(family)];
}

std::vector<GeneratedQuery> GenerateQueries(Family family, int count, std::uint32_t seed) {
  // Gives each family its own sequence for the same seed: seed 1 starts Plain at 131 and Distinct
  // at 132. Since the enum value takes part, inserting a family changes the queries of all those
  // after it.
  Draw draw(seed * 131u + static_cast<std::uint32_t>(family));
  std::vector<GeneratedQuery> queries;
  // All queries come from the one Draw, so a smaller count gives the first queries of a larger one
  // with the same seed. A count of zero or less gives an empty list.
  for (int i = 0; i < count; ++i) queries.push_back(One(family, draw));
  return queries;
}

}  // namespace kvn::testing
