// Stored form, comparison and information table of migrators.
#include "dbengine/catalog/migrators.h"

#include "dbengine/catalog/information_tables.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/memory_stream.h"

namespace kvn {

std::int64_t TKVNMigrator::MemorySize() const {
  return TKVNConfigObject::MemorySize() + static_cast<std::int64_t>(module_name_.size());
}

void TKVNMigrator::Assign(const TKVNConfigObject& other) {
  TKVNConfigObject::Assign(other);
  const auto* migrator = dynamic_cast<const TKVNMigrator*>(&other);
  if (migrator != nullptr) module_name_ = migrator->module_name_;
}

bool TKVNMigrator::Equals(const TKVNConfigObject& other) const {
  const auto* migrator = dynamic_cast<const TKVNMigrator*>(&other);
  return migrator != nullptr && EqualsIgnoreCase(module_name_, migrator->module_name_);
}

void TKVNMigrator::SaveToStream(TKVNMemoryStream& stream, bool structure_only) {
  TKVNConfigObject::SaveToStream(stream, structure_only);
  stream.WriteString(module_name_, 0, false);
}

void TKVNMigrator::LoadFromStream(TKVNMemoryStream& stream) {
  TKVNConfigObject::LoadFromStream(stream);
  module_name_ = stream.ReadString(false);
}

void TKVNMigrator::SetModuleName(const std::string& name) {
  if (name == module_name_) return;
  module_name_ = name;
  SetModified(true);
}

TKVNConfigObject* TKVNMigrators::CreateObject() { return new TKVNMigrator(Root()); }

void TKVNMigrators::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineInformationTable(table,
                         {InfoVarChar("Name", 40, true), InfoClob("Description"),
                          InfoVarChar("ModuleName", 255, true)},
                         {"Name"});
}

}  // namespace kvn
