// Schemas: their lists of tables, stream form, combined list of tables and views, and the
// "Schema" information table.
#include "dbengine/catalog/schemas.h"

#include "dbengine/catalog/information_tables.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/catalog/views.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/message_format.h"

namespace kvn {

// Keeps a schema's table lists and moves the schema to and from its stream form. Both constructors
// build the lists through MakeLists, so every other method may use them without a null check.
// Copying, comparing, storing, validating and unpreparing run the privileged base class first and
// then pass to the base tables alone; temporary and referenced tables take no part. SaveToStream
// and LoadFromStream must agree field for field, including three list counts after the base
// tables. RebuildVirtualTables derives the combined list from the base tables.
TKVNSchema::TKVNSchema(TKVNConfig* root, TKVNCatalogLink* catalog)
    : TKVNPrivilegedCatalogObject(root, catalog) {
  MakeLists();
}

TKVNSchema::TKVNSchema(TKVNConfig* root, TKVNCatalogLink* catalog, TKVNUser* owner)
    : TKVNPrivilegedCatalogObject(root, catalog, owner) {
  MakeLists();
}

void TKVNSchema::MakeLists() {
  base_tables_ = std::make_unique<TKVNBaseTables>(Root(), Catalog());
  temporary_tables_ = std::make_unique<TKVNTemporaryTables>(Root(), Catalog());
  transaction_tables_ = std::make_unique<TKVNReferencedTables>(Root(), Catalog());
  statement_tables_ = std::make_unique<TKVNReferencedTables>(Root(), Catalog());
  virtual_tables_ = std::make_unique<TKVNVirtualTables>(Root(), Catalog());
  temporary_views_ = std::make_unique<TKVNTemporaryViews>(Root(), Catalog());
  temporary_views_->SetParent(this);
  temporary_views_->SetTemporary(true);
  // The casts give the braced list one element type, since the five lists have different classes.
  // The parent links are raw pointers back to this schema, so the lists must not outlive it.
  for (TKVNConfigObject* list :
       {static_cast<TKVNConfigObject*>(base_tables_.get()),
        static_cast<TKVNConfigObject*>(temporary_tables_.get()),
        static_cast<TKVNConfigObject*>(transaction_tables_.get()),
        static_cast<TKVNConfigObject*>(statement_tables_.get()),
        static_cast<TKVNConfigObject*>(virtual_tables_.get())})
    list->SetParent(this);
  temporary_tables_->SetTemporary(true);
}

// The lists that refer go before the lists that own.
TKVNSchema::~TKVNSchema() {
  // This is also the reverse of the order in which the header declares the fields; spelled out
  // here, it holds even if the declarations are rearranged.
  temporary_views_.reset();
  virtual_tables_.reset();
  statement_tables_.reset();
  transaction_tables_.reset();
  temporary_tables_.reset();
  base_tables_.reset();
}

// The three flag setters reach into base_tables_, so they can run only after MakeLists. The
// temporary lists keep the flag MakeLists gave them, whatever is set here.
void TKVNSchema::SetSystem(bool flag) {
  TKVNPrivilegedCatalogObject::SetSystem(flag);
  base_tables_->SetSystem(flag);
}

void TKVNSchema::SetInternal(bool flag) {
  TKVNPrivilegedCatalogObject::SetInternal(flag);
  base_tables_->SetInternal(flag);
}

void TKVNSchema::SetTemporary(bool flag) {
  TKVNPrivilegedCatalogObject::SetTemporary(flag);
  base_tables_->SetTemporary(flag);
}

std::int64_t TKVNSchema::MemorySize() const {
  return TKVNPrivilegedCatalogObject::MemorySize() + base_tables_->MemorySize() +
         temporary_tables_->MemorySize() + transaction_tables_->MemorySize() +
         statement_tables_->MemorySize() + virtual_tables_->MemorySize();
}

// Unlike MemorySize, the count leaves out the transaction and statement lists.
std::int32_t TKVNSchema::CountObjects() const {
  return TKVNPrivilegedCatalogObject::CountObjects() + base_tables_->CountObjects() +
         temporary_tables_->CountObjects() + virtual_tables_->CountObjects();
}

void TKVNSchema::Reset() {
  TKVNPrivilegedCatalogObject::Reset();
  base_tables_->Reset();
}

void TKVNSchema::Assign(const TKVNConfigObject& other) {
  TKVNPrivilegedCatalogObject::Assign(other);
  const auto* schema = dynamic_cast<const TKVNSchema*>(&other);
  // A source that is not a schema still gives its privileged part, but the base tables here stay
  // as they were.
  if (schema != nullptr) base_tables_->Assign(*schema->base_tables_);
}

bool TKVNSchema::Equals(const TKVNConfigObject& other) const {
  const auto* schema = dynamic_cast<const TKVNSchema*>(&other);
  return TKVNPrivilegedCatalogObject::Equals(other) && schema != nullptr &&
         base_tables_->Equals(*schema->base_tables_);
}

void TKVNSchema::SaveToStream(TKVNMemoryStream& stream, bool structure_only) {
  TKVNPrivilegedCatalogObject::SaveToStream(stream, structure_only);
  base_tables_->SaveToStream(stream, structure_only);
  // Each zero is a list count with no items after it, so the three take 12 bytes. LoadFromStream
  // expects them in this order.
  for (int list = 0; list < 3; ++list) stream.WriteInt32(0);  // views, procedures, functions
}

void TKVNSchema::LoadFromStream(TKVNMemoryStream& stream) {
  TKVNPrivilegedCatalogObject::LoadFromStream(stream);
  base_tables_->LoadFromStream(stream);
  // The base tables have already been read when one of these checks refuses the stream, so a
  // failed load leaves the schema partly filled.
  SkipEmptyList(stream, "views");
  SkipEmptyList(stream, "procedures");
  SkipEmptyList(stream, "functions");
}

void TKVNSchema::SkipEmptyList(TKVNMemoryStream& stream, const std::string& kind) const {
  // The length is tested before the read, so a stream that ends early gives a metadata error
  // instead of a count read past its end. With 3 bytes left it fails here; with 4 the count is
  // read.
  if (stream.GetRemaining() < static_cast<std::int32_t>(sizeof(std::int32_t)))
    RaiseMetadataError("The stream data is truncated or invalid", 0, 0);
  // Any count but 0 stops the load, because the items behind it would otherwise be taken for the
  // next field.
  if (stream.ReadInt32() != 0)
    RaiseMetadataError(FormatText("The schema holds %s, which this engine cannot read", {kind}),
                       0, 0);
}

void TKVNSchema::Validate() {
  TKVNPrivilegedCatalogObject::Validate();
  base_tables_->Validate();
}

void TKVNSchema::Unprepare() {
  TKVNPrivilegedCatalogObject::Unprepare();
  base_tables_->Unprepare();
}

void TKVNSchema::RebuildVirtualTables() {
  // The list doesn't own its entries, so clearing it leaves the tables themselves alive in
  // base_tables_.
  virtual_tables_->Clear();
  for (std::int32_t i = 0; i < base_tables_->Count(); ++i)
    virtual_tables_->Add(base_tables_->Item(i));
  // Checked once after the loop: exactly the maximum passes, one more raises the error, and by
  // then the list already holds all the entries.
  if (virtual_tables_->Count() > virtual_tables_->GetMaxCount())
    virtual_tables_->RaiseMaximumReached();
}

TKVNConfigObject* TKVNSchemas::CreateObject() { return new TKVNSchema(Root(), Catalog()); }

TKVNPrivilegedConfigObject* TKVNSchemas::CreateObjectFor(TKVNUser* user) {
  return new TKVNSchema(Root(), Catalog(), user);
}

void TKVNSchemas::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineInformationTable(table, {InfoVarChar("Name", 40, true), InfoClob("Description")},
                         {"Name"});
}

}  // namespace kvn
