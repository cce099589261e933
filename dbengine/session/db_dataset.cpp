// The database binding of a dataset: the names it finds its database by, the usage flags that
// keep the database open and registered, and opening on a cursor made elsewhere.
#include "dbengine/session/db_dataset.h"

#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/session/database_component.h"
#include "dbengine/session/session_component.h"
#include "platform/data/data_error.h"

namespace kvn {

TKVNDBDataSet::TKVNDBDataSet() = default;

TKVNDBDataSet::~TKVNDBDataSet() {
  try {
    Close();
  } catch (...) {
    // The dataset goes anyway; what its database holds goes with the database.
  }
  if (database_ != nullptr) {
    flags_ = 0;
    ReleaseDatabase();
  }
}

TKVNDatabase* TKVNDBDataSet::Database() const { return dynamic_cast<TKVNDatabase*>(database_); }

TKVNDatabaseManager* TKVNDBDataSet::DBHandle() const {
  TKVNDatabase* database = Database();
  return database != nullptr ? database->Handle() : nullptr;
}

// ---- Names

void TKVNDBDataSet::SetDatabaseName(const std::string& value) {
  if (EqualsIgnoreCase(value, database_name_)) return;
  CheckInactive();
  UnprepareForNameChange();
  if (database_ != nullptr) pw::DatabaseError(kDatabaseOpenText, Name);
  database_name_ = value;
  DataEvent(pw::TDataEvent::dePropertyChange, 0);
}

void TKVNDBDataSet::SetSessionName(const std::string& value) {
  if (value == session_name_) return;
  CheckInactive();
  UnprepareForNameChange();
  session_name_ = value;
  DataEvent(pw::TDataEvent::dePropertyChange, 0);
}

// ---- Usage flags

bool TKVNDBDataSet::SetDBFlag(int flag, bool value) {
  if (flag < 0 || flag > 7) return false;
  const auto bit = static_cast<std::uint8_t>(1u << flag);
  const bool was_set = (flags_ & bit) != 0;
  if (value && !was_set) {
    if (flags_ == 0) UseDatabase();
    flags_ = static_cast<std::uint8_t>(flags_ | bit);
  } else if (!value && was_set) {
    flags_ = static_cast<std::uint8_t>(flags_ & ~bit);
    if (flags_ == 0) ReleaseDatabase();
  }
  return was_set;
}

void TKVNDBDataSet::UseDatabase() {
  TKVNSession* session = TKVNEngine::GetSession(session_name_);
  TKVNSessionDatabase* database = session->OpenDatabase(database_name_);
  database->RegisterClient(this);
  session_ = session;
  database_ = database;
}

void TKVNDBDataSet::ReleaseDatabase() {
  TKVNSessionDatabase* database = database_;
  TKVNSession* session = session_;
  database_ = nullptr;
  session_ = nullptr;
  if (database == nullptr) return;
  database->UnRegisterClient(this);
  if (TKVNDatabase* component = dynamic_cast<TKVNDatabase*>(database)) {
    session = component->Session();
    // A database that is closing (or lost its session) takes its datasets with it: the
    // dataset only lets go of its reference, it must not close the database a second time.
    if (component->Closing() || session == nullptr) {
      if (database->ReferenceCount > 0) --database->ReferenceCount;
      return;
    }
  }
  if (session != nullptr) session->CloseDatabase(database);
}

// ---- Open and close

void TKVNDBDataSet::OpenCursor(bool info_query) {
  SetDBFlag(kDBFlagOpen, true);
  TKVNDataSet::OpenCursor(info_query);
}

void TKVNDBDataSet::CloseCursor() {
  TKVNDataSet::CloseCursor();
  SetDBFlag(kDBFlagOpen, false);
}

void TKVNDBDataSet::OpenOnCursor(std::unique_ptr<TKVNCursor> cursor) {
  if (cursor == nullptr) {
    SetDBFlag(kDBFlagOpen, false);
    return;
  }
  handed_cursor_ = std::move(cursor);
  opening_on_cursor_ = true;
  try {
    Open();
  } catch (...) {
    opening_on_cursor_ = false;
    handed_cursor_.reset();
    throw;
  }
  opening_on_cursor_ = false;
  handed_cursor_.reset();
}

void TKVNDBDataSet::CloseDataSet() {
  const pw::TDataSetState state = State();
  if (state == pw::TDataSetState::dsEdit || state == pw::TDataSetState::dsInsert ||
      state == pw::TDataSetState::dsSetKey)
    Cancel();
  Close();
}

}  // namespace kvn
