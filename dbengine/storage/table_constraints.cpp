// The open table's constraint checks: NOT NULL columns, then primary, unique, foreign-key and
// check constraints in the table's order, before a row change writes anything. The first
// failure ends the checks.
//
// A foreign key whose target row is found locks that row in the target table (the target's
// manager owns the lock and records it among its referenced-row locks), so that no other
// session deletes the parent until the child's change is written; the row-data operations
// release those locks on every way out (inside a database transaction they stay until COMMIT
// or ROLLBACK). Another table is looked at only under its read lock, and must be open.
#include <string>

#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/constraints.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/lock_manager.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/storage/table_manager.h"

namespace kvn {

namespace {

inline constexpr std::int32_t kErrorConstraintViolated = 1004;
inline constexpr std::int32_t kErrorMustBeOpen = 402;

std::int32_t EnforcingIndexOf(TKVNConstraint& constraint) {
  TKVNIndex* index = constraint.GetEnforcingIndex();
  return index != nullptr ? index->Position() : -1;
}

bool IsUniqueKeyConstraint(const TKVNConstraint& constraint) {
  return constraint.ConstraintType() == kConstraintPrimaryKey ||
         constraint.ConstraintType() == kConstraintUnique;
}

}  // namespace

void TKVNTableManager::CheckConstraints(TKVNRowValues& values, std::int32_t row_number,
                                        std::int32_t type, bool skip) {
  try {
    if (TKVNSelectedColumns* not_null = base_table_->Columns()->NotNullColumns()) {
      for (std::int32_t i = 0; i < not_null->Count(); ++i) {
        TKVNColumn* column = not_null->GetColumn(i);
        if (values.Value(column->Position())->IsNull()) RaiseNotNull(*column);
      }
    }
    if (TKVNConstraints* constraints = base_table_->GetConstraints())
      for (std::int32_t i = 0; i < constraints->Count(); ++i)
        CheckConstraint(*constraints->GetConstraint(i), values, row_number, type, skip);
  } catch (...) {
    try {
      ReleaseForeignKeyLocks();
    } catch (...) {
      // The failed check is what the caller must hear of.
    }
    throw;
  }
}

void TKVNTableManager::CheckConstraint(TKVNConstraint& constraint, TKVNRowValues& values,
                                       std::int32_t row_number, std::int32_t type, bool skip) {
  if (constraint.Hidden()) {
    // A hidden key is the table's own (the generated key on the row id), not a rule of the
    // user's: it is not checked as one. Yet a row changed onto another row's key is refused
    // here, before anything is written, rather than met by the index as damage.
    if (!skip && type == kCheckUpdate && IsUniqueKeyConstraint(constraint))
      RefuseDuplicateKey(constraint, values);
    return;
  }
  switch (constraint.ConstraintType()) {
    case kConstraintPrimaryKey:
    case kConstraintUnique: {
      if (skip) {
        // The pass before EMPTY TABLE: all rows go together, so only rows of other tables can
        // be left referring to a key that disappears.
        if (type == kCheckDelete) CheckReferringKeys(constraint, values, row_number, true);
        return;
      }
      const std::int32_t key = EnforcingIndexOf(constraint);
      if (key < 0) return;
      const bool changed = type == kCheckUpdate && KeyChanged(values, key);
      if (type == kCheckInsert || changed) {
        FillSearchKey(values, key, false);
        if (constraint.ConstraintType() == kConstraintPrimaryKey && AnyKeyValueNull(key))
          RaiseConstraintViolated(constraint, "NULL values are not allowed in a primary key");
        RefuseDuplicateSearchKey(constraint, key);
      }
      if (type == kCheckDelete || changed) CheckReferringKeys(constraint, values, row_number);
      return;
    }
    case kConstraintForeignKey:
      CheckForeignKey(constraint, values, type, skip);
      return;
    case kConstraintCheck: {
      if (skip) return;
      TKVNCheckExpr* check = constraint.CheckExpr();
      if (check == nullptr || check->Tree == nullptr) return;
      EvaluateWithRow(&values, *check->Tree);
      TKVNValue& result = *check->Tree->Value;
      // NULL passes: only a definite FALSE refuses the row.
      if (!result.IsNull() && !result.AsBoolean())
        RaiseConstraintViolated(constraint, "Check expression evaluated to False");
      return;
    }
    default:
      return;
  }
}

void TKVNTableManager::RefuseDuplicateKey(TKVNConstraint& constraint, TKVNRowValues& values) {
  const std::int32_t key = EnforcingIndexOf(constraint);
  if (key < 0 || !KeyChanged(values, key)) return;
  FillSearchKey(values, key, false);
  RefuseDuplicateSearchKey(constraint, key);
}

void TKVNTableManager::RefuseDuplicateSearchKey(TKVNConstraint& constraint, std::int32_t key) {
  // A unique key whose values are all NULL may occur any number of times.
  if ((constraint.ConstraintType() == kConstraintPrimaryKey || !AllKeyValuesNull(key)) &&
      KeyExists(GetSearchKey(key), key, 0))
    RaiseConstraintViolated(constraint,
                            FormatText("Duplicate key %s found", {KeyValuesToText(key)}));
}

void TKVNTableManager::CheckReferringKeys(TKVNConstraint& constraint, TKVNRowValues& values,
                                          std::int32_t row_number, bool others_only) {
  TKVNSourceConstraints* sources = constraint.SourceConstraints();
  if (sources == nullptr || sources->Count() == 0) return;
  const std::int32_t key = EnforcingIndexOf(constraint);
  // The key that goes away is the stored one.
  FillSearchKey(rows_navigator_->CurrentValues(), key, false);
  TKVNIndexKeyValues& going = GetSearchKey(key);
  const std::string reason_template =
      "Foreign keys exist which refer to the primary or unique key %s in the %s %s";
  for (std::int32_t i = 0; i < sources->Count(); ++i) {
    TKVNSourceConstraint* source = sources->GetSourceConstraint(i);
    TKVNBaseTable* referring_table = source->GetTable();
    TKVNConstraint* foreign_key = source->GetConstraint();
    const std::int32_t referring = EnforcingIndexOf(*foreign_key);
    if (referring < 0) continue;
    TKVNTableManager* manager = GetManager(referring_table);
    bool refers = false;
    if (manager == this) {
      if (others_only) continue;
      FillSearchKey(values, referring, false);
      refers = GetSearchKey(referring).Compare(going, 0, false) == 0 ||
               KeyExists(going, referring, row_number);
    } else {
      if (manager == nullptr || !manager->Opened()) RaiseMustBeOpen(*referring_table);
      TKVNTableRead lookup(*manager);
      refers = manager->KeyExists(going, referring, 0);
    }
    if (refers)
      manager->RaiseConstraintViolated(
          *foreign_key, FormatText(reason_template, {KeyValuesToText(key),
                                                     base_table_->GetKindName(),
                                                     base_table_->Name()}));
  }
}

void TKVNTableManager::CheckForeignKey(TKVNConstraint& constraint, TKVNRowValues& values,
                                       std::int32_t type, bool skip) {
  if (type == kCheckDelete) return;
  const std::int32_t key = EnforcingIndexOf(constraint);
  if (key < 0) return;
  if (type == kCheckUpdate && !KeyChanged(values, key)) return;
  TKVNBaseTable* target = constraint.GetTargetTable();
  if (target->IsWorkingCopy() && !skip) {
    // The target is being altered: the alteration checks every row of this table afterwards.
    base_table_->SetTableManagerFlag(true);
    return;
  }
  FillSearchKey(values, key, false);
  // A foreign key with a NULL part refers to nothing.
  if (AnyKeyValueNull(key)) return;
  TKVNConstraint* target_constraint = constraint.GetTargetConstraint();
  const std::int32_t target_key =
      target_constraint != nullptr ? EnforcingIndexOf(*target_constraint) : -1;
  if (target_key < 0) return;
  TKVNIndexKeyValues& referring = GetSearchKey(key);
  auto violated = [&](const char* reason_template) {
    RaiseConstraintViolated(constraint,
                            FormatText(reason_template, {KeyValuesToText(key),
                                                         target->GetKindName(), target->Name()}));
  };
  const char* kNoMatch =
      "The foreign key %s does not match any existing primary or unique key in the %s %s";
  const char* kCannotLock = "Cannot lock the matching primary or unique key %s in the %s %s";
  if (target == base_table_) {
    FillSearchKey(values, target_key, false);
    // A row that refers to itself needs no other row.
    if (referring.Compare(GetSearchKey(target_key), 0, false) == 0) return;
    if (!KeyExists(referring, target_key, 0)) violated(kNoMatch);
    if (!LockReferencedRow(target_key)) violated(kCannotLock);
    return;
  }
  TKVNTableManager* manager = GetManager(target);
  if (manager == nullptr || !manager->Opened()) RaiseMustBeOpen(*target);
  TKVNTableRead lookup(*manager);
  if (!manager->KeyExists(referring, target_key, 0)) violated(kNoMatch);
  if (!manager->LockReferencedRow(target_key)) violated(kCannotLock);
}

bool TKVNTableManager::LockReferencedRow(std::int32_t index_number) {
  if (HeldExclusively() || HoldsLock(kLockTransaction)) return true;
  const std::int32_t row = IndexNavigator(index_number).GetCurrentRow();
  if (IsRowLocked(row, true)) return true;
  if (!AcquireRowLock(this, row, 1)) return false;
  referenced_row_locks_->AddRowLock(this, row, 0);
  return true;
}

bool TKVNTableManager::ReleaseReferencedRowLocks() {
  if (HeldExclusively() || referenced_row_locks_ == nullptr) return true;
  bool released = true;
  std::int32_t row = 0;
  while (referenced_row_locks_->NextLockedRow(row))
    if (!ReleaseRowLock(row)) released = false;
  referenced_row_locks_->Clear();
  return released;
}

void TKVNTableManager::ReleaseForeignKeyLocks() {
  TKVNConstraints* constraints = base_table_->GetConstraints();
  if (constraints == nullptr) return;
  for (std::int32_t i = 0; i < constraints->Count(); ++i) {
    TKVNConstraint* constraint = constraints->GetConstraint(i);
    if (constraint->ConstraintType() != kConstraintForeignKey) continue;
    TKVNBaseTable* target = constraint->GetTargetTable();
    TKVNTableManager* manager = target != nullptr ? GetManager(target) : nullptr;
    if (manager == nullptr || manager->ReleaseReferencedRowLocks()) continue;
    // The key shown is the foreign key as the row gave it.
    const std::int32_t key = EnforcingIndexOf(*constraint);
    RaiseConstraintViolated(
        *constraint,
        FormatText("Cannot unlock a primary or unique key %s in the %s %s",
                   {key >= 0 ? KeyValuesToText(key) : std::string(), target->GetKindName(),
                    target->Name()}));
  }
}

void TKVNTableManager::RaiseNotNull(TKVNColumn& column) {
  if (!column.ErrorMessage().empty()) throw EKVNException(0, column.ErrorMessage());
  throw EKVNException(kErrorConstraintViolated,
                      FormatText("The %s %s in the %s %s cannot be NULL",
                                 {column.GetKindName(), column.Name(),
                                  base_table_->GetKindName(),
                                  altered_table_name_.empty() ? base_table_->Name()
                                                              : altered_table_name_}));
}

void TKVNTableManager::RaiseMustBeOpen(TKVNBaseTable& table) {
  throw EKVNException(
      kErrorMustBeOpen,
      FormatText("The %s %s must be open in order to perform this operation (%s)",
                 {table.GetKindName(), table.Name(), "CHECK CONSTRAINT"}));
}

void TKVNTableManager::RaiseConstraintViolated(TKVNConstraint& constraint,
                                               const std::string& reason) {
  if (!constraint.ErrorMessage().empty())
    throw EKVNException(constraint.ErrorCode(), constraint.ErrorMessage());
  throw EKVNException(kErrorConstraintViolated,
                      FormatText("The %s %s for the %s %s has been violated (%s)",
                                 {constraint.GetConstraintTypeName(), constraint.Name(),
                                  base_table_->GetKindName(),
                                  altered_table_name_.empty() ? base_table_->Name()
                                                              : altered_table_name_,
                                  reason}));
}

}  // namespace kvn
