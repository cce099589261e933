// Open views and routines. A view runs its query through a view query executor to give
// cursors and hands every row operation to the table manager standing behind its result: the
// base table's when the result is live on one table (also through further views), else the
// query's internal result table's. So a view over one table reads and changes like that table,
// and any other view is read from its generated rows. Views never stay open after their last
// user. A routine binds its SQL body (or its module entry point) while it is open.
#ifndef DBENGINE_QUERY_LOCAL_VIEW_MANAGER_H
#define DBENGINE_QUERY_LOCAL_VIEW_MANAGER_H

#include <cstdint>
#include <memory>
#include <string>

#include "dbengine/query/local/local_cursor.h"
#include "dbengine/query/local/query_manager.h"
#include "dbengine/storage/schema_object_manager.h"
#include "dbengine/storage/table_manager.h"
#include "dbengine/storage/virtual_table_manager.h"

namespace kvn {

class TKVNCatalogQuery;
class TKVNRoutine;
class TKVNView;

class TKVNViewManager : public TKVNVirtualTableManager, public TKVNReferencedView {
 public:
  TKVNViewManager(TKVNObjectManagerHost* database_manager, TKVNView* view);
  ~TKVNViewManager() override;

  // Prepares the view and makes its query executor, asking for a live result.
  void OpenFiles() override;
  // Prepares the query's result and finds the table manager behind it.
  void Activate() override;
  void Deactivate() override;
  void CloseFiles() override;

  // The view's result cursor, standing behind this view: the view counts it as a user until
  // it closes; a cursor behind more than 6 views raises 902.
  std::unique_ptr<TKVNCursor> OpenCursor(const std::string& name, bool read_only, bool indexed,
                                         bool exclusive) override;

  // ---- Forwarded to the table manager behind the result
  TKVNRowsetManager* GetRowsManager() override;
  TKVNIndexManager* GetIndexManager() override;
  TKVNBlobManager* GetBlobManager() override;
  TKVNPublishedUpdatesManager* GetPublishManager() override;
  std::int32_t GetRowCount() override;
  std::int32_t GetBlockCount() override;
  std::int32_t GetRowSize() override;
  std::int32_t GetUpdateCounter() override;
  std::int32_t GetRowCacheCount() override;
  bool IsEncrypted() override;
  TKVNColumns* GetColumns() override;
  TKVNIndexes* GetIndexes() override;
  void InsertRowData(TKVNRowValues& row, std::int32_t& row_number, bool copying,
                     std::int32_t& update_counter, std::int32_t& row_version) override;
  void UpdateRowData(TKVNRowValues& row, std::int32_t row_number, std::int32_t& update_counter,
                     std::int32_t row_version) override;
  void DeleteRowData(TKVNRowValues& row, std::int32_t row_number, std::int32_t& update_counter,
                     std::int32_t row_version) override;
  bool RefreshIfChanged(bool system_table) override;
  void BeginBulkUpdate() override;
  void FlushBulkUpdate() override;
  void EndBulkUpdate() override;
  void CancelBulkUpdate() override;
  void FlushHeaders() override;
  void CheckRowStatus(std::int32_t row_number, std::int32_t row_version, bool detect_changes,
                      bool skip_change_check, std::int32_t update_counter) override;
  bool LockRow(TKVNCursor* cursor, std::int32_t row_number, std::int32_t lock_value,
               bool detect_changes, bool skip_change_check, std::int32_t update_counter,
               std::int32_t row_version) override;
  void CheckRowVisible(std::int32_t row_number, std::int32_t expected_row_number) override;
  void UnlockRow(std::int32_t row_number) override;
  void UnlockAllRows() override;
  std::unique_ptr<TKVNRowsetRow> CreateRowBuffer() override;
  TKVNRowsetRow* GetRow(std::int32_t row_number, bool read_ahead) override;
  void ReleaseRow(TKVNRowsetRow* row) override;
  bool AddIndex(std::int32_t index_number, bool skip_build) override;
  void DropIndex(std::int32_t index_number) override;
  bool BuildIndex(std::int32_t index_number) override;
  void RestoreIndexFile() override;
  bool RemoveIndex(std::int32_t index_number, bool keep_copy) override;
  // Empties the table behind the view.
  bool EmptyTable(bool skip_checks) override;
  void ReadBlob(std::int32_t owner_version, std::int32_t first_block, bool decompress,
                TKVNMemoryStream& target) override;
  void WriteBlob(std::int32_t owner_version, std::int32_t& first_block,
                 std::int32_t& stored_size, std::int32_t compression_level,
                 TKVNMemoryStream& source) override;
  void ReadLoggedUpdate(std::int32_t& block_number, TKVNMemoryStream& target,
                        bool decompress) override;
  void WriteLoggedUpdate(TKVNMemoryStream& stream, std::int32_t compression_level) override;

  // ---- As a view a cursor stands behind
  std::string ViewName() const override;
  void ReleaseView() override;

  TKVNView& View() const { return *view_; }
  TKVNViewQueryManager* QueryManager() const { return query_.get(); }
  // The table manager behind the result (a base table's or a query result table's); nil while
  // the view is not active.
  TKVNTableManager* BaseTableManager() const { return base_table_; }

 private:
  // 1011 when no table manager stands behind the view's result.
  TKVNTableManager& Base();
  TKVNLocalExprEvaluator& LocalEvaluator();

  TKVNView* view_;  // not owned
  // A stored view keeps its own tree unbound; its query runs from a bound copy.
  std::unique_ptr<TKVNCatalogQuery> bound_query_;
  std::unique_ptr<TKVNViewQueryManager> query_;
  TKVNTableManager* base_table_ = nullptr;  // not owned
};

// An open function or procedure: its SQL body bound to the session's evaluator, or its module
// entry point resolved, from the first call until the last user goes.
class TKVNRoutineManager : public TKVNSchemaObjectManager {
 public:
  TKVNRoutineManager(TKVNObjectManagerHost* database_manager, TKVNRoutine* routine);
  ~TKVNRoutineManager() override;

  void OpenFiles() override;
  void CloseFiles() override;

  TKVNRoutine& Routine() const { return *routine_; }
  // The bound body's tree; nil for a module routine or while closed.
  TKVNExprToken* BodyTree() const;

 private:
  TKVNRoutine* routine_;  // not owned
  bool body_bound_ = false;
};

class TKVNViewManagers : public TKVNSchemaObjectManagers {
 public:
  using TKVNSchemaObjectManagers::TKVNSchemaObjectManagers;
  std::unique_ptr<TKVNSchemaObjectManager> CreateManager(
      TKVNObjectManagerHost* database_manager, TKVNPrivilegedConfigObject* catalog_object) override;
};

class TKVNRoutineManagers : public TKVNSchemaObjectManagers {
 public:
  using TKVNSchemaObjectManagers::TKVNSchemaObjectManagers;
  std::unique_ptr<TKVNSchemaObjectManager> CreateManager(
      TKVNObjectManagerHost* database_manager, TKVNPrivilegedConfigObject* catalog_object) override;
};

}  // namespace kvn

#endif  // DBENGINE_QUERY_LOCAL_VIEW_MANAGER_H
