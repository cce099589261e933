// A small fake table for row and cursor tests: columns laid out after the 17-byte header the
// way the catalog lays them out, and row values whose large objects live in a map.
#ifndef TESTS_DBENGINE_FOUNDATION_ROW_TEST_SUPPORT_H
#define TESTS_DBENGINE_FOUNDATION_ROW_TEST_SUPPORT_H
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/row_values.h"

namespace kvn::testing {

struct FakeColumn : TKVNColumnLayout {
  std::int32_t id = 0;
  bool hidden = false;
  std::string name;
  std::string description;
  std::int32_t offset = 0;
  std::int32_t type = kTypeInteger;
  std::int32_t sub_type = 0;
  std::int32_t length = 0;
  std::int32_t data_size = 0;
  std::int32_t collation = 0;
  bool computed = false;
  std::vector<std::int32_t> dependents;
  // Makes the expression of each computed value; without it the values get none.
  std::function<std::shared_ptr<TKVNExpr>()> row_value_expr;
  std::int32_t ObjectID() const override { return id; }
  bool Hidden() const override { return hidden; }
  bool ReadOnly() const override { return false; }
  const std::string& Name() const override { return name; }
  const std::string& Description() const override { return description; }
  std::int32_t Offset() const override { return offset; }
  std::int32_t DataType() const override { return type; }
  std::int32_t SubType() const override { return sub_type; }
  std::int32_t Length() const override { return length; }
  std::int32_t DataSize() const override { return data_size; }
  std::int32_t Scale() const override { return 0; }
  std::int32_t Collation() const override { return collation; }
  bool Computed() const override { return computed; }
  std::shared_ptr<TKVNExpr> CreateComputedRowValueExpr() const override {
    return row_value_expr ? row_value_expr() : nullptr;
  }
  const std::vector<std::int32_t>& Dependents() const override { return dependents; }
  std::int32_t BlobCompressionLevel() const override { return 0; }
  // Offset() and Length() answered from the fields themselves, as the catalog's columns answer.
  void AnswerFromFields() { AnswerFrom(&offset, &length); }
};

class FakeTable : public TKVNRowLayout {
 public:
  // Adds a column after the last one; its area is the has-value byte and its data.
  FakeColumn& Add(const std::string& name, std::int32_t type, std::int32_t sub_type,
                  std::int32_t length) {
    auto column = std::make_unique<FakeColumn>();
    column->id = static_cast<std::int32_t>(columns_.size()) + 1;
    column->name = name;
    column->type = type;
    column->sub_type = sub_type;
    column->offset = row_size_;
    column->data_size = DataTypeBinarySize(type, length);
    TypeDataSize(type, sub_type, length, true, column->data_size, column->length);
    if (type == kTypeLargeObject) column->data_size = 8;
    row_size_ += column->data_size + 1;
    if (type == kTypeLargeObject) blobs_.push_back(static_cast<std::int32_t>(columns_.size()));
    columns_.push_back(std::move(column));
    return *columns_.back();
  }
  std::int32_t ColumnCount() const override { return static_cast<std::int32_t>(columns_.size()); }
  TKVNColumnLayout* GetColumn(std::int32_t index) const override {
    return columns_[static_cast<std::size_t>(index)].get();
  }
  FakeColumn& Column(std::int32_t index) { return *columns_[static_cast<std::size_t>(index)]; }
  std::int32_t RowSize() const override { return row_size_; }
  const std::vector<std::int32_t>& BlobColumns() const override { return blobs_; }

 private:
  std::vector<std::unique_ptr<FakeColumn>> columns_;
  std::vector<std::int32_t> blobs_;
  std::int32_t row_size_ = kRowHeaderSize;
};

// Large objects in a map by block; computed columns are twice the column the test names.
class FakeRowValues : public TKVNRowValues {
 public:
  FakeRowValues(TKVNRowLayout* columns, std::map<std::int32_t, std::string>* blobs)
      : TKVNRowValues(columns), blobs_(blobs) {
    CreateValues();
  }
  std::int32_t evaluations = 0;
  std::int32_t doubled_column = 1;
  std::int32_t reads = 0;

  void ReadBlob(std::int32_t block, TKVNMemoryStream& target, bool) override {
    ++reads;
    // A block the table never wrote is a damaged row, as the table's own reader reports it.
    const auto found = blobs_->find(block);
    if (found == blobs_->end())
      throw EKVNException(601, "The table Fake is corrupt (cannot find BLOB block " +
                                   std::to_string(block) + ")");
    const std::string& data = found->second;
    target.SetPosition(0);
    target.WriteBuffer(data.data(), static_cast<std::int32_t>(data.size()));
  }
  void WriteBlob(bool, std::int32_t& block, std::int32_t& size, std::int32_t,
                 TKVNMemoryStream& source) override {
    if (block == 0) block = static_cast<std::int32_t>(blobs_->size()) + 1;
    (*blobs_)[block] = std::string(reinterpret_cast<const char*>(source.GetMemory()),
                                   static_cast<std::size_t>(source.GetSize()));
    size = static_cast<std::int32_t>(source.GetSize());
  }
  void EvaluateExpr(TKVNExpr*, TKVNValue& result) override {
    ++evaluations;
    TKVNValue* source = Value(doubled_column);
    if (source->IsNull()) {
      result.SetIsNull(true);
      return;
    }
    result.SetAsInteger(source->AsInteger() * 2);
  }

 private:
  std::map<std::int32_t, std::string>* blobs_;
};

}  // namespace kvn::testing

#endif  // TESTS_DBENGINE_FOUNDATION_ROW_TEST_SUPPORT_H
