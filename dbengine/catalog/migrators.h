// Migrators as the configuration stores them: named entries that refer to a migration module
// by name. Two migrators are equal when their module names are (ignoring case), whatever
// their ids, names and descriptions.
#ifndef DBENGINE_CATALOG_MIGRATORS_H
#define DBENGINE_CATALOG_MIGRATORS_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/catalog/config_objects.h"
#include "dbengine/catalog/text_filters.h"
#include "dbengine/foundation/param_values.h"

namespace kvn {

// What a migrator lists of itself: its parameters with their values and the names of the
// objects it would migrate.
struct TKVNMigratorListing {
  std::unique_ptr<TKVNParamValues> Params;
  std::vector<std::string> Tables;
  std::vector<std::string> Views;
  std::vector<std::string> Functions;
  std::vector<std::string> Procedures;
};

// Opened only for the time of a migration or of filling an information table. Every call
// passes the module's error 202 on.
class TKVNMigrator : public TKVNModuleReferrer {
 public:
  explicit TKVNMigrator(TKVNConfig* root);
  ~TKVNMigrator() override;

  std::string GetKindName() const override { return "migrator"; }
  bool Equals(const TKVNConfigObject& other) const override;

  void Open() { TKVNModuleReferrer::Open(kModuleMigrator); }
  // The parameters as the module declares them, with their current values.
  TKVNParamValues& Params() { return *params_; }
  void GetParams();
  void SetParams();
  std::vector<std::string> GetTableNames();
  std::vector<std::string> GetViewNames();
  std::vector<std::string> GetFunctionNames();
  std::vector<std::string> GetProcedureNames();
  std::vector<std::string> GetIndexNames(const std::string& table);
  std::vector<std::string> GetTriggerNames(const std::string& table);
  std::string GetCreateTableStatement(const std::string& table);
  std::string GetCreateIndexStatement(const std::string& table, const std::string& index);
  std::string GetCreateTriggerStatement(const std::string& table, const std::string& trigger);
  std::string GetCreateViewStatement(const std::string& view);
  std::string GetCreateFunctionStatement(const std::string& function);
  std::string GetCreateProcedureStatement(const std::string& procedure);
  std::int32_t GetRowsToInsert(const std::string& table);
  // The table's next INSERT statement; empty when none is left.
  std::string GetInsertStatement(const std::string& table);

  // A whole migration: the parameter values named are set between reading the module's
  // parameters and handing them back; then every table is created (and filled, with rows),
  // its indexes and triggers follow, then views, functions and procedures. Each statement
  // goes to run; progress gets the percentage of a table's rows done. The migrator is closed
  // at the end, also after a failure.
  void Migrate(const std::vector<std::pair<std::string, std::string>>& values, bool with_rows,
               const std::function<void(const std::string&)>& run,
               const std::function<void(std::int32_t)>& progress);
  // Opens, takes the parameter values named, lists, and closes again, also after a failure.
  TKVNMigratorListing List(const std::vector<std::pair<std::string, std::string>>& values);

 private:
  // Reads the module's parameters, sets the values named and hands them back.
  void ApplyParams(const std::vector<std::pair<std::string, std::string>>& values);
  // Runs the steps on the open migrator and closes it afterwards, also after a failure.
  void WhileOpen(const std::function<void()>& steps);
  // The module, the migrator opened in it first when it was not.
  TKVNModule& Opened();

  std::unique_ptr<TKVNParamValues> params_;  // lives only in memory
};

class TKVNMigrators : public TKVNConfigObjects {
 public:
  using TKVNConfigObjects::TKVNConfigObjects;

  std::string GetKindName() const override { return "migrator"; }
  TKVNConfigObject* CreateObject() override;
  std::string GetSystemTableName() const override { return "Migrators"; }
  void DefineSystemTable(TKVNSystemTableDefinition& table) override;

  TKVNMigrator* GetMigrator(std::int32_t index) const {
    return static_cast<TKVNMigrator*>(Item(index));
  }
};

}  // namespace kvn

#endif  // DBENGINE_CATALOG_MIGRATORS_H
