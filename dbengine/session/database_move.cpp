// ALTER DATABASE giving a database another place for its files (another folder, memory instead
// of disk or the other way round) or another encipherment of its catalog. The files where they
// are stay the database until the configuration names the new place: everything is copied and
// the copy read back first, so a move that fails or a process killed part way leaves the
// database whole where it was; only once the configuration is written do the old files go.
#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/databases.h"
#include "dbengine/foundation/file_manager.h"
#include "dbengine/foundation/file_paths.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/string_routines.h"
#include "dbengine/foundation/strings_list.h"
#include "dbengine/session/local_database_manager.h"
#include "dbengine/session/local_session_manager.h"

namespace kvn {

namespace {

// The names of the files of a database's folder, but the lock file: that one belongs to the
// sessions of each place.
std::vector<std::string> FolderFiles(TKVNFileManager& files, const std::string& folder,
                                     const std::string& lock_file) {
  TKVNStringsList names;
  files.ListFiles(folder + "*", true, names);
  std::vector<std::string> result;
  for (std::int32_t i = 0; i < names.Count(); ++i) {
    // Memory files keep their folders behind backslashes, which the listing leaves on.
    const std::string& listed = names.Item(i);
    const std::string name = listed.substr(listed.find_last_of("\\/") + 1);
    if (!EqualsIgnoreCase(name, lock_file)) result.push_back(name);
  }
  return result;
}

void DeleteQuietly(TKVNFileManager& files, const std::string& name) noexcept {
  try {
    if (files.FileExists(name)) files.DeleteFile(name);
  } catch (...) {
  }
}

}  // namespace

void TKVNLocalDatabaseManager::WriteCatalogEnciphered(bool encrypted) {
  const bool was_encrypted = database_->EncryptedCatalog();
  catalog_manager_->BeginUpdate();
  try {
    database_->SetEncryptedCatalog(encrypted);
    catalog_->SetModified(true);
    catalog_manager_->InitHeader();
    catalog_manager_->EndUpdate();
  } catch (...) {
    database_->SetEncryptedCatalog(was_encrypted);
    catalog_manager_->InitHeader();
    catalog_manager_->CancelUpdate();
    throw;
  }
}

void TKVNLocalDatabaseManager::ReencipherCatalog(const TKVNDatabaseContainer& definition,
                                                 const std::function<void()>& commit) {
  const bool was_encrypted = database_->EncryptedCatalog();
  WriteCatalogEnciphered(definition.EncryptedCatalog());
  try {
    commit();
  } catch (...) {
    // The configuration keeps the old encipherment: so must the catalog, to stay readable.
    try {
      WriteCatalogEnciphered(was_encrypted);
    } catch (...) {
    }
    throw;
  }
}

void TKVNLocalDatabaseManager::MoveFiles(const TKVNDatabaseContainer& definition,
                                         const std::function<void()>& commit,
                                         const std::function<void(const std::string&)>& refuse) {
  TKVNFileManager& source_files = *file_manager_;
  const std::string source_folder = DatabasePath();
  const std::string lock_file = PathFileName(lock_manager_->GetLockFileName());

  // The new place is reached through a manager of its own, over a definition that keeps the
  // old encipherment until the catalog copied there has been read back.
  TKVNDatabaseContainer place(database_->Root());
  place.Assign(*database_);
  place.SetPath(definition.Path());
  place.SetInMemory(definition.InMemory());
  TKVNFileManager* target_files = session_->Engine()->GetDatabaseFileManager(
      definition.InMemory(), database_->GetName(), session_->Settings().LargeFileSupport());
  auto target = std::make_unique<TKVNLocalDatabaseManager>(&place, false, session_, target_files);
  const std::string target_folder = target->DatabasePath();
  const std::string target_catalog = target->CatalogManager()->GetFileName();

  std::vector<std::string> copied;
  bool made_folder = false;
  auto undo_copies = [&]() noexcept {
    try {
      target->Close(true);
    } catch (...) {
    }
    target.reset();
    for (const std::string& name : copied) DeleteQuietly(*target_files, name);
    DeleteQuietly(*target_files, target_folder + lock_file);
    if (made_folder) {
      try {
        target_files->RemoveDirectory(target_folder);
      } catch (...) {
      }
    }
  };
  try {
    if (target_folder.empty()) RaisePathMissing(target_folder);
    if (!target_files->DirectoryExists(target_folder)) {
      if (!target_files->ForceDirectories(target_folder)) RaisePathMissing(target_folder);
      made_folder = true;
    }
    // Another database's files are never overwritten.
    if (target_files->FileExists(target_catalog))
      refuse(FormatText("The folder %s already holds a database", {target_folder}));
    // The catalog last: a folder holding it holds a whole database.
    std::vector<std::string> names = FolderFiles(source_files, source_folder, lock_file);
    const std::string catalog_name = PathFileName(catalog_manager_->GetFileName());
    std::stable_partition(names.begin(), names.end(), [&](const std::string& name) {
      return !EqualsIgnoreCase(name, catalog_name);
    });
    for (const std::string& name : names) {
      std::unique_ptr<TKVNFileStream> source =
          source_files.OpenFile(source_folder + name, false, true, false);
      copied.push_back(target_folder + name);
      std::unique_ptr<TKVNFileStream> copy =
          target_files->CreateFile(target_folder + name, false, false, false);
      CopyFileContents(*source, *copy);
    }
    // Read back where it now is, and enciphered there as the new definition asks.
    target->Open(kLockExclusive);
    if (definition.EncryptedCatalog() != place.EncryptedCatalog())
      target->WriteCatalogEnciphered(definition.EncryptedCatalog());
    target->Close(true);
    commit();
  } catch (...) {
    undo_copies();
    throw;
  }
  target.reset();
  // The configuration names the new place: what stays behind is no longer the database.
  try {
    Close(true);
  } catch (...) {
  }
  for (const std::string& name : FolderFiles(source_files, source_folder, lock_file))
    DeleteQuietly(source_files, source_folder + name);
  DeleteQuietly(source_files, source_folder + lock_file);
  try {
    source_files.RemoveDirectory(source_folder);
  } catch (...) {
  }
}

}  // namespace kvn
