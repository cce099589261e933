/*
 * Gives a session access to the files of one store, keeping an open count, the store's lock and a
 * single transfer stream. File names given by callers become full paths through one check, which
 * the read, write, rename, delete and copy operations share. A transfer runs as begin, any number
 * of pieces, then end or cancel, and its state is the stream, two flags and the name being
 * written. Copying drives the target's own write transfer while the source is read through a
 * separate stream. Closing drops the transfer's file before the lock, and dropping or renaming the
 * store works under an exclusive lock.
 */
#include "dbengine/session/local_store_manager.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <system_error>
#include <vector>

#include "dbengine/catalog/stores.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/file_manager.h"
#include "dbengine/foundation/file_paths.h"
#include "dbengine/foundation/lock_manager.h"
#include "dbengine/foundation/lockable_object.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/strings_list.h"
#include "dbengine/session/local_session_manager.h"
#include "dbengine/session/session_files.h"
#include "dbengine/storage/backup_file.h"

namespace kvn {

namespace {

// Both the buffer size and the most that one read asks for. A file of 200000 bytes moves as three
// full pieces and a last one of 3392, with progress reported once for each piece.
constexpr std::int32_t kCopyPieceSize = 65536;

// A name of a file in a store: not empty, no separator of either kind, not "." or "..", no
// control character.
bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The cast matters where char is signed: bytes above 127, as in UTF-8 names, would otherwise be
  // negative, count as below 32 and be refused.
  for (char c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32) return false;
  return true;
}

// Whether path, with every symbolic link resolved, lies inside folder (resolved too).
bool ResolvesInside(const std::string& folder, const std::string& path) {
  std::error_code error;
  // weakly_canonical accepts a path whose last parts do not exist yet, which a file about to be
  // created needs.
  const std::filesystem::path base = std::filesystem::weakly_canonical(folder, error);
  if (error) return true;  // nothing on disk to escape through
  const std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
  // A target that cannot be resolved counts as outside, so the name is refused.
  if (error) return false;
  auto b = base.begin();
  auto t = target.begin();
  // Compares whole path components, not characters: /data/store2/a is not inside /data/store,
  // because "store2" differs from "store", although the text begins the same way.
  for (; b != base.end(); ++b, ++t)
    if (t == target.end() || *b != *t) return false;
  // Something must remain after the folder's own components, so the folder itself does not count
  // as lying inside itself.
  return t != target.end();
}

// Whether the name ends in the extension, in any case.
bool HasExtension(const std::string& name, const std::string& extension) {
  // An empty extension would match every name, so it matches none. The name must also be longer
  // than the extension: with ".bkp", "a.BKP" matches but a file called just ".bkp" does not.
  return !extension.empty() && name.size() > extension.size() &&
         EqualsIgnoreCase(std::string_view(name).substr(name.size() - extension.size()),
                          extension);
}

// The entry of a backup (kind 1) or update file (kind 2) filled from its header; false, and the
// entry left alone, when the header cannot be read whole or was made under another signature.
bool ReadTransferHeader(TKVNFileStream& stream, std::int32_t kind, const TKVNDigest& signature,
                        TKVNStoreFile& entry) {
  TKVNBackupHeader header;
  header.UpdateFile = kind == 2;
  // Errors while reading become a plain false, so that ListFiles still lists a file with a damaged
  // or foreign header, as kind 0. An exception passed on from here would reach the catch in
  // ListFiles and drop the file from the list.
  try {
    stream.Seek(kSeekFromStart, 0);
    if (!header.ReadFrom(stream, stream.GetSize()) || !header.Signature.IsEqual(signature))
      return false;
  } catch (const std::exception&) {
    return false;
  }
  // The entry is touched only from here on, once the header has been read and its signature has
  // matched.
  entry.Kind = kind;
  entry.Description = header.Description;
  entry.DatabaseName = header.DatabaseName;
  entry.DatabasePath = header.DatabasePath;
  entry.CreatedOn = header.Created;
  entry.CreatedBy = header.User;
  entry.CompressionLevel = header.Compression;
  entry.IncludesCatalog = header.CatalogIncluded;
  // A catalog shorter than eight bytes holds no full version, and the entry's CatalogVersion then
  // keeps the value it had.
  if (header.CatalogIncluded && header.Catalog.size() >= sizeof(std::int64_t)) {
    // The catalog's stream starts with its version.
    TKVNMemoryStream catalog;
    catalog.WriteBuffer(header.Catalog.data(), sizeof(std::int64_t));
    // Writing leaves the position after the eight bytes, so it goes back to the start before the
    // version is read.
    catalog.SetPosition(0);
    entry.CatalogVersion = catalog.ReadCurrency();
  }
  entry.NumTables = static_cast<std::int32_t>(header.Tables.size());
  entry.Tables.clear();
  // Each table becomes one string, name and size parted by a tab: a table Orders of size 1200
  // gives "Orders", a tab, then "1200".
  for (const TKVNBackupTableEntry& table : header.Tables)
    entry.Tables.push_back(table.Name + "\t" + std::to_string(table.Size));
  return true;
}

}  // namespace

// The three pointers are kept but not owned. The session and the store must outlive an open
// manager, since the close in the destructor still uses both.
TKVNLocalStoreManager::TKVNLocalStoreManager(TKVNStore* store, TKVNLocalSessionManager* session,
                                             TKVNFileManager* file_manager)
    : session_(session), store_(store), file_manager_(file_manager) {}

TKVNLocalStoreManager::~TKVNLocalStoreManager() {
  // An exception leaving a destructor would end the program, so it stops here; Close has already
  // passed it to the session's log. Virtual calls made during destruction reach this class's
  // versions, so a derived class that overrides FreeFileStream must release its own resources in
  // its own destructor.
  try {
    Close(true);
  } catch (...) {
  }
}

std::string TKVNLocalStoreManager::StoreFolder() const {
  // Trailing separators are removed but at least one character stays, so the root "/" survives.
  // With "/" as separator, a store path "stores/main//" and a configuration folder "/srv/cfg" give
  // "/srv/cfg/stores/main".
  std::string path = store_->Path();
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  if (!IsRelativePath(path)) return path;
  const std::string config = session_->Settings().ConfigPath();
  // Without a configuration folder the relative path is returned as it stands, and the system then
  // resolves it against the process's working directory.
  if (config.empty()) return path;
  return AddTrailingSeparator(config, kPathSeparator) + path;
}

std::string TKVNLocalStoreManager::FilePath(const std::string& name) const {
  const std::string folder = StoreFolder();
  const std::string path = AddTrailingSeparator(folder, kPathSeparator) + name;
  // The test of the name comes first, so a refused name never reaches the disk. A memory-based
  // file manager skips the second test, which looks at symbolic links on the real disk.
  if (!IsPlainFileName(name) || (!file_manager_->IsMemoryBased() && !ResolvesInside(folder, path)))
    throw EKVNException(1306, FormatText("Error with the %s %s (%s)",
                                         {store_->GetKindName(), store_->GetName(),
                                          FormatText("The file name %s is not a plain name "
                                                     "inside the store",
                                                     {name})}));
  return path;
}

// ---- Open and close ---------------------------------------------------------------------------

void TKVNLocalStoreManager::Open(bool flag) { Open(flag ? kLockShared : std::uint8_t{0}); }

void TKVNLocalStoreManager::Open(std::uint8_t lock_kind) {
  // Remembers whether this call obtained the lock, so that a failed open gives back only what it
  // took itself.
  bool locked = false;
  if (lock_kind != 0)
    locked = session_->LockManager()->LockObject(*store_, lock_kind, -1);
  if (!IsOpen) {
    try {
      // The folder is checked before the base class opens, so a missing folder leaves the manager
      // closed and the count unchanged.
      CheckFolder();
      // The qualified name is needed: a plain Open(true) would go to this class's override, which
      // leads back into this method.
      TKVNStoreManager::Open(true);
    } catch (...) {
      if (locked) session_->LockManager()->UnlockObject(*store_, lock_kind);
      throw;
    }
    lock_kind_ = lock_kind;
  }
  // Counts every successful open, including those that find the manager already open; each needs
  // its own Close(false).
  ++open_count_;
}

void TKVNLocalStoreManager::Close(bool force) {
  // Keeps a close reached again from within the steps below from running them twice.
  if (closing_) return;
  if (!IsOpen) return;
  closing_ = true;
  try {
    if (open_count_ > 0) --open_count_;
    // After three opens, two calls of Close(false) bring the count to 2 and 1 and release nothing;
    // the third reaches 0 and does the work. A forced close does it at once, whatever the count.
    if (force || open_count_ == 0) {
      open_count_ = 0;
      FreeFileStream();
      reading_ = false;
      writing_ = false;
      TKVNStoreManager::Close();
      // What to release is taken from the store's own record of held locks, with exclusive looked
      // at before shared. It comes last, so the file is let go while the lock is still held.
      const std::uint8_t held = store_->LockHeld();
      if ((held & LockHeldBit(kLockExclusive)) != 0)
        session_->LockManager()->UnlockObject(*store_, kLockExclusive);
      else if ((held & LockHeldBit(kLockShared)) != 0)
        session_->LockManager()->UnlockObject(*store_, kLockShared);
    }
  } catch (...) {
    // Reset on failure too, otherwise every later Close would return at its first line.
    closing_ = false;
    open_count_ = 0;
    session_->LogException(std::current_exception(), kOperationCloseStore);
    throw;
  }
  closing_ = false;
}

void TKVNLocalStoreManager::CheckFolder() {
  // Stores of another type have no folder on this machine to check, so they pass without one.
  if (store_->StoreType() != kStoreLocal) return;
  const std::string folder = StoreFolder();
  if (folder.empty()) RaisePathMissing(folder);
  if (!file_manager_->DirectoryExists(folder) && !file_manager_->ForceDirectories(folder))
    RaisePathMissing(folder);
}

void TKVNLocalStoreManager::FreeFileStream() { file_stream_.reset(); }

void TKVNLocalStoreManager::RaiseNotOpen(const std::string& operation) const {
  throw EKVNException(402, FormatText("The %s %s must be open in order to perform this "
                                      "operation (%s)",
                                      {store_->GetKindName(), store_->GetName(), operation}));
}

void TKVNLocalStoreManager::RaiseReadOnly(const std::string& operation) const {
  throw EKVNException(403, FormatText("The %s %s is read-only and this operation cannot be "
                                      "performed (%s)",
                                      {store_->GetKindName(), store_->GetName(), operation}));
}

void TKVNLocalStoreManager::RaisePathMissing(const std::string& path) const {
  throw EKVNException(401, FormatText("The path specified for the %s %s does not exist (%s)",
                                      {store_->GetKindName(), store_->GetName(), path}));
}

// ---- Listing ----------------------------------------------------------------------------------

void TKVNLocalStoreManager::ListFiles(const std::string& file_mask) {
  // Cleared before the mask is tested, so a mask holding a separator gives an empty list and not
  // the previous one.
  Files->Clear();
  const std::string folder = StoreFolder();
  TKVNStringsList names;
  // The mask is a pattern of names, never a path.
  if (file_mask.find('/') != std::string::npos || file_mask.find('\\') != std::string::npos)
    return;
  file_manager_->ListFiles(AddTrailingSeparator(folder, kPathSeparator) + file_mask, true, names);
  for (std::int32_t i = 0; i < names.Count(); ++i) {
    const std::string& name = names.Item(i);
    std::string path;
    try {
      // Inside the try on purpose: a listed name that FilePath refuses, such as a link leading out
      // of the folder, is skipped and the listing goes on.
      path = FilePath(name);
      std::unique_ptr<TKVNFileStream> stream = file_manager_->OpenFile(path, false, true, false);
      auto entry = std::make_unique<TKVNStoreFile>();
      entry->Kind = 0;
      auto& settings = session_->Settings();
      // The extension decides which header is tried. The result is ignored, because a failed read
      // leaves the entry as an ordinary file of kind 0.
      if (HasExtension(name, settings.BackupExtension()))
        ReadTransferHeader(*stream, 1, settings.SignatureDigest(), *entry);
      else if (HasExtension(name, settings.UpdateExtension()))
        ReadTransferHeader(*stream, 2, settings.SignatureDigest(), *entry);
      entry->Name = name;
      entry->Size = stream->GetSize();
      entry->CreatedOn = file_manager_->GetFileCreatedOn(path);
      entry->ModifiedOn = file_manager_->GetFileModifiedOn(path);
      Files->Add(std::move(entry));
    } catch (...) {
      // A file that cannot be opened is left out.
    }
  }
}

// ---- Transfers --------------------------------------------------------------------------------

void TKVNLocalStoreManager::EndTransfer() {
  // Makes room for a new transfer. A read just lets its stream go, while a cancelled write also
  // deletes its file.
  if (reading_)
    CancelReadFile();
  else if (writing_)
    CancelWriteFile();
}

std::int64_t TKVNLocalStoreManager::BeginReadFile(const std::string& name) {
  // Runs before the new name is checked, so the earlier transfer is cancelled even when this begin
  // then fails.
  EndTransfer();
  file_stream_ = file_manager_->OpenFile(FilePath(name), false, true, false);
  // Set only after the file has opened, so a failed begin leaves no transfer active.
  reading_ = true;
  return file_stream_->GetSize();
}

std::int32_t TKVNLocalStoreManager::ReadFile(TKVNStream& stream, std::int32_t count) {
  // Without an active read, or with a count of zero or less, the answer is 0 and not an exception,
  // the same value a caller gets when no bytes are left.
  if (!reading_ || file_stream_ == nullptr || count <= 0) return 0;
  std::vector<char> buffer(static_cast<std::size_t>(count));
  const std::int32_t read = file_stream_->ReadBuffer(buffer.data(), count);
  if (read > 0) stream.WriteBuffer(buffer.data(), read);
  return read;
}

void TKVNLocalStoreManager::CancelReadFile() {
  FreeFileStream();
  reading_ = false;
}

void TKVNLocalStoreManager::EndReadFile() {
  FreeFileStream();
  reading_ = false;
}

void TKVNLocalStoreManager::BeginWriteFile(const std::string& name) {
  EndTransfer();
  const std::string path = FilePath(name);
  file_stream_ = file_manager_->CreateFile(path, true, false, false);
  // Recorded only once the file has been created, so that a cancel knows the full path to delete.
  write_name_ = path;
  writing_ = true;
}

std::int32_t TKVNLocalStoreManager::WriteFile(TKVNStream& stream, std::int32_t count) {
  if (!writing_ || file_stream_ == nullptr || count <= 0) return 0;
  std::vector<char> buffer(static_cast<std::size_t>(count));
  // The source may give fewer bytes than asked for. If count is 100 and 40 arrive, only those 40
  // are passed on to the file.
  const std::int32_t read = stream.ReadBuffer(buffer.data(), count);
  if (read <= 0) return 0;
  return file_stream_->WriteBuffer(buffer.data(), read);
}

void TKVNLocalStoreManager::CancelWriteFile() {
  // The stream goes before the deletion, because some platforms refuse to delete a file that is
  // still open.
  FreeFileStream();
  writing_ = false;
  if (!write_name_.empty()) {
    // Errors of the deletion are swallowed, so a cancel made while handling a failed copy does not
    // replace the error that caused it.
    try {
      if (file_manager_->FileExists(write_name_)) file_manager_->DeleteFile(write_name_);
    } catch (...) {
    }
  }
  write_name_.clear();
}

void TKVNLocalStoreManager::EndWriteFile() {
  // Flushed while the transfer still counts as active: if this throws, the flag and the name
  // remain, and a cancel can still delete the file.
  if (file_stream_ != nullptr) file_stream_->Flush();
  FreeFileStream();
  writing_ = false;
  // Once the name is cleared, a late CancelWriteFile cannot delete the finished file.
  write_name_.clear();
}

// ---- Copy, rename and delete ------------------------------------------------------------------

bool TKVNLocalStoreManager::CopyPieces(
    const std::function<std::int32_t(void*, std::int32_t)>& read, std::int64_t size,
    const std::string& source_name, const std::string& target_name,
    const std::function<std::int32_t(const void*, std::int32_t)>& write,
    TKVNStore* target_store) {
  std::vector<char> buffer(kCopyPieceSize);
  std::int64_t copied = 0;
  bool go_on = true;
  session_->BeginProgress();
  try {
    // A size of 0 skips the loop, which avoids a division by zero below and counts as a complete
    // copy of an empty file.
    while (go_on && copied < size) {
      const std::int32_t count = read(buffer.data(), kCopyPieceSize);
      // The loop runs only while bytes are still owed, so a read that brings none means the source
      // ended early or failed.
      if (count <= 0) session_->RaiseStoreReadError(store_, source_name);
      copied += count;
      // Adding half the size rounds to the nearest percent. With 65536 of 200000 bytes copied,
      // (6553600 + 100000) / 200000 gives 33, where plain division would give 32. The sum is done
      // in 64 bits, since copied * 100 soon outgrows 32.
      const auto percent = static_cast<std::int32_t>((copied * 100 + size / 2) / size);
      // A false answer asks to stop. The piece in hand is still written, then the loop ends and
      // the copy counts as incomplete, even if that was the last piece.
      go_on = session_->ForceProgressPercent(percent);
      if (write(buffer.data(), count) != count)
        session_->RaiseStoreWriteError(target_store, target_name);
    }
  } catch (...) {
    // Progress is ended on this path as well, so that every BeginProgress has its EndProgress.
    session_->EndProgress();
    throw;
  }
  session_->EndProgress();
  return go_on;
}

void TKVNLocalStoreManager::CopyFile(const std::string& name, const std::string& new_name) {
  CopyFileTo(name, *this, new_name);
}

void TKVNLocalStoreManager::CopyFileTo(const std::string& name, TKVNStoreManager& target,
                                       const std::string& new_name) {
  // The source has a stream of its own and not file_stream_, because a copy within the store needs
  // file_stream_ for the target.
  std::unique_ptr<TKVNFileStream> source = file_manager_->OpenFile(FilePath(name), false, true,
                                                                   false);
  CopyOpenedFileTo(
      [&](void* data, std::int32_t count) { return source->ReadBuffer(data, count); },
      source->GetSize(), name, target, new_name);
}

void TKVNLocalStoreManager::CopyOpenedFileTo(
    const std::function<std::int32_t(void*, std::int32_t)>& read, std::int64_t size,
    const std::string& name, TKVNStoreManager& target, const std::string& new_name) {
  auto* local_target = dynamic_cast<TKVNLocalStoreManager*>(&target);
  // For a target that is not a local manager, messages and write errors name the source's store
  // instead.
  TKVNStore* target_store = local_target != nullptr ? local_target->Store() : store_;
  // The target through its own store's transfer, so that a cancel deletes it.
  if (local_target == this) EndTransfer();
  // Begun outside the try: if it throws, there is no started copy to cancel.
  target.BeginWriteFile(new_name);
  session_->StatusMessage(FormatText("%s the file %s in the %s %s...",
                                     {"Copying", new_name, target_store->GetKindName(),
                                      target_store->GetName()}));
  bool completed = false;
  try {
    completed = CopyPieces(
        read, size, name, new_name,
        [&](const void* data, std::int32_t count) -> std::int32_t {
          // A local target is written directly through its transfer stream, which saves wrapping
          // each piece in a memory stream.
          TKVNFileStream* stream = local_target != nullptr ? local_target->file_stream_.get()
                                                           : nullptr;
          if (stream != nullptr) return stream->WriteBuffer(data, count);
          // A target without a file of its own here (a store on a server) takes the piece
          // through its write operation.
          TKVNMemoryStream piece;
          piece.WriteBuffer(data, count);
          // Rewound so that the target reads the piece from its first byte.
          piece.SetPosition(0);
          return target.WriteFile(piece, count);
        },
        target_store);
  } catch (...) {
    session_->StatusMessage(FormatText("The %s of the file %s in the %s %s did not complete",
                                       {"copy", name, store_->GetKindName(), store_->GetName()}));
    // A failed copy leaves nothing behind: a half file would pass for a whole one.
    target.CancelWriteFile();
    throw;
  }
  if (completed) {
    target.EndWriteFile();
    session_->StatusMessage(FormatText("The file %s in the %s %s was %s successfully",
                                       {name, store_->GetKindName(), store_->GetName(),
                                        "copied"}));
  } else {
    // Reached when progress asked to stop. That is not an error: the target is cancelled and the
    // caller returns normally, with only the status message to tell.
    target.CancelWriteFile();
    session_->StatusMessage(FormatText("The %s of the file %s in the %s %s did not complete",
                                       {"copy", name, store_->GetKindName(), store_->GetName()}));
  }
}

void TKVNLocalStoreManager::RenameFile(const std::string& name, const std::string& new_name) {
  // Both names go through the check, so a rename cannot move a file out of the store folder.
  file_manager_->RenameFile(FilePath(name), FilePath(new_name));
}

void TKVNLocalStoreManager::DeleteFile(const std::string& name) {
  file_manager_->DeleteFile(FilePath(name));
}

// ---- The store itself -------------------------------------------------------------------------

void TKVNLocalStoreManager::DropStore(bool keep_contents) {
  TKVNConfigLockManager& locks = *session_->LockManager();
  const bool locked = locks.LockObject(*store_, kLockExclusive, -1);
  // A failure is held back until the lock has been released, then thrown again at the end.
  std::exception_ptr failure;
  try {
    const std::string folder = StoreFolder();
    // With keep_contents, or for a store that is not local, nothing on disk is touched and only
    // the lock is taken and released.
    if (store_->StoreType() == kStoreLocal && !keep_contents && !folder.empty() &&
        file_manager_->DirectoryExists(folder)) {
      // This manager's own transfer may have a file of the folder open, so it is let go before the
      // deletions.
      FreeFileStream();
      reading_ = false;
      writing_ = false;
      TKVNStringsList names;
      file_manager_->ListFiles(AddTrailingSeparator(folder, kPathSeparator) + "*", true, names);
      // The first deletion that throws ends the work: files already deleted stay deleted, and the
      // folder and the remaining files stay.
      for (std::int32_t i = 0; i < names.Count(); ++i)
        file_manager_->DeleteFile(AddTrailingSeparator(folder, kPathSeparator) + names.Item(i));
      Files->Clear();
      file_manager_->RemoveDirectory(folder);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (locked) {
    try {
      locks.UnlockObject(*store_, kLockExclusive);
    } catch (...) {
      // An earlier failure takes precedence, since it tells more than a failed unlock after it.
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

void TKVNLocalStoreManager::RenameStore(const std::string& new_name) {
  TKVNConfigLockManager& locks = *session_->LockManager();
  const bool locked = locks.LockObject(*store_, kLockExclusive, -1);
  try {
    // Only the name in the store object changes; the folder and its files stay where they are.
    store_->SetName(new_name);
  } catch (...) {
    if (locked) locks.UnlockObject(*store_, kLockExclusive);
    throw;
  }
  if (locked) locks.UnlockObject(*store_, kLockExclusive);
}

}  // namespace kvn
