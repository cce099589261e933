// Session and database services for tests of what runs inside a session (tables, filters,
// cursors, the evaluator): the user, computer and database a test names, the status and log
// texts kept in order, and a database whose transaction state a test sets and whose closing
// it counts.
#ifndef TESTS_SUPPORT_SESSION_SERVICES_DOUBLE_H
#define TESTS_SUPPORT_SESSION_SERVICES_DOUBLE_H

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "dbengine/foundation/session_services.h"

namespace kvn::testing {

class SessionServicesDouble : public TKVNSessionServices {
 public:
  std::string GetCurrentUserName() override { return UserName; }
  std::string GetComputerName() override { return ComputerName; }
  void StatusMessage(const std::string& text) override { StatusMessages.push_back(text); }
  void LogMessage(const std::string& text) override { LogMessages.push_back(text); }
  void PushCurrentUser(const std::string& user_name) override {
    UserStack.push_back(UserName);
    UserName = user_name;
  }
  void PopCurrentUser() override {
    if (UserStack.empty()) return;
    UserName = UserStack.back();
    UserStack.pop_back();
  }
  // "<operation> <error code> <message>".
  void LogException(std::int32_t operation, std::int32_t error_code,
                    const std::string& message) override {
    LoggedErrors.push_back(std::to_string(operation) + " " + std::to_string(error_code) + " " +
                           message);
  }
  TKVNHandleObjects* CursorHandles() override { return Cursors; }
  TKVNSessionStatementOperations* StatementOperations() override { return Operations; }

  std::string UserName = "Administrator";
  std::string ComputerName = "TESTHOST";
  std::vector<std::string> StatusMessages;
  std::vector<std::string> LogMessages;
  std::vector<std::string> UserStack;
  std::vector<std::string> LoggedErrors;
  TKVNHandleObjects* Cursors = nullptr;  // a test's table; not owned
  TKVNSessionStatementOperations* Operations = nullptr;  // a test's; not owned
};

class DatabaseServicesDouble : public TKVNDatabaseServices {
 public:
  explicit DatabaseServicesDouble(std::string name) : Name(std::move(name)) {}
  std::string GetDatabaseName() override { return Name; }
  bool InTransaction() override { return Transaction; }
  // Names compare without case, as the catalog's do.
  bool TableInTransaction(const std::string& table_name) override;
  void Close() override { ++Closed; }
  TKVNHandleObjects* CursorHandles() override { return Cursors; }
  TKVNDatabaseStatementOperations* StatementOperations() override { return Operations; }

  std::string Name;
  bool Transaction = false;
  std::set<std::string> TablesInTransaction;  // upper case
  int Closed = 0;
  TKVNHandleObjects* Cursors = nullptr;  // a test's table; not owned
  TKVNDatabaseStatementOperations* Operations = nullptr;  // a test's; not owned
};

}  // namespace kvn::testing

#endif  // TESTS_SUPPORT_SESSION_SERVICES_DOUBLE_H
