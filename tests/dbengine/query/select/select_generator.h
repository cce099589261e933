// Seeded SELECT statements over the tables of seeded_tables.h, each written twice: in our
// dialect and in SQLite's, together with how the two answers are to be compared. The queries
// come in families (one shape of query each), so that a family whose execution is not ready
// can be left out of a run while the others are checked.
//
// Where the two engines agree without help: NULL sorts first in ascending and last in
// descending order in both; texts compare ignoring letter case in both, since SQLite's columns
// are declared NOCASE where ours are case-insensitive (seeded_tables.h).
//
// Where the two engines mean different things by the same text, the SQLite side is written to
// mean what ours does:
// - LIKE follows the column's collation in our engine and ignores ASCII case everywhere in
//   SQLite: over a column that compares byte by byte, SQLite gets the same test as GLOB.
// - RANGE s TO e (rows s to e of the result, from 1) is SQLite's LIMIT e - s + 1 OFFSET s - 1.
// - IF(c THEN a ELSE b) and IFNULL(v, a, b) are SQLite's CASE forms.
// - Set operations chain to the right in our engine (A op1 B op2 C is A op1 (B op2 C)); SQLite
//   chains to the left, so the right part is a derived table there.
// - MIN and MAX over a NOCASE column give SQLite a result without that collation: ordered by
//   its position, the SQLite side adds COLLATE NOCASE.
// - SQLite has no EXCEPT ALL and no INTERSECT ALL: their expected rows are computed from the
//   two operands' rows (EXCEPT ALL takes one left row away per equal right row; INTERSECT ALL
//   keeps every left row, duplicates included, that has an equal row on the right).
// - AVG takes the type of its argument in our engine: over integers it is the quotient cut
//   towards zero, SQLite's CAST(AVG(x) AS INTEGER). Division is left out for the same reason.
#ifndef TESTS_DBENGINE_QUERY_SELECT_SELECT_GENERATOR_H
#define TESTS_DBENGINE_QUERY_SELECT_SELECT_GENERATOR_H

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace kvn::testing {

enum class Family {
  Plain,         // one table, WHERE
  Distinct,      // SELECT DISTINCT
  Aggregate,     // one-row aggregates, COUNT(*), MIN and MAX among them
  Average,       // AVG, whose type differs most between engines
  Grouped,       // GROUP BY with aggregates
  Having,        // GROUP BY ... HAVING
  GroupedDistinct,  // COUNT(DISTINCT x) per group, the groups' rows interleaved
  Ordered,       // ORDER BY over select columns
  Ranged,        // ORDER BY ... RANGE
  RangeNoOrder,  // RANGE without ORDER BY: only the count and membership are checked
  Sensitive,     // one table, WHERE and ORDER BY, asking for a live cursor on the table
  InnerJoin,     // [INNER] JOIN ... ON
  LeftJoin,      // LEFT [OUTER] JOIN ... ON
  RightJoin,     // RIGHT [OUTER] JOIN ... ON
  CommaJoin,     // FROM a, b WHERE
  ThreeTables,   // two joins
  JoinGrouped,   // joins with GROUP BY
  Derived,       // a derived table in FROM
  Subquery,      // IN, NOT IN and scalar subqueries in WHERE
  Correlated,    // EXISTS and scalar subqueries that refer to the outer row
  Union,
  UnionAll,
  Except,
  Intersect,
  ExceptAll,
  IntersectAll,
  SetChain,      // A op B op C
  SetOrdered,    // a set operation with ORDER BY
  Positional,    // ORDER BY n, the n-th result column, over the query forms
  DerivedComputed,  // derived tables with computed, literal, CASE and sub-query columns
  DerivedNested,    // derived tables two and three deep
  HavingAggregates,  // HAVING over a select list of aggregates only, without GROUP BY
  DistinctGrouped,  // SELECT DISTINCT with GROUP BY, alike groups among the rows
  OuterThenInner,   // an inner join whose condition names the target of a left outer join
  Manual,        // the manual's own queries (manual_tables.h), not generated here
  Count          // number of families
};

const char* FamilyName(Family family);

// How the answers are compared.
enum class Expectation {
  SameRows,      // SQLite's rows, in any order, or in key order where order_keys is set
  ExceptAll,     // computed from left_sqlite and right_sqlite
  IntersectAll,
  SubsetOfCount  // RANGE without ORDER BY: range_count rows, each one of SQLite's rows
};

struct GeneratedQuery {
  Family family = Family::Plain;
  std::string ours;
  std::string sqlite;
  Expectation expectation = Expectation::SameRows;
  // Result columns the ORDER BY sorts on, in order; empty when the order is free. Ours must
  // give them in SQLite's sequence (rows with equal keys in any order among themselves).
  std::vector<int> order_keys;
  std::string left_sqlite, right_sqlite;  // operands of EXCEPT ALL and INTERSECT ALL
  std::int64_t range_start = 1, range_count = 0;  // RANGE's first row and its most rows
  bool sensitive = false;  // run asking for a live cursor where the query allows one
};

// count queries of the family, drawn from the seed.
std::vector<GeneratedQuery> GenerateQueries(Family family, int count, std::uint32_t seed);

}  // namespace kvn::testing

#endif  // TESTS_DBENGINE_QUERY_SELECT_SELECT_GENERATOR_H
