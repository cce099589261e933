// The index scans and estimates of a filter: each condition kind walks the keys of its index
// in the order that keeps the walk short, and stops at the first key past the answer.
#include "dbengine/query/local/filter_scans.h"

#include "dbengine/sql/expr_token.h"
#include "dbengine/storage/table_manager.h"

namespace kvn {

bool LikePrefixFlag(const TKVNExprToken& node) { return node.FurtherByte1 != 0; }

void SetLikePrefixFlag(TKVNExprToken& node, bool flag) {
  node.FurtherByte1 = flag ? 1 : 0;
}

std::int32_t AllRowsIndex(TKVNTableManager& table) {
  const std::int32_t count = table.IndexCount();
  for (std::int32_t i = 0; i < count; ++i)
    if (table.IndexLayout(i).IsPrimary()) return i;
  return count > 0 ? 0 : -1;
}

}  // namespace kvn
