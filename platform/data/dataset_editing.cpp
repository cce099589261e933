// Editing: Edit, Insert, Append, Post, Cancel, Delete and Refresh, each with its events in
// the class library's order (Before..., the kind's Internal... hook, the state change, the
// re-read of the window, After...), and the calculated fields of a buffer.
#include "platform/core/exception.h"
#include "platform/data/data_error.h"
#include "platform/data/dataset.h"

namespace pw {

// Runs the kind's hook until it succeeds or the error handler gives up. Without a handler the
// action stays daFail and the original error goes on to the caller.
void TDataSet::CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& error_event) {
  for (;;) {
    try {
      (this->*operation)();
      return;
    } catch (EDatabaseError& e) {
      TDataAction action = TDataAction::daFail;
      if (error_event) error_event(this, e, action);
      if (action == TDataAction::daFail) throw;
      // daRetry passes both tests, and the loop runs the operation again.
      if (action == TDataAction::daAbort) Abort();
    }
  }
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(TDataEvent::deCheckBrowseMode, 0);
  switch (state_) {
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
      // Controls put their pending text into the fields first, because that may set modified_,
      // which decides between Post and Cancel.
      UpdateRecord();
      if (modified_)
        Post();
      else
        Cancel();
      break;
    // Post is virtual: the base version does not leave dsSetKey, so a kind with that state ends it
    // in its override.
    case TDataSetState::dsSetKey: Post(); break;
    default: break;
  }
}

void TDataSet::UpdateRecord() {
  if (!IsEditState(state_)) DatabaseError(db_text::SNotEditing, Name);
  DataEvent(TDataEvent::deUpdateRecord, 0);
}

void TDataSet::Edit() {
  if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) return;
  // With no record to edit, Edit becomes an insert with the insert events.
  if (record_count_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeEdit();
  // Filling the window may have left the source's cursor on another record, and InternalEdit works
  // on the record at the cursor.
  UpdateCursorPos();
  CheckOperation(&TDataSet::InternalEdit, OnEditError);
  GetCalcFields(ActiveBuffer());
  // Reached only when InternalEdit succeeded, so a refused edit stays in dsBrowse.
  SetState(TDataSetState::dsEdit);
  DataEvent(TDataEvent::deRecordChange, 0);
  DoAfterEdit();
}

// Nothing in the window has changed yet, so a Before handler that throws leaves the records as
// they were.
void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeInsert();
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  // Must come before OnNewRecord, since fields take values only in an editing state.
  SetState(TDataSetState::dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    UpdateCursorPos();
    SetState(TDataSetState::dsBrowse);
    Resync({});
    throw;
  }
  // Starting values do not count as changes, so CheckBrowseMode cancels a new record the user
  // never touched.
  modified_ = false;
  DataEvent(TDataEvent::deDataSetChange, 0);
  DoAfterInsert();
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  // The new record takes the active place; it remembers the record it was put before, so
  // that the cursor can go back there when it is cancelled.
  TBookmark old_current(static_cast<std::size_t>(BookmarkSize));
  if (record_count_ > 0 && BookmarkSize > 0) GetBookmarkData(ActiveBuffer(), old_current.data());
  // Takes the first buffer without a record, the scratch one when the window is full, so no
  // buffered record is overwritten.
  MoveBuffer(record_count_, active_record_);
  CursorPosChanged();
  TRecordBuffer buffer = ActiveBuffer();
  InitRecord(buffer);
  if (record_count_ == 0)
    SetBookmarkFlag(buffer, TBookmarkFlag::bfBOF);
  else if (BookmarkSize > 0)
    SetBookmarkData(buffer, old_current.data());
  // With 3 of 5 places used the count becomes 4. With 5 of 5 it stays, and the last record leaves
  // the window.
  if (record_count_ < buffer_count_) ++record_count_;
  bof_ = eof_ = false;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  TRecordBuffer buffer = buffers_[0];
  InitRecord(buffer);
  SetBookmarkFlag(buffer, TBookmarkFlag::bfEOF);
  // The new record must count as buffered before GetPriorRecords fills the other places with
  // records preceding it.
  record_count_ = 1;
  bof_ = false;
  eof_ = false;
  GetPriorRecords();
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  // Insert on an empty dataset and Append replace this flag afterwards, so they must call
  // InitRecord first.
  SetBookmarkFlag(buffer, TBookmarkFlag::bfInserted);
}

// A kind that overrides this hook keeps the required-field check only by calling it.
void TDataSet::InternalPost() { CheckRequiredFields(); }

void TDataSet::CheckRequiredFields() {
  for (int i = 0; i < fields_.Count(); ++i) {
    TField* f = fields_[i];
    if (f->Required && !f->ReadOnly && f->FieldKind() == TFieldKind::fkData && f->IsNull()) {
      // The focus moves to the first missing field before the error stops the post.
      f->FocusControl();
      DatabaseErrorFmt(db_text::SFieldRequired, {f->DisplayName()}, Name);
    }
  }
}

void TDataSet::Post() {
  UpdateRecord();
  if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) return;
  DataEvent(TDataEvent::deCheckBrowseMode, 0);
  DoBeforePost();
  // Still in the editing state here, so after a failure the user can correct the record and post
  // again.
  CheckOperation(&TDataSet::InternalPost, OnPostError);
  SetState(TDataSetState::dsBrowse);
  Resync({});
  DoAfterPost();
}

void TDataSet::Cancel() {
  if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) return;
  DataEvent(TDataEvent::deCheckBrowseMode, 0);
  DoBeforeCancel();
  // Done while the state is still an editing one, so the cursor is back in place before the kind
  // undoes its edit.
  UpdateCursorPos();
  InternalCancel();
  SetState(TDataSetState::dsBrowse);
  Resync({});
  DoAfterCancel();
}

void TDataSet::Delete() {
  CheckActive();
  // A record not yet stored has nothing to delete, so it is cancelled. A record in dsEdit is
  // deleted.
  if (state_ == TDataSetState::dsInsert || state_ == TDataSetState::dsSetKey) {
    Cancel();
    return;
  }
  if (record_count_ == 0) DatabaseError(db_text::SDataSetEmpty, Name);
  CheckCanModify();
  DataEvent(TDataEvent::deCheckBrowseMode, 0);
  DoBeforeDelete();
  DoBeforeScroll();
  UpdateCursorPos();
  CheckOperation(&TDataSet::InternalDelete, OnDeleteError);
  SetState(TDataSetState::dsBrowse);
  Resync({});
  DoAfterDelete();
  DoAfterScroll();
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  DoBeforeRefresh();
  // Puts the cursor on the active record, so the window is re-read around it.
  UpdateCursorPos();
  InternalRefresh();
  Resync({});
  DoAfterRefresh();
}

void TDataSet::ClearFields() {
  if (!IsEditState(state_)) DatabaseError(db_text::SNotEditing, Name);
  DataEvent(TDataEvent::deCheckBrowseMode, 0);
  // InitRecord is not used here, because it would mark an existing record as inserted.
  InternalInitRecord(ActiveBuffer());
  if (state_ != TDataSetState::dsSetKey) GetCalcFields(ActiveBuffer());
  DataEvent(TDataEvent::deRecordChange, 0);
}

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  // Nothing to do without calculated fields or a buffer.
  if (calc_fields_size_ <= 0 || !buffer) return;
  WithTempState(TDataSetState::dsCalcFields, [&] {
    // Old results go first, so a field the handler leaves unset does not keep a value from an
    // earlier calculation.
    ClearCalcFields(buffer);
    DoOnCalcFields();
  }, buffer);
}

}  // namespace pw
