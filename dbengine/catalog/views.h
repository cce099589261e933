// Views: tables whose rows come from a stored query. The catalog keeps the query's text, the
// view's columns (rebuilt from the query when they no longer match it), whether a live cursor
// on its one table can answer it (updateable) and whether it was created WITH CHECK. The
// engine also makes a temporary view for every derived table (a sub-query in FROM) of a
// statement it binds; those live in the schema's temporary views, are never stored and go when
// the statement's tree is freed. Invariants: a prepared view's visible columns follow its
// query's visible select items in order, after the hidden "__RowID".
#ifndef DBENGINE_CATALOG_VIEWS_H
#define DBENGINE_CATALOG_VIEWS_H

#include <cstdint>
#include <memory>
#include <string>

#include "dbengine/catalog/catalog_expr.h"
#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/privileges.h"
#include "dbengine/catalog/tables.h"

namespace kvn {

class TKVNView;

// The SELECT that defines a view or a derived table.
class TKVNViewDefinition : public TKVNCatalogQuery {
 public:
  explicit TKVNViewDefinition(TKVNView* view);
  // Frees the tree through ReleaseToken while the view still knows what it is.
  ~TKVNViewDefinition() override;

  std::string GetDescription() const override { return "view"; }
  // A derived table's query is a copy of a sub-query whose own derived tables belong to the
  // statement that holds the original: they are not released from here.
  void ReleaseToken(TKVNExprToken* node) override;
  void AddTableReference(TKVNExprToken* node) override;
  void AddFunctionReference(TKVNExprToken* node) override;
  void AfterPrepare() override;
  void AfterUnprepare() override;

 private:
  TKVNView* view_;  // the owner; not owned
};

class TKVNView : public TKVNVirtualTable {
 public:
  TKVNView(TKVNConfig* root, TKVNCatalogLink* catalog);
  TKVNView(TKVNConfig* root, TKVNCatalogLink* catalog, TKVNUser* owner);
  ~TKVNView() override;

  std::string GetKindName() const override;
  // A view depends on the tables, views and functions its query names: they reach it when they
  // are renumbered or renamed, and a rename is written into the query's text.
  void RegisterReference(TKVNConfigObject* object) override;
  void UpdateReferenceID(TKVNConfigObject* object, std::int32_t new_id) override;
  void UpdateReferenceName(TKVNConfigObject* object, const std::string& new_name) override;
  std::int64_t MemorySize() const override;
  void Assign(const TKVNConfigObject& other) override;
  bool Equals(const TKVNConfigObject& other) const override;
  // The table's form, then the query's text, WITH CHECK and updateable.
  void SaveToStream(TKVNMemoryStream& stream, bool structure_only) override;
  void LoadFromStream(TKVNMemoryStream& stream) override;
  // A view parses and binds its text, keeping the tree; a derived table's tree is given.
  void Prepare() override;
  void Unprepare() override;
  // Select, Insert, Update and Delete.
  void GrantAllPrivileges(TKVNUser* grantor, TKVNAuthorization* grantee) override;
  void GrantDefaultPrivileges(TKVNUser* grantor, TKVNAuthorization* grantee) override;

  // TKVNTableLink
  bool IsDerivedTableView() const override { return derived_table_; }
  bool IsUpdateableView() const override { return updateable_; }

  TKVNViewDefinition* Definition() const { return definition_.get(); }
  void SetDerivedTable(bool flag) { derived_table_ = flag; }
  bool WithCheck() const { return with_check_; }
  bool Updateable() const { return updateable_; }
  void SetWithCheck(bool flag);
  void SetUpdateable(bool flag);
  // After the query is prepared: its columns stay while they still match the select list and
  // the updateable test gives the stored answer; otherwise they are made again, without
  // marking the catalog modified. Then the computed columns of an updateable view are numbered
  // after its base table's.
  void ApplyPreparedQuery();

  // While the query is bound: a table or view of a FROM entry (not a derived table), and a
  // user function the query calls. Nothing for a derived table, whose statement keeps them.
  void AddTableReference(const TKVNExprToken* node);
  void AddFunctionReference(const TKVNExprToken* node);
  // Sorted by id, without duplicates.
  void FinishReferences();
  void ClearReferences();
  TKVNSelectedConfigObjects* ReferencedTables() const { return referenced_tables_.get(); }
  TKVNSelectedConfigObjects* ReferencedFunctions() const { return referenced_functions_.get(); }

 private:
  bool ColumnsMatchQuery(bool updateable) const;

  void MakeReferenceLists();

  std::unique_ptr<TKVNViewDefinition> definition_;
  std::unique_ptr<TKVNSelectedConfigObjects> referenced_tables_;
  std::unique_ptr<TKVNSelectedConfigObjects> referenced_functions_;
  bool with_check_ = false;
  bool updateable_ = false;
  bool derived_table_ = false;  // made for a sub-query in FROM; never stored
};

// A schema's views. A name must differ from those of the schema's tables.
class TKVNViews : public TKVNPrivilegedCatalogObjects {
 public:
  using TKVNPrivilegedCatalogObjects::TKVNPrivilegedCatalogObjects;

  std::string GetKindName() const override { return "view"; }
  TKVNConfigObject* CreateObject() override;
  TKVNPrivilegedConfigObject* CreateObjectFor(TKVNUser* user) override;
  void CheckUnique(const TKVNConfigObject& object) override;
  // The schema rebuilds its combined list of tables and views.
  void Changed() override;
  std::string GetSystemTableName() const override { return "Views"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;

  TKVNView* GetView(std::int32_t index) const { return static_cast<TKVNView*>(Item(index)); }

 private:
  bool checking_ = false;  // guards the mutual uniqueness checks
};

// A schema's temporary views: those of derived tables. Never stored, never marking the
// catalog modified; a name must differ from the schema's tables, temporary tables and views.
class TKVNTemporaryViews : public TKVNPrivilegedCatalogObjects {
 public:
  using TKVNPrivilegedCatalogObjects::TKVNPrivilegedCatalogObjects;

  std::string GetKindName() const override { return "derived table"; }
  void SetModified(bool) override {}
  TKVNConfigObject* CreateObject() override;
  TKVNPrivilegedConfigObject* CreateObjectFor(TKVNUser* user) override;
  void CheckUnique(const TKVNConfigObject& object) override;
  std::string GetSystemTableName() const override { return "TemporaryViews"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;

  TKVNView* GetView(std::int32_t index) const { return static_cast<TKVNView*>(Item(index)); }

 private:
  bool checking_ = false;
};

// The information tables of views' columns and grants; a view's own lists are the plain ones.
class TKVNViewColumns : public TKVNColumns {
 public:
  using TKVNColumns::TKVNColumns;
  std::string GetSystemTableName() const override { return "ViewColumns"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;
};

class TKVNViewPrivileges : public TKVNPrivileges {
 public:
  using TKVNPrivileges::TKVNPrivileges;
  std::string GetSystemTableName() const override { return "ViewPrivileges"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;
};

}  // namespace kvn

#endif  // DBENGINE_CATALOG_VIEWS_H
