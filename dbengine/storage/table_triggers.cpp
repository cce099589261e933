// The open table's triggers: their trees bound to the session's evaluator while the table is
// active, and their firing around row changes. A list fires in the table's order and stops at
// the first trigger that asks for ABORT (an ERROR list also at the first that asks for RETRY).
// Triggers run as the configuration's system user, inside the manager's own evaluation context
// with OldRow and NewRow bound to the rows of the change; every binding, the context and the
// user are given back on every way out. A trigger's failure is logged before it goes on.
#include <exception>
#include <string>

#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/config.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/catalog/triggers.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/session_services.h"
#include "dbengine/query/local_evaluator.h"
#include "dbengine/sql/evaluator.h"
#include "dbengine/sql/evaluator_context.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/storage/table_manager.h"

namespace kvn {

namespace {

inline constexpr std::int32_t kOperationExecuteTrigger = 153;

// OldRow and NewRow of a trigger body bound for the life of the object.
class BoundRows {
 public:
  BoundRows(TKVNExprEvaluator& evaluator, TKVNExprToken& routine, TKVNRowValues* old_row,
            TKVNRowValues* new_row)
      : evaluator_(evaluator) {
    holders_ = routine.ItemCount() > 1 ? routine.Item(1) : nullptr;
    if (holders_ == nullptr || holders_->ItemCount() < 2) {
      holders_ = nullptr;
      return;
    }
    evaluator_.BindRowVariable(*holders_->Item(0), old_row);
    bound_ = 1;
    evaluator_.BindRowVariable(*holders_->Item(1), new_row);
    bound_ = 2;
  }
  ~BoundRows() {
    for (std::int32_t i = bound_ - 1; i >= 0; --i) evaluator_.UnbindRowVariable(*holders_->Item(i));
  }
  BoundRows(const BoundRows&) = delete;
  BoundRows& operator=(const BoundRows&) = delete;

 private:
  TKVNExprEvaluator& evaluator_;
  TKVNExprToken* holders_ = nullptr;
  std::int32_t bound_ = 0;
};

// The system user is current for the life of the object.
class SystemUser {
 public:
  explicit SystemUser(TKVNSessionServices& session) : session_(session) {
    session_.PushCurrentUser(kSystemUserName);
  }
  ~SystemUser() { session_.PopCurrentUser(); }
  SystemUser(const SystemUser&) = delete;
  SystemUser& operator=(const SystemUser&) = delete;

 private:
  TKVNSessionServices& session_;
};

// Whether an UPDATE OF trigger has a column to fire for: one the change marked modified
// (before the write cleared the marks, for an AFTER trigger) whose value differs from the
// stored one under the column's collation.
bool OfColumnChanged(TKVNTrigger& trigger, TKVNRowValues* new_row, TKVNRowValues* old_row) {
  if (new_row == nullptr) return false;
  TKVNTriggerColumns* columns = trigger.Columns();
  for (std::int32_t i = 0; i < columns->Count(); ++i) {
    TKVNColumn* column = columns->GetTriggerColumn(i)->GetColumn();
    const std::int32_t position = column->Position();
    TKVNRowValue* now = new_row->RowValue(position);
    const bool marked =
        trigger.ActionTime() == kTriggerBefore ? now->Modified() : now->PreviousModified();
    if (!marked) continue;
    if (old_row == nullptr) return true;
    TKVNValue& before = *old_row->Value(position);
    if (now->IsNull() != before.IsNull()) return true;
    if (!now->IsNull() && now->Compare(before, 0, column->Collation(), false) != 0) return true;
  }
  return false;
}

}  // namespace

void TKVNTableManager::PrepareTriggers() {
  TKVNTriggers* triggers = base_table_->Triggers();
  if (triggers == nullptr || triggers->Count() == 0) return;
  TKVNEvaluatorContext& context = *EvaluatorContext();
  context.CurrentRow = nullptr;
  TKVNContextScope installed(*Evaluator(), context);
  // The engine's working copy of a table never fires triggers.
  if (base_table_->IsWorkingCopy()) return;
  for (std::int32_t i = 0; i < triggers->Count(); ++i) {
    TKVNTrigger* trigger = triggers->GetTrigger(i);
    if (trigger->Condition() != nullptr) Evaluator()->Prepare(trigger->Condition()->Tree);
    if (trigger->Body() != nullptr) Evaluator()->Prepare(trigger->Body()->Tree);
  }
}

void TKVNTableManager::UnprepareTriggers() {
  TKVNTriggers* triggers = base_table_->Triggers();
  if (triggers == nullptr || base_table_->IsWorkingCopy()) return;
  for (std::int32_t i = 0; i < triggers->Count(); ++i) {
    TKVNTrigger* trigger = triggers->GetTrigger(i);
    if (trigger->Condition() != nullptr) Evaluator()->Unprepare(trigger->Condition()->Tree);
    if (trigger->Body() != nullptr) Evaluator()->Unprepare(trigger->Body()->Tree);
  }
}

bool TKVNTableManager::RunTrigger(TKVNTrigger& trigger, std::int32_t operation, bool& abort,
                                  bool& retry, const EKVNException* error,
                                  TKVNRowValues* new_row, TKVNRowValues* old_row) {
  abort = false;
  retry = false;
  if (!trigger.Enabled()) return false;
  if (operation == kOperationUpdate && trigger.Columns() != nullptr &&
      trigger.Columns()->Count() > 0) {
    if (trigger.ActionTime() == kTriggerError) return false;
    if (!OfColumnChanged(trigger, new_row, old_row)) return false;
  }
  TKVNExprToken* routine = trigger.Body() != nullptr ? trigger.Body()->Tree : nullptr;
  if (routine == nullptr) return false;
  TKVNExprEvaluator& evaluator = *Evaluator();
  TKVNEvaluatorContext& context = *EvaluatorContext();
  try {
    TKVNContextScope installed(evaluator, context);
    // True while the records of an update file are applied to this table.
    context.LoadingUpdates = loading_ids_ != nullptr;
    context.TriggerOperation = static_cast<std::uint8_t>(operation);
    // A copy, so that the body never reads an error object that its raiser has freed.
    context.LastError = error != nullptr ? std::make_shared<EKVNException>(*error) : nullptr;
    BoundRows rows(evaluator, *routine, old_row, new_row);
    TKVNTriggerExpr* condition = trigger.Condition();
    if (condition != nullptr && condition->Tree != nullptr) {
      evaluator.Evaluate(*condition->Tree);
      TKVNValue& answer = *condition->Tree->Value;
      if (answer.IsNull() || !answer.AsBoolean()) return false;
    }
    evaluator.ExecuteRoutineBody(*routine);
    retry = context.RetryRequested;
    abort = context.Aborted;
  } catch (...) {
    const EKVNException failure = AsEngineException(std::current_exception());
    DatabaseManager()->GetSession().LogException(kOperationExecuteTrigger, failure.ErrorCode(),
                                                 failure.ErrorMsg());
    throw;
  }
  return true;
}

void TKVNTableManager::RunBeforeTriggers(TKVNRowValues* old_row, TKVNRowValues* new_row,
                                         bool& abort, std::int32_t operation,
                                         std::int32_t event) {
  RunTriggerList(kTriggerBefore, old_row, new_row, abort, operation, event);
}

void TKVNTableManager::RunAfterTriggers(TKVNRowValues* old_row, TKVNRowValues* new_row,
                                        bool& abort, std::int32_t operation,
                                        std::int32_t event) {
  RunTriggerList(kTriggerAfter, old_row, new_row, abort, operation, event);
}

void TKVNTableManager::RunTriggerList(std::int32_t time, TKVNRowValues* old_row,
                                      TKVNRowValues* new_row, bool& abort,
                                      std::int32_t operation, std::int32_t event) {
  abort = false;
  SystemUser as_system(DatabaseManager()->GetSession());
  TKVNReferencedTriggers* list = base_table_->Triggers()->EventList(time, event);
  bool retry = false;
  for (std::int32_t i = 0; i < list->Count() && !abort; ++i)
    RunTrigger(*list->GetTrigger(i), operation, abort, retry, nullptr, new_row, old_row);
}

bool TKVNTableManager::RunErrorTriggers(const EKVNException& error, TKVNRowValues* old_row,
                                        bool& abort, bool& retry, std::int32_t operation,
                                        std::int32_t event, TKVNRowValues* new_row) {
  abort = false;
  retry = false;
  SystemUser as_system(DatabaseManager()->GetSession());
  TKVNReferencedTriggers* list = base_table_->Triggers()->EventList(kTriggerError, event);
  bool fired = false;
  for (std::int32_t i = 0; i < list->Count() && !retry && !abort; ++i)
    if (RunTrigger(*list->GetTrigger(i), operation, abort, retry, &error, new_row, old_row))
      fired = true;
  return fired;
}

}  // namespace kvn
