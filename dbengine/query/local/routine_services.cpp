// Statements and procedures for routine bodies. A procedure stays open (its routine manager
// holding the shared lock) for as long as the CALL that prepared it keeps it.
#include "dbengine/query/local/routine_services.h"

#include <memory>
#include <string>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/config.h"
#include "dbengine/catalog/routines.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/manager_interfaces.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/param_values.h"
#include "dbengine/foundation/session_services.h"
#include "dbengine/query/local/query_manager.h"
#include "dbengine/query/local/statement_manager.h"
#include "dbengine/query/local/view_manager.h"
#include "dbengine/query/local_evaluator.h"
#include "dbengine/sql/evaluator_context.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/storage/schema_object_manager.h"

namespace kvn {

namespace {

constexpr std::uint8_t kLockSharedObject = 1;

// The routine of the name in the database's default schema; 401 when there is none.
TKVNRoutine& FindRoutine(TKVNDatabaseServices& database, const std::string& name, bool function) {
  auto* catalog = dynamic_cast<TKVNCatalog*>(database.GetCatalog());
  TKVNConfigObjects* list = nullptr;
  if (catalog != nullptr)
    list = function ? static_cast<TKVNConfigObjects*>(catalog->DefaultSchema()->Functions())
                    : static_cast<TKVNConfigObjects*>(catalog->DefaultSchema()->Procedures());
  auto* routine = list != nullptr ? dynamic_cast<TKVNRoutine*>(list->FindByName(name, false))
                                  : nullptr;
  if (routine == nullptr)
    throw EKVNException(401, FormatText("The %s %s does not exist",
                                        {function ? "function" : "procedure", name}));
  return *routine;
}

// A routine opened for a call let go on the way out of it.
void CloseRoutine(TKVNRoutineManager*& manager) {
  if (manager == nullptr) return;
  try {
    manager->Close(false, true);
  } catch (...) {
    // Closing happens on the way out of a call; its failure must not hide the call's.
  }
  manager = nullptr;
}

// The routine opened for a call, held shared until the call is done.
class OpenRoutine {
 public:
  OpenRoutine(TKVNDatabaseServices& database, TKVNRoutine& routine)
      : manager_(dynamic_cast<TKVNRoutineManager*>(
            QueryServicesOf(&database).RoutineManagers().OpenObject(&routine,
                                                                   kLockSharedObject))) {}
  ~OpenRoutine() { Close(); }
  OpenRoutine(const OpenRoutine&) = delete;
  OpenRoutine& operator=(const OpenRoutine&) = delete;

  void Close() { CloseRoutine(manager_); }

 private:
  TKVNRoutineManager* manager_;
};

// One value of the declared type for each parameter of an external routine, a function's
// result last; the module reads and writes them in that order.
std::vector<std::unique_ptr<TKVNParamValue>> ExternalValues(TKVNRoutine& routine) {
  std::vector<std::unique_ptr<TKVNParamValue>> values;
  const auto add = [&](const TKVNRoutineParam& declared, std::int32_t direction) {
    auto value = std::make_unique<TKVNParamValue>();
    value->SetDirection(direction);
    value->SetName(declared.GetName());
    value->SetDataType(declared.DataType());
    value->SetSubType(declared.SubType());
    if (declared.Length() > 0) value->SetLength(declared.Length());
    value->SetScale(declared.Scale());
    value->SetCollation(declared.Collation());
    value->SetIsNull(true);
    values.push_back(std::move(value));
  };
  for (std::int32_t i = 0; i < routine.Params()->Count(); ++i) {
    const TKVNRoutineParam& param = *routine.Params()->GetParam(i);
    add(param, param.Mode());
  }
  if (routine.IsFunction() && routine.Result() != nullptr) add(*routine.Result(), kParamModeResult);
  return values;
}

std::vector<TKVNValue*> ValuePointers(const std::vector<std::unique_ptr<TKVNParamValue>>& values) {
  std::vector<TKVNValue*> pointers;
  for (const auto& value : values) pointers.push_back(value.get());
  return pointers;
}

// A stored procedure opened in its database: the body bound to the session's evaluator, its
// parameters the values of the definition's declarations.
class TKVNLocalRoutineProcedure : public TKVNRoutineProcedure {
 public:
  TKVNLocalRoutineProcedure(TKVNLocalExprEvaluator& evaluator, TKVNDatabaseServices& database,
                            const std::string& name)
      : evaluator_(evaluator), database_(database) {
    TKVNQueryServices& services = QueryServicesOf(&database);
    TKVNRoutine& procedure = FindRoutine(database, name, false);
    manager_ = dynamic_cast<TKVNRoutineManager*>(
        services.RoutineManagers().OpenObject(&procedure, kLockSharedObject));
    if (manager_ != nullptr && procedure.Implementation() == kRoutineExternal) {
      external_values_ = ExternalValues(procedure);
      return;
    }
    if (manager_ == nullptr || manager_->BodyTree() == nullptr) {
      Close();
      throw EKVNException(900, FormatText("The %s %s cannot be called from a routine",
                                          {"procedure", name}));
    }
  }
  ~TKVNLocalRoutineProcedure() override { Close(); }

  TKVNParamValues& Params() override { return params_; }
  TKVNExprToken& Routine() override { return *manager_->BodyTree(); }
  std::string Description() override {
    TKVNRoutineBody* body = manager_->Routine().Body();
    return body != nullptr ? body->GetDescription() : TKVNRoutineProcedure::Description();
  }

  bool External() const override {
    return manager_ != nullptr && manager_->Routine().Implementation() == kRoutineExternal;
  }

  void BindParams() override {
    params_.ClearReferences();
    if (External()) {
      for (const auto& value : external_values_) params_.Add(value.get());
      return;
    }
    TKVNExprToken& routine = Routine();
    const auto add = [&](TKVNExprToken* declaration) {
      if (declaration == nullptr) return;
      evaluator_.InitTokenValue(*declaration);
      params_.Add(declaration->Value.get());
    };
    if (TKVNExprToken* parameters = routine.Item(0))
      for (std::int32_t i = 0; i < parameters->ItemCount(); ++i) add(parameters->Item(i));
    if (TKVNExprToken* holder = routine.ItemCount() > 2 ? routine.Item(2) : nullptr)
      add(holder->Item(0));
  }

  // No status or progress of its own: these runs are calls from routine bodies.
  std::unique_ptr<TKVNCursor> Execute() override {
    if (External()) {
      std::vector<TKVNValue*> values = ValuePointers(external_values_);
      manager_->Routine().CallExternal(values);
      return nullptr;
    }
    TKVNExprToken& routine = Routine();
    // The call runs in a context of its own, so that its USE and its control flags leave the
    // caller's alone; the caller's statement hook still sees its statements.
    TKVNEvaluatorContext context;
    context.SetDatabase(&database_);
    if (TKVNEvaluatorContext* caller = evaluator_.Context()) {
      context.OnStatement = caller->OnStatement;
      context.OnLogMessage = caller->OnLogMessage;
      context.Debugging = caller->Debugging;
    }
    if (Callbacks != nullptr) {
      context.OnProgress = Callbacks->OnProgress;
      context.OnStatusMessage = Callbacks->OnStatusMessage;
      context.OnLogMessage = Callbacks->OnLogMessage;
    }
    TKVNContextScope installed(evaluator_, context);
    // Stored procedures run with the system user's rights.
    struct SystemUser {
      TKVNSessionServices& session;
      explicit SystemUser(TKVNSessionServices& s) : session(s) { session.PushCurrentUser(kSystemUserName); }
      ~SystemUser() { session.PopCurrentUser(); }
    } as_system(evaluator_.Session());
    evaluator_.ExecuteRoutineBody(routine);
    TKVNExprToken* result = routine.ItemCount() > 3 ? routine.Item(3) : nullptr;
    if (result == nullptr) return nullptr;
    return evaluator_.ReleaseStatementValue(result->Bound, !DiscardResultCursor);
  }

 private:
  void Close() { CloseRoutine(manager_); }

  TKVNLocalExprEvaluator& evaluator_;
  TKVNDatabaseServices& database_;
  TKVNRoutineManager* manager_ = nullptr;
  TKVNReferencedParamValues params_;
  std::vector<std::unique_ptr<TKVNParamValue>> external_values_;  // of an external procedure
};

}  // namespace

std::unique_ptr<TKVNStatementManager> TKVNLocalRoutineServices::PrepareStatement(
    TKVNDatabaseServices& database, const std::string& text) {
  if (auto* manager = dynamic_cast<TKVNDatabaseManager*>(&database))
    return std::unique_ptr<TKVNStatementManager>(manager->PrepareStatement(text));
  auto statement = std::make_unique<TKVNLocalStatementManager>(evaluator_, database);
  statement->Prepare(text);
  return statement;
}

void TKVNLocalRoutineServices::SetRequests(TKVNStatementManager& statement,
                                           bool request_sensitive,
                                           const std::string& cursor_name) {
  auto* local = dynamic_cast<TKVNLocalStatementManager*>(&statement);
  if (local == nullptr) return;
  local->RequestSensitive = request_sensitive;
  if (!cursor_name.empty()) local->StatementName = cursor_name;
}

bool TKVNLocalRoutineServices::CallExternalFunction(TKVNDatabaseServices& database,
                                                    const std::string& name,
                                                    const std::vector<TKVNValue*>& arguments,
                                                    TKVNValue& result) {
  TKVNRoutine& function = FindRoutine(database, name, true);
  if (function.Implementation() != kRoutineExternal) return false;
  OpenRoutine open(database, function);
  std::vector<std::unique_ptr<TKVNParamValue>> values = ExternalValues(function);
  for (std::size_t i = 0; i < values.size() && i < arguments.size(); ++i) {
    if (values[i]->Direction() == kParamModeResult) break;
    if (arguments[i] != nullptr) values[i]->Assign(*arguments[i]);
  }
  std::vector<TKVNValue*> pointers = ValuePointers(values);
  function.CallExternal(pointers);
  if (!values.empty() && values.back()->Direction() == kParamModeResult)
    result.Assign(*values.back());
  else
    result.SetIsNull(true);
  return true;
}

std::unique_ptr<TKVNRoutineProcedure> TKVNLocalRoutineServices::PrepareProcedure(
    TKVNDatabaseServices& database, const std::string& name) {
  return std::make_unique<TKVNLocalRoutineProcedure>(evaluator_, database, name);
}

}  // namespace kvn
