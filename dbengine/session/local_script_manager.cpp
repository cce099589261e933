/*
 * Compiles a block of procedural SQL into a tree, runs that tree through the session's evaluator,
 * and can run it under a debugger on a second thread. Prepare builds the tree that runs,
 * breakpoints and variable lookups all read; RunScript then does the work for both Execute, on the
 * caller's thread, and Debug, through TKVNScriptDebugThread. In a debug run the evaluator calls
 * StepCallback, which may report a pause and then wait until StepOver, StepInto, Resume or Stop
 * signals it. Breakpoints are pointers to tree nodes, so they must not outlive the tree. Variable
 * values are given out only while the script stands paused.
 */
#include "dbengine/session/local_script_manager.h"

#include <exception>
#include <functional>
#include <utility>

#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/param_values.h"
#include "dbengine/query/evaluator_values.h"
#include "dbengine/query/local_evaluator.h"
#include "dbengine/query/routine_values.h"
#include "dbengine/session/local_database_manager.h"
#include "dbengine/session/local_session_manager.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/parse_options.h"
#include "dbengine/sql/statement_codes.h"

namespace kvn {

namespace {

constexpr std::int32_t kOperationExecuteScript = 361;
constexpr const char* kScriptDescription = "script";

// The script tree's parts: the parameter list first, the body block last; a block's
// declarations first.
constexpr std::int32_t kBlockDeclarations = 0;

// Statements and conditions in the order a run meets them: each statement of a block (nested
// blocks in place), then the block's closing part; IF and CASE each condition before its
// branch; WHILE its condition before its block; REPEAT its block before its condition.
// found answers true to stop the walk.
bool WalkStatements(TKVNExprToken* node, const std::function<bool(TKVNExprToken&)>& found) {
  // A null node counts as not found, so StatementAt can pass Body() unchecked even when no script
  // is prepared.
  if (node == nullptr) return false;
  if (node->Kind == kKindStatementList) {
    for (std::int32_t i = 0; i < node->ItemCount(); ++i)
      if (WalkStatements(node->Item(i), found)) return true;
    return false;
  }
  if (node->Kind == kKindCompound) {
    for (std::int32_t i = kBlockDeclarations + 1; i < node->ItemCount(); ++i)
      if (WalkStatements(node->Item(i), found)) return true;
    return false;
  }
  if (found(*node)) return true;
  if (node->Kind != kKindProcedural) return false;
  // The parts of a compound statement in their order; conditions stand as themselves.
  for (std::int32_t i = 0; i < node->ItemCount(); ++i) {
    TKVNExprToken* item = node->Item(i);
    if (item == nullptr) continue;
    // Nested statements are walked in full. Other parts count only as conditions of the four codes
    // tested below, and only with a line above 0, as a node without a source line could not be
    // found by line.
    if (item->Kind == kKindStatementList || item->Kind == kKindCompound ||
        item->Kind == kKindProcedural) {
      if (WalkStatements(item, found)) return true;
    } else if ((node->Code == kProcIf || node->Code == kProcCase || node->Code == kProcWhile ||
                node->Code == kProcRepeat) &&
               item->Line > 0 && found(*item)) {
      return true;
    }
  }
  return false;
}

std::string ValueText(TKVNValue& value) { return value.IsNull() ? "NULL" : value.AsString(); }

std::string WithoutLineEnds(std::string text) {
  // The search resumes at the space just written, which cannot match again, so the loop ends. For
  // "a\r\n\r\nb" the first pass gives "a \r\nb" and the second "a  b". A lone "\n" stays.
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
    text.replace(at, 2, " ");
  return text;
}

void WriteText(TKVNMemoryStream& stream, const std::string& text) {
  stream.WriteString(text, 0, false);
}

}  // namespace

// ---- TKVNDatabaseScript

TKVNExprToken* TKVNDatabaseScript::ParseText(TKVNExprParser& parser) {
  return parser.ParseScript(kScriptOptions);
}

// ---- TKVNVariableData

void TKVNVariableData::SaveToStream(TKVNMemoryStream& stream) const {
  WriteText(stream, Name);
  stream.WriteInt32(Kind);
  stream.WriteInt32(Line);
  stream.WriteInt32(Column);
  WriteText(stream, Type);
  stream.WriteInt32(Count);
  WriteText(stream, Value);
}

// Must read in exactly the order SaveToStream writes: the stream carries no field tags, so a field
// added or moved on one side alone shifts all that follow it.
void TKVNVariableData::LoadFromStream(TKVNMemoryStream& stream) {
  Name = stream.ReadString(false);
  Kind = stream.ReadInt32();
  Line = stream.ReadInt32();
  Column = stream.ReadInt32();
  Type = stream.ReadString(false);
  Count = stream.ReadInt32();
  Value = stream.ReadString(false);
}

// ---- TKVNScriptDebugThread

TKVNScriptDebugThread::TKVNScriptDebugThread(TKVNLocalScriptManager& manager)
    : manager_(manager) {}

TKVNScriptDebugThread::~TKVNScriptDebugThread() { Join(); }

void TKVNScriptDebugThread::Start() { thread_ = std::thread([this] { Execute(); }); }

// A thread cannot join itself, hence the id check. After a join the thread is no longer joinable,
// so a second call does nothing.
void TKVNScriptDebugThread::Join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TKVNScriptDebugThread::Signal() {
  {
    // The flag is set under the mutex that the waiting side holds while testing it, so a wake-up
    // cannot fall between its test and its wait. It is a flag and not a count: several signals
    // given before a stop release that one stop only.
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
  }
  event_.notify_all();
}

bool TKVNScriptDebugThread::Paused() {
  std::lock_guard<std::mutex> lock(mutex_);
  return paused_;
}

void TKVNScriptDebugThread::Execute() {
  TKVNLocalSessionManager& session = *manager_.database_.Session();
  // Stays true when RunScript throws, so a failed run reports 1 to DoScriptDebugEnd just as a
  // stopped one does; only a run that reaches its end reports 0.
  bool stopped = true;
  try {
    stopped = !manager_.RunScript();
  } catch (const EKVNException& error) {
    // Unless the run paused at the error already, the error is shown as a stop of its own.
    if (!manager_.PauseOnErrors.load()) {
      try {
        session.DoScriptDebugPause(error.ErrorLine(), &error, false);
      } catch (...) {
      }
    }
  } catch (const std::exception& error) {
    if (!manager_.PauseOnErrors.load()) {
      try {
        session.DoScriptDebugPause(0, &error, false);
      } catch (...) {
      }
    }
  }
  Stopped.store(true);
  // Cleared before the end event goes out, so a handler that asks Debugging() already gets false,
  // and stepping calls from here on raise the debugger error. The thread object itself stays until
  // StopDebugThread frees it.
  manager_.debugging_.store(false);
  try {
    session.DoScriptDebugEnd(stopped ? 1 : 0, 0);
  } catch (...) {
    // The owner's handler failed; the run has ended all the same.
  }
}

void TKVNScriptDebugThread::StepCallback(TKVNExprToken& statement, const EKVNException* error) {
  // A stop asked for by the owner ends the body before this statement, on this thread.
  auto stop_here = [&] {
    if (!Stopped.load()) return false;
    manager_.context_.RunState = kRunStateStopped;
    return true;
  };
  if (stop_here()) return;
  TKVNLocalSessionManager& session = *manager_.database_.Session();
  // With no pause handler nobody would learn of the stop and release it, so the script runs on
  // without waiting, past breakpoints too.
  if (!session.Events.OnScriptDebugPause) return;
  // Any one of three reasons is enough to pause: stepping is on, the node has a breakpoint, or an
  // error came in while PauseOnErrors is set. An error with PauseOnErrors off does not pause by
  // itself.
  if (!Stepping.load() && !manager_.IsBreakpointNode(statement) &&
      (error == nullptr || !manager_.PauseOnErrors.load()))
    return;
  // Stopping at a breakpoint or an error turns stepping on, so that StepOver needs no more than a
  // signal to stop again at the next statement. Resume is what turns it off.
  Stepping.store(true);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set before the event is raised, because VariableData answers only when Paused() is true and
    // the handler may want to read variables at once.
    paused_ = true;
  }
  try {
    session.DoScriptDebugPause(statement.Line, error, true);
  } catch (...) {
    // A handler that throws leaves no pause behind: the mark is taken back, the wait is skipped
    // and the error goes on to the evaluator.
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = false;
    throw;
  }
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers both spurious wake-ups and a signal given before the wait began, for
    // example from within the pause handler; in that case the wait returns at once.
    event_.wait(lock, [this] { return signalled_; });
    signalled_ = false;
    paused_ = false;
  }
  // The owner may have run the evaluator meanwhile: the script's context is its own again.
  manager_.database_.Session()->Evaluator()->SwapContext(&manager_.context_);
  // Checked again because Stop may have come during the pause. StopDebugThread sets Stopped before
  // it signals, so the woken thread sees it here and the statement it stood at is not run.
  stop_here();
}

// ---- TKVNLocalScriptManager

TKVNLocalScriptManager::TKVNLocalScriptManager(TKVNLocalDatabaseManager& database)
    : database_(database) {
  ReportToSession(context_, database_);
  TKVNLocalSessionManager* session = database_.Session();
  session->Scripts.Add(this, false);
  database_.Scripts.AddExisting(this);
}

// The debug thread must end first, as it uses the script, the context and the session. The manager
// leaves both script lists last.
TKVNLocalScriptManager::~TKVNLocalScriptManager() {
  StopDebugThread();
  cursor_.reset();
  if (script_ != nullptr) {
    // The tree is released with context_ in place on the evaluator. An exception leaving a
    // destructor would end the process, so failures are dropped here.
    try {
      TKVNContextScope scope(*database_.Session()->Evaluator(), context_);
      script_.reset();
    } catch (...) {
    }
  }
  database_.Scripts.RemoveExisting(this);
  database_.Session()->Scripts.Remove(this, false);
}

TKVNExprToken* TKVNLocalScriptManager::Tree() const {
  return script_ != nullptr ? script_->Tree : nullptr;
}

TKVNExprToken* TKVNLocalScriptManager::Body() const {
  TKVNExprToken* tree = Tree();
  return tree != nullptr && tree->ItemCount() > 0 ? tree->Item(tree->ItemCount() - 1) : nullptr;
}

// The old run, cursor, breakpoints and tree go first, in that order; the breakpoints point into
// the tree and so are cleared before it is freed. The new script is held locally until the last
// line, so if compiling fails script_ stays null and line lookups find nothing.
void TKVNLocalScriptManager::Prepare(const std::string& text) {
  StopDebugThread();
  cursor_.reset();
  {
    std::lock_guard<std::mutex> lock(breakpoints_mutex_);
    breakpoints_.clear();
  }
  script_.reset();
  auto script = std::make_unique<TKVNDatabaseScript>(nullptr);
  script->SetCatalog(database_.GetCatalog());
  script->SetText(text);
  TKVNLocalExprEvaluator& evaluator = *database_.Session()->Evaluator();
  {
    // The script is bound against the catalog as it is now.
    database_.CatalogManager()->BeginRead();
    // Ends the catalog read even when Prepare throws. It is created after BeginRead, so a
    // BeginRead that fails is not paired with an EndRead.
    struct EndRead {
      TKVNLocalDatabaseManager& database;
      ~EndRead() {
        try {
          database.CatalogManager()->EndRead();
        } catch (...) {
        }
      }
    } end_read{database_};
    script->Prepare();
  }
  TKVNContextScope scope(evaluator, context_);
  TKVNParamValues& params = Params();
  // The parameters hold raw pointers to values owned by the declaration nodes. They are therefore
  // rebuilt for each new tree, in declaration order, once InitTokenValue has run for the node.
  params.ClearReferences();
  TKVNExprToken* tree = script->Tree;
  if (TKVNExprToken* parameters = tree->ItemCount() > 0 ? tree->Item(0) : nullptr)
    for (std::int32_t i = 0; i < parameters->ItemCount(); ++i)
      if (TKVNExprToken* declaration = parameters->Item(i)) {
        evaluator.InitTokenValue(*declaration);
        params.Add(declaration->Value.get());
      }
  evaluator.Prepare(tree);
  script_ = std::move(script);
}

// Filled by Prepare with the values of the script's parameter declarations.
std::unique_ptr<TKVNParamValues> TKVNLocalScriptManager::CreateParams() {
  return std::make_unique<TKVNReferencedParamValues>();
}

// Shared by Execute and the debug thread, and needs a successful Prepare before it, since the tree
// is dereferenced unchecked. A false result means the debugger stopped the run; a failure is
// logged and thrown on.
bool TKVNLocalScriptManager::RunScript() {
  TKVNLocalSessionManager& session = *database_.Session();
  execution_time_.store(0);
  cursor_.reset();
  session.ReportExecutionStatus(kStatusStart, kScriptDescription, 0, false, 0, false);
  session.BeginProgress();
  bool stopped = false;
  try {
    TKVNLocalExprEvaluator& evaluator = *session.Evaluator();
    TKVNContextScope scope(evaluator, context_);
    if (debug_thread_ != nullptr) {
      TKVNScriptDebugThread* thread = debug_thread_.get();
      context_.OnStatement = [thread](TKVNExprToken& statement, const EKVNException* error) {
        thread->StepCallback(statement, error);
      };
      context_.Debugging = true;
    } else {
      // context_ outlives a single run, so a callback left from an earlier debug run has to be
      // removed; it holds a pointer to a thread object that no longer exists.
      context_.OnStatement = nullptr;
      context_.Debugging = false;
    }
    TKVNExprToken& tree = *Tree();
    evaluator.ExecuteRoutineBody(tree);
    stopped = context_.RunState == kRunStateStopped;
    TKVNExprToken* result = tree.ItemCount() > 3 ? tree.Item(3) : nullptr;
    // The manager takes over the result cursor. A stopped run, or a tree of fewer than four parts,
    // leaves cursor_ null from the reset at the start.
    if (!stopped && result != nullptr)
      cursor_ = evaluator.ReleaseStatementValue(result->Bound, true);
  } catch (...) {
    try {
      session.EndProgress();
      execution_time_.store(session.GetLastElapsed());
      session.ReportExecutionStatus(kStatusNotCompleted, kScriptDescription, 0, false,
                                    execution_time_.load(), true);
    } catch (...) {
      // A handler of the closing message failed; the script's own failure goes on.
    }
    session.LogException(std::current_exception(), kOperationExecuteScript);
    throw;
  }
  session.EndProgress();
  execution_time_.store(session.GetLastElapsed());
  session.ReportExecutionStatus(stopped ? kStatusNotCompleted : kStatusDone, kScriptDescription,
                                0, false, execution_time_.load(), true);
  return !stopped;
}

void TKVNLocalScriptManager::Execute() {
  // Tested before StopDebugThread, so that Execute refuses during a live debug run and does not
  // end it. A debug run that has already finished is merely cleaned up.
  if (debugging_.load()) RaiseDebuggerError("The script is being debugged");
  StopDebugThread();
  RunScript();
}

void TKVNLocalScriptManager::Debug() {
  StopDebugThread();
  // Both the flag and debug_thread_ are set before Start. The new thread reads debug_thread_ to
  // install its callback and clears the flag at its end; were the flag set afterwards, a short
  // script could finish first and be marked as debugging for good.
  debugging_.store(true);
  debug_thread_ = std::make_unique<TKVNScriptDebugThread>(*this);
  debug_thread_->Start();
}

void TKVNLocalScriptManager::RaiseDebuggerError(const std::string& message) {
  throw EKVNException(701, FormatText("Debugger error (%s)", {message}));
}

void TKVNLocalScriptManager::CheckDebugging() {
  if (!debugging_.load() || debug_thread_ == nullptr) RaiseDebuggerError("Debugger not active");
}

void TKVNLocalScriptManager::Pause() {
  CheckDebugging();
  // Does not wait for the stop: the script pauses when it next reaches StepCallback, after the
  // statement now running.
  debug_thread_->Stepping.store(true);
}

void TKVNLocalScriptManager::StepOver() {
  CheckDebugging();
  debug_thread_->Signal();
}

// Called routines run as one step, so stepping into a statement is stepping over it.
void TKVNLocalScriptManager::StepInto() {
  CheckDebugging();
  debug_thread_->Signal();
}

void TKVNLocalScriptManager::Resume() {
  CheckDebugging();
  // Stepping is turned off before the signal; the other way round, the woken script could reach
  // its next statement with stepping still on and pause again.
  debug_thread_->Stepping.store(false);
  debug_thread_->Signal();
}

void TKVNLocalScriptManager::Stop() {
  CheckDebugging();
  StopDebugThread();
}

void TKVNLocalScriptManager::StopDebugThread() {
  if (debug_thread_ == nullptr) return;
  // A running script sees Stopped at its next StepCallback, and a paused one is woken by the
  // signal. Join then blocks until the run is over, so a long statement finishes first, and only
  // after that is the thread object freed.
  debug_thread_->Stopped.store(true);
  debug_thread_->Stepping.store(true);
  debug_thread_->Signal();
  debug_thread_->Join();
  debug_thread_.reset();
  debugging_.store(false);
}

TKVNExprToken* TKVNLocalScriptManager::StatementAt(std::int32_t line) const {
  TKVNExprToken* found = nullptr;
  WalkStatements(Body(), [&](TKVNExprToken& node) {
    if (node.Line != line) return false;
    found = &node;
    return true;
  });
  return found;
}

bool TKVNLocalScriptManager::SetBreakpointAt(std::int32_t line) {
  TKVNExprToken* statement = StatementAt(line);
  if (statement == nullptr) return false;
  std::lock_guard<std::mutex> lock(breakpoints_mutex_);
  // The set keeps the node and not the line, and setting the same breakpoint twice changes
  // nothing. The mutex is needed because the debug thread looks into the set while the script
  // runs.
  breakpoints_.insert(statement);
  return true;
}

bool TKVNLocalScriptManager::RemoveBreakpointAt(std::int32_t line) {
  TKVNExprToken* statement = StatementAt(line);
  if (statement == nullptr) return false;
  std::lock_guard<std::mutex> lock(breakpoints_mutex_);
  // True tells only that a statement stands at the line, whether or not it had a breakpoint.
  breakpoints_.erase(statement);
  return true;
}

bool TKVNLocalScriptManager::IsBreakpoint(std::int32_t line) {
  TKVNExprToken* statement = StatementAt(line);
  if (statement == nullptr) return false;
  return IsBreakpointNode(*statement);
}

bool TKVNLocalScriptManager::IsBreakpointNode(const TKVNExprToken& statement) {
  std::lock_guard<std::mutex> lock(breakpoints_mutex_);
  return breakpoints_.count(&statement) != 0;
}

// Reads the tree alone, so it works without a debug run. Only the outermost block's declarations
// are listed, each holding its names in its first item.
std::vector<std::string> TKVNLocalScriptManager::GetVariableNames() {
  std::vector<std::string> names;
  TKVNExprToken* body = Body();
  TKVNExprToken* declarations =
      body != nullptr && body->Kind == kKindCompound ? body->Item(kBlockDeclarations) : nullptr;
  for (std::int32_t d = 0; declarations != nullptr && d < declarations->ItemCount(); ++d) {
    TKVNExprToken* declaration = declarations->Item(d);
    TKVNExprToken* list = declaration != nullptr ? declaration->Item(0) : nullptr;
    for (std::int32_t i = 0; list != nullptr && i < list->ItemCount(); ++i) {
      TKVNExprToken* name = list->Item(i);
      if (name == nullptr) continue;
      names.push_back(name->Name);
      // A cursor declaration can give two names: its own, then that of the statement it is
      // declared for.
      if (name->Kind == kKindCursorDeclaration && name->Item(1) != nullptr)
        names.push_back(name->Item(1)->Name);
    }
  }
  return names;
}

// A record is written in every case; for an unknown name, or when the script is not paused, its
// Kind is kNotFound (-1).
void TKVNLocalScriptManager::GetVariableData(const std::string& name, TKVNMemoryStream& target) {
  VariableData(name).SaveToStream(target);
}

TKVNVariableData TKVNLocalScriptManager::VariableData(const std::string& name) {
  TKVNVariableData data;
  if (!debugging_.load() || debug_thread_ == nullptr || !debug_thread_->Paused()) return data;
  TKVNExprToken* body = Body();
  TKVNExprToken* declarations =
      body != nullptr && body->Kind == kKindCompound ? body->Item(kBlockDeclarations) : nullptr;
  auto fill_statement = [&](TKVNExprToken& node, bool without_line_ends) {
    data.Kind = TKVNVariableData::kStatement;
    auto* value = dynamic_cast<TKVNStatementValue*>(node.Value.get());
    // A missing value, or one of another type, makes the cast null and is reported like a
    // statement not yet prepared, with Count left at 0.
    if (value == nullptr || !value->Prepared()) {
      data.Value = "Not Prepared";
      return;
    }
    data.Count = value->Statement()->GetRowsAffected();
    data.Value = without_line_ends ? WithoutLineEnds(value->Text()) : value->Text();
  };
  for (std::int32_t d = 0; declarations != nullptr && d < declarations->ItemCount(); ++d) {
    TKVNExprToken* declaration = declarations->Item(d);
    TKVNExprToken* list = declaration != nullptr ? declaration->Item(0) : nullptr;
    for (std::int32_t i = 0; list != nullptr && i < list->ItemCount(); ++i) {
      TKVNExprToken* node = list->Item(i);
      if (node == nullptr) continue;
      TKVNExprToken* statement = node->Kind == kKindCursorDeclaration ? node->Item(1) : nullptr;
      // The statement behind a cursor answers to its own name and is tested before the cursor's.
      // It reports its own position, while the other names below take that of their whole
      // declaration, so names declared together share a line. Names match without regard to case
      // and the first match wins.
      if (statement != nullptr && EqualsIgnoreCase(statement->Name, name)) {
        data.Name = statement->Name;
        data.Line = statement->Line;
        data.Column = statement->Column;
        fill_statement(*statement, false);
        return data;
      }
      if (!EqualsIgnoreCase(node->Name, name)) continue;
      data.Name = node->Name;
      data.Line = declaration->Line;
      data.Column = declaration->Column;
      switch (node->Kind) {
        case kKindDeclaredVariable:
          data.Kind = TKVNVariableData::kScalar;
          data.Type = DataTypeDeclaration(node->DataType, node->SubType, node->Length,
                                          node->Scale);
          data.Value = node->Value != nullptr ? ValueText(*node->Value) : "NULL";
          break;
        case kKindArrayVariable: {
          data.Kind = TKVNVariableData::kArray;
          data.Type = DataTypeDeclaration(node->DataType, node->SubType, node->Length,
                                          node->Scale);
          auto* array = dynamic_cast<TKVNArrayValuesValue*>(node->Value.get());
          data.Count = array != nullptr ? array->GetCardinality() : 0;
          data.Value = "[";
          // Array elements count from 1. Three elements with texts a, b and a null give "[a, b,
          // NULL]"; an empty or missing array gives "[]".
          for (std::int32_t e = 1; e <= data.Count; ++e) {
            if (e > 1) data.Value += ", ";
            data.Value += ValueText(array->GetElement(e));
          }
          data.Value += "]";
          break;
        }
        case kKindCursorDeclaration: {
          data.Kind = TKVNVariableData::kCursor;
          auto* value = statement != nullptr
                            ? dynamic_cast<TKVNStatementValue*>(statement->Value.get())
                            : nullptr;
          // A cursor goes through three states: its statement is missing or unprepared, prepared
          // but without a cursor, or open. Only an open one has a row count and flags to show.
          if (value == nullptr || !value->Prepared()) {
            data.Value = "Not Prepared";
          } else if (value->GetCursor() == nullptr) {
            data.Value = "Not Open";
          } else {
            TKVNCursor& cursor = *value->GetCursor();
            data.Count = cursor.GetRowCount();
            const auto flag = [](bool on) { return on ? "TRUE" : "FALSE"; };
            // The leading std::string makes each + a string concatenation, as flag returns a plain
            // character pointer. A result reads "Sensitive=FALSE, BOF=TRUE, EOF=FALSE".
            data.Value = std::string("Sensitive=") + flag(value->Statement()->GetSensitive()) +
                         ", BOF=" + flag(cursor.GetBOF()) + ", EOF=" + flag(cursor.GetEOF());
          }
          break;
        }
        case kKindDeclaredStatementName:
          fill_statement(*node, true);
          break;
        default:
          // Any other kind of declared name lands here, with name and position filled but Type and
          // Value left empty.
          data.Kind = TKVNVariableData::kRow;
          break;
      }
      return data;
    }
  }
  return data;
}

}  // namespace kvn
