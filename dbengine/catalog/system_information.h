// The log object by which the configuration's lock file guards the log file, and the lists
// whose only task is to define information tables that the session and the server fill:
// log events, backups, server sessions, their locks and statistics, and update files.
#ifndef DBENGINE_CATALOG_SYSTEM_INFORMATION_H
#define DBENGINE_CATALOG_SYSTEM_INFORMATION_H

#include <cstdint>
#include <string>

#include "dbengine/catalog/config_objects.h"
#include "dbengine/catalog/lockable_config_object.h"

namespace kvn {

class TKVNLog : public TKVNLockableConfigObject {
 public:
  using TKVNLockableConfigObject::TKVNLockableConfigObject;

  std::string GetKindName() const override { return "log"; }
  // Read and write: offset 8194, length 4096; transaction: offset 8193, length 1.
  std::int32_t GetLockOffset(std::uint8_t lock_type) const override;
  std::int32_t GetLockLength(std::uint8_t lock_type) const override;
};

class TKVNLogEvents : public TKVNConfigObjects {
 public:
  using TKVNConfigObjects::TKVNConfigObjects;
  std::string GetSystemTableName() const override { return "LogEvents"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;
};

class TKVNBackups : public TKVNConfigObjects {
 public:
  using TKVNConfigObjects::TKVNConfigObjects;
  std::string GetSystemTableName() const override { return "Backups"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;
};

class TKVNServerSessions : public TKVNConfigObjects {
 public:
  using TKVNConfigObjects::TKVNConfigObjects;
  std::string GetSystemTableName() const override { return "ServerSessions"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;
};

class TKVNServerSessionLocks : public TKVNConfigObjects {
 public:
  using TKVNConfigObjects::TKVNConfigObjects;
  std::string GetSystemTableName() const override { return "ServerSessionLocks"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;
};

class TKVNServerStatistics : public TKVNConfigObjects {
 public:
  using TKVNConfigObjects::TKVNConfigObjects;
  std::string GetSystemTableName() const override { return "ServerSessionStatistics"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;
};

class TKVNUpdates : public TKVNConfigObjects {
 public:
  using TKVNConfigObjects::TKVNConfigObjects;
  std::string GetSystemTableName() const override { return "Updates"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;
};

}  // namespace kvn

#endif  // DBENGINE_CATALOG_SYSTEM_INFORMATION_H
