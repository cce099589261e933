#include "dbengine/clientserver/server_job_thread.h"

#include <exception>
#include <memory>
#include <string>

#include "dbengine/catalog/jobs.h"
#include "dbengine/clientserver/server_engine_manager.h"
#include "dbengine/clientserver/server_sessions.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/log_manager.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/session/config_statements.h"
#include "dbengine/session/local_session_manager.h"

namespace kvn {

namespace {

// The error of a name that no user of the configuration has.
constexpr std::int32_t kErrorUserMissing = 401;

}  // namespace

TKVNServerJobThread::TKVNServerJobThread(TKVNServerEngineManager* engine, TKVNJob* job)
    : TKVNThread(true), engine_(engine), job_(job) {}

void TKVNServerJobThread::Execute() {
  try {
    RunJob();
  } catch (const std::exception& error) {
    engine_->LogServerError(error, kOperationExecuteJob);
  } catch (...) {
    engine_->LogServerEvent(kLogCategoryError, kOperationExecuteJob, "Unknown failure", 9999);
  }
  job_->SetRunning(false);
  engine_->JobThreadEnded();
}

void TKVNServerJobThread::RunJob() {
  const std::string name = job_->GetName();
  auto session = std::make_unique<TKVNServerSystemSessionManager>(engine_, true);
  TKVNEnvironment& environment = engine_->Environment();
  session->OpenSession(
      environment.GetComputerName() + ":" + std::to_string(environment.GetProcessID()), name,
      job_->Description());
  try {
    // A job whose run-as user is gone does not run at all, rather than as someone else.
    try {
      session->UseUser(job_->UserName());
    } catch (const EKVNException& error) {
      job_->SetUnrunnable(true);
      // The log tells which job stays idle and why, not only that some user is missing.
      if (error.ErrorCode() != kErrorUserMissing) throw;
      throw EKVNException(kErrorUserMissing,
                          FormatText("The job %s does not run: its run-as user %s does not exist",
                                     {name, job_->UserName()}));
    } catch (...) {
      job_->SetUnrunnable(true);
      throw;
    }
    auto& operations = static_cast<TKVNConfigStatementOperations&>(*session->StatementOperations());
    if (TKVNJob* prepared = operations.PrepareJob(name))
      operations.ExecuteJob(*prepared);
    else
      job_->SetUnrunnable(true);
  } catch (...) {
    session->ClearUser();
    session->CloseSession();
    throw;
  }
  session->ClearUser();
  session->CloseSession();
}

}  // namespace kvn
