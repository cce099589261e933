// Engine modules as the configuration stores them: a named library path and the number that
// selects the module's lock region. Invariants: modules keep id 0 and are known by name; the
// module number is never copied by Assign, since each module holds its own lock region.
#ifndef DBENGINE_CATALOG_MODULES_H
#define DBENGINE_CATALOG_MODULES_H

#include <cstdint>
#include <string>

#include "dbengine/catalog/config_objects.h"
#include "dbengine/catalog/lockable_config_object.h"

namespace kvn {

inline constexpr std::int32_t kModuleExternalRoutines = 100;
inline constexpr std::int32_t kModuleTextFilter = 200;
inline constexpr std::int32_t kModuleWordGenerator = 300;
inline constexpr std::int32_t kModuleMigrator = 400;

class TKVNModule : public TKVNLockableConfigObject {
 public:
  using TKVNLockableConfigObject::TKVNLockableConfigObject;

  std::string GetKindName() const override { return "module"; }
  // The configuration's databases, text filters, word generators and migrators, in this order.
  void CollectDependents() override;
  void RenameInDependents(const std::string& new_name) override;
  void DropFromDependents() override;
  void AssignID() override {}
  std::int64_t MemorySize() const override;
  void Assign(const TKVNConfigObject& other) override;
  void SaveToStream(TKVNMemoryStream& stream, bool structure_only) override;
  void LoadFromStream(TKVNMemoryStream& stream) override;
  std::int32_t GetLockOffset(std::uint8_t lock_type) const override;
  std::int32_t GetLockLength(std::uint8_t lock_type) const override;

  // The name of a module kind or character set code; empty for an unknown code.
  static std::string GetModuleTypeName(std::int32_t kind);
  static std::string GetCharacterSetName(std::int32_t character_set);

  // 202 "An error occurred with the module <name> (<inner>)".
  [[noreturn]] void RaiseModuleError(const std::string& inner) const;
  // Loads the library for a module kind and holds one load. The engine has no library loader
  // yet, so every module fails here as one whose library cannot be loaded.
  void Acquire(std::int32_t kind);

  const std::string& FilePath() const { return file_path_; }
  std::int32_t Number() const { return number_; }
  // Marks the module modified only when the path differs ignoring case.
  void SetFilePath(const std::string& path);
  void SetNumber(std::int32_t number);

 private:
  std::string file_path_;  // relative paths are taken from the configuration folder
  std::int32_t number_ = 0;
};

class TKVNModules : public TKVNConfigObjects {
 public:
  using TKVNConfigObjects::TKVNConfigObjects;

  std::string GetKindName() const override { return "module"; }
  TKVNConfigObject* CreateObject() override;
  std::int32_t GetMaxCount() const override { return 1024; }
  std::string GetSystemTableName() const override { return "Modules"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;

  TKVNModule* GetModule(std::int32_t index) const {
    return static_cast<TKVNModule*>(Item(index));
  }
};

}  // namespace kvn

#endif  // DBENGINE_CATALOG_MODULES_H
