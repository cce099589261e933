// What the query engine asks of a query's shape before it runs it (grouping, ordering, set
// operations, aggregates, whether a live cursor on one table can answer it), and the result
// tables of queries whose rows must be materialised.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/catalog/views.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_queries.h"
#include "dbengine/sql/expr_token.h"

namespace kvn {

namespace {

// A sub-query that the validator has not marked as reading its enclosing query.
constexpr std::uint8_t kQueryPlainSubquery = 138;
// Ordering and grouping lists give at most this many index columns, select lists half of it.
constexpr std::int32_t kMaxOrderColumns = 256;
constexpr std::int32_t kMaxDistinctColumns = 128;

bool IsColumnNode(const TKVNExprToken* node) {
  return node != nullptr && node->Kind == kKindColumnRef;
}

const TKVNExprToken* SelectList(const TKVNExprToken* query) {
  return query != nullptr ? query->Item(kQuerySelectList) : nullptr;
}

std::int32_t CountOf(const TKVNExprToken* list) { return list != nullptr ? list->ItemCount() : 0; }

const TKVNExprToken* ItemExpression(const TKVNExprToken* item) {
  return item != nullptr ? item->Item(0) : nullptr;
}

bool IsHiddenItem(const TKVNExprToken* item) { return item != nullptr && item->FurtherByte3 != 0; }

std::uint8_t SetOperationCode(const TKVNExprToken* query) {
  const TKVNExprToken* operation = query != nullptr ? query->Item(kQuerySetOperation) : nullptr;
  return operation != nullptr ? operation->Code : 0;
}

bool IsSetOperationCode(std::uint8_t code) {
  return code == kSetExcept || code == kSetExceptAll || code == kSetIntersect ||
         code == kSetIntersectAll || code == kSetUnion || code == kSetUnionAll;
}

// The set operations whose result holds no duplicates; UNION ALL is the only one that keeps
// them all without a distinct index.
bool RemovesDuplicatesCode(std::uint8_t code) {
  return code == kSetExcept || code == kSetIntersect || code == kSetUnion;
}

bool NeedsDistinctIndexCode(std::uint8_t code) {
  return IsSetOperationCode(code) && code != kSetUnionAll;
}

// Whether the set operation code of the query, or of the query after it, passes test.
bool EitherSetOperationIs(const TKVNExprToken* query, bool (*test)(std::uint8_t)) {
  if (test(SetOperationCode(query))) return true;
  const TKVNExprToken* next = query->Item(kQueryNext);
  return next != nullptr && test(SetOperationCode(next));
}

// Whether the set operation the query is an operand of finds partners in its result, through
// the "__Distinct" index: every one but UNION ALL, whose operands' results are plain.
bool SetNeedsDistinctIndex(const TKVNExprToken* query) {
  return EitherSetOperationIs(query, NeedsDistinctIndexCode);
}

const TKVNExprToken* FirstFromEntry(const TKVNExprToken* query) {
  const TKVNExprToken* from = query != nullptr ? query->Item(kQueryFrom) : nullptr;
  return from != nullptr ? from->Item(0) : nullptr;
}

// The select item an ORDER BY or GROUP BY item stands for: itself for a select item, the
// select item it refers to for a reference, else nullptr.
const TKVNExprToken* ReferencedSelectItem(const TKVNExprToken* item) {
  if (item == nullptr) return nullptr;
  if (item->Kind == kKindSelectColumn) return item;
  const TKVNExprToken* expression = item->Item(0);
  if (expression != nullptr && expression->Kind == kKindOrderItem &&
      expression->Bound != nullptr && expression->Bound->Kind == kKindSelectColumn)
    return expression->Bound;
  return nullptr;
}

// The name of the column a list item orders by; empty when it orders by anything else.
std::string ListItemColumnName(const TKVNExprToken* item) {
  const TKVNExprToken* select_item = ReferencedSelectItem(item);
  const TKVNExprToken* expression = ItemExpression(select_item);
  return IsColumnNode(expression) ? expression->Name : std::string();
}

const TKVNExprToken* CollateOf(const TKVNExprToken* item) {
  return item != nullptr && item->Kind == kKindOrderItem ? item->Item(1) : nullptr;
}

bool IsDescendingItem(const TKVNExprToken* item) {
  const TKVNExprToken* direction =
      item != nullptr && item->Kind == kKindOrderItem ? item->Item(2) : nullptr;
  return direction != nullptr && direction->Code == kClauseDesc;
}

// The position of a select item in its list; the validator numbers them, the list decides.
std::int32_t SelectPosition(const TKVNExprToken* query, const TKVNExprToken* item) {
  const TKVNExprToken* list = SelectList(query);
  const std::int32_t position = list != nullptr ? list->IndexOfItem(item) : -1;
  return position >= 0 ? position : item->Ordinal;
}

// Index columns on result columns from an ORDER BY, GROUP BY or select list: select item i is
// result column i + 1, after "__RowID".
void AddIndexColumnsFromList(const TKVNExprToken* query, const TKVNExprToken* list,
                             std::int32_t limit, TKVNColumns& columns, TKVNIndex& index) {
  const std::int32_t count = std::min(CountOf(list), limit);
  for (std::int32_t i = 0; i < count; ++i) {
    const TKVNExprToken* item = list->Item(i);
    if (item == nullptr || IsHiddenItem(item)) continue;
    std::int32_t column_position = -1;
    if (item->Kind == kKindSelectColumn) {
      column_position = i + 1;
    } else if (const TKVNExprToken* select_item = ReferencedSelectItem(item)) {
      column_position = SelectPosition(query, select_item) + 1;
    }
    if (column_position < 1 || column_position >= columns.Count()) continue;
    auto part = std::unique_ptr<TKVNIndexColumn>(
        static_cast<TKVNIndexColumn*>(index.Columns()->NewObject()));
    part->SetColumn(static_cast<TKVNColumn*>(columns.Item(column_position)));
    if (const TKVNExprToken* collate = CollateOf(item)) part->SetCollation(collate->Collation);
    if (IsDescendingItem(item)) part->SetDescending(true);
    index.Columns()->Add(part.get());
    part.release();
  }
}

std::unique_ptr<TKVNIndex> NewResultIndex(TKVNVirtualTable& table, const char* name) {
  auto index = std::unique_ptr<TKVNIndex>(static_cast<TKVNIndex*>(table.Indexes()->NewObject()));
  index->SetName(name);
  index->SetIndexType(0);
  index->SetHidden(true);
  return index;
}

// A base table's index pages must hold the index's keys; other tables keep none.
void AddResultIndex(TKVNVirtualTable& table, std::unique_ptr<TKVNIndex> index) {
  if (auto* base = dynamic_cast<TKVNBaseTable*>(&table)) base->AdjustIndexPageSize(*index);
  table.Indexes()->Add(index.get());
  index.release();
}

TKVNColumn* NewResultColumn(TKVNVirtualTable& table, const TKVNExprToken& item) {
  auto* column = static_cast<TKVNColumn*>(table.Columns()->NewObject());
  column->SetName(item.CorrelationName);
  column->SetDataType(item.DataType);
  column->SetSubType(item.SubType);
  column->SetLength(item.Length);
  column->SetScale(item.Scale);
  column->SetCollation(item.Collation);
  return column;
}

// The schema of the table when it is not its catalog's default schema.
const TKVNSchema* OtherSchemaOf(const TKVNVirtualTable& table) {
  const TKVNConfigObject* list = table.Parent();
  const auto* schema = dynamic_cast<const TKVNSchema*>(list != nullptr ? list->Parent() : nullptr);
  const auto* catalog = dynamic_cast<const TKVNCatalog*>(table.Catalog());
  if (schema == nullptr || (catalog != nullptr && schema == catalog->DefaultSchema()))
    return nullptr;
  return catalog != nullptr || !EqualsIgnoreCase(schema->Name(), "Default") ? schema : nullptr;
}

void AddColumn(TKVNVirtualTable& table, TKVNColumn* column) {
  std::unique_ptr<TKVNColumn> owned(column);
  table.Columns()->Add(column);
  owned.release();
}

// One part of a result's default order: result column Position (0 is "__RowID").
struct DefaultOrderPart {
  std::int32_t Position;
  bool Descending;
};

// The order of a result without ORDER BY: the parts of its source table's key that it selects
// (from its first FROM entry), else the rows as they were generated.
std::vector<DefaultOrderPart> DefaultOrderParts(const TKVNVirtualTable* source,
                                                const TKVNExprToken* query) {
  std::vector<DefaultOrderPart> order;
  const TKVNExprToken* list = SelectList(query);
  const TKVNExprToken* first_entry = FirstFromEntry(query);
  if (source != nullptr && source->Indexes()->Count() > 0) {
    const std::int32_t key = std::max(source->Indexes()->IndexOfType(kIndexTypePrimaryKey), 0);
    const TKVNIndexColumns& parts = *source->Indexes()->GetIndex(key)->Columns();
    for (std::int32_t i = 0; i < CountOf(list); ++i) {
      const TKVNExprToken* item = list->Item(i);
      const TKVNExprToken* expression = ItemExpression(item);
      if (IsHiddenItem(item) || !IsColumnNode(expression)) continue;
      if (expression->Bound != nullptr && expression->Bound != first_entry) continue;
      for (std::int32_t p = 0; p < parts.Count(); ++p) {
        const TKVNIndexColumn& part = *parts.GetIndexColumn(p);
        TKVNColumn* indexed = part.FindColumn();
        if (indexed == nullptr || !EqualsIgnoreCase(indexed->Name(), expression->Name)) continue;
        order.push_back({i + 1, part.Descending()});
      }
    }
  }
  if (order.empty()) order.push_back({0, false});
  return order;
}

void AddOrderPart(TKVNColumns& columns, TKVNIndex& ordered, const DefaultOrderPart& part) {
  auto column = std::unique_ptr<TKVNIndexColumn>(
      static_cast<TKVNIndexColumn*>(ordered.Columns()->NewObject()));
  column->SetColumn(static_cast<TKVNColumn*>(columns.Item(part.Position)));
  column->SetDescending(part.Descending);
  ordered.Columns()->Add(column.get());
  column.release();
}

// The order of rows kept as they were generated.
void AddRowOrderColumn(TKVNColumns& columns, TKVNIndex& ordered) {
  AddOrderPart(columns, ordered, {0, false});
}

}  // namespace

bool TKVNCatalog::QueryHasInto(const TKVNExprToken* query) {
  return query != nullptr && query->Item(kQueryInto) != nullptr;
}

bool TKVNCatalog::QueryHasGroupBy(const TKVNExprToken* query) {
  return query != nullptr && query->Item(kQueryGroupBy) != nullptr;
}

bool TKVNCatalog::QueryHasOrderBy(const TKVNExprToken* query) {
  return query != nullptr && query->Item(kQueryOrderBy) != nullptr;
}

bool TKVNCatalog::QueryHasNextQuery(const TKVNExprToken* query) {
  return query != nullptr && query->Item(kQueryNext) != nullptr;
}

bool TKVNCatalog::QueryIsDistinct(const TKVNExprToken* query) {
  if (query == nullptr) return false;
  const TKVNExprToken* list = SelectList(query);
  if (list != nullptr && list->Code == kClauseDistinct) return true;
  return EitherSetOperationIs(query, RemovesDuplicatesCode);
}

bool TKVNCatalog::QueryIsSetOperation(const TKVNExprToken* query) {
  return IsSetOperationCode(SetOperationCode(query));
}

bool TKVNCatalog::QueryIsAggregateOnly(const TKVNExprToken* query) {
  const TKVNExprToken* list = SelectList(query);
  bool aggregates = false;
  for (std::int32_t i = 0; i < CountOf(list); ++i) {
    const TKVNExprToken* expression = ItemExpression(list->Item(i));
    if (ExprHasAggregate(expression)) {
      aggregates = true;
    } else if (ExprHasColumnRef(expression)) {
      return false;
    }
  }
  return aggregates;
}

bool TKVNCatalog::QueryHasRange(const TKVNExprToken* query) {
  if (query == nullptr) return false;
  for (std::int32_t i = kQueryFirstMarker; i < query->ItemCount(); ++i) {
    const TKVNExprToken* marker = query->Item(i);
    if (marker != nullptr && marker->Code == kClauseRange) return true;
  }
  return false;
}

TKVNVirtualTable* TKVNCatalog::FindQueryTable(const TKVNExprToken* query, bool follow_views) {
  const TKVNExprToken* entry = FirstFromEntry(query);
  return entry != nullptr ? FindEntryTable(*entry, follow_views) : nullptr;
}

TKVNVirtualTable* TKVNCatalog::FindEntryTable(const TKVNExprToken& entry, bool follow_views) {
  if (!entry.DatabaseName.empty()) {
    auto* other = dynamic_cast<TKVNCatalog*>(DatabaseCatalog(entry.DatabaseName));
    if (other != nullptr && other != this) return other->FindEntryTable(entry, follow_views);
  }
  TKVNVirtualTable* table =
      FindQueryTable(GetSchemaOf(&entry, true), entry.Name, true, true, nullptr);
  // A base table is no view: the cast, which fails only after searching a base table's class
  // tree, is left to the others.
  auto* view = table != nullptr && !table->IsBaseTable() ? dynamic_cast<TKVNView*>(table) : nullptr;
  if (!follow_views || view == nullptr) return table;
  view->Prepare();
  if (!view->Updateable()) return view;
  auto* owner = dynamic_cast<TKVNCatalog*>(view->Catalog());
  return (owner != nullptr ? owner : this)->FindQueryTable(view->Definition()->Tree, true);
}

bool TKVNCatalog::ListMatchesIndex(const TKVNExprToken* /*query*/, TKVNColumns& columns,
                                   const TKVNExprToken* list, const TKVNIndex& index) {
  bool matches = true;
  const TKVNIndexColumns& parts = *index.Columns();
  for (std::int32_t i = 0; i < CountOf(list); ++i) {
    const TKVNExprToken* item = list->Item(i);
    const std::string name = ListItemColumnName(item);
    if (name.empty() || i >= parts.Count()) return false;
    const TKVNIndexColumn& part = *parts.GetIndexColumn(i);
    TKVNColumn* indexed = part.FindColumn();
    if (indexed == nullptr || !EqualsIgnoreCase(indexed->Name(), name)) return false;
    const TKVNExprToken* collate = CollateOf(item);
    if (collate != nullptr && part.Collation() != collate->Collation) return false;
    if (IsDescendingItem(item) != part.Descending()) return false;
    if (collate == nullptr && columns.FindColumn(name, true)->Collation() != part.Collation())
      matches = false;
  }
  return matches;
}

std::int32_t TKVNCatalog::IndexInOrder(const TKVNExprToken* query, TKVNVirtualTable& table,
                                       const TKVNExprToken* order_by) {
  TKVNIndexes& indexes = *table.Indexes();
  for (std::int32_t i = 0; i < indexes.Count(); ++i) {
    const TKVNIndex& index = *indexes.GetIndex(i);
    if (!index.IsText() && ListMatchesIndex(query, *table.Columns(), order_by, index)) return i;
  }
  return -1;
}

std::int32_t TKVNCatalog::SourceIndexInOrder(const TKVNExprToken* query) {
  const TKVNExprToken* order_by = query != nullptr ? query->Item(kQueryOrderBy) : nullptr;
  if (order_by == nullptr || QueryIsSetOperation(query) || QueryHasNextQuery(query) ||
      QueryHasGroupBy(query) || QueryIsDistinct(query))
    return -1;
  const TKVNExprToken* from = query->Item(kQueryFrom);
  const TKVNExprToken* entry = FirstFromEntry(query);
  if (CountOf(from) != 1 || entry == nullptr || CountOf(entry->Item(kFromJoins)) > 0) return -1;
  TKVNVirtualTable* table = FindQueryTable(query, false);
  if (table == nullptr || !table->IsBaseTable()) return -1;
  // Each sort key is a column the entry reads itself, not one of an outer query's row.
  for (std::int32_t i = 0; i < CountOf(order_by); ++i) {
    const TKVNExprToken* expression = ItemExpression(ReferencedSelectItem(order_by->Item(i)));
    if (!IsColumnNode(expression) || (expression->Bound != nullptr && expression->Bound != entry))
      return -1;
  }
  return IndexInOrder(query, *table, order_by);
}

bool TKVNCatalog::IsUpdateableQuery(const TKVNExprToken* query, std::int32_t& position) {
  position = -1;
  TKVNVirtualTable* table = FindQueryTable(query, true);
  if (table == nullptr) return false;
  const TKVNExprToken* from = query->Item(kQueryFrom);
  if (QueryIsSetOperation(query) || CountOf(from) != 1 || QueryHasGroupBy(query) ||
      QueryHasNextQuery(query))
    return false;
  const TKVNExprToken* list = SelectList(query);
  if (query->Code == kQueryMarked || query->Code == kQueryPlainSubquery) {
    const TKVNExprToken* parent = query->Parent();
    if (parent != nullptr && (parent->Code == kPredIn || parent->Code == kPredNotIn) &&
        !IsColumnNode(ItemExpression(list != nullptr ? list->Item(0) : nullptr)))
      return false;
  }
  TKVNIndexes& indexes = *table->Indexes();
  if (list != nullptr && list->Code == kClauseDistinct) {
    for (std::int32_t i = 0; i < indexes.Count() && position < 0; ++i) {
      const TKVNIndex& index = *indexes.GetIndex(i);
      if (index.IndexType() == kIndexTypePrimaryKey &&
          index.Columns()->Count() == CountOf(list) &&
          ListMatchesIndex(query, *table->Columns(), list, index))
        position = i;
    }
    if (position < 0) return false;
  }
  for (std::int32_t i = 0; i < CountOf(list); ++i) {
    const TKVNExprToken* expression = ItemExpression(list->Item(i));
    if (ExprHasAggregate(expression) || HasOtherTableColumnRef(expression)) return false;
  }
  // Validation moves the WHERE condition's parts to the conditions of the entry they test.
  const TKVNExprToken* where = query->Item(kQueryWhere);
  if (where != nullptr && ExprHasMarkedQuery(where->Item(0))) return false;
  const TKVNExprToken* conditions = from->Item(0)->Item(kFromConditions);
  for (std::int32_t i = 0; i < CountOf(conditions); ++i)
    if (ExprHasMarkedQuery(conditions->Item(i))) return false;
  if (const TKVNExprToken* order_by = query->Item(kQueryOrderBy)) {
    // The ORDER BY decides alone: a distinct query kept in its key's order would come out in
    // another order than the one asked for, so it is materialised and sorted instead.
    position = IndexInOrder(query, *table, order_by);
    if (position < 0) return false;
  } else if (position < 0) {
    position = std::max(indexes.IndexOfType(kIndexTypePrimaryKey), 0);
  }
  return true;
}

bool TKVNCatalog::QueryIsQuickAggregate(const TKVNExprToken* query) {
  TKVNVirtualTable* table = FindQueryTable(query, true);
  const TKVNExprToken* list = SelectList(query);
  if (CountOf(list) != 1 || CountOf(query->Item(kQueryFrom)) != 1) return false;
  const TKVNExprToken* function = ItemExpression(list->Item(0));
  if (function == nullptr || function->Kind != kKindFunctionCall) return false;
  const TKVNExprToken* argument = function->Item(0);
  if (!IsColumnNode(argument)) return false;
  if (function->Code == kFuncCount) return argument->Name == "*";
  if (function->Code == kFuncMin || function->Code == kFuncMax)
    return table != nullptr && table->Indexes()->FindIndexForColumns(*argument) >= 0;
  return false;
}

void TKVNCatalog::DefineColumnsFromQuery(const TKVNExprToken* query, TKVNVirtualTable& table,
                                         bool with_source_names, bool rows_in_order) {
  table.AddRowIDColumn();
  const TKVNExprToken* list = SelectList(query);
  const TKVNExprToken* first_entry = FirstFromEntry(query);
  TKVNSourceTables source_tables;
  for (std::int32_t i = 0; i < CountOf(list); ++i) {
    const TKVNExprToken* item = list->Item(i);
    if (item == nullptr) continue;
    TKVNColumn* column = NewResultColumn(table, *item);
    if (IsHiddenItem(item)) column->SetHidden(true);
    const TKVNExprToken* expression = ItemExpression(item);
    if (with_source_names && IsColumnNode(expression)) {
      const TKVNExprToken* entry =
          expression->Bound != nullptr && expression->Bound->Kind == kKindFromEntry
              ? expression->Bound
              : first_entry;
      // A derived table lives for its statement and is found by no name.
      if (entry != nullptr && entry->Code != kFromDerivedTable)
        column->SetSourceName(BuildQualifiedName(entry->DatabaseName, entry->SchemaName,
                                                 entry->Name, "Default", expression->Name));
    }
    AddColumn(table, column);
    if (with_source_names && !column->SourceName().empty())
      column->ResolveSourceKeyFlags(source_tables);
  }
  TKVNColumns& columns = *table.Columns();
  const bool set_distinct = SetNeedsDistinctIndex(query);
  auto add_distinct = [&](bool always) {
    std::unique_ptr<TKVNIndex> distinct = NewResultIndex(table, "__Distinct");
    AddIndexColumnsFromList(query, list, kMaxDistinctColumns, columns, *distinct);
    if (always || distinct->Columns()->Count() > 0) AddResultIndex(table, std::move(distinct));
  };
  if (QueryHasGroupBy(query)) {
    std::unique_ptr<TKVNIndex> group_by = NewResultIndex(table, "__GroupBy");
    AddIndexColumnsFromList(query, query->Item(kQueryGroupBy), kMaxOrderColumns, columns,
                            *group_by);
    AddResultIndex(table, std::move(group_by));
    if (const TKVNExprToken* order_by = query->Item(kQueryOrderBy)) {
      std::unique_ptr<TKVNIndex> ordered = NewResultIndex(table, "__OrderBy");
      AddIndexColumnsFromList(query, order_by, kMaxOrderColumns, columns, *ordered);
      AddResultIndex(table, std::move(ordered));
    }
    if (set_distinct || (list != nullptr && list->Code == kClauseDistinct)) add_distinct(false);
  } else {
    if (set_distinct || (list != nullptr && list->Code == kClauseDistinct)) add_distinct(false);
    std::unique_ptr<TKVNIndex> ordered = NewResultIndex(table, "__OrderBy");
    if (const TKVNExprToken* order_by = query->Item(kQueryOrderBy)) {
      if (rows_in_order)
        AddRowOrderColumn(columns, *ordered);
      else
        AddIndexColumnsFromList(query, order_by, kMaxOrderColumns, columns, *ordered);
      AddResultIndex(table, std::move(ordered));
    } else {
      AddDefaultOrderColumns(query, columns, *ordered);
      if (ordered->Columns()->Count() > 0) AddResultIndex(table, std::move(ordered));
    }
  }
  table.Validate();
}

// A result without ORDER BY keeps the order of its source table's key (or of the rows as they
// were generated when it selects none of the key's columns).
void TKVNCatalog::AddDefaultOrderColumns(const TKVNExprToken* query, TKVNColumns& columns,
                                         TKVNIndex& ordered) {
  for (const DefaultOrderPart& part : DefaultOrderParts(FindQueryTable(query, true), query))
    AddOrderPart(columns, ordered, part);
}

std::string TKVNCatalog::ResultShapeKey(const TKVNExprToken* query, bool with_source_names) {
  const TKVNExprToken* list = SelectList(query);
  if (list == nullptr || list->Code == kClauseDistinct || QueryHasGroupBy(query) ||
      QueryHasOrderBy(query) || SetNeedsDistinctIndex(query))
    return std::string();
  std::string key;
  key.reserve(static_cast<std::size_t>(1 + 48 * CountOf(list)));
  auto add_number = [&key](std::int32_t number) {
    key.append(reinterpret_cast<const char*>(&number), sizeof(number));
  };
  // Texts go in with their lengths, so that no two lists of texts give the same key.
  auto add_text = [&](const std::string& text) {
    add_number(static_cast<std::int32_t>(text.size()));
    key.append(text);
  };
  key.push_back(with_source_names ? 'S' : 'D');
  const TKVNExprToken* first_entry = FirstFromEntry(query);
  // The source of the column before: a column of the same FROM entry only says so.
  const TKVNExprToken* last_entry = nullptr;
  for (std::int32_t i = 0; i < CountOf(list); ++i) {
    const TKVNExprToken* item = list->Item(i);
    if (item == nullptr) return std::string();
    add_text(item->CorrelationName);
    // The type attributes in one piece, as five numbers one after the other.
    const std::int32_t type[] = {item->DataType, item->SubType, item->Length, item->Scale,
                                 item->Collation};
    key.append(reinterpret_cast<const char*>(type), sizeof(type));
    const TKVNExprToken* expression = ItemExpression(item);
    const bool column_node = IsColumnNode(expression);
    key.push_back(static_cast<char>((IsHiddenItem(item) ? 1 : 0) | (column_node ? 2 : 0)));
    if (!with_source_names || !column_node) continue;
    const TKVNExprToken* entry =
        expression->Bound != nullptr && expression->Bound->Kind == kKindFromEntry
            ? expression->Bound
            : first_entry;
    if (entry == nullptr) {
      key.push_back('-');
      continue;
    }
    if (entry == last_entry) {
      key.push_back('P');
    } else {
      key.push_back('E');
      add_text(entry->DatabaseName);
      add_text(entry->SchemaName);
      add_text(entry->Name);
      last_entry = entry;
    }
    add_text(expression->Name);
  }
  return key;
}

bool TKVNCatalog::ResultTableStillFits(const TKVNExprToken* query, TKVNVirtualTable& table,
                                       bool with_source_names) {
  const TKVNExprToken* list = SelectList(query);
  TKVNColumns& columns = *table.Columns();
  if (columns.Count() != CountOf(list) + 1) return false;
  bool fits = true;
  if (with_source_names) {
    TKVNSourceTables source_tables;
    for (std::int32_t i = 0; i < CountOf(list); ++i) {
      if (!IsColumnNode(ItemExpression(list->Item(i)))) continue;
      TKVNColumn& column = *columns.GetColumn(i + 1);
      const bool primary = column.InPrimaryKey(), unique = column.InUniqueKey();
      column.ResolveSourceKeyFlags(source_tables);
      fits = fits && column.InPrimaryKey() == primary && column.InUniqueKey() == unique;
    }
  }
  if (!fits || table.Indexes()->Count() != 1) return false;
  const TKVNIndexColumns& parts = *table.Indexes()->GetIndex(0)->Columns();
  const std::vector<DefaultOrderPart> order = DefaultOrderParts(FindQueryTable(query, true), query);
  if (parts.Count() != static_cast<std::int32_t>(order.size())) return false;
  for (std::int32_t p = 0; p < parts.Count(); ++p) {
    const TKVNIndexColumn& part = *parts.GetIndexColumn(p);
    const DefaultOrderPart& expected = order[static_cast<std::size_t>(p)];
    if (part.FindColumn() != columns.Item(expected.Position) ||
        part.Descending() != expected.Descending)
      return false;
  }
  return true;
}

void TKVNCatalog::DefineViewColumns(const TKVNExprToken* query, TKVNVirtualTable& view) {
  view.AddRowIDColumn();
  TKVNVirtualTable* source = FindQueryTable(query, false);
  const TKVNExprToken* list = SelectList(query);
  for (std::int32_t i = 0; i < CountOf(list); ++i) {
    const TKVNExprToken* item = list->Item(i);
    if (item == nullptr) continue;
    const TKVNExprToken* expression = ItemExpression(item);
    if (!IsColumnNode(expression) || source == nullptr) {
      AddColumn(view, NewResultColumn(view, *item));
      continue;
    }
    TKVNColumn* read = source->Columns()->FindColumn(expression->Name, true);
    if (read->Hidden()) continue;
    auto* column = static_cast<TKVNColumn*>(view.Columns()->NewObject());
    column->SetName(item->CorrelationName);
    column->SetDataType(read->DataType());
    column->SetSubType(read->SubType());
    column->SetLength(read->Length());
    column->SetScale(read->Scale());
    column->SetCollation(read->Collation());
    std::string source_name = source->Name() + "." + read->Name();
    if (const TKVNSchema* schema = OtherSchemaOf(*source))
      source_name = schema->Name() + "." + source_name;
    // A derived table lives for its statement and is found by no name: a column read through
    // one is the column it reads in turn, if any.
    if (source->IsDerivedTableView()) source_name = read->SourceName();
    column->SetSourceName(source_name);
    AddColumn(view, column);
    column->ResolveSourceKeyFlags();
  }
  view.Validate();
}

void TKVNCatalog::NumberViewColumns(TKVNView& view, std::int32_t& counter) {
  if (!view.Updateable()) return;
  TKVNVirtualTable* base = FindQueryTable(view.Definition()->Tree, true);
  if (base == nullptr) return;
  counter = base->Columns()->Count();
  const TKVNExprToken* list = SelectList(view.Definition()->Tree);
  for (std::int32_t i = 0; i < CountOf(list); ++i) {
    const TKVNExprToken* item = list->Item(i);
    if (item == nullptr || IsHiddenItem(item) || IsColumnNode(ItemExpression(item))) continue;
    if (i + 1 >= view.Columns()->Count()) break;
    static_cast<TKVNColumn*>(view.Columns()->Item(i + 1))->SetMappedNumber(counter++);
  }
}

}  // namespace kvn
