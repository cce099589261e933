// The query component: the SQL text and its parameter scan, preparing the statement on the
// database, the run with parameter values passed in and out, and the master dataset whose
// fields supply parameter values.
#include "dbengine/session/query_component.h"

#include <sstream>

#include "dbengine/foundation/common_routines.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/manager_interfaces.h"
#include "dbengine/foundation/param_values.h"
#include "dbengine/foundation/sql_scan.h"
#include "dbengine/query/local/statement_manager.h"
#include "dbengine/session/database_component.h"
#include "dbengine/session/engine_component.h"
#include "platform/core/exception.h"
#include "platform/data/data_error.h"

namespace kvn {

namespace {

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// While a statement runs, the query's handlers stand in for the session manager's own (a
// handler the query lacks hears nothing of the run); the manager's are back on every way out.
class QueryEventsInstalled {
 public:
  QueryEventsInstalled(TKVNSessionManager* manager, TKVNQuery& query)
      : manager_(manager) {
    if (manager_ == nullptr) return;
    saved_ = manager_->Events;
    TKVNSessionEvents& events = manager_->Events;
    events.OnProgress = nullptr;
    events.OnStatusMessage = nullptr;
    events.OnLogMessage = nullptr;
    if (query.OnProgress)
      events.OnProgress = [&query](std::int32_t percent, bool& go_on) {
        query.DoProgress(percent, go_on);
      };
    if (query.OnStatusMessage)
      events.OnStatusMessage = [&query](const std::string& text) { query.DoStatusMessage(text); };
    if (query.OnLogMessage)
      events.OnLogMessage = [&query](const std::string& text) { query.DoLogMessage(text); };
  }
  ~QueryEventsInstalled() {
    if (manager_ != nullptr) manager_->Events = saved_;
  }
  QueryEventsInstalled(const QueryEventsInstalled&) = delete;
  QueryEventsInstalled& operator=(const QueryEventsInstalled&) = delete;

 private:
  TKVNSessionManager* manager_;
  TKVNSessionEvents saved_;
};

// The engine-call rule for a run of the query; the query's own refusals and a silent abort
// keep their form.
template <typename Call>
bool QueryEngineCall(TKVNAbortOutcome outcome, Call&& call) {
  try {
    call();
    return true;
  } catch (const EKVNError&) {
    throw;
  } catch (const pw::EDatabaseError&) {
    throw;
  } catch (const pw::EAbort&) {
    throw;
  } catch (...) {
    HandleEngineFailure(outcome, std::current_exception());
    return false;
  }
}

}  // namespace

// ---- The master's data link

pw::TDataSet* TKVNQueryDataLink::GetDetailDataSet() { return query_; }

void TKVNQueryDataLink::ActiveChanged() {
  if (query_->Active()) query_->RefreshParams();
}

void TKVNQueryDataLink::CheckBrowseMode() {
  if (query_->Active()) query_->CheckBrowseMode();
}

void TKVNQueryDataLink::RecordChanged(pw::TField* field) {
  if (field == nullptr && query_->Active()) query_->RefreshParams();
}

// ---- Life

TKVNQuery::TKVNQuery() = default;

TKVNQuery::~TKVNQuery() {
  try {
    CloseDataSet();
  } catch (...) {
    // The query goes anyway; its database frees what is left of the statement.
  }
  data_link_.SetDataSource(nullptr);
}

std::string TKVNQuery::EngineVersion() { return TKVNEngine::EngineVersion(); }

// ---- SQL text and parameters

std::string TKVNQuery::SQLText() const {
  std::string text;
  for (const std::string& line : sql_) text += line + "\n";
  return text;
}

void TKVNQuery::SetSQL(const std::string& text) { SetSQLLines(SplitLines(text)); }

void TKVNQuery::SetSQLLines(const std::vector<std::string>& lines) {
  if (lines == sql_) return;
  CloseDataSet();
  sql_ = lines;
  SQLChanged();
}

void TKVNQuery::SetSQLLine(int index, const std::string& line) {
  std::vector<std::string> lines = sql_;
  lines.at(static_cast<std::size_t>(index)) = line;
  SetSQLLines(lines);
}

void TKVNQuery::AddSQL(const std::string& line) {
  std::vector<std::string> lines = sql_;
  lines.push_back(line);
  SetSQLLines(lines);
}

void TKVNQuery::SQLChanged() {
  CloseDataSet();
  ScanParams(ParamCheck);
  DataEvent(pw::TDataEvent::dePropertyChange, 0);
}

void TKVNQuery::ScanParams(bool collect) {
  const std::string text = SQLText();
  pw::TParams found;
  std::int32_t position = 1;
  TKVNSQLParamEvent on_param;
  if (collect)
    on_param = [this, &found](const std::string& name) { AddParamDescription(name, 0, found); };
  ScanSQLParams(text, position, parsed_text_, false, on_param);
  if (!collect) return;
  found.AssignValues(params_);
  params_ = found;
}

// ---- Preparing

void TKVNQuery::Prepare() {
  SetDBFlag(kDBFlagPrepared, true);
  try {
    QueryEngineCall(TKVNAbortOutcome::Abort, [&] { SetPrepared(true); });
  } catch (...) {
    try {
      SetDBFlag(kDBFlagPrepared, false);
    } catch (...) {
      // The failure to prepare is what the caller needs to hear of.
    }
    throw;
  }
}

void TKVNQuery::UnPrepare() {
  QueryEngineCall(TKVNAbortOutcome::Ignore, [&] {
    SetPrepared(false);
    SetDBFlag(kDBFlagPrepared, false);
  });
}

void TKVNQuery::SetPrepared(bool value) {
  CheckInactive();
  if (value == prepared_) return;
  if (value) {
    if (parsed_text_.find_first_not_of(" \t\r\n") == std::string::npos)
      pw::DatabaseError(kNoSQLText, Name);
    DoBeforePrepare();
    TKVNDatabaseManager* handle = DBHandle();
    if (handle == nullptr) pw::DatabaseError(kNoHandleText, Name);
    statement_.reset(handle->PrepareStatement(parsed_text_));
    TKVNParamValues& values = statement_->Params();
    for (std::int32_t i = 0; i < values.Count() && i < params_.Count(); ++i) {
      TKVNParamValue* value = values.Param(i);
      if (value == nullptr) continue;
      pw::TParam& param = params_[i];
      param.ParamType = ParamTypeOfEngineDirection(value->Direction());
      if (param.DataType == pw::TFieldType::ftUnknown && value->DataType() != 0) {
        param.DataType = FieldTypeOfEngineType(value->DataType(), value->SubType(), false);
        if (value->DataType() == kTypeCharacter || value->DataType() == kTypeBytes)
          param.Size = value->GetLength();
        else if (value->DataType() == kTypeDecimal)
          param.Size = value->Scale();
      }
    }
    prepared_ = true;
    DoAfterPrepare();
  } else {
    DoBeforeUnPrepare();
    statement_.reset();
    prepared_ = false;
    DoAfterUnPrepare();
  }
}

bool TKVNQuery::SetDBFlag(int flag, bool value) {
  const auto bit = static_cast<std::uint8_t>(flag >= 0 && flag <= 7 ? 1u << flag : 0u);
  // The statement belongs to the database: it goes before the database is released.
  if (!value && bit != 0 && DBFlags() == bit) SetPrepared(false);
  return TKVNDBDataSet::SetDBFlag(flag, value);
}

void TKVNQuery::CloseDataSet() {
  TKVNDBDataSet::CloseDataSet();
  UnPrepare();
}

void TKVNQuery::SetRequestSensitive(bool value) {
  if (value == request_sensitive_) return;
  CheckInactive();
  UnPrepare();
  request_sensitive_ = value;
}

void TKVNQuery::SetReadOnly(bool value) {
  if (value == read_only_) return;
  CheckInactive();
  read_only_ = value;
}

bool TKVNQuery::GetCanModify() { return TKVNDBDataSet::GetCanModify() && !read_only_; }

// ---- Running

std::int32_t TKVNQuery::ExecSQL() {
  CheckInactive();
  SetDBFlag(kDBFlagOpen, true);
  try {
    OpenOnCursor(ExecuteStatement());
  } catch (...) {
    SetDBFlag(kDBFlagOpen, false);
    throw;
  }
  return 0;
}

std::unique_ptr<TKVNCursor> TKVNQuery::CreateHandle() {
  if (OpeningOnCursor()) return TakeHandedCursor();
  return ExecuteStatement();
}

std::unique_ptr<TKVNCursor> TKVNQuery::ExecuteStatement() {
  std::unique_ptr<TKVNCursor> cursor;
  QueryEngineCall(TKVNAbortOutcome::None, [&] {
    if (sql_.empty()) pw::DatabaseError(kNoSQLText, Name);
    if (!prepared_) SetPrepared(true);
    if (DataSource() != nullptr) SetParamsFromMaster();
    if (auto* local = dynamic_cast<TKVNLocalStatementManager*>(statement_.get())) {
      local->RequestSensitive = request_sensitive_;
      local->Constrained = Constrained;
    }
    TKVNDatabase* database = Database();
    TKVNSession* session = database != nullptr ? database->Session() : nullptr;
    QueryEventsInstalled events(session != nullptr ? session->GetSessionManager() : nullptr,
                                *this);
    PassInputValues();
    cursor.reset(statement_->Execute());
    TakeOutputValues();
    if (cursor != nullptr && cursor->ReadOnly()) read_only_ = true;
    plan_.clear();
    for (std::string& line : SplitLines(statement_->GetExecutionPlan()))
      plan_.push_back(std::move(line));
    rows_affected_ = statement_->GetRowsAffected();
    execution_time_ = statement_->GetExecutionTime() / 1000.0;
  });
  return cursor;
}

void TKVNQuery::PassInputValues() {
  TKVNParamValues& values = statement_->Params();
  for (std::int32_t i = 0; i < values.Count(); ++i)
    if (TKVNValue* value = values.Value(i)) value->SetIsNull(true);
  for (std::int32_t i = 0; i < values.Count() && i < params_.Count(); ++i) {
    TKVNValue* value = values.Value(i);
    if (value == nullptr) continue;
    const pw::TParam& param = params_[i];
    if (value->DataType() == 0) {
      value->SetDataType(EngineTypeOfFieldType(param.DataType));
      value->SetSubType(EngineSubTypeOfFieldType(param.DataType));
      if (value->DataType() == kTypeDecimal)
        value->SetScale(param.Size);
      else
        value->SetLength(param.Size);
    }
    if (param.ParamType != pw::TParamType::ptInput &&
        param.ParamType != pw::TParamType::ptInputOutput)
      continue;
    // A name used twice in the text stands for one value: an occurrence nobody gave a value
    // of its own takes the value of the first occurrence of its name.
    const pw::TParam* source = &param;
    if (!param.Bound) {
      const pw::TParam* first = params_.FindParam(param.Name);
      if (first != nullptr && first->Bound) source = first;
    }
    value->SetAsVariant(source->Value());
  }
}

void TKVNQuery::TakeOutputValues() {
  TKVNParamValues& values = statement_->Params();
  for (std::int32_t i = 0; i < values.Count() && i < params_.Count(); ++i) {
    pw::TParam& param = params_[i];
    if (param.ParamType != pw::TParamType::ptOutput &&
        param.ParamType != pw::TParamType::ptInputOutput &&
        param.ParamType != pw::TParamType::ptResult)
      continue;
    if (TKVNValue* value = values.Value(i)) param.SetValue(value->AsVariant());
  }
}

// ---- Master dataset

void TKVNQuery::SetDataSource(pw::TDataSource* source) {
  if (source != nullptr && source->IsLinkedTo(this))
    pw::DatabaseError(pw::db_text::SCircularDataLink, Name);
  data_link_.SetDataSource(source);
}

void TKVNQuery::SetParamsFromMaster() {
  pw::TDataSet* master = data_link_.DataSet();
  if (master == nullptr) return;
  for (int i = 0; i < params_.Count(); ++i) {
    pw::TParam& param = params_[i];
    if (param.Bound) continue;
    param.AssignField(master->FieldByName(param.Name));
    // Not bound: it follows the next master record too.
    param.Bound = false;
  }
}

void TKVNQuery::RefreshParams() {
  pw::TDataSet* master = data_link_.DataSet();
  if (master == nullptr || !master->Active() ||
      master->State() == pw::TDataSetState::dsSetKey)
    return;
  DisableControls();
  try {
    Close();
    Open();
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
}

// ---- Events

void TKVNQuery::DoProgress(std::int32_t percent_done, bool& go_on) {
  if (OnProgress) OnProgress(this, percent_done, go_on);
}

void TKVNQuery::DoStatusMessage(const std::string& text) {
  if (OnStatusMessage) OnStatusMessage(this, text);
}

void TKVNQuery::DoLogMessage(const std::string& text) {
  if (OnLogMessage) OnLogMessage(this, text);
}

void TKVNQuery::DoBeforePrepare() {
  if (BeforePrepare) BeforePrepare(this);
}

void TKVNQuery::DoAfterPrepare() {
  if (AfterPrepare) AfterPrepare(this);
}

void TKVNQuery::DoBeforeUnPrepare() {
  if (BeforeUnPrepare) BeforeUnPrepare(this);
}

void TKVNQuery::DoAfterUnPrepare() {
  if (AfterUnPrepare) AfterUnPrepare(this);
}

}  // namespace kvn
