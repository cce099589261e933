// The request codes above the handshake that a server serves and a remote client sends, and
// the client versions (times 10000) from which requests and replies carry more fields.
#ifndef DBENGINE_CLIENTSERVER_REQUEST_CODES_H
#define DBENGINE_CLIENTSERVER_REQUEST_CODES_H

#include <cstdint>

namespace kvn {

inline constexpr std::int32_t kOpenDatabaseCode = 33;
inline constexpr std::int32_t kCloseDatabaseCode = 34;
inline constexpr std::int32_t kStartTransactionCode = 40;
inline constexpr std::int32_t kCommitCode = 41;
inline constexpr std::int32_t kRollbackCode = 42;
inline constexpr std::int32_t kOpenStoreCode = 38;
inline constexpr std::int32_t kCloseStoreCode = 39;
inline constexpr std::int32_t kOpenTableCode = 123;
inline constexpr std::int32_t kFreeCursorCode = 184;
inline constexpr std::int32_t kRefreshCursorCode = 180;
inline constexpr std::int32_t kFlushCursorCode = 181;
inline constexpr std::int32_t kEmptyCursorCode = 183;
inline constexpr std::int32_t kReadBlobCode = 190;
inline constexpr std::int32_t kSetActiveIndexCode = 200;
inline constexpr std::int32_t kFirstRowCode = 210;
inline constexpr std::int32_t kLastRowCode = 211;
inline constexpr std::int32_t kNextRowCode = 212;
inline constexpr std::int32_t kPriorRowCode = 213;
inline constexpr std::int32_t kSetToSequenceCode = 214;
inline constexpr std::int32_t kSetToRowCode = 215;
inline constexpr std::int32_t kSetToRowValuesCode = 216;
inline constexpr std::int32_t kSetToBookmarkCode = 217;
inline constexpr std::int32_t kLocateRowCode = 218;
inline constexpr std::int32_t kFindKeyCode = 219;
inline constexpr std::int32_t kSetRangeCode = 220;
inline constexpr std::int32_t kCancelRangeCode = 221;
inline constexpr std::int32_t kCreateFilterCode = 222;
inline constexpr std::int32_t kDropFilterCode = 223;
inline constexpr std::int32_t kActivateFilterCode = 224;
inline constexpr std::int32_t kDeactivateFilterCode = 225;
inline constexpr std::int32_t kSetSequenceRangeCode = 226;
inline constexpr std::int32_t kCancelSequenceRangeCode = 227;
inline constexpr std::int32_t kLockRowCode = 230;
inline constexpr std::int32_t kUnlockRowCode = 231;
inline constexpr std::int32_t kUnlockAllRowsCode = 232;
inline constexpr std::int32_t kInitializeRowCode = 233;
inline constexpr std::int32_t kGetCurrentRowCode = 234;
inline constexpr std::int32_t kInsertRowCode = 235;
inline constexpr std::int32_t kUpdateRowCode = 236;
inline constexpr std::int32_t kDeleteRowCode = 237;
inline constexpr std::int32_t kCancelRowCode = 238;
inline constexpr std::int32_t kLoadFromStreamCode = 240;
inline constexpr std::int32_t kSaveToStreamCode = 241;
inline constexpr std::int32_t kApplyCachedUpdatesCode = 243;
inline constexpr std::int32_t kPrepareStatementCode = 250;
inline constexpr std::int32_t kExecuteStatementCode = 251;
inline constexpr std::int32_t kFreeStatementCode = 252;
inline constexpr std::int32_t kPrepareProcedureCode = 260;
inline constexpr std::int32_t kExecuteProcedureCode = 261;
inline constexpr std::int32_t kFreeProcedureCode = 262;
inline constexpr std::int32_t kServerDateTimeCode = 303;
inline constexpr std::int32_t kServerUTCDateTimeCode = 304;
inline constexpr std::int32_t kPrepareScriptCode = 360;
inline constexpr std::int32_t kExecuteScriptCode = 361;
inline constexpr std::int32_t kFreeScriptCode = 362;
inline constexpr std::int32_t kDebugScriptCode = 363;
inline constexpr std::int32_t kScriptCursorCode = 364;
inline constexpr std::int32_t kSetBreakpointCode = 365;
inline constexpr std::int32_t kIsBreakpointCode = 366;
inline constexpr std::int32_t kRemoveBreakpointCode = 367;
inline constexpr std::int32_t kPauseScriptCode = 368;
inline constexpr std::int32_t kStepOverScriptCode = 369;
inline constexpr std::int32_t kStepIntoScriptCode = 370;
inline constexpr std::int32_t kResumeScriptCode = 371;
inline constexpr std::int32_t kStopScriptCode = 372;
inline constexpr std::int32_t kScriptVariableNamesCode = 373;
inline constexpr std::int32_t kScriptVariableDataCode = 374;
inline constexpr std::int32_t kListStoreFilesCode = 401;
inline constexpr std::int32_t kBeginReadFileCode = 402;
inline constexpr std::int32_t kReadFileCode = 403;
inline constexpr std::int32_t kCancelReadFileCode = 404;
inline constexpr std::int32_t kEndReadFileCode = 405;
inline constexpr std::int32_t kBeginWriteFileCode = 406;
inline constexpr std::int32_t kWriteFileCode = 407;
inline constexpr std::int32_t kCancelWriteFileCode = 408;
inline constexpr std::int32_t kEndWriteFileCode = 409;
inline constexpr std::int32_t kCopyStoreFileCode = 410;
inline constexpr std::int32_t kRenameStoreFileCode = 411;
inline constexpr std::int32_t kDeleteStoreFileCode = 412;

// The most bytes one read of a store file answers; a client asking more gets this many.
inline constexpr std::int32_t kStoreReadPieceLimit = 1 << 20;

// Execute Procedure carries the callback flags and the parameters.
inline constexpr std::int64_t kVersionWithProcedureParams = 10200;
// Executions answer output parameters (statements) and execution times (procedures, scripts).
inline constexpr std::int64_t kVersionWithExecutionResults = 10600;
// Open Table answers the read-only flag as opened.
inline constexpr std::int64_t kVersionWithOpenedReadOnly = 10600;
// Debug Script carries the debug option.
inline constexpr std::int64_t kVersionWithDebugOption = 20200;
// Refresh Cursor answers whether anything changed.
inline constexpr std::int64_t kVersionWithRefreshChanged = 20100;
// Lock Row carries the two lock options.
inline constexpr std::int64_t kVersionWithLockOptions = 20400;
// Initialize Row answers the initialised row.
inline constexpr std::int64_t kVersionWithInitializedRow = 10300;
// Cancel Row is served; before, the client unlocks the row instead.
inline constexpr std::int64_t kVersionWithCancelRow = 10400;
// Initialize Row answers the modified flags with the row.
inline constexpr std::int64_t kVersionWithInitializedModified = 20500;
// Start Transaction carries a lock time-out; Open Table answers the cursor columns.
inline constexpr std::int64_t kVersionWithTransactionTimeout = 20300;

}  // namespace kvn

#endif  // DBENGINE_CLIENTSERVER_REQUEST_CODES_H
