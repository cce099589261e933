// Migrators as the configuration stores them: named entries that refer to a migration module
// by name. Two migrators are equal when their module names are (ignoring case), whatever
// their ids, names and descriptions.
#ifndef DBENGINE_CATALOG_MIGRATORS_H
#define DBENGINE_CATALOG_MIGRATORS_H

#include <cstdint>
#include <string>

#include "dbengine/catalog/config_objects.h"
#include "dbengine/catalog/text_filters.h"

namespace kvn {

class TKVNMigrator : public TKVNModuleReferrer {
 public:
  using TKVNModuleReferrer::TKVNModuleReferrer;

  std::string GetKindName() const override { return "migrator"; }
  bool Equals(const TKVNConfigObject& other) const override;
};

class TKVNMigrators : public TKVNConfigObjects {
 public:
  using TKVNConfigObjects::TKVNConfigObjects;

  std::string GetKindName() const override { return "migrator"; }
  TKVNConfigObject* CreateObject() override;
  std::string GetSystemTableName() const override { return "Migrators"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;

  TKVNMigrator* GetMigrator(std::int32_t index) const {
    return static_cast<TKVNMigrator*>(Item(index));
  }
};

}  // namespace kvn

#endif  // DBENGINE_CATALOG_MIGRATORS_H
