// The data types and collations a session lists through its information tables. Both lists are
// made in memory when a session starts and are never written to the configuration file; their
// items keep the ids they are given (a data type 0, a collation its collation number).
#ifndef DBENGINE_CATALOG_DATA_TYPES_H
#define DBENGINE_CATALOG_DATA_TYPES_H

#include <cstdint>
#include <string>

#include "dbengine/catalog/config_objects.h"

namespace kvn {

class TKVNEnvironment;

class TKVNDataType : public TKVNConfigObject {
 public:
  using TKVNConfigObject::TKVNConfigObject;

  std::string GetKindName() const override { return "data type"; }
  // Type names hold blanks ("Interval Day To Second").
  bool ChecksIdentifier() const override { return false; }
  void AssignID() override {}

  std::int32_t DataType() const { return data_type_; }
  std::int32_t SubType() const { return sub_type_; }
  void SetDataType(std::int32_t data_type) { data_type_ = data_type; }
  void SetSubType(std::int32_t sub_type) { sub_type_ = sub_type; }
  // Bytes of a value with declared length 0; 0 for types whose size depends on the length.
  std::int32_t BinarySize() const;

 private:
  std::int32_t data_type_ = 0;  // engine type identity 1..14
  std::int32_t sub_type_ = 0;
};

class TKVNDataTypes : public TKVNConfigObjects {
 public:
  using TKVNConfigObjects::TKVNConfigObjects;

  std::string GetKindName() const override { return "data type"; }
  TKVNConfigObject* CreateObject() override;
  std::string GetSystemTableName() const override { return "DataTypes"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;

  TKVNDataType* GetDataType(std::int32_t index) const {
    return static_cast<TKVNDataType*>(Item(index));
  }
  // The engine's 34 types in their listing order; what the list held before goes.
  void Fill();
};

class TKVNCollation : public TKVNConfigObject {
 public:
  using TKVNConfigObject::TKVNConfigObject;

  std::string GetKindName() const override { return "collation"; }
  // Names are the environment's locale abbreviations, taken as they come.
  bool ChecksIdentifier() const override { return false; }
  void AssignID() override {}
};

class TKVNCollations : public TKVNConfigObjects {
 public:
  using TKVNConfigObjects::TKVNConfigObjects;

  std::string GetKindName() const override { return "collation"; }
  TKVNConfigObject* CreateObject() override;
  // Locales of one abbreviation are merged by Fill, not refused.
  void CheckUnique(const TKVNConfigObject&) override {}
  std::string GetSystemTableName() const override { return "Collations"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;

  TKVNCollation* GetCollation(std::int32_t index) const {
    return static_cast<TKVNCollation*>(Item(index));
  }
  // One collation per locale of the environment, in its order: the locale id as id, the
  // abbreviation as name and the language as description; a name already listed (ignoring
  // case) is skipped. What the list held before goes.
  void Fill(const TKVNEnvironment& environment);
};

}  // namespace kvn

#endif  // DBENGINE_CATALOG_DATA_TYPES_H
