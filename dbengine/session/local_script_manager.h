// Scripts of a local database: a block of procedural SQL (declarations, statements, cursors,
// control flow) with parameters, prepared once and run any number of times, and on request
// run under a debugger on a thread of its own.
//
// While debugging, the script runs on the debug thread and stops before a statement when
// asked to step, at a breakpoint, or at an error when it pauses on errors; it then reports the
// stop through the session's script-debug pause event and waits. The owner's thread sets
// breakpoints, reads variables (while the script stands paused) and releases it. Everything the
// two threads share is an atomic, the breakpoint set under its mutex, or handed over through
// the pause: the debug thread writes the run's state (stopping it among them) only itself,
// and touches the evaluator again only after the owner has released it.
#ifndef DBENGINE_SESSION_LOCAL_SCRIPT_MANAGER_H
#define DBENGINE_SESSION_LOCAL_SCRIPT_MANAGER_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/catalog/catalog_expr.h"
#include "dbengine/foundation/manager_interfaces.h"
#include "dbengine/sql/evaluator_context.h"

namespace kvn {

class EKVNException;
class TKVNExprToken;
class TKVNLocalDatabaseManager;
class TKVNLocalScriptManager;

// The compiled script text: parsed as a script, bound to the database's catalog.
class TKVNDatabaseScript : public TKVNCatalogRoutine {
 public:
  using TKVNCatalogRoutine::TKVNCatalogRoutine;
  std::string GetDescription() const override { return "script"; }

 protected:
  TKVNExprToken* ParseText(TKVNExprParser& parser) override;
};

// What the debugger tells of one declared name.
struct TKVNVariableData {
  static constexpr std::int32_t kNotFound = -1;
  static constexpr std::int32_t kScalar = 0;
  static constexpr std::int32_t kArray = 1;
  static constexpr std::int32_t kRow = 2;
  static constexpr std::int32_t kCursor = 3;
  static constexpr std::int32_t kStatement = 4;

  std::string Name;
  std::int32_t Kind = kNotFound;
  std::int32_t Line = 0;
  std::int32_t Column = 0;
  std::string Type;
  std::int32_t Count = 0;
  std::string Value;

  // The fields in order; texts as an int32 length and their bytes.
  void SaveToStream(TKVNMemoryStream& stream) const;
  void LoadFromStream(TKVNMemoryStream& stream);
};

// Runs the script of its manager and stops it where the owner asked.
class TKVNScriptDebugThread {
 public:
  explicit TKVNScriptDebugThread(TKVNLocalScriptManager& manager);
  // Joins the thread; Stop must have released a paused script first.
  ~TKVNScriptDebugThread();
  TKVNScriptDebugThread(const TKVNScriptDebugThread&) = delete;
  TKVNScriptDebugThread& operator=(const TKVNScriptDebugThread&) = delete;

  void Start();
  // Called by the evaluator on the debug thread before each statement and at its failure.
  void StepCallback(TKVNExprToken& statement, const EKVNException* error);
  // The auto-reset event: a paused script goes on (a signal given while it runs is kept for
  // its next stop).
  void Signal();
  // Whether the script stands paused; the owner then has the evaluator.
  bool Paused();
  void Join();

  std::atomic<bool> Stepping{false};
  std::atomic<bool> Stopped{false};

 private:
  void Execute();

  TKVNLocalScriptManager& manager_;
  std::mutex mutex_;
  std::condition_variable event_;
  bool signalled_ = false;  // under mutex_
  bool paused_ = false;     // under mutex_
  std::thread thread_;
};

class TKVNLocalScriptManager : public TKVNScriptManager {
 public:
  explicit TKVNLocalScriptManager(TKVNLocalDatabaseManager& database);
  // A debug run is stopped first.
  ~TKVNLocalScriptManager() override;

  // Compiles the text, binds its parameters and prepares its tree; errors propagate.
  void Prepare(const std::string& text);

  std::unique_ptr<TKVNParamValues> CreateParams() override;
  std::int32_t GetExecutionTime() override { return execution_time_.load(); }
  void Execute() override;
  // Marks the first statement at the line (its own line or a condition's).
  void SetBreakpoint(std::int32_t line) override { SetBreakpointAt(line); }
  bool IsBreakpoint(std::int32_t line) override;
  void RemoveBreakpoint(std::int32_t line) override { RemoveBreakpointAt(line); }
  // Whether a statement stands at the line.
  bool SetBreakpointAt(std::int32_t line);
  bool RemoveBreakpointAt(std::int32_t line);
  void Debug() override;
  // The result cursor of the last run; the manager keeps it.
  TKVNCursor* GetCursor() override { return cursor_.get(); }
  void Pause() override;
  void StepOver() override;
  void StepInto() override;
  void Resume() override;
  void Stop() override;
  std::vector<std::string> GetVariableNames() override;
  void GetVariableData(const std::string& name, TKVNMemoryStream& target) override;
  // What the debugger can tell of the name: only while a debug run stands paused (the
  // values belong to the script's thread while it runs).
  TKVNVariableData VariableData(const std::string& name);

  // A failing statement stops a debug run before the error ends it.
  std::atomic<bool> PauseOnErrors{false};
  bool Debugging() const { return debugging_.load(); }
  [[noreturn]] void RaiseDebuggerError(const std::string& message);

 private:
  friend class TKVNScriptDebugThread;

  // Runs the body; answers false when the debugger stopped it.
  bool RunScript();
  bool IsBreakpointNode(const TKVNExprToken& statement);
  void CheckDebugging();
  void StopDebugThread();
  TKVNExprToken* Tree() const;
  TKVNExprToken* Body() const;
  // The statement a breakpoint at the line goes on.
  TKVNExprToken* StatementAt(std::int32_t line) const;

  TKVNLocalDatabaseManager& database_;
  std::unique_ptr<TKVNDatabaseScript> script_;
  std::atomic<std::int32_t> execution_time_{0};
  std::unique_ptr<TKVNCursor> cursor_;
  TKVNEvaluatorContext context_;
  std::unique_ptr<TKVNScriptDebugThread> debug_thread_;
  std::atomic<bool> debugging_{false};
  std::mutex breakpoints_mutex_;
  std::set<const TKVNExprToken*> breakpoints_;  // under breakpoints_mutex_
};

}  // namespace kvn

#endif  // DBENGINE_SESSION_LOCAL_SCRIPT_MANAGER_H
