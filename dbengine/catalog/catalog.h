// TKVNCatalog: the root of everything a database's catalog file holds. It keeps the catalog's
// stored version, its modified flag and the id counter of its objects, and owns the two
// schemas every catalog has: "Information" (built in, never stored) and "Default". Its stream
// form is the whole body of the catalog file. Invariants: ids 1 (the catalog), 3 and 4 (the two
// schemas) are fixed; DefaultSchema and InformationSchema always point into Schemas, also after
// a reload; table numbers of one schema are unique, from 1 to 4096.
#ifndef DBENGINE_CATALOG_CATALOG_H
#define DBENGINE_CATALOG_CATALOG_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dbengine/catalog/catalog_objects.h"
#include "dbengine/catalog/config_file.h"
#include "dbengine/catalog/lockable_config_object.h"

namespace kvn {

class TKVNBaseTable;
class TKVNColumn;
class TKVNColumns;
class TKVNDatabaseContainer;
class TKVNPrivilegedConfigObject;
class TKVNPrivilegedConfigObjects;
class TKVNSchema;
class TKVNSchemas;
class TKVNUser;
class TKVNExprToken;
class TKVNIndex;
class TKVNTableLink;
class TKVNView;
class TKVNVirtualTable;

class TKVNCatalog : public TKVNLockableConfigObject, public TKVNCatalogLink {
 public:
  explicit TKVNCatalog(TKVNConfig* root);
  ~TKVNCatalog() override;

  pw::Currency GetVersion() const override { return version_; }
  bool GetModified() const override { return modified_; }
  // Unconditional: catalog objects decide for themselves whether they may mark the catalog.
  void SetModified(bool flag) override { modified_ = flag; }
  void SetInternal(bool flag) override;
  void SetTemporary(bool flag) override;
  // No name or description is stored.
  bool HasName() const override { return false; }
  std::string GetKindName() const override { return "catalog"; }
  std::int64_t MemorySize() const override;
  std::int32_t CountObjects() const override;
  void Reset() override;
  void Assign(const TKVNConfigObject& other) override;
  bool Equals(const TKVNConfigObject& other) const override;
  // The version, the id counter, then the stored schemas ("Information" is never written).
  void SaveToStream(TKVNMemoryStream& stream, bool structure_only) override;
  // Refuses a version newer than the engine's before reading anything else, and a body that
  // is cut short or lacks the "Default" schema.
  void LoadFromStream(TKVNMemoryStream& stream) override;
  void Validate() override;
  // Read and write: offset 8193, length 4096; transaction: offset 8192, length 1.
  std::int32_t GetLockOffset(std::uint8_t lock_type) const override;
  std::int32_t GetLockLength(std::uint8_t lock_type) const override;

  // Advances the id counter (after 2147483647 it restarts at 1) and marks the catalog modified.
  std::int32_t NextObjectID() override;
  TKVNConfigObjects* DefaultTablesAndViews() const override;
  TKVNCatalogLink* DatabaseCatalog(const std::string& database) override;
  TKVNTableLink* FindSourceTable(const std::string& schema, const std::string& table) override;
  TKVNCatalog* AsCatalog() override { return this; }

  void SetVersion(pw::Currency version);
  std::int32_t NextID() const { return next_id_; }
  // The container of the open database: the catalog's Parent.
  TKVNDatabaseContainer* GetDatabase() const;
  // The smallest number >= 1 that no table or view of the default schema has.
  std::int32_t NextTableNumber() const;
  // The smallest number >= 1 that no procedure or function of the default schema has.
  std::int32_t NextRoutineNumber() const;

  // A table or view by name. With include_temporary the schema's temporary tables come first
  // and hide stored tables of the same name; raise gives 401 naming a "table or view".
  TKVNVirtualTable* FindTable(TKVNSchema* schema, const std::string& name,
                              bool include_temporary, bool raise, const TKVNUser* user) const;
  // A base table by name; 401 names a "table".
  TKVNBaseTable* FindBaseTable(TKVNSchema* schema, const std::string& name,
                               bool include_temporary, bool raise, const TKVNUser* user) const;
  // The schema named, or the default schema for an empty name; 401 naming a "schema".
  TKVNSchema* GetSchema(const std::string& name, bool raise) const;

  // ---- Binding services of catalog expressions (catalog_binding.cpp). The user's visibility
  // rules apply to lookups; nullptr restricts nothing.

  // The schema the node names (its SchemaName), or the default schema when it names none.
  TKVNSchema* GetSchemaOf(const TKVNExprToken* node, bool raise) const;
  // A table or view by name as queries see them: the schema's temporary views first.
  TKVNVirtualTable* FindQueryTable(TKVNSchema* schema, const std::string& name,
                                   bool include_temporary, bool raise,
                                   const TKVNUser* user) const;
  // The table a column node belongs to: its FROM entry's table, the table its qualifier names
  // (OldRow and NewRow name the given table), or the owner table.
  TKVNTableLink* FindColumnTable(const TKVNExprToken* node, const TKVNUser* user,
                                 bool include_temporary, const std::string& table_name,
                                 const std::string& schema_name, TKVNTableLink* owner_table) const;
  // Whether BindName reads the table and schema names it is given for the node of the kind:
  // only a column that no FROM entry binds is looked up by them.
  static bool BindingReadsTableName(const TKVNExprToken* node, std::uint8_t kind);
  // Resolves a name node of the kind (11 collation, 13 column, 26 function, 38 procedure,
  // 41 column of a known table, 51 table) and copies the bound object's attributes into it;
  // a derived table gets its temporary view.
  void BindName(TKVNExprToken* node, std::uint8_t kind, const std::string& table_name,
                const std::string& schema_name, TKVNTableLink* owner_table, TKVNUser* user);
  bool TableHasColumn(const TKVNExprToken* table, const TKVNExprToken* column,
                      const TKVNUser* user) const;
  // The same test, also giving the FROM entry's table and the column found, those BindName
  // finds for a column reference bound to that entry; both stay nil when BindName's lookup
  // for the user might answer otherwise.
  bool FindEntryColumn(const TKVNExprToken* table, const TKVNExprToken* column,
                       const TKVNUser* user, TKVNTableLink*& found_table,
                       TKVNColumn*& found_column) const;
  // The two halves of FindEntryColumn, for a caller that searches one entry's table for
  // several columns: the table the entry names (nullptr when none), then the column in it.
  TKVNVirtualTable* FindEntryTable(const TKVNExprToken* table, const TKVNUser* user) const;
  static bool FindTableColumn(TKVNVirtualTable* found, const TKVNExprToken* column,
                              const TKVNUser* user, TKVNTableLink*& found_table,
                              TKVNColumn*& found_column);
  // What BindName does for a column reference once it has its table and column.
  static void BindColumnOf(TKVNExprToken* node, TKVNTableLink& table, TKVNColumn& column);
  // Whether the column (found as BindName finds it) has a text index in its base table.
  bool HasTextIndex(const TKVNExprToken* node, const TKVNUser* user,
                    const std::string& table_name, const std::string& schema_name,
                    TKVNTableLink* owner_table) const;
  // One select column per visible column of the table, inserted at counter in the star's
  // list; counter moves past them.
  void ExpandSelectAll(TKVNVirtualTable& table, std::int32_t& counter, TKVNExprToken* star,
                       TKVNExprToken* table_node, TKVNUser* user);
  // One column node per visible column of the table, appended to the list.
  void ExpandColumnList(TKVNVirtualTable& table, TKVNExprToken* table_node,
                        TKVNExprToken* list, TKVNUser* user);
  // The derived table's view, found by the node's name, goes to OnDerivedTableReleased.
  void ReleaseDerivedTable(const TKVNExprToken* node, const TKVNUser* user);
  // A node typed like parameter index of the default schema's function (or procedure) of that
  // name; nullptr when there is no such routine or parameter. The caller owns the node.
  TKVNExprToken* GetFunctionParam(const std::string& name, std::int32_t index) const;
  TKVNExprToken* GetProcedureParam(const std::string& name, std::int32_t index) const;

  // ---- Query analysis and result tables (query_analysis.cpp), on a validated query tree.

  static bool QueryHasInto(const TKVNExprToken* query);
  static bool QueryHasGroupBy(const TKVNExprToken* query);
  static bool QueryHasOrderBy(const TKVNExprToken* query);
  static bool QueryHasNextQuery(const TKVNExprToken* query);
  // SELECT DISTINCT, or a duplicate-removing set operation (EXCEPT, INTERSECT, UNION) here or
  // in the next query.
  static bool QueryIsDistinct(const TKVNExprToken* query);
  static bool QueryIsSetOperation(const TKVNExprToken* query);
  // Some select item aggregates and no item outside an aggregate reads a column.
  static bool QueryIsAggregateOnly(const TKVNExprToken* query);
  static bool QueryHasRange(const TKVNExprToken* query);
  // COUNT(*) of one table, or MIN or MAX of a column that starts an index of it.
  bool QueryIsQuickAggregate(const TKVNExprToken* query);
  // The table or view of the first FROM entry, in another open database's catalog when the
  // entry names one; through updateable views down to their table when follow_views is set.
  TKVNVirtualTable* FindQueryTable(const TKVNExprToken* query, bool follow_views);
  // Whether the list's leading items name the index's leading columns with their collations
  // and directions.
  bool ListMatchesIndex(const TKVNExprToken* query, TKVNColumns& columns,
                        const TKVNExprToken* list, const TKVNIndex& index);
  // Whether a live cursor on the query's one table answers the query; position is then the
  // table's index that gives its order (-1 otherwise).
  bool IsUpdateableQuery(const TKVNExprToken* query, std::int32_t& position);
  // For a query that reads one base table, joins nothing and only sorts its rows (no GROUP
  // BY, DISTINCT or set operation): the table's index whose order is the ORDER BY's, so that
  // rows read along it come in result order; -1 when there is none.
  std::int32_t SourceIndexInOrder(const TKVNExprToken* query);
  // The result table of a materialised query: "__RowID", one column per select item, and the
  // internal indexes "__GroupBy", "__OrderBy" and "__Distinct" the rows are generated through.
  // Rows generated in ORDER BY order (rows_in_order) are kept in that order: "__OrderBy" is
  // then on "__RowID".
  void DefineColumnsFromQuery(const TKVNExprToken* query, TKVNVirtualTable& table,
                              bool with_source_names, bool rows_in_order = false);
  // All that DefineColumnsFromQuery takes from the query itself, as one text: the select
  // items' names, types and hidden flags and the sources of their columns. Empty for a query
  // whose result needs indexes of its own (GROUP BY, ORDER BY, DISTINCT, a set operation other
  // than UNION ALL).
  // Queries with the same key define the same result table while the catalog resolves their
  // sources alike, which ResultTableStillFits checks.
  std::string ResultShapeKey(const TKVNExprToken* query, bool with_source_names);
  // Whether a table that DefineColumnsFromQuery made for a query with the same shape key
  // still has the key flags of its columns' sources and the default order that the catalog
  // gives the query now. The table's key flags are brought up to date either way.
  bool ResultTableStillFits(const TKVNExprToken* query, TKVNVirtualTable& table,
                            bool with_source_names);
  // The columns of an updateable view: plain column items take their table column's type
  // and name it as their source.
  void DefineViewColumns(const TKVNExprToken* query, TKVNVirtualTable& view);
  // For an updateable view: its computed columns get row numbers after its base table's
  // columns, counting on from counter.
  void NumberViewColumns(TKVNView& view, std::int32_t& counter);

  // Called after binding made the temporary view of a derived table, and with a reference to
  // it when the view is released (the owner may free it and clear the reference). Without a
  // release handler the view is taken out of its list and freed.
  std::function<void(TKVNConfigObject*)> OnDerivedTableCreated;
  std::function<void(TKVNConfigObject*&)> OnDerivedTableReleased;

  TKVNSchemas* Schemas() const { return schemas_.get(); }
  TKVNSchema* InformationSchema() const { return information_schema_; }
  TKVNSchema* DefaultSchema() const { return default_schema_; }

 private:
  // The table or view of a FROM entry, as FindQueryTable finds that of the first entry.
  TKVNVirtualTable* FindEntryTable(const TKVNExprToken& entry, bool follow_views);
  // The first of the table's indexes (text indexes aside) whose order is order_by's; -1
  // when none is.
  std::int32_t IndexInOrder(const TKVNExprToken* query, TKVNVirtualTable& table,
                            const TKVNExprToken* order_by);
  // The order of a result without ORDER BY: its source table's key, else "__RowID".
  void AddDefaultOrderColumns(const TKVNExprToken* query, TKVNColumns& columns,
                              TKVNIndex& ordered);
  // Points DefaultSchema at the schema with the default's id again after a merge-load.
  void FindDefaultSchema();
  // Makes the temporary view of a derived-table node.
  void CreateDerivedTable(TKVNExprToken* node, TKVNSchema& schema, TKVNUser* user);
  TKVNPrivilegedConfigObject* FindIn(TKVNSchema& schema, TKVNPrivilegedConfigObjects& stored,
                                     const std::string& name, bool include_temporary,
                                     bool raise, const TKVNUser* user) const;

  std::int32_t next_id_ = 2;               // the last id handed out; the catalog itself is 1
  pw::Currency version_ = kEngineVersion;  // stored format version
  bool modified_ = false;
  std::unique_ptr<TKVNSchemas> schemas_;
  TKVNSchema* information_schema_ = nullptr;  // in schemas_
  TKVNSchema* default_schema_ = nullptr;      // in schemas_
};

// What the catalog file of a database is checked against: the engine's signature and
// encryption password, as for the configuration file.
struct TKVNCatalogFileSettings {
  std::string CatalogName = "KVNDatabase";
  std::string CatalogExtension = ".KVNCat";
  std::string Signature = TKVNConfigFileSettings{}.Signature;
  std::string EncryptionPassword = TKVNConfigFileSettings{}.EncryptionPassword;
};

// The catalog file of one open database: "KVNDatabase.KVNCat" in the database's folder,
// enciphered when the database's encrypted-catalog setting is on.
class TKVNCatalogManager : public TKVNConfigObjectManager {
 public:
  // The folder is the database's, already resolved.
  TKVNCatalogManager(TKVNCatalog* catalog, const TKVNDatabaseContainer* database,
                     const std::string& folder, TKVNFileManager* file_manager,
                     TKVNLockManager* lock_manager, const TKVNCatalogFileSettings& settings = {});

  std::string GetFileName() const override;
  std::string GetBackupFileName() const override;
  void GetSignatureDigest(TKVNDigest& digest) const override;
  bool GetEncrypted() const override;
  void GetPasswordDigest(TKVNDigest& digest) const override;

 private:
  const TKVNDatabaseContainer* database_;  // not owned
  std::string folder_;
  TKVNCatalogFileSettings settings_;
};

}  // namespace kvn

#endif  // DBENGINE_CATALOG_CATALOG_H
