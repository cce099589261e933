// Constraints of a base table: primary key, foreign key, unique and check. Key constraints
// stand behind an enforcing index of the same table; a foreign key names its target table and
// the target's key constraint, which lists the foreign keys that reference it; a check holds a
// condition bound to the table's columns. Invariants: only the parts of the constraint's type
// exist (after Assign and LoadFromStream); references are stored as ids and resolved on first
// use (ResetReferences forgets them); a table has at most one primary key.
#ifndef DBENGINE_CATALOG_CONSTRAINTS_H
#define DBENGINE_CATALOG_CONSTRAINTS_H

#include <cstdint>
#include <memory>
#include <string>

#include "dbengine/catalog/catalog_objects.h"
#include "dbengine/catalog/column_references.h"

namespace kvn {

class TKVNBaseTable;
class TKVNColumn;
class TKVNConstraint;
class TKVNIndex;
class TKVNSchema;
class TKVNSelectedColumns;

inline constexpr std::int32_t kConstraintPrimaryKey = 1;
inline constexpr std::int32_t kConstraintForeignKey = 2;
inline constexpr std::int32_t kConstraintUnique = 3;
inline constexpr std::int32_t kConstraintCheck = 4;

inline constexpr std::int32_t kActionNone = 0;
inline constexpr std::int32_t kActionCascade = 1;
inline constexpr std::int32_t kActionSetNull = 2;
inline constexpr std::int32_t kActionSetDefault = 3;
inline constexpr std::int32_t kActionRestrict = 4;

// Restructure flags of an altered constraint (CompareForAlter).
inline constexpr std::int32_t kAlterConstraintKept = 0x1000;
inline constexpr std::int32_t kAlterForeignKeyChecked = 0x5000;

// "Primary Key", "Foreign Key", "Unique", "Check"; empty for other codes.
std::string ConstraintTypeText(std::int32_t type);
// "No Action", "Cascade", "Set Null", "Set Default", "Restrict"; empty for other codes.
std::string ReferentialActionText(std::int32_t action);

// A column of a key, by id among the owner table's columns.
class TKVNConstraintColumn : public TKVNColumnReference {
 public:
  using TKVNColumnReference::TKVNColumnReference;

  std::string GetKindName() const override { return "constraint column"; }
  // A BLOB or CLOB column cannot be part of a key.
  void Validate() override;

  // Error 100 through the constraint's RaiseMetadataError.
  virtual void RaiseBlobInConstraint(const std::string& column) const;

 protected:
  TKVNConfigObjects* ColumnSource() const override;
  // The constraint the column belongs to.
  TKVNConstraint* Constraint() const;
};

// A referenced column of a foreign key's target table.
class TKVNTargetTableColumn : public TKVNConstraintColumn {
 public:
  using TKVNConstraintColumn::TKVNConstraintColumn;

  void Validate() override { TKVNCatalogObject::Validate(); }

 protected:
  TKVNConfigObjects* ColumnSource() const override;
};

// A foreign key that references a key constraint: its table and the foreign key, by ids.
class TKVNSourceConstraint : public TKVNCatalogObject {
 public:
  using TKVNCatalogObject::TKVNCatalogObject;

  bool HasName() const override { return false; }
  std::string GetKindName() const override { return "source constraint"; }
  void ResetReferences() override;
  // The key constraint becomes a dependent of the referencing table.
  void RegisterReference(TKVNConfigObject* object) override;
  void UpdateReferenceID(TKVNConfigObject* object, std::int32_t new_id) override;
  void Assign(const TKVNConfigObject& other) override;
  bool Equals(const TKVNConfigObject& other) const override;
  void SaveToStream(TKVNMemoryStream& stream, bool structure_only) override;
  void LoadFromStream(TKVNMemoryStream& stream) override;

  // The referencing table among the schema's base tables (its working copy while it is
  // altered); 401 when missing.
  TKVNBaseTable* GetTable();
  // The referencing foreign key among that table's constraints; 401 when missing.
  TKVNConstraint* GetConstraint();
  void SetTable(TKVNBaseTable* table);
  void SetConstraint(TKVNConstraint* constraint);
  // Stores the id only while none is known.
  void SetTableIDIfUnset(std::int32_t id);
  std::int32_t TableID() const { return table_id_; }
  std::int32_t ConstraintID() const { return constraint_id_; }

 private:
  TKVNConstraint* KeyConstraint() const;

  TKVNBaseTable* table_ = nullptr;           // resolved; not owned
  std::int32_t table_id_ = 0;
  TKVNConstraint* constraint_ = nullptr;     // resolved; not owned
  std::int32_t constraint_id_ = 0;
};

class TKVNConstraintColumns : public TKVNCatalogObjects {
 public:
  using TKVNCatalogObjects::TKVNCatalogObjects;

  std::string GetKindName() const override { return "constraint column"; }
  TKVNConfigObject* CreateObject() override;
  bool IsDuplicate(const TKVNConfigObject&, const TKVNConfigObject&) const override {
    return false;
  }
  std::string GetSystemTableName() const override { return "ConstraintColumns"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;

  TKVNConstraintColumn* GetConstraintColumn(std::int32_t index) const {
    return static_cast<TKVNConstraintColumn*>(Item(index));
  }
  // Appends a column of the key.
  TKVNConstraintColumn* AddColumn(TKVNColumn* column) {
    return AddColumnReference<TKVNConstraintColumn>(*this, column);
  }
};

class TKVNTargetTableColumns : public TKVNConstraintColumns {
 public:
  using TKVNConstraintColumns::TKVNConstraintColumns;

  TKVNConfigObject* CreateObject() override;
  std::string GetSystemTableName() const override { return ""; }

  TKVNTargetTableColumn* GetTargetTableColumn(std::int32_t index) const {
    return static_cast<TKVNTargetTableColumn*>(Item(index));
  }
};

class TKVNSourceConstraints : public TKVNCatalogObjects {
 public:
  using TKVNCatalogObjects::TKVNCatalogObjects;

  std::string GetKindName() const override { return "source constraint"; }
  TKVNConfigObject* CreateObject() override;
  bool IsDuplicate(const TKVNConfigObject&, const TKVNConfigObject&) const override {
    return false;
  }

  TKVNSourceConstraint* GetSourceConstraint(std::int32_t index) const {
    return static_cast<TKVNSourceConstraint*>(Item(index));
  }
};

// The condition of a check constraint, bound to the constraint's table.
class TKVNCheckExpr : public TKVNCatalogExpr {
 public:
  explicit TKVNCheckExpr(TKVNConstraint* constraint);

  std::string GetDescription() const override { return "check constraint expression"; }
  void GetSchemaName(const TKVNExprToken* node, std::string& name) override;
  void GetTableName(const TKVNExprToken* node, std::string& name) override;
  void AddColumnReference(TKVNExprToken* node) override;
  void AddFunctionReference(TKVNExprToken* node) override;
  void AfterPrepare() override;
  void AfterUnprepare() override;
  TKVNTableLink* GetOwnerTable() const override;

 private:
  TKVNConstraint* constraint_;  // the owner; not owned
};

class TKVNConstraint : public TKVNCatalogObject, public TKVNConstraintLink {
 public:
  TKVNConstraint(TKVNConfig* root, TKVNCatalogLink* catalog);
  ~TKVNConstraint() override;

  void SetHidden(bool flag) override;
  // Each also on the parts of the type.
  void SetSystem(bool flag) override;
  void SetInternal(bool flag) override;
  void SetTemporary(bool flag) override;
  std::string GetKindName() const override { return "constraint"; }
  void ResetReferences() override;
  // Every table and view of the schema registers its references to the constraint.
  void CollectDependents() override;
  void RegisterReference(TKVNConfigObject* object) override;
  void UpdateReferenceID(TKVNConfigObject* object, std::int32_t new_id) override;
  // Check constraints: the condition's text follows a renamed column or function.
  void UpdateReferenceName(TKVNConfigObject* object, const std::string& new_name) override;
  std::int64_t MemorySize() const override;
  std::int32_t CountObjects() const override;
  void Assign(const TKVNConfigObject& other) override;
  bool Equals(const TKVNConfigObject& other) const override;
  void SaveToStream(TKVNMemoryStream& stream, bool structure_only) override;
  void LoadFromStream(TKVNMemoryStream& stream) override;
  // The name rule, the type, and a foreign key's actions.
  void Validate() override;
  // A check constraint's condition is parsed and bound.
  void Prepare() override;
  void Unprepare() override;

  // Error 100 through RaiseMetadataError.
  virtual void RaiseInvalidType() const;
  virtual void RaiseInvalidAction() const;

  // TKVNConstraintLink
  std::int32_t ConstraintType() const override { return constraint_type_; }
  void SetAltered(bool flag) override { altered_ = flag; }
  bool HasKeyColumn(std::int32_t column_id) const override;

  // Adds the parts of the new type (those that exist stay) and marks the catalog modified.
  void SetConstraintType(std::int32_t type);
  // 100 "You cannot alter the constraint type" when the type differs from the stored one.
  void CheckConstraintType(std::int32_t type) const;
  // "primary key constraint" .. "check constraint"; empty for other codes.
  std::string GetConstraintTypeName() const;

  TKVNIndex* GetEnforcingIndex();
  bool HasEnforcingIndex() const { return enforcing_index_id_ != 0; }
  void SetEnforcingIndex(TKVNIndex* index);
  TKVNBaseTable* GetTargetTable();
  void SetTargetTable(TKVNBaseTable* table);
  void SetTargetTableIDIfUnset(std::int32_t id);
  TKVNConstraint* GetTargetConstraint();
  void SetTargetConstraint(TKVNConstraint* constraint);
  void SetUpdateAction(std::int32_t action);
  void SetDeleteAction(std::int32_t action);
  void SetErrorCode(std::int32_t code);
  // Compared exactly: a change of letter case is a change.
  void SetErrorMessage(const std::string& message);
  // The schema of the owner table.
  TKVNSchema* GetSchema() const;
  // The base table whose constraints list holds this one; nullptr outside one.
  TKVNBaseTable* OwnerTable() const;
  // The table link of the owner (a base table, or a stand-in in tests).
  TKVNTableLink* OwnerTableLink() const;
  // On a key constraint: takes out the entry of the foreign key (by id), if any.
  void RemoveSourceConstraint(TKVNConstraint* foreign_key);
  // Marks this new definition altered and returns what the restructure must do to turn the
  // stored constraint into it.
  std::int32_t CompareForAlter(TKVNConstraint& stored);

  // The check condition's reference lists, driven by its preparation.
  void AddCheckColumn(TKVNExprToken* node);
  void AddCheckFunction(TKVNExprToken* node);
  void FinishCheckReferences();
  void ClearCheckReferences();

  TKVNConstraintColumns* KeyColumns() const { return key_columns_.get(); }
  TKVNTargetTableColumns* TargetTableColumns() const { return target_columns_.get(); }
  TKVNSourceConstraints* SourceConstraints() const { return source_constraints_.get(); }
  TKVNCheckExpr* CheckExpr() const { return check_expr_.get(); }
  TKVNSelectedColumns* ReferencedColumns() const { return referenced_columns_.get(); }
  TKVNSelectedConfigObjects* ReferencedFunctions() const { return referenced_functions_.get(); }
  std::int32_t EnforcingIndexID() const { return enforcing_index_id_; }
  std::int32_t TargetTableID() const { return target_table_id_; }
  std::int32_t TargetConstraintID() const { return target_constraint_id_; }
  std::int32_t UpdateAction() const { return update_action_; }
  std::int32_t DeleteAction() const { return delete_action_; }
  std::int32_t ErrorCode() const { return error_code_; }
  const std::string& ErrorMessage() const { return error_message_; }
  bool Altered() const { return altered_; }

 private:
  bool IsKey() const {
    return constraint_type_ == kConstraintPrimaryKey || constraint_type_ == kConstraintUnique;
  }
  void CreateKeyParts();
  void CreateForeignKeyParts();
  void CreateCheckParts();
  // Frees every part that the type does not have.
  void FreeOtherParts();
  // The flag on the parts of the type.
  void PassFlag(void (TKVNConfigObject::*set)(bool), bool flag);
  // The list that holds the table (base tables, or temporary tables for a working copy).
  TKVNBaseTable* FindSchemaTable(std::int32_t id) const;

  std::int32_t constraint_type_ = 0;
  std::unique_ptr<TKVNConstraintColumns> key_columns_;
  TKVNIndex* enforcing_index_ = nullptr;  // resolved; not owned
  std::int32_t enforcing_index_id_ = 0;
  TKVNBaseTable* target_table_ = nullptr;  // resolved; not owned
  std::int32_t target_table_id_ = 0;       // 0 = not known yet
  std::unique_ptr<TKVNTargetTableColumns> target_columns_;
  TKVNConstraint* target_constraint_ = nullptr;  // resolved; not owned
  std::int32_t target_constraint_id_ = 0;
  std::unique_ptr<TKVNSourceConstraints> source_constraints_;
  std::int32_t update_action_ = kActionNone;
  std::int32_t delete_action_ = kActionNone;
  std::unique_ptr<TKVNCheckExpr> check_expr_;
  std::unique_ptr<TKVNSelectedColumns> referenced_columns_;
  std::unique_ptr<TKVNSelectedConfigObjects> referenced_functions_;
  std::int32_t error_code_ = 0;
  std::string error_message_;
  bool altered_ = false;  // never stored
};

class TKVNConstraints : public TKVNCatalogObjects {
 public:
  using TKVNCatalogObjects::TKVNCatalogObjects;

  std::string GetKindName() const override { return "constraint"; }
  TKVNConfigObject* CreateObject() override;
  // The same name (ignoring case), or two primary keys.
  bool IsDuplicate(const TKVNConfigObject& a, const TKVNConfigObject& b) const override;
  std::string GetSystemTableName() const override { return "Constraints"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;

  TKVNConstraint* GetConstraint(std::int32_t index) const {
    return static_cast<TKVNConstraint*>(Item(index));
  }
};

}  // namespace kvn

#endif  // DBENGINE_CATALOG_CONSTRAINTS_H
