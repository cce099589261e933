// Field and index definitions: what a dataset's source says its columns and indexes are,
// independent of the field objects bound to them. Definitions are kept in order; names are
// compared without regard to case; an "Updated" flag tells whether the list still matches
// the source (a dataset refills it when it is not).
#ifndef PLATFORM_DATA_FIELD_DEFS_H
#define PLATFORM_DATA_FIELD_DEFS_H

#include <memory>
#include <string>
#include <vector>

#include "platform/data/data_types.h"

namespace pw {

class TFieldDef {
 public:
  TFieldDef(std::string name, TFieldType type, int size, bool required, int field_no);

  std::string Name;
  TFieldType DataType;
  int Size;          // characters, bytes or decimals, by type; 0 when the type has no size
  bool Required;
  int FieldNo;       // 1-based position in the source
  int Precision = 0;
  TFieldAttributes Attributes;

  // A new field of the type's field class, named like the definition, owned by the dataset.
  TField* CreateField(TDataSet* dataset) const;
};

class TFieldDefs {
 public:
  TFieldDef& Add(const std::string& name, TFieldType type, int size = 0, bool required = false);
  void Clear() { items_.clear(); }
  int Count() const { return static_cast<int>(items_.size()); }
  TFieldDef& operator[](int i) { return *items_.at(static_cast<std::size_t>(i)); }
  const TFieldDef& operator[](int i) const { return *items_.at(static_cast<std::size_t>(i)); }
  int IndexOf(const std::string& name) const;
  TFieldDef* Find(const std::string& name);  // nullptr when absent

  bool Updated = false;

 private:
  std::vector<std::unique_ptr<TFieldDef>> items_;
};

class TIndexDef {
 public:
  std::string Name;
  std::string Fields;         // names joined by ";"
  std::string DescFields;     // the descending ones among them
  std::string CaseInsFields;  // the case-insensitive ones among them
  TIndexOptions Options;
};

class TIndexDefs {
 public:
  TIndexDef& Add(const std::string& name, const std::string& fields, TIndexOptions options);
  void Clear() { items_.clear(); }
  int Count() const { return static_cast<int>(items_.size()); }
  TIndexDef& operator[](int i) { return *items_.at(static_cast<std::size_t>(i)); }
  const TIndexDef& operator[](int i) const { return *items_.at(static_cast<std::size_t>(i)); }
  int IndexOf(const std::string& name) const;
  TIndexDef* Find(const std::string& name);  // nullptr when absent
  // The index whose leading fields are the given ones (";"-separated, compared without regard
  // to case), preferring the primary index and then the one of fewest fields; nullptr when
  // none fits. With case_insensitive only indexes that are case-insensitive on those fields.
  TIndexDef* GetIndexForFields(const std::string& fields, bool case_insensitive);
  // The same, raising "No index for fields '%s'" when none fits.
  TIndexDef& FindIndexForFields(const std::string& fields);

  bool Updated = false;

 private:
  std::vector<std::unique_ptr<TIndexDef>> items_;
};

// The names of a ";"-separated list, each without blanks at either end; empty names dropped.
std::vector<std::string> SplitFieldNames(const std::string& names);

}  // namespace pw

#endif  // PLATFORM_DATA_FIELD_DEFS_H
