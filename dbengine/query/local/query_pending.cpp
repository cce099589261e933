// Placeholders of the join loops and the result-row generation until their own files land;
// each raises, so that nothing runs on a half-built query.
#include "dbengine/foundation/engine_error.h"
#include "dbengine/query/local/query_manager.h"

namespace kvn {

namespace {
[[noreturn]] void NotBuilt(const char* what) {
  throw EKVNException(kErrorQuery, std::string("The query step is not available: ") + what);
}
}  // namespace

void TKVNQueryManager::SetupSources() { NotBuilt("sources"); }
bool TKVNQueryManager::FirstCombination(TKVNExprToken&, bool, bool&) { NotBuilt("joins"); }
bool TKVNQueryManager::NextCombination(TKVNExprToken&, bool, bool&) { NotBuilt("joins"); }
bool TKVNQueryManager::NextQueryCombination(bool, bool&) { NotBuilt("joins"); }
bool TKVNQueryManager::ApplyWhereFilter(TKVNLocalCursor&) { NotBuilt("filters"); }
void TKVNQueryManager::ReactivateWhereFilter(TKVNLocalCursor&) { NotBuilt("filters"); }
bool TKVNQueryManager::GenerateResultRows(bool) { NotBuilt("result rows"); }
void TKVNQueryManager::MergeSetOperation(std::uint8_t, TKVNQueryManager&) { NotBuilt("set operations"); }

}  // namespace kvn
