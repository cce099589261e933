// The statements that define catalog objects: the object dispatch of CREATE, ALTER, DROP and
// RENAME, tables with their columns, constraints and options, views, indexes and text indexes,
// triggers, functions and procedures with their routine bodies. Every item slot of a statement
// is always present, nil where a clause was not written, so later stages find each clause at a
// fixed index; a partly built statement is freed on any error.
#include <array>
#include <string>
#include <string_view>

#include "dbengine/foundation/data_types.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/grammar_support.h"
#include "dbengine/sql/parse_options.h"
#include "dbengine/sql/statement_codes.h"

namespace kvn {
namespace {


// Constraint codes (kind 15) and referential actions (kind 9).
constexpr std::uint8_t kActionCascade = 149;
// Value codes are unique within one kind of node, not across kinds: 174 and 175 appear again below
// for columns. Test the kind of a node before its code.
constexpr std::uint8_t kConstraintCheck = 150;
constexpr std::uint8_t kConstraintForeignKey = 160;
constexpr std::uint8_t kConstraintPrimaryKey = 170;
constexpr std::uint8_t kActionRestrict = 172;
constexpr std::uint8_t kConstraintDescription = 174;
constexpr std::uint8_t kActionSetDefault = 175;
constexpr std::uint8_t kActionSetNull = 176;
constexpr std::uint8_t kConstraintUnique = 177;

// Column value rules (kind 9) and the ALTER COLUMN codes (kind 12).
constexpr std::uint8_t kRuleComputed = 151;
constexpr std::uint8_t kRuleDefault = 152;
constexpr std::uint8_t kRuleIdentityByDefault = 153;
constexpr std::uint8_t kRuleGenerated = 161;
constexpr std::uint8_t kRuleIdentityAlways = 162;
constexpr std::uint8_t kColumnDropDefault = 154;
constexpr std::uint8_t kColumnMove = 167;
constexpr std::uint8_t kColumnRestart = 171;
// Shares 175 with kActionSetDefault, and kColumnDescription shares 174 with
// kConstraintDescription. These codes are set on column name nodes, the others on an action
// container and a constraint node.
constexpr std::uint8_t kColumnSetDefault = 175;
constexpr std::uint8_t kColumnDescription = 174;

// Alteration codes (kind 9).
constexpr std::uint8_t kAlterAdd = 1;
// The other two alterations reuse statement codes: ParseTableAlterations stores kStmtAlter and
// kStmtDrop in the same field as these values.
constexpr std::uint8_t kAlterRename = 235;

constexpr std::string_view kCreateObjects =
    "DATABASE, USER, ROLE, MODULE, TEXT FILTER, WORD GENERATOR, JOB, TABLE, TEMPORARY, VIEW, "
    "INDEX, TEXT INDEX, TRIGGER, FUNCTION, PROCEDURE, STORE";
constexpr std::string_view kAlterDropObjects =
    "DATABASE, USER, ROLE, MODULE, TEXT FILTER, WORD GENERATOR, JOB, TABLE, VIEW, INDEX, "
    "TRIGGER, FUNCTION, PROCEDURE, STORE";

constexpr std::string_view kRenameObjects =
    "DATABASE, USER, ROLE, MODULE, TEXT FILTER, WORD GENERATOR, JOB, TABLE, VIEW, INDEX, "
    "TRIGGER, FUNCTION, PROCEDURE, STORE, FILE";

// The position in this array is the item index in the node built by ParseLikeElement: INCLUDING
// DEFAULTS fills item 1, INCLUDING TRIGGERS item 5. Reordering the words changes the tree.
constexpr std::array<std::string_view, 6> kLikeOptions = {
    "IDENTITY", "DEFAULTS", "GENERATED", "CONSTRAINTS", "INDEXES", "TRIGGERS"};

// Peeks at the word that may open a constraint in a table's element list or after an alteration's
// verb. REFERENCES is not among them because that short form belongs to a single column.
bool IsConstraintWord(const TKVNExprParser& p) {
  return p.IsKeyword("CONSTRAINT") || p.IsKeyword("PRIMARY") || p.IsKeyword("UNIQUE") ||
         p.IsKeyword("FOREIGN") || p.IsKeyword("CHECK");
}

TKVNExprToken* NewContainer(TKVNExprParser& p, std::uint8_t code = kCodePlain) {
  return p.NewNode(kKindContainer, code);
}

// A table named by a catalog statement: never schema-qualified.
TKVNExprToken* CatalogTableName(TKVNExprParser& p, std::int32_t options) {
  return p.ParseStatementTableName(options & ~kAllowSchemaQualifier, "");
}

// ERROR CODE value MESSAGE value as a holder, or nil.
void AddErrorClause(TKVNExprParser& p, TKVNExprToken* node) {
  if (!p.AcceptKeyword("ERROR")) {
    node->AddItem(nullptr);
    return;
  }
  // The holder has two items, the code and then the message. Both are required once ERROR is
  // written.
  TKVNExprToken* holder = NewContainer(p);
  node->AddItem(holder);
  p.ExpectKeyword("CODE");
  holder->AddItem(p.ParsePrimary(0));
  p.ExpectKeyword("MESSAGE");
  holder->AddItem(p.ParsePrimary(0));
}

// An expression whose exact source text the holder keeps.
TKVNExprToken* TextHolder(TKVNExprParser& p, std::uint8_t code, std::int32_t options) {
  TKVNNodeHolder holder(NewContainer(p, code));
  // The mark is set with the first token of the expression current and popped once the parser
  // stands behind it. Callers must therefore have read their introducing keyword already, or it
  // would become part of the stored text.
  p.PushMark();
  holder->AddItem(p.ParseDisjunction(options));
  holder->Text = p.PopMarkText();
  return holder.Release();
}

// "(" name {, name} ")" of column names.
TKVNExprToken* ColumnList(TKVNExprParser& p) {
  p.ExpectToken('(');
  TKVNExprToken* list = p.ParseNameList(kKindColumnName, "column name");
  // Takes ownership before the closing parenthesis is checked; a missing one would otherwise leak
  // the list.
  TKVNNodeHolder guard(list);
  p.ExpectToken(')');
  return guard.Release();
}

// NO ACTION yields nil, the same result as an unwritten clause, so later stages see one default
// and not two. The other actions are empty containers told apart by their code.
TKVNExprToken* ReferentialAction(TKVNExprParser& p) {
  if (p.AcceptKeyword("CASCADE")) return NewContainer(p, kActionCascade);
  if (p.AcceptKeyword("RESTRICT")) return NewContainer(p, kActionRestrict);
  if (p.AcceptKeyword("NO")) {
    p.ExpectKeyword("ACTION");
    return nullptr;
  }
  if (!p.AcceptKeyword("SET")) p.Expected("CASCADE, SET, RESTRICT, NO");
  if (p.AcceptKeyword("NULL")) return NewContainer(p, kActionSetNull);
  if (p.AcceptKeyword("DEFAULT")) return NewContainer(p, kActionSetDefault);
  p.Expected("NULL, DEFAULT");
}

// Items 3 and 4: the ON UPDATE and ON DELETE actions, each nil when not written.
void AddReferentialActions(TKVNExprParser& p, TKVNExprToken* node) {
  // The node must hold exactly three items at this point: its own columns, the referenced table
  // and the referenced columns. The two nils then become items 3 and 4, which SetItem replaces
  // below.
  node->AddItem(nullptr);
  node->AddItem(nullptr);
  // ON UPDATE has to come before ON DELETE. ON DELETE CASCADE alone leaves item 3 nil and puts a
  // container with code 149 into item 4. After an update action, a further ON commits to DELETE.
  if (!p.AcceptKeyword("ON")) return;
  if (p.AcceptKeyword("UPDATE")) {
    node->SetItem(3, ReferentialAction(p));
    if (!p.AcceptKeyword("ON")) return;
    p.ExpectKeyword("DELETE");
    node->SetItem(4, ReferentialAction(p));
    return;
  }
  if (!p.AcceptKeyword("DELETE")) p.Expected("UPDATE, DELETE");
  node->SetItem(4, ReferentialAction(p));
}

// GENERATED .., COMPUTED .. or DEFAULT .., or nil.
TKVNExprToken* ParseValueRule(TKVNExprParser& p) {
  // Returns a container whose code names the rule. Identity rules have two items, start and
  // increment; generated, computed and default rules have one, the expression, and keep its source
  // text.
  if (p.AcceptKeyword("GENERATED")) {
    std::uint8_t identity_code;
    if (p.AcceptKeyword("ALWAYS")) {
      p.ExpectKeyword("AS");
      // GENERATED ALWAYS AS is shared by two rules. If IDENTITY does not follow, what follows is
      // the expression of a generated column and ends in a text holder.
      if (!p.IsKeyword("IDENTITY")) return TextHolder(p, kRuleGenerated, kColumnExpression);
      identity_code = kRuleIdentityAlways;
    } else if (p.AcceptKeyword("BY")) {
      p.ExpectKeyword("DEFAULT");
      p.ExpectKeyword("AS");
      // IDENTITY must still be current afterwards, as it is on the ALWAYS path, because the
      // NextToken below steps over it for both.
      p.CheckKeyword("IDENTITY");
      identity_code = kRuleIdentityByDefault;
    } else {
      p.Expected("ALWAYS, BY");
    }
    p.NextToken();
    TKVNNodeHolder rule(NewContainer(p, identity_code));
    // Both slots are filled in each case: no parentheses give [nil, nil], (START WITH 10) gives
    // [10, nil], and (START WITH 10, INCREMENT BY 5) gives [10, 5].
    if (p.AcceptToken('(')) {
      p.ExpectKeyword("START");
      p.ExpectKeyword("WITH");
      rule->AddItem(p.ParsePrimary(0));
      if (p.AcceptToken(',')) {
        p.ExpectKeyword("INCREMENT");
        p.ExpectKeyword("BY");
        rule->AddItem(p.ParsePrimary(0));
      } else {
        rule->AddItem(nullptr);
      }
      p.ExpectToken(')');
    } else {
      rule->AddItem(nullptr);
      rule->AddItem(nullptr);
    }
    return rule.Release();
  }
  if (p.AcceptKeyword("COMPUTED")) {
    p.ExpectKeyword("ALWAYS");
    p.ExpectKeyword("AS");
    // Computed columns are read with one more restriction than generated ones: kNoUserFunctions is
    // added to the column expression flag.
    return TextHolder(p, kRuleComputed, kColumnExpression | kNoUserFunctions);
  }
  if (p.IsKeyword("DEFAULT")) {
    // The word DEFAULT is read before the mark is set, so the stored text begins with the value
    // itself.
    p.NextToken();
    TKVNNodeHolder rule(NewContainer(p, kRuleDefault));
    p.PushMark();
    // Read with ParseArithmetic and not with ParseDisjunction as in TextHolder. A NOT NULL clause
    // may stand directly behind the value.
    rule->AddItem(p.ParseArithmetic(0));
    rule->Text = p.PopMarkText();
    return rule.Release();
  }
  return nullptr;
}

// Where the column constraints of a definition end.
bool EndsColumnConstraints(const TKVNExprParser& p, bool alteration) {
  // These words open the clauses that may follow a column's constraints: its description or a
  // table option. A new option word that can follow a column must be listed, or
  // ParseColumnDefinition takes it for the start of another constraint and reports an error.
  static constexpr std::string_view kCreateStops[] = {
      "DESCRIPTION", "VERSION", "ATTRIBUTES", "READONLY", "ENCRYPTED",
      "INDEX",       "BLOB",    "PUBLISH",    "MAX"};
  static constexpr std::string_view kAlterStops[] = {
      "DESCRIPTION", "AT", "VERSION", "ATTRIBUTES", "ENCRYPTED", "INDEX", "BLOB", "PUBLISH", "MAX"};
  // The end of the text, a comma and the statement terminator stop both forms. A closing
  // parenthesis counts just for CREATE, where the definitions stand in parentheses; alterations
  // are written without them.
  if (p.IsToken(kTokenEnd) || p.IsToken(',')) return true;
  if (p.IsToken(p.TerminatorToken())) return true;
  if (!alteration && p.IsToken(')')) return true;
  if (alteration) {
    for (std::string_view word : kAlterStops)
      if (p.IsKeyword(word)) return true;
  } else {
    for (std::string_view word : kCreateStops)
      if (p.IsKeyword(word)) return true;
  }
  return false;
}

// Items 0 to 5 of a column after its name (6 and 7 belong to the alterations).
void ParseColumnDefinition(TKVNExprParser& p, TKVNExprToken* column, std::int32_t options,
                           bool alteration) {
  // Fills the slots in this order: data type 0, compression 1, value rule 2, NOT NULL 3,
  // constraints 4, description 5. The clauses must also be written in this order, since each is
  // tested once.
  TKVNExprToken* type = p.NewNode(kKindDataType, kCodePlain);
  column->AddItem(type);
  p.ParseDataType(type, 0, true, false);
  if (p.AcceptKeyword("COMPRESSION")) {
    TKVNExprToken* compression = NewContainer(p);
    column->AddItem(compression);
    compression->AddItem(p.ParsePrimary(0));
  } else {
    column->AddItem(nullptr);
  }
  column->AddItem(ParseValueRule(p));
  if (p.AcceptKeyword("NOT")) {
    p.ExpectKeyword("NULL");
    // The container itself says that NOT NULL was written. Its two items are the error code and
    // message, nil without an ERROR clause, so they can be fetched without testing the count.
    TKVNExprToken* not_null = NewContainer(p);
    column->AddItem(not_null);
    if (p.AcceptKeyword("ERROR")) {
      p.ExpectKeyword("CODE");
      not_null->AddItem(p.ParsePrimary(0));
      p.ExpectKeyword("MESSAGE");
      not_null->AddItem(p.ParsePrimary(0));
    } else {
      not_null->AddItem(nullptr);
      not_null->AddItem(nullptr);
    }
  } else {
    column->AddItem(nullptr);
  }
  if (EndsColumnConstraints(p, alteration)) {
    column->AddItem(nullptr);
  } else {
    TKVNExprToken* constraints = NewContainer(p);
    column->AddItem(constraints);
    // A column constraint applies to the column it stands behind, so it takes no column list.
    // Clearing kColumnListRequired also lets ParseConstraintBody accept the short form that begins
    // with REFERENCES.
    const std::int32_t constraint_options = (options & ~kColumnListRequired) | kNoColumnList;
    do {
      TKVNExprToken* constraint = p.ParseConstraint(constraint_options);
      constraints->AddItem(constraint);
      // The constraint arrives with five items, so the error clause becomes item 5.
      AddErrorClause(p, constraint);
    } while (!EndsColumnConstraints(p, alteration));
  }
  // DESCRIPTION ends the constraint loop, so a description after a column constraint belongs to
  // the column and not to the constraint.
  p.AddOptionClause(column, "DESCRIPTION", 0);
}

// LIKE table with its six INCLUDING slots.
TKVNExprToken* ParseLikeElement(TKVNExprParser& p, std::int32_t options) {
  // Passes the options on unchanged, so unlike CatalogTableName it does not take
  // kAllowSchemaQualifier away.
  TKVNNodeHolder table(p.ParseStatementTableName(options, ""));
  for (std::size_t i = 0; i < kLikeOptions.size(); ++i) table->AddItem(nullptr);
  // Ends the loop below once all six slots are filled; an INCLUDING or EXCLUDING after that is
  // left unread.
  const auto has_empty_slot = [&table] {
    for (std::int32_t i = 0; i < table->ItemCount(); ++i)
      if (table->Item(i) == nullptr) return true;
    return false;
  };
  while (has_empty_slot() && (p.IsKeyword("INCLUDING") || p.IsKeyword("EXCLUDING"))) {
    const bool including = p.IsKeyword("INCLUDING");
    p.NextToken();
    bool matched = false;
    for (std::size_t i = 0; i < kLikeOptions.size(); ++i) {
      const std::int32_t slot = static_cast<std::int32_t>(i);
      if (!p.IsKeyword(kLikeOptions[i])) continue;
      // A second INCLUDING of the same option leaves matched false and ends in the error below.
      // EXCLUDING changes no slot: it reads the word and leaves a nil as nil, and also leaves a
      // slot filled earlier as it is.
      if (including && table->Item(slot) != nullptr) break;
      if (including) table->SetItem(slot, NewContainer(p));
      matched = true;
      p.NextToken();
      break;
    }
    if (matched) continue;
    // The error offers the options that are still open. After INCLUDING DEFAULTS INCLUDING
    // DEFAULTS it names the other five words and not DEFAULTS.
    std::string still_empty;
    for (std::size_t i = 0; i < kLikeOptions.size(); ++i)
      if (table->Item(static_cast<std::int32_t>(i)) == nullptr)
        TKVNExprParser::AppendListText(still_empty, kLikeOptions[i]);
    p.Expected(still_empty);
  }
  return table.Release();
}

// An index column with its COLLATE (and for an ordinary index ASC/DESC) suffix.
TKVNExprToken* IndexColumn(TKVNExprParser& p, std::int32_t suffix_flags) {
  TKVNNodeHolder column(p.ParseName(kKindColumnName, "column name"));
  column->AddItem(nullptr);
  p.ParseCollateSuffix(column.Get(), suffix_flags);
  return column.Release();
}

// CREATE and ALTER INDEX, and of a text index (one column without ordering, then its
// word clauses).
TKVNExprToken* ParseIndexStatement(TKVNExprParser& p, std::uint8_t code, std::int32_t options,
                                   bool text) {
  // ParseDefinition has already read CREATE or ALTER and the object words, so the node is created
  // without skipping a token. The same holds for the view, trigger, table and routine statements.
  TKVNNodeHolder statement(p.NewNode(kKindStatement, code));
  statement->Option = text ? kObjectTextIndex : kObjectIndex;
  statement->AddItem(p.ParseName(kKindIndexName, "index name"));
  p.ExpectKeyword("ON");
  statement->AddItem(CatalogTableName(p, options));
  p.ExpectToken('(');
  TKVNExprToken* columns = NewContainer(p);
  statement->AddItem(columns);
  // A text index covers exactly one column, so a comma after it fails at the closing parenthesis.
  // The column still goes into a list to give both index types the same item 2.
  if (text) {
    columns->AddItem(IndexColumn(p, 0));
  } else {
    do {
      columns->AddItem(IndexColumn(p, kAllowOrdering));
    } while (p.AcceptToken(','));
  }
  p.ExpectToken(')');
  p.AddOptionClause(statement.Get(), "DESCRIPTION", 0);
  // An ordinary index ends here with name, table, columns and description. A text index goes on
  // with three more slots: word length, filter column and word generator. Option tells a reader
  // which layout applies.
  if (!text) return statement.Release();
  if (p.AcceptKeyword("INDEXED")) {
    p.ExpectKeyword("WORD");
    p.ExpectKeyword("LENGTH");
    statement->AddItem(p.ParsePrimary(0));
  } else {
    statement->AddItem(nullptr);
  }
  if (p.AcceptKeyword("FILTER")) {
    p.ExpectKeyword("TYPE");
    p.ExpectKeyword("COLUMN");
    statement->AddItem(p.ParseName(kKindColumnName, "column name"));
  } else {
    statement->AddItem(nullptr);
  }
  if (p.AcceptKeyword("WORD")) {
    p.ExpectKeyword("GENERATOR");
    statement->AddItem(p.ParseName(kKindWordGeneratorName, "word generator name"));
  } else {
    statement->AddItem(nullptr);
  }
  return statement.Release();
}

TKVNExprToken* ParseViewStatement(TKVNExprParser& p, std::uint8_t code, std::int32_t options) {
  TKVNNodeHolder statement(p.NewNode(kKindStatement, code));
  statement->Option = kObjectView;
  statement->AddItem(p.ParseName(kKindViewName, "view name"));
  p.ExpectKeyword("AS");
  p.PushMark();
  // A stored view can be opened without the statement that made it, so parameters are not accepted
  // in its query, and neither are database qualifiers. The marks around this call keep the query's
  // source text without the view's name or later clauses.
  statement->AddItem(p.ParseQuery(options & ~(kAllowParameters | kAllowDatabaseQualifier)));
  statement->Text = p.PopMarkText();
  if (p.IsKeyword("WITH") || p.IsKeyword("WITHOUT")) {
    TKVNExprToken* check = p.NewNode(kKindConstant, kCodePlain);
    statement->AddItem(check);
    check->SetDataType(kTypeBoolean);
    // The text is chosen before NextToken, while WITH or WITHOUT is still current. The item has
    // three states: TRUE, FALSE, and nil when neither word was written.
    check->Text = p.IsKeyword("WITH") ? "TRUE" : "FALSE";
    p.NextToken();
    p.ExpectKeyword("CHECK");
    p.ExpectKeyword("OPTION");
  } else {
    statement->AddItem(nullptr);
  }
  p.AddOptionClause(statement.Get(), "DESCRIPTION", 0);
  p.AddOptionClause(statement.Get(), "VERSION", 0);
  p.AddOptionClause(statement.Get(), "ATTRIBUTES", 0);
  return statement.Release();
}

// The objects a DROP or RENAME names by a name; an index or trigger also names its table, and
// a trigger keeps a nil item before the table.
struct TKVNNamedObject {
  std::string_view word;
  std::int32_t object;
  // Kind of the name node. RENAME uses it twice, for the old name and for the new one.
  std::uint8_t kind;
  std::string_view description;
  // Also decides whether the table clause is required: with true, DROP needs FROM table and RENAME
  // needs ON table.
  bool on_table;
};
// TABLE is handled apart from these rows, because its names go through CatalogTableName and not
// through ParseName.
constexpr TKVNNamedObject kNamedObjects[] = {
    {"VIEW", kObjectView, kKindViewName, "view name", false},
    {"INDEX", kObjectIndex, kKindIndexName, "index name", true},
    {"TRIGGER", kObjectTrigger, kKindTriggerName, "trigger name", true},
    {"FUNCTION", kObjectFunction, kKindFunction, "function name", false},
    {"PROCEDURE", kObjectProcedure, kKindProcedure, "procedure name", false},
};

// Reads the object's keyword when it matches. The result points into the constant table and must
// not be freed; nil means that no token was read.
const TKVNNamedObject* AcceptNamedObject(TKVNExprParser& p) {
  for (const TKVNNamedObject& object : kNamedObjects)
    if (p.AcceptKeyword(object.word)) return &object;
  return nullptr;
}

// DROP names the object (an index or trigger FROM its table); RENAME names it (an index or
// trigger ON its table) and then TO the new name.
TKVNExprToken* ParseDropOrRename(TKVNExprParser& p, std::uint8_t code, std::int32_t options) {
  const bool rename = code == kStmtRename;
  TKVNNodeHolder statement(p.NewNode(kKindStatement, code));
  p.NextToken();
  // Configuration objects are tried first and bring a complete node of their own. In that case the
  // node made above is not used and goes away with its holder.
  if (TKVNExprToken* config = p.ParseConfigurationObject(code, options)) return config;
  if (p.AcceptKeyword("TABLE")) {
    statement->Option = kObjectTable;
    statement->AddItem(CatalogTableName(p, options));
    if (rename) {
      p.ExpectKeyword("TO");
      statement->AddItem(CatalogTableName(p, options));
    }
    return statement.Release();
  }
  const TKVNNamedObject* object = AcceptNamedObject(p);
  if (object == nullptr) {
    // TEXT gets a message of its own, since FILTER is the one word that can follow it in DROP and
    // RENAME.
    if (p.AcceptKeyword("TEXT")) p.Expected("FILTER");
    p.Expected(rename ? kRenameObjects : kAlterDropObjects);
  }
  statement->Option = object->object;
  statement->AddItem(p.ParseName(object->kind, object->description));
  if (object->on_table) {
    // Keeps the table at item 2, where CREATE TRIGGER has it behind its column list.
    if (object->object == kObjectTrigger) statement->AddItem(nullptr);
    p.ExpectKeyword(rename ? "ON" : "FROM");
    statement->AddItem(CatalogTableName(p, options));
  }
  if (rename) {
    p.ExpectKeyword("TO");
    // The index of the new name depends on the object: 1 for a view, function or procedure, 2 for
    // an index behind its table, 3 for a trigger behind the nil and the table. Code that reads a
    // RENAME tree has to look at Option first.
    statement->AddItem(p.ParseName(object->kind, object->description));
  }
  return statement.Release();
}

// ENABLE and DISABLE TRIGGER name ON table: [name, nil, table].
TKVNExprToken* ParseTriggerSwitch(TKVNExprParser& p, std::uint8_t code, std::int32_t options) {
  TKVNNodeHolder statement(p.NewNode(kKindStatement, code));
  statement->Option = kObjectTrigger;
  p.NextToken();
  p.ExpectKeyword("TRIGGER");
  statement->AddItem(p.ParseName(kKindTriggerName, "trigger name"));
  // Stands in for the column list of CREATE TRIGGER, so the table is item 2 in both.
  statement->AddItem(nullptr);
  p.ExpectKeyword("ON");
  statement->AddItem(CatalogTableName(p, options));
  return statement.Release();
}

// FUNCTION and PROCEDURE: the routine node and the routine's text from the parameter list on,
// as the catalog stores it. A function's body may RETURN; a procedure's may declare result
// cursors.
TKVNExprToken* ParseRoutineStatement(TKVNExprParser& p, std::uint8_t code, std::int32_t object,
                                     std::int32_t options) {
  const bool function = object == kObjectFunction;
  TKVNNodeHolder statement(p.NewNode(kKindStatement, code));
  statement->Option = object;
  TKVNExprToken* routine = p.ParseName(function ? kKindFunction : kKindProcedure,
                                       function ? "function name" : "procedure name");
  statement->AddItem(routine);
  // Set after the name has been read. The stored text gets a rebuilt header with the quoted name,
  // followed by the source from the parameter list on: for a function F it starts with FUNCTION
  // "F".
  p.PushMark();
  p.ParseRoutineItems(routine, function,
                      options | (function ? kAllowReturn : kAllowResultCursors));
  // Must come before the option clauses below are read. Otherwise the mark's text would take in
  // DESCRIPTION, VERSION and ATTRIBUTES.
  statement->Text = std::string(function ? "FUNCTION \"" : "PROCEDURE \"") + routine->Name +
                    "\" " + p.PopMarkText();
  p.AddOptionClause(statement.Get(), "DESCRIPTION", 0);
  p.AddOptionClause(statement.Get(), "VERSION", 0);
  p.AddOptionClause(statement.Get(), "ATTRIBUTES", 0);
  return statement.Release();
}

// The trigger types by timing (BEFORE, AFTER, ERROR) and event (ALL, INSERT, UPDATE, DELETE,
// LOAD UPDATE).
constexpr std::uint8_t kTriggerTypes[3][5] = {
    {144, 146, 148, 145, 147}, {139, 141, 143, 140, 142}, {155, 157, 159, 156, 158}};

// CREATE and ALTER TRIGGER. The trigger name carries the routine items with the body; the
// statement's text is the routine's text as the catalog stores it. ERROR triggers may handle
// exceptions in their condition and body, and RETRY in the body.
TKVNExprToken* ParseTriggerStatement(TKVNExprParser& p, std::uint8_t code, std::int32_t options) {
  TKVNNodeHolder statement(p.NewNode(kKindStatement, code));
  statement->Option = kObjectTrigger;
  TKVNExprToken* name = p.ParseName(kKindTriggerName, "trigger name");
  statement->AddItem(name);
  // Row of kTriggerTypes, in the order in which the words are tested: 0 BEFORE, 1 AFTER, 2 ERROR.
  // The value 2 also controls the OF clause, exception handling and RETRY below.
  int timing;
  if (p.AcceptKeyword("BEFORE"))
    timing = 0;
  else if (p.AcceptKeyword("AFTER"))
    timing = 1;
  else if (p.AcceptKeyword("ERROR"))
    timing = 2;
  else
    p.Expected("BEFORE, AFTER, ERROR");
  // Column of kTriggerTypes. The numbers must follow the column order of that table, with ALL
  // first and LOAD UPDATE last.
  int event;
  if (p.AcceptKeyword("ALL")) {
    event = 0;
  } else if (p.AcceptKeyword("INSERT")) {
    event = 1;
  } else if (p.AcceptKeyword("UPDATE")) {
    event = 2;
  } else if (p.AcceptKeyword("DELETE")) {
    event = 3;
  } else if (p.AcceptKeyword("LOAD")) {
    p.ExpectKeyword("UPDATE");
    event = 4;
  } else {
    p.Expected("ALL, INSERT, UPDATE, DELETE, LOAD UPDATE");
  }
  // The code on the name node records timing and event together: AFTER UPDATE is row 1, column 2
  // and gives 143. The statement has no separate items for them.
  name->Code = kTriggerTypes[timing][event];
  // A column list makes sense just where an update can fire the trigger, so OF is read for ALL and
  // UPDATE. ERROR triggers do not take it; there an OF fails at the required ON.
  const bool columns = timing != 2 && (event == 0 || event == 2);
  if (columns && p.AcceptKeyword("OF"))
    statement->AddItem(p.ParseNameList(kKindColumnName, "column name"));
  else
    statement->AddItem(nullptr);
  p.ExpectKeyword("ON");
  statement->AddItem(CatalogTableName(p, options));
  p.AddOptionClause(statement.Get(), "AT", 0);
  // Added to the options of both the condition and the body, so the two agree on what an ERROR
  // trigger may use.
  const std::int32_t handling = timing == 2 ? kAllowExceptionHandling : 0;
  // The condition names the rows as OldRow.column and NewRow.column, so it keeps the
  // statement's qualifier options.
  if (p.IsKeyword("WHEN")) {
    // WHEN is read first, so that the text kept by TextHolder starts with the condition.
    p.NextToken();
    statement->AddItem(TextHolder(p, kCodePlain, options | handling));
  } else {
    statement->AddItem(nullptr);
  }
  // With kNoParamList this reads nothing and returns an empty list. The slot is needed because the
  // name node is laid out as a routine: parameters 0, row holders 1, three nils, and the body as
  // item 5.
  name->AddItem(p.ParseParameterList(kNoParamList));
  name->AddItem(p.NewTriggerRowHolders());
  for (int i = 0; i < 3; ++i) name->AddItem(nullptr);
  // The mark covers the block alone. Timing, event, table and condition are not part of the stored
  // text; they are kept as the code and items of the tree.
  p.PushMark();
  name->AddItem(p.ParseBeginBlock(options | handling | (timing == 2 ? kAllowRetry : 0)));
  statement->Text = "TRIGGER \"" + name->Name + "\"\r\n" + p.PopMarkText();
  p.AddOptionClause(statement.Get(), "DESCRIPTION", 0);
  return statement.Release();
}

TKVNExprToken* ParseTableStatement(TKVNExprParser& p, std::uint8_t code, std::int32_t options,
                                   bool temporary) {
  TKVNNodeHolder statement(p.NewNode(kKindStatement, code));
  statement->Option = kObjectTable;
  TKVNExprToken* name = CatalogTableName(p, options);
  statement->AddItem(name);
  // Recorded on the table name node, because the Option of the statement already holds the object
  // type.
  name->Option = temporary ? 1 : 0;
  // Both branches append items 1 and 2, so the options that follow start at item 3 for CREATE and
  // ALTER alike.
  if (code == kStmtCreate)
    p.ParseTableElements(statement.Get(), options);
  else
    p.ParseTableAlterations(statement.Get(), options);
  p.ParseTableOptions(statement.Get());
  return statement.Release();
}

// CREATE and ALTER read the same definitions; only CREATE knows TEMPORARY tables.
TKVNExprToken* ParseDefinition(TKVNExprParser& p, std::uint8_t code, std::int32_t options) {
  const bool create = code == kStmtCreate;
  p.NextToken();
  // Tried before the words below. A non-nil result is a finished statement and is returned as it
  // is; nil means that the object is one of those tested next.
  if (TKVNExprToken* config = p.ParseConfigurationObject(code, options)) return config;
  // With ALTER the word is not read, so ALTER TEMPORARY TABLE ends in the error at the bottom.
  if (create && p.AcceptKeyword("TEMPORARY")) {
    p.ExpectKeyword("TABLE");
    return ParseTableStatement(p, code, options, true);
  }
  if (p.AcceptKeyword("TABLE")) return ParseTableStatement(p, code, options, false);
  if (p.AcceptKeyword("INDEX")) return ParseIndexStatement(p, code, options, false);
  if (p.AcceptKeyword("VIEW")) return ParseViewStatement(p, code, options);
  if (p.AcceptKeyword("TRIGGER")) return ParseTriggerStatement(p, code, options);
  if (p.AcceptKeyword("FUNCTION")) return ParseRoutineStatement(p, code, kObjectFunction, options);
  if (p.AcceptKeyword("PROCEDURE"))
    return ParseRoutineStatement(p, code, kObjectProcedure, options);
  if (p.AcceptKeyword("TEXT")) {
    if (p.AcceptKeyword("INDEX")) return ParseIndexStatement(p, code, options, true);
    p.Expected("INDEX, FILTER");
  }
  p.Expected(create ? kCreateObjects : kAlterDropObjects);
}

}  // namespace

// Works like the registration of the administration statements: each code is turned into a table
// index by subtracting kFirstStatementCode, so it must not be smaller than that.
void TKVNExprParser::RegisterCatalogStatements() {
  const auto statement = [this](std::uint8_t code, TKVNParseRoutine routine) {
    statement_dispatch_[code - kFirstStatementCode] = routine;
  };
  statement(kStmtCreate, &TKVNExprParser::ParseCreate);
  statement(kStmtAlter, &TKVNExprParser::ParseAlter);
  statement(kStmtDrop, &TKVNExprParser::ParseDrop);
  statement(kStmtRename, &TKVNExprParser::ParseRename);
  // 222 and 218 must equal the codes that ParseEnableTrigger and ParseDisableTrigger pass to
  // ParseTriggerSwitch. The dispatch goes by this number, and the node carries the other one.
  statement(222, &TKVNExprParser::ParseEnableTrigger);
  statement(218, &TKVNExprParser::ParseDisableTrigger);
  statement(221, &TKVNExprParser::ParseEmptyTable);
  statement(237, &TKVNExprParser::ParseRepairTable);
  statement(250, &TKVNExprParser::ParseVerifyTable);
  statement(232, &TKVNExprParser::ParseOptimizeTable);
  statement(228, &TKVNExprParser::ParseImportTable);
  statement(223, &TKVNExprParser::ParseExportTable);
}

TKVNExprToken* TKVNExprParser::ParseCreate(std::int32_t options) {
  return ParseDefinition(*this, kStmtCreate, options);
}

TKVNExprToken* TKVNExprParser::ParseAlter(std::int32_t options) {
  return ParseDefinition(*this, kStmtAlter, options);
}

TKVNExprToken* TKVNExprParser::ParseDrop(std::int32_t options) {
  return ParseDropOrRename(*this, kStmtDrop, options);
}

TKVNExprToken* TKVNExprParser::ParseRename(std::int32_t options) {
  return ParseDropOrRename(*this, kStmtRename, options);
}

TKVNExprToken* TKVNExprParser::ParseEnableTrigger(std::int32_t options) {
  return ParseTriggerSwitch(*this, 222, options);
}

TKVNExprToken* TKVNExprParser::ParseDisableTrigger(std::int32_t options) {
  return ParseTriggerSwitch(*this, 218, options);
}

void TKVNExprParser::ParseTableElements(TKVNExprToken* statement, std::int32_t options) {
  // Item 1 stays nil for a table with column definitions and becomes the query holder for CREATE
  // TABLE .. AS. Item 2 holds the elements and is present, though possibly empty, in both forms.
  statement->AddItem(nullptr);
  TKVNExprToken* elements = NewContainer(*this);
  statement->AddItem(elements);
  bool as_form = false;
  // Looks at AS without reading it, because the common part below the element list requires the
  // word for both ways of writing the query form.
  if (IsKeyword("AS")) {
    statement->SetItem(1, NewContainer(*this));
    as_form = true;
  } else {
    ExpectToken('(');
    bool first = true;
    do {
      // An element is a container with code 1, the value of kAlterAdd, around one constraint, LIKE
      // table or column. It is held separately until complete and then handed to the list.
      TKVNNodeHolder element(NewContainer(*this, 1));
      // Once the bare list is recognised, these tests are switched off, and words such as CHECK or
      // LIKE go to ParseName as column names.
      if (!as_form && IsConstraintWord(*this)) {
        TKVNExprToken* constraint = ParseConstraint(options | kColumnListRequired);
        element->AddItem(constraint);
        AddErrorClause(*this, constraint);
        AddOptionClause(constraint, "DESCRIPTION", 0);
      } else if (!as_form && AcceptKeyword("LIKE")) {
        element->AddItem(ParseLikeElement(*this, options));
      } else {
        TKVNExprToken* column = ParseName(kKindColumnName, "column name");
        element->AddItem(column);
        // The comma directly behind the first name decides the form. In (a, b) AS .. no type
        // follows a, so the rest is read as bare names; in (a INTEGER, b INTEGER) the type follows
        // and each column gets a full definition. The test is limited to the first element so that
        // the forms cannot be mixed.
        if (!as_form && first && IsToken(',')) {
          statement->SetItem(1, NewContainer(*this));
          as_form = true;
        }
        if (!as_form) ParseColumnDefinition(*this, column, options, false);
      }
      elements->AddItem(element.Release());
      first = false;
    } while (AcceptToken(','));
    ExpectToken(')');
  }
  if (!as_form) return;
  // A list of bare column names names the columns of a query's result: the query must follow.
  ExpectKeyword("AS");
  TKVNExprToken* holder = statement->Item(1);
  // The query runs inside another statement: INTO is taken away, and the set operand and no-range
  // flags are added.
  const std::int32_t query_options = (options & ~kAllowInto) | kSetOperand | kNoRange;
  if (AcceptToken('(')) {
    TKVNExprToken* query = ParseQuery(query_options);
    holder->AddItem(query);
    // Records the parentheses, which leave no other trace in the tree.
    query->Parenthesized = 1;
    ExpectToken(')');
  } else {
    holder->AddItem(ParseQuery(query_options));
  }
  // WITH DATA or WITH NO DATA is required in this form. The holder then has two items, the query
  // and either a container for DATA or nil for NO DATA.
  ExpectKeyword("WITH");
  if (AcceptKeyword("NO")) {
    ExpectKeyword("DATA");
    holder->AddItem(nullptr);
  } else {
    ExpectKeyword("DATA");
    holder->AddItem(NewContainer(*this));
  }
}

void TKVNExprParser::ParseTableAlterations(TKVNExprToken* statement, std::int32_t options) {
  statement->AddItem(nullptr);
  TKVNExprToken* alterations = NewContainer(*this);
  statement->AddItem(alterations);
  // ALTER TABLE may consist of table options alone. The list then stays empty and
  // ParseTableOptions continues at the same word.
  if (!IsKeyword("ADD") && !IsKeyword("ALTER") && !IsKeyword("RENAME") && !IsKeyword("DROP"))
    return;
  do {
    std::uint8_t code;
    if (IsKeyword("ADD")) {
      code = kAlterAdd;
    } else if (IsKeyword("ALTER")) {
      code = kStmtAlter;
    } else if (IsKeyword("RENAME")) {
      code = kAlterRename;
    } else if (IsKeyword("DROP")) {
      code = kStmtDrop;
    } else {
      // Reached after a comma just as on the first pass, so each alteration repeats its own verb:
      // ADD a .., DROP b.
      Expected("ADD, ALTER, RENAME, DROP");
    }
    TKVNNodeHolder alteration(NewContainer(*this, code));
    NextToken();
    // The word after the verb separates constraints from columns. A column with one of these words
    // as its name needs the optional COLUMN in front of it.
    if (IsConstraintWord(*this)) {
      if (code == kAlterAdd) {
        TKVNExprToken* constraint = ParseConstraint(options | kColumnListRequired);
        alteration->AddItem(constraint);
        AddErrorClause(*this, constraint);
        AddOptionClause(constraint, "DESCRIPTION", 0);
      } else {
        // Existing constraints are addressed by name, so ALTER, RENAME and DROP insist on
        // CONSTRAINT. Words such as PRIMARY pass the test above but fail here.
        ExpectKeyword("CONSTRAINT");
        TKVNExprToken* constraint = ParseName(kKindConstraint, "constraint name");
        alteration->AddItem(constraint);
        if (code == kAlterRename) {
          ExpectKeyword("TO");
          // The new name becomes item 0 of the old one, the same shape as for a renamed column
          // below.
          constraint->AddItem(ParseName(kKindConstraint, "constraint name"));
        } else if (code == kStmtAlter) {
          if (AcceptKeyword("DESCRIPTION")) {
            constraint->Code = kConstraintDescription;
            for (int i = 0; i < 5; ++i) constraint->AddItem(nullptr);
            constraint->AddItem(ParsePrimary(0));
          } else {
            ExpectKeyword("AS");
            // The name has already been read, so the body is parsed straight into its node and not
            // through ParseConstraint, which would look for CONSTRAINT again.
            ParseConstraintBody(constraint, options | kColumnListRequired);
            AddErrorClause(*this, constraint);
            AddOptionClause(constraint, "DESCRIPTION", 0);
          }
        }
      }
    } else {
      // The word is optional and its presence is not recorded.
      AcceptKeyword("COLUMN");
      TKVNExprToken* column = ParseName(kKindColumnName, "column name");
      alteration->AddItem(column);
      if (code == kAlterAdd) {
        ParseColumnDefinition(*this, column, options, true);
        // The definition ends with item 5, so the position becomes item 6. The nil after it fills
        // the restart slot and completes the eight items of an altered column.
        AddOptionClause(column, "AT", 0);
        column->AddItem(nullptr);
      } else if (code == kAlterRename) {
        ExpectKeyword("TO");
        column->AddItem(ParseName(kKindColumnName, "column name"));
      } else if (code == kStmtAlter) {
        if (AcceptKeyword("AS")) {
          ParseColumnDefinition(*this, column, options, true);
          column->AddItem(nullptr);
          column->AddItem(nullptr);
        } else {
          // The short forms create all eight slots and then fill at most one; the column's code
          // says which change is meant. MOVE TO 3 gives code 167 with the value 3 in item 6 and
          // nil in the other seven.
          for (int i = 0; i < 8; ++i) column->AddItem(nullptr);
          if (AcceptKeyword("MOVE")) {
            ExpectKeyword("TO");
            column->Code = kColumnMove;
            column->SetItem(6, ParsePrimary(0));
          } else if (IsKeyword("SET")) {
            column->Code = kColumnSetDefault;
            NextToken();
            TKVNExprToken* rule = NewContainer(*this, kRuleDefault);
            column->SetItem(2, rule);
            PushMark();
            rule->AddItem(ParseArithmetic(0));
            rule->Text = PopMarkText();
          } else if (AcceptKeyword("DROP")) {
            ExpectKeyword("DEFAULT");
            // Leaves all eight items nil. The code alone carries the request, which keeps it apart
            // from a column with no change.
            column->Code = kColumnDropDefault;
          } else if (AcceptKeyword("DESCRIPTION")) {
            column->Code = kColumnDescription;
            column->SetItem(5, ParsePrimary(0));
          } else if (AcceptKeyword("RESTART")) {
            ExpectKeyword("WITH");
            column->Code = kColumnRestart;
            column->SetItem(7, ParsePrimary(0));
          } else {
            Expected("SET, DROP, MOVE, DESCRIPTION, RESTART");
          }
        }
      }
    }
    alterations->AddItem(alteration.Release());
  } while (AcceptToken(','));
}

void TKVNExprParser::ParseTableOptions(TKVNExprToken* statement) {
  AddOptionClause(statement, "DESCRIPTION", 0);
  AddOptionClause(statement, "VERSION", 0);
  AddBooleanClause(statement, "READONLY", "READWRITE");
  AddBooleanClause(statement, "ENCRYPTED", "UNENCRYPTED");
  // For options introduced by three words. The first word commits to the clause and the other two
  // are then required; without the first, the slot gets nil.
  const auto sized = [this, statement](std::string_view first, std::string_view second,
                                       std::string_view third) {
    if (!AcceptKeyword(first)) {
      statement->AddItem(nullptr);
      return;
    }
    ExpectKeyword(second);
    ExpectKeyword(third);
    statement->AddItem(ParsePrimary(0));
  };
  sized("INDEX", "PAGE", "SIZE");
  sized("BLOB", "BLOCK", "SIZE");
  // Two options begin with PUBLISH, so the next word decides. Each path adds two items, block size
  // and then compression. Written together, the block size has to come first, since after
  // COMPRESSION no second PUBLISH is tried.
  if (AcceptKeyword("PUBLISH")) {
    if (AcceptKeyword("BLOCK")) {
      ExpectKeyword("SIZE");
      statement->AddItem(ParsePrimary(0));
      if (AcceptKeyword("PUBLISH")) {
        ExpectKeyword("COMPRESSION");
        statement->AddItem(ParsePrimary(0));
      } else {
        statement->AddItem(nullptr);
      }
    } else if (AcceptKeyword("COMPRESSION")) {
      statement->AddItem(nullptr);
      statement->AddItem(ParsePrimary(0));
    } else {
      Expected("BLOCK, COMPRESSION");
    }
  } else {
    statement->AddItem(nullptr);
    statement->AddItem(nullptr);
  }
  static constexpr std::string_view kBufferKinds[] = {"ROW", "INDEX", "BLOB", "PUBLISH"};
  // Taken from the current count and not written as a number, so an option inserted above does not
  // disturb the four buffer slots. Within them the index follows kBufferKinds.
  const std::int32_t first_buffer = statement->ItemCount();
  for (int i = 0; i < 4; ++i) statement->AddItem(nullptr);
  // Gives the first buffer kind without a value, or -1 when all four are set. The loop uses it as
  // its end condition and the error below uses it to choose a word.
  const auto first_unset = [statement, first_buffer]() -> int {
    for (int i = 0; i < 4; ++i)
      if (statement->Item(first_buffer + i) == nullptr) return i;
    return -1;
  };
  // The slot test comes first, so that MAX is not read when no slot is left. The four sizes may
  // come in any order: MAX BLOB BUFFER SIZE before MAX ROW BUFFER SIZE still fills slots 2 and 0.
  while (first_unset() >= 0 && AcceptKeyword("MAX")) {
    int kind = -1;
    // A kind that already has a value does not match again, so giving the same size twice is an
    // error and cannot silently replace the first.
    for (int i = 0; i < 4; ++i)
      if (statement->Item(first_buffer + i) == nullptr && IsKeyword(kBufferKinds[i])) kind = i;
    if (kind < 0) Expected(kBufferKinds[first_unset()]);
    NextToken();
    ExpectKeyword("BUFFER");
    ExpectKeyword("SIZE");
    statement->SetItem(first_buffer + kind, ParsePrimary(0));
  }
  AddOptionClause(statement, "ATTRIBUTES", 0);
}

TKVNExprToken* TKVNExprParser::ParseParameterList(std::int32_t options) {
  TKVNNodeHolder list(NewContainer(*this));
  // The result is an empty list and not nil when parameters are switched off, when no parenthesis
  // follows, and for () alike. Callers can add it as an item without a test.
  if ((options & kNoParamList) != 0 || !AcceptToken('(')) return list.Release();
  if (AcceptToken(')')) return list.Release();
  do {
    std::uint8_t code = kParamIn;
    if (IsKeyword("OUT") || IsKeyword("INOUT")) {
      // Whether output parameters are possible depends on the routine, so the caller must allow
      // them through the options.
      if ((options & kAllowOutputParams) == 0) NotAllowed("output parameters not allowed");
      // The code is chosen while OUT or INOUT is still current. IN is the default, and writing it
      // changes nothing.
      code = IsKeyword("OUT") ? kParamOut : kParamInOut;
      NextToken();
    } else {
      AcceptKeyword("IN");
    }
    TKVNExprToken* parameter = ParseName(kKindParameterDeclaration, "parameter name");
    list->AddItem(parameter);
    parameter->Code = code;
    TKVNExprToken* type = NewNode(kKindDataType, kCodePlain);
    parameter->AddItem(type);
    ParseDataType(type, 0, false, false);
    AddOptionClause(parameter, "DESCRIPTION", 0);
  } while (AcceptToken(','));
  ExpectToken(')');
  return list.Release();
}

TKVNExprToken* TKVNExprParser::ParseConstraint(std::int32_t options) {
  TKVNNodeHolder node(NewNode(kKindConstraint, kCodePlain));
  // The name is optional. It is stored on the constraint node itself, so an unnamed constraint has
  // the same items as a named one.
  if (AcceptKeyword("CONSTRAINT")) {
    if (!IsNameToken()) Expected("constraint name");
    node->Name = TokenText();
    NextToken();
  }
  ParseConstraintBody(node.Get(), options);
  return node.Release();
}

void TKVNExprParser::ParseConstraintBody(TKVNExprToken* node, std::int32_t options) {
  // Three cases: kNoColumnList gives nil without looking at the text and wins over the other flag;
  // kColumnListRequired insists on a parenthesis; with neither, a list is read if one is there.
  const auto column_list = [this, options]() -> TKVNExprToken* {
    if ((options & kNoColumnList) != 0) return nullptr;
    if ((options & kColumnListRequired) == 0 && !IsToken('(')) return nullptr;
    return ColumnList(*this);
  };
  // Item 0 must have been added before this runs. The table and its columns then become items 1
  // and 2, and AddReferentialActions can rely on 3 and 4.
  const auto references = [this, node, options] {
    node->AddItem(CatalogTableName(*this, options));
    node->AddItem(ColumnList(*this));
    AddReferentialActions(*this, node);
  };
  if (AcceptKeyword("PRIMARY")) {
    ExpectKeyword("KEY");
    node->Code = kConstraintPrimaryKey;
    node->AddItem(column_list());
  } else if (AcceptKeyword("UNIQUE")) {
    node->Code = kConstraintUnique;
    node->AddItem(column_list());
  } else if (AcceptKeyword("FOREIGN")) {
    ExpectKeyword("KEY");
    node->Code = kConstraintForeignKey;
    node->AddItem(column_list());
    ExpectKeyword("REFERENCES");
    references();
    return;
  } else if ((options & kColumnListRequired) == 0 && AcceptKeyword("REFERENCES")) {
    node->Code = kConstraintForeignKey;
    node->AddItem(nullptr);
    references();
    return;
  } else if (AcceptKeyword("CHECK")) {
    node->Code = kConstraintCheck;
    // Keeps the condition's source text on the constraint, beside the parsed expression in item 0.
    PushMark();
    node->AddItem(ParseDisjunction(0));
    node->Text = PopMarkText();
  } else {
    Expected("PRIMARY, UNIQUE, FOREIGN, REFERENCES, CHECK");
  }
  // Brings the other constraints to the five items of a foreign key. An error clause added by the
  // caller is therefore item 5 for each type.
  for (int i = 0; i < 4; ++i) node->AddItem(nullptr);
}

}  // namespace kvn
