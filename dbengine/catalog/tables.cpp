// Tables: stream and structure forms with their version gates, storage settings and their
// validation, lock regions, the structure checksum, and the schema's table lists.
#include "dbengine/catalog/tables.h"

#include <algorithm>

#include "dbengine/catalog/constraints.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/triggers.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/common_routines.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/date_time.h"
#include "dbengine/foundation/lockable_object.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/text_conversions.h"

namespace kvn {

namespace {

// Catalog versions that moved or added table fields.
constexpr pw::Currency kVersion103 = 10300;  // triggers after the indexes
// Tested with >, unlike the >= used for kVersion200 and kVersion204: a stream at exactly 10400 has
// no buffer sizes, and 10401 is the first value that has them.
constexpr pw::Currency kVersion104 = 10400;  // row, index and BLOB buffer sizes when newer

// Tables and views share this limit. It bounds the table number in Validate and the combined count
// in TKVNBaseTables::Add.
constexpr std::int32_t kMaxTablesAndViews = 4096;

}  // namespace

// Schema objects

void TKVNPrivilegedSchemaObject::Assign(const TKVNConfigObject& other) {
  TKVNPrivilegedCatalogObject::Assign(other);
  const auto* object = dynamic_cast<const TKVNPrivilegedSchemaObject*>(&other);
  // An object of another kind gives only what the base copies. The field is written directly, so
  // this line does not mark the object as modified.
  if (object != nullptr) version_ = object->version_;
}

// Another kind of object makes the cast null and the result false. TKVNVirtualTable::Equals adds
// the comparison of the lists to this one.
bool TKVNPrivilegedSchemaObject::Equals(const TKVNConfigObject& other) const {
  const auto* object = dynamic_cast<const TKVNPrivilegedSchemaObject*>(&other);
  return object != nullptr && version_ == object->version_;
}

// A stream of an older catalog is written as that version's reader reads it.
void TKVNPrivilegedSchemaObject::SaveToStream(TKVNMemoryStream& stream, bool structure_only) {
  TKVNPrivilegedCatalogObject::SaveToStream(stream, structure_only);
  // The structure form carries the version whatever the catalog's version is. In the full form of
  // an older catalog it is missing here, and TKVNBaseTable::SaveToStream writes it further on,
  // after the checksum.
  if (structure_only || GetVersion() >= kVersion204) stream.WriteCurrency(version_);
}

void TKVNPrivilegedSchemaObject::LoadFromStream(TKVNMemoryStream& stream) {
  TKVNPrivilegedCatalogObject::LoadFromStream(stream);
  // For an older stream version_ keeps its value here; TKVNBaseTable::LoadFromStream finds the
  // version later and hands it to SetLoadedVersion.
  if (GetVersion() >= kVersion204) version_ = stream.ReadCurrency();
}

void TKVNPrivilegedSchemaObject::SetVersion(pw::Currency version) {
  if (version == version_) return;
  version_ = version;
  SetModified(true);
}

// Climbs two levels: the parent of the object is its list, and the parent of the list is the
// schema. The result is null if either parent is missing or the upper one is not a schema, so
// callers must test it.
TKVNSchema* TKVNPrivilegedSchemaObject::GetSchema() const {
  const TKVNConfigObject* list = Parent();
  return list != nullptr ? dynamic_cast<TKVNSchema*>(list->Parent()) : nullptr;
}

// Virtual tables

TKVNVirtualTable::TKVNVirtualTable(TKVNConfig* root, TKVNCatalogLink* catalog)
    : TKVNPrivilegedSchemaObject(root, catalog) {
  MakeLists();
}

TKVNVirtualTable::TKVNVirtualTable(TKVNConfig* root, TKVNCatalogLink* catalog, TKVNUser* owner)
    : TKVNPrivilegedSchemaObject(root, catalog, owner) {
  MakeLists();
}

// Both constructors call this because the other methods use the three lists without a null test.
// SetParent gives each list its way back to the table.
void TKVNVirtualTable::MakeLists() {
  columns_ = std::make_unique<TKVNColumns>(Root(), Catalog());
  indexes_ = std::make_unique<TKVNIndexes>(Root(), Catalog());
  triggers_ = std::make_unique<TKVNTriggers>(Root(), Catalog());
  columns_->SetParent(this);
  indexes_->SetParent(this);
  triggers_->SetParent(this);
}

// Triggers and indexes refer to columns: they go first.
TKVNVirtualTable::~TKVNVirtualTable() {
  // Prepared state is released while all three lists still exist, triggers before columns as in
  // Unprepare. Only then are the lists freed.
  if (triggers_ != nullptr) triggers_->Unprepare();
  if (columns_ != nullptr) columns_->Unprepare();
  triggers_.reset();
  indexes_.reset();
  columns_.reset();
}

// The table and each of its lists get the flag, so a new child list must be added to this setter
// and to the two below. TKVNBaseTable does that for its constraints.
void TKVNVirtualTable::SetSystem(bool flag) {
  TKVNPrivilegedSchemaObject::SetSystem(flag);
  columns_->SetSystem(flag);
  indexes_->SetSystem(flag);
  triggers_->SetSystem(flag);
}

void TKVNVirtualTable::SetInternal(bool flag) {
  TKVNPrivilegedSchemaObject::SetInternal(flag);
  columns_->SetInternal(flag);
  indexes_->SetInternal(flag);
  triggers_->SetInternal(flag);
}

void TKVNVirtualTable::SetTemporary(bool flag) {
  TKVNPrivilegedSchemaObject::SetTemporary(flag);
  columns_->SetTemporary(flag);
  indexes_->SetTemporary(flag);
  triggers_->SetTemporary(flag);
}

// Hands this table to the catalog's list of tables and views, whose RegisterReference looks for
// objects that refer to it. Without a catalog or such a list nothing is collected.
void TKVNVirtualTable::CollectDependents() {
  if (Catalog() == nullptr || Catalog()->DefaultTablesAndViews() == nullptr) return;
  Catalog()->DefaultTablesAndViews()->RegisterReference(this);
}

// Passes the new name along to the dependents; the name of this table itself is not changed here.
void TKVNVirtualTable::RenameInDependents(const std::string& new_name) {
  if (Catalog() == nullptr || Catalog()->DefaultTablesAndViews() == nullptr) return;
  Catalog()->DefaultTablesAndViews()->UpdateReferenceName(this, new_name);
}

// Columns, indexes and triggers can each refer to the object, so the call goes on to all three
// lists. UpdateReferenceID and UpdateReferenceName take the same path.
void TKVNVirtualTable::RegisterReference(TKVNConfigObject* object) {
  TKVNPrivilegedSchemaObject::RegisterReference(object);
  columns_->RegisterReference(object);
  indexes_->RegisterReference(object);
  triggers_->RegisterReference(object);
}

void TKVNVirtualTable::UpdateReferenceID(TKVNConfigObject* object, std::int32_t new_id) {
  TKVNPrivilegedSchemaObject::UpdateReferenceID(object, new_id);
  columns_->UpdateReferenceID(object, new_id);
  indexes_->UpdateReferenceID(object, new_id);
  triggers_->UpdateReferenceID(object, new_id);
}

void TKVNVirtualTable::UpdateReferenceName(TKVNConfigObject* object,
                                           const std::string& new_name) {
  TKVNPrivilegedSchemaObject::UpdateReferenceName(object, new_name);
  columns_->UpdateReferenceName(object, new_name);
  indexes_->UpdateReferenceName(object, new_name);
  triggers_->UpdateReferenceName(object, new_name);
}

void TKVNVirtualTable::DropReference(TKVNConfigObject* object) {
  TKVNPrivilegedSchemaObject::DropReference(object);
  indexes_->DropReference(object);
}

std::int64_t TKVNVirtualTable::MemorySize() const {
  return TKVNPrivilegedSchemaObject::MemorySize() + columns_->MemorySize() +
         indexes_->MemorySize() + triggers_->MemorySize();
}

std::int32_t TKVNVirtualTable::CountObjects() const {
  return TKVNPrivilegedSchemaObject::CountObjects() + columns_->CountObjects() +
         indexes_->CountObjects() + triggers_->CountObjects();
}

void TKVNVirtualTable::Reset() {
  TKVNPrivilegedSchemaObject::Reset();
  columns_->Reset();
  indexes_->Reset();
  triggers_->Reset();
}

// table_number_ is not copied. It selects the lock region in GetLockOffset, so the copy keeps its
// own number and with it its own region.
void TKVNVirtualTable::Assign(const TKVNConfigObject& other) {
  TKVNPrivilegedSchemaObject::Assign(other);
  const auto* table = dynamic_cast<const TKVNVirtualTable*>(&other);
  if (table == nullptr) return;
  columns_->Assign(*table->columns_);
  indexes_->Assign(*table->indexes_);
  triggers_->Assign(*table->triggers_);
}

// The null test stands before the list comparisons, and && stops there for an object that is not a
// table. The table number takes no part.
bool TKVNVirtualTable::Equals(const TKVNConfigObject& other) const {
  const auto* table = dynamic_cast<const TKVNVirtualTable*>(&other);
  return TKVNPrivilegedSchemaObject::Equals(other) && table != nullptr &&
         columns_->Equals(*table->columns_) && indexes_->Equals(*table->indexes_) &&
         triggers_->Equals(*table->triggers_);
}

// The structure form ends after the indexes, without triggers and table number. LoadFromStream
// reads the full form only, so a structure stream cannot be loaded back through it.
void TKVNVirtualTable::SaveToStream(TKVNMemoryStream& stream, bool structure_only) {
  TKVNPrivilegedSchemaObject::SaveToStream(stream, structure_only);
  columns_->SaveToStream(stream, structure_only);
  if (structure_only) {
    SaveIndexStructure(stream);
    return;
  }
  indexes_->SaveToStream(stream, false);
  // For older catalogs the triggers are not written at this place; TKVNBaseTable::SaveToStream
  // puts them after the constraints.
  if (GetVersion() > kVersion102) triggers_->SaveToStream(stream, false);
  stream.WriteInt32(table_number_);
}

// A table that is not a working copy writes its whole index list. A working copy goes index by
// index, so that it can leave out key indexes that no constraint owns.
void TKVNVirtualTable::SaveIndexStructure(TKVNMemoryStream& stream) {
  if (!is_working_copy_) {
    indexes_->SaveToStream(stream, true);
    return;
  }
  for (std::int32_t i = 0; i < indexes_->Count(); ++i) {
    TKVNIndex* index = indexes_->GetIndex(i);
    // The range test counts each type from kIndexTypePrimaryKey to kIndexTypeUnique as a key
    // index, so a new constant must not fall between them unless it is one too.
    const bool key_index = index->IndexType() >= kIndexTypePrimaryKey &&
                           index->IndexType() <= kIndexTypeUnique;
    // A unique index without an owner constraint is skipped, one with an owner is written, and an
    // index outside the key range is written without asking for an owner.
    if (!key_index || index->GetOwnerConstraint() != nullptr) index->SaveToStream(stream, true);
  }
}

// Must read in the exact order and under the same version gate as the full form of SaveToStream;
// one field out of step shifts everything after it.
void TKVNVirtualTable::LoadFromStream(TKVNMemoryStream& stream) {
  TKVNPrivilegedSchemaObject::LoadFromStream(stream);
  columns_->LoadFromStream(stream);
  indexes_->LoadFromStream(stream);
  if (GetVersion() > kVersion102) triggers_->LoadFromStream(stream);
  table_number_ = stream.ReadInt32();
}

void TKVNVirtualTable::Validate() {
  TKVNPrivilegedSchemaObject::Validate();
  columns_->Validate();
  indexes_->Validate();
  triggers_->Validate();
  // Both ends are allowed: 0 and 4096 pass, while -1 and 4097 raise the error.
  if (table_number_ < 0 || table_number_ > kMaxTablesAndViews)
    RaiseMetadataError(FormatText("The table number %s is invalid", {IntToText(table_number_)}),
                       0, 0);
}

// The order matters: columns are prepared first, then linked to the columns they depend on, and
// triggers, which refer to columns, come last.
void TKVNVirtualTable::Prepare() {
  columns_->Prepare();
  columns_->LinkDependentColumns();
  triggers_->Prepare();
}

// Runs in the reverse order of Prepare, so triggers let go before the columns they refer to.
void TKVNVirtualTable::Unprepare() {
  triggers_->Unprepare();
  columns_->Unprepare();
}

void TKVNVirtualTable::AddRowIDColumn() {
  auto column = std::unique_ptr<TKVNColumn>(static_cast<TKVNColumn*>(columns_->NewObject()));
  column->SetHidden(true);
  column->SetName(kRowIDColumnName);
  column->SetDataType(kTypeInteger);
  // The unique_ptr owns the column until Add returns, so an exception from Add frees it. The
  // release afterwards leaves the list as owner; without it the column would be freed twice.
  columns_->Add(column.get());
  column.release();
}

// The region follows from the table number and the lock type, so the number must be set before a
// lock is taken and must stay the same until it is released.
std::int32_t TKVNVirtualTable::GetLockOffset(std::uint8_t lock_type) const {
  return LockRegionOf(TKVNLockRegionKind::VirtualTable, table_number_, lock_type).Offset;
}

std::int32_t TKVNVirtualTable::GetLockLength(std::uint8_t lock_type) const {
  return LockRegionOf(TKVNLockRegionKind::VirtualTable, table_number_, lock_type).Length;
}

void TKVNVirtualTable::SetTableNumber(std::int32_t number) {
  if (number == table_number_) return;
  table_number_ = number;
  SetModified(true);
}

// Base tables

TKVNBaseTable::TKVNBaseTable(TKVNConfig* root, TKVNCatalogLink* catalog)
    : TKVNVirtualTable(root, catalog) {
  MakeConstraints();
}

TKVNBaseTable::TKVNBaseTable(TKVNConfig* root, TKVNCatalogLink* catalog, TKVNUser* owner)
    : TKVNVirtualTable(root, catalog, owner) {
  MakeConstraints();
}

// Constraints hold columns of the table, so they are freed before the base destructor frees the
// columns and indexes.
TKVNBaseTable::~TKVNBaseTable() { constraints_.reset(); }

// Runs after the base constructor, so columns, indexes and triggers already exist when the
// constraint list is created.
void TKVNBaseTable::MakeConstraints() {
  constraints_ = std::make_unique<TKVNConstraints>(Root(), Catalog());
  constraints_->SetParent(this);
}

TKVNConfigObjects* TKVNBaseTable::Constraints() const { return constraints_.get(); }

void TKVNBaseTable::SetSystem(bool flag) {
  TKVNVirtualTable::SetSystem(flag);
  constraints_->SetSystem(flag);
}

void TKVNBaseTable::SetInternal(bool flag) {
  TKVNVirtualTable::SetInternal(flag);
  constraints_->SetInternal(flag);
}

void TKVNBaseTable::SetTemporary(bool flag) {
  TKVNVirtualTable::SetTemporary(flag);
  constraints_->SetTemporary(flag);
}

std::int32_t TKVNBaseTable::CountObjects() const {
  return TKVNVirtualTable::CountObjects() + constraints_->CountObjects();
}

// Constraints name columns, so they are prepared after the base has prepared and linked those.
// Unprepare goes the other way round.
void TKVNBaseTable::Prepare() {
  TKVNVirtualTable::Prepare();
  constraints_->Prepare();
}

void TKVNBaseTable::Unprepare() {
  constraints_->Unprepare();
  TKVNVirtualTable::Unprepare();
}

// A working copy stands for the table being altered, so it is called "table" even when it is
// flagged internal or temporary.
std::string TKVNBaseTable::GetKindName() const {
  if ((Internal() || Temporary()) && !IsWorkingCopy()) return "temporary table";
  return "table";
}

void TKVNBaseTable::ResetReferences() {
  TKVNVirtualTable::ResetReferences();
  // With this flag cleared, ReferenceTarget returns the table itself again and no longer looks for
  // a working copy.
  has_working_copy_ = false;
  table_manager_flag_ = false;
  foreign_keys_changed_ = false;
  alteration_flags_ = 0;
}

// Picks the table whose lists receive reference updates. During an alteration that is the working
// copy, kept among the schema's temporary tables under the same ID. The result of FindByID is
// dereferenced at once, so has_working_copy_ may be true only while such a copy is in that list.
TKVNBaseTable& TKVNBaseTable::ReferenceTarget() {
  if (!has_working_copy_ || GetSchema() == nullptr) return *this;
  return *static_cast<TKVNBaseTable*>(GetSchema()->TemporaryTables()->FindByID(ID(), true));
}

void TKVNBaseTable::RegisterReference(TKVNConfigObject* object) {
  // Calls the base above TKVNVirtualTable on purpose: the version in TKVNVirtualTable would go to
  // this table's own lists, even when the working copy is the target. The two update methods below
  // do the same.
  TKVNPrivilegedSchemaObject::RegisterReference(object);
  TKVNBaseTable& target = ReferenceTarget();
  target.Columns()->RegisterReference(object);
  target.Indexes()->RegisterReference(object);
  target.constraints_->RegisterReference(object);
  target.Triggers()->RegisterReference(object);
}

void TKVNBaseTable::UpdateReferenceID(TKVNConfigObject* object, std::int32_t new_id) {
  TKVNPrivilegedSchemaObject::UpdateReferenceID(object, new_id);
  TKVNBaseTable& target = ReferenceTarget();
  target.Columns()->UpdateReferenceID(object, new_id);
  target.Indexes()->UpdateReferenceID(object, new_id);
  target.constraints_->UpdateReferenceID(object, new_id);
  target.Triggers()->UpdateReferenceID(object, new_id);
}

void TKVNBaseTable::UpdateReferenceName(TKVNConfigObject* object, const std::string& new_name) {
  TKVNPrivilegedSchemaObject::UpdateReferenceName(object, new_name);
  TKVNBaseTable& target = ReferenceTarget();
  target.Columns()->UpdateReferenceName(object, new_name);
  target.Indexes()->UpdateReferenceName(object, new_name);
  target.constraints_->UpdateReferenceName(object, new_name);
  target.Triggers()->UpdateReferenceName(object, new_name);
}

std::int64_t TKVNBaseTable::MemorySize() const {
  return TKVNVirtualTable::MemorySize() +
         static_cast<std::int64_t>(sizeof(TKVNBaseTable) - sizeof(TKVNVirtualTable)) +
         static_cast<std::int64_t>(publish_id_.size()) + constraints_->MemorySize();
}

// Fields are copied directly and not through the setters, so no rounding or minimum is applied to
// the values taken over. has_working_copy_ and the alteration flags stay as they are, since they
// describe this object's own alteration.
void TKVNBaseTable::Assign(const TKVNConfigObject& other) {
  TKVNVirtualTable::Assign(other);
  const auto* table = dynamic_cast<const TKVNBaseTable*>(&other);
  if (table == nullptr) return;
  constraints_->Assign(*table->constraints_);
  encrypted_ = table->encrypted_;
  row_size_ = table->row_size_;
  index_page_size_ = table->index_page_size_;
  blob_block_size_ = table->blob_block_size_;
  publish_block_size_ = table->publish_block_size_;
  max_row_buffer_size_ = table->max_row_buffer_size_;
  max_index_buffer_size_ = table->max_index_buffer_size_;
  max_blob_buffer_size_ = table->max_blob_buffer_size_;
  max_publish_buffer_size_ = table->max_publish_buffer_size_;
  publish_compression_ = table->publish_compression_;
  published_ = table->published_;
  published_on_ = table->published_on_;
  publish_id_ = table->publish_id_;
  publish_mode_ = table->publish_mode_;
}

// Publishing state such as published_, published_on_ and publish_id_ is not compared, so two
// tables that differ only there count as equal.
bool TKVNBaseTable::Equals(const TKVNConfigObject& other) const {
  const auto* table = dynamic_cast<const TKVNBaseTable*>(&other);
  return TKVNVirtualTable::Equals(other) && table != nullptr &&
         constraints_->Equals(*table->constraints_) && structure_crc_ == table->structure_crc_ && encrypted_ == table->encrypted_ &&
         row_size_ == table->row_size_ && index_page_size_ == table->index_page_size_ &&
         blob_block_size_ == table->blob_block_size_ &&
         publish_block_size_ == table->publish_block_size_ &&
         max_row_buffer_size_ == table->max_row_buffer_size_ &&
         max_index_buffer_size_ == table->max_index_buffer_size_ &&
         max_blob_buffer_size_ == table->max_blob_buffer_size_;
}

// The structure form adds only encryption, sizes and publishing settings; checksum, constraints
// and buffer sizes appear in the full form alone. The order of the full form is a file format, so
// a new field needs a version gate here and the same gate at the same place in LoadFromStream.
void TKVNBaseTable::SaveToStream(TKVNMemoryStream& stream, bool structure_only) {
  TKVNVirtualTable::SaveToStream(stream, structure_only);
  if (structure_only) {
    stream.WriteBoolean(encrypted_);
    stream.WriteInt32(row_size_);
    stream.WriteInt32(index_page_size_);
    stream.WriteInt32(blob_block_size_);
    stream.WriteInt32(publish_block_size_);
    stream.WriteInt32(publish_compression_);
    stream.WriteBoolean(published_);
    return;
  }
  const pw::Currency version = GetVersion();
  stream.WriteUInt32(structure_crc_);
  // Fills the gap left by TKVNPrivilegedSchemaObject::SaveToStream, which writes the version
  // itself from kVersion204 on. The two tests are exact opposites, so the full form holds it once.
  if (version < kVersion204) stream.WriteCurrency(Version());
  stream.WriteBoolean(encrypted_);
  stream.WriteInt32(row_size_);
  stream.WriteInt32(index_page_size_);
  stream.WriteInt32(blob_block_size_);
  if (version >= kVersion200) stream.WriteInt32(publish_block_size_);
  constraints_->SaveToStream(stream, false);
  // Catalogs before 10300 keep their triggers here, behind the constraints, and not behind the
  // indexes.
  if (version < kVersion103) Triggers()->SaveToStream(stream, false);
  if (version > kVersion104) {
    stream.WriteInt32(max_row_buffer_size_);
    stream.WriteInt32(max_index_buffer_size_);
    stream.WriteInt32(max_blob_buffer_size_);
  }
  if (version >= kVersion200) {
    stream.WriteInt32(max_publish_buffer_size_);
    stream.WriteInt32(publish_compression_);
    stream.WriteBoolean(published_);
    stream.WriteInt64(published_on_);
    stream.WriteString(publish_id_, 0, false);
  }
  if (version >= kVersion204) stream.WriteInt32(publish_mode_);
}

// A field whose gate is not met is left untouched. A stream at 10400, for example, leaves the
// three buffer sizes at the values the object already had.
void TKVNBaseTable::LoadFromStream(TKVNMemoryStream& stream) {
  TKVNVirtualTable::LoadFromStream(stream);
  const pw::Currency version = GetVersion();
  structure_crc_ = stream.ReadUInt32();
  // Must be read at this point even if the value were not wanted, or encrypted_ and all later
  // fields would be read from the wrong bytes.
  if (version < kVersion204) SetLoadedVersion(stream.ReadCurrency());
  encrypted_ = stream.ReadBoolean();
  row_size_ = stream.ReadInt32();
  index_page_size_ = stream.ReadInt32();
  blob_block_size_ = stream.ReadInt32();
  if (version >= kVersion200) publish_block_size_ = stream.ReadInt32();
  constraints_->LoadFromStream(stream);
  if (version < kVersion103) Triggers()->LoadFromStream(stream);
  if (version > kVersion104) {
    max_row_buffer_size_ = stream.ReadInt32();
    max_index_buffer_size_ = stream.ReadInt32();
    max_blob_buffer_size_ = stream.ReadInt32();
  }
  if (version >= kVersion200) {
    max_publish_buffer_size_ = stream.ReadInt32();
    publish_compression_ = stream.ReadInt32();
    published_ = stream.ReadBoolean();
    published_on_ = stream.ReadInt64();
    publish_id_ = stream.ReadString(false);
  }
  if (version >= kVersion204) publish_mode_ = stream.ReadInt32();
}

// what becomes part of the pattern before FormatText fills in the number, so it must not contain a
// percent sign. With "index page size" and 1024 the text reads: The index page size is below the
// minimum of 1024.
void TKVNBaseTable::RaiseBelowMinimum(const char* what, std::int32_t minimum) const {
  RaiseMetadataError(
      FormatText(std::string("The ") + what + " is below the minimum of %s", {IntToText(minimum)}),
      0, 0);
}

void TKVNBaseTable::RaiseNotMultiple(const char* what, std::int32_t multiple) const {
  RaiseMetadataError(
      FormatText(std::string("The ") + what + " must be a multiple of %s", {IntToText(multiple)}),
      0, 0);
}

void TKVNBaseTable::Validate() {
  TKVNVirtualTable::Validate();
  constraints_->Validate();
  // The row size is derived from the columns each time, so a loaded or assigned value is replaced:
  // 61 bytes of columns give 64, and 64 stays 64. It comes after the base has validated the
  // columns.
  row_size_ = RoundUpToMultiple(Columns()->RowSize(), 8);
  struct BlockCheck {
    const char* What;
    std::int32_t Size, Minimum;
  };
  // The setters round these sizes up, but loading and Assign bypass them, so both rules are tested
  // again. An index page size of 1028 passes the minimum of 1024 and then fails, because 1028
  // leaves 4 when divided by 8.
  for (const BlockCheck& check :
       {BlockCheck{"index page size", index_page_size_, 1024},
        BlockCheck{"BLOB block size", blob_block_size_, 64},
        BlockCheck{"published updates log block size", publish_block_size_, 64}}) {
    if (check.Size < check.Minimum) RaiseBelowMinimum(check.What, check.Minimum);
    if (check.Size % 8 != 0) RaiseNotMultiple(check.What, 8);
  }
  // Buffers have a minimum but need not be a multiple of anything: 5000 is accepted for the row
  // buffer and 4095 is not.
  for (const BlockCheck& check :
       {BlockCheck{"row buffer size", max_row_buffer_size_, 4096},
        BlockCheck{"index buffer size", max_index_buffer_size_, 8192},
        BlockCheck{"BLOB buffer size", max_blob_buffer_size_, 4096},
        BlockCheck{"published updates log buffer size", max_publish_buffer_size_, 4096}}) {
    if (check.Size < check.Minimum) RaiseBelowMinimum(check.What, check.Minimum);
  }
  // Levels 0 and 9 are both allowed. SetPublishCompression takes any number, so a wrong level
  // shows up only here.
  if (publish_compression_ < 0 || publish_compression_ > 9) RaiseInvalidPublishCompression();
}

void TKVNBaseTable::RaiseInvalidPublishCompression() const {
  RaiseMetadataError(
      FormatText("The compression %s is invalid", {IntToText(publish_compression_)}), 0, 0);
}

void TKVNBaseTable::RaiseNoCandidateKey(TKVNConstraintColumns& target_columns) const {
  std::string names;
  for (std::int32_t i = 0; i < target_columns.Count(); ++i) {
    // The comma goes in front of each name but the first, giving a list such as "ID,Code" with
    // none at the end.
    if (i > 0) names += ',';
    names += target_columns.GetConstraintColumn(i)->GetColumn()->Name();
  }
  RaiseMetadataError(FormatText("No candidate keys exist in the %s table for the foreign key "
                                "columns [%s]",
                                {Name(), names}),
                     0, 0);
}

// Looks for the primary key or unique constraint that a foreign key can point at. Columns are
// compared by position, so a key on (A, B) does not serve wanted columns (B, A), nor does a key on
// (A, B, C) serve (A, B). The first match is returned; if there is none, an error is raised.
TKVNConstraint* TKVNBaseTable::FindCandidateKey(TKVNConstraintColumns& target_columns) const {
  for (std::int32_t i = 0; i < constraints_->Count(); ++i) {
    TKVNConstraint* key = constraints_->GetConstraint(i);
    const std::int32_t type = key->ConstraintType();
    if (type != kConstraintPrimaryKey && type != kConstraintUnique) continue;
    TKVNConstraintColumns& columns = *key->KeyColumns();
    if (columns.Count() != target_columns.Count()) continue;
    bool same = true;
    for (std::int32_t k = 0; same && k < columns.Count(); ++k) {
      TKVNConstraintColumn* own = columns.GetConstraintColumn(k);
      TKVNConstraintColumn* wanted = target_columns.GetConstraintColumn(k);
      // Both ID and data type must agree. The first difference sets same to false, which also ends
      // the loop.
      same = own->ColumnID() == wanted->ColumnID() &&
             own->GetColumn()->DataType() == wanted->GetColumn()->DataType();
    }
    if (same) return key;
  }
  RaiseNoCandidateKey(target_columns);
  return nullptr;
}

void TKVNBaseTable::GrantAllPrivileges(TKVNUser* grantor, TKVNAuthorization* grantee) {
  // Counts through the privilege constants, so they must be consecutive, and each value from
  // kPrivilegeSelect to kPrivilegeDrop is granted. GrantDefaultPrivileges relies on the same order
  // but stops at kPrivilegeDelete.
  for (std::int32_t privilege = kPrivilegeSelect; privilege <= kPrivilegeDrop; ++privilege)
    Grant(grantor, grantee, privilege);
}

void TKVNBaseTable::GrantDefaultPrivileges(TKVNUser* grantor, TKVNAuthorization* grantee) {
  for (std::int32_t privilege = kPrivilegeSelect; privilege <= kPrivilegeDelete; ++privilege)
    Grant(grantor, grantee, privilege);
}

// Goes through the setters, so their corrections apply: a BLOB block size of 100 becomes 104 and a
// row buffer size of 1000 becomes 4096. The index page size is not part of this call.
void TKVNBaseTable::SetStorage(std::int32_t blob_block_size, std::int32_t row_buffer_size,
                               std::int32_t index_buffer_size, std::int32_t blob_buffer_size) {
  SetBlobBlockSize(blob_block_size);
  SetMaxRowBufferSize(row_buffer_size);
  SetMaxIndexBufferSize(index_buffer_size);
  SetMaxBlobBufferSize(blob_buffer_size);
}

void TKVNBaseTable::AddColumn(const std::string& name, std::int32_t data_type,
                              std::int32_t sub_type, std::int32_t length, std::int32_t scale,
                              std::int32_t collation) {
  auto column = std::unique_ptr<TKVNColumn>(static_cast<TKVNColumn*>(Columns()->NewObject()));
  column->SetName(name);
  column->SetDataType(data_type);
  column->SetSubType(sub_type);
  column->SetLength(length);
  column->SetScale(scale);
  column->SetCollation(collation);
  Columns()->Add(column.get());
  column.release();
}

// The columns must already be in the table, since they are looked up by name. The order of the
// names becomes the order of the index columns, and an empty list gives an index without columns.
void TKVNBaseTable::AddIndex(const std::string& name, std::int32_t index_type,
                             const std::vector<std::string>& columns) {
  auto index = std::unique_ptr<TKVNIndex>(static_cast<TKVNIndex*>(Indexes()->NewObject()));
  index->SetName(name);
  index->SetIndexType(index_type);
  for (const std::string& column_name : columns) {
    auto part = std::unique_ptr<TKVNIndexColumn>(
        static_cast<TKVNIndexColumn*>(index->Columns()->NewObject()));
    part->SetColumn(Columns()->FindColumn(column_name, true));
    // Ownership passes in two steps: each part goes to the index here, and the finished index goes
    // to the table below. If something throws in between, the index is freed together with the
    // parts it already has.
    index->Columns()->Add(part.get());
    part.release();
  }
  Indexes()->Add(index.get());
  index.release();
}

void TKVNBaseTable::SetEncrypted(bool flag) { SetField(encrypted_, flag); }

void TKVNBaseTable::SetIndexPageSize(std::int32_t size) {
  // Rounds up to a multiple of 8, so 1025 becomes 1032. The minimum is not enforced here: 512 is
  // stored as it is and is refused later by Validate.
  SetField(index_page_size_, RoundUpToMultiple(size, 8));
}

void TKVNBaseTable::SetBlobBlockSize(std::int32_t size) {
  SetField(blob_block_size_, RoundUpToMultiple(size, 8));
}

void TKVNBaseTable::SetPublishBlockSize(std::int32_t size) {
  SetField(publish_block_size_, RoundUpToMultiple(size, 8));
}

void TKVNBaseTable::SetMaxRowBufferSize(std::int32_t size) {
  // Raises small sizes silently instead of refusing them: 1000 becomes 4096, while 5000 stays 5000
  // without rounding.
  SetField(max_row_buffer_size_, std::max(size, 4096));
}

void TKVNBaseTable::SetMaxIndexBufferSize(std::int32_t size) {
  SetField(max_index_buffer_size_, std::max(size, 8192));
}

void TKVNBaseTable::SetMaxBlobBufferSize(std::int32_t size) {
  SetField(max_blob_buffer_size_, std::max(size, 4096));
}

void TKVNBaseTable::SetMaxPublishBufferSize(std::int32_t size) {
  SetField(max_publish_buffer_size_, std::max(size, 4096));
}

void TKVNBaseTable::SetPublishCompression(std::int32_t level) {
  SetField(publish_compression_, level);
}

void TKVNBaseTable::SetPublishMode(std::int32_t mode) { SetField(publish_mode_, mode); }

// Flag, time and ID change together: publishing sets a fresh time and ID, unpublishing clears
// both. Publishing a table that is already published returns early, so its ID and time survive.
void TKVNBaseTable::SetPublished(bool flag) {
  if (flag == published_) return;
  published_ = flag;
  published_on_ = flag ? CurrentTimestampValue(false) : 0;
  publish_id_ = flag ? CreateGuidText() : std::string();
  SetModified(true);
}

// Marks the table as modified even when the checksum is the same, unlike the setters that compare
// first.
void TKVNBaseTable::SetStructureCRC(std::uint32_t crc) {
  structure_crc_ = crc;
  SetModified(true);
}

// The checksum is not kept up to date by the setters in this file, so this has to be called after
// the last change to the structure.
void TKVNBaseTable::UpdateStructureCRC() { SetStructureCRC(CalcStructureCRC()); }

// Gives a published table a new identity but keeps published_on_. An unpublished table has an
// empty ID and must stay that way.
void TKVNBaseTable::NewPublishID() {
  if (!published_) return;
  publish_id_ = CreateGuidText();
  SetModified(true);
}

void TKVNBaseTable::NewPublishIDs(const TKVNConfigObjects& tables) {
  // The cast passes over items that are not base tables, so a mixed list can be given.
  for (std::int32_t i = 0; i < tables.Count(); ++i)
    if (auto* table = dynamic_cast<TKVNBaseTable*>(tables.Item(i))) table->NewPublishID();
}

void TKVNBaseTable::AdjustIndexPageSize(const TKVNIndex& index) {
  // The page size only grows here. If the index needs 5000 bytes, that is rounded up to 8192: a
  // page size of 4096 becomes 8192, while 16384 stays. Multiples of 4096 also satisfy the multiple
  // of 8 that Validate asks for.
  SetField(index_page_size_,
           std::max(index_page_size_, RoundUpToMultiple(index.Columns()->RequiredPageSize(), 4096)));
}

// Returns the parts of the storage that an alteration has to deal with, as bits that can be
// combined; 0 means none of them differs. Buffer sizes are not compared, so a change in them alone
// gives 0.
std::int32_t TKVNBaseTable::CompareStorageForAlter(const TKVNBaseTable& new_table,
                                                   const TKVNBaseTable& old_table) {
  // A change of encryption is reported alone, even if page or block sizes differ as well, so a
  // caller must not read the missing bits as "unchanged".
  if (new_table.encrypted_ != old_table.encrypted_) return kAlterEncryption;
  std::int32_t flags = 0;
  if (new_table.index_page_size_ != old_table.index_page_size_) flags |= kAlterIndexPageSize;
  if (new_table.blob_block_size_ != old_table.blob_block_size_) flags |= kAlterBlobBlockSize;
  if (new_table.publish_block_size_ != old_table.publish_block_size_ ||
      new_table.publish_compression_ != old_table.publish_compression_)
    flags |= kAlterPublishing;
  return flags;
}

// Table lists

TKVNConfigObject* TKVNBaseTables::CreateObject() { return new TKVNBaseTable(Root(), Catalog()); }

TKVNPrivilegedConfigObject* TKVNBaseTables::CreateObjectFor(TKVNUser* user) {
  return new TKVNBaseTable(Root(), Catalog(), user);
}

// Null when the list has no parent or its parent is not a schema; the methods below test for that
// before they use it.
TKVNSchema* TKVNBaseTables::Schema() const { return dynamic_cast<TKVNSchema*>(Parent()); }

// A name must be unique across base and temporary tables, so each list checks itself and then asks
// the other. The flag ends the circle: this list checks and calls the temporary tables, they check
// and call back, and the second call returns at once.
void TKVNBaseTables::CheckUnique(const TKVNConfigObject& object) {
  if (checking_) return;
  TKVNScopedFlag guard(checking_);
  TKVNConfigObjects::CheckUnique(object);
  if (Schema() != nullptr) Schema()->TemporaryTables()->CheckUnique(object);
}

void TKVNBaseTables::Add(TKVNConfigObject* object) {
  // Counts tables and views together, before anything is added: at 4095 one more fits, at 4096 the
  // error is raised.
  if (Schema() != nullptr && Schema()->VirtualTables()->Count() >= kMaxTablesAndViews)
    Schema()->VirtualTables()->RaiseMaximumReached();
  TKVNPrivilegedCatalogObjects::Add(object);
}

void TKVNBaseTables::Changed() {
  // Keeps the combined list of tables and views in step with this one; Add reads its count from
  // there.
  if (Schema() != nullptr) Schema()->RebuildVirtualTables();
}

void TKVNBaseTables::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineInformationTable(
      table,
      {InfoVarChar("Name", 40, true), InfoClob("Description"), InfoClob("Attributes"),
       InfoDecimal("Version", 2), InfoBoolean("ReadOnly"), InfoBoolean("Encrypted"),
       InfoInteger("RowSize"), InfoInteger("IndexPageSize"), InfoInteger("BlobBlockSize"),
       InfoInteger("PublishBlockSize"), InfoInteger("PublishCompression"),
       InfoInteger("MaxRowBufferSize"), InfoInteger("MaxIndexBufferSize"),
       InfoInteger("MaxBlobBufferSize"), InfoInteger("MaxPublishBufferSize"),
       InfoBoolean("Published"), InfoTimestamp("PublishedOn"), InfoVarChar("PublishID", 60, true)},
      {"Name"});
}

void TKVNTemporaryTables::CheckUnique(const TKVNConfigObject& object) {
  const auto* table = dynamic_cast<const TKVNBaseTable*>(&object);
  // A working copy has the same ID as the table it stands for, so it is exempt from the check;
  // otherwise it would be held against its own original.
  if ((table != nullptr && table->IsWorkingCopy()) || checking_) return;
  TKVNScopedFlag guard(checking_);
  TKVNConfigObjects::CheckUnique(object);
  if (Schema() != nullptr) Schema()->BaseTables()->CheckUnique(object);
}

// Has the columns of the base tables list without the six for publishing, so a new general table
// column has to be added in both methods.
void TKVNTemporaryTables::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineInformationTable(
      table,
      {InfoVarChar("Name", 40, true), InfoClob("Description"), InfoClob("Attributes"),
       InfoDecimal("Version", 2), InfoBoolean("ReadOnly"), InfoBoolean("Encrypted"),
       InfoInteger("RowSize"), InfoInteger("IndexPageSize"), InfoInteger("BlobBlockSize"),
       InfoInteger("MaxRowBufferSize"), InfoInteger("MaxIndexBufferSize"),
       InfoInteger("MaxBlobBufferSize")},
      {"Name"});
}

void TKVNReferencedTables::SortByNumber() {
  Sort([](const TKVNConfigObject* a, const TKVNConfigObject* b) {
    const std::int32_t x = static_cast<const TKVNBaseTable*>(a)->TableNumber();
    const std::int32_t y = static_cast<const TKVNBaseTable*>(b)->TableNumber();
    // Compares instead of subtracting, so that no pair of numbers can overflow. The casts are
    // unchecked, so the list may hold base tables only.
    return x < y ? -1 : (x > y ? 1 : 0);
  });
}

void TKVNReferencedTables::SortByID() { Sort(CompareObjectIDs); }

// Compares neighbours only, so SortByID must run first; after SortByNumber equal IDs need not be
// adjacent. Going from the end, a deletion does not move the items still to be compared: IDs 3, 5,
// 5, 9 lose the item at index 2 and leave 3, 5, 9. An empty list or a single item skips the loop.
void TKVNReferencedTables::RemoveDuplicates() {
  for (std::int32_t i = Count() - 1; i > 0; --i)
    if (Item(i)->ID() == Item(i - 1)->ID()) Delete(i);
}

// Uses the common definition for object privileges, so a change to those columns is made there and
// not here.
void TKVNTablePrivileges::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineObjectPrivilegesTable(table);
}

}  // namespace kvn
