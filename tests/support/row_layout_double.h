// A table's column list for tests of what reads and writes rows (cursors, filters, the
// evaluator, benchmarks): columns laid out after the 17-byte row header the way the catalog
// lays them out (a has-value byte, then the data; varying text with a 2-byte length), without
// computed columns or large objects; and row values over such a buffer that refuse to load or
// store large objects.
#ifndef TESTS_SUPPORT_ROW_LAYOUT_DOUBLE_H
#define TESTS_SUPPORT_ROW_LAYOUT_DOUBLE_H

#include <memory>
#include <string>
#include <vector>

#include "dbengine/foundation/row_values.h"

namespace kvn::testing {

struct ColumnDouble : TKVNColumnLayout {
  std::int32_t id = 0;
  std::string name;
  std::string description;
  std::int32_t offset = 0;
  std::int32_t type = 0;
  std::int32_t sub_type = 0;
  std::int32_t length = 0;
  std::int32_t data_size = 0;
  std::int32_t scale = 0;
  std::int32_t collation = 0;
  std::vector<std::int32_t> dependents;

  std::int32_t ObjectID() const override { return id; }
  bool Hidden() const override { return false; }
  bool ReadOnly() const override { return false; }
  const std::string& Name() const override { return name; }
  const std::string& Description() const override { return description; }
  std::int32_t Offset() const override { return offset; }
  std::int32_t DataType() const override { return type; }
  std::int32_t SubType() const override { return sub_type; }
  std::int32_t Length() const override { return length; }
  std::int32_t DataSize() const override { return data_size; }
  std::int32_t Scale() const override { return scale; }
  std::int32_t Collation() const override { return collation; }
  bool Computed() const override { return false; }
  std::shared_ptr<TKVNExpr> CreateComputedRowValueExpr() const override { return nullptr; }
  const std::vector<std::int32_t>& Dependents() const override { return dependents; }
  std::int32_t BlobCompressionLevel() const override { return 0; }
};

class RowLayoutDouble : public TKVNRowLayout {
 public:
  // Appends a column after the last one; ids count from 1.
  ColumnDouble& Add(const std::string& name, std::int32_t type, std::int32_t sub_type = 0,
                    std::int32_t length = 0, std::int32_t scale = 0, std::int32_t collation = 0);
  std::int32_t ColumnCount() const override { return static_cast<std::int32_t>(columns_.size()); }
  TKVNColumnLayout* GetColumn(std::int32_t index) const override;
  std::int32_t RowSize() const override { return row_size_; }
  const std::vector<std::int32_t>& BlobColumns() const override { return blobs_; }

 private:
  std::vector<std::unique_ptr<ColumnDouble>> columns_;
  std::vector<std::int32_t> blobs_;  // always empty
  std::int32_t row_size_ = kRowHeaderSize;
};

// Row values over a buffer of their own, sized for the layout, with every value made.
class RowValuesDouble : public TKVNRowValues {
 public:
  explicit RowValuesDouble(TKVNRowLayout& layout);
  TKVNMemoryStream& Buffer() { return buffer_; }
  void ReadBlob(std::int32_t, TKVNMemoryStream&, bool) override;
  void WriteBlob(bool, std::int32_t&, std::int32_t&, std::int32_t, TKVNMemoryStream&) override;
  void EvaluateExpr(TKVNExpr*, TKVNValue&) override {}

 private:
  TKVNMemoryStream buffer_;
};

}  // namespace kvn::testing

#endif  // TESTS_SUPPORT_ROW_LAYOUT_DOUBLE_H
