// The catalog's columns answering for row buffers.
#include "dbengine/storage/catalog_row_layout.h"

#include <algorithm>

#include "dbengine/catalog/columns.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/sql/computed_row_expr.h"

namespace kvn {

// The catalog column's offset and length are read where it keeps them: a change of the column
// reaches the values over this layout as Offset() and Length() would pass it on.
TKVNCatalogColumnLayout::TKVNCatalogColumnLayout(TKVNColumn* column) : column_(column) {
  AnswerFrom(column->RowOffsetAt(), column->LengthAt());
}

// These getters ask the catalog column anew on each call and keep no copy, so the column must
// outlive its entry.
std::int32_t TKVNCatalogColumnLayout::ObjectID() const { return column_->ID(); }
bool TKVNCatalogColumnLayout::Hidden() const { return column_->Hidden(); }
bool TKVNCatalogColumnLayout::ReadOnly() const { return column_->ReadOnly(); }
const std::string& TKVNCatalogColumnLayout::Name() const { return column_->Name(); }
const std::string& TKVNCatalogColumnLayout::Description() const {
  return column_->Description();
}
std::int32_t TKVNCatalogColumnLayout::Offset() const { return column_->RowOffset(); }
std::int32_t TKVNCatalogColumnLayout::DataType() const { return column_->DataType(); }
std::int32_t TKVNCatalogColumnLayout::SubType() const { return column_->SubType(); }
std::int32_t TKVNCatalogColumnLayout::Length() const { return column_->Length(); }
std::int32_t TKVNCatalogColumnLayout::DataSize() const { return column_->DataSize(); }
std::int32_t TKVNCatalogColumnLayout::Scale() const { return column_->Scale(); }
std::int32_t TKVNCatalogColumnLayout::Collation() const { return column_->Collation(); }
bool TKVNCatalogColumnLayout::Computed() const { return column_->Computed(); }

// Each call builds a new expression object from the column's own. The result is nullptr for a
// column that is not computed, and also for one marked computed that has no expression yet, so
// callers must check it.
std::shared_ptr<TKVNExpr> TKVNCatalogColumnLayout::CreateComputedRowValueExpr() const {
  if (!column_->Computed() || column_->ComputedExpr() == nullptr) return nullptr;
  return std::make_shared<TKVNComputedRowValueExpr>(*column_->ComputedExpr());
}

std::int32_t TKVNCatalogColumnLayout::BlobCompressionLevel() const {
  return column_->Compression();
}

TKVNCatalogRowLayout::TKVNCatalogRowLayout(TKVNColumns* columns) : columns_(columns) {
  // A negative count is raised to 0 first, since the cast to an unsigned size would turn -1 into a
  // huge reservation.
  entries_.reserve(static_cast<std::size_t>(std::max(columns->Count(), 0)));
  for (std::int32_t i = 0; i < columns->Count(); ++i) {
    TKVNColumn* column = columns->GetColumn(i);
    entries_.emplace_back(column);
    // Holds column indexes in ascending order: with large objects in columns 1 and 3, the list is
    // {1, 3}.
    if (column->DataType() == kTypeLargeObject) blobs_.push_back(i);
  }
  // Turns the catalog's dependency lists into positions: if the columns at positions 3 and 5
  // depend on column 1, entry 1 receives {3, 5}. A null list leaves the entry's own list empty.
  for (std::int32_t i = 0; i < columns->Count(); ++i) {
    TKVNSelectedColumns* dependents = columns->GetColumn(i)->DependentColumns();
    if (dependents == nullptr) continue;
    for (std::int32_t j = 0; j < dependents->Count(); ++j)
      entries_[static_cast<std::size_t>(i)].MutableDependents().push_back(
          dependents->GetColumn(j)->Position());
  }
}

// Counts the entries made at construction, so a column added to the catalog later does not show
// here.
std::int32_t TKVNCatalogRowLayout::ColumnCount() const {
  return static_cast<std::int32_t>(entries_.size());
}

// The index is not checked and must lie from 0 to ColumnCount() - 1. The pointer is into this
// layout's own storage and ends with it.
TKVNColumnLayout* TKVNCatalogRowLayout::GetColumn(std::int32_t index) const {
  return const_cast<TKVNCatalogColumnLayout*>(&entries_[static_cast<std::size_t>(index)]);
}

// Read from the catalog at the time of the call, unlike the column count, so the two can disagree
// once the columns change.
std::int32_t TKVNCatalogRowLayout::RowSize() const { return columns_->RowSize(); }

TKVNColumn* TKVNCatalogRowLayout::CatalogColumn(std::int32_t index) const {
  return entries_[static_cast<std::size_t>(index)].Column();
}

}  // namespace kvn
