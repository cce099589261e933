// The operations of the current database and of the session as statement handlers call them,
// recorded in one list: every call becomes "Name(arg, arg, ...)" (texts as they came, lists in
// brackets, flags as true/false). Begin operations give fresh objects of the test's catalog and
// configuration (or, for ALTER, a stored object a test put there), which the double owns. A
// test can make one named operation fail with an engine error.
#ifndef TESTS_DBENGINE_QUERY_LOCAL_STATEMENT_OPERATIONS_DOUBLE_H
#define TESTS_DBENGINE_QUERY_LOCAL_STATEMENT_OPERATIONS_DOUBLE_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/authorizations.h"
#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/config.h"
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
#include "dbengine/query/statement_operations.h"

namespace kvn::testing {

// Stands in for the real operation layer when statement handlers are tested, so a test can compare
// plain text with what a handler asked for. One recorder turns each call's arguments into text
// through overloads, appends the line, and only then throws if that operation was chosen to fail.
// Two doubles, one for the database and one for the session, hold a reference to a recorder; given
// the same one, their calls interleave in a single ordered list. Begin methods record first and
// then hand out an object, while the Commit and Cancel methods mainly record. Objects made on the
// way stay owned by the double that made them, so a test can examine them after the handler has
// finished.
class OperationsRecord {
 public:
  static std::string Arg(const std::string& text) { return text; }
  // Needed beside the bool overload: a character pointer converts to bool by a built-in
  // conversion, which C++ prefers to building a std::string, so a literal would otherwise be
  // recorded as "true".
  static std::string Arg(const char* text) { return text; }
  // An exact match for flags; without it a bool would be promoted to the integer overload and come
  // out as "1" or "0".
  static std::string Arg(bool flag) { return flag ? "true" : "false"; }
  static std::string Arg(std::int32_t number) { return std::to_string(number); }
  // Gives "[a, b]" for the two entries a and b, and "[]" for an empty list, so an empty list stays
  // visible in the recorded line.
  static std::string Arg(const std::vector<std::string>& list) {
    std::string text = "[";
    for (std::size_t i = 0; i < list.size(); ++i) text += (i == 0 ? "" : ", ") + list[i];
    return text + "]";
  }
  // Each assignment is written as name, equals sign and value, so x=1 and y=2 become "[x=1, y=2]".
  static std::string Arg(const std::vector<TKVNParameterAssignment>& list) {
    std::string text = "[";
    for (std::size_t i = 0; i < list.size(); ++i)
      text += (i == 0 ? "" : ", ") + list[i].Name + "=" + list[i].Value;
    return text + "]";
  }
  // Takes tables, views, users and the other catalog objects through their common base. Only the
  // name at the moment of the call is recorded; other properties must be checked on the object
  // itself.
  static std::string Arg(const TKVNConfigObject& object) { return object.GetName(); }
  // For arguments that may be missing, such as the working copy of a cancelled ALTER. A null
  // pointer becomes "none" instead of being dereferenced. Pointers to derived objects land here
  // and not at the bool overload, because conversion to a base pointer ranks higher.
  static std::string Arg(const TKVNConfigObject* object) {
    return object != nullptr ? object->GetName() : "none";
  }

  // Builds the line by choosing an Arg overload for each argument at compile time, so a new
  // argument type needs its own overload or must convert to an existing one. Call("DropStore",
  // "s", true) appends "DropStore(s, true)".
  template <typename... Args>
  void Call(const std::string& name, const Args&... args) {
    std::string text = name + "(";
    // The fold below runs left to right over the comma operator, and the flag drops the separator
    // before the first argument. With no arguments the fold does nothing, which leaves "Name()".
    bool first = true;
    ((text += (first ? "" : ", ") + Arg(args), first = false), ...);
    // The line is stored before the failure check, so a call that is made to fail still appears in
    // the list, as its last entry at that moment.
    Calls.push_back(text + ")");
    // The whole recorded name is compared, including a prefix such as "db." or "session.". The
    // setting is not cleared after the throw, so the same operation fails again until the test
    // changes it.
    if (name == FailOn) throw EKVNException(FailCode, FailMessage);
  }

  std::vector<std::string> Calls;
  // Empty by default, which matches no recorded operation, so nothing fails unless a test asks for
  // it.
  std::string FailOn;  // the operation that raises, by name
  std::int32_t FailCode = 401;
  std::string FailMessage = "The operation failed";
};

// The catalog's objects: the table a test names is looked up in the catalog; new objects are
// made for the catalog and kept.
class DatabaseOperationsDouble : public TKVNDatabaseStatementOperations {
 public:
  // Only references are kept, and the objects made later receive pointers to the same
  // configuration and catalog. All three arguments must therefore outlive this double.
  DatabaseOperationsDouble(OperationsRecord& record, TKVNConfig& config, TKVNCatalog& catalog)
      : record_(record), config_(config), catalog_(catalog) {}

  // Recording comes first, so when this operation is set to fail no table is made and Made stays
  // as it was. The returned pointer is owned by Made and the caller must not delete it.
  TKVNBaseTable* BeginCreateTable(const std::string& name) override {
    record_.Call("BeginCreateTable", name);
    return NewTable(name);
  }
  // Nothing is applied or released here: the table stays in Made after a commit just as after a
  // cancel, and a test reads the finished definition from there.
  void CommitCreateTable(TKVNBaseTable& table) override {
    record_.Call("CommitCreateTable", table);
  }
  void CancelCreateTable(TKVNBaseTable& table) override {
    record_.Call("CancelCreateTable", table);
  }
  TKVNBaseTable* BeginCreateTemporaryTable(const std::string& name) override {
    record_.Call("BeginCreateTemporaryTable", name);
    return NewTable(name);
  }
  void CommitCreateTemporaryTable(TKVNBaseTable& table) override {
    record_.Call("CommitCreateTemporaryTable", table);
  }
  void CancelCreateTemporaryTable(TKVNBaseTable& table) override {
    record_.Call("CancelCreateTemporaryTable", table);
  }
  // Unlike the CREATE path, this gives the table found in the catalog, so a test has to put the
  // table there first. The result is not added to Made.
  TKVNBaseTable* BeginAlterTable(const std::string& name) override {
    record_.Call("BeginAlterTable", name);
    return Table(name);
  }
  // Makes a second table under the same name and fills it from the original with Assign. The
  // handler can change the copy while the catalog's table keeps its state, and the copy ends up at
  // the back of Made.
  TKVNBaseTable* CopyTableForAlter(TKVNBaseTable& table) override {
    record_.Call("CopyTableForAlter", table);
    TKVNBaseTable* copy = NewTable(table.GetName());
    copy->Assign(table);
    return copy;
  }
  // The working copy is not written back to the table. As only names are recorded, a copy that
  // kept its name gives "CommitAlterTable(t, t)", and the altered columns have to be checked on
  // the copy in Made.
  void CommitAlterTable(TKVNBaseTable& table, TKVNBaseTable& working_copy) override {
    record_.Call("CommitAlterTable", table, working_copy);
  }
  // The working copy is a pointer because the ALTER can be cancelled before a copy exists; that
  // case is recorded as "CancelAlterTable(t, none)".
  void CancelAlterTable(TKVNBaseTable& table, TKVNBaseTable* working_copy) override {
    record_.Call("CancelAlterTable", table, working_copy);
  }
  void DropTable(const std::string& name) override { record_.Call("DropTable", name); }
  void RenameTable(const std::string& old_name, const std::string& new_name) override {
    record_.Call("RenameTable", old_name, new_name);
  }
  void EmptyTable(const std::string& name, bool ignore_constraints) override {
    record_.Call("EmptyTable", name, ignore_constraints);
  }
  void RepairTable(const std::string& name, bool flag) override {
    record_.Call("RepairTable", name, flag);
  }
  void VerifyTable(const std::string& name, bool flag) override {
    record_.Call("VerifyTable", name, flag);
  }
  // An empty index name still takes its place in the line: table t without an index name gives
  // "OptimizeTable(t, )", with the separator kept.
  void OptimizeTable(const std::string& name, const std::string& index_name) override {
    record_.Call("OptimizeTable", name, index_name);
  }

  TKVNView* BeginCreateView(const std::string& name) override {
    record_.Call("BeginCreateView", name);
    return Keep(new TKVNView(&config_, &catalog_, nullptr), name);
  }
  void CommitCreateView(TKVNView& view) override { record_.Call("CommitCreateView", view); }
  void CancelCreateView(TKVNView& view) override { record_.Call("CancelCreateView", view); }
  // Gives a new view that carries only the requested name, not a definition found in the catalog.
  // A handler that keeps unmentioned properties will therefore see the defaults of a new view.
  TKVNView* BeginAlterView(const std::string& name) override {
    record_.Call("BeginAlterView", name);
    return Keep(new TKVNView(&config_, &catalog_, nullptr), name);
  }
  void CommitAlterView(TKVNView& view) override { record_.Call("CommitAlterView", view); }
  void CancelAlterView(TKVNView& view) override { record_.Call("CancelAlterView", view); }
  void DropView(const std::string& name) override { record_.Call("DropView", name); }
  void RenameView(const std::string& old_name, const std::string& new_name) override {
    record_.Call("RenameView", old_name, new_name);
  }

  // Returns two things: the table through the reference parameter, looked up in the catalog, and a
  // new index owned by Made. If this operation is set to fail, the exception leaves before the
  // assignment and the caller's table pointer keeps its old value.
  TKVNIndex* BeginCreateIndex(const std::string& table_name, TKVNBaseTable*& table,
                              const std::string& index_name) override {
    record_.Call("BeginCreateIndex", table_name, index_name);
    table = Table(table_name);
    return Keep(new TKVNIndex(&config_, &catalog_), index_name);
  }
  void CommitCreateIndex(TKVNBaseTable& table, TKVNIndex& index) override {
    record_.Call("CommitCreateIndex", table, index);
  }
  void CancelCreateIndex(TKVNBaseTable& table, TKVNIndex& index) override {
    record_.Call("CancelCreateIndex", table, index);
  }
  // The table is the catalog's, but the index is a fresh one with just its name set, even if the
  // table already has an index of that name.
  TKVNIndex* BeginAlterIndex(const std::string& table_name, TKVNBaseTable*& table,
                             const std::string& index_name) override {
    record_.Call("BeginAlterIndex", table_name, index_name);
    table = Table(table_name);
    return Keep(new TKVNIndex(&config_, &catalog_), index_name);
  }
  void CommitAlterIndex(TKVNBaseTable& table, TKVNIndex& index) override {
    record_.Call("CommitAlterIndex", table, index);
  }
  void CancelAlterIndex(TKVNBaseTable& table, TKVNIndex& index) override {
    record_.Call("CancelAlterIndex", table, index);
  }
  void DropIndex(const std::string& table_name, const std::string& index_name) override {
    record_.Call("DropIndex", table_name, index_name);
  }
  void RenameIndex(const std::string& table_name, const std::string& old_name,
                   const std::string& new_name) override {
    record_.Call("RenameIndex", table_name, old_name, new_name);
  }

  // Follows the same pattern as for indexes: the table comes from the catalog through the
  // reference parameter and the trigger is new and kept. The table is recorded by the requested
  // name, before the lookup.
  TKVNTrigger* BeginCreateTrigger(const std::string& table_name, TKVNBaseTable*& table,
                                  const std::string& trigger_name) override {
    record_.Call("BeginCreateTrigger", table_name, trigger_name);
    table = Table(table_name);
    return Keep(new TKVNTrigger(&config_, &catalog_), trigger_name);
  }
  void CommitCreateTrigger(TKVNBaseTable& table, TKVNTrigger& trigger) override {
    record_.Call("CommitCreateTrigger", table, trigger);
  }
  void CancelCreateTrigger(TKVNBaseTable& table, TKVNTrigger& trigger) override {
    record_.Call("CancelCreateTrigger", table, trigger);
  }
  TKVNTrigger* BeginAlterTrigger(const std::string& table_name, TKVNBaseTable*& table,
                                 const std::string& trigger_name) override {
    record_.Call("BeginAlterTrigger", table_name, trigger_name);
    table = Table(table_name);
    return Keep(new TKVNTrigger(&config_, &catalog_), trigger_name);
  }
  void CommitAlterTrigger(TKVNBaseTable& table, TKVNTrigger& trigger) override {
    record_.Call("CommitAlterTrigger", table, trigger);
  }
  void CancelAlterTrigger(TKVNBaseTable& table, TKVNTrigger& trigger) override {
    record_.Call("CancelAlterTrigger", table, trigger);
  }
  void DropTrigger(const std::string& table_name, const std::string& trigger_name) override {
    record_.Call("DropTrigger", table_name, trigger_name);
  }
  void RenameTrigger(const std::string& table_name, const std::string& old_name,
                     const std::string& new_name) override {
    record_.Call("RenameTrigger", table_name, old_name, new_name);
  }
  // Enabling and disabling are recorded as separate operations and change no trigger object, so a
  // test checks the call and not a state.
  void EnableTrigger(const std::string& table_name, const std::string& trigger_name) override {
    record_.Call("EnableTrigger", table_name, trigger_name);
  }
  void DisableTrigger(const std::string& table_name, const std::string& trigger_name) override {
    record_.Call("DisableTrigger", table_name, trigger_name);
  }

  TKVNFunction* BeginCreateFunction(const std::string& name) override {
    record_.Call("BeginCreateFunction", name);
    return Keep(new TKVNFunction(&config_, &catalog_), name);
  }
  void CommitCreateFunction(TKVNFunction& function) override {
    record_.Call("CommitCreateFunction", function);
  }
  void CancelCreateFunction(TKVNFunction& function) override {
    record_.Call("CancelCreateFunction", function);
  }
  // Makes a new function as the CREATE path does, so the two differ only in the recorded name. The
  // same holds for procedures below.
  TKVNFunction* BeginAlterFunction(const std::string& name) override {
    record_.Call("BeginAlterFunction", name);
    return Keep(new TKVNFunction(&config_, &catalog_), name);
  }
  void CommitAlterFunction(TKVNFunction& function) override {
    record_.Call("CommitAlterFunction", function);
  }
  void CancelAlterFunction(TKVNFunction& function) override {
    record_.Call("CancelAlterFunction", function);
  }
  void DropFunction(const std::string& name) override { record_.Call("DropFunction", name); }
  void RenameFunction(const std::string& old_name, const std::string& new_name) override {
    record_.Call("RenameFunction", old_name, new_name);
  }

  TKVNProcedure* BeginCreateProcedure(const std::string& name) override {
    record_.Call("BeginCreateProcedure", name);
    return Keep(new TKVNProcedure(&config_, &catalog_), name);
  }
  void CommitCreateProcedure(TKVNProcedure& procedure) override {
    record_.Call("CommitCreateProcedure", procedure);
  }
  void CancelCreateProcedure(TKVNProcedure& procedure) override {
    record_.Call("CancelCreateProcedure", procedure);
  }
  TKVNProcedure* BeginAlterProcedure(const std::string& name) override {
    record_.Call("BeginAlterProcedure", name);
    return Keep(new TKVNProcedure(&config_, &catalog_), name);
  }
  void CommitAlterProcedure(TKVNProcedure& procedure) override {
    record_.Call("CommitAlterProcedure", procedure);
  }
  void CancelAlterProcedure(TKVNProcedure& procedure) override {
    record_.Call("CancelAlterProcedure", procedure);
  }
  void DropProcedure(const std::string& name) override { record_.Call("DropProcedure", name); }
  void RenameProcedure(const std::string& old_name, const std::string& new_name) override {
    record_.Call("RenameProcedure", old_name, new_name);
  }

  // The session double has a method of the same name, so the recorded name carries "db." to tell
  // the two apart in a shared list. Privilege 3 on object type 1 gives "db.GrantPrivilege(u, t, 3,
  // 1)".
  void GrantPrivilege(const std::string& grantee, const std::string& object_name,
                      std::int32_t privilege, std::int32_t object_type) override {
    record_.Call("db.GrantPrivilege", grantee, object_name, privilege, object_type);
  }
  void RevokePrivilege(const std::string& grantee, const std::string& object_name,
                       std::int32_t privilege, std::int32_t object_type) override {
    record_.Call("db.RevokePrivilege", grantee, object_name, privilege, object_type);
  }

  // The recorded line shows just the table, file and store, so the complete settings are copied
  // into Transfers for closer checks. The copy is taken before the call is recorded and is
  // therefore present even when the import is made to fail.
  void ImportTable(const TKVNTransferSettings& settings) override {
    Transfers.push_back(settings);
    record_.Call("ImportTable", settings.TableName, settings.FileName, settings.StoreName);
  }
  void ExportTable(const TKVNTransferSettings& settings) override {
    Transfers.push_back(settings);
    record_.Call("ExportTable", settings.TableName, settings.FileName, settings.StoreName);
  }
  void MigrateDatabase(const std::string& migrator,
                       const std::vector<TKVNParameterAssignment>& parameters,
                       bool with_data) override {
    record_.Call("MigrateDatabase", migrator, parameters, with_data);
  }

  // The objects the Begin operations gave, the last one at the back.
  std::vector<std::unique_ptr<TKVNConfigObject>> Made;
  // Imports and exports share this list in call order; the matching lines in the record tell which
  // entry was which.
  std::vector<TKVNTransferSettings> Transfers;

 private:
  // Takes ownership of a newly allocated object and returns it with its concrete type, while Made
  // holds it as the common base. Deletion goes through that base, so its destructor has to be
  // virtual. Pass only objects that nothing else owns, or they would be deleted twice.
  template <typename T>
  T* Keep(T* object, const std::string& name) {
    object->SetName(name);
    Made.emplace_back(object);
    return object;
  }
  TKVNBaseTable* NewTable(const std::string& name) {
    return Keep(new TKVNBaseTable(&config_, &catalog_, nullptr), name);
  }
  // The found table is returned without going through Keep, because putting it in Made would make
  // this double delete an object it did not create.
  TKVNBaseTable* Table(const std::string& name) {
    return catalog_.FindBaseTable(nullptr, name, false, true, nullptr);
  }

  OperationsRecord& record_;
  TKVNConfig& config_;
  TKVNCatalog& catalog_;
};

// Covers the operations that reach beyond one database: users, roles, stores, modules, backups and
// the like. It keeps its own list of made objects, separate from that of the database double, and
// adds a few settings with which a test steers the answers.
class SessionOperationsDouble : public TKVNSessionStatementOperations {
 public:
  SessionOperationsDouble(OperationsRecord& record, TKVNConfig& config)
      : record_(record), config_(config) {}

  TKVNConfig& Configuration() override { return config_; }
  // Log events go to their own list, so they do not show up among the recorded calls and cannot be
  // made to fail by name. The error code moves ahead of the text: category 1, operation 2, text
  // "x" and error 0 give "1 2 0 x".
  void WriteLogEvent(std::int32_t category, std::int32_t operation, const std::string& text,
                     std::int32_t error_code) override {
    LogEvents.push_back(std::to_string(category) + " " + std::to_string(operation) + " " +
                        std::to_string(error_code) + " " + text);
  }
  [[noreturn]] void RaiseObjectError(const TKVNConfigObject& object,
                                     const std::string& message) override {
    // Appended directly and not through Call, so the configured failure cannot replace the error
    // thrown next. The message is left out of the line and has to be checked on the exception.
    record_.Calls.push_back("RaiseObjectError(" + object.GetName() + ")");
    // The method is declared noreturn, so it must end in a throw on every path; returning would be
    // undefined behavior.
    throw EKVNException(1011, "An error occurred with the " + object.GetKindName() + " " +
                                  object.GetName() + " (" + message + ")");
  }
  // Gives the same answer for whichever module is asked about, as set in ValidModules, without
  // looking at the module.
  bool IsValidModule(TKVNModule& module) override {
    record_.Call("IsValidModule", module);
    return ValidModules;
  }
  // Accepts any kind; a test gets a mismatch only by making "CheckModuleType" fail by name.
  void CheckModuleType(TKVNModule& module, std::int32_t kind) override {
    record_.Call("CheckModuleType", module, kind);
  }

// One use writes eight methods for a kind of object: begin, commit and cancel for CREATE and for
// ALTER, then drop and rename. The first parameter is pasted into method names and, as text,
// joined to the literal, so User gives BeginCreateUser recorded as "BeginCreateUser". ALTER looks
// in Stored by name alone and casts without a check, so the object stored under a name must really
// be of the kind being altered; without an entry a fresh object is made and kept.
#define KVN_RECORDED_DEFINITION(Object, Type)                                        \
  Type* BeginCreate##Object(const std::string& name) override {                     \
    record_.Call("BeginCreate" #Object, name);                                       \
    return Keep(new Type(&config_), name);                                           \
  }                                                                                  \
  void CommitCreate##Object(Type& object) override {                                 \
    record_.Call("CommitCreate" #Object, object);                                    \
  }                                                                                  \
  void CancelCreate##Object(Type& object) override {                                 \
    record_.Call("CancelCreate" #Object, object);                                    \
  }                                                                                  \
  Type* BeginAlter##Object(const std::string& name) override {                      \
    record_.Call("BeginAlter" #Object, name);                                        \
    auto stored = Stored.find(name);                                                 \
    if (stored != Stored.end()) return static_cast<Type*>(stored->second);           \
    return Keep(new Type(&config_), name);                                           \
  }                                                                                  \
  void CommitAlter##Object(Type& object) override {                                  \
    record_.Call("CommitAlter" #Object, object);                                     \
  }                                                                                  \
  void CancelAlter##Object(Type& object) override {                                  \
    record_.Call("CancelAlter" #Object, object);                                     \
  }                                                                                  \
  void Drop##Object(const std::string& name) override { record_.Call("Drop" #Object, name); } \
  void Rename##Object(const std::string& old_name, const std::string& new_name) override { \
    record_.Call("Rename" #Object, old_name, new_name);                              \
  }

  // Each type listed here must be constructible from a configuration pointer alone. Stores and
  // databases are written out below because a store also takes a user and altering a database
  // involves a working copy.
  KVN_RECORDED_DEFINITION(User, TKVNUser)
  KVN_RECORDED_DEFINITION(Role, TKVNRole)
  KVN_RECORDED_DEFINITION(Job, TKVNJob)
  KVN_RECORDED_DEFINITION(Module, TKVNModule)
  KVN_RECORDED_DEFINITION(TextFilter, TKVNTextFilter)
  KVN_RECORDED_DEFINITION(WordGenerator, TKVNWordGenerator)
  KVN_RECORDED_DEFINITION(Migrator, TKVNMigrator)
#undef KVN_RECORDED_DEFINITION

  TKVNDatabaseContainer* BeginCreateDatabase(const std::string& name) override {
    record_.Call("BeginCreateDatabase", name);
    return Keep(new TKVNDatabaseContainer(&config_), name);
  }
  void CommitCreateDatabase(TKVNDatabaseContainer& database) override {
    record_.Call("CommitCreateDatabase", database);
  }
  void CancelCreateDatabase(TKVNDatabaseContainer& database) override {
    record_.Call("CancelCreateDatabase", database);
  }
  // Does not look in Stored, so the container is always new and has only its name set.
  TKVNDatabaseContainer* BeginAlterDatabase(const std::string& name) override {
    record_.Call("BeginAlterDatabase", name);
    return Keep(new TKVNDatabaseContainer(&config_), name);
  }
  // The line holds only the two names, so the path and the in-memory flag are taken from the
  // working copy for the test to read. This happens after recording: if the commit is made to
  // fail, both fields keep their earlier values.
  void CommitAlterDatabase(TKVNDatabaseContainer& database,
                           TKVNDatabaseContainer& working_copy) override {
    record_.Call("CommitAlterDatabase", database, working_copy);
    AlteredDatabasePath = working_copy.Path();
    AlteredDatabaseInMemory = working_copy.InMemory();
  }
  void CancelAlterDatabase(TKVNDatabaseContainer& database,
                           TKVNDatabaseContainer* working_copy) override {
    record_.Call("CancelAlterDatabase", database, working_copy);
  }
  void DropDatabase(const std::string& name, bool keep_contents) override {
    record_.Call("DropDatabase", name, keep_contents);
  }
  void RenameDatabase(const std::string& old_name, const std::string& new_name) override {
    record_.Call("RenameDatabase", old_name, new_name);
  }

  TKVNStore* BeginCreateStore(const std::string& name) override {
    record_.Call("BeginCreateStore", name);
    // As the configuration's stores list makes one for CREATE STORE: the defaults of a new
    // store, the signature among them.
    return Keep(new TKVNStore(&config_, config_.SystemUser()), name);
  }
  void CommitCreateStore(TKVNStore& store) override { record_.Call("CommitCreateStore", store); }
  void CancelCreateStore(TKVNStore& store) override { record_.Call("CancelCreateStore", store); }
  // Builds the store just as for CREATE and ignores Stored, so an ALTER starts from a new store's
  // defaults.
  TKVNStore* BeginAlterStore(const std::string& name) override {
    record_.Call("BeginAlterStore", name);
    return Keep(new TKVNStore(&config_, config_.SystemUser()), name);
  }
  void CommitAlterStore(TKVNStore& store) override { record_.Call("CommitAlterStore", store); }
  void CancelAlterStore(TKVNStore& store) override { record_.Call("CancelAlterStore", store); }
  void DropStore(const std::string& name, bool keep_contents) override {
    record_.Call("DropStore", name, keep_contents);
  }
  void RenameStore(const std::string& old_name, const std::string& new_name) override {
    record_.Call("RenameStore", old_name, new_name);
  }

  void GrantRole(const std::string& grantee, const std::string& role) override {
    record_.Call("GrantRole", grantee, role);
  }
  void RevokeRole(const std::string& grantee, const std::string& role) override {
    record_.Call("RevokeRole", grantee, role);
  }
  // The "session." prefix keeps these apart from the grants on database objects, and it belongs to
  // the name when a test makes this operation fail.
  void GrantPrivilege(const std::string& grantee, const std::string& object_name,
                      std::int32_t privilege, std::int32_t object_type) override {
    record_.Call("session.GrantPrivilege", grantee, object_name, privilege, object_type);
  }
  void RevokePrivilege(const std::string& grantee, const std::string& object_name,
                       std::int32_t privilege, std::int32_t object_type) override {
    record_.Call("session.RevokePrivilege", grantee, object_name, privilege, object_type);
  }
  void SetMigrator(const std::string& name,
                   const std::vector<TKVNParameterAssignment>& parameters) override {
    record_.Call("SetMigrator", name, parameters);
  }

  // Arguments are recorded in parameter order. Database d, backup b, store s, no tables, an empty
  // description, compression 5 and the flags true, false, false give "BackupDatabase(d, b, s, [],
  // , 5, true, false, false)".
  void BackupDatabase(const std::string& database, const std::string& backup_name,
                      const std::string& store, const std::vector<std::string>& tables,
                      const std::string& description, std::int32_t compression,
                      bool include_catalog, bool catalog_only,
                      bool include_published_updates) override {
    record_.Call("BackupDatabase", database, backup_name, store, tables, description,
                 compression, include_catalog, catalog_only, include_published_updates);
  }
  void RestoreDatabase(const std::string& database, const std::string& backup_name,
                       const std::string& store, const std::vector<std::string>& tables,
                       bool include_catalog, bool catalog_only,
                       bool reset_published_tables) override {
    record_.Call("RestoreDatabase", database, backup_name, store, tables, include_catalog,
                 catalog_only, reset_published_tables);
  }
  void PublishDatabase(const std::string& database, const std::vector<std::string>& tables,
                       bool by_row) override {
    record_.Call("PublishDatabase", database, tables, by_row);
  }
  void UnpublishDatabase(const std::string& database,
                         const std::vector<std::string>& tables) override {
    record_.Call("UnpublishDatabase", database, tables);
  }
  // The order differs from a backup: the flag and compression come before the description, and
  // tables and store are last. Expected lines have to follow this order.
  void SaveUpdates(const std::string& database, const std::string& updates_name,
                   bool if_not_empty, std::int32_t compression, const std::string& description,
                   const std::vector<std::string>& tables, const std::string& store) override {
    record_.Call("SaveUpdates", database, updates_name, if_not_empty, compression, description,
                 tables, store);
  }
  void LoadUpdates(const std::string& database, const std::string& updates_name,
                   bool ignore_missing, const std::vector<std::string>& tables,
                   const std::string& store) override {
    record_.Call("LoadUpdates", database, updates_name, ignore_missing, tables, store);
  }
  void SetBackupsStore(const std::string& store) override {
    record_.Call("SetBackupsStore", store);
  }
  void SetUpdatesStore(const std::string& store) override {
    record_.Call("SetUpdatesStore", store);
  }
  void SetFilesStore(const std::string& store) override { record_.Call("SetFilesStore", store); }
  void CopyFileInStore(const std::string& source_file, const std::string& source_store,
                       const std::string& target_file, const std::string& target_store) override {
    record_.Call("CopyFileInStore", source_file, source_store, target_file, target_store);
  }
  void RenameFileInStore(const std::string& store, const std::string& old_name,
                         const std::string& new_name) override {
    record_.Call("RenameFileInStore", store, old_name, new_name);
  }
  void DeleteFileInStore(const std::string& store, const std::string& file_name) override {
    record_.Call("DeleteFileInStore", store, file_name);
  }
  void ResetSessionStatistics() override { record_.Call("ResetSessionStatistics"); }
  // A server's session: the local session's empty operations are checked with the base.
  void DisconnectServerSession(std::int32_t session_id) override {
    // With the flag off the call leaves no trace at all, and a failure set for this name does not
    // happen either.
    if (ServerSession) record_.Call("DisconnectServerSession", session_id);
  }
  void RemoveServerSession(std::int32_t session_id) override {
    if (ServerSession) record_.Call("RemoveServerSession", session_id);
  }

  std::vector<std::unique_ptr<TKVNConfigObject>> Made;
  // The test must keep these objects alive for as long as a handler may use them. They are handed
  // out as they are, so a handler's changes land directly in the test's object, and they do not
  // appear in Made.
  std::map<std::string, TKVNConfigObject*> Stored;  // ALTER gives these; not owned
  std::vector<std::string> LogEvents;  // "<category> <operation> <error> <text>"
  bool ValidModules = true;
  bool ServerSession = false;
  // Filled by CommitAlterDatabase together with the flag below; until the first successful commit
  // they hold an empty path and false.
  std::string AlteredDatabasePath;
  bool AlteredDatabaseInMemory = false;

 private:
  // Same ownership rule as in the database double: the object must be newly allocated, and it
  // lives until this double is destroyed or Made is cleared.
  template <typename T>
  T* Keep(T* object, const std::string& name) {
    object->SetName(name);
    Made.emplace_back(object);
    return object;
  }

  OperationsRecord& record_;
  TKVNConfig& config_;
};

}  // namespace kvn::testing

#endif  // TESTS_DBENGINE_QUERY_LOCAL_STATEMENT_OPERATIONS_DOUBLE_H
