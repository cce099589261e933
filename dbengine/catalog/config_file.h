// TKVNConfigObjectManager: the file of a lockable root (the configuration or a database's
// catalog): a 56-byte header and the root's stream form, each enciphered on its own when the
// file is. Invariants: the body is always written before the header, so a header on disk never
// announces a body that is not there; the update counter moves forward with every write; a
// body write that fails restores the previous content from the ".Old" copy.
#ifndef DBENGINE_CATALOG_CONFIG_FILE_H
#define DBENGINE_CATALOG_CONFIG_FILE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dbengine/foundation/engine_defaults.h"

namespace kvn {

class TKVNConfig;
class TKVNDigest;
class TKVNFileManager;
class TKVNFileStream;
class TKVNLockManager;
class TKVNLockableConfigObject;
class TKVNMemoryStream;

inline constexpr std::int32_t kConfigHeaderSize = 56;
inline constexpr const char* kOldCopyExtension = ".Old";

class TKVNConfigObjectManager {
 public:
  using Notification = std::function<void(TKVNLockableConfigObject*)>;

  TKVNConfigObjectManager(TKVNLockableConfigObject* root, TKVNFileManager* file_manager,
                          TKVNLockManager* lock_manager);
  virtual ~TKVNConfigObjectManager();
  TKVNConfigObjectManager(const TKVNConfigObjectManager&) = delete;
  TKVNConfigObjectManager& operator=(const TKVNConfigObjectManager&) = delete;

  // Re-reads the header, and the body when the update counter moved; true when it did.
  virtual bool ReloadIfChanged();
  virtual std::string GetFileName() const { return file_name_; }
  virtual std::string GetBackupFileName() const { return backup_file_name_; }
  [[noreturn]] virtual void RaiseMetadataError(const std::string& message) const;
  [[noreturn]] virtual void RaiseReadOnly() const;
  virtual void Open();
  virtual void Close();
  virtual void GetSignatureDigest(TKVNDigest& digest) const = 0;
  // The current signature or the default one, which files made under it keep passing.
  virtual bool IsValidSignature(const TKVNDigest& digest) const;
  virtual bool GetEncrypted() const = 0;
  virtual void GetPasswordDigest(TKVNDigest& digest) const = 0;

  // Takes the current signature, password digest and encryption status for the next write.
  void InitHeader();
  void Activate();
  void Deactivate();
  void BeginRead();
  void EndRead();
  void BeginUpdate();
  void EndUpdate();
  void CancelUpdate();
  // Backup copy, close and delete; failures are swallowed.
  void RemoveFile();

  void SetFileName(const std::string& name) { file_name_ = name; }
  void SetBackupFileName(const std::string& name) { backup_file_name_ = name; }
  bool IsOpen() const { return open_; }
  bool Updating() const { return updating_; }
  std::int32_t ReadCount() const { return read_count_; }
  std::int32_t UpdateCounter() const { return update_counter_; }
  std::int32_t BodyLength() const { return body_length_; }
  TKVNLockableConfigObject* Root() const { return root_; }

  Notification AfterLoadOrSave;
  Notification BeforeLoad;
  Notification BeforeSave;
  // Called when an update begins, before the root is read again or changed.
  Notification BeforeUpdate;

 private:
  void ReadHeader();
  void CheckHeader();
  void ReadBody();
  void WriteBody();
  void WriteHeader();
  void OpenExisting();
  void CreateNew();
  void MakeBackupCopy();
  void RestoreBackupCopy();
  void DeleteBackupCopy();
  bool KeepsBackups() const;
  void Lock(std::uint8_t lock_type);
  void Unlock(std::uint8_t lock_type);

  TKVNLockableConfigObject* root_;   // not owned
  TKVNLockManager* lock_manager_;    // not owned
  TKVNFileManager* file_manager_;    // not owned
  std::string file_name_;
  std::unique_ptr<TKVNFileStream> file_;
  std::string backup_file_name_;
  std::unique_ptr<TKVNMemoryStream> header_;
  std::int32_t body_length_ = 0;
  std::unique_ptr<TKVNMemoryStream> body_;
  std::unique_ptr<TKVNDigest> signature_digest_;
  std::int32_t character_set_ = 0;
  bool encrypted_ = false;
  std::unique_ptr<TKVNDigest> password_digest_;
  bool open_ = false;
  std::int32_t read_count_ = 0;
  std::int32_t update_counter_ = 0;
  std::int32_t reserved_ = 0;
  bool updating_ = false;
};

// What the configuration file is checked against. The signature and encryption password are
// the engine's; the defaults are the ones every engine accepts.
struct TKVNConfigFileSettings {
  std::string ConfigurationPath;  // folder of the file, with or without a trailing separator
  std::string ConfigName = "KVNConfig";
  std::string ConfigExtension = ".KVNCfg";
  std::string Signature = DefaultSignature();
  std::string EncryptionPassword = DefaultEncryptionPassword();
};

// The configuration file: always enciphered; accepts the default or the current signature.
class TKVNConfigManager : public TKVNConfigObjectManager {
 public:
  TKVNConfigManager(TKVNConfig* config, TKVNFileManager* file_manager,
                    TKVNLockManager* lock_manager, const TKVNConfigFileSettings& settings = {});

  std::string GetFileName() const override;
  std::string GetBackupFileName() const override;
  void GetSignatureDigest(TKVNDigest& digest) const override;
  bool GetEncrypted() const override { return true; }
  void GetPasswordDigest(TKVNDigest& digest) const override;

 private:
  std::string InFolder(const std::string& name) const;

  TKVNConfigFileSettings settings_;
};

}  // namespace kvn

#endif  // DBENGINE_CATALOG_CONFIG_FILE_H
