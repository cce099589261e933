// Reading and writing the file of a configuration or catalog root: header checks, the update
// counter that tells a process when another one changed the file, the lock brackets around
// reads and updates, and the ".Old" copy that a failed write is restored from.
#include "dbengine/catalog/config_file.h"

#include <cstdlib>
#include <cstring>

#include "dbengine/catalog/config.h"
#include "dbengine/catalog/lockable_config_object.h"
#include "dbengine/foundation/common_routines.h"
#include "dbengine/foundation/digest_cipher.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/engine_threads.h"
#include "dbengine/foundation/file_manager.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/lock_manager.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/numeric_routines.h"
#include "dbengine/foundation/stream.h"

namespace kvn {

namespace {

// Keeps a root object and its file in step. Open finds or creates the file and loads the root;
// later brackets reread the header and go on to the body when the stored counter differs from
// update_counter_. EndUpdate turns a changed root back into bytes under a write lock nested in the
// transaction lock that BeginUpdate took, and CancelUpdate rereads the file instead. Header values
// last read or set by InitHeader are carried into the next write, so one of the two has to come
// first.
constexpr std::int32_t kUpdateError = 101;
constexpr std::int32_t kBodyGrowthStep = 65536;
// Four 32-bit integers and a boolean take 4 * 4 + 1 = 17 bytes, and the two digests take the other
// 32. WriteHeader checks at compile time that this sum, rounded up to 8, is the header size: (49 +
// 7) / 8 * 8 = 56. A new header field has to be counted here.
constexpr std::int32_t kHeaderFieldBytes = 49;
constexpr std::int32_t kNoTimeout = -1;

// The critical section that every opener of the same file shares.
TKVNCriticalSection& FileSection(TKVNFileStream& file) { return file.File()->Section(); }

}  // namespace

TKVNConfigObjectManager::TKVNConfigObjectManager(TKVNLockableConfigObject* root,
                                                 TKVNFileManager* file_manager,
                                                 TKVNLockManager* lock_manager)
    : root_(root),
      lock_manager_(lock_manager),
      file_manager_(file_manager),
      header_(std::make_unique<TKVNMemoryStream>()),
      body_(std::make_unique<TKVNMemoryStream>()),
      signature_digest_(std::make_unique<TKVNDigest>()),
      password_digest_(std::make_unique<TKVNDigest>()) {
  body_->SetGranularity(kBodyGrowthStep);
}

TKVNConfigObjectManager::~TKVNConfigObjectManager() = default;

// Runs from a derived constructor or later: the getters it calls are pure virtual, so the base
// constructor cannot use them. The key is set here and nowhere else in the class, so a changed
// password needs another call before either stream ciphers with it.
void TKVNConfigObjectManager::InitHeader() {
  GetSignatureDigest(*signature_digest_);
  character_set_ = 0;
  GetPasswordDigest(*password_digest_);
  encrypted_ = GetEncrypted();
  header_->SetSize(kConfigHeaderSize);
  if (encrypted_) {
    header_->SetEncryptionKey(*password_digest_);
    body_->SetEncryptionKey(*password_digest_);
  }
}

void TKVNConfigObjectManager::RaiseMetadataError(const std::string& message) const {
  root_->RaiseMetadataError(message, 0, 0);
  std::abort();  // the root's error always raises
}

void TKVNConfigObjectManager::RaiseReadOnly() const {
  throw EKVNException(kUpdateError,
                      FormatText("There was an error updating the %s %s (%s)",
                                 {root_->GetKindName(), root_->GetName(),
                                  std::string("The file is read-only")}));
}

void TKVNConfigObjectManager::Lock(std::uint8_t lock_type) {
  lock_manager_->LockObject(*root_, lock_type, kNoTimeout);
}

void TKVNConfigObjectManager::Unlock(std::uint8_t lock_type) {
  lock_manager_->UnlockObject(*root_, lock_type);
}

void TKVNConfigObjectManager::ReadHeader() {
  {
    // Seek and read share one section, so that no other opener holding it can come between them.
    // Deciphering works on memory alone and stays outside.
    SectionGuard section(FileSection(*file_));
    file_->Seek(kSeekFromStart, 0);
    header_->SetSize(kConfigHeaderSize);
    header_->SetPosition(0);
    if (header_->ReadFromStream(*file_, kConfigHeaderSize) != kConfigHeaderSize)
      RaiseMetadataError("The stream data is truncated or invalid");
  }
  header_->SetPosition(0);
  if (GetEncrypted()) {
    header_->Decrypt(kConfigHeaderSize);
    header_->SetPosition(0);
  }
  // The fields come in the order WriteHeader puts them. Counter, reserved value and body length
  // wait in locals until the checks pass, so a rejected header leaves the previous update_counter_
  // and body_length_ in place.
  TKVNDigest signature;
  signature.LoadFromStream(*header_);
  const std::int32_t character_set = header_->ReadInt32();
  const bool encrypted = header_->ReadBoolean();
  TKVNDigest password;
  password.LoadFromStream(*header_);
  const std::int32_t update_counter = header_->ReadInt32();
  const std::int32_t reserved = header_->ReadInt32();
  const std::int32_t body_length = header_->ReadInt32();
  signature_digest_->Assign(signature);
  character_set_ = character_set;
  encrypted_ = encrypted;
  password_digest_->Assign(password);
  CheckHeader();
  // The body must be whole cipher blocks and fit behind the header. In a file of 160 bytes, 160 -
  // 56 = 104 are left: a length of 104 passes, 112 is too long, and 100 is no multiple of 8.
  if (body_length < 0 || body_length % TKVNBlowfish::kBlockSize != 0 ||
      body_length > file_->GetSize() - kConfigHeaderSize)
    RaiseMetadataError("The stream data is truncated or invalid");
  update_counter_ = update_counter;
  reserved_ = reserved;
  body_length_ = body_length;
}

// Compares the members ReadHeader has just filled with what the getters expect, so those members
// must be assigned first. The password digest is not compared when the root is not enciphered.
void TKVNConfigObjectManager::CheckHeader() {
  static constexpr const char* kStatusMismatch =
      "The encryption status does not match the encryption status in the configuration or "
      "catalog";
  if (GetEncrypted()) {
    if (!encrypted_) RaiseMetadataError(kStatusMismatch);
    TKVNDigest expected;
    GetPasswordDigest(expected);
    if (!password_digest_->IsEqual(expected))
      RaiseMetadataError(
          "The encryption password does not match the default or current engine encryption "
          "password, which may be caused by the character set not matching the character set "
          "in use by the engine");
  } else if (encrypted_) {
    RaiseMetadataError(kStatusMismatch);
  }
  if (character_set_ != 0)
    RaiseMetadataError("The character set does not match the character set in use by the engine");
  if (!IsValidSignature(*signature_digest_))
    RaiseMetadataError("The signature does not match the default or current engine signature");
}

// Depends on body_length_ from a ReadHeader that passed its checks.
void TKVNConfigObjectManager::ReadBody() {
  try {
    {
      SectionGuard section(FileSection(*file_));
      file_->Seek(kSeekFromStart, kConfigHeaderSize);
      body_->SetSize(0);
      body_->SetPosition(0);
      if (body_->ReadFromStream(*file_, body_length_) != body_length_)
        RaiseMetadataError("The stream data is truncated or invalid");
    }
    body_->SetPosition(0);
    if (GetEncrypted()) {
      body_->Decrypt(body_length_);
      body_->SetPosition(0);
    }
    // From here the root is overwritten in place. If loading or validation throws, it may hold a
    // mix of old and new content, and AfterLoadOrSave is not called.
    if (BeforeLoad) BeforeLoad(root_);
    root_->LoadFromStream(*body_);
    root_->Validate();
    root_->SetLoaded(true);
    if (AfterLoadOrSave) AfterLoadOrSave(root_);
  } catch (...) {
    body_->SetSize(0);
    throw;
  }
  body_->SetSize(0);
}

void TKVNConfigObjectManager::WriteBody() {
  try {
    body_->SetSize(0);
    body_->SetPosition(0);
    // body_length_ still holds the size of the last body read or written, which is a fair estimate
    // for the new one and spares repeated growth while the root saves itself.
    if (body_length_ > body_->GetCapacity()) body_->SetCapacity(body_length_);
    if (BeforeSave) BeforeSave(root_);
    root_->SaveToStream(*body_, false);
    if (AfterLoadOrSave) AfterLoadOrSave(root_);
    const std::int32_t size = static_cast<std::int32_t>(body_->GetSize());
    // Padding is added even to a plain body, because ReadHeader refuses a length that is not whole
    // blocks. A stream of 100 bytes grows to 104, with zeros written from position 100; one of 104
    // gets none.
    const std::int32_t rounded = RoundUpToMultiple(size, TKVNBlowfish::kBlockSize);
    body_->SetSize(rounded);
    body_->SetPosition(size);
    body_->WriteZeros(rounded - size);
    body_length_ = rounded;
    body_->SetPosition(0);
    if (GetEncrypted()) body_->Encrypt(body_length_);
    SectionGuard section(FileSection(*file_));
    // Cutting the file back to its header first means a shorter body leaves no old bytes behind
    // it. Until WriteHeader is done the old header stands before the new body, which is why both
    // callers hold the write lock.
    file_->SetSize(kConfigHeaderSize);
    file_->Seek(kSeekFromStart, kConfigHeaderSize);
    body_->SetPosition(0);
    if (body_->WriteToStream(*file_, body_length_) != body_length_)
      RaiseMetadataError("The stream data is truncated or invalid");
  } catch (...) {
    body_->SetSize(0);
    throw;
  }
  body_->SetSize(0);
}

// Has to follow WriteBody, which sets body_length_. The signature goes out as last read or
// initialised, so a file accepted under the default signature keeps it.
void TKVNConfigObjectManager::WriteHeader() {
  header_->SetSize(kConfigHeaderSize);
  // The fields fill 49 of the 56 bytes; clearing first gives the last 7 a defined value.
  std::memset(header_->GetMemory(), 0, kConfigHeaderSize);
  header_->SetPosition(0);
  encrypted_ = GetEncrypted();
  // A new manager starts at 0, so the file it creates carries 1. A process that remembers 1 and
  // then finds 2 knows that it must reload.
  IncWrap(update_counter_, 1);
  signature_digest_->SaveToStream(*header_);
  header_->WriteInt32(character_set_);
  header_->WriteBoolean(encrypted_);
  password_digest_->SaveToStream(*header_);
  header_->WriteInt32(update_counter_);
  header_->WriteInt32(reserved_);
  header_->WriteInt32(body_length_);
  static_assert(kConfigHeaderSize == (kHeaderFieldBytes + 7) / 8 * 8);
  header_->SetPosition(0);
  if (encrypted_) header_->Encrypt(kConfigHeaderSize);
  SectionGuard section(FileSection(*file_));
  file_->Seek(kSeekFromStart, 0);
  header_->SetPosition(0);
  header_->WriteToStream(*file_, kConfigHeaderSize);
  file_->Flush();
}

bool TKVNConfigObjectManager::ReloadIfChanged() {
  if (root_->Internal()) return false;
  // ReadHeader overwrites update_counter_, so the old value has to be kept before the call.
  const std::int32_t counter = update_counter_;
  ReadHeader();
  if (update_counter_ == counter) return false;
  ReadBody();
  return true;
}

void TKVNConfigObjectManager::OpenExisting() {
  file_ = file_manager_->OpenFile(GetFileName(), false, false, false);
  // A read-only file makes the root read-only, which BeginUpdate then refuses. A root that is
  // already read-only stays so even when its file can be written.
  if (!root_->ReadOnly()) root_->SetReadOnly(file_->GetReadOnly());
  BeginRead();
  EndRead();
}

void TKVNConfigObjectManager::CreateNew() {
  Lock(kLockWrite);
  try {
    file_ = file_manager_->CreateFile(GetFileName(), false, false, false);
    WriteBody();
    WriteHeader();
  } catch (...) {
    Unlock(kLockWrite);
    throw;
  }
  Unlock(kLockWrite);
}

void TKVNConfigObjectManager::Open() {
  if (root_->Internal()) return;
  try {
    if (file_manager_->FileExists(GetFileName())) {
      OpenExisting();
      return;
    }
    // The file was missing a moment ago, but another process may have created it since. The second
    // check, made under the lock, keeps CreateNew from running against that file.
    Lock(kLockTransaction);
    try {
      if (file_manager_->FileExists(GetFileName()))
        OpenExisting();
      else
        CreateNew();
    } catch (...) {
      Unlock(kLockTransaction);
      throw;
    }
    Unlock(kLockTransaction);
  } catch (...) {
    // Back to the values of a new manager, so that the next Open compares against 0 and loads the
    // body instead of relying on an attempt that failed.
    file_.reset();
    update_counter_ = 0;
    body_length_ = 0;
    throw;
  }
}

// Counter and body length survive, so reopening an unchanged file does not load the body again.
void TKVNConfigObjectManager::Close() { file_.reset(); }

// The first call opens the file; later ones run an empty read bracket, which picks up changes made
// by others. open_ is set after Open returns, so a failed attempt can be repeated.
void TKVNConfigObjectManager::Activate() {
  if (!open_) {
    Open();
    open_ = true;
    return;
  }
  BeginRead();
  EndRead();
}

void TKVNConfigObjectManager::Deactivate() {
  Close();
  open_ = false;
}

void TKVNConfigObjectManager::BeginRead() {
  const bool locked = lock_manager_->LockObject(*root_, kLockRead, kNoTimeout);
  // A zero body length means that nothing has been loaded yet, so the file is read even if
  // LockObject returned false. On failure the count is taken back, and the lock is released if
  // this call obtained it.
  if (locked || body_length_ == 0) {
    ++read_count_;
    try {
      ReloadIfChanged();
    } catch (...) {
      --read_count_;
      if (locked) Unlock(kLockRead);
      throw;
    }
  } else {
    ++read_count_;
  }
  root_->SetModified(false);
}

void TKVNConfigObjectManager::EndRead() {
  // A surplus call is ignored; the lock goes when the count falls back to zero.
  if (read_count_ <= 0) return;
  if (--read_count_ == 0) Unlock(kLockRead);
}

void TKVNConfigObjectManager::BeginUpdate() {
  if (root_->ReadOnly()) RaiseReadOnly();
  // Nested calls are not counted: the first EndUpdate or CancelUpdate closes the bracket.
  if (updating_) return;
  if (BeforeUpdate) BeforeUpdate(root_);
  Lock(kLockTransaction);
  try {
    // Reloading under the transaction lock makes the changes start from the file's latest content.
    // The flag cleared afterwards then records what this update changes.
    ReloadIfChanged();
  } catch (...) {
    Unlock(kLockTransaction);
    throw;
  }
  root_->SetModified(false);
  updating_ = true;
}

void TKVNConfigObjectManager::EndUpdate() {
  if (!updating_) return;
  // An unchanged root leaves the file and its counter alone, so other processes have nothing to
  // reload.
  if (root_->GetModified() && !root_->Internal()) {
    Lock(kLockWrite);
    try {
      MakeBackupCopy();
      try {
        WriteBody();
        WriteHeader();
      } catch (...) {
        // Saving cleared the flag; CancelUpdate must still replace what never reached the file.
        root_->SetModified(true);
        RestoreBackupCopy();
        DeleteBackupCopy();
        throw;
      }
    } catch (...) {
      // After a failure the transaction lock is still held and updating_ is still true, so the
      // caller has to follow with CancelUpdate.
      Unlock(kLockWrite);
      throw;
    }
    Unlock(kLockWrite);
  }
  root_->Reset();
  Unlock(kLockTransaction);
  updating_ = false;
}

void TKVNConfigObjectManager::CancelUpdate() {
  if (!updating_) return;
  try {
    if (!root_->GetModified() || root_->Internal()) {
      root_->Reset();
    } else {
      // Reads without comparing counters. With 5 in memory and 5 in the file, ReloadIfChanged
      // would see no difference and leave the abandoned changes in the root.
      ReadHeader();
      ReadBody();
    }
  } catch (...) {
    Unlock(kLockTransaction);
    updating_ = false;
    throw;
  }
  Unlock(kLockTransaction);
  updating_ = false;
}

bool TKVNConfigObjectManager::KeepsBackups() const {
  return !file_manager_->IsMemoryBased();
}

void TKVNConfigObjectManager::MakeBackupCopy() {
  if (!KeepsBackups() || file_ == nullptr) return;
  std::unique_ptr<TKVNFileStream> backup =
      file_manager_->CreateFile(GetBackupFileName(), true, false, false);
  CopyFileContents(*file_, *backup);
}

void TKVNConfigObjectManager::RestoreBackupCopy() {
  if (!KeepsBackups() || file_ == nullptr) return;
  if (!file_manager_->FileExists(GetBackupFileName())) return;
  std::unique_ptr<TKVNFileStream> backup =
      file_manager_->OpenFile(GetBackupFileName(), true, false, false);
  CopyFileContents(*backup, *file_);
}

void TKVNConfigObjectManager::DeleteBackupCopy() {
  if (!KeepsBackups()) return;
  if (file_manager_->FileExists(GetBackupFileName()))
    file_manager_->DeleteFile(GetBackupFileName());
}

void TKVNConfigObjectManager::RemoveFile() {
  if (root_->Internal()) return;
  try {
    // The copy needs file_ open, so it comes before Deactivate, and the file is closed before it
    // is deleted. An error in one step skips the rest: if the copy fails, the file stays. The copy
    // is not removed afterwards.
    MakeBackupCopy();
    Deactivate();
    file_manager_->DeleteFile(GetFileName());
  } catch (...) {
  }
}

// The configuration file

TKVNConfigManager::TKVNConfigManager(TKVNConfig* config, TKVNFileManager* file_manager,
                                     TKVNLockManager* lock_manager,
                                     const TKVNConfigFileSettings& settings)
    : TKVNConfigObjectManager(config, file_manager, lock_manager), settings_(settings) {
  SetFileName(settings_.ConfigName + settings_.ConfigExtension);
  SetBackupFileName(settings_.ConfigName + settings_.ConfigExtension + kOldCopyExtension);
  // During construction the virtual getters resolve to this class's versions, and these read
  // settings_, which the initializer list has already filled.
  InitHeader();
}

// The empty test comes first because back() must not be called on an empty string. "/data" gives
// "/data/KVNConfig.KVNCfg", "/data/" gives the same, and an empty folder leaves the bare name.
std::string TKVNConfigManager::InFolder(const std::string& name) const {
  const std::string& folder = settings_.ConfigurationPath;
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// The base class asks for its path through this virtual call, so its opening, existence and delete
// steps work on the full path while the stored name stays bare.
std::string TKVNConfigManager::GetFileName() const {
  return InFolder(TKVNConfigObjectManager::GetFileName());
}

std::string TKVNConfigManager::GetBackupFileName() const {
  return InFolder(TKVNConfigObjectManager::GetBackupFileName());
}

void TKVNConfigManager::GetSignatureDigest(TKVNDigest& digest) const {
  digest.DigestString(settings_.Signature);
}

bool TKVNConfigObjectManager::IsValidSignature(const TKVNDigest& digest) const {
  TKVNDigest fallback;
  fallback.DigestString(DefaultSignature());
  TKVNDigest current;
  GetSignatureDigest(current);
  // Both comparisons always run, so the time taken says nothing about which matched.
  const bool matches_current = digest.IsEqual(current);
  const bool matches_fallback = digest.IsEqual(fallback);
  return matches_current | matches_fallback;
}

void TKVNConfigManager::GetPasswordDigest(TKVNDigest& digest) const {
  digest.DigestString(settings_.EncryptionPassword);
}

}  // namespace kvn
