// The common definition of the information tables of configuration lists.
#include "dbengine/catalog/information_tables.h"

#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/data_types.h"

namespace kvn {

// Turns short column descriptions into calls on a table definition, with helpers that fix the
// type, subtype and scale. A description holds only a pointer to its name, so the name must
// outlive it, as a string literal does.
TKVNInformationColumn InfoVarChar(const char* name, std::int32_t length, bool case_insensitive) {
  return {name, kTypeCharacter, kSubTypeVarying, length, 0, case_insensitive};
}

TKVNInformationColumn InfoClob(const char* name) {
  return {name, kTypeLargeObject, kSubTypeClob, 0, 0, false};
}

TKVNInformationColumn InfoTimestamp(const char* name) {
  return {name, kTypeTimestamp, 0, 0, 0, false};
}

void DefineInformationTable(TKVNSystemTableDefinition& table,
                            std::initializer_list<TKVNInformationColumn> columns,
                            std::initializer_list<const char*> indexed_columns) {
  table.SetStorage(64, 4096, 8192, 4096);
  for (const TKVNInformationColumn& column : columns) {
    table.AddColumn(column.Name, column.DataType, column.SubType, column.Length, column.Scale,
                    column.CaseInsensitive ? kCollationCaseInsensitive : kCollationBinary);
  }
  // Runs after the column loop, so an index is added once the columns it may name are there.
  for (const char* column : indexed_columns) table.AddIndex(column, kIndexTypeNormal, {column});
}

}  // namespace kvn
