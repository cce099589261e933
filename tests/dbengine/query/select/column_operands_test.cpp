// Select items and conditions whose operands are columns of one type, read where the row's data
// lies: every row answers with its own values (none left over from the row before), NULL
// operands give NULL, texts compare under the column's collation, and a mix of types still
// converts. SQLite answers the same statements over the same manual, as result tables and live.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "tests/dbengine/query/select/answers.h"
#include "tests/dbengine/query/select/drawn_manual_test.h"
#include "tests/dbengine/query/select/manual_tables.h"
#include "tests/dbengine/query/select/our_engine.h"
#include "tests/dbengine/query/select/seeded_tables.h"

namespace kvn::testing {
namespace {

using ColumnOperandsTest = DrawnManualTest;

const BothEnginesStatement kOperandStatements[] = {
    {"comparisons of two text columns",
     "SELECT _ID, _Book = _Chapter, _Chapter <> _Page, _Title < _Book, _Page >= _Chapter "
     "FROM Contents ORDER BY _ID",
     nullptr},
    {"comparisons of two integer columns, NULLs among them",
     "SELECT _ID, _Link = _Sort, _Link < _Sort, _ID > _Link, _Sort <= _Sort FROM Contents "
     "ORDER BY _ID",
     nullptr},
    {"arithmetic of two integer columns",
     "SELECT _ID, _ID - _Link, _ID + _Sort, _Link * _Sort, _Sort - _Sort FROM Contents "
     "ORDER BY _ID",
     nullptr},
    {"a column against a literal of another type",
     "SELECT _ID, _ID - 1, _Link - 1, _ID * 2, _Sort + 0.5 FROM Contents ORDER BY _ID", nullptr},
    {"the tree's computed items",
     "SELECT _ID, _Title, IF(_Book <> '' AND _Chapter = '' AND _Page = '', 0, "
     "IF(_Chapter <> '' AND _Page = '', 2, 4)) FROM Contents ORDER BY _ID",
     "SELECT _ID, _Title, CASE WHEN _Book <> '' AND _Chapter = '' AND _Page = '' THEN 0 "
     "WHEN _Chapter <> '' AND _Page = '' THEN 2 ELSE 4 END FROM Contents ORDER BY _ID"},
    {"columns of one type in the conditions",
     "SELECT _ID, _Book, _Chapter FROM Contents WHERE _ID - _Link > 2 AND _Chapter <> _Page "
     "ORDER BY _ID",
     nullptr},
    {"two tables' columns of one type",
     "SELECT C._ID, D._fkUser, C._ID = D._fkContents, C._Book < D._fkUser FROM Contents C "
     "JOIN Documents D ON C._ID = D._fkContents ORDER BY C._ID, D._fkUser",
     nullptr},
};

TEST_F(ColumnOperandsTest, EachRowAnswersWithItsOwnValues) {
  for (const BothEnginesStatement& statement : kOperandStatements)
    ExpectRowsOfSQLiteBothWays(statement);
}

}  // namespace
}  // namespace kvn::testing
