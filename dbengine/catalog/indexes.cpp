// Index columns, indexes and their list: key and page sizes, the validation rules, the stream
// and structure forms with the 2.03 word-generator gate, the references of text indexes to
// their filter-type column and word generator, the words of a text, and the choice of an
// index for a column or row value.
#include "dbengine/catalog/indexes.h"

#include <algorithm>

#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/config.h"
#include "dbengine/catalog/information_tables.h"
#include "dbengine/catalog/text_filters.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/common_routines.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/index_words.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/string_routines.h"
#include "dbengine/foundation/text_conversions.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_token.h"

namespace kvn {
namespace {

// Describes a table's indexes and picks the one that can serve an expression. An index owns its
// list of key parts; each part stores a column ID and finds the column through its list, index and
// table. Key and page sizes are derived from the parts' columns, or from the word length of a text
// index, and have to be recomputed when these change. A text index also records a filter-type
// column and a word generator, the latter by name from version 20300 on and by ID before, and uses
// that generator to cut texts into words.
constexpr pw::Currency kVersion203 = 20300;
// A page holds four keys besides its header and row-entry area.
constexpr std::int32_t kKeysPerPage = 4;
constexpr std::int32_t kPageOverhead = 51;
// A text key: the word slot (null byte, 16-bit length, characters) within WordLength + 2.
constexpr std::int32_t kWordKeyExtra = 2;
// Far above any page size; keeps the page arithmetic within 32 bits.
constexpr std::int32_t kMaxKeySize = 1 << 24;

// Whether key part j of the index serves the node (a column, or one item of a row value):
// the same column name and, for character columns, the same collation.
bool KeyPartServes(TKVNIndexColumn& part, const TKVNExprToken& node) {
  TKVNColumn* column = part.FindColumn();
  if (column == nullptr || !EqualsIgnoreCase(column->Name(), node.Name)) return false;
  return part.Collation() == node.Collation || !column->IsCharacter();
}

// The text-index test: a key part that took its collation from a case-sensitive column
// still serves that column, although its keys are case-insensitive.
bool TextPartServes(TKVNIndexColumn& part, const TKVNExprToken& node) {
  TKVNColumn* column = part.FindColumn();
  if (column == nullptr) return false;
  std::int32_t collation = part.Collation();
  // SetColumn adds the case-insensitive flag to the collation it copies. For a column of collation
  // C the part holds C plus the flag; a node that carries C differs, the flag is taken off and the
  // two are equal. A collation set through SetCollation is not adjusted and must match exactly.
  if (collation != node.Collation && part.CollationFromColumn())
    collation &= ~kCollationCaseInsensitive;
  return collation == node.Collation && EqualsIgnoreCase(column->Name(), node.Name);
}

}  // namespace

// ---- TKVNIndexColumn

std::string TKVNIndexColumn::GetName() const {
  TKVNColumn* column = FindColumn();
  return column != nullptr ? column->Name() : std::string();
}

bool TKVNIndexColumn::MatchesName(std::string_view name) const {
  return EqualsIgnoreCase(GetName(), name);
}

// Only the cached pointer goes; column_id_ stays, so the next GetColumn finds the column again.
void TKVNIndexColumn::ResetReferences() {
  TKVNCatalogObject::ResetReferences();
  column_ = nullptr;
}

// The index that owns the part becomes the dependent, not the part itself. The type test is needed
// because an object of another kind may carry the same ID number.
void TKVNIndexColumn::RegisterReference(TKVNConfigObject* object) {
  TKVNIndex* index = OwnerIndex();
  if (index != nullptr && dynamic_cast<TKVNColumn*>(object) != nullptr &&
      object->ID() == column_id_)
    object->GetDependents()->Add(index);
}

// The match is made against object->ID(), so this has to run while the column still returns its
// old ID.
void TKVNIndexColumn::UpdateReferenceID(TKVNConfigObject* object, std::int32_t new_id) {
  if (dynamic_cast<TKVNColumn*>(object) == nullptr || object->ID() != column_id_) return;
  column_id_ = new_id;
  SetModified(true);
}

void TKVNIndexColumn::Assign(const TKVNConfigObject& other) {
  TKVNCatalogObject::Assign(other);
  const auto* part = dynamic_cast<const TKVNIndexColumn*>(&other);
  if (part == nullptr) return;
  column_id_ = part->column_id_;
  collation_ = part->collation_;
  collation_from_column_ = part->collation_from_column_;
  descending_ = part->descending_;
}

bool TKVNIndexColumn::Equals(const TKVNConfigObject& other) const {
  const auto* part = dynamic_cast<const TKVNIndexColumn*>(&other);
  return part != nullptr && column_id_ == part->column_id_ && collation_ == part->collation_ &&
         collation_from_column_ == part->collation_from_column_ &&
         descending_ == part->descending_;
}

void TKVNIndexColumn::SaveToStream(TKVNMemoryStream& stream, bool structure_only) {
  TKVNCatalogObject::SaveToStream(stream, structure_only);
  // The structure form gives the column's name in place of its ID, so it does not depend on how
  // columns are numbered. LoadFromStream expects the ID and cannot read this form.
  if (structure_only) {
    TKVNColumn* column = GetColumn();
    stream.WriteString(column != nullptr ? column->Name() : std::string(), 0, false);
    stream.WriteInt32(collation_);
    return;
  }
  stream.WriteInt32(column_id_);
  stream.WriteInt32(collation_);
  stream.WriteBoolean(collation_from_column_);
  stream.WriteBoolean(descending_);
}

void TKVNIndexColumn::LoadFromStream(TKVNMemoryStream& stream) {
  TKVNCatalogObject::LoadFromStream(stream);
  column_id_ = stream.ReadInt32();
  collation_ = stream.ReadInt32();
  collation_from_column_ = stream.ReadBoolean();
  descending_ = stream.ReadBoolean();
}

void TKVNIndexColumn::Validate() {
  TKVNCatalogObject::Validate();
  TKVNColumn* column = GetColumn();
  if (column == nullptr) return;
  const TKVNIndex* index = OwnerIndex();
  // A text index accepts only character and CLOB columns, any other index everything except
  // kTypeLargeObject. A part outside an index falls under the second rule.
  if (index != nullptr && index->IsText()) {
    if (!column->IsCharacterOrClob()) RaiseNotTextColumn();
  } else if (column->DataType() == kTypeLargeObject) {
    RaiseBlobInIndex();
  }
}

TKVNColumns* TKVNIndexColumn::TableColumns() const {
  const TKVNIndex* index = OwnerIndex();
  TKVNTableLink* table = index != nullptr ? index->Table() : nullptr;
  return table != nullptr ? table->Columns() : nullptr;
}

TKVNColumn* TKVNIndexColumn::FindColumn() const {
  if (column_ != nullptr) return column_;
  TKVNColumns* columns = TableColumns();
  return columns != nullptr ? static_cast<TKVNColumn*>(columns->FindByID(column_id_, false))
                            : nullptr;
}

TKVNColumn* TKVNIndexColumn::GetColumn() {
  if (column_ == nullptr) {
    TKVNColumns* columns = TableColumns();
    if (columns != nullptr) column_ = static_cast<TKVNColumn*>(columns->FindByID(column_id_, true));
  }
  return column_;
}

void TKVNIndexColumn::RaiseBlobInIndex() const {
  RaiseMetadataError("BLOB columns cannot be included in a non-text index", 0, 0);
}

void TKVNIndexColumn::RaiseNotTextColumn() const {
  RaiseMetadataError(
      "Columns that are not CHAR, VARCHAR, or CLOB columns cannot be included in a text index",
      0, 0);
}

void TKVNIndexColumn::SetColumn(TKVNColumn* column) {
  // The pointer is replaced even when the ID is unchanged, which refreshes a cached column. Null
  // clears only the pointer: the stored ID and collation stay, and GetColumn would search by that
  // ID again.
  column_ = column;
  if (column == nullptr || column->ID() == column_id_) return;
  column_id_ = column->ID();
  if (column->IsCharacterOrClob()) {
    const TKVNIndex* index = OwnerIndex();
    const bool text = index != nullptr && index->IsText();
    // The owner's type is read at this moment, and a later SetIndexType does not revisit the
    // collations of the parts. To get the flag, the part must be in its list and the index must
    // already be a text index when the column is set.
    collation_ = column->Collation() | (text ? kCollationCaseInsensitive : 0);
  } else {
    collation_ = 0;
  }
  collation_from_column_ = true;
  SetModified(true);
}

void TKVNIndexColumn::SetCollation(std::int32_t collation) {
  // An explicit collation equal to the stored one changes nothing, so collation_from_column_ stays
  // true and the part is still treated as following its column.
  if (collation == collation_) return;
  TKVNColumn* column = FindColumn();
  if (column == nullptr || !column->IsCharacterOrClob()) return;
  collation_ = collation;
  collation_from_column_ = false;
  SetModified(true);
}

void TKVNIndexColumn::SetDescending(bool flag) {
  if (flag == descending_) return;
  descending_ = flag;
  SetModified(true);
}

void TKVNIndexColumn::ColumnTypeChanged(const TKVNColumn& column) {
  // A column that is still character or CLOB keeps the part's collation; only a change to another
  // type sets it back to 0, the value SetColumn gives such columns.
  if (column.ID() != column_id_ || column.IsCharacterOrClob()) return;
  collation_ = 0;
  collation_from_column_ = true;
  SetModified(true);
}

TKVNIndex* TKVNIndexColumn::OwnerIndex() const {
  const TKVNConfigObject* list = Parent();
  return list != nullptr ? dynamic_cast<TKVNIndex*>(list->Parent()) : nullptr;
}

// ---- TKVNIndexColumns

TKVNConfigObject* TKVNIndexColumns::CreateObject() {
  return new TKVNIndexColumn(Root(), Catalog());
}

void TKVNIndexColumns::Assign(const TKVNConfigObject& other) {
  TKVNCatalogObjects::Assign(other);
  const auto* parts = dynamic_cast<const TKVNIndexColumns*>(&other);
  if (parts == nullptr) return;
  key_size_ = parts->key_size_;
  required_page_size_ = parts->required_page_size_;
}

void TKVNIndexColumns::LoadFromStream(TKVNMemoryStream& stream) {
  TKVNCatalogObjects::LoadFromStream(stream);
  // The index type is read before the parts, so the right formula is chosen here, but a text index
  // still has its earlier word length. TKVNIndex::LoadFromStream recomputes once it has read the
  // new one.
  Recompute();
}

void TKVNIndexColumns::Validate() {
  TKVNCatalogObjects::Validate();
  Recompute();
}

void TKVNIndexColumns::Recompute() {
  const auto* index = dynamic_cast<const TKVNIndex*>(Parent());
  if (index != nullptr && index->IsText()) {
    key_size_ = index->WordLength() + kWordKeyExtra;
  } else {
    // Counted wide: a list read from a damaged stream may hold any number of key parts.
    std::int64_t key_size = 0;
    for (std::int32_t i = 0; i < Count(); ++i)
      if (TKVNColumn* column = GetIndexColumn(i)->FindColumn()) key_size += column->GetKeySize();
    // At the limit the page sum is 16777216 * 4 + 51 = 67108915, which still fits in 32 bits.
    // Parts whose column is not found add nothing.
    key_size_ = static_cast<std::int32_t>(std::min<std::int64_t>(key_size, kMaxKeySize));
  }
  ComputePageSize();
}

// The size set here lasts until the next Recompute, which derives it from the parts or the word
// length again.
void TKVNIndexColumns::SetKeySize(std::int32_t size) {
  size = std::clamp(size, 0, kMaxKeySize);
  if (size == key_size_) return;
  key_size_ = size;
  ComputePageSize();
}

void TKVNIndexColumns::ComputePageSize() {
  // A text index with a word length of 20 has a key size of 22, which needs 22 * 4 + 51 = 139,
  // rounded up to 144. A key size of 0 gives 51, so 56.
  required_page_size_ = RoundUpToMultiple(key_size_ * kKeysPerPage + kPageOverhead, 8);
}

void TKVNIndexColumns::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineInformationTable(
      table,
      {InfoVarChar("TableName", 40, true), InfoVarChar("IndexName", 40, true),
       InfoVarChar("ColumnName", 40, true), InfoBoolean("Descending"),
       InfoVarChar("Collation", 40, true), InfoInteger("OrdinalPos")},
      {"TableName", "IndexName", "ColumnName"});
}

// ---- TKVNIndex

TKVNIndex::TKVNIndex(TKVNConfig* root, TKVNCatalogLink* catalog)
    : TKVNCatalogObject(root, catalog),
      columns_(std::make_unique<TKVNIndexColumns>(root, catalog)) {
  // The list reaches its index through Parent(), both for the size formula and for the collation
  // of its parts, so this link has to exist before the list is used.
  columns_->SetParent(this);
}

TKVNIndex::~TKVNIndex() = default;

TKVNTableLink* TKVNIndex::Table() const {
  const auto* list = dynamic_cast<const TKVNConfigObjects*>(Parent());
  return list != nullptr ? TableOf(*list) : nullptr;
}

// The version decides whether the word generator's name or its ID counts. It comes from the list
// that holds the index; while the index is in no list, its own key-part list answers.
pw::Currency TKVNIndex::ListVersion() const {
  if (const auto* list = dynamic_cast<const TKVNCatalogObjects*>(Parent()))
    return list->GetCatalogVersion();
  return columns_->GetCatalogVersion();
}

void TKVNIndex::SetHidden(bool flag) {
  if (flag == Hidden()) return;
  TKVNCatalogObject::SetHidden(flag);
  SetModified(true);
}

void TKVNIndex::SetSystem(bool flag) {
  TKVNCatalogObject::SetSystem(flag);
  columns_->SetSystem(flag);
}

void TKVNIndex::SetInternal(bool flag) {
  TKVNCatalogObject::SetInternal(flag);
  columns_->SetInternal(flag);
}

void TKVNIndex::SetTemporary(bool flag) {
  TKVNCatalogObject::SetTemporary(flag);
  columns_->SetTemporary(flag);
}

void TKVNIndex::ResetReferences() {
  TKVNCatalogObject::ResetReferences();
  owner_constraint_ = nullptr;
  filter_type_column_ = nullptr;
  word_generator_ = nullptr;
}

// The index offers itself as the referenced object to the default tables and views, so that what
// refers to it can join its dependents, as RegisterReference below does for a column.
void TKVNIndex::CollectDependents() {
  if (Catalog() == nullptr) return;
  if (TKVNConfigObjects* tables = Catalog()->DefaultTablesAndViews())
    tables->RegisterReference(this);
}

bool TKVNIndex::IsWordGenerator(const TKVNConfigObject* object) const {
  if (!IsText() || dynamic_cast<const TKVNWordGenerator*>(object) == nullptr) return false;
  // From 20300 on the name is the reference and before that the ID; an empty name or ID 0 means
  // none is recorded. A default generator that GetWordGenerator falls back to is therefore no
  // reference.
  if (ListVersion() >= kVersion203)
    return !word_generator_name_.empty() &&
           EqualsIgnoreCase(word_generator_name_, object->GetName());
  return word_generator_id_ != 0 && word_generator_id_ == object->ID();
}

void TKVNIndex::RegisterReference(TKVNConfigObject* object) {
  if (index_type_ != kIndexTypeNormal && !IsText()) return;
  columns_->RegisterReference(object);
  if (!IsText()) return;
  const bool filter_column = dynamic_cast<TKVNColumn*>(object) != nullptr &&
                             filter_type_column_id_ != 0 &&
                             object->ID() == filter_type_column_id_;
  if (filter_column || IsWordGenerator(object)) object->GetDependents()->Add(this);
}

void TKVNIndex::UpdateReferenceID(TKVNConfigObject* object, std::int32_t new_id) {
  // The key parts are updated for every index type, although RegisterReference leaves some types
  // out, because a stored ID must follow its column in all of them.
  columns_->UpdateReferenceID(object, new_id);
  if (IsText() && dynamic_cast<TKVNColumn*>(object) != nullptr &&
      filter_type_column_id_ != 0 && object->ID() == filter_type_column_id_)
    SetField(filter_type_column_id_, new_id);
}

void TKVNIndex::UpdateReferenceName(TKVNConfigObject* object, const std::string& new_name) {
  // Before 20300 only the ID is stored, so a rename needs no change. IsWordGenerator compares with
  // the object's current name, so this must run before the object takes the new one.
  if (!IsWordGenerator(object) || ListVersion() < kVersion203) return;
  word_generator_name_ = new_name;
  SetModified(true);
}

void TKVNIndex::DropReference(TKVNConfigObject* object) {
  if (!IsWordGenerator(object)) return;
  if (ListVersion() >= kVersion203)
    word_generator_name_.clear();
  else
    word_generator_id_ = 0;
  // Without this the dropped generator would still be returned from the cache. GetWordGenerator
  // now gives the default one, and Validate records it.
  word_generator_ = nullptr;
  SetModified(true);
}

std::int64_t TKVNIndex::MemorySize() const {
  return TKVNCatalogObject::MemorySize() +
         static_cast<std::int64_t>(sizeof(TKVNIndex) - sizeof(TKVNCatalogObject)) +
         columns_->MemorySize() + StringMemorySize(word_generator_name_);
}

std::int32_t TKVNIndex::CountObjects() const {
  return TKVNCatalogObject::CountObjects() + columns_->CountObjects();
}

void TKVNIndex::Reset() {
  TKVNCatalogObject::Reset();
  columns_->Reset();
}

void TKVNIndex::Assign(const TKVNConfigObject& other) {
  TKVNCatalogObject::Assign(other);
  const auto* index = dynamic_cast<const TKVNIndex*>(&other);
  if (index == nullptr) return;
  index_type_ = index->index_type_;
  owner_constraint_id_ = index->owner_constraint_id_;
  word_length_ = index->word_length_;
  filter_type_column_id_ = index->filter_type_column_id_;
  word_generator_id_ = index->word_generator_id_;
  word_generator_name_ = index->word_generator_name_;
  columns_->Assign(*index->columns_);
}

bool TKVNIndex::Equals(const TKVNConfigObject& other) const {
  if (!TKVNCatalogObject::Equals(other)) return false;
  const auto* index = dynamic_cast<const TKVNIndex*>(&other);
  return index != nullptr && index_type_ == index->index_type_ &&
         columns_->Equals(*index->columns_) &&
         owner_constraint_id_ == index->owner_constraint_id_ &&
         word_length_ == index->word_length_ &&
         filter_type_column_id_ == index->filter_type_column_id_ &&
         word_generator_id_ == index->word_generator_id_ &&
         EqualsIgnoreCase(word_generator_name_, index->word_generator_name_);
}

void TKVNIndex::SaveToStream(TKVNMemoryStream& stream, bool structure_only) {
  TKVNCatalogObject::SaveToStream(stream, structure_only);
  stream.WriteInt32(index_type_);
  columns_->SaveToStream(stream, structure_only);
  if (structure_only) {
    if (IsText()) stream.WriteInt32(word_length_);
    return;
  }
  // Only types in this range carry the owner constraint's ID. LoadFromStream uses the same test;
  // if the two differed, all later fields would be read from the wrong place.
  if (index_type_ >= kIndexTypePrimaryKey && index_type_ <= kIndexTypeUnique)
    stream.WriteInt32(owner_constraint_id_);
  if (IsText()) {
    stream.WriteInt32(word_length_);
    stream.WriteInt32(filter_type_column_id_);
    if (ListVersion() >= kVersion203)
      stream.WriteString(word_generator_name_, 0, false);
    else
      stream.WriteInt32(word_generator_id_);
  }
}

void TKVNIndex::LoadFromStream(TKVNMemoryStream& stream) {
  TKVNCatalogObject::LoadFromStream(stream);
  index_type_ = stream.ReadInt32();
  columns_->LoadFromStream(stream);
  if (index_type_ >= kIndexTypePrimaryKey && index_type_ <= kIndexTypeUnique)
    owner_constraint_id_ = stream.ReadInt32();
  if (IsText()) {
    // The key size follows the word length, which comes after the key parts.
    word_length_ = stream.ReadInt32();
    // Checked before the length enters the key size. The lower limit kMinWordLength is not tested
    // here but in Validate.
    if (word_length_ < 0 || word_length_ > kMaxWordLength) RaiseStreamDamaged(*this);
    filter_type_column_id_ = stream.ReadInt32();
    if (ListVersion() >= kVersion203)
      word_generator_name_ = stream.ReadString(false);
    else
      word_generator_id_ = stream.ReadInt32();
    columns_->Recompute();
  }
}

void TKVNIndex::Validate() {
  TKVNCatalogObject::Validate();
  // Recomputes the required page size, so it has to come before the comparison with the table's
  // page size.
  columns_->Validate();
  TKVNTableLink* table = Table();
  // A page of exactly the required size passes: a text index with a word length of 20 needs 144,
  // so 144 is accepted and 136 is not.
  if (table != nullptr && table->IsBaseTable() &&
      table->IndexPageSize() < columns_->RequiredPageSize())
    RaiseMetadataError(FormatText("The index page size is below the required of %s",
                                  {IntToText(columns_->RequiredPageSize())}),
                       0, 0);
  // SetIndexType does not touch this flag, so it follows a new type only once Validate has run.
  is_primary_ = index_type_ == kIndexTypePrimaryKey;
  if (!IsText()) return;
  if (word_length_ < kMinWordLength) RaiseWordSizeBelowMinimum();
  if (word_length_ > kMaxWordLength) RaiseWordSizeAboveMaximum();
  TKVNColumn* filter_column = GetFilterTypeColumn();
  if (filter_column != nullptr && filter_column->DataType() != kTypeCharacter)
    RaiseFilterColumnNotChar();
  const bool recorded = ListVersion() >= kVersion203 ? !word_generator_name_.empty()
                                                      : word_generator_id_ != 0;
  // A text index with no generator recorded gets the configuration's default here, after the
  // checks that can raise; SetWordGenerator stores it as a name or an ID, according to the
  // version.
  if (!recorded && Root() != nullptr) SetWordGenerator(Root()->DefaultWordGenerator());
}

void TKVNIndex::CheckModifiable() const {
  TKVNCatalogObject::CheckModifiable();
  if (owner_constraint_id_ != 0) RaiseSystemObjectError();
}

void TKVNIndex::RaiseWordSizeBelowMinimum() const {
  RaiseMetadataError(
      FormatText("The word size is below the minimum of %s", {IntToText(kMinWordLength)}), 0,
      0);
}

void TKVNIndex::RaiseWordSizeAboveMaximum() const {
  RaiseMetadataError(
      FormatText("The word size is above the maximum of %s", {IntToText(kMaxWordLength)}), 0,
      0);
}

void TKVNIndex::RaiseFilterColumnNotChar() const {
  RaiseMetadataError("The text filter type column must be a CHAR column", 0, 0);
}

void TKVNIndex::SetIndexType(std::int32_t type) {
  if (type == index_type_) return;
  index_type_ = type;
  columns_->Recompute();
  SetModified(true);
}

void TKVNIndex::SetOwnerConstraint(TKVNConfigObject* constraint) {
  owner_constraint_ = constraint;
  SetField(owner_constraint_id_, constraint != nullptr ? constraint->ID() : 0);
}

// The length is not checked here but in Validate. On a text index a change from 20 to 30 moves the
// key size from 22 to 32 and the required page size from 144 to 184.
void TKVNIndex::SetWordLength(std::int32_t length) {
  if (length == word_length_) return;
  word_length_ = length;
  columns_->Recompute();
  SetModified(true);
}

void TKVNIndex::SetFilterTypeColumn(TKVNColumn* column) {
  filter_type_column_ = column;
  SetField(filter_type_column_id_, column != nullptr ? column->ID() : 0);
}

void TKVNIndex::SetWordGenerator(TKVNWordGenerator* generator) {
  word_generator_ = generator;
  if (ListVersion() >= kVersion203) {
    const std::string name = generator != nullptr ? generator->GetName() : std::string();
    // A name that differs only in letter case counts as the same, so the stored spelling and the
    // modified mark stay as they are; the cached pointer has been replaced already.
    if (EqualsIgnoreCase(name, word_generator_name_)) return;
    word_generator_name_ = name;
    SetModified(true);
  } else {
    SetField(word_generator_id_, generator != nullptr ? generator->ID() : 0);
  }
}

TKVNConfigObject* TKVNIndex::GetOwnerConstraint() {
  if (owner_constraint_ != nullptr || owner_constraint_id_ == 0) return owner_constraint_;
  TKVNTableLink* table = Table();
  TKVNConfigObjects* constraints = table != nullptr ? table->Constraints() : nullptr;
  if (constraints != nullptr)
    owner_constraint_ = constraints->FindByID(owner_constraint_id_, !table->IsWorkingCopy());
  return owner_constraint_;
}

TKVNColumn* TKVNIndex::GetFilterTypeColumn() {
  if (filter_type_column_ != nullptr || filter_type_column_id_ == 0) return filter_type_column_;
  TKVNTableLink* table = Table();
  if (table != nullptr && table->Columns() != nullptr)
    filter_type_column_ =
        static_cast<TKVNColumn*>(table->Columns()->FindByID(filter_type_column_id_, true));
  return filter_type_column_;
}

TKVNWordGenerator* TKVNIndex::GetWordGenerator() {
  if (word_generator_ != nullptr || Root() == nullptr) return word_generator_;
  TKVNWordGenerators* generators = Root()->WordGenerators();
  TKVNConfigObject* found = nullptr;
  if (generators != nullptr) {
    found = ListVersion() >= kVersion203 ? generators->FindByName(word_generator_name_, false)
                                         : generators->FindByID(word_generator_id_, false);
  }
  // A generator that is not found is replaced by the default one without changing the stored name
  // or ID. The choice is cached, so a generator added later is not picked up until
  // ResetReferences, DropReference or SetWordGenerator changes the pointer.
  word_generator_ =
      found != nullptr ? static_cast<TKVNWordGenerator*>(found) : Root()->DefaultWordGenerator();
  return word_generator_;
}

std::string TKVNIndex::ApplyTextFilter(const std::string& filter_type, const std::string& text) {
  TKVNTextFilters* filters = Root() != nullptr ? Root()->TextFilters() : nullptr;
  for (std::int32_t i = 0; filters != nullptr && i < filters->Count(); ++i) {
    auto* filter = static_cast<TKVNTextFilter*>(filters->Item(i));
    if (!EqualsIgnoreCase(filter->FilterType(), filter_type)) continue;
    auto* source = dynamic_cast<TKVNTextFilterSource*>(filter);
    // The first filter of the type decides: if it is no TKVNTextFilterSource, the text comes back
    // unchanged and later filters of that type are not tried.
    return source != nullptr ? source->FilterText(filter_type, text) : text;
  }
  return text;
}

std::unique_ptr<TKVNWordList> TKVNIndex::SplitWords(const std::string& text, bool wildcards) {
  auto words = std::make_unique<TKVNWordList>(0);
  SplitWordsInto(text, wildcards, *words);
  return words;
}

void TKVNIndex::SplitWordsInto(const std::string& text, bool wildcards, TKVNWordList& words) {
  // The first key part's collation serves for the whole text, whichever column the text came from.
  const std::int32_t collation =
      columns_->Count() > 0 ? columns_->GetIndexColumn(0)->Collation() : 0;
  words.Restart(collation);
  // The built-in "Default" generator is System: it and a missing one split by the built-in
  // rules.
  TKVNWordGenerator* generator = GetWordGenerator();
  TKVNWordSource* source = generator != nullptr && !generator->System()
                               ? dynamic_cast<TKVNWordSource*>(generator)
                               : nullptr;
  // The position starts at 1 and is the loop's only state: the generator has to move it past the
  // word it returns and give an empty word at the end of the text, or the loop would not end.
  std::int32_t position = 1;
  for (;;) {
    const std::string word = source != nullptr
                                 ? source->GenerateWord(collation, text, position, wildcards)
                                 : NextIndexWord(collation, text, position, wildcards);
    if (word.empty()) break;
    words.Add(word);
  }
}

// ---- TKVNIndexes

TKVNConfigObject* TKVNIndexes::CreateObject() { return new TKVNIndex(Root(), Catalog()); }

TKVNColumns* TKVNIndexes::GetTableColumns() const {
  TKVNTableLink* table = TableOf(*this);
  return table != nullptr ? table->Columns() : nullptr;
}

std::int32_t TKVNIndexes::IndexOfType(std::int32_t type) const {
  for (std::int32_t i = 0; i < Count(); ++i)
    if (GetIndex(i)->IndexType() == type) return i;
  return -1;
}

std::int32_t TKVNIndexes::FindIndexForColumns(const TKVNExprToken& node) const {
  const bool row = node.Kind == kKindRowValue;
  const std::int32_t n = row ? node.ItemCount() : 1;
  std::int32_t best = -1;
  for (std::int32_t i = 0; i < Count(); ++i) {
    TKVNIndex* index = GetIndex(i);
    TKVNIndexColumns* parts = index->Columns();
    // An index with more parts than the node has items still qualifies, since only its first n
    // parts are compared: the row (A, B) can use an index on A, B, C but not one on B, A. An empty
    // row finds nothing.
    if (index->IsText() || parts->Count() < n || n < 1) continue;
    bool serves = true;
    for (std::int32_t j = 0; j < n && serves; ++j) {
      const TKVNExprToken* item = row ? node.Item(j) : &node;
      // The compared parts must all ascend or all descend, so that one scan direction fits them;
      // parts after the first n are not looked at.
      serves = item != nullptr && KeyPartServes(*parts->GetIndexColumn(j), *item) &&
               parts->GetIndexColumn(j)->Descending() == parts->GetIndexColumn(0)->Descending();
    }
    // The smallest key wins and a tie keeps the earlier index: key sizes 24, 12 and 12 give
    // position 1.
    if (serves && (best < 0 || parts->KeySize() < GetIndex(best)->Columns()->KeySize()))
      best = i;
  }
  return best;
}

std::int32_t TKVNIndexes::FindTextIndex(const TKVNExprToken& node) const {
  const bool row = node.Kind == kKindRowValue;
  const std::int32_t n = row ? node.ItemCount() : 1;
  for (std::int32_t i = 0; i < Count(); ++i) {
    TKVNIndex* index = GetIndex(i);
    TKVNIndexColumns* parts = index->Columns();
    if (!index->IsText() || parts->Count() < n || n < 1) continue;
    bool serves = true;
    for (std::int32_t j = 0; j < n && serves; ++j) {
      const TKVNExprToken* item = row ? node.Item(j) : &node;
      serves = item != nullptr && TextPartServes(*parts->GetIndexColumn(j), *item);
    }
    // Unlike FindIndexForColumns, this stops at the first index that fits and compares neither key
    // sizes nor sort directions.
    if (serves) return i;
  }
  return -1;
}

void TKVNIndexes::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineInformationTable(
      table,
      {InfoVarChar("TableName", 40, true), InfoVarChar("Name", 40, true), InfoClob("Description"),
       InfoVarChar("Type", 15, true), InfoVarChar("OwnerConstraint", 40, true),
       InfoInteger("IndexedWordLength"), InfoVarChar("FilterTypeColumn", 40, true),
       InfoVarChar("WordGenerator", 40, true)},
      {"TableName", "Name", "Type"});
}

}  // namespace kvn
