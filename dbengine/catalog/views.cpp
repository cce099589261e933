// Views: the stored query, its stream form, the columns kept or made again from the query,
// and the schema's lists of views and of derived tables.
#include "dbengine/catalog/views.h"

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/information_tables.h"
#include "dbengine/catalog/routines.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_token.h"

namespace kvn {

namespace {

// Whether a derived table's rows can come from a live cursor: it selects only columns of its
// table, and that table is no other derived table, whose rows are a result of their own.
bool SelectsOnlyColumns(const TKVNExprToken* query) {
  // Only the first FROM entry is looked at. ApplyPreparedQuery asks this question after
  // IsUpdateableQuery has agreed, so the answer can only narrow that one. A query without a FROM
  // list or a select list passes.
  const TKVNExprToken* from = query->Item(kQueryFrom);
  const TKVNExprToken* entry = from != nullptr ? from->Item(0) : nullptr;
  if (entry != nullptr && entry->Code == kFromDerivedTable) return false;
  const TKVNExprToken* list = query->Item(kQuerySelectList);
  for (std::int32_t i = 0; list != nullptr && i < list->ItemCount(); ++i) {
    const TKVNExprToken* item = list->Item(i);
    // Items with a non-zero FurtherByte3 are passed over here and in ColumnsMatchQuery, so both
    // judge the same visible select items.
    if (item == nullptr || item->FurtherByte3 != 0) continue;
    const TKVNExprToken* expression = item->Item(0);
    // One computed item decides the answer. For "select a, b + 1 from t" the first item is a plain
    // column reference and passes, the second is an expression and gives false, so the derived
    // table is not updateable.
    if (expression == nullptr || expression->Kind != kKindColumnRef) return false;
  }
  return true;
}

}  // namespace

TKVNViewDefinition::TKVNViewDefinition(TKVNView* view) : TKVNCatalogQuery(view), view_(view) {}

// The tree has to be freed here and not left to the base class: once this destructor has ended,
// virtual calls no longer reach the ReleaseToken below, and a derived table's nodes would be
// released as if they were a view's.
TKVNViewDefinition::~TKVNViewDefinition() { FreeTree(); }

// The flag is read when a node is released, not when the tree is made, so SetDerivedTable must
// have been called before the tree can be freed.
void TKVNViewDefinition::ReleaseToken(TKVNExprToken* node) {
  if (!view_->IsDerivedTableView()) TKVNCatalogQuery::ReleaseToken(node);
}

void TKVNViewDefinition::AddTableReference(TKVNExprToken* node) { view_->AddTableReference(node); }

void TKVNViewDefinition::AddFunctionReference(TKVNExprToken* node) {
  view_->AddFunctionReference(node);
}

// By now binding has passed its tables and functions to the Add methods one at a time. The lists
// are put in order first, then the columns are checked against the finished tree.
void TKVNViewDefinition::AfterPrepare() {
  view_->FinishReferences();
  view_->ApplyPreparedQuery();
}

// The references belong to one binding of the text. Emptying them lets the next Prepare collect
// from nothing; otherwise a table that the new text no longer names would still count as a
// dependency.
void TKVNViewDefinition::AfterUnprepare() { view_->ClearReferences(); }

TKVNView::TKVNView(TKVNConfig* root, TKVNCatalogLink* catalog)
    : TKVNVirtualTable(root, catalog), definition_(std::make_unique<TKVNViewDefinition>(this)) {
  definition_->SetCatalog(catalog);
  // The lists must exist before the first Prepare, because the Add, Finish and Clear methods use
  // them without a null test.
  MakeReferenceLists();
}

TKVNView::TKVNView(TKVNConfig* root, TKVNCatalogLink* catalog, TKVNUser* owner)
    : TKVNVirtualTable(root, catalog, owner),
      definition_(std::make_unique<TKVNViewDefinition>(this)) {
  definition_->SetCatalog(catalog);
  MakeReferenceLists();
}

void TKVNView::MakeReferenceLists() {
  referenced_tables_ = std::make_unique<TKVNSelectedConfigObjects>(Root());
  referenced_functions_ = std::make_unique<TKVNSelectedConfigObjects>(Root());
  referenced_tables_->SetParent(this);
  referenced_functions_->SetParent(this);
}

// The definition goes first, while the view and its lists are still whole, because freeing its
// tree calls back into the view. Left to themselves the members would be destroyed in reverse
// order of declaration, the lists before the definition.
TKVNView::~TKVNView() {
  definition_.reset();
  referenced_functions_.reset();
  referenced_tables_.reset();
}

std::string TKVNView::GetKindName() const {
  return derived_table_ || Internal() ? "derived table" : "view";
}

void TKVNView::RegisterReference(TKVNConfigObject* object) {
  TKVNVirtualTable::RegisterReference(object);
  // The lists are filled only by binding, so a view that has not been prepared yet would pass on
  // nothing. For a derived table they stay empty, since both Add methods turn it away.
  Prepare();
  referenced_tables_->RegisterReference(object);
  referenced_functions_->RegisterReference(object);
}

void TKVNView::UpdateReferenceID(TKVNConfigObject* object, std::int32_t new_id) {
  TKVNVirtualTable::UpdateReferenceID(object, new_id);
  referenced_tables_->UpdateReferenceID(object, new_id);
  referenced_functions_->UpdateReferenceID(object, new_id);
}

// This must run before the object takes its new name: Prepare binds text that still holds the old
// one, and RenameReference is given object->Name() as the name to replace. A rename of the view
// itself leaves its query alone.
void TKVNView::UpdateReferenceName(TKVNConfigObject* object, const std::string& new_name) {
  TKVNVirtualTable::UpdateReferenceName(object, new_name);
  if (derived_table_ || object == this) return;
  Prepare();
  std::uint8_t kind = 0;
  // The look-up goes by id, but the result must also be the same object, since another object
  // found under that id is not the one being renamed. The list that holds it gives the kind of
  // node to rewrite, which keeps a table and a function of the same name apart.
  if (referenced_tables_->FindByID(object->ID(), false) == object) {
    kind = kKindFromEntry;
  } else if (referenced_functions_->FindByID(object->ID(), false) == object) {
    kind = kKindFunctionCall;
  } else {
    // The query does not name the object, so the text stays as it is and the view is not marked
    // modified.
    return;
  }
  definition_->RenameReference(kind, object->Name(), new_name);
  SetModified(true);
}

void TKVNView::AddTableReference(const TKVNExprToken* node) {
  auto* catalog = dynamic_cast<TKVNCatalog*>(Catalog());
  // A FROM entry that carries a query of its own has no stored table behind it, so there is
  // nothing to look up or depend on.
  if (derived_table_ || catalog == nullptr || node->Code == kFromDerivedTable ||
      node->Item(kFromDerivedQuery) != nullptr)
    return;
  // An entry qualified with a database name is looked up in that database's catalog, and its
  // schema is found there too. If no such catalog is found the entry adds no reference.
  if (!node->DatabaseName.empty()) {
    catalog = dynamic_cast<TKVNCatalog*>(catalog->DatabaseCatalog(node->DatabaseName));
    if (catalog == nullptr) return;
  }
  referenced_tables_->Add(
      catalog->FindTable(catalog->GetSchemaOf(node, true), node->Name, false, true, nullptr));
}

void TKVNView::AddFunctionReference(const TKVNExprToken* node) {
  TKVNSchema* schema = GetSchema();
  // Calls with any other code have no routine object in the schema that could be renamed or
  // renumbered.
  if (derived_table_ || schema == nullptr || node == nullptr || node->Code != kFuncUserDefined)
    return;
  referenced_functions_->Add(schema->Functions()->FindByName(node->Name, true));
}

// A query that joins a table to itself adds that table twice. Sorting brings equal ids together,
// then the duplicates go, so each object is registered and renamed once.
void TKVNView::FinishReferences() {
  for (TKVNSelectedConfigObjects* list : {referenced_tables_.get(), referenced_functions_.get()}) {
    list->SortByID();
    list->RemoveDuplicates();
  }
}

void TKVNView::ClearReferences() {
  referenced_tables_->Clear();
  referenced_functions_->Clear();
}

std::int64_t TKVNView::MemorySize() const {
  return TKVNVirtualTable::MemorySize() + definition_->MemorySize() +
         referenced_tables_->MemorySize() + referenced_functions_->MemorySize();
}

// The derived-table flag and the reference lists are not copied: the lists follow from the copy's
// own binding. From an object that is no view only the table part is taken.
void TKVNView::Assign(const TKVNConfigObject& other) {
  TKVNVirtualTable::Assign(other);
  const auto* view = dynamic_cast<const TKVNView*>(&other);
  if (view == nullptr) return;
  definition_->Assign(*view->definition_);
  with_check_ = view->with_check_;
  updateable_ = view->updateable_;
}

bool TKVNView::Equals(const TKVNConfigObject& other) const {
  const auto* view = dynamic_cast<const TKVNView*>(&other);
  return TKVNVirtualTable::Equals(other) && view != nullptr &&
         with_check_ == view->with_check_ && updateable_ == view->updateable_ &&
         definition_->Equals(*view->definition_);
}

// LoadFromStream reads these parts in the same order, so a change here needs the same change
// there. The structure_only flag concerns just the table part; the query and both flags are
// written either way.
void TKVNView::SaveToStream(TKVNMemoryStream& stream, bool structure_only) {
  TKVNVirtualTable::SaveToStream(stream, structure_only);
  definition_->SaveToStream(stream);
  stream.WriteBoolean(with_check_);
  stream.WriteBoolean(updateable_);
}

void TKVNView::LoadFromStream(TKVNMemoryStream& stream) {
  TKVNVirtualTable::LoadFromStream(stream);
  definition_->LoadFromStream(stream);
  with_check_ = stream.ReadBoolean();
  // The stored answer matters at the next binding: ColumnsMatchQuery compares it with the fresh
  // test, and the loaded columns stay only if the two agree.
  updateable_ = stream.ReadBoolean();
}

void TKVNView::Prepare() {
  // A derived table has no text to parse here, so AfterPrepare is not what brings its columns up
  // to date; the step is taken directly on the given tree. Repeating it costs little, because
  // matching columns are not made again.
  if (derived_table_) {
    if (definition_->Tree != nullptr) ApplyPreparedQuery();
    return;
  }
  if (definition_->Prepared()) return;
  definition_->Prepare();
  // The tree stays for the questions asked of it; what binding made for it goes.
  if (definition_->Prepared()) definition_->Unvalidate();
}

void TKVNView::Unprepare() {
  if (!derived_table_) definition_->Unprepare();
}

void TKVNView::GrantAllPrivileges(TKVNUser* grantor, TKVNAuthorization* grantee) {
  // The loop counts through the privilege codes, so it relies on the four being consecutive. A new
  // code put between Select and Delete would be granted as well.
  for (std::int32_t privilege = kPrivilegeSelect; privilege <= kPrivilegeDelete; ++privilege)
    Grant(grantor, grantee, privilege);
}

void TKVNView::GrantDefaultPrivileges(TKVNUser* grantor, TKVNAuthorization* grantee) {
  GrantAllPrivileges(grantor, grantee);
}

void TKVNView::SetWithCheck(bool flag) {
  if (flag == with_check_) return;
  with_check_ = flag;
  SetModified(true);
}

// A change made through this setter marks the view modified. ApplyPreparedQuery writes the field
// directly instead, because an answer worked out from the query is no edit by a user.
void TKVNView::SetUpdateable(bool flag) {
  if (flag == updateable_) return;
  updateable_ = flag;
  SetModified(true);
}

// The tree must not be null; ApplyPreparedQuery tests it before calling. The updateable answer
// comes first because the two kinds of view get their columns from different catalog methods, so a
// change of kind calls for new columns even if the names agree.
bool TKVNView::ColumnsMatchQuery(bool updateable) const {
  if (updateable != updateable_) return false;
  const TKVNExprToken* list = definition_->Tree->Item(kQuerySelectList);
  const TKVNColumns& columns = *Columns();
  // The counts catch what the loop below cannot. With stored columns a, b, c and a query cut to a,
  // b, both remaining items would match and c would stay behind unnoticed.
  std::int32_t visible_items = 0;
  std::int32_t visible_columns = 0;
  for (std::int32_t i = 0; list != nullptr && i < list->ItemCount(); ++i)
    if (list->Item(i) != nullptr && list->Item(i)->FurtherByte3 == 0) ++visible_items;
  for (std::int32_t i = 0; i < columns.Count(); ++i)
    if (!columns.Item(i)->Hidden()) ++visible_columns;
  if (visible_items != visible_columns) return false;
  for (std::int32_t i = 0; list != nullptr && i < list->ItemCount(); ++i) {
    const TKVNExprToken* item = list->Item(i);
    if (item == nullptr || item->FurtherByte3 != 0) continue;
    // Column 0 is the hidden row id, so select item 0 belongs to column 1. Equal visible counts do
    // not prove the index is in range: with a hidden item between two visible ones the last item
    // has i = 2 and asks for column 3, which is missing if only the row id and two columns are
    // held.
    if (i + 1 >= columns.Count()) return false;
    const auto& column = *static_cast<const TKVNColumn*>(columns.Item(i + 1));
    if (!EqualsIgnoreCase(column.Name(), item->CorrelationName) ||
        column.DataType() != item->DataType || column.SubType() != item->SubType ||
        column.Length() != item->Length || column.Scale() != item->Scale ||
        column.Collation() != item->Collation)
      return false;
  }
  return true;
}

void TKVNView::ApplyPreparedQuery() {
  auto* catalog = dynamic_cast<TKVNCatalog*>(Catalog());
  const TKVNExprToken* tree = definition_->Tree;
  if (catalog == nullptr || tree == nullptr) return;
  std::int32_t position = -1;
  // This is worked out anew at each call, since a change to a table underneath can alter the
  // answer while the view's text stays the same.
  bool updateable = catalog->IsUpdateableQuery(tree, position);
  // A derived table's rows come from its own query, which computes nothing over a live cursor.
  if (updateable && derived_table_) updateable = SelectsOnlyColumns(tree);
  if (!ColumnsMatchQuery(updateable)) {
    // Clearing and defining columns may mark the catalog modified, so its flag is kept and put
    // back on both ways out. Merely opening a view would otherwise make the catalog look edited.
    const bool modified = catalog->GetModified();
    try {
      Columns()->Clear();
      Indexes()->Clear();
      if (updateable)
        catalog->DefineViewColumns(tree, *this);
      else
        catalog->DefineColumnsFromQuery(tree, *this, true);
      // Set only after the new columns have been made, so an exception on the way leaves the
      // former answer in place.
      updateable_ = updateable;
    } catch (...) {
      catalog->SetModified(modified);
      throw;
    }
    catalog->SetModified(modified);
  }
  // Numbering starts from zero and runs even if the columns were kept, as they may have been
  // loaded or numbered for an earlier state of the base table.
  std::int32_t counter = 0;
  catalog->NumberViewColumns(*this, counter);
}

TKVNConfigObject* TKVNViews::CreateObject() { return new TKVNView(Root(), Catalog()); }

TKVNPrivilegedConfigObject* TKVNViews::CreateObjectFor(TKVNUser* user) {
  return new TKVNView(Root(), Catalog(), user);
}

void TKVNViews::CheckUnique(const TKVNConfigObject& object) {
  // The tables' check may ask the views in turn. The flag makes that second call return at once
  // instead of going round without end, and the guard clears it even if a check throws.
  if (checking_) return;
  TKVNScopedFlag guard(checking_);
  TKVNPrivilegedCatalogObjects::CheckUnique(object);
  if (auto* schema = dynamic_cast<TKVNSchema*>(Parent())) schema->BaseTables()->CheckUnique(object);
}

void TKVNViews::Changed() {
  if (auto* schema = dynamic_cast<TKVNSchema*>(Parent())) schema->RebuildVirtualTables();
}

void TKVNViews::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineInformationTable(table,
                         {InfoVarChar("Name", 40, true), InfoClob("Description"),
                          InfoClob("Attributes"), InfoDecimal("Version", 2),
                          InfoClob("Definition"), InfoBoolean("Updateable"),
                          InfoBoolean("WithCheck")},
                         {"Name"});
}

TKVNConfigObject* TKVNTemporaryViews::CreateObject() { return new TKVNView(Root(), Catalog()); }

TKVNPrivilegedConfigObject* TKVNTemporaryViews::CreateObjectFor(TKVNUser* user) {
  return new TKVNView(Root(), Catalog(), user);
}

void TKVNTemporaryViews::CheckUnique(const TKVNConfigObject& object) {
  if (checking_) return;
  TKVNScopedFlag guard(checking_);
  TKVNPrivilegedCatalogObjects::CheckUnique(object);
  auto* schema = dynamic_cast<TKVNSchema*>(Parent());
  if (schema == nullptr) return;
  schema->BaseTables()->CheckUnique(object);
  schema->TemporaryTables()->CheckUnique(object);
  // The views' check also asks the base tables, under its own flag, so those are compared a second
  // time; the result is the same.
  schema->Views()->CheckUnique(object);
}

void TKVNTemporaryViews::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineInformationTable(table,
                         {InfoVarChar("Name", 40, true), InfoClob("Description"),
                          InfoClob("Definition"), InfoBoolean("Updateable")},
                         {"Name"});
}

void TKVNViewColumns::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineInformationTable(
      table,
      {InfoVarChar("ViewName", 40, true), InfoVarChar("Name", 40, true),
       InfoVarChar("Origin", 120, true), InfoVarChar("Type", 30, true),
       InfoVarChar("Collation", 40, true), InfoInteger("Length"), InfoInteger("Precision"),
       InfoInteger("Scale"), InfoInteger("OrdinalPos")},
      {"ViewName", "Name"});
}

void TKVNViewPrivileges::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineObjectPrivilegesTable(table);
}

}  // namespace kvn
