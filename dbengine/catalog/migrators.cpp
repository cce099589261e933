// Stored form, comparison and information table of migrators.
#include "dbengine/catalog/migrators.h"

#include "dbengine/catalog/information_tables.h"
#include "dbengine/foundation/collation.h"

namespace kvn {

bool TKVNMigrator::Equals(const TKVNConfigObject& other) const {
  const auto* migrator = dynamic_cast<const TKVNMigrator*>(&other);
  return migrator != nullptr && EqualsIgnoreCase(ModuleName(), migrator->ModuleName());
}

TKVNConfigObject* TKVNMigrators::CreateObject() { return new TKVNMigrator(Root()); }

void TKVNMigrators::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineInformationTable(table,
                         {InfoVarChar("Name", 40, true), InfoClob("Description"),
                          InfoVarChar("ModuleName", 255, true)},
                         {"Name"});
}

}  // namespace kvn
