// The little behaviour the manager bases carry: the store file list and its stream form, the
// session's owner events and progress, and copying a store file to or from a stream in
// 64 KB rounds that the progress event may stop.
#include "dbengine/foundation/manager_interfaces.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/param_values.h"
#include <algorithm>
namespace kvn {
namespace {
// Carries store file descriptions to and from streams, passes session events to the owner's
// handlers and copies store files in blocks. SaveStoreFileToStream and SaveStreamToStoreFile both
// go through CopyWithStore, which opens the store, brackets the progress, reports the outcome and
// closes the store, while ReadStoreFile or WriteStoreFile moves the data. Each block sets the
// percentage in the progress object, whose DoProgress comes back to the session and from there to
// Events.OnProgress. A false answer travels the same way back and ends the copy.
constexpr std::int32_t kCopyBufferSize = 65536;
constexpr std::int32_t kStoreErrorCode = 1306;
constexpr std::int32_t kFilesListGrowth = 64;

// The texts fill the %s places in order: store "Daily" and message "Disk full" give "Error with
// the store Daily (Disk full)".
std::string StoreErrorText(const std::string& store, const std::string& message) {
  return FormatText("Error with the %s %s (%s)", {"store", store, message});
}
}  // namespace

// Keeps NumTables equal to the size of Tables, which SaveToStream depends on: it writes the one as
// the count and then every element of the other. Names already present survive a resize, new
// entries are empty, and a negative count gives an empty list.
void TKVNStoreFile::SetTableCount(std::int32_t n) {
  if (n == NumTables) return;
  Tables.resize(static_cast<std::size_t>(n < 0 ? 0 : n));
  NumTables = static_cast<std::int32_t>(Tables.size());
}

void TKVNStoreFile::Assign(const TKVNStoreFile& other) { *this = other; }

// The kind decides the layout. Kind 0 has only times and size after the name, kinds 1 and 2 add
// the database fields and table names, and kind 1 alone has the catalog fields; for any other kind
// just the kind and name are written. LoadFromStream must branch in the same way, or all that
// follows in the stream is read out of step.
void TKVNStoreFile::SaveToStream(TKVNMemoryStream& stream) const {
  stream.WriteInt32(Kind);
  stream.WriteString(Name, -1, false);
  if (Kind == 0) {
    stream.WriteInt64(CreatedOn);
    stream.WriteInt64(Size);
    stream.WriteInt64(ModifiedOn);
    return;
  }
  if (Kind != 1 && Kind != 2) return;
  stream.WriteString(DatabaseName, -1, false);
  stream.WriteString(DatabasePath, -1, false);
  stream.WriteInt64(CreatedOn);
  stream.WriteString(CreatedBy, -1, false);
  stream.WriteInt32(CompressionLevel);
  stream.WriteInt64(Size);
  stream.WriteInt64(ModifiedOn);
  if (Kind == 1) {
    stream.WriteBoolean(IncludesCatalog);
    stream.WriteCurrency(CatalogVersion);
  }
  stream.WriteInt32(NumTables);
  for (const std::string& table : Tables) stream.WriteString(table, -1, false);
}

// Fields that the kind does not store keep the values they had, so load into a fresh object, as
// the list's LoadFromStream does.
void TKVNStoreFile::LoadFromStream(TKVNMemoryStream& stream) {
  Kind = stream.ReadInt32();
  Name = stream.ReadString(false);
  if (Kind == 0) {
    CreatedOn = stream.ReadInt64();
    Size = stream.ReadInt64();
    ModifiedOn = stream.ReadInt64();
    return;
  }
  if (Kind != 1 && Kind != 2) return;
  DatabaseName = stream.ReadString(false);
  DatabasePath = stream.ReadString(false);
  CreatedOn = stream.ReadInt64();
  CreatedBy = stream.ReadString(false);
  CompressionLevel = stream.ReadInt32();
  Size = stream.ReadInt64();
  ModifiedOn = stream.ReadInt64();
  if (Kind == 1) {
    IncludesCatalog = stream.ReadBoolean();
    CatalogVersion = stream.ReadCurrency();
  }
  std::int32_t count = stream.ReadInt32();
  // Each name takes at least its 4-byte length: a count beyond that is a damaged stream.
  if (count < 0 || count > stream.GetRemaining() / 4)
    throw EKVNException(kStoreErrorCode, "The store file list is damaged");
  // The names are sized only after the count has been checked, so a damaged count cannot cause a
  // huge allocation. With 40 bytes left, for example, at most 10 names are accepted.
  SetTableCount(count);
  for (std::string& table : Tables) table = stream.ReadString(false);
}

void TKVNStoreFilesList::Clear() {
  files_.clear();
  // Resets only the list's own growth counter; the next Add starts again at 64.
  capacity_ = 0;
}

// Takes ownership of the file. Space is reserved in steps of 64: the first Add reserves 64 places
// and the 65th raises that to 128.
void TKVNStoreFilesList::Add(std::unique_ptr<TKVNStoreFile> file) {
  if (Count() == capacity_) {
    capacity_ += kFilesListGrowth;
    files_.reserve(static_cast<std::size_t>(capacity_));
  }
  files_.push_back(std::move(file));
}

void TKVNStoreFilesList::Assign(const TKVNStoreFilesList& other) {
  Clear();
  // Each file is copied into a new object, so the two lists share none and can be changed
  // independently.
  for (const auto& file : other.files_) Add(std::make_unique<TKVNStoreFile>(*file));
}

void TKVNStoreFilesList::SaveToStream(TKVNMemoryStream& stream) const {
  stream.WriteInt32(Count());
  for (const auto& file : files_) file->SaveToStream(stream);
}

// The previous contents are dropped before anything is read. When a later file turns out to be
// damaged, the exception leaves the files loaded up to then in the list.
void TKVNStoreFilesList::LoadFromStream(TKVNMemoryStream& stream) {
  Clear();
  std::int32_t count = stream.ReadInt32();
  // The smallest file entry is 8 bytes, a 4-byte kind and the 4-byte length of an empty name, so a
  // larger count cannot be genuine.
  if (count < 0 || count > stream.GetRemaining() / 8)
    throw EKVNException(kStoreErrorCode, "The store file list is damaged");
  for (std::int32_t i = 0; i < count; ++i) {
    auto file = std::make_unique<TKVNStoreFile>();
    file->LoadFromStream(stream);
    Add(std::move(file));
  }
}

void TKVNStoreManager::Open(bool) { IsOpen = true; }
void TKVNStoreManager::Close() { IsOpen = false; }

std::int32_t TKVNSessionProgress::GetTicks() { return session_->GetTicks(); }
std::int32_t TKVNSessionProgress::ElapsedTicks(std::int32_t start, std::int32_t end) {
  return session_->ElapsedTicks(start, end);
}
// Passes on the percentage last stored in Info, which is why ProgressPercent and
// ForceProgressPercent set it before they ask for progress.
bool TKVNSessionProgress::DoProgress() { return session_->DoProgress(Info().PercentDone); }
void TKVNSessionProgress::DoStatusMessage(const std::string& text) {
  session_->DoStatusMessage(text);
}
void TKVNSessionProgress::DoLogMessage(const std::string& text) { session_->DoLogMessage(text); }

TKVNSessionManager::TKVNSessionManager()
    : progress_(std::make_unique<TKVNSessionProgress>(this)) {}

// Cleared explicitly because members would otherwise go in the reverse order of their declaration.
// Scripts, procedures, statements and cursors go first, before the stores and databases.
TKVNSessionManager::~TKVNSessionManager() {
  Scripts.Clear();
  Procedures.Clear();
  Statements.Clear();
  Cursors.Clear();
  Stores.Clear();
  Databases.Clear();
}

// Without a handler the login is refused. The handler gets the caller's own strings and so can
// fill in or change the user and password.
bool TKVNSessionManager::DoLogin(std::string& user, std::string& password) {
  return Events.OnLogin ? Events.OnLogin(user, password) : false;
}

bool TKVNSessionManager::DoProgress(std::int32_t percent) {
  // Starts as true, so a session without a handler, or a handler that leaves the value alone, lets
  // the work go on.
  bool go_on = true;
  if (Events.OnProgress) Events.OnProgress(percent, go_on);
  return go_on;
}

void TKVNSessionManager::DoStatusMessage(const std::string& text) {
  if (Events.OnStatusMessage) Events.OnStatusMessage(text);
}

void TKVNSessionManager::DoLogMessage(const std::string& text) {
  if (Events.OnLogMessage) Events.OnLogMessage(text);
}

void TKVNSessionManager::RaiseStoreError(const std::string& store, const std::string& message) {
  throw EKVNException(kStoreErrorCode, StoreErrorText(store, message));
}
// Never returns, whatever RaiseStoreError does. The copy loops count on this: going on after a
// read of 0 bytes would repeat the same round forever.
void TKVNSessionManager::StoreFailure(const std::string& store, const std::string& message) {
  RaiseStoreError(store, message);
  // Reached only when an override returned: the caller still must not go on.
  throw EKVNException(kStoreErrorCode, StoreErrorText(store, message));
}

void TKVNSessionManager::RaiseFileReadError(const std::string& store, const std::string& file) {
  StoreFailure(store, FormatText("Error reading from the file %s", {file}));
}
void TKVNSessionManager::RaiseFileWriteError(const std::string& store, const std::string& file) {
  StoreFailure(store, FormatText("Error writing to the file %s", {file}));
}
void TKVNSessionManager::RaiseInputReadError(const std::string& store, const std::string& file) {
  StoreFailure(store, FormatText("Error reading the file %s from the input stream", {file}));
}
void TKVNSessionManager::RaiseOutputWriteError(const std::string& store,
                                               const std::string& file) {
  StoreFailure(store, FormatText("Error writing the file %s to the output stream", {file}));
}

void TKVNSessionManager::OpenSession(const std::string& client_identity,
                                     const std::string& session_name,
                                     const std::string& description) {
  IsOpen = true;
  ClientIdentity = client_identity;
  SessionName = session_name;
  SessionDescription = description;
}

void TKVNSessionManager::CloseSession() { IsOpen = false; }

void TKVNSessionManager::CloseDatabase(TKVNDatabaseManager*& database) { database->Close(); }

// The store is closed but the caller's pointer is left as it was; the reference parameter lets an
// override change it.
void TKVNSessionManager::CloseStore(TKVNStoreManager*& store) { store->Close(); }

void TKVNSessionManager::BeginProgress() { progress_->BeginProgress(); }

bool TKVNSessionManager::ProgressPercent(std::int32_t percent) {
  progress_->Info().PercentDone = percent;
  return progress_->Progress();
}

bool TKVNSessionManager::Progress() { return progress_->Progress(); }

bool TKVNSessionManager::ForceProgressPercent(std::int32_t percent) {
  progress_->Info().PercentDone = percent;
  return progress_->ForceProgress();
}

void TKVNSessionManager::EndProgress() { progress_->EndProgress(); }

void TKVNSessionManager::StatusMessage(const std::string& text, bool flag) {
  progress_->StatusMessage(text, flag);
}

void TKVNSessionManager::LogMessage(const std::string& text) { progress_->LogMessage(text); }

// The owner's handlers are set aside for the length of the pause, so work done in the session
// meanwhile does not call them. The pause handler itself is therefore called from the saved set.
// The handlers come back on both the normal and the exception path.
void TKVNSessionManager::DoScriptDebugPause(std::int32_t position, const std::exception* error,
                                            bool breakpoint) {
  SuspendEvents();
  try {
    if (saved_events_.OnScriptDebugPause)
      saved_events_.OnScriptDebugPause(position, error, breakpoint);
  } catch (...) {
    RestoreEvents();
    throw;
  }
  RestoreEvents();
}

void TKVNSessionManager::DoScriptDebugEnd(std::int32_t first, std::int32_t second) {
  if (Events.OnScriptDebugEnd) Events.OnScriptDebugEnd(first, second);
}

std::int32_t TKVNSessionManager::GetProgressTimeInterval() const {
  return progress_->ReportInterval;
}

void TKVNSessionManager::SetProgressTimeInterval(std::int32_t interval) {
  progress_->ReportInterval = interval;
}

std::int32_t TKVNSessionManager::GetLastElapsed() const { return progress_->GetElapsed(); }

// There is a single saved set, so every suspend has to be restored before the next one; a second
// call in between would save the emptied events over the handlers. Handlers assigned while
// suspended are replaced by RestoreEvents.
void TKVNSessionManager::SuspendEvents() {
  saved_events_ = Events;
  Events = TKVNSessionEvents{};
}

void TKVNSessionManager::RestoreEvents() { Events = saved_events_; }

// A copy stopped by the progress event and one that failed give the same "did not complete"
// message; after a failure the caller also gets the exception.
void TKVNSessionManager::ReportCopyStatus(bool completed, const std::string& store,
                                          const std::string& file) {
  if (completed)
    StatusMessage(FormatText("The file %s in the %s %s was %s successfully",
                             {file, "store", store, "copied"}),
                  false);
  else
    StatusMessage(FormatText("The %s of the file %s in the %s %s did not complete",
                             {"copy", file, "store", store}),
                  false);
}

namespace {
// Rounds down, so 65,536 of 200,000 bytes is 32 and 100 is not reached before the last byte. The
// product is formed in 64 bits, and the test for a size of 0 avoids a division by zero.
std::int32_t PercentOf(std::int64_t done, std::int64_t size) {
  return size <= 0 ? 100 : static_cast<std::int32_t>(done * 100 / size);
}
}  // namespace

// Two nested try blocks undo two things: the inner one ends the progress and reports the outcome,
// the outer one closes the store. OpenStore stands before both because there is nothing to close
// when it fails. The copy function returns false when it was stopped and throws when it failed.
void TKVNSessionManager::CopyWithStore(const std::string& store, const std::string& file,
                                       const std::function<bool(TKVNStoreManager&)>& copy) {
  TKVNStoreManager* manager = OpenStore(store, true, false);
  try {
    StatusMessage(FormatText("%s the file %s in the %s %s...", {"Copying", file, "store", store}),
                  false);
    BeginProgress();
    bool completed = false;
    try {
      completed = copy(*manager);
    } catch (...) {
      EndProgress();
      ReportCopyStatus(false, store, file);
      throw;
    }
    EndProgress();
    ReportCopyStatus(completed, store, file);
  } catch (...) {
    CloseStore(manager);
    throw;
  }
  CloseStore(manager);
}

// Copies a store file to the target and returns false when the progress event stopped it. A file
// of 150,000 bytes takes rounds of 65,536, 65,536 and 18,928 bytes if each read fills its block,
// reported as 43, 87 and 100 percent. An empty file skips the loop and counts as complete.
bool TKVNSessionManager::ReadStoreFile(TKVNStoreManager& manager, const std::string& store,
                                       const std::string& file, TKVNStream& target) {
  TKVNMemoryStream buffer;
  buffer.SetCapacity(kCopyBufferSize);
  try {
    std::int64_t size = manager.BeginReadFile(file);
    std::int64_t done = 0;
    bool go_on = true;
    while (go_on && done < size) {
      // Emptied in every round so that the next block starts at the front of the buffer and does
      // not pile up behind the last one.
      buffer.SetSize(0);
      std::int32_t n = manager.ReadFile(buffer, kCopyBufferSize);
      if (n <= 0) RaiseFileReadError(store, file);
      done += n;
      // Asked before the block goes to the target, so the block already read is still written when
      // the answer is to stop. What the target has received by then stays there.
      go_on = ProgressPercent(PercentOf(done, size));
      buffer.SetPosition(0);
      if (target.CopyFrom(buffer, n) != n) RaiseOutputWriteError(store, file);
    }
    manager.EndReadFile();
    return go_on;
  } catch (...) {
    // Also runs when BeginReadFile itself throws, since that call is inside the try block; a store
    // manager must expect a cancel in that state.
    manager.CancelReadFile();
    throw;
  }
}

// Returns false when the copy was stopped, as ReadStoreFile does. A stop in the last round counts
// too: the file is then abandoned although all its bytes were written.
bool TKVNSessionManager::WriteStoreFile(TKVNStoreManager& manager, const std::string& store,
                                        const std::string& file, TKVNStream& source) {
  TKVNMemoryStream buffer;
  buffer.SetCapacity(kCopyBufferSize);
  // Copies from the source's current position to its end, so the caller positions the stream
  // first.
  std::int64_t size = source.GetSize() - source.GetPosition();
  // Outside the try block, unlike the begin of a read: when it fails, no write has started and
  // CancelWriteFile is not called.
  manager.BeginWriteFile(file);
  try {
    std::int64_t done = 0;
    bool go_on = true;
    while (go_on && done < size) {
      buffer.SetSize(0);
      // The last round asks only for what is left, so the copy never reads past the size measured
      // at the start, even if the source has grown since.
      std::int64_t want = std::min<std::int64_t>(kCopyBufferSize, size - done);
      std::int32_t n = static_cast<std::int32_t>(buffer.CopyFrom(source, want));
      if (n <= 0) RaiseInputReadError(store, file);
      buffer.SetPosition(0);
      if (manager.WriteFile(buffer, n) != n) RaiseFileWriteError(store, file);
      done += n;
      go_on = ProgressPercent(PercentOf(done, size));
    }
    // A stopped copy would leave a truncated file that looks whole: abandon it instead.
    if (go_on)
      manager.EndWriteFile();
    else
      manager.CancelWriteFile();
    return go_on;
  } catch (...) {
    manager.CancelWriteFile();
    throw;
  }
}

void TKVNSessionManager::SaveStoreFileToStream(const std::string& store, const std::string& file,
                                               TKVNStream& target) {
  CopyWithStore(store, file, [&](TKVNStoreManager& manager) {
    return ReadStoreFile(manager, store, file, target);
  });
}

void TKVNSessionManager::SaveStreamToStoreFile(const std::string& store, const std::string& file,
                                               TKVNStream& source) {
  CopyWithStore(store, file, [&](TKVNStoreManager& manager) {
    return WriteStoreFile(manager, store, file, source);
  });
}

TKVNParamsManager::~TKVNParamsManager() = default;

TKVNParamValues& TKVNParamsManager::Params() {
  // Created on first use through CreateParams and then kept, so later calls return the same object
  // and parameter values set earlier remain.
  if (!params_) params_ = CreateParams();
  return *params_;
}

// Drops the scripts, procedures, statements and cursors held by the database, in the same order as
// the session's destructor. The manager itself stays in place, marked as closed.
void TKVNDatabaseManager::Close() {
  IsOpen = false;
  Scripts.Clear();
  Procedures.Clear();
  Statements.Clear();
  Cursors.Clear();
}

}  // namespace kvn
