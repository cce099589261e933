// Schemas: their lists of tables, views and routines, stream form, the combined lists of
// tables and views and of routines, and the "Schema" information table.
#include "dbengine/catalog/schemas.h"

#include "dbengine/catalog/information_tables.h"
#include "dbengine/catalog/routines.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/catalog/views.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/message_format.h"

namespace kvn {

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
  views_ = std::make_unique<TKVNViews>(Root(), Catalog());
  procedures_ = std::make_unique<TKVNProcedures>(Root(), Catalog());
  functions_ = std::make_unique<TKVNFunctions>(Root(), Catalog());
  routines_ = std::make_unique<TKVNRoutines>(Root(), Catalog());
  for (TKVNConfigObject* list :
       {static_cast<TKVNConfigObject*>(views_.get()),
        static_cast<TKVNConfigObject*>(procedures_.get()),
        static_cast<TKVNConfigObject*>(functions_.get()),
        static_cast<TKVNConfigObject*>(routines_.get()),
        static_cast<TKVNConfigObject*>(base_tables_.get()),
        static_cast<TKVNConfigObject*>(temporary_tables_.get()),
        static_cast<TKVNConfigObject*>(transaction_tables_.get()),
        static_cast<TKVNConfigObject*>(statement_tables_.get()),
        static_cast<TKVNConfigObject*>(virtual_tables_.get())})
    list->SetParent(this);
  temporary_tables_->SetTemporary(true);
}

// The lists that refer go before the lists that own.
TKVNSchema::~TKVNSchema() {
  routines_.reset();
  functions_.reset();
  procedures_.reset();
  temporary_views_.reset();
  virtual_tables_.reset();
  views_.reset();
  statement_tables_.reset();
  transaction_tables_.reset();
  temporary_tables_.reset();
  base_tables_.reset();
}

void TKVNSchema::SetSystem(bool flag) {
  TKVNPrivilegedCatalogObject::SetSystem(flag);
  base_tables_->SetSystem(flag);
  views_->SetSystem(flag);
  procedures_->SetSystem(flag);
  functions_->SetSystem(flag);
}

void TKVNSchema::SetInternal(bool flag) {
  TKVNPrivilegedCatalogObject::SetInternal(flag);
  base_tables_->SetInternal(flag);
  views_->SetInternal(flag);
  procedures_->SetInternal(flag);
  functions_->SetInternal(flag);
}

void TKVNSchema::SetTemporary(bool flag) {
  TKVNPrivilegedCatalogObject::SetTemporary(flag);
  base_tables_->SetTemporary(flag);
  views_->SetTemporary(flag);
  procedures_->SetTemporary(flag);
  functions_->SetTemporary(flag);
}

std::int64_t TKVNSchema::MemorySize() const {
  return TKVNPrivilegedCatalogObject::MemorySize() + base_tables_->MemorySize() +
         temporary_tables_->MemorySize() + transaction_tables_->MemorySize() +
         statement_tables_->MemorySize() + virtual_tables_->MemorySize() +
         temporary_views_->MemorySize() + views_->MemorySize() + procedures_->MemorySize() +
         functions_->MemorySize() + routines_->MemorySize();
}

std::int32_t TKVNSchema::CountObjects() const {
  return TKVNPrivilegedCatalogObject::CountObjects() + base_tables_->CountObjects() +
         temporary_tables_->CountObjects() + virtual_tables_->CountObjects() +
         temporary_views_->CountObjects() + views_->CountObjects() +
         procedures_->CountObjects() + functions_->CountObjects() + routines_->CountObjects();
}

void TKVNSchema::Reset() {
  TKVNPrivilegedCatalogObject::Reset();
  base_tables_->Reset();
  views_->Reset();
  functions_->Reset();
  procedures_->Reset();
}

void TKVNSchema::Assign(const TKVNConfigObject& other) {
  TKVNPrivilegedCatalogObject::Assign(other);
  const auto* schema = dynamic_cast<const TKVNSchema*>(&other);
  if (schema == nullptr) return;
  base_tables_->Assign(*schema->base_tables_);
  views_->Assign(*schema->views_);
  procedures_->Assign(*schema->procedures_);
  functions_->Assign(*schema->functions_);
}

bool TKVNSchema::Equals(const TKVNConfigObject& other) const {
  const auto* schema = dynamic_cast<const TKVNSchema*>(&other);
  return TKVNPrivilegedCatalogObject::Equals(other) && schema != nullptr &&
         base_tables_->Equals(*schema->base_tables_) && views_->Equals(*schema->views_) &&
         procedures_->Equals(*schema->procedures_) && functions_->Equals(*schema->functions_);
}

void TKVNSchema::SaveToStream(TKVNMemoryStream& stream, bool structure_only) {
  TKVNPrivilegedCatalogObject::SaveToStream(stream, structure_only);
  base_tables_->SaveToStream(stream, structure_only);
  views_->SaveToStream(stream, structure_only);
  procedures_->SaveToStream(stream, structure_only);
  functions_->SaveToStream(stream, structure_only);
}

void TKVNSchema::LoadFromStream(TKVNMemoryStream& stream) {
  TKVNPrivilegedCatalogObject::LoadFromStream(stream);
  // A cut stream would read as lists without items.
  for (TKVNConfigObject* list :
       {static_cast<TKVNConfigObject*>(base_tables_.get()),
        static_cast<TKVNConfigObject*>(views_.get()),
        static_cast<TKVNConfigObject*>(procedures_.get()),
        static_cast<TKVNConfigObject*>(functions_.get())}) {
    if (stream.GetRemaining() < static_cast<std::int32_t>(sizeof(std::int32_t)))
      RaiseMetadataError("The stream data is truncated or invalid", 0, 0);
    list->LoadFromStream(stream);
  }
}

void TKVNSchema::Validate() {
  TKVNPrivilegedCatalogObject::Validate();
  base_tables_->Validate();
  views_->Validate();
  procedures_->Validate();
  functions_->Validate();
}

void TKVNSchema::Unprepare() {
  TKVNPrivilegedCatalogObject::Unprepare();
  base_tables_->Unprepare();
  views_->Unprepare();
  procedures_->Unprepare();
  functions_->Unprepare();
}

void TKVNSchema::RebuildVirtualTables() {
  virtual_tables_->Clear();
  for (std::int32_t i = 0; i < base_tables_->Count(); ++i)
    virtual_tables_->Add(base_tables_->Item(i));
  for (std::int32_t i = 0; i < views_->Count(); ++i) virtual_tables_->Add(views_->Item(i));
  if (virtual_tables_->Count() > virtual_tables_->GetMaxCount())
    virtual_tables_->RaiseMaximumReached();
}

void TKVNSchema::RebuildRoutines() {
  routines_->Clear();
  for (std::int32_t i = 0; i < functions_->Count(); ++i) routines_->Add(functions_->Item(i));
  for (std::int32_t i = 0; i < procedures_->Count(); ++i) routines_->Add(procedures_->Item(i));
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
