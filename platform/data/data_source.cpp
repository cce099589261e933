// Data sources and links. A source passes the dataset's data events to its links only while
// it is enabled and its dataset open; each link keeps its window around the active record.
#include "platform/data/data_source.h"

#include <algorithm>

#include "platform/data/dataset.h"

namespace pw {

// ---- TDataSource ----

TDataSource::~TDataSource() {
  // Whatever the handlers refer to may be gone already.
  OnStateChange = nullptr;
  OnDataChange = nullptr;
  OnUpdateData = nullptr;
  // Detaching the dataset first makes the state inactive while the links are still attached, so
  // they hear of the closing through the normal event.
  SetDataSet(nullptr);
  // A copy is walked because SetDataSource(nullptr) comes back through RemoveLink, which erases
  // from links_.
  const std::vector<TDataLink*> links = links_;
  for (TDataLink* link : links) link->SetDataSource(nullptr);
}

void TDataSource::SetDataSet(TDataSet* dataset) {
  if (dataset == dataset_) return;
  if (dataset_) dataset_->RemoveDataSource(this);
  dataset_ = dataset;
  if (dataset_) dataset_->AddDataSource(this);
  UpdateState();
}

void TDataSource::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  UpdateState();
}

// Derives the state afresh from enabled_ and the dataset, so opening, closing, enabling and
// swapping datasets can share this one path.
void TDataSource::UpdateState() {
  const TDataSetState s =
      enabled_ && dataset_ ? dataset_->State() : TDataSetState::dsInactive;
  if (s == state_) return;
  // Stored before the notice goes out, because each link reads State() while handling it.
  state_ = s;
  NotifyLinks(TDataEvent::deUpdateState, 0);
  if (OnStateChange) OnStateChange(this);
}

void TDataSource::Edit() {
  // Only a browsing dataset is switched; one already editing or inserting is left alone.
  if (AutoEdit && dataset_ && state_ == TDataSetState::dsBrowse) dataset_->Edit();
}

bool TDataSource::IsLinkedTo(const TDataSet* dataset) const {
  const TDataSource* source = this;
  // A chain is at most as long as the datasets in it; the bound only guards a cycle made
  // before this check could refuse it.
  for (int hops = 0; source && hops < 1000; ++hops) {
    TDataSet* ds = source->dataset_;
    if (!ds) break;
    if (ds == dataset) return true;
    source = ds->GetDataSource();
  }
  return false;
}

void TDataSource::NotifyLinks(TDataEvent event, std::intptr_t info) {
  // A handler may detach or destroy links during the loop. The copy keeps the iteration valid, and
  // the search in links_ skips a pointer that has been removed since, without dereferencing it.
  const std::vector<TDataLink*> links = links_;
  for (TDataLink* link : links)
    if (std::find(links_.begin(), links_.end(), link) != links_.end()) link->DataEvent(event, info);
}

void TDataSource::DataEvent(TDataEvent event, std::intptr_t info) {
  // Handled ahead of the inactive check below, since this event is what takes the source out of
  // the inactive state.
  if (event == TDataEvent::deUpdateState) {
    UpdateState();
    return;
  }
  if (state_ == TDataSetState::dsInactive) return;
  NotifyLinks(event, info);
  switch (event) {
    case TDataEvent::deFieldChange:
    case TDataEvent::deRecordChange:
    case TDataEvent::deDataSetChange:
    case TDataEvent::deDataSetScroll:
    case TDataEvent::deLayoutChange:
      if (OnDataChange)
        OnDataChange(this, event == TDataEvent::deFieldChange ? reinterpret_cast<TField*>(info) : nullptr);
      break;
    case TDataEvent::deUpdateRecord:
      if (OnUpdateData) OnUpdateData(this);
      break;
    default: break;
  }
}

void TDataSource::AddLink(TDataLink* link) {
  links_.push_back(link);
  if (dataset_) dataset_->UpdateBufferCount();
}

void TDataSource::RemoveLink(TDataLink* link) {
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
  if (dataset_) dataset_->UpdateBufferCount();
}

// ---- TDataLink ----

TDataLink::~TDataLink() {
  // Only unlists itself; going through SetDataSource(nullptr) would run the notification hooks
  // during destruction.
  if (source_) source_->RemoveLink(this);
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == source_) return;
  if (source_) source_->RemoveLink(this);
  source_ = source;
  if (source_) source_->AddLink(this);
  UpdateState();
}

TDataSet* TDataLink::DataSet() const { return source_ ? source_->DataSet() : nullptr; }

int TDataLink::ActiveRecord() const {
  TDataSet* ds = DataSet();
  // Turns a dataset buffer index into a window index: active record 7 with first_record_ 5 gives
  // 2. SetActiveRecord adds the offset back.
  return active_ && ds ? ds->ActiveRecord() - first_record_ : 0;
}

void TDataLink::SetActiveRecord(int value) {
  TDataSet* ds = DataSet();
  if (active_ && ds) ds->SetActiveRecord(value + first_record_);
}

int TDataLink::RecordCount() const {
  TDataSet* ds = DataSet();
  if (!active_ || !ds) return 0;
  // With 12 buffered records, first_record_ 10 and a window of 5, the result is 2.
  return std::clamp(ds->BufferedCount() - first_record_, 0, buffer_count_);
}

// Moves the window no further than needed. lo is the smallest start that still shows the active
// record; hi is the largest that shows it without leaving rows empty at the end. With a window of
// 5, active record 7 and 10 buffered records, lo is 3 and hi is 5, so a start of 0 becomes 3.
void TDataLink::UpdateRange() {
  TDataSet* ds = DataSet();
  if (!ds) return;
  const int active = ds->ActiveRecord();
  const int lo = std::max(0, active - buffer_count_ + 1);
  const int hi = std::max(lo, std::min(active, std::max(0, ds->BufferedCount() - buffer_count_)));
  first_record_ = std::clamp(first_record_, lo, hi);
}

void TDataLink::SetBufferCount(int value) {
  value = std::max(value, 1);
  if (value == buffer_count_) return;
  buffer_count_ = value;
  TDataSet* ds = DataSet();
  if (active_ && ds) {
    UpdateRange();
    ds->UpdateBufferCount();
    // Fitted again, against the active record and record count the dataset reports after its
    // buffer update.
    UpdateRange();
  }
}

bool TDataLink::Bof() const {
  TDataSet* ds = DataSet();
  return !ds || ds->Bof();
}

bool TDataLink::Eof() const {
  TDataSet* ds = DataSet();
  return !ds || ds->Eof();
}

int TDataLink::MoveBy(int distance) {
  TDataSet* ds = DataSet();
  return active_ && ds ? ds->MoveBy(distance) : 0;
}

bool TDataLink::Edit() {
  if (!ReadOnly && source_) source_->Edit();
  // editing_ is not set here but in UpdateState, when the dataset's state change arrives through
  // the source.
  return editing_;
}

void TDataLink::UpdateRecord() {
  // While set, DataEvent drops field and record changes, so the writes made by UpdateData do not
  // come back as RecordChanged.
  updating_ = true;
  try {
    UpdateData();
  } catch (...) {
    // Without this reset an exception would leave the link deaf to later record changes.
    updating_ = false;
    throw;
  }
  updating_ = false;
}

void TDataLink::UpdateState() {
  const bool now_active = source_ && source_->State() != TDataSetState::dsInactive;
  if (now_active != active_) {
    active_ = now_active;
    // Each opening or closing starts the window at the top; UpdateRange then moves it if the
    // active record lies further down.
    first_record_ = 0;
    if (active_) UpdateRange();
    ActiveChanged();
  }
  // Testing active_ first avoids reading the state of a null source. When the dataset closes,
  // ActiveChanged comes before EditingChanged.
  const bool now_editing = active_ && IsEditState(source_->State()) && !ReadOnly;
  if (now_editing != editing_) {
    editing_ = now_editing;
    EditingChanged();
  }
}

void TDataLink::DataEvent(TDataEvent event, std::intptr_t info) {
  switch (event) {
    case TDataEvent::deUpdateState: UpdateState(); break;
    case TDataEvent::deFieldChange:
    case TDataEvent::deRecordChange:
      if (!updating_)
        RecordChanged(event == TDataEvent::deFieldChange ? reinterpret_cast<TField*>(info) : nullptr);
      break;
    case TDataEvent::deDataSetChange:
    case TDataEvent::deDataSetScroll:
    case TDataEvent::deLayoutChange: {
      int distance = 0;
      TDataSet* ds = DataSet();
      // In dsSetKey the window stays put and the distance is 0, yet the hook below is still
      // called.
      if (ds && source_->State() != TDataSetState::dsSetKey) {
        const int active = ds->ActiveRecord();
        // For a scroll, info shifts the window start first, and distance is what is still missing
        // to reach the active record. With first_record_ 2, a window of 5, info -1 and active
        // record 7, the window becomes 1 to 5, distance is 2 and the new start is 3.
        const int first = first_record_ + (event == TDataEvent::deDataSetScroll ? static_cast<int>(info) : 0);
        const int last = first + buffer_count_ - 1;
        if (active > last)
          distance = active - last;
        else if (active < first)
          distance = active - first;
        first_record_ = std::max(0, first + distance);
      }
      if (event == TDataEvent::deDataSetChange)
        DataSetChanged();
      else if (event == TDataEvent::deDataSetScroll)
        DataSetScrolled(distance);
      else
        LayoutChanged();
      break;
    }
    case TDataEvent::deUpdateRecord: UpdateRecord(); break;
    case TDataEvent::deCheckBrowseMode: CheckBrowseMode(); break;
    case TDataEvent::deFocusControl: FocusControl(reinterpret_cast<TField*>(info)); break;
    default: break;
  }
}

// ---- TMasterDataLink ----

void TMasterDataLink::SetFieldNames(const std::string& names) {
  if (names == field_names_) return;
  field_names_ = names;
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  // Emptied before anything else, so no field pointers from a closed master remain.
  fields_.clear();
  if (Active()) fields_ = DataSet()->GetFieldList(field_names_);
  if (!detail_ || !detail_->Active()) return;
  // An active master without key fields counts as disabled for the detail.
  if (Active() && !fields_.empty()) {
    if (OnMasterChange) OnMasterChange(this);
  } else if (OnMasterDisable) {
    OnMasterDisable(this);
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (detail_ && detail_->Active()) detail_->CheckBrowseMode();
}

void TMasterDataLink::RecordChanged(TField* field) {
  if (!DataSource() || DataSource()->State() == TDataSetState::dsSetKey) return;
  if (!detail_ || !detail_->Active() || fields_.empty()) return;
  // A null field stands for the whole record and passes; a change to a field outside the master
  // fields does not concern the detail.
  if (field && std::find(fields_.begin(), fields_.end(), field) == fields_.end()) return;
  if (OnMasterChange) OnMasterChange(this);
}

}  // namespace pw
