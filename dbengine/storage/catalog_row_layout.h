// The columns of a catalog table as the row layout that row buffers and row values read: one
// entry per column, in column order, taken from the catalog when the table opens. A layout
// made before the catalog's columns change must be made again.
#ifndef DBENGINE_STORAGE_CATALOG_ROW_LAYOUT_H
#define DBENGINE_STORAGE_CATALOG_ROW_LAYOUT_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/foundation/row_values.h"

namespace kvn {

class TKVNColumn;
class TKVNColumns;

class TKVNCatalogColumnLayout : public TKVNColumnLayout {
 public:
  explicit TKVNCatalogColumnLayout(TKVNColumn* column);

  std::int32_t ObjectID() const override;
  bool Hidden() const override;
  bool ReadOnly() const override;
  const std::string& Name() const override;
  const std::string& Description() const override;
  std::int32_t Offset() const override;
  std::int32_t DataType() const override;
  std::int32_t SubType() const override;
  std::int32_t Length() const override;
  std::int32_t DataSize() const override;
  std::int32_t Scale() const override;
  std::int32_t Collation() const override;
  bool Computed() const override;
  std::shared_ptr<TKVNExpr> CreateComputedRowValueExpr() const override;
  const std::vector<std::int32_t>& Dependents() const override { return dependents_; }
  std::int32_t BlobCompressionLevel() const override;

  TKVNColumn* Column() const { return column_; }
  std::vector<std::int32_t>& MutableDependents() { return dependents_; }

 private:
  TKVNColumn* column_;                   // the catalog's; not owned
  std::vector<std::int32_t> dependents_;  // positions of the columns computed from this one
};

class TKVNCatalogRowLayout : public TKVNRowLayout {
 public:
  explicit TKVNCatalogRowLayout(TKVNColumns* columns);

  std::int32_t ColumnCount() const override;
  TKVNColumnLayout* GetColumn(std::int32_t index) const override;
  std::int32_t RowSize() const override;
  const std::vector<std::int32_t>& BlobColumns() const override { return blobs_; }
  TKVNColumn* CatalogColumn(std::int32_t index) const;

 private:
  TKVNColumns* columns_;  // not owned
  // One block, reserved whole before the first entry and never grown, so that the pointers
  // GetColumn hands out hold.
  std::vector<TKVNCatalogColumnLayout> entries_;
  std::vector<std::int32_t> blobs_;
};

}  // namespace kvn

#endif  // DBENGINE_STORAGE_CATALOG_ROW_LAYOUT_H
