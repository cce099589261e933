// A dataset over rows kept in memory, for tests of the data-aware layer and of what stands on
// it. Each row has a fixed id (its bookmark, 4 bytes) and one value per column in the field
// buffer form; BLOB columns hold their bytes. The cursor is an index into the row list:
// -1 before the first row, the row count after the last. Rows that OnFilterRecord refuses are
// skipped while Filtered is on.
#ifndef TESTS_SUPPORT_MEMORY_DATASET_H
#define TESTS_SUPPORT_MEMORY_DATASET_H

#include <optional>
#include <string>
#include <vector>

#include "platform/data/dataset.h"

namespace pw::testing {

class TMemoryDataSet : public TDataSet {
 public:
  using Value = std::optional<std::string>;  // nullopt = null
  struct Row {
    std::int32_t id;
    std::vector<Value> values;
  };

  struct Record;  // what a record buffer points to

  TMemoryDataSet() = default;
  ~TMemoryDataSet() override;

  // Columns, declared before the first open.
  void AddColumn(const std::string& name, TFieldType type, int size = 0, bool required = false);
  bool ReadOnlyData = false;

  const std::vector<Row>& Rows() const { return rows_; }
  int CursorPosition() const { return cursor_; }

  bool GetFieldData(TField* field, void* buffer) override;
  void SetFieldData(TField* field, const void* buffer) override;
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  bool BookmarkValid(const TBookmark& bookmark) override;
  int CompareBookmarks(const TBookmark& b1, const TBookmark& b2) override;
  void SetFiltered(bool value) override;

 protected:
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) override;
  bool IsCursorOpen() const override { return open_; }
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  void InternalFirst() override { cursor_ = -1; }
  void InternalLast() override { cursor_ = static_cast<int>(rows_.size()); }
  void InternalInitRecord(TRecordBuffer buffer) override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalDelete() override;
  void InternalGotoBookmark(const TBookmark& bookmark) override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
  void GetBookmarkData(TRecordBuffer buffer, void* data) override;
  void SetBookmarkData(TRecordBuffer buffer, const void* data) override;
  void ClearCalcFields(TRecordBuffer buffer) override;
  bool GetCanModify() override { return !ReadOnlyData; }
  int GetRecordCount() override;
  int GetRecNo() override;
  void SetRecNoValue(int value) override;

 private:

  Record* ActiveRecordBuffer() const;
  int IndexOfId(std::int32_t id) const;
  bool Accepted(const Row& row);
  void Fill(Record* rec, const Row& row);

  struct Column {
    std::string name;
    TFieldType type;
    int size;
    bool required;
  };
  std::vector<Column> columns_;
  std::vector<Row> rows_;
  std::int32_t next_id_ = 1;
  int cursor_ = -1;
  bool open_ = false;
  Record* filter_buffer_ = nullptr;
  Record* old_buffer_ = nullptr;
};

}  // namespace pw::testing

#endif  // TESTS_SUPPORT_MEMORY_DATASET_H
