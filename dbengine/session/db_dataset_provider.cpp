// The provider operations of a database dataset: transactions on its database and single
// statements run on it, with the usage flag of a provider transaction keeping the database
// in use meanwhile.
#include <string>
#include <vector>

#include "dbengine/session/database_component.h"
#include "dbengine/session/db_dataset.h"
#include "dbengine/session/query_component.h"
#include "dbengine/session/session_component.h"
#include "platform/data/data_error.h"

namespace kvn {

namespace {

// Raises instead of returning null, so the provider calls below can use the result directly. It
// needs a usage flag to be set, as Database() is null without one.
TKVNDatabase& DatabaseOf(const TKVNDBDataSet& data_set) {
  TKVNDatabase* database = data_set.Database();
  if (database == nullptr) pw::DatabaseError(kDatabaseClosedText, data_set.Name);
  return *database;
}

}  // namespace

// Looks the database up by name, so it also answers while this dataset has no usage flag set. A
// database that is not found counts as not in a transaction.
bool TKVNDBDataSet::PSInTransaction() const {
  TKVNSession* session = TKVNEngine::GetSession(session_name_);
  auto* database = dynamic_cast<TKVNDatabase*>(session->FindDatabase(database_name_));
  return database != nullptr && database->InTransaction();
}

void TKVNDBDataSet::PSStartTransaction() {
  // Setting the flag first is what brings the database into use; DatabaseOf would raise otherwise.
  SetDBFlag(kDBFlagProviderTransaction, true);
  try {
    DatabaseOf(*this).StartTransaction(std::vector<std::string>{}, -1);
  } catch (...) {
    SetDBFlag(kDBFlagProviderTransaction, false);
    throw;
  }
}

void TKVNDBDataSet::PSEndTransaction(bool commit) {
  TKVNDatabase& database = DatabaseOf(*this);
  if (commit)
    database.Commit(true);
  else
    database.Rollback();
  // Reached only when the commit or rollback succeeds. After a failure the flag stays set and the
  // database remains in use.
  SetDBFlag(kDBFlagProviderTransaction, false);
}

std::int32_t TKVNDBDataSet::PSExecuteStatement(const std::string& sql, const pw::TParams* params,
                                               std::unique_ptr<TKVNQuery>* result_set) {
  const bool was_set = SetDBFlag(kDBFlagProviderTransaction, true);
  // Clears the flag on return and on a throw alike, but leaves it when a provider transaction had
  // already set it.
  struct FlagRestored {
    TKVNDBDataSet& data_set;
    bool was_set;
    ~FlagRestored() {
      if (was_set) return;
      try {
        data_set.SetDBFlag(kDBFlagProviderTransaction, false);
      } catch (...) {
        // Releasing the database failed; the statement's own outcome stands.
      }
    }
  } restore{*this, was_set};
  // Works on a copy, so the caller's parameters keep their own types.
  pw::TParams values;
  if (params != nullptr) values = *params;
  for (int i = 0; i < values.Count(); ++i)
    if (values[i].ParamType == pw::TParamType::ptUnknown)
      values[i].ParamType = pw::TParamType::ptInput;
  TKVNDatabase& database = DatabaseOf(*this);
  if (result_set == nullptr) return database.Execute(sql, &values);
  *result_set = std::make_unique<TKVNQuery>();
  return database.Execute(sql, &values, result_set->get());
}

}  // namespace kvn
