// Definition statements mapped onto catalog objects: the element codes and item slots of the
// parser's CREATE and ALTER trees, the default names of constraints, the enforcing indexes of
// key constraints and the alteration flags of ALTER TABLE. Every object made here is owned by a
// holder until its list has taken it.
#include "dbengine/query/ddl_definitions.h"

#include <algorithm>
#include <memory>
#include <string>

#include "dbengine/catalog/authorizations.h"
#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/config.h"
#include "dbengine/catalog/constraints.h"
#include "dbengine/catalog/data_types.h"
#include "dbengine/catalog/databases.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/catalog/text_filters.h"
#include "dbengine/catalog/triggers.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/session_services.h"
#include "dbengine/foundation/value.h"
#include "dbengine/query/local_evaluator.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/statement_codes.h"

namespace kvn {
namespace {

// Codes of the definition trees the parser builds.
constexpr std::uint8_t kDdlElementAdd = 1;
// These codes are matched against the Code of an element, constraint, rule or action node. ALTER
// TABLE elements also use the general codes kStmtAlter, kStmtDrop and kStmtRename, so a new
// element code must not collide with those or with kDdlElementAdd.
constexpr std::uint8_t kDdlActionCascade = 149;
constexpr std::uint8_t kDdlConstraintCheck = 150;
constexpr std::uint8_t kDdlRuleComputed = 151;
constexpr std::uint8_t kDdlRuleDefault = 152;
constexpr std::uint8_t kDdlRuleIdentityByDefault = 153;
constexpr std::uint8_t kDdlColumnDropDefault = 154;
constexpr std::uint8_t kDdlConstraintForeignKey = 160;
constexpr std::uint8_t kDdlRuleGenerated = 161;
constexpr std::uint8_t kDdlRuleIdentityAlways = 162;
constexpr std::uint8_t kDdlColumnMove = 167;
constexpr std::uint8_t kDdlConstraintPrimaryKey = 170;
constexpr std::uint8_t kDdlColumnRestart = 171;
constexpr std::uint8_t kDdlActionRestrict = 172;
// Used on both column and constraint nodes of ALTER TABLE, where it keeps the node from being
// taken as a full new definition.
constexpr std::uint8_t kDdlDescriptionOnly = 174;
constexpr std::uint8_t kDdlColumnSetDefault = 175;
// Shares its number with kDdlColumnSetDefault without a clash: that one is read from a column
// node, this one from the ON UPDATE and ON DELETE nodes of a constraint.
constexpr std::uint8_t kDdlActionSetDefault = 175;
constexpr std::uint8_t kDdlActionSetNull = 176;
constexpr std::uint8_t kDdlConstraintUnique = 177;

// Item slots of a column definition node.
constexpr std::int32_t kDdlColumnType = 0;
// Holds a clause node whose own item 0 is the level; FillColumn sets nothing when either of the
// two is absent.
constexpr std::int32_t kDdlColumnCompression = 1;
// One slot for the default, computed, identity and generated rules, so a column definition carries
// at most one of them.
constexpr std::int32_t kDdlColumnRule = 2;
constexpr std::int32_t kDdlColumnNotNull = 3;
constexpr std::int32_t kDdlColumnConstraints = 4;
constexpr std::int32_t kDdlColumnDescription = 5;
constexpr std::int32_t kDdlColumnPosition = 6;
constexpr std::int32_t kDdlColumnRestartValue = 7;

// Item slots of a constraint node.
constexpr std::int32_t kDdlConstraintColumns = 0;
// Constraints written on a column and constraints written as table elements share these slots,
// because FillErrorClause and FillReference read both kinds of node.
constexpr std::int32_t kDdlConstraintTarget = 1;
constexpr std::int32_t kDdlConstraintTargetColumns = 2;
constexpr std::int32_t kDdlConstraintOnUpdate = 3;
constexpr std::int32_t kDdlConstraintOnDelete = 4;
constexpr std::int32_t kDdlConstraintError = 5;
constexpr std::int32_t kDdlConstraintDescription = 6;

// Item slots of CREATE and ALTER TABLE after the name, the AS clause and the element list.
constexpr std::int32_t kDdlTableElements = 2;
// An option that the statement does not give has a null item in its slot, and ApplyTableOptions
// then leaves the table's value alone.
constexpr std::int32_t kDdlTableDescription = 3;
constexpr std::int32_t kDdlTableVersion = 4;
constexpr std::int32_t kDdlTableReadOnly = 5;
constexpr std::int32_t kDdlTableEncrypted = 6;
constexpr std::int32_t kDdlTableIndexPageSize = 7;
constexpr std::int32_t kDdlTableBlobBlockSize = 8;
constexpr std::int32_t kDdlTablePublishBlockSize = 9;
constexpr std::int32_t kDdlTablePublishCompression = 10;
constexpr std::int32_t kDdlTableMaxRowBuffer = 11;
constexpr std::int32_t kDdlTableMaxIndexBuffer = 12;
constexpr std::int32_t kDdlTableMaxBlobBuffer = 13;
constexpr std::int32_t kDdlTableMaxPublishBuffer = 14;
constexpr std::int32_t kDdlTableAttributes = 15;

// The INCLUDING slots of a LIKE clause.
constexpr std::int32_t kDdlLikeIdentity = 0;
// These slots count by presence alone: AddLikeColumns tests them for null and never evaluates
// them.
constexpr std::int32_t kDdlLikeDefaults = 1;
constexpr std::int32_t kDdlLikeComputed = 2;

// Evaluates the node in place and returns a reference to the value stored in it. The reference
// belongs to the node, so it must not be kept beyond the node's life or across another evaluation
// of it.
TKVNValue& DdlValueOf(TKVNLocalExprEvaluator& evaluator, TKVNExprToken& node) {
  evaluator.Evaluate(node);
  return *node.Value;
}

std::int32_t DdlInteger(TKVNLocalExprEvaluator& evaluator, TKVNExprToken& node) {
  return DdlValueOf(evaluator, node).AsInteger();
}

std::string DdlText(TKVNLocalExprEvaluator& evaluator, TKVNExprToken& node) {
  return DdlValueOf(evaluator, node).AsString();
}

// A currency rounded to a whole number, ties to even.
pw::Currency DdlRoundToWhole(pw::Currency value) {
  // Division truncates toward zero, so the remainder has the sign of the value and the correction
  // must go the same way. 2.5 gives whole 2 and a remainder of exactly half; 2 is even and stays.
  // 3.5 gives an odd 3 and becomes 4, and -1.5 gives -1 and becomes -2.
  pw::Currency whole = value / pw::kCurrencyScale;
  const pw::Currency rest = value % pw::kCurrencyScale;
  const pw::Currency half = pw::kCurrencyScale / 2;
  const pw::Currency magnitude = rest < 0 ? -rest : rest;
  if (magnitude > half || (magnitude == half && whole % 2 != 0)) whole += rest < 0 ? -1 : 1;
  // The result is scaled back up, so it is still a currency and not a plain integer.
  return whole * pw::kCurrencyScale;
}

// Adds flags to those already set. The elements of one ALTER TABLE each report their change this
// way, so a plain set here would lose the changes of earlier elements.
void DdlOrFlags(TKVNBaseTable& table, std::int32_t flags) {
  table.SetAlterationFlags(table.AlterationFlags() | flags);
}

// Adds the new object to the list, or frees it when the list refuses it.
template <typename Object>
Object* DdlAdded(TKVNConfigObjects& list, std::unique_ptr<Object>& object) {
  // The holder lets go only after Add has returned. If Add throws, the holder still owns the
  // object and frees it; once Add succeeds, the list owns it and the returned pointer is only
  // borrowed.
  list.Add(object.get());
  return object.release();
}

// Asks the list for a new object that is not yet in it, and puts it in a holder. The cast is
// unchecked, so Object must be the type that this list creates.
template <typename Object>
std::unique_ptr<Object> DdlNewObject(TKVNConfigObjects& list) {
  return std::unique_ptr<Object>(static_cast<Object*>(list.NewObject()));
}

// Maps a parser code to a catalog constraint type. 0 means that the node is no constraint, and
// AddColumnConstraints skips such nodes.
std::int32_t DdlConstraintType(std::uint8_t code) {
  switch (code) {
    case kDdlConstraintCheck: return kConstraintCheck;
    case kDdlConstraintForeignKey: return kConstraintForeignKey;
    case kDdlConstraintPrimaryKey: return kConstraintPrimaryKey;
    case kDdlConstraintUnique: return kConstraintUnique;
    default: return 0;
  }
}

std::int32_t DdlIndexTypeOf(std::int32_t constraint_type) {
  switch (constraint_type) {
    case kConstraintPrimaryKey: return kIndexTypePrimaryKey;
    case kConstraintForeignKey: return kIndexTypeForeignKey;
    case kConstraintUnique: return kIndexTypeUnique;
    default: return kIndexTypeNormal;
  }
}

// A missing clause and an unknown code both come out as kActionNone, so callers may pass the item
// straight from the tree without testing it.
std::int32_t DdlReferentialAction(const TKVNExprToken* node) {
  if (node == nullptr) return kActionNone;
  switch (node->Code) {
    case kDdlActionCascade: return kActionCascade;
    case kDdlActionSetNull: return kActionSetNull;
    case kDdlActionSetDefault: return kActionSetDefault;
    case kDdlActionRestrict: return kActionRestrict;
    default: return kActionNone;
  }
}

// The first constraint of the type; nullptr when the table has none.
TKVNConstraint* DdlFindConstraintOfType(const TKVNBaseTable& table, std::int32_t type) {
  TKVNConstraints& constraints = *table.GetConstraints();
  for (std::int32_t i = 0; i < constraints.Count(); ++i)
    if (constraints.GetConstraint(i)->ConstraintType() == type) return constraints.GetConstraint(i);
  return nullptr;
}

// Tells the constraints that rest on key columns from check constraints, which hold only an
// expression text.
bool DdlIsKeyType(std::int32_t type) {
  return type == kConstraintPrimaryKey || type == kConstraintForeignKey ||
         type == kConstraintUnique;
}

// A foreign key leaves the key constraint it references, and its target table is told that
// its foreign keys changed.
void DdlLeaveTargetConstraint(TKVNConstraint& foreign_key) {
  // An id of 0 means that no target is set, as for a foreign key whose definition named no table:
  // there is no table to tell and no entry to take out.
  if (foreign_key.TargetTableID() == 0) return;
  TKVNBaseTable* target = foreign_key.GetTargetTable();
  target->SetForeignKeysChanged(true);
  // The target table can be set while the target key is not, so the key is tested on its own.
  if (foreign_key.TargetConstraintID() != 0)
    foreign_key.GetTargetConstraint()->RemoveSourceConstraint(&foreign_key);
}

}  // namespace

// ---- the generated primary key

void AddGeneratedPrimaryKey(TKVNBaseTable& table, bool without_index) {
  // Makes a hidden primary key on column 0, the row id column, for a table whose definition has no
  // primary key. Unless without_index is set, a hidden index with the same name and one part on
  // the same column is made too, and the two are linked in both directions.
  TKVNConstraints& constraints = *table.GetConstraints();
  auto constraint = DdlNewObject<TKVNConstraint>(constraints);
  constraint->SetHidden(true);
  constraint->SetConstraintType(kConstraintPrimaryKey);
  constraint->SetName(kDefaultPrimaryKeyName);
  constraint->KeyColumns()->AddColumn(table.Columns()->GetColumn(0));
  // From here the list owns the constraint. The raw pointer is kept because the index has to name
  // its owner and the constraint then has to name its index.
  TKVNConstraint* added = DdlAdded(constraints, constraint);
  if (without_index) return;
  auto index = DdlNewObject<TKVNIndex>(*table.Indexes());
  index->SetHidden(true);
  index->SetName(kDefaultPrimaryKeyName);
  index->SetIndexType(kIndexTypePrimaryKey);
  index->SetOwnerConstraint(added);
  auto part = DdlNewObject<TKVNIndexColumn>(*index->Columns());
  part->SetColumn(table.Columns()->GetColumn(0));
  // The part goes into the index before the index goes into the table, so the table never holds
  // this index without its column.
  DdlAdded(*index->Columns(), part);
  added->SetEnforcingIndex(DdlAdded(*table.Indexes(), index));
}

// Does nothing when any primary key is present, hidden or not, so calling it twice adds no second
// key.
void EnsurePrimaryKey(TKVNBaseTable& table) {
  if (DdlFindConstraintOfType(table, kConstraintPrimaryKey) == nullptr)
    AddGeneratedPrimaryKey(table, false);
}

// Finds the generated key by two marks together, hidden and the default name, so a visible key of
// that name is left alone. Returns true when a key was removed. With keep_index the enforcing
// index stays in the table although its constraint is gone.
bool DropGeneratedPrimaryKey(TKVNBaseTable& table, bool keep_index) {
  TKVNConstraints& constraints = *table.GetConstraints();
  for (std::int32_t i = 0; i < constraints.Count(); ++i) {
    TKVNConstraint* constraint = constraints.GetConstraint(i);
    if (!constraint->Hidden() || !EqualsIgnoreCase(constraint->Name(), kDefaultPrimaryKeyName))
      continue;
    // Read before the constraint is deleted, as the index can only be found through this id
    // afterwards.
    const std::int32_t index_id = constraint->EnforcingIndexID();
    constraints.RemoveObject(constraint);
    delete constraint;
    if (!keep_index && index_id != 0) {
      // An index that is no longer in the table is accepted: the lookup then gives null and the
      // constraint alone is removed.
      if (TKVNConfigObject* index = table.Indexes()->FindByID(index_id, false)) {
        table.Indexes()->RemoveObject(index);
        delete index;
      }
    }
    // Leaving at once matters, because the removal has shifted the list under the loop counter.
    return true;
  }
  return false;
}

// ---- TKVNTableDefinitions

TKVNTableDefinitions::TKVNTableDefinitions(TKVNLocalExprEvaluator& evaluator,
                                           TKVNCatalog& catalog)
    : evaluator_(evaluator), catalog_(catalog) {}

// The user in whose name source and target tables are looked up. It is null while the catalog has
// no root, and it is looked up afresh on each call, so a change of session user takes effect at
// once.
TKVNUser* TKVNTableDefinitions::CurrentUser() const {
  if (catalog_.Root() == nullptr) return nullptr;
  return catalog_.Root()->FindUser(evaluator_.Session().GetCurrentUserName());
}

// Builds a new table from CREATE TABLE. The row id column goes in first and so takes position 0;
// then come the options and then the elements in the order written. That order counts: a key
// constraint looks up its columns in the table as built so far, so the columns must already have
// been added.
void TKVNTableDefinitions::DefineTable(TKVNBaseTable& table, TKVNExprToken& statement) {
  // Foreign keys name their table by id (the target key's entry, a self-reference's target):
  // the new table takes its id now rather than when it is added.
  table.AssignID();
  table.AddRowIDColumn();
  ApplyTableOptions(table, statement);
  if (TKVNExprToken* elements = statement.Item(kDdlTableElements)) {
    for (std::int32_t i = 0; i < elements->ItemCount(); ++i) {
      TKVNExprToken* element = elements->Item(i);
      TKVNExprToken* object = element != nullptr ? element->Item(0) : nullptr;
      // Elements without an object, or with a code other than add, are passed over.
      if (object == nullptr || element->Code != kDdlElementAdd) continue;
      switch (object->Kind) {
        case kKindColumnName: AddColumn(table, *object, false); break;
        case kKindConstraint: AddConstraint(table, *object, false); break;
        case kKindStatementTableName: AddLikeColumns(table, *object); break;
        default: break;
      }
    }
  }
  table.Prepare();
  table.Unprepare();
  // This waits until all elements are in, since a primary key may stand on any column or as a
  // separate constraint. Done earlier, it would add a generated key next to the declared one.
  EnsurePrimaryKey(table);
  table.Validate();
}

// Builds the columns from the query of the AS clause, then renames them from the optional name
// list. Here the element slot is read as plain names, not as column definitions.
void TKVNTableDefinitions::DefineTableFromQuery(TKVNBaseTable& table, TKVNExprToken& statement) {
  const TKVNExprToken* holder = statement.Item(1);
  catalog_.DefineColumnsFromQuery(holder != nullptr ? holder->Item(0) : nullptr, table, false);
  const TKVNExprToken* names = statement.Item(kDdlTableElements);
  TKVNColumns& columns = *table.Columns();
  for (std::int32_t i = 0; names != nullptr && i < names->ItemCount(); ++i) {
    const TKVNExprToken* element = names->Item(i);
    const TKVNExprToken* name = element != nullptr ? element->Item(0) : nullptr;
    // Names are shifted by one because position 0 is not a query column: the first name goes to
    // column 1, the second to column 2. With three columns in the list, a third name would need
    // position 3 and is ignored, and a column without a name keeps the one from the query.
    if (name == nullptr || i + 1 >= columns.Count()) continue;
    TKVNColumn* column = columns.GetColumn(i + 1);
    // Checked before the rename so that a duplicate is caught while the column still has its old
    // name.
    columns.CheckNameAvailable(column, name->Name);
    column->SetName(name->Name);
  }
}

// Applies ALTER TABLE to a working copy and gathers in its alteration flags what kind of change
// was made; stored serves only for comparison. The elements run in the order written and each sees
// the result of those before it, so a column added first can be used by a constraint later in the
// same statement.
void TKVNTableDefinitions::AlterTable(TKVNBaseTable& copy, TKVNBaseTable& stored,
                                      TKVNExprToken& statement) {
  copy.SetAlterationFlags(0);
  ApplyTableOptions(copy, statement);
  // This sets the flags outright instead of adding to them, so it must stay ahead of the element
  // loop. After the loop it would wipe out the flags that the elements have set.
  copy.SetAlterationFlags(TKVNBaseTable::CompareStorageForAlter(copy, stored));
  TKVNExprToken* elements = statement.Item(kDdlTableElements);
  for (std::int32_t i = 0; elements != nullptr && i < elements->ItemCount(); ++i) {
    TKVNExprToken* element = elements->Item(i);
    TKVNExprToken* object = element != nullptr ? element->Item(0) : nullptr;
    if (object == nullptr) continue;
    const bool column = object->Kind == kKindColumnName;
    switch (element->Code) {
      case kDdlElementAdd:
        if (column)
          AddColumn(copy, *object, true);
        else
          AddConstraint(copy, *object, true);
        break;
      // Alter, drop and rename elements carry the codes of the statements of the same kind. For
      // drop and rename the whole element is passed on, for add and alter just its object.
      case kStmtAlter:
        if (column)
          AlterColumnElement(copy, *object);
        else
          AlterConstraintElement(copy, *object);
        break;
      case kStmtDrop:
        if (column)
          DropColumn(copy, *element);
        else
          DropConstraint(copy, *element);
        break;
      case kStmtRename:
        if (column)
          RenameColumn(copy, *element);
        else
          RenameConstraint(copy, *element);
        break;
      default: break;
    }
  }
}

// Sets the options that the statement names and leaves the others as they are. In CREATE these are
// the new table's initial values, in ALTER the values of the copy. The option values are
// expressions and are evaluated here.
void TKVNTableDefinitions::ApplyTableOptions(TKVNBaseTable& table, TKVNExprToken& statement) {
  const auto option = [&statement](std::int32_t slot) { return statement.Item(slot); };
  if (TKVNExprToken* node = option(kDdlTableDescription))
    table.SetDescription(DdlText(evaluator_, *node));
  if (TKVNExprToken* node = option(kDdlTableVersion))
    table.SetVersion(DdlRoundToWhole(DdlValueOf(evaluator_, *node).AsDecimal()));
  if (TKVNExprToken* node = option(kDdlTableReadOnly))
    table.SetReadOnly(DdlValueOf(evaluator_, *node).AsBoolean());
  if (TKVNExprToken* node = option(kDdlTableEncrypted))
    table.SetEncrypted(DdlValueOf(evaluator_, *node).AsBoolean());
  using TSetter = void (TKVNBaseTable::*)(std::int32_t);
  // Pairs each integer option with its setter, so that one loop serves them all. A new integer
  // option needs a slot constant and a line here.
  static constexpr struct {
    std::int32_t slot;
    TSetter setter;
  } kSizes[] = {
      {kDdlTableIndexPageSize, &TKVNBaseTable::SetIndexPageSize},
      {kDdlTableBlobBlockSize, &TKVNBaseTable::SetBlobBlockSize},
      {kDdlTablePublishBlockSize, &TKVNBaseTable::SetPublishBlockSize},
      {kDdlTablePublishCompression, &TKVNBaseTable::SetPublishCompression},
      {kDdlTableMaxRowBuffer, &TKVNBaseTable::SetMaxRowBufferSize},
      {kDdlTableMaxIndexBuffer, &TKVNBaseTable::SetMaxIndexBufferSize},
      {kDdlTableMaxBlobBuffer, &TKVNBaseTable::SetMaxBlobBufferSize},
      {kDdlTableMaxPublishBuffer, &TKVNBaseTable::SetMaxPublishBufferSize},
  };
  for (const auto& size : kSizes)
    if (TKVNExprToken* node = option(size.slot))
      (table.*size.setter)(DdlInteger(evaluator_, *node));
  if (TKVNExprToken* node = option(kDdlTableAttributes))
    table.SetAttributes(DdlText(evaluator_, *node));
}

// Splits the name into a locale and its sensitivity marks, then writes the catalog id of the
// locale and the four flags into the node. The callers read the result from the node, so this has
// to run before they use its Collation.
void TKVNTableDefinitions::ApplyCollationName(TKVNExprToken& node) {
  const TKVNCollationName parts = SplitCollationName(node.Name);
  TKVNConfigObject* collation = catalog_.Root()->Collations()->FindByName(parts.Locale, true);
  node.Collation = collation->ID();
  node.SetCaseInsensitive(parts.CaseInsensitive);
  node.SetAccentInsensitive(parts.AccentInsensitive);
  node.SetKanaInsensitive(parts.KanaInsensitive);
  node.SetWidthInsensitive(parts.WidthInsensitive);
}

// Settles the type of a column definition before FillColumn runs. FillColumn reads type, length,
// scale and collation from the column node itself, while the parser keeps them in the type item,
// so the type item is completed first and then copied over. Without a type item the node is left
// as it is.
void TKVNTableDefinitions::ApplyColumnCollation(TKVNExprToken& column_node) {
  TKVNExprToken* type = column_node.Item(kDdlColumnType);
  if (type == nullptr) return;
  const bool clob = type->DataType == kTypeLargeObject && type->SubType == kSubTypeClob;
  TKVNExprToken* name = type->Item(1);
  // A collation is looked up just for character columns and character large objects; on other
  // types a name in this place has no effect.
  if ((type->DataType == kTypeCharacter || clob) && name != nullptr &&
      name->Kind == kKindCollationName) {
    ApplyCollationName(*name);
    type->Collation = name->Collation;
  }
  CopyTypeAttributes(column_node, *type);
}

// Copies a definition node into a column. It sets what the definition gives and clears nothing, so
// it expects a newly made column; used on one already in a table, it would leave old rules and
// messages behind. ApplyColumnCollation must have run on the node before.
void TKVNTableDefinitions::FillColumn(TKVNColumn& column, TKVNExprToken& column_node) {
  column.SetName(column_node.Name);
  column.SetDataType(column_node.DataType);
  column.SetSubType(column_node.SubType);
  column.SetLength(column_node.Length);
  column.SetScale(column_node.Scale);
  column.SetCollation(column_node.Collation);
  if (TKVNExprToken* compression = column_node.Item(kDdlColumnCompression))
    if (TKVNExprToken* level = compression->Item(0))
      column.SetCompression(DdlInteger(evaluator_, *level));
  if (TKVNExprToken* rule = column_node.Item(kDdlColumnRule)) {
    switch (rule->Code) {
      case kDdlRuleComputed:
        column.SetComputed(true);
        // Rule expressions are stored as text and not evaluated here; only literal settings such
        // as seed, increment and error code are worked out at once.
        column.ComputedExpr()->SetText(rule->Text);
        column.SetReadOnly(true);
        break;
      case kDdlRuleDefault:
        column.SetHasDefault(true);
        column.DefaultExpr()->SetText(rule->Text);
        break;
      case kDdlRuleIdentityByDefault:
      case kDdlRuleIdentityAlways:
        column.SetIdentity(true);
        // BY DEFAULT lets a statement supply its own value, so the column stays writable. ALWAYS
        // makes it read-only, as do the computed and generated rules.
        if (rule->Code == kDdlRuleIdentityByDefault)
          column.SetGeneratedByDefault(true);
        else
          column.SetReadOnly(true);
        if (TKVNExprToken* start = rule->Item(0))
          column.SetIdentitySeed(DdlInteger(evaluator_, *start));
        if (TKVNExprToken* increment = rule->Item(1))
          column.SetIdentityIncrement(DdlInteger(evaluator_, *increment));
        break;
      case kDdlRuleGenerated:
        column.SetGenerated(true);
        column.GeneratedExpr()->SetText(rule->Text);
        column.SetReadOnly(true);
        break;
      default: break;
    }
  }
  // NOT NULL may bring its own error code and message. Each is optional, and an absent one leaves
  // the column's own setting.
  if (TKVNExprToken* not_null = column_node.Item(kDdlColumnNotNull)) {
    column.SetNotNull(true);
    if (TKVNExprToken* code = not_null->Item(0)) column.SetErrorCode(DdlInteger(evaluator_, *code));
    if (TKVNExprToken* message = not_null->Item(1))
      column.SetErrorMessage(DdlText(evaluator_, *message));
  }
  if (TKVNExprToken* description = column_node.Item(kDdlColumnDescription))
    column.SetDescription(DdlText(evaluator_, *description));
}

// Makes the column, puts it in its place and then adds the constraints written on it. The
// constraints come last because key constraints refer to the column object in the table. With
// altering set, key constraints get no enforcing index here.
void TKVNTableDefinitions::AddColumn(TKVNBaseTable& table, TKVNExprToken& column_node,
                                     bool altering) {
  ApplyColumnCollation(column_node);
  TKVNColumns& columns = *table.Columns();
  auto column = DdlNewObject<TKVNColumn>(columns);
  FillColumn(*column, column_node);
  // Without a position the column goes to the end. With four entries in the list, a wanted 9 is
  // cut to 4, which is also the end, 2 stays 2, and 0 or less becomes 1 so that the row id keeps
  // position 0.
  std::int32_t position = columns.Count();
  if (TKVNExprToken* at = column_node.Item(kDdlColumnPosition)) {
    const std::int32_t wanted = DdlInteger(evaluator_, *at);
    position = wanted > 0 ? std::min(wanted, columns.Count()) : 1;
  }
  // The holder gives up the column only after the insert has succeeded, so a refused column is
  // freed.
  columns.Insert(position, column.get());
  TKVNColumn* added = column.release();
  DdlOrFlags(table, kAlterColumnAdded);
  AddColumnConstraints(table, *added, altering, column_node);
}

// Redefines a column. A temporary column is filled from the node, compared with the stored one and
// then assigned over it, so the stored object and its id stay the same for those that point to it.
// Rules that the new definition does not repeat are dropped, because the temporary starts out
// empty.
void TKVNTableDefinitions::AlterColumn(TKVNBaseTable& table, TKVNColumn& stored,
                                       TKVNExprToken& column_node) {
  ApplyColumnCollation(column_node);
  auto column = DdlNewObject<TKVNColumn>(*table.Columns());
  FillColumn(*column, column_node);
  column->SetID(stored.ID());
  // The comparison must come before Assign, which overwrites the old definition and would leave
  // nothing to compare with.
  DdlOrFlags(table, column->CompareForAlter(stored));
  // The new definition takes the stored column's place: its place in the list stays, or
  // every statement bound after the change would read the column from no position at all.
  const std::int32_t position = stored.Position();
  stored.Assign(*column);
  stored.SetPosition(position);
  column.reset();
  // Passes false for altering, so a key constraint written on a redefined column gets its
  // enforcing index right here, unlike one on a column added by ALTER TABLE.
  AddColumnConstraints(table, stored, false, column_node);
}

// Adds the constraints written on one column. Unnamed ones are named after it: a check on column
// Price becomes Check_Price and a unique key UniqueKey_Price, while a primary key is just
// PrimaryKey. Nodes that are no constraint are skipped.
void TKVNTableDefinitions::AddColumnConstraints(TKVNBaseTable& table, TKVNColumn& column,
                                                bool altering, TKVNExprToken& column_node) {
  TKVNExprToken* list = column_node.Item(kDdlColumnConstraints);
  for (std::int32_t i = 0; list != nullptr && i < list->ItemCount(); ++i) {
    TKVNExprToken* node = list->Item(i);
    if (node == nullptr) continue;
    const std::int32_t type = DdlConstraintType(node->Code);
    if (type == 0) continue;
    TKVNConstraints& constraints = *table.GetConstraints();
    auto constraint = DdlNewObject<TKVNConstraint>(constraints);
    constraint->SetConstraintType(type);
    std::string name = node->Name;
    if (name.empty()) {
      switch (type) {
        case kConstraintCheck: name = "Check_" + column.Name(); break;
        case kConstraintForeignKey: name = "ForeignKey_" + column.Name(); break;
        case kConstraintPrimaryKey: name = "PrimaryKey"; break;
        default: name = "UniqueKey_" + column.Name(); break;
      }
    }
    constraint->SetName(name);
    FillErrorClause(*constraint, *node);
    if (type == kConstraintCheck) {
      constraint->CheckExpr()->SetText(node->Text);
      DdlAdded(constraints, constraint);
      DdlOrFlags(table, kAlterCheckAdded);
      // A check has no key columns, index or reference, and the holder is empty by now, so the
      // remaining steps must not run for it.
      continue;
    }
    // The key column is set before the reference is made, because FillReference compares the
    // number of key columns with that of the target columns.
    constraint->KeyColumns()->AddColumn(&column);
    TKVNConstraint* added = DdlAdded(constraints, constraint);
    DdlOrFlags(table, kAlterKeyAdded);
    if (!altering) {
      AddEnforcingIndex(table, *added);
      DdlOrFlags(table, kAlterKeyIndexAdded);
    }
    if (type == kConstraintForeignKey) FillReference(table, *added, *node);
  }
}

// Takes over the optional error code and message. Each is set only when given, so a constraint
// without the clause keeps its defaults.
void TKVNTableDefinitions::FillErrorClause(TKVNConstraint& constraint,
                                           TKVNExprToken& constraint_node) {
  TKVNExprToken* clause = constraint_node.Item(kDdlConstraintError);
  if (clause == nullptr) return;
  if (TKVNExprToken* code = clause->Item(0))
    constraint.SetErrorCode(DdlInteger(evaluator_, *code));
  if (TKVNExprToken* message = clause->Item(1))
    constraint.SetErrorMessage(DdlText(evaluator_, *message));
}

// Fills a constraint written as a table element. Unnamed checks, foreign keys and unique keys get
// a name that is unique among the table's constraints, since there is no single column to name
// them after. Enforcing index and reference are not touched here; the callers add them afterwards.
void TKVNTableDefinitions::FillConstraint(TKVNBaseTable& table, TKVNConstraint& constraint,
                                          TKVNExprToken& constraint_node) {
  const std::int32_t type = DdlConstraintType(constraint_node.Code);
  constraint.SetConstraintType(type);
  std::string name = constraint_node.Name;
  if (name.empty()) {
    TKVNConstraints& constraints = *table.GetConstraints();
    switch (type) {
      case kConstraintCheck: name = constraints.MakeUniqueName("Check_"); break;
      case kConstraintForeignKey: name = constraints.MakeUniqueName("ForeignKey_"); break;
      case kConstraintPrimaryKey: name = "PrimaryKey"; break;
      case kConstraintUnique: name = constraints.MakeUniqueName("UniqueKey_"); break;
      default: break;
    }
  }
  constraint.SetName(name);
  if (type == kConstraintCheck) {
    constraint.CheckExpr()->SetText(constraint_node.Text);
  } else if (DdlIsKeyType(type)) {
    // The key columns are rebuilt in the order written. Each name is looked up in the table as it
    // stands now, so a column added by a later element is not there yet.
    constraint.KeyColumns()->Clear();
    if (TKVNExprToken* names = constraint_node.Item(kDdlConstraintColumns))
      for (std::int32_t i = 0; i < names->ItemCount(); ++i)
        constraint.KeyColumns()->AddColumn(
            table.Columns()->FindColumn(names->Item(i)->Name, true));
  }
  FillErrorClause(constraint, constraint_node);
  if (TKVNExprToken* description = constraint_node.Item(kDdlConstraintDescription))
    constraint.SetDescription(DdlText(evaluator_, *description));
}

// Makes the index that enforces a key constraint and links the two: the index names its owner, the
// constraint its index. The key columns must be filled first, since they become the index parts.
TKVNIndex* TKVNTableDefinitions::AddEnforcingIndex(TKVNBaseTable& table,
                                                   TKVNConstraint& constraint) {
  auto index = DdlNewObject<TKVNIndex>(*table.Indexes());
  FillEnforcingIndex(table, constraint, *index);
  TKVNIndex* added = DdlAdded(*table.Indexes(), index);
  constraint.SetEnforcingIndex(added);
  return added;
}

void TKVNTableDefinitions::FillEnforcingIndex(TKVNBaseTable& table, TKVNConstraint& constraint,
                                              TKVNIndex& index) {
  TKVNIndexes& indexes = *table.Indexes();
  TKVNConfigObject* existing = indexes.FindByName(constraint.Name(), false);
  // The index takes the constraint's name unless another index has it; then a unique name is built
  // from it. An index that already bears the name itself does not count as another one, so it can
  // be filled again without being renamed.
  const bool taken = existing != nullptr && existing != &index;
  index.SetName(taken ? indexes.MakeUniqueName(constraint.Name()) : constraint.Name());
  index.SetIndexType(DdlIndexTypeOf(constraint.ConstraintType()));
  index.SetOwnerConstraint(&constraint);
  RebuildIndexColumns(table, constraint, index);
}

// Replaces the parts of the index by the key columns of the constraint, in key order.
// AlterConstraint uses it as well, to bring a kept index in line with a changed key.
void TKVNTableDefinitions::RebuildIndexColumns(TKVNBaseTable& table, TKVNConstraint& constraint,
                                               TKVNIndex& index) {
  TKVNIndexColumns& parts = *index.Columns();
  parts.Clear();
  const TKVNConstraintColumns& keys = *constraint.KeyColumns();
  for (std::int32_t i = 0; i < keys.Count(); ++i) {
    // Key columns hold the column's id, so the column object is looked up in this table, which in
    // ALTER TABLE is the working copy.
    TKVNColumn* column = static_cast<TKVNColumn*>(
        table.Columns()->FindByID(keys.GetConstraintColumn(i)->ColumnID(), true));
    auto part = DdlNewObject<TKVNIndexColumn>(parts);
    part->SetColumn(column);
    DdlAdded(parts, part);
  }
}

// The node is not used, because type, name and key columns have already been read into the
// constraint.
void TKVNTableDefinitions::FillConstraintIndex(TKVNBaseTable& table, TKVNConstraint& constraint,
                                               TKVNExprToken& /*constraint_node*/,
                                               TKVNIndex& index) {
  FillEnforcingIndex(table, constraint, index);
}

// Connects a foreign key with its target table and target key. The link has two ends: the foreign
// key names the target, and the target key gets an entry in its source constraints that leads
// back. The foreign key must already have its key columns.
void TKVNTableDefinitions::FillReference(TKVNBaseTable& table, TKVNConstraint& foreign_key,
                                         TKVNExprToken& constraint_node) {
  const TKVNExprToken* target_name = constraint_node.Item(kDdlConstraintTarget);
  if (target_name == nullptr) return;
  // A self-reference uses the table object at hand. A new table may not be in the catalog yet, and
  // in ALTER TABLE the changes are being made on a copy, so a catalog lookup would not lead to
  // this object.
  TKVNBaseTable* target =
      EqualsIgnoreCase(target_name->Name, table.Name())
          ? &table
          : catalog_.FindBaseTable(nullptr, target_name->Name, false, true, CurrentUser());
  foreign_key.SetTargetTable(target);
  target->SetForeignKeysChanged(true);
  TKVNTargetTableColumns& target_columns = *foreign_key.TargetTableColumns();
  target_columns.Clear();
  if (TKVNExprToken* names = constraint_node.Item(kDdlConstraintTargetColumns))
    for (std::int32_t i = 0; i < names->ItemCount(); ++i)
      AddColumnReference<TKVNTargetTableColumn>(
          target_columns, target->Columns()->FindColumn(names->Item(i)->Name, true));
  // A foreign key must stand on a key of its target: without one no row could be checked.
  TKVNConstraint* key = target->FindCandidateKey(target_columns);
  if (target_columns.Count() != foreign_key.KeyColumns()->Count())
    foreign_key.RaiseMetadataError(
        "The referenced columns do not match a primary key or unique constraint of the table " +
            target->Name(),
        0, 0);
  foreign_key.SetTargetConstraint(key);
  // The entry belongs to the target key's list, not to the foreign key. Whoever drops or redefines
  // the foreign key therefore has to take it out, which DdlLeaveTargetConstraint does.
  auto source = DdlNewObject<TKVNSourceConstraint>(*key->SourceConstraints());
  source->SetTable(&table);
  source->SetConstraint(&foreign_key);
  DdlAdded(*key->SourceConstraints(), source);
  // A clause that is not written gives kActionNone.
  foreign_key.SetUpdateAction(DdlReferentialAction(constraint_node.Item(kDdlConstraintOnUpdate)));
  foreign_key.SetDeleteAction(DdlReferentialAction(constraint_node.Item(kDdlConstraintOnDelete)));
}

// Adds a constraint written as a table element. Outside ALTER TABLE a key gets its enforcing index
// at once; with altering set only the flags record that a key was added. A reference is made last,
// when the constraint is already in the table.
void TKVNTableDefinitions::AddConstraint(TKVNBaseTable& table, TKVNExprToken& constraint_node,
                                         bool altering) {
  TKVNConstraints& constraints = *table.GetConstraints();
  auto constraint = DdlNewObject<TKVNConstraint>(constraints);
  FillConstraint(table, *constraint, constraint_node);
  const std::int32_t type = constraint->ConstraintType();
  // The order of this condition matters: the removal is a side effect that runs for any new
  // primary key, and altering is tested after it. The generated key leaves before the new one is
  // added, so the two never stand side by side. In CREATE TABLE none exists yet, so the call
  // returns false.
  if (type == kConstraintPrimaryKey && DropGeneratedPrimaryKey(table, false) && altering)
    DdlOrFlags(table, kAlterPrimaryKeyReplaced);
  TKVNConstraint* added = DdlAdded(constraints, constraint);
  if (type == kConstraintCheck) {
    if (altering) DdlOrFlags(table, kAlterCheckAdded);
    return;
  }
  if (altering)
    DdlOrFlags(table, kAlterKeyAddedByAlter);
  else
    AddEnforcingIndex(table, *added);
  if (type == kConstraintForeignKey) FillReference(table, *added, constraint_node);
}

// Redefines a constraint by building a temporary one, comparing it with the stored one and
// assigning it over. The stored object, its id and its enforcing index stay, so what refers to
// them remains valid. The new definition must be of the same kind, which is checked before
// anything is built.
void TKVNTableDefinitions::AlterConstraint(TKVNBaseTable& table, TKVNConstraint& stored,
                                           TKVNExprToken& constraint_node) {
  const std::int32_t type = DdlConstraintType(constraint_node.Code);
  stored.CheckConstraintType(type);
  auto constraint = DdlNewObject<TKVNConstraint>(*table.GetConstraints());
  constraint->SetID(stored.ID());
  FillConstraint(table, *constraint, constraint_node);
  TKVNSourceConstraint* new_entry = nullptr;
  if (type == kConstraintForeignKey) {
    // The new reference is made before the old one is left, so that a definition that fails
    // leaves the target key as it was. The old entry stands before the new one and is the one
    // taken out.
    FillReference(table, *constraint, constraint_node);
    TKVNSourceConstraints& sources = *constraint->GetTargetConstraint()->SourceConstraints();
    // FillReference has just appended its entry to the target key's list, so the last entry is the
    // new one. The list owns it; this pointer is only borrowed.
    new_entry = sources.GetSourceConstraint(sources.Count() - 1);
  }
  try {
    // This has to come before Assign, because the old target is known only from the stored
    // constraint.
    if (type == kConstraintForeignKey) DdlLeaveTargetConstraint(stored);
    if (type == kConstraintPrimaryKey || type == kConstraintUnique) {
      // The foreign keys that reference the stored key keep doing so.
      constraint->SourceConstraints()->Assign(*stored.SourceConstraints());
    }
    // The node says nothing about the index, so the existing one is handed to the temporary
    // constraint; otherwise Assign would carry over a constraint without an index.
    if (stored.EnforcingIndexID() != 0)
      constraint->SetEnforcingIndex(stored.GetEnforcingIndex());
    DdlOrFlags(table, constraint->CompareForAlter(stored));
    stored.Assign(*constraint);
    stored.SetAltered(constraint->Altered());
  } catch (...) {
    // The new entry must not outlive the definition it caches.
    if (new_entry != nullptr) {
      auto* sources = static_cast<TKVNConfigObjects*>(new_entry->Parent());
      sources->RemoveObject(new_entry);
      delete new_entry;
    }
    throw;
  }
  // The key's entry names the foreign key by id; its cached object is the stored one now.
  if (new_entry != nullptr) new_entry->SetConstraint(&stored);
  // The temporary goes only after the target key's entry has been pointed at the stored
  // constraint; otherwise the entry would be left with a freed object.
  constraint.reset();
  // The index was kept but the key columns may be different now, so its parts are rebuilt from
  // them.
  if (stored.EnforcingIndexID() != 0)
    RebuildIndexColumns(table, stored, *stored.GetEnforcingIndex());
}

// Carries out one ALTER COLUMN element. The special codes change a single property and return; any
// other code is taken as a complete new definition and goes to AlterColumn.
void TKVNTableDefinitions::AlterColumnElement(TKVNBaseTable& table, TKVNExprToken& column_node) {
  TKVNColumns& columns = *table.Columns();
  TKVNColumn* column = columns.FindColumn(column_node.Name, true);
  column->CheckModifiable();
  switch (column_node.Code) {
    case kDdlColumnMove: {
      TKVNExprToken* target = column_node.Item(kDdlColumnPosition);
      if (target == nullptr) return;
      // The row id keeps position 0: a column never moves in front of it.
      const std::int32_t wanted =
          std::max(1, std::min(DdlInteger(evaluator_, *target), columns.Count()));
      const std::int32_t current = column->Position();
      if (wanted == current) return;
      // A position behind the old one moves down by one when the column is taken out. In a list of
      // four, moving the column at 1 to 4 takes it out and inserts it at 3, the end of the
      // remaining three. Moving from 3 to 1 inserts at 1, as nothing before the old place has
      // shifted.
      columns.Delete(current);
      columns.Insert(wanted < current ? wanted : wanted - 1, column);
      DdlOrFlags(table, kAlterColumnMoved);
      return;
    }
    case kDdlColumnSetDefault: {
      TKVNExprToken* rule = column_node.Item(kDdlColumnRule);
      column->SetHasDefault(true);
      column->DefaultExpr()->SetText(rule != nullptr ? rule->Text : std::string());
      return;
    }
    case kDdlColumnDropDefault: column->SetHasDefault(false); return;
    case kDdlDescriptionOnly:
      if (TKVNExprToken* description = column_node.Item(kDdlColumnDescription))
        column->SetDescription(DdlText(evaluator_, *description));
      return;
    // The new start value is optional. Without it the identity restarts from the seed that the
    // column already has.
    case kDdlColumnRestart:
      if (TKVNExprToken* value = column_node.Item(kDdlColumnRestartValue))
        column->SetIdentitySeed(DdlInteger(evaluator_, *value));
      column->SetRestartIdentity(true);
      DdlOrFlags(table, kAlterIdentityRestart);
      return;
    default: AlterColumn(table, *column, column_node); return;
  }
}

// Finds the constraint by name in the working copy and checks that it may be changed, then either
// changes the description alone or hands the full definition to AlterConstraint.
void TKVNTableDefinitions::AlterConstraintElement(TKVNBaseTable& table,
                                                  TKVNExprToken& constraint_node) {
  auto* constraint = static_cast<TKVNConstraint*>(
      table.GetConstraints()->FindByName(constraint_node.Name, true));
  constraint->CheckModifiable();
  if (constraint_node.Code == kDdlDescriptionOnly) {
    if (TKVNExprToken* description = constraint_node.Item(kDdlConstraintError))
      constraint->SetDescription(DdlText(evaluator_, *description));
    return;
  }
  AlterConstraint(table, *constraint, constraint_node);
}

// The element holds the column's node, whose own item 0 carries the new name. All checks run
// before the first change, so a refused name leaves the column as it was.
void TKVNTableDefinitions::RenameColumn(TKVNBaseTable& table, TKVNExprToken& element) {
  TKVNExprToken& node = *element.Item(0);
  const TKVNExprToken* new_name = node.Item(0);
  TKVNColumns& columns = *table.Columns();
  TKVNColumn* column = columns.FindColumn(node.Name, true);
  column->CheckModifiable();
  if (new_name == nullptr) return;
  columns.CheckNameAvailable(column, new_name->Name);
  // Sent while the column still has its old name, so a receiver can see both the old and the new
  // one.
  column->NotifyRenamed(new_name->Name);
  column->SetName(new_name->Name);
  DdlOrFlags(table, kAlterColumnRenamed);
}

// Removes a column in a fixed order: check that it may be changed and that nothing refers to it,
// notify, take it out of the list, free it. After the checks the column is still complete when the
// notice goes out.
void TKVNTableDefinitions::DropColumn(TKVNBaseTable& table, TKVNExprToken& element) {
  TKVNColumns& columns = *table.Columns();
  TKVNColumn* column = columns.FindColumn(element.Item(0)->Name, true);
  column->CheckModifiable();
  column->CheckNotReferenced("dropped");
  column->NotifyDropped();
  // RemoveObject takes the column out of the list without freeing it, so the delete that follows
  // is needed.
  columns.RemoveObject(column);
  delete column;
  DdlOrFlags(table, kAlterColumnDropped);
}

// Works like RenameColumn but without a notice. The new name is checked against the other
// constraints before it is set, and without a new name nothing happens.
void TKVNTableDefinitions::RenameConstraint(TKVNBaseTable& table, TKVNExprToken& element) {
  TKVNExprToken& node = *element.Item(0);
  const TKVNExprToken* new_name = node.Item(0);
  TKVNConstraints& constraints = *table.GetConstraints();
  TKVNConfigObject* constraint = constraints.FindByName(node.Name, true);
  if (new_name == nullptr) return;
  constraints.CheckNameAvailable(constraint, new_name->Name);
  constraint->SetName(new_name->Name);
  DdlOrFlags(table, kAlterConstraintRenamed);
}

// Drops a constraint and records its kind in the flags. A table is not left without a primary key:
// when that is dropped, the generated one takes its place. If the same statement then adds a new
// primary key, AddConstraint removes the generated one again.
void TKVNTableDefinitions::DropConstraint(TKVNBaseTable& table, TKVNExprToken& element) {
  TKVNConstraints& constraints = *table.GetConstraints();
  auto* constraint =
      static_cast<TKVNConstraint*>(constraints.FindByName(element.Item(0)->Name, true));
  constraint->CheckNotReferenced("dropped");
  constraint->NotifyDropped();
  // Kept in a local because it is still needed after the constraint has been deleted.
  const std::int32_t type = constraint->ConstraintType();
  DdlOrFlags(table, type == kConstraintCheck ? kAlterCheckDropped : kAlterKeyDropped);
  if (type == kConstraintPrimaryKey) DdlOrFlags(table, kAlterPrimaryKeyDropped);
  // The entry in the target key's list must go before the constraint is freed, or the target would
  // keep an entry for a deleted object.
  if (type == kConstraintForeignKey) DdlLeaveTargetConstraint(*constraint);
  constraints.RemoveObject(constraint);
  delete constraint;
  if (type == kConstraintPrimaryKey) AddGeneratedPrimaryKey(table, false);
}

// Copies the visible columns of another table for a LIKE clause, which may name a table in a
// different database. Identity, default and computed rules come along only when the matching
// INCLUDING slot is present. Constraints and indexes are not copied.
void TKVNTableDefinitions::AddLikeColumns(TKVNBaseTable& table, TKVNExprToken& like_node) {
  const std::string& database = like_node.DatabaseName;
  TKVNCatalog* source_catalog = &catalog_;
  std::function<void()> release;
  // Database names are compared without regard to case. An empty name, or the name of the current
  // database, means this catalog, and then nothing has to be opened or released.
  const bool other = !database.empty() && catalog_.GetDatabase() != nullptr &&
                     !EqualsIgnoreCase(database, catalog_.GetDatabase()->Name());
  if (other) {
    if (!OpenOtherCatalog) catalog_.Root()->Databases()->RaiseNotFoundByName(database);
    source_catalog = OpenOtherCatalog(database, release);
  }
  // Runs the release function on every way out from here, also when a lookup throws. The source
  // table belongs to the other catalog, so that catalog must stay open until the last column is
  // copied.
  struct TReleaser {
    std::function<void()>& release;
    ~TReleaser() {
      if (release) release();
    }
  } releaser{release};
  TKVNSchema* schema = source_catalog->GetSchema(like_node.SchemaName, true);
  TKVNBaseTable* source =
      source_catalog->FindBaseTable(schema, like_node.Name, !other, true, CurrentUser());
  const bool keep_identity = like_node.Item(kDdlLikeIdentity) != nullptr;
  const bool keep_defaults = like_node.Item(kDdlLikeDefaults) != nullptr;
  const bool keep_computed = like_node.Item(kDdlLikeComputed) != nullptr;
  TKVNColumns& columns = *table.Columns();
  TKVNColumns& source_columns = *source->Columns();
  for (std::int32_t i = 0; i < source_columns.Count(); ++i) {
    const TKVNColumn& from = *source_columns.GetColumn(i);
    // Hidden columns such as the row id are left out; the new table has received its own row id
    // column in DefineTable.
    if (from.Hidden()) continue;
    auto column = DdlNewObject<TKVNColumn>(columns);
    column->Assign(from);
    // The id came along with Assign but belongs to the source table, so it is cleared for the new
    // column.
    column->SetID(0);
    // With no INCLUDING slot present, an identity column arrives as an ordinary column, with seed
    // 0 and increment 1, and a column with a default arrives without it.
    if (column->Identity() && !keep_identity) {
      column->SetIdentity(false);
      column->SetGeneratedByDefault(false);
      column->SetIdentitySeed(0);
      column->SetIdentityIncrement(1);
    } else if (column->HasDefault() && !keep_defaults) {
      column->SetHasDefault(false);
    } else if (column->Computed() && !keep_computed) {
      column->SetComputed(false);
    }
    DdlAdded(columns, column);
  }
}

// Fills the parts of an index from the column list in item 2, in the order written. In each entry,
// item 1 is the optional COLLATE clause and item 2 the sort order. The old parts are cleared
// first, so the method can also be used on an index that already has some.
void TKVNTableDefinitions::FillIndexColumns(TKVNBaseTable& table, TKVNIndex& index,
                                            TKVNExprToken& statement) {
  TKVNIndexColumns& parts = *index.Columns();
  parts.Clear();
  TKVNExprToken* list = statement.Item(2);
  for (std::int32_t i = 0; list != nullptr && i < list->ItemCount(); ++i) {
    TKVNExprToken& node = *list->Item(i);
    TKVNColumn* column = table.Columns()->FindColumn(node.Name, true);
    auto part = DdlNewObject<TKVNIndexColumn>(parts);
    part->SetColumn(column);
    if (const TKVNExprToken* collate = node.Item(1)) {
      if (TKVNExprToken* name = collate->Item(0)) {
        ApplyCollationName(*name);
        part->SetCollation(name->Collation);
      }
    }
    if (const TKVNExprToken* order = node.Item(2))
      part->SetDescending(order->Code == kClauseDesc);
    DdlAdded(parts, part);
  }
  if (TKVNExprToken* description = statement.Item(3))
    index.SetDescription(DdlText(evaluator_, *description));
}

void TKVNTableDefinitions::FillIndex(TKVNBaseTable& table, TKVNIndex& index,
                                     TKVNExprToken& statement) {
  index.SetIndexType(kIndexTypeNormal);
  FillIndexColumns(table, index, statement);
}

// Like FillIndex, but of the text type and with three optional settings after the description:
// word length, the column that tells the filter type, and the word generator. The column is looked
// up in the table, the generator in the catalog root. An omitted setting is not changed.
void TKVNTableDefinitions::FillTextIndex(TKVNBaseTable& table, TKVNIndex& index,
                                         TKVNExprToken& statement) {
  index.SetIndexType(kIndexTypeText);
  FillIndexColumns(table, index, statement);
  if (TKVNExprToken* length = statement.Item(4))
    index.SetWordLength(DdlInteger(evaluator_, *length));
  if (const TKVNExprToken* filter = statement.Item(5))
    index.SetFilterTypeColumn(table.Columns()->FindColumn(filter->Name, true));
  if (const TKVNExprToken* generator = statement.Item(6))
    index.SetWordGenerator(static_cast<TKVNWordGenerator*>(
        catalog_.Root()->WordGenerators()->FindByName(generator->Name, true)));
}

// Fills a trigger from its statement: item 0 gives time and event, 1 the columns, 3 the position,
// 4 the WHEN condition and 5 the description. Item 0 must be present. Condition and body are
// stored as text and not evaluated here.
void TKVNTableDefinitions::FillTrigger(TKVNBaseTable& table, TKVNTrigger& trigger,
                                       TKVNExprToken& statement) {
  const std::uint8_t code = statement.Item(0)->Code;
  // The parser gives time and event as one code. Instead of a second table for the way back, every
  // pair is put through TriggerCode until the code matches. A code that matches no pair leaves
  // time and event unchanged.
  for (std::int32_t time = kTriggerBefore; time <= kTriggerError; ++time)
    for (std::int32_t event = kTriggerInsert; event <= kTriggerLoadUpdate; ++event)
      if (TriggerCode(time, event) == code) {
        trigger.SetActionTime(time);
        trigger.SetEventType(event);
      }
  TKVNTriggerColumns& columns = *trigger.Columns();
  columns.Clear();
  if (TKVNExprToken* names = statement.Item(1))
    for (std::int32_t i = 0; i < names->ItemCount(); ++i)
      columns.AddColumn(table.Columns()->FindColumn(names->Item(i)->Name, true));
  if (TKVNExprToken* at = statement.Item(3)) {
    const std::int32_t position = DdlInteger(evaluator_, *at);
    // Positions count from 1 in the statement and from 0 in the catalog, so a given 1 is stored as
    // 0. The previous position is passed on here and so must be read before SetPosition replaces
    // it.
    trigger.SetPositionGiven(true, trigger.Position());
    trigger.SetPosition(position - 1);
  }
  // A trigger without WHEN gets an empty condition, which also clears one left from an earlier
  // definition.
  const TKVNExprToken* when = statement.Item(4);
  trigger.Condition()->SetText(when != nullptr ? when->Text : std::string());
  trigger.Body()->SetText(statement.Text);
  if (TKVNExprToken* description = statement.Item(5))
    trigger.SetDescription(DdlText(evaluator_, *description));
}

}  // namespace kvn
