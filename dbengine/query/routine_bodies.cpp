// How the local evaluator runs the body of a procedure, function, trigger, job or script: blocks
// with their declarations and FINALLY or EXCEPTION parts, statement lists, and every
// procedural statement. Control flow travels as a control token: none while the flow goes on,
// else the LEAVE, ITERATE, RAISE or RETRY node that stopped it, whose Bound node is the loop
// or block it aims at. A list ends at the first token; the statement the token aims at
// consumes it. Invariants kept on every way out, exceptions included:
//   1. a block undeclares what it declared, last first, so the value stack is as before;
//   2. a FINALLY part has run;
//   3. the exception an EXCEPTION part handled is no longer named by LastError.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/manager_interfaces.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/param_values.h"
#include "dbengine/foundation/session_services.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/string_routines.h"
#include "dbengine/query/local_evaluator.h"
#include "dbengine/query/routine_values.h"
#include "dbengine/sql/evaluator_context.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/statement_codes.h"

namespace kvn {

namespace {

// FETCH orientations.
constexpr std::int32_t kFetchNext = 1;
constexpr std::int32_t kFetchPrior = 2;
constexpr std::int32_t kFetchFirst = 3;
constexpr std::int32_t kFetchLast = 4;
constexpr std::int32_t kFetchAbsolute = 5;
constexpr std::int32_t kFetchRelative = 6;

// Object kinds of a block's closing part.
constexpr std::int32_t kClosingFinally = 0;
constexpr std::int32_t kClosingException = 1;

// A nil context counts as running, so callers need no check of their own. RunState can change
// during a hook or a nested statement, which is why it is asked again after each of them.
bool Stopped(const TKVNEvaluatorContext* context) {
  return context != nullptr && context->RunState == kRunStateStopped;
}

// NULL counts as not true: an IF passes such a branch over, a WHILE ends on it and a REPEAT goes
// on.
bool IsTrue(TKVNValue& value) { return !value.IsNull() && value.AsBoolean(); }

// The first node of the tree that carries a position (itself first).
const TKVNExprToken* FirstPositioned(const TKVNExprToken& node) {
  if (node.Line > 0) return &node;
  if (node.Left() != nullptr)
    if (const TKVNExprToken* found = FirstPositioned(*node.Left())) return found;
  for (std::int32_t i = 0; i < node.ItemCount(); ++i)
    if (const TKVNExprToken* item = node.Item(i))
      if (const TKVNExprToken* found = FirstPositioned(*item)) return found;
  if (node.Right() != nullptr) return FirstPositioned(*node.Right());
  return nullptr;
}

// The position of the text a statement prepares: its first positioned node, else the
// statement's own.
void TextPosition(const TKVNExprToken& text, const TKVNExprToken& statement, std::int32_t& line,
                  std::int32_t& column) {
  // The fallback keeps line and column filled in even for a text in which no node has a position.
  const TKVNExprToken* positioned = FirstPositioned(text);
  if (positioned == nullptr) positioned = &statement;
  line = positioned->Line;
  column = positioned->Column;
}

// The position of a visible cursor column in the row: the named one (raises when the cursor
// has none of that name) or the index-th.
std::int32_t RowPosition(TKVNStatementValue& value, const TKVNExprToken& statement,
                         TKVNCursor& cursor, const std::string* name, std::size_t index,
                         const char* operation) {
  // Answers an index into the row, not into the visible columns; TableColumnOf translates between
  // the two. A given name wins over the index, is compared without regard to case, and finds the
  // first column where several share it.
  std::vector<TKVNCursorColumn>& columns = cursor.Columns();
  if (name != nullptr) {
    for (const TKVNCursorColumn& column : columns)
      if (EqualsIgnoreCase(column.Name, *name)) return cursor.TableColumnOf(column);
    value.RaiseCursorError(statement, FormatText("The column %s does not exist", {*name}));
  }
  // The index counts from zero: with three visible columns, index 3 raises. The subscript below
  // relies on RaiseCursorError not returning.
  if (index >= columns.size())
    value.RaiseCursorError(
        statement,
        FormatText("The number of columns in the cursor does not match the source or target "
                   "values for the %s",
                   {operation}));
  return cursor.TableColumnOf(columns[index]);
}

// The row position a column/value pair of FETCH, INSERT or UPDATE stands for: the column its
// left side names once evaluated, or the index-th when it names none.
template <class Evaluate>
std::int32_t PairPosition(Evaluate&& evaluate, TKVNExprToken& pair, TKVNStatementValue& value,
                          const TKVNExprToken& statement, TKVNCursor& cursor, std::size_t index,
                          const char* operation) {
  // Without a left side the pair's own place in the list decides: the second pair, index 1, stands
  // for the second visible column. With one, the evaluated text of that side is taken as the
  // column's name.
  if (pair.Left() == nullptr) return RowPosition(value, statement, cursor, nullptr, index, operation);
  evaluate(*pair.Left());
  const std::string name = pair.Left()->Value->AsString();
  return RowPosition(value, statement, cursor, &name, index, operation);
}

}  // namespace

// Looks the handler up by position, the entry's place being the code less kFirstProceduralCode.
// The entries must therefore stay in code order without gaps: one put in or left out shifts every
// later statement to a wrong handler, so a statement with no handler here still needs its nullptr.
TKVNLocalExprEvaluator::TBodyHandler TKVNLocalExprEvaluator::BodyHandler(std::uint8_t code) {
  // Nil where the block itself deals with the statement (DECLARE, RETURN).
  static const TBodyHandler kHandlers[] = {
      &TKVNLocalExprEvaluator::DoAbort,             // 178 ABORT
      &TKVNLocalExprEvaluator::DoCall,              // 179 CALL
      &TKVNLocalExprEvaluator::DoBranches,          // 180 CASE
      &TKVNLocalExprEvaluator::DoClose,             // 181 CLOSE
      &TKVNLocalExprEvaluator::DoCommit,            // 182 COMMIT
      nullptr,                                      // 183 DECLARE
      &TKVNLocalExprEvaluator::DoCursorDelete,      // 184 DELETE FROM cursor
      &TKVNLocalExprEvaluator::DoExecute,           // 185 EXECUTE
      &TKVNLocalExprEvaluator::DoExecuteImmediate,  // 186 EXECUTE IMMEDIATE
      &TKVNLocalExprEvaluator::DoFetch,             // 187 FETCH
      &TKVNLocalExprEvaluator::DoNothing,           // 188
      &TKVNLocalExprEvaluator::DoBranches,          // 189 IF
      &TKVNLocalExprEvaluator::DoCursorInsert,      // 190 INSERT INTO cursor
      &TKVNLocalExprEvaluator::DoItself,            // 191 ITERATE
      &TKVNLocalExprEvaluator::DoItself,            // 192 LEAVE
      &TKVNLocalExprEvaluator::DoLoop,              // 193 LOOP
      &TKVNLocalExprEvaluator::DoExecute,           // 194 OPEN
      &TKVNLocalExprEvaluator::DoPrepare,           // 195 PREPARE
      &TKVNLocalExprEvaluator::DoItself,            // 196 RAISE
      &TKVNLocalExprEvaluator::DoRefresh,           // 197 REFRESH
      &TKVNLocalExprEvaluator::DoRepeat,            // 198 REPEAT
      &TKVNLocalExprEvaluator::DoItself,            // 199 RETRY
      nullptr,                                      // 200 RETURN
      &TKVNLocalExprEvaluator::DoRollback,          // 201 ROLLBACK
      &TKVNLocalExprEvaluator::DoSet,               // 202 SET
      &TKVNLocalExprEvaluator::DoSetLogMessage,     // 203 SET LOG MESSAGE
      &TKVNLocalExprEvaluator::DoSetProgress,       // 204 SET PROGRESS
      &TKVNLocalExprEvaluator::DoSetStatusMessage,  // 205 SET STATUS MESSAGE
      &TKVNLocalExprEvaluator::DoStartTransaction,  // 206 START TRANSACTION
      &TKVNLocalExprEvaluator::DoUnprepare,         // 207 UNPREPARE
      &TKVNLocalExprEvaluator::DoCursorUpdate,      // 208 UPDATE cursor
      &TKVNLocalExprEvaluator::DoUse,               // 209 USE
      &TKVNLocalExprEvaluator::DoWhile,             // 210 WHILE
  };
  // The range is tested before the subscript, since callers pass codes of nodes that may not be
  // procedural at all. ExecuteBodyStatement raises the same error for nil from here and for a
  // nullptr entry.
  if (code < kFirstProceduralCode || code > kLastProceduralCode) return nullptr;
  return kHandlers[code - kFirstProceduralCode];
}

// ---- Routines, blocks and lists

void TKVNLocalExprEvaluator::ExecuteRoutineBody(TKVNExprToken& routine) {
  // Without a context there is no place for the run's state, so nothing is run at all.
  if (context_ == nullptr) return;
  // Marks of an earlier run must not reach this one: a RunState still at stopped would end the
  // body at its first statement, and an old RetryRequested would look like a RETRY of this run.
  context_->RunState = 0;
  context_->RetryRequested = false;
  context_->Aborted = false;
  // Undoes any USE in the body when this method ends, whether it returns or throws. It is set up
  // before the body is looked for, so the early returns below pass through it too.
  struct HomeAgain {
    TKVNEvaluatorContext* context;
    ~HomeAgain() { context->RestoreDatabase(); }
  } home_again{context_};
  if (routine.ItemCount() == 0) return;
  // The body is the routine's last item, whatever number of items stands before it.
  TKVNExprToken* body = routine.Item(routine.ItemCount() - 1);
  if (body == nullptr) return;
  // The token a block answers is dropped here, as there is no enclosing statement left to consume
  // it. A body that is no block is evaluated as a plain expression.
  if (body->Kind == kKindCompound)
    ExecuteBlock(*body);
  else
    Evaluate(*body);
}

// The block's items are, in order, its declarations, statements, RETURN part and closing part, the
// last two optional. The declarations are made first, and a failure there leaves through
// DeclareAll, which has undone its own work by then; hence the guard that undeclares is set up
// after that call.
TKVNExprToken* TKVNLocalExprEvaluator::ExecuteBlock(TKVNExprToken& block) {
  TKVNExprToken* declarations = block.Item(0);
  DeclareAll(declarations);
  // As a local of the whole method this ends last, after the RETURN expression and the closing
  // part, so the statements of FINALLY and EXCEPTION can still use the block's names.
  struct Undeclare {
    TKVNLocalExprEvaluator& evaluator;
    TKVNExprToken* declarations;
    ~Undeclare() {
      try {
        evaluator.UndeclareAll(declarations);
      } catch (...) {
        // Giving values back frees statements and cursors; a failure there must not hide
        // the block's own outcome.
      }
    }
  } undeclare{*this, declarations};

  TKVNExprToken* statements = block.Item(1);
  TKVNExprToken* return_part = block.ItemCount() > 2 ? block.Item(2) : nullptr;
  TKVNExprToken* closing = block.ItemCount() > 3 ? block.Item(3) : nullptr;
  // The closing part is one or the other, told apart by its Option, so a block that needs both has
  // to nest one block in another.
  const bool has_finally = closing != nullptr && closing->Option == kClosingFinally;
  const bool has_handler = closing != nullptr && closing->Option == kClosingException;

  // Runs the statements and then the RETURN part. It is called inside the try blocks below, so an
  // error in the RETURN expression reaches the block's own closing part. The reraise answer is not
  // used: a RAISE without operands goes up as the token until the list of an EXCEPTION part meets
  // it.
  const auto run_body = [&]() -> TKVNExprToken* {
    bool reraise = false;
    bool left = false;
    TKVNExprToken* token =
        statements != nullptr ? RunStatementList(*statements, reraise, left) : nullptr;
    // A LEAVE that ends the block skips its RETURN part.
    if (token == nullptr && !left && return_part != nullptr && !Stopped(context_)) {
      // The expression is evaluated even when no enclosing routine has a result to take it, so its
      // effects and errors are the same either way. The result is set before a FINALLY part runs.
      if (TKVNExprToken* expression = return_part->Item(0)) {
        Evaluate(*expression);
        if (TKVNValue* result = EnclosingResult(block)) result->Assign(*expression->Value);
      }
    }
    return token;
  };

  if (has_finally) {
    TKVNExprToken* token = nullptr;
    try {
      token = run_body();
    } catch (const EKVNException& error) {
      // Makes the pending error the current one, so that the FINALLY part runs with LastError
      // naming it.
      if (context_ != nullptr) context_->LastError = std::make_shared<EKVNException>(error);
      bool reraise = false;
      // The token is dropped on this way, so a LEAVE in the FINALLY part does not swallow the
      // error: the throw below sends the original on. An error raised by the part itself takes the
      // place of the pending one.
      ExecuteStatementList(*closing, reraise);
      throw;
    } catch (...) {
      // An exception of another type still gets its FINALLY part, but LastError stays as it was,
      // since it holds engine exceptions alone.
      bool reraise = false;
      ExecuteStatementList(*closing, reraise);
      throw;
    }
    bool reraise = false;
    TKVNExprToken* closing_token = ExecuteStatementList(*closing, reraise);
    // A token from the FINALLY part overrides the body's: if the body ended with a LEAVE for an
    // outer loop and FINALLY ends with an ITERATE for it, the ITERATE is what goes up.
    return closing_token != nullptr ? closing_token : token;
  }

  // Without a context there is no LastError to hold the handled error, so the EXCEPTION part is
  // passed over and errors go straight to the caller.
  if (!has_handler || context_ == nullptr) return run_body();
  try {
    return run_body();
  } catch (const EKVNException& error) {
    // The handled error is current while the EXCEPTION part runs; the one an enclosing part
    // handles is current again afterwards.
    std::shared_ptr<EKVNException> outer = context_->LastError;
    // A destructor does this so that the outer error is put back as well when the EXCEPTION part
    // throws, be it a new error or the rethrow below.
    struct Restore {
      TKVNEvaluatorContext* context;
      std::shared_ptr<EKVNException> outer;
      ~Restore() { context->LastError = std::move(outer); }
    } restore{context_, outer};
    // A copy is kept because the caught object lasts no longer than its handling, while LastError
    // is shared through the context.
    context_->LastError = std::make_shared<EKVNException>(error);
    bool reraise = false;
    TKVNExprToken* token = ExecuteStatementList(*closing, reraise);
    // A RAISE without operands sends on the very exception caught here, with its own code, message
    // and position.
    if (reraise) throw;
    // After a handled error the block's RETURN part is not run; the routine's result stays as the
    // statements left it unless the EXCEPTION part changes it.
    return token;
  }
}

// For closing parts, after which no RETURN part follows, so whether a LEAVE ended the list does
// not matter.
TKVNExprToken* TKVNLocalExprEvaluator::ExecuteStatementList(TKVNExprToken& list, bool& reraise) {
  bool left = false;
  return RunStatementList(list, reraise, left);
}

// Runs the items until one answers a token, then settles what the token means here. One aimed at
// the block that owns the list is consumed and nil is answered; one aimed elsewhere goes up
// unchanged. A RAISE is turned into an exception, or into reraise for the caller to act on.
TKVNExprToken* TKVNLocalExprEvaluator::RunStatementList(TKVNExprToken& list, bool& reraise,
                                                        bool& left) {
  left = false;
  TKVNExprToken* owner = list.Parent();
  TKVNExprToken* token = nullptr;
  for (std::int32_t i = 0; i < list.ItemCount(); ++i) {
    TKVNExprToken* item = list.Item(i);
    if (item == nullptr) continue;
    token = item->Kind == kKindCompound ? ExecuteBlock(*item) : ExecuteBodyStatement(*item);
    // A stopped run leaves at once: the token is handed up as it is, and a RAISE among them throws
    // nothing.
    if (Stopped(context_)) return token;
    if (token == nullptr) continue;
    // The second test matters for a list without a parent: a token whose Bound is nil too would
    // otherwise compare equal and be consumed here.
    if (token->Bound != owner || owner == nullptr) break;
    // The token is consumed like the others, so the request survives in the context alone, where
    // whoever started the routine can read it afterwards.
    if (token->Code == kProcRetry && context_ != nullptr) context_->RetryRequested = true;
    // Tells the block to skip its RETURN part. A RETRY consumed here leaves this false, so the
    // RETURN part still runs after it.
    left = token->Code == kProcLeave;
    token = nullptr;
    break;
  }
  if (token == nullptr || token->Code != kProcRaise) return token;
  TKVNExprToken* code = token->Item(0);
  TKVNExprToken* message = token->Item(1);
  // Both operands are needed for a new error; with just one of them the RAISE is treated as if it
  // had none. The throw comes from inside the list, so the EXCEPTION part of the same block can
  // handle it.
  if (code != nullptr && message != nullptr) {
    Evaluate(*code);
    Evaluate(*message);
    throw EKVNException(code->Value->AsInteger(), message->Value->AsString());
  }
  // A RAISE without operands needs an error that is being handled. When there is none, an error
  // with the position of the RAISE itself is raised in its place.
  if (context_ == nullptr || context_->LastError == nullptr)
    throw EKVNException(900, FormatText("An error occurred with the statement at line %s and "
                                        "column %s (%s)",
                                        {std::to_string(token->Line),
                                         std::to_string(token->Column),
                                         "There is no error being handled to raise again"}),
                        token->Line, token->Column);
  // Rethrowing is left to ExecuteBlock, as that is where the exception is still being handled.
  // From a nested block the token travels up, each list setting its own reraise, until the list of
  // the EXCEPTION part answers to that catch.
  reraise = true;
  return token;
}

// Runs one statement with the statement hook around it: once before, and once more with the error
// if the statement throws. An error that passes through nested statements calls the hook at each
// level, the innermost first.
TKVNExprToken* TKVNLocalExprEvaluator::ExecuteBodyStatement(TKVNExprToken& statement) {
  if (statement.Kind == kKindCompound) return ExecuteBlock(statement);
  const TBodyHandler handler = BodyHandler(statement.Code);
  // The handler was found by code alone, so the kind is tested as well: a node of another kind
  // could carry a code in the same range. It also stops the statements with a nullptr entry.
  if (statement.Kind != kKindProcedural || handler == nullptr)
    throw EKVNException(900, FormatText("An error occurred with the statement at line %s and "
                                        "column %s (%s)",
                                        {std::to_string(statement.Line),
                                         std::to_string(statement.Column),
                                         "The statement cannot be run in a routine body"}),
                        statement.Line, statement.Column);
  // These three begin with a condition, and EvaluateCondition calls the hook for it. Calling it
  // here as well would halt twice before the same step.
  if (statement.Code == kProcCase || statement.Code == kProcIf || statement.Code == kProcWhile)
    return (this->*handler)(statement);
  CallStatementHook(statement, nullptr);
  // The hook may have stopped the run, and then the statement must not take effect.
  if (Stopped(context_)) return nullptr;
  try {
    return (this->*handler)(statement);
  } catch (const EKVNException& error) {
    CallStatementHook(statement, &error);
    throw;
  } catch (...) {
    // The hook takes engine exceptions, so a foreign one is converted for it; the bare throw below
    // still sends on the original.
    const EKVNException error = AsEngineException(std::current_exception());
    CallStatementHook(statement, &error);
    throw;
  }
}

// False means either not true or stopped by the hook before anything was evaluated. A caller for
// which the two differ must ask Stopped after the call.
bool TKVNLocalExprEvaluator::EvaluateCondition(TKVNExprToken& condition) {
  CallStatementHook(condition, nullptr);
  if (Stopped(context_)) return false;
  try {
    Evaluate(condition);
  } catch (const EKVNException& error) {
    CallStatementHook(condition, &error);
    throw;
  } catch (...) {
    const EKVNException error = AsEngineException(std::current_exception());
    CallStatementHook(condition, &error);
    throw;
  }
  return IsTrue(*condition.Value);
}

// Climbs to the nearest function, procedure or script, whose third item holds the result as its
// first child. The search ends at that node even when it declares no result, so a value is not
// handed to a routine further out. On nil, ExecuteBlock drops the RETURN value.
TKVNValue* TKVNLocalExprEvaluator::EnclosingResult(TKVNExprToken& node) {
  for (TKVNExprToken* up = node.Parent(); up != nullptr; up = up->Parent()) {
    if (up->Kind != kKindFunction && up->Kind != kKindProcedure && up->Kind != kKindScript)
      continue;
    TKVNExprToken* holder = up->ItemCount() > 2 ? up->Item(2) : nullptr;
    TKVNExprToken* result = holder != nullptr ? holder->Item(0) : nullptr;
    if (result == nullptr) return nullptr;
    InitTokenValue(*result);
    return result->Value.get();
  }
  return nullptr;
}

// ---- Declarations

void TKVNLocalExprEvaluator::DeclareItem(TKVNExprToken& declaration) {
  // Item 0 holds the names, item 2 an array's size and item 3 the default. The kind of the first
  // name decides how the whole declaration is treated, so all its names must be of one kind.
  TKVNExprToken* names = declaration.Item(0);
  TKVNExprToken* first = names != nullptr ? names->Item(0) : nullptr;
  if (first == nullptr) return;

  if (first->Kind == kKindCursorDeclaration) {
    TKVNExprToken* target = first->Item(0);
    TKVNExprToken* statement = first->Item(1);
    // Drops a result cursor still held from an earlier run, so that the caller can't be given an
    // old one if this run hands out none.
    if (target != nullptr) target->Value.reset();
    if (statement == nullptr) return;
    // Each push needs one matching pop: from the handler below if setting up fails, otherwise from
    // UndeclareItem when the block ends.
    PushTokenValue(*statement);
    try {
      InitTokenValue(*statement);
      if (auto* value = dynamic_cast<TKVNStatementValue*>(statement->Value.get()))
        value->RequestSensitive = first->Option != 2;  // INSENSITIVE clears it
    } catch (...) {
      PopTokenValue(*statement);
      throw;
    }
    return;
  }

  // The default and the array size are evaluated before any name gets a new value, so that
  // a failure there leaves nothing pushed.
  TKVNExprToken* size = declaration.ItemCount() > 2 ? declaration.Item(2) : nullptr;
  TKVNExprToken* fallback = declaration.ItemCount() > 3 ? declaration.Item(3) : nullptr;
  // Names of other kinds are just pushed and set up; sizes, defaults and the starting NULL are for
  // variables.
  const bool variable = first->Kind == kKindDeclaredVariable || first->Kind == kKindArrayVariable;
  if (variable && first->Kind == kKindArrayVariable && size != nullptr) Evaluate(*size);
  // Evaluated once for the whole declaration, so two names declared together with a default start
  // with the same value even if a second evaluation would give another.
  if (variable && fallback != nullptr) Evaluate(*fallback);
  for (std::int32_t i = 0; i < names->ItemCount(); ++i)
    if (TKVNExprToken* name = names->Item(i)) PushTokenValue(*name);
  // All the names were pushed before this point, so the handler can pop every one of them,
  // including those the loop had not reached.
  try {
    for (std::int32_t i = 0; i < names->ItemCount(); ++i) {
      TKVNExprToken* name = names->Item(i);
      if (name == nullptr) continue;
      InitTokenValue(*name);
      if (!variable) continue;
      // Without a default a plain variable starts as NULL, while an array is left as
      // InitTokenValue set it up.
      if (fallback != nullptr)
        name->Value->Assign(*fallback->Value);
      else if (first->Kind == kKindDeclaredVariable)
        name->Value->SetIsNull(true);
    }
  } catch (...) {
    for (std::int32_t i = names->ItemCount() - 1; i >= 0; --i)
      if (TKVNExprToken* name = names->Item(i)) PopTokenValue(*name);
    throw;
  }
}

// The reverse of DeclareItem, and it must take the same branches: whatever was pushed there is
// popped here, and a cursor declaration without a statement pushed nothing.
void TKVNLocalExprEvaluator::UndeclareItem(TKVNExprToken& declaration) {
  TKVNExprToken* names = declaration.Item(0);
  TKVNExprToken* first = names != nullptr ? names->Item(0) : nullptr;
  if (first == nullptr) return;
  if (first->Kind == kKindCursorDeclaration) {
    TKVNExprToken* target = first->Item(0);
    TKVNExprToken* statement = first->Item(1);
    if (statement == nullptr) return;
    // A result cursor outlives the block: its statement value, open cursor and all, moves to
    // the routine's result target for the caller to take.
    if (target != nullptr) target->Value = std::move(statement->Value);
    // The pop has to follow the move above, since it takes the current value away and the open
    // cursor would go with it.
    PopTokenValue(*statement);
    return;
  }
  for (std::int32_t i = names->ItemCount() - 1; i >= 0; --i)
    if (TKVNExprToken* name = names->Item(i)) PopTokenValue(*name);
}

void TKVNLocalExprEvaluator::DeclareAll(TKVNExprToken* declarations) {
  if (declarations == nullptr) return;
  // Kept outside the try so that the handler knows how far it got. If the third item fails,
  // declared is 2 and items 1 and 0 are undone; the third has already undone itself in
  // DeclareItem.
  std::int32_t declared = 0;
  try {
    for (; declared < declarations->ItemCount(); ++declared)
      if (TKVNExprToken* item = declarations->Item(declared)) DeclareItem(*item);
  } catch (...) {
    for (std::int32_t i = declared - 1; i >= 0; --i)
      if (TKVNExprToken* item = declarations->Item(i)) UndeclareItem(*item);
    throw;
  }
}

// Goes backwards because the values form a stack: a name declared twice must give up its later
// value first.
void TKVNLocalExprEvaluator::UndeclareAll(TKVNExprToken* declarations) {
  if (declarations == nullptr) return;
  for (std::int32_t i = declarations->ItemCount() - 1; i >= 0; --i)
    if (TKVNExprToken* item = declarations->Item(i)) UndeclareItem(*item);
}

// Deals with the statement value that UndeclareItem moved into a result target. Without hand_out
// the value is dropped, cursor included. With it, ownership of the cursor passes to the caller and
// the value itself stays in the target; nil comes back when the target holds no statement value.
std::unique_ptr<TKVNCursor> TKVNLocalExprEvaluator::ReleaseStatementValue(TKVNExprToken* target,
                                                                          bool hand_out) {
  if (target == nullptr) return nullptr;
  if (!hand_out) {
    target->Value.reset();
    return nullptr;
  }
  auto* value = dynamic_cast<TKVNStatementValue*>(target->Value.get());
  return value != nullptr ? value->ReleaseCursor() : nullptr;
}

// ---- Control flow

TKVNExprToken* TKVNLocalExprEvaluator::DoAbort(TKVNExprToken&) {
  // This is a mark and no more: the answer is nil and Stopped looks at RunState, so the list goes
  // on to its next statement unless the run is also stopped.
  if (context_ != nullptr) context_->Aborted = true;
  return nullptr;
}

// LEAVE, ITERATE, RAISE and RETRY act by being answered: the node is its own token, and the lists
// and loops above read its Code and Bound.
TKVNExprToken* TKVNLocalExprEvaluator::DoItself(TKVNExprToken& statement) { return &statement; }

TKVNExprToken* TKVNLocalExprEvaluator::DoNothing(TKVNExprToken&) { return nullptr; }

// Runs both IF and CASE. Conditions and blocks are parallel lists, and a nil condition is the
// ELSE, chosen as soon as it is reached, so it must come last. With conditions giving FALSE and
// NULL followed by a nil one, the third block runs.
TKVNExprToken* TKVNLocalExprEvaluator::DoBranches(TKVNExprToken& statement) {
  TKVNExprToken* conditions = statement.Item(0);
  TKVNExprToken* blocks = statement.Item(1);
  if (conditions == nullptr || blocks == nullptr) return nullptr;
  for (std::int32_t i = 0; i < conditions->ItemCount() && i < blocks->ItemCount(); ++i) {
    TKVNExprToken* condition = conditions->Item(i);
    TKVNExprToken* block = blocks->Item(i);
    if (condition != nullptr) {
      const bool chosen = EvaluateCondition(*condition);
      // A stop also gives false, and without this test the loop would go on to the next condition
      // or run the ELSE block.
      if (Stopped(context_)) return nullptr;
      if (!chosen) continue;
    }
    // The block's token is passed on, so a LEAVE inside an IF reaches the loop around it.
    // Conditions after the chosen one are not evaluated.
    return block != nullptr ? ExecuteBlock(*block) : nullptr;
  }
  return nullptr;
}

// The one loop behind LOOP, WHILE and REPEAT. WHILE gives a condition, tested before each pass;
// REPEAT gives until, tested after it; LOOP gives neither and ends through a token, a stop or an
// exception.
TKVNExprToken* TKVNLocalExprEvaluator::LoopStatement(TKVNExprToken& loop, TKVNExprToken& block,
                                                     TKVNExprToken* until,
                                                     TKVNExprToken* condition) {
  bool test = true;
  for (;;) {
    if (Stopped(context_)) return nullptr;
    if (condition != nullptr && test) {
      const bool go_on = EvaluateCondition(*condition);
      if (Stopped(context_) || !go_on) return nullptr;
    }
    TKVNExprToken* token = ExecuteBlock(block);
    if (Stopped(context_)) return nullptr;
    // Set again after each pass, so an ITERATE skips the condition for the next pass and no
    // further.
    test = true;
    if (token != nullptr) {
      // The block's own list compares tokens with the block, so one aimed at the loop comes
      // through to here. One aimed at something further out ends this loop and goes up.
      if (token->Bound != &loop) return token;
      if (token->Code == kProcLeave) return nullptr;
      // An ITERATE aimed here starts the next pass without testing the condition.
      test = false;
      // This also passes over the UNTIL test below, so an ITERATE in a REPEAT starts the next pass
      // even when UNTIL would have been true.
      continue;
    }
    if (until != nullptr) {
      const bool done = EvaluateCondition(*until);
      if (Stopped(context_) || done) return nullptr;
    }
  }
}

TKVNExprToken* TKVNLocalExprEvaluator::DoLoop(TKVNExprToken& statement) {
  TKVNExprToken* block = statement.Item(0);
  return block != nullptr ? LoopStatement(statement, *block, nullptr, nullptr) : nullptr;
}

TKVNExprToken* TKVNLocalExprEvaluator::DoRepeat(TKVNExprToken& statement) {
  TKVNExprToken* block = statement.Item(0);
  return block != nullptr ? LoopStatement(statement, *block, statement.Item(1), nullptr)
                          : nullptr;
}

TKVNExprToken* TKVNLocalExprEvaluator::DoWhile(TKVNExprToken& statement) {
  // The block is item 1 and the condition item 0, the other way round from REPEAT.
  TKVNExprToken* block = statement.Item(1);
  return block != nullptr ? LoopStatement(statement, *block, nullptr, statement.Item(0))
                          : nullptr;
}

// ---- Assignments, messages, progress

TKVNExprToken* TKVNLocalExprEvaluator::DoSet(TKVNExprToken& statement) {
  // The pairs are carried out one after another, so a later one sees what an earlier one assigned:
  // with a at 5, setting a to 1 and then b to a gives b the value 1.
  for (std::int32_t i = 0; i < statement.ItemCount(); ++i) {
    TKVNExprToken* pair = statement.Item(i);
    if (pair == nullptr || pair->Left() == nullptr || pair->Right() == nullptr) continue;
    Evaluate(*pair->Left());
    Evaluate(*pair->Right());
    pair->Left()->Value->Assign(*pair->Right()->Value);
  }
  return nullptr;
}

TKVNExprToken* TKVNLocalExprEvaluator::DoSetLogMessage(TKVNExprToken& statement) {
  TKVNExprToken* text = statement.Item(0);
  if (text == nullptr) return nullptr;
  // Evaluated even when nobody listens for messages, so an error in the text shows up in either
  // case.
  Evaluate(*text);
  if (context_ != nullptr && context_->OnLogMessage) context_->OnLogMessage(text->Value->AsString());
  return nullptr;
}

TKVNExprToken* TKVNLocalExprEvaluator::DoSetStatusMessage(TKVNExprToken& statement) {
  TKVNExprToken* text = statement.Item(0);
  if (text == nullptr) return nullptr;
  Evaluate(*text);
  if (context_ != nullptr && context_->OnStatusMessage)
    context_->OnStatusMessage(text->Value->AsString(), true);
  return nullptr;
}

TKVNExprToken* TKVNLocalExprEvaluator::DoSetProgress(TKVNExprToken& statement) {
  TKVNExprToken* percent = statement.Item(0);
  if (percent == nullptr) return nullptr;
  Evaluate(*percent);
  if (context_ != nullptr && context_->OnProgress) {
    // Starts as true, so a handler that leaves the argument alone lets the run go on; setting it
    // to false marks the run as aborted.
    bool go_on = true;
    context_->OnProgress(percent->Value->AsInteger(), go_on);
    context_->Aborted = !go_on;
  }
  return nullptr;
}

// ---- Transactions and databases

namespace {

TKVNDatabaseServices& RequireDatabase(TKVNEvaluatorContext* context) {
  if (context == nullptr || context->CurrentDatabase == nullptr)
    throw EKVNException(900, "There is no current database");
  return *context->CurrentDatabase;
}

// Asked for at each statement that needs it rather than at the start, so a routine that uses none
// of these statements also runs in a session without the services.
TKVNRoutineServices& RequireServices(TKVNLocalExprEvaluator& evaluator) {
  if (!evaluator.RoutineServices)
    throw EKVNException(900, "Statements and procedures cannot be prepared in this session");
  return *evaluator.RoutineServices;
}

}  // namespace

TKVNExprToken* TKVNLocalExprEvaluator::DoStartTransaction(TKVNExprToken& statement) {
  std::vector<std::string> tables;
  if (TKVNExprToken* list = statement.Item(0)) {
    for (std::int32_t i = 0; i < list->ItemCount(); ++i) {
      TKVNExprToken* name = list->Item(i);
      if (name == nullptr) continue;
      Evaluate(*name);
      tables.push_back(name->Value->AsString());
    }
  }
  // Stays at -1 when no timeout is written, which keeps that case apart from a written 0. The
  // table list is likewise left empty when the statement names no tables.
  std::int32_t timeout = -1;
  if (TKVNExprToken* wait = statement.ItemCount() > 1 ? statement.Item(1) : nullptr) {
    Evaluate(*wait);
    timeout = wait->Value->AsInteger();
  }
  RequireServices(*this).StartTransaction(RequireDatabase(context_), tables, timeout);
  return nullptr;
}

TKVNExprToken* TKVNLocalExprEvaluator::DoCommit(TKVNExprToken& statement) {
  // The NO FLUSH clause, when written, is the statement's flag item.
  const TKVNExprToken* no_flush = statement.ItemCount() > 0 ? statement.Item(0) : nullptr;
  RequireServices(*this).Commit(RequireDatabase(context_), no_flush == nullptr);
  return nullptr;
}

TKVNExprToken* TKVNLocalExprEvaluator::DoRollback(TKVNExprToken&) {
  RequireServices(*this).Rollback(RequireDatabase(context_));
  return nullptr;
}

TKVNExprToken* TKVNLocalExprEvaluator::DoUse(TKVNExprToken& statement) {
  if (context_ == nullptr) return nullptr;
  // Goes back to the home database before anything else, so USE without a name does just that, and
  // a failure to open the new database leaves the routine at home rather than in the one used
  // before.
  context_->RestoreDatabase();
  TKVNExprToken* name = statement.Item(0);
  if (name == nullptr || name->Name.empty()) return nullptr;
  TKVNDatabaseServices* current = context_->CurrentDatabase;
  // Current was read after the restore, so this compares with the home database. Case and trailing
  // blanks don't count, and naming the home database opens nothing.
  if (current != nullptr && EqualsIgnoreCase(TrimRightChar(current->GetDatabaseName(), ' '),
                                             TrimRightChar(name->Name, ' ')))
    return nullptr;
  context_->SetCurrentDatabase(RequireServices(*this).OpenDatabase(*this, name->Name));
  return nullptr;
}

// ---- Statements and cursors

TKVNStatementValue& TKVNLocalExprEvaluator::StatementValueOf(TKVNExprToken& name) {
  // A cursor name is bound to its declaration, whose second item is the cursor's statement;
  // a statement name to the declared statement itself.
  TKVNExprToken* bound = name.Bound;
  if (bound != nullptr && bound->Kind == kKindCursorDeclaration) bound = bound->Item(1);
  // Covers a name bound to nothing as well as a cursor declaration that has no statement.
  if (bound == nullptr) throw EKVNException(900, "The statement " + name.Name + " is not declared");
  InitTokenValue(*bound);
  auto* value = dynamic_cast<TKVNStatementValue*>(bound->Value.get());
  if (value == nullptr) throw EKVNException(900, "The statement " + name.Name + " is not declared");
  // The value stays owned by the declared node, so the reference holds until the block that
  // declared it ends.
  return *value;
}

TKVNExprToken* TKVNLocalExprEvaluator::DoPrepare(TKVNExprToken& statement) {
  TKVNExprToken* name = statement.Item(0);
  TKVNExprToken* text = statement.Item(1);
  if (name == nullptr || text == nullptr) return nullptr;
  // Must come before the text is read below: the text is an expression, and its Value holds the
  // statement to prepare only once evaluated.
  Evaluate(*text);
  std::int32_t line = 0;
  std::int32_t column = 0;
  TextPosition(*text, statement, line, column);
  StatementValueOf(*name).PrepareStatement(text->Value->AsString(), line, column);
  return nullptr;
}

TKVNExprToken* TKVNLocalExprEvaluator::DoExecute(TKVNExprToken& statement) {
  TKVNExprToken* name = statement.Item(0);
  if (name == nullptr) return nullptr;
  TKVNExprToken* arguments = statement.ItemCount() > 1 ? statement.Item(1) : nullptr;
  // Serves EXECUTE and OPEN alike. The arguments are evaluated first, so the statement finds their
  // current values, and a failure in one of them leaves the statement unrun.
  if (arguments != nullptr) EvaluateItems(*arguments);
  StatementValueOf(*name).ExecuteStatement(arguments, statement.Line, statement.Column);
  return nullptr;
}

TKVNExprToken* TKVNLocalExprEvaluator::DoUnprepare(TKVNExprToken& statement) {
  if (TKVNExprToken* name = statement.Item(0)) StatementValueOf(*name).Unprepare();
  return nullptr;
}

TKVNExprToken* TKVNLocalExprEvaluator::DoClose(TKVNExprToken& statement) {
  if (TKVNExprToken* name = statement.Item(0)) StatementValueOf(*name).CloseCursor();
  return nullptr;
}

TKVNExprToken* TKVNLocalExprEvaluator::DoRefresh(TKVNExprToken& statement) {
  TKVNExprToken* name = statement.Item(0);
  if (name == nullptr) return nullptr;
  TKVNStatementValue& value = StatementValueOf(*name);
  // Has to precede the next line, which uses the cursor without testing it for nil.
  value.CheckCursorOpen(statement);
  value.GetCursor()->Refresh();
  return nullptr;
}

// Works in three steps: move the cursor, load the row it then stands on into the statement value's
// row buffer, and assign the columns from that buffer to the targets. The last step is skipped
// when no targets are given.
TKVNExprToken* TKVNLocalExprEvaluator::DoFetch(TKVNExprToken& statement) {
  TKVNExprToken* orientation = statement.Item(0);
  TKVNExprToken* name = statement.Item(1);
  TKVNExprToken* pairs = statement.ItemCount() > 2 ? statement.Item(2) : nullptr;
  if (name == nullptr) return nullptr;
  TKVNStatementValue& value = StatementValueOf(*name);
  value.CheckCursorOpen(statement);
  TKVNCursor& cursor = *value.GetCursor();
  // Without an orientation this is 0, which matches no case below: the cursor stays where it is
  // and its current row is read.
  const std::int32_t how = orientation != nullptr ? orientation->Option : 0;
  std::int64_t count = 0;
  if ((how == kFetchAbsolute || how == kFetchRelative) && orientation->Item(0) != nullptr) {
    Evaluate(*orientation->Item(0));
    count = orientation->Item(0)->Value->AsLargeInt();
  }
  switch (how) {
    case kFetchNext: cursor.NextRow(); break;
    case kFetchPrior: cursor.PriorRow(); break;
    case kFetchFirst: cursor.FirstRow(); break;
    case kFetchLast: cursor.LastRow(); break;
    case kFetchAbsolute:
      // SetToSequence takes 32 bits, so the count is held within them before the cast: 5000000000
      // becomes 2147483647 instead of wrapping round to some other row.
      cursor.SetToSequence(static_cast<std::int32_t>(
          std::max<std::int64_t>(INT32_MIN, std::min<std::int64_t>(INT32_MAX, count))));
      break;
    case kFetchRelative:
      // At most one of the two loops runs. A count of 3 takes three steps forward; a count of -2
      // skips this loop and takes two steps back; 0 moves nothing. Either stops early at its end
      // of the cursor.
      for (std::int64_t i = 0; i < count && !cursor.GetEOF(); ++i) cursor.NextRow();
      for (std::int64_t i = 0; i < -count && !cursor.GetBOF(); ++i) cursor.PriorRow();
      break;
    default: break;
  }
  TKVNCursorRow& row = *value.Row();
  // A row ID of 0 or less is taken as no current row, and the buffer is then not loaded again.
  if (cursor.GetRowID() > 0) cursor.GetCurrentRow(row, false);
  if (pairs == nullptr) return nullptr;
  for (std::int32_t i = 0; i < pairs->ItemCount(); ++i) {
    TKVNExprToken* pair = pairs->Item(i);
    TKVNExprToken* target = pair != nullptr ? pair->Right() : nullptr;
    // A missing target is an error here, whereas INSERT and UPDATE pass over an incomplete pair.
    if (target == nullptr)
      value.RaiseCursorError(statement,
                             "The number of columns in the cursor does not match the source or "
                             "target values for the FETCH");
    Evaluate(*target);
    const std::int32_t position =
        PairPosition([this](TKVNExprToken& t) { Evaluate(t); }, *pair, value, statement, cursor,
                     static_cast<std::size_t>(i), "FETCH");
    target->Value->Assign(*row.RowValues().Value(position));
  }
  return nullptr;
}

TKVNExprToken* TKVNLocalExprEvaluator::DoCursorInsert(TKVNExprToken& statement) {
  TKVNExprToken* name = statement.Item(0);
  TKVNExprToken* pairs = statement.ItemCount() > 1 ? statement.Item(1) : nullptr;
  if (name == nullptr) return nullptr;
  TKVNStatementValue& value = StatementValueOf(*name);
  value.CheckCursorOpen(statement);
  TKVNCursor& cursor = *value.GetCursor();
  TKVNCursorRow& row = *value.Row();
  // Comes before the assignments, which it would otherwise wipe out; columns that no pair names
  // keep what it gives them.
  cursor.InitializeRow(row);
  for (std::int32_t i = 0; pairs != nullptr && i < pairs->ItemCount(); ++i) {
    TKVNExprToken* pair = pairs->Item(i);
    // A pair passed over still takes up its index, so the pairs after it keep their columns.
    if (pair == nullptr || pair->Right() == nullptr) continue;
    Evaluate(*pair->Right());
    const std::int32_t position =
        PairPosition([this](TKVNExprToken& t) { Evaluate(t); }, *pair, value, statement, cursor,
                     static_cast<std::size_t>(i), "INSERT");
    row.RowValues().Value(position)->Assign(*pair->Right()->Value);
  }
  cursor.InsertRow(row);
  return nullptr;
}

TKVNExprToken* TKVNLocalExprEvaluator::DoCursorUpdate(TKVNExprToken& statement) {
  TKVNExprToken* name = statement.Item(0);
  TKVNExprToken* pairs = statement.ItemCount() > 1 ? statement.Item(1) : nullptr;
  if (name == nullptr) return nullptr;
  TKVNStatementValue& value = StatementValueOf(*name);
  value.CheckActiveRow(statement);
  TKVNCursor& cursor = *value.GetCursor();
  TKVNCursorRow& row = *value.Row();
  // The row is taken with true here, where FETCH passes false, and from then on it must be
  // finished by UpdateRow or, on any failure, by CancelRow.
  cursor.GetCurrentRow(row, true);
  try {
    for (std::int32_t i = 0; pairs != nullptr && i < pairs->ItemCount(); ++i) {
      TKVNExprToken* pair = pairs->Item(i);
      // Unlike INSERT, a pair without a left side is passed over, so no column is chosen by its
      // place in the list.
      if (pair == nullptr || pair->Left() == nullptr || pair->Right() == nullptr) continue;
      Evaluate(*pair->Right());
      const std::int32_t position =
          PairPosition([this](TKVNExprToken& t) { Evaluate(t); }, *pair, value, statement, cursor,
                       static_cast<std::size_t>(i), "UPDATE");
      row.RowValues().Value(position)->Assign(*pair->Right()->Value);
    }
    cursor.UpdateRow(row);
  } catch (...) {
    // Reached from a failing expression, an unknown column name or UpdateRow itself; the original
    // exception then goes on.
    cursor.CancelRow(row);
    throw;
  }
  return nullptr;
}

TKVNExprToken* TKVNLocalExprEvaluator::DoCursorDelete(TKVNExprToken& statement) {
  TKVNExprToken* name = statement.Item(0);
  if (name == nullptr) return nullptr;
  TKVNStatementValue& value = StatementValueOf(*name);
  value.CheckActiveRow(statement);
  TKVNCursor& cursor = *value.GetCursor();
  cursor.DeleteRow(*value.Row());
  // After the delete the cursor may stand on another row. Loading it keeps the buffer in step with
  // the cursor; with no row left to stand on, nothing is read.
  if (cursor.GetRowID() > 0) cursor.GetCurrentRow(*value.Row(), false);
  return nullptr;
}

TKVNExprToken* TKVNLocalExprEvaluator::DoExecuteImmediate(TKVNExprToken& statement) {
  TKVNExprToken* text = statement.Item(0);
  if (text == nullptr) return nullptr;
  TKVNExprToken* arguments = statement.ItemCount() > 1 ? statement.Item(1) : nullptr;
  // The text and the arguments are evaluated outside the try, so their errors go up as they are;
  // those from preparing and running the statement go through RaiseStatementError with the
  // position of the text.
  Evaluate(*text);
  if (arguments != nullptr) EvaluateItems(*arguments);
  std::int32_t line = 0;
  std::int32_t column = 0;
  TextPosition(*text, statement, line, column);
  try {
    std::unique_ptr<TKVNStatementManager> prepared =
        RequireServices(*this).PrepareStatement(RequireDatabase(context_), text->Value->AsString());
    // An empty list to copy from and to when the statement has no arguments, so both copies can be
    // called without a test.
    TKVNExprToken none;
    TKVNExprToken& given = arguments != nullptr ? *arguments : none;
    CopyArgumentsToParams(given, prepared->Params());
    // The result is held just to be freed: a cursor the statement returns is dropped at the end of
    // this scope, before the prepared statement it came from, as locals end in reverse order.
    std::unique_ptr<TKVNCursor> cursor(prepared->Execute());
    // Must follow Execute, as it carries the parameter values back into the arguments, so that
    // what the statement put in them reaches the routine's variables.
    CopyParamsToArguments(given, prepared->Params());
  } catch (...) {
    // Called with the position alone, so it has to stay inside the handler, where the exception is
    // still the current one.
    RaiseStatementError(line, column);
  }
  return nullptr;
}

TKVNExprToken* TKVNLocalExprEvaluator::DoCall(TKVNExprToken& statement) {
  TKVNExprToken* call = statement.Item(0);
  if (call == nullptr) return nullptr;
  EvaluateItems(*call);
  // The routine value is made at the first call and kept on the call node, so a CALL in a loop
  // reuses it; a value of another class is replaced. The test is also what makes the static cast
  // below valid.
  if (!call->Value || dynamic_cast<TKVNRoutineValue*>(call->Value.get()) == nullptr)
    call->Value = std::make_unique<TKVNRoutineValue>(*this, *call);
  static_cast<TKVNRoutineValue*>(call->Value.get())->Call();
  return nullptr;
}

}  // namespace kvn
