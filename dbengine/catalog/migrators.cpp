// Stored form, comparison and information table of migrators, and their calls into the
// migration module.
#include "dbengine/catalog/migrators.h"

#include "dbengine/catalog/information_tables.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/memory_stream.h"

namespace kvn {

namespace {

// The module's comma text as names, blanks around each name dropped.
std::vector<std::string> SplitNames(const std::string& text) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    std::size_t first = text.find_first_not_of(" \t\r\n", start);
    std::size_t last = text.find_last_not_of(" \t\r\n", end == 0 ? 0 : end - 1);
    if (first != std::string::npos && first < end && last != std::string::npos && last >= first)
      names.push_back(text.substr(first, last - first + 1));
    start = end + 1;
  }
  return names;
}

}  // namespace

TKVNMigrator::TKVNMigrator(TKVNConfig* root)
    : TKVNModuleReferrer(root), params_(std::make_unique<TKVNParamValues>()) {}

TKVNMigrator::~TKVNMigrator() = default;

TKVNModule& TKVNMigrator::Opened() {
  Open();
  return *OpenedModule();
}

void TKVNMigrator::GetParams() {
  params_->FreeValues();
  TKVNMemoryStream stream;
  Opened().GetParams(Handle(), stream);
  if (stream.GetSize() > 0) params_->LoadFromStream(stream);
}

void TKVNMigrator::SetParams() {
  TKVNMemoryStream stream;
  params_->SaveToStream(stream);
  Opened().SetParams(Handle(), stream);
}

std::vector<std::string> TKVNMigrator::GetTableNames() {
  return SplitNames(Opened().GetTableNames(Handle()));
}

std::vector<std::string> TKVNMigrator::GetViewNames() {
  return SplitNames(Opened().GetViewNames(Handle()));
}

std::vector<std::string> TKVNMigrator::GetFunctionNames() {
  return SplitNames(Opened().GetFunctionNames(Handle()));
}

std::vector<std::string> TKVNMigrator::GetProcedureNames() {
  return SplitNames(Opened().GetProcedureNames(Handle()));
}

std::vector<std::string> TKVNMigrator::GetIndexNames(const std::string& table) {
  return SplitNames(Opened().GetIndexNames(Handle(), table));
}

std::vector<std::string> TKVNMigrator::GetTriggerNames(const std::string& table) {
  return SplitNames(Opened().GetTriggerNames(Handle(), table));
}

std::string TKVNMigrator::GetCreateTableStatement(const std::string& table) {
  return Opened().GetCreateTableStatement(Handle(), table);
}

std::string TKVNMigrator::GetCreateIndexStatement(const std::string& table,
                                                  const std::string& index) {
  return Opened().GetCreateIndexStatement(Handle(), table, index);
}

std::string TKVNMigrator::GetCreateTriggerStatement(const std::string& table,
                                                    const std::string& trigger) {
  return Opened().GetCreateTriggerStatement(Handle(), table, trigger);
}

std::string TKVNMigrator::GetCreateViewStatement(const std::string& view) {
  return Opened().GetCreateViewStatement(Handle(), view);
}

std::string TKVNMigrator::GetCreateFunctionStatement(const std::string& function) {
  return Opened().GetCreateFunctionStatement(Handle(), function);
}

std::string TKVNMigrator::GetCreateProcedureStatement(const std::string& procedure) {
  return Opened().GetCreateProcedureStatement(Handle(), procedure);
}

std::int32_t TKVNMigrator::GetRowsToInsert(const std::string& table) {
  return Opened().GetRowsToInsert(Handle(), table);
}

std::string TKVNMigrator::GetInsertStatement(const std::string& table) {
  return Opened().GetInsertStatement(Handle(), table);
}

bool TKVNMigrator::Equals(const TKVNConfigObject& other) const {
  const auto* migrator = dynamic_cast<const TKVNMigrator*>(&other);
  return migrator != nullptr && EqualsIgnoreCase(ModuleName(), migrator->ModuleName());
}

TKVNConfigObject* TKVNMigrators::CreateObject() { return new TKVNMigrator(Root()); }

void TKVNMigrators::DefineSystemTable(TKVNSystemTableDefinition& table) {
  DefineInformationTable(table,
                         {InfoVarChar("Name", 40, true), InfoClob("Description"),
                          InfoVarChar("ModuleName", 255, true)},
                         {"Name"});
}

}  // namespace kvn
