// Statements of the manual on the engine database: prepare, set the named parameters, run,
// and read the result rows as text.
#include "manual/manual_store.h"

#include <cctype>
#include <memory>
#include <string_view>

#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/manager_interfaces.h"
#include "dbengine/foundation/param_values.h"
#include "dbengine/foundation/row_values.h"
#include "dbengine/foundation/sql_scan.h"
#include "dbengine/foundation/value.h"
#include "platform/core/ansi_text.h"

namespace wuz {

namespace {

bool SameName(std::string_view a, std::string_view b) {
  if (!a.empty() && a.front() == ':') a.remove_prefix(1);
  if (!b.empty() && b.front() == ':') b.remove_prefix(1);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

NamedParamText SubstituteNamedParams(const std::string& sql) {
  NamedParamText result;
  std::int32_t position = 1;
  kvn::ScanSQLParams(sql, position, result.text, false,
                     [&result](const std::string& name) { result.names.push_back(name); });
  return result;
}

namespace {

void SetParams(kvn::TKVNStatementManager& statement, const std::vector<std::string>& names,
               const ManualParams& params) {
  kvn::TKVNParamValues& values = statement.Params();
  for (const ManualParam& param : params)
    for (std::size_t i = 0; i < names.size() && static_cast<std::int32_t>(i) < values.Count(); ++i) {
      kvn::TKVNParamValue* value = values.Param(static_cast<std::int32_t>(i));
      if (value == nullptr || !SameName(names[i], param.first)) continue;
      if (param.second.has_value())
        value->SetAsString(*param.second);
      else
        value->SetNullFlag(true);
    }
}

}  // namespace

// ---- ManualRow ----

void ManualRow::Add(std::string name, std::optional<std::string> value) {
  values_.emplace_back(std::move(name), std::move(value));
}

const std::optional<std::string>* ManualRow::Find(const std::string& name) const {
  for (const auto& [column, value] : values_)
    if (SameName(column, name)) return &value;
  return nullptr;
}

bool ManualRow::Has(const std::string& name) const { return Find(name) != nullptr; }

bool ManualRow::IsNull(const std::string& name) const {
  const std::optional<std::string>* value = Find(name);
  return value == nullptr || !value->has_value();
}

std::string ManualRow::Text(const std::string& name) const {
  const std::optional<std::string>* value = Find(name);
  return value != nullptr && value->has_value() ? **value : std::string();
}

std::int64_t ManualRow::Int(const std::string& name) const {
  const std::string text = Text(name);
  try {
    std::size_t used = 0;
    const long long number = std::stoll(text, &used);
    return used == text.size() ? number : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

bool ManualRow::Bool(const std::string& name) const {
  const std::string text = Text(name);
  return SameName(text, "True") || text == "1" || SameName(text, "Y");
}

// ---- ManualStore ----

ManualStore::ManualStore(std::function<kvn::TKVNDatabaseManager*()> open_database)
    : open_database_(std::move(open_database)) {}

std::vector<ManualRow> ManualStore::Select(const std::string& sql, const ManualParams& params) {
  if (OnStatement) OnStatement(sql);
  return Run(sql, params);
}

std::optional<ManualRow> ManualStore::FindContents(std::int64_t id) {
  std::vector<ManualRow> rows = Run("SELECT * FROM Contents WHERE _ID = " + std::to_string(id), {});
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

bool ManualStore::HasChildren(std::int64_t id) {
  return !Run("SELECT _ID FROM Contents WHERE _Link = " + std::to_string(id), {}).empty();
}

std::optional<std::int64_t> ManualStore::InsertedContentsID(const std::string& book, const std::string& chapter,
                                                             const std::string& page) {
  const std::vector<ManualRow> rows = Run(
      "SELECT MAX(_ID) FROM Contents WHERE _Book = :b AND _Chapter = :c AND _Page = :p",
      {{"b", book}, {"c", chapter}, {"p", page}});
  if (rows.empty() || rows[0].Count() == 0 || !rows[0].Value(0).has_value()) return std::nullopt;
  try {
    return std::stoll(*rows[0].Value(0));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::vector<ManualRow> ManualStore::Run(const std::string& sql, const ManualParams& params) {
  const NamedParamText named = SubstituteNamedParams(sql);
  std::unique_ptr<kvn::TKVNStatementManager> statement(open_database_()->PrepareStatement(named.text));
  SetParams(*statement, named.names, params);
  std::unique_ptr<kvn::TKVNCursor> cursor(statement->Execute());
  std::vector<ManualRow> rows;
  if (cursor == nullptr) return rows;
  std::unique_ptr<kvn::TKVNCursorRow> row = cursor->CreateRow();
  for (bool more = cursor->FirstRow(); more && !cursor->GetEOF(); more = !cursor->GetEOF()) {
    cursor->GetCurrentRow(*row, false);
    ManualRow result;
    for (const kvn::TKVNCursorColumn& column : cursor->Columns()) {
      kvn::TKVNValue& value = *row->RowValues().Value(cursor->TableColumnOf(column));
      result.Add(column.Name, value.IsNull() ? std::nullopt : std::optional<std::string>(value.AsString()));
    }
    rows.push_back(std::move(result));
    cursor->NextRow();
  }
  return rows;
}

std::int32_t ManualStore::Execute(const std::string& sql, const ManualParams& params) {
  if (OnStatement) OnStatement(sql);
  const NamedParamText named = SubstituteNamedParams(sql);
  std::unique_ptr<kvn::TKVNStatementManager> statement(open_database_()->PrepareStatement(named.text));
  SetParams(*statement, named.names, params);
  std::unique_ptr<kvn::TKVNCursor> cursor(statement->Execute());
  return statement->GetRowsAffected();
}

}  // namespace wuz
