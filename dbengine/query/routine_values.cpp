// Statement, cursor and routine values of routine bodies. A statement value's cursor and row
// buffer always belong together: both are freed before a new run and when the value goes.
#include "dbengine/query/routine_values.h"

#include <exception>
#include <string>
#include <vector>

#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/manager_interfaces.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/param_values.h"
#include "dbengine/foundation/session_services.h"
#include "dbengine/query/local_evaluator.h"
#include "dbengine/sql/evaluator_context.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_token.h"

namespace kvn {

namespace {

// Statement and procedure preparation both pass through here, so an evaluator without routine
// services ends in error 900 instead of a null dereference.
TKVNRoutineServices& Services(TKVNLocalExprEvaluator& evaluator) {
  if (!evaluator.RoutineServices)
    throw EKVNException(900, "Statements and procedures cannot be prepared in this session");
  return *evaluator.RoutineServices;
}

// Both the context and its database may be missing, and either case raises the same error. The
// database is looked up anew on each preparation and not kept here.
TKVNDatabaseServices& CurrentDatabase(TKVNLocalExprEvaluator& evaluator) {
  TKVNEvaluatorContext* context = evaluator.Context();
  if (context == nullptr || context->CurrentDatabase == nullptr)
    throw EKVNException(900, "There is no current database to prepare in");
  return *context->CurrentDatabase;
}

// The routine (function, procedure, script, job or trigger) that contains the node; nil when
// none does.
const TKVNExprToken* EnclosingRoutine(const TKVNExprToken& node) {
  // The walk starts at the parent, so a node that is itself of a routine kind is not reported as
  // its own container. With nested routines the innermost one is returned.
  for (const TKVNExprToken* up = node.Parent(); up != nullptr; up = up->Parent()) {
    switch (up->Kind) {
      case kKindFunction:
      case kKindProcedure:
      case kKindScript:
      case kKindJobName:
      case kKindTriggerName:
        return up;
      default:
        break;
    }
  }
  return nullptr;
}

TKVNDatabaseManager& ManagerOf(TKVNDatabaseServices& database) {
  // The pointer form of the cast gives null on a mismatch, which lets the error name the database;
  // a reference cast would throw std::bad_cast instead.
  auto* manager = dynamic_cast<TKVNDatabaseManager*>(&database);
  if (manager == nullptr)
    throw EKVNException(900, "The database " + database.GetDatabaseName() +
                                 " does not support transactions");
  return *manager;
}

[[noreturn]] void RaiseUnsupported(const std::string& what) {
  throw EKVNException(900, "The current database does not support " + what);
}

}  // namespace

// ---- TKVNRoutineServices

void TKVNRoutineServices::StartTransaction(TKVNDatabaseServices& database,
                                           const std::vector<std::string>& table_names,
                                           std::int32_t timeout) {
  // Only an empty table list with timeout -1 passes. No tables but a timeout of 30, for example,
  // raises error 900 before any transaction has started.
  if (!table_names.empty() || timeout != -1) RaiseUnsupported("transactions on chosen tables");
  ManagerOf(database).StartTransaction();
}

void TKVNRoutineServices::Commit(TKVNDatabaseServices& database, bool /*flush*/) {
  // The plain commit flushes as the session's setting says.
  ManagerOf(database).Commit();
}

void TKVNRoutineServices::Rollback(TKVNDatabaseServices& database) {
  ManagerOf(database).Rollback();
}

TKVNDatabaseServices* TKVNRoutineServices::OpenDatabase(TKVNLocalExprEvaluator& evaluator,
                                                        const std::string& name) {
  auto* session = dynamic_cast<TKVNSessionManager*>(&evaluator.Session());
  if (session == nullptr) throw EKVNException(900, "The session cannot open the database " + name);
  TKVNDatabaseManager* opened = session->OpenDatabase(name);
  auto* database = dynamic_cast<TKVNDatabaseServices*>(opened);
  if (database == nullptr) {
    // The session has already opened the database at this point. The caller gets only the
    // exception and no pointer, so it could not close the database itself.
    session->CloseDatabase(opened);
    throw EKVNException(900, "The session cannot open the database " + name);
  }
  return database;
}

// ---- TKVNStatementValue

TKVNStatementValue::TKVNStatementValue(TKVNLocalExprEvaluator& evaluator, TKVNExprToken& node)
    : evaluator_(evaluator), node_(&node) {}

TKVNStatementValue::~TKVNStatementValue() {
  // The cursor goes before the statement that made it.
  row_.reset();
  cursor_.reset();
  statement_.reset();
}

// A statement that belongs to a cursor declaration goes by the declaration's name, so error
// messages show the cursor's name; any other statement uses its own node's name.
std::string TKVNStatementValue::Name() const {
  const TKVNExprToken* parent = node_->Parent();
  if (parent != nullptr && parent->Kind == kKindCursorDeclaration) return parent->Name;
  return node_->Name;
}

void TKVNStatementValue::PrepareStatement(const std::string& text, std::int32_t line,
                                          std::int32_t column) {
  // The old statement goes first, so a failed preparation leaves neither a statement nor a text
  // behind. The text is stored only once preparation has succeeded.
  Unprepare();
  try {
    statement_ = Services(evaluator_).PrepareStatement(CurrentDatabase(evaluator_), text);
  } catch (...) {
    RaiseStatementError(line, column);
  }
  text_ = text;
}

void TKVNStatementValue::ExecuteStatement(TKVNExprToken* arguments, std::int32_t line,
                                          std::int32_t column) {
  // An earlier result is dropped even if the check on the next line fails. That check stays
  // outside the try block because its error already carries the line and column.
  CloseCursor();
  CheckPrepared(line, column);
  try {
    const TKVNExprToken* parent = node_->Parent();
    const bool of_cursor = parent != nullptr && parent->Kind == kKindCursorDeclaration;
    Services(evaluator_).SetRequests(*statement_, RequestSensitive,
                                     of_cursor ? parent->Name : std::string());
    // An empty token stands in for missing arguments, so both copy calls below can take a
    // reference. It has to live until the second copy is done.
    TKVNExprToken none;
    TKVNExprToken& given = arguments != nullptr ? *arguments : none;
    evaluator_.CopyArgumentsToParams(given, statement_->Params());
    // This value takes ownership of the returned cursor. A null result is accepted: the parameters
    // are still copied back, and no row buffer is made.
    cursor_.reset(statement_->Execute());
    evaluator_.CopyParamsToArguments(given, statement_->Params());
    if (cursor_ != nullptr) {
      row_ = cursor_->CreateRow();
      // A row id above zero means there is an active row, the same test CheckActiveRow makes.
      // Otherwise the new buffer stays as CreateRow left it.
      if (cursor_->GetRowID() > 0) cursor_->GetCurrentRow(*row_, false);
    }
  } catch (...) {
    RaiseStatementError(line, column);
  }
}

void TKVNStatementValue::Unprepare() {
  // The cursor has to go before the statement that made it, so these two steps must keep their
  // order.
  CloseCursor();
  statement_.reset();
  text_.clear();
}

void TKVNStatementValue::CloseCursor() {
  row_.reset();
  cursor_.reset();
}

// The caller becomes the owner and cursor_ is left null, so later cursor checks report a closed
// cursor. The statement stays prepared here, so the caller should free the cursor before this
// value is unprepared or destroyed.
std::unique_ptr<TKVNCursor> TKVNStatementValue::ReleaseCursor() {
  row_.reset();
  return std::move(cursor_);
}

void TKVNStatementValue::CheckPrepared(std::int32_t line, std::int32_t column) {
  if (statement_ != nullptr) return;
  throw EKVNException(
      900,
      FormatText("An error occurred with the statement at line %s and column %s (%s)",
                 {std::to_string(line), std::to_string(column),
                  FormatText("An attempt was made to execute the unprepared statement %s",
                             {Name()})}),
      line, column);
}

// The position reported is that of the statement using the cursor, not that of the cursor's
// declaration.
void TKVNStatementValue::RaiseCursorError(const TKVNExprToken& statement,
                                          const std::string& message) {
  throw EKVNException(
      1000,
      FormatText("An error occurred with the cursor %s at line %s and column %s (%s)",
                 {Name(), std::to_string(statement.Line), std::to_string(statement.Column),
                  message}),
      statement.Line, statement.Column);
}

void TKVNStatementValue::CheckCursorOpen(const TKVNExprToken& statement) {
  if (cursor_ == nullptr) RaiseCursorError(statement, "An attempt was made to access a closed cursor");
}

void TKVNStatementValue::CheckActiveRow(const TKVNExprToken& statement) {
  // This must come first, because the row id is read through cursor_, which is null while the
  // cursor is closed.
  CheckCursorOpen(statement);
  if (cursor_->GetRowID() <= 0)
    RaiseCursorError(statement, "The cursor has no active row");
}

// ---- TKVNDeclaredCursorValue

TKVNCursor* TKVNDeclaredCursorValue::GetCursor() {
  // The declaration's second item holds the statement, whose value owns the cursor. A missing
  // statement, a value of another type and a closed cursor all give null.
  TKVNExprToken* statement = node_->Item(1);
  if (statement == nullptr) return nullptr;
  auto* value = dynamic_cast<TKVNStatementValue*>(statement->Value.get());
  return value != nullptr ? value->GetCursor() : nullptr;
}

// ---- TKVNRoutineValue

TKVNRoutineValue::TKVNRoutineValue(TKVNLocalExprEvaluator& evaluator, TKVNExprToken& call)
    : evaluator_(evaluator), call_(&call) {
  SetDataType(call.DataType);
  SetSubType(call.SubType);
  SetScale(call.Scale);
}

TKVNRoutineValue::~TKVNRoutineValue() = default;

void TKVNRoutineValue::Prepare(const std::string& name) {
  // Dropping the old procedure first means that a failed preparation leaves none, so the old one
  // cannot be run by mistake.
  Unprepare();
  procedure_ = Services(evaluator_).PrepareProcedure(CurrentDatabase(evaluator_), name);
}

void TKVNRoutineValue::Unprepare() { procedure_.reset(); }

void TKVNRoutineValue::Call() {
  // This is looked up outside the try block because the handler needs it. Errors name the routine
  // that contains the call, not the one being called; the name is empty when no routine encloses
  // the call.
  const TKVNExprToken* routine = EnclosingRoutine(*call_);
  const std::string caller = routine != nullptr ? routine->Name : std::string();
  try {
    // Preparation waits for the first call, and later calls reuse the procedure until Unprepare.
    if (!Prepared()) Prepare(call_->Name);
    // An external procedure has no declarations to scope here: arguments go in, it runs,
    // parameters come back, and the call's own value is null.
    if (procedure_->External()) {
      procedure_->BindParams();
      evaluator_.CopyArgumentsToParams(*call_, procedure_->Params());
      procedure_->Execute();
      evaluator_.CopyParamsToArguments(*call_, procedure_->Params());
      SetIsNull(true);
      return;
    }
    TKVNExprToken& definition = procedure_->Routine();
    TKVNExprToken* parameters = definition.Item(0);
    // The result declaration sits inside the third item. A definition with only two items
    // therefore has no result, and the call yields null.
    TKVNExprToken* holder = definition.ItemCount() > 2 ? definition.Item(2) : nullptr;
    TKVNExprToken* result = holder != nullptr ? holder->Item(0) : nullptr;
    // A call of the routine from its own body keeps the running call's parameter values:
    // each declaration gets a new value for the nested run and the old one back afterwards.
    std::vector<TKVNExprToken*> scoped;
    // The destructor restores the old values in reverse order on both normal and exceptional exit.
    // The list is declared before this object because the destructor still reads it.
    struct Scopes {
      TKVNLocalExprEvaluator& evaluator;
      std::vector<TKVNExprToken*>& nodes;
      ~Scopes() {
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) evaluator.PopTokenValue(**it);
      }
    } scopes{evaluator_, scoped};
    for (std::int32_t i = 0; parameters != nullptr && i < parameters->ItemCount(); ++i) {
      TKVNExprToken* declaration = parameters->Item(i);
      if (declaration == nullptr) continue;
      TKVNExprToken* argument = call_->Item(i);
      // An argument bound to the very declaration it fills shares that declaration's value. If
      // f(a, b) calls f(a, 5) in its body, a gets no new value, while b gets one unless it is an
      // in-out parameter.
      const bool passed_itself = argument != nullptr && argument->Bound == declaration;
      if (declaration->Code != kParamInOut && !passed_itself) {
        evaluator_.PushTokenValue(*declaration);
        // A declaration is listed only after its push has succeeded, so the cleanup pops exactly
        // what was pushed.
        scoped.push_back(declaration);
      }
      evaluator_.InitTokenValue(*declaration);
    }
    if (result != nullptr) {
      evaluator_.PushTokenValue(*result);
      scoped.push_back(result);
      evaluator_.InitTokenValue(*result);
      // Starting from null means a body that never sets a result returns null.
      result->Value->SetIsNull(true);
    }
    // Binding has to follow the pushes above, so that the parameter list refers to this run's
    // values.
    procedure_->BindParams();
    evaluator_.CopyArgumentsToParams(*call_, procedure_->Params());
    // The cursor is declared after the scope object, so it is freed before the old parameter
    // values return.
    std::unique_ptr<TKVNCursor> cursor = procedure_->Execute();
    // A nested call of the same procedure bound the parameter list to its own values, which
    // are gone again: the list is bound to this run's values before reading them.
    procedure_->BindParams();
    evaluator_.CopyParamsToArguments(*call_, procedure_->Params());
    // The result is copied into this value while the run's own result value is still in place;
    // leaving the block removes it.
    if (result != nullptr)
      Assign(*result->Value);
    else
      SetIsNull(true);
  } catch (...) {
    // Engine errors keep their own code. Anything else becomes 901, with the what() text if it is
    // a standard exception and an empty text otherwise.
    std::int32_t code = 901;
    std::string inner;
    try {
      throw;
    } catch (const EKVNException& error) {
      code = error.ErrorCode();
      inner = error.ErrorMsg();
    } catch (const std::exception& error) {
      inner = error.what();
    } catch (...) {
    }
    // Each level of nested calls wraps the message again, outermost routine first, while the code
    // is unchanged: a 1000 raised two calls down still arrives as 1000.
    throw EKVNException(
        code,
        FormatText("An error occurred with the %s routine at line %s and column %s (%s)",
                   {caller, std::to_string(call_->Line), std::to_string(call_->Column), inner}),
        call_->Line, call_->Column);
  }
}

}  // namespace kvn
