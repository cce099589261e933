// Lock regions of the log object and the columns and indexes of the information tables that
// only the session and the server fill.
#include "dbengine/catalog/system_information.h"

#include "dbengine/catalog/information_tables.h"
#include "dbengine/foundation/lockable_object.h"

namespace kvn {

// Answers where the log's lock region lies and describes the columns of six information tables.
// Both lock methods ask LockRegionOf for the same kind, number and lock type, and each returns one
// half of the result. The DefineSystemTable methods hold no state: each passes a column list and
// then a list of index columns to DefineInformationTable. The names in the second list must repeat
// names from the first, so a renamed column has to be changed in both.
std::int32_t TKVNLog::GetLockOffset(std::uint8_t lock_type) const {
  return LockRegionOf(TKVNLockRegionKind::Log, 0, lock_type).Offset;
}

// Must pass the same arguments as GetLockOffset, or offset and length would describe different
// regions. By the header's figures the transaction lock takes byte 8193 and the read and write
// locks take 8194 to 12289, so the two do not overlap.
std::int32_t TKVNLog::GetLockLength(std::uint8_t lock_type) const {
  return LockRegionOf(TKVNLockRegionKind::Log, 0, lock_type).Length;
}

void TKVNLogEvents::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineInformationTable(
      table,
      {InfoVarChar("Category", 15, true), InfoVarChar("Function", 40, true),
       InfoInteger("ErrorCode"), InfoClob("Description"), InfoTimestamp("LogTimeStamp"),
       InfoDecimal("Version", 2), InfoInteger("Build"), InfoVarChar("ProductType", 40, true),
       InfoVarChar("User", 40, true), InfoVarChar("Process", 40, true), InfoInteger("ThreadID"),
       InfoInteger("SessionID"), InfoVarChar("SessionName", 40, true),
       InfoClob("SessionDescription"), InfoVarChar("IPAddress", 16, true),
       InfoBoolean("Encrypted")},
      {"Category", "Version", "User", "Process"});
}

// Has the ten columns of TKVNUpdates plus IncludesCatalog and CatalogVersion; a change to a shared
// column usually belongs in both methods.
void TKVNBackups::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineInformationTable(
      table,
      {InfoVarChar("Name", 255, true), InfoClob("Description"),
       InfoVarChar("DatabaseName", 40, true), InfoVarChar("DatabasePath", 255, true),
       InfoTimestamp("CreatedOn"), InfoVarChar("CreatedBy", 40, false),
       InfoInteger("CompressionLevel"), InfoBigInt("Size"), InfoBoolean("IncludesCatalog"),
       InfoDecimal("CatalogVersion", 2), InfoInteger("NumTables"), InfoClob("Tables")},
      {"Name", "CreatedOn"});
}

void TKVNServerSessions::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineInformationTable(
      table,
      {InfoInteger("ID"), InfoVarChar("Name", 40, true), InfoClob("Description"),
       InfoTimestamp("Created"), InfoTimestamp("LastConnected"), InfoBoolean("Connected"),
       InfoBoolean("Encrypted"), InfoVarChar("IPAddress", 16, true),
       InfoVarChar("User", 40, true), InfoVarChar("Process", 40, true)},
      {"ID", "Name"});
}

// SessionID and SessionName have the types of ID and Name in the server sessions table, so rows of
// the two can be matched.
void TKVNServerSessionLocks::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineInformationTable(
      table,
      {InfoInteger("SessionID"), InfoVarChar("SessionName", 40, true),
       InfoVarChar("DatabaseName", 40, true), InfoVarChar("ObjectName", 40, true),
       InfoVarChar("ObjectType", 15, true), InfoVarChar("LockType", 15, true),
       InfoInteger("Number")},
      {"SessionID", "SessionName", "DatabaseName"});
}

// Running totals such as Hits and BytesRead are big integers because they can pass 2147483647, the
// top of a 32-bit integer. The buffer sizes are plain integers.
void TKVNServerStatistics::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineInformationTable(
      table,
      {InfoInteger("SessionID"), InfoVarChar("SessionName", 40, true),
       InfoVarChar("DatabaseName", 40, true), InfoVarChar("TableName", 40, true),
       InfoVarChar("BufferMgr", 40, true), InfoInteger("MaxBufferSize"),
       InfoInteger("CurrentBufferSize"), InfoBigInt("Hits"), InfoBigInt("Misses"),
       InfoDecimal("HitRatio", 2), InfoBigInt("Reads"), InfoBigInt("BytesRead"),
       InfoBigInt("Writes"), InfoBigInt("BytesWritten")},
      {"SessionID", "SessionName", "DatabaseName", "TableName"});
}

void TKVNUpdates::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineInformationTable(
      table,
      {InfoVarChar("Name", 255, true), InfoClob("Description"),
       InfoVarChar("DatabaseName", 40, true), InfoVarChar("DatabasePath", 255, true),
       InfoTimestamp("CreatedOn"), InfoVarChar("CreatedBy", 40, false),
       InfoInteger("CompressionLevel"), InfoBigInt("Size"), InfoInteger("NumTables"),
       InfoClob("Tables")},
      {"Name", "CreatedOn"});
}

}  // namespace kvn
