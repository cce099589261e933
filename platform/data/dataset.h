// TDataSet, the base of every dataset: the state machine, the window of record buffers that
// data links and grids scroll, fields, calculated fields, bookmarks, searching and the events
// around each operation. A kind of dataset (the engine's tables and queries, a test list)
// supplies the record source through the protected hooks: it fetches records into buffers
// (GetRecord), moves its cursor (InternalFirst, InternalLast, InternalGotoBookmark,
// InternalSetToRecord) and stores changes (InternalEdit, InternalPost, InternalDelete ...).
// A kind calls Close() in its own destructor, while its hooks still exist.
//
// States and the operations that move between them:
//
//                  Open                    Edit
//     dsInactive ---------> dsBrowse ----------------> dsEdit
//         ^                  |  ^  ^ <---------------- |
//         |        Close     |  |  |  Post / Cancel    |
//         +------------------+  |  |                   |
//                               |  +---- Post/Cancel -- dsInsert <-- Insert / Append
//                               |                        (from dsBrowse)
//                               +---- Post/Cancel ----- dsSetKey <-- a table's key editing
//
//   Passing states, entered with SetTempState and left with RestoreState while a value is
//   read or computed: dsCalcFields (OnCalcFields fills the calculated fields of a buffer),
//   dsFilter (OnFilterRecord judges a record), dsNewValue / dsOldValue (a field reads the
//   record as edited or as it was), dsBlockRead, dsInternalCalc.
//
// Buffer window invariants: Buffers() holds BufferCount() + 1 buffers; the first
// BufferedCount() hold consecutive records of the source in order, the one at ActiveRecord()
// being the current record; the extra buffer at index BufferCount() is scratch (fetches land
// there first). CurrentRecord() is the buffer the source's cursor stands on, -1 when unknown.
// BOF and EOF are set only by a move that hit the start or the end.
#ifndef PLATFORM_DATA_DATASET_H
#define PLATFORM_DATA_DATASET_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/variant.h"
#include "platform/data/data_types.h"
#include "platform/data/field.h"
#include "platform/data/field_defs.h"

namespace pw {

class TDataSource;
class TStream;

class TDataSet {
 public:
  TDataSet();
  virtual ~TDataSet();
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;

  std::string Name;  // put in front of this dataset's error messages when set

  // Opening and closing.
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  bool Active() const { return state_ != TDataSetState::dsInactive; }
  virtual void SetActive(bool value);
  TDataSetState State() const { return state_; }
  bool Modified() const { return modified_; }

  // Navigation. MoveBy returns the distance actually moved.
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  int MoveBy(int distance);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return bof_ && eof_; }
  int RecordCount() { return GetRecordCount(); }
  int RecNo() { return GetRecNo(); }
  void SetRecNo(int value) { SetRecNoValue(value); }
  void Refresh();
  // Re-reads the buffer window around the source's current record.
  void Resync(TResyncModes mode);

  // Editing.
  void Edit();
  void Insert();
  void Append();
  // A kind with states of its own (a table's key editing) extends Post and Cancel.
  virtual void Post();
  virtual void Cancel();
  void Delete();
  // Posts or cancels a pending edit (cancels when nothing was modified).
  void CheckBrowseMode();
  // Asks linked controls to put their pending edits into the fields.
  void UpdateRecord();
  void ClearFields();
  bool CanModify() { return GetCanModify(); }

  // Bookmarks: empty when no record is current.
  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark& bookmark);
  bool BookmarkAvailable();
  virtual bool BookmarkValid(const TBookmark& bookmark);
  // <0, 0, >0 by the records' order; an empty bookmark sorts after any other.
  virtual int CompareBookmarks(const TBookmark& b1, const TBookmark& b2);

  // Searching. KeyFields and ResultFields are ";"-separated; several key values come as an
  // array Variant. The base walks the records; kinds with indexes answer faster.
  virtual bool Locate(const std::string& key_fields, const Variant& key_values,
                      TLocateOptions options);
  // The result field value(s) of the first matching record, Null when none; the current
  // record does not move.
  virtual Variant Lookup(const std::string& key_fields, const Variant& key_values,
                         const std::string& result_fields);
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  virtual bool FindRecord(bool restart, bool go_forward) { return false; }

  // Fields and definitions.
  TFields& Fields() { return fields_; }
  int FieldCount() const { return fields_.Count(); }
  TField* FieldByName(const std::string& name) const { return fields_.FieldByName(name); }
  TField* FindField(const std::string& name) const { return fields_.FindField(name); }
  // The fields of a ";"-separated list of names; an unknown name raises.
  std::vector<TField*> GetFieldList(const std::string& field_names) const;
  TFieldDefs& FieldDefs() { return field_defs_; }
  // Reads the definitions from the source, opening it for the purpose when closed.
  virtual void InitFieldDefs();
  bool DefaultFields() const { return default_fields_; }

  // Filtering. Kinds that filter read these; the setters are theirs to extend.
  const std::string& Filter() const { return filter_text_; }
  virtual void SetFilterText(const std::string& value);
  bool Filtered() const { return filtered_; }
  virtual void SetFiltered(bool value);
  TFilterOptions FilterOptions() const { return filter_options_; }
  virtual void SetFilterOptions(TFilterOptions value);
  const TFilterRecordEvent& OnFilterRecord() const { return on_filter_record_; }
  virtual void SetOnFilterRecord(TFilterRecordEvent handler);

  // Linked controls.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disable_count_ != 0; }
  // The source this dataset follows (a detail's master); nullptr when none.
  virtual TDataSource* GetDataSource() { return nullptr; }
  // Sends a data event to the dataset's own handling and to every linked data source.
  // deFieldChange and deFocusControl carry the TField* as info, deDataSetScroll the number of
  // places the buffered records moved (negative: towards the start).
  virtual void DataEvent(TDataEvent event, std::intptr_t info);

  // The buffer window, for data links.
  int ActiveRecord() const { return active_record_; }
  void SetActiveRecord(int index);  // makes another buffered record current for a moment
  int BufferCount() const { return buffer_count_; }
  int BufferedCount() const { return record_count_; }
  int CurrentRecord() const { return current_record_; }

  bool AutoCalcFields = true;
  int BlockReadSize() const { return block_read_size_; }
  virtual void SetBlockReadSize(int value) { block_read_size_ = value; }

  // BLOBs: a stream over the field's value in the active record; nullptr when the kind has
  // none.
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);
  virtual void CloseBlob(TField* field) {}
  // The buffer forms of field values (see field_kinds.h). GetFieldData is false for null.
  virtual bool GetFieldData(TField* field, void* buffer) = 0;
  virtual void SetFieldData(TField* field, const void* buffer) = 0;
  // Reads the source's current record into a buffer; false when there is none.
  virtual bool GetCurrentRecord(TRecordBuffer buffer) { return false; }
  virtual bool IsSequenced() { return false; }

  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh, OnCalcFields, OnNewRecord;
  TDataSetErrorEvent OnDeleteError, OnEditError, OnPostError;

  // Raise "closed dataset" or "open dataset" errors; a kind may open itself on demand.
  virtual void CheckActive();
  void CheckInactive();

 protected:
  friend class TField;
  friend class TDataSource;
  friend class TDataLink;

  // ---- The record source: every kind supplies these. ----
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
  // Fills the buffer with the record at, after or before the cursor and moves the cursor
  // onto it. grBOF / grEOF when there is none in that direction; grError on failure (only
  // raised when do_check).
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) = 0;
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual void InternalFirst() = 0;  // cursor before the first record
  virtual void InternalLast() = 0;   // cursor after the last record
  virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
  virtual void InternalDelete() = 0;
  virtual void InternalGotoBookmark(const TBookmark& bookmark) = 0;
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) = 0;
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) = 0;
  virtual void GetBookmarkData(TRecordBuffer buffer, void* data) = 0;
  virtual void SetBookmarkData(TRecordBuffer buffer, const void* data) = 0;

  // ---- Hooks with a default. ----
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalPost();  // checks required fields
  virtual void InternalCancel() {}
  virtual void InternalRefresh() {}
  virtual void InternalHandleException() {}
  virtual void InitRecord(TRecordBuffer buffer);
  virtual void ClearCalcFields(TRecordBuffer buffer) {}
  virtual void OpenCursor(bool info_query);
  virtual void CloseCursor();
  virtual bool GetCanModify() { return true; }
  virtual int GetRecordCount() { return -1; }
  virtual int GetRecNo() { return -1; }
  virtual void SetRecNoValue(int value) {}
  virtual int GetRecordSize() { return 0; }
  virtual void BindFields(bool binding);
  virtual void SetStateFieldValue(TDataSetState state, TField* field, const Variant& value);
  virtual Variant GetStateFieldValue(TDataSetState state, TField* field);
  virtual bool GetNextRecord();
  virtual bool GetPriorRecord();
  virtual int GetNextRecords();
  virtual int GetPriorRecords();
  virtual void DoOnCalcFields();
  virtual void DoOnNewRecord();
  virtual void DoBeforeOpen();
  virtual void DoAfterOpen();
  virtual void DoBeforeClose();
  virtual void DoAfterClose();
  virtual void DoBeforeInsert();
  virtual void DoAfterInsert();
  virtual void DoBeforeEdit();
  virtual void DoAfterEdit();
  virtual void DoBeforePost();
  virtual void DoAfterPost();
  virtual void DoBeforeCancel();
  virtual void DoAfterCancel();
  virtual void DoBeforeDelete();
  virtual void DoAfterDelete();
  virtual void DoBeforeScroll();
  virtual void DoAfterScroll();
  virtual void DoBeforeRefresh();
  virtual void DoAfterRefresh();

  // ---- Services for kinds. ----
  TRecordBuffer ActiveBuffer() const;
  TRecordBuffer CalcBuffer() const { return calc_buffer_; }
  TRecordBuffer TempBuffer() const { return buffers_.empty() ? nullptr : buffers_[static_cast<std::size_t>(buffer_count_)]; }
  TRecordBuffer Buffer(int index) const { return buffers_.at(static_cast<std::size_t>(index)); }
  int CalcFieldsSize() const { return calc_fields_size_; }
  int BookmarkSize = 0;

  void SetState(TDataSetState value);
  TDataSetState SetTempState(TDataSetState value);
  void RestoreState(TDataSetState value);
  // Runs work in a passing state, with calc_buffer as the calculation buffer when given; the
  // state and buffer come back however work ends.
  void WithTempState(TDataSetState state, const std::function<void()>& work,
                     TRecordBuffer calc_buffer = nullptr);
  void SetModified(bool value) { modified_ = value; }
  void SetBufferCount(int value);
  // Allocates or frees buffers until the list holds value of them (a kind whose buffer size
  // changes while open empties the list and fills it again).
  void SetBufListSize(int value);
  void ClearBuffers();
  void CursorPosChanged() { current_record_ = -1; }
  void UpdateCursorPos();
  void CreateFields();
  void DestroyFields();
  // Computes the calculated fields of a buffer (OnCalcFields in dsCalcFields).
  void GetCalcFields(TRecordBuffer buffer);
  void CheckRequiredFields();
  // The value slot of a calculated field in a buffer's calculated area: a has-value byte,
  // then DataSize bytes.
  static bool ReadCalcField(const std::uint8_t* calc_area, const TField* field, void* target);
  static void WriteCalcField(std::uint8_t* calc_area, const TField* field, const void* source);

 private:
  friend class TFields;

  void DoInternalOpen();
  void ActivateBuffers();
  void SetCurrentRecordIndex(int index);
  void MoveBuffer(int cur_index, int new_index);
  void UpdateBufferCount();
  void BeginInsertAppend();
  void EndInsertAppend();
  void CheckCanModify();
  void CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& error_event);
  void CheckFieldCompatibility(TField* field, const TFieldDef& def);
  void FieldChanged(TField* field);
  void AddDataSource(TDataSource* source);
  void RemoveDataSource(TDataSource* source);
  bool LocateRecordScan(const std::vector<TField*>& fields, const Variant& key_values,
                        TLocateOptions options);

  TDataSetState state_ = TDataSetState::dsInactive;
  bool bof_ = true;
  bool eof_ = true;
  bool modified_ = false;
  bool default_fields_ = false;
  bool internal_open_complete_ = false;
  TFields fields_;
  TFieldDefs field_defs_;
  std::vector<TRecordBuffer> buffers_;  // buffer_count_ + 1 while open, else empty
  int buffer_count_ = 0;
  int record_count_ = 0;    // buffered records
  int active_record_ = 0;
  int current_record_ = -1;
  int calc_fields_size_ = 0;
  TRecordBuffer calc_buffer_ = nullptr;  // the buffer being calculated (dsCalcFields)
  int disable_count_ = 0;
  TDataSetState disable_state_ = TDataSetState::dsInactive;  // state when controls were disabled
  std::vector<TDataSource*> data_sources_;
  std::string filter_text_;
  bool filtered_ = false;
  TFilterOptions filter_options_;
  TFilterRecordEvent on_filter_record_;
  int block_read_size_ = 0;
};

}  // namespace pw

#endif  // PLATFORM_DATA_DATASET_H
