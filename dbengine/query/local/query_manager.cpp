// The executor base and the query manager: preparing, qualifying, result tables, source
// tracking and the run of a SELECT.
#include "dbengine/query/local/query_manager.h"

#include "dbengine/catalog/tables.h"
#include "dbengine/query/local/local_cursor.h"

namespace kvn {

TKVNExecutionManager::TKVNExecutionManager(TKVNLocalExprEvaluator& evaluator,
                                           TKVNExprToken* statement)
    : evaluator_(&evaluator),
      context_(std::make_unique<TKVNEvaluatorContext>()),
      statement_(statement) {
  if (evaluator.Context() != nullptr) context_->SetDatabase(evaluator.Context()->CurrentDatabase);
}

TKVNExecutionManager::~TKVNExecutionManager() = default;

}  // namespace kvn
