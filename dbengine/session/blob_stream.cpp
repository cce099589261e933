// The BLOB stream of a TKVNDataSet field: checks made when it opens, the engine value's data
// stream behind reads, writes and seeks, and what closing it tells the field and the dataset.
#include "dbengine/session/blob_stream.h"

#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/row_values.h"
#include "dbengine/foundation/stream.h"
#include "dbengine/session/dataset.h"
#include "dbengine/session/engine_component.h"
#include "platform/data/data_error.h"
#include "platform/data/field_kinds.h"

namespace kvn {

using pw::TBlobStreamMode;
using pw::TDataSetState;

// The value pointer is stored only when there is a record, a value and a data stream, and the
// engine call completed. In every other case it stays null, and reads, writes and seeks then
// return 0.
TKVNBlobStream::TKVNBlobStream(pw::TField* field, TKVNDataSet* dataset, TBlobStreamMode mode)
    : field_(field), dataset_(dataset), field_no_(field->FieldNo()), mode_(mode) {
  buffer_ = dataset_->GetActiveRecordBuffer();
  if (buffer_ == nullptr) return;
  // Only streams that may write are checked, and a field already marked modified skips the checks
  // unless the dataset is in a filter or old-value state.
  if ((PassingState() || !FieldModified()) && mode_ != TBlobStreamMode::bmRead) {
    if (field_->ReadOnly)
      pw::DatabaseErrorFmt(TKVNDataSet::kFieldReadOnlyText, {field_->DisplayName()},
                           dataset_->Name);
    if (!pw::IsEditState(dataset_->State()))
      pw::DatabaseError(TKVNDataSet::kNotEditingText, dataset_->Name);
  }
  TKVNRowValue* value = dataset_->ValueOf(buffer_, field_);
  if (value == nullptr) return;
  const bool completed = EngineCall(TKVNAbortOutcome::Ignore, [&] {
    TKVNMemoryStream* data = value->GetBlobStream();
    if (data == nullptr) return;
    data->SetPosition(0);
    // bmWrite alone discards the old content; other modes keep the bytes and start at position 0.
    if (mode_ == TBlobStreamMode::bmWrite) {
      data->SetSize(0);
      value->SetIsNull(true);
      modified_ = true;
    }
    value_ = value;
  });
  if (!completed) value_ = nullptr;
}

// The order matters: the field is marked modified before the release test. A BLOB field that was
// written therefore keeps its data outside the filter and old-value states, while an untouched one
// is released.
TKVNBlobStream::~TKVNBlobStream() {
  if (modified_ || mode_ == TBlobStreamMode::bmWrite) SetFieldModified();
  if (value_ != nullptr && (PassingState() || !FieldModified())) {
    try {
      value_->ReleaseBlob();
    } catch (...) {
    }
  }
  // The event comes last, when the field already shows as modified. A destructor must not throw,
  // so a failing event handler goes to the application's exception handling.
  if (modified_) {
    try {
      dataset_->DataEvent(pw::TDataEvent::deFieldChange, reinterpret_cast<std::intptr_t>(field_));
    } catch (...) {
      HandleApplicationException(std::current_exception());
    }
  }
}

bool TKVNBlobStream::PassingState() const {
  return dataset_->State() == TDataSetState::dsFilter ||
         dataset_->State() == TDataSetState::dsOldValue;
}

// A field that is not a TBlobField counts as unmodified, and SetFieldModified leaves it alone.
bool TKVNBlobStream::FieldModified() const {
  auto* blob = dynamic_cast<pw::TBlobField*>(field_);
  return blob != nullptr && blob->Modified;
}

void TKVNBlobStream::SetFieldModified() {
  if (auto* blob = dynamic_cast<pw::TBlobField*>(field_)) blob->Modified = true;
}

TKVNMemoryStream* TKVNBlobStream::Data() const {
  return value_ != nullptr ? value_->GetBlobStream() : nullptr;
}

std::int32_t TKVNBlobStream::Read(void* buffer, std::int32_t count) {
  TKVNMemoryStream* data = Data();
  if (data == nullptr || count <= 0) return 0;
  return data->ReadBuffer(buffer, count);
}

std::int32_t TKVNBlobStream::Write(const void* buffer, std::int32_t count) {
  // The mode is tested before the data and the count, so writing to a bmRead stream raises even
  // when there is nothing to write.
  if (mode_ == TBlobStreamMode::bmRead)
    pw::DatabaseErrorFmt(TKVNDataSet::kFieldReadOnlyText, {field_->DisplayName()},
                         dataset_->Name);
  TKVNMemoryStream* data = Data();
  if (data == nullptr || count <= 0) return 0;
  std::int32_t written = data->WriteBuffer(buffer, count);
  modified_ = true;
  return written;
}

std::int64_t TKVNBlobStream::Seek(std::int64_t offset, pw::TSeekOrigin origin) {
  TKVNMemoryStream* data = Data();
  if (data == nullptr) return 0;
  // The start is the default origin; the two tests below replace it for the others.
  std::int32_t from = kSeekFromStart;
  if (origin == pw::TSeekOrigin::soCurrent) from = kSeekFromPosition;
  if (origin == pw::TSeekOrigin::soEnd) from = kSeekFromEnd;
  return data->Seek(from, offset);
}

void TKVNBlobStream::SetSize(std::int64_t size) {
  TKVNMemoryStream* data = Data();
  if (data == nullptr) return;
  data->SetSize(size);
  // Any resize counts as a change, even to the same size, so closing the stream sends the field
  // change event.
  modified_ = true;
}

}  // namespace kvn
