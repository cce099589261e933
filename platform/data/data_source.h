// TDataSource joins a dataset to the controls that show it; TDataLink is one control's view
// of the dataset through a source: a window of BufferCount records starting at FirstRecord
// inside the dataset's buffer window, kept around the active record as the dataset scrolls.
// TMasterDataLink lets a detail dataset follow the current record of a master.
#ifndef PLATFORM_DATA_DATA_SOURCE_H
#define PLATFORM_DATA_DATA_SOURCE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/data/data_types.h"

namespace pw {

class TDataLink;
class TDataSource;

using TNotifySourceEvent = std::function<void(TDataSource* Sender)>;
using TDataChangeEvent = std::function<void(TDataSource* Sender, TField* Field)>;

class TDataSource {
 public:
  TDataSource() = default;
  ~TDataSource();
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;

  TDataSet* DataSet() const { return dataset_; }
  void SetDataSet(TDataSet* dataset);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  bool AutoEdit = true;
  // The dataset's state, dsInactive while disabled or without an open dataset.
  TDataSetState State() const { return state_; }
  // Puts the dataset in edit state when AutoEdit allows it.
  void Edit();
  // True when the chain of datasets that this source leads to, through each dataset's own
  // master source, reaches the given dataset.
  bool IsLinkedTo(const TDataSet* dataset) const;

  TNotifySourceEvent OnStateChange;
  TDataChangeEvent OnDataChange;
  TNotifySourceEvent OnUpdateData;

 private:
  friend class TDataSet;
  friend class TDataLink;

  void DataEvent(TDataEvent event, std::intptr_t info);
  void UpdateState();
  void NotifyLinks(TDataEvent event, std::intptr_t info);
  void AddLink(TDataLink* link);
  void RemoveLink(TDataLink* link);

  TDataSet* dataset_ = nullptr;
  bool enabled_ = true;
  TDataSetState state_ = TDataSetState::dsInactive;
  std::vector<TDataLink*> links_;
};

class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return source_; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const;
  bool Active() const { return active_; }
  bool Editing() const { return editing_; }
  // The active record's place in this link's window (0 to BufferCount - 1).
  int ActiveRecord() const;
  // Makes another record of the window current for a moment (painting a grid row).
  void SetActiveRecord(int value);
  int BufferCount() const { return buffer_count_; }
  void SetBufferCount(int value);
  // Records of the window that hold data.
  int RecordCount() const;
  int FirstRecord() const { return first_record_; }
  bool Bof() const;
  bool Eof() const;
  int MoveBy(int distance);
  // Edit through the source (AutoEdit); false when the dataset did not go into edit state.
  bool Edit();
  void UpdateRecord();
  bool ReadOnly = false;

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int distance) { DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void FocusControl(TField* field) {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* field) {}
  virtual void UpdateData() {}

 private:
  friend class TDataSource;

  void DataEvent(TDataEvent event, std::intptr_t info);
  void UpdateState();
  void UpdateRange();

  TDataSource* source_ = nullptr;
  int buffer_count_ = 1;
  int first_record_ = 0;  // index in the dataset's buffer window of this window's first record
  bool active_ = false;
  bool editing_ = false;
  bool updating_ = false;
};

// A link whose dataset is a detail of another; the dataset components' own links derive it.
class TDetailDataLink : public TDataLink {
 public:
  virtual TDataSet* GetDetailDataSet() { return nullptr; }
};

// The master side of a master-detail pair: the master fields by name (";"-separated) and two
// notices for the detail: the master's current record or its key fields changed, or the master
// closed.
class TMasterDataLink : public TDetailDataLink {
 public:
  explicit TMasterDataLink(TDataSet* detail) : detail_(detail) {}

  const std::string& FieldNames() const { return field_names_; }
  void SetFieldNames(const std::string& names);
  const std::vector<TField*>& Fields() const { return fields_; }
  TDataSet* GetDetailDataSet() override { return detail_; }

  std::function<void(TMasterDataLink* Sender)> OnMasterChange;
  std::function<void(TMasterDataLink* Sender)> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(TField* field) override;

 private:
  TDataSet* detail_;
  std::string field_names_;
  std::vector<TField*> fields_;
};

}  // namespace pw

#endif  // PLATFORM_DATA_DATA_SOURCE_H
