// The open table's constraint checks: NOT NULL columns, primary, unique, foreign-key and check
// constraints, and the rows of other tables locked while a foreign key refers to them.
//
// Placeholder bodies until the checks land: nothing is checked, nothing is locked.
#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/constraints.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/storage/table_manager.h"

namespace kvn {

void TKVNTableManager::CheckConstraints(TKVNRowValues&, std::int32_t, std::int32_t, bool) {}

void TKVNTableManager::CheckConstraint(TKVNConstraint&, TKVNRowValues&, std::int32_t,
                                       std::int32_t, bool) {}

void TKVNTableManager::ReleaseForeignKeyLocks() {}

bool TKVNTableManager::LockReferencedRow(std::int32_t) { return true; }

bool TKVNTableManager::ReleaseReferencedRowLocks() { return true; }

void TKVNTableManager::RaiseNotNull(TKVNColumn& column) {
  throw EKVNException(1004, column.Name());
}

void TKVNTableManager::RaiseMustBeOpen(TKVNBaseTable& table) {
  throw EKVNException(402, table.Name());
}

void TKVNTableManager::RaiseConstraintViolated(TKVNConstraint& constraint,
                                               const std::string& reason) {
  throw EKVNException(1004, constraint.Name() + ": " + reason);
}

}  // namespace kvn
