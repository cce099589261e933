// A compiled expression whose hooks know the manual's tables (Contents, Documents) and two
// more (Customers, Orders), a user function and two stored procedures, expand "*" and empty
// INSERT column lists, resolve the OldRow and NewRow references of triggers, and print nodes
// for messages; with a parser and a validator around it, as a session holds them.
#ifndef TESTS_DBENGINE_SQL_MANUAL_CATALOG_FIXTURE_H
#define TESTS_DBENGINE_SQL_MANUAL_CATALOG_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/sql/compiled_expr.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/parse_options.h"
#include "dbengine/sql/validator.h"
#include "parse_error_helpers.h"

namespace kvn::test {

// The table list below fills these fields by position, so their order must not change without it.
struct CatalogColumn {
  const char* name;
  std::int32_t type;
  std::int32_t sub_type;
  std::int32_t length;
};

struct CatalogTable {
  const char* name;
  std::vector<CatalogColumn> columns;
};

// Built on the first call and kept until the program ends. The finders hand out pointers into it,
// which is why it is constant and returned by reference.
inline const std::vector<CatalogTable>& CatalogTables() {
  static const std::vector<CatalogTable> tables = {
      {"Contents",
       {{"_ID", kTypeInteger, 0, 0},
        {"_Book", kTypeCharacter, 0, 36},
        {"_Chapter", kTypeCharacter, 0, 36},
        {"_Page", kTypeCharacter, 0, 36},
        {"_Title", kTypeCharacter, 0, 50},
        {"_Link", kTypeInteger, 0, 0},
        {"_Sort", kTypeInteger, 0, 0},
        {"_Developer", kTypeBoolean, 0, 0}}},
      {"Documents",
       {{"_fkContents", kTypeInteger, 0, 0},
        {"_fkUser", kTypeCharacter, 0, 40},
        {"_Document", kTypeLargeObject, kSubTypeClob, 0}}},
      {"Customers", {{"ID", kTypeInteger, 0, 0}, {"Name", kTypeCharacter, 0, 40}}},
      {"Orders",
       {{"ID", kTypeInteger, 0, 0},
        {"CustomerID", kTypeInteger, 0, 0},
        {"Paid", kTypeBoolean, 0, 0},
        {"Amount", kTypeDecimal, 0, 0},
        {"Note", kTypeCharacter, 0, 0}}},
  };
  return tables;
}

inline const CatalogTable* FindCatalogTable(std::string_view name) {
  for (const CatalogTable& table : CatalogTables())
    if (EqualsIgnoreCase(table.name, name)) return &table;
  return nullptr;
}

// Accepts a null table so that the two lookups can be chained; a column of an unknown table is
// simply not found.
inline const CatalogColumn* FindCatalogColumn(const CatalogTable* table, std::string_view name) {
  if (table == nullptr) return nullptr;
  for (const CatalogColumn& column : table->columns)
    if (EqualsIgnoreCase(column.name, name)) return &column;
  return nullptr;
}

// The node comes from new and belongs to the caller until it is added to a tree.
inline TKVNExprToken* TypedNode(std::uint8_t kind, const std::string& name, std::int32_t type,
                                std::int32_t sub_type = 0, std::int32_t length = 0) {
  auto* node = new TKVNExprToken();
  node->Kind = kind;
  node->Name = name;
  node->SetDataType(type);
  node->SetSubType(sub_type);
  node->SetLength(length);
  return node;
}

// The hooks look names up in CatalogTables, without regard to case, and write what they find into
// the nodes: types, bound entries and new column references. Two public members record hook calls
// for a test to inspect.
class ManualCatalogExpression : public TKVNCompiledExpr {
 public:
  // Names in the order of the calls, repeats included; nothing here clears the list.
  std::vector<std::string> procedure_refs;
  int entered = 0;

  // A derived table is searched through its own select list, any other entry by name in the
  // catalog. An unknown table gives false rather than an error.
  bool TableHasColumn(const TKVNExprToken* table, const TKVNExprToken* column) override {
    if (table->Kind == kKindFromEntry && table->Code == kFromDerivedTable)
      return DerivedColumn(table, column->Name) != nullptr;
    return FindCatalogColumn(FindCatalogTable(table->Name), column->Name) != nullptr;
  }

  void BindName(TKVNExprToken* node, std::uint8_t kind) override {
    switch (kind) {
      case kKindFromEntry:
        // A derived table has no catalog entry to be checked against.
        if (node->Code != kFromDerivedTable && FindCatalogTable(node->Name) == nullptr)
          RaiseError("unknown table " + node->Name, node->Line, node->Column);
        return;
      case kKindColumnRef: {
        // A reference already bound to an entry takes its table from there; otherwise GetTableName
        // has to supply the name.
        const TKVNExprToken* entry = node->Bound;
        if (entry != nullptr && entry->Code == kFromDerivedTable) {
          const TKVNExprToken* column = DerivedColumn(entry, node->Name);
          // A column missing from the derived table raises nothing here; the node just keeps the
          // type it had.
          if (column != nullptr) CopyTypeAttributes(*node, *column);
          return;
        }
        std::string table = entry != nullptr ? entry->Name : std::string();
        if (table.empty()) GetTableName(node, table);
        const CatalogColumn* column = FindCatalogColumn(FindCatalogTable(table), node->Name);
        // An unknown table also ends here, because its column lookup yields null. The check must
        // come before the type is read from the column.
        if (column == nullptr) {
          RaiseError("unknown column " + node->Name, node->Line, node->Column);
          return;
        }
        node->SetDataType(column->type);
        node->SetSubType(column->sub_type);
        node->SetLength(column->length);
        return;
      }
      case kKindFunctionCall:
        if (!EqualsIgnoreCase(node->Name, "Twice"))
          RaiseError("unknown function " + node->Name, node->Line, node->Column);
        node->SetDataType(kTypeInteger);
        return;
      case kKindRoutineCall:
        if (!EqualsIgnoreCase(node->Name, "AddOrder") && !EqualsIgnoreCase(node->Name, "Touch"))
          RaiseError("unknown procedure " + node->Name, node->Line, node->Column);
        return;
      default:
        return;
    }
  }

  // A null result tells that there is no parameter at that index: Twice answers index 0 with X and
  // index 1 with null. Each successful call builds a new node, and no pointer to it is kept here.
  TKVNExprToken* GetFunctionParam(const std::string& name, std::int32_t index) override {
    if (EqualsIgnoreCase(name, "Twice") && index == 0)
      return Parameter("X", kParamIn, kTypeInteger);
    return nullptr;
  }

  // AddOrder (IN Customer INTEGER, OUT Total DECIMAL); Touch takes nothing.
  TKVNExprToken* GetProcedureParam(const std::string& name, std::int32_t index) override {
    if (!EqualsIgnoreCase(name, "AddOrder")) return nullptr;
    if (index == 0) return Parameter("Customer", kParamIn, kTypeInteger);
    if (index == 1) return Parameter("Total", kParamOut, kTypeDecimal);
    // From index 2 on AddOrder has no more parameters.
    return nullptr;
  }

  // Goes by the column name alone; the table is not looked at.
  bool HasTextIndex(const TKVNExprToken* node) override {
    return EqualsIgnoreCase(node->Name, "_Document");
  }

  // Replaces the star at `index` by one select column for each catalog column. With `entry` set,
  // only that table is expanded, otherwise all of FROM. For "SELECT * FROM Customers" at index 0,
  // ID and Name land at 0 and 1 and index ends at 2, just behind them.
  void ExpandSelectAll(TKVNExprToken* query, TKVNExprToken* entry, std::int32_t& index,
                       TKVNExprToken* star) override {
    TKVNExprToken* list = query->Item(kQuerySelectList);
    std::vector<TKVNExprToken*> columns;
    const TKVNExprToken* from = query->Item(kQueryFrom);
    for (std::int32_t i = 0; i < from->ItemCount(); ++i) {
      TKVNExprToken* table = from->Item(i);
      if (entry != nullptr && table != entry) continue;
      const CatalogTable* definition = FindCatalogTable(table->Name);
      // Entries the catalog doesn't know, such as derived tables, contribute no columns.
      if (definition == nullptr) continue;
      for (const CatalogColumn& column : definition->columns) {
        TKVNExprToken* reference =
            TypedNode(kKindColumnRef, column.name, column.type, column.sub_type, column.length);
        // Binding to the FROM entry lets BindName find the table later without a qualifier; the
        // two null items match the references that the parser builds.
        reference->Bound = table;
        reference->AddItem(nullptr);
        reference->AddItem(nullptr);
        CopyPosition(*reference, *star);
        auto* select_column = new TKVNExprToken();
        select_column->Kind = kKindSelectColumn;
        select_column->AddItem(reference);
        columns.push_back(select_column);
      }
    }
    // The star leaves the list first and is freed afterwards. It has to live through the loop
    // above, which copies its position.
    list->DeleteItem(index);
    TKVNExprToken* gone = star;
    // The qualification is needed: inside this class the plain name finds the member FreeTree,
    // which hides the free function.
    kvn::FreeTree(gone);
    // The increment keeps the catalog order; inserting at a fixed index would reverse it.
    for (TKVNExprToken* column : columns) list->InsertItem(index++, column);
  }

  // Appends bare column references, not select columns, in catalog order: Customers yields ID,
  // then Name. An unknown table leaves the list as it is.
  void ExpandColumnList(TKVNExprToken* table, TKVNExprToken* list) override {
    const CatalogTable* definition = FindCatalogTable(table->Name);
    if (definition == nullptr) return;
    for (const CatalogColumn& column : definition->columns) {
      TKVNExprToken* reference =
          TypedNode(kKindColumnRef, column.name, column.type, column.sub_type, column.length);
      reference->Bound = table;
      reference->AddItem(nullptr);
      reference->AddItem(nullptr);
      list->AddItem(reference);
    }
  }

  // OldRow.x and NewRow.x inside a trigger: a column of the trigger's row holder.
  void ResolveRowReference(TKVNExprToken* node) override {
    const bool old_row = EqualsIgnoreCase(node->SchemaName, "OldRow");
    const bool new_row = EqualsIgnoreCase(node->SchemaName, "NewRow");
    // In the body the trigger is an ancestor; in the WHEN condition the statement's first item.
    const TKVNExprToken* trigger = node->Parent();
    // Climbs until it meets a trigger node or a statement that starts with one, and ends with null
    // at the root when the reference lies outside a trigger.
    while (trigger != nullptr && trigger->Kind != kKindTriggerName) {
      if (trigger->Kind == kKindStatement && trigger->Item(0) != nullptr &&
          trigger->Item(0)->Kind == kKindTriggerName) {
        trigger = trigger->Item(0);
        break;
      }
      trigger = trigger->Parent();
    }
    // Without a usable trigger or row name the node keeps its kind, and no error is raised here.
    if ((!old_row && !new_row) || trigger == nullptr || trigger->Item(1) == nullptr) {
      node->Code = 0;
      return;
    }
    const CatalogColumn* column = FindCatalogColumn(FindCatalogTable("Contents"), node->Name);
    node->Kind = kKindCatalogColumnRef;
    // The trigger's second item holds the two rows, the old one at 0 and the new one at 1.
    node->Bound = trigger->Item(1)->Item(old_row ? 0 : 1);
    // The reference stays bound to its row even when Contents has no such column; only the type is
    // then left unset.
    if (column != nullptr) {
      node->SetDataType(column->type);
      node->SetLength(column->length);
    }
  }

  void EnterDatabase(TKVNExprToken*) override { ++entered; }
  void AddProcedureReference(TKVNExprToken* node) override { procedure_refs.push_back(node->Name); }

  void BuildText(const TKVNExprToken* node, bool, std::string& text, bool, bool) override {
    // Replaces whatever `text` held; the flags have no effect on the output.
    text = Print(node);
  }

  // Recurses through the children and prints a null node as nothing, so optional items need no
  // check by the caller.
  static std::string Print(const TKVNExprToken* node) {
    if (node == nullptr) return "";
    switch (node->Kind) {
      case kKindConstant:
        return node->DataType == kTypeCharacter ? "'" + node->Text + "'" : node->Text;
      case kKindDynamicParameter:
        return "?";
      case kKindBinary: {
        // Indexed directly by the operator code, so the sequence must follow the kOp values and a
        // code must lie between 0 and 15; "=" sits at 4 and "<>" at 11.
        static const char* const kSigns[] = {"",  "+",   "AND", "/",  "=", ">=",  ">",  "<=",
                                             "<", "MOD", "*",   "<>", "-", "NOT", "OR", "-"};
        // Parentheses are not reproduced: a tree for "(a OR b) AND c" prints as "a OR b AND c".
        return Print(node->Left()) + " " + kSigns[node->Code] + " " + Print(node->Right());
      }
      case kKindUnary:
        return (node->Code == kOpNot ? "NOT " : "-") + Print(node->Left());
      case kKindSelectColumn:
        return Print(node->Item(0));
      case kKindOrderItem:
        return node->ItemCount() > 0 ? Print(node->Item(0)) : node->Name;
      case kKindQuery:
        return "SELECT " + Print(node->Item(kQuerySelectList));
      case kKindRowValue:
      case kKindContainer: {
        std::string text;
        for (std::int32_t i = 0; i < node->ItemCount(); ++i)
          text += (i == 0 ? "" : ", ") + Print(node->Item(i));
        return node->Kind == kKindRowValue ? "(" + text + ")" : text;
      }
      case kKindFunctionCall:
        // A function without a name prints as F and its code. Only the first argument is shown, so
        // messages for longer calls are shortened.
        return (node->Name.empty() ? "F" + std::to_string(node->Code) : node->Name) + "(" +
               Print(node->Item(0)) + ")";
      default:
        return node->SchemaName.empty() ? node->Name : node->SchemaName + "." + node->Name;
    }
  }

 private:
  // `code` carries the direction of the parameter, kParamIn or kParamOut.
  static TKVNExprToken* Parameter(const std::string& name, std::uint8_t code, std::int32_t type) {
    TKVNExprToken* parameter = TypedNode(kKindParameterDeclaration, name, type);
    parameter->Code = code;
    return parameter;
  }

  // Finds a column by the name the subquery gives it. "SELECT ID AS N" is found under N and not
  // under ID; without an alias the name of the inner item counts. The first match wins when names
  // repeat.
  static const TKVNExprToken* DerivedColumn(const TKVNExprToken* entry, const std::string& name) {
    const TKVNExprToken* query = entry->Item(kFromDerivedQuery);
    const TKVNExprToken* list = query != nullptr ? query->Item(kQuerySelectList) : nullptr;
    for (std::int32_t i = 0; list != nullptr && i < list->ItemCount(); ++i) {
      const TKVNExprToken* column = list->Item(i);
      const std::string& column_name = column->CorrelationName.empty() && column->Item(0) != nullptr
                                           ? column->Item(0)->Name
                                           : column->CorrelationName;
      if (EqualsIgnoreCase(column_name, name)) return column;
    }
    return nullptr;
  }
};

// A statement text and the validator's message for it ("" when it validates).
struct StatementCase {
  const char* text;
  const char* message;
};

// One statement text, parsed and validated as a session (or the catalog) would.
class ManualCatalogFixture {
 public:
  // Only stores the text; nothing is read until Parse or Run is called.
  explicit ManualCatalogFixture(std::string_view text,
                                std::int32_t options = kSessionStatementOptions | kAllowRowValues)
      : options_(options) {
    expression.SetText(text);
  }
  // The tree is freed here, so pointers returned by Parse are valid no longer than the fixture.
  ~ManualCatalogFixture() { expression.FreeTree(); }
  // A copy would hold the same tree and free it a second time.
  ManualCatalogFixture(const ManualCatalogFixture&) = delete;
  ManualCatalogFixture& operator=(const ManualCatalogFixture&) = delete;

  TKVNExprToken* Parse() {
    parser.Initialize(expression);
    // If parsing raises, the assignment does not happen and Tree keeps its earlier value.
    expression.Tree = parser.ParseStatement(options_);
    return expression.Tree;
  }
  // Needs the tree that Parse stores in the expression, so it must run after it.
  void Validate() {
    validator.SetExpression(&expression);
    validator.Validate();
  }
  // Parses and validates; the validator's message without the expression's wrapping, or ""
  // when the statement passes.
  std::string Run() {
    try {
      Parse();
      Validate();
    } catch (const EKVNException& e) {
      // A failure of this check doesn't stop the function, so the message is still returned for
      // the test to compare. Errors raised by the parser arrive here too.
      EXPECT_EQ(kSyntaxErrorCode, e.ErrorCode());
      return Unwrapped(e.ErrorMsg());
    }
    return "";
  }

  // Declared ahead of the parser and the validator, so it is destroyed after them; the validator
  // is given its address.
  ManualCatalogExpression expression;
  TKVNExprParser parser;
  TKVNExprValidater validator{false};

 private:
  std::int32_t options_;
};

}  // namespace kvn::test

#endif  // TESTS_DBENGINE_SQL_MANUAL_CATALOG_FIXTURE_H
