// Cached updates: a cursor of a local session can work on a private copy of its rows. The
// rows are copied into a table of a hidden in-memory session (the cache session), the user's
// changes go to the copy and are logged in its table's change log, and later the logged
// changes are loaded into the cursor's table in one table update, or forgotten.
//
//   manager: closed --Open (owner's configuration opened)--> open --Close--> closed
//   cache table: made on a cursor's first begin --> lives until the cache session closes,
//   which deletes the whole cache database
//
// The cache session belongs to its owner session and runs on the owner's thread; its
// configuration, lock and log files are private and in memory, so it takes no lock that
// another session or process could see. It always acts as the System user.
#ifndef DBENGINE_SESSION_CACHED_UPDATES_MANAGER_H
#define DBENGINE_SESSION_CACHED_UPDATES_MANAGER_H

#include <cstdint>
#include <memory>
#include <string>

#include "dbengine/foundation/session_services.h"
#include "dbengine/session/local_session_manager.h"

namespace kvn {

class TKVNCacheCursor;
class TKVNCursor;
class TKVNEngineManager;
class TKVNMemoryStream;

inline constexpr std::int32_t kErrorCachingUpdates = 1307;
inline constexpr const char* kCacheErrorText = "Error caching updates for the cursor %s (%s)";
inline constexpr const char* kCacheNoPrimaryKeyText =
    "Cursor does not have access to a primary key for the underlying table, view, or query";
inline constexpr const char* kCacheDatabaseName = "__Cursor__Cache";

// The hidden session whose __Cursor__Cache database holds one cache table per caching cursor.
class TKVNCachedUpdatesSessionManager : public TKVNLocalSessionManager {
 public:
  TKVNCachedUpdatesSessionManager(TKVNEngineManager* engine,
                                  TKVNEngineSessionManager* owner_session);
  ~TKVNCachedUpdatesSessionManager() override;

  // The cache session keeps no cache of its own.
  std::unique_ptr<TKVNCachedUpdatesManager> CreateCachedUpdatesManager() override {
    return nullptr;
  }
  // Also opens the cache database, shared.
  void OpenConfiguration() override;
  // Closes the cache database by force and deletes its files first.
  void CloseConfiguration() override;

  TKVNEngineSessionManager* OwnerSession() const { return owner_session_; }
  TKVNLocalDatabaseManager* CacheDatabase() const { return cache_database_; }

 private:
  TKVNEngineSessionManager* owner_session_;            // not owned
  TKVNLocalDatabaseManager* cache_database_ = nullptr;  // in Databases
};

class TKVNCachedUpdatesManager : public TKVNCursorCache {
 public:
  // The owner is a local or a remote session.
  TKVNCachedUpdatesManager(TKVNEngineManager* engine, TKVNEngineSessionManager* owner_session);
  // Closes first.
  ~TKVNCachedUpdatesManager() override;
  TKVNCachedUpdatesManager(const TKVNCachedUpdatesManager&) = delete;
  TKVNCachedUpdatesManager& operator=(const TKVNCachedUpdatesManager&) = delete;

  // Opens the cache session once, as System, writing no log events.
  virtual void Open();
  virtual void Close();
  bool IsOpen() const { return open_; }
  TKVNEngineSessionManager* OwnerSession() const { return owner_session_; }
  TKVNCachedUpdatesSessionManager& CacheSession() { return *cache_session_; }

  // 1307 with the cursor's name and the message.
  [[noreturn]] virtual void RaiseCacheError(TKVNCursor& cursor, const std::string& message);
  // Passes when the cursor has a primary key other than one over its row id alone.
  void CheckPrimaryKey(TKVNCursor& cursor);

  std::unique_ptr<TKVNCursor> StartCachedUpdates(TKVNCursor& cursor) override;
  void LoadCache(TKVNCursor& cursor, TKVNCursor& cache_cursor) override;
  // The cache table's change log emptied.
  void ClearUpdates(TKVNCursor& cache_cursor) override;
  // The cache table's logged changes, as the cursor's table or a server loads them.
  void SaveUpdates(TKVNCursor& cache_cursor, TKVNMemoryStream& target) override;
  // The changes logged on the cache cursor and not yet applied or cleared.
  std::int32_t PendingUpdates(TKVNCursor& cache_cursor);

 private:
  TKVNCacheCursor& CacheCursorOf(TKVNCursor& cache_cursor);

  TKVNEngineManager* engine_;                 // not owned
  TKVNEngineSessionManager* owner_session_;   // not owned
  std::unique_ptr<TKVNCachedUpdatesSessionManager> cache_session_;
  bool open_ = false;
};

}  // namespace kvn

#endif  // DBENGINE_SESSION_CACHED_UPDATES_MANAGER_H
