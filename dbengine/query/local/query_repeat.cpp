// The repeat check of a sub-query: the nodes it may hold, the outer values it compares and
// the table counters that tell whether a table changed in between.
#include "dbengine/query/local/query_repeat.h"

#include <algorithm>
#include <cstring>

#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/value.h"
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
  key_written_ = false;
  if (!remembered_ || kind_ != Kind::kRepeatable) return false;
  if (!OuterKey()) return false;
  key_written_ = true;
  if (probe_ != key_) return false;
  return TableCounters(manager) == counters_;
}

void TKVNQueryRepeatCheck::Remember(TKVNQueryManager& manager) {
  remembered_ = false;
  const bool written = key_written_;
  key_written_ = false;
  if (kind_ == Kind::kUnknown) Classify(manager);
  if (kind_ != Kind::kRepeatable) return;
  // The check before the run wrote this outer row's key already.
  if (!written && !OuterKey()) return;
  key_.assign(probe_);
  counters_ = TableCounters(manager);
  remembered_ = true;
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
        if (!known) outer_.push_back({node, nullptr, nullptr});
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

namespace {

void AppendInt32(std::string& key, std::int32_t n) {
  char bytes[sizeof n];
  std::memcpy(bytes, &n, sizeof n);
  key.append(bytes, sizeof n);
}

}  // namespace

bool TKVNQueryRepeatCheck::OuterKey() {
  // The key is written over the last one: the string keeps its memory.
  probe_.clear();
  for (OuterColumn& column : outer_) {
    TKVNValues* row = OuterRow(column);
    if (row == nullptr) return false;
    const TKVNExprToken& node = *column.node;
    if (node.Ordinal < 0 || node.Ordinal >= row->Count()) {
      probe_.push_back('\2');
      continue;
    }
    TKVNValue& value = *row->Value(node.Ordinal);
    const std::int32_t type = value.DataType();
    if (value.IsNull()) {
      probe_.push_back('\1');
      AppendInt32(probe_, type);
    } else if (type == kTypeCharacter) {
      // A text's characters as they stand in its buffer, after their count.
      std::int32_t length = 0;
      const char* chars = value.GetStringBuffer(length);
      if (chars == nullptr) length = 0;
      probe_.push_back('\0');
      AppendInt32(probe_, type);
      AppendInt32(probe_, length);
      if (length > 0) probe_.append(chars, static_cast<std::size_t>(length));
    } else {
      // Any other value as its stream form, after its byte count.
      stream_.SetPosition(0);
      value.SaveToStream(stream_);
      const auto length = static_cast<std::int32_t>(stream_.GetPosition());
      probe_.push_back('\3');
      AppendInt32(probe_, type);
      AppendInt32(probe_, length);
      probe_.append(reinterpret_cast<const char*>(stream_.GetMemory()),
                    static_cast<std::size_t>(length));
    }
  }
  return true;
}

std::int32_t TKVNQueryRepeatCheck::TableCounters(TKVNQueryManager& manager) {
  std::uint32_t sum = 0;
  for (std::int32_t i = 0; i < manager.SourceCount(); ++i) {
    TKVNTableManager& table = *manager.Source(i);
    { TKVNTableRead refresh(table, true); }
    sum += static_cast<std::uint32_t>(table.GetUpdateCounter());
  }
  return static_cast<std::int32_t>(sum);
}

}  // namespace kvn
