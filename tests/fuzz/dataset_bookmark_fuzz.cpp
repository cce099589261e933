// Bookmarks handed to a dataset over a real table on disk: the table Keys (_ID primary key,
// _Book VarChar(40), _Code Char(6), _Data VarBytes(8)) opened on its index over _Book, _Code
// and _Data, whose bookmarks carry a varying text, a fixed text, a counted byte string and the
// row id. The first byte chooses what reads the rest: BookmarkValid, CompareBookmarks against
// a real bookmark, or GotoBookmark. Refusals are the dataset's "Invalid bookmark" and the
// engine's errors; a finding is a crash, a sanitizer report or any other exception.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "dbengine/catalog/authorizations.h"
#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/config.h"
#include "dbengine/catalog/databases.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/engine_manager.h"
#include "dbengine/session/dataset.h"
#include "dbengine/session/engine_component.h"
#include "dbengine/session/local_database_manager.h"
#include "dbengine/session/local_session_manager.h"
#include "platform/data/data_error.h"

namespace {

using namespace kvn;

// Gives the base class its cursor through CreateHandle, with the index Keys active, so that
// bookmarks are laid out by that index and not by the primary key.
class KeysDataSet : public TKVNDataSet {
 public:
  explicit KeysDataSet(TKVNLocalDatabaseManager* database) : database_(database) {}
  // Closed here because, once the base destructor runs, virtual calls no longer reach this class.
  ~KeysDataSet() override { Close(); }
  int Size() const { return BookmarkSize; }

 protected:
  std::unique_ptr<TKVNCursor> CreateHandle() override {
    std::unique_ptr<TKVNCursor> cursor(database_->OpenTable("Keys"));
    cursor->SetActiveIndexName("Keys");
    return cursor;
  }

 private:
  // Not owned; the database has to outlive the dataset.
  TKVNLocalDatabaseManager* database_;
};

// Appends one column. Calls follow each other in column order, and the integer column passes 0 for
// sub-type and length.
void AddColumn(TKVNBaseTable& table, const char* name, std::int32_t type, std::int32_t sub_type,
               std::int32_t length) {
  auto* column = static_cast<TKVNColumn*>(table.Columns()->NewObject());
  column->SetName(name);
  column->SetDataType(type);
  column->SetSubType(sub_type);
  column->SetLength(length);
  table.Columns()->Add(column);
}

// The columns are looked up by name in the table, so they must have been added before. Their order
// in the list is the order of the index's parts.
void AddIndex(TKVNBaseTable& table, const char* name, std::int32_t type,
              std::initializer_list<const char*> columns) {
  auto* index = static_cast<TKVNIndex*>(table.Indexes()->NewObject());
  index->SetName(name);
  index->SetIndexType(type);
  for (const char* column_name : columns) {
    auto* part = static_cast<TKVNIndexColumn*>(index->Columns()->NewObject());
    part->SetColumn(table.Columns()->FindColumn(column_name, true));
    index->Columns()->Add(part);
  }
  table.Indexes()->Add(index);
}

// Builds the database on disk once and is then shared by the inputs of the process. The steps
// depend on each other: configuration folder, session, database entry, table, rows, and the
// dataset last.
struct Fixture {
  Fixture() {
    folder = std::filesystem::temp_directory_path() /
             ("pagewell-bookmark-fuzz-" + std::to_string(std::rand()) + "-" +
              std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::create_directories(folder);
    // Set before the session is made, so that the configuration is kept in the temporary folder.
    engine.Settings().SetConfigPath(folder.string());
    session = std::make_unique<TKVNLocalSessionManager>(&engine, false);
    session->OpenSession("FUZZ:1", "Fuzz", "");
    session->Login("Administrator", "QXWvorlemp");
    TKVNConfig* config = session->Config();
    // The entry is filled and added between BeginUpdate and EndUpdate; only then can OpenDatabase
    // find it by name.
    session->ConfigManager()->BeginUpdate();
    auto* entry = static_cast<TKVNDatabaseContainer*>(
        config->Databases()->NewObjectFor(session->CurrentUser()));
    entry->SetName("Manual");
    entry->SetPath("manual");
    config->Databases()->Add(entry);
    entry->GrantSystemPrivileges();
    session->ConfigManager()->EndUpdate();
    database = &dynamic_cast<TKVNLocalDatabaseManager&>(*session->OpenDatabase("Manual"));
    TKVNCatalog& catalog = *database->Catalog();
    // The table is likewise defined within one catalog update, which ends before the INSERT
    // statements use it.
    database->CatalogManager()->BeginUpdate();
    TKVNBaseTables* list = catalog.DefaultSchema()->BaseTables();
    auto* table = static_cast<TKVNBaseTable*>(list->NewObject());
    table->SetName("Keys");
    table->SetTableNumber(catalog.NextTableNumber());
    table->AddRowIDColumn();
    AddColumn(*table, "_ID", kTypeInteger, 0, 0);
    AddColumn(*table, "_Book", kTypeCharacter, kSubTypeVarying, 40);
    AddColumn(*table, "_Code", kTypeCharacter, kSubTypeFixed, 6);
    AddColumn(*table, "_Data", kTypeBytes, kSubTypeVarying, 8);
    AddIndex(*table, "__PrimaryKey", kIndexTypePrimaryKey, {"_ID"});
    AddIndex(*table, "Keys", kIndexTypeNormal, {"_Book", "_Code", "_Data"});
    list->Add(table);
    // Comes after the last column and index, so that it covers the finished structure.
    table->UpdateStructureCRC();
    table->GrantAllPrivileges(session->CurrentUser(), session->CurrentUser());
    database->CatalogManager()->EndUpdate();
    // Neither row sets _Data, and the second has no _Code either, so the index also holds null
    // parts.
    database->ExecuteStatement("INSERT INTO Keys (_ID, _Book, _Code) VALUES (1, 'Help', 'ab')");
    database->ExecuteStatement("INSERT INTO Keys (_ID, _Book, _Code) VALUES (2, 'Tour', NULL)");
    dataset = std::make_unique<KeysDataSet>(database);
    dataset->Open();
    // The seeds are laid out for this width: 42 + 8 + 11 + the row id.
    if (dataset->Size() != 65) std::abort();
    // Reached only at a width of 65, where 42 + 8 + 11 = 61 leaves 4 bytes for the row id. This is
    // the real bookmark that CompareBookmarks gets as its second argument.
    good = dataset->GetBookmark();
  }
  // The dataset goes first because it uses the session's database, then the session, and the
  // folder once both are gone. The error code keeps a failed removal from throwing out of the
  // destructor.
  ~Fixture() {
    dataset.reset();
    session.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  std::filesystem::path folder;
  // Declared before the session and the dataset, so it is destroyed after them, also when the
  // constructor throws halfway.
  TKVNEngineManager engine;
  std::unique_ptr<TKVNLocalSessionManager> session;
  // Obtained from the session and not deleted here.
  TKVNLocalDatabaseManager* database = nullptr;
  std::unique_ptr<KeysDataSet> dataset;
  pw::TBookmark good;
};

// Built at the first call and destroyed when the process exits.
Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

}  // namespace

// The first byte modulo 3 picks the call: 7 gives 1 and so CompareBookmarks. Results are ignored,
// since only an escaping exception or a crash counts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  Fixture& fixture = Shared();
  // Handed on at whatever length the input has, so it may be shorter or longer than 65 bytes, and
  // is empty for an input of one byte.
  const pw::TBookmark bookmark(data + 1, data + size);
  try {
    switch (data[0] % 3) {
      case 0: fixture.dataset->BookmarkValid(bookmark); break;
      case 1: fixture.dataset->CompareBookmarks(bookmark, fixture.good); break;
      // A successful move stays in effect for the next input, as the dataset is shared.
      default: fixture.dataset->GotoBookmark(bookmark); break;
    }
  } catch (const EKVNError&) {
  } catch (const EKVNException&) {
  } catch (const pw::EDatabaseError& e) {
    // The whole text has to match one of the two refusals; any other database error is thrown on
    // and ends the run as a finding.
    if (std::string(e.what()) != TKVNDataSet::kInvalidBookmarkText &&
        std::string(e.what()) != "Record not found")
      throw;
  }
  return 0;
}
