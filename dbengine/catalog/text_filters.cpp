// Stored form, comparison and information tables of text filters and word generators.
#include "dbengine/catalog/text_filters.h"

#include "dbengine/catalog/information_tables.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/memory_stream.h"

namespace kvn {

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
  if (name == module_name_) return;
  module_name_ = name;
  SetModified(true);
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
  return TKVNConfigObject::Equals(other) && filter != nullptr &&
         EqualsIgnoreCase(FilterType(), filter->FilterType()) &&
         EqualsIgnoreCase(ModuleName(), filter->ModuleName());
}

void TKVNTextFilter::SaveToStream(TKVNMemoryStream& stream, bool structure_only) {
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
  if (type == filter_type_) return;
  filter_type_ = type;
  SetModified(true);
}

bool TKVNWordGenerator::Equals(const TKVNConfigObject& other) const {
  const auto* generator = dynamic_cast<const TKVNWordGenerator*>(&other);
  return TKVNConfigObject::Equals(other) && generator != nullptr &&
         EqualsIgnoreCase(ModuleName(), generator->ModuleName());
}

TKVNConfigObject* TKVNTextFilters::CreateObject() { return new TKVNTextFilter(Root()); }

bool TKVNTextFilters::IsDuplicate(const TKVNConfigObject& a, const TKVNConfigObject& b) const {
  const auto* first = dynamic_cast<const TKVNTextFilter*>(&a);
  const auto* second = dynamic_cast<const TKVNTextFilter*>(&b);
  if (first == nullptr || second == nullptr) return TKVNConfigObjects::IsDuplicate(a, b);
  return TKVNConfigObjects::IsDuplicate(a, b) &&
         EqualsIgnoreCase(first->FilterType(), second->FilterType());
}

void TKVNTextFilters::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineInformationTable(table,
                         {InfoVarChar("Name", 40, true), InfoClob("Description"),
                          InfoVarChar("Type", 15, true), InfoVarChar("ModuleName", 255, true)},
                         {"Name"});
}

TKVNConfigObject* TKVNWordGenerators::CreateObject() { return new TKVNWordGenerator(Root()); }

void TKVNWordGenerators::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineInformationTable(table,
                         {InfoVarChar("Name", 40, true), InfoClob("Description"),
                          InfoVarChar("ModuleName", 255, true)},
                         {"Name"});
}

}  // namespace kvn
