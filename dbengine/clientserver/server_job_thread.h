// The thread that runs one scheduled job of a server: a session of its own under the job's
// run-as user, the job prepared and then executed. The job comes marked running and the
// thread clears the mark on every way out, so a failing job is tried again when next due; a
// job that cannot be prepared, or whose run-as user is gone, gets the failed-to-prepare mark
// instead and is not started again. Nothing leaves the thread: failures go to the server log.
#ifndef DBENGINE_CLIENTSERVER_SERVER_JOB_THREAD_H
#define DBENGINE_CLIENTSERVER_SERVER_JOB_THREAD_H

#include "dbengine/foundation/engine_threads.h"

namespace kvn {

class TKVNJob;
class TKVNServerEngineManager;
class TKVNServerSystemSessionManager;

class TKVNServerJobThread : public TKVNThread {
 public:
  // Created suspended; the engine starts it.
  TKVNServerJobThread(TKVNServerEngineManager* engine, TKVNJob* job);

 protected:
  void Execute() override;

 private:
  void RunJob();

  TKVNServerEngineManager* engine_;
  TKVNJob* job_;
};

}  // namespace kvn

#endif  // DBENGINE_CLIENTSERVER_SERVER_JOB_THREAD_H
