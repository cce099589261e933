// Text filters and word generators as the configuration stores them: named entries that refer
// to an engine module by name. Invariants: the module name and filter type are stored texts;
// two text filters may share a name only when their filter types differ (ignoring case).
#ifndef DBENGINE_CATALOG_TEXT_FILTERS_H
#define DBENGINE_CATALOG_TEXT_FILTERS_H

#include <cstdint>
#include <string>
#include <utility>

#include "dbengine/catalog/config_objects.h"

namespace kvn {

// A configuration object that names the engine module it works through. The stored form is
// the base form followed by the module name.
class TKVNModuleReferrer : public TKVNConfigObject {
 public:
  using TKVNConfigObject::TKVNConfigObject;

  std::int64_t MemorySize() const override;
  void Assign(const TKVNConfigObject& other) override;
  void SaveToStream(TKVNMemoryStream& stream, bool structure_only) override;
  void LoadFromStream(TKVNMemoryStream& stream) override;

  const std::string& ModuleName() const { return module_name_; }
  void SetModuleName(const std::string& name);

 protected:
  // For a subclass whose stored form puts its own fields before the module name.
  void SetLoadedModuleName(std::string name) { module_name_ = std::move(name); }

 private:
  std::string module_name_;
};

class TKVNTextFilter : public TKVNModuleReferrer {
 public:
  using TKVNModuleReferrer::TKVNModuleReferrer;

  std::string GetKindName() const override { return "text filter"; }
  std::int64_t MemorySize() const override;
  void Assign(const TKVNConfigObject& other) override;
  bool Equals(const TKVNConfigObject& other) const override;
  void SaveToStream(TKVNMemoryStream& stream, bool structure_only) override;
  void LoadFromStream(TKVNMemoryStream& stream) override;

  const std::string& FilterType() const { return filter_type_; }
  void SetFilterType(const std::string& type);

 private:
  std::string filter_type_;  // the kind of document handled
};

class TKVNWordGenerator : public TKVNModuleReferrer {
 public:
  using TKVNModuleReferrer::TKVNModuleReferrer;

  std::string GetKindName() const override { return "word generator"; }
  bool Equals(const TKVNConfigObject& other) const override;
};

class TKVNTextFilters : public TKVNConfigObjects {
 public:
  using TKVNConfigObjects::TKVNConfigObjects;

  std::string GetKindName() const override { return "text filter"; }
  TKVNConfigObject* CreateObject() override;
  // The same name and the same filter type, both ignoring case.
  bool IsDuplicate(const TKVNConfigObject& a, const TKVNConfigObject& b) const override;
  std::string GetSystemTableName() const override { return "TextFilters"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;
};

class TKVNWordGenerators : public TKVNConfigObjects {
 public:
  using TKVNConfigObjects::TKVNConfigObjects;

  std::string GetKindName() const override { return "word generator"; }
  TKVNConfigObject* CreateObject() override;
  std::string GetSystemTableName() const override { return "WordGenerators"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;
};

}  // namespace kvn

#endif  // DBENGINE_CATALOG_TEXT_FILTERS_H
