// The query rules: SELECT and TABLE, the select list, the FROM list with its joins, table
// names and correlation names, set operations, grouping, ordering and RANGE. A query node
// always carries its twelve fixed items (nil where a clause is absent) and then only the
// optional RANGE and join-optimiser markers.
#include <string_view>

#include "dbengine/foundation/collation.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/grammar_support.h"

namespace kvn {
namespace {

// Unquoted words that end a FROM entry instead of naming it.
constexpr std::string_view kNotCorrelationNames[] = {
    "SET",    "LEFT",   "RIGHT",          "INNER",             "JOIN",  "ON",
    "WHERE",  "ORDER",  "GROUP",          "HAVING",            "RANGE", "NOJOINOPTIMIZE",
    "JOINOPTIMIZECOSTS", "UNION", "INTERSECT", "EXCEPT", "DESCRIPTION", "VERSION",
    "ATTRIBUTES", "WITH", "WITHOUT"};

// The container goes to the owner's next free place, so the order of the calls decides which item
// it becomes.
TKVNExprToken* AddContainer(TKVNExprParser& parser, TKVNExprToken* owner,
                            std::uint8_t code = kCodePlain) {
  TKVNExprToken* container = parser.NewNode(kKindContainer, code);
  owner->AddItem(container);
  return container;
}

}  // namespace

// Items are found by position later on, so every clause must fill its place in turn, with a
// container, a node or null. Leaving out one AddItem for an absent clause would shift all the
// clauses after it.
TKVNExprToken* TKVNExprParser::ParseQuery(std::int32_t flags) {
  const bool is_table = IsKeyword("TABLE");
  if (!is_table && !IsKeyword("SELECT")) Expected("SELECT, TABLE");
  TKVNNodeHolder query(NewNode(kKindQuery, 0));
  NextToken();
  // One of these two containers is the kQuerySetOperation item. ParseSetOperand writes its code
  // there without a null check, so it has to exist for every query, operand or not.
  AddContainer(*this, query.Get());
  AddContainer(*this, query.Get());

  // "TABLE t" is built as the tree of "SELECT * FROM t", so later steps need no case of their own
  // for it. The branch returns right after the table reference and leaves whatever follows to the
  // caller.
  if (is_table) {
    TKVNExprToken* list = AddContainer(*this, query.Get(), kClauseAll);
    TKVNExprToken* column = NewNode(kKindSelectColumn, 0);
    list->AddItem(column);
    column->Text = "*";
    TKVNExprToken* star = NewNode(kKindColumnRef, 0);
    column->AddItem(star);
    star->Name = "*";
    star->AddItem(nullptr);
    star->AddItem(nullptr);
    // Three items exist at this point; setting the count moves on to the FROM place, so that the
    // next container lands there.
    query->SetItemCount(kQueryFrom);
    TKVNExprToken* from = AddContainer(*this, query.Get());
    TKVNExprToken* entry = ParseTableReference(flags);
    from->AddItem(entry);
    // The entry has one item so far, null or its derived query, so these two become items 1 and 2,
    // as they do for the entries made in ParseFromList.
    AddContainer(*this, entry);
    AddContainer(*this, entry);
    query->SetItemCount(kQueryFixedItems);
    return query.Release();
  }

  const bool distinct = IsKeyword("DISTINCT");
  TKVNExprToken* list =
      AddContainer(*this, query.Get(), distinct ? kClauseDistinct : kClauseAll);
  if (!distinct) AcceptKeyword("ALL");
  else NextToken();
  do {
    list->AddItem(ParseSelectColumn(flags));
  } while (AcceptToken(','));
  // Items 3 and 4 stay empty in a SELECT. BuildStatement reads these places as the values and the
  // source query of a data statement.
  query->AddItem(nullptr);
  query->AddItem(nullptr);

  if (IsKeyword("INTO")) {
    if ((flags & kAllowInto) == 0) NotAllowed("INTO clause not allowed");
    TKVNExprToken* targets = AddContainer(*this, query.Get());
    NextToken();
    do {
      // The caller's flags are left out on purpose of this call: a target is parsed with
      // parameters allowed and nothing else.
      targets->AddItem(ParsePrimary(kAllowParameters));
    } while (AcceptToken(','));
  } else {
    query->AddItem(nullptr);
  }

  CheckKeyword("FROM");
  NextToken();
  ParseFromList(query.Get(), flags);

  if (IsKeyword("WHERE")) {
    TKVNExprToken* where = AddContainer(*this, query.Get());
    NextToken();
    where->AddItem(ParseWhereCondition(flags | kAllowRowValues | kAllowContains));
  } else {
    query->AddItem(nullptr);
  }
  // GROUP BY and ORDER BY: the clause word, BY, then items separated by ",".
  auto by_list = [&](bool present, TKVNParseRoutine item) {
    // An absent clause still takes its place, otherwise the items after it would move up by one.
    if (!present) {
      query->AddItem(nullptr);
      return;
    }
    TKVNExprToken* list = AddContainer(*this, query.Get());
    NextToken();
    ExpectKeyword("BY");
    do {
      list->AddItem((this->*item)(flags));
    } while (AcceptToken(','));
  };
  by_list(IsKeyword("GROUP"), &TKVNExprParser::ParseGroupItem);
  // Unlike WHERE, the condition is stored directly and not in a container, and BuildQuery writes
  // it as one expression.
  query->AddItem(AcceptKeyword("HAVING")
                     ? ParseHavingCondition(flags | kAllowRowValues | kAllowAggregates)
                     : nullptr);
  // In "a UNION b ORDER BY x" the query b is parsed with kSetOperand and so does not read ORDER.
  // It returns to a, whose own flags lack kSetOperand, and the ordering is stored there for the
  // whole result.
  const bool set_follows = IsKeyword("UNION") || IsKeyword("INTERSECT") || IsKeyword("EXCEPT");
  query->AddItem(ParseSetOperation(set_follows ? flags | kSetOperand : flags));
  by_list((flags & kSetOperand) == 0 && IsKeyword("ORDER"), &TKVNExprParser::ParseOrderItem);
  // From here on nothing is added for an absent clause. The three are read in this fixed order,
  // each at most once.
  if (IsKeyword("RANGE")) {
    if ((flags & kNoRange) != 0) NotAllowed("RANGE clause not allowed");
    query->AddItem(ParseRange(flags | kAllowParameters));
  }
  if (IsKeyword("NOJOINOPTIMIZE")) {
    AddContainer(*this, query.Get(), kMarkerNoJoinOptimize);
    NextToken();
  }
  if (IsKeyword("JOINOPTIMIZECOSTS")) {
    AddContainer(*this, query.Get(), kMarkerJoinOptimizeCosts);
    NextToken();
  }
  return query.Release();
}

// The node has two items in either case: "RANGE 10 TO 20" gives 10 and 20, "RANGE 10" gives 10 and
// null.
TKVNExprToken* TKVNExprParser::ParseRange(std::int32_t flags) {
  TKVNNodeHolder range(NewNode(kKindContainer, kClauseRange));
  NextToken();
  range->AddItem(ParsePrimary(flags));
  range->AddItem(AcceptKeyword("TO") ? ParsePrimary(flags) : nullptr);
  return range.Release();
}

TKVNExprToken* TKVNExprParser::ParseSelectColumn(std::int32_t flags) {
  TKVNNodeHolder column(NewNode(kKindSelectColumn, 0));
  // The mark is taken back before the correlation name is read, so the column text covers the
  // expression alone.
  PushMark();
  // Parameters are switched off for the column's own expression, and kSubqueryParameters is passed
  // in their place.
  TKVNExprToken* expression = ParseDisjunction(
      (flags & ~kAllowParameters) | kAllowAggregates | kAllowWildcard | kSubqueryParameters);
  column->AddItem(expression);
  column->Text = PopMarkText();
  if (expression->Kind == kKindColumnRef && expression->Name == "*") column->Text = "*";
  if (AcceptKeyword("AS")) {
    CheckNotWildcard(expression);
    if (!IsNameToken()) Expected("column correlation name");
    column->CorrelationName = TokenText();
    // Without AS, the words INTO and FROM have to be excluded, or "SELECT a FROM t" would take
    // FROM as the name of column a.
    NextToken();
  } else if (IsNameToken() && !IsKeyword("INTO") && !IsKeyword("FROM")) {
    column->CorrelationName = TokenText();
    NextToken();
  }
  return column.Release();
}

// Joins written after an entry go into that entry's join list; the first entry of each
// comma group after the first is reached through a comma join in the join list of the first
// entry of the group before it.
void TKVNExprParser::ParseFromList(TKVNExprToken* query, std::int32_t flags) {
  TKVNExprToken* from = AddContainer(*this, query);
  TKVNExprToken* previous_group = nullptr;
  // Every table goes through here, whether it follows a comma or a join word, so the FROM list
  // holds them all in source order and each gets its two containers.
  auto add_entry = [&]() {
    TKVNExprToken* entry = ParseTableReference(flags);
    from->AddItem(entry);
    AddContainer(*this, entry);
    AddContainer(*this, entry);
    return entry;
  };
  for (;;) {
    // For "a, b JOIN c ON x, d" the join list of a gets a comma join to b, and that of b gets an
    // inner join to c and then a comma join to d. The target is filled in only after the entry has
    // been parsed.
    TKVNExprToken* comma_join = nullptr;
    if (previous_group != nullptr) {
      comma_join = NewNode(kKindJoin, kJoinComma);
      previous_group->Item(kFromJoins)->AddItem(comma_join);
    }
    TKVNExprToken* group_first = add_entry();
    if (comma_join != nullptr) comma_join->Target = group_first;
    TKVNExprToken* last = group_first;
    for (;;) {
      if (IsKeyword("FULL")) NotAllowed("FULL OUTER JOINs not supported");
      std::uint8_t code = 0;
      // Created before it is known whether a join follows; if none does, the break leaves the node
      // with its holder and it never enters the tree.
      TKVNNodeHolder join(NewNode(kKindJoin, 0));
      if (AcceptKeyword("JOIN")) {
        code = kJoinInner;
      } else if (AcceptKeyword("INNER")) {
        ExpectKeyword("JOIN");
        code = kJoinInner;
      } else if (IsKeyword("LEFT") || IsKeyword("RIGHT")) {
        code = IsKeyword("LEFT") ? kJoinLeftOuter : kJoinRightOuter;
        NextToken();
        AcceptKeyword("OUTER");
        ExpectKeyword("JOIN");
      } else {
        break;
      }
      join->Code = code;
      TKVNExprToken* node = join.Release();
      // The join goes to the entry read last, not to the first of the group: "a JOIN b ON x JOIN c
      // ON y" links a to b and b to c.
      last->Item(kFromJoins)->AddItem(node);
      last = add_entry();
      node->Target = last;
      ExpectKeyword("ON");
      node->AddItem(ParseCondition(flags | kAllowRowValues));
    }
    if (!AcceptToken(',')) return;
    // The next comma join starts from the first entry of this group, even if joins have moved last
    // further on.
    previous_group = group_first;
  }
}

TKVNExprToken* TKVNExprParser::ParseTableReference(std::int32_t flags) {
  if (!IsToken('(')) {
    TKVNNodeHolder entry(ParseTableName(flags));
    // Item 0 is where a derived table keeps its query. A plain table puts null there, so that the
    // join and condition containers get the same places for both.
    entry->AddItem(nullptr);
    ParseCorrelationName(entry.Get(), false);
    return entry.Release();
  }
  if (!PeekKeyword("SELECT")) {
    // Stepping past the parenthesis first makes the token after it the current one when SELECT is
    // reported as expected.
    NextToken();
    Expected("SELECT");
  }
  if ((flags & kAllowQueries) == 0) NotAllowed("query expression not allowed");
  TKVNNodeHolder entry(NewNode(kKindFromEntry, kFromDerivedTable));
  NextToken();
  PushMark();
  // A derived table is a query of its own: INTO is not allowed in it, and dropping kSetOperand
  // lets it have an ORDER BY even inside an operand of a UNION.
  TKVNExprToken* query = ParseQuery(flags & ~(kAllowInto | kSetOperand));
  entry->AddItem(query);
  query->Text = PopMarkText();
  entry->Text = query->Text;
  entry->Parenthesized = 1;
  ExpectToken(')');
  // A derived table has no name but this one, so it is required here and then copied to Name.
  ParseCorrelationName(entry.Get(), true);
  entry->Name = entry->CorrelationName;
  return entry.Release();
}

// Names are read from left to right and moved up as each further part appears. For "a.b.c", a is
// first the name, then the schema and last the database, while b ends as the schema and c as the
// table.
TKVNExprToken* TKVNExprParser::ParseTableName(std::int32_t flags) {
  if (!IsNameToken()) Expected("table name");
  TKVNNodeHolder table(NewNode(kKindFromEntry, kCodePlain));
  table->Name = TokenText();
  NextToken();
  if (!IsToken('.')) return table.Release();
  if ((flags & kAllowSchemaQualifier) == 0) NotAllowed("schema qualifier not allowed");
  NextToken();
  if (!IsNameToken()) Expected("table name");
  table->SchemaName = table->Name;
  table->Name = TokenText();
  NextToken();
  if (IsToken('.')) {
    if ((flags & kAllowDatabaseQualifier) == 0) NotAllowed("database qualifier not allowed");
    NextToken();
    if (!IsNameToken()) Expected("table name");
    table->DatabaseName = table->SchemaName;
    table->SchemaName = table->Name;
    table->Name = TokenText();
    NextToken();
  } else if (!EqualsIgnoreCase(table->SchemaName, "Information") &&
             !EqualsIgnoreCase(table->SchemaName, "Default")) {
    table->DatabaseName = table->SchemaName;
    table->SchemaName.clear();
  }
  return table.Release();
}

// After AS any name token is taken, even a listed word. Without AS an unquoted listed word is left
// for the clause it begins, so "t LEFT JOIN u" does not name t LEFT.
void TKVNExprParser::ParseCorrelationName(TKVNExprToken* node, bool required) {
  if (AcceptKeyword("AS")) {
    if (!IsNameToken()) Expected("table or query correlation name");
    node->CorrelationName = TokenText();
    NextToken();
    return;
  }
  bool taken = IsNameToken();
  // Only plain identifiers are compared with the list, so a name token of another kind stays
  // usable even if it spells one of the words.
  if (token_kind_ == kTokenIdentifier) {
    // The name is read once for the whole list, where IsKeyword would read it for each word.
    const std::string_view name = RawView();
    for (std::string_view word : kNotCorrelationNames) {
      if (name.size() == word.size() && EqualsIgnoreCase(name, word)) {
        taken = false;
        break;
      }
    }
  }
  if (taken) {
    node->CorrelationName = TokenText();
    NextToken();
  } else if (required) {
    Expected("table or query correlation name");
  }
}

// Null means that no set word follows, and ParseQuery stores it to fill the place. Longer chains
// need no loop here, because the operand's own ParseQuery reads the next set word.
TKVNExprToken* TKVNExprParser::ParseSetOperation(std::int32_t flags) {
  std::uint8_t code = 0;
  if (IsKeyword("UNION")) code = kSetUnion;
  else if (IsKeyword("EXCEPT")) code = kSetExcept;
  else if (IsKeyword("INTERSECT")) code = kSetIntersect;
  else return nullptr;
  NextToken();
  if (AcceptKeyword("ALL")) ++code;  // each ALL form follows its plain one
  return ParseSetOperand(code, flags);
}

TKVNExprToken* TKVNExprParser::ParseSetOperand(std::uint8_t code, std::int32_t flags) {
  const bool parenthesized = AcceptToken('(');
  // Set after the opening parenthesis and taken back before the closing one, so the operand's text
  // contains neither.
  PushMark();
  TKVNNodeHolder query(ParseQuery(flags & ~kAllowInto));
  query->Text = PopMarkText();
  query->Item(kQuerySetOperation)->Code = code;
  if (parenthesized) {
    query->Parenthesized = 1;
    ExpectToken(')');
  }
  return query.Release();
}

// Passes no suffix flags, so kAllowOrdering is not set for grouping. The unused parameter is
// needed because by_list calls this and ParseOrderItem through the same pointer type.
TKVNExprToken* TKVNExprParser::ParseGroupItem(std::int32_t /*flags*/) {
  return ParseOrderingItem(0);
}

TKVNExprToken* TKVNExprParser::ParseOrderItem(std::int32_t /*flags*/) {
  return ParseOrderingItem(kAllowOrdering);
}

TKVNExprToken* TKVNExprParser::ParseOrderingItem(std::int32_t suffix_flags) {
  TKVNNodeHolder item(NewNode(kKindOrderItem, 0));
  // kNoCollate leaves a COLLATE after the expression to ParseCollateSuffix, which attaches it to
  // the order item. The flags of the surrounding query do not reach this expression.
  item->AddItem(ParseDisjunction(kNoCollate | kAllowTableQualifier));
  ParseCollateSuffix(item.Get(), suffix_flags);
  return item.Release();
}

}  // namespace kvn
