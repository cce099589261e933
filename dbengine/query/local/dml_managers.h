// The executors of INSERT, UPDATE and DELETE. Each works through the cursor that its target
// table's FROM entry opens, so that row locks, constraints, triggers, BLOBs and logging are
// those of the cursor and its table manager. UPDATE and DELETE find their rows with the same
// WHERE filters as a query (a query manager over the statement's query-shaped node walks the
// target); INSERT takes its rows from VALUES lists or from a source query. Changes go inside
// one bulk change flushed every row-cache-count rows; an abort through the progress event
// stops after the current row and keeps (commits) the rows already changed.
#ifndef DBENGINE_QUERY_LOCAL_DML_MANAGERS_H
#define DBENGINE_QUERY_LOCAL_DML_MANAGERS_H

#include <memory>
#include <string>

#include "dbengine/query/local/query_manager.h"

namespace kvn {

class TKVNLocalCursor;

class TKVNDataChangeManager : public TKVNExecutionManager {
 public:
  // statement: the INSERT, UPDATE or DELETE statement node.
  TKVNDataChangeManager(TKVNLocalExprEvaluator& evaluator, TKVNExprToken* statement);
  ~TKVNDataChangeManager() override;

  bool GeneratePlan = false;

  TKVNExprToken* Statement() const { return statement_; }

 protected:
  // The common opening and closing of a run around the work, which answers completed.
  bool Run(const char* verb_title, const char* verb, bool (TKVNDataChangeManager::*work)());
  TKVNExprToken& TargetEntry() const;
  TKVNLocalCursor& TargetCursor() const;
  // The target reference prepared and evaluated (which opens its cursor).
  void PrepareTarget();
  // UPDATE and DELETE: the rows of the target that pass its WHERE filters and the
  // result-row conditions, each updated by the SET list or deleted; false when aborted.
  bool ChangeFilteredRows(bool update);

 private:
  bool ResultConditionsHold();
  void UpdateCurrentRow(TKVNLocalCursor& cursor);

  TKVNExprToken* statement_;  // not owned
  // Walks the target with the WHERE filters; made on the first UPDATE or DELETE run.
  std::unique_ptr<TKVNQueryManager> walker_;
};

class TKVNInsertManager : public TKVNDataChangeManager {
 public:
  TKVNInsertManager(TKVNLocalExprEvaluator& evaluator, TKVNExprToken* statement);
  ~TKVNInsertManager() override;
  void Prepare() override;
  bool Execute() override;
  // The source query of INSERT ... SELECT; nil for VALUES.
  TKVNQueryManager* SourceQuery() const { return source_.get(); }

 private:
  bool InsertValues();
  bool InsertSelected();

  std::unique_ptr<TKVNQueryManager> source_;
};

class TKVNUpdateManager : public TKVNDataChangeManager {
 public:
  using TKVNDataChangeManager::TKVNDataChangeManager;
  void Prepare() override;
  bool Execute() override;

 private:
  bool UpdateRows();
};

class TKVNDeleteManager : public TKVNDataChangeManager {
 public:
  using TKVNDataChangeManager::TKVNDataChangeManager;
  void Prepare() override;
  bool Execute() override;

 private:
  bool DeleteRows();
};

}  // namespace kvn

#endif  // DBENGINE_QUERY_LOCAL_DML_MANAGERS_H
