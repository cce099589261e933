// The query component: the SQL text and its parameter scan, preparing the statement on the
// database, the run with parameter values passed in and out, the master dataset whose
// fields supply parameter values, and the provider's reading of the statement's order and
// table from its text (tokens outside parentheses only, so subqueries never answer).
#include "dbengine/session/query_component.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string_view>

#include "dbengine/foundation/common_routines.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/manager_interfaces.h"
#include "dbengine/foundation/param_values.h"
#include "dbengine/foundation/sql_scan.h"
#include "dbengine/query/local/statement_manager.h"
#include "dbengine/session/database_component.h"
#include "dbengine/session/dataset_handle_options.h"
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

// ---- Reading the statement's shape from its text

// One token of the SQL text with its depth of parentheses: an opening parenthesis counts at
// the depth outside it, and so does its closing one.
struct QueryTextWord {
  std::string text;
  int depth = 0;
};

std::vector<QueryTextWord> QueryTextWords(const std::string& text) {
  std::vector<QueryTextWord> words;
  std::int32_t position = 1;
  int depth = 0;
  for (std::string token = NextSQLToken(text, position); !token.empty();
       token = NextSQLToken(text, position)) {
    if (token == ")" && depth > 0) --depth;
    words.push_back({token, depth});
    if (token == "(") ++depth;
  }
  return words;
}

bool IsKeyword(const QueryTextWord& word, const char* keyword) {
  const std::string_view expected(keyword);
  return word.depth == 0 && word.text.size() == expected.size() &&
         std::equal(word.text.begin(), word.text.end(), expected.begin(), [](char a, char b) {
           return std::toupper(static_cast<unsigned char>(a)) ==
                  std::toupper(static_cast<unsigned char>(b));
         });
}

// A name as written: an identifier run that does not start with a digit, or a name in double
// quotes.
bool IsNameWord(const std::string& token) {
  if (token.empty()) return false;
  if (token.front() == '"') return token.size() >= 2 && token.back() == '"';
  const auto first = static_cast<unsigned char>(token.front());
  return (std::isalpha(first) != 0 || first == '_' || first >= 0x80);
}

bool IsNumberWord(const std::string& token) {
  return !token.empty() && token.size() <= 9 &&
         std::all_of(token.begin(), token.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

std::string UnquotedName(const std::string& token) {
  if (token.size() < 2 || token.front() != '"') return token;
  std::string name;
  for (std::size_t i = 1; i + 1 < token.size(); ++i) {
    name += token[i];
    if (token[i] == '"' && token[i + 1] == '"') ++i;  // a doubled quote stands for one
  }
  return name;
}

// Reads a name qualified by dots ("schema.table", "alias.column") from words[i] on and
// answers its last part; i is left after it. Empty when words[i] is no name.
std::string ReadQualifiedName(const std::vector<QueryTextWord>& words, std::size_t& i) {
  if (i >= words.size() || !IsNameWord(words[i].text)) return {};
  std::string name = UnquotedName(words[i++].text);
  while (i + 1 < words.size() && words[i].text == "." && IsNameWord(words[i + 1].text)) {
    name = UnquotedName(words[i + 1].text);
    i += 2;
  }
  return name;
}

bool IsClauseAfterFrom(const QueryTextWord& word) {
  for (const char* keyword : {"WHERE", "GROUP", "HAVING", "ORDER", "WINDOW", "LIMIT", "FOR",
                              "TOP", "UNION", "INTERSECT", "EXCEPT"})
    if (IsKeyword(word, keyword)) return true;
  return false;
}

bool IsJoinWord(const QueryTextWord& word) {
  for (const char* keyword : {"JOIN", "INNER", "LEFT", "RIGHT", "FULL", "OUTER", "CROSS",
                              "NATURAL"})
    if (IsKeyword(word, keyword)) return true;
  return false;
}

// The table a statement reads or changes when it names exactly one; empty otherwise.
std::string SingleTableOf(const std::string& text) {
  const std::vector<QueryTextWord> words = QueryTextWords(text);
  if (words.empty()) return {};
  for (const QueryTextWord& word : words)
    for (const char* keyword : {"UNION", "INTERSECT", "EXCEPT"})
      if (IsKeyword(word, keyword)) return {};
  std::size_t i = 0;
  const QueryTextWord& first = words[0];
  if (IsKeyword(first, "UPDATE")) {
    i = 1;
    return ReadQualifiedName(words, i);
  }
  if (IsKeyword(first, "INSERT")) {
    i = 1;
    if (i < words.size() && IsKeyword(words[i], "INTO")) ++i;
    return ReadQualifiedName(words, i);
  }
  if (!IsKeyword(first, "SELECT") && !IsKeyword(first, "DELETE")) return {};
  while (i < words.size() && !IsKeyword(words[i], "FROM")) ++i;
  if (i >= words.size()) return {};
  ++i;
  const std::string table = ReadQualifiedName(words, i);
  if (table.empty()) return {};
  // An alias may follow; a comma or a join names another table.
  for (; i < words.size() && !IsClauseAfterFrom(words[i]); ++i) {
    if (words[i].depth != 0) continue;
    if (words[i].text == "," || IsJoinWord(words[i])) return {};
  }
  return table;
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
    } else if (auto* other = dynamic_cast<TKVNStatementRunSettings*>(statement_.get())) {
      TKVNStatementRunOptions options;
      options.RequestSensitive = request_sensitive_;
      options.Constrained = Constrained;
      options.ProgressWanted = static_cast<bool>(OnProgress);
      options.StatusWanted = static_cast<bool>(OnStatusMessage);
      options.LogWanted = static_cast<bool>(OnLogMessage);
      other->SetRunOptions(options);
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

void TKVNQuery::GetDetailLinkFields(std::vector<pw::TField*>& master_fields,
                                    std::vector<pw::TField*>& detail_fields) {
  master_fields.clear();
  detail_fields.clear();
  pw::TDataSet* master = data_link_.DataSet();
  if (master == nullptr) return;
  for (int i = 0; i < params_.Count(); ++i) {
    const std::string& name = params_[i].Name;
    pw::TField* master_field = master->FindField(name);
    if (master_field == nullptr) continue;
    master_fields.push_back(master_field);
    if (pw::TField* own = FindField(name)) detail_fields.push_back(own);
  }
}

// ---- Provider operations

std::unique_ptr<pw::TIndexDef> TKVNQuery::PSGetDefaultOrder() {
  const std::vector<QueryTextWord> words = QueryTextWords(SQLText());
  // The last ORDER BY outside parentheses orders the rows the query shows.
  std::size_t i = words.size();
  for (std::size_t k = 0; k + 1 < words.size(); ++k)
    if (IsKeyword(words[k], "ORDER") && IsKeyword(words[k + 1], "BY")) i = k + 2;
  if (i >= words.size()) return nullptr;
  std::vector<std::string> fields, descending;
  while (true) {
    std::string field;
    if (i < words.size() && words[i].depth == 0 && IsNumberWord(words[i].text)) {
      // A column position counts from 1 among the query's fields.
      const int number = std::stoi(words[i++].text);
      if (number < 1 || number > Fields().Count()) return nullptr;
      field = Fields()[number - 1]->FieldName();
    } else {
      if (i >= words.size() || words[i].depth != 0) return nullptr;
      field = ReadQualifiedName(words, i);
      if (field.empty()) return nullptr;
    }
    // A ";"-separated list cannot carry a name holding ";" or blanks at either end.
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    if (field.empty() || field.find(';') != std::string::npos || blank(field.front()) ||
        blank(field.back()))
      return nullptr;
    if (i + 1 < words.size() && IsKeyword(words[i], "COLLATE") && IsNameWord(words[i + 1].text))
      i += 2;
    bool down = false;
    if (i < words.size() && (IsKeyword(words[i], "ASC") || IsKeyword(words[i], "DESC"))) {
      down = IsKeyword(words[i], "DESC");
      ++i;
    }
    fields.push_back(field);
    if (down) descending.push_back(field);
    if (i < words.size() && words[i].text == ",") {
      ++i;
      continue;
    }
    // The list ends at the text's end, a semicolon or the next clause's keyword; anything
    // else makes the entry an expression, which no index definition can express.
    if (i < words.size() && words[i].text != ";" && !IsNameWord(words[i].text)) return nullptr;
    break;
  }
  auto join = [](const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : ";") + name;
    return joined;
  };
  auto order = std::make_unique<pw::TIndexDef>();
  order->Fields = join(fields);
  order->DescFields = join(descending);
  return order;
}

void TKVNQuery::PSSetParams(const pw::TParams& params) {
  if (params.Count() > 0) params_ = params;
  Close();
}

std::string TKVNQuery::PSGetTableName() const { return SingleTableOf(SQLText()); }

void TKVNQuery::PSSetCommandText(const std::string& text) {
  if (!text.empty()) SetSQL(text);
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
