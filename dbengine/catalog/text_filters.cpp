// Stored form, comparison and information tables of text filters and word generators.
#include "dbengine/catalog/text_filters.h"

#include "dbengine/catalog/config.h"
#include "dbengine/catalog/databases.h"
#include "dbengine/catalog/information_tables.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/memory_stream.h"

namespace kvn {

// Binds text filters and word generators to the external modules that do their work. An entry
// keeps its module by name; the module pointer is a cache that GetModule fills on demand and that
// name changes or ResetReferences clear. Open takes a handle from the module and keeps it for
// later calls until Close gives it back. FilterText and GenerateWord both open first and then call
// the module that issued the handle. The lists create entries, detect duplicates and close handles
// in bulk.
std::int64_t TKVNModuleReferrer::MemorySize() const {
  return TKVNConfigObject::MemorySize() + static_cast<std::int64_t>(module_name_.size());
}

void TKVNModuleReferrer::Assign(const TKVNConfigObject& other) {
  TKVNConfigObject::Assign(other);
  const auto* referrer = dynamic_cast<const TKVNModuleReferrer*>(&other);
  if (referrer != nullptr) module_name_ = referrer->module_name_;
}

void TKVNModuleReferrer::SaveToStream(TKVNMemoryStream& stream, bool structure_only) {
  TKVNConfigObject::SaveToStream(stream, structure_only);
  stream.WriteString(module_name_, 0, false);
}

void TKVNModuleReferrer::LoadFromStream(TKVNMemoryStream& stream) {
  TKVNConfigObject::LoadFromStream(stream);
  module_name_ = stream.ReadString(false);
}

void TKVNModuleReferrer::SetModuleName(const std::string& name) {
  // The comparison is exact, so a change of case alone, "Html" to "HTML", is stored and marks the
  // entry modified.
  if (name == module_name_) return;
  module_name_ = name;
  // The cached pointer belongs to the old name; left in place, GetModule would go on returning the
  // old module.
  module_ = nullptr;
  SetModified(true);
}

void TKVNModuleReferrer::ResetReferences() {
  TKVNConfigObject::ResetReferences();
  // The name stays, so the next GetModule finds the module again. An open handle is not touched.
  module_ = nullptr;
}

void TKVNModuleReferrer::RegisterReference(TKVNConfigObject* object) {
  const auto* module = dynamic_cast<const TKVNModule*>(object);
  if (module != nullptr && EqualsIgnoreCase(module->GetName(), module_name_))
    object->GetDependents()->Add(this);
}

void TKVNModuleReferrer::UpdateReferenceName(TKVNConfigObject* object,
                                             const std::string& new_name) {
  const auto* module = dynamic_cast<const TKVNModule*>(object);
  // Matches on the module's present name, so this must run before the module itself takes
  // new_name. The cached pointer can stay, as the module object is the same one.
  if (module == nullptr || !EqualsIgnoreCase(module->GetName(), module_name_)) return;
  module_name_ = new_name;
  SetModified(true);
}

TKVNModule* TKVNModuleReferrer::GetModule() {
  if (module_ == nullptr && Root() != nullptr)
    module_ = static_cast<TKVNModule*>(Root()->Modules()->FindByName(module_name_, true));
  return module_;
}

// Passing nullptr clears the cache but keeps the name, so a later GetModule searches by name
// again. A module whose name differs just in case leaves the stored spelling and the modified mark
// alone.
void TKVNModuleReferrer::SetModule(TKVNModule* module) {
  module_ = module;
  if (module == nullptr || EqualsIgnoreCase(module->GetName(), module_name_)) return;
  module_name_ = module->GetName();
  SetModified(true);
}

TKVNModuleReferrer::~TKVNModuleReferrer() {
  try {
    Close();
  } catch (...) {
    // A library that fails to close its handle must not stop the configuration's teardown.
  }
}

void TKVNModuleReferrer::Open(std::int32_t module_kind) {
  // With a handle already open, module_kind is ignored and the handle is reused.
  if (handle_ != nullptr) return;
  TKVNModule* module = GetModule();
  handle_ = module->AcquireHandle(module_kind);
  // Remembered apart from module_, which SetModuleName or ResetReferences may clear while the
  // handle is open; Close must return the handle to the module that issued it.
  opened_in_ = module;
}

void TKVNModuleReferrer::Close() {
  // Lets CloseAll run over entries that were never opened.
  if (handle_ == nullptr) return;
  TKVNModule* module = opened_in_;
  opened_in_ = nullptr;
  module->CloseAndRelease(handle_);
}

std::string TKVNTextFilter::FilterText(const std::string& filter_type, const std::string& text) {
  Open();
  return OpenedModule()->CallTextFilter(Handle(), filter_type, text);
}

std::int64_t TKVNTextFilter::MemorySize() const {
  return TKVNModuleReferrer::MemorySize() + static_cast<std::int64_t>(filter_type_.size());
}

// The filter type is stored before the module name.
void TKVNTextFilter::Assign(const TKVNConfigObject& other) {
  TKVNModuleReferrer::Assign(other);
  const auto* filter = dynamic_cast<const TKVNTextFilter*>(&other);
  if (filter != nullptr) filter_type_ = filter->filter_type_;
}

bool TKVNTextFilter::Equals(const TKVNConfigObject& other) const {
  const auto* filter = dynamic_cast<const TKVNTextFilter*>(&other);
  // Filter types must match in case too, so "html" and "HTML" differ here, while module names
  // ignore case.
  return filter != nullptr && EqualsCaseSensitive(FilterType(), filter->FilterType()) &&
         EqualsIgnoreCase(ModuleName(), filter->ModuleName());
}

void TKVNTextFilter::SaveToStream(TKVNMemoryStream& stream, bool structure_only) {
  // Calls the TKVNConfigObject form directly, because TKVNModuleReferrer's would write the module
  // name ahead of the filter type. LoadFromStream must read in this same order.
  TKVNConfigObject::SaveToStream(stream, structure_only);
  stream.WriteString(filter_type_, 0, false);
  stream.WriteString(ModuleName(), 0, false);
}

void TKVNTextFilter::LoadFromStream(TKVNMemoryStream& stream) {
  TKVNConfigObject::LoadFromStream(stream);
  filter_type_ = stream.ReadString(false);
  SetLoadedModuleName(stream.ReadString(false));
}

void TKVNTextFilter::SetFilterType(const std::string& type) {
  // Ignores case: with "html" stored, setting "HTML" changes nothing and does not mark the entry
  // modified.
  if (EqualsIgnoreCase(type, filter_type_)) return;
  filter_type_ = type;
  SetModified(true);
}

bool TKVNWordGenerator::Equals(const TKVNConfigObject& other) const {
  const auto* generator = dynamic_cast<const TKVNWordGenerator*>(&other);
  return generator != nullptr && EqualsIgnoreCase(ModuleName(), generator->ModuleName());
}

void TKVNWordGenerator::CollectDependents() {
  // References to a generator lie in the databases' indexes, so the search goes through every
  // database; without a root there is nothing to search.
  if (Root() != nullptr) Root()->Databases()->RegisterReference(this);
}

void TKVNWordGenerator::RenameInDependents(const std::string& new_name) {
  if (Root() != nullptr) Root()->Databases()->UpdateReferenceName(this, new_name);
}

void TKVNWordGenerator::DropFromDependents() {
  if (Root() != nullptr) Root()->Databases()->DropReference(this);
}

// The position is the caller's variable, handed on to the module call, so progress through the
// text is not kept in the generator.
std::string TKVNWordGenerator::GenerateWord(std::int32_t collation, const std::string& text,
                                            std::int32_t& position, bool wildcards) {
  Open();
  return OpenedModule()->CallWordGenerator(Handle(), collation, text, position, wildcards);
}

TKVNConfigObject* TKVNTextFilters::CreateObject() { return new TKVNTextFilter(Root()); }

bool TKVNTextFilters::IsDuplicate(const TKVNConfigObject& a, const TKVNConfigObject& b) const {
  const auto* first = dynamic_cast<const TKVNTextFilter*>(&a);
  const auto* second = dynamic_cast<const TKVNTextFilter*>(&b);
  if (first == nullptr || second == nullptr) return TKVNConfigObjects::IsDuplicate(a, b);
  // Entries that clash under the base rule may still coexist when their types differ, such as
  // "html" and "rtf".
  return TKVNConfigObjects::IsDuplicate(a, b) &&
         EqualsIgnoreCase(first->FilterType(), second->FilterType());
}

// Returns the first match in list order, ignoring case, or nullptr when no filter has the type.
TKVNTextFilter* TKVNTextFilters::FindByType(const std::string& type) const {
  for (std::int32_t i = 0; i < Count(); ++i)
    if (EqualsIgnoreCase(GetTextFilter(i)->FilterType(), type)) return GetTextFilter(i);
  return nullptr;
}

void TKVNTextFilters::CloseAll() {
  for (std::int32_t i = 0; i < Count(); ++i) GetTextFilter(i)->Close();
}

void TKVNTextFilters::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineInformationTable(table,
                         {InfoVarChar("Name", 40, true), InfoClob("Description"),
                          InfoVarChar("Type", 15, true), InfoVarChar("ModuleName", 255, true)},
                         {"Name"});
}

TKVNConfigObject* TKVNWordGenerators::CreateObject() { return new TKVNWordGenerator(Root()); }

// Gives back the module handles while the generators themselves stay in the list.
void TKVNWordGenerators::CloseAll() {
  for (std::int32_t i = 0; i < Count(); ++i) GetWordGenerator(i)->Close();
}

// Has no Type column, unlike the text filters' table, since a generator is told apart by its
// module alone.
void TKVNWordGenerators::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineInformationTable(table,
                         {InfoVarChar("Name", 40, true), InfoClob("Description"),
                          InfoVarChar("ModuleName", 255, true)},
                         {"Name"});
}

}  // namespace kvn
