// Items that name a column by id, shared by constraints and triggers.
#include "dbengine/catalog/column_references.h"

#include <typeinfo>

#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/information_tables.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/memory_stream.h"

namespace kvn {

// Climbs two levels, from the item to its list and from the list to the list's parent. An item
// that is not in a list yet has no referrer, so callers must test for nullptr.
TKVNConfigObject* TKVNColumnReference::Referrer() const {
  const TKVNConfigObject* list = Parent();
  return list != nullptr ? list->Parent() : nullptr;
}

TKVNColumn* TKVNColumnReference::GetColumn() {
  if (column_ != nullptr) return column_;
  TKVNConfigObjects* columns = ColumnSource();
  if (columns == nullptr)
    throw EKVNException(100, "The " + GetKindName() + " does not belong to a table");
  // The hit is kept in column_, so later calls skip the search until ResetReferences, Assign or
  // LoadFromStream clears it.
  column_ = static_cast<TKVNColumn*>(columns->FindByID(column_id_, true));
  return column_;
}

void TKVNColumnReference::SetColumn(TKVNColumn* column) {
  column_ = column;
  // A null column is stored as id 0.
  SetField(column_id_, column != nullptr ? column->ID() : 0);
}

void TKVNColumnReference::RegisterReference(TKVNConfigObject* object) {
  // Class and id must both match, since an object of another kind may carry the same number.
  if (dynamic_cast<TKVNColumn*>(object) != nullptr && object->ID() == column_id_ &&
      Referrer() != nullptr)
    object->GetDependents()->Add(Referrer());
}

void TKVNColumnReference::UpdateReferenceID(TKVNConfigObject* object, std::int32_t new_id) {
  if (dynamic_cast<TKVNColumn*>(object) != nullptr && object->ID() == column_id_)
    column_id_ = new_id;
}

void TKVNColumnReference::Assign(const TKVNConfigObject& other) {
  TKVNCatalogObject::Assign(other);
  if (const auto* reference = dynamic_cast<const TKVNColumnReference*>(&other)) {
    // Only the id is copied. The other item's resolved pointer may belong to another table's list,
    // so the next GetColumn searches this item's own ColumnSource.
    column_id_ = reference->column_id_;
    column_ = nullptr;
  }
}

bool TKVNColumnReference::Equals(const TKVNConfigObject& other) const {
  // The exact class test comes first because it is what makes the static_cast valid.
  return typeid(*this) == typeid(other) &&
         column_id_ == static_cast<const TKVNColumnReference&>(other).column_id_;
}

void TKVNColumnReference::SaveToStream(TKVNMemoryStream& stream, bool structure_only) {
  TKVNCatalogObject::SaveToStream(stream, structure_only);
  stream.WriteInt32(column_id_);
}

void TKVNColumnReference::LoadFromStream(TKVNMemoryStream& stream) {
  TKVNCatalogObject::LoadFromStream(stream);
  // Reads back the single id that SaveToStream writes after the base part.
  column_id_ = stream.ReadInt32();
  column_ = nullptr;
}

void DefineColumnReferenceTable(TKVNSystemTableDefinition& table, const char* owner_column) {
  DefineInformationTable(table,
                         {InfoVarChar("TableName", 40, true), InfoVarChar(owner_column, 40, true),
                          InfoVarChar("ColumnName", 40, true), InfoInteger("OrdinalPos")},
                         {"TableName", owner_column, "ColumnName"});
}

}  // namespace kvn
