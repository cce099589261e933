// The configuration, lock and log managers of a local session, and the engine settings the
// session keeps for itself. The generic file managers leave open where the files lie and
// which signature applies; these answer both from the session:
//   - on disk (ConfigMemory off): the configuration path, then the bare file name;
//   - in memory and private: client identity, session id and session name as folders, so
//     that no other session meets the same names;
//   - in memory and shared: the client identity as folder, so that the sessions of one
//     process (one computer name and process id) meet.
// Disk paths are joined with "/"; names in the memory file manager keep "\" as separator.
#ifndef DBENGINE_SESSION_SESSION_FILES_H
#define DBENGINE_SESSION_SESSION_FILES_H

#include <cstdint>
#include <string>

#include "dbengine/catalog/config_file.h"
#include "dbengine/foundation/engine_manager.h"
#include "dbengine/foundation/lock_manager.h"
#include "dbengine/foundation/log_manager.h"

namespace kvn {

class TKVNConfig;
class TKVNLocalSessionManager;

// The folder of a session's configuration files followed by the bare name, by the rule above.
std::string SessionConfigFileName(TKVNLocalSessionManager& session, const std::string& name);
// The text trimmed with one trailing separator added unless it has one; empty stays empty.
std::string AddTrailingSeparator(const std::string& text, char separator);

// The engine's settings as one session sees them: copied from the engine when the session is
// made, then changed only while the session is closed (408 "MODIFY ENGINE" while open).
class TKVNLocalSessionEngineManagerSettings : public TKVNEngineManagerSettings {
 public:
  TKVNLocalSessionEngineManagerSettings(TKVNEngineManager* engine,
                                        TKVNLocalSessionManager* session);
  void CheckEngineClosed(const std::string& operation) override;
  TKVNLocalSessionManager* Session() const { return session_; }

 private:
  TKVNLocalSessionManager* session_;
};

// The lock file of the configuration; the session's byte in it is its slot.
class TKVNConfigLockManager : public TKVNLockManager {
 public:
  TKVNConfigLockManager(TKVNConfig* config, TKVNLocalSessionManager* session,
                        TKVNFileManager* file_manager);
  ~TKVNConfigLockManager() override;
  std::string GetLockFileName() const override;
  std::int32_t GetSessionSlot() const override { return session_slot_; }
  void SetSessionSlot(std::int32_t slot) override { session_slot_ = slot; }
  TKVNLocalSessionManager* Session() const { return session_; }

 private:
  TKVNLocalSessionManager* session_;
  std::int32_t session_slot_ = 0;
};

// The configuration file of a session: always enciphered under the session's encryption
// password; accepts the session's signature or the default one.
class TKVNSessionConfigManager : public TKVNConfigManager {
 public:
  TKVNSessionConfigManager(TKVNConfig* config, TKVNLocalSessionManager* session,
                           TKVNFileManager* file_manager, TKVNLockManager* lock_manager);
  std::string GetFileName() const override;
  std::string GetBackupFileName() const override;
  void GetSignatureDigest(TKVNDigest& digest) const override;
  bool GetEncrypted() const override { return true; }
  void GetPasswordDigest(TKVNDigest& digest) const override;
  TKVNLocalSessionManager* Session() const { return session_; }

 private:
  TKVNLocalSessionManager* session_;
};

// The log file of the configuration.
class TKVNLocalLogManager : public TKVNLogManager {
 public:
  TKVNLocalLogManager(TKVNLockableObject* log, TKVNLocalSessionManager* session,
                      TKVNFileManager* file_manager, TKVNLockManager* lock_manager);
  std::string GetLogFileName() const override;
  TKVNLocalSessionManager* Session() const { return session_; }

 private:
  TKVNLocalSessionManager* session_;
};

}  // namespace kvn

#endif  // DBENGINE_SESSION_SESSION_FILES_H
