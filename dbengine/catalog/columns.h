// Columns of tables, views and result sets, and the list that lays out their row. A column
// carries its data type (type, sub-type, length, size, scale, collation), its NOT NULL rule and
// its value rules (identity, generated, computed, default expression, BLOB compression).
// Invariants: each expression exists exactly while its flag is set; the reference lists of the
// generated and computed expressions exist while either flag is set; a row buffer is a 17-byte
// header followed, per stored column in list order, by a null-flag byte and the value (9 bytes
// for a BLOB reference: the flag, the first block and the size); computed columns get an
// offset but no bytes.
#ifndef DBENGINE_CATALOG_COLUMNS_H
#define DBENGINE_CATALOG_COLUMNS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/catalog_objects.h"
// kRowHeaderSize: the bytes of the row header that precedes the columns in a row buffer.
#include "dbengine/foundation/row_values.h"

namespace kvn {

class TKVNColumn;
class TKVNColumns;
class TKVNExprBuilder;
class TKVNExprParser;
class TKVNExprValidater;

// The source tables already looked up while the columns of one definition resolve their
// sources, by the qualified name their source names give them.
struct TKVNSourceTables {
  struct Entry {
    std::string Database;
    std::string Schema;
    std::string Table;
    TKVNTableLink* Link = nullptr;
    // Where the next column of the table is looked for first: the columns of a definition
    // mostly name their source's columns in the source's order.
    std::int32_t NextColumn = 0;
  };
  std::vector<Entry> Entries;
};

// A non-owning selection of columns.
class TKVNSelectedColumns : public TKVNSelectedConfigObjects {
 public:
  using TKVNSelectedConfigObjects::TKVNSelectedConfigObjects;
  std::string GetKindName() const override { return "column"; }
  TKVNColumn* GetColumn(std::int32_t index) const;
};

// The name of the hidden row-number column that tables start with.
inline constexpr const char* kRowIDColumnName = "__RowID";

// ALTER TABLE restructure flags that a column change contributes (CompareForAlter).
inline constexpr std::int32_t kAlterColumnKept = 0x280;
inline constexpr std::int32_t kAlterColumnConverted = 0x285;
inline constexpr std::int32_t kAlterBlobsRewritten = 0x5;
inline constexpr std::int32_t kAlterRowsChecked = 0x21000;
inline constexpr std::int32_t kAlterKeysRebuilt = 0x5009;
inline constexpr std::int32_t kAlterIndexesRebuilt = 0x809;

// The expression of a generated, computed or default column. Without a catalog it binds only
// the columns of its own list, through the parser, validator and builder that list holds.
class TKVNColumnExpr : public TKVNCatalogExpr {
 public:
  explicit TKVNColumnExpr(TKVNColumn* column);
  ~TKVNColumnExpr() override;

  std::string GetDescription() const override { return "column expression"; }
  bool OwnsTree() const override { return owns_tree_; }
  TKVNExprToken* Parse() override;
  // The column's type is the type the value must fit.
  void Validate() override;
  // In a catalog, the schema of the column's table; without one "Default".
  void GetSchemaName(const TKVNExprToken* node, std::string& name) override;
  void GetTableName(const TKVNExprToken* node, std::string& name) override;
  // In a catalog, as every catalog expression binds; without one, columns of the own list.
  void BindName(TKVNExprToken* node, std::uint8_t kind) override;
  TKVNTableLink* GetOwnerTable() const override;
  void AddColumnReference(TKVNExprToken* node) override;
  void AddFunctionReference(TKVNExprToken* node) override;
  void AfterPrepare() override;
  void AfterUnprepare() override;
  void BuildText(const TKVNExprToken* node, bool formatted, std::string& text, bool with_values,
                 bool with_costs) override;

  TKVNColumn* Column() const { return column_; }
  void SetOwnsTree(bool owns) { owns_tree_ = owns; }

 protected:
  // The lists the expression's references go to.
  virtual TKVNSelectedColumns* ReferenceColumns() const = 0;
  virtual TKVNSelectedConfigObjects* ReferenceFunctions() const = 0;
  // Whether a call of a function marks the column as calling functions.
  virtual bool MarksFunctionCalls() const { return true; }
  virtual std::int32_t ParseFlags() const;
  // The SQL services: the configuration's while the expression binds in a catalog, else those
  // of the column's list (columns of cursors and result sets).
  TKVNExprParser* Parser() const;
  TKVNExprValidater* Validator() const;
  TKVNExprBuilder* Builder() const;

 private:
  TKVNColumn* column_;     // the owner; not owned
  bool owns_tree_ = true;
};

class TKVNGeneratedColumnExpr : public TKVNColumnExpr {
 public:
  using TKVNColumnExpr::TKVNColumnExpr;
  std::string GetDescription() const override { return "generated column expression"; }

 protected:
  std::int32_t ParseFlags() const override;
  TKVNSelectedColumns* ReferenceColumns() const override;
  TKVNSelectedConfigObjects* ReferenceFunctions() const override;
};

class TKVNComputedColumnExpr : public TKVNColumnExpr {
 public:
  using TKVNColumnExpr::TKVNColumnExpr;
  std::string GetDescription() const override { return "computed column expression"; }

 protected:
  TKVNSelectedColumns* ReferenceColumns() const override;
  TKVNSelectedConfigObjects* ReferenceFunctions() const override;
};

class TKVNDefaultColumnExpr : public TKVNColumnExpr {
 public:
  using TKVNColumnExpr::TKVNColumnExpr;
  std::string GetDescription() const override { return "default column expression"; }
  // No tree without a catalog.
  TKVNExprToken* Parse() override;

 protected:
  std::int32_t ParseFlags() const override;
  TKVNSelectedColumns* ReferenceColumns() const override;
  TKVNSelectedConfigObjects* ReferenceFunctions() const override;
  bool MarksFunctionCalls() const override { return false; }
};

class TKVNColumn : public TKVNCatalogObject {
 public:
  TKVNColumn(TKVNConfig* root, TKVNCatalogLink* catalog);
  ~TKVNColumn() override;

  void SetHidden(bool flag) override;
  void SetReadOnly(bool flag) override;
  std::string GetKindName() const override { return "column"; }
  void CollectDependents() override;
  void RenameInDependents(const std::string& new_name) override;
  void RegisterReference(TKVNConfigObject* object) override;
  void UpdateReferenceID(TKVNConfigObject* object, std::int32_t new_id) override;
  // Rewrites the expressions' texts where they name the renamed column or function.
  void UpdateReferenceName(TKVNConfigObject* object, const std::string& new_name) override;
  std::int64_t MemorySize() const override;
  void Assign(const TKVNConfigObject& other) override;
  bool Equals(const TKVNConfigObject& other) const override;
  void SaveToStream(TKVNMemoryStream& stream, bool structure_only) override;
  void LoadFromStream(TKVNMemoryStream& stream) override;
  // The name rule, then the type, size, scale, compression, identity and generated rules.
  void Validate() override;
  void Prepare() override;
  void Unprepare() override;
  // The row-number column is the engine's own.
  void CheckModifiable() const override;

  // Error 100 with each rule's message.
  virtual void RaiseInvalidDataType() const;
  virtual void RaiseSizeBelowMinimum() const;
  virtual void RaiseSizeAboveMaximum() const;
  virtual void RaiseScaleBelowMinimum() const;
  virtual void RaiseScaleAboveMaximum() const;
  virtual void RaiseInvalidIdentityType() const;
  virtual void RaiseIdentityDefault() const;
  virtual void RaiseRestartNotIdentity() const;
  virtual void RaiseInvalidCompression() const;
  virtual void RaiseIdentityGenerated() const;
  virtual void RaiseGeneratedDefault() const;

  // Each stores a changed value and marks the column modified; the type setters keep the
  // attributes consistent with the type.
  void SetDataType(std::int32_t type);
  void SetSubType(std::int32_t sub_type);
  void SetLength(std::int32_t length);
  void SetScale(std::int32_t scale);
  // Also the explicit collation of this column's key parts in the table's key indexes.
  void SetCollation(std::int32_t collation);
  void SetCaseInsensitive(bool flag);
  void SetNotNull(bool flag);
  void SetErrorCode(std::int32_t code);
  void SetErrorMessage(const std::string& message);
  void SetGenerated(bool flag);
  void SetComputed(bool flag);
  void SetHasDefault(bool flag);
  void SetIdentity(bool flag);
  void SetGeneratedByDefault(bool flag);
  void SetIdentitySeed(std::int32_t seed);
  void SetIdentityIncrement(std::int32_t increment);
  void SetCompression(std::int32_t compression);
  void SetSourceName(const std::string& name);
  // Not stored: lives until the rebuild that honours it. Only identity columns restart.
  void SetRestartIdentity(bool flag);
  void SetRowOffset(std::int32_t offset) { row_offset_ = offset; }
  void SetInUniqueKey(bool flag) { in_unique_key_ = flag; }
  void SetInPrimaryKey(bool flag) { in_primary_key_ = flag; }
  void SetMappedNumber(std::int32_t number) { mapped_number_ = number; }
  void SetCopyPosition(std::int32_t position) { copy_position_ = position; }
  void SetCallsFunctions(bool flag) { calls_functions_ = flag; }

  // Bytes of the column in an index key: the null byte and the value.
  std::int32_t GetKeySize() const { return data_size_ + 1; }
  // Bytes of the column in a row buffer (9 for a BLOB or CLOB reference).
  std::int32_t GetRowBytes() const;
  bool IsCharacter() const;
  bool IsCharacterOrClob() const;
  // The restructure flags that turning existing into this definition asks of ALTER TABLE;
  // marks the dependent constraints altered and the dependent indexes for a rebuild.
  std::int32_t CompareForAlter(TKVNColumn& existing);
  // The column a view's or result set's column comes from, following SourceName through
  // updateable views down to a base table's column; the column itself when it has no source.
  TKVNColumn* ResolveSourceColumn();
  // InPrimaryKey and InUniqueKey from the first primary-key or unique constraint of the base
  // table that the source column, followed through every view, belongs to.
  void ResolveSourceKeyFlags();
  // The same for one of several columns defined together: their first source tables are
  // looked up once in `tables`, which must not outlive a change of the catalog.
  void ResolveSourceKeyFlags(TKVNSourceTables& tables);
  // The list that holds the column; nullptr before it is added to one.
  TKVNColumns* OwnerList() const;

  std::int32_t RowOffset() const { return row_offset_; }
  // Where RowOffset() and Length() keep their values, for layouts that read them in place.
  const std::int32_t* RowOffsetAt() const { return &row_offset_; }
  const std::int32_t* LengthAt() const { return &length_; }
  std::int32_t DataType() const { return data_type_; }
  std::int32_t SubType() const { return sub_type_; }
  std::int32_t Length() const { return length_; }
  std::int32_t DataSize() const { return data_size_; }
  std::int32_t Scale() const { return scale_; }
  std::int32_t Collation() const { return collation_; }
  bool NotNull() const { return not_null_; }
  std::int32_t ErrorCode() const { return error_code_; }
  const std::string& ErrorMessage() const { return error_message_; }
  bool Generated() const { return generated_; }
  TKVNGeneratedColumnExpr* GeneratedExpr() const { return generated_expr_.get(); }
  bool Identity() const { return identity_; }
  bool GeneratedByDefault() const { return generated_by_default_; }
  std::int32_t IdentitySeed() const { return identity_seed_; }
  std::int32_t IdentityIncrement() const { return identity_increment_; }
  bool Computed() const { return computed_; }
  TKVNComputedColumnExpr* ComputedExpr() const { return computed_expr_.get(); }
  TKVNSelectedColumns* ReferencedColumns() const { return referenced_columns_.get(); }
  TKVNSelectedColumns* DependentColumns() const { return dependent_columns_.get(); }
  bool CallsFunctions() const { return calls_functions_; }
  // User functions called by the generated or computed expression.
  TKVNSelectedConfigObjects* ReferencedFunctions() const { return referenced_functions_.get(); }
  bool HasDefault() const { return has_default_; }
  TKVNDefaultColumnExpr* DefaultExpr() const { return default_expr_.get(); }
  TKVNSelectedColumns* DefaultColumns() const { return default_columns_.get(); }
  TKVNSelectedConfigObjects* DefaultFunctions() const { return default_functions_.get(); }
  std::int32_t Compression() const { return compression_; }
  const std::string& SourceName() const { return source_name_; }
  bool InUniqueKey() const { return in_unique_key_; }
  bool InPrimaryKey() const { return in_primary_key_; }
  std::int32_t MappedNumber() const { return mapped_number_; }
  std::int32_t CopyPosition() const { return copy_position_; }
  bool RestartIdentity() const { return restart_identity_; }

 private:
  void RaiseRule(const std::string& message) const;
  template <typename T>
  void SetField(T& field, const T& value) {
    if (field == value) return;
    field = value;
    SetModified(true);
  }
  // The source column one step on and the table it belongs to; nullptr without a source.
  TKVNColumn* SourceStep(TKVNTableLink*& table, TKVNSourceTables* tables = nullptr) const;
  void ResolveKeyFlags(TKVNSourceTables* tables);
  // The expression and its lists made or freed, without marking the column modified.
  void MakeGenerated(bool flag);
  void MakeComputed(bool flag);
  void MakeDefault(bool flag);
  // The generated and computed expressions' reference lists, made when missing.
  void EnsureReferenceLists();
  void FreeReferenceLists();
  // Passes the column's collation to its key parts in the table's key indexes.
  void PassCollationToKeyIndexes();
  // The expression of the kind in other copied into the one of this column.
  void CopyExpressions(const TKVNColumn& other);

  std::int32_t row_offset_ = 0;
  std::int32_t data_type_ = 0;   // 0 = not set
  std::int32_t sub_type_ = 0;
  std::int32_t length_ = 0;
  std::int32_t data_size_ = 0;   // bytes in a row buffer, without the null byte
  std::int32_t scale_ = 0;
  std::int32_t collation_ = 0;
  bool not_null_ = false;
  std::int32_t error_code_ = 0;  // 0 = the engine's own error
  std::string error_message_;
  bool generated_ = false;
  std::unique_ptr<TKVNGeneratedColumnExpr> generated_expr_;
  bool identity_ = false;
  bool generated_by_default_ = false;
  std::int32_t identity_seed_ = 0;
  std::int32_t identity_increment_ = 1;
  bool computed_ = false;
  std::unique_ptr<TKVNComputedColumnExpr> computed_expr_;
  std::unique_ptr<TKVNSelectedColumns> referenced_columns_;
  std::unique_ptr<TKVNSelectedColumns> dependent_columns_;  // always present
  bool calls_functions_ = false;
  std::unique_ptr<TKVNSelectedConfigObjects> referenced_functions_;
  bool has_default_ = false;
  std::unique_ptr<TKVNDefaultColumnExpr> default_expr_;
  std::unique_ptr<TKVNSelectedColumns> default_columns_;
  std::unique_ptr<TKVNSelectedConfigObjects> default_functions_;
  std::int32_t compression_ = 0;  // 0..9 for BLOB and CLOB, else 0
  std::string source_name_;       // [database.][schema.]table.column of a view's column
  bool in_unique_key_ = false;
  bool in_primary_key_ = false;
  std::int32_t mapped_number_ = 0;   // 0 = use Position
  std::int32_t copy_position_ = -1;  // in a rebuild copy; -1 = a column the rebuild adds
  bool restart_identity_ = false;    // not stored
};

class TKVNColumns : public TKVNCatalogObjects {
 public:
  TKVNColumns(TKVNConfig* root, TKVNCatalogLink* catalog);
  ~TKVNColumns() override;

  std::string GetKindName() const override { return "column"; }
  // A derived table's view is named by the alias the query gave it.
  std::string GetParentName() const override;
  TKVNConfigObject* CreateObject() override;
  std::int32_t GetMaxCount() const override { return 2048; }
  // Each does the base operation and then lays out the row.
  void Validate() override;
  void Assign(const TKVNConfigObject& other) override;
  void LoadFromStream(TKVNMemoryStream& stream) override;
  std::string GetSystemTableName() const override { return "TableColumns"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;
  std::int64_t MemorySize() const override;

  TKVNColumn* GetColumn(std::int32_t index) const {
    return static_cast<TKVNColumn*>(Item(index));
  }
  TKVNColumn* FindColumn(const std::string& name, bool raise) const {
    return static_cast<TKVNColumn*>(FindByName(name, raise));
  }
  // Offsets, RowSize and the six selections.
  void LayoutRow();
  // Each column learns which generated and computed columns use it; run after preparing.
  void LinkDependentColumns();

  std::int32_t RowSize() const { return row_size_; }
  TKVNSelectedColumns* BlobColumns() const { return blob_columns_.get(); }
  TKVNSelectedColumns* NotNullColumns() const { return not_null_columns_.get(); }
  TKVNSelectedColumns* GeneratedColumns() const { return generated_columns_.get(); }
  TKVNSelectedColumns* IdentityColumns() const { return identity_columns_.get(); }
  TKVNSelectedColumns* ComputedColumns() const { return computed_columns_.get(); }
  TKVNSelectedColumns* DefaultColumns() const { return default_columns_.get(); }

  // The SQL services of the column expressions of a list without a catalog; not owned.
  TKVNExprParser* Parser = nullptr;
  TKVNExprValidater* Validator = nullptr;
  TKVNExprBuilder* Builder = nullptr;

 private:
  std::int32_t row_size_ = kRowHeaderSize;
  std::unique_ptr<TKVNSelectedColumns> blob_columns_;
  std::unique_ptr<TKVNSelectedColumns> not_null_columns_;
  std::unique_ptr<TKVNSelectedColumns> generated_columns_;
  std::unique_ptr<TKVNSelectedColumns> identity_columns_;
  std::unique_ptr<TKVNSelectedColumns> computed_columns_;
  std::unique_ptr<TKVNSelectedColumns> default_columns_;
};

}  // namespace kvn

#endif  // DBENGINE_CATALOG_COLUMNS_H
