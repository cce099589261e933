// The codes of statement nodes (kind 23) and procedural statement nodes (kind 16), the object
// kinds of definition statements and the schedule kinds of jobs: one list for the grammar, the
// validator and the builder. 188 is unused; 225 and 240 are the words GRANT and
// REVOKE, whose nodes carry 226/227 and 241/242.
#ifndef DBENGINE_SQL_STATEMENT_CODES_H
#define DBENGINE_SQL_STATEMENT_CODES_H

#include <cstdint>

namespace kvn {

// The block lists of CASE (27) and IF (164); their conditions stand in lists of 26 and 163.
inline constexpr std::uint8_t kCodeCaseConditions = 26;
inline constexpr std::uint8_t kCodeCaseBlocks = 27;
inline constexpr std::uint8_t kCodeIfConditions = 163;
inline constexpr std::uint8_t kCodeIfBlocks = 164;

inline constexpr std::uint8_t kProcAbort = 178;
inline constexpr std::uint8_t kProcCall = 179;
inline constexpr std::uint8_t kProcCase = 180;
inline constexpr std::uint8_t kProcClose = 181;
inline constexpr std::uint8_t kProcCommit = 182;
inline constexpr std::uint8_t kProcDeclare = 183;
inline constexpr std::uint8_t kProcDelete = 184;  // DELETE through a cursor
inline constexpr std::uint8_t kProcExecute = 185;
inline constexpr std::uint8_t kProcExecuteImmediate = 186;
inline constexpr std::uint8_t kProcFetch = 187;
inline constexpr std::uint8_t kProcIf = 189;
inline constexpr std::uint8_t kProcInsert = 190;  // INSERT through a cursor
inline constexpr std::uint8_t kProcIterate = 191;
inline constexpr std::uint8_t kProcLeave = 192;
inline constexpr std::uint8_t kProcLoop = 193;
inline constexpr std::uint8_t kProcOpen = 194;
inline constexpr std::uint8_t kProcPrepare = 195;
inline constexpr std::uint8_t kProcRaise = 196;
inline constexpr std::uint8_t kProcRefresh = 197;
inline constexpr std::uint8_t kProcRepeat = 198;
inline constexpr std::uint8_t kProcRetry = 199;
inline constexpr std::uint8_t kProcReturn = 200;
inline constexpr std::uint8_t kProcRollback = 201;
inline constexpr std::uint8_t kProcSet = 202;
inline constexpr std::uint8_t kProcSetLogMessage = 203;
inline constexpr std::uint8_t kProcSetProgress = 204;
inline constexpr std::uint8_t kProcSetStatusMessage = 205;
inline constexpr std::uint8_t kProcStartTransaction = 206;
inline constexpr std::uint8_t kProcUnprepare = 207;
inline constexpr std::uint8_t kProcUpdate = 208;  // UPDATE through a cursor
inline constexpr std::uint8_t kProcUse = 209;
inline constexpr std::uint8_t kProcWhile = 210;

inline constexpr std::uint8_t kStmtAlter = 211;  // object kind in Option
inline constexpr std::uint8_t kStmtBackup = 212;
inline constexpr std::uint8_t kStmtSetBackupsStore = 213;
inline constexpr std::uint8_t kStmtCopyFile = 214;
inline constexpr std::uint8_t kStmtCreate = 215;  // object kind in Option
inline constexpr std::uint8_t kStmtDelete = 216;
inline constexpr std::uint8_t kStmtDeleteFile = 217;
inline constexpr std::uint8_t kStmtDisableTrigger = 218;
inline constexpr std::uint8_t kStmtDisconnectSession = 219;
inline constexpr std::uint8_t kStmtDrop = 220;  // object kind in Option
inline constexpr std::uint8_t kStmtEmpty = 221;
inline constexpr std::uint8_t kStmtEnableTrigger = 222;
inline constexpr std::uint8_t kStmtExport = 223;
inline constexpr std::uint8_t kStmtSetFilesStore = 224;
inline constexpr std::uint8_t kStmtGrant = 225;
inline constexpr std::uint8_t kStmtGrantPrivileges = 226;
inline constexpr std::uint8_t kStmtGrantRoles = 227;
inline constexpr std::uint8_t kStmtImport = 228;
inline constexpr std::uint8_t kStmtInsert = 229;
inline constexpr std::uint8_t kStmtLoadUpdates = 230;
inline constexpr std::uint8_t kStmtMigrate = 231;
inline constexpr std::uint8_t kStmtOptimize = 232;
inline constexpr std::uint8_t kStmtPublish = 233;
inline constexpr std::uint8_t kStmtRemoveSession = 234;
inline constexpr std::uint8_t kStmtRename = 235;  // object kind in Option
inline constexpr std::uint8_t kStmtRenameFile = 236;
inline constexpr std::uint8_t kStmtRepair = 237;
inline constexpr std::uint8_t kStmtResetSessionStatistics = 238;
inline constexpr std::uint8_t kStmtRestore = 239;
inline constexpr std::uint8_t kStmtRevoke = 240;
inline constexpr std::uint8_t kStmtRevokePrivileges = 241;
inline constexpr std::uint8_t kStmtRevokeRoles = 242;
inline constexpr std::uint8_t kStmtSaveUpdates = 243;
inline constexpr std::uint8_t kStmtQuery = 244;  // SELECT and TABLE
inline constexpr std::uint8_t kStmtSet = 245;
inline constexpr std::uint8_t kStmtSetMigrator = 246;
inline constexpr std::uint8_t kStmtUnpublish = 247;
inline constexpr std::uint8_t kStmtUpdate = 248;
inline constexpr std::uint8_t kStmtSetUpdatesStore = 249;
inline constexpr std::uint8_t kStmtVerify = 250;

// Object kinds, carried in Option of CREATE, ALTER, DROP and RENAME (12 also on ENABLE and
// DISABLE TRIGGER).
inline constexpr std::int32_t kObjectDatabase = 1;
inline constexpr std::int32_t kObjectFunction = 2;
inline constexpr std::int32_t kObjectIndex = 3;
inline constexpr std::int32_t kObjectJob = 4;
inline constexpr std::int32_t kObjectStore = 5;
inline constexpr std::int32_t kObjectMigrator = 6;
inline constexpr std::int32_t kObjectProcedure = 7;
inline constexpr std::int32_t kObjectRole = 8;
inline constexpr std::int32_t kObjectTable = 9;
inline constexpr std::int32_t kObjectTextFilter = 10;
inline constexpr std::int32_t kObjectTextIndex = 11;
inline constexpr std::int32_t kObjectTrigger = 12;
inline constexpr std::int32_t kObjectUser = 13;
inline constexpr std::int32_t kObjectView = 14;
inline constexpr std::int32_t kObjectWordGenerator = 15;
inline constexpr std::int32_t kObjectModule = 16;

// Schedule kinds, carried in Option of a job's schedule node.
inline constexpr std::int32_t kScheduleOnce = 0;
inline constexpr std::int32_t kScheduleDaily = 1;
inline constexpr std::int32_t kScheduleWeekly = 2;
inline constexpr std::int32_t kScheduleMonthly = 3;
inline constexpr std::int32_t kScheduleEveryDays = 4;
inline constexpr std::int32_t kScheduleEveryWeeks = 5;
inline constexpr std::int32_t kScheduleHourly = 6;
inline constexpr std::int32_t kScheduleEveryHours = 7;
inline constexpr std::int32_t kScheduleEveryMinutes = 8;

}  // namespace kvn

#endif  // DBENGINE_SQL_STATEMENT_CODES_H
