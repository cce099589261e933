// TKVNTable: the dataset over one table of a database. It opens a table cursor through the
// database's engine handle, picks the active index by name or by field names (an empty
// selection is the table's primary index), finds rows by key, keeps the rows inside a key
// range, follows a master dataset through that range and publishes the table's field and
// index definitions.
//
// Key buffers: six of them while open (lookup, range start, range end, the applied range start
// and end, and the save copy), each a Modified flag, a field count and a record buffer whose row
// object holds the key values. Editing a key buffer puts the table in dsSetKey, where the index
// fields read and write that buffer:
//
//   dsBrowse --SetKey / EditKey / SetRangeStart / SetRangeEnd--> dsSetKey
//   dsSetKey --Post (keeps the values) / Cancel (the save copy back)--> dsBrowse
//
// The applied range buffers always hold what the cursor's range was last set from, so that
// applying the same range again does not touch the cursor.
#ifndef DBENGINE_SESSION_TABLE_COMPONENT_H
#define DBENGINE_SESSION_TABLE_COMPONENT_H

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/session/db_dataset.h"
#include "platform/data/data_source.h"
#include "platform/data/field_defs.h"

namespace kvn {

class TKVNCursor;

class TKVNTable : public TKVNDBDataSet {
 public:
  TKVNTable();
  ~TKVNTable() override;

  // The texts of the table's own refusals.
  static constexpr const char* kMissingTableNameText = "Missing table name";
  static constexpr const char* kNoIndexFieldsText = "No fields defined for the current index";
  static constexpr const char* kIndexFieldRangeText = "Field index out of range";
  static constexpr const char* kIndexFieldAccessText = "Cannot access index field '%s'";
  static constexpr const char* kRowIDFieldName = "__RowID";

  static std::string EngineVersion() { return "2.05 Build 9"; }

  // The six key buffers by number.
  enum TKVNKeyIndex { kiLookup, kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd, kiSave };

  const std::string& TableName() const { return table_name_; }
  void SetTableName(const std::string& value);
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool value);
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value);
  bool StoreDefs = false;
  pw::TIndexDefs& IndexDefs() { return index_defs_; }

  // The index selection: by name or by field names; each reads empty while the other is set.
  std::string IndexName() const { return field_names_selected_ ? std::string() : index_text_; }
  void SetIndexName(const std::string& value);
  std::string IndexFieldNames() const {
    return field_names_selected_ ? index_text_ : std::string();
  }
  void SetIndexFieldNames(const std::string& value);
  // Columns of the active index while open; 0 while closed.
  int IndexFieldCount() const { return key_field_count_; }
  // The field of the i-th column of the active index.
  pw::TField* GetIndexField(int index);
  // Whether a data field is a column of the active index.
  bool IsIndexField(pw::TField* field);

  // Finds the row whose active-index key equals the values (the leading columns when fewer
  // values are given); the current row stays where it was when there is none.
  bool FindKey(const std::vector<pw::Variant>& key_values);
  // Goes to the row matching the lookup key buffer.
  bool GotoKey();
  // Start editing the lookup key buffer, cleared (SetKey) or as it is (EditKey).
  void SetKey();
  void EditKey();
  // Start editing the range bounds, cleared.
  void SetRangeStart();
  void SetRangeEnd();
  void ApplyRange();
  void CancelRange();

  // Master-detail: the table keeps to the range of the master's current values of
  // MasterFields on the leading columns of its active index.
  pw::TDataSource* MasterSource() const { return master_link_->DataSource(); }
  void SetMasterSource(pw::TDataSource* source);
  const std::string& MasterFields() const { return master_link_->FieldNames(); }
  void SetMasterFields(const std::string& value);
  pw::TDataSource* GetDataSource() override { return MasterSource(); }
  // The master's fields by MasterFields and the detail fields of the index in use.
  void GetDetailLinkFields(std::vector<pw::TField*>& master_fields,
                           std::vector<pw::TField*>& detail_fields);

  // Reads the index definitions when they are out of date, from the open cursor or from a
  // temporary read-only one.
  void UpdateIndexDefs();
  // The field definitions, opening a read-only cursor for the purpose when closed.
  void InitFieldDefs() override;

  // ---- Provider operations
  // A copy of the index definition that orders the rows; nullptr when none fits.
  std::unique_ptr<pw::TIndexDef> PSGetDefaultOrder();
  // The fields of the first unique index whose fields are all fields of the table.
  std::string PSGetKeyFields();
  const std::string& PSGetTableName() const { return table_name_; }
  void PSSetCommandText(const std::string& text);
  // With parameters the rows are kept to the range of their values; without, the range goes.
  void PSSetParams(const pw::TParams& params);

  // ---- Overridden dataset operations
  void Post() override;
  void Cancel() override;
  void DataEvent(pw::TDataEvent event, std::intptr_t info) override;
  pw::TRecordBuffer GetActiveRecordBuffer() override;
  void SaveFilterState() override;
  void ClearFilterState() override;
  void RestoreFilterState() override;
  void FreeBlobCaches() override;

 protected:
  std::unique_ptr<TKVNCursor> CreateHandle() override;
  void AfterInternalOpen() override;
  void BeforeInternalClose() override;
  bool GetCanModify() override;
  void DoOnNewRecord() override;

 private:
  struct TKVNKeyBuffer {
    bool Modified = false;
    std::int32_t FieldCount = 0;
    pw::TRecordBuffer Record = nullptr;  // names the row object that holds the key values
  };
  using TKVNKeyBuffers = std::array<TKVNKeyBuffer, 6>;

  // ---- Opening and the index
  std::unique_ptr<TKVNCursor> OpenTableCursor(bool read_only, bool exclusive);
  // The index name the selection stands for; empty for the default index.
  std::string SelectedIndexName(TKVNCursor* cursor);
  void SwitchToIndex(const std::string& text, bool field_names);
  void SetIndexSelection(const std::string& text, bool field_names);
  void ReadKeyLayout();
  void ReadIndexDefs(TKVNCursor& cursor);
  // The index definition in use: by name, else found for the field names, else the first
  // primary one; nullptr when none.
  pw::TIndexDef* IndexDefInUse(bool primary_fallback);

  // ---- Key buffers
  void AllocateKeyBuffers();
  void FreeKeyBuffers();
  TKVNCursorRow& KeyRow(const TKVNKeyBuffer& buffer);
  void CopyKeyBuffer(const TKVNKeyBuffer& from, TKVNKeyBuffer& to);
  void ClearKeyBuffer(TKVNKeyBuffer& buffer);
  bool KeyBuffersEqual(TKVNKeyBuffer& a, TKVNKeyBuffer& b);
  void EditKeyBuffer(TKVNKeyIndex index, bool clear);
  void EndKeyEdit(bool post);
  void SetKeyValues(TKVNKeyBuffer& buffer, const std::vector<pw::Variant>& values);
  // Runs fill with the buffer's fields active in dsSetKey; the state and the buffer being
  // edited come back as they were, also when fill throws.
  void FillKeyBuffer(TKVNKeyBuffer& buffer, const std::function<void()>& fill);
  // The key values of a buffer in its row's key (FieldCount columns, all when 0).
  TKVNKeyValues& BuildKey(TKVNKeyBuffer& buffer);
  // The cursor's range from buffers 1 and 2; false when it already was.
  bool SetCursorRange();
  // The cursor's range cancelled; false when there was none.
  bool ResetCursorRange();

  // ---- Master-detail
  void ApplyMasterRange();
  void MasterChanged(pw::TMasterDataLink* link);
  void MasterDisabled(pw::TMasterDataLink* link);

  std::string table_name_;
  bool exclusive_ = false;
  bool read_only_ = false;
  pw::TIndexDefs index_defs_;
  std::string index_text_;
  bool field_names_selected_ = false;  // index_text_ holds IndexFieldNames
  std::unique_ptr<pw::TMasterDataLink> master_link_;
  pw::TDataSource* saved_master_source_ = nullptr;
  std::string saved_master_fields_;
  int key_field_count_ = 0;
  int key_size_ = 0;
  TKVNKeyBuffers keys_{};
  TKVNKeyBuffers saved_keys_{};
  TKVNKeyBuffer* key_being_edited_ = nullptr;
};

}  // namespace kvn

#endif  // DBENGINE_SESSION_TABLE_COMPONENT_H
