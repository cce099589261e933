// TKVNVirtualTableManager: what cursors, the query and DML executors and the database
// manager's DDL, backup and update-file code reach rows through, whatever the object under it
// (a base table, a view over one, a query result table). The row operations check writability
// and privileges before anything else and keep the old-row image their triggers read on a stack,
// so that a trigger changing another row of the same table gets an image of its own.
#ifndef DBENGINE_STORAGE_VIRTUAL_TABLE_MANAGER_H
#define DBENGINE_STORAGE_VIRTUAL_TABLE_MANAGER_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dbengine/foundation/value_lists.h"
#include "dbengine/storage/schema_object_manager.h"

namespace kvn {

class EKVNException;
class TKVNBlobManager;
class TKVNColumns;
class TKVNIndexManager;
class TKVNIndexes;
class TKVNMemoryStream;
class TKVNPublishedUpdatesManager;
class TKVNRowValues;
class TKVNRowsetManager;
class TKVNRowsetRow;
class TKVNRowsetRowValues;
class TKVNVirtualTable;

inline constexpr std::int32_t kErrorCannotLockRow = 1005;
inline constexpr std::int32_t kErrorCannotUnlockRow = 1006;
inline constexpr std::int32_t kErrorRowDeleted = 1007;
inline constexpr std::int32_t kErrorRowModified = 1008;
inline constexpr std::int32_t kErrorRowNotVisible = 1010;
inline constexpr std::int32_t kErrorReadOnly = 403;

// The old row of an UPDATE or DELETE as the table's triggers see it through OldRow.
class TKVNTriggerState : public TKVNStackObject {
 public:
  explicit TKVNTriggerState(TKVNVirtualTableManager* owner);
  ~TKVNTriggerState() override;
  TKVNTriggerState(const TKVNTriggerState&) = delete;
  TKVNTriggerState& operator=(const TKVNTriggerState&) = delete;

  // Copies into the image the row's values of every column a trigger reads through OldRow or
  // names in its UPDATE OF list; the other columns stay NULL.
  void Capture(std::int32_t row_number);

  TKVNVirtualTableManager* Owner() const { return owner_; }
  TKVNRowsetRowValues& OldRowValues() const { return *old_row_values_; }

 private:
  TKVNVirtualTableManager* owner_;               // not owned
  std::unique_ptr<TKVNRowsetRow> old_row_buffer_;  // the image's bytes
  std::unique_ptr<TKVNRowsetRowValues> old_row_values_;      // over the image
  TKVNRowsetRow* current_row_ = nullptr;                     // only while capturing
  std::unique_ptr<TKVNRowsetRowValues> current_row_values_;  // over the row read
};

class TKVNVirtualTableManager : public TKVNSchemaObjectManager {
 public:
  TKVNVirtualTableManager(TKVNObjectManagerHost* database_manager,
                          TKVNVirtualTable* virtual_table);
  ~TKVNVirtualTableManager() override;

  // An opened cursor (indexed: on the primary index); the object's read-only flag makes it
  // read-only too.
  virtual std::unique_ptr<TKVNCursor> OpenCursor(const std::string& name, bool read_only,
                                                 bool indexed, bool exclusive);
  virtual TKVNRowsetManager* GetRowsManager() = 0;
  virtual TKVNIndexManager* GetIndexManager() = 0;
  virtual TKVNBlobManager* GetBlobManager() = 0;
  virtual TKVNPublishedUpdatesManager* GetPublishManager() = 0;
  virtual std::int32_t GetRowCount() = 0;
  virtual std::int32_t GetBlockCount() = 0;
  virtual std::int32_t GetRowSize() = 0;
  // The files' header update counters together; cursors compare it to notice changes.
  virtual std::int32_t GetUpdateCounter() = 0;
  virtual std::int32_t GetRowCacheCount() = 0;
  virtual bool IsEncrypted() = 0;
  virtual TKVNColumns* GetColumns();
  virtual TKVNIndexes* GetIndexes();
  // Binding and unbinding of the triggers' bodies; nothing in the base.
  virtual void PrepareTriggers() {}
  virtual void UnprepareTriggers() {}
  // 1005, 1006, 1007, 1008, 1010 and 403, naming the object.
  [[noreturn]] virtual void RaiseCannotLockRow();
  [[noreturn]] virtual void RaiseCannotUnlockRow();
  [[noreturn]] virtual void RaiseRowDeleted();
  [[noreturn]] virtual void RaiseRowModified();
  [[noreturn]] virtual void RaiseRowNotVisible();
  [[noreturn]] virtual void RaiseReadOnly(const std::string& operation);
  virtual void ApplyDefaults(TKVNRowValues& /*row*/) {}
  virtual void InsertRowData(TKVNRowValues& row, std::int32_t& row_number, bool copying,
                             std::int32_t& update_counter, std::int32_t& row_version) = 0;
  virtual void UpdateRowData(TKVNRowValues& row, std::int32_t row_number,
                             std::int32_t& update_counter, std::int32_t row_version) = 0;
  virtual void DeleteRowData(TKVNRowValues& row, std::int32_t row_number,
                             std::int32_t& update_counter, std::int32_t row_version) = 0;
  // Re-reads changed files and leaves the read lock held; true when something had changed.
  virtual bool RefreshIfChanged(bool system_table) = 0;
  virtual void BeginBulkUpdate() = 0;
  virtual void FlushBulkUpdate() = 0;
  virtual void EndBulkUpdate() = 0;
  virtual void CancelBulkUpdate() = 0;
  virtual void FlushHeaders() = 0;
  virtual void CheckRowStatus(std::int32_t row_number, std::int32_t row_version,
                              bool detect_changes, bool skip_change_check,
                              std::int32_t update_counter) = 0;
  // True when this call took the lock.
  virtual bool LockRow(TKVNCursor* cursor, std::int32_t row_number, std::int32_t lock_value,
                       bool detect_changes, bool skip_change_check,
                       std::int32_t update_counter, std::int32_t row_version) = 0;
  virtual void CheckRowVisible(std::int32_t row_number, std::int32_t expected_row_number) = 0;
  virtual void UnlockRow(std::int32_t row_number) = 0;
  virtual void UnlockAllRows() = 0;
  virtual std::unique_ptr<TKVNRowsetRow> CreateRowBuffer() = 0;
  virtual TKVNRowsetRow* GetRow(std::int32_t row_number, bool read_ahead) = 0;
  virtual void ReleaseRow(TKVNRowsetRow* row) = 0;
  virtual bool AddIndex(std::int32_t index_number, bool skip_build) = 0;
  virtual void DropIndex(std::int32_t index_number) = 0;
  virtual bool BuildIndex(std::int32_t index_number) = 0;
  virtual void RestoreIndexFile() = 0;
  virtual bool RemoveIndex(std::int32_t index_number, bool keep_copy) = 0;
  // True in the base: an object without rows of its own has nothing to empty.
  virtual bool EmptyTable(bool /*skip_checks*/) { return true; }
  virtual void ReadBlob(std::int32_t owner_version, std::int32_t first_block, bool decompress,
                        TKVNMemoryStream& target) = 0;
  virtual void WriteBlob(std::int32_t owner_version, std::int32_t& first_block,
                         std::int32_t& stored_size, std::int32_t compression_level,
                         TKVNMemoryStream& source) = 0;
  virtual void ReadLoggedUpdate(std::int32_t& block_number, TKVNMemoryStream& target,
                                bool decompress) = 0;
  virtual void WriteLoggedUpdate(TKVNMemoryStream& stream, std::int32_t compression_level) = 0;

  // Trigger firing around the row operations; the base has no triggers to fire. operation is
  // the row change the triggers see (kOperationInsert, kOperationUpdate, kOperationDelete),
  // event the trigger lists (kInsertTriggers .. kLoadTriggers). A trigger that sets abort
  // ends the list.
  virtual void RunBeforeTriggers(TKVNRowValues* old_row, TKVNRowValues* new_row, bool& abort,
                                 std::int32_t operation, std::int32_t event);
  virtual void RunAfterTriggers(TKVNRowValues* old_row, TKVNRowValues* new_row, bool& abort,
                                std::int32_t operation, std::int32_t event);
  // True when some ERROR trigger fired; a trigger that sets retry or abort ends the list.
  virtual bool RunErrorTriggers(const EKVNException& error, TKVNRowValues* old_row, bool& abort,
                                bool& retry, std::int32_t operation, std::int32_t event,
                                TKVNRowValues* new_row);

  // The row operations of cursors and DML; true when the row-data step completed (false when
  // a BEFORE trigger aborted, or an ERROR trigger took the error before the write). UpdateRow
  // does nothing past the checks when no value of the row was modified.
  bool InsertRow(TKVNRowValues& row, std::int32_t& row_number, bool copying,
                 std::int32_t& update_counter, std::int32_t& row_version);
  bool UpdateRow(TKVNCursor* cursor, TKVNRowValues& row, std::int32_t& update_counter,
                 std::int32_t row_version, std::int32_t row_number);
  bool DeleteRow(TKVNCursor* cursor, TKVNRowValues& row, std::int32_t& update_counter,
                 std::int32_t row_version, std::int32_t row_number);

  // 403 when the object is read-only, unless it is a system object.
  void CheckWritable(const std::string& operation);
  void CreateTriggerStack();
  void FreeTriggerStack();
  // Stacks the state of the enclosing row operation and captures the row for this one; nothing
  // when the table has no triggers.
  void PushTriggerState(std::int32_t row_number);
  void PopTriggerState();

  // A change loaded from an update file, between the table's LOAD triggers with the retry and
  // abort rules of any row change: start_pass begins each pass, before its BEFORE triggers;
  // change is the pass's row change, false when the row it names is gone (the pass ends there).
  // True when a change was made.
  bool RunLoadChange(std::int32_t operation, TKVNRowValues* old_row, TKVNRowValues* new_row,
                     const std::function<void()>& start_pass, const std::function<bool()>& change);

  TKVNVirtualTable* VirtualTable() const { return virtual_table_; }
  TKVNTriggerState* TriggerState() const { return trigger_state_.get(); }
  TKVNObjectStack* TriggerStack() const { return trigger_stack_.get(); }

 private:
  bool HasTriggers() const;
  bool HasTriggerList(std::int32_t time, std::int32_t event) const;
  // Each pass: start_pass, BEFORE triggers of the event's lists, the data step (false: nothing
  // to change, the pass ends) and AFTER triggers; again and again while an ERROR trigger that
  // took an engine error asks for a retry.
  template <typename StartPass, typename DataStep>
  bool RunTriggeredChange(std::int32_t operation, std::int32_t event, TKVNRowValues* old_row,
                          TKVNRowValues* new_row, StartPass start_pass, DataStep data_step);
  // RunTriggeredChange with the operation's own trigger lists.
  template <typename DataStep>
  bool RunRowChange(std::int32_t operation, TKVNRowValues* old_row, TKVNRowValues* new_row,
                    DataStep data_step);
  // PushTriggerState, the row change, then PopTriggerState and the release of a lock the
  // operation took, on every way out.
  template <typename DataStep>
  bool RunLockedRowChange(std::int32_t operation, TKVNRowValues* new_row, std::int32_t row_number,
                          bool took_lock, DataStep data_step);
  [[noreturn]] void RaiseRowError(std::int32_t code, const char* text_template);

  TKVNVirtualTable* virtual_table_;                   // the catalog object again; not owned
  std::unique_ptr<TKVNTriggerState> trigger_state_;   // of the row operation in progress
  std::unique_ptr<TKVNObjectStack> trigger_stack_;    // states of enclosing row operations
};

}  // namespace kvn

#endif  // DBENGINE_STORAGE_VIRTUAL_TABLE_MANAGER_H
