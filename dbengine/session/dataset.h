// TKVNDataSet: the data-aware dataset over an engine cursor. Record buffers hold no data-field
// values: each buffer names its row object in the row table (the row holds one engine value per
// column), then the calculated fields, a record-number slot, the bookmark flag and the bookmark.
// A bookmark is the row's key under the cursor's active index, one slot per index column (a
// null byte, then the value's raw engine form), followed by the row id when the index's keys
// carry one. Bookmarks and buffers that do not have this shape are refused, never followed.
//
//   closed --Open: CreateHandle, fields bound, filter on when Filtered--> open (cursor exists)
//   open --Close: filter off and dropped, rows freed, DestroyHandle--> closed
//
// Filters: the Filter text becomes a cursor filter (a handle, 0 for none) that is active while
// Filtered is on or a FindRecord searches; OnFilterRecord becomes the cursor's row filter,
// which sees the tested row through the dataset's filter buffer (state dsFilter).
#ifndef DBENGINE_SESSION_DATASET_H
#define DBENGINE_SESSION_DATASET_H

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/dataset.h"
#include "platform/data/params.h"

namespace kvn {

class TKVNBlobStream;
class TKVNColumnLayout;
class TKVNContainedCursorKeyValues;
class TKVNCursor;
class TKVNCursorRow;
class TKVNKeyValues;
class TKVNRowValue;

// Engine data type to field type and size (the field definitions of a dataset, the parameters
// of a query); identity: the column numbers itself.
pw::TFieldType FieldTypeOfEngineType(std::int32_t type, std::int32_t sub_type, bool identity);
int FieldSizeOfEngineType(std::int32_t type, std::int32_t sub_type, std::int32_t length,
                          std::int32_t scale);
// Field type to engine type and sub-type, for a parameter that has no engine type yet.
std::int32_t EngineTypeOfFieldType(pw::TFieldType type);
std::int32_t EngineSubTypeOfFieldType(pw::TFieldType type);
// Engine parameter directions 1 to 4; anything else is ptUnknown.
pw::TParamType ParamTypeOfEngineDirection(std::int32_t direction);

// The width of a column's slot in a bookmark: its key size (data size + 1), one more for a
// fixed or GUID character column, one less for a varying one.
std::int32_t BookmarkSlotWidth(const TKVNColumnLayout& column);
// Whether the keys of the cursor's active index carry the row id (every index but the
// primary key and text indexes).
bool KeysCarryRowIDs(TKVNCursor& cursor);
// BookmarkSize for the cursor's active index.
std::int32_t BookmarkSizeOf(TKVNCursor& cursor);

// Where exceptions go that no caller can take (an OnFilterRecord handler, a data event sent
// while a BLOB stream closes): the application's handler. Without one they are dropped.
using TKVNApplicationExceptionHandler = std::function<void(const std::exception_ptr&)>;
void SetApplicationExceptionHandler(TKVNApplicationExceptionHandler handler);
void HandleApplicationException(const std::exception_ptr& error);

class TKVNDataSet : public pw::TDataSet {
 public:
  TKVNDataSet();
  ~TKVNDataSet() override;

  // The texts of the dataset's own refusals.
  static constexpr const char* kNotEditingText = "Table is not in edit or insert mode";
  static constexpr const char* kFieldReadOnlyText = "Field '%s' cannot be modified";
  static constexpr const char* kNoHandleText = "Error creating table handle";
  static constexpr const char* kSequenceTypeText =
      "A sequence field must have an Integer field type";
  static constexpr const char* kInvalidBookmarkText = "Invalid bookmark";
  static constexpr const char* kInvalidRecordText = "Invalid record buffer";

  TKVNCursor* Cursor() const { return cursor_.get(); }
  bool CopyOnAppend = false;
  // Called with the dataset and a record number when RecNo is set on a sequenced dataset.
  std::function<void(TKVNDataSet* dataset, int rec_no)> SequenceHandler;

  // ---- Overridden operations of the data-aware dataset
  bool GetFieldData(pw::TField* field, void* buffer) override;
  void SetFieldData(pw::TField* field, const void* buffer) override;
  bool GetCurrentRecord(pw::TRecordBuffer buffer) override;
  bool IsSequenced() override { return sequence_field_ != nullptr; }
  bool BookmarkValid(const pw::TBookmark& bookmark) override;
  int CompareBookmarks(const pw::TBookmark& b1, const pw::TBookmark& b2) override;
  void SetBlockReadSize(int value) override;
  std::unique_ptr<pw::TStream> CreateBlobStream(pw::TField* field,
                                                pw::TBlobStreamMode mode) override;
  void CloseBlob(pw::TField* field) override;
  bool Locate(const std::string& key_fields, const pw::Variant& key_values,
              pw::TLocateOptions options) override;
  pw::Variant Lookup(const std::string& key_fields, const pw::Variant& key_values,
                     const std::string& result_fields) override;
  bool FindRecord(bool restart, bool go_forward) override;
  void SetFilterText(const std::string& value) override;
  void SetFiltered(bool value) override;
  void SetFilterOptions(pw::TFilterOptions value) override;
  void SetOnFilterRecord(pw::TFilterRecordEvent handler) override;

  // ---- Operations of this dataset
  // The buffer the fields read in the present state; nullptr when none.
  virtual pw::TRecordBuffer GetActiveRecordBuffer();
  // Keeps Filtered, the find flag, Filter, FilterOptions, the filter handle and
  // OnFilterRecord aside and clears them without telling the cursor; Restore puts them back.
  virtual void SaveFilterState();
  virtual void ClearFilterState();
  virtual void RestoreFilterState();
  // Gives every buffer a fresh row object, dropping the BLOB data the old ones held.
  virtual void FreeBlobCaches();
  // Finds the row of the key values (the first value_count of the ";"-separated fields).
  virtual bool LocateRecord(const std::string& key_fields, const pw::Variant& key_values,
                            pw::TLocateOptions options);
  // Appends a parameter of the name with the type of the engine direction (1 to 4).
  virtual void AddParamDescription(const std::string& name, std::int32_t direction,
                                   pw::TParams& params);
  virtual void SetSequenceField(const std::string& field_name);
  virtual void DoSequenceRecNo(int rec_no);
  pw::TField* SequenceField() const { return sequence_field_; }
  std::int32_t FilterHandle() const { return filter_handle_; }
  int ReadAheadSize() const { return read_ahead_; }

  // The record layout, for those that read buffers.
  int RecordNumberOffset() const { return record_number_offset_; }
  int BookmarkOffset() const { return bookmark_offset_; }
  int RecordBufferSize() const { return buffer_size_; }
  // The row object of a buffer; nullptr when the buffer names no row of this dataset.
  TKVNCursorRow* RowOf(pw::TRecordBuffer buffer) const;
  // The engine value of a data field in the row of a buffer; nullptr when there is none.
  TKVNRowValue* ValueOf(pw::TRecordBuffer buffer, pw::TField* field) const;
  // Fills the buffer from the cursor's current row; its bookmark comes from the row's key.
  void FetchCurrentRow(pw::TRecordBuffer buffer);

 protected:
  friend class TKVNBlobStream;

  // The cursor this dataset opens on; nullptr when there is none to open.
  virtual std::unique_ptr<TKVNCursor> CreateHandle() { return nullptr; }
  virtual void DestroyHandle();
  virtual void AfterInternalOpen() {}
  virtual void BeforeInternalClose() {}
  virtual void BindFieldsToColumns();
  // The field definitions of a cursor's columns (the dataset's own, or one opened only to
  // read them).
  void FieldDefsFrom(TKVNCursor& cursor);
  // After the cursor's active index changed: the bookmark holders, the record layout and every
  // record buffer are made again for the new bookmark size. When the buffers cannot be had
  // the dataset is closed and the failure passed on.
  void RebuildForActiveIndex();

  // ---- The record source
  pw::TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(pw::TRecordBuffer& buffer) override;
  pw::TGetResult GetRecord(pw::TRecordBuffer buffer, pw::TGetMode mode, bool do_check) override;
  bool IsCursorOpen() const override { return cursor_ != nullptr; }
  void OpenCursor(bool info_query) override;
  void CloseCursor() override;
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalInitRecord(pw::TRecordBuffer buffer) override;
  void InitRecord(pw::TRecordBuffer buffer) override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalRefresh() override;
  void InternalHandleException() override;
  void InternalGotoBookmark(const pw::TBookmark& bookmark) override;
  void InternalSetToRecord(pw::TRecordBuffer buffer) override;
  pw::TBookmarkFlag GetBookmarkFlag(pw::TRecordBuffer buffer) override;
  void SetBookmarkFlag(pw::TRecordBuffer buffer, pw::TBookmarkFlag flag) override;
  void GetBookmarkData(pw::TRecordBuffer buffer, void* data) override;
  void SetBookmarkData(pw::TRecordBuffer buffer, const void* data) override;
  void ClearCalcFields(pw::TRecordBuffer buffer) override;
  bool GetCanModify() override { return can_modify_; }
  int GetRecordCount() override;
  int GetRecNo() override;
  void SetRecNoValue(int value) override;
  int GetRecordSize() override;
  int GetNextRecords() override;
  int GetPriorRecords() override;
  void SetStateFieldValue(pw::TDataSetState state, pw::TField* field,
                          const pw::Variant& value) override;
  void DoOnNewRecord() override;
  void DoBeforeDelete() override;

  // Inserts the buffer's row as a new row of the cursor.
  void InternalAddRecord(pw::TRecordBuffer buffer);

 private:
  struct SavedFilterState {
    bool filtered = false;
    bool find_filter = false;
    std::string filter_text;
    pw::TFilterOptions filter_options;
    std::int32_t filter_handle = 0;
    pw::TFilterRecordEvent on_filter_record;
  };

  // Row table entries: a row per record buffer, empty entries reused first.
  std::int32_t TakeRow();
  void CopyRecordToOldValues(pw::TRecordBuffer source);
  // Once a record is posted, cancelled or deleted its BLOB fields count as unmodified again
  // and their loaded data is let go.
  void FreeFieldBuffers();
  // Writes the row's key under the active index as a bookmark.
  void WriteBookmark(TKVNCursorRow& row, std::uint8_t* target);
  // Reads a bookmark into a holder; false when its bytes are not a bookmark of this cursor.
  bool ReadBookmark(const std::uint8_t* data, std::size_t size, TKVNContainedCursorKeyValues& holder);
  [[noreturn]] void RaiseInvalidBookmark();
  // Goes to the current row's own key again, which clears a start or end flag the cursor
  // kept while standing on a row, so that the row reads as the current record.
  void SettleCursor();
  // A cursor filter handle for the text; 0 for none.
  std::int32_t FilterHandleFor(const std::string& text, pw::TFilterOptions options);
  void SetFilterHandle(std::int32_t handle);
  void ActivateFilters();
  void DeactivateFilters();
  void InstallRowFilter(bool on);
  void FilterRecord(bool& accept);

  std::unique_ptr<TKVNCursor> cursor_;
  std::vector<std::unique_ptr<TKVNCursorRow>> rows_;  // the row table
  std::int32_t rows_in_use_ = 0;
  std::vector<std::int32_t> column_positions_;  // table column of each cursor column
  std::unique_ptr<TKVNContainedCursorKeyValues> bookmark1_;
  std::unique_ptr<TKVNContainedCursorKeyValues> bookmark2_;
  std::int32_t filter_handle_ = 0;
  bool find_filter_ = false;  // the filter is on for one FindRecord
  SavedFilterState saved_filter_;
  bool can_modify_ = false;
  pw::TRecordBuffer filter_buffer_ = nullptr;
  pw::TRecordBuffer old_buffer_ = nullptr;
  int record_number_offset_ = 0;
  int bookmark_offset_ = 0;
  int buffer_size_ = 0;
  int read_ahead_ = 10;  // rows the cursor reads ahead
  pw::TField* sequence_field_ = nullptr;
};

}  // namespace kvn

#endif  // DBENGINE_SESSION_DATASET_H
