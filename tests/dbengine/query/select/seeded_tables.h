// The small tables that the SELECT comparisons read, drawn from a seed: their columns, indexes
// and rows, written once into our engine through the table managers and once into an SQLite
// database with the same columns, collations and indexes. The draw keeps NULLs, duplicates,
// texts that differ only in letter case and dangling join keys in every table, so that the
// queries meet them.
#ifndef TESTS_DBENGINE_QUERY_SELECT_SEEDED_TABLES_H
#define TESTS_DBENGINE_QUERY_SELECT_SEEDED_TABLES_H

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dbengine/catalog/indexes.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/data_types.h"
#include "tests/dbengine/storage/table_manager_test_support.h"

namespace kvn::testing {

// Text columns compare ignoring letter case unless they are Binary.
enum class SeedKind { Integer, Text, BinaryText, Boolean, Document };

struct SeedColumn {
  const char* name;
  SeedKind kind;
  std::int32_t length = 0;
};

struct SeedIndex {
  const char* name;
  std::int32_t type;
  std::vector<const char*> columns;
};

using SeedValue = std::optional<std::string>;
using SeedRow = std::vector<SeedValue>;

struct SeedTable {
  const char* name;
  std::vector<SeedColumn> columns;
  std::vector<SeedIndex> indexes;
  std::vector<SeedRow> rows;
};

// ---- The draw

// Letters only, so that ignoring case means the same in both engines (no character sits
// between the upper- and the lower-case letters).
inline const char* const kWords[] = {"apple", "Apple", "APPLE", "pear", "plum",
                                     "Plum",  "kiwi",  "fig tree", "grape", ""};
inline const char* const kCodes[] = {"ab", "AB", "Ab", "cd", "x1", "x2", "x10"};
inline const char* const kTags[] = {"red", "Red", "blue", "green", "BLUE"};

template <std::size_t N>
SeedValue Pick(std::mt19937& random, const char* const (&values)[N], int null_percent) {
  if (static_cast<int>(random() % 100) < null_percent) return std::nullopt;
  return std::string(values[random() % N]);
}

inline SeedValue Number(std::mt19937& random, int low, int high, int null_percent) {
  if (static_cast<int>(random() % 100) < null_percent) return std::nullopt;
  return std::to_string(low + static_cast<int>(random() % static_cast<unsigned>(high - low + 1)));
}

// Items (the driver of most queries), Parts (rows of items, some pointing at no item) and
// Kinds (a few rows with repeated numbers).
inline std::vector<SeedTable> DrawTables(std::uint32_t seed) {
  std::mt19937 random(seed);
  SeedTable items{"Items",
                  {{"ID", SeedKind::Integer},
                   {"Num", SeedKind::Integer},
                   {"Amt", SeedKind::Integer},
                   {"Word", SeedKind::Text, 20},
                   {"Code", SeedKind::BinaryText, 8},
                   {"Grp", SeedKind::Integer},
                   {"Done", SeedKind::Boolean}},
                  {{"__PrimaryKey", kIndexTypePrimaryKey, {"ID"}},
                   {"ByNum", kIndexTypeNormal, {"Num"}},
                   {"ByWord", kIndexTypeNormal, {"Word"}},
                   {"ByGrp", kIndexTypeNormal, {"Grp", "Amt"}}},
                  {}};
  for (int id = 1; id <= 300; ++id) {
    items.rows.push_back({std::to_string(id), Number(random, 0, 9, 10), Number(random, -50, 50, 8),
                          Pick(random, kWords, 10), Pick(random, kCodes, 10),
                          Number(random, 1, 5, 0),
                          random() % 7 == 0 ? SeedValue() : SeedValue(random() % 3 == 0 ? "TRUE"
                                                                                        : "FALSE")});
  }
  SeedTable parts{"Parts",
                  {{"PID", SeedKind::Integer},
                   {"ItemID", SeedKind::Integer},
                   {"Qty", SeedKind::Integer},
                   {"Tag", SeedKind::Text, 12}},
                  {{"__PrimaryKey", kIndexTypePrimaryKey, {"PID"}},
                   {"ByItem", kIndexTypeNormal, {"ItemID"}},
                   {"ByTag", kIndexTypeNormal, {"Tag"}}},
                  {}};
  for (int id = 1; id <= 400; ++id)
    parts.rows.push_back({std::to_string(id), Number(random, 1, 330, 5), Number(random, 0, 20, 10),
                          Pick(random, kTags, 10)});
  SeedTable kinds{"Kinds",
                  {{"KID", SeedKind::Integer}, {"KNum", SeedKind::Integer}, {"KName", SeedKind::Text, 12}},
                  {{"__PrimaryKey", kIndexTypePrimaryKey, {"KID"}}},
                  {}};
  for (int id = 1; id <= 16; ++id)
    kinds.rows.push_back({std::to_string(id), Number(random, 0, 11, 10), Pick(random, kTags, 0)});
  return {items, parts, kinds};
}

// ---- Our engine

// Adds the table to the session's catalog with its indexes.
inline TKVNBaseTable* DefineTable(TKVNCatalog& catalog, const SeedTable& seed) {
  std::vector<test::ManualColumn> columns;
  for (const SeedColumn& column : seed.columns) {
    switch (column.kind) {
      case SeedKind::Integer:
        columns.push_back({column.name, kTypeInteger, 0, 0});
        break;
      case SeedKind::Text:
      case SeedKind::BinaryText:
        columns.push_back({column.name, kTypeCharacter, kSubTypeVarying, column.length});
        break;
      case SeedKind::Boolean:
        columns.push_back({column.name, kTypeBoolean, 0, 0});
        break;
      case SeedKind::Document:
        columns.push_back({column.name, kTypeLargeObject, kSubTypeClob, 0});
        break;
    }
  }
  TKVNBaseTable* table = test::AddManualTable(catalog, seed.name, columns);
  for (const SeedColumn& column : seed.columns)
    if (column.kind == SeedKind::BinaryText)
      table->Columns()->FindColumn(column.name, true)->SetCollation(kCollationBinary);
  for (const SeedIndex& index : seed.indexes)
    test::AddManualIndex(*table, index.name, index.type,
                         std::vector<std::string>(index.columns.begin(), index.columns.end()));
  test::TestConfig::Added(*catalog.DefaultSchema()->BaseTables(), table);
  table->UpdateStructureCRC();
  return table;
}

// Writes the rows through the table's manager in one transaction.
inline void FillTable(TKVNTableManager& table, TKVNBaseTable& definition, const SeedTable& seed) {
  definition.SetBusyBit1();
  table.Lock(kLockTransaction);
  table.StartTransaction(true);
  DocumentRow row(table);
  for (const SeedRow& values : seed.rows) {
    row.Values().SetAllNull();
    for (std::size_t c = 0; c < seed.columns.size(); ++c) row.Set(seed.columns[c].name, values[c]);
    row.Insert();
  }
  const bool write = table.Lock(kLockWrite);
  table.CommitTransaction(true);
  if (write) table.Unlock(kLockWrite);
  definition.ClearBusyBit1();
  table.Unlock(kLockTransaction);
}

// ---- SQLite

inline void SQLiteExec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    const std::string text = message != nullptr ? message : "?";
    sqlite3_free(message);
    throw std::runtime_error(text + " in " + sql);
  }
}

// The same table in SQLite: case-insensitive texts as NOCASE, booleans as 0 and 1.
inline void LoadIntoSQLite(sqlite3* db, const SeedTable& seed) {
  std::string create = std::string("CREATE TABLE ") + seed.name + "(";
  std::string insert = std::string("INSERT INTO ") + seed.name + " VALUES (";
  for (std::size_t c = 0; c < seed.columns.size(); ++c) {
    const SeedColumn& column = seed.columns[c];
    create += (c > 0 ? ", " : "") + std::string(column.name);
    insert += c > 0 ? ", ?" : "?";
    switch (column.kind) {
      case SeedKind::Integer:
      case SeedKind::Boolean:
        create += " INTEGER";
        break;
      case SeedKind::Text:
      case SeedKind::Document:
        create += " TEXT COLLATE NOCASE";
        break;
      case SeedKind::BinaryText:
        create += " TEXT COLLATE BINARY";
        break;
    }
  }
  SQLiteExec(db, create + ")");
  for (const SeedIndex& index : seed.indexes) {
    // The row number has no column in SQLite: its rowid plays the part.
    if (index.type == kIndexTypeText || std::string(index.columns[0]).rfind("__", 0) == 0) continue;
    std::string columns;
    for (const char* column : index.columns) columns += (columns.empty() ? "" : ", ") + std::string(column);
    SQLiteExec(db, std::string(index.type == kIndexTypeNormal ? "CREATE INDEX " : "CREATE UNIQUE INDEX ") +
                       seed.name + "_" + (index.name[0] == '_' ? "Key" : index.name) + " ON " +
                       seed.name + "(" + columns + ")");
  }
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &statement, nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(db));
  SQLiteExec(db, "BEGIN");
  for (const SeedRow& values : seed.rows) {
    for (std::size_t c = 0; c < values.size(); ++c) {
      const int slot = static_cast<int>(c) + 1;
      if (!values[c].has_value()) {
        sqlite3_bind_null(statement, slot);
      } else if (seed.columns[c].kind == SeedKind::Integer) {
        sqlite3_bind_int64(statement, slot, std::stoll(*values[c]));
      } else if (seed.columns[c].kind == SeedKind::Boolean) {
        sqlite3_bind_int(statement, slot, *values[c] == "TRUE" ? 1 : 0);
      } else {
        sqlite3_bind_text(statement, slot, values[c]->c_str(), -1, SQLITE_TRANSIENT);
      }
    }
    if (sqlite3_step(statement) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_reset(statement);
  }
  sqlite3_finalize(statement);
  SQLiteExec(db, "COMMIT");
}

// Each table defined and filled in our session (its catalog and table managers) and loaded
// into SQLite alike.
template <typename Session>
void LoadIntoBoth(Session& session, sqlite3* db, const std::vector<SeedTable>& tables) {
  for (const SeedTable& seed : tables) {
    TKVNBaseTable* definition = DefineTable(session.catalog, seed);
    auto* table = static_cast<TKVNTableManager*>(session.managers.OpenObject(definition, kLockShared));
    FillTable(*table, *definition, seed);
    LoadIntoSQLite(db, seed);
  }
}

}  // namespace kvn::testing

#endif  // TESTS_DBENGINE_QUERY_SELECT_SEEDED_TABLES_H
