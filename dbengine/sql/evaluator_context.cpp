// The context's database switching: USE changes only the current database, and the end of
// the work closes it and returns to the home database.
#include "dbengine/sql/evaluator_context.h"

#include "dbengine/foundation/session_services.h"

namespace kvn {

void TKVNEvaluatorContext::SetDatabase(TKVNDatabaseServices* database) {
  HomeDatabase = database;
  CurrentDatabase = database;
}

void TKVNEvaluatorContext::SetCurrentDatabase(TKVNDatabaseServices* database) {
  CurrentDatabase = database;
}

void TKVNEvaluatorContext::RestoreDatabase() {
  TKVNDatabaseServices* used = CurrentDatabase;
  CurrentDatabase = HomeDatabase;
  if (used != nullptr && used != HomeDatabase) used->Close();
}

}  // namespace kvn
