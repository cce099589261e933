// The catalog's side of binding: finding the schema, table and column a name node means,
// copying their attributes into the node, expanding "*" and empty INSERT column lists, and
// the temporary views that stand for derived tables while a statement is bound.
#include <memory>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/authorizations.h"
#include "dbengine/catalog/config.h"
#include "dbengine/catalog/data_types.h"
#include "dbengine/catalog/routines.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/catalog/views.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_token.h"

namespace kvn {
namespace {

constexpr std::int32_t kNotFoundCode = 401;

// A column reference bound to a FROM entry: its table is that entry's.
bool BoundToFromEntry(const TKVNExprToken& node) {
  return node.Kind == kKindColumnRef && node.Bound != nullptr &&
         node.Bound->Kind == kKindFromEntry;
}

bool IsRowName(const std::string& name) {
  return EqualsIgnoreCase(name, "OldRow") || EqualsIgnoreCase(name, "NewRow");
}

// The column's number in its row and its type attributes.
void CopyColumn(TKVNExprToken& node, TKVNColumn& column, std::int32_t number) {
  node.Ordinal = number;
  node.CatalogObject = &column;
  node.SetDataType(column.DataType());
  node.SetSubType(column.SubType());
  node.SetLength(column.Length());
  node.SetScale(column.Scale());
  node.Collation = column.Collation();
}

// The caller must put the node into a tree, as nothing owns it yet. The text position comes from
// like, so that the new node points at the place in the statement it was expanded from.
TKVNExprToken* NewColumnNode(const TKVNExprToken& like, const TKVNColumn& column,
                             TKVNExprToken* table_node) {
  auto* node = new TKVNExprToken();
  node->Kind = kKindColumnRef;
  CopyPosition(*node, like);
  node->Name = column.Name();
  node->Bound = table_node;
  node->SetItemCount(2);  // two empty slots, as the parser leaves them
  return node;
}

}  // namespace

// The lookup passes no user, so a user's rules do not apply to the schema itself, only to what is
// then searched for in it.
TKVNSchema* TKVNCatalog::GetSchemaOf(const TKVNExprToken* node, bool raise) const {
  if (node->SchemaName.empty()) return default_schema_;
  return static_cast<TKVNSchema*>(schemas_->FindByNameFor(node->SchemaName, nullptr, raise));
}

// The search order is temporary views, temporary tables, then stored tables and views; without
// include_temporary only the last are searched. The view lookup ignores raise and user, because a
// miss there goes on to FindTable, which applies both to the stored objects.
TKVNVirtualTable* TKVNCatalog::FindQueryTable(TKVNSchema* schema, const std::string& name,
                                              bool include_temporary, bool raise,
                                              const TKVNUser* user) const {
  if (schema == nullptr) schema = default_schema_;
  if (include_temporary) {
    TKVNPrivilegedConfigObject* view =
        schema->TemporaryViews()->FindByNameFor(name, nullptr, false);
    if (view != nullptr) return static_cast<TKVNVirtualTable*>(view);
  }
  return FindTable(schema, name, include_temporary, raise, user);
}

// Must stay in step with FindColumnTable. True means the names may be read: a column without a
// qualifier that has an owner table still ignores them.
bool TKVNCatalog::BindingReadsTableName(const TKVNExprToken* node, std::uint8_t kind) {
  return (kind == kKindColumnRef || kind == kKindCatalogColumnRef) && !BoundToFromEntry(*node);
}

// Three cases in order: the FROM entry, a name, the owner table. With table_name "Orders", the
// qualifier "NewRow" finds Orders and "Customers" finds Customers; no qualifier gives the owner
// table, or Orders when there is none. The named and FROM cases raise when nothing is found, so
// nullptr does not come back from them.
TKVNTableLink* TKVNCatalog::FindColumnTable(const TKVNExprToken* node, const TKVNUser* user,
                                            bool include_temporary,
                                            const std::string& table_name,
                                            const std::string& schema_name,
                                            TKVNTableLink* owner_table) const {
  // The entry alone decides here; the node's qualifier and the names passed in are not looked at.
  // For a derived table, entry->Name is the unique name CreateDerivedTable gave it, which leads to
  // its temporary view.
  if (BoundToFromEntry(*node)) {
    const TKVNExprToken* entry = node->Bound;
    return FindQueryTable(GetSchemaOf(entry, true), entry->Name, include_temporary, true, user);
  }
  const std::string& qualifier = node->SchemaName;
  if (!qualifier.empty() || owner_table == nullptr) {
    // The schema comes from schema_name even when the qualifier names the table, since a column
    // node's SchemaName holds a table name and not a schema.
    TKVNSchema* schema = GetSchema(schema_name, true);
    const std::string& name = qualifier.empty() || IsRowName(qualifier) ? table_name : qualifier;
    return FindQueryTable(schema, name, include_temporary, true, user);
  }
  return owner_table;
}

// The lookups are made with raise set, so a name that cannot be resolved ends in an exception and
// the results can be used without null checks. Kinds not listed are left untouched.
void TKVNCatalog::BindName(TKVNExprToken* node, std::uint8_t kind, const std::string& table_name,
                           const std::string& schema_name, TKVNTableLink* owner_table,
                           TKVNUser* user) {
  switch (kind) {
    case kKindCollationName: {
      // The name carries both the locale and the sensitivity flags; only the locale part is looked
      // up, and the flags go straight into the node.
      const TKVNCollationName parts = SplitCollationName(node->Name);
      auto* collation = Root()->Collations()->FindByName(parts.Locale, true);
      node->Collation = collation->ID();
      node->SetCaseInsensitive(parts.CaseInsensitive);
      node->SetAccentInsensitive(parts.AccentInsensitive);
      node->SetKanaInsensitive(parts.KanaInsensitive);
      node->SetWidthInsensitive(parts.WidthInsensitive);
      return;
    }
    case kKindColumnRef: {
      TKVNTableLink* table =
          FindColumnTable(node, user, true, table_name, schema_name, owner_table);
      BindColumnOf(node, *table, *table->Columns()->FindColumn(node->Name, true));
      return;
    }
    case kKindCatalogColumnRef: {
      const auto* owner = dynamic_cast<const TKVNConfigObject*>(owner_table);
      // For a stored owner the temporary objects are left out, so that its expression does not
      // bind to a session's temporary table that happens to have the same name.
      const bool temporary = owner == nullptr || owner->Temporary();
      TKVNTableLink* table =
          FindColumnTable(node, user, temporary, table_name, schema_name, owner_table);
      TKVNColumn* column = table->Columns()->FindColumn(node->Name, true);
      // Takes the column's own position, with neither the step to a view's source column nor the
      // mapped number that BindColumnOf uses.
      CopyColumn(*node, *column, column->Position());
      return;
    }
    case kKindFunctionCall: {
      auto* function = static_cast<TKVNRoutine*>(
          GetSchemaOf(node, true)->Functions()->FindByNameFor(node->Name, user, true));
      // A call is typed like the function's result, and its Ordinal is the function's position.
      const TKVNRoutineParam& result = *function->Result();
      node->DataType = result.DataType();
      node->SubType = result.SubType();
      node->Length = result.Length();
      node->Scale = result.Scale();
      node->Collation = result.Collation();
      node->Ordinal = function->Position();
      return;
    }
    case kKindRoutineCall:
      // Nothing is copied; the call is made for the error it raises when the procedure is not
      // found for the user.
      GetSchemaOf(node, true)->Procedures()->FindByNameFor(node->Name, user, true);
      return;
    case kKindFromEntry: {
      TKVNSchema* schema = GetSchemaOf(node, true);
      if (node->Code == kFromDerivedTable) {
        // A node that already has its view keeps it, so binding the same tree again does not
        // create a second one.
        if (node->CatalogObject == nullptr) CreateDerivedTable(node, *schema, user);
        return;
      }
      // The table found is not kept: this only makes sure it exists for the user, and columns look
      // it up again through the entry.
      FindQueryTable(schema, node->Name, true, true, user);
      return;
    }
    default:
      return;
  }
}

// The view takes a copy of the sub-query: the statement's tree keeps its own, which the
// text builder writes back and unvalidation walks.
void TKVNCatalog::CreateDerivedTable(TKVNExprToken* node, TKVNSchema& schema, TKVNUser* user) {
  TKVNTemporaryViews& views = *schema.TemporaryViews();
  // Owned here until Add, so that an error while the definition is set or prepared frees the view
  // and leaves nothing half-built in the list.
  std::unique_ptr<TKVNView> view(static_cast<TKVNView*>(views.NewObjectFor(user)));
  view->SetInternal(true);
  view->SetDerivedTable(true);
  // Two derived tables of one schema may carry the same name, for instance in nested queries, so
  // the view gets a unique name and keeps the written one as its stored name.
  view->SetName(views.MakeUniqueName(node->Name));
  view->SetStoredName(node->Name);
  if (Root() != nullptr && Root()->SystemUser() != nullptr)
    view->GrantAllPrivileges(Root()->SystemUser(), view->GetOwner());
  // The definition gets its catalog before its tree, and both before Prepare.
  view->Definition()->SetCatalog(this);
  view->Definition()->SetTree(node->Item(kFromDerivedQuery));
  view->Prepare();
  views.Add(view.get());
  TKVNView* made = view.release();
  node->CatalogObject = made;
  // The node must take over the unique name: FindColumnTable, FindEntryTable and
  // ReleaseDerivedTable all look the view up by it.
  node->Name = made->Name();
  // Called last, when the view is in the list and the node already refers to it.
  if (OnDerivedTableCreated) OnDerivedTableCreated(made);
}

// Quietly does nothing when the schema, its list of temporary views or the view is missing. The
// user plays no part, so a view is released whoever asks.
void TKVNCatalog::ReleaseDerivedTable(const TKVNExprToken* node, const TKVNUser*) {
  TKVNSchema* schema = GetSchemaOf(node, false);
  if (schema == nullptr || schema->TemporaryViews() == nullptr) return;
  auto* view =
      static_cast<TKVNView*>(schema->TemporaryViews()->FindByNameFor(node->Name, nullptr, false));
  if (view == nullptr) return;
  // With a handler set, the view's fate is the handler's alone. It gets a local reference, so
  // clearing that does not change the node.
  if (OnDerivedTableReleased) {
    TKVNConfigObject* reference = view;
    OnDerivedTableReleased(reference);
    return;
  }
  // Taken out before it is freed, so that the list does not keep a pointer to a deleted view.
  schema->TemporaryViews()->RemoveObject(view);
  delete view;
}

// For an updateable view the node ends up on the source column, not the view's own. A mapped
// number wins over the position: mapped 5 at position 2 gives 5, mapped 0 gives 2. ExpandSelectAll
// repeats these steps and must be changed together with this.
void TKVNCatalog::BindColumnOf(TKVNExprToken* node, TKVNTableLink& table, TKVNColumn& column) {
  TKVNColumn* bound = &column;
  if (table.IsUpdateableView()) bound = bound->ResolveSourceColumn();
  CopyColumn(*node, *bound,
             bound->MappedNumber() != 0 ? bound->MappedNumber() : bound->Position());
}

// Drops the table and column found; as in FindTableColumn, the answer can be true for a table the
// user may not read.
bool TKVNCatalog::TableHasColumn(const TKVNExprToken* table, const TKVNExprToken* column,
                                 const TKVNUser* user) const {
  TKVNTableLink* found_table = nullptr;
  TKVNColumn* found_column = nullptr;
  return FindEntryColumn(table, column, user, found_table, found_column);
}

bool TKVNCatalog::FindEntryColumn(const TKVNExprToken* table, const TKVNExprToken* column,
                                  const TKVNUser* user, TKVNTableLink*& found_table,
                                  TKVNColumn*& found_column) const {
  found_table = nullptr;
  found_column = nullptr;
  if (column->Kind != kKindColumnRef) return false;
  return FindTableColumn(FindEntryTable(table, user), column, user, found_table, found_column);
}

// A schema or table that is not found gives nullptr and no error, so that a caller can try one
// entry after another.
TKVNVirtualTable* TKVNCatalog::FindEntryTable(const TKVNExprToken* table,
                                              const TKVNUser* user) const {
  TKVNSchema* schema = GetSchemaOf(table, false);
  if (schema == nullptr) return nullptr;
  return FindQueryTable(schema, table->Name, true, false, user);
}

// There are three outcomes: false when the column is not there; true with both results set; true
// with both nullptr when the user may not read the table. A caller must therefore test the
// pointers and not rely on the return value.
bool TKVNCatalog::FindTableColumn(TKVNVirtualTable* found, const TKVNExprToken* column,
                                  const TKVNUser* user, TKVNTableLink*& found_table,
                                  TKVNColumn*& found_column) {
  found_table = nullptr;
  found_column = nullptr;
  if (found == nullptr || column->Kind != kKindColumnRef) return false;
  TKVNColumn* in_table = found->Columns()->FindColumn(column->Name, false);
  if (in_table == nullptr) return false;
  // BindName looks the table up for the user, where a table hidden from the user is missing:
  // such a table is not handed on, and its binding looks again.
  TKVNPrivilegedConfigObject* object = found;
  if (user == nullptr || object->CanSelectOrExecute(user)) {
    found_table = found;
    found_column = in_table;
  }
  return true;
}

// Finds the column as BindName does, so a missing table or column raises and does not give false.
bool TKVNCatalog::HasTextIndex(const TKVNExprToken* node, const TKVNUser* user,
                               const std::string& table_name, const std::string& schema_name,
                               TKVNTableLink* owner_table) const {
  TKVNTableLink* table = FindColumnTable(node, user, true, table_name, schema_name, owner_table);
  TKVNColumn* column = table->Columns()->FindColumn(node->Name, true);
  // The text index belongs to the base table, so a view's column is traced to its source and the
  // table is taken from the list that owns that column; without such a list the answer is false.
  if (table->IsUpdateableView()) {
    column = column->ResolveSourceColumn();
    table = column->OwnerList() != nullptr ? TableOf(*column->OwnerList()) : nullptr;
  }
  return table != nullptr && table->IsBaseTable() && table->Indexes() != nullptr &&
         table->Indexes()->FindTextIndex(*node) >= 0;
}

// Inserts one item per visible column and leaves the star in place: with counter 2 and three
// visible columns, the new items get ordinals 2, 3 and 4, and counter ends at 5.
void TKVNCatalog::ExpandSelectAll(TKVNVirtualTable& table, std::int32_t& counter,
                                  TKVNExprToken* star, TKVNExprToken* table_node,
                                  TKVNUser* user) {
  TKVNExprToken* list = star->Parent();
  const TKVNExprToken* star_column = star->Item(0);
  // The correlation name comes first, as it is the name the query itself uses for the table when
  // it has one.
  const std::string& qualifier =
      table_node->CorrelationName.empty() ? table_node->Name : table_node->CorrelationName;
  TKVNColumns& columns = *table.Columns();
  // Every reference binds in the same table, looked up once; there each reference names the
  // column it was made from.
  TKVNTableLink* home = nullptr;
  for (std::int32_t i = 0; i < columns.Count(); ++i) {
    TKVNColumn& column = *columns.GetColumn(i);
    if (column.Hidden()) continue;
    auto* item = new TKVNExprToken();
    item->Kind = star->Kind;
    item->Code = star->Code;
    CopyPosition(*item, *star);
    item->FurtherByte3 = star->FurtherByte3;
    // Put into the list before the lookups below, which can raise, so that the item is already
    // part of the tree by then.
    list->InsertItem(counter, item);
    item->Ordinal = counter++;
    TKVNExprToken* reference = NewColumnNode(star_column != nullptr ? *star_column : *star,
                                             column, table_node);
    // On a column reference SchemaName is the table qualifier, the same field FindColumnTable
    // reads.
    reference->SchemaName = qualifier;
    item->AddItem(reference);
    // The empty names are enough because the reference is bound to table_node: as a FROM entry, it
    // decides the table by itself.
    if (home == nullptr) home = FindColumnTable(reference, user, true, "", "", nullptr);
    // If the lookup leads back to the table being expanded, the column is already at hand;
    // otherwise, such as when another object hides that name, it is sought by name and a missing
    // one raises.
    TKVNColumn* bound = home == static_cast<TKVNTableLink*>(&table)
                            ? &column
                            : home->Columns()->FindColumn(reference->Name, true);
    if (home->IsUpdateableView()) bound = bound->ResolveSourceColumn();
    CopyColumn(*reference, *bound,
               bound->MappedNumber() != 0 ? bound->MappedNumber() : bound->Position());
  }
}

// Each column is bound through BindName with empty names, so table_node has to be a FROM entry for
// the table to be found from it. The node is added to the list first, so that it has its place in
// the tree should binding raise.
void TKVNCatalog::ExpandColumnList(TKVNVirtualTable& table, TKVNExprToken* table_node,
                                   TKVNExprToken* list, TKVNUser* user) {
  TKVNColumns& columns = *table.Columns();
  for (std::int32_t i = 0; i < columns.Count(); ++i) {
    TKVNColumn& column = *columns.GetColumn(i);
    if (column.Hidden()) continue;
    TKVNExprToken* node = NewColumnNode(*table_node, column, table_node);
    list->AddItem(node);
    BindName(node, kKindColumnRef, "", "", nullptr, user);
  }
}

namespace {

// The index counts from 0: for a routine with two parameters 0 and 1 are valid, while -1 and 2
// give nullptr, as does a missing routine. The node carries only the parameter's position, type
// and collation; its kind is not set here.
TKVNExprToken* NewParamNode(TKVNConfigObject* routine, std::int32_t index) {
  if (routine == nullptr) return nullptr;
  const TKVNRoutineParams& params = *static_cast<TKVNRoutine*>(routine)->Params();
  if (index < 0 || index >= params.Count()) return nullptr;
  const TKVNRoutineParam& param = *params.GetParam(index);
  auto* node = new TKVNExprToken();
  node->Ordinal = param.Position();
  node->DataType = param.DataType();
  node->SubType = param.SubType();
  node->Length = param.Length();
  node->Scale = param.Scale();
  node->Collation = param.Collation();
  return node;
}

}  // namespace

// Looks only in the default schema and without a user; an unknown name passes nullptr to
// NewParamNode, which hands it back without an error.
TKVNExprToken* TKVNCatalog::GetFunctionParam(const std::string& name, std::int32_t index) const {
  return NewParamNode(default_schema_->Functions()->FindByName(name, false), index);
}

TKVNExprToken* TKVNCatalog::GetProcedureParam(const std::string& name, std::int32_t index) const {
  return NewParamNode(default_schema_->Procedures()->FindByName(name, false), index);
}

}  // namespace kvn
