// TKVNSchema: a named container of a catalog's tables (and, in later versions of the engine,
// of its views, procedures and functions), and TKVNSchemas, the catalog's list of them.
// Invariants: the combined list of tables and views holds exactly the base tables followed by
// the views, and is rebuilt whenever one of them changes; temporary tables and the two
// referenced-table lists are never stored.
#ifndef DBENGINE_CATALOG_SCHEMAS_H
#define DBENGINE_CATALOG_SCHEMAS_H

#include <cstdint>
#include <memory>
#include <string>

#include "dbengine/catalog/catalog_objects.h"

namespace kvn {

class TKVNBaseTables;
class TKVNReferencedTables;
class TKVNTemporaryTables;
class TKVNTemporaryViews;
class TKVNVirtualTables;

class TKVNSchema : public TKVNPrivilegedCatalogObject {
 public:
  TKVNSchema(TKVNConfig* root, TKVNCatalogLink* catalog);
  TKVNSchema(TKVNConfig* root, TKVNCatalogLink* catalog, TKVNUser* owner);
  ~TKVNSchema() override;

  // Also on the stored lists.
  void SetSystem(bool flag) override;
  void SetInternal(bool flag) override;
  void SetTemporary(bool flag) override;
  std::string GetKindName() const override { return "schema"; }
  std::int64_t MemorySize() const override;
  std::int32_t CountObjects() const override;
  void Reset() override;
  void Assign(const TKVNConfigObject& other) override;
  bool Equals(const TKVNConfigObject& other) const override;
  // The privileged form, then the base tables, views, procedures and functions.
  void SaveToStream(TKVNMemoryStream& stream, bool structure_only) override;
  // Views, procedures and functions cannot be read yet: a stream that holds any is refused.
  void LoadFromStream(TKVNMemoryStream& stream) override;
  void Validate() override;
  void Unprepare() override;

  // The base tables, then the views; 405 past 4096 entries.
  void RebuildVirtualTables();

  TKVNBaseTables* BaseTables() const { return base_tables_.get(); }
  TKVNTemporaryTables* TemporaryTables() const { return temporary_tables_.get(); }
  // The tables taking part in the current transaction, sorted by table number (the database
  // manager fills it).
  TKVNReferencedTables* TransactionTables() const { return transaction_tables_.get(); }
  // The tables a statement works on (the database manager fills it).
  TKVNReferencedTables* StatementTables() const { return statement_tables_.get(); }
  TKVNVirtualTables* VirtualTables() const { return virtual_tables_.get(); }
  // The views of the derived tables of the statements being bound; never stored.
  TKVNTemporaryViews* TemporaryViews() const { return temporary_views_.get(); }

 private:
  void MakeLists();
  // Reads a list count of objects this engine cannot hold yet; only 0 is accepted.
  void SkipEmptyList(TKVNMemoryStream& stream, const std::string& kind) const;

  std::unique_ptr<TKVNBaseTables> base_tables_;
  std::unique_ptr<TKVNTemporaryTables> temporary_tables_;
  std::unique_ptr<TKVNReferencedTables> transaction_tables_;
  std::unique_ptr<TKVNReferencedTables> statement_tables_;
  std::unique_ptr<TKVNVirtualTables> virtual_tables_;  // not owning; rebuilt
  std::unique_ptr<TKVNTemporaryViews> temporary_views_;
};

class TKVNSchemas : public TKVNPrivilegedCatalogObjects {
 public:
  using TKVNPrivilegedCatalogObjects::TKVNPrivilegedCatalogObjects;

  std::string GetKindName() const override { return "schema"; }
  TKVNConfigObject* CreateObject() override;
  TKVNPrivilegedConfigObject* CreateObjectFor(TKVNUser* user) override;
  std::string GetSystemTableName() const override { return "Schema"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;

  TKVNSchema* GetSchema(std::int32_t index) const {
    return static_cast<TKVNSchema*>(Item(index));
  }
};

}  // namespace kvn

#endif  // DBENGINE_CATALOG_SCHEMAS_H
