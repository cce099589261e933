// Engine modules: their stored form with its version gate, lock region, kind and character
// set names, and the "Modules" information table.
#include "dbengine/catalog/modules.h"

#include "dbengine/catalog/config.h"
#include "dbengine/catalog/databases.h"
#include "dbengine/catalog/information_tables.h"
#include "dbengine/catalog/migrators.h"
#include "dbengine/catalog/text_filters.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/lockable_object.h"
#include "dbengine/foundation/memory_stream.h"

#include <vector>

namespace kvn {

namespace {

constexpr std::int32_t kModuleError = 202;

// The lists whose objects may name a module, in the order they are asked.
std::vector<TKVNConfigObjects*> ModuleReferrers(const TKVNConfig* root) {
  if (root == nullptr) return {};
  return {root->Databases(), root->TextFilters(), root->WordGenerators(), root->Migrators()};
}

}  // namespace

void TKVNModule::CollectDependents() {
  for (TKVNConfigObjects* list : ModuleReferrers(Root())) list->RegisterReference(this);
}

void TKVNModule::RenameInDependents(const std::string& new_name) {
  for (TKVNConfigObjects* list : ModuleReferrers(Root())) list->UpdateReferenceName(this, new_name);
}

void TKVNModule::DropFromDependents() {
  for (TKVNConfigObjects* list : ModuleReferrers(Root())) list->DropReference(this);
}

void TKVNModule::RaiseModuleError(const std::string& inner) const {
  throw EKVNException(kModuleError, FormatText("An error occurred with the %s %s (%s)",
                                               {GetKindName(), GetName(), inner}));
}

void TKVNModule::Acquire(std::int32_t /*kind*/) {
  RaiseModuleError(FormatText("The module could not be loaded (OS Error: %s)",
                              {"this engine loads no module libraries"}));
}

std::int64_t TKVNModule::MemorySize() const {
  return TKVNLockableConfigObject::MemorySize() + static_cast<std::int64_t>(file_path_.size());
}

void TKVNModule::Assign(const TKVNConfigObject& other) {
  TKVNLockableConfigObject::Assign(other);
  const auto* module = dynamic_cast<const TKVNModule*>(&other);
  if (module != nullptr) file_path_ = module->file_path_;
}

void TKVNModule::SaveToStream(TKVNMemoryStream& stream, bool structure_only) {
  TKVNLockableConfigObject::SaveToStream(stream, structure_only);
  stream.WriteString(file_path_, 0, false);
  stream.WriteInt32(number_);
}

// Configurations written before 2.04 store no module number.
void TKVNModule::LoadFromStream(TKVNMemoryStream& stream) {
  TKVNLockableConfigObject::LoadFromStream(stream);
  file_path_ = stream.ReadString(false);
  number_ = GetVersion() >= kVersion204 ? stream.ReadInt32() : 0;
}

std::int32_t TKVNModule::GetLockOffset(std::uint8_t lock_type) const {
  return LockRegionOf(TKVNLockRegionKind::Module, number_, lock_type).Offset;
}

std::int32_t TKVNModule::GetLockLength(std::uint8_t lock_type) const {
  return LockRegionOf(TKVNLockRegionKind::Module, number_, lock_type).Length;
}

std::string TKVNModule::GetModuleTypeName(std::int32_t kind) {
  switch (kind) {
    case kModuleExternalRoutines: return "External Routines";
    case kModuleTextFilter: return "Text Filter";
    case kModuleWordGenerator: return "Word Generator";
    case kModuleMigrator: return "Migrator";
    default: return "";
  }
}

std::string TKVNModule::GetCharacterSetName(std::int32_t character_set) {
  switch (character_set) {
    case 0: return "ANSI";
    case 1: return "Unicode";
    default: return "";
  }
}

void TKVNModule::SetFilePath(const std::string& path) {
  if (EqualsIgnoreCase(path, file_path_)) return;
  file_path_ = path;
  SetModified(true);
}

void TKVNModule::SetNumber(std::int32_t number) {
  if (number == number_) return;
  number_ = number;
  SetModified(true);
}

TKVNConfigObject* TKVNModules::CreateObject() { return new TKVNModule(Root()); }

void TKVNModules::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineInformationTable(
      table,
      {InfoVarChar("Name", 40, true), InfoClob("Description"), InfoVarChar("FilePath", 255, true),
       InfoVarChar("FileVersion", 15, true), InfoClob("FileDescription"),
       InfoVarChar("Type", 30, true), InfoVarChar("CharacterSet", 30, true)},
      {"Name"});
}

}  // namespace kvn
