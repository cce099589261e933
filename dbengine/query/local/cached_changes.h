// What cached updates need of a cursor: the primary key that names its rows in the underlying
// table, and its table values copied into the cache.
#ifndef DBENGINE_QUERY_LOCAL_CACHED_CHANGES_H
#define DBENGINE_QUERY_LOCAL_CACHED_CHANGES_H

#include <cstdint>
#include <vector>

namespace kvn {

class TKVNCursor;
class TKVNCursorRow;
class TKVNRowLayout;

// The primary key's column positions among the cursor's table columns; empty when none.
std::vector<std::int32_t> PrimaryKeyPositions(TKVNCursor& cursor);
// A key over the row id alone names no row of the underlying table.
bool IsUsableRowKey(const std::vector<std::int32_t>& key);

// The values of the row's table columns after the row id into the target row; columns the
// target computes or keeps read-only are left to it.
void CopyTableValues(TKVNCursorRow& source, TKVNCursorRow& target, TKVNRowLayout& target_layout);

}  // namespace kvn

#endif  // DBENGINE_QUERY_LOCAL_CACHED_CHANGES_H
