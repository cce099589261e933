// Constraints: their parts per type, stream form, validation, reference bookkeeping (who
// depends on what, renumbering and renaming), the comparison that tells ALTER TABLE what to
// rebuild, and the Constraints and ConstraintColumns information tables.
#include "dbengine/catalog/constraints.h"

#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/information_tables.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_token.h"

namespace kvn {
namespace {

constexpr std::int32_t kMetadataErrorCode = 100;

// Gives nullptr for a null object and for one of another class, so the callers use it as a class
// test as well as a cast.
template <typename T>
T* As(TKVNConfigObject* object) {
  return dynamic_cast<T*>(object);
}

// An id of 0 is an unset reference and matches nothing, not even an object whose own ID is still
// 0. Only the number is compared, so callers pair this with As: index 7 and table 7 would both
// match an id of 7.
bool Refers(const TKVNConfigObject* object, std::int32_t id) {
  return object != nullptr && id != 0 && object->ID() == id;
}

void AddDependent(TKVNConfigObject* object, TKVNConfigObject* dependent) {
  object->GetDependents()->Add(dependent);
}

// An id is resolved in the lists of the table that holds the object: outside one it names
// nothing.
[[noreturn]] void RaiseOutsideTable(const TKVNConfigObject& object) {
  throw EKVNException(kMetadataErrorCode, "The " + object.GetKindName() + " " +
                                              object.GetName() + " does not belong to a table");
}

}  // namespace

// An unknown type gives an empty text rather than an error; refusing such a type is left to
// TKVNConstraint::Validate.
std::string ConstraintTypeText(std::int32_t type) {
  switch (type) {
    case kConstraintPrimaryKey: return "Primary Key";
    case kConstraintForeignKey: return "Foreign Key";
    case kConstraintUnique: return "Unique";
    case kConstraintCheck: return "Check";
    default: return {};
  }
}

// All five actions have a text, though Validate accepts just No Action and Restrict for a foreign
// key.
std::string ReferentialActionText(std::int32_t action) {
  switch (action) {
    case kActionNone: return "No Action";
    case kActionCascade: return "Cascade";
    case kActionSetNull: return "Set Null";
    case kActionSetDefault: return "Set Default";
    case kActionRestrict: return "Restrict";
    default: return {};
  }
}

// ---- TKVNConstraintColumn

TKVNConstraint* TKVNConstraintColumn::Constraint() const {
  // nullptr when the referrer is missing or is not a constraint, so each caller tests the result
  // before using it.
  return dynamic_cast<TKVNConstraint*>(Referrer());
}

// The column ids of a key are resolved in the columns of the table that owns the constraint. The
// result is nullptr while the constraint is not in a table's list.
TKVNConfigObjects* TKVNConstraintColumn::ColumnSource() const {
  TKVNConstraint* constraint = Constraint();
  TKVNTableLink* table = constraint != nullptr ? constraint->OwnerTableLink() : nullptr;
  return table != nullptr ? table->Columns() : nullptr;
}

// The same ids mean columns of the referenced table here. Unlike the base version this can raise:
// GetTargetTable throws when the foreign key is outside a schema or its target table id is not
// found.
TKVNConfigObjects* TKVNTargetTableColumn::ColumnSource() const {
  TKVNConstraint* constraint = Constraint();
  return constraint != nullptr ? constraint->GetTargetTable()->Columns() : nullptr;
}

void TKVNConstraintColumn::Validate() {
  TKVNColumnReference::Validate();
  TKVNColumn* column = GetColumn();
  if (column->DataType() == kTypeLargeObject) RaiseBlobInConstraint(column->Name());
}

// The error is raised on the constraint when the column has one, so that the message is tied to
// the object the user defined; a column without a constraint raises it on itself.
void TKVNConstraintColumn::RaiseBlobInConstraint(const std::string& column) const {
  TKVNConstraint* constraint = Constraint();
  const std::string message =
      FormatText("The BLOB column %s cannot be used in a constraint", {column});
  if (constraint != nullptr) constraint->RaiseMetadataError(message, 0, 0);
  RaiseMetadataError(message, 0, 0);
}

// ---- TKVNSourceConstraint

TKVNConstraint* TKVNSourceConstraint::KeyConstraint() const {
  // The way up is entry, then TKVNSourceConstraints list, then key constraint; it works because
  // CreateKeyParts sets the key as the list's Parent. An entry not yet in a list gives nullptr.
  const TKVNConfigObject* list = Parent();
  return list != nullptr ? dynamic_cast<TKVNConstraint*>(list->Parent()) : nullptr;
}

// Only the cached pointers are dropped. The two ids stay, and the next GetTable or GetConstraint
// resolves them again.
void TKVNSourceConstraint::ResetReferences() {
  TKVNCatalogObject::ResetReferences();
  table_ = nullptr;
  constraint_ = nullptr;
}

// table_ caches the stored table, found by id on the first call. A schema is needed for that first
// lookup and raises when missing; once the table is cached, a missing schema only means that no
// working copy is looked for.
TKVNBaseTable* TKVNSourceConstraint::GetTable() {
  TKVNConstraint* key = KeyConstraint();
  TKVNSchema* schema = key != nullptr ? key->GetSchema() : nullptr;
  if (table_ == nullptr) {
    if (schema == nullptr) RaiseOutsideTable(*this);
    table_ = static_cast<TKVNBaseTable*>(schema->BaseTables()->FindByID(table_id_, true));
  }
  if (table_->HasWorkingCopy() && schema != nullptr) {
    // The copy carries the same id as the stored table. The lookup does not raise, so when no copy
    // is found the stored table is returned.
    if (TKVNConfigObject* copy = schema->TemporaryTables()->FindByID(table_id_, false))
      return static_cast<TKVNBaseTable*>(copy);
  }
  return table_;
}

TKVNConstraint* TKVNSourceConstraint::GetConstraint() {
  TKVNBaseTable* table = GetTable();
  // A working copy has constraint objects of its own, so the id is looked up in it on each call
  // and the result is not put in constraint_. Caching it would leave a dangling pointer once the
  // copy is gone.
  if (table->IsWorkingCopy())
    return static_cast<TKVNConstraint*>(table->Constraints()->FindByID(constraint_id_, true));
  if (constraint_ == nullptr)
    constraint_ =
        static_cast<TKVNConstraint*>(table->Constraints()->FindByID(constraint_id_, true));
  return constraint_;
}

// A working copy lives only while its table is altered, and this entry sits in another
// table's key, which outlives the alter: the copy is looked up while it lasts, never kept.
void TKVNSourceConstraint::SetTable(TKVNBaseTable* table) {
  // For a working copy with id 12, table_ becomes nullptr while table_id_ becomes 12; GetTable
  // then finds the stored table 12 by itself and returns the copy for as long as there is one.
  table_ = table != nullptr && !table->IsWorkingCopy() ? table : nullptr;
  SetField(table_id_, table != nullptr ? table->ID() : 0);
}

void TKVNSourceConstraint::SetConstraint(TKVNConstraint* constraint) {
  // A constraint is cached only when its owner is known and is not a working copy. In the other
  // cases just the id is kept, and GetConstraint looks it up through GetTable.
  TKVNBaseTable* owner = constraint != nullptr ? constraint->OwnerTable() : nullptr;
  constraint_ = owner != nullptr && !owner->IsWorkingCopy() ? constraint : nullptr;
  SetField(constraint_id_, constraint != nullptr ? constraint->ID() : 0);
}

// The first id wins: after a call with 5, a call with 9 leaves 5 in place.
void TKVNSourceConstraint::SetTableIDIfUnset(std::int32_t id) {
  if (table_id_ == 0) SetField(table_id_, id);
}

// The key constraint that holds this entry is entered as the dependent, not the entry itself. An
// entry without a key records nothing.
void TKVNSourceConstraint::RegisterReference(TKVNConfigObject* object) {
  if (As<TKVNBaseTable>(object) != nullptr && Refers(object, table_id_) &&
      KeyConstraint() != nullptr)
    AddDependent(object, KeyConstraint());
}

// Must run while the object still has its old id, because Refers compares against object->ID().
// With table 7 becoming 12, a table_id_ of 7 matches and turns into 12. The cached table_ may
// stay, as it is still the same object.
void TKVNSourceConstraint::UpdateReferenceID(TKVNConfigObject* object, std::int32_t new_id) {
  if (As<TKVNBaseTable>(object) != nullptr && Refers(object, table_id_)) table_id_ = new_id;
}

// Only the ids are copied. The cached pointers are cleared rather than taken over, so this entry
// resolves the ids from its own place in the catalog.
void TKVNSourceConstraint::Assign(const TKVNConfigObject& other) {
  TKVNCatalogObject::Assign(other);
  if (const auto* source = dynamic_cast<const TKVNSourceConstraint*>(&other)) {
    table_id_ = source->table_id_;
    constraint_id_ = source->constraint_id_;
    table_ = nullptr;
    constraint_ = nullptr;
  }
}

// Two entries are equal when both ids agree; the base class comparison is not consulted.
bool TKVNSourceConstraint::Equals(const TKVNConfigObject& other) const {
  const auto* source = dynamic_cast<const TKVNSourceConstraint*>(&other);
  return source != nullptr && table_id_ == source->table_id_ &&
         constraint_id_ == source->constraint_id_;
}

// The order is base part, table id, constraint id, and LoadFromStream must read it in just that
// order.
void TKVNSourceConstraint::SaveToStream(TKVNMemoryStream& stream, bool structure_only) {
  TKVNCatalogObject::SaveToStream(stream, structure_only);
  stream.WriteInt32(table_id_);
  stream.WriteInt32(constraint_id_);
}

void TKVNSourceConstraint::LoadFromStream(TKVNMemoryStream& stream) {
  TKVNCatalogObject::LoadFromStream(stream);
  table_id_ = stream.ReadInt32();
  constraint_id_ = stream.ReadInt32();
  // A merge-load can fill an instance that was already in use, so pointers cached for the former
  // ids have to go after the new ids are read.
  ResetReferences();
}

// ---- collections

TKVNConfigObject* TKVNConstraintColumns::CreateObject() {
  return new TKVNConstraintColumn(Root(), Catalog());
}

void TKVNConstraintColumns::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineColumnReferenceTable(table, "ConstraintName");
}

// The item class is what makes the column ids resolve against the target table:
// TKVNTargetTableColumn overrides ColumnSource, while the plain TKVNConstraintColumn looks in the
// owner table.
TKVNConfigObject* TKVNTargetTableColumns::CreateObject() {
  return new TKVNTargetTableColumn(Root(), Catalog());
}

TKVNConfigObject* TKVNSourceConstraints::CreateObject() {
  return new TKVNSourceConstraint(Root(), Catalog());
}

TKVNConfigObject* TKVNConstraints::CreateObject() {
  return new TKVNConstraint(Root(), Catalog());
}

// Two constraints clash when their names are equal ignoring case, or when both are primary keys,
// whatever their names. So PK_A and PK_B cannot both be primary keys of one table, while two
// unique constraints with different names can stand side by side. CheckUnique uses this to find
// the existing item it reports.
bool TKVNConstraints::IsDuplicate(const TKVNConfigObject& a, const TKVNConfigObject& b) const {
  if (EqualsIgnoreCase(a.Name(), b.Name())) return true;
  const auto* first = dynamic_cast<const TKVNConstraint*>(&a);
  const auto* second = dynamic_cast<const TKVNConstraint*>(&b);
  return first != nullptr && second != nullptr &&
         first->ConstraintType() == kConstraintPrimaryKey &&
         second->ConstraintType() == kConstraintPrimaryKey;
}

void TKVNConstraints::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineInformationTable(
      table,
      {InfoVarChar("TableName", 40, true), InfoVarChar("Name", 40, true), InfoClob("Description"),
       InfoVarChar("Type", 15, true), InfoVarChar("EnforcingIndex", 40, true),
       InfoVarChar("TargetTable", 40, true), InfoVarChar("TargetTableConstraint", 40, true),
       InfoVarChar("UpdateAction", 15, true), InfoVarChar("DeleteAction", 15, true),
       InfoClob("CheckExpr"), InfoInteger("ErrorCode"), InfoClob("ErrorMessage")},
      {"TableName", "Name", "Type", "TargetTable"});
}

// ---- TKVNCheckExpr

TKVNCheckExpr::TKVNCheckExpr(TKVNConstraint* constraint)
    : TKVNCatalogExpr(constraint), constraint_(constraint) {
  SetCatalog(constraint->Catalog());
}

TKVNTableLink* TKVNCheckExpr::GetOwnerTable() const { return constraint_->OwnerTableLink(); }

// The token is ignored: whatever node asks, the answer is the schema of the constraint's own
// table. Outside a schema the name is set to empty, so the caller does not keep a former value.
void TKVNCheckExpr::GetSchemaName(const TKVNExprToken*, std::string& name) {
  TKVNSchema* schema = constraint_->GetSchema();
  name = schema != nullptr ? schema->Name() : std::string();
}

// TKVNTableLink is an interface beside TKVNConfigObject, so a dynamic_cast crosses over to the
// object that has the name. It also passes a null link through as nullptr, which ends as an empty
// name.
void TKVNCheckExpr::GetTableName(const TKVNExprToken*, std::string& name) {
  const auto* table = dynamic_cast<const TKVNConfigObject*>(GetOwnerTable());
  name = table != nullptr ? table->Name() : std::string();
}

// This hook and the three after it keep the constraint's reference lists in step with the
// expression: columns and functions are reported one at a time, AfterPrepare sorts the lists and
// removes duplicates, and AfterUnprepare empties them.
void TKVNCheckExpr::AddColumnReference(TKVNExprToken* node) {
  constraint_->AddCheckColumn(node);
}

void TKVNCheckExpr::AddFunctionReference(TKVNExprToken* node) {
  constraint_->AddCheckFunction(node);
}

void TKVNCheckExpr::AfterPrepare() { constraint_->FinishCheckReferences(); }

void TKVNCheckExpr::AfterUnprepare() { constraint_->ClearCheckReferences(); }

// ---- TKVNConstraint

TKVNConstraint::TKVNConstraint(TKVNConfig* root, TKVNCatalogLink* catalog)
    : TKVNCatalogObject(root, catalog) {}

// The expression goes first because its hooks write to the two reference lists through its
// constraint pointer; the lists must not be gone before it.
TKVNConstraint::~TKVNConstraint() {
  check_expr_.reset();
  referenced_functions_.reset();
  referenced_columns_.reset();
}

// The constraint's Parent is the table's constraint list, and that list's Parent is the table.
// nullptr means the constraint is in no list, the list has no owner, or the owner is not a base
// table.
TKVNBaseTable* TKVNConstraint::OwnerTable() const {
  const TKVNConfigObject* list = Parent();
  return list != nullptr ? dynamic_cast<TKVNBaseTable*>(list->Parent()) : nullptr;
}

// The same walk as OwnerTable, but it accepts an owner of any class that offers the TKVNTableLink
// interface.
TKVNTableLink* TKVNConstraint::OwnerTableLink() const {
  const TKVNConfigObject* list = Parent();
  return list != nullptr ? dynamic_cast<TKVNTableLink*>(list->Parent()) : nullptr;
}

TKVNSchema* TKVNConstraint::GetSchema() const {
  TKVNBaseTable* table = OwnerTable();
  return table != nullptr ? table->GetSchema() : nullptr;
}

// Only missing parts are made, so a second call keeps the lists and the items in them. SetParent
// is needed because the items find their constraint through the list.
void TKVNConstraint::CreateKeyParts() {
  if (key_columns_ == nullptr) {
    key_columns_ = std::make_unique<TKVNConstraintColumns>(Root(), Catalog());
    key_columns_->SetParent(this);
  }
  if (source_constraints_ == nullptr) {
    source_constraints_ = std::make_unique<TKVNSourceConstraints>(Root(), Catalog());
    source_constraints_->SetParent(this);
  }
}

// key_columns_ is shared with the key types and holds the foreign key's own columns;
// target_columns_ holds the columns on the referenced side.
void TKVNConstraint::CreateForeignKeyParts() {
  if (key_columns_ == nullptr) {
    key_columns_ = std::make_unique<TKVNConstraintColumns>(Root(), Catalog());
    key_columns_->SetParent(this);
  }
  if (target_columns_ == nullptr) {
    target_columns_ = std::make_unique<TKVNTargetTableColumns>(Root(), Catalog());
    target_columns_->SetParent(this);
  }
}

// The two lists are selections that refer to columns and functions without owning them. Their
// Parent has to be this constraint, since a selection's RegisterReference enters its Parent as the
// dependent.
void TKVNConstraint::CreateCheckParts() {
  if (check_expr_ == nullptr) check_expr_ = std::make_unique<TKVNCheckExpr>(this);
  if (referenced_columns_ == nullptr) {
    referenced_columns_ = std::make_unique<TKVNSelectedColumns>(Root());
    referenced_columns_->SetParent(this);
  }
  if (referenced_functions_ == nullptr) {
    referenced_functions_ = std::make_unique<TKVNSelectedConfigObjects>(Root());
    referenced_functions_->SetParent(this);
  }
}

// Goes by constraint_type_, so the new type must be set first and the missing parts created
// afterwards. When a foreign key becomes a unique constraint, key_columns_ survives with its
// items, target_columns_ is freed, and CreateKeyParts then adds source_constraints_.
void TKVNConstraint::FreeOtherParts() {
  const bool key = IsKey();
  const bool foreign = constraint_type_ == kConstraintForeignKey;
  if (!key && !foreign) key_columns_.reset();
  if (!key) source_constraints_.reset();
  if (!foreign) target_columns_.reset();
  if (constraint_type_ != kConstraintCheck) {
    check_expr_.reset();
    referenced_columns_.reset();
    referenced_functions_.reset();
  }
}

// The type and its parts have to change together: comparing, saving and reference updates use the
// parts of the current type without a null test. Setting the type it already has does nothing and
// does not mark the constraint modified.
void TKVNConstraint::SetConstraintType(std::int32_t type) {
  if (type == constraint_type_) return;
  constraint_type_ = type;
  switch (type) {
    case kConstraintPrimaryKey:
    case kConstraintUnique:
      CreateKeyParts();
      break;
    case kConstraintForeignKey:
      CreateForeignKeyParts();
      break;
    case kConstraintCheck:
      CreateCheckParts();
      break;
    default:
      break;
  }
  SetModified(true);
}

void TKVNConstraint::CheckConstraintType(std::int32_t type) const {
  if (type != constraint_type_) RaiseMetadataError("You cannot alter the constraint type", 0, 0);
}

std::string TKVNConstraint::GetConstraintTypeName() const {
  switch (constraint_type_) {
    case kConstraintPrimaryKey: return "primary key constraint";
    case kConstraintForeignKey: return "foreign key constraint";
    case kConstraintUnique: return "unique constraint";
    case kConstraintCheck: return "check constraint";
    default: return {};
  }
}

// Compares by column id. A constraint without key columns, such as a check, gives false.
bool TKVNConstraint::HasKeyColumn(std::int32_t column_id) const {
  if (key_columns_ == nullptr) return false;
  for (std::int32_t i = 0; i < key_columns_->Count(); ++i)
    if (key_columns_->GetConstraintColumn(i)->ColumnID() == column_id) return true;
  return false;
}

// The call through the member pointer is virtual, so each list runs its own override and hands the
// flag to its items. The check's two reference lists are left out on purpose of ownership: they
// hold the table's own columns, and flagging those would change objects the constraint does not
// own.
void TKVNConstraint::PassFlag(void (TKVNConfigObject::*set)(bool), bool flag) {
  for (TKVNConfigObject* part : {static_cast<TKVNConfigObject*>(key_columns_.get()),
                                 static_cast<TKVNConfigObject*>(source_constraints_.get()),
                                 static_cast<TKVNConfigObject*>(target_columns_.get())})
    if (part != nullptr) (part->*set)(flag);
}

void TKVNConstraint::SetHidden(bool flag) {
  // An unchanged flag returns early so that the constraint is not marked modified for nothing.
  if (flag == Hidden()) return;
  TKVNCatalogObject::SetHidden(flag);
  SetModified(true);
}

void TKVNConstraint::SetSystem(bool flag) {
  TKVNCatalogObject::SetSystem(flag);
  PassFlag(&TKVNConfigObject::SetSystem, flag);
}

void TKVNConstraint::SetInternal(bool flag) {
  TKVNCatalogObject::SetInternal(flag);
  PassFlag(&TKVNConfigObject::SetInternal, flag);
}

void TKVNConstraint::SetTemporary(bool flag) {
  TKVNCatalogObject::SetTemporary(flag);
  PassFlag(&TKVNConfigObject::SetTemporary, flag);
}

// Clears the cached index, table and constraint here and in the key, target and source entries,
// but keeps the ids. The getters look the objects up again on their next call. Needed whenever ids
// were replaced or the objects behind them may have been.
void TKVNConstraint::ResetReferences() {
  TKVNCatalogObject::ResetReferences();
  enforcing_index_ = nullptr;
  target_table_ = nullptr;
  target_constraint_ = nullptr;
  for (TKVNConfigObjects* list : {static_cast<TKVNConfigObjects*>(key_columns_.get()),
                                  static_cast<TKVNConfigObjects*>(target_columns_.get()),
                                  static_cast<TKVNConfigObjects*>(source_constraints_.get())}) {
    for (std::int32_t i = 0; list != nullptr && i < list->Count(); ++i)
      list->Item(i)->ResetReferences();
  }
}

// The id is looked up once in the owner table's indexes and the result is kept. An id that is not
// there raises the not-found error; a constraint outside a table, or in one without an index list,
// raises that it does not belong to a table.
TKVNIndex* TKVNConstraint::GetEnforcingIndex() {
  if (enforcing_index_ != nullptr) return enforcing_index_;
  TKVNTableLink* table = OwnerTableLink();
  if (table == nullptr || table->Indexes() == nullptr) RaiseOutsideTable(*this);
  enforcing_index_ = static_cast<TKVNIndex*>(table->Indexes()->FindByID(enforcing_index_id_, true));
  return enforcing_index_;
}

// Pointer and id are set together. A null index stores 0, the unset id that Refers never matches.
void TKVNConstraint::SetEnforcingIndex(TKVNIndex* index) {
  enforcing_index_ = index;
  SetField(enforcing_index_id_, index != nullptr ? index->ID() : 0);
}

// The stored table is looked up first and must exist, otherwise the lookup raises. While that
// table has a working copy with the same id, the copy is returned in its place, so the caller sees
// the table as it is being altered.
TKVNBaseTable* TKVNConstraint::FindSchemaTable(std::int32_t id) const {
  TKVNSchema* schema = GetSchema();
  if (schema == nullptr) RaiseOutsideTable(*this);
  auto* table = static_cast<TKVNBaseTable*>(schema->BaseTables()->FindByID(id, true));
  if (table->HasWorkingCopy()) {
    if (TKVNConfigObject* copy = schema->TemporaryTables()->FindByID(id, false))
      table = static_cast<TKVNBaseTable*>(copy);
  }
  return table;
}

// The lookup runs once. ResetReferences has to be called before the next use when another table
// object takes the place of the cached one.
TKVNBaseTable* TKVNConstraint::GetTargetTable() {
  if (target_table_ == nullptr) target_table_ = FindSchemaTable(target_table_id_);
  return target_table_;
}

void TKVNConstraint::SetTargetTable(TKVNBaseTable* table) {
  target_table_ = table;
  SetField(target_table_id_, table != nullptr ? table->ID() : 0);
}

// Fills in an id that is still 0 and leaves one that is already set alone.
void TKVNConstraint::SetTargetTableIDIfUnset(std::int32_t id) {
  if (target_table_id_ == 0) SetField(target_table_id_, id);
}

// The constraint id is looked up only among the target table's constraints, so the target table
// must be set before this is called. A missing table or constraint raises.
TKVNConstraint* TKVNConstraint::GetTargetConstraint() {
  if (target_constraint_ != nullptr) return target_constraint_;
  target_constraint_ = static_cast<TKVNConstraint*>(
      GetTargetTable()->Constraints()->FindByID(target_constraint_id_, true));
  return target_constraint_;
}

void TKVNConstraint::SetTargetConstraint(TKVNConstraint* constraint) {
  target_constraint_ = constraint;
  SetField(target_constraint_id_, constraint != nullptr ? constraint->ID() : 0);
}

// The setters do not check the value: Cascade can be set here and is refused later, when Validate
// runs.
void TKVNConstraint::SetUpdateAction(std::int32_t action) { SetField(update_action_, action); }
void TKVNConstraint::SetDeleteAction(std::int32_t action) { SetField(delete_action_, action); }
void TKVNConstraint::SetErrorCode(std::int32_t code) { SetField(error_code_, code); }
void TKVNConstraint::SetErrorMessage(const std::string& message) {
  SetField(error_message_, message);
}

void TKVNConstraint::RemoveSourceConstraint(TKVNConstraint* foreign_key) {
  if (source_constraints_ == nullptr || foreign_key == nullptr) return;
  for (std::int32_t i = 0; i < source_constraints_->Count(); ++i) {
    TKVNSourceConstraint* source = source_constraints_->GetSourceConstraint(i);
    if (source->ConstraintID() != foreign_key->ID()) continue;
    // RemoveObject takes the entry out of the list but leaves it to the caller, so it is freed
    // here. The order matters: deleting first would hand RemoveObject a dead object.
    source_constraints_->RemoveObject(source);
    delete source;
    SetModified(true);
    return;
  }
}

// Compares this new definition with the stored one and tells how much work the change needs. Both
// must have the same type, because the stored parts are used without a test; CheckConstraintType
// refuses a change of type. The error code and message take no part, so altering only the message
// gives kAlterConstraintKept. altered_ is set even when nothing differs.
std::int32_t TKVNConstraint::CompareForAlter(TKVNConstraint& stored) {
  altered_ = true;
  switch (constraint_type_) {
    case kConstraintPrimaryKey:
    case kConstraintUnique:
      return key_columns_->Equals(*stored.key_columns_) ? kAlterConstraintKept
                                                        : kAlterKeysRebuilt;
    case kConstraintForeignKey:
      // Changed key columns are tested first because they call for a rebuild whatever else
      // differs. With the same columns, a difference on the target side or in an action only needs
      // the foreign key checked: a delete action going from No Action to Restrict gives
      // kAlterForeignKeyChecked.
      if (!key_columns_->Equals(*stored.key_columns_)) return kAlterKeysRebuilt;
      return target_table_id_ == stored.target_table_id_ &&
                     target_columns_->Equals(*stored.target_columns_) &&
                     target_constraint_id_ == stored.target_constraint_id_ &&
                     update_action_ == stored.update_action_ &&
                     delete_action_ == stored.delete_action_
                 ? kAlterConstraintKept
                 : kAlterForeignKeyChecked;
    case kConstraintCheck:
      return check_expr_->Equals(*stored.check_expr_) ? kAlterConstraintKept : kAlterRowsChecked;
    default:
      return kAlterConstraintKept;
  }
}

// Ordinal is the zero-based position in the owner table's columns: with 5 columns, 0 to 4 are
// recorded and anything else is skipped without an error. A column used twice is added twice here;
// FinishCheckReferences reduces that to one entry.
void TKVNConstraint::AddCheckColumn(TKVNExprToken* node) {
  if (node->Bound != nullptr || referenced_columns_ == nullptr) return;
  TKVNTableLink* table = OwnerTableLink();
  if (table == nullptr || node->Ordinal < 0 || node->Ordinal >= table->Columns()->Count())
    return;
  referenced_columns_->Add(table->Columns()->Item(node->Ordinal));
}

// The schema holds no user functions yet: a check that calls one does not bind, so there is
// nothing to record.
void TKVNConstraint::AddCheckFunction(TKVNExprToken*) {}

// Leaves one entry per id, in order of id. With duplicates left in, RegisterReference would enter
// the constraint as a dependent once for each of them.
void TKVNConstraint::FinishCheckReferences() {
  for (TKVNSelectedConfigObjects* list :
       {static_cast<TKVNSelectedConfigObjects*>(referenced_columns_.get()),
        referenced_functions_.get()}) {
    if (list == nullptr) continue;
    list->SortByID();
    list->RemoveDuplicates();
  }
}

// Clearing a selection drops the references and leaves the columns to their table. The null tests
// are needed since the expression is created before the lists and freed before them, so its hooks
// may find no list.
void TKVNConstraint::ClearCheckReferences() {
  if (referenced_columns_ != nullptr) referenced_columns_->Clear();
  if (referenced_functions_ != nullptr) referenced_functions_->Clear();
}

// Asks the catalog's default tables and views to register this constraint. The call is passed down
// the lists, and whatever refers to the constraint adds itself to its dependents. Without a
// catalog no dependents are collected.
void TKVNConstraint::CollectDependents() {
  if (Catalog() == nullptr) return;
  if (TKVNConfigObjects* tables = Catalog()->DefaultTablesAndViews())
    tables->RegisterReference(this);
}

void TKVNConstraint::RegisterReference(TKVNConfigObject* object) {
  // The reference lists of a check are filled only by preparing its expression; without this they
  // could be empty and the dependency would be missed. For the other types the call does nothing.
  Prepare();
  switch (constraint_type_) {
    case kConstraintPrimaryKey:
    case kConstraintUnique:
      if (As<TKVNIndex>(object) != nullptr && Refers(object, enforcing_index_id_))
        AddDependent(object, this);
      key_columns_->RegisterReference(object);
      return;
    case kConstraintForeignKey:
      if ((As<TKVNIndex>(object) != nullptr && Refers(object, enforcing_index_id_)) ||
          (As<TKVNBaseTable>(object) != nullptr && Refers(object, target_table_id_)) ||
          (As<TKVNConstraint>(object) != nullptr && Refers(object, target_constraint_id_)))
        AddDependent(object, this);
      key_columns_->RegisterReference(object);
      return;
    case kConstraintCheck:
      // A selection matches by id alone, so the class decides which list is asked; otherwise a
      // function could match a column that has the same id.
      if (As<TKVNColumn>(object) != nullptr)
        referenced_columns_->RegisterReference(object);
      else
        referenced_functions_->RegisterReference(object);
      return;
    default:
      return;
  }
}

// Has to run before the object takes its new id, since Refers compares the stored ids with
// object->ID(). When index 4 becomes 9, an enforcing_index_id_ of 4 matches and is set to 9; run
// afterwards, it would find no match. Prepare comes first so that a check's lists are filled.
void TKVNConstraint::UpdateReferenceID(TKVNConfigObject* object, std::int32_t new_id) {
  Prepare();
  switch (constraint_type_) {
    case kConstraintPrimaryKey:
    case kConstraintUnique:
      if (As<TKVNIndex>(object) != nullptr && Refers(object, enforcing_index_id_))
        enforcing_index_id_ = new_id;
      key_columns_->UpdateReferenceID(object, new_id);
      source_constraints_->UpdateReferenceID(object, new_id);
      return;
    case kConstraintForeignKey:
      // An object has one class, so at most one of these three ids can change in a call. The
      // column lists are asked as well, because the object may be a column.
      if (As<TKVNIndex>(object) != nullptr && Refers(object, enforcing_index_id_))
        enforcing_index_id_ = new_id;
      else if (As<TKVNBaseTable>(object) != nullptr && Refers(object, target_table_id_))
        target_table_id_ = new_id;
      else if (As<TKVNConstraint>(object) != nullptr && Refers(object, target_constraint_id_))
        target_constraint_id_ = new_id;
      key_columns_->UpdateReferenceID(object, new_id);
      target_columns_->UpdateReferenceID(object, new_id);
      return;
    case kConstraintCheck:
      referenced_columns_->UpdateReferenceID(object, new_id);
      referenced_functions_->UpdateReferenceID(object, new_id);
      return;
    default:
      return;
  }
}

// Keys and foreign keys store ids and are not touched by a rename; only a check holds names in its
// expression. Must be called while the object still has its old name, which is read from GetName
// to find the places to replace.
void TKVNConstraint::UpdateReferenceName(TKVNConfigObject* object, const std::string& new_name) {
  if (constraint_type_ != kConstraintCheck) return;
  Prepare();
  const bool is_column = As<TKVNColumn>(object) != nullptr;
  const TKVNSelectedConfigObjects* list =
      is_column ? static_cast<const TKVNSelectedConfigObjects*>(referenced_columns_.get())
                : referenced_functions_.get();
  // A check that does not use the object stops here, so it is neither rewritten nor marked
  // modified. The list is filled only because Prepare ran above.
  if (list->FindByID(object->ID(), false) == nullptr) return;
  check_expr_->RenameReference(is_column ? kKindColumnRef : kKindFunctionCall, object->GetName(),
                               new_name);
  SetModified(true);
}

std::int64_t TKVNConstraint::MemorySize() const {
  // The base class already counts the TKVNCatalogObject part, so just the difference in size is
  // added: with 200 bytes for the base and 320 for the whole class, 120 are added.
  std::int64_t size = TKVNCatalogObject::MemorySize() +
                      static_cast<std::int64_t>(sizeof(TKVNConstraint) - sizeof(TKVNCatalogObject)) +
                      static_cast<std::int64_t>(error_message_.size());
  for (const TKVNConfigObject* part :
       {static_cast<const TKVNConfigObject*>(key_columns_.get()),
        static_cast<const TKVNConfigObject*>(target_columns_.get()),
        static_cast<const TKVNConfigObject*>(source_constraints_.get()),
        static_cast<const TKVNConfigObject*>(referenced_columns_.get()),
        static_cast<const TKVNConfigObject*>(referenced_functions_.get())})
    if (part != nullptr) size += part->MemorySize();
  if (check_expr_ != nullptr) size += check_expr_->MemorySize();
  return size;
}

// Starts at 1 for the constraint itself. The check's reference lists are not counted, as their
// objects belong to other lists.
std::int32_t TKVNConstraint::CountObjects() const {
  std::int32_t count = 1;
  for (const TKVNConfigObject* part :
       {static_cast<const TKVNConfigObject*>(key_columns_.get()),
        static_cast<const TKVNConfigObject*>(target_columns_.get()),
        static_cast<const TKVNConfigObject*>(source_constraints_.get())})
    if (part != nullptr) count += part->CountObjects();
  return count;
}

void TKVNConstraint::Assign(const TKVNConfigObject& other) {
  TKVNCatalogObject::Assign(other);
  const auto* constraint = dynamic_cast<const TKVNConstraint*>(&other);
  // An object that is not a constraint passes on only its base class part.
  if (constraint == nullptr) return;
  constraint_type_ = constraint->constraint_type_;
  // The order is new type, free the parts it has no use for, create the missing ones, then copy.
  // Parts that both types share are kept and overwritten.
  FreeOtherParts();
  switch (constraint_type_) {
    case kConstraintPrimaryKey:
    case kConstraintUnique:
      CreateKeyParts();
      key_columns_->Assign(*constraint->key_columns_);
      enforcing_index_id_ = constraint->enforcing_index_id_;
      source_constraints_->Assign(*constraint->source_constraints_);
      break;
    case kConstraintForeignKey:
      CreateForeignKeyParts();
      key_columns_->Assign(*constraint->key_columns_);
      enforcing_index_id_ = constraint->enforcing_index_id_;
      target_table_id_ = constraint->target_table_id_;
      target_columns_->Assign(*constraint->target_columns_);
      target_constraint_id_ = constraint->target_constraint_id_;
      update_action_ = constraint->update_action_;
      delete_action_ = constraint->delete_action_;
      break;
    case kConstraintCheck:
      CreateCheckParts();
      // The column and function lists are not copied: they would refer to the other table's
      // objects. Preparing this expression fills them from its own table.
      check_expr_->Assign(*constraint->check_expr_);
      break;
    default:
      break;
  }
  error_code_ = constraint->error_code_;
  error_message_ = constraint->error_message_;
  // Only ids were copied, so pointers cached before the call may belong to other objects and have
  // to be dropped.
  ResetReferences();
}

bool TKVNConstraint::Equals(const TKVNConfigObject& other) const {
  if (!TKVNCatalogObject::Equals(other)) return false;
  const auto* constraint = dynamic_cast<const TKVNConstraint*>(&other);
  if (constraint == nullptr) return true;
  // The types are compared before any part, which ensures that both sides have the parts used
  // below. Messages that differ only in case count as equal, such as "Bad value" and "BAD VALUE".
  if (constraint_type_ != constraint->constraint_type_ ||
      error_code_ != constraint->error_code_ ||
      !EqualsIgnoreCase(error_message_, constraint->error_message_))
    return false;
  switch (constraint_type_) {
    case kConstraintPrimaryKey:
    case kConstraintUnique:
      // source_constraints_ is left out, so a key still equals its former self after a foreign key
      // to it is added or dropped.
      return key_columns_->Equals(*constraint->key_columns_) &&
             enforcing_index_id_ == constraint->enforcing_index_id_;
    case kConstraintForeignKey:
      return key_columns_->Equals(*constraint->key_columns_) &&
             enforcing_index_id_ == constraint->enforcing_index_id_ &&
             target_table_id_ == constraint->target_table_id_ &&
             target_columns_->Equals(*constraint->target_columns_) &&
             target_constraint_id_ == constraint->target_constraint_id_ &&
             update_action_ == constraint->update_action_ &&
             delete_action_ == constraint->delete_action_;
    case kConstraintCheck:
      return check_expr_->Equals(*constraint->check_expr_);
    default:
      return true;
  }
}

// The type goes first because it tells the reader which parts follow. Nothing marks where a part
// begins, so a change to the order or to a field here needs the same change in LoadFromStream.
void TKVNConstraint::SaveToStream(TKVNMemoryStream& stream, bool structure_only) {
  TKVNCatalogObject::SaveToStream(stream, structure_only);
  stream.WriteInt32(constraint_type_);
  switch (constraint_type_) {
    case kConstraintPrimaryKey:
    case kConstraintUnique:
      key_columns_->SaveToStream(stream, structure_only);
      stream.WriteInt32(enforcing_index_id_);
      source_constraints_->SaveToStream(stream, structure_only);
      break;
    case kConstraintForeignKey:
      key_columns_->SaveToStream(stream, structure_only);
      stream.WriteInt32(enforcing_index_id_);
      stream.WriteInt32(target_table_id_);
      target_columns_->SaveToStream(stream, structure_only);
      stream.WriteInt32(target_constraint_id_);
      stream.WriteInt32(update_action_);
      stream.WriteInt32(delete_action_);
      break;
    case kConstraintCheck:
      check_expr_->SaveToStream(stream);
      break;
    default:
      break;
  }
  // A catalog that is still of an older version is read back without these two fields.
  if (GetVersion() >= kVersion204) {
    stream.WriteInt32(error_code_);
    stream.WriteString(error_message_, 0, false);
  }
}

void TKVNConstraint::LoadFromStream(TKVNMemoryStream& stream) {
  TKVNCatalogObject::LoadFromStream(stream);
  // The type takes four bytes; a stream that ends before them is reported as damaged instead of
  // being read past its end.
  if (stream.GetRemaining() < static_cast<std::int32_t>(sizeof(std::int32_t)))
    RaiseStreamDamaged(*this);
  constraint_type_ = stream.ReadInt32();
  // The instance may be one that a merge-load found again. Parts its new type still uses are kept,
  // so their lists can in turn keep the items they find again; the rest are freed.
  FreeOtherParts();
  switch (constraint_type_) {
    case kConstraintPrimaryKey:
    case kConstraintUnique:
      CreateKeyParts();
      key_columns_->LoadFromStream(stream);
      enforcing_index_id_ = stream.ReadInt32();
      source_constraints_->LoadFromStream(stream);
      break;
    case kConstraintForeignKey:
      CreateForeignKeyParts();
      key_columns_->LoadFromStream(stream);
      enforcing_index_id_ = stream.ReadInt32();
      target_table_id_ = stream.ReadInt32();
      target_columns_->LoadFromStream(stream);
      target_constraint_id_ = stream.ReadInt32();
      update_action_ = stream.ReadInt32();
      delete_action_ = stream.ReadInt32();
      break;
    case kConstraintCheck:
      CreateCheckParts();
      check_expr_->LoadFromStream(stream);
      break;
    default:
      break;
  }
  // Reset before the version test: from an older catalog the two fields are not read, and a reused
  // instance would otherwise keep its former values.
  error_code_ = 0;
  error_message_.clear();
  if (GetVersion() >= kVersion204) {
    error_code_ = stream.ReadInt32();
    error_message_ = stream.ReadString(false);
  }
  ResetReferences();
}

// Loading and the setters take any type and action, so this is where wrong ones are refused. The
// range test relies on the type values running without a gap from kConstraintPrimaryKey to
// kConstraintCheck. Actions are tested for foreign keys only, where Cascade, Set Null and Set
// Default raise although they are known values.
void TKVNConstraint::Validate() {
  TKVNCatalogObject::Validate();
  if (constraint_type_ < kConstraintPrimaryKey || constraint_type_ > kConstraintCheck)
    RaiseInvalidType();
  if (constraint_type_ != kConstraintForeignKey) return;
  for (std::int32_t action : {update_action_, delete_action_})
    if (action != kActionNone && action != kActionRestrict) RaiseInvalidAction();
}

void TKVNConstraint::RaiseInvalidType() const {
  RaiseMetadataError("The constraint type is invalid", 0, 0);
}

void TKVNConstraint::RaiseInvalidAction() const {
  RaiseMetadataError("The constraint update or delete action is invalid or not supported", 0, 0);
}

// Only a check has something to prepare. Binding its expression is also what fills the reference
// lists, so the methods that read those lists call this first.
void TKVNConstraint::Prepare() {
  if (constraint_type_ == kConstraintCheck) check_expr_->Prepare();
}

// Undoing the preparation of a check also empties its reference lists, through AfterUnprepare;
// they must not be read again before the next Prepare.
void TKVNConstraint::Unprepare() {
  if (constraint_type_ == kConstraintCheck) check_expr_->Unprepare();
}

}  // namespace kvn
