// Running a statement as the manual's viewer does: prepared, run, and every row of its result
// read.
#ifndef BENCH_STATEMENT_ROWS_H
#define BENCH_STATEMENT_ROWS_H

#include <cstdint>
#include <memory>
#include <string>

#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/manager_interfaces.h"

namespace kvn::bench {

// Runs the statement and reads every row it answers; answers the rows read.
inline std::int64_t RowsOf(kvn::TKVNDatabaseManager& database, const std::string& sql) {
  std::unique_ptr<kvn::TKVNStatementManager> statement(database.PrepareStatement(sql));
  std::unique_ptr<kvn::TKVNCursor> cursor(statement->Execute());
  if (cursor == nullptr) return 0;
  std::unique_ptr<kvn::TKVNCursorRow> row = cursor->CreateRow();
  std::int64_t rows = 0;
  cursor->FirstRow();
  while (!(cursor->GetBOF() && cursor->GetEOF())) {
    cursor->GetCurrentRow(*row, false);
    ++rows;
    cursor->NextAcceptedRow();
    if (cursor->GetEOF()) break;
  }
  return rows;
}

}  // namespace kvn::bench

#endif  // BENCH_STATEMENT_ROWS_H
