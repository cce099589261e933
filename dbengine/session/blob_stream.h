// TKVNBlobStream: a stream over the BLOB or CLOB value of a field in the record a dataset
// shows when the stream is made. It reads and writes the engine value's own data stream; a
// stream for writing needs a writable field in an edit state, and one opened with bmWrite
// starts empty with the value null. Closing a stream that wrote marks the field modified and
// tells the dataset that the field changed. A stream made where there is no record has no
// value: it reads, writes and seeks nothing.
#ifndef DBENGINE_SESSION_BLOB_STREAM_H
#define DBENGINE_SESSION_BLOB_STREAM_H

#include <cstdint>

#include "platform/core/stream.h"
#include "platform/data/data_types.h"

namespace pw {
class TField;
}

namespace kvn {

class TKVNDataSet;
class TKVNMemoryStream;
class TKVNRowValue;

class TKVNBlobStream : public pw::TStream {
 public:
  TKVNBlobStream(pw::TField* field, TKVNDataSet* dataset, pw::TBlobStreamMode mode);
  ~TKVNBlobStream() override;
  TKVNBlobStream(const TKVNBlobStream&) = delete;
  TKVNBlobStream& operator=(const TKVNBlobStream&) = delete;

  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  std::int64_t Seek(std::int64_t offset, pw::TSeekOrigin origin) override;
  void SetSize(std::int64_t size) override;

  bool HasValue() const { return value_ != nullptr; }
  bool Modified() const { return modified_; }

 private:
  TKVNMemoryStream* Data() const;
  bool FieldModified() const;
  void SetFieldModified();
  bool PassingState() const;  // the dataset reads the filter or the old values

  pw::TField* field_;
  TKVNDataSet* dataset_;
  pw::TRecordBuffer buffer_ = nullptr;  // the record the stream was made on
  int field_no_ = 0;
  pw::TBlobStreamMode mode_;
  bool modified_ = false;
  TKVNRowValue* value_ = nullptr;  // the field's value in the record's row; not owned
};

}  // namespace kvn

#endif  // DBENGINE_SESSION_BLOB_STREAM_H
