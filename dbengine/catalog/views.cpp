// Views as queries bind them: the query, the columns made from its select list, and the
// schema's list of temporary views.
#include "dbengine/catalog/views.h"

#include "dbengine/catalog/columns.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_token.h"

namespace kvn {

TKVNViewQuery::TKVNViewQuery(TKVNView* view) : TKVNCatalogQuery(view), view_(view) {}

TKVNViewQuery::~TKVNViewQuery() { kvn::FreeTree(Tree); }

void TKVNViewQuery::ReleaseToken(TKVNExprToken*) {}

void TKVNViewQuery::AfterPrepare() { view_->BuildColumns(); }

TKVNView::TKVNView(TKVNConfig* root, TKVNCatalogLink* catalog)
    : TKVNVirtualTable(root, catalog), query_(std::make_unique<TKVNViewQuery>(this)) {
  query_->SetCatalog(catalog);
}

TKVNView::TKVNView(TKVNConfig* root, TKVNCatalogLink* catalog, TKVNUser* owner)
    : TKVNVirtualTable(root, catalog, owner), query_(std::make_unique<TKVNViewQuery>(this)) {
  query_->SetCatalog(catalog);
}

TKVNView::~TKVNView() { query_.reset(); }

void TKVNView::Prepare() {
  query_->Prepare();
  if (query_->Prepared() && Columns()->Count() == 0) BuildColumns();
}

void TKVNView::Unprepare() { query_->Unprepare(); }

// A select column is named by its alias, else by the column it reads; its type is the one
// validation gave it, else that of its expression.
void TKVNView::BuildColumns() {
  TKVNColumns& columns = *Columns();
  columns.Clear();
  const TKVNExprToken* query = query_->Tree;
  const TKVNExprToken* list = query != nullptr ? query->Item(kQuerySelectList) : nullptr;
  for (std::int32_t i = 0; list != nullptr && i < list->ItemCount(); ++i) {
    const TKVNExprToken* item = list->Item(i);
    if (item == nullptr) continue;
    const TKVNExprToken* value = item->Item(0);
    const TKVNExprToken* typed = item->DataType != 0 || value == nullptr ? item : value;
    auto column = std::unique_ptr<TKVNColumn>(static_cast<TKVNColumn*>(columns.NewObject()));
    column->SetName(!item->CorrelationName.empty() ? item->CorrelationName
                    : value != nullptr             ? value->Name
                                                   : std::string());
    column->SetDataType(typed->DataType);
    column->SetSubType(typed->SubType);
    column->SetLength(typed->Length);
    column->SetScale(typed->Scale);
    column->SetCollation(typed->Collation);
    if (item->FurtherByte3 != 0) column->SetHidden(true);
    if (column->Name().empty() || columns.FindColumn(column->Name(), false) != nullptr)
      column->SetName(columns.MakeUniqueName("__Column"));
    columns.Insert(columns.Count(), column.get());
    column.release();
  }
  columns.LayoutRow();
}

TKVNConfigObject* TKVNTemporaryViews::CreateObject() { return new TKVNView(Root(), Catalog()); }

TKVNPrivilegedConfigObject* TKVNTemporaryViews::CreateObjectFor(TKVNUser* user) {
  return new TKVNView(Root(), Catalog(), user);
}

}  // namespace kvn
