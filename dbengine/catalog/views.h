// Views as far as queries need them while they are bound: a view is a table whose rows come
// from its query, and whose columns are the query's select columns. The engine makes a
// temporary view for every derived table (a sub-query in FROM) of a statement it binds; those
// live in the schema's temporary views, are never stored and go when the statement's tree is
// freed. Invariants: a prepared view's columns follow its query's select list in order.
#ifndef DBENGINE_CATALOG_VIEWS_H
#define DBENGINE_CATALOG_VIEWS_H

#include <cstdint>
#include <memory>
#include <string>

#include "dbengine/catalog/catalog_expr.h"
#include "dbengine/catalog/tables.h"

namespace kvn {

class TKVNView;

// The query of a view.
class TKVNViewQuery : public TKVNCatalogQuery {
 public:
  explicit TKVNViewQuery(TKVNView* view);
  // Frees the tree without releasing its derived tables (see ReleaseToken).
  ~TKVNViewQuery() override;

  // A derived table's query is a copy of a sub-query whose own derived tables belong to the
  // statement that holds the original: they are not released from here.
  void ReleaseToken(TKVNExprToken* node) override;
  void AfterPrepare() override;

 private:
  TKVNView* view_;  // the owner; not owned
};

class TKVNView : public TKVNVirtualTable {
 public:
  TKVNView(TKVNConfig* root, TKVNCatalogLink* catalog);
  TKVNView(TKVNConfig* root, TKVNCatalogLink* catalog, TKVNUser* owner);
  ~TKVNView() override;

  std::string GetKindName() const override { return "view"; }
  void Prepare() override;
  void Unprepare() override;

  // TKVNTableLink
  bool IsDerivedTableView() const override { return derived_table_; }

  TKVNViewQuery* Query() const { return query_.get(); }
  void SetDerivedTable(bool flag) { derived_table_ = flag; }
  // The columns made again from the prepared query's select list.
  void BuildColumns();

 private:
  std::unique_ptr<TKVNViewQuery> query_;
  bool derived_table_ = false;  // made for a sub-query in FROM; never stored
};

// A schema's temporary views: those of derived tables. Never stored, never marking the
// catalog modified.
class TKVNTemporaryViews : public TKVNPrivilegedCatalogObjects {
 public:
  using TKVNPrivilegedCatalogObjects::TKVNPrivilegedCatalogObjects;

  std::string GetKindName() const override { return "temporary view"; }
  void SetModified(bool) override {}
  TKVNConfigObject* CreateObject() override;
  TKVNPrivilegedConfigObject* CreateObjectFor(TKVNUser* user) override;
  std::string GetSystemTableName() const override { return "TemporaryViews"; }

  TKVNView* GetView(std::int32_t index) const { return static_cast<TKVNView*>(Item(index)); }
};

}  // namespace kvn

#endif  // DBENGINE_CATALOG_VIEWS_H
