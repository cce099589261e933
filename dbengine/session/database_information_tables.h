// The 21 read-only tables of a database's "Information" schema, which describe the database's
// own catalog (tables, columns, constraints, indexes, triggers, views, routines, their grants
// and the dependencies between them). They live in the engine's memory files, one copy per
// session, and are filled from the catalog on first use:
//
//   created (unfilled) --open of the table--> filled for the viewing user
//   filled --catalog read, re-read or written; a temporary object made or dropped--> unfilled
//   filled --opened by another user of the session--> refilled for that user
//
// A filler runs as the System user (the tables are read-only to everyone else) and lists only
// what the viewing user may select or execute; administrators see everything.
#ifndef DBENGINE_SESSION_DATABASE_INFORMATION_TABLES_H
#define DBENGINE_SESSION_DATABASE_INFORMATION_TABLES_H

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/storage/table_manager.h"

namespace kvn {

class TKVNBaseTable;
class TKVNCatalog;
class TKVNConfigObjects;
class TKVNLocalDatabaseManager;
class TKVNUser;

// The tables in the order they are created.
enum class TKVNDatabaseInformationTable : std::int32_t {
  Dependencies,
  Tables,
  TemporaryTables,
  TablePrivileges,
  TableColumns,
  Constraints,
  ConstraintColumns,
  Indexes,
  IndexColumns,
  Triggers,
  TriggerColumns,
  Views,
  TemporaryViews,
  ViewPrivileges,
  ViewColumns,
  Procedures,
  ProcedurePrivileges,
  ProcedureParams,
  Functions,
  FunctionPrivileges,
  FunctionParams,
};
inline constexpr std::int32_t kDatabaseInformationTableCount = 21;

// One information table of a database as its manager keeps it.
struct TKVNDatabaseInformationEntry {
  TKVNBaseTable* Table = nullptr;  // in the catalog's Information schema
  TKVNDatabaseInformationTable Filler = TKVNDatabaseInformationTable::Dependencies;
  bool Filled = false;
  const TKVNUser* FilledFor = nullptr;  // the viewer the rows were chosen for
};

class TKVNDatabaseInformationTables {
 public:
  explicit TKVNDatabaseInformationTables(TKVNLocalDatabaseManager* database);
  ~TKVNDatabaseInformationTables();
  TKVNDatabaseInformationTables(const TKVNDatabaseInformationTables&) = delete;
  TKVNDatabaseInformationTables& operator=(const TKVNDatabaseInformationTables&) = delete;

  // Makes the 21 tables in the catalog's Information schema (once per catalog).
  void CreateInformationTables(TKVNCatalog& catalog);
  // One table: a system read-only table with a row id and primary key, the system
  // privileges, Select for Public, and the collection's columns and indexes.
  TKVNBaseTable* CreateInformationTable(TKVNCatalog& catalog, TKVNConfigObjects& collection,
                                        TKVNDatabaseInformationTable filler);

  // Fills the table as the System user for the session's current user; the table is then
  // marked filled. A failure cancels the bulk load and passes on.
  void FillInformationTable(TKVNTableManager& table);
  // Whether an open of the table must (re)fill it first.
  bool NeedsFill(const TKVNBaseTable* table) const;
  // The flags cleared: every table, or the one table.
  void Invalidate();
  void Invalidate(TKVNDatabaseInformationTable filler);

  std::int32_t Count() const { return static_cast<std::int32_t>(entries_.size()); }
  const TKVNDatabaseInformationEntry& Entry(std::int32_t index) const {
    return entries_[static_cast<std::size_t>(index)];
  }
  TKVNDatabaseInformationEntry* Find(const TKVNBaseTable* table);
  const TKVNDatabaseInformationEntry* Find(const TKVNBaseTable* table) const;
  // The list that defines the table's columns.
  TKVNConfigObjects& CollectionOf(TKVNDatabaseInformationTable filler);
  // Where the tables keep their files: the engine's memory files, in a folder of the session.
  const TKVNTableStorage* Storage() const { return &storage_; }

 private:
  TKVNLocalDatabaseManager* database_;  // not owned
  TKVNTableStorage storage_;
  std::vector<TKVNDatabaseInformationEntry> entries_;
  std::vector<std::unique_ptr<TKVNConfigObjects>> lists_;  // the defining lists, in order
};

// The database's table managers: an information table gets a manager that lives in memory
// and fills itself when it is opened unfilled; every other table the ordinary one.
class TKVNInformationTableManagers : public TKVNTableManagers {
 public:
  TKVNInformationTableManagers(TKVNLocalDatabaseManager* database,
                               const TKVNTableStorage* storage);
  ~TKVNInformationTableManagers() override;
  std::unique_ptr<TKVNSchemaObjectManager> CreateManager(
      TKVNObjectManagerHost* database_manager, TKVNPrivilegedConfigObject* catalog_object) override;
  TKVNDatabaseInformationTables& InformationTables() { return *information_tables_; }

 private:
  std::unique_ptr<TKVNDatabaseInformationTables> information_tables_;
};

}  // namespace kvn

#endif  // DBENGINE_SESSION_DATABASE_INFORMATION_TABLES_H
