// The objects a database catalog holds (tables, columns, indexes, constraints, triggers, views,
// routines, schemas) and their lists. They differ from configuration objects in one respect:
// they take their stored version, their modified flag and their ids from the catalog they
// belong to, not from the configuration root. Invariants: the catalog is never owned; an object
// without a catalog reports version 0 and is never modified; an object that is System,
// Internal or Temporary, or that has no Parent, never marks its catalog modified.
//
// The objects reach their catalog, their table and the constraints that depend on them through
// three narrow interfaces (TKVNCatalogLink, TKVNTableLink, TKVNConstraintLink), so that columns
// and indexes do not depend on the classes of the catalog, tables and constraints above them.
#ifndef DBENGINE_CATALOG_CATALOG_OBJECTS_H
#define DBENGINE_CATALOG_CATALOG_OBJECTS_H

#include <cstdint>
#include <string>

#include "dbengine/catalog/config_objects.h"
#include "dbengine/catalog/privileges.h"
#include "dbengine/sql/compiled_expr.h"
#include "platform/core/currency.h"

namespace kvn {

class TKVNCatalog;
class TKVNColumn;
class TKVNColumns;
class TKVNExprBuilder;
class TKVNExprParser;
class TKVNIndexes;
class TKVNTableLink;
class TKVNUser;
class TKVNVirtualTable;

// What catalog objects ask of their catalog. TKVNCatalog implements it; its own overrides of
// the configuration object's GetVersion, GetModified and SetModified serve both bases.
class TKVNCatalogLink {
 public:
  virtual ~TKVNCatalogLink() = default;

  // The catalog's stored format version.
  virtual pw::Currency GetVersion() const = 0;
  virtual bool GetModified() const = 0;
  virtual void SetModified(bool flag) = 0;
  // Advances the catalog's id counter and returns the new id.
  virtual std::int32_t NextObjectID() = 0;
  // The default schema's combined list of base tables and views, which is asked to register
  // references when an object looks for its dependents; nullptr when there is none.
  virtual TKVNConfigObjects* DefaultTablesAndViews() const = 0;
  // The catalog of the configuration's database of that name: 401 when there is none, 100
  // "The catalog was not read properly" when it is not open.
  virtual TKVNCatalogLink* DatabaseCatalog(const std::string& database) = 0;
  // A table or view of this catalog, temporary ones included, whatever the user: the schema
  // of that name (the default schema for an empty one) and the table of that name; 401 when
  // either is missing. Given as the link columns ask their table through, which a cast from
  // the object would have to search the table's class tree for.
  virtual TKVNTableLink* FindSourceTable(const std::string& schema,
                                         const std::string& table) = 0;
  // The link as the catalog it is; nullptr for another holder. Binding asks for it at every
  // name, where a cast across the catalog's two base classes would search its class tree.
  virtual TKVNCatalog* AsCatalog() { return nullptr; }
};

// What columns and indexes ask of the table (or view, or result set) that holds their list,
// the list's Parent. The table classes implement it.
class TKVNTableLink {
 public:
  virtual ~TKVNTableLink() = default;

  virtual TKVNColumns* Columns() const = 0;
  // nullptr for holders without indexes.
  virtual TKVNIndexes* Indexes() const = 0;
  // A stored table, with storage settings and constraints.
  virtual bool IsBaseTable() const = 0;
  // The view made for a derived table while a query is bound: messages name it by its
  // stored name, the alias the query gave it.
  virtual bool IsDerivedTableView() const { return false; }
  // A view whose rows can be changed through it, down to the base table's rows.
  virtual bool IsUpdateableView() const { return false; }
  // Bytes of one index page; meaningful for base tables only.
  virtual std::int32_t IndexPageSize() const = 0;
  // nullptr for holders without constraints.
  virtual TKVNConfigObjects* Constraints() const = 0;
  // The engine's internal copy of a table during ALTER TABLE or OPTIMIZE TABLE.
  virtual bool IsWorkingCopy() const = 0;
};

// What columns ask of a constraint that depends on them, when ALTER TABLE changes a column.
class TKVNConstraintLink {
 public:
  virtual ~TKVNConstraintLink() = default;

  // 1 primary key, 2 foreign key, 3 unique, 4 check.
  virtual std::int32_t ConstraintType() const = 0;
  virtual void SetAltered(bool flag) = 0;
  // Whether the column (by id) is one of the constraint's key columns.
  virtual bool HasKeyColumn(std::int32_t column_id) const = 0;
};

class TKVNCatalogObject : public TKVNConfigObject {
 public:
  TKVNCatalogObject(TKVNConfig* root, TKVNCatalogLink* catalog)
      : TKVNConfigObject(root), catalog_(catalog) {}

  // The catalog's version; 0 without a catalog.
  pw::Currency GetVersion() const override;
  bool GetModified() const override;
  void SetModified(bool flag) override;
  // The catalog's next object id, when there is a catalog and no id yet.
  void AssignID() override;

  TKVNCatalogLink* Catalog() const { return catalog_; }

 private:
  TKVNCatalogLink* catalog_;  // not owned; may be nullptr
};

class TKVNCatalogObjects : public TKVNConfigObjects {
 public:
  TKVNCatalogObjects(TKVNConfig* root, TKVNCatalogLink* catalog)
      : TKVNConfigObjects(root), catalog_(catalog) {}

  bool GetModified() const override;
  void SetModified(bool flag) override;

  TKVNCatalogLink* Catalog() const { return catalog_; }
  // The version the items' stream forms follow: the catalog's, or ListVersion without one.
  pw::Currency GetCatalogVersion() const;
  pw::Currency ListVersion() const { return list_version_; }
  // Set by the maker of a list that has no catalog (columns of a cursor or result set).
  void SetListVersion(pw::Currency version) { list_version_ = version; }

 protected:
  // For selections: lists that refer to items of other lists.
  TKVNCatalogObjects(TKVNConfig* root, TKVNCatalogLink* catalog, bool owns_objects)
      : TKVNConfigObjects(root, owns_objects), catalog_(catalog) {}

 private:
  TKVNCatalogLink* catalog_;          // not owned; may be nullptr
  pw::Currency list_version_ = kEngineVersion;
};

class TKVNPrivilegedCatalogObject : public TKVNPrivilegedConfigObject {
 public:
  // Owned by the "System" user.
  TKVNPrivilegedCatalogObject(TKVNConfig* root, TKVNCatalogLink* catalog)
      : TKVNPrivilegedConfigObject(root), catalog_(catalog) {}
  TKVNPrivilegedCatalogObject(TKVNConfig* root, TKVNCatalogLink* catalog, TKVNUser* owner)
      : TKVNPrivilegedConfigObject(root, owner), catalog_(catalog) {}

  pw::Currency GetVersion() const override;
  bool GetModified() const override;
  void SetModified(bool flag) override;
  void AssignID() override;

  TKVNCatalogLink* Catalog() const { return catalog_; }

 private:
  TKVNCatalogLink* catalog_;  // not owned; may be nullptr
};

class TKVNPrivilegedCatalogObjects : public TKVNPrivilegedConfigObjects {
 public:
  TKVNPrivilegedCatalogObjects(TKVNConfig* root, TKVNCatalogLink* catalog)
      : TKVNPrivilegedConfigObjects(root), catalog_(catalog) {}

  bool GetModified() const override;
  void SetModified(bool flag) override;

  TKVNCatalogLink* Catalog() const { return catalog_; }

 protected:
  TKVNPrivilegedCatalogObjects(TKVNConfig* root, TKVNCatalogLink* catalog, bool owns_objects)
      : TKVNPrivilegedConfigObjects(root, owns_objects), catalog_(catalog) {}

 private:
  TKVNCatalogLink* catalog_;  // not owned; may be nullptr
};

// A compiled SQL expression that a catalog object owns: a column's default, computed or
// generated value, a check, a trigger, a view's query, a routine. It parses, binds and writes
// back its text with the SQL services of its configuration, binds names in its catalog (the
// current one moves with USE and database-qualified names while validating, and returns to
// the default at the start of every parse, validation and unvalidation), and a change of its
// text marks its owner modified. Every binding failure is raised as error 700 at the name.
class TKVNCatalogExpr : public TKVNCompiledExpr {
 public:
  explicit TKVNCatalogExpr(TKVNConfigObject* owner) : owner_(owner) {}
  // Releases every node through ReleaseToken, so that derived-table views go with the tree.
  ~TKVNCatalogExpr() override;

  std::string GetDescription() const override { return "expression"; }
  // The configuration's parser on the expression's text (catalog-expression options).
  TKVNExprToken* Parse() override;
  // The configuration's validator with a free result type; a failure undoes what validation
  // acquired before it passes on.
  void Validate() override;
  void EnterDatabase(TKVNExprToken* node) override;
  void LeaveDatabase(TKVNExprToken* node) override;
  void ExpandSelectAll(TKVNExprToken* query, TKVNExprToken* entry, std::int32_t& index,
                       TKVNExprToken* select_column) override;
  void ExpandColumnList(TKVNExprToken* table, TKVNExprToken* list) override;
  void OpenQualifiedDatabase(TKVNExprToken* node) override;
  void CloseQualifiedDatabase(TKVNExprToken* node) override;
  TKVNExprToken* GetFunctionParam(const std::string& name, std::int32_t index) override;
  TKVNExprToken* GetProcedureParam(const std::string& name, std::int32_t index) override;
  bool TableHasColumn(const TKVNExprToken* table, const TKVNExprToken* column) override;
  void BindName(TKVNExprToken* node, std::uint8_t kind) override;
  void ReleaseToken(TKVNExprToken* node) override;
  bool HasTextIndex(const TKVNExprToken* node) override;
  // The base rule, then the owner is modified.
  void TextChanged() override;
  void BuildText(const TKVNExprToken* node, bool formatted, std::string& text, bool with_values,
                 bool with_costs) override;
  void Unvalidate() override;
  // A prepared tree is unvalidated first, so that the databases its names opened are closed
  // again (not while the expression is destroyed: the session's services may be gone).
  void FreeTree() override;

  // The table whose columns unqualified names (and OldRow and NewRow) belong to; nullptr here.
  virtual TKVNTableLink* GetOwnerTable() const { return nullptr; }

  // The catalog the expression belongs to, where binding starts.
  void SetCatalog(TKVNCatalogLink* catalog) {
    current_catalog_ = catalog;
    default_catalog_ = catalog;
  }
  void ResetCatalog() { current_catalog_ = default_catalog_; }
  TKVNCatalogLink* CurrentCatalog() const { return current_catalog_; }
  TKVNCatalogLink* DefaultCatalog() const { return default_catalog_; }
  TKVNConfigObject* Owner() const { return owner_; }

  // Whose visibility rules apply to lookups; nullptr = no restriction. Not owned.
  TKVNUser* User = nullptr;

 protected:
  // The parser's entry for the text; an expression here.
  virtual TKVNExprToken* ParseText(TKVNExprParser& parser);
  // How the builder writes a node of this text; an expression here.
  virtual void BuildNode(TKVNExprBuilder& builder, const TKVNExprToken* node);
  // The configuration whose SQL services the expression uses: the current catalog's root.
  TKVNConfig* ServicesRoot() const;
  // The catalog a node is bound in: the database it (or its table) names, else the current
  // one. nullptr when the current catalog is not a real catalog.
  TKVNCatalog* GetCatalogOf(const TKVNExprToken* node);
  // Runs a lookup; any failure becomes error 700 at the node.
  template <typename Lookup>
  void AtNode(const TKVNExprToken* node, Lookup&& lookup);

 private:
  // Moves the current catalog to the node's database, firing the open hook when it is
  // another catalog.
  void EnterNodeDatabase(TKVNExprToken* node);
  void LeaveNodeDatabase(TKVNExprToken* node);
  // Drops the tables remembered for FROM entries: their catalog or its views may change.
  void ForgetEntryTables();

  TKVNCatalogLink* current_catalog_ = nullptr;  // moves with USE while validating
  TKVNCatalogLink* default_catalog_ = nullptr;
  TKVNConfigObject* owner_;                     // not owned; may be nullptr
  bool destroying_ = false;                     // set by the destructor
  // The validator binds a column reference to a FROM entry once TableHasColumn has found the
  // column in the entry's table, and BindName binds it next: the table and column that test
  // found serve that binding, instead of a second search of the catalog's lists. Only the
  // next BindName may use them, and only for that reference, entry and catalog.
  struct FoundColumn {
    const TKVNExprToken* Reference = nullptr;
    const TKVNExprToken* Entry = nullptr;
    const TKVNCatalog* Catalog = nullptr;
    TKVNTableLink* Table = nullptr;
    TKVNColumn* Column = nullptr;
  };
  FoundColumn found_column_;
  // The table of the FROM entry the last column reference was bound to: the next reference
  // bound to that entry in that catalog finds its column there. Binding a FROM entry (which
  // may add a derived table's view) and releasing one forget it.
  struct EntryTable {
    const TKVNExprToken* Entry = nullptr;
    const TKVNCatalog* Catalog = nullptr;
    TKVNTableLink* Table = nullptr;
  };
  EntryTable entry_table_;
  // The table TableHasColumn last searched for a FROM entry: the validator asks about every
  // unqualified reference entry by entry, so the next question about that entry in that
  // catalog searches the same table for its column. Forgotten with entry_table_.
  struct SearchedEntry {
    const TKVNExprToken* Entry = nullptr;
    const TKVNCatalog* Catalog = nullptr;
    TKVNVirtualTable* Table = nullptr;
  };
  SearchedEntry searched_entry_;
};

// 100 "The stream data is truncated or invalid" about the object: a size or count read from a
// catalog stream that no valid catalog holds.
void RaiseStreamDamaged(const TKVNConfigObject& object);

// The table link of the object that holds a list of columns or indexes; nullptr when the
// holder is none.
TKVNTableLink* TableOf(const TKVNConfigObjects& list);

}  // namespace kvn

#endif  // DBENGINE_CATALOG_CATALOG_OBJECTS_H
