// Text filters and word generators as the configuration stores them: named entries that refer
// to an engine module by name. Invariants: the module name and filter type are stored texts;
// two text filters may share a name only when their filter types differ (ignoring case).
#ifndef DBENGINE_CATALOG_TEXT_FILTERS_H
#define DBENGINE_CATALOG_TEXT_FILTERS_H

#include <cstdint>
#include <string>

#include "dbengine/catalog/config_objects.h"

namespace kvn {

class TKVNTextFilter : public TKVNConfigObject {
 public:
  using TKVNConfigObject::TKVNConfigObject;

  std::string GetKindName() const override { return "text filter"; }
  std::int64_t MemorySize() const override;
  void Assign(const TKVNConfigObject& other) override;
  bool Equals(const TKVNConfigObject& other) const override;
  void SaveToStream(TKVNMemoryStream& stream, bool structure_only) override;
  void LoadFromStream(TKVNMemoryStream& stream) override;

  const std::string& FilterType() const { return filter_type_; }
  void SetFilterType(const std::string& type);
  const std::string& ModuleName() const { return module_name_; }
  void SetModuleName(const std::string& name);

 private:
  std::string filter_type_;  // the kind of document handled
  std::string module_name_;
};

class TKVNWordGenerator : public TKVNConfigObject {
 public:
  using TKVNConfigObject::TKVNConfigObject;

  std::string GetKindName() const override { return "word generator"; }
  std::int64_t MemorySize() const override;
  void Assign(const TKVNConfigObject& other) override;
  bool Equals(const TKVNConfigObject& other) const override;
  void SaveToStream(TKVNMemoryStream& stream, bool structure_only) override;
  void LoadFromStream(TKVNMemoryStream& stream) override;

  const std::string& ModuleName() const { return module_name_; }
  void SetModuleName(const std::string& name);

 private:
  std::string module_name_;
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
