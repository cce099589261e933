// Queries, data statements and plan texts as SQL text. A query writes its clauses in the order
// the grammar reads them, set operands inside the query they follow and its ORDER BY after
// them; INSERT, UPDATE and DELETE are written from their query-shaped node. Plan lines show
// what the optimiser chose for a condition and never anything but the condition's own text.
#include <string>
#include <vector>

#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/text_conversions.h"
#include "dbengine/sql/expr_builder.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_queries.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/parse_options.h"
#include "dbengine/sql/validator_nodes.h"

namespace kvn {
namespace {

// Conditions joined by AND: the first must bind at least as AND does, the others tighter.
constexpr int kFirstConditionLevel = 2;
constexpr int kLaterConditionLevel = 3;

const char* SetOperationWords(std::uint8_t code) {
  switch (code) {
    case kSetExcept: return "EXCEPT";
    case kSetExceptAll: return "EXCEPT ALL";
    case kSetIntersect: return "INTERSECT";
    case kSetIntersectAll: return "INTERSECT ALL";
    case kSetUnion: return "UNION";
    case kSetUnionAll: return "UNION ALL";
    default: return nullptr;
  }
}

// A comma join has no words here and gives null, which is how BuildFromList keeps comma joins out
// of the joins it writes.
const char* JoinWords(std::uint8_t code) {
  switch (code) {
    case kJoinInner: return "INNER JOIN";
    case kJoinLeftOuter: return "LEFT OUTER JOIN";
    case kJoinRightOuter: return "RIGHT OUTER JOIN";
    default: return nullptr;
  }
}

// The validator marks the select columns it appends (aggregate parts, sort keys); they are
// no part of the text.
bool IsHiddenSelectColumn(const TKVNExprToken& column) { return column.FurtherByte3 != 0; }

// A null node counts as not logical, so BuildPlanText can ask this before it looks at the two
// sides.
bool IsLogical(const TKVNExprToken* node) {
  return node != nullptr && node->Kind == kKindBinary &&
         (node->Code == kOpAnd || node->Code == kOpOr);
}

}  // namespace

// A single condition has no AND beside it, so it is written without a binding level and "a = 1 OR
// b = 2" stays bare. With two or more, each goes through BuildOperand: level 2 for the first,
// level 3 for the rest. Null conditions have to be left out by the caller, because the count
// decides between the two ways.
void TKVNExprBuilder::BuildConditionList(const TKVNExprToken* const* conditions,
                                         std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) Append(" AND ");
    if (count == 1) BuildExpression(conditions[i]);
    else BuildOperand(conditions[i], i == 0 ? kFirstConditionLevel : kLaterConditionLevel);
  }
}

// Writes one query and calls itself for the set operand that follows it. The operand writes its
// own set words ahead of its opening parenthesis, which gives "UNION ALL (SELECT ...)".
void TKVNExprBuilder::BuildQuery(const TKVNExprToken* query, bool single_line) {
  if (query == nullptr) return;
  // Each query starts from the same level, whatever the level of the text around it. The old value
  // is not put back here.
  IndentLevel = -1;
  // The code sits on the operand, not on the query before it. In "a UNION b" the container of a
  // has no set code and that of b holds kSetUnion, so the word appears when b is written.
  const TKVNExprToken* set_operation = query->Item(kQuerySetOperation);
  if (set_operation != nullptr) {
    if (const char* words = SetOperationWords(set_operation->Code)) {
      Append(words);
      BreakLine();
    }
  }
  if (query->Parenthesized != 0) Append("(");
  {
    // Marked and nested queries go on one line even if the caller did not ask for it.
    const bool one_line =
        single_line || query->Code == kQueryMarked || query->Code == kQueryNested;
    // When one_line is false the guard keeps the current value instead of turning formatting on. A
    // set operand, which is called with single_line false, therefore stays on one line inside a
    // query that is already on one line.
    TKVNSettingGuard formatted(Formatted, one_line ? 0 : Formatted);
    const TKVNExprToken* list = query->Item(kQuerySelectList);
    // ALL is written even if the source left it out: the parser stores kClauseAll in both cases,
    // so the tree no longer tells them apart. A missing list also gives ALL.
    Append(list != nullptr && list->Code == kClauseDistinct ? "SELECT DISTINCT" : "SELECT ALL");
    bool first_column = true;
    for (std::int32_t i = 0; list != nullptr && i < list->ItemCount(); ++i) {
      const TKVNExprToken* column = list->Item(i);
      if (column == nullptr || IsHiddenSelectColumn(*column)) continue;
      // A comma only after a column that was written: a hidden column before a visible one
      // must not leave "SELECT ALL, x".
      if (!first_column) Append(",");
      first_column = false;
      BreakLine();
      // A select column node only wraps its expression, which is item 0; a node of another kind is
      // the expression itself.
      BuildExpression(column->Kind == kKindSelectColumn ? column->Item(0) : column);
      if (!column->CorrelationName.empty()) {
        Append(" AS ");
        Append(QuoteSQLName(column->CorrelationName));
      }
    }
    if (const TKVNExprToken* into = query->Item(kQueryInto)) {
      BreakLine();
      Append("INTO");
      for (std::int32_t i = 0; i < into->ItemCount(); ++i) {
        Append(i > 0 ? ", " : " ");
        BuildExpression(into->Item(i));
      }
    }
    BuildFromList(query);
    BuildWhere(query);
    BuildOrdering(query->Item(kQueryGroupBy), "GROUP BY ");
    if (const TKVNExprToken* having = query->Item(kQueryHaving)) {
      BreakLine();
      Append("HAVING ");
      BuildExpression(having);
    }
    // The operand has to come before this query's ORDER BY, which sorts the combined result. In "a
    // UNION b UNION c" the query c hangs on b, so one call here writes the rest of the chain.
    if (const TKVNExprToken* next = query->Item(kQueryNext)) {
      BreakLine();
      BuildQuery(next, false);
    }
    BuildOrdering(query->Item(kQueryOrderBy), "ORDER BY ");
    // Markers are told apart by their code and not by their position, since each of them is
    // optional. With only NOJOINOPTIMIZE present it takes the first marker place, which RANGE
    // would otherwise have.
    for (std::int32_t i = kQueryFirstMarker; i < query->ItemCount(); ++i) {
      const TKVNExprToken* marker = query->Item(i);
      if (marker == nullptr) continue;
      switch (marker->Code) {
        case kMarkerJoinOptimizeCosts:
          BreakLine();
          Append("JOINOPTIMIZECOSTS");
          break;
        case kMarkerNoJoinOptimize:
          BreakLine();
          Append("NOJOINOPTIMIZE");
          break;
        case kClauseRange:
          BreakLine();
          Append("RANGE ");
          BuildExpression(marker->Item(0));
          // ParseRange stores null as the second item when there was no TO.
          if (marker->Item(1) != nullptr) {
            Append(" TO ");
            BuildExpression(marker->Item(1));
          }
          break;
        default:
          break;
      }
    }
  }
  if (query->Parenthesized != 0) Append(")");
}

// The FROM list holds joined tables as entries too, so this method must tell which entries stand
// on their own. For "a JOIN b ON x LEFT JOIN c ON y" the list is a, b, c, with the join to b held
// by a and the join to c held by b. The pass over a writes "a INNER JOIN b ON x", the pass over b
// writes only "LEFT OUTER JOIN c ON y", and the pass over c adds nothing.
void TKVNExprBuilder::BuildFromList(const TKVNExprToken* query) {
  const TKVNExprToken* from = query->Item(kQueryFrom);
  if (from == nullptr) return;
  BreakLine();
  Append("FROM");
  bool written_before = false;
  bool previous_had_joins = false;
  for (std::int32_t i = 0; i < from->ItemCount(); ++i) {
    const TKVNExprToken* entry = from->Item(i);
    if (entry == nullptr) continue;
    const bool joined = FindJoiningEntry(query, kJoinInner, entry) != nullptr ||
                        FindJoiningEntry(query, kJoinLeftOuter, entry) != nullptr ||
                        FindJoiningEntry(query, kJoinRightOuter, entry) != nullptr;
    // The target of an inner or outer join is written by that join, and writing it here as well
    // would name the table twice. An entry that a comma join reaches is still written in its own
    // place.
    const bool written = !joined || FindJoiningEntry(query, kJoinComma, entry) != nullptr;
    if (written) {
      if (!written_before) {
        Append(" ");
      } else {
        Append(",");
        if (previous_had_joins) BreakLine();
        else Append(" ");
      }
      written_before = true;
      BuildNode(entry);
    }
    // Comma joins are dropped here because the comma is written in front of the entry they lead
    // to.
    std::vector<const TKVNExprToken*> joins;
    if (const TKVNExprToken* list = entry->Item(kFromJoins)) {
      for (std::int32_t k = 0; k < list->ItemCount(); ++k) {
        const TKVNExprToken* join = list->Item(k);
        if (join != nullptr && JoinWords(join->Code) != nullptr) joins.push_back(join);
      }
    }
    previous_had_joins = !joins.empty();
    if (joins.empty()) continue;
    // If the entry was not written in this pass, its name already stands in the join written for
    // an earlier entry, so its own joins continue on a new line.
    if (written) Append(" ");
    else BreakLine();
    for (std::size_t k = 0; k < joins.size(); ++k) {
      const TKVNExprToken* join = joins[k];
      // Joins of one entry follow each other: a comma here would start a new FROM entry.
      if (k > 0) BreakLine();
      Append(JoinWords(join->Code));
      Append(" ");
      BuildNode(join->Target);
      Append(" ON");
      // Nulls are taken out first, so that the count and the place of each AND depend only on
      // conditions that are really written.
      std::vector<const TKVNExprToken*> conditions;
      for (std::int32_t c = 0; c < join->ItemCount(); ++c)
        if (join->Item(c) != nullptr) conditions.push_back(join->Item(c));
      for (std::size_t c = 0; c < conditions.size(); ++c) {
        if (c > 0) Append(" AND");
        Append(" ");
        if (conditions.size() == 1) BuildExpression(conditions[c]);
        else BuildOperand(conditions[c], c == 0 ? kFirstConditionLevel : kLaterConditionLevel);
      }
    }
  }
}

// Collects the conditions attached to single FROM entries and then those of the WHERE item, and
// writes them as one AND list. All are gathered before anything is written, because the total
// decides whether WHERE appears at all and whether operands need a binding level. With "a = 1" on
// an entry and "b = 2 OR c = 3" in the WHERE item the count is 2, so the OR is written as an
// operand at level 3.
void TKVNExprBuilder::BuildWhere(const TKVNExprToken* query) {
  std::vector<const TKVNExprToken*> conditions;
  auto gather = [&conditions](const TKVNExprToken* list) {
    if (list == nullptr) return;
    for (std::int32_t i = 0; i < list->ItemCount(); ++i)
      if (list->Item(i) != nullptr) conditions.push_back(list->Item(i));
  };
  if (const TKVNExprToken* from = query->Item(kQueryFrom)) {
    for (std::int32_t i = 0; i < from->ItemCount(); ++i)
      if (from->Item(i) != nullptr) gather(from->Item(i)->Item(kFromConditions));
  }
  gather(query->Item(kQueryWhere));
  if (conditions.empty()) return;
  BreakLine();
  Append("WHERE ");
  BuildConditionList(conditions.data(), conditions.size());
}

// Serves GROUP BY and ORDER BY alike. An order item holds its expression as item 0 and its
// direction as item 2; items of another kind are written as plain expressions.
void TKVNExprBuilder::BuildOrdering(const TKVNExprToken* list, std::string_view words) {
  if (list == nullptr || list->ItemCount() == 0) return;
  BreakLine();
  Append(words);
  for (std::int32_t i = 0; i < list->ItemCount(); ++i) {
    const TKVNExprToken* item = list->Item(i);
    if (i > 0) Append(", ");
    if (item == nullptr) continue;
    if (item->Kind != kKindOrderItem) {
      BuildExpression(item);
      continue;
    }
    BuildExpression(item->Item(0));
    BuildCollateSuffix(item);
    // No direction node means that none was given, and then nothing is written; a node with any
    // code but kClauseDesc gives ASC.
    if (const TKVNExprToken* direction = item->Item(2))
      Append(direction->Code == kClauseDesc ? " DESC" : " ASC");
  }
}

// The statement's item 0 has the shape of a query, with other uses for some places: item 2 holds
// the INSERT columns or UPDATE targets, item 3 the values and item 4 the source query of an
// INSERT. The table is the first FROM entry. Statements of other kinds write nothing, and a node
// that is no statement is written as an expression.
void TKVNExprBuilder::BuildStatement(const TKVNExprToken* node) {
  if (node == nullptr) return;
  if (node->Kind != kKindStatement) {
    BuildExpression(node);
    return;
  }
  const std::uint8_t code = node->Code;
  if (code != kStmtDelete && code != kStmtInsert && code != kStmtUpdate) return;
  const TKVNExprToken* query = node->Item(0);
  if (query == nullptr) return;
  IndentLevel = -1;
  const TKVNExprToken* from = query->Item(kQueryFrom);
  const TKVNExprToken* table = from != nullptr ? from->Item(0) : nullptr;
  BreakLine();
  if (code == kStmtInsert) {
    Append("INSERT INTO ");
    BuildNode(table);
    // No list was written: "()" would not parse.
    const TKVNExprToken* columns = query->Item(2);
    if (columns != nullptr && columns->ItemCount() > 0) {
      BreakLine();
      Append("(");
      for (std::int32_t i = 0; i < columns->ItemCount(); ++i) {
        if (i > 0) Append(", ");
        BuildNode(columns->Item(i));
      }
      Append(")");
    }
    const TKVNExprToken* source = query->Item(4);
    // A source query takes the place of VALUES, so the method returns before that word is written.
    if (source != nullptr && source->Kind == kKindQuery) {
      BreakLine();
      BuildQuery(source, false);
      return;
    }
    BreakLine();
    Append("VALUES ");
    const TKVNExprToken* values = query->Item(3);
    if (values != nullptr) BuildItemList(values, 0);
    return;
  }
  if (code == kStmtUpdate) {
    Append("UPDATE ");
    BuildNode(table);
    BreakLine();
    Append("SET ");
    const TKVNExprToken* targets = query->Item(2);
    const TKVNExprToken* values = query->Item(3);
    // Targets and values are paired by position: targets a, b with values 1, 2 give "a = 1," and
    // then "b = 2".
    for (std::int32_t i = 0; targets != nullptr && i < targets->ItemCount(); ++i) {
      if (i > 0) {
        Append(",");
        BreakLine();
      }
      // Through the expression path, so that a row of targets is written as (a, b).
      BuildExpression(targets->Item(i));
      Append(" = ");
      BuildExpression(values != nullptr ? values->Item(i) : nullptr);
    }
  } else {
    Append("DELETE FROM ");
    BuildNode(table);
  }
  // Reached by UPDATE and DELETE only, since both INSERT paths have returned by now.
  BuildWhere(query);
}

// A hint is given only for level 0, which BuildPlanText shows as a row scan, and only when
// unindexed columns are recorded. Null is accepted, so both sides of a condition can be passed
// unchecked.
void TKVNExprBuilder::BuildIndexHint(const TKVNExprToken* node) {
  if (node == nullptr || node->OptimizeLevel != 0 || node->UnindexedColumns.empty()) return;
  BreakLine();
  BreakLine();
  Append(FormatText("Hint: Create index (%s) on column %s for possible better performance",
                    {node->IndexName, node->UnindexedColumns}));
}

// Writes an optional partial match prefix, the scan line and then the hints. A node without an
// index name or without a column reference gives no text. With PartialLength 5, level 2, index
// name X and costs off the result is "Partial length match on 5 char(s) Index scan (X)".
void TKVNExprBuilder::BuildPlanText(const TKVNExprToken* node) {
  if (node == nullptr || node->IndexName.empty() || !ExprHasColumnRef(node)) return;
  if (node->PartialLength != 0) {
    Append(FormatText("Partial length match on %s char(s)", {IntToText(node->PartialLength)}));
    Append(" ");
  }
  const std::string rows = IntToText(node->RowEstimate);
  const std::string cost = Int64ToText(node->CostEstimate);
  // Levels other than 0 and 2 have no scan line, but the hints below are still considered.
  if (node->OptimizeLevel == 0) {
    Append(WithCosts != 0 ? FormatText("Row scan (%s): %s rows, %s bytes estimated cost",
                                       {node->IndexName, rows, cost})
                          : FormatText("Row scan (%s)", {node->IndexName}));
  } else if (node->OptimizeLevel == 2) {
    Append(WithCosts != 0 ? FormatText("Index scan (%s): %s keys, %s bytes estimated cost",
                                       {node->IndexName, rows, cost})
                          : FormatText("Index scan (%s)", {node->IndexName}));
  }
  if (IsLogical(node)) {
    const TKVNExprToken* left = node->Left();
    const TKVNExprToken* right = node->Right();
    // If both sides of an AND or OR have the same level and index name, one hint for the whole
    // node is enough. Otherwise each side gets its own, and the return keeps the node's hint from
    // being added to them. A missing side counts as different.
    const bool same = left != nullptr && right != nullptr &&
                      left->OptimizeLevel == right->OptimizeLevel &&
                      EqualsIgnoreCase(left->IndexName, right->IndexName);
    if (!same) {
      BuildIndexHint(left);
      BuildIndexHint(right);
      return;
    }
  }
  BuildIndexHint(node);
}

}  // namespace kvn
