// The repeat check of a sub-query: the nodes it may hold, the outer values it compares and
// the table counters that tell whether a table changed in between.
#include "dbengine/query/local/query_repeat.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/data_types.h"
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
  key_written_ = false;
  if (!remembered_ || kind_ != Kind::kRepeatable) return false;
  // Most outer rows repeat the last values: they are compared with the last key in place,
  // and the key of this row is written only where it differs, for the run.
  KeyProbe probe{key_, probe_};
  if (!WriteOuterKey(probe)) return false;
  if (!probe.Same()) {
    probe.Finish();
    key_written_ = true;
    return false;
  }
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

void TKVNQueryRepeatCheck::KeyProbe::Write(const char* bytes, std::size_t count) {
  if (!differs) {
    differs = true;
    probe.assign(key.data(), at);
  }
  probe.append(bytes, count);
}

void TKVNQueryRepeatCheck::KeyProbe::Finish() {
  if (differs) return;
  differs = true;
  probe.assign(key.data(), at);
}

bool TKVNQueryRepeatCheck::OuterKey() {
  // The key is written over the last one: the string keeps its memory.
  probe_.clear();
  KeyProbe probe{std::string_view(), probe_, 0, true};
  return WriteOuterKey(probe);
}

namespace {

// A value's head in the key: its tag, then its type and byte count where given.
std::size_t KeyHead(char* head, char tag, std::int32_t type, const std::int32_t* length) {
  head[0] = tag;
  std::memcpy(head + 1, &type, sizeof type);
  if (length == nullptr) return 1 + sizeof type;
  std::memcpy(head + 1 + sizeof type, length, sizeof *length);
  return 1 + sizeof type + sizeof *length;
}

}  // namespace

bool TKVNQueryRepeatCheck::WriteOuterKey(KeyProbe& sink) {
  char head[1 + 2 * sizeof(std::int32_t)];
  for (OuterColumn& column : outer_) {
    TKVNValues* row = OuterRow(column);
    if (row == nullptr) return false;
    const TKVNExprToken& node = *column.node;
    if (node.Ordinal < 0 || node.Ordinal >= row->Count()) {
      head[0] = '\2';
      sink.Put(head, 1);
      continue;
    }
    TKVNValue& value = *row->Value(node.Ordinal);
    const std::int32_t type = value.DataType();
    if (value.IsNull()) {
      sink.Put(head, KeyHead(head, '\1', type, nullptr));
    } else if (type == kTypeCharacter) {
      // A text's characters as they stand in its buffer, after their count.
      std::int32_t length = 0;
      const char* chars = value.GetStringBuffer(length);
      if (chars == nullptr) length = 0;
      sink.Put(head, KeyHead(head, '\0', type, &length));
      if (length > 0) sink.Put(chars, static_cast<std::size_t>(length));
    } else {
      // Any other value as its stream form, after its byte count.
      stream_.SetPosition(0);
      value.SaveToStream(stream_);
      const auto length = static_cast<std::int32_t>(stream_.GetPosition());
      sink.Put(head, KeyHead(head, '\3', type, &length));
      sink.Put(reinterpret_cast<const char*>(stream_.GetMemory()),
               static_cast<std::size_t>(length));
    }
  }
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
