// Indexes of a table: normal indexes, the indexes that enforce primary-key, foreign-key and
// unique constraints, and text indexes, whose keys are the words of a character or CLOB
// column. Each index column names a table column, a collation and a sort direction. From its
// columns an index knows the size of one key and the smallest index page that holds four keys.
// Invariants: a key part of a column that is neither character nor CLOB has collation 0;
// KeySize and RequiredPageSize follow every change of the index columns; a text index keys
// WordLength + 2 bytes, so words are stored and searched with at most WordLength - 1
// characters and never reach the key's row count.
#ifndef DBENGINE_CATALOG_INDEXES_H
#define DBENGINE_CATALOG_INDEXES_H

#include <cstdint>
#include <memory>
#include <string>

#include "dbengine/catalog/catalog_objects.h"
#include "dbengine/catalog/information_tables.h"

namespace kvn {

class TKVNColumn;
class TKVNColumns;
class TKVNExprToken;
class TKVNIndex;
class TKVNWordGenerator;
class TKVNWordList;

// Index types, as stored.
inline constexpr std::int32_t kIndexTypePrimaryKey = 1;
inline constexpr std::int32_t kIndexTypeForeignKey = 2;
inline constexpr std::int32_t kIndexTypeUnique = 3;
inline constexpr std::int32_t kIndexTypeText = 4;

// The longest word a new text index keys, and the bounds of the setting.
inline constexpr std::int32_t kDefaultWordLength = 30;
inline constexpr std::int32_t kMinWordLength = 1;
inline constexpr std::int32_t kMaxWordLength = 1024;

// A word generator that an engine module serves, splitting texts in place of the built-in
// rules; the configuration's word generators implement it.
class TKVNWordSource {
 public:
  virtual ~TKVNWordSource() = default;
  // The next word of the text from position on (1-based; advanced past the word); empty at
  // the end. With wildcards, "*" may stay in a word.
  virtual std::string GenerateWord(std::int32_t collation, const std::string& text,
                                   std::int32_t& position, bool wildcards) = 0;
};

// A text filter that an engine module serves; the configuration's text filters implement it.
class TKVNTextFilterSource {
 public:
  virtual ~TKVNTextFilterSource() = default;
  // The plain text of a document of the filter type.
  virtual std::string FilterText(const std::string& filter_type, const std::string& text) = 0;
};

class TKVNIndexColumn : public TKVNCatalogObject {
 public:
  using TKVNCatalogObject::TKVNCatalogObject;

  // Messages name the column the key part is on; nothing is stored.
  std::string GetName() const override;
  bool MatchesName(std::string_view name) const override;
  bool HasName() const override { return false; }
  std::string GetKindName() const override { return "index column"; }
  void ResetReferences() override;
  // A column this key part is on gets the index as a dependent.
  void RegisterReference(TKVNConfigObject* object) override;
  void UpdateReferenceID(TKVNConfigObject* object, std::int32_t new_id) override;
  void Assign(const TKVNConfigObject& other) override;
  // The same column, collation, collation source and direction; ids are not compared.
  bool Equals(const TKVNConfigObject& other) const override;
  void SaveToStream(TKVNMemoryStream& stream, bool structure_only) override;
  void LoadFromStream(TKVNMemoryStream& stream) override;
  // Text indexes take character and CLOB columns only; other indexes take no BLOB or CLOB.
  void Validate() override;

  // The table column, resolved when missing; 401 when the table has no such column.
  virtual TKVNColumn* GetColumn();
  virtual void RaiseBlobInIndex() const;
  virtual void RaiseNotTextColumn() const;

  // Takes the column's collation (case-insensitive in a text index) when the column changes.
  void SetColumn(TKVNColumn* column);
  // An explicit collation; only character and CLOB key parts keep one.
  void SetCollation(std::int32_t collation);
  void SetDescending(bool flag);
  // A key part on the column, which is now neither character nor CLOB, drops its collation.
  void ColumnTypeChanged(const TKVNColumn& column);
  // The index the key part belongs to; nullptr outside an index.
  TKVNIndex* OwnerIndex() const;
  // The column without raising; nullptr when the table has none with the id.
  TKVNColumn* FindColumn() const;

  std::int32_t ColumnID() const { return column_id_; }
  std::int32_t Collation() const { return collation_; }
  bool CollationFromColumn() const { return collation_from_column_; }
  bool Descending() const { return descending_; }

 private:
  // The table's columns; nullptr outside a table.
  TKVNColumns* TableColumns() const;

  TKVNColumn* column_ = nullptr;  // resolved; not owned
  std::int32_t column_id_ = 0;
  std::int32_t collation_ = 0;
  bool collation_from_column_ = false;
  bool descending_ = false;
};

class TKVNIndexColumns : public TKVNCatalogObjects {
 public:
  using TKVNCatalogObjects::TKVNCatalogObjects;

  std::string GetKindName() const override { return "index column"; }
  TKVNConfigObject* CreateObject() override;
  // Key parts have no names, and a column may be keyed twice.
  bool IsDuplicate(const TKVNConfigObject&, const TKVNConfigObject&) const override {
    return false;
  }
  void Changed() override { Recompute(); }
  void Assign(const TKVNConfigObject& other) override;
  void LoadFromStream(TKVNMemoryStream& stream) override;
  void Validate() override;
  std::string GetSystemTableName() const override { return "IndexColumns"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;

  TKVNIndexColumn* GetIndexColumn(std::int32_t index) const {
    return static_cast<TKVNIndexColumn*>(Item(index));
  }
  // A key size measured on an existing index.
  void SetKeySize(std::int32_t size);
  // KeySize from the key parts (or the word length), RequiredPageSize from KeySize.
  void Recompute();

  std::int32_t KeySize() const { return key_size_; }
  std::int32_t RequiredPageSize() const { return required_page_size_; }

 private:
  void ComputePageSize();

  std::int32_t key_size_ = 0;            // bytes of one key
  std::int32_t required_page_size_ = 0;  // the smallest page for four keys
};

class TKVNIndex : public TKVNCatalogObject {
 public:
  TKVNIndex(TKVNConfig* root, TKVNCatalogLink* catalog);
  ~TKVNIndex() override;

  void SetHidden(bool flag) override;
  void SetSystem(bool flag) override;
  void SetInternal(bool flag) override;
  void SetTemporary(bool flag) override;
  std::string GetKindName() const override { return "index"; }
  void ResetReferences() override;
  void CollectDependents() override;
  void RegisterReference(TKVNConfigObject* object) override;
  void UpdateReferenceID(TKVNConfigObject* object, std::int32_t new_id) override;
  // A text index follows its renamed word generator.
  void UpdateReferenceName(TKVNConfigObject* object, const std::string& new_name) override;
  // A text index whose word generator is dropped falls back to the default one.
  void DropReference(TKVNConfigObject* object) override;
  std::int64_t MemorySize() const override;
  std::int32_t CountObjects() const override;
  void Reset() override;
  void Assign(const TKVNConfigObject& other) override;
  bool Equals(const TKVNConfigObject& other) const override;
  void SaveToStream(TKVNMemoryStream& stream, bool structure_only) override;
  void LoadFromStream(TKVNMemoryStream& stream) override;
  // The name rule, the key parts, the table's index page size, then the text-index settings.
  void Validate() override;
  // An index that enforces a constraint changes only through it (error 200).
  void CheckModifiable() const override;

  virtual void RaiseWordSizeBelowMinimum() const;
  virtual void RaiseWordSizeAboveMaximum() const;
  virtual void RaiseFilterColumnNotChar() const;

  // Each stores a changed value and marks the index modified.
  void SetIndexType(std::int32_t type);
  void SetOwnerConstraint(TKVNConfigObject* constraint);
  void SetWordLength(std::int32_t length);
  void SetFilterTypeColumn(TKVNColumn* column);
  // By name from catalog version 2.03 on, by id before.
  void SetWordGenerator(TKVNWordGenerator* generator);
  void SetRebuildNeeded(bool flag) { rebuild_needed_ = flag; }

  // The constraint that owns the index, through the table's constraints: 401 when missing,
  // except in a table's working copy, which answers nullptr.
  TKVNConfigObject* GetOwnerConstraint();
  // 401 when the table has no such column; nullptr when there is none.
  TKVNColumn* GetFilterTypeColumn();
  // The generator by name (or id before 2.03), else the configuration's default one.
  TKVNWordGenerator* GetWordGenerator();
  // The text of a document of the filter type, through the configuration's first text filter
  // of that type (ignoring case); unchanged when there is none.
  std::string ApplyTextFilter(const std::string& filter_type, const std::string& text);
  // The words of the text under the collation of key part 0, sorted and without duplicates;
  // with wildcards "*" stays in words. The caller owns the list.
  std::unique_ptr<TKVNWordList> SplitWords(const std::string& text, bool wildcards);
  // The same words into a list the caller fills again and again, restarted first.
  void SplitWordsInto(const std::string& text, bool wildcards, TKVNWordList& words);

  std::int32_t IndexType() const { return index_type_; }
  bool IsPrimary() const { return is_primary_; }
  bool IsText() const { return index_type_ == kIndexTypeText; }
  TKVNIndexColumns* Columns() const { return columns_.get(); }
  std::int32_t OwnerConstraintID() const { return owner_constraint_id_; }
  std::int32_t WordLength() const { return word_length_; }
  std::int32_t FilterTypeColumnID() const { return filter_type_column_id_; }
  std::int32_t WordGeneratorID() const { return word_generator_id_; }
  const std::string& WordGeneratorName() const { return word_generator_name_; }
  bool RebuildNeeded() const { return rebuild_needed_; }
  // The table that holds the index's list; nullptr outside a table.
  TKVNTableLink* Table() const;

 private:
  template <typename T>
  void SetField(T& field, const T& value) {
    if (field == value) return;
    field = value;
    SetModified(true);
  }
  bool IsWordGenerator(const TKVNConfigObject* object) const;
  pw::Currency ListVersion() const;

  std::int32_t index_type_ = 0;  // 0 normal, 1 primary key, 2 foreign key, 3 unique, 4 text
  bool is_primary_ = false;      // set by Validate
  std::unique_ptr<TKVNIndexColumns> columns_;
  TKVNConfigObject* owner_constraint_ = nullptr;  // resolved; not owned
  std::int32_t owner_constraint_id_ = 0;          // 0 = none
  std::int32_t word_length_ = kDefaultWordLength;
  std::int32_t filter_type_column_id_ = 0;        // 0 = none
  TKVNColumn* filter_type_column_ = nullptr;      // resolved; not owned
  std::int32_t word_generator_id_ = 0;            // catalogs before 2.03
  std::string word_generator_name_;               // catalogs from 2.03
  TKVNWordGenerator* word_generator_ = nullptr;   // resolved; not owned
  bool rebuild_needed_ = false;                   // set by ALTER, cleared by the rebuild
};

class TKVNIndexes : public TKVNCatalogObjects {
 public:
  using TKVNCatalogObjects::TKVNCatalogObjects;

  std::string GetKindName() const override { return "index"; }
  TKVNConfigObject* CreateObject() override;
  std::int32_t GetMaxCount() const override { return 512; }
  std::string GetSystemTableName() const override { return "Indexes"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;

  // The columns of the table that holds the list; nullptr outside a table.
  virtual TKVNColumns* GetTableColumns() const;
  TKVNIndex* GetIndex(std::int32_t index) const { return static_cast<TKVNIndex*>(Item(index)); }
  // Position of the first index of the type; -1 when none.
  std::int32_t IndexOfType(std::int32_t type) const;
  // The non-text index with the smallest key that serves a column node or a row value of
  // columns (first one on a tie); -1 when none.
  std::int32_t FindIndexForColumns(const TKVNExprToken& node) const;
  // The first text index that serves a column node or a row value of columns; -1 when none.
  std::int32_t FindTextIndex(const TKVNExprToken& node) const;
};

}  // namespace kvn

#endif  // DBENGINE_CATALOG_INDEXES_H
