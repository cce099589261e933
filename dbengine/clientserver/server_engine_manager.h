// The engine of a process that is a database server. While open it listens for connections,
// gives each a connection thread, keeps a system session that writes the server's log events,
// removes sessions whose clients did not come back (the dead-session timer, on its own
// thread), and starts the configuration's due jobs, each on a thread of its own (the job
// timer, every minute).
//
//   closed --Open: log session, listening, dead-session timer, job session, job timer--> open
//   --Close: job timer off, running jobs waited for, job session freed, dead-session timer
//   off, listening and every connection ended, log session freed, every session freed--> closed
//
// Listening beyond the loopback address needs an encryption password of the server's own and
// encrypted-only connections; the authorized list admits the loopback address alone until a
// setting widens it.
#ifndef DBENGINE_CLIENTSERVER_SERVER_ENGINE_MANAGER_H
#define DBENGINE_CLIENTSERVER_SERVER_ENGINE_MANAGER_H

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dbengine/foundation/engine_manager.h"
#include "dbengine/session/engine_component.h"

namespace kvn {

class TKVNJob;
class TKVNMemoryStream;
class TKVNServerClientSocketWrapper;
class TKVNServerSessionManager;
class TKVNServerSocket;
class TKVNServerSystemSessionManager;
class TKVNServerThread;
class TKVNThreadTimer;

class TKVNServerEngineManager : public TKVNEngineManager {
 public:
  using TServerSessionEvent =
      std::function<void(TKVNServerSessionEventType event_type, TKVNServerSessionManager* session)>;

  TKVNServerEngineManager();
  // Closes the engine first while its socket and timer still exist.
  ~TKVNServerEngineManager() override;

  // Settings, changed only while closed.
  std::string ServerName = "KVNSrvr";
  std::string ServerDescription = "Kelvarin Server";
  std::string ServerAddress;  // empty: the loopback address
  std::int32_t ServerPort = 12010;
  std::int32_t ServerThreadCacheSize = 10;
  std::int32_t ServerSessionTimeout = 180;        // seconds without a request
  std::int32_t ServerDeadSessionInterval = 30;    // seconds between checks
  std::int32_t ServerDeadSessionExpiration = 300; // seconds; 0 or less: never
  std::int32_t ServerMaxDeadSessions = 64;
  std::vector<std::string> ServerAuthorizedAddresses{"127.0.0.1"};
  std::vector<std::string> ServerBlockedAddresses;
  bool ServerEncryptedOnly = false;
  bool ServerRunJobs = false;
  std::string ServerJobCategory;
  TServerSessionEvent OnServerSessionEvent;

  virtual void DoServerSessionEvent(TKVNServerSessionEventType event_type,
                                    TKVNServerSessionManager* session);

  // Authorized by a pattern ("*" any run, letters without regard to case) and not blocked.
  bool IsAddressAllowed(const std::string& address) const;
  // The session of a new connection, opened, attached and held; the rest of the connect
  // request (the session options) is read into it.
  TKVNServerSessionManager* CreateServerSession(TKVNServerThread* thread,
                                                TKVNMemoryStream& request);
  // The session of a request, held when lock is set; none when no server session has the id.
  TKVNServerSessionManager* LockSessionForRequest(std::int32_t session_id, bool lock);
  // Takes a detached session up again for a new connection of the same client from the same
  // address; the session then waits for a fresh login. A session still attached to a live
  // connection is never taken from it.
  bool ReattachSession(TKVNServerThread* thread, std::int32_t session_id);
  // Detaches the session (only from that thread when one is given); a session nobody is
  // logged in to goes. False when no server session has the id.
  bool DisconnectSession(std::int32_t session_id, TKVNServerThread* only_from = nullptr);
  // Logs the session out, detaches, closes and frees it. False when none has the id.
  bool RemoveSession(std::int32_t session_id);
  // Frees a session the caller holds.
  void FreeHeldSession(TKVNServerSessionManager* session);
  void CheckDeadSessions();
  // Starts every job of the server's category (all when ServerJobCategory is empty) that is
  // due now and neither running nor marked as failing to prepare; the job timer's handler.
  void CheckJobs();
  // Runs the job, already marked running, on a thread of its own that frees itself.
  void StartJobThread(TKVNJob* job);
  // Called by a job thread as the last thing it does with the engine.
  void JobThreadEnded() { --job_threads_; }
  std::int32_t RunningJobThreads() const { return job_threads_.load(); }
  // The session the job check reads the jobs and their marks through; none while closed.
  TKVNServerSystemSessionManager* JobSession() const { return job_session_; }

  // Log events of the server, written through its log session (one writer at a time).
  void LogServerEvent(std::int32_t category, std::int32_t operation, const std::string& text,
                      std::int32_t error_code);
  void LogServerError(const std::exception& error, std::int32_t operation);

  // The port listened on (the one the system chose for port 0); 0 while closed.
  std::uint16_t ListeningPort();
  pw::TDateTime StartTime() const { return start_time_; }
  std::int32_t ServerSessionCount();
  TKVNServerSocket& Socket() { return *socket_; }

 protected:
  void DoOpen() override;
  void DoClose() override;
  // The thread that serves an accepted connection, not started yet.
  virtual TKVNServerThread* GetServerThread(TKVNServerClientSocketWrapper* connection);

 private:
  void StartListening();
  void StopListening();
  TKVNServerSystemSessionManager* OpenSystemSession(const std::string& name,
                                                    const std::string& description);
  void WaitForRunningJobs();

  std::unique_ptr<TKVNServerSocket> socket_;
  std::unique_ptr<TKVNThreadTimer> dead_session_timer_;
  std::unique_ptr<TKVNThreadTimer> job_timer_;
  TKVNServerSystemSessionManager* log_session_ = nullptr;  // registered in the session table
  TKVNServerSystemSessionManager* job_session_ = nullptr;  // as well
  std::atomic<std::int32_t> job_threads_{0};
  std::mutex log_lock_;
  pw::TDateTime start_time_ = 0;
};

// Whether the address text names this host's loopback interface.
bool IsLoopbackAddress(const std::string& address);

}  // namespace kvn

#endif  // DBENGINE_CLIENTSERVER_SERVER_ENGINE_MANAGER_H
