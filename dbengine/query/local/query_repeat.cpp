// The repeat check of a sub-query: the nodes it may hold, the outer values it compares and
// the table counters that tell whether a table changed in between.
#include "dbengine/query/local/query_repeat.h"

#include <algorithm>
#include <optional>
#include <typeinfo>

#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/row_values.h"
#include "dbengine/foundation/value.h"
#include "dbengine/query/local/filter_scans.h"
#include "dbengine/query/local/query_manager.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/storage/table_manager.h"

namespace kvn {

TKVNValues* TKVNQueryRepeatCheck::OuterRow(OuterColumn& column) {
  const TKVNValue* bound = column.node->Bound->Value.get();
  if (bound != column.bound) {
    column.bound = bound;
    column.source = dynamic_cast<TKVNCursorValue*>(column.node->Bound->Value.get());
  }
  TKVNCursor* cursor = column.source != nullptr ? column.source->GetCursor() : nullptr;
  if (cursor == nullptr) return nullptr;
  if (cursor->RowUnderTest != nullptr) return cursor->RowUnderTest;
  return cursor->CurrentRow != nullptr ? &cursor->CurrentRow->RowValues() : nullptr;
}

bool TKVNQueryRepeatCheck::SameAsLastRun(TKVNQueryManager& manager) {
  values_current_ = false;
  if (!remembered_ || kind_ != Kind::kRepeatable) return false;
  // Each outer value is compared with the last run's in place. From the first one that
  // differs on, this row's values take the last run's place: they are the next run's.
  Reading reading;
  for (std::size_t i = 0; i < outer_.size(); ++i) {
    OuterColumn& column = outer_[i];
    if (!Read(column, reading)) return false;
    if (reading.form == column.form && reading.type == column.type &&
        reading.bytes == std::string_view(column.bytes))
      continue;
    remembered_ = false;
    Keep(column, reading);
    for (++i; i < outer_.size(); ++i) {
      if (!Read(outer_[i], reading)) return false;
      Keep(outer_[i], reading);
    }
    values_current_ = true;
    return false;
  }
  return TableCounters(manager) == counters_;
}

void TKVNQueryRepeatCheck::Remember(TKVNQueryManager& manager) {
  remembered_ = false;
  const bool current = values_current_;
  values_current_ = false;
  if (kind_ == Kind::kUnknown) Classify(manager);
  if (kind_ != Kind::kRepeatable) return;
  // The run read the outer rows without moving them: their values now are those it ran for.
  if (!current) {
    Reading reading;
    for (OuterColumn& column : outer_) {
      if (!Read(column, reading)) return;
      Keep(column, reading);
    }
  }
  counters_ = TableCounters(manager);
  remembered_ = true;
}

void TKVNQueryRepeatCheck::Keep(OuterColumn& column, const Reading& reading) {
  column.form = reading.form;
  column.type = reading.type;
  column.bytes.assign(reading.bytes);
}

void TKVNQueryRepeatCheck::Classify(TKVNQueryManager& manager) {
  kind_ = Kind::kNever;
  outer_.clear();
  const TKVNExprToken* query = manager.Query();
  if (query == nullptr || !manager.IsSubquery() || manager.UnderSetExpression()) return;
  // IN reads the sub-query's rows through its own search; only plain queries qualify.
  const TKVNExprToken* parent = query->Parent();
  if (parent == nullptr || parent->Kind == kKindPredicate) return;
  const TKVNExprToken* set_operation = query->Item(kQuerySetOperation);
  if (set_operation != nullptr && set_operation->Code != kCodePlain) return;
  if (query->Item(kQueryNext) != nullptr || query->Item(kQueryInto) != nullptr) return;
  if (manager.SourceCount() == 0) return;
  for (std::int32_t i = 0; i < query->ItemCount(); ++i) {
    if (i == kQuerySetOperation) continue;
    // Outer values are compared where the filters read them: in the FROM list and WHERE.
    const bool outer_allowed = i == kQueryFrom || i == kQueryWhere;
    if (!ClassifyNode(query->Item(i), *query, outer_allowed)) {
      outer_.clear();
      return;
    }
  }
  kind_ = Kind::kRepeatable;
}

bool TKVNQueryRepeatCheck::ClassifyNode(const TKVNExprToken* node, const TKVNExprToken& query,
                                        bool outer_allowed) {
  if (node == nullptr) return true;
  switch (node->Kind) {
    case kKindColumnRef:
    case kKindOuterColumnRef: {
      if (node->Bound == nullptr) return false;
      if (EnclosingQuery(node->Bound) != &query) {
        if (!outer_allowed || node->Bound->Kind != kKindFromEntry) return false;
        // A column the conditions name twice is compared once.
        const bool known =
            std::any_of(outer_.begin(), outer_.end(), [&](const OuterColumn& seen) {
              return seen.node->Bound == node->Bound && seen.node->Ordinal == node->Ordinal;
            });
        if (!known) outer_.emplace_back().node = node;
      }
      break;
    }
    case kKindFromEntry: {
      // A base table only: a view's query is not part of this tree.
      auto* source = dynamic_cast<TKVNTableCursorValue*>(node->Value.get());
      if (source == nullptr || source->ViewQuery() != nullptr) return false;
      if (dynamic_cast<TKVNTableManager*>(source->TableManager()) == nullptr) return false;
      break;
    }
    case kKindFunctionCall:
      // Aggregates depend on the rows alone; any other function may depend on the clock, the
      // session or a routine.
      if (!IsAggregateCode(node->Code) || node->Code == kFuncRunSum) return false;
      break;
    case kKindBinary:
    case kKindUnary:
    case kKindPredicate:
    case kKindConstant:
    case kKindContainer:
    case kKindSelectColumn:
    case kKindJoin:
    case kKindOrderItem:
    case kKindRowValue:
    case kKindDataType:
    case kKindCollationName:
    case kKindColumnName:
      break;
    default:
      // Nested queries, parameters, variables and everything else that can change between
      // two outer rows without the outer columns changing.
      return false;
  }
  if (!ClassifyNode(node->Left(), query, outer_allowed)) return false;
  if (!ClassifyNode(node->Right(), query, outer_allowed)) return false;
  for (std::int32_t i = 0; i < node->ItemCount(); ++i)
    if (!ClassifyNode(node->Item(i), query, outer_allowed)) return false;
  return true;
}

bool TKVNQueryRepeatCheck::Read(OuterColumn& column, Reading& reading) {
  TKVNValues* row = OuterRow(column);
  if (row == nullptr) return false;
  const TKVNExprToken& node = *column.node;
  reading.bytes = std::string_view();
  if (node.Ordinal < 0 || node.Ordinal >= row->Count()) {
    reading.form = Form::kNoColumn;
    reading.type = 0;
    return true;
  }
  TKVNValue& value = *row->Value(node.Ordinal);
  reading.type = value.DataType();
  if (typeid(value) == typeid(TKVNStaticRowValue) &&
      ReadStoredText(static_cast<TKVNStaticRowValue&>(value), reading))
    return true;
  if (value.IsNull()) {
    reading.form = Form::kNull;
  } else if (reading.type == kTypeCharacter) {
    // A text's characters as they stand in its buffer.
    reading.form = Form::kText;
    std::int32_t length = 0;
    const char* chars = value.GetStringBuffer(length);
    if (chars != nullptr && length > 0)
      reading.bytes = std::string_view(chars, static_cast<std::size_t>(length));
  } else {
    reading.form = Form::kStream;
    stream_.SetPosition(0);
    value.SaveToStream(stream_);
    reading.bytes = std::string_view(reinterpret_cast<const char*>(stream_.GetMemory()),
                                     static_cast<std::size_t>(stream_.GetPosition()));
  }
  return true;
}

bool TKVNQueryRepeatCheck::ReadStoredText(TKVNStaticRowValue& value, Reading& reading) {
  if (value.DataType() != kTypeCharacter) return false;
  std::int32_t length = 0;
  const char* chars = value.StoredCharacters(length);
  if (chars == nullptr) {
    reading.form = Form::kNull;
    return true;
  }
  reading.form = Form::kText;
  if (length > 0) reading.bytes = std::string_view(chars, static_cast<std::size_t>(length));
  return true;
}

std::int32_t TKVNQueryRepeatCheck::TableCounters(TKVNQueryManager& manager) {
  std::uint32_t sum = 0;
  for (std::int32_t i = 0; i < manager.SourceCount(); ++i) {
    TKVNTableManager& table = *manager.Source(i);
    // Inside a read that put its lock off, the counter is that of the cached blocks, and the
    // read that finds another process's change moves it.
    { const std::optional<TKVNTableRead> refresh = FilterTableRead(table); }
    sum += static_cast<std::uint32_t>(table.GetUpdateCounter());
  }
  return static_cast<std::int32_t>(sum);
}

}  // namespace kvn
