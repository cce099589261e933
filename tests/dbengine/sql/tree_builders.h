// Small builders for the trees the grammar will make, so that tree operations can be tested
// before there is a parser for them, and a printer that shows a condition as text.
#ifndef TESTS_DBENGINE_SQL_TREE_BUILDERS_H
#define TESTS_DBENGINE_SQL_TREE_BUILDERS_H

#include <initializer_list>
#include <string>

#include "dbengine/foundation/data_types.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_token.h"

namespace kvn::test {

// Frees the tree it holds when the test ends, whatever happened to it.
struct OwnedTree {
  explicit OwnedTree(TKVNExprToken* node = nullptr) : root(node) {}
  ~OwnedTree() { FreeTree(root); }
  OwnedTree(const OwnedTree&) = delete;
  OwnedTree& operator=(const OwnedTree&) = delete;
  TKVNExprToken* operator->() const { return root; }
  TKVNExprToken* root;
};

inline TKVNExprToken* Node(std::uint8_t kind, std::uint8_t code = 0) {
  auto* node = new TKVNExprToken();
  node->Kind = kind;
  node->Code = code;
  return node;
}

inline TKVNExprToken* Container(std::uint8_t code = kCodePlain,
                                std::initializer_list<TKVNExprToken*> items = {}) {
  TKVNExprToken* node = Node(kKindContainer, code);
  for (TKVNExprToken* item : items) node->AddItem(item);
  return node;
}

inline TKVNExprToken* Column(const std::string& name, TKVNExprToken* bound = nullptr,
                             std::int32_t line = 0, std::int32_t column = 0) {
  TKVNExprToken* node = Node(kKindColumnRef);
  node->Name = name;
  node->Bound = bound;
  node->Line = line;
  node->Column = column;
  node->AddItem(nullptr);  // no subscript
  node->AddItem(nullptr);  // no COLLATE
  return node;
}

inline TKVNExprToken* Constant(const std::string& text, std::int32_t data_type = kTypeInteger) {
  TKVNExprToken* node = Node(kKindConstant);
  node->Text = text;
  node->DataType = data_type;
  return node;
}

inline TKVNExprToken* Binary(std::uint8_t code, TKVNExprToken* left, TKVNExprToken* right) {
  TKVNExprToken* node = Node(kKindBinary, code);
  node->SetLeft(left);
  node->SetRight(right);
  return node;
}

inline TKVNExprToken* Unary(std::uint8_t code, TKVNExprToken* operand) {
  TKVNExprToken* node = Node(kKindUnary, code);
  node->SetLeft(operand);
  return node;
}

inline TKVNExprToken* WithItems(std::uint8_t kind, std::uint8_t code,
                                std::initializer_list<TKVNExprToken*> items) {
  TKVNExprToken* node = Node(kind, code);
  for (TKVNExprToken* item : items) node->AddItem(item);
  return node;
}

inline TKVNExprToken* Predicate(std::uint8_t code, std::initializer_list<TKVNExprToken*> items) {
  return WithItems(kKindPredicate, code, items);
}

inline TKVNExprToken* Function(std::uint8_t code, std::initializer_list<TKVNExprToken*> items) {
  return WithItems(kKindFunctionCall, code, items);
}

inline TKVNExprToken* Row(std::initializer_list<TKVNExprToken*> items) {
  return WithItems(kKindRowValue, 0, items);
}

// A SELECT query node with its fixed items: the two leading containers, the select list and
// the FROM list; the other clauses nil.
inline TKVNExprToken* Query() {
  TKVNExprToken* query = Node(kKindQuery);
  query->SetItemCount(kQueryFixedItems);
  query->SetItem(kQueryParameters, Container());
  query->SetItem(kQuerySetOperation, Container());
  query->SetItem(kQuerySelectList, Container(kClauseAll));
  query->SetItem(kQueryFrom, Container());
  return query;
}

// A FROM entry for the table, with its condition and join lists, appended to the FROM list.
inline TKVNExprToken* AddEntry(TKVNExprToken* query, const std::string& table) {
  TKVNExprToken* entry = Node(kKindFromEntry);
  entry->Name = table;
  entry->AddItem(nullptr);
  entry->AddItem(Container());
  entry->AddItem(Container());
  TKVNExprToken* from = query->Item(kQueryFrom);
  entry->Ordinal = from->ItemCount();
  from->AddItem(entry);
  return entry;
}

// A join of the code from holder to target, with an ON condition (nil for a comma join).
inline TKVNExprToken* AddJoin(TKVNExprToken* holder, std::uint8_t code, TKVNExprToken* target,
                              TKVNExprToken* condition) {
  TKVNExprToken* join = Node(kKindJoin, code);
  join->Target = target;
  if (condition != nullptr) join->AddItem(condition);
  TKVNExprToken* joins = holder->Item(kFromJoins);
  join->Ordinal = joins->ItemCount();
  joins->AddItem(join);
  return join;
}

inline TKVNExprToken* AddSelectColumn(TKVNExprToken* query, TKVNExprToken* expression) {
  TKVNExprToken* column = Node(kKindSelectColumn);
  column->AddItem(expression);
  query->Item(kQuerySelectList)->AddItem(column);
  return column;
}

inline void SetWhere(TKVNExprToken* query, TKVNExprToken* condition) {
  query->SetItem(kQueryWhere, Container(kCodePlain, {condition}));
}

// A condition as text: columns by name ("t.a" when bound to an entry named t), constants by
// text, operators by their SQL signs, predicates by their words.
inline std::string Show(const TKVNExprToken* node) {
  if (node == nullptr) return "nil";
  switch (node->Kind) {
    case kKindColumnRef:
      return node->Bound != nullptr ? node->Bound->Name + "." + node->Name : node->Name;
    case kKindConstant:
      return node->Text;
    case kKindBinary: {
      static const char* const kSigns[] = {
          "?", "+", "AND", "/", "=", ">=", ">", "<=", "<", "MOD", "*", "<>", "-", "NOT", "OR", "-"};
      const char* sign = node->Code < std::size(kSigns) ? kSigns[node->Code] : "?";
      return "(" + Show(node->Left()) + " " + sign + " " + Show(node->Right()) + ")";
    }
    case kKindUnary:
      return (node->Code == kOpNot ? "NOT " : "-") + Show(node->Left());
    case kKindPredicate: {
      static const char* const kWords[] = {"BETWEEN", "CONTAINS", "IN",          "IS NOT NULL",
                                           "IS NULL", "LIKE",     "NOT BETWEEN", "DOES NOT CONTAIN",
                                           "NOT IN",  "NOT LIKE"};
      std::string text = Show(node->Item(0)) + " " + kWords[node->Code - kPredBetween];
      if (node->Code == kPredIsNull || node->Code == kPredIsNotNull) return text;
      for (std::int32_t i = 1; i < node->ItemCount(); ++i) text += " " + Show(node->Item(i));
      return text;
    }
    default:
      return "<" + std::to_string(node->Kind) + ">";
  }
}

// kind.code, 'text' for constants, :name for named nodes, then operands and items; "~" is nil.
inline std::string Dump(const TKVNExprToken* node) {
  if (node == nullptr) return "~";
  std::string text = std::to_string(node->Kind) + "." + std::to_string(node->Code);
  if (node->Kind == kKindConstant) text += "'" + node->Text + "'";
  if (!node->Name.empty()) {
    text += ":";
    if (!node->DatabaseName.empty()) text += node->DatabaseName + "..";
    if (!node->SchemaName.empty()) text += node->SchemaName + ".";
    text += node->Name;
  }
  if (!node->CorrelationName.empty()) text += "@" + node->CorrelationName;
  std::string children;
  if (node->Left() != nullptr) children += " " + Dump(node->Left());
  if (node->Right() != nullptr) children += " " + Dump(node->Right());
  for (std::int32_t i = 0; i < node->ItemCount(); ++i) children += " " + Dump(node->Item(i));
  return children.empty() ? text : "(" + text + children + ")";
}

// The first WHERE condition of a validated query; one that names a single table has moved to
// that table's conditions. Nil when the query has none.
inline TKVNExprToken* WhereCondition(const TKVNExprToken* query) {
  const TKVNExprToken* where = query->Item(kQueryWhere);
  if (where != nullptr && where->Item(0) != nullptr) return where->Item(0);
  const TKVNExprToken* from = query->Item(kQueryFrom);
  for (std::int32_t i = 0; from != nullptr && i < from->ItemCount(); ++i) {
    const TKVNExprToken* conditions = from->Item(i)->Item(kFromConditions);
    if (conditions != nullptr && conditions->ItemCount() > 0) return conditions->Item(0);
  }
  return nullptr;
}

}  // namespace kvn::test

#endif  // TESTS_DBENGINE_SQL_TREE_BUILDERS_H
