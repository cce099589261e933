/*
 * Runs the local session manager through its life: opening on disk or in memory, login and logout,
 * switching the current user, privilege checks, opening databases, logging and status messages.
 * Tests set up an engine and its folder, change the engine's settings first where needed, then
 * open one or more sessions, which take a copy of those settings. Sessions on the same engine meet
 * in the same configuration, lock and log, so what one writes can be checked through another.
 * Failures are checked by number and text through EngineErrorOf, and the log through full records
 * or through short lines made of category, function, error code and description.
 */
#include "dbengine/session/local_session_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/catalog/authorizations.h"
#include "dbengine/catalog/config.h"
#include "dbengine/catalog/data_types.h"
#include "dbengine/catalog/databases.h"
#include "dbengine/catalog/privileges.h"
#include "dbengine/catalog/system_information.h"
#include "dbengine/foundation/file_manager.h"
#include "tests/dbengine/engine_error_expectations.h"
#include "tests/dbengine/session/session_test_support.h"

namespace kvn {
namespace {

using testing::AddDatabase;
using testing::AddUser;
using testing::EngineErrorOf;
using testing::EventLines;
using testing::kAdminPassword;
using testing::LogEvents;
using testing::SessionEngine;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string and no error, so a check that some text is absent would also pass on a file that was not
// read.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- Opening: files and their places --------------------------------------------------------

TEST(LocalSession, OpeningCreatesTheConfigurationLockAndLogFilesAndLoginIsLogged) {
  SessionEngine setup;
  auto session = setup.Open();
  EXPECT_TRUE(session->IsOpen);
  for (const char* name : {"KVNConfig.KVNCfg", "KVNConfig.KVNLck", "KVNConfig.KVNLog"})
    EXPECT_TRUE(std::filesystem::exists(setup.folder.File(name))) << name;
  EXPECT_EQ(setup.folder.File("KVNConfig.KVNCfg"), session->ConfigManager()->GetFileName());
  EXPECT_EQ(setup.folder.File("KVNConfig.KVNCfg.Old"),
            session->ConfigManager()->GetBackupFileName());
  EXPECT_EQ(setup.folder.File("KVNConfig.KVNLck"), session->LockManager()->GetLockFileName());
  EXPECT_EQ(setup.folder.File("KVNConfig.KVNLog"), session->LogManager()->GetLogFileName());
  EXPECT_FALSE(session->IsLoggedIn());
  // An open session holds a numbered slot, and the numbering starts at 1, so 0 here would mean
  // that no slot was taken.
  EXPECT_GE(session->SessionSlot(), 1);
  // A new configuration has the built-in objects and the session's in-memory lists.
  TKVNConfig* config = session->Config();
  EXPECT_NE(nullptr, config->Users()->FindByName("Administrator", false));
  EXPECT_NE(nullptr, config->ConfigurationDatabase());
  EXPECT_NE(nullptr, config->AdministratorsRole());
  // The count is exact, so adding or removing a built-in data type means changing it here.
  // Collations are only required to be present.
  EXPECT_EQ(34, config->DataTypes()->Count());
  EXPECT_GT(config->Collations()->Count(), 0);

  session->Login("Administrator", kAdminPassword);
  EXPECT_TRUE(session->IsLoggedIn());
  EXPECT_EQ("Administrator", session->GetUserName());
  std::vector<TKVNLogEvent> events = LogEvents(*session);
  // One event in all: opening the session and creating the configuration write nothing to the log,
  // so the login record is the first.
  ASSERT_EQ(1u, events.size());
  const TKVNLogEvent& login = events[0];
  EXPECT_EQ(kLogCategoryInformation, login.Category);
  EXPECT_EQ(kOperationLogin, login.Function);
  EXPECT_EQ(0, login.ErrorCode);
  EXPECT_EQ("", login.Description);
  // Version and build are stamped into the record by the engine. These literals have to move
  // together with the engine's own numbers.
  EXPECT_EQ(20500, login.Version);
  EXPECT_EQ(9, login.Build);
  EXPECT_EQ("Administrator", login.User);
  // The process column holds the client identity the session was opened with, not the name of the
  // running program.
  EXPECT_EQ("HOST:100", login.Process);
  EXPECT_EQ(session->SessionID(), login.SessionID);
  EXPECT_EQ("Main", login.SessionName);
  EXPECT_EQ("Main session", login.SessionDescription);
  EXPECT_EQ("", login.IPAddress);
  EXPECT_FALSE(login.Encrypted);
  EXPECT_NE(0, login.LogTimeStamp);

  // Closing also drops the objects made for the session, so pointers taken from it earlier, such
  // as config, must not be used after this.
  session->CloseSession();
  EXPECT_FALSE(session->IsOpen);
  EXPECT_FALSE(session->ObjectsCreated());
}

TEST(LocalSession, ATrailingSeparatorIsAddedToTheConfigurationPathOnce) {
  SessionEngine setup;
  // Blanks surround a path that already ends in a separator. They have to be trimmed before the
  // last character is looked at, otherwise the trailing blank would hide the separator and a
  // second one would be added.
  setup.engine.Settings().SetConfigPath("  " + setup.folder.Path() + "/  ");
  auto session = setup.Open();
  EXPECT_EQ(setup.folder.File("KVNConfig.KVNCfg"), session->ConfigManager()->GetFileName());
  // A path of blanks alone becomes empty and gets no separator. A lone "/" would name the root
  // folder and slip past the check for an empty path.
  EXPECT_EQ("", AddTrailingSeparator("   ", '/'));
  EXPECT_EQ("a\\", AddTrailingSeparator("a\\", '\\'));
}

TEST(LocalSession, UsersWrittenByOneSessionLogInThroughAnother) {
  SessionEngine setup;
  auto first = setup.Open("First");
  first->Login("Administrator", kAdminPassword);
  AddUser(*first, "Ann", "Door");
  auto second = setup.Open("Second");
  // The second session is opened after the user was added, so it reads what the first one wrote.
  // The name is matched without regard to case, and the session then reports the stored spelling,
  // not the typed one.
  second->Login("ANN", "Door");
  EXPECT_EQ("Ann", second->GetUserName());
}

TEST(LocalSession, WithoutAPathNothingIsCreated) {
  // A bare engine is used instead of SessionEngine, because SessionEngine fills in a folder and
  // the point here is a path that was left empty.
  TKVNEngineManager engine;
  TKVNLocalSessionManager session(&engine, false);
  // The path is checked before the configuration, lock and log objects are made, which is why
  // Config() is still null after the failure.
  EXPECT_EQ("The configuration path is empty",
            EngineErrorOf([&] { session.OpenSession("HOST:1", "S", ""); }, 409));
  EXPECT_FALSE(session.IsOpen);
  EXPECT_FALSE(session.ObjectsCreated());
  EXPECT_EQ(nullptr, session.Config());
}

TEST(LocalSession, AFailedOpenClosesWhatWasOpenedAndFreesTheObjects) {
  SessionEngine setup;
  // A folder that does not exist: the lock file cannot be made.
  setup.engine.Settings().SetConfigPath(setup.folder.File("missing/deeper"));
  // The session is built by hand and opened in a separate step, so that it still exists after the
  // exception and its state can be looked at.
  TKVNLocalSessionManager session(&setup.engine, false);
  EXPECT_THROW(session.OpenSession("HOST:1", "S", ""), EKVNException);
  EXPECT_FALSE(session.IsOpen);
  EXPECT_FALSE(session.ObjectsCreated());
}

TEST(LocalSession, ASecondOpenChangesNothing) {
  SessionEngine setup;
  auto session = setup.Open("First");
  const std::int32_t slot = session->SessionSlot();
  // The call returns quietly. The new identity and name are dropped and no second slot is taken,
  // so a caller cannot rename an open session this way.
  session->OpenSession("OTHER:2", "Second", "other");
  EXPECT_EQ("HOST:100", session->ClientIdentity);
  EXPECT_EQ("First", session->SessionName);
  EXPECT_EQ(slot, session->SessionSlot());
}

TEST(LocalSession, SettingsChangeOnlyWhileTheSessionIsClosed) {
  SessionEngine setup;
  // The settings are copied when the session is constructed, before it is opened. That leaves a
  // window in which they can be changed for this session alone, as the last two checks of the test
  // show.
  auto session = std::make_unique<TKVNLocalSessionManager>(&setup.engine, false);
  EXPECT_EQ(setup.folder.Path(), session->Settings().ConfigPath()) << "copied from the engine";
  session->Settings().SetConfigName("Site");
  session->OpenSession("HOST:1", "S", "");
  EXPECT_TRUE(std::filesystem::exists(setup.folder.File("Site.KVNCfg")));
  EXPECT_TRUE(std::filesystem::exists(setup.folder.File("Site.KVNLog")));
  // The refusal depends on a real change of value, and names are compared without regard to case:
  // with Site in force, Other raises 408 while SITE passes although the session is open.
  EXPECT_EQ("The Kelvarin engine cannot be open when performing this operation (MODIFY ENGINE)",
            EngineErrorOf([&] { session->Settings().SetConfigName("Other"); }, 408));
  // Setting the value it already has is no change.
  session->Settings().SetConfigName("SITE");
  session->CloseSession();
  session->Settings().SetConfigName("Other");
  EXPECT_EQ("Other", session->Settings().ConfigName());
  EXPECT_EQ(setup.folder.Path(), setup.engine.Settings().ConfigPath());
  EXPECT_EQ("KVNConfig", setup.engine.Settings().ConfigName()) << "the engine keeps its own";
}

TEST(LocalSession, TheLogSizeSettingIsClampedAndReachesTheLogManager) {
  SessionEngine setup;
  TKVNLocalSessionManager session(&setup.engine, false);
  // Values below the minimum are raised to it: 1000 becomes 262144. The later 500000 is above the
  // minimum and is kept as given.
  session.Settings().SetMaxLogFileSize(1000);
  EXPECT_EQ(262144, session.Settings().MaxLogFileSize());
  // This has to come before opening, since an open session refuses changes and the log manager
  // receives its limit during the opening.
  session.Settings().SetMaxLogFileSize(500000);
  session.OpenSession("HOST:1", "S", "");
  EXPECT_EQ(500000, session.LogManager()->MaxLogFileSize());
}

TEST(LocalSession, AConfigurationWrittenUnderTheDefaultSignatureOpensAfterItChanged) {
  SessionEngine setup;
  {
    // The inner block ends the first session before the next one opens, so the second has to read
    // the configuration from the file.
    auto first = setup.Open();
    first->Login("Administrator", kAdminPassword);
    AddUser(*first, "Ann", "Door");
  }
  TKVNLocalSessionManager second(&setup.engine, false);
  // The file was written under another signature than the one set here. Opening has to accept the
  // default one as well, or changing this setting would shut users out of existing configurations.
  second.Settings().SetSignature("site signature");
  second.OpenSession("HOST:1", "S", "");
  second.Login("Ann", "Door");
  EXPECT_TRUE(second.IsLoggedIn());
}

TEST(LocalSession, AnInMemoryConfigurationWritesNothingToDisk) {
  for (bool is_private : {false, true}) {
    SCOPED_TRACE(is_private ? "private" : "shared");
    SessionEngine setup;
    // An in-memory configuration needs no path, so the empty one does not lead to error 409 as it
    // does for a configuration on disk.
    setup.engine.Settings().SetConfigPath("");
    setup.engine.Settings().SetConfigMemory(true);
    setup.engine.Settings().SetConfigPrivate(is_private);
    auto session = setup.Open("Mem");
    session->Login("Administrator", kAdminPassword);
    const std::string expected_folder =
        is_private ? "HOST:100\\" + std::to_string(session->SessionID()) + "\\Mem\\"
                   : std::string("HOST:100\\");
    const std::string config_name = session->ConfigManager()->GetFileName();
    const std::string log_name = session->LogManager()->GetLogFileName();
    const std::string lock_name = session->LockManager()->GetLockFileName();
    EXPECT_EQ(expected_folder + "KVNConfig.KVNCfg", config_name);
    EXPECT_EQ(expected_folder + "KVNConfig.KVNLog", log_name);
    EXPECT_EQ(expected_folder + "KVNConfig.KVNLck", lock_name);
    // The temporary folder exists but is not in the settings, so a single file in it would show
    // that something went to disk after all.
    EXPECT_TRUE(std::filesystem::is_empty(setup.folder.Path()));
    // Taken before the session closes and used afterwards to see what is left, so the file manager
    // has to outlive the objects that closing frees.
    TKVNFileManager* files = session->FileManager();
    EXPECT_TRUE(files->FileExists(config_name));
    EXPECT_TRUE(files->FileExists(log_name));
    session->CloseSession();
    // A private configuration goes with its session; a shared one stays for the process.
    EXPECT_EQ(!is_private, files->FileExists(config_name));
    EXPECT_EQ(!is_private, files->FileExists(log_name));
    EXPECT_EQ(!is_private, files->FileExists(lock_name));
    // Closing leaves no backup copy of the configuration in memory either, whether it is private
    // or shared.
    EXPECT_FALSE(files->FileExists(config_name + ".Old"));
  }
}

TEST(LocalSession, TwoSessionsOfOneProcessGetDifferentConfigurationDatabasePaths) {
  SessionEngine setup;
  auto first = setup.Open("Same");
  // Both sessions have the same client identity and the same name on purpose. Only the session
  // number is left to tell their paths apart.
  auto second = setup.Open("Same");
  EXPECT_NE(first->ConfigurationDatabasePath(), second->ConfigurationDatabasePath());
  EXPECT_EQ("HOST:100\\" + std::to_string(first->SessionID()) + "\\Same\\Configuration",
            first->ConfigurationDatabasePath());
  EXPECT_EQ(first->ConfigurationDatabasePath(), first->Config()->ConfigurationDatabase()->Path());
}

// ---- Login ------------------------------------------------------------------------------------

struct LoginCase {
  // Becomes the suffix of the gtest name, so it has to be unique within the suite and made of
  // letters and digits.
  const char* name;
  const char* user;
  const char* password;
  // What the handler answers, one entry per question; none: no handler at all.
  std::vector<std::vector<std::string>> answers;  // user, password, "abort"/"" (answered)
  // True installs the prompt even when answers is empty. The prompt then declines the first
  // question, which is a different case from having no prompt to ask.
  bool handler;
  std::int32_t expected_code;  // 0 logged in
  // The text of the error, and also the end of the expected log line. Not read when the login
  // succeeds.
  const char* expected_message;
  // Counts a declined question too, so a handler without answers that is asked once gives 1.
  int expected_questions;
};

// Holds no state: each case opens its own engine and session, so the single log line expected at
// the end can come only from that case.
class LoginCases : public ::testing::TestWithParam<LoginCase> {};

TEST_P(LoginCases, EndAsTheLoginLoopSays) {
  const LoginCase& c = GetParam();
  SessionEngine setup;
  auto session = setup.Open();
  int questions = 0;
  std::vector<std::string> asked_with;
  if (c.handler) {
    // The lambda works on the counters and on the case by reference, so they have to live as long
    // as logins are made on this session.
    session->OnLoginPrompt = [&](std::string& user, std::string& password, bool& go_on) {
      // Recorded before the answer overwrites the arguments, because the check further down is
      // about what the session hands to the prompt.
      asked_with.push_back(user + "/" + password);
      // Out of answers: the question is counted and declined. Login then gives up with the plain
      // message about a wrong name or password, not the one about too many attempts.
      if (questions >= static_cast<int>(c.answers.size())) {
        ++questions;
        return false;
      }
      const std::vector<std::string>& answer = c.answers[static_cast<std::size_t>(questions++)];
      user = answer[0];
      password = answer[1];
      // An aborting answer still fills in its credentials and returns true. In HandlerAborts these
      // are the right ones, so the login must obey the flag before it tries them.
      if (answer[2] == "abort") go_on = false;
      return true;
    };
  }
  if (c.expected_code == 0) {
    session->Login(c.user, c.password);
    EXPECT_TRUE(session->IsLoggedIn());
  } else {
    EXPECT_EQ(c.expected_message,
              EngineErrorOf([&] { session->Login(c.user, c.password); }, c.expected_code));
    EXPECT_FALSE(session->IsLoggedIn());
  }
  // The login allows three failed attempts. In HandlerAlwaysWrong the credentials passed in use up
  // one and the two answers the others, so the count stops at 2.
  EXPECT_EQ(c.expected_questions, questions);
  // Credentials that failed are never handed back to the one asked.
  for (const std::string& asked : asked_with)
    EXPECT_EQ(std::string::npos, asked.find("wrong")) << asked;
  // One call of Login writes one event, however many questions it took. Attempts that failed on
  // the way to a success leave no trace: wrong first and right at the prompt gives just "0 3 0 ".
  std::vector<std::string> lines = EventLines(*session);
  ASSERT_EQ(1u, lines.size());
  // The fields are category, function, error code and description, so a failure reads "2 3 501
  // Login failed (...)" and a success has an empty description after the last blank.
  EXPECT_EQ(c.expected_code == 0 ? "0 3 0 " : "2 3 501 " + std::string(c.expected_message),
            lines[0]);
}

// The values follow the order of the fields in LoginCase: name, user, password, answers, handler,
// code, message, questions. An unknown user and a wrong password share one message, so the text
// does not tell which user names exist. An empty password goes straight to the prompt, whereas a
// filled one is tried first and leads to a question only when it fails. Trailing blanks and case
// are forgiven in the user name but case is not in the password.
INSTANTIATE_TEST_SUITE_P(
    LocalSession, LoginCases,
    ::testing::Values(
        LoginCase{"GivenRight", "Administrator", kAdminPassword, {}, true, 0, "", 0},
        LoginCase{"NameIgnoresCaseAndTrailingBlanks", "aDMINISTRATOR  ", kAdminPassword,
                  {}, true, 0, "", 0},
        LoginCase{"WrongWithoutHandler", "Administrator", "wrong", {}, false, 501,
                  "Login failed (The user name or password is incorrect)", 0},
        LoginCase{"WrongThenHandlerDoesNotAnswer", "Administrator", "wrong", {}, true, 501,
                  "Login failed (The user name or password is incorrect)", 1},
        LoginCase{"WrongThenHandlerAnswersRight", "Administrator", "wrong",
                  {{"Administrator", kAdminPassword, ""}}, true, 0, "", 1},
        LoginCase{"HandlerAlwaysWrong", "Administrator", "wrong",
                  {{"Administrator", "wrong2", ""}, {"Administrator", "wrong3", ""}},
                  true, 501, "Login failed (The maximum number of login attempts has been exceeded)",
                  2},
        LoginCase{"HandlerAborts", "", "", {{"Administrator", kAdminPassword, "abort"}}, true,
                  501, "Login failed (Login aborted)", 1},
        LoginCase{"EmptyPasswordAsksAtOnce", "Administrator", "",
                  {{"Administrator", kAdminPassword, ""}}, true, 0, "", 1},
        LoginCase{"PasswordCaseCounts", "Administrator", "qxwvorlemp", {}, false, 501,
                  "Login failed (The user name or password is incorrect)", 0},
        LoginCase{"UnknownUser", "Nobody", kAdminPassword, {}, false, 501,
                  "Login failed (The user name or password is incorrect)", 0}),
    [](const ::testing::TestParamInfo<LoginCase>& info) { return info.param.name; });

TEST(LocalSession, TheSystemUserNeverLogsInAndCountsAsAFailedAttempt) {
  SessionEngine setup;
  auto session = setup.Open();
  // The system user gets a known password, so that the refusal below cannot be put down to a wrong
  // one.
  session->Config()->SystemUser()->SetPassword("Root");
  int questions = 0;
  // The third parameter is left unnamed because this prompt does not abort. It repeats the same
  // credentials until the login stops asking.
  session->OnLoginPrompt = [&](std::string& user, std::string& password, bool&) {
    ++questions;
    user = "System";
    password = "Root";
    return true;
  };
  // The call and two answers make three attempts with a matching password, and each still counts
  // as failed. The session therefore ends with the limit message and not with a special one that
  // would reveal the account.
  EXPECT_EQ("Login failed (The maximum number of login attempts has been exceeded)",
            EngineErrorOf([&] { session->Login("System", "Root"); }, 501));
  EXPECT_EQ(2, questions);
}

TEST(LocalSession, TheBaseLoginEventAnswersWhenNoPromptIsSet) {
  SessionEngine setup;
  auto session = setup.Open();
  // This event takes no abort flag. It is asked when OnLoginPrompt is empty, and the empty
  // password below makes the login ask before it tries anything.
  session->Events.OnLogin = [](std::string& user, std::string& password) {
    user = "Administrator";
    password = kAdminPassword;
    return true;
  };
  session->Login("", "");
  EXPECT_TRUE(session->IsLoggedIn());
}

TEST(LocalSession, TheAdministratorPasswordIsASetting) {
  SessionEngine setup;
  // Must be set before opening: the Administrator account is made together with the new
  // configuration and takes its password from here.
  setup.engine.Settings().SetAdministratorPassword("site password");
  auto session = setup.Open();
  // Only the number matters here, so the returned text is dropped. The failed login leaves the
  // session usable for the next attempt.
  EngineErrorOf([&] { session->Login("Administrator", kAdminPassword); }, 501);
  session->Login("Administrator", "site password");
  EXPECT_TRUE(session->IsLoggedIn());
}

TEST(LocalSession, LogoutReleasesTheUserAndIsLogged) {
  SessionEngine setup;
  auto session = setup.Open();
  session->Logout();  // nobody logged in: nothing
  EXPECT_TRUE(EventLines(*session).empty());
  session->Login("Administrator", kAdminPassword);
  // Kept because CurrentUser() no longer leads to this object after the logout, while its lock
  // state still has to be read.
  TKVNUser* admin = session->CurrentUser();
  // Bit 1 is the shared lock. Masking it leaves other bits out of this check, while the check
  // after the logout requires that no bit is left.
  EXPECT_EQ(1, admin->LockHeld() & 1) << "shared lock on the user";
  session->Logout();
  EXPECT_FALSE(session->IsLoggedIn());
  EXPECT_EQ(0, admin->LockHeld());
  EXPECT_EQ((std::vector<std::string>{"0 3 0 ", "0 4 0 "}), EventLines(*session));
  // Closing logs out first.
  session->Login("Administrator", kAdminPassword);
  const std::string log_file = session->LogManager()->GetLogFileName();
  // The session is still logged in at this point, so closing has to write the logout event while
  // the log is still open.
  session->CloseSession();
  // Reopening appends to the existing log, so the new session sees the two pairs of login and
  // logout written before it was opened.
  auto again = setup.Open();
  EXPECT_EQ((std::vector<std::string>{"0 3 0 ", "0 4 0 ", "0 3 0 ", "0 4 0 "}),
            EventLines(*again));
}

TEST(LocalSession, ALoggedInUserCannotBeLockedExclusivelyByAnotherSession) {
  SessionEngine setup;
  auto first = setup.Open("First");
  first->Login("Administrator", kAdminPassword);
  auto second = setup.Open("Second");
  second->Login("Administrator", kAdminPassword);
  // The pointer comes from the second session's own configuration. The conflict is still found, so
  // the lock belongs to the user as an entry both sessions see and not to the object in memory.
  TKVNUser* admin = second->CurrentUser();
  // Kind 2 is the exclusive lock. The shared lock that the first session took at login stands in
  // its way, which gives error 300.
  EXPECT_NE("", EngineErrorOf([&] { second->LockManager()->LockObject(*admin, 2, 0); }, 300));
  // Each login holds its own shared lock on the user, so both sessions log out before the
  // exclusive lock is tried again.
  first->Logout();
  second->Logout();
  EXPECT_TRUE(second->LockManager()->LockObject(*admin, 2, 0));
  // Released by hand, since no logout follows that would give this lock back.
  second->LockManager()->UnlockObject(*admin, 2);
}

// ---- Passwords never reach errors or the log --------------------------------------------------

TEST(LocalSession, PasswordsAppearInNoErrorTextAndNoLogRecord) {
  SessionEngine setup;
  auto session = setup.Open();
  // An unusual text, so that finding it in a message or a file cannot be chance.
  const std::string secret = "Secret-Quince-4711";
  // Stays empty if the login does not throw, and the check for a non-empty message then fails.
  // Without that check the search for the secret would pass on an empty text.
  std::string message;
  try {
    session->Login("Administrator", secret);
  } catch (const std::exception& e) {
    message = e.what();
  }
  EXPECT_NE("", message);
  EXPECT_EQ(std::string::npos, message.find(secret));
  session->Login("Administrator", kAdminPassword);
  // The same secret is now a valid password stored in the configuration, which gives the last
  // check of the test something to look for.
  AddUser(*session, "Ann", secret);
  // A statement text that carries a password clause, as a failed CREATE USER logs it.
  session->LogException(
      std::make_exception_ptr(EKVNException(
          400, "The user Ann already exists (CREATE USER Ann PASSWORD '" + secret + "')")),
      250);
  // Closed before the files are read, so that everything is written and no open handle is in the
  // way.
  session->CloseSession();
  const std::string log = FileBytes(setup.folder.File("KVNConfig.KVNLog"));
  EXPECT_EQ(std::string::npos, log.find(secret));
  EXPECT_EQ(std::string::npos, log.find(kAdminPassword));
  // Finding the masked clause proves that the record was written and read back. The two searches
  // before it would pass on an empty log too.
  EXPECT_NE(std::string::npos, log.find("PASSWORD '***'"));
  const std::string config = FileBytes(setup.folder.File("KVNConfig.KVNCfg"));
  EXPECT_EQ(std::string::npos, config.find(secret)) << "the configuration file is enciphered";
}

TEST(HidePasswordValues, HidesTheValueOfEveryPasswordClause) {
  // The word PASSWORD is matched in any case and only as a whole word, and the value runs to the
  // closing quote of the kind that opened it. A single quote inside double quotes therefore
  // belongs to the value, and so does a doubled one, as in 'a''b'. A value without a closing quote
  // is hidden to the end of the text and gets one. Without a quoted value after the word the text
  // stays as it is, and blanks before the value are kept.
  struct Case {
    const char* text;
    const char* hidden;
  } cases[] = {
      {"CREATE USER Ann PASSWORD 'x'", "CREATE USER Ann PASSWORD '***'"},
      {"alter user ann password  \"it's\"", "alter user ann password  \"***\""},
      {"PASSWORD 'a''b' AND PASSWORD 'c'", "PASSWORD '***' AND PASSWORD '***'"},
      {"PASSWORD 'unterminated", "PASSWORD '***'"},
      {"PASSWORDS 'kept' MYPASSWORD 'kept'", "PASSWORDS 'kept' MYPASSWORD 'kept'"},
      {"no clause here", "no clause here"},
      {"PASSWORD", "PASSWORD"},
      {"PASSWORD name", "PASSWORD name"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.hidden, HidePasswordValues(c.text)) << c.text;
}

// ---- Log events -------------------------------------------------------------------------------

TEST(LocalSession, LogCategoriesFilterEvents) {
  struct Case {
    const char* name;
    // Bits that can be combined, unlike the kLogCategory values, which name the one category of a
    // single event.
    std::uint32_t categories;
    // The lines without the logout event, which the loop checks separately and takes off first.
    std::vector<std::string> expected;
  } cases[] = {
      {"all", kLogInformation | kLogWarning | kLogError,
       {"2 3 501 Login failed (The user name or password is incorrect)", "0 3 0 ",
        "1 235 1008 changed", "1 235 1010 gone"}},
      {"without errors", kLogInformation | kLogWarning,
       {"0 3 0 ", "1 235 1008 changed", "1 235 1010 gone"}},
      {"errors only", kLogError, {"2 3 501 Login failed (The user name or password is incorrect)"}},
      {"none", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionEngine setup;
    // Set on the engine before the session is opened, because the session works with its own copy
    // of the settings.
    setup.engine.Settings().SetLogCategories(c.categories);
    auto session = setup.Open();
    EngineErrorOf([&] { session->Login("Administrator", "wrong"); }, 501);
    session->Login("Administrator", kAdminPassword);
    // Another session's change to a row is a warning, whatever category it was given.
    session->WriteLogEvent(kLogCategoryError, 235, "changed", 1008);
    // The filter looks at the category after the change to a warning. With errors only, both
    // events are left out although they were passed as errors; without errors, both are kept.
    session->WriteLogEvent(kLogCategoryError, 235, "gone", 1010);
    session->Logout();
    std::vector<std::string> lines = EventLines(*session);
    // Logout adds one information event where information is kept.
    if (c.categories & kLogInformation) {
      // Stops the test here if the log is empty, since back() and pop_back() on an empty vector
      // are undefined.
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ("0 4 0 ", lines.back());
      lines.pop_back();
    }
    EXPECT_EQ(c.expected, lines);
  }
}

TEST(LocalSession, LoggedExceptionsCarryTheirNumberAndPlainMessage) {
  SessionEngine setup;
  auto session = setup.Open();
  // An exception that is not the engine's own has no number and is logged as 9999. An
  // EKVNException brings its own, 401 in the next call, and is logged with its plain text.
  session->LogException(std::runtime_error("disk on fire"), 33);
  session->LogException(EKVNException(401, "The database Sales does not exist"), 33);
  session->LogException(std::make_exception_ptr(std::runtime_error("again")), 38);
  // This overload takes the function first, then the error number, so 1 and 300 appear in that
  // order in the line. The overloads for exceptions take the function last.
  session->LogException(1, 300, "Cannot lock the user Ann for shared access");
  EXPECT_EQ((std::vector<std::string>{"2 33 9999 disk on fire",
                                      "2 33 401 The database Sales does not exist",
                                      "2 38 9999 again",
                                      "2 1 300 Cannot lock the user Ann for shared access"}),
            EventLines(*session));
}

TEST(LocalSession, LongTextsAreCutInTheLogRecord) {
  SessionEngine setup;
  TKVNLocalSessionManager session(&setup.engine, false);
  // Each text is longer than its column: identity and name are cut from 40 to 30 characters and
  // the description from 80 to 60. Too long a text is shortened and not refused, so opening
  // succeeds.
  session.OpenSession(std::string(40, 'p'), std::string(40, 'n'), std::string(80, 'd'));
  session.WriteLogEvent(kLogCategoryError, 1, std::string(400, 't'), 5);
  std::vector<TKVNLogEvent> events = LogEvents(session);
  // Nobody logs in here, so the event written directly is the only one. Its own text of 400
  // characters comes back with 300.
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ(std::string(300, 't'), events[0].Description);
  EXPECT_EQ(std::string(30, 'p'), events[0].Process);
  EXPECT_EQ(std::string(30, 'n'), events[0].SessionName);
  EXPECT_EQ(std::string(60, 'd'), events[0].SessionDescription);
  EXPECT_EQ(kLogProductType, events[0].ProductType);
}

TEST(LocalSession, AFailingLogNeverReplacesTheErrorBeingReported) {
  SessionEngine setup;
  auto session = setup.Open();
  // Makes each write to the log fail with error 101, while the session itself stays open and
  // usable.
  session->LogObject()->SetReadOnly(true);
  // The failed login tries to log itself and cannot. The caller still gets 501 with the login's
  // own text, because an error on the way to the log is swallowed while another one is being
  // reported.
  EXPECT_EQ("Login failed (The user name or password is incorrect)",
            EngineErrorOf([&] { session->Login("Administrator", "wrong"); }, 501));
  // A write asked for directly does report the log's own failure.
  EXPECT_NE("", EngineErrorOf([&] { session->WriteLogEvent(2, 1, "x", 5); }, 101));
}

// A read-only log does not stop signing in (a configuration in a folder the user cannot write
// to is still read); a log that fails to take the event does.
TEST(LocalSession, ALoginWhoseEventCannotBeWrittenLeavesNobodyLoggedIn) {
  SessionEngine setup;
  auto session = setup.Open();
  // The session stays open and only its log is gone, so the credentials are accepted and the login
  // fails later, when its event is to be written.
  session->LogManager()->CloseLogFile();
  EngineErrorOf([&] { session->Login("Administrator", kAdminPassword); }, 402);
  EXPECT_FALSE(session->IsLoggedIn());
  // The user is looked up by name, since the failed login leaves no current user to ask for.
  TKVNUser* admin = static_cast<TKVNUser*>(session->Config()->Users()->FindByName("Administrator", true));
  // The shared lock taken for the login has to be given back as well. If it stayed, nobody could
  // lock this user exclusively although the account is not in use.
  EXPECT_EQ(0, admin->LockHeld());
}

// ---- Current user -----------------------------------------------------------------------------

TEST(LocalSession, InternalWorkRunsAsAnotherUserButIsReportedUnderTheLoggedInOne) {
  SessionEngine setup;
  auto session = setup.Open();
  // With nobody logged in the name is empty and the saved user is null, so callers need no check
  // of their own before asking.
  EXPECT_EQ("", session->GetUserName());
  EXPECT_EQ(nullptr, session->PeekSavedUser());
  session->PopCurrentUser();  // an empty stack: nothing
  session->Login("Administrator", kAdminPassword);
  TKVNUser* admin = session->CurrentUser();
  TKVNUser* system = session->Config()->SystemUser();
  // Without an argument this only saves the current user; the switch is made by SetCurrentUser.
  // The form that takes a name does both in one step.
  session->PushCurrentUser();
  session->SetCurrentUser(system);
  EXPECT_TRUE(session->IsSystemUser());
  session->PushCurrentUser("Administrator");  // nested, by name
  // Shows the user saved last. The stack now holds the administrator and, above it, the system
  // user.
  EXPECT_EQ(system, session->PeekSavedUser());
  EXPECT_EQ(admin, session->CurrentUser());
  session->PushCurrentUser("System");
  // Three saved users: the administrator, the system user, and the administrator again, while the
  // system user is current.
  EXPECT_EQ(2 + 1, session->UserStackDepth());
  // The name comes from the bottom of the stack, which holds the user who logged in, and not from
  // the current user, which is the system user at this point. The next call answers the same.
  EXPECT_EQ("Administrator", session->GetUserName());
  EXPECT_EQ("Administrator", session->GetCurrentUserName());
  // Written while the system user is current, so that the record shows under whose name such work
  // appears in the log.
  session->WriteLogEvent(kLogCategoryError, 94, "in a trigger", 5);
  // Users come back in reverse order: this pop makes the administrator current, the next one the
  // system user, and the third the administrator who logged in.
  session->PopCurrentUser();
  session->PopCurrentUser();
  EXPECT_EQ(system, session->CurrentUser());
  session->PopCurrentUser();
  EXPECT_EQ(admin, session->CurrentUser());
  EXPECT_EQ(0, session->UserStackDepth());
  // A name that does not exist leaves the stack as it was. A saved entry left over from the
  // failure would put every later pop one step off.
  EXPECT_EQ("The user Nobody does not exist",
            EngineErrorOf([&] { session->PushCurrentUser("Nobody"); }, 401));
  EXPECT_EQ(0, session->UserStackDepth());
  std::vector<TKVNLogEvent> events = LogEvents(*session);
  // The login and the event written above. The pushes, switches and pops in between add none.
  ASSERT_EQ(2u, events.size());
  EXPECT_EQ("Administrator", events[1].User);
  // Switching users takes no lock and writes no event.
  EXPECT_EQ(0, system->LockHeld());
}

TEST(LocalSession, ASavedNoneIsReportedAsNoName) {
  SessionEngine setup;
  auto session = setup.Open();
  // Saves a null user, as nobody is logged in. It counts as an entry of its own, so the name stays
  // empty below even though the system user is current.
  session->PushCurrentUser();
  session->SetCurrentUser(session->Config()->SystemUser());
  EXPECT_EQ("", session->GetUserName());
  session->PopCurrentUser();
  // The pop brings back the null that was saved, so the session is again without a user and does
  // not stay with the system user.
  EXPECT_EQ(nullptr, session->CurrentUser());
}

// ---- Privileges -------------------------------------------------------------------------------

class Privileges : public ::testing::Test {
 protected:
  // The objects are made as the administrator, who is then logged out, so that each test starts
  // with nobody logged in and chooses its user. The log is not empty at that point: it already
  // holds this login and logout.
  void SetUp() override {
    session_ = setup_.Open();
    session_->Login("Administrator", kAdminPassword);
    admin_ = session_->CurrentUser();
    ann_ = AddUser(*session_, "Ann", "Door");
    // The last argument puts Boss in the administrators role, which later gives this user
    // administrator rights without being the built-in account.
    boss_ = AddUser(*session_, "Boss", "Chair", true);
    sales_ = AddDatabase(*session_, "Sales", admin_);
    session_->Logout();
  }

  // Declared before session_, because members are destroyed in reverse order and the session needs
  // its engine until it is gone.
  SessionEngine setup_;
  std::unique_ptr<TKVNLocalSessionManager> session_;
  // These four point into the configuration of session_ and are not owned here. They are valid as
  // long as that session stays open.
  TKVNUser* admin_ = nullptr;
  TKVNUser* ann_ = nullptr;
  TKVNUser* boss_ = nullptr;
  TKVNDatabaseContainer* sales_ = nullptr;
};

TEST_F(Privileges, NobodyLoggedInIsRefusedWith500) {
  // The caller passes the operation as text, and it comes back in parentheses at the end of the
  // message. The other checks build their messages the same way.
  EXPECT_EQ("A user must be logged in in order to perform this operation (CREATE USER Bob)",
            EngineErrorOf([&] { session_->CheckLoggedIn("CREATE USER Bob"); }, 500));
  // Without a user both questions are answered with false and raise no error, so code may ask them
  // before anyone has logged in.
  EXPECT_FALSE(session_->IsAdministrator());
  EXPECT_FALSE(session_->IsSystemUser());
}

TEST_F(Privileges, AdministratorRightsComeFromTheRoleOrTheSystemUser) {
  struct Case {
    const char* user;
    const char* password;
    bool administrator;
  } cases[] = {{"Administrator", kAdminPassword, true}, {"Boss", "Chair", true},
               {"Ann", "Door", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    session_->Login(c.user, c.password);
    EXPECT_EQ(c.administrator, session_->IsAdministrator());
    if (c.administrator) {
      // There is nothing to compare: the check returns quietly when the rights are there, and an
      // exception would fail the test.
      session_->CheckAdministrator("CREATE USER Bob");
    } else {
      EXPECT_EQ(
          "Administrator privileges are required to perform this operation (CREATE USER Bob)",
          EngineErrorOf([&] { session_->CheckAdministrator("CREATE USER Bob"); }, 502));
    }
    // Leaves nobody logged in, so that the next case gets its rights from its own login and
    // nothing is carried over.
    session_->Logout();
  }
  // The forms that take a user do not look at the session, which has nobody logged in by now. The
  // system user counts as an administrator without being given the role here.
  EXPECT_TRUE(session_->IsAdministrator(session_->Config()->SystemUser()));
  EXPECT_TRUE(session_->IsSystemUser(session_->Config()->SystemUser()));
  EXPECT_FALSE(session_->IsSystemUser(ann_));
}

TEST_F(Privileges, PrivilegesOnAnObjectDecideWhatAUserMayDo) {
  session_->Login("Ann", "Door");
  const std::string operation = "ALTER DATABASE Sales";
  // Public holds the default privilege, so Ann has it through her role.
  session_->CheckPrivilege(sales_, kPrivilegeSelect, "OPEN DATABASE Sales");
  EXPECT_EQ("The current user does not have the proper privileges to perform this operation "
            "(ALTER DATABASE Sales)",
            EngineErrorOf([&] { session_->CheckPrivilege(sales_, kPrivilegeAlter, operation); },
                          503));
  // The arguments are the grantor, the grantee and the privilege. The grant takes effect at once:
  // the same check that was refused above passes without a new login.
  sales_->Grant(admin_, ann_, kPrivilegeAlter);
  session_->CheckPrivilege(sales_, kPrivilegeAlter, operation);
  // Through a role as well.
  EngineErrorOf([&] { session_->CheckPrivilege(sales_, kPrivilegeBackup, "BACKUP"); }, 503);
  TKVNRole* public_role = session_->Config()->PublicRole();
  // Granted to the role and not to Ann. She passes the next check because she belongs to Public,
  // and so would other users with that role.
  sales_->Grant(admin_, public_role, kPrivilegeBackup);
  session_->CheckPrivilege(sales_, kPrivilegeBackup, "BACKUP");
  session_->Logout();
  session_->Login("Administrator", kAdminPassword);
  // This test grants no right to drop the database to anyone, and the administrator passes all the
  // same.
  session_->CheckPrivilege(sales_, kPrivilegeDrop, "DROP DATABASE Sales");
}

TEST_F(Privileges, AReadOnlyConfigurationRefusesChangesWith403) {
  session_->Login("Administrator", kAdminPassword);
  // Called once while the configuration can still be written, which shows that the refusal below
  // comes from the flag and not from the user.
  session_->CheckConfigWritable("CREATE USER Bob");
  // Affects the administrator as well: being read-only is a state of the configuration, and no
  // privilege lifts it.
  session_->Config()->SetReadOnly(true);
  EXPECT_EQ("The configuration KVNConfig is read-only and this operation cannot be performed "
            "(CREATE USER Bob)",
            EngineErrorOf([&] { session_->CheckConfigWritable("CREATE USER Bob"); }, 403));
}

TEST_F(Privileges, OpeningADatabaseChecksTheUserAndLogsEveryFailure) {
  EXPECT_EQ("A user must be logged in in order to perform this operation (OPEN DATABASE Sales)",
            EngineErrorOf([&] { session_->OpenDatabase("Sales"); }, 500));
  session_->Login("Ann", "Door");
  // Taking Select and Execute from Public hides the database from Ann as if it were missing.
  sales_->Revoke(session_->Config()->PublicRole(), kPrivilegeSelect);
  sales_->Revoke(session_->Config()->PublicRole(), kPrivilegeExecute);
  // The message and number for a database Ann may not see are the same as for one that does not
  // exist, so the answer does not give away its name. A 503 would confirm that it is there.
  const std::string hidden = EngineErrorOf([&] { session_->OpenDatabase("Sales"); }, 401);
  const std::string missing = EngineErrorOf([&] { session_->OpenDatabase("Nowhere"); }, 401);
  EXPECT_EQ("The database Sales does not exist", hidden);
  EXPECT_EQ("The database Nowhere does not exist", missing);
  EXPECT_EQ("The store Files does not exist",
            EngineErrorOf([&] { session_->OpenStore("Files", true, true); }, 401));
  std::vector<std::string> lines = EventLines(*session_);
  ASSERT_GE(lines.size(), 4u);
  // The log also holds the logins and logouts, which are information. Keeping only lines that
  // start with "2 " leaves the errors.
  std::vector<std::string> failures;
  for (const std::string& line : lines)
    if (line.rfind("2 ", 0) == 0) failures.push_back(line);
  // Each failed opening is logged before the error reaches the caller, even the one made with
  // nobody logged in. Function 33 stands for opening a database here and 38 for opening a store.
  EXPECT_EQ((std::vector<std::string>{
                "2 33 500 A user must be logged in in order to perform this operation (OPEN "
                "DATABASE Sales)",
                "2 33 401 The database Sales does not exist",
                "2 33 401 The database Nowhere does not exist",
                "2 38 401 The store Files does not exist"}),
            failures);
}

// A database manager that only counts its opening and closing.
class CountingDatabaseManager : public TKVNDatabaseManager {
 public:
  // The counter lives outside the manager, because the session destroys the manager when it closes
  // and the count is read after that. It has to outlive the manager.
  explicit CountingDatabaseManager(int* closes) : closes_(closes) {}
  void Open() override {
    ++Opens;
    // The base class still does its part, so the session meets a manager that is really open; only
    // the counting is added.
    TKVNDatabaseManager::Open();
  }
  void Close() override {
    ++*closes_;
    TKVNDatabaseManager::Close();
  }
  // This and the overrides below do nothing, since the test opens and closes databases but runs no
  // statements in them.
  TKVNCursor* OpenTable(const std::string&) override { return nullptr; }
  TKVNStatementManager* PrepareStatement(const std::string&) override { return nullptr; }
  TKVNProcedureManager* PrepareProcedure(const std::string&) override { return nullptr; }
  TKVNScriptManager* PrepareScript(const std::string&) override { return nullptr; }
  void StartTransaction() override {}
  void Commit() override {}
  void Rollback() override {}
  // Kept in the manager itself, unlike the count of closings, so it can be read only while the
  // session still holds the manager.
  int Opens = 0;

 private:
  int* closes_;
};

// A session whose databases (but its own Configuration database) are opened by counting
// managers.
class CountingSession : public TKVNLocalSessionManager {
 public:
  using TKVNLocalSessionManager::TKVNLocalSessionManager;
  std::unique_ptr<TKVNDatabaseManager> CreateDatabaseManager(
      TKVNDatabaseContainer* database) override {
    // The session's own Configuration database goes to the base class and is not counted, so
    // Created stands for databases a caller asked for.
    if (database == Config()->ConfigurationDatabase())
      return TKVNLocalSessionManager::CreateDatabaseManager(database);
    ++Created;
    // The manager keeps the address of a member of this class, and such members are destroyed
    // before the base class destructor runs. The session therefore has to be closed explicitly
    // first, as the test does.
    return std::make_unique<CountingDatabaseManager>(&Closes);
  }
  void OpenDatabaseManager(TKVNDatabaseManager& manager, std::uint8_t lock_kind) override {
    // Noted before the base class is called, so a request is recorded even if the opening then
    // fails.
    LockKinds.push_back(lock_kind);
    TKVNLocalSessionManager::OpenDatabaseManager(manager, lock_kind);
  }
  std::vector<std::uint8_t> LockKinds;
  int Created = 0;
  int Closes = 0;
};

TEST_F(Privileges, AVisibleDatabaseIsOpenedThroughOneManagerThatClosingTheSessionCloses) {
  CountingSession session(&setup_.engine, false);
  session.OpenSession("HOST:1", "S", "");
  session.Login("Ann", "Door");
  // The change is made through another session than the one that checks it. Wrapping it in an
  // update writes it to the shared configuration, where the checking session can pick it up
  // without logging in again.
  session_->ConfigManager()->BeginUpdate();
  sales_->Revoke(session_->Config()->PublicRole(), kPrivilegeSelect);
  session_->ConfigManager()->EndUpdate();
  EXPECT_EQ("The database Sales does not exist",
            EngineErrorOf([&] { session.OpenDatabase("Sales"); }, 401));
  session_->ConfigManager()->BeginUpdate();
  sales_->Grant(admin_, ann_, kPrivilegeSelect);
  session_->ConfigManager()->EndUpdate();
  // The name is found in any case and the lock kind defaults to shared, which is the first entry
  // expected in LockKinds.
  TKVNDatabaseManager* first = session.OpenDatabase("sales");
  TKVNDatabaseManager* second = session.OpenDatabase("Sales", kOpenExclusive);
  EXPECT_EQ(first, second);
  EXPECT_EQ(1, session.Created);
  // One manager serves both calls but is opened each time, so the second request still reaches it
  // with its own lock kind. The cast holds because CreateDatabaseManager made this object.
  EXPECT_EQ(2, static_cast<CountingDatabaseManager*>(first)->Opens);
  EXPECT_EQ((std::vector<std::uint8_t>{kOpenShared, kOpenExclusive}), session.LockKinds);
  // Destroys the manager, so first and second must not be used from here on.
  session.CloseSession();
  // A single closing, although the manager was opened twice: closing goes by manager and not by
  // request.
  EXPECT_EQ(1, session.Closes);
  EXPECT_EQ(nullptr, session.Databases.Find(1));
}

// ---- Status messages --------------------------------------------------------------------------

TEST(LocalSession, StatusMessagesOfObjects) {
  SessionEngine setup;
  auto session = setup.Open();
  std::vector<std::string> messages;
  // Has the session's status messages appended to the vector, which is why it is cleared before
  // each case.
  testing::RecordStatus(*session, messages);
  TKVNLocalSessionManager& s = *session;
  struct Case {
    // One call with the phase left open, so that start, failure and success are reported with the
    // same arguments.
    std::function<void(std::int32_t)> report;
    // Only the start text shows the optional detail: "Altering the table T - Columns..." is
    // followed by messages that name just the table. Without a detail the dash goes too, as the
    // two verify cases show.
    const char* start;
    const char* failed;
    const char* done;
  } cases[] = {
      {[&](std::int32_t p) { s.ReportCreateStatus(p, "table", "T"); }, "Creating the table T...",
       "The creation of the table T did not complete", "The table T was created successfully"},
      {[&](std::int32_t p) { s.ReportAlterStatus(p, "table", "T", "Columns"); },
       "Altering the table T - Columns...", "The alteration of the table T did not complete",
       "The table T was altered successfully"},
      {[&](std::int32_t p) { s.ReportDropStatus(p, "user", "U"); }, "Dropping the user U...",
       "The drop of the user U did not complete", "The user U was dropped successfully"},
      {[&](std::int32_t p) { s.ReportRenameStatus(p, "view", "V"); }, "Renaming the view V...",
       "The rename of the view V did not complete", "The view V was renamed successfully"},
      {[&](std::int32_t p) { s.ReportEmptyStatus(p, "table", "T"); }, "Emptying the table T...",
       "The empty of the table T did not complete", "The table T was emptied successfully"},
      {[&](std::int32_t p) { s.ReportVerifyStatus(p, "table", "Customers", "Rows"); },
       "Verifying the table Customers - Rows...",
       "The verify of the table Customers did not complete",
       "The table Customers was verified successfully"},
      {[&](std::int32_t p) { s.ReportVerifyStatus(p, "table", "T"); }, "Verifying the table T...",
       "The verify of the table T did not complete", "The table T was verified successfully"},
      {[&](std::int32_t p) { s.ReportOptimizeStatus(p, "table", "T"); },
       "Optimizing the table T...", "The optimization of the table T did not complete",
       "The table T was optimized successfully"},
      {[&](std::int32_t p) { s.ReportImportStatus(p, "table", "T"); }, "Importing the table T...",
       "The import of the table T did not complete", "The table T was imported successfully"},
      {[&](std::int32_t p) { s.ReportExportStatus(p, "table", "T"); }, "Exporting the table T...",
       "The export of the table T did not complete", "The table T was exported successfully"},
      {[&](std::int32_t p) { s.ReportBackupStatus(p, "database", "D"); },
       "Backing up the database D...", "The back up of the database D did not complete",
       "The database D was backed up successfully"},
      {[&](std::int32_t p) { s.ReportRestoreStatus(p, "database", "D"); },
       "Restoring the database D...", "The restore of the database D did not complete",
       "The database D was restored successfully"},
      {[&](std::int32_t p) { s.ReportMigrateStatus(p, "database", "D"); },
       "Migrating the database D...", "The migrate of the database D did not complete",
       "The database D was migrated successfully"},
      {[&](std::int32_t p) { s.ReportPublishStatus(p, "table", "T"); },
       "Publishing the table T...", "The publish of the table T did not complete",
       "The table T was published successfully"},
      {[&](std::int32_t p) { s.ReportUnpublishStatus(p, "table", "T"); },
       "Unpublishing the table T...", "The unpublish of the table T did not complete",
       "The table T was unpublished successfully"},
      {[&](std::int32_t p) { s.ReportSaveUpdatesStatus(p, "database", "D"); },
       "Saving updates for the database D...",
       "The updates save of the database D did not complete",
       "The database D was saved successfully"},
      {[&](std::int32_t p) { s.ReportLoadUpdatesStatus(p, "database", "D"); },
       "Loading updates for the database D...",
       "The updates load of the database D did not complete",
       "The database D was loaded successfully"},
      {[&](std::int32_t p) { s.ReportCopyFileStatus(p, "store", "S", "a.txt"); },
       "Copying the file a.txt in the store S...",
       "The copy of the file a.txt in the store S did not complete",
       "The file a.txt in the store S was copied successfully"},
      {[&](std::int32_t p) { s.ReportRenameFileStatus(p, "store", "S", "a.txt"); },
       "Renaming the file a.txt in the store S...",
       "The rename of the file a.txt in the store S did not complete",
       "The file a.txt in the store S was renamed successfully"},
      {[&](std::int32_t p) { s.ReportDeleteFileStatus(p, "store", "S", "a.txt"); },
       "Deleting the file a.txt in the store S...",
       "The deletion of the file a.txt in the store S did not complete",
       "The file a.txt in the store S was deleted successfully"},
      {[&](std::int32_t p) { s.ReportGrantPrivilegeStatus(p, "Select", "table", "T"); },
       "Granting the privilege Select on the table T...",
       "The grant of the privilege Select on the table T did not complete",
       "The privilege Select was granted successfully on the table T"},
      {[&](std::int32_t p) { s.ReportRevokePrivilegeStatus(p, "Select", "table", "T"); },
       "Revoking the privilege Select on the table T...",
       "The revoke of the privilege Select on the table T did not complete",
       "The privilege Select was revoked successfully on the table T"},
      {[&](std::int32_t p) { s.ReportGrantRoleStatus(p, "role", "R", "user", "U"); },
       "Granting the role R on the user U...",
       "The grant of the role R on the user U did not complete",
       "The role R was granted successfully on the user U"},
      {[&](std::int32_t p) { s.ReportRevokeRoleStatus(p, "role", "R", "user", "U"); },
       "Revoking the role R on the user U...",
       "The revoke of the role R on the user U did not complete",
       "The role R was revoked successfully on the user U"},
  };
  for (const Case& c : cases) {
    messages.clear();
    c.report(kStatusStart);
    c.report(kStatusNotCompleted);
    c.report(kStatusDone);
    // Comparing the whole list also catches a phase that reports nothing or reports twice.
    EXPECT_EQ((std::vector<std::string>{c.start, c.failed, c.done}), messages);
  }
  messages.clear();
  s.ReportSettingStatus("BACKUPS STORE");
  s.ReportEnabled("trigger", "Audit");
  s.ReportDisabled("trigger", "Audit");
  EXPECT_EQ((std::vector<std::string>{"The setting BACKUPS STORE was set successfully",
                                      "The trigger Audit was enabled successfully",
                                      "The trigger Audit was disabled successfully"}),
            messages);
  // These need no session and send no message; they only return the text.
  EXPECT_EQ("Fixed", TKVNLocalSessionManager::FixedText(true));
  EXPECT_EQ("Not Fixed", TKVNLocalSessionManager::FixedText(false));
}

TEST(LocalSession, StatusMessagesOfExecutions) {
  SessionEngine setup;
  auto session = setup.Open();
  std::vector<std::string> messages;
  testing::RecordStatus(*session, messages);
  struct Case {
    std::int32_t phase;
    // False means that the number of rows is not known. The count then has to vanish from the text
    // instead of appearing as 0, and the wording for an unfinished run changes to "was stopped
    // at".
    bool rows_known;
    const char* expected;
  } cases[] = {
      {kStatusStart, true, "Executing the SELECT statement..."},
      {kStatusNotCompleted, true,
       "The execution of the SELECT statement did not complete, 12 rows were affected in 1.5 "
       "seconds"},
      {kStatusNotCompleted, false,
       "The execution of the SELECT statement did not complete and was stopped at 1.5 seconds"},
      {kStatusDone, true,
       "The SELECT statement was executed successfully, 12 rows were affected in 1.5 seconds"},
      {kStatusDone, false, "The SELECT statement was executed successfully in 1.5 seconds"},
  };
  for (const Case& c : cases) {
    messages.clear();
    // The row count and time are the same in each case: 12 rows and 1500 milliseconds, shown as
    // 1.5 seconds. The start message leaves both out, since neither means anything yet.
    session->ReportExecutionStatus(c.phase, "SELECT statement", 12, c.rows_known, 1500, true);
    EXPECT_EQ(std::vector<std::string>{c.expected}, messages);
  }
  messages.clear();
  // A text given directly is passed on as it is, with no dots or other wording added.
  session->StatusMessage("plain");
  EXPECT_EQ(std::vector<std::string>{"plain"}, messages);
}

}  // namespace
}  // namespace kvn
