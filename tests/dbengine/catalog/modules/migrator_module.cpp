// A migrator that describes a small library: tables Authors (with the index ByName) and Books
// (with the trigger Stamp), the view Prolific, no functions and no procedures. Its one
// parameter, RowLimit (INTEGER, 3 by default), caps the rows a table delivers. Every call is
// written to a log that a test reads through TestMigratorCalls, to see the order of the calls.
#include "tests/dbengine/catalog/modules/module_support.h"

#include <map>
#include <vector>

namespace {

// The exported functions are the entry points the engine looks up by name; each open handle is a
// Migration with its own row limit and row counters, while the call log is shared by the whole
// library. Texts are fetched in two passes, first with a null buffer to learn the size and then
// with a buffer to fill, and entries that log such a request do so on just one pass. Results leave
// through HandOver. Failures go through Fail, whose text the engine collects with
// GetKVNModuleErrorMsg.
struct Migration : test_module::Handle {
  std::int32_t row_limit = 3;
  std::map<std::string, std::int32_t> delivered;  // rows handed out per table
};

// The log belongs to the library and not to a handle, so it survives CloseKVNModule and grows
// across handles until TestMigratorReset clears it.
std::string call_log;

void Note(const std::string& call) {
  if (!call_log.empty()) call_log += ",";
  call_log += call;
}

// The map is built on the first call and the same one is returned afterwards, so an iterator from
// one call may be compared with end() from another.
const std::map<std::string, std::vector<std::string>>& Rows() {
  static const std::map<std::string, std::vector<std::string>> rows = {
      {"Authors",
       {"INSERT INTO Authors VALUES (1, 'Ada')", "INSERT INTO Authors VALUES (2, 'Brendan')",
        "INSERT INTO Authors VALUES (3, 'Chiara')", "INSERT INTO Authors VALUES (4, 'Dov')"}},
      {"Books",
       {"INSERT INTO Books VALUES (10, 1, 'Engines')", "INSERT INTO Books VALUES (11, 1, 'Pages')",
        "INSERT INTO Books VALUES (12, 3, 'Indexes')"}}};
  return rows;
}

// The handle must be the pointer that OpenKVNModule gave out and must not have been closed yet;
// the cast cannot check either.
Migration& Of(void* handle) { return *static_cast<Migration*>(handle); }

}  // namespace

TEST_MODULE_EXPORT bool ValidateKVNModule(std::int32_t kind) { return kind == 400; }
TEST_MODULE_EXPORT bool ValidateKVNModuleCharacterSet(std::int32_t character_set) {
  return character_set == 0;
}

TEST_MODULE_EXPORT bool OpenKVNModule(void** handle) {
  Note("Open");
  *handle = new Migration;
  return true;
}

TEST_MODULE_EXPORT bool CloseKVNModule(void* handle) {
  Note("Close");
  // Deleting through Migration matches the type created in OpenKVNModule, so the counters and the
  // error text go with it.
  delete &Of(handle);
  return true;
}

TEST_MODULE_EXPORT bool GetKVNModuleErrorMsg(void* handle, char* buffer, std::int32_t* size) {
  return test_module::HandOver(Of(handle).error, buffer, size);
}

// One parameter: direction In, name, INTEGER, sub-type, length, scale, collation, its value.
TEST_MODULE_EXPORT bool GetKVNParams(void* handle, void* buffer, std::int32_t* size) {
  // Noting the size pass only turns the two calls for one request into one log entry.
  if (buffer == nullptr) Note("GetParams");
  std::string block;
  // The first 1 is the number of parameters, the second the direction.
  test_module::PutInt32(block, 1);
  test_module::PutInt32(block, 1);
  const std::string name = "RowLimit";
  test_module::PutInt32(block, static_cast<std::int32_t>(name.size()));
  block += name;
  for (std::int32_t attribute : {6, 0, 0, 0, 0}) test_module::PutInt32(block, attribute);
  // A zero byte announces that a value follows. With the eight-letter name the block comes to 4 +
  // 4 + 4 + 8 + 20 + 1 + 4 = 45 bytes.
  block.push_back(0);
  test_module::PutInt32(block, Of(handle).row_limit);
  return test_module::HandOver(block, buffer, size);
}

TEST_MODULE_EXPORT bool SetKVNParams(void* handle, const void* buffer, std::int32_t size) {
  Note("SetParams");
  const auto* at = static_cast<const unsigned char*>(buffer);
  const unsigned char* end = at + size;
  // The size is tested first, so the count is read only when its four bytes are there. GetInt32
  // moves the position on, which is why the later reads follow one another.
  if (size < 4 || test_module::GetInt32(at) != 1) return test_module::Fail(handle, "One parameter expected");
  if (end - at < 8) return test_module::Fail(handle, "The parameter is cut short");
  test_module::GetInt32(at);  // direction
  const std::int32_t name_length = test_module::GetInt32(at);
  // The 21 stands for five attributes of four bytes and the flag byte. The value is not included,
  // since it may be absent. In the 45-byte block 33 bytes remain here, and 8 + 21 = 29 are
  // required.
  if (name_length < 0 || end - at < name_length + 21)
    return test_module::Fail(handle, "The parameter is cut short");
  at += name_length + 20;  // the name and five attributes
  // The flag is stepped over in either case. If it is not zero, or fewer than four bytes follow,
  // the current limit stays and the call still succeeds.
  if (*at++ == 0 && end - at >= 4) Of(handle).row_limit = test_module::GetInt32(at);
  return true;
}

TEST_MODULE_EXPORT bool GetKVNTableNames(void* /*handle*/, char* buffer, std::int32_t* size) {
  if (buffer == nullptr) Note("Tables");
  // All names travel in one comma-separated text, which the engine splits into its list.
  return test_module::HandOver("Authors, Books", buffer, size);
}

TEST_MODULE_EXPORT bool GetKVNViewNames(void* /*handle*/, char* buffer, std::int32_t* size) {
  if (buffer == nullptr) Note("Views");
  return test_module::HandOver("Prolific", buffer, size);
}

TEST_MODULE_EXPORT bool GetKVNFunctionNames(void* /*handle*/, char* buffer, std::int32_t* size) {
  if (buffer == nullptr) Note("Functions");
  return test_module::HandOver("", buffer, size);
}

TEST_MODULE_EXPORT bool GetKVNProcedureNames(void* /*handle*/, char* buffer, std::int32_t* size) {
  if (buffer == nullptr) Note("Procedures");
  return test_module::HandOver("", buffer, size);
}

TEST_MODULE_EXPORT bool GetKVNIndexNames(void* /*handle*/, const char* table, char* buffer,
                                         std::int32_t* size) {
  if (buffer == nullptr) Note(std::string("Indexes ") + table);
  return test_module::HandOver(std::string(table) == "Authors" ? "ByName" : "", buffer, size);
}

TEST_MODULE_EXPORT bool GetKVNTriggerNames(void* /*handle*/, const char* table, char* buffer,
                                           std::int32_t* size) {
  if (buffer == nullptr) Note(std::string("Triggers ") + table);
  return test_module::HandOver("", buffer, size);
}

TEST_MODULE_EXPORT bool GetKVNCreateTableStatement(void* handle, const char* table, char* buffer,
                                                   std::int32_t* size) {
  const std::string name(table);
  if (buffer == nullptr) Note("Create " + name);
  if (name == "Authors")
    return test_module::HandOver("CREATE TABLE Authors (ID INTEGER, Name VARCHAR(40))", buffer,
                                 size);
  if (name == "Books")
    return test_module::HandOver(
        "CREATE TABLE Books (ID INTEGER, AuthorID INTEGER, Title VARCHAR(60))", buffer, size);
  // An unknown table is an error, not an empty statement; the request has already been logged by
  // then.
  return test_module::Fail(handle, "There is no table " + name);
}

TEST_MODULE_EXPORT bool GetKVNCreateIndexStatement(void* /*handle*/, const char* table,
                                                   const char* index, char* buffer,
                                                   std::int32_t* size) {
  if (buffer == nullptr) Note(std::string("Create ") + index);
  // The names are put in as given, without a lookup, and the indexed column is fixed as Name.
  return test_module::HandOver(
      std::string("CREATE INDEX ") + index + " ON " + table + " (Name)", buffer, size);
}

TEST_MODULE_EXPORT bool GetKVNCreateTriggerStatement(void* handle, const char* /*table*/,
                                                     const char* trigger, char* /*buffer*/,
                                                     std::int32_t* /*size*/) {
  return test_module::Fail(handle, std::string("There is no trigger ") + trigger);
}

TEST_MODULE_EXPORT bool GetKVNCreateViewStatement(void* /*handle*/, const char* view,
                                                  char* buffer, std::int32_t* size) {
  if (buffer == nullptr) Note(std::string("Create ") + view);
  return test_module::HandOver(
      std::string("CREATE VIEW ") + view + " AS SELECT Title FROM Books WHERE AuthorID = 1",
      buffer, size);
}

TEST_MODULE_EXPORT bool GetKVNCreateFunctionStatement(void* handle, const char* name,
                                                      char* /*buffer*/, std::int32_t* /*size*/) {
  // No function names are offered, so a request for one fails on its first pass, before a size is
  // reported.
  return test_module::Fail(handle, std::string("There is no function ") + name);
}

TEST_MODULE_EXPORT bool GetKVNCreateProcedureStatement(void* handle, const char* name,
                                                       char* /*buffer*/, std::int32_t* /*size*/) {
  return test_module::Fail(handle, std::string("There is no procedure ") + name);
}

TEST_MODULE_EXPORT bool GetKVNRowsToInsert(void* handle, const char* table, std::int32_t* count) {
  // The count is returned directly, without a size pass, so each call is logged.
  Note(std::string("Rows ") + table);
  const auto rows = Rows().find(table);
  // A table without rows here counts as 0. With a limit of 2, Authors reports 2 of its 4 rows;
  // with a limit of 5 it would report 4.
  const auto available = static_cast<std::int32_t>(rows == Rows().end() ? 0 : rows->second.size());
  *count = std::min(available, Of(handle).row_limit);
  return true;
}

// Rows past the limit are never asked for: the engine stops at the count.
TEST_MODULE_EXPORT bool GetKVNInsertStatement(void* handle, const char* table, char* buffer,
                                              std::int32_t* size) {
  const auto rows = Rows().find(table);
  // The first request for a table creates its counter at zero. Counters last as long as the
  // handle, so reopening the migrator starts again from the first row.
  std::int32_t& done = Of(handle).delivered[table];
  std::string statement;
  if (rows != Rows().end() && done < static_cast<std::int32_t>(rows->second.size()))
    statement = rows->second[static_cast<std::size_t>(done)];
  // The counter moves only on the filling pass, so both passes see the same row; advancing on the
  // size pass would report one row's length and deliver the next row's text.
  if (buffer != nullptr) {
    Note(std::string("Insert ") + table);
    ++done;
  }
  return test_module::HandOver(statement, buffer, size);
}

// For the tests only: the calls so far, comma-separated, and a fresh start.
TEST_MODULE_EXPORT const char* TestMigratorCalls() { return call_log.c_str(); }
// Clearing changes the text behind a pointer obtained earlier from TestMigratorCalls, so a caller
// must copy what it wants to keep.
TEST_MODULE_EXPORT void TestMigratorReset() { call_log.clear(); }
