// An item that names a column of a table by id: the columns of a key, of a foreign key's
// target, of a trigger's UPDATE OF list. Invariants: only the id is stored; the column is
// resolved on first use and forgotten by ResetReferences; the item has no name.
#ifndef DBENGINE_CATALOG_COLUMN_REFERENCES_H
#define DBENGINE_CATALOG_COLUMN_REFERENCES_H

#include <cstdint>
#include <string>

#include "dbengine/catalog/catalog_objects.h"

namespace kvn {

class TKVNColumn;

class TKVNColumnReference : public TKVNCatalogObject {
 public:
  using TKVNCatalogObject::TKVNCatalogObject;

  bool HasName() const override { return false; }
  void ResetReferences() override { column_ = nullptr; }
  // The referrer becomes a dependent of the column with the id.
  void RegisterReference(TKVNConfigObject* object) override;
  // Follows a renumbered column, without marking the catalog modified.
  void UpdateReferenceID(TKVNConfigObject* object, std::int32_t new_id) override;
  void Assign(const TKVNConfigObject& other) override;
  // The same class and the same column id.
  bool Equals(const TKVNConfigObject& other) const override;
  void SaveToStream(TKVNMemoryStream& stream, bool structure_only) override;
  void LoadFromStream(TKVNMemoryStream& stream) override;

  // 401 when the id names no column of the table the item reads from.
  TKVNColumn* GetColumn();
  void SetColumn(TKVNColumn* column);
  std::int32_t ColumnID() const { return column_id_; }

 protected:
  // The object the item belongs to (a constraint, a trigger): the parent of its list.
  TKVNConfigObject* Referrer() const;
  // The columns the id is looked up in; nullptr outside a table.
  virtual TKVNConfigObjects* ColumnSource() const = 0;

 private:
  TKVNColumn* column_ = nullptr;  // resolved; not owned
  std::int32_t column_id_ = 0;
};

// Appends an item naming the column to the list; the item goes when the list refuses it.
template <typename Item>
Item* AddColumnReference(TKVNConfigObjects& list, TKVNColumn* column) {
  auto* item = static_cast<Item*>(list.NewObject());
  item->SetColumn(column);
  try {
    list.Add(item);
  } catch (...) {
    delete item;
    throw;
  }
  return item;
}

// The information table of such items: TableName, <owner>Name, ColumnName, OrdinalPos, the
// first three indexed.
void DefineColumnReferenceTable(TKVNSystemTableDefinition& table, const char* owner_column);

}  // namespace kvn

#endif  // DBENGINE_CATALOG_COLUMN_REFERENCES_H
