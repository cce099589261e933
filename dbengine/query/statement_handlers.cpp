/*
 * Runs the parsed definition, security, backup, transfer and maintenance statements against the
 * session and its current database. ExecuteStatement refuses a node that has no handler, wraps the
 * others in a TKVNStatementRun and passes them to HandleStatement, which picks a handler by
 * statement code and, for object statements, by the kind in the node's Option. Handlers read
 * clauses by item index, where a null item is an absent clause. CREATE and ALTER begin an update,
 * fill the object and commit, or cancel when a step fails. A failure is logged under the
 * statement's operation code, if it has one, and thrown on.
 */
#include "dbengine/query/statement_handlers.h"

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "dbengine/catalog/authorizations.h"
#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/config.h"
#include "dbengine/catalog/config_object.h"
#include "dbengine/catalog/databases.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/jobs.h"
#include "dbengine/catalog/migrators.h"
#include "dbengine/catalog/modules.h"
#include "dbengine/catalog/routines.h"
#include "dbengine/catalog/stores.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/catalog/text_filters.h"
#include "dbengine/catalog/triggers.h"
#include "dbengine/catalog/views.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/log_manager.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/numeric_routines.h"
#include "dbengine/foundation/session_services.h"
#include "dbengine/foundation/value.h"
#include "dbengine/query/ddl_definitions.h"
#include "dbengine/query/local_evaluator.h"
#include "dbengine/query/statement_operations.h"
#include "dbengine/sql/evaluator_context.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/statement_codes.h"

namespace kvn {
namespace {

// 700 refuses a node without a handler and 503 a user without the rights. 1011 covers a name that
// is not plain, a context or session that offers no operations, and a CREATE TABLE whose rows no
// query step can fill.
constexpr std::int32_t kErrorNotHandled = 700;
constexpr std::int32_t kErrorNoPrivilege = 503;
constexpr std::int32_t kErrorStatementObject = 1011;

// Used by remote stores, BACKUP and SAVE UPDATES, and only when the clause is absent: a
// COMPRESSION clause that evaluates to null gives 0 through Integer, not 6.
constexpr std::int32_t kDefaultCompression = 6;
constexpr std::int32_t kDefaultStoreTimeout = 180;
// Also stored when the PING clause is absent, so that a store with pinging switched off still has
// a defined interval.
constexpr std::int32_t kDefaultPingInterval = 60;

// Item indexes of a job statement (after the name, the RUN AS user and the dates).
constexpr std::int32_t kJobUser = 1;
// Absent dates and times reach the job as 0. The schedule item carries its kind in Option, and
// that kind decides which of the interval, day and month items FillJob reads at all.
constexpr std::int32_t kJobFrom = 2;
constexpr std::int32_t kJobTo = 3;
constexpr std::int32_t kJobSchedule = 4;
constexpr std::int32_t kJobInterval = 5;
// A list by position, not by name: slot 0 is day 1, and a null slot is a day that was not chosen.
// The list at kJobMonths works the same way, with slot 0 as month 1.
constexpr std::int32_t kJobDays = 6;
constexpr std::int32_t kJobDayOfMonth = 7;
// Read only when no day of the month is given. The node's own text is the rank, and its first item
// holds the weekday number.
constexpr std::int32_t kJobOrdinal = 8;
constexpr std::int32_t kJobMonths = 9;
constexpr std::int32_t kJobStartTime = 10;
constexpr std::int32_t kJobEndTime = 11;
constexpr std::int32_t kJobCategory = 12;
constexpr std::int32_t kJobDescription = 13;
constexpr std::int32_t kJobVersion = 14;
constexpr std::int32_t kJobAttributes = 15;

// Item indexes of a store statement.
constexpr std::int32_t kStoreItemLocalPath = 1;
// Address and host are alternatives, and so are port and service: FillStore takes the second of a
// pair only when the first is absent, and blanks the one it does not use. The items from here to
// kStoreItemPing are read only when there is no local path.
constexpr std::int32_t kStoreItemAddress = 2;
constexpr std::int32_t kStoreItemHost = 3;
constexpr std::int32_t kStoreItemPort = 4;
constexpr std::int32_t kStoreItemService = 5;
constexpr std::int32_t kStoreItemUser = 6;
constexpr std::int32_t kStoreItemPassword = 7;
constexpr std::int32_t kStoreItemRemote = 8;
constexpr std::int32_t kStoreItemSignature = 9;
// Presence of the clause switches encryption on and its value is the password. Without it the
// password comes from the configuration.
constexpr std::int32_t kStoreItemEncryption = 10;
constexpr std::int32_t kStoreItemCompression = 11;
constexpr std::int32_t kStoreItemTimeout = 12;
constexpr std::int32_t kStoreItemPing = 13;
constexpr std::int32_t kStoreItemDescription = 14;
constexpr std::int32_t kStoreItemAttributes = 15;

// Item indexes of IMPORT and EXPORT TABLE.
constexpr std::int32_t kTransferTable = 0;
constexpr std::int32_t kTransferFile = 1;
constexpr std::int32_t kTransferStore = 2;
constexpr std::int32_t kTransferColumns = 3;
constexpr std::int32_t kTransferEncoding = 4;
constexpr std::int32_t kTransferDelimiter = 5;
constexpr std::int32_t kTransferQuote = 6;
constexpr std::int32_t kTransferDateFormat = 7;
// The node's own value is the format; two optional sub-items hold the AM and the PM text.
constexpr std::int32_t kTransferTimeFormat = 8;
constexpr std::int32_t kTransferDecimal = 9;
// Two sub-items, the true text and then the false text. With fewer than two the clause has no
// effect.
constexpr std::int32_t kTransferBooleans = 10;
// Only the presence of the item counts; its value is not evaluated.
constexpr std::int32_t kTransferHeaders = 11;
constexpr std::int32_t kTransferMaxRows = 12;

// Operation codes of CREATE, ALTER, DROP and RENAME by object kind (index), 0 where the
// statement does not exist for the kind.
struct TKVNObjectOperations {
  // The table below fills these fields by position, so a new order here would silently swap the
  // codes of its rows.
  std::int32_t create, alter, drop, rename;
};
// The row number is the object kind, so rows must stay in step with the kObject constants: row 16
// with DROP gives 22. A 0 does more than leave a code out, because HasStatementHandler then
// refuses the statement. That is how DROP and RENAME of a text index are stopped before HandleDrop
// and HandleRename, which have no case for them.
constexpr std::array<TKVNObjectOperations, 17> kObjectOperations = {{
    {0, 0, 0, 0},          // 0: no object
    {30, 31, 32, 35},      // DATABASE
    {160, 161, 162, 163},  // FUNCTION
    {140, 141, 142, 143},  // INDEX
    {90, 91, 92, 95},      // JOB
    {420, 421, 422, 423},  // STORE
    {114, 115, 116, 117},  // MIGRATOR
    {170, 171, 172, 173},  // PROCEDURE
    {70, 71, 72, 73},      // ROLE
    {120, 121, 122, 128},  // TABLE
    {100, 101, 102, 103},  // TEXT FILTER
    {140, 141, 0, 0},      // TEXT INDEX: no DROP and no RENAME of its own
    {150, 151, 152, 154},  // TRIGGER
    {60, 61, 62, 63},      // USER
    {130, 131, 132, 134},  // VIEW
    {110, 111, 112, 113},  // WORD GENERATOR
    {20, 21, 22, 23},      // MODULE
}};

// Operation codes of the statements that are not by object kind, 0 for those that log nothing.
std::int32_t PlainOperationCode(std::uint8_t code) {
  // The codes of BACKUP, RESTORE, PUBLISH, UNPUBLISH, SAVE UPDATES and LOAD UPDATES are written
  // again as literals in their handlers, for the information events. A change here must be made
  // there too, or a success and a failure of the same statement would be logged under different
  // codes.
  switch (code) {
    case kStmtBackup: return 51;
    case kStmtSetBackupsStore: return 52;
    case kStmtCopyFile: return 410;
    case kStmtDeleteFile: return 412;
    case kStmtEmpty: return 129;
    case kStmtExport: return 127;
    case kStmtSetFilesStore: return 400;
    case kStmtGrantPrivileges: return 80;
    case kStmtGrantRoles: return 82;
    case kStmtImport: return 126;
    case kStmtLoadUpdates: return 59;
    case kStmtMigrate: return 54;
    case kStmtOptimize: return 125;
    case kStmtPublish: return 55;
    case kStmtRenameFile: return 411;
    case kStmtRepair: return 124;
    case kStmtRestore: return 53;
    case kStmtRevokePrivileges: return 81;
    case kStmtRevokeRoles: return 83;
    case kStmtSaveUpdates: return 57;
    case kStmtSetMigrator: return 50;
    case kStmtUnpublish: return 56;
    case kStmtSetUpdatesStore: return 58;
    case kStmtVerify: return 119;
    default: return 0;
  }
}

// These are the statements whose Option is an object kind. Elsewhere Option can mean something
// else, as in IMPORT and EXPORT, where 1 selects XML, so callers make this test before they treat
// it as a kind.
bool IsObjectStatement(std::uint8_t code) {
  return code == kStmtCreate || code == kStmtAlter || code == kStmtDrop || code == kStmtRename ||
         code == kStmtEnableTrigger || code == kStmtDisableTrigger;
}

std::string YesNo(bool flag) { return flag ? "Yes" : "No"; }

// One statement's run: its node, the evaluator that evaluates its clauses and the operations
// behind the context's current database and the session.
class TKVNStatementRun {
 public:
  // Both references are borrowed, so the run may not outlive the evaluator or the node.
  // ExecuteStatement keeps it on its own stack for the length of one statement.
  TKVNStatementRun(TKVNLocalExprEvaluator& evaluator, TKVNExprToken& statement)
      : evaluator_(evaluator), statement_(statement) {}

  TKVNExprToken& Statement() const { return statement_; }
  // Null stands for an index past the end as well as for an empty slot, so a handler can probe an
  // optional clause without knowing how many items the node has. The index must not be negative.
  TKVNExprToken* Item(std::int32_t index) const {
    return index < statement_.ItemCount() ? statement_.Item(index) : nullptr;
  }
  std::uint8_t Code() const { return statement_.Code; }
  // An object kind only for the statements IsObjectStatement accepts; HandleTransfer reads the
  // same field as the file format.
  std::int32_t Kind() const { return statement_.Option; }
  TKVNLocalExprEvaluator& Evaluator() const { return evaluator_; }

  // Follows context, current database and operations anew on each call. A null at any of the three
  // steps raises 1011, so handlers can use the result without a test.
  TKVNDatabaseStatementOperations& Database() const {
    TKVNEvaluatorContext* context = evaluator_.Context();
    TKVNDatabaseServices* database = context != nullptr ? context->CurrentDatabase : nullptr;
    TKVNDatabaseStatementOperations* operations =
        database != nullptr ? database->StatementOperations() : nullptr;
    if (operations == nullptr) RaiseNoOperations("No database is open for the statement");
    return *operations;
  }
  // Starts from the same current database as Database(), so the catalog and the operations a
  // handler takes belong together as long as the context stays on that database between the two
  // calls.
  TKVNCatalog& Catalog() const {
    TKVNEvaluatorContext* context = evaluator_.Context();
    TKVNDatabaseServices* database = context != nullptr ? context->CurrentDatabase : nullptr;
    TKVNCatalog* catalog = database != nullptr ? database->GetCatalog() : nullptr;
    if (catalog == nullptr) RaiseNoOperations("No database is open for the statement");
    return *catalog;
  }
  // Needs no current database, unlike Database(), so a handler that uses only the session's
  // operations also runs while none is open.
  TKVNSessionStatementOperations& Session() const {
    TKVNSessionStatementOperations* operations = evaluator_.Session().StatementOperations();
    if (operations == nullptr) RaiseNoOperations("The session cannot run the statement");
    return *operations;
  }
  TKVNConfig& Config() const { return Session().Configuration(); }

  // Clause values; an absent clause gives the fallback.
  TKVNValue& Evaluate(TKVNExprToken& node) const {
    // The result is kept in the node, so the returned reference points into the node and a later
    // evaluation of it can change what the caller sees. Writing to the node is also why the
    // readers below cast its const away.
    evaluator_.Evaluate(node);
    return *node.Value;
  }
  std::string Text(const TKVNExprToken* node, const std::string& fallback = {}) const {
    // The fallback stands for an absent clause only. A clause that is present but null gives an
    // empty text: with the fallback "yyyy-mm-dd", a null date format yields "" and not the
    // default.
    if (node == nullptr) return fallback;
    TKVNValue& value = Evaluate(const_cast<TKVNExprToken&>(*node));
    return value.IsNull() ? std::string() : value.AsString();
  }
  std::int32_t Integer(const TKVNExprToken* node, std::int32_t fallback) const {
    // Absent and null differ here as well: a row limit read with the fallback -1 gives -1 when the
    // clause is missing and 0 when it evaluates to null.
    if (node == nullptr) return fallback;
    TKVNValue& value = Evaluate(const_cast<TKVNExprToken&>(*node));
    return value.IsNull() ? 0 : value.AsInteger();
  }
  bool Boolean(const TKVNExprToken* node, bool fallback) const {
    // A null value counts as false, whatever the fallback is.
    if (node == nullptr) return fallback;
    TKVNValue& value = Evaluate(const_cast<TKVNExprToken&>(*node));
    return !value.IsNull() && value.AsBoolean();
  }
  std::int32_t Date(const TKVNExprToken* node) const {
    // Absent and null both give 0, so a caller that has to tell them apart must look at the item
    // itself. Time behaves the same way.
    if (node == nullptr) return 0;
    TKVNValue& value = Evaluate(const_cast<TKVNExprToken&>(*node));
    return value.IsNull() ? 0 : value.AsDate();
  }
  std::int32_t Time(const TKVNExprToken* node) const {
    if (node == nullptr) return 0;
    TKVNValue& value = Evaluate(const_cast<TKVNExprToken&>(*node));
    return value.IsNull() ? 0 : value.AsTime();
  }
  pw::Currency Version(const TKVNExprToken* node) const {
    // There is no test for a missing node as in the readers above, so callers check the item
    // first. The value is brought to two decimals: 1.234 is kept as 1.23.
    TKVNValue& value = Evaluate(const_cast<TKVNExprToken&>(*node));
    return RoundDecimalTo(2, value.IsNull() ? 0 : value.AsDecimal());
  }
  static std::string Name(const TKVNExprToken* node) {
    // Takes the identifier as it was parsed, without evaluating anything. An absent item gives an
    // empty name, which CheckPlainName refuses later where a name is required.
    return node != nullptr ? node->Name : std::string();
  }
  // The names of a list's items; an absent list is empty.
  static std::vector<std::string> Names(const TKVNExprToken* list) {
    // Null slots are left out, so the result can be shorter than the list and its positions need
    // not match the item indexes. Lists in which the position carries the meaning, such as a job's
    // days, are therefore read slot by slot instead.
    std::vector<std::string> names;
    for (std::int32_t i = 0; list != nullptr && i < list->ItemCount(); ++i)
      if (list->Item(i) != nullptr) names.push_back(list->Item(i)->Name);
    return names;
  }
  std::string NameAt(std::int32_t index) const { return Name(Item(index)); }

  // DESCRIPTION and ATTRIBUTES, each only when given.
  void ApplyDescription(TKVNConfigObject& object, std::int32_t index) const {
    // An ALTER without the clause keeps the text the object already has, while a clause that
    // evaluates to null sets it to empty.
    if (Item(index) != nullptr) object.SetDescription(Text(Item(index)));
  }
  void ApplyAttributes(TKVNLockableConfigObject& object, std::int32_t index) const {
    if (Item(index) != nullptr) object.SetAttributes(Text(Item(index)));
  }

  // Whether the session's current user is "System" or holds the "Administrators" role; a
  // user the configuration does not know is not.
  bool CurrentUserIsAdministrator() const {
    TKVNConfig& config = Config();
    return config.IsAdministrator(config.FindUser(evaluator_.Session().GetCurrentUserName()));
  }
  [[noreturn]] static void RaiseNoPrivilege(const std::string& operation) {
    // The operation appears between the parentheses of the message, so callers pass the statement
    // as the user would know it, with the object's name in it.
    throw EKVNException(kErrorNoPrivilege,
                        FormatText("The current user does not have the proper privileges to "
                                   "perform this operation (%s)",
                                   {operation}));
  }

  void WriteInformation(std::int32_t operation, const std::string& text) const {
    // Handlers call this after the operation has returned, so a statement whose operation throws
    // writes no information event here.
    Session().WriteLogEvent(kLogCategoryInformation, operation, text, 0);
  }

 private:
  [[noreturn]] static void RaiseNoOperations(const std::string& reason) {
    // The name slot of the message stays empty, since the complaint is about the statement as such
    // and not about a named object.
    throw EKVNException(kErrorStatementObject,
                        FormatText("An error occurred with the %s %s (%s)",
                                   {"statement", "", reason}));
  }

  TKVNLocalExprEvaluator& evaluator_;
  TKVNExprToken& statement_;
};

// A file or store name given in a statement stays a name: a path to elsewhere is refused.
void CheckPlainName(const std::string& kind, const std::string& name) {
  // Empty, "." and ".." are refused as a whole; otherwise one slash, backslash or control
  // character is enough. "daily-1.2" passes and "../daily" does not. The cast to unsigned char
  // matters where char is signed: without it, bytes from 128 up, as in UTF-8 names, would be
  // negative and count as control characters.
  bool plain = !name.empty() && name != "." && name != "..";
  for (char c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32) plain = false;
  if (!plain)
    throw EKVNException(kErrorStatementObject,
                        FormatText("An error occurred with the %s %s (%s)",
                                   {kind, name, "A name may not contain a path"}));
}

// The begin/fill/commit frame of CREATE and ALTER: when filling or committing fails, the begun
// update is cancelled (a failing cancel leaves the first error as it was) and the error goes on.
template <typename T>
void RunDefinition(T* object, const std::function<void(T&)>& fill,
                   const std::function<void(T&)>& commit, const std::function<void(T&)>& cancel) {
  // The caller has begun the update before this point, so a failing begin never leads to a cancel.
  // Once the object is here, an exception from either step, the commit included, leads to exactly
  // one cancel.
  try {
    fill(*object);
    commit(*object);
  } catch (...) {
    try {
      // The inner try keeps an exception from the cancel from replacing the one being handled.
      cancel(*object);
    } catch (...) {
    }
    // With the inner handler finished, this rethrows the first exception, the one from fill or
    // commit, with its type unchanged. LogStatementFailure relies on that type to find the error
    // code.
    throw;
  }
}

// ---------------------------------------------------------------------------------------------
// Configuration objects

void FillDatabase(const TKVNStatementRun& run, TKVNDatabaseContainer& database) {
  // A path makes the database a stored one and no path makes it an in-memory one. Both branches
  // set both properties, so an ALTER that switches between them leaves nothing of the former
  // setting behind.
  if (run.Item(1) != nullptr) {
    database.SetInMemory(false);
    database.SetPath(run.Text(run.Item(1)));
  } else {
    database.SetInMemory(true);
    database.SetPath("");
  }
  // Without the clause the property is not touched: an altered database keeps its setting and a
  // new one keeps the value it was begun with.
  if (run.Item(2) != nullptr) database.SetEncryptedCatalog(run.Boolean(run.Item(2), false));
  run.ApplyDescription(database, 3);
  run.ApplyAttributes(database, 4);
}

void CreateDatabase(TKVNStatementRun& run) {
  TKVNSessionStatementOperations& session = run.Session();
  // The session's operations are looked up once and captured by reference, so begin, commit and
  // cancel go to the same object. The lambdas run before this function returns, which keeps the
  // captures valid.
  RunDefinition<TKVNDatabaseContainer>(
      session.BeginCreateDatabase(run.NameAt(0)),
      [&](TKVNDatabaseContainer& database) { FillDatabase(run, database); },
      [&](TKVNDatabaseContainer& database) { session.CommitCreateDatabase(database); },
      [&](TKVNDatabaseContainer& database) { session.CancelCreateDatabase(database); });
}

void AlterDatabase(TKVNStatementRun& run) {
  TKVNSessionStatementOperations& session = run.Session();
  // The stored container is not edited in place. Its changes are collected in a copy, and the
  // session receives both at the commit, so a clause that fails to evaluate leaves the stored
  // container as it was.
  TKVNDatabaseContainer* stored = session.BeginAlterDatabase(run.NameAt(0));
  // Declared outside the frame because the fill step creates it and the commit or cancel step uses
  // it. It is owned here and freed on return, so the pointer the session receives is only lent.
  std::unique_ptr<TKVNDatabaseContainer> copy;
  RunDefinition<TKVNDatabaseContainer>(
      stored,
      [&](TKVNDatabaseContainer& database) {
        copy = std::make_unique<TKVNDatabaseContainer>(database.Root());
        // The copy first takes over all that the stored container assigns, so that properties
        // without a clause in the statement keep their values when FillDatabase overwrites the
        // others.
        copy->Assign(database);
        FillDatabase(run, *copy);
      },
      [&](TKVNDatabaseContainer& database) { session.CommitAlterDatabase(database, *copy); },
      [&](TKVNDatabaseContainer& database) {
        // The copy is still null when making it was what failed, so the cancel operation can be
        // handed a null second argument.
        session.CancelAlterDatabase(database, copy.get());
      });
}

void FillUser(const TKVNStatementRun& run, TKVNUser& user) {
  user.SetPassword(run.Text(run.Item(1)));
  run.ApplyDescription(user, 2);
  run.ApplyAttributes(user, 3);
}

void FillRole(const TKVNStatementRun& run, TKVNRole& role) {
  run.ApplyDescription(role, 1);
  run.ApplyAttributes(role, 2);
}

// Modules run code in the engine: only administrators create or change them.
void CheckModuleRights(const TKVNStatementRun& run, const std::string& operation) {
  // The callers make this check before the update begins, so a refused statement has nothing to
  // cancel.
  if (!run.CurrentUserIsAdministrator()) TKVNStatementRun::RaiseNoPrivilege(operation);
}

void FillModule(const TKVNStatementRun& run, TKVNModule& module) {
  TKVNSessionStatementOperations& session = run.Session();
  // The text is evaluated once and checked before it is stored, so the module object does not take
  // on a path that the confinement test rejects.
  const std::string path = run.Text(run.Item(1));
  // A module's library lies inside the configuration's folder: an absolute path or one that
  // climbs out with ".." is refused.
  if (!TKVNModule::IsConfinedPath(path))
    session.RaiseObjectError(module, "The module path must lie inside the configuration folder");
  module.SetFilePath(path);
  run.ApplyDescription(module, 2);
  // Comes after SetFilePath because the session is asked about the module object itself, and that
  // has to carry the new path by then.
  if (!session.IsValidModule(module))
    session.RaiseObjectError(
        module, FormatText("The module %s is not a valid Kelvarin module", {module.GetName()}));
}

// The MODULE clause of CREATE TEXT FILTER, WORD GENERATOR and MIGRATOR: the named module,
// which must be of the kind.
void ApplyModule(const TKVNStatementRun& run, TKVNModuleReferrer& referrer, std::int32_t index,
                 std::int32_t kind) {
  // The module is looked up among the configured modules by the name in the statement; the file's
  // path plays no part here.
  auto* module =
      static_cast<TKVNModule*>(run.Config().Modules()->FindByName(run.NameAt(index), true));
  referrer.SetModule(module);
  // A module of another kind makes the fill step fail, and RunDefinition then cancels the object
  // that was just given the module. The kind passed in must therefore match the type of object
  // being created.
  run.Session().CheckModuleType(*module, kind);
}

void FillTextFilter(const TKVNStatementRun& run, TKVNTextFilter& filter, bool create) {
  // The type and the module are fixed when the filter is created. An ALTER goes past this block,
  // so it can change the description only.
  if (create) {
    filter.SetFilterType(run.Text(run.Item(1)));
    ApplyModule(run, filter, 2, kModuleTextFilter);
  }
  run.ApplyDescription(filter, 3);
}

void FillModuleReferrer(const TKVNStatementRun& run, TKVNModuleReferrer& referrer, bool create,
                        std::int32_t kind) {
  // As with text filters, the module is chosen at creation and an ALTER leaves it alone. Word
  // generators and migrators share this function and differ only in the kind of module they ask
  // for.
  if (create) ApplyModule(run, referrer, 1, kind);
  run.ApplyDescription(referrer, 2);
}

void FillStore(const TKVNStatementRun& run, TKVNStore& store) {
  // The local path decides the kind of store. With it, the remote items are not looked at, even if
  // the node has them.
  if (run.Item(kStoreItemLocalPath) != nullptr) {
    store.SetStoreType(kStoreLocal);
    store.SetReserved(false);
    store.SetPath(run.Text(run.Item(kStoreItemLocalPath)));
  } else {
    store.SetStoreType(kStoreRemote);
    // The form that is not used is blanked on purpose: an altered store that moves from a host
    // name to an address would otherwise keep both.
    if (run.Item(kStoreItemAddress) != nullptr) {
      store.SetAddress(run.Text(run.Item(kStoreItemAddress)));
      store.SetHost("");
    } else {
      store.SetHost(run.Text(run.Item(kStoreItemHost)));
      store.SetAddress("");
    }
    // The port wins over the service name, and the loser is reset to "" or 0. With neither clause
    // the store ends up with port 0 and an empty service.
    if (run.Item(kStoreItemPort) != nullptr) {
      store.SetPort(run.Integer(run.Item(kStoreItemPort), 0));
      store.SetService("");
    } else {
      store.SetService(run.Text(run.Item(kStoreItemService)));
      store.SetPort(0);
    }
    store.SetUserName(run.NameAt(kStoreItemUser));
    store.SetPassword(run.Text(run.Item(kStoreItemPassword)));
    store.SetRemoteStore(run.NameAt(kStoreItemRemote));
    store.SetSignature(run.Text(run.Item(kStoreItemSignature)));
    if (run.Item(kStoreItemEncryption) != nullptr) {
      store.SetEncrypted(true);
      store.SetEncryptionPassword(run.Text(run.Item(kStoreItemEncryption)));
    } else {
      store.SetEncrypted(false);
      // The password is set even though encryption is off, so an altered store does not keep the
      // password of an earlier ENCRYPTED clause.
      store.SetEncryptionPassword(run.Config().StoreEncryptionPassword());
    }
    store.SetCompression(run.Integer(run.Item(kStoreItemCompression), kDefaultCompression));
    store.SetTimeout(run.Integer(run.Item(kStoreItemTimeout), kDefaultStoreTimeout));
    // The fallback passed to Integer cannot take effect here, because the item is known to exist;
    // a null interval gives 0.
    if (run.Item(kStoreItemPing) != nullptr) {
      store.SetPing(true);
      store.SetPingInterval(run.Integer(run.Item(kStoreItemPing), kDefaultPingInterval));
    } else {
      store.SetPing(false);
      store.SetPingInterval(kDefaultPingInterval);
    }
  }
  run.ApplyDescription(store, kStoreItemDescription);
  run.ApplyAttributes(store, kStoreItemAttributes);
}

// An integer the parser wrote as a constant's text (a day or month slot, a rank).
std::int32_t ConstantNumber(const TKVNExprToken* node) {
  // 0 means that there is no usable number. An empty text, a sign, a blank or a letter all end
  // there, so a caller cannot tell a written 0 from a malformed text.
  if (node == nullptr || node->Text.empty()) return 0;
  std::int32_t number = 0;
  for (char c : node->Text) {
    // The limit is tested before the next digit is added, which keeps the multiplication far from
    // overflow. "28" goes 2, 28 and is returned; "12345" reaches 123 after three digits and gives
    // 0 at the fourth. The largest possible result is 1009.
    if (c < '0' || c > '9' || number > 100) return 0;
    number = number * 10 + (c - '0');
  }
  return number;
}

void FillJob(const TKVNStatementRun& run, TKVNJob& job) {
  TKVNExprToken& statement = run.Statement();
  // The job keeps the whole text of the statement as its definition, next to the properties read
  // from the clauses below.
  job.SetDefinition(statement.Text);
  // RUN AS someone else is for administrators only: a job must not give its creator the
  // rights of another user.
  TKVNConfig& config = run.Config();
  // The name is resolved to a user object first, and the rights test and the stored name both use
  // that object. The job thus records the user's name as the configuration spells it, not as the
  // statement did.
  auto* user =
      static_cast<TKVNUser*>(config.Users()->FindByName(run.NameAt(kJobUser), true));
  const std::string current = run.Evaluator().Session().GetCurrentUserName();
  // Naming oneself needs no rights, and the comparison ignores case, so a user Anna may write RUN
  // AS anna. The administrator test is made only when the two names differ.
  if (!EqualsIgnoreCase(user->GetName(), current) && !run.CurrentUserIsAdministrator())
    TKVNStatementRun::RaiseNoPrivilege(FormatText("RUN AS %s", {user->GetName()}));
  job.SetUserName(user->GetName());
  job.SetStartDate(run.Date(run.Item(kJobFrom)));
  job.SetEndDate(run.Date(run.Item(kJobTo)));
  // An altered job arrives with the values of its former schedule, and the switch below sets only
  // what the new kind uses. Without these resets a job changed from weekly to hourly would keep
  // its weekdays.
  job.SetInterval(0);
  for (std::int32_t day = 1; day <= 7; ++day) job.SetDay(day, false);
  job.SetDayNumber(0);
  job.SetWeekdayRank(0);
  job.SetRankWeekday(0);
  const TKVNExprToken* schedule = run.Item(kJobSchedule);
  // A statement without a schedule item makes a job that runs once.
  const std::int32_t kind = schedule != nullptr ? schedule->Option : kScheduleOnce;
  job.SetScheduleType(kind);
  // Shared by the weekly and the every-weeks schedule. If only slots 0 and 2 are filled, days 1
  // and 3 are switched on; slots after the seventh are ignored, and days the list does not reach
  // stay off from the reset above.
  const auto apply_days = [&]() {
    const TKVNExprToken* days = run.Item(kJobDays);
    for (std::int32_t i = 0; days != nullptr && i < days->ItemCount() && i < 7; ++i)
      job.SetDay(i + 1, days->Item(i) != nullptr);
  };
  switch (kind) {
    case kScheduleWeekly:
      apply_days();
      break;
    case kScheduleMonthly: {
      // A monthly job falls either on a numbered day or on a ranked weekday. The day number wins,
      // and the unused form keeps the 0 from the reset, which is what sets the two apart.
      if (run.Item(kJobDayOfMonth) != nullptr) {
        job.SetDayNumber(run.Integer(run.Item(kJobDayOfMonth), 0));
      } else if (const TKVNExprToken* ordinal = run.Item(kJobOrdinal)) {
        // Rank and weekday are read from the nodes' texts and not evaluated. A node with the text
        // "2" and a first item "3" gives rank 2 and weekday 3; without that item the weekday is 0.
        job.SetWeekdayRank(ConstantNumber(ordinal));
        job.SetRankWeekday(ConstantNumber(ordinal->ItemCount() > 0 ? ordinal->Item(0) : nullptr));
      }
      const TKVNExprToken* months = run.Item(kJobMonths);
      // Slot i stands for month i + 1, so a list with only slot 11 filled switches month 12 on and
      // the others off.
      for (std::int32_t i = 0; months != nullptr && i < months->ItemCount() && i < 12; ++i)
        job.SetMonth(i + 1, months->Item(i) != nullptr);
      break;
    }
    case kScheduleEveryWeeks:
      apply_days();
      // This kind uses the days and the interval together: the days say when in a week, the
      // interval how many weeks lie between.
      job.SetInterval(run.Integer(run.Item(kJobInterval), 0));
      break;
    case kScheduleEveryDays:
    case kScheduleEveryHours:
    case kScheduleEveryMinutes:
      job.SetInterval(run.Integer(run.Item(kJobInterval), 0));
      break;
    // Other kinds, the single run among them, need nothing more than the dates and times set
    // outside the switch.
    default:
      break;
  }
  job.SetStartTime(run.Time(run.Item(kJobStartTime)));
  job.SetEndTime(run.Time(run.Item(kJobEndTime)));
  job.SetCategory(run.Text(run.Item(kJobCategory)));
  run.ApplyDescription(job, kJobDescription);
  if (run.Item(kJobVersion) != nullptr) job.SetJobVersion(run.Version(run.Item(kJobVersion)));
  run.ApplyAttributes(job, kJobAttributes);
}

// The operations object ops, then its six begin, commit and cancel operations of CREATE and
// ALTER of Object.
#define KVN_DEFINITION_OPERATIONS(ops, Object)                        \
  ops, &std::remove_reference_t<decltype(ops)>::BeginCreate##Object, \
      &std::remove_reference_t<decltype(ops)>::CommitCreate##Object, \
      &std::remove_reference_t<decltype(ops)>::CancelCreate##Object, \
      &std::remove_reference_t<decltype(ops)>::BeginAlter##Object,   \
      &std::remove_reference_t<decltype(ops)>::CommitAlter##Object,  \
      &std::remove_reference_t<decltype(ops)>::CancelAlter##Object

// CREATE and ALTER of a named object through the session's or the database's operations
// (Ops): begin, fill, then commit, or cancel when filling fails.
template <typename T, typename Ops>
void ObjectDefinition(TKVNStatementRun& run, bool create, Ops& ops,
                      T* (Ops::*begin_create)(const std::string&), void (Ops::*commit_create)(T&),
                      void (Ops::*cancel_create)(T&), T* (Ops::*begin_alter)(const std::string&),
                      void (Ops::*commit_alter)(T&), void (Ops::*cancel_alter)(T&),
                      const std::function<void(T&)>& fill) {
  // The begin operation runs outside the frame, so when it throws there is no object and nothing
  // to cancel. Unlike databases and tables, the objects handled here are filled directly, without
  // a working copy, which makes the cancel operation responsible for undoing a half-done ALTER.
  const std::string name = run.NameAt(0);
  T* object = create ? (ops.*begin_create)(name) : (ops.*begin_alter)(name);
  // The pairs of member pointers have the same types for CREATE and ALTER, so one choice by the
  // flag is enough. The flag must be the one used for the begin above, or an object begun by one
  // operation would be committed or cancelled by the other's.
  RunDefinition<T>(
      object, fill, [&](T& o) { (ops.*(create ? commit_create : commit_alter))(o); },
      [&](T& o) { (ops.*(create ? cancel_create : cancel_alter))(o); });
}

void DefineUser(TKVNStatementRun& run, bool create) {
  // The macro supplies seven arguments: the operations object and its six member pointers.
  // run.Session() returns a reference, and a reference type cannot be followed by ::, which is why
  // the macro strips it first. Inside decltype the expression is not run, so the session's
  // operations are fetched only once.
  ObjectDefinition<TKVNUser>(run, create, KVN_DEFINITION_OPERATIONS(run.Session(), User),
                             [&](TKVNUser& user) { FillUser(run, user); });
}

void DefineRole(TKVNStatementRun& run, bool create) {
  ObjectDefinition<TKVNRole>(run, create, KVN_DEFINITION_OPERATIONS(run.Session(), Role),
                             [&](TKVNRole& role) { FillRole(run, role); });
}

void DefineJob(TKVNStatementRun& run, bool create) {
  ObjectDefinition<TKVNJob>(run, create, KVN_DEFINITION_OPERATIONS(run.Session(), Job),
                            [&](TKVNJob& job) { FillJob(run, job); });
}

void DefineStore(TKVNStatementRun& run, bool create) {
  ObjectDefinition<TKVNStore>(run, create, KVN_DEFINITION_OPERATIONS(run.Session(), Store),
                              [&](TKVNStore& store) { FillStore(run, store); });
}

void DefineModule(TKVNStatementRun& run, bool create) {
  const std::string name = run.NameAt(0);
  // The name is formatted into the refusal, so it is read before the definition starts. The check
  // needs only the configuration and comes ahead of the begin operation.
  CheckModuleRights(run, FormatText(create ? "CREATE MODULE %s" : "ALTER MODULE %s", {name}));
  ObjectDefinition<TKVNModule>(run, create, KVN_DEFINITION_OPERATIONS(run.Session(), Module),
                               [&](TKVNModule& module) { FillModule(run, module); });
}

void DefineTextFilter(TKVNStatementRun& run, bool create) {
  ObjectDefinition<TKVNTextFilter>(
      run, create, KVN_DEFINITION_OPERATIONS(run.Session(), TextFilter),
      [&](TKVNTextFilter& filter) { FillTextFilter(run, filter, create); });
}

void DefineWordGenerator(TKVNStatementRun& run, bool create) {
  ObjectDefinition<TKVNWordGenerator>(
      run, create, KVN_DEFINITION_OPERATIONS(run.Session(), WordGenerator),
      [&](TKVNWordGenerator& generator) {
        FillModuleReferrer(run, generator, create, kModuleWordGenerator);
      });
}

void DefineMigrator(TKVNStatementRun& run, bool create) {
  ObjectDefinition<TKVNMigrator>(run, create, KVN_DEFINITION_OPERATIONS(run.Session(), Migrator),
                                 [&](TKVNMigrator& migrator) {
                                   FillModuleReferrer(run, migrator, create, kModuleMigrator);
                                 });
}

// ---------------------------------------------------------------------------------------------
// Catalog objects

void FillView(const TKVNStatementRun& run, TKVNView& view) {
  TKVNExprToken& statement = run.Statement();
  TKVNCatalog& catalog = run.Catalog();
  // An altered view still has the columns and indexes of its former query. They are derived again
  // from the new query below, so the old ones have to go first.
  view.Columns()->Clear();
  view.Indexes()->Clear();
  view.Definition()->SetText(statement.Text);
  const TKVNExprToken* query = run.Item(1);
  // Filled in by the query test, which requires it as an argument; the answer is not used here.
  std::int32_t position = -1;
  // The test decides how the columns are made as well as whether the view takes changes: an
  // updateable query has its columns defined through DefineViewColumns, any other through
  // DefineColumnsFromQuery. The flag is set in both branches so that an ALTER can turn it either
  // way.
  if (catalog.IsUpdateableQuery(query, position)) {
    catalog.DefineViewColumns(query, view);
    view.SetUpdateable(true);
  } else {
    catalog.DefineColumnsFromQuery(query, view, true);
    view.SetUpdateable(false);
  }
  // The setting changes only when the clause is there, and a clause that evaluates to null
  // switches it off.
  if (run.Item(2) != nullptr) view.SetWithCheck(run.Boolean(run.Item(2), false));
  run.ApplyDescription(view, 3);
  if (run.Item(4) != nullptr) view.SetVersion(run.Version(run.Item(4)));
  run.ApplyAttributes(view, 5);
}

void FillRoutine(const TKVNStatementRun& run, TKVNRoutine& routine) {
  TKVNExprToken& statement = run.Statement();
  // The body receives the text of the whole statement, while the parameters, the result and the
  // external module are each read from the parsed node. Functions and procedures both pass through
  // here, so a change affects the two alike.
  routine.Body()->SetText(statement.Text);
  routine.DefineParams(&statement);
  routine.DefineResult(&statement);
  routine.DefineExternalModule(&statement);
  run.ApplyDescription(routine, 1);
  if (run.Item(2) != nullptr) routine.SetVersion(run.Version(run.Item(2)));
  run.ApplyAttributes(routine, 3);
}

void DefineView(TKVNStatementRun& run, bool create) {
  // Views, functions and procedures take their operations from the current database, so unlike
  // users or stores they raise 1011 when no database is open.
  ObjectDefinition<TKVNView>(run, create, KVN_DEFINITION_OPERATIONS(run.Database(), View),
                             [&](TKVNView& view) { FillView(run, view); });
}

void DefineFunction(TKVNStatementRun& run, bool create) {
  ObjectDefinition<TKVNFunction>(run, create, KVN_DEFINITION_OPERATIONS(run.Database(), Function),
                                 [&](TKVNFunction& function) { FillRoutine(run, function); });
}

void DefineProcedure(TKVNStatementRun& run, bool create) {
  ObjectDefinition<TKVNProcedure>(run, create, KVN_DEFINITION_OPERATIONS(run.Database(), Procedure),
                                  [&](TKVNProcedure& procedure) { FillRoutine(run, procedure); });
}

#undef KVN_DEFINITION_OPERATIONS

// Index, text index and trigger: begun on their table, named by item 0, the table at item
// table_item.
template <typename T>
void TableObjectDefinition(
    TKVNStatementRun& run, bool create, std::int32_t table_item,
    T* (TKVNDatabaseStatementOperations::*begin_create)(const std::string&, TKVNBaseTable*&,
                                                         const std::string&),
    void (TKVNDatabaseStatementOperations::*commit_create)(TKVNBaseTable&, T&),
    void (TKVNDatabaseStatementOperations::*cancel_create)(TKVNBaseTable&, T&),
    T* (TKVNDatabaseStatementOperations::*begin_alter)(const std::string&, TKVNBaseTable*&,
                                                        const std::string&),
    void (TKVNDatabaseStatementOperations::*commit_alter)(TKVNBaseTable&, T&),
    void (TKVNDatabaseStatementOperations::*cancel_alter)(TKVNBaseTable&, T&),
    const std::function<void(TKVNTableDefinitions&, TKVNBaseTable&, T&)>& fill) {
  // The operations and the catalog are both fetched before the update begins, so a missing
  // database is reported while there is still nothing to undo.
  TKVNDatabaseStatementOperations& database = run.Database();
  TKVNCatalog& catalog = run.Catalog();
  // An output of the begin operation, which takes it by reference. Filling, commit and cancel all
  // need the table next to the object, so the pointer stays alive through the whole frame.
  TKVNBaseTable* table = nullptr;
  // The table's position differs by statement: item 1 for an index or a text index, item 2 for a
  // trigger. The object's own name is item 0 in all of them.
  const std::string table_name = run.NameAt(table_item);
  const std::string name = run.NameAt(0);
  T* object = create ? (database.*begin_create)(table_name, table, name)
                     : (database.*begin_alter)(table_name, table, name);
  RunDefinition<T>(
      object,
      [&](T& o) {
        // The helper that reads the clauses is made for this one fill and destroyed with it; it
        // works with the run's evaluator and the catalog of the same database.
        TKVNTableDefinitions definitions(run.Evaluator(), catalog);
        fill(definitions, *table, o);
      },
      [&](T& o) { (database.*(create ? commit_create : commit_alter))(*table, o); },
      [&](T& o) { (database.*(create ? cancel_create : cancel_alter))(*table, o); });
}

#define KVN_TABLE_OBJECT_OPERATIONS(Object) \
  &TKVNDatabaseStatementOperations::BeginCreate##Object,  \
      &TKVNDatabaseStatementOperations::CommitCreate##Object, \
      &TKVNDatabaseStatementOperations::CancelCreate##Object, \
      &TKVNDatabaseStatementOperations::BeginAlter##Object,   \
      &TKVNDatabaseStatementOperations::CommitAlter##Object,  \
      &TKVNDatabaseStatementOperations::CancelAlter##Object

void DefineIndex(TKVNStatementRun& run, bool create) {
  TableObjectDefinition<TKVNIndex>(
      run, create, 1, KVN_TABLE_OBJECT_OPERATIONS(Index),
      [&](TKVNTableDefinitions& definitions, TKVNBaseTable& table, TKVNIndex& index) {
        definitions.FillIndex(table, index, run.Statement());
      });
}

void DefineTextIndex(TKVNStatementRun& run, bool create) {
  // A text index is begun, committed and cancelled as an ordinary index; only the fill step
  // differs. This matches kObjectOperations, where both kinds have the create and alter codes 140
  // and 141.
  TableObjectDefinition<TKVNIndex>(
      run, create, 1, KVN_TABLE_OBJECT_OPERATIONS(Index),
      [&](TKVNTableDefinitions& definitions, TKVNBaseTable& table, TKVNIndex& index) {
        definitions.FillTextIndex(table, index, run.Statement());
      });
}

void DefineTrigger(TKVNStatementRun& run, bool create) {
  TableObjectDefinition<TKVNTrigger>(
      run, create, 2, KVN_TABLE_OBJECT_OPERATIONS(Trigger),
      [&](TKVNTableDefinitions& definitions, TKVNBaseTable& table, TKVNTrigger& trigger) {
        definitions.FillTrigger(table, trigger, run.Statement());
      });
}

#undef KVN_TABLE_OBJECT_OPERATIONS

void CreateTable(TKVNStatementRun& run) {
  TKVNDatabaseStatementOperations& database = run.Database();
  TKVNCatalog& catalog = run.Catalog();
  const TKVNExprToken* name = run.Item(0);
  // An Option of 1 on the name node marks a temporary table. The flag is taken once and steers
  // begin, commit and cancel, because a table begun as temporary has to be finished by the
  // temporary operations.
  const bool temporary = name != nullptr && name->Option == 1;
  // This item holds the query of CREATE TABLE AS: its first sub-item is the query itself, and a
  // second, non-null one asks for the rows too. Without the item the columns come from the
  // statement's own definitions.
  TKVNExprToken* as_query = run.Item(1);
  TKVNBaseTable* table = temporary ? database.BeginCreateTemporaryTable(run.NameAt(0))
                                   : database.BeginCreateTable(run.NameAt(0));
  RunDefinition<TKVNBaseTable>(
      table,
      [&](TKVNBaseTable& t) {
        TKVNTableDefinitions definitions(run.Evaluator(), catalog);
        if (as_query != nullptr)
          definitions.DefineTableFromQuery(t, run.Statement());
        else
          definitions.DefineTable(t, run.Statement());
      },
      [&](TKVNBaseTable& t) {
        if (temporary)
          database.CommitCreateTemporaryTable(t);
        else
          database.CommitCreateTable(t);
      },
      [&](TKVNBaseTable& t) {
        if (temporary)
          database.CancelCreateTemporaryTable(t);
        else
          database.CancelCreateTable(t);
      });
  // WITH DATA: the committed table takes the query's rows.
  if (as_query == nullptr || as_query->ItemCount() < 2 || as_query->Item(1) == nullptr) return;
  TKVNLocalExprEvaluator& evaluator = run.Evaluator();
  // The evaluator reaches the step that copies the rows through a callable set from outside, and
  // calling an empty std::function would throw a bare std::bad_function_call. This test turns that
  // into an engine error naming the table.
  if (!evaluator.TableQueryFiller)
    throw EKVNException(kErrorStatementObject,
                        FormatText("An error occurred with the %s %s (%s)",
                                   {"table", run.NameAt(0), "No query step fills the table"}));
  // Runs after the definition frame has ended, so the table is already committed and an error in
  // the query does not pass through the cancel operation above.
  evaluator.TableQueryFiller(evaluator, *table, *as_query->Item(0));
}

void AlterTable(TKVNStatementRun& run) {
  TKVNDatabaseStatementOperations& database = run.Database();
  TKVNCatalog& catalog = run.Catalog();
  // The stored table stays as it is while the changes go into a copy. The commit operation is
  // given both of them.
  TKVNBaseTable* stored = database.BeginAlterTable(run.NameAt(0));
  // Made by the database's operations and not owned here: it is handed back to the commit or to
  // the cancel operation. It is still null if the copying itself failed, and the cancel receives
  // that null.
  TKVNBaseTable* copy = nullptr;
  RunDefinition<TKVNBaseTable>(
      stored,
      [&](TKVNBaseTable& t) {
        copy = database.CopyTableForAlter(t);
        TKVNTableDefinitions definitions(run.Evaluator(), catalog);
        // The definitions get the copy to change and the stored table beside it, so the clauses
        // can be read against the former state. Prepare follows once the clauses have been
        // applied, before the commit sees the copy.
        definitions.AlterTable(*copy, t, run.Statement());
        copy->Prepare();
      },
      [&](TKVNBaseTable& t) { database.CommitAlterTable(t, *copy); },
      [&](TKVNBaseTable& t) { database.CancelAlterTable(t, copy); });
}

// ---------------------------------------------------------------------------------------------
// CREATE, ALTER, DROP, RENAME, ENABLE and DISABLE by object kind

void HandleDefinition(TKVNStatementRun& run, bool create) {
  // Only databases and tables have separate functions for CREATE and ALTER, because their ALTER
  // works on a copy; the others pass the flag down. A kind without a case does nothing here, but
  // ExecuteStatement has already refused kinds that have no operation code.
  switch (run.Kind()) {
    case kObjectDatabase:
      return create ? CreateDatabase(run) : AlterDatabase(run);
    case kObjectFunction: return DefineFunction(run, create);
    case kObjectIndex: return DefineIndex(run, create);
    case kObjectJob: return DefineJob(run, create);
    case kObjectStore: return DefineStore(run, create);
    case kObjectMigrator: return DefineMigrator(run, create);
    case kObjectProcedure: return DefineProcedure(run, create);
    case kObjectRole: return DefineRole(run, create);
    case kObjectTable: return create ? CreateTable(run) : AlterTable(run);
    case kObjectTextFilter: return DefineTextFilter(run, create);
    case kObjectTextIndex: return DefineTextIndex(run, create);
    case kObjectTrigger: return DefineTrigger(run, create);
    case kObjectUser: return DefineUser(run, create);
    case kObjectView: return DefineView(run, create);
    case kObjectWordGenerator: return DefineWordGenerator(run, create);
    case kObjectModule: return DefineModule(run, create);
    default: return;
  }
}

void HandleDrop(TKVNStatementRun& run) {
  const std::string name = run.NameAt(0);
  switch (run.Kind()) {
    case kObjectDatabase:
      // The item is a flag: its presence alone is passed on, and its value is not evaluated. DROP
      // STORE uses item 1 in the same way.
      return run.Session().DropDatabase(name, run.Item(1) != nullptr);
    case kObjectFunction: return run.Database().DropFunction(name);
    // An index is named within its table, so the operation takes the table from item 1 ahead of
    // the index name. Triggers follow the same order with the table at item 2.
    case kObjectIndex: return run.Database().DropIndex(run.NameAt(1), name);
    case kObjectJob: return run.Session().DropJob(name);
    case kObjectStore: return run.Session().DropStore(name, run.Item(1) != nullptr);
    case kObjectMigrator: return run.Session().DropMigrator(name);
    case kObjectProcedure: return run.Database().DropProcedure(name);
    case kObjectRole: return run.Session().DropRole(name);
    case kObjectTable: return run.Database().DropTable(name);
    case kObjectTextFilter: return run.Session().DropTextFilter(name);
    case kObjectTrigger: return run.Database().DropTrigger(run.NameAt(2), name);
    case kObjectUser: return run.Session().DropUser(name);
    case kObjectView: return run.Database().DropView(name);
    case kObjectWordGenerator: return run.Session().DropWordGenerator(name);
    case kObjectModule:
      // Has to precede the drop itself, since dropping has no begin and cancel frame that could
      // take it back.
      CheckModuleRights(run, FormatText("DROP MODULE %s", {name}));
      return run.Session().DropModule(name);
    default: return;
  }
}

void HandleRename(TKVNStatementRun& run) {
  const std::string name = run.NameAt(0);
  switch (run.Kind()) {
    case kObjectDatabase: return run.Session().RenameDatabase(name, run.NameAt(1));
    case kObjectFunction: return run.Database().RenameFunction(name, run.NameAt(1));
    // The table stands between the two names here: item 0 is the old name, item 1 the table and
    // item 2 the new name. The statements without a table have the new name at item 1.
    case kObjectIndex: return run.Database().RenameIndex(run.NameAt(1), name, run.NameAt(2));
    case kObjectJob: return run.Session().RenameJob(name, run.NameAt(1));
    case kObjectStore: return run.Session().RenameStore(name, run.NameAt(1));
    case kObjectMigrator: return run.Session().RenameMigrator(name, run.NameAt(1));
    case kObjectProcedure: return run.Database().RenameProcedure(name, run.NameAt(1));
    case kObjectRole: return run.Session().RenameRole(name, run.NameAt(1));
    case kObjectTable: return run.Database().RenameTable(name, run.NameAt(1));
    case kObjectTextFilter: return run.Session().RenameTextFilter(name, run.NameAt(1));
    case kObjectTrigger:
      // With the table at item 2, the new name of a trigger moves on to item 3.
      return run.Database().RenameTrigger(run.NameAt(2), name, run.NameAt(3));
    case kObjectUser: return run.Session().RenameUser(name, run.NameAt(1));
    case kObjectView: return run.Database().RenameView(name, run.NameAt(1));
    case kObjectWordGenerator: return run.Session().RenameWordGenerator(name, run.NameAt(1));
    case kObjectModule: return run.Session().RenameModule(name, run.NameAt(1));
    default: return;
  }
}

// ---------------------------------------------------------------------------------------------
// Other statements

void HandleBackup(TKVNStatementRun& run) {
  const std::string database = run.NameAt(0);
  const std::string backup = run.NameAt(1);
  const std::string store = run.NameAt(2);
  // Both names are checked before the clauses are evaluated and before the session is called, so a
  // refused name has no effect.
  CheckPlainName("backup", backup);
  CheckPlainName("store", store);
  // An empty list, given or absent, means the whole database; TableListText writes it in the log
  // as "All Tables".
  const std::vector<std::string> tables = TKVNStatementRun::Names(run.Item(3));
  const std::string description = run.Text(run.Item(4));
  const std::int32_t compression = run.Integer(run.Item(5), kDefaultCompression);
  const bool include_catalog = run.Item(6) != nullptr;
  const bool catalog_only = run.Item(7) != nullptr;
  const bool exclude_published = run.Item(8) != nullptr;
  // The clause says what to leave out while the session is told what to include, so the flag is
  // turned round in the call. The log line below reports it in the sense of the clause.
  run.Session().BackupDatabase(database, backup, store, tables, description, compression,
                               include_catalog, catalog_only, !exclude_published);
  // Reached only when the backup has returned without an exception. The 51 is the code
  // PlainOperationCode gives for BACKUP, so the success and a failure share one operation in the
  // log.
  run.WriteInformation(
      51, FormatText("Database: %s Backup Name: %s Destination: %s Tables: %s Description: %s "
                     "Compression: %s Catalog Included: %s Published Updates Excluded: %s",
                     {database, backup, store, TableListText(tables), description,
                      std::to_string(compression), YesNo(include_catalog),
                      YesNo(exclude_published)}));
}

void HandleRestore(TKVNStatementRun& run) {
  const std::string database = run.NameAt(0);
  const std::string backup = run.NameAt(1);
  const std::string store = run.NameAt(2);
  CheckPlainName("backup", backup);
  CheckPlainName("store", store);
  const std::vector<std::string> tables = TKVNStatementRun::Names(run.Item(3));
  const bool include_catalog = run.Item(4) != nullptr;
  const bool catalog_only = run.Item(5) != nullptr;
  // Passed on as it is, without the negation BACKUP needs for its own clause about published
  // updates.
  const bool reset_published = run.Item(6) != nullptr;
  run.Session().RestoreDatabase(database, backup, store, tables, include_catalog, catalog_only,
                                reset_published);
  run.WriteInformation(
      53, FormatText("Database: %s Backup Name: %s Destination: %s Tables: %s Catalog Included: "
                     "%s Published Tables Reset: %s",
                     {database, backup, store, TableListText(tables), YesNo(include_catalog),
                      YesNo(reset_published)}));
}

void HandlePublication(TKVNStatementRun& run, bool publish) {
  const std::string database = run.NameAt(0);
  const std::vector<std::string> tables = TKVNStatementRun::Names(run.Item(1));
  if (publish) {
    // Only PUBLISH has this clause. An Option of 1 selects the one setting; an absent clause or
    // another value selects the other.
    const TKVNExprToken* granularity = run.Item(2);
    run.Session().PublishDatabase(database, tables,
                                  granularity != nullptr && granularity->Option == 1);
  } else {
    run.Session().UnpublishDatabase(database, tables);
  }
  run.WriteInformation(publish ? 55 : 56, FormatText("Database: %s Tables: %s",
                                                     {database, TableListText(tables)}));
}

void HandleSaveUpdates(TKVNStatementRun& run) {
  const std::string database = run.NameAt(0);
  const std::string updates = run.NameAt(1);
  const std::string store = run.NameAt(2);
  CheckPlainName("updates", updates);
  CheckPlainName("store", store);
  const std::vector<std::string> tables = TKVNStatementRun::Names(run.Item(3));
  const std::string description = run.Text(run.Item(4));
  const std::int32_t compression = run.Integer(run.Item(5), kDefaultCompression);
  // The fourth argument is the compression and the third a flag from the presence of item 6. The
  // session takes the tables and the store last, in another order than the statement has them.
  run.Session().SaveUpdates(database, updates, run.Item(6) != nullptr, compression, description,
                            tables, store);
  run.WriteInformation(
      57, FormatText("Database: %s Updates Name: %s Destination: %s Tables: %s Description: %s "
                     "Compression: %s",
                     {database, updates, store, TableListText(tables), description,
                      std::to_string(compression)}));
}

void HandleLoadUpdates(TKVNStatementRun& run) {
  const std::string database = run.NameAt(0);
  const std::string updates = run.NameAt(1);
  const std::string store = run.NameAt(2);
  CheckPlainName("updates", updates);
  CheckPlainName("store", store);
  const std::vector<std::string> tables = TKVNStatementRun::Names(run.Item(3));
  run.Session().LoadUpdates(database, updates, run.Item(4) != nullptr, tables, store);
  run.WriteInformation(59, FormatText("Database: %s Updates Name: %s Destination: %s Tables: %s",
                                      {database, updates, store, TableListText(tables)}));
}

// USING name = value pairs, the values evaluated as texts.
std::vector<TKVNParameterAssignment> ParameterAssignments(const TKVNStatementRun& run,
                                                          const TKVNExprToken* list) {
  std::vector<TKVNParameterAssignment> parameters;
  // The list may be null, which gives no parameters. The loop condition tests for that first, so
  // ItemCount is not called on a missing list.
  for (std::int32_t i = 0; list != nullptr && i < list->ItemCount(); ++i) {
    const TKVNExprToken* pair = list->Item(i);
    if (pair == nullptr) continue;
    // The left side is taken as a name and not evaluated; only the right side is. A value that is
    // null arrives as an empty text.
    parameters.push_back({TKVNStatementRun::Name(pair->Left()), run.Text(pair->Right())});
  }
  return parameters;
}

// The object type of a privilege's object node, and whether the session grants it.
bool PrivilegeObjectType(const TKVNExprToken* object, std::int32_t& type) {
  // Two answers in one: type is set in each case, and the result tells whether the session or the
  // current database makes the grant. A missing object has kind 0 and, like other unlisted kinds,
  // falls to the default, where it counts as a table.
  switch (object != nullptr ? object->Kind : 0) {
    case kKindDatabaseName: type = kGrantOnDatabase; return true;
    case kKindStoreName: type = kGrantOnStore; return true;
    case kKindViewName: type = kGrantOnView; return false;
    case kKindProcedure: type = kGrantOnProcedure; return false;
    case kKindFunction: type = kGrantOnFunction; return false;
    default: type = kGrantOnTable; return false;
  }
}

void HandlePrivileges(TKVNStatementRun& run, bool grant) {
  const TKVNExprToken* privileges = run.Item(0);
  const TKVNExprToken* object = run.Item(1);
  const std::vector<std::string> grantees = TKVNStatementRun::Names(run.Item(2));
  std::int32_t type = 0;
  // Decides the receiver once for the whole statement. Grants on databases and stores therefore
  // work without an open database, while those on tables, views, procedures and functions need
  // one.
  const bool session_object = PrivilegeObjectType(object, type);
  const std::string object_name = TKVNStatementRun::Name(object);
  // Each privilege is combined with each grantee: two privileges for three grantees make six
  // calls. They are separate calls, so when one throws, the ones before it have been made and the
  // rest are not.
  for (const std::string& privilege_name : TKVNStatementRun::Names(privileges)) {
    const std::int32_t privilege = PrivilegeIndex(privilege_name);
    for (const std::string& grantee : grantees) {
      if (session_object) {
        if (grant)
          run.Session().GrantPrivilege(grantee, object_name, privilege, type);
        else
          run.Session().RevokePrivilege(grantee, object_name, privilege, type);
      } else {
        if (grant)
          run.Database().GrantPrivilege(grantee, object_name, privilege, type);
        else
          run.Database().RevokePrivilege(grantee, object_name, privilege, type);
      }
    }
  }
}

void HandleRoles(TKVNStatementRun& run, bool grant) {
  const std::vector<std::string> grantees = TKVNStatementRun::Names(run.Item(1));
  // Goes through the pairs role by role, so all grantees receive the first role before the second
  // one is begun. An empty list on either side makes no call.
  for (const std::string& role : TKVNStatementRun::Names(run.Item(0)))
    for (const std::string& grantee : grantees) {
      if (grant)
        run.Session().GrantRole(grantee, role);
      else
        run.Session().RevokeRole(grantee, role);
    }
}

// The first character of a text clause, or the default when the clause is absent or empty.
char FirstChar(const TKVNStatementRun& run, const TKVNExprToken* node, char fallback) {
  const std::string text = run.Text(node);
  // Longer texts are cut to their first character, so ";;" gives ';'. A null clause reaches this
  // as an empty text and takes the fallback as well, so a quote character cannot be switched off
  // by an empty text.
  return text.empty() ? fallback : text[0];
}

void HandleTransfer(TKVNStatementRun& run, bool import) {
  TKVNTransferSettings settings;
  const TKVNExprToken* table = run.Item(kTransferTable);
  if (table != nullptr) {
    // The schema is kept apart from the table's name, because the operations receive only these
    // settings and not the node.
    settings.SchemaName = table->SchemaName;
    settings.TableName = table->Name;
  }
  settings.FileName = run.NameAt(kTransferFile);
  settings.StoreName = run.NameAt(kTransferStore);
  CheckPlainName("file", settings.FileName);
  CheckPlainName("store", settings.StoreName);
  settings.Columns = TKVNStatementRun::Names(run.Item(kTransferColumns));
  // The statement's Option is the format here, with 1 for XML; any other value means delimited
  // text.
  settings.Format = run.Kind() == 1 ? kTransferXML : kTransferDelimited;
  const TKVNExprToken* encoding = run.Item(kTransferEncoding);
  settings.Encoding = encoding != nullptr ? encoding->Option : kEncodingAuto;
  settings.DelimiterChar = FirstChar(run, run.Item(kTransferDelimiter), ',');
  settings.QuoteChar = FirstChar(run, run.Item(kTransferQuote), '"');
  settings.DecimalChar = FirstChar(run, run.Item(kTransferDecimal), '.');
  // The same three characters are passed once more in packed form, so this must come after they
  // have been set.
  settings.PackedChars =
      PackTransferChars(settings.DelimiterChar, settings.QuoteChar, settings.DecimalChar);
  settings.DateFormat = run.Text(run.Item(kTransferDateFormat), "yyyy-mm-dd");
  // Without the clause the settings keep their own time format and AM and PM texts; no default is
  // supplied here.
  if (const TKVNExprToken* time = run.Item(kTransferTimeFormat)) {
    settings.TimeFormat = run.Text(time);
    // AM and PM come as a pair. A node with fewer than two sub-items changes neither of them.
    if (time->ItemCount() >= 2) {
      settings.AMText = run.Text(time->Item(0), "AM");
      settings.PMText = run.Text(time->Item(1), "PM");
    }
  }
  if (const TKVNExprToken* booleans = run.Item(kTransferBooleans);
      booleans != nullptr && booleans->ItemCount() >= 2) {
    settings.TrueText = run.Text(booleans->Item(0), "TRUE");
    settings.FalseText = run.Text(booleans->Item(1), "FALSE");
  }
  settings.UseHeaders = run.Item(kTransferHeaders) != nullptr;
  // -1 is passed when there is no limit clause, which keeps it apart from a written 0.
  settings.MaxRows = run.Integer(run.Item(kTransferMaxRows), -1);
  if (import)
    run.Database().ImportTable(settings);
  else
    run.Database().ExportTable(settings);
}

void HandleStatement(TKVNStatementRun& run) {
  switch (run.Code()) {
    case kStmtCreate: return HandleDefinition(run, true);
    case kStmtAlter: return HandleDefinition(run, false);
    case kStmtDrop: return HandleDrop(run);
    case kStmtRename: return HandleRename(run);
    // For both trigger statements the table is item 2 and the trigger item 0, but the operations
    // want the table first.
    case kStmtEnableTrigger:
      return run.Database().EnableTrigger(run.NameAt(2), run.NameAt(0));
    case kStmtDisableTrigger:
      return run.Database().DisableTrigger(run.NameAt(2), run.NameAt(0));
    case kStmtBackup: return HandleBackup(run);
    case kStmtSetBackupsStore: return run.Session().SetBackupsStore(run.NameAt(0));
    case kStmtCopyFile: {
      const std::string source = run.NameAt(0);
      const std::string source_store = run.NameAt(1);
      const std::string target = run.NameAt(2);
      const std::string target_store = run.NameAt(3);
      CheckPlainName("file", source);
      CheckPlainName("file", target);
      // The stores are optional in COPY FILE, and an absent one has an empty name that
      // CheckPlainName would refuse. The check is therefore made only for a name that is there;
      // the two file names are always checked.
      if (!source_store.empty()) CheckPlainName("store", source_store);
      if (!target_store.empty()) CheckPlainName("store", target_store);
      return run.Session().CopyFileInStore(source, source_store, target, target_store);
    }
    case kStmtDeleteFile:
      CheckPlainName("file", run.NameAt(0));
      CheckPlainName("store", run.NameAt(1));
      // The operation takes the store ahead of the file, the reverse of the statement's items.
      // Both are plain strings, so the compiler would not notice them being swapped.
      return run.Session().DeleteFileInStore(run.NameAt(1), run.NameAt(0));
    case kStmtRenameFile:
      CheckPlainName("file", run.NameAt(0));
      CheckPlainName("store", run.NameAt(1));
      // The new name is checked like the old one, so a rename cannot move the file to another
      // folder.
      CheckPlainName("file", run.NameAt(2));
      return run.Session().RenameFileInStore(run.NameAt(1), run.NameAt(0), run.NameAt(2));
    case kStmtDisconnectSession:
      return run.Session().DisconnectServerSession(run.Integer(run.Item(0), 0));
    case kStmtRemoveSession:
      return run.Session().RemoveServerSession(run.Integer(run.Item(0), 0));
    case kStmtResetSessionStatistics:
      // The session number is evaluated but every table of the session starts again.
      run.Integer(run.Item(0), 0);
      return run.Session().ResetSessionStatistics();
    case kStmtEmpty: return run.Database().EmptyTable(run.NameAt(0), run.Item(1) != nullptr);
    case kStmtExport: return HandleTransfer(run, false);
    case kStmtImport: return HandleTransfer(run, true);
    case kStmtSetFilesStore: return run.Session().SetFilesStore(run.NameAt(0));
    case kStmtGrantPrivileges: return HandlePrivileges(run, true);
    case kStmtRevokePrivileges: return HandlePrivileges(run, false);
    case kStmtGrantRoles: return HandleRoles(run, true);
    case kStmtRevokeRoles: return HandleRoles(run, false);
    case kStmtLoadUpdates: return HandleLoadUpdates(run);
    case kStmtSaveUpdates: return HandleSaveUpdates(run);
    case kStmtMigrate:
      // The USING pairs are evaluated while the arguments are built, so an error in one of them
      // comes before the migration starts.
      return run.Database().MigrateDatabase(
          run.NameAt(0), ParameterAssignments(run, run.Item(1)), run.Item(2) != nullptr);
    case kStmtSetMigrator:
      return run.Session().SetMigrator(run.NameAt(0), ParameterAssignments(run, run.Item(1)));
    case kStmtOptimize: return run.Database().OptimizeTable(run.NameAt(0), run.NameAt(1));
    case kStmtPublish: return HandlePublication(run, true);
    case kStmtUnpublish: return HandlePublication(run, false);
    case kStmtRepair: return run.Database().RepairTable(run.NameAt(0), run.Item(1) != nullptr);
    case kStmtVerify: return run.Database().VerifyTable(run.NameAt(0), run.Item(1) != nullptr);
    case kStmtRestore: return HandleRestore(run);
    case kStmtSetUpdatesStore: return run.Session().SetUpdatesStore(run.NameAt(0));
    // Reaching this would mean that HasStatementHandler accepts a code without a case above. Such
    // a statement would end without an error, so a new code has to be added in both places.
    default: return;
  }
}

}  // namespace

// Must agree with the switches in HandleStatement, HandleDrop and the others, since
// ExecuteStatement relies on this answer alone. The operation codes double as the list of
// supported statements: a code other than 0 means that a handler exists.
bool HasStatementHandler(std::uint8_t code, std::int32_t object_kind) {
  if (code == kStmtEnableTrigger || code == kStmtDisableTrigger)
    return object_kind == kObjectTrigger;
  if (IsObjectStatement(code)) return StatementOperationCode(code, object_kind) != 0;
  switch (code) {
    // These three have handlers but no operation code, so they are listed by hand. The missing
    // code also means that ExecuteStatement does not log their failures.
    case kStmtDisconnectSession:
    case kStmtRemoveSession:
    case kStmtResetSessionStatistics:
      return true;
    default:
      return PlainOperationCode(code) != 0;
  }
}

std::int32_t StatementOperationCode(std::uint8_t code, std::int32_t object_kind) {
  // ENABLE and DISABLE exist for triggers only and have no column in kObjectOperations, so they
  // are answered before the table is consulted.
  if (code == kStmtEnableTrigger) return object_kind == kObjectTrigger ? 155 : 0;
  if (code == kStmtDisableTrigger) return object_kind == kObjectTrigger ? 156 : 0;
  if (IsObjectStatement(code)) {
    // Guards the array index. Row 0 is shut out as well, so kinds 1 to 16 are accepted, and a node
    // with another Option gives 0 and is then refused.
    if (object_kind < 1 || object_kind >= static_cast<std::int32_t>(kObjectOperations.size()))
      return 0;
    const TKVNObjectOperations& operations = kObjectOperations[object_kind];
    switch (code) {
      case kStmtCreate: return operations.create;
      case kStmtAlter: return operations.alter;
      case kStmtDrop: return operations.drop;
      // Only RENAME is left at this point, as the trigger statements have returned above.
      default: return operations.rename;
    }
  }
  return PlainOperationCode(code);
}

void LogStatementFailure(TKVNSessionServices& session, std::int32_t operation) {
  try {
    // Rethrows the exception being handled just to sort it by type, so this may only be called
    // from inside a catch block; with none active, a bare throw ends the program through
    // std::terminate. The exception is caught again below, and the caller decides whether it goes
    // on.
    throw;
  } catch (const EKVNException& e) {
    session.LogException(operation, e.ErrorCode(), e.ErrorMsg());
  } catch (const std::exception& e) {
    // Exceptions from outside the engine have no error code of their own, so they are logged under
    // kForeignErrorCode with their text. The engine's type is caught first so that its code is not
    // lost here if it derives from std::exception.
    session.LogException(operation, kForeignErrorCode, e.what());
  } catch (...) {
    session.LogException(operation, kForeignErrorCode, "");
  }
}

std::int32_t PackTransferChars(char delimiter, char quote, char decimal) {
  // One byte for each character: decimal lowest, quote in the middle, delimiter on top. A comma, a
  // double quote and a point, 0x2C, 0x22 and 0x2E, give 0x2C222E, which is 2892334. The casts to
  // unsigned char stop a character from 128 up from being sign-extended over the bytes beside it.
  return static_cast<std::int32_t>(static_cast<unsigned char>(decimal)) |
         static_cast<std::int32_t>(static_cast<unsigned char>(quote)) << 8 |
         static_cast<std::int32_t>(static_cast<unsigned char>(delimiter)) << 16;
}

std::string TableListText(const std::vector<std::string>& tables) {
  // An empty list stands for the whole database in the statements that use this, so it gets words
  // of its own instead of an empty text. Two tables A and B give "A, B".
  if (tables.empty()) return "All Tables";
  std::string text;
  for (const std::string& table : tables) {
    if (!text.empty()) text += ", ";
    text += table;
  }
  return text;
}

void TKVNLocalExprEvaluator::ExecuteStatement(TKVNExprToken& statement) {
  // The kind is passed on only for object statements. Another statement's Option, such as the XML
  // mark of IMPORT, must not be looked up as an object kind, so it is replaced by 0.
  const std::int32_t kind = IsObjectStatement(statement.Code) ? statement.Option : 0;
  // The node's kind is tested first, because Code and Option have the meaning used here only in a
  // statement node. The refusal is thrown outside the try block and so is not logged by this
  // function.
  if (statement.Kind != kKindStatement || !HasStatementHandler(statement.Code, kind))
    throw EKVNException(kErrorNotHandled,
                        FormatText("The %s cannot be executed by a prepared statement",
                                   {"statement"}));
  const std::int32_t operation = StatementOperationCode(statement.Code, kind);
  TKVNStatementRun run(*this, statement);
  try {
    HandleStatement(run);
  } catch (...) {
    // Called inside the catch block, as LogStatementFailure requires. A code of 0 leaves the
    // failure out of the log, but the caller still receives the exception through the rethrow
    // below.
    if (operation != 0) LogStatementFailure(Session(), operation);
    throw;
  }
}

}  // namespace kvn
