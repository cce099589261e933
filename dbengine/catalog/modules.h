// Engine modules: a named library path and the number that selects the module's lock region,
// and the loaded library with its entry points. Invariants: modules keep id 0 and are known by
// name; the module number is never copied by Assign, since each module holds its own lock
// region; a library loads only from inside the configuration's modules folder.
#ifndef DBENGINE_CATALOG_MODULES_H
#define DBENGINE_CATALOG_MODULES_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dbengine/catalog/config_objects.h"
#include "dbengine/catalog/module_entry_points.h"
#include "dbengine/catalog/lockable_config_object.h"

namespace kvn {

class TKVNValue;

inline constexpr std::int32_t kModuleExternalRoutines = 100;
inline constexpr std::int32_t kModuleTextFilter = 200;
inline constexpr std::int32_t kModuleWordGenerator = 300;
inline constexpr std::int32_t kModuleMigrator = 400;

// The entry points bound from a loaded library; nullptr where the library has none.
struct TKVNModuleEntries {
  TKVNValidateModuleEntry Validate = nullptr;
  TKVNValidateCharacterSetEntry ValidateCharacterSet = nullptr;
  TKVNOpenModuleEntry Open = nullptr;
  TKVNModuleTextEntry GetErrorMsg = nullptr;
  TKVNCloseModuleEntry Close = nullptr;
  TKVNCallRoutineEntry CallRoutine = nullptr;
  TKVNModuleBytesEntry GetOutputParams = nullptr;
  TKVNCallTextFilterEntry CallTextFilter = nullptr;
  TKVNModuleTextEntry GetOutputText = nullptr;
  TKVNCallWordGeneratorEntry CallWordGenerator = nullptr;
  TKVNModuleBytesEntry GetParams = nullptr;
  TKVNSetParamsEntry SetParams = nullptr;
  TKVNModuleTextEntry GetTableNames = nullptr;
  TKVNModuleTextEntry GetViewNames = nullptr;
  TKVNModuleTextEntry GetFunctionNames = nullptr;
  TKVNModuleTextEntry GetProcedureNames = nullptr;
  TKVNNamedTextEntry GetIndexNames = nullptr;
  TKVNNamedTextEntry GetTriggerNames = nullptr;
  TKVNNamedTextEntry GetCreateTableStatement = nullptr;
  TKVNNamedTextEntry GetCreateViewStatement = nullptr;
  TKVNNamedTextEntry GetCreateFunctionStatement = nullptr;
  TKVNNamedTextEntry GetCreateProcedureStatement = nullptr;
  TKVNTableObjectTextEntry GetCreateIndexStatement = nullptr;
  TKVNTableObjectTextEntry GetCreateTriggerStatement = nullptr;
  TKVNRowsToInsertEntry GetRowsToInsert = nullptr;
  TKVNNamedTextEntry GetInsertStatement = nullptr;
};

// A module loads its library on the first Acquire and frees it when the last load is
// released:
//
//   unloaded --LoadLibrary--> loaded (count n) --UnloadLibrary--> count n-1 ... 0 --> unloaded
//
// Questions about kind and character set load and unload around themselves. Entry points of a
// kind are bound only by the Acquire that loaded the library.
class TKVNModule : public TKVNLockableConfigObject {
 public:
  using TKVNLockableConfigObject::TKVNLockableConfigObject;
  ~TKVNModule() override;
  TKVNModule(const TKVNModule&) = delete;
  TKVNModule& operator=(const TKVNModule&) = delete;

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
  // A relative path of forward-slash names, none of them "..": one that stays inside the
  // modules folder.
  static bool IsConfinedPath(const std::string& path);

  // 202 "An error occurred with the module <name> (<inner>)".
  [[noreturn]] virtual void RaiseModuleError(const std::string& inner) const;
  [[noreturn]] virtual void RaiseLoadError(const std::string& os_error) const;
  [[noreturn]] virtual void RaiseCallError(const std::string& entry,
                                           const std::string& os_error) const;
  [[noreturn]] virtual void RaiseExecutionError(const std::string& text) const;
  // The library's last error for the handle, as an execution error; nothing for a nil handle.
  void RaiseModuleCallError(void* handle);

  // The file path inside the configuration's modules folder; empty when the path would leave
  // it, so that nothing outside the folder is ever loaded.
  std::string GetFullPath() const;
  // One more load; true only when this call loaded the library and bound its common entries.
  bool LoadLibrary();
  // One load less; with all, or at the last load, the library is freed.
  void UnloadLibrary(bool all);
  void Release() { UnloadLibrary(false); }
  // Loads the library for a kind and holds one load; a library that is not of the kind, or
  // not for the engine's character set, is unloaded again with error 202.
  void Acquire(std::int32_t kind);
  void ValidateModule(std::int32_t kind);
  void BindEntryPoints(std::int32_t kind);
  // The first kind the library accepts (0 when none or when it can't be loaded).
  std::int32_t GetModuleType();
  void CheckModuleType(std::int32_t kind);
  std::string GetTypeName() { return GetModuleTypeName(GetModuleType()); }
  // The first character set the library accepts; 255 when neither or not asked.
  std::int32_t GetCharacterSet();
  std::string GetCharacterSetText() { return GetCharacterSetName(GetCharacterSet()); }

  void* OpenHandle();
  // The handle is nil afterwards, also when closing failed.
  void CloseHandle(void*& handle);
  // Acquire and OpenHandle; a handle that cannot be opened releases the load again.
  void* AcquireHandle(std::int32_t kind);
  // CloseHandle, then one load released, also when closing failed.
  void CloseAndRelease(void*& handle);

  // External routines: every value goes in; the outputs are read back, in their order.
  void CallRoutine(void* handle, const std::string& routine,
                   const std::vector<TKVNValue*>& values, const std::vector<TKVNValue*>& outputs);
  std::string CallTextFilter(void* handle, const std::string& filter_type,
                             const std::string& text);
  // The next word from position on; empty at the end.
  std::string CallWordGenerator(void* handle, std::int32_t collation, const std::string& text,
                                std::int32_t& position, bool wildcards);
  // Migrators.
  void GetParams(void* handle, TKVNMemoryStream& params);
  void SetParams(void* handle, TKVNMemoryStream& params);
  std::string GetTableNames(void* handle);
  std::string GetViewNames(void* handle);
  std::string GetFunctionNames(void* handle);
  std::string GetProcedureNames(void* handle);
  std::string GetIndexNames(void* handle, const std::string& table);
  std::string GetTriggerNames(void* handle, const std::string& table);
  std::string GetCreateTableStatement(void* handle, const std::string& table);
  std::string GetCreateViewStatement(void* handle, const std::string& view);
  std::string GetCreateFunctionStatement(void* handle, const std::string& function);
  std::string GetCreateProcedureStatement(void* handle, const std::string& procedure);
  std::string GetCreateIndexStatement(void* handle, const std::string& table,
                                      const std::string& index);
  std::string GetCreateTriggerStatement(void* handle, const std::string& table,
                                        const std::string& trigger);
  std::int32_t GetRowsToInsert(void* handle, const std::string& table);
  std::string GetInsertStatement(void* handle, const std::string& table);

  const std::string& FilePath() const { return file_path_; }
  std::int32_t Number() const { return number_; }
  std::int32_t LoadCount() const { return load_count_; }
  bool IsLoaded() const { return library_ != nullptr; }
  // Reads the version texts from the library file without loading it.
  void ReadVersionTexts();
  // Read from the library file at each load.
  const std::string& FileVersion() const { return file_version_; }
  const std::string& FileDescription() const { return file_description_; }
  // Marks the module modified only when the path differs ignoring case.
  void SetFilePath(const std::string& path);
  void SetNumber(std::int32_t number);

 private:
  // The entry point, or a call error naming it when the library has none.
  template <typename Entry>
  Entry Need(Entry entry, const char* name) const;
  // A text through the two-call protocol: the size first, then the text.
  std::string TwoCallText(void* handle, const std::function<bool(char*, std::int32_t*)>& get);
  std::string ReadText(void* handle, TKVNModuleTextEntry entry, const char* name);
  std::string ReadNamedText(void* handle, TKVNNamedTextEntry entry, const char* name,
                            const std::string& object);
  std::string ReadTableObjectText(void* handle, TKVNTableObjectTextEntry entry, const char* name,
                                  const std::string& table, const std::string& object);
  void ReadBytes(void* handle, TKVNModuleBytesEntry entry, const char* name,
                 TKVNMemoryStream& into);
  void CheckCall(void* handle, bool result);

  std::string file_path_;  // relative to the modules folder
  std::int32_t number_ = 0;
  void* library_ = nullptr;  // the loaded library; not stored
  std::int32_t load_count_ = 0;
  std::string file_version_;
  std::string file_description_;
  TKVNModuleEntries entries_;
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
