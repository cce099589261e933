// Login, the current user and the checks of what the current user may do.
#include <string>

#include "dbengine/catalog/authorizations.h"
#include "dbengine/catalog/config.h"
#include "dbengine/catalog/privileges.h"
#include "dbengine/catalog/system_information.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/lockable_object.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/string_routines.h"
#include "dbengine/session/local_session_manager.h"

namespace kvn {

namespace {

constexpr std::int32_t kLoginNoTimeout = -1;

// Overwrites a credential copy before its memory is given back.
void ClearCredential(std::string& text) {
  for (char& c : text) c = '\0';
  text.clear();
}

}  // namespace

// A handler, when set, decides alone through its return value and may fill in the user, password
// and go_on. Without one, DoLogin supplies the credentials and go_on keeps the caller's value.
bool TKVNLocalSessionManager::DoLoginPrompt(std::string& user, std::string& password,
                                            bool& go_on) {
  if (OnLoginPrompt) return OnLoginPrompt(user, password, go_on);
  return DoLogin(user, password);
}

TKVNUser* TKVNLocalSessionManager::FindLoginUser(const std::string& user,
                                                 const std::string& password) const {
  // Trailing spaces in the name are ignored. An unknown name and a wrong password both end in
  // null, so the caller cannot tell them apart.
  auto* found = static_cast<TKVNUser*>(
      config_->Users()->FindByName(TrimRightChar(user, ' '), false));
  // PasswordMatches refuses the System user and a disabled login.
  if (found == nullptr || found == config_->SystemUser()) return nullptr;
  return found->PasswordMatches(password) ? found : nullptr;
}

bool TKVNLocalSessionManager::ConfirmLogin(const std::string& user, const std::string& password) {
  // Needed for the comparison below: with nobody logged in, a failed lookup would return null,
  // equal the null current user and count as confirmed.
  if (current_user_ == nullptr) return false;
  config_manager_->BeginRead();
  bool same = false;
  try {
    // Valid credentials of a different user give false as well, and the current user is left as it
    // is.
    same = FindLoginUser(user, password) == current_user_;
  } catch (...) {
    config_manager_->EndRead();
    throw;
  }
  config_manager_->EndRead();
  return same;
}

// A configuration in a folder the user cannot write to keeps a read-only log: signing in and
// out is still possible there, it is only not recorded. What changes the configuration or a
// database refuses on its own.
void TKVNLocalSessionManager::WriteSignInEvent(std::int32_t operation) {
  if (log_ != nullptr && log_->GetReadOnly()) return;
  // The text is empty because the operation alone tells signing in from signing out.
  WriteLogEvent(kLogCategoryInformation, operation, "", 0);
}

// Tries the given credentials first, then prompts until a user is found, the prompt gives up or
// the attempts run out. The configuration stays under a read for the whole loop, prompts included.
// If a user is already logged in, the loop is not entered and that user stays.
void TKVNLocalSessionManager::Login(const std::string& user, const std::string& password) {
  std::string user_copy = user;
  std::string password_copy = password;
  try {
    config_manager_->BeginRead();
    try {
      // Both must be given; if either one is empty, the first round starts with the prompt.
      bool have_credentials = !user_copy.empty() && !password_copy.empty();
      bool go_on = true;
      std::int32_t failed = 0;
      while (current_user_ == nullptr) {
        if (!have_credentials) have_credentials = DoLoginPrompt(user_copy, password_copy, go_on);
        // This test comes before go_on, so a prompt that returns false gives the "incorrect"
        // message even if it also cleared go_on. "Login aborted" needs a prompt that returned
        // true.
        if (!have_credentials) RaiseLoginFailed("The user name or password is incorrect");
        if (!go_on) RaiseLoginFailed("Login aborted");
        if (TKVNUser* found = FindLoginUser(user_copy, password_copy)) {
          // Set before the event is written, because the event takes its user name from
          // current_user_.
          current_user_ = found;
          current_user_id_ = found->ID();
          bool locked = false;
          try {
            // The shared lock on the user is kept until Logout. The flag records whether it was
            // obtained, so the handler releases only a lock that is held.
            locked = lock_manager_->LockObject(*found, kLockShared, kLoginNoTimeout);
            WriteSignInEvent(kOperationLogin);
          } catch (...) {
            // A login that reports failure leaves nobody logged in.
            if (locked) {
              // An error while unlocking is swallowed so that the first error is the one that
              // reaches the caller.
              try {
                lock_manager_->UnlockObject(*found, kLockShared);
              } catch (...) {
              }
            }
            current_user_ = nullptr;
            current_user_id_ = 0;
            throw;
          }
          break;
        }
        current_user_ = nullptr;
        current_user_id_ = 0;
        ClearCredential(user_copy);
        ClearCredential(password_copy);
        // The failure is counted before the comparison, so with a limit of 3 the third wrong pair
        // raises the error. Credentials passed by the caller count as the first attempt.
        if (++failed >= kMaxLoginAttempts)
          RaiseLoginFailed("The maximum number of login attempts has been exceeded");
        // The copies are now empty, so the next round has to prompt.
        have_credentials = false;
      }
    } catch (...) {
      // Ends the read before the outer handler writes the error to the log.
      config_manager_->EndRead();
      throw;
    }
    config_manager_->EndRead();
  } catch (...) {
    ClearCredential(user_copy);
    ClearCredential(password_copy);
    LogException(std::current_exception(), kOperationLogin);
    throw;
  }
}

void TKVNLocalSessionManager::Logout() {
  if (current_user_ == nullptr) return;
  try {
    // Releases the lock taken in Login. The user is cleared only after the event, which still
    // needs the name.
    lock_manager_->UnlockObject(*current_user_, kLockShared);
    WriteSignInEvent(kOperationLogout);
  } catch (...) {
    LogException(std::current_exception(), kOperationLogout);
    throw;
  }
  current_user_ = nullptr;
  current_user_id_ = 0;
}

void TKVNLocalSessionManager::CheckLoggedIn(const std::string& operation) {
  if (!IsLoggedIn()) RaiseLoginRequired(operation);
}

void TKVNLocalSessionManager::RaiseLoginFailed(const std::string& reason) {
  throw EKVNException(501, FormatText("Login failed (%s)", {reason}));
}

void TKVNLocalSessionManager::RaiseLoginRequired(const std::string& operation) {
  throw EKVNException(
      500, FormatText("A user must be logged in in order to perform this operation (%s)",
                      {operation}));
}

void TKVNLocalSessionManager::RaiseAdminRequired(const std::string& operation) {
  throw EKVNException(
      502, FormatText("Administrator privileges are required to perform this operation (%s)",
                      {operation}));
}

void TKVNLocalSessionManager::RaiseConfigReadOnly(const std::string& operation) {
  throw EKVNException(
      403, FormatText("The %s %s is read-only and this operation cannot be performed (%s)",
                      {config_->GetKindName(), settings_->ConfigName(), operation}));
}

void TKVNLocalSessionManager::RaiseNoPrivileges(const std::string& operation) {
  throw EKVNException(
      503,
      FormatText("The current user does not have the proper privileges to perform this "
                 "operation (%s)",
                 {operation}));
}

void TKVNLocalSessionManager::CheckAdministrator(const std::string& operation) {
  if (!IsAdministrator()) RaiseAdminRequired(operation);
}

void TKVNLocalSessionManager::CheckConfigWritable(const std::string& operation) {
  if (config_->ReadOnly()) RaiseConfigReadOnly(operation);
}

void TKVNLocalSessionManager::CheckPrivilege(TKVNPrivilegedConfigObject* object,
                                             std::int32_t privilege,
                                             const std::string& operation) {
  // Tests the user now in effect, which SetCurrentUser may have changed, and not the one
  // GetUserName reports.
  if (object->HasPrivilege(current_user_, privilege)) return;
  RaiseNoPrivileges(operation);
}

bool TKVNLocalSessionManager::IsSystemUser(const TKVNUser* user) const {
  // Null stands for the current user; if there is none either, the answer is false.
  if (user == nullptr) user = current_user_;
  return user != nullptr && config_ != nullptr && user == config_->SystemUser();
}

bool TKVNLocalSessionManager::IsAdministrator(const TKVNUser* user) const {
  if (user == nullptr) user = current_user_;
  if (user == nullptr || config_ == nullptr) return false;
  return config_->IsAdministrator(user);
}

std::string TKVNLocalSessionManager::GetUserName() const {
  // While users are pushed, the name comes from the bottom slot, the user in effect before the
  // first push.
  if (user_stack_count_ > 0) {
    const TKVNUser* first = user_stack_[0];
    return first != nullptr ? first->GetName() : std::string();
  }
  return current_user_ != nullptr ? current_user_->GetName() : std::string();
}

// Saves the current user without changing it; SetCurrentUser then puts another in effect and
// PopCurrentUser brings the saved one back. The count, not the vector's size, marks the top: with
// two slots and a count of 1, the next push reuses slot 1.
void TKVNLocalSessionManager::PushCurrentUser() {
  if (user_stack_count_ == static_cast<std::int32_t>(user_stack_.size()))
    user_stack_.push_back(nullptr);
  user_stack_[static_cast<std::size_t>(user_stack_count_)] = current_user_;
  ++user_stack_count_;
}

void TKVNLocalSessionManager::PopCurrentUser() {
  // A pop without a matching push leaves the current user unchanged.
  if (user_stack_count_ == 0) return;
  --user_stack_count_;
  current_user_ = user_stack_[static_cast<std::size_t>(user_stack_count_)];
}

// Null means either an empty stack or a push made while nobody was logged in.
TKVNUser* TKVNLocalSessionManager::PeekSavedUser() const {
  return user_stack_count_ > 0 ? user_stack_[static_cast<std::size_t>(user_stack_count_ - 1)]
                               : nullptr;
}

void TKVNLocalSessionManager::SetCurrentUser(TKVNUser* user) { current_user_ = user; }

}  // namespace kvn
