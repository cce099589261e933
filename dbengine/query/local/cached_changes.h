// The changes of cached updates, made again through the cursor of the real table: the log a
// cache cursor kept, or the same changes read from a stream a client sent.
//
// Stream of changes: int32 count, then per change a byte (1 insert, 2 update, 3 delete), the
// row as it was (update, delete) and the row as it became (insert, update). Each row is a
// cursor row with its modified marks, then its BLOB values, as a row change request carries
// it.
#ifndef DBENGINE_QUERY_LOCAL_CACHED_CHANGES_H
#define DBENGINE_QUERY_LOCAL_CACHED_CHANGES_H

#include <cstdint>
#include <memory>
#include <vector>

namespace kvn {

class TKVNCursor;
class TKVNCursorRow;
class TKVNMemoryStream;
class TKVNRowLayout;

inline constexpr std::int32_t kChangeInsert = 1;
inline constexpr std::int32_t kChangeUpdate = 2;
inline constexpr std::int32_t kChangeDelete = 3;

struct TKVNCachedChange {
  std::int32_t Operation = 0;
  std::unique_ptr<TKVNCursorRow> Before;  // update, delete
  std::unique_ptr<TKVNCursorRow> After;   // insert, update
};

// The primary key's column positions among the cursor's table columns; empty when none.
std::vector<std::int32_t> PrimaryKeyPositions(TKVNCursor& cursor);
// A key over the row id alone names no row of the underlying table.
bool IsUsableRowKey(const std::vector<std::int32_t>& key);

// The values of the row's table columns after the row id into the target row; columns the
// target computes or keeps read-only are left to it.
void CopyTableValues(TKVNCursorRow& source, TKVNCursorRow& target, TKVNRowLayout& target_layout);

// Makes the changes again through the cursor, in order, by the primary key. A row changed or
// deleted in the cache that the cursor no longer has fails an update (1305) and needs no
// delete; any refusal of the cursor's table passes on.
void ApplyCachedChanges(TKVNCursor& cursor, const std::vector<TKVNCachedChange>& changes);

// The stream of the changes, as a client sends it. A row as it became carries every BLOB value
// it holds (loaded from its cursor first); a row as it was, which only names the row, none.
void SaveCachedChanges(const std::vector<TKVNCachedChange>& changes, TKVNMemoryStream& target);

}  // namespace kvn

#endif  // DBENGINE_QUERY_LOCAL_CACHED_CHANGES_H
