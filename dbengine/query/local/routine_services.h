// The local engine's answers to what routine bodies ask: statements prepared with the
// session's evaluator in the database the routine works in, and stored procedures of that
// database opened for a nested call.
#ifndef DBENGINE_QUERY_LOCAL_ROUTINE_SERVICES_H
#define DBENGINE_QUERY_LOCAL_ROUTINE_SERVICES_H

#include <memory>
#include <string>
#include <vector>

#include "dbengine/query/routine_values.h"

namespace kvn {

class TKVNLocalExprEvaluator;

class TKVNLocalRoutineServices : public TKVNRoutineServices {
 public:
  explicit TKVNLocalRoutineServices(TKVNLocalExprEvaluator& evaluator) : evaluator_(evaluator) {}

  // A database that prepares statements itself (its manager interface) does so, so that its
  // statements are released with it; any other gets a statement made here.
  std::unique_ptr<TKVNStatementManager> PrepareStatement(TKVNDatabaseServices& database,
                                                         const std::string& text) override;
  void SetRequests(TKVNStatementManager& statement, bool request_sensitive,
                   const std::string& cursor_name) override;
  std::unique_ptr<TKVNRoutineProcedure> PrepareProcedure(TKVNDatabaseServices& database,
                                                         const std::string& name) override;
  bool CallExternalFunction(TKVNDatabaseServices& database, const std::string& name,
                            const std::vector<TKVNValue*>& arguments, TKVNValue& result) override;

 private:
  TKVNLocalExprEvaluator& evaluator_;
};

}  // namespace kvn

#endif  // DBENGINE_QUERY_LOCAL_ROUTINE_SERVICES_H
