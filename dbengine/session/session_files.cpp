/*
 * Builds the names under which a local session finds its configuration, backup, lock and log
 * files, and passes the session's settings on to the generic managers. The managers take the bare
 * name from their base class and send it through SessionConfigFileName, which puts the folder in
 * front, so a change there moves all of these files together. They hold a plain pointer to the
 * session and work out the folder again on each call, so the session must outlive them. The
 * configuration name, extensions, signature text and encryption password are instead read once,
 * when the configuration manager is constructed.
 */
#include "dbengine/session/session_files.h"

#include <string>

#include "dbengine/catalog/config.h"
#include "dbengine/foundation/digest_cipher.h"
#include "platform/core/number_text.h"
#include "dbengine/session/local_session_manager.h"

namespace kvn {

std::string AddTrailingSeparator(const std::string& text, char separator) {
  std::string trimmed = pw::TrimText(text);
  // An empty part must stay empty: a lone "/" in front would turn a bare file name into one at the
  // root.
  if (trimmed.empty() || trimmed.back() == separator) return trimmed;
  return trimmed + separator;
}

std::string SessionConfigFileName(TKVNLocalSessionManager& session, const std::string& name) {
  TKVNLocalSessionEngineManagerSettings& settings = session.Settings();
  if (!settings.ConfigMemory()) return AddTrailingSeparator(settings.ConfigPath(), '/') + name;
  // In-memory names keep the memory file manager's "\" between their parts.
  std::string folder = AddTrailingSeparator(session.ClientIdentity, '\\');
  // Identity "A", session 7 named "Main" and file "cfg" give "A\7\Main\cfg"; an empty session name
  // drops out and gives "A\7\cfg".
  if (settings.ConfigPrivate()) {
    folder += AddTrailingSeparator(std::to_string(session.SessionID()), '\\');
    folder += AddTrailingSeparator(session.SessionName, '\\');
  }
  return folder + name;
}

// ---- TKVNLocalSessionEngineManagerSettings

TKVNLocalSessionEngineManagerSettings::TKVNLocalSessionEngineManagerSettings(
    TKVNEngineManager* engine, TKVNLocalSessionManager* session)
    : TKVNEngineManagerSettings(engine), session_(session) {}

void TKVNLocalSessionEngineManagerSettings::CheckEngineClosed(const std::string& operation) {
  if (session_ != nullptr && session_->IsOpen) RaiseEngineOpen(operation);
}

// ---- TKVNConfigLockManager

TKVNConfigLockManager::TKVNConfigLockManager(TKVNConfig* config,
                                             TKVNLocalSessionManager* session,
                                             TKVNFileManager* file_manager)
    : TKVNLockManager(config, file_manager), session_(session) {}

// Closing happens here because, once this destructor is done, a virtual call to GetLockFileName
// would reach the base version and lose the session's folder.
TKVNConfigLockManager::~TKVNConfigLockManager() { CloseOnDestruction(); }

std::string TKVNConfigLockManager::GetLockFileName() const {
  return SessionConfigFileName(*session_, TKVNLockManager::GetLockFileName());
}

// ---- TKVNSessionConfigManager

namespace {

// Takes the session as a parameter because it runs for the base class initializer, before session_
// is set.
TKVNConfigFileSettings ConfigFileSettingsOf(TKVNLocalSessionManager& session) {
  TKVNConfigFileSettings settings;
  settings.ConfigName = session.Settings().ConfigName();
  settings.ConfigExtension = session.Settings().ConfigExtension();
  settings.Signature = session.Settings().Signature();
  settings.EncryptionPassword = session.Settings().EncryptionPassword();
  return settings;
}

}  // namespace

TKVNSessionConfigManager::TKVNSessionConfigManager(TKVNConfig* config,
                                                   TKVNLocalSessionManager* session,
                                                   TKVNFileManager* file_manager,
                                                   TKVNLockManager* lock_manager)
    : TKVNConfigManager(config, file_manager, lock_manager, ConfigFileSettingsOf(*session)),
      session_(session) {
  // The base GetFileName is named explicitly to keep the stored backup name bare.
  // GetBackupFileName adds the folder later; the override here would add it twice.
  SetBackupFileName(TKVNConfigObjectManager::GetFileName() +
                    session->Settings().OldExtension());
}

std::string TKVNSessionConfigManager::GetFileName() const {
  return SessionConfigFileName(*session_, TKVNConfigObjectManager::GetFileName());
}

std::string TKVNSessionConfigManager::GetBackupFileName() const {
  return SessionConfigFileName(*session_, TKVNConfigObjectManager::GetBackupFileName());
}

void TKVNSessionConfigManager::GetSignatureDigest(TKVNDigest& digest) const {
  digest.Assign(session_->Settings().SignatureDigest());
}

void TKVNSessionConfigManager::GetPasswordDigest(TKVNDigest& digest) const {
  digest.Assign(session_->Settings().PasswordDigest());
}

// ---- TKVNLocalLogManager

TKVNLocalLogManager::TKVNLocalLogManager(TKVNLockableObject* log,
                                         TKVNLocalSessionManager* session,
                                         TKVNFileManager* file_manager,
                                         TKVNLockManager* lock_manager)
    : TKVNLogManager(log, file_manager, lock_manager), session_(session) {}

std::string TKVNLocalLogManager::GetLogFileName() const {
  return SessionConfigFileName(*session_, TKVNLogManager::GetLogFileName());
}

}  // namespace kvn
