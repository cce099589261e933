// Log events and status messages of a local session.
#include <cctype>
#include <string>

#include "dbengine/catalog/config.h"
#include "dbengine/foundation/date_time.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/text_conversions.h"
#include "dbengine/session/local_session_manager.h"

namespace kvn {

namespace {

// WriteLogEvent files these two codes as warnings, whatever category its caller passed.
constexpr std::int32_t kRowModifiedSinceCached = 1008;
constexpr std::int32_t kRowNoLongerVisible = 1010;

// The cast is needed because std::isalnum is undefined for negative values, which a plain char can
// hold for bytes above 127. Counting the underscore as part of a word keeps PASSWORD_HINT from
// matching.
bool IsWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Tells whether the whole word PASSWORD starts at this position, in upper or lower case. "Password
// 'x'" matches at 0, while MYPASSWORD fails on the character before the word and PASSWORDS on the
// one after it.
bool IsPasswordWordAt(const std::string& text, std::size_t at) {
  static constexpr std::string_view kWord = "PASSWORD";
  // Must come first: the comparison below reads eight characters from this position without
  // checking the length again.
  if (at + kWord.size() > text.size()) return false;
  if (at > 0 && IsWordChar(text[at - 1])) return false;
  for (std::size_t i = 0; i < kWord.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(text[at + i])) != kWord[i]) return false;
  const std::size_t end = at + kWord.size();
  // The end of the text counts as a word boundary, so a statement that ends in PASSWORD still
  // matches.
  return end == text.size() || !IsWordChar(text[end]);
}

}  // namespace

// Copies the text while putting three stars in place of each quoted literal that follows the word
// PASSWORD. For example, PASSWORD 'ab''c' NEXT becomes PASSWORD '***' NEXT. The number of stars is
// fixed, so the result does not show how long the literal was. Other quoted text is copied as it
// stands.
std::string HidePasswordValues(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (!IsPasswordWordAt(text, i)) {
      result += text[i++];
      continue;
    }
    // The 8 is the length of the word in IsPasswordWordAt, and both must change together.
    // Appending from the text rather than from a constant keeps the case in which the word was
    // written.
    result.append(text, i, 8);
    i += 8;
    std::size_t j = i;
    while (j < text.size() && std::isspace(static_cast<unsigned char>(text[j])) != 0) ++j;
    // Without a quote after the word there is no literal to replace. Since i still stands just
    // behind the word, the whitespace that j passed over is copied by the main loop and not lost.
    if (j >= text.size() || (text[j] != '\'' && text[j] != '"')) continue;
    // The literal ends at its closing quote; a doubled quote stands for one inside it.
    const char quote = text[j];
    // The scan starts behind the opening quote; starting on it would take that quote for the
    // closing one.
    std::size_t k = j + 1;
    while (k < text.size()) {
      if (text[k] == quote) {
        // In 'a''b' the scan meets two quotes in a row, steps over both and goes on at b. Stopping
        // at the first would leave the rest of the literal readable in the result. The length
        // check keeps a quote at the very end of the text from being compared with a character
        // beyond it.
        if (k + 1 < text.size() && text[k + 1] == quote) {
          k += 2;
          continue;
        }
        break;
      }
      ++k;
    }
    // Keeps the whitespace between the word and the opening quote as written; the literal itself,
    // from j on, is not copied.
    result.append(text, i, j - i);
    result += quote;
    result += "***";
    result += quote;
    // Goes on behind the closing quote. If the literal is never closed, k equals the text size:
    // everything up to the end has been replaced, a closing quote was still written, and the outer
    // loop stops.
    i = k < text.size() ? k + 1 : k;
  }
  return result;
}

// ---- Log events -------------------------------------------------------------------------------

void TKVNLocalSessionManager::WriteLogEvent(std::int32_t category, std::int32_t operation,
                                            const std::string& text, std::int32_t error_code) {
  // Another session's change to a row is expected under optimistic locking: a warning.
  if (error_code == kRowModifiedSinceCached || error_code == kRowNoLongerVisible)
    category = kLogCategoryWarning;
  // The filter looks at the category after the change above, so a row conflict is recorded only
  // when warnings are switched on, even if the caller reported it as an error.
  if (!InBitSet(settings_->LogCategories(), category)) return;
  // Without a log event or log manager the event is dropped silently, so callers need not check
  // whether logging is set up.
  if (log_event_ == nullptr || log_manager_ == nullptr) return;
  // The same event object is filled again for each write. A field that is not set here or in
  // FillLogEvent would carry over its value from the previous event.
  log_event_->Category = category;
  log_event_->Function = operation;
  log_event_->ErrorCode = error_code;
  // Masking at this point covers whatever text the caller passes, such as a statement or an error
  // message that quotes one.
  log_event_->Description = HidePasswordValues(text);
  log_event_->LogTimeStamp = CurrentTimestampValue(false);
  FillLogEvent();
  log_manager_->WriteEvent(*log_event_);
}

// Sets the fields that come from the engine and the session rather than from the single event. It
// is called for each write because the user, name and description can change between two events.
void TKVNLocalSessionManager::FillLogEvent() {
  log_event_->Version = Engine()->EngineVersion();
  log_event_->Build = Engine()->EngineBuild();
  log_event_->ProductType = kLogProductType;
  // GetUserName returns the user at the bottom of the user stack, so while another user is
  // temporarily in effect the event still names the one who was current before the first push.
  log_event_->User = GetUserName();
  log_event_->Process = ClientIdentity;
  log_event_->ThreadID = static_cast<std::int32_t>(Engine()->Environment().GetThreadID());
  log_event_->SessionID = SessionID();
  log_event_->SessionName = SessionName;
  log_event_->SessionDescription = SessionDescription;
  // Set to empty explicitly because the event object is reused.
  log_event_->IPAddress.clear();
  log_event_->Encrypted = false;
}

// For catch (...) handlers, where the type of the error is not known: AsEngineException turns it
// into an engine error, which supplies the code and message.
void TKVNLocalSessionManager::LogException(const std::exception_ptr& error,
                                           std::int32_t operation) {
  const EKVNException engine_error = AsEngineException(error);
  LogException(operation, engine_error.ErrorCode(), engine_error.ErrorMsg());
}

// An engine error keeps its own code and message. Any other standard exception has no engine code,
// so it is logged under kForeignErrorCode with its what() text.
void TKVNLocalSessionManager::LogException(const std::exception& error,
                                           std::int32_t operation) {
  if (const auto* engine_error = dynamic_cast<const EKVNException*>(&error)) {
    LogException(operation, engine_error->ErrorCode(), engine_error->ErrorMsg());
    return;
  }
  LogException(operation, kForeignErrorCode, error.what());
}

// ---- Status messages --------------------------------------------------------------------------

void TKVNLocalSessionManager::ReportExecutionStatus(std::int32_t phase,
                                                    const std::string& statement,
                                                    std::int64_t rows_affected, bool rows_known,
                                                    std::int32_t milliseconds, bool /*timed*/) {
  // The conversion to double comes before the division: 1500 milliseconds give 1.5, while an
  // integer division would give 1.
  const std::string seconds = FloatToText(static_cast<double>(milliseconds) / 1000.0);
  const std::string rows = std::to_string(rows_affected);
  std::string text;
  switch (phase) {
    case kStatusStart:
      text = FormatText("Executing the %s...", {statement});
      break;
    case kStatusNotCompleted:
      // When the count is not known, the sentence leaves it out instead of reporting the number
      // passed. The values in each list must match the %s places in number and order: three with
      // the row count, two without.
      text = rows_known
                 ? FormatText("The execution of the %s did not complete, %s rows were affected "
                              "in %s seconds",
                              {statement, rows, seconds})
                 : FormatText("The execution of the %s did not complete and was stopped at %s "
                              "seconds",
                              {statement, seconds});
      break;
    // Any phase other than start and not completed is reported as success, here and in the three
    // shared reports below.
    default:
      text = rows_known ? FormatText("The %s was executed successfully, %s rows were affected "
                                     "in %s seconds",
                                     {statement, rows, seconds})
                        : FormatText("The %s was executed successfully in %s seconds",
                                     {statement, seconds});
      break;
  }
  // Naming the base class calls its version directly, so an override of StatusMessage in a derived
  // class is not used.
  TKVNSessionManager::StatusMessage(text, false);
}

// Builds the messages for the reports on a single object from three forms of one word. With
// "Creating", "creation" and "created", the kind "table" and the name "T1", the phases give
// "Creating the table T1...", "The creation of the table T1 did not complete" and "The table T1
// was created successfully". The verb opens a sentence and therefore needs its capital letter.
void TKVNLocalSessionManager::ReportObjectStatus(const TStatusWords& words, std::int32_t phase,
                                                 const std::string& kind,
                                                 const std::string& name,
                                                 const std::string& detail) {
  std::string text;
  switch (phase) {
    case kStatusStart:
      // The detail appears only in the start message, as in "Altering the table T1 - detail...";
      // the other two phases name just the object.
      text = FormatText("%s the %s %s...",
                        {words.verb, kind, detail.empty() ? name : name + " - " + detail});
      break;
    case kStatusNotCompleted:
      text = FormatText("The %s of the %s %s did not complete", {words.noun, kind, name});
      break;
    default:
      text = FormatText("The %s %s was %s successfully", {kind, name, words.participle});
      break;
  }
  TKVNSessionManager::StatusMessage(text, false);
}

// Does for a file inside a store what ReportObjectStatus does for an object. The parameters run
// kind, store, file name, but the sentences name the file first, as in "Copying the file F1 in the
// store S1...", so the lists below use a different order from the parameters.
void TKVNLocalSessionManager::ReportFileStatus(const TStatusWords& words, std::int32_t phase,
                                               const std::string& kind,
                                               const std::string& store,
                                               const std::string& file_name) {
  std::string text;
  switch (phase) {
    case kStatusStart:
      text = FormatText("%s the file %s in the %s %s...", {words.verb, file_name, kind, store});
      break;
    case kStatusNotCompleted:
      text = FormatText("The %s of the file %s in the %s %s did not complete",
                        {words.noun, file_name, kind, store});
      break;
    default:
      // The participle comes last here, while the other two phases begin with their form of the
      // word.
      text = FormatText("The file %s in the %s %s was %s successfully",
                        {file_name, kind, store, words.participle});
      break;
  }
  TKVNSessionManager::StatusMessage(text, false);
}

// Joins two objects in one message: the first pair is what is granted or revoked, the second is
// what it applies to. A privilege gives "Granting the privilege P1 on the table T1...", and a role
// uses the same wording: "Granting the role R1 on the user U1...".
void TKVNLocalSessionManager::ReportGrantStatus(const TStatusWords& words, std::int32_t phase,
                                                const std::string& first_kind,
                                                const std::string& first_name,
                                                const std::string& second_kind,
                                                const std::string& second_name) {
  std::string text;
  switch (phase) {
    case kStatusStart:
      text = FormatText("%s the %s %s on the %s %s...",
                        {words.verb, first_kind, first_name, second_kind, second_name});
      break;
    case kStatusNotCompleted:
      text = FormatText("The %s of the %s %s on the %s %s did not complete",
                        {words.noun, first_kind, first_name, second_kind, second_name});
      break;
    default:
      // On success the participle stands between the two pairs, so the list cannot be copied from
      // the phases above.
      text = FormatText("The %s %s was %s successfully on the %s %s",
                        {first_kind, first_name, words.participle, second_kind, second_name});
      break;
  }
  TKVNSessionManager::StatusMessage(text, false);
}

void TKVNLocalSessionManager::ReportCreateStatus(std::int32_t phase, const std::string& kind,
                                                 const std::string& name) {
  // The empty braces become an empty detail, so the start message ends with the name alone.
  ReportObjectStatus({"Creating", "creation", "created"}, phase, kind, name, {});
}

// Takes a detail, as ReportVerifyStatus does, so that the start message can say which part of the
// object is being worked on.
void TKVNLocalSessionManager::ReportAlterStatus(std::int32_t phase, const std::string& kind,
                                                const std::string& name,
                                                const std::string& detail) {
  ReportObjectStatus({"Altering", "alteration", "altered"}, phase, kind, name, detail);
}

void TKVNLocalSessionManager::ReportDropStatus(std::int32_t phase, const std::string& kind,
                                               const std::string& name) {
  ReportObjectStatus({"Dropping", "drop", "dropped"}, phase, kind, name, {});
}

void TKVNLocalSessionManager::ReportRenameStatus(std::int32_t phase, const std::string& kind,
                                                 const std::string& name) {
  ReportObjectStatus({"Renaming", "rename", "renamed"}, phase, kind, name, {});
}

void TKVNLocalSessionManager::ReportEmptyStatus(std::int32_t phase, const std::string& kind,
                                                const std::string& name) {
  ReportObjectStatus({"Emptying", "empty", "emptied"}, phase, kind, name, {});
}

void TKVNLocalSessionManager::ReportVerifyStatus(std::int32_t phase, const std::string& kind,
                                                 const std::string& name,
                                                 const std::string& detail) {
  ReportObjectStatus({"Verifying", "verify", "verified"}, phase, kind, name, detail);
}

void TKVNLocalSessionManager::ReportOptimizeStatus(std::int32_t phase, const std::string& kind,
                                                   const std::string& name) {
  ReportObjectStatus({"Optimizing", "optimization", "optimized"}, phase, kind, name, {});
}

void TKVNLocalSessionManager::ReportImportStatus(std::int32_t phase, const std::string& kind,
                                                 const std::string& name) {
  ReportObjectStatus({"Importing", "import", "imported"}, phase, kind, name, {});
}

void TKVNLocalSessionManager::ReportExportStatus(std::int32_t phase, const std::string& kind,
                                                 const std::string& name) {
  ReportObjectStatus({"Exporting", "export", "exported"}, phase, kind, name, {});
}

void TKVNLocalSessionManager::ReportBackupStatus(std::int32_t phase, const std::string& kind,
                                                 const std::string& name) {
  // The noun is two words so that it fits "The back up of the database D1 did not complete".
  ReportObjectStatus({"Backing up", "back up", "backed up"}, phase, kind, name, {});
}

void TKVNLocalSessionManager::ReportRestoreStatus(std::int32_t phase, const std::string& kind,
                                                  const std::string& name) {
  ReportObjectStatus({"Restoring", "restore", "restored"}, phase, kind, name, {});
}

void TKVNLocalSessionManager::ReportMigrateStatus(std::int32_t phase, const std::string& kind,
                                                  const std::string& name) {
  ReportObjectStatus({"Migrating", "migrate", "migrated"}, phase, kind, name, {});
}

void TKVNLocalSessionManager::ReportPublishStatus(std::int32_t phase, const std::string& kind,
                                                  const std::string& name) {
  ReportObjectStatus({"Publishing", "publish", "published"}, phase, kind, name, {});
}

void TKVNLocalSessionManager::ReportUnpublishStatus(std::int32_t phase, const std::string& kind,
                                                    const std::string& name) {
  ReportObjectStatus({"Unpublishing", "unpublish", "unpublished"}, phase, kind, name, {});
}

void TKVNLocalSessionManager::ReportSaveUpdatesStatus(std::int32_t phase,
                                                      const std::string& kind,
                                                      const std::string& name) {
  // The verb carries "updates for" because the kind and name follow it: "Saving updates for the
  // database D1...". The success message uses only the participle and reads "The database D1 was
  // saved successfully".
  ReportObjectStatus({"Saving updates for", "updates save", "saved"}, phase, kind, name, {});
}

void TKVNLocalSessionManager::ReportLoadUpdatesStatus(std::int32_t phase,
                                                      const std::string& kind,
                                                      const std::string& name) {
  // Worded like the save report: only the start and the not completed messages mention the
  // updates.
  ReportObjectStatus({"Loading updates for", "updates load", "loaded"}, phase, kind, name, {});
}

void TKVNLocalSessionManager::ReportCopyFileStatus(std::int32_t phase, const std::string& kind,
                                                   const std::string& store,
                                                   const std::string& file_name) {
  ReportFileStatus({"Copying", "copy", "copied"}, phase, kind, store, file_name);
}

void TKVNLocalSessionManager::ReportRenameFileStatus(std::int32_t phase, const std::string& kind,
                                                     const std::string& store,
                                                     const std::string& file_name) {
  ReportFileStatus({"Renaming", "rename", "renamed"}, phase, kind, store, file_name);
}

void TKVNLocalSessionManager::ReportDeleteFileStatus(std::int32_t phase, const std::string& kind,
                                                     const std::string& store,
                                                     const std::string& file_name) {
  ReportFileStatus({"Deleting", "deletion", "deleted"}, phase, kind, store, file_name);
}

void TKVNLocalSessionManager::ReportGrantPrivilegeStatus(std::int32_t phase,
                                                         const std::string& privilege,
                                                         const std::string& kind,
                                                         const std::string& name) {
  // The first kind is the fixed word "privilege", so callers pass only the privilege's own text
  // and the object it applies to.
  ReportGrantStatus({"Granting", "grant", "granted"}, phase, "privilege", privilege, kind, name);
}

void TKVNLocalSessionManager::ReportRevokePrivilegeStatus(std::int32_t phase,
                                                          const std::string& privilege,
                                                          const std::string& kind,
                                                          const std::string& name) {
  ReportGrantStatus({"Revoking", "revoke", "revoked"}, phase, "privilege", privilege, kind, name);
}

void TKVNLocalSessionManager::ReportGrantRoleStatus(std::int32_t phase,
                                                    const std::string& role_kind,
                                                    const std::string& role,
                                                    const std::string& user_kind,
                                                    const std::string& user) {
  // Unlike a privilege, a role comes with its kind name from the caller, as does the user.
  ReportGrantStatus({"Granting", "grant", "granted"}, phase, role_kind, role, user_kind, user);
}

void TKVNLocalSessionManager::ReportRevokeRoleStatus(std::int32_t phase,
                                                     const std::string& role_kind,
                                                     const std::string& role,
                                                     const std::string& user_kind,
                                                     const std::string& user) {
  ReportGrantStatus({"Revoking", "revoke", "revoked"}, phase, role_kind, role, user_kind, user);
}

// Has no phase, so it gives just the success message and belongs after the setting has been
// changed. The word "setting" takes the place of the kind: "The setting S1 was set successfully".
void TKVNLocalSessionManager::ReportSettingStatus(const std::string& setting) {
  TKVNSessionManager::StatusMessage(
      FormatText("The %s %s was %s successfully", {"setting", setting, "set"}), false);
}

// Like ReportDisabled, has only a success message and must be called once the change is done.
void TKVNLocalSessionManager::ReportEnabled(const std::string& kind, const std::string& name) {
  TKVNSessionManager::StatusMessage(
      FormatText("The %s %s was %s successfully", {kind, name, "enabled"}), false);
}

void TKVNLocalSessionManager::ReportDisabled(const std::string& kind, const std::string& name) {
  TKVNSessionManager::StatusMessage(
      FormatText("The %s %s was %s successfully", {kind, name, "disabled"}), false);
}

std::string TKVNLocalSessionManager::FixedText(bool fixed) { return fixed ? "Fixed" : "Not Fixed"; }

}  // namespace kvn
