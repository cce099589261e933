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
  // Takes the text piece by piece, from start up to the next comma or the end. "a, b,,c" gives a,
  // b and c: the piece between the two commas is empty and is left out. An empty text gives an
  // empty list.
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    std::size_t first = text.find_first_not_of(" \t\r\n", start);
    std::size_t last = text.find_last_not_of(" \t\r\n", end == 0 ? 0 : end - 1);
    // The searches for a non-blank run over the whole text, not just the piece. In "a, ,b" the
    // piece after the first comma spans position 2 alone, and the first non-blank found is the
    // comma at 3; first < end rejects it.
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

// C++17 evaluates the object of a call before its arguments, so in
// Opened().GetTableNames(Handle()) the migrator is open by the time Handle() is read. Reading the
// handle into a variable first would lose that order.
TKVNModule& TKVNMigrator::Opened() {
  Open();
  return *OpenedModule();
}

void TKVNMigrator::GetParams() {
  // The old values are freed first because the load below is skipped when the module returns no
  // bytes; an earlier read would otherwise remain.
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

// Called outside Migrate and List, this leaves the migrator open, and the caller has to close it.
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


// Open stands inside the try, so a failed Open also goes through Close. After success Close runs
// outside the try, where its own failure reaches the caller and is not followed by a second Close.
void TKVNMigrator::WhileOpen(const std::function<void()>& steps) {
  try {
    Open();
    steps();
  } catch (...) {
    try {
      Close();
    } catch (...) {
      // The step's own failure is the one to report.
    }
    throw;
  }
  Close();
}

void TKVNMigrator::ApplyParams(const std::vector<std::pair<std::string, std::string>>& values) {
  // GetParams has to come first: it refills params_, so values set before it would be lost. The
  // module learns of the new values through SetParams.
  GetParams();
  for (const auto& [name, value] : values) Params().FindParam(name).SetAsString(value);
  SetParams();
}

void TKVNMigrator::Migrate(const std::vector<std::pair<std::string, std::string>>& values,
                           bool with_rows, const std::function<void(const std::string&)>& run,
                           const std::function<void(std::int32_t)>& progress) {
  WhileOpen([&] {
    ApplyParams(values);
    for (const std::string& table : GetTableNames()) {
      run(GetCreateTableStatement(table));
      if (with_rows) {
        // A count of zero or less skips the loop, so the division below has a positive divisor.
        const std::int32_t count = GetRowsToInsert(table);
        for (std::int32_t done = 0; done < count;) {
          const std::string insert = GetInsertStatement(table);
          // The module may run out of rows before the count it announced; progress then stops
          // short of 100.
          if (insert.empty()) break;
          run(insert);
          ++done;
          // Widened to 64 bits before multiplying: with 30,000,000 rows done the product is
          // 3,000,000,000, too large for 32 bits. The division rounds down, so three rows report
          // 33, 66 and 100.
          if (progress) progress(static_cast<std::int32_t>(std::int64_t{done} * 100 / count));
        }
      }
      // Indexes and triggers follow the rows, so the inserts are handed to run before the table
      // has either.
      for (const std::string& index : GetIndexNames(table))
        run(GetCreateIndexStatement(table, index));
      for (const std::string& trigger : GetTriggerNames(table))
        run(GetCreateTriggerStatement(table, trigger));
    }
    for (const std::string& view : GetViewNames()) run(GetCreateViewStatement(view));
    for (const std::string& function : GetFunctionNames())
      run(GetCreateFunctionStatement(function));
    for (const std::string& procedure : GetProcedureNames())
      run(GetCreateProcedureStatement(procedure));
  });
}

TKVNMigratorListing TKVNMigrator::List(
    const std::vector<std::pair<std::string, std::string>>& values) {
  TKVNMigratorListing listing;
  WhileOpen([&] {
    ApplyParams(values);
    // Params() refers to the object the migrator keeps and refills, so the listing gets a copy of
    // its own, made by saving and loading.
    TKVNMemoryStream copy;
    Params().SaveToStream(copy);
    copy.SetPosition(0);
    listing.Params = std::make_unique<TKVNParamValues>();
    listing.Params->LoadFromStream(copy);
    listing.Tables = GetTableNames();
    listing.Views = GetViewNames();
    listing.Functions = GetFunctionNames();
    listing.Procedures = GetProcedureNames();
  });
  return listing;
}

}  // namespace kvn
