// Statements of the manual through a query component: set the named parameters, run, and
// read the result rows as text.
#include "manual/manual_store.h"

#include <cctype>
#include <string_view>

#include "dbengine/session/query_component.h"
#include "platform/data/field.h"
#include "platform/data/params.h"

namespace wuz {

namespace {

// Compares without regard to case and ignores one leading colon on either side, so :Book matches
// book.
bool SameName(std::string_view a, std::string_view b) {
  if (!a.empty() && a.front() == ':') a.remove_prefix(1);
  if (!b.empty() && b.front() == ':') b.remove_prefix(1);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The query for one statement: its text, and each parameter the text names set from the list.
void Prepare(kvn::TKVNQuery& query, const std::string& session, const std::string& database,
             const std::string& sql, const ManualParams& params) {
  query.SetSessionName(session);
  query.SetDatabaseName(database);
  query.SetSQL(sql);
  for (const auto& [name, value] : params) {
    pw::TParam* param = query.Params().FindParam(!name.empty() && name.front() == ':' ? name.substr(1) : name);
    // A value whose name the statement does not use is skipped, so one list can serve several
    // statements.
    if (param == nullptr) continue;
    // An empty string is sent as an empty string; only a missing value clears the parameter to
    // NULL.
    if (value.has_value())
      param->SetAsString(*value);
    else
      param->Clear();
  }
}

}  // namespace

// ---- ManualRow ----

void ManualRow::Add(std::string name, std::optional<std::string> value) {
  values_.emplace_back(std::move(name), std::move(value));
}

// Three results are possible: nullptr when the row has no such column, an empty optional for NULL,
// or the text. With duplicate column names the first wins. The pointer leads into values_, so a
// later Add may invalidate it.
const std::optional<std::string>* ManualRow::Find(const std::string& name) const {
  for (const auto& [column, value] : values_)
    if (SameName(column, name)) return &value;
  return nullptr;
}

bool ManualRow::Has(const std::string& name) const { return Find(name) != nullptr; }

bool ManualRow::IsNull(const std::string& name) const {
  const std::optional<std::string>* value = Find(name);
  // A column that is not in the row counts as NULL as well; Has tells the two apart.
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
    // The whole text must be a number, so 12a gives 0 instead of 12. NULL, a missing column and a
    // number too large also give 0, which the caller cannot tell from a stored 0.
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

ManualStore::ManualStore(std::string session_name, std::string database_name)
    : session_name_(std::move(session_name)), database_name_(std::move(database_name)) {}

std::vector<ManualRow> ManualStore::Select(const std::string& sql, const ManualParams& params) {
  // The hook is optional and runs before the statement, so a statement that then fails has been
  // reported too.
  if (OnStatement) OnStatement(sql);
  kvn::TKVNQuery query;
  Prepare(query, session_name_, database_name_, sql, params);
  query.Open();
  // The rows are copied out as text because the query lives only within this call; the result
  // stays usable after it is closed.
  std::vector<ManualRow> rows;
  for (query.First(); !query.Eof(); query.Next()) {
    ManualRow row;
    for (int i = 0; i < query.Fields().Count(); ++i) {
      const pw::TField& field = *query.Fields()[i];
      // NULL is kept apart from an empty string here, which IsNull relies on.
      row.Add(field.FieldName(), field.IsNull() ? std::nullopt : std::optional<std::string>(field.AsString()));
    }
    rows.push_back(std::move(row));
  }
  query.Close();
  return rows;
}

std::int32_t ManualStore::Execute(const std::string& sql, const ManualParams& params) {
  if (OnStatement) OnStatement(sql);
  kvn::TKVNQuery query;
  Prepare(query, session_name_, database_name_, sql, params);
  // A statement without result rows goes through ExecSQL instead of Open, and its return value is
  // passed on unchanged.
  return query.ExecSQL();
}

}  // namespace wuz
