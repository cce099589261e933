// TKVNTableManager: the open form of a base table. It owns the table's four files, a navigator
// over the rows in physical order, one navigator and one search key per index, and the sets
// of row locks; every row a cursor, a statement or a loader changes passes through its
// row-data operations, which keep the indexes (text indexes word by word) in step.
//
// Object locks on the table while it works (kinds of the database's lock file):
//   read (3) around one read | transaction (5) around one row change | write (4) around
//   putting headers and blocks on disk. Inside a database transaction 3 and 4 are not taken
//   and 5 nests, so the changes reach the disk only at COMMIT.
//
// Row locks: one-byte locks in the rows file plus an entry in a lock set.
//   free --AcquireRowLock--> held --ReleaseRowLock (outside a transaction)--> free
//   held --ReleaseRowLock (transaction, lock value 1)--> kept for the transaction
//   kept --AcquireRowLock--> held again;  kept --COMMIT/ROLLBACK (UnlockAllRows)--> free
// A table held exclusively takes no row locks at all. A row inserted inside a database
// transaction takes no byte lock either: the transaction holds lock 5 on the table from its
// start to its end and its changes stay in the caches until COMMIT, so no other session or
// process can reach the row before the lock is gone. Such a row counts as kept for the
// transaction, and locking it again only records the owner.
//
// The constraint checks and trigger firing are declared here and live in table_constraints.cpp
// and table_triggers.cpp.
#ifndef DBENGINE_STORAGE_TABLE_MANAGER_H
#define DBENGINE_STORAGE_TABLE_MANAGER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/foundation/digest_cipher.h"
#include "dbengine/foundation/index_words.h"
#include "dbengine/foundation/row_values.h"
#include "dbengine/storage/index_file.h"
#include "dbengine/storage/rows_file.h"
#include "dbengine/storage/virtual_table_manager.h"

namespace kvn {

class EKVNException;
class TKVNBaseTable;
class TKVNCatalogRowLayout;
class TKVNColumn;
class TKVNCompressionManager;
class TKVNConstraint;
class TKVNExprToken;
class TKVNFileManager;
class TKVNIndex;
class TKVNTableManager;
class TKVNTrigger;
class TKVNWordList;

// Row-change types of the constraint checks.
inline constexpr std::int32_t kCheckInsert = 0;
inline constexpr std::int32_t kCheckUpdate = 1;
inline constexpr std::int32_t kCheckDelete = 2;
// Trigger events of RunBeforeTriggers and friends (the LOAD lists are event 3).
inline constexpr std::int32_t kTriggerEventInsert = 0;
inline constexpr std::int32_t kTriggerEventUpdate = 1;
inline constexpr std::int32_t kTriggerEventDelete = 2;
inline constexpr std::int32_t kTriggerEventLoad = 3;
// CheckRow answers.
inline constexpr std::int32_t kRowFine = 0;
inline constexpr std::int32_t kRowWasDeleted = 1;
inline constexpr std::int32_t kRowWasModified = 3;
// Catalog-table state bit of a table-level (bulk) transaction; bit 1 is kObjectInTransaction.
inline constexpr std::uint8_t kObjectInTableTransaction = 2;

// Where the tables of one schema keep their files and the engine's keys for them: what the
// database manager hands every table manager of the schema.
struct TKVNTableStorage {
  TKVNFileManager* Files = nullptr;  // not owned
  std::string Folder;                // ends in a path separator, or empty
  // Indexed by TKVNTableFileKind.
  std::array<std::string, 4> Extensions{".KVNTbl", ".KVNIdx", ".KVNBlb", ".KVNPbl"};
  std::string OldCopyExtension = ".Old";
  TKVNDigest Signature;
  TKVNDigest DefaultSignature;
  TKVNDigest Password;
};

class TKVNTableManager : public TKVNVirtualTableManager,
                         public TKVNRowsetTable,
                         public TKVNIndexFileTable {
 public:
  TKVNTableManager(TKVNObjectManagerHost* database_manager, TKVNBaseTable* base_table,
                   const TKVNTableStorage* storage, TKVNSchemaObjectManagers* managers);
  // Deletes the files of a temporary table.
  ~TKVNTableManager() override;
  TKVNTableManager(const TKVNTableManager&) = delete;
  TKVNTableManager& operator=(const TKVNTableManager&) = delete;

  // ---- Open and close (TKVNSchemaObjectManager)
  bool CanStayOpen() override;
  void OpenFiles() override;
  void RefreshOnReopen() override;
  void OpenReferencedTables() override;
  // Binds defaults, generate expressions, checks, then PrepareTriggers.
  void Activate() override;
  void Deactivate() override;
  void CloseReferencedTables() override;
  void CloseFiles() override;

  // ---- Getters (TKVNVirtualTableManager)
  TKVNRowsetManager* GetRowsManager() override { return rows_.get(); }
  TKVNIndexManager* GetIndexManager() override { return indexes_.get(); }
  TKVNBlobManager* GetBlobManager() override { return blobs_.get(); }
  TKVNPublishedUpdatesManager* GetPublishManager() override { return publish_.get(); }
  std::int32_t GetRowCount() override;
  std::int32_t GetBlockCount() override;
  std::int32_t GetRowSize() override;
  std::int32_t GetUpdateCounter() override;
  // A number of this table manager that rises with every change of the table seen here, also
  // one that puts the update counter back (a rollback) and every read of its files anew; rows
  // worked out from the table stay current while it stays the same. It moves only when asked.
  std::uint64_t ChangeNumber();
  std::int32_t GetRowCacheCount() override;
  bool IsEncrypted() override;

  // ---- Row buffers and reads
  std::unique_ptr<TKVNRowsetRow> CreateRowBuffer() override;
  TKVNRowsetRow* GetRow(std::int32_t row_number, bool read_ahead) override;
  void ReleaseRow(TKVNRowsetRow* row) override;
  void GotoRow(std::int32_t row_number);
  // False when the row number lies beyond the file.
  bool ReadRow(std::int32_t row_number, TKVNRowsetRow& target);
  // Row n copied into the buffer, with the values bound to it and its BLOBs readable.
  void LoadRowInto(std::int32_t row_number, TKVNRowsetRow& buffer, TKVNRowsetRowValues& values,
                   bool read_ahead = true);
  // A copy of a row (one read before, or kept aside) taken into the buffer as LoadRowInto takes
  // a stored one.
  void LoadRowFrom(const TKVNRowsetRow& source, TKVNRowsetRow& buffer, TKVNRowsetRowValues& values);
  bool FirstRowByIndex(TKVNRowsetRow& target, std::int32_t index_number);
  bool NextRowByIndex(TKVNRowsetRow& target, std::int32_t index_number);
  void ReadIndexRow(TKVNRowsetRow& target, std::int32_t index_number);
  // The index's search key filled from the values (no row ID), then FindRow; load copies
  // the found row into the target.
  bool FindRowByKey(TKVNRowsetRow& target, TKVNRowValues& values, bool load,
                    std::int32_t index_number);
  TKVNIndexKeyValues& GetSearchKey(std::int32_t index_number);
  TKVNIndexNavigator& IndexNavigator(std::int32_t index_number);
  TKVNRowsetNavigator& RowsNavigator() { return *rows_navigator_; }
  // Spare index navigators of the query filters on this table: a filter gives back the ones it
  // made as it ends, and the next filter takes them instead of making its own (only filter
  // navigators come here). The generation moves whenever the file objects or the indexes'
  // bindings are made anew; navigators of an earlier generation are not taken back.
  std::uint64_t NavigatorGeneration() const { return navigator_generation_; }
  // The spare navigator of the index; nil when there is none.
  std::unique_ptr<TKVNIndexNavigator> TakeSpareNavigator(std::int32_t index_number);
  void KeepSpareNavigator(std::unique_ptr<TKVNIndexNavigator> navigator,
                          std::uint64_t generation);

  // Re-reads what other processes changed and leaves the read lock (3) held; the caller
  // calls Unlock(3) when its read is done, whatever the answer. A deferred read ends here.
  bool RefreshIfChanged(bool system_table) override;
  // The start of a read as RefreshIfChanged(false), except that when the read lock is to be
  // taken and no file changed on disk since it was last read, the lock is put off
  // (ReadDeferred) and the cached blocks serve the read: the first block that must come from
  // disk takes the lock and reads the files again first, and a change found then makes that
  // read answer that the table changed. Inside a deferred or locked read it does nothing. A
  // table of a transaction, a temporary or an internal table starts its read as
  // RefreshIfChanged(false) does (a query's own result rows take no lock there). The caller
  // calls Unlock(3) when its read is done, whatever the answer.
  bool RefreshOrDeferRead();
  // The tables (this one among them, in the order their read locks are taken) whose reads
  // were put off together, or nil. A read that must take the lock of one of them while they
  // are put off takes them all, in that order, so that this process never waits for a table's
  // lock while holding a later one; the files of the others are not read again then (see
  // RefreshDue). The caller clears it before the list goes.
  void SetPutOffGroup(const std::vector<TKVNTableManager*>* group) { put_off_group_ = group; }
  const std::vector<TKVNTableManager*>* PutOffGroup() const { return put_off_group_; }

  // ---- Row locks
  bool AcquireRowLock(TKVNHandleObject* owner, std::int32_t row_number,
                      std::int32_t lock_value);
  bool ReleaseRowLock(std::int32_t row_number);
  // The row's byte in the rows file, with the session's tries and waits.
  bool LockRowByte(std::int32_t row_number);
  bool IsRowLocked(std::int32_t row_number, bool include_transaction_locks) const;
  // kRowFine, kRowWasDeleted or kRowWasModified; leaves the rows navigator on the row.
  std::int32_t CheckRow(std::int32_t row_number, std::int32_t row_version, bool detect_changes,
                        bool skip_change_check, std::int32_t update_counter);
  void CheckRowStatus(std::int32_t row_number, std::int32_t row_version, bool detect_changes,
                      bool skip_change_check, std::int32_t update_counter) override;
  bool LockRow(TKVNCursor* cursor, std::int32_t row_number, std::int32_t lock_value,
               bool detect_changes, bool skip_change_check, std::int32_t update_counter,
               std::int32_t row_version) override;
  void CheckRowVisible(std::int32_t row_number, std::int32_t expected_row_number) override;
  void UnlockRow(std::int32_t row_number) override;
  void UnlockAllRows() override;
  // After an insert inside a transaction: the new row stays locked until the transaction ends.
  void ProbeNewRowLock(std::int32_t row_number);
  // Whether the row was inserted by the running database transaction (and so holds no byte
  // lock of its own).
  bool IsTransactionNewRow(std::int32_t row_number) const {
    return transaction_new_rows_.IsSet(row_number);
  }
  // Set for a query's own result table, whose rows no other session or process reaches: its
  // new rows are not locked while a bulk update fills it.
  bool PrivateRows = false;
  TKVNRowLocks& HeldRowLocks() { return *held_row_locks_; }
  TKVNRowLocks& TransactionRowLocks() { return *transaction_row_locks_; }
  TKVNRowLocks& ReferencedRowLocks() { return *referenced_row_locks_; }

  // ---- Headers and transactions
  // Inside a database transaction only the update counters move; else every file's changed
  // blocks and header go to disk. A failure reloads every header before it goes on.
  virtual void WriteHeaders(bool flush);
  void FlushHeaders() override { WriteHeaders(true); }
  virtual void StartTransaction(bool require_open);
  virtual void CommitTransaction(bool flush);
  virtual void RollbackTransaction();
  void BeginBulkUpdate() override;
  void FlushBulkUpdate() override;
  void EndBulkUpdate() override;
  void CancelBulkUpdate() override;

  // ---- Files on disk (fresh file objects for the call)
  virtual void RenameFiles(const std::string& new_name, bool rows, bool publish, bool blob,
                           bool index);
  virtual void KeepOldCopies(bool move, bool rows, bool publish, bool blob, bool index);
  virtual void RestoreOldCopies(bool move, bool rows, bool publish, bool blob, bool index);
  virtual void DeleteOldCopies();
  // Every file is tried; the first failure goes on afterwards.
  virtual void DeleteFiles();
  void CopyFileState(TKVNTableManager& other);
  // While OPTIMIZE replaces the files of a table this session's statements keep open: the
  // streams are let go before the swap and the files opened again after it.
  void ReleaseFileStreams();
  void ReopenFiles();

  // ---- Backups (table_backup.cpp)
  // The files a backup carries, in the order of their sections: rows, indexes, BLOBs when the
  // table has BLOB columns, published updates when it is published.
  std::vector<TKVNTableFileKind> BackupFileKinds() const;
  // The bytes of those files, the published updates only when asked for.
  std::int64_t GetTotalFileSize(bool include_publish);
  // One section per file of BackupFileKinds; the published updates' stays empty unless
  // include_updates. The percent done goes to progress after each piece; false when it
  // answered stop.
  bool BackupTable(TKVNStream& target, std::int64_t& bytes_done, bool include_updates,
                   std::int32_t compression_level, std::int64_t total_bytes,
                   const std::function<bool(std::int32_t)>& progress);
  // While set, files missing at the open are made anew without a warning: a restore put the
  // table's other files in place and leaves the rest to the open.
  void SetRestoring(bool flag) { restoring_ = flag; }

  // ---- Publishing (table_publishing.cpp)
  // The change record of a row change of a published table, built before the change is
  // written (an update's and a delete's key values are the stored row's); empty when the
  // table is not published. operation: kCheckInsert, kCheckUpdate or kCheckDelete.
  void BuildLoggedUpdate(TKVNRowValues& row, std::int32_t row_number, std::int32_t operation,
                         TKVNMemoryStream& record);
  // The change appended to the log: the record built already, or built now when nil. The
  // built record is emptied on every way out.
  void LogRowChange(TKVNRowValues& row, std::int32_t row_number, std::int32_t operation,
                    TKVNMemoryStream* built);
  // The table's logged changes in log order into an update file's part: each as int32 length
  // and the record, or its zlib stream at the level. bytes_done grows by the log blocks each
  // record took; progress hears the percent of total after each. False when it answered stop.
  bool SaveUpdates(TKVNStream& target, std::int64_t& bytes_done, std::int32_t level,
                   std::int64_t total, const std::function<bool(std::int32_t)>& progress);
  // The log emptied after its changes were saved.
  void ClearPublishLog();
  // The table's logged changes in log order, each as int32 length and the uncompressed
  // record. 1304 when the table is not published.
  void CopyLoggedUpdatesToStream(TKVNStream& target);
  // How many changes the log holds. 1304 when the table is not published.
  std::int32_t CountLoggedUpdates();
  // While off, row changes of a published table are not logged and an empty leaves the log
  // as it stands: rows copied in are a starting point, not changes.
  void SetUpdateLogging(bool on) { update_logging_ = on; }
  bool UpdateLogging() const { return update_logging_; }
  // The bytes the log's blocks take; 0 when the table is not published.
  std::int64_t GetPublishFileSize();
  // 1305 "No primary key constraint present" without one.
  void RequirePrimaryKey();
  // One change record of an update file applied to this table: skipped when it passed
  // through this table already (its own id among the record's), else the insert, update or
  // delete replayed through the row operations, the row found by its primary key. A missing
  // row is skipped for a delete, and for an update with ignore_missing_rows.
  void ApplyUpdateRecord(TKVNMemoryStream& record, bool ignore_missing_rows);
  // ApplyUpdateRecord; any error but a 1305 becomes the 1305 "Unknown error occurred with"
  // the table, keeping the error's message.
  void ApplyUpdateRecordSafe(TKVNMemoryStream& record, bool ignore_missing_rows);
  // The next total bytes of the source, as CopyLoggedUpdatesToStream writes them, applied
  // record by record. A length past the total or the bytes there are fails (1305) at the
  // record it names; errors as ApplyUpdateRecordSafe gives them.
  void LoadUpdatesFromStream(TKVNStream& source, bool ignore_missing_rows, std::int64_t total);
  // 1304 and 1305 with the database and the detail.
  [[noreturn]] void RaiseSaveUpdatesError(const std::string& message);
  [[noreturn]] void RaiseLoadUpdatesError(const std::string& message);

  // ---- Row data (table_rows.cpp)
  void ApplyDefaults(TKVNRowValues& row) override;
  void InsertRowData(TKVNRowValues& row, std::int32_t& row_number, bool copying,
                     std::int32_t& update_counter, std::int32_t& row_version) override;
  void UpdateRowData(TKVNRowValues& row, std::int32_t row_number, std::int32_t& update_counter,
                     std::int32_t row_version) override;
  void DeleteRowData(TKVNRowValues& row, std::int32_t row_number, std::int32_t& update_counter,
                     std::int32_t row_version) override;
  bool EmptyTable(bool skip_checks) override;
  // Runs the constraint checks of the type over every row; errors go to the log. False when
  // the user stopped the progress.
  bool CheckAllRows(std::int32_t type, const std::string& status_text,
                    const std::string& error_template);
  void ReadBlob(std::int32_t owner_version, std::int32_t first_block, bool decompress,
                TKVNMemoryStream& target) override;
  void WriteBlob(std::int32_t owner_version, std::int32_t& first_block,
                 std::int32_t& stored_size, std::int32_t compression_level,
                 TKVNMemoryStream& source) override;
  void ReleaseBlob(std::int32_t owner, std::int32_t block) override;
  void KeepBlob(std::int32_t block) override;
  void ReadLoggedUpdate(std::int32_t& block_number, TKVNMemoryStream& target,
                        bool decompress) override;
  void WriteLoggedUpdate(TKVNMemoryStream& stream, std::int32_t compression_level) override;

  // ---- Keys (table_keys.cpp)
  void FillSearchKey(TKVNRowValues& values, std::int32_t index_number, bool with_row_id);
  bool AllKeyValuesNull(std::int32_t index_number);
  bool AnyKeyValueNull(std::int32_t index_number);
  // Some index column is marked modified and differs from the rows navigator's current row.
  bool KeyChanged(TKVNRowValues& values, std::int32_t index_number);
  void InsertKey(TKVNRowValues& values, std::int32_t row_number, std::int32_t index_number);
  // Rows a plain bulk fill inserted the short way (see InsertPlainFillRow), since the table
  // was opened: a caller can tell which way its rows went.
  std::int64_t PlainFillRows() const { return plain_fill_rows_; }
  void DeleteKey(TKVNRowValues& values, std::int32_t row_number, std::int32_t index_number);
  void UpdateKey(TKVNRowValues& values, std::int32_t row_number, std::int32_t index_number);
  // Whether the index holds the key at a row other than the excluded one (0: none excluded).
  bool KeyExists(TKVNKeyValues& key, std::int32_t index_number, std::int32_t excluded_row);
  bool KeyRowExists(TKVNRowValues& values, std::int32_t row_number, std::int32_t index_number);
  std::unique_ptr<TKVNWordList> GetWords(TKVNRowValues& values, std::int32_t index_number);
  // GetWords into a list the caller keeps, the row's text read through row_text_.
  void ReadWords(TKVNRowValues& values, std::int32_t index_number, TKVNWordList& words);
  void InsertTextKeys(TKVNRowValues& values, std::int32_t row_number, std::int32_t index_number);
  void DeleteTextKeys(TKVNRowValues& values, std::int32_t row_number, std::int32_t index_number);
  void UpdateTextKeys(TKVNRowValues& values, std::int32_t row_number, std::int32_t index_number);
  bool TextKeysExist(TKVNRowValues& values, std::int32_t row_number, std::int32_t index_number);
  // The search key of the index as text for messages.
  std::string KeyValuesToText(std::int32_t index_number);

  // ---- Indexes left unfilled (a query's own result table, while its run writes its rows)
  //   filled --LeaveIndexUnfilled--> unfilled --FillIndexes or EmptyTable--> filled
  // An unfilled index takes no key from the row changes: it holds none of the rows until
  // FillIndexes writes the key of every live row, which a reader of the index waits for.
  // False where the index cannot be left so: the table holds rows, the index is a text index
  // or one past the 64th.
  bool LeaveIndexUnfilled(std::int32_t index_number);
  bool IndexUnfilled(std::int32_t index_number) const {
    return index_number >= 0 && index_number < 64 &&
           ((unfilled_indexes_ >> index_number) & 1U) != 0;
  }
  bool AnyIndexUnfilled() const { return unfilled_indexes_ != 0; }
  // Every unfilled index given the keys of the live rows: a sorted fill's gathered keys in
  // their order; the keys of whole-number indexes, within a budget, from one pass over the rows,
  // sorted, each appended after the one before; one other index's keys placed in the same pass;
  // and each index left over in a pass of its own.
  void FillIndexes();
  // An unfilled index whose keys are gathered in memory as rows are inserted, each in a form
  // whose byte order is the index's order (see AppendSortedKeyPart), and written by
  // FillIndexes in that order, each after the one before, instead of by one descent a row.
  // One index at a time. False where its parts have no such form or it cannot be left
  // unfilled. A row change other than an insert gives the gathered keys up, and the fill then
  // reads the rows as it does for any unfilled index.
  bool LeaveIndexToSortedFill(std::int32_t index_number);
  // Keys written by a sorted fill since the table was opened: a caller can tell which way
  // its index was filled.
  std::int64_t SortedFillKeys() const { return sorted_fill_keys_; }

  // ---- Index maintenance (table_maintenance.cpp); each keeps a copy of the index file until
  // it succeeds and puts the copy back on any failure.
  bool AddIndex(std::int32_t index_number, bool skip_build) override;
  // Without keep_copy the caller holds the index file's copy from before a change of several
  // steps: a failure or a stop takes the index's key layout back and leaves the file to it.
  bool AddIndex(std::int32_t index_number, bool skip_build, bool keep_copy);
  void DropIndex(std::int32_t index_number) override;
  bool BuildIndex(std::int32_t index_number) override;
  void RestoreIndexFile() override;
  bool RemoveIndex(std::int32_t index_number, bool keep_copy) override;
  // A row pass inserting an index's keys goes silently (the fill of an unfilled index), tells
  // the session its progress after each row, or also ends where the session asks to stop.
  enum class KeyPass { kSilent, kReported, kStoppable };
  // One row pass inserting the keys of every live row into the index; false when stopped.
  bool BuildIndexEntries(std::int32_t index_number, KeyPass pass);

  // ---- Verification and repair (table_maintenance.cpp)
  // VERIFY TABLE (repair false) and REPAIR TABLE (repair true); false when the user stopped.
  bool VerifyTable(bool repair, bool structure_only);
  // The files' own checks; the answer is whether the rows file is usable.
  bool VerifyFiles(bool& errors_found, bool repair);
  // One finding of the logical checks in the session's log; an empty object kind for none.
  void ReportVerifyError(const std::string& message, const std::string& object_kind,
                         const std::string& object_name, bool fixed);
  // Every file's header is written at the next flush or close.
  void MarkFilesChanged();
  // The catalog table's structure checksum, which every file's header takes at its next write.
  void SetStructureChecksum(std::uint32_t value);
  // Every file's cache dropped and its header read again from disk.
  void DiscardFileChanges();

  // ---- Copies into a work copy (table_maintenance.cpp); each is false when stopped
  // The rows in the order of the index, each keeping its "__RowID".
  bool OptimizeInto(TKVNTableManager& work_copy, std::int32_t index_number);
  // Every live row, value by value through the work copy's source column numbers.
  bool CopyRowsInto(TKVNTableManager& work_copy);
  // Every live row's keys into the index of this table's rows.
  bool BuildIndexFromRows(TKVNTableManager& source, std::int32_t index_number);
  // Every row block into the same block number of the work copy, deleted ones included; new
  // columns get their identity, generated and default values. No index key is written.
  bool AlterRowsInPlace(TKVNTableManager& work_copy);
  // The work copy's indexes rebuilt: every one from the rows when the index page size changed
  // or the rows were converted, else this table's index file is taken over and only the
  // indexes whose key changed are filled again.
  bool AlterIndexes(TKVNTableManager& work_copy);
  // The key constraints the alteration dropped, added or changed: their indexes leave the work
  // copy's index file, are defined and built (a duplicate or an unmatched foreign key ends the
  // alteration), or are built again. Without a rebuilt index file this table's is taken over.
  bool AlterKeyConstraints(TKVNTableManager& work_copy);
  // This table's index file copied whole into the work copy's, which then describes this
  // table's indexes until the steps above bring it to the work copy's definition.
  bool CopyIndexFile(TKVNTableManager& work_copy);
  // The constraint's enforcing index of the work copy filled from the rows, each row checked
  // against the constraint before its key goes in.
  bool BuildConstraintIndex(TKVNTableManager& work_copy, TKVNTableManager& rows,
                            TKVNConstraint& constraint);
  // A hidden index of the constraint's type over its columns, named after it, added to the
  // definition's indexes as the constraint's enforcing index.
  static TKVNIndex* DefineConstraintIndex(TKVNBaseTable& definition, TKVNConstraint& constraint);
  // The logged published updates carried into the work copy's publish file.
  bool CopyPublishedUpdates(TKVNTableManager& work_copy);
  // Every live row of this table tried against the NOT NULL columns of the definition (this
  // table's or a work copy's manager) and, when the alteration added or changed check
  // constraints, against its check constraints. A row that fails ends the alteration.
  bool RecheckConstraints(TKVNTableManager& definition);
  // The identity columns asked to restart count again from their seed.
  bool RestartIdentityCounters();
  // The row's primary key as text, for messages; empty without a primary key.
  std::string RowKeyText(TKVNRowValues& values);

  // ---- Constraints (table_constraints.cpp)
  // type: kCheckInsert, kCheckUpdate or kCheckDelete; skip leaves out primary-key, unique
  // and check tests. On an error the foreign-key locks are released before it goes on.
  virtual void CheckConstraints(TKVNRowValues& values, std::int32_t row_number,
                                std::int32_t type, bool skip);
  virtual void CheckConstraint(TKVNConstraint& constraint, TKVNRowValues& values,
                               std::int32_t row_number, std::int32_t type, bool skip);
  // Releases the referenced-row locks this table's foreign-key checks took in their targets.
  virtual void ReleaseForeignKeyLocks();
  // On the target table's manager: locks the row at the index navigator's current position
  // for a referring row; true when the row is locked.
  bool LockReferencedRow(std::int32_t index_number);
  // False when some release failed; the set is empty afterwards in any case.
  bool ReleaseReferencedRowLocks();
  [[noreturn]] virtual void RaiseNotNull(TKVNColumn& column);
  [[noreturn]] virtual void RaiseMustBeOpen(TKVNBaseTable& table);
  [[noreturn]] virtual void RaiseConstraintViolated(TKVNConstraint& constraint,
                                                    const std::string& reason);

  // ---- Triggers (table_triggers.cpp)
  void PrepareTriggers() override;
  void UnprepareTriggers() override;
  // True when the trigger fired; abort and retry say what its body asked for.
  bool RunTrigger(TKVNTrigger& trigger, std::int32_t operation, bool& abort, bool& retry,
                  const EKVNException* error, TKVNRowValues* new_row, TKVNRowValues* old_row);
  void RunBeforeTriggers(TKVNRowValues* old_row, TKVNRowValues* new_row, bool& abort,
                         std::int32_t operation, std::int32_t event) override;
  void RunAfterTriggers(TKVNRowValues* old_row, TKVNRowValues* new_row, bool& abort,
                        std::int32_t operation, std::int32_t event) override;
  // True when some ERROR trigger fired.
  bool RunErrorTriggers(const EKVNException& error, TKVNRowValues* old_row, bool& abort,
                        bool& retry, std::int32_t operation, std::int32_t event,
                        TKVNRowValues* new_row) override;

  // ---- Errors
  [[noreturn]] void RaiseMetadataError(const std::string& message) override;
  [[noreturn]] void RaiseWriteIncomplete() override;
  [[noreturn]] void RaiseBackupError(const std::string& message) override;
  [[noreturn]] void RaiseRestoreError(const std::string& message) override;

  // ---- The table as its files see it (TKVNTableFileOwner)
  TKVNStorageSession& Session() override;
  TKVNFileManager& FileManager() override;
  std::string TableName() const override;
  std::string TableKindName() const override;
  std::string FolderPath() const override;
  std::string FileExtension(TKVNTableFileKind kind) const override;
  std::string OldCopyExtension() const override;
  std::uint32_t StructureChecksum() const override;
  std::int32_t BlockSize(TKVNTableFileKind kind) const override;
  std::int32_t BufferSize(TKVNTableFileKind kind) const override;
  bool IsEncrypted() const override;
  bool IsSystem() const override;
  bool IsInternal() const override;
  bool IsTemporary() const override;
  bool IsReadOnly() const override;
  void SetReadOnly(bool read_only) override;
  bool IsRepairing() const override;
  bool IsRestructuring() const override;
  bool IsRestoring() const override;
  bool HoldsLock(std::uint8_t lock_type) const override;
  const TKVNDigest& SignatureDigest() const override;
  const TKVNDigest& DefaultSignatureDigest() const override;
  const TKVNDigest& PasswordDigest() const override;
  // Asked on a block miss: only a file in shared use, with no change of this table waiting in
  // memory, is re-read. A deferred read takes its lock here.
  bool RefreshIfChanged() override;
  void RaiseLastTimestamp(std::int64_t timestamp) override;
  // TKVNRowsetTable
  TKVNRowLayout& RowColumns() override;
  TKVNRowsetColumnRule ColumnRule(std::int32_t column) const override;
  bool HasIdentityColumns() const override;
  void IdentityCountersRaised() override;
  void EvaluateExpr(TKVNRowValues& row, TKVNExpr* expression, TKVNValue& result) override;
  // TKVNIndexFileTable
  std::int32_t IndexCount() const override;
  const TKVNIndexKeyLayout& IndexLayout(std::int32_t index) const override;
  std::string IndexKindName(std::int32_t index) const override;
  std::int32_t RowBlockCount() const override;
  void SetIndexRebuild(std::int32_t index, bool rebuild) override;

  // ---- State
  TKVNBaseTable* BaseTable() const { return base_table_; }
  // The rows of a work copy are the altered table's: its constraint errors name that table.
  void SetAlteredTableName(const std::string& name) { altered_table_name_ = name; }
  TKVNSchemaObjectManagers* Managers() const { return managers_; }
  // The manager of another table of the same database (registered, maybe not open).
  TKVNTableManager* GetManager(TKVNBaseTable* table);
  bool HasBlobColumns() const;
  bool InDatabaseTransaction() const;
  bool InTableTransaction() const;
  bool HeldExclusively() const;
  // The row-lock tries and their wait in milliseconds, from the session's settings.
  std::int32_t LockRetryCount() const;
  std::int32_t LockWaitTime() const;

 protected:
  // Evaluates an expression tree with the row as the current row of the manager's context.
  void EvaluateWithRow(TKVNRowValues* row, TKVNExprToken& tree);
  // An object lock (3, 4 or 5) for a scope. Lock 5 is counted by the lock manager and always
  // given back; 3 and 4 only when this scope took them, so that an enclosing holder keeps its
  // lock.
  class ObjectLock {
   public:
    ObjectLock(TKVNTableManager& manager, std::uint8_t kind)
        : manager_(manager), kind_(kind), taken_(manager.Lock(kind)) {}
    ~ObjectLock();
    ObjectLock(const ObjectLock&) = delete;
    ObjectLock& operator=(const ObjectLock&) = delete;

   private:
    TKVNTableManager& manager_;
    std::uint8_t kind_;
    bool taken_;
  };

 private:
  class TableSession;
  // Each logged change in log order, uncompressed in the update stream when visit gets it
  // with the log blocks it took. 1304 when the table is not published; any error but a 1304
  // becomes the 1304 "Unknown error occurred with" the table. The update stream is emptied
  // on every way out.
  void ForEachLoggedUpdate(const std::function<void(std::int32_t blocks)>& visit);
  // The files of a table in their fixed order, held in place: every pass over them makes one.
  class UsedFileList {
   public:
    void Add(TKVNTableFileManager* file) { files_[count_++] = file; }
    TKVNTableFileManager* const* begin() const { return files_.data(); }
    TKVNTableFileManager* const* end() const { return files_.data() + count_; }

   private:
    std::array<TKVNTableFileManager*, 4> files_{};
    std::size_t count_ = 0;
  };
  // The files this table has: BLOB file only with BLOB columns, publish file only published.
  UsedFileList UsedFiles() const;
  // Visits those files in the same order, without making the list.
  template <typename Visit>
  void ForEachUsedFile(const Visit& visit) const;
  // The files a read brings up to date (null where the table has none).
  std::array<TKVNTableFileManager*, 3> ReadFiles() const;
  // Each of ReadFiles re-read where it changed on disk; true when one did.
  bool RefreshReadFiles();
  // No file changed on disk since this session last read it, nor holds anything of this
  // session's that is not on disk: the cached blocks are the table.
  bool CachedBlocksCurrent();
  // The read locks of the put-off group taken in order (see SetPutOffGroup); this table's
  // files are read again, true when they changed.
  bool LockPutOffGroup();
  bool FilesExist() const;
  // The step on each chosen file: fresh file objects when moving, else the open ones.
  void ForChosenFiles(bool move, bool rows, bool publish, bool blob, bool index,
                      void (TKVNTableFileManager::*step)(bool));
  void CreateFileObjects();
  void FreeFileObjects() noexcept;
  void BindExpressions();
  void UnbindExpressions() noexcept;
  void AssignIdentityValues(TKVNRowValues& row);
  void AssignGeneratedValues(TKVNRowValues& row, bool on_update);
  void CheckForFileChanges();
  // Every file's transaction started; on a failure those started are rolled back.
  void StartFileTransactions();
  // The BLOB file of a transaction of the table writes its new chains early once they fill
  // their room (TKVNBlobManager::WriteNewChainsEarly).
  void WriteNewChainsEarly();
  // Every changed file marked as being written before any of them is written, so that a
  // crash anywhere in between leaves some file with its write-in-progress byte set.
  void WriteFilesTogether(bool flush);
  // Every file's header as on disk, its changed blocks dropped; errors are left out.
  void ReloadHeaders() noexcept;
  // The BLOB references of one row block checked (and mended), each chain read to its end;
  // true when one was wrong. cleared is set when the repair emptied a value.
  bool CheckRowBlobs(std::int32_t row_number, TKVNRowsetRow& row, TKVNRowsetRowValues& values,
                     bool repair, bool& cleared);
  // The source row's values into the work copy's row by each column's source position; a
  // value that cannot be converted is logged with the row's key and ends the alteration.
  void AssignFromSource(TKVNTableManager& work_copy, TKVNRowsetRowValues& source,
                        TKVNRowValues& target);
  // NOT NULL columns and check constraints of the table tried on one row.
  void CheckNotNullAndChecks(TKVNRowValues& values, std::int32_t row_number);
  void CheckNotNullColumns(TKVNRowValues& values);
  void RecheckCheckConstraints(TKVNRowValues& values, std::int32_t row_number);
  // The Altering status with the detail.
  void ReportAltering(const std::string& detail);
  // A navigator and a search key for each key layout, in index order.
  void BindIndexes();
  // The work copy's index file, holding the indexes of the ids in held (in file order, with
  // the key layouts their pages were written with), brought to the work copy's definition:
  // indexes it no longer has leave the file, those in rebuild or whose key changed are
  // emptied, new ones get their entry. Afterwards held follows the definition, and fill
  // names the ids whose index is to be filled.
  void MatchIndexFile(TKVNTableManager& work_copy, std::vector<std::int32_t>& held,
                      const std::vector<std::int32_t>& rebuild, std::vector<std::int32_t>& fill);
  // A fresh object for the index file's copies on disk: the open one keeps its header.
  TKVNIndexManager IndexFileOnDisk();
  // The index file on disk, with what the cache held, copied aside.
  void KeepIndexCopy();
  // The foreign-key pass, the published updates and the header state of a filled work copy.
  bool FinishCopy(TKVNTableManager& work_copy, const std::string& status,
                  const std::string& error_template);
  // The index's key over the row's own values, with the row's "__RowID", when every part's
  // column is stored and holds its values as the part keeps them: reading the row then gives
  // what a copy into the search key would. nullptr otherwise (FillSearchKey converts those).
  TKVNIndexKeyValues* RowKey(TKVNRowValues& values, std::int32_t index_number);
  // InsertKey for an index of one part, when the part is an ascending whole number other than
  // the primary key's and the row's number goes to the end of the index's last leaf as it is
  // (see TKVNIndexNavigator::InsertWholeNumber); false where InsertKey must place the key.
  bool AppendWholeNumberKey(TKVNRowValues& values, std::int32_t row_number,
                            std::int32_t index_number);
  // One key per word of the row's text inserted, or deleted.
  // Inside a transaction, the words' keys put off for the index's merge (see
  // TKVNIndexManager::PutOffWordKey): true then, false where the caller inserts them.
  bool PutOffTextKeys(const TKVNWordList& words, std::int32_t row_id, std::int32_t row_number,
                      std::int32_t index_number);
  void ChangeTextKeys(TKVNRowValues& values, std::int32_t row_number, std::int32_t index_number,
                      bool insert);
  using KeyStep = void (TKVNTableManager::*)(TKVNRowValues&, std::int32_t, std::int32_t);
  // The step for every index: the text step for text indexes, the key step for the others.
  // reached receives the count of indexes whose step began.
  void ChangeKeys(TKVNRowValues& row, std::int32_t row_number, KeyStep text_step,
                  KeyStep key_step, std::int32_t& reached);
  // Whether the update moves the words of the text index: its column was modified.
  bool TextColumnModified(TKVNRowValues& values, std::int32_t index_number);
  // The row's key (each word's key, for a text index) made to be in the index or not,
  // whichever it is now.
  void PlaceRowKey(TKVNRowValues& values, std::int32_t row_number, std::int32_t index_number,
                   bool present);
  enum class RowKeysTakenBack { Inserted, Updated, Deleted };
  // What a failed change of the row did to the keys of its first reached indexes undone: an
  // insert's keys removed, a delete's put back, an update's moved keys back to the stored
  // row's. Failures on the way are passed over: the change's own failure is the one reported.
  void TakeBackRowKeys(TKVNRowValues& values, std::int32_t row_number, std::int32_t reached,
                       RowKeysTakenBack kind) noexcept;
  // One row change under lock 5: prepare, the constraint checks, write, the foreign-key locks
  // released, the modified marks cleared, the headers written under lock 4, then finish. The
  // steps are called directly (no wrapper to allocate for every row); defined where it is used.
  // plain_fill (see InPlainBulkFill) takes the short way: no lock, no check, counters only.
  // take_back_writes undoes what write did before it failed, for a row changed on its own (no
  // statement's savepoint or file transaction around it) where the caches keep other changes.
  template <typename Prepare, typename Write, typename TakeBack, typename Finish>
  void ChangeRow(TKVNRowValues& row, std::int32_t& row_number, std::int32_t type,
                 bool plain_fill, const Prepare& prepare, const Write& write,
                 const TakeBack& take_back_writes, const Finish& finish);
  // ChangeRow's plain way around change (its prepare and write): the foreign-key locks
  // released on a failure, else the modified marks cleared and the update counters moved.
  template <typename Change>
  void PlainFillChange(TKVNRowValues& row, const Change& change);
  // No NOT NULL column nor constraint to check a changed row against, and no identity,
  // generated or default column to fill an inserted row with.
  bool RowsNeedNoWorkOfTheirOwn() const;
  // Within a bulk update of a query's own result table that needs no work of its own per row
  // (plain_bulk_fill_) while its transaction bits and lock 5 are still held, and not lock 2:
  // each changed row then needs neither lock, checks nor a write of the headers beyond the
  // update counters.
  bool InPlainBulkFill() const;
  // What a write of the headers inside a transaction does: each file's update counter moved.
  void BumpUpdateCounters();
  // What a plain bulk fill's insert of a row asks for every row, answered once for the row
  // values the fill writes (their columns do not change while it lasts): where "__RowID" lies
  // in the row buffer, and which index, if any, takes a key of one ascending whole number
  // that AppendWholeNumberKey would append, read from where in the row buffer.
  struct PlainFillPlan {
    // The values the plan was made for: the row list, its layout and its first value.
    const TKVNRowValues* row = nullptr;
    const TKVNRowLayout* columns = nullptr;
    const TKVNValue* first_value = nullptr;
    std::uint64_t generation = 0;  // navigator_generation_ when made
    bool fits = false;             // the row goes the short way at all
    // "__RowID"'s field offset, where the layout keeps it; the buffer holds the field.
    const std::int32_t* row_id_offset = nullptr;
    std::int32_t key_index = -1;  // the whole-number index, -1 for none
    const std::int32_t* key_offset = nullptr;
    std::int32_t key_column = -1;          // the row's value the key reads, and where
    const TKVNValue* key_value = nullptr;
    bool key_row_id = false;  // the key carries the row's "__RowID" (see KeyRowID)
    // The row's bytes go into a new block by the rows navigator's copy: the table has no
    // identity column and the values no BLOB column (see InsertWholeRow).
    bool whole_copy = false;
    // The whole-number index is the table's only one: its key is the row's only key.
    bool sole_key = false;
  };
  // The plan made again for these row values where it was made for others (or none).
  const PlainFillPlan& PlanPlainFill(TKVNRowValues& row);
  // Whether an insert in a plain bulk fill goes the short way: row values of static columns
  // whose buffer holds "__RowID" and the whole-number key's field.
  bool PlainFillTakes(TKVNRowValues& row);
  // InsertRowData in a plain bulk fill for a row PlainFillTakes: what ChangeRow's plain way
  // and the general steps do, with "__RowID" stored straight into the row buffer and the
  // whole-number key read from it, its row ID the one just drawn.
  void InsertPlainFillRow(TKVNRowValues& row, std::int32_t& row_number,
                          std::int32_t& update_counter, std::int32_t& row_version);
  // The keys of a row InsertPlainFillRow inserts, as InsertRowData's loop over the indexes
  // inserts them: the plan's whole-number key read from the row buffer, with the row ID drawn.
  void InsertPlainFillKeys(TKVNRowValues& row, std::int32_t row_number, std::int32_t row_id);
  // InsertRowData for every row InsertPlainFillRow does not take.
  void InsertRowTheGeneralWay(TKVNRowValues& row, std::int32_t& row_number, bool copying,
                              std::int32_t& update_counter, std::int32_t& row_version);
  // InsertKey past its whole-number append: the key read from the row or copied.
  void PlaceKey(TKVNRowValues& values, std::int32_t row_number, std::int32_t index_number);
  // 1004 "Duplicate key" when the row's changed key is another row's already.
  void RefuseDuplicateKey(TKVNConstraint& constraint, TKVNRowValues& values);
  // The same for the key already in the index's search key.
  void RefuseDuplicateSearchKey(TKVNConstraint& constraint, std::int32_t key);
  // The delete side of a key constraint: no foreign key may still refer to the stored key
  // (others_only: no foreign key of another table, when every row of this one goes).
  void CheckReferringKeys(TKVNConstraint& constraint, TKVNRowValues& values,
                          std::int32_t row_number, bool others_only = false);
  void CheckForeignKey(TKVNConstraint& constraint, TKVNRowValues& values, std::int32_t type,
                       bool skip);
  // The BEFORE or AFTER list of the event, as the system user.
  void RunTriggerList(std::int32_t time, TKVNRowValues* old_row, TKVNRowValues* new_row,
                      bool& abort, std::int32_t operation, std::int32_t event);

  TKVNBaseTable* base_table_;                // not owned
  const TKVNTableStorage* storage_;          // the schema's; not owned
  TKVNSchemaObjectManagers* managers_;       // the database's table managers; may be nil
  std::unique_ptr<TableSession> session_;    // the session as the files see it
  std::unique_ptr<TKVNCatalogRowLayout> layout_;  // the catalog columns as a row layout
  std::vector<TKVNIndexKeyLayout> key_layouts_;   // one per index, in index order
  // Set by a bulk update of a query's own result table whose rows need no work of their own,
  // for its length: no statement alters such a table, so the answer holds until it ends.
  bool plain_bulk_fill_ = false;
  std::uint64_t unfilled_indexes_ = 0;  // bit n: index n left unfilled
  // The keys gathered for a sorted fill: each key's sorted form (length bytes at offset), then
  // its page form (the layout's key size), lie in bytes, one key after another. The sort works
  // out the bytes every sorted form starts with; head holds the eight after those as a number,
  // zeros past the form's end, once the fill sorts them. The lists keep their room from one
  // fill to the next, up to a bound.
  struct SortedFill {
    struct Entry {
      std::uint64_t head;
      std::uint32_t offset;
      std::uint32_t length;
      std::int32_t row_id;
      std::int32_t row_number;
    };
    std::int32_t index = -1;  // -1: none gathered
    std::vector<Entry> entries;
    std::vector<Entry> spare;  // the entries' room while they are sorted
    std::string bytes;
  };
  SortedFill sorted_fill_;
  std::int64_t sorted_fill_keys_ = 0;
  // The row's key in the sorted fill's form, gathered; the keys given up where a value has
  // no such form, past their budget or on a failure.
  void GatherSortedKey(TKVNRowValues& row, std::int32_t row_number);
  void GatherSortedKeyOf(TKVNRowValues& row, std::int32_t row_number);
  // The gathered keys given up; their index stays unfilled. Called by every row change.
  void DropSortedFill() {
    if (sorted_fill_.index >= 0) ClearSortedFill();
  }
  void ClearSortedFill();
  void WriteSortedKeys(std::int32_t index_number);
  // The files of each bulk update begun inside a database transaction, newest last: each took
  // a savepoint, which the update's end forgets and its cancel goes back to.
  std::vector<UsedFileList> bulk_savepoints_;
  PlainFillPlan plain_fill_plan_;   // forgotten where a bulk update begins or ends
  std::int64_t plain_fill_rows_ = 0;

  std::unique_ptr<TKVNRowsetManager> rows_;
  std::unique_ptr<TKVNIndexManager> indexes_;
  std::unique_ptr<TKVNBlobManager> blobs_;
  std::unique_ptr<TKVNPublishedUpdatesManager> publish_;
  std::unique_ptr<TKVNRowsetNavigator> rows_navigator_;
  std::vector<std::unique_ptr<TKVNIndexNavigator>> index_navigators_;
  std::vector<std::unique_ptr<TKVNIndexNavigator>> spare_navigators_;
  std::uint64_t navigator_generation_ = 0;
  // ChangeNumber and the update counter, the files' reload stamps and the process's last
  // stamp it last saw.
  std::uint64_t change_number_ = 0;
  std::int32_t change_counter_seen_ = 0;
  std::uint64_t change_stamps_seen_ = 0;
  std::uint64_t change_last_stamp_seen_ = 0;
  const std::vector<TKVNTableManager*>* put_off_group_ = nullptr;  // not owned
  std::vector<std::unique_ptr<TKVNContainedIndexKeyValues>> search_keys_;
  // A row's text and words as ChangeTextKeys reads them, kept with their memory from row to
  // row; ReadWords' text for any caller.
  std::string row_text_;
  TKVNWordList row_words_{0};
  // Per index, a key that refers to a row's own values (see RowKey), with the row values it
  // was last found good for: while the same row values hold the same value objects at the
  // same places, the checks of RowKey answer as they did, and only "__RowID" is read again.
  struct RowKeyPlan {
    std::unique_ptr<TKVNIndexKeyValues> key;
    const TKVNRowValues* row = nullptr;      // nil until a row's key was found good
    const TKVNRowLayout* columns = nullptr;  // the row's layout then
    std::vector<std::int32_t> parts;         // the row's value that each part reads
    bool row_id = false;                     // the index's keys carry "__RowID"
  };
  std::vector<RowKeyPlan> row_keys_;
  std::unique_ptr<TKVNRowLocks> held_row_locks_;
  std::unique_ptr<TKVNRowLocks> transaction_row_locks_;
  std::unique_ptr<TKVNRowLocks> referenced_row_locks_;
  // Rows the running database transaction inserted, which hold no byte lock (see the top).
  TKVNSparseBitmap transaction_new_rows_;
  std::unique_ptr<TKVNMemoryStream> update_stream_;       // one logged update
  std::unique_ptr<TKVNMemoryStream> compression_stream_;  // logged updates (de)compressed
  std::unique_ptr<TKVNMemoryStream> blob_stream_;         // BLOBs (de)compressed
  std::unique_ptr<TKVNCompressionManager> compression_;
  std::vector<TKVNBaseTable*> referenced_tables_;  // opened by OpenReferencedTables
  std::int32_t referenced_opened_ = 0;             // how many of them are open
  std::string altered_table_name_;  // set on a work copy only
  bool expressions_bound_ = false;
  bool rows_recreated_ = false;  // a repair's open made the missing rows file anew
  bool configuration_refresh_guard_ = false;
  bool catalog_refresh_guard_ = false;
  bool restoring_ = false;
  bool update_logging_ = true;
  // The origin ids of the change record being applied, which the changes it makes log before
  // the table's own id; nil while no record is applied.
  const std::vector<std::string>* loading_ids_ = nullptr;
  // The caller's progress while BackupTable copies the files; nil otherwise.
  const std::function<bool(std::int32_t)>* backup_progress_ = nullptr;
};

// One read of a table: brought up to date with other processes under its read lock, which is
// given back on every way out.
class TKVNTableRead {
 public:
  explicit TKVNTableRead(TKVNTableManager& table, bool system_table = false);
  ~TKVNTableRead();
  TKVNTableRead(const TKVNTableRead&) = delete;
  TKVNTableRead& operator=(const TKVNTableRead&) = delete;
  // Whether the refresh found changes of other processes.
  bool Changed() const { return changed_; }

 private:
  TKVNTableManager& table_;
  bool changed_ = false;
};

// The database's table managers.
class TKVNTableManagers : public TKVNSchemaObjectManagers {
 public:
  TKVNTableManagers(TKVNObjectManagerHost* database_manager, const TKVNTableStorage* storage);
  std::unique_ptr<TKVNSchemaObjectManager> CreateManager(
      TKVNObjectManagerHost* database_manager, TKVNPrivilegedConfigObject* catalog_object) override;
  const TKVNTableStorage* Storage() const { return storage_; }

 private:
  const TKVNTableStorage* storage_;  // not owned
};

// The table's evaluator context pointed at a row for the life of the object, as evaluating an
// expression over that row needs: the row is the context's current row and the table its
// default table; the previous current row comes back on every way out.
class TKVNRowInContext {
 public:
  TKVNRowInContext(TKVNTableManager& table, TKVNValues* row);
  ~TKVNRowInContext();
  TKVNRowInContext(const TKVNRowInContext&) = delete;
  TKVNRowInContext& operator=(const TKVNRowInContext&) = delete;

 private:
  TKVNEvaluatorContext& context_;
  TKVNValues* saved_row_;
};

}  // namespace kvn

#endif  // DBENGINE_STORAGE_TABLE_MANAGER_H
