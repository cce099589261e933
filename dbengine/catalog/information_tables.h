// What a list with an information table needs of the table it defines, and the one shape all
// those tables share: storage sizes of 64 (BLOB block), 4096 (row buffer), 8192 (index buffer)
// and 4096 (BLOB buffer) bytes, columns in a fixed order, and normal single-column indexes named
// like their column. The lists only define the tables; the session fills their rows.
#ifndef DBENGINE_CATALOG_INFORMATION_TABLES_H
#define DBENGINE_CATALOG_INFORMATION_TABLES_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kvn {

// Implemented by the base table the definition is made on.
class TKVNSystemTableDefinition {
 public:
  virtual ~TKVNSystemTableDefinition() = default;

  virtual void SetStorage(std::int32_t blob_block_size, std::int32_t row_buffer_size,
                          std::int32_t index_buffer_size, std::int32_t blob_buffer_size) = 0;
  virtual void AddColumn(const std::string& name, std::int32_t data_type, std::int32_t sub_type,
                         std::int32_t length, std::int32_t scale, std::int32_t collation) = 0;
  virtual void AddIndex(const std::string& name, std::int32_t index_type,
                        const std::vector<std::string>& columns) = 0;
};

inline constexpr std::int32_t kIndexTypeNormal = 0;

struct TKVNInformationColumn {
  const char* Name;
  std::int32_t DataType;
  std::int32_t SubType;
  std::int32_t Length;
  std::int32_t Scale;
  bool CaseInsensitive;
};

// Column shapes of the information tables.
TKVNInformationColumn InfoVarChar(const char* name, std::int32_t length, bool case_insensitive);
TKVNInformationColumn InfoClob(const char* name);
TKVNInformationColumn InfoTimestamp(const char* name);
TKVNInformationColumn InfoDate(const char* name);
TKVNInformationColumn InfoTime(const char* name);
TKVNInformationColumn InfoInteger(const char* name);
TKVNInformationColumn InfoBigInt(const char* name);
TKVNInformationColumn InfoBoolean(const char* name);
TKVNInformationColumn InfoDecimal(const char* name, std::int32_t scale);

// The storage sizes, the columns in order, then one normal index per listed column.
void DefineInformationTable(TKVNSystemTableDefinition& table,
                            std::initializer_list<TKVNInformationColumn> columns,
                            std::initializer_list<const char*> indexed_columns);
// The privileges granted on one kind of configuration object: Name, Privilege, GrantedTo,
// GrantedBy, indexed on Name and GrantedTo.
void DefineObjectPrivilegesTable(TKVNSystemTableDefinition& table);

}  // namespace kvn

#endif  // DBENGINE_CATALOG_INFORMATION_TABLES_H
