// TKVNQuery: the dataset over the result of one SQL statement. Its SQL text is scanned for
// named parameters (":name" becomes "?" and a parameter of that name joins Params); the
// statement is prepared on the database, parameter values travel in before and out after each
// run, and a statement that returns rows opens the query on its cursor. Each run leaves its
// plan, rows affected and execution time. Parameter values are bound as values: they never
// become part of the statement's text.
//
//   unprepared --Prepare (usage flag 1, statement made)--> prepared
//   prepared --Open / ExecSQL with rows--> prepared, open --Close--> prepared, closed
//   prepared --UnPrepare, SQL or names changed, CloseDataSet, database closed--> unprepared
//
// Open and ExecSQL prepare an unprepared query for the run only: usage flag 1 stays clear, so
// that the statement goes when the query closes (or at once, for a statement without rows).
#ifndef DBENGINE_SESSION_QUERY_COMPONENT_H
#define DBENGINE_SESSION_QUERY_COMPONENT_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/session/db_dataset.h"
#include "platform/data/data_source.h"
#include "platform/data/field_defs.h"
#include "platform/data/params.h"

namespace kvn {

class TKVNQuery;
class TKVNStatementManager;

using TKVNQueryProgressEvent =
    std::function<void(pw::TDataSet* sender, std::int32_t percent_done, bool& go_on)>;
using TKVNQueryMessageEvent = std::function<void(pw::TDataSet* sender, const std::string& text)>;

// Follows the master dataset that supplies parameter values: the query runs again whenever the
// master opens or moves to another record.
class TKVNQueryDataLink : public pw::TDetailDataLink {
 public:
  explicit TKVNQueryDataLink(TKVNQuery* query) : query_(query) {}
  pw::TDataSet* GetDetailDataSet() override;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void RecordChanged(pw::TField* field) override;

 private:
  TKVNQuery* query_;
};

class TKVNQuery : public TKVNDBDataSet {
 public:
  TKVNQuery();
  ~TKVNQuery() override;

  static constexpr const char* kNoSQLText = "No SQL statement specified";
  static std::string EngineVersion();

  // ---- SQL text and parameters
  const std::vector<std::string>& SQL() const { return sql_; }
  // The lines joined, each ended by a line break.
  std::string SQLText() const;
  // Assigning text that differs from the present one closes and unprepares the query and
  // scans the new text; the same text does nothing.
  void SetSQL(const std::string& text);
  void SetSQLLines(const std::vector<std::string>& lines);
  void SetSQLLine(int index, const std::string& line);
  void AddSQL(const std::string& line);
  // The text the engine prepares: every parameter replaced by "?".
  const std::string& ParsedText() const { return parsed_text_; }
  pw::TParams& Params() { return params_; }
  // Takes the values of same-named parameters only.
  void SetParams(const pw::TParams& value) { params_.AssignValues(value); }
  pw::TParam& ParamByName(const std::string& name) { return params_.ParamByName(name); }
  bool ParamCheck = true;
  bool Constrained = false;

  // ---- Preparing and running
  void Prepare();
  void UnPrepare();
  bool Prepared() const { return prepared_; }
  // Runs the statement; one that returns rows opens the query on them. Returns 0.
  std::int32_t ExecSQL();

  bool RequestSensitive() const { return request_sensitive_; }
  void SetRequestSensitive(bool value);
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value);

  // Results of the last run.
  const std::vector<std::string>& Plan() const { return plan_; }
  std::int32_t RowsAffected() const { return rows_affected_; }
  double ExecutionTime() const { return execution_time_; }  // seconds

  // ---- Master dataset
  pw::TDataSource* DataSource() const { return data_link_.DataSource(); }
  void SetDataSource(pw::TDataSource* source);
  pw::TDataSource* GetDataSource() override { return DataSource(); }
  // For each parameter named like a field of the master: that master field, and the query's
  // own field of the name when it has one. Both lists start empty.
  void GetDetailLinkFields(std::vector<pw::TField*>& master_fields,
                           std::vector<pw::TField*>& detail_fields);

  // ---- Provider operations
  // The order the ORDER BY clause of the text gives, as an index definition over the query's
  // fields (descending ones also in DescFields); nullptr when the text has no ORDER BY that
  // names plain columns or column positions.
  std::unique_ptr<pw::TIndexDef> PSGetDefaultOrder();
  pw::TParams& PSGetParams() { return params_; }
  // A non-empty list replaces Params whole (names, types and values); then the query closes.
  void PSSetParams(const pw::TParams& params);
  void PSExecute() { ExecSQL(); }
  // The one table the statement reads or changes; empty when it names several tables, a
  // subquery in its FROM, or none.
  std::string PSGetTableName() const;
  // A non-empty text becomes the SQL text.
  void PSSetCommandText(const std::string& text);

  // ---- Events
  TKVNQueryProgressEvent OnProgress;
  TKVNQueryMessageEvent OnStatusMessage;
  TKVNQueryMessageEvent OnLogMessage;
  pw::TDataSetNotifyEvent BeforePrepare, AfterPrepare, BeforeUnPrepare, AfterUnPrepare;

  virtual void DoProgress(std::int32_t percent_done, bool& go_on);
  virtual void DoStatusMessage(const std::string& text);
  virtual void DoLogMessage(const std::string& text);
  virtual void DoBeforePrepare();
  virtual void DoAfterPrepare();
  virtual void DoBeforeUnPrepare();
  virtual void DoAfterUnPrepare();

  // ---- Dataset operations
  void CloseDataSet() override;
  bool SetDBFlag(int flag, bool value) override;

 protected:
  friend class TKVNQueryDataLink;

  std::unique_ptr<TKVNCursor> CreateHandle() override;
  bool GetCanModify() override;
  void UnprepareForNameChange() override { UnPrepare(); }

 private:
  void SQLChanged();
  void ScanParams(bool collect);
  void SetPrepared(bool value);
  // Runs the prepared statement with the parameter values; the result cursor, or none for a
  // statement without rows or a run that was stopped.
  std::unique_ptr<TKVNCursor> ExecuteStatement();
  void SetParamsFromMaster();
  void PassInputValues();
  void TakeOutputValues();
  // The master's record changed: run again on its values.
  void RefreshParams();

  std::vector<std::string> sql_;
  std::string parsed_text_;
  pw::TParams params_;
  std::unique_ptr<TKVNStatementManager> statement_;  // while prepared
  bool prepared_ = false;
  bool request_sensitive_ = false;
  bool read_only_ = false;
  std::vector<std::string> plan_;
  std::int32_t rows_affected_ = 0;
  double execution_time_ = 0;
  TKVNQueryDataLink data_link_{this};
};

}  // namespace kvn

#endif  // DBENGINE_SESSION_QUERY_COMPONENT_H
