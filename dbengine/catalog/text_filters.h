// Text filters and word generators as the configuration stores them: named entries that refer
// to an engine module by name and call it on first use. Invariants: the module name and filter
// type are stored texts; two text filters may share a name only when their filter types differ
// (ignoring case).
#ifndef DBENGINE_CATALOG_TEXT_FILTERS_H
#define DBENGINE_CATALOG_TEXT_FILTERS_H

#include <cstdint>
#include <string>
#include <utility>

#include "dbengine/catalog/config_objects.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/modules.h"

namespace kvn {

// A configuration object that names the engine module it works through. The stored form is
// the base form followed by the module name.
class TKVNModuleReferrer : public TKVNConfigObject {
 public:
  using TKVNConfigObject::TKVNConfigObject;
  ~TKVNModuleReferrer() override;

  // Forgets the cached module; an open handle stays open.
  void ResetReferences() override;
  // A module of the stored name (ignoring case) keeps this object among its dependents.
  void RegisterReference(TKVNConfigObject* object) override;
  // A renamed module's new name is stored.
  void UpdateReferenceName(TKVNConfigObject* object, const std::string& new_name) override;
  std::int64_t MemorySize() const override;
  void Assign(const TKVNConfigObject& other) override;
  void SaveToStream(TKVNMemoryStream& stream, bool structure_only) override;
  void LoadFromStream(TKVNMemoryStream& stream) override;

  const std::string& ModuleName() const { return module_name_; }
  void SetModuleName(const std::string& name);
  // The configuration's module of the stored name, cached; 401 when there is none.
  TKVNModule* GetModule();
  // Caches the module and stores its name when that differs (ignoring case).
  void SetModule(TKVNModule* module);
  // Closes the handle and releases the module, also when closing fails; nothing when closed.
  void Close();
  bool IsOpen() const { return handle_ != nullptr; }
  void* Handle() const { return handle_; }
  TKVNModule* OpenedModule() const { return opened_in_; }

 protected:
  // For a subclass whose stored form puts its own fields before the module name.
  void SetLoadedModuleName(std::string name) { module_name_ = std::move(name); }
  // Acquires the module for the module kind and opens a handle in it, once; a failure leaves
  // the object closed and the module's load count as it was.
  void Open(std::int32_t module_kind);

 private:
  std::string module_name_;
  TKVNModule* module_ = nullptr;  // resolved; not owned, not stored
  TKVNModule* opened_in_ = nullptr;  // the module the handle belongs to
  void* handle_ = nullptr;           // the module's handle; never stored
};

class TKVNTextFilter : public TKVNModuleReferrer, public TKVNTextFilterSource {
 public:
  using TKVNModuleReferrer::TKVNModuleReferrer;

  // Opens the text-filter module as needed; module failures are error 202.
  void Open() { TKVNModuleReferrer::Open(kModuleTextFilter); }
  // The plain text the module makes of a document of the filter type.
  std::string FilterText(const std::string& filter_type, const std::string& text) override;

  std::string GetKindName() const override { return "text filter"; }
  std::int64_t MemorySize() const override;
  void Assign(const TKVNConfigObject& other) override;
  bool Equals(const TKVNConfigObject& other) const override;
  void SaveToStream(TKVNMemoryStream& stream, bool structure_only) override;
  void LoadFromStream(TKVNMemoryStream& stream) override;

  const std::string& FilterType() const { return filter_type_; }
  // A type that differs only in letter case is not taken.
  void SetFilterType(const std::string& type);

 private:
  std::string filter_type_;  // the kind of document handled
};

class TKVNWordGenerator : public TKVNModuleReferrer, public TKVNWordSource {
 public:
  using TKVNModuleReferrer::TKVNModuleReferrer;

  std::string GetKindName() const override { return "word generator"; }
  // The configuration's databases pass these on to the text indexes of their catalogs.
  void CollectDependents() override;
  void RenameInDependents(const std::string& new_name) override;
  void DropFromDependents() override;
  bool Equals(const TKVNConfigObject& other) const override;

  void Open() { TKVNModuleReferrer::Open(kModuleWordGenerator); }
  // The next word of the text from position on (1-based; the module advances it); empty at
  // the end. With wildcards, "*" may stay in a word.
  std::string GenerateWord(std::int32_t collation, const std::string& text,
                           std::int32_t& position, bool wildcards) override;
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

  TKVNTextFilter* GetTextFilter(std::int32_t index) const {
    return static_cast<TKVNTextFilter*>(Item(index));
  }
  // The first filter of the type (ignoring case); nullptr when none, and the text is then
  // indexed as it is.
  TKVNTextFilter* FindByType(const std::string& type) const;
  void CloseAll();
};

class TKVNWordGenerators : public TKVNConfigObjects {
 public:
  using TKVNConfigObjects::TKVNConfigObjects;

  std::string GetKindName() const override { return "word generator"; }
  TKVNConfigObject* CreateObject() override;
  std::string GetSystemTableName() const override { return "WordGenerators"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;

  TKVNWordGenerator* GetWordGenerator(std::int32_t index) const {
    return static_cast<TKVNWordGenerator*>(Item(index));
  }
  void CloseAll();
};

}  // namespace kvn

#endif  // DBENGINE_CATALOG_TEXT_FILTERS_H
