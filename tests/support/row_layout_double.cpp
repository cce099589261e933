// Column offsets and the row values double's buffer.
#include "tests/support/row_layout_double.h"

#include <stdexcept>

#include "dbengine/foundation/data_types.h"

namespace kvn::testing {

// Lays out a test table's columns one after another and backs a row over them with a buffer sized
// once, so all columns must be added before the row values are built. Large objects are refused
// with an exception, both as columns and when loaded or stored.
ColumnDouble& RowLayoutDouble::Add(const std::string& name, std::int32_t type,
                                   std::int32_t sub_type, std::int32_t length, std::int32_t scale,
                                   std::int32_t collation) {
  if (type == kTypeLargeObject) throw std::invalid_argument("no large objects in the double");
  auto column = std::make_unique<ColumnDouble>();
  column->id = static_cast<std::int32_t>(columns_.size()) + 1;
  column->name = name;
  column->type = type;
  column->sub_type = sub_type;
  column->scale = scale;
  column->collation = collation;
  column->offset = row_size_;
  column->data_size = DataTypeBinarySize(type, length);
  TypeDataSize(type, sub_type, length, true, column->data_size, column->length);
  // The extra byte is the has-value byte before the data: after the 17-byte header, a first column
  // with 4 data bytes gets offset 17 and the next one 22.
  row_size_ += column->data_size + 1;
  columns_.push_back(std::move(column));
  return *columns_.back();
}

// Indexes count from 0, unlike ids; at() throws for one out of range, negative included.
TKVNColumnLayout* RowLayoutDouble::GetColumn(std::int32_t index) const {
  return columns_.at(static_cast<std::size_t>(index)).get();
}

RowValuesDouble::RowValuesDouble(TKVNRowLayout& layout) : TKVNRowValues(&layout) {
  buffer_.SetSize(layout.RowSize());
  SetRowBuffer(&buffer_);
  CreateValues();
  SetAllNull();
}

void RowValuesDouble::ReadBlob(std::int32_t, TKVNMemoryStream&, bool) {
  throw std::logic_error("no large objects in the double");
}

void RowValuesDouble::WriteBlob(bool, std::int32_t&, std::int32_t&, std::int32_t,
                                TKVNMemoryStream&) {
  throw std::logic_error("no large objects in the double");
}

}  // namespace kvn::testing
