// The parts of the virtual-table interface that every kind of row-holding object shares: the
// row and lock errors, the checks in front of every row change, and the old-row images of
// triggers, one per row operation in progress.
#include "dbengine/storage/virtual_table_manager.h"

#include <algorithm>

#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/catalog/triggers.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/sql/evaluator_context.h"
#include "dbengine/storage/rows_file.h"

namespace kvn {

// ---- TKVNTriggerState

TKVNTriggerState::TKVNTriggerState(TKVNVirtualTableManager* owner)
    : owner_(owner), old_row_buffer_(owner->CreateRowBuffer()) {
  // Both value sets are built on the same rowset table, so a column's position means the same in
  // each and Capture can assign from one to the other by position.
  TKVNRowsetTable* table = owner->GetRowsManager()->RowsetTable();
  old_row_values_ = std::make_unique<TKVNRowsetRowValues>(table);
  current_row_values_ = std::make_unique<TKVNRowsetRowValues>(table);
}

// Defaulted here rather than in the header, where the row and row-values classes held by
// unique_ptr are only forward-declared.
TKVNTriggerState::~TKVNTriggerState() = default;

// Borrows the stored row just long enough to copy from it. GetRow stands outside the try, so a
// failed read leaves nothing to release. Example: with one trigger reading column 2 through OldRow
// and another declared UPDATE OF column 4, the image holds columns 2 and 4 and NULL in the rest.
void TKVNTriggerState::Capture(std::int32_t row_number) {
  current_row_ = owner_->GetRow(row_number, false);
  try {
    current_row_values_->BindRow(current_row_);
    TKVNMemoryStream& image = old_row_buffer_->Bytes();
    // The order matters: the bytes are cleared, the values are bound to them, and all are set to
    // NULL before the first copy. Calling SetAllNull any later would wipe the copied columns.
    std::fill_n(image.GetMemory(), image.GetSize(), std::uint8_t{0});
    old_row_values_->BindRow(old_row_buffer_.get());
    old_row_values_->SetAllNull();
    // A column named by several triggers is copied again each time, which is harmless because the
    // source row is the same.
    auto keep = [&](TKVNColumn* column) {
      const std::int32_t position = column->Position();
      old_row_values_->Value(position)->Assign(*current_row_values_->Value(position));
    };
    // The trigger list is used without a null check; PushTriggerState gets here only after
    // HasTriggers has found at least one trigger.
    TKVNTriggers* triggers = owner_->VirtualTable()->Triggers();
    for (std::int32_t t = 0; t < triggers->Count(); ++t) {
      TKVNTrigger* trigger = triggers->GetTrigger(t);
      if (TKVNSelectedColumns* columns = trigger->OldRowColumns())
        for (std::int32_t c = 0; c < columns->Count(); ++c) keep(columns->GetColumn(c));
      // An UPDATE OF trigger compares its columns with their stored values, so that a column
      // given its old value again does not fire it.
      if (TKVNTriggerColumns* columns = trigger->Columns())
        for (std::int32_t c = 0; c < columns->Count(); ++c)
          keep(columns->GetTriggerColumn(c)->GetColumn());
    }
  } catch (...) {
    // Unbind before releasing, so that the values never point at a row already given back. The
    // rethrow lets RunLockedRowChange pop this state and release its lock.
    current_row_values_->BindRow(nullptr);
    owner_->ReleaseRow(current_row_);
    current_row_ = nullptr;
    throw;
  }
  // Only the borrowed row is let go. The image stays bound to its own buffer, so the old values
  // outlast the write that follows.
  current_row_values_->BindRow(nullptr);
  owner_->ReleaseRow(current_row_);
  current_row_ = nullptr;
}

// ---- TKVNVirtualTableManager

TKVNVirtualTableManager::TKVNVirtualTableManager(TKVNObjectManagerHost* database_manager,
                                                 TKVNVirtualTable* virtual_table)
    : TKVNSchemaObjectManager(database_manager, virtual_table), virtual_table_(virtual_table) {}

TKVNVirtualTableManager::~TKVNVirtualTableManager() = default;

std::unique_ptr<TKVNCursor> TKVNVirtualTableManager::OpenCursor(const std::string& name,
                                                                bool read_only, bool indexed,
                                                                bool exclusive) {
  return DatabaseManager()->MakeCursor(*this, name, read_only || virtual_table_->ReadOnly(),
                                       indexed, exclusive);
}

TKVNColumns* TKVNVirtualTableManager::GetColumns() { return virtual_table_->Columns(); }

TKVNIndexes* TKVNVirtualTableManager::GetIndexes() { return virtual_table_->Indexes(); }

// The template must hold exactly two %s, filled with the object's kind and then its name.
void TKVNVirtualTableManager::RaiseRowError(std::int32_t code, const char* text_template) {
  throw EKVNException(code, FormatText(text_template, {virtual_table_->GetKindName(),
                                                      virtual_table_->GetName()}));
}

void TKVNVirtualTableManager::RaiseCannotLockRow() {
  RaiseRowError(kErrorCannotLockRow, "Cannot lock the row in the %s %s");
}

void TKVNVirtualTableManager::RaiseCannotUnlockRow() {
  RaiseRowError(kErrorCannotUnlockRow, "Cannot unlock the row in the %s %s");
}

void TKVNVirtualTableManager::RaiseRowDeleted() {
  RaiseRowError(kErrorRowDeleted, "The row has been deleted since last cached for the %s %s");
}

void TKVNVirtualTableManager::RaiseRowModified() {
  RaiseRowError(kErrorRowModified, "The row has been modified since last cached for the %s %s");
}

void TKVNVirtualTableManager::RaiseRowNotVisible() {
  RaiseRowError(kErrorRowNotVisible, "The row is no longer visible in the %s %s");
}

void TKVNVirtualTableManager::RaiseReadOnly(const std::string& operation) {
  throw EKVNException(
      kErrorReadOnly,
      FormatText("The %s %s is read-only and this operation cannot be performed (%s)",
                 {virtual_table_->GetKindName(), virtual_table_->GetName(), operation}));
}

void TKVNVirtualTableManager::CheckWritable(const std::string& operation) {
  if (virtual_table_->ReadOnly() && !virtual_table_->System()) RaiseReadOnly(operation);
}

// An existing stack is kept, since it may hold the states of enclosing row operations.
void TKVNVirtualTableManager::CreateTriggerStack() {
  if (trigger_stack_ == nullptr) trigger_stack_ = std::make_unique<TKVNObjectStack>();
}

// Not to be called during a row operation: RunLockedRowChange passes the triggers a pointer into
// trigger_state_, which would dangle.
void TKVNVirtualTableManager::FreeTriggerStack() {
  trigger_state_.reset();
  trigger_stack_.reset();
}

// Counts triggers of every event, so a table with only an INSERT trigger still captures images for
// its updates and deletes. Push and pop both depend on this answer, so it must not change between
// the two or the stack loses its balance.
bool TKVNVirtualTableManager::HasTriggers() const {
  const TKVNTriggers* triggers = virtual_table_->Triggers();
  return triggers != nullptr && triggers->Count() > 0;
}

// The outermost operation pushes a null state. Example: an update of row 7 fires a trigger that
// updates row 9. The stack goes from [null] to [null, state of 7] while the state of 9 is current;
// the two pops then bring back the state of 7 and finally null.
void TKVNVirtualTableManager::PushTriggerState(std::int32_t row_number) {
  if (!HasTriggers()) return;
  CreateTriggerStack();
  // Pushed first, so that the PopTriggerState that ends the row operation restores the
  // enclosing image whether or not the capture succeeded.
  trigger_stack_->Push(trigger_state_.release());
  trigger_state_ = std::make_unique<TKVNTriggerState>(this);
  trigger_state_->Capture(row_number);
}

// Destroys the finished operation's image and takes back ownership of the enclosing one, which the
// push gave up with release(). The cast relies on the stack holding nothing but TKVNTriggerState
// objects.
void TKVNVirtualTableManager::PopTriggerState() {
  if (!HasTriggers() || trigger_stack_ == nullptr) return;
  trigger_state_.reset(static_cast<TKVNTriggerState*>(trigger_stack_->Pop()));
}

bool TKVNVirtualTableManager::HasTriggerList(std::int32_t time, std::int32_t event) const {
  const TKVNTriggers* triggers = virtual_table_->Triggers();
  return triggers != nullptr && triggers->EventList(time, event)->Count() > 0;
}

void TKVNVirtualTableManager::RunBeforeTriggers(TKVNRowValues*, TKVNRowValues*, bool& abort,
                                                std::int32_t, std::int32_t) {
  abort = false;
}

void TKVNVirtualTableManager::RunAfterTriggers(TKVNRowValues*, TKVNRowValues*, bool& abort,
                                               std::int32_t, std::int32_t) {
  abort = false;
}

// Returning false means no trigger took the error, so RunTriggeredChange rethrows it.
bool TKVNVirtualTableManager::RunErrorTriggers(const EKVNException&, TKVNRowValues*, bool& abort,
                                               bool& retry, std::int32_t, std::int32_t,
                                               TKVNRowValues*) {
  abort = false;
  retry = false;
  return false;
}

// RunRowChange passes one number as both operation and event. If either set were renumbered,
// another event's triggers would fire, so the build stops instead.
static_assert(kInsertTriggers == kOperationInsert && kUpdateTriggers == kOperationUpdate &&
              kDeleteTriggers == kOperationDelete);

// The result tells whether the data step completed, not whether every trigger agreed. An abort in
// a BEFORE trigger gives false; an abort in an AFTER trigger gives true, because the row is
// already written. Errors other than EKVNException pass straight through without reaching the
// ERROR triggers.
template <typename StartPass, typename DataStep>
bool TKVNVirtualTableManager::RunTriggeredChange(std::int32_t operation, std::int32_t event,
                                                 TKVNRowValues* old_row, TKVNRowValues* new_row,
                                                 StartPass start_pass, DataStep data_step) {
  bool done = false;
  bool retry = true;
  while (retry) {
    // Cleared at the start of each pass, so a pass without an error ends the loop; only
    // RunErrorTriggers can set it again.
    retry = false;
    bool abort = false;
    try {
      // Inside the try, so that an engine error raised while starting the pass also reaches the
      // ERROR triggers.
      start_pass();
      if (HasTriggerList(kTriggerBefore, event)) {
        RunBeforeTriggers(old_row, new_row, abort, operation, event);
        if (abort) break;
      }
      if (!data_step()) break;
      // Set before the AFTER triggers run, so an abort or a handled error there still reports the
      // change as made.
      done = true;
      if (HasTriggerList(kTriggerAfter, event)) {
        RunAfterTriggers(old_row, new_row, abort, operation, event);
        if (abort) break;
      }
    } catch (const EKVNException& error) {
      if (!HasTriggerList(kTriggerError, event)) throw;
      // An ERROR trigger that fired takes the error; only a retry runs the change again.
      if (!RunErrorTriggers(error, old_row, abort, retry, operation, event, new_row)) throw;
      // Abort wins when a trigger list leaves both abort and retry set.
      if (abort) break;
    }
  }
  return done;
}

template <typename DataStep>
bool TKVNVirtualTableManager::RunRowChange(std::int32_t operation, TKVNRowValues* old_row,
                                           TKVNRowValues* new_row, DataStep data_step) {
  // The trigger lists of insert, update and delete are numbered as the operations are.
  return RunTriggeredChange(operation, operation, old_row, new_row, [] {}, [&] {
    // The row-data step returns nothing and signals failure by throwing, so reaching the next line
    // counts as completion.
    data_step();
    return true;
  });
}

// The triggers see the real operation while the lists come from the LOAD event. No image is
// captured here: the caller supplies old_row itself.
bool TKVNVirtualTableManager::RunLoadChange(std::int32_t operation, TKVNRowValues* old_row,
                                            TKVNRowValues* new_row,
                                            const std::function<void()>& start_pass,
                                            const std::function<bool()>& change) {
  return RunTriggeredChange(operation, kLoadTriggers, old_row, new_row, start_pass, change);
}

// The caller takes the lock beforehand and says so in took_lock; from then on this method must
// release it. A lock that was held earlier stays in place.
template <typename DataStep>
bool TKVNVirtualTableManager::RunLockedRowChange(std::int32_t operation, TKVNRowValues* new_row,
                                                 std::int32_t row_number, bool took_lock,
                                                 DataStep data_step) {
  bool done = false;
  try {
    // Inside the try, because a capture that throws has already stacked the enclosing state and
    // needs the pop below.
    PushTriggerState(row_number);
    // Read only after the push, which replaces trigger_state_. Nested operations move the state to
    // the stack and back, but the object itself does not move, so the pointer holds throughout the
    // change.
    TKVNRowValues* old_row = trigger_state_ != nullptr ? &trigger_state_->OldRowValues() : nullptr;
    done = RunRowChange(operation, old_row, new_row, data_step);
  } catch (...) {
    PopTriggerState();
    if (took_lock) {
      try {
        UnlockRow(row_number);
      } catch (const EKVNException&) {
        // The error that ended the change is the one to report.
      }
    }
    throw;
  }
  // Outside the try, so the state is popped once, and an unlock error after a successful change
  // reaches the caller instead of being dropped.
  PopTriggerState();
  if (took_lock) UnlockRow(row_number);
  return done;
}

// Needs neither an image nor a row lock, so it goes directly to RunRowChange with a null old row.
bool TKVNVirtualTableManager::InsertRow(TKVNRowValues& row, std::int32_t& row_number,
                                        bool copying, std::int32_t& update_counter,
                                        std::int32_t& row_version) {
  CheckWritable("INSERT");
  CheckPrivilege(kPrivilegeInsert, "INSERT");
  return RunRowChange(kOperationInsert, nullptr, &row, [&] {
    InsertRowData(row, row_number, copying, update_counter, row_version);
  });
}

bool TKVNVirtualTableManager::UpdateRow(TKVNCursor* cursor, TKVNRowValues& row,
                                        std::int32_t& update_counter, std::int32_t row_version,
                                        std::int32_t row_number) {
  CheckWritable("UPDATE");
  CheckPrivilege(kPrivilegeUpdate, "UPDATE");
  bool modified = false;
  for (std::int32_t i = 0; i < row.Count() && !modified; ++i)
    modified = row.RowValue(i)->Modified();
  // Leaves before any lock, row status check or trigger, so false here does not mean that a
  // trigger aborted.
  if (!modified) return false;
  bool took_lock = false;
  // Optimistic sessions lock the row only now, and only when nobody changed it since it was
  // read; pessimistic ones locked it when editing began.
  if (DatabaseManager()->GetTableSettings().OptimisticLocking)
    took_lock = LockRow(cursor, row_number, 1, true, false, update_counter, row_version);
  else
    CheckRowStatus(row_number, row_version, false, false, update_counter);
  return RunLockedRowChange(kOperationUpdate, &row, row_number, took_lock, [&] {
    UpdateRowData(row, row_number, update_counter, row_version);
  });
}

// Locks through LockRow under both locking modes. If the session already held the lock, took_lock
// is false and the lock is not released here. The triggers get no new row; row goes only to
// DeleteRowData.
bool TKVNVirtualTableManager::DeleteRow(TKVNCursor* cursor, TKVNRowValues& row,
                                        std::int32_t& update_counter, std::int32_t row_version,
                                        std::int32_t row_number) {
  CheckWritable("DELETE");
  CheckPrivilege(kPrivilegeDelete, "DELETE");
  const bool took_lock =
      LockRow(cursor, row_number, 1, false, false, update_counter, row_version);
  return RunLockedRowChange(kOperationDelete, nullptr, row_number, took_lock, [&] {
    DeleteRowData(row, row_number, update_counter, row_version);
  });
}

}  // namespace kvn
