/*
 * Runs the server side of the engine: it listens on a socket, gives connections their own threads,
 * starts due jobs and keeps sessions that can outlive their connections. DoOpen sets up the log
 * session, the listener, the job session and then the two timers, and DoClose stops the timers
 * before it takes the rest down. The session methods look a session up by id, work on it while it
 * is locked, and end by unlocking or freeing it. Failures while starting, stopping or ending
 * sessions go through LogServerEvent, which shares the log session with DoClose under log_lock_.
 */
#include "dbengine/clientserver/server_engine_manager.h"

#include <arpa/inet.h>

#include "dbengine/catalog/config.h"
#include "dbengine/catalog/jobs.h"
#include "dbengine/clientserver/custom_socket.h"
#include "dbengine/clientserver/server_job_thread.h"
#include "dbengine/clientserver/server_sessions.h"
#include "dbengine/clientserver/server_thread.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/common_routines.h"
#include "dbengine/foundation/date_time.h"
#include "platform/sys/interlocked.h"
#include "dbengine/foundation/engine_defaults.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/log_manager.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/pattern_match.h"
#include "dbengine/session/session_files.h"
#include "platform/core/date_time.h"

namespace kvn {

namespace {

// Waits of the session lookups, as attempts and milliseconds between them.
constexpr std::uint32_t kServerLockAttempts = 120;
// 120 attempts 500 ms apart make a wait of about 60 seconds before a lookup gives up.
constexpr std::uint32_t kServerLockWaitMs = 500;
// About one second per session (10 times 100 ms), so the timer's check does not hang long on a
// session that a request holds.
constexpr std::uint32_t kDeadCheckLockAttempts = 10;
constexpr std::uint32_t kDeadCheckLockWaitMs = 100;
// How long a reconnect waits for the old connection of its session to finish ending.
constexpr int kReattachRounds = 10;
// Ten rounds of 200 ms give the old connection about 2 seconds, on top of the time spent waiting
// for locks.
constexpr std::uint32_t kReattachWaitMs = 200;

// Reported for a failed stop as well as a failed start.
constexpr std::int32_t kServerStartError = 505;

// A job can start up to a minute after it falls due, because jobs are looked at only on this tick.
constexpr std::int32_t kJobCheckIntervalMs = 60000;
constexpr std::uint32_t kJobStopPollMs = 200;

// Gives null for a session of another type. A caller that locked the session must then unlock it
// through the base pointer it passed in.
TKVNServerSessionManager* AsServerSession(TKVNEngineSessionManager* session) {
  return dynamic_cast<TKVNServerSessionManager*>(session);
}

}  // namespace

bool IsLoopbackAddress(const std::string& address) {
  if (address.empty() || EqualsIgnoreCase(address, "localhost")) return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, address.c_str(), &v4) == 1)
    return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, address.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  // Host names other than localhost are not resolved, so they count as beyond loopback.
  return false;
}

TKVNServerEngineManager::TKVNServerEngineManager()
    : socket_(std::make_unique<TKVNServerSocket>()),
      dead_session_timer_(std::make_unique<TKVNThreadTimer>()),
      job_timer_(std::make_unique<TKVNThreadTimer>()) {}

TKVNServerEngineManager::~TKVNServerEngineManager() {
  // An exception must not leave a destructor, so a failed Close ends here.
  try {
    Close();
  } catch (...) {
    // Closing failed half-way; what is left goes with the manager.
  }
  // The timer and socket callbacks capture this manager, so their owners are destroyed here, while
  // its other members still exist.
  job_timer_.reset();
  dead_session_timer_.reset();
  socket_.reset();
}

void TKVNServerEngineManager::DoServerSessionEvent(TKVNServerSessionEventType event_type,
                                                   TKVNServerSessionManager* session) {
  if (OnServerSessionEvent) OnServerSessionEvent(event_type, session);
}

// ---- Start and stop

void TKVNServerEngineManager::DoOpen() {
  TKVNEngineManager::DoOpen();
  // Opened before listening starts, because LogServerEvent drops events while there is no log
  // session and the start event, or the reason for a failed start, would be lost.
  log_session_ = OpenSystemSession("LogManager", "Log Manager Session");
  StartListening();
  // Made before the dead-session check runs: a session in the making is registered before it
  // is whole, and the check would look at it there.
  job_session_ = OpenSystemSession("JobManager", "Job Manager Session");
  dead_session_timer_->SetOnTimer([this](TKVNThreadTimer*) { CheckDeadSessions(); });
  // The setting is in seconds and the timer takes milliseconds: 30 becomes 30000.
  dead_session_timer_->SetInterval(ServerDeadSessionInterval * 1000);
  dead_session_timer_->SetEnabled(true);
  job_timer_->SetOnTimer([this](TKVNThreadTimer*) { CheckJobs(); });
  job_timer_->SetInterval(kJobCheckIntervalMs);
  job_timer_->SetEnabled(true);
}

// The caller owns the returned session and deletes it, as DoClose does. Until release() the
// unique_ptr frees it if opening or switching to the system user throws. The session's identity is
// computer name and process id, such as "host1:4120".
TKVNServerSystemSessionManager* TKVNServerEngineManager::OpenSystemSession(
    const std::string& name, const std::string& description) {
  auto session = std::make_unique<TKVNServerSystemSessionManager>(this);
  TKVNEnvironment& environment = Environment();
  session->OpenSession(
      environment.GetComputerName() + ":" + std::to_string(environment.GetProcessID()), name,
      description);
  session->UseSystemUser();
  return session.release();
}

// The thread is returned without being started; the socket callback in StartListening sets its
// priority and resumes it.
TKVNServerThread* TKVNServerEngineManager::GetServerThread(
    TKVNServerClientSocketWrapper* connection) {
  return new TKVNServerThread(this, connection);
}

void TKVNServerEngineManager::StartListening() {
  if (socket_->Active()) return;
  try {
    // An address beyond loopback needs both conditions: with encrypted-only on but the default
    // encryption password still set, the start is refused.
    if (!IsLoopbackAddress(ServerAddress) &&
        (!ServerEncryptedOnly || Settings().EncryptionPassword() == DefaultEncryptionPassword()))
      throw pw::Exception(
          "Listening beyond the loopback address needs an encryption password of the "
          "server's own and encrypted-only connections");
    socket_->SetAddress(ServerAddress);
    socket_->SetPort(ServerPort);
    socket_->SetThreadCacheSize(ServerThreadCacheSize);
    socket_->SetOnGetThread([this](TKVNServerSocketWrapper*,
                                   TKVNServerClientSocketWrapper* connection,
                                   TKVNServerClientThread*& thread) {
      TKVNServerThread* server_thread = GetServerThread(connection);
      server_thread->SetPriority(2);
      server_thread->Resume();
      thread = server_thread;
    });
    socket_->Open();
    // Set only after Open has succeeded, so a failed start leaves the earlier value.
    start_time_ = pw::Now();
    LogServerEvent(kLogCategoryInformation, kOperationStartServer, "", 0);
  } catch (const std::exception& error) {
    const std::string text =
        FormatText("The %s %s cannot be started (%s)", {"Kelvarin", "server", error.what()});
    LogServerEvent(kLogCategoryError, kOperationStartServer, text, kServerStartError);
    throw EKVNException(kServerStartError, text);
  }
}

void TKVNServerEngineManager::StopListening() {
  if (!socket_->Active()) return;
  try {
    socket_->Close();
    LogServerEvent(kLogCategoryInformation, kOperationStopServer, "", 0);
  } catch (const std::exception& error) {
    const std::string text =
        FormatText("The %s %s cannot be stopped (%s)", {"Kelvarin", "server", error.what()});
    LogServerEvent(kLogCategoryError, kOperationStopServer, text, kServerStartError);
    throw EKVNException(kServerStartError, text);
  }
}

void TKVNServerEngineManager::DoClose() {
  // Stopped first, so that no new job starts while WaitForRunningJobs waits for the running ones.
  job_timer_->SetEnabled(false);
  // The dead-session check walks every session, the system sessions among them: it is over
  // (disabling waits for a running check) before any of them goes.
  dead_session_timer_->SetEnabled(false);
  // A failing step does not stop the shutdown: the exception is kept, the later steps still run,
  // and it is rethrown at the end. If both waiting and StopListening fail, the second replaces the
  // first.
  std::exception_ptr failure;
  if (job_session_ != nullptr) {
    try {
      // Must come before the delete, since the wait reads the job list through job_session_.
      WaitForRunningJobs();
    } catch (...) {
      failure = std::current_exception();
    }
    delete job_session_;
    job_session_ = nullptr;
  }
  try {
    // Done while the log session still exists, so that the stop event or its failure can be
    // written.
    StopListening();
  } catch (...) {
    failure = std::current_exception();
  }
  if (log_session_ != nullptr) {
    TKVNServerSystemSessionManager* session = log_session_;
    {
      // Clearing the pointer under the lock means a LogServerEvent on another thread has either
      // finished with the session or finds null. The delete can then run outside the lock.
      std::lock_guard<std::mutex> guard(log_lock_);
      log_session_ = nullptr;
    }
    delete session;
  }
  TKVNEngineManager::DoClose();
  if (failure) std::rethrow_exception(failure);
}

// ---- Jobs

void TKVNServerEngineManager::CheckJobs() {
  if (job_session_ == nullptr) return;
  TKVNSessionConfigManager& config = *job_session_->ConfigManager();
  // Each BeginRead needs its EndRead, which is why the catch below releases the configuration
  // before rethrowing.
  config.BeginRead();
  try {
    const TKVNJobs& jobs = *job_session_->Config()->Jobs();
    for (std::int32_t index = 0; index < jobs.Count(); ++index) {
      TKVNJob* job = jobs.Job(index);
      // An empty category setting lets this server run jobs of every category.
      if (!ServerJobCategory.empty() && !EqualsIgnoreCase(ServerJobCategory, job->Category()))
        continue;
      if (job->Running() || job->Unrunnable() || !job->IsDue(CurrentTimestampValue(false)))
        continue;
      // Marked before the thread exists, so the next tick skips the job instead of starting it
      // twice.
      job->SetRunning(true);
      StartJobThread(job);
    }
  } catch (...) {
    config.EndRead();
    throw;
  }
  config.EndRead();
}

void TKVNServerEngineManager::StartJobThread(TKVNJob* job) {
  // Counted before the thread is made, so WaitForRunningJobs cannot see zero while one is on its
  // way. If creation fails, the count and the running mark are both taken back and the job can be
  // tried again.
  ++job_threads_;
  TKVNServerJobThread* thread = nullptr;
  try {
    thread = new TKVNServerJobThread(this, job);
  } catch (...) {
    job->SetRunning(false);
    --job_threads_;
    throw;
  }
  // The thread frees itself when it ends, so the pointer must not be used after Resume.
  thread->SetFreeOnTerminate(true);
  thread->SetPriority(2);
  thread->Resume();
}

// A job thread clears its job's running mark and then leaves the engine alone. The marks are
// read without holding the configuration, since a running job takes it to record its run; the
// thread count also covers a job whose object a reread of the configuration replaced.
void TKVNServerEngineManager::WaitForRunningJobs() {
  // There is no time limit: closing waits until no job is marked running and the thread count is
  // zero. The configuration is released before each sleep.
  for (;;) {
    bool running = false;
    TKVNSessionConfigManager& config = *job_session_->ConfigManager();
    config.BeginRead();
    const TKVNJobs& jobs = *job_session_->Config()->Jobs();
    for (std::int32_t index = jobs.Count() - 1; index >= 0 && !running; --index)
      running = jobs.Job(index)->Running();
    config.EndRead();
    if (!running && job_threads_.load() == 0) return;
    pw::Sleep(kJobStopPollMs);
  }
}

std::uint16_t TKVNServerEngineManager::ListeningPort() {
  // Zero means the server is not listening.
  return socket_->Active() ? socket_->Wrapper().GetLocalPort() : 0;
}

// ---- Log events

void TKVNServerEngineManager::LogServerEvent(std::int32_t category, std::int32_t operation,
                                             const std::string& text, std::int32_t error_code) {
  // The mutex is not recursive, so a caller must not already hold log_lock_. Events that arrive
  // before DoOpen has made the log session, or after DoClose has cleared it, are dropped silently.
  std::lock_guard<std::mutex> guard(log_lock_);
  if (log_session_ == nullptr) return;
  try {
    log_session_->WriteLogEvent(category, operation, text, error_code);
  } catch (...) {
    // A log that cannot be written must not turn into the failure being reported.
  }
}

void TKVNServerEngineManager::LogServerError(const std::exception& error,
                                             std::int32_t operation) {
  // Engine errors keep their own message and code; other exceptions are logged under 9999.
  if (const auto* engine_error = dynamic_cast<const EKVNException*>(&error))
    LogServerEvent(kLogCategoryError, operation, engine_error->ErrorMsg(),
                   engine_error->ErrorCode());
  else
    LogServerEvent(kLogCategoryError, operation, error.what(), 9999);
}

// ---- Addresses

bool TKVNServerEngineManager::IsAddressAllowed(const std::string& address) const {
  auto matches = [&address](const std::vector<std::string>& patterns) {
    for (const std::string& pattern : patterns)
      if (WildcardMatch(address, pattern, 0, false)) return true;
    return false;
  };
  // Blocking wins when an address matches both lists, and an empty authorized list admits nobody.
  return matches(ServerAuthorizedAddresses) && !matches(ServerBlockedAddresses);
}

// ---- Sessions

TKVNServerSessionManager* TKVNServerEngineManager::CreateServerSession(
    TKVNServerThread* thread, TKVNMemoryStream& request) {
  auto* session = new TKVNServerSessionManager(this);
  try {
    session->OpenSession(thread->ClientIdentity(), thread->SessionName(),
                         thread->SessionDescription());
    session->AttachClientThread(thread);
    // The options are read in the order they lie in the request, so a field added, dropped or
    // moved here shifts all that follow.
    session->KeepTablesOpen = request.ReadBoolean();
    session->RecordLockProtocol = request.ReadByte();
    session->RecordLockRetryCount = request.ReadInt32();
    session->RecordLockWaitTime = request.ReadInt32();
    session->RecordChangeDetection = request.ReadBoolean();
    session->ForceBufferFlush = request.ReadBoolean();
    session->SetProgressTimeInterval(request.ReadInt32());
    // Version 2.01 times 10000. Older clients do not send this field, so it must not be read for
    // them.
    if (thread->ClientVersion() >= 20100) session->SetLoginAttempts(request.ReadInt32());
  } catch (...) {
    // Clears the id on the thread so that it does not go on naming the session freed next.
    thread->SetSessionID(0);
    FreeHeldSession(session);
    throw;
  }
  return session;
}

// The caller must hold the session's lock and must neither unlock nor use the session afterwards,
// since it is gone.
void TKVNServerEngineManager::FreeHeldSession(TKVNServerSessionManager* session) {
  session->UnlockOnRemove = true;
  delete session;
}

// Null stands for id 0, a session that could not be found or locked, or one of another type. With
// lock set, the caller has to unlock the session it gets.
TKVNServerSessionManager* TKVNServerEngineManager::LockSessionForRequest(std::int32_t session_id,
                                                                         bool lock) {
  if (session_id == 0) return nullptr;
  TKVNEngineSessionManager* found = nullptr;
  if (!LockSessionByID(session_id, found, 0, "", "", false, kServerLockWaitMs,
                       kServerLockAttempts, lock))
    return nullptr;
  TKVNServerSessionManager* session = AsServerSession(found);
  if (session == nullptr && lock) found->UnlockSession();
  return session;
}

bool TKVNServerEngineManager::ReattachSession(TKVNServerThread* thread, std::int32_t session_id) {
  if (session_id == 0) return false;
  for (int round = 0; round < kReattachRounds; ++round) {
    TKVNEngineSessionManager* found = nullptr;
    // Never disconnect-when-busy: a reconnect must not cut a connection that still lives.
    if (!LockSessionByID(session_id, found, thread->ClientThreadID(), thread->SessionName(),
                         thread->ClientIdentity(), false, kServerLockWaitMs,
                         kServerLockAttempts, true))
      return false;
    TKVNServerSessionManager* session = AsServerSession(found);
    // Beyond the thread id, name and identity given to the lookup, the reconnect must come from
    // the same remote address and the session must still be logged in.
    if (session == nullptr || session->RemoteAddress() != thread->RemoteAddress() ||
        !session->IsLoggedIn()) {
      found->UnlockSession();
      return false;
    }
    if (!session->Connected()) {
      try {
        session->AttachClientThread(thread);
        session->SetLoginPending(true);
      } catch (...) {
        session->UnlockSession();
        throw;
      }
      session->UnlockSession();
      return true;
    }
    // Still attached: either its connection is ending now, or it lives and keeps the session.
    session->UnlockSession();
    // Sleeps without the lock, so the ending connection can lock the session in DisconnectSession
    // and detach itself.
    pw::Sleep(kReattachWaitMs);
  }
  return false;
}

// Detaches a session from its connection. A logged-in session stays for ReattachSession to take
// up; one that is not logged in is closed and freed. Errors are logged, not thrown, and the result
// tells only whether the session was found.
bool TKVNServerEngineManager::DisconnectSession(std::int32_t session_id,
                                                TKVNServerThread* only_from) {
  if (session_id == 0) return false;
  bool found_it = false;
  try {
    TKVNEngineSessionManager* found = nullptr;
    // A connection that ends detaches itself only: while it waits for the session, another
    // connection of the same client may have taken the session up and be serving a request,
    // and cutting whatever connection the session has then would cut that newer one.
    const bool cut_when_busy = only_from == nullptr;
    if (!LockSessionByID(session_id, found, 0, "", "", cut_when_busy, kServerLockWaitMs,
                         kServerLockAttempts, true))
      return false;
    TKVNServerSessionManager* session = AsServerSession(found);
    if (session == nullptr) {
      found->UnlockSession();
      return false;
    }
    found_it = true;
    if (only_from != nullptr && session->ClientThread() != only_from) {
      session->UnlockSession();
      return true;
    }
    bool freed = false;
    try {
      session->DetachClientThread();
      if (!session->IsLoggedIn()) {
        // Set before CloseSession because the session is freed whether closing works or throws,
        // and the outer catch must not unlock a deleted session.
        freed = true;
        try {
          session->CloseSession();
        } catch (...) {
          FreeHeldSession(session);
          throw;
        }
        FreeHeldSession(session);
      } else {
        session->UnlockSession();
      }
    } catch (...) {
      if (!freed) session->UnlockSession();
      throw;
    }
  } catch (const std::exception& error) {
    LogServerError(error, kOperationDisconnectSession);
  }
  return found_it;
}

// Unlike DisconnectSession, this ends the session even when it is logged in, and the lookup may
// cut a busy connection.
bool TKVNServerEngineManager::RemoveSession(std::int32_t session_id) {
  if (session_id == 0) return false;
  TKVNEngineSessionManager* found = nullptr;
  try {
    if (!LockSessionByID(session_id, found, 0, "", "", true, kServerLockWaitMs,
                         kServerLockAttempts, true))
      return false;
  } catch (const std::exception& error) {
    LogServerError(error, kOperationCloseSession);
    return false;
  }
  TKVNServerSessionManager* session = AsServerSession(found);
  if (session == nullptr) {
    found->UnlockSession();
    return false;
  }
  try {
    session->Logout();
    session->DetachClientThread();
    session->CloseSession();
  } catch (const std::exception& error) {
    LogServerError(error, kOperationCloseSession);
  }
  // Reached after a logged failure too, so the session goes even if logging out, detaching or
  // closing threw.
  FreeHeldSession(session);
  return true;
}

std::int32_t TKVNServerEngineManager::ServerSessionCount() {
  std::int32_t count = 0;
  std::int32_t id = 0;
  TKVNEngineSessionManager* session = nullptr;
  // NextSession moves id along and returns each session locked, so it is unlocked before the next
  // step. Sessions without a connection are counted as well.
  while (NextSession(id, session, kDeadCheckLockWaitMs, kServerLockAttempts, true, 0)) {
    if (AsServerSession(session) != nullptr) ++count;
    session->UnlockSession();
  }
  return count;
}

// Frees sessions without a connection that are too old or too many. With a maximum of 2 and four
// unexpired ones, the first pass keeps two and frees the third, the second pass frees the fourth,
// and the third pass finds nothing to free and ends.
void TKVNServerEngineManager::CheckDeadSessions() {
  bool start_over = true;
  while (start_over) {
    start_over = false;
    std::int32_t id = 0;
    std::int32_t count = 0;
    for (;;) {
      TKVNEngineSessionManager* found = nullptr;
      try {
        if (!NextSession(id, found, kDeadCheckLockWaitMs, kDeadCheckLockAttempts, true, 0))
          break;
      } catch (...) {
        // A session held by a request through every attempt ends this run.
        return;
      }
      if (found == nullptr) continue;
      TKVNServerSessionManager* session = AsServerSession(found);
      if (session == nullptr || session->Connected()) {
        found->UnlockSession();
        continue;
      }
      ++count;
      // An expiration of 0 turns the age test off. The comparison is strict: with 300, a session
      // goes after more than 300 seconds, not at exactly 300.
      const bool expired = ServerDeadSessionExpiration > 0 &&
                           session->SecondsSinceConnectionChanged() > ServerDeadSessionExpiration;
      if (count <= ServerMaxDeadSessions && !expired) {
        session->UnlockSession();
        continue;
      }
      try {
        session->Logout();
        session->CloseSession();
      } catch (const std::exception& error) {
        LogServerError(error, kOperationCloseSession);
      }
      // Freed even if logging out or closing failed; otherwise the restarted walk would meet the
      // same session again and never end.
      FreeHeldSession(session);
      // The walk begins anew after each removal, with the count back at zero.
      start_over = true;
      break;
    }
  }
}

}  // namespace kvn
