// What a remote session makes besides its connection: the trace of one message (its stream
// form, assign and equality), and the SQL parser, validator and builder, the client-side
// evaluator and the cached-updates manager, each made when the session opens against a real
// server and usable on it.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/clientserver/remote_evaluator.h"
#include "dbengine/foundation/contained_value.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/value_lists.h"
#include "dbengine/session/cached_updates_manager.h"
#include "dbengine/session/local_database_manager.h"
#include "dbengine/sql/compiled_expr.h"
#include "dbengine/sql/expr_builder.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/validator.h"
#include "tests/dbengine/clientserver/server_fixtures.h"
#include "tests/dbengine/query/local/query_test_support.h"
#include "tests/dbengine/session/session_test_support.h"

namespace kvn {
namespace {

using testing::ServerTest;

// ---- The trace of one message

TKVNRemoteSessionTrace SampleTrace() {
  // The five 32-bit numbers all differ, so two fields swapped on the way to or from a stream
  // cannot go unnoticed, and the timestamp is too large for 32 bits, so a truncated one shows as
  // well.
  TKVNRemoteSessionTrace trace;
  trace.Timestamp = 63900000000123;
  trace.Elapsed = 17;
  trace.Compression = 1;
  trace.RequestCode = 33;
  trace.ReplyCode = 0;
  trace.MessageSize = 4096;
  trace.Text = "OPEN DATABASE Manual";
  return trace;
}

TEST(RemoteSessionTraceTest, ItsStreamFormIsTheTimestampFiveNumbersAndTheText) {
  const TKVNRemoteSessionTrace trace = SampleTrace();
  TKVNMemoryStream stream;
  trace.SaveToStream(stream);
  // Eight bytes of timestamp, five 32-bit numbers, a four-byte length and the characters of the
  // text: 8 + 20 + 4 + 20 = 52 for the sample.
  EXPECT_EQ(8 + 5 * 4 + 4 + static_cast<std::int32_t>(trace.Text.size()), stream.GetSize());

  stream.SetPosition(0);
  EXPECT_EQ(trace.Timestamp, stream.ReadInt64());
  // The order on the stream is elapsed, compression, request code, reply code, message size. The
  // stream has no field tags, so a reader must take them in exactly this order.
  for (std::int32_t number : {17, 1, 33, 0, 4096}) EXPECT_EQ(number, stream.ReadInt32());
  EXPECT_EQ(trace.Text, stream.ReadString(false));

  stream.SetPosition(0);
  TKVNRemoteSessionTrace loaded;
  // Equals passes over the text, which is why the text is compared separately below. Nothing
  // remaining afterwards shows that the loader took in the whole record, so another record could
  // follow directly.
  loaded.LoadFromStream(stream);
  EXPECT_TRUE(loaded.Equals(trace));
  EXPECT_EQ(trace.Text, loaded.Text);
  EXPECT_EQ(0, stream.GetRemaining());
  // The stream carries no request name, so it has to be worked out from the loaded fields: request
  // code 33 gives this one.
  EXPECT_EQ("Open Database", loaded.GetRequestName());
}

TEST(RemoteSessionTraceTest, AssignCopiesEveryFieldAndEqualityLooksAtAllButTheText) {
  const TKVNRemoteSessionTrace trace = SampleTrace();
  TKVNRemoteSessionTrace copy;
  // A fresh trace must differ from the sample first, or the equality after Assign would prove
  // nothing.
  EXPECT_FALSE(copy.Equals(trace));
  copy.Assign(trace);
  EXPECT_TRUE(copy.Equals(trace));
  EXPECT_EQ(trace.Text, copy.Text);

  // Each entry alters a single field, so dropping that field from the comparison fails exactly one
  // case, and the label names it.
  const std::vector<std::pair<const char*, std::function<void(TKVNRemoteSessionTrace&)>>>
      changes = {
          {"timestamp", [](TKVNRemoteSessionTrace& t) { ++t.Timestamp; }},
          {"elapsed", [](TKVNRemoteSessionTrace& t) { ++t.Elapsed; }},
          {"compression", [](TKVNRemoteSessionTrace& t) { t.Compression = 0; }},
          {"request code", [](TKVNRemoteSessionTrace& t) { t.RequestCode = 34; }},
          {"reply code", [](TKVNRemoteSessionTrace& t) { t.ReplyCode = -1; }},
          {"message size", [](TKVNRemoteSessionTrace& t) { --t.MessageSize; }},
      };
  for (const auto& [field, change] : changes) {
    // A new copy on each pass keeps the changes from piling up; with a shared one, the first
    // change would hide a field that is missing from the comparison later.
    TKVNRemoteSessionTrace changed;
    changed.Assign(trace);
    change(changed);
    EXPECT_FALSE(changed.Equals(trace)) << field;
    // Asked from both sides, since equality has to be symmetric.
    EXPECT_FALSE(trace.Equals(changed)) << field;
  }
  TKVNRemoteSessionTrace other_text;
  other_text.Assign(trace);
  other_text.Text = "another text";
  EXPECT_TRUE(other_text.Equals(trace));
}

// ---- The objects a remote session makes

// An expression over a row of two columns, a (Integer) and b (VarChar(20)), in that order.
class RowExpression : public TKVNCompiledExpr {
 public:
  // The base class's answer is kept when it has one; a reference that comes back without a table
  // gets the made-up name T, as there is no real table behind the row.
  void GetTableName(const TKVNExprToken* node, std::string& name) override {
    TKVNCompiledExpr::GetTableName(node, name);
    if (name.empty()) name = "T";
  }
  // The table token is ignored because there is just the one row to look in. The match on the
  // column name is exact, including case.
  bool TableHasColumn(const TKVNExprToken*, const TKVNExprToken* column) override {
    return Position(column->Name) >= 0;
  }
  // Gives a column reference its type and its place in the row; nodes of other kinds are left as
  // they are. The ordinal counts from 0, so b gets ordinal 1, a varying character type and length
  // 20. These ordinals must agree with the order in which Row adds its values.
  void BindName(TKVNExprToken* node, std::uint8_t kind) override {
    if (kind != kKindColumnRef) return;
    const std::int32_t position = Position(node->Name);
    if (position < 0) {
      RaiseError("unknown column " + node->Name, node->Line, node->Column);
      // Keeps a position of -1 from being stored as an ordinal should RaiseError return.
      return;
    }
    node->DataType = position == 0 ? kTypeInteger : kTypeCharacter;
    node->SubType = position == 0 ? 0 : kSubTypeVarying;
    node->Length = position == 0 ? 0 : 20;
    node->Ordinal = position;
  }

 private:
  static std::int32_t Position(const std::string& name) {
    return name == "a" ? 0 : name == "b" ? 1 : -1;
  }
};

// A row of contained values: a, and b when given.
class Row {
 public:
  // Without b the row holds a single value, so ordinal 1 lies past its end; the evaluation test
  // uses this for a column that the row lacks. Each value is handed to the list before it is
  // filled in, so the list already owns it if a setter throws.
  explicit Row(std::int32_t a, const char* b = nullptr) {
    auto* a_value = new TKVNContainedValue();
    values_.Add(a_value);
    a_value->SetDataType(kTypeInteger);
    a_value->SetAsInteger(a);
    if (b == nullptr) return;
    auto* b_value = new TKVNContainedValue();
    values_.Add(b_value);
    b_value->SetDataType(kTypeCharacter);
    b_value->SetSubType(kSubTypeVarying);
    b_value->SetLength(20);
    b_value->SetAsString(b);
  }
  TKVNValues& Values() { return values_; }
  TKVNValue& A() { return *values_.Value(0); }

 private:
  TKVNValues values_;  // owns its values
};

class RemoteSessionObjectsTest : public ServerTest {};

TEST_F(RemoteSessionObjectsTest, TheSessionMakesItsObjectsWhenItOpensAndFreesThemWhenItCloses) {
  StartServer();
  auto client = NewClient();
  EXPECT_EQ(nullptr, client->Parser());
  EXPECT_EQ(nullptr, client->Evaluator());
  EXPECT_EQ(nullptr, client->CachedUpdatesManager());

  client->OpenSession("testhost:1", "Tester", "A test session");
  ASSERT_NE(nullptr, client->Parser());
  ASSERT_NE(nullptr, client->Validator());
  ASSERT_NE(nullptr, client->Builder());
  ASSERT_NE(nullptr, client->Evaluator());
  ASSERT_NE(nullptr, client->CachedUpdatesManager());
  // This reference is good until CloseSession, which frees the manager; after that the test asks
  // the client's accessor again and no longer touches the reference.
  TKVNCachedUpdatesManager& cache = *client->CachedUpdatesManager();
  EXPECT_TRUE(cache.IsOpen());
  EXPECT_EQ(client.get(), cache.OwnerSession());
  EXPECT_TRUE(cache.CacheSession().IsOpen);
  EXPECT_NE(nullptr, cache.CacheSession().CacheDatabase());
  EXPECT_EQ("System", cache.CacheSession().GetCurrentUserName());

  client->Login("Administrator", AdministratorPassword());
  client->Logout();
  // The logout ends the connection, not the session: its objects stay until it closes.
  EXPECT_TRUE(cache.IsOpen());
  EXPECT_NE(nullptr, client->Evaluator());

  client->CloseSession();
  EXPECT_EQ(nullptr, client->Parser());
  EXPECT_EQ(nullptr, client->Validator());
  EXPECT_EQ(nullptr, client->Builder());
  EXPECT_EQ(nullptr, client->Evaluator());
  EXPECT_EQ(nullptr, client->CachedUpdatesManager());
  EXPECT_TRUE(NoSessionsLeft());
}

TEST_F(RemoteSessionObjectsTest, ARefusedConnectLeavesNoObjectBehind) {
  // Set before the server starts, with one address that the test's client does not connect from,
  // so the refusal comes while OpenSession is still running.
  server_->ServerAuthorizedAddresses = {"10.1.2.3"};
  StartServer();
  auto client = NewClient();
  EXPECT_THROW(client->OpenSession("testhost:1", "Tester", "A test session"), EKVNException);
  EXPECT_FALSE(client->IsOpen);
  EXPECT_EQ(nullptr, client->Parser());
  EXPECT_EQ(nullptr, client->Evaluator());
  EXPECT_EQ(nullptr, client->CachedUpdatesManager());
}

TEST_F(RemoteSessionObjectsTest, AnExpressionIsParsedBuiltAndEvaluatedOverTheRowItIsGiven) {
  StartServer();
  auto client = OpenClient();
  RowExpression expression;
  // The steps build on each other: the parser is given the expression and its text, the tree it
  // returns is stored in the expression, the validator works on that expression, and only then is
  // the tree turned back into text and evaluated.
  expression.SetText("a * 2 + LENGTH(b)");
  client->Parser()->Initialize(expression);
  expression.Tree = client->Parser()->ParseExpression(0);
  ASSERT_NE(nullptr, expression.Tree);
  client->Validator()->SetExpression(&expression);
  client->Validator()->Validate();
  client->Builder()->BuildExpression(expression.Tree);
  EXPECT_EQ("\"a\" * 2 + LENGTH(\"b\")", client->Builder()->GetText());
  client->Builder()->Clear();

  TKVNRemoteExprEvaluator& evaluator = *client->Evaluator();
  TKVNContainedValue result;  // as a computed column's value is typed
  result.SetDataType(kTypeInteger);
  Row row(20, "four");
  // 20 * 2 + LENGTH('four') = 40 + 4 = 44.
  evaluator.EvaluateRowExpr(&expression, row.Values(), result);
  EXPECT_EQ(44, result.AsInteger());
  // The evaluator lets go of the row once the call is over, so a row may be destroyed between
  // evaluations without leaving a dangling pointer behind.
  EXPECT_EQ(nullptr, evaluator.CurrentRow);

  // The references read the row as it is at each evaluation.
  row.A().SetAsInteger(1);
  // The same tree without a new parse or validation: 1 * 2 + 4 = 6.
  evaluator.EvaluateRowExpr(&expression, row.Values(), result);
  EXPECT_EQ(6, result.AsInteger());
  Row other(3, "");
  evaluator.EvaluateRowExpr(&expression, other.Values(), result);
  EXPECT_EQ(6, result.AsInteger());

  // A null column makes the sum null under the standard rule; a column the row lacks reads
  // as null too (and LENGTH of a null is 0).
  row.A().SetIsNull(true);
  evaluator.EvaluateRowExpr(&expression, row.Values(), result);
  EXPECT_TRUE(result.IsNull());
  Row short_row(5);
  // 5 * 2 + 0 = 10. The result object was null from the evaluation before, so this also shows that
  // a new value clears the null state.
  evaluator.EvaluateRowExpr(&expression, short_row.Values(), result);
  EXPECT_EQ(10, result.AsInteger());

  // No expression is not an error: the result is set to null, replacing the 10 it still held.
  evaluator.EvaluateRowExpr(nullptr, row.Values(), result);
  EXPECT_TRUE(result.IsNull());
}

TEST_F(RemoteSessionObjectsTest, TheCachedUpdatesManagerCopiesACursorsRowsAndLogsChanges) {
  StartServer();
  auto client = OpenClient();
  TKVNCachedUpdatesManager& cache = *client->CachedUpdatesManager();

  // A cursor to cache: a table of a local session of another engine.
  testing::SessionEngine local_engine;
  // Declared after its engine and before the cursors opened through it, so that on leaving the
  // test the cursors go first, then the session, then the engine.
  std::unique_ptr<TKVNLocalSessionManager> local = local_engine.Open();
  local->Login("Administrator", testing::kAdminPassword);
  testing::AddManualDatabase(*local);
  TKVNDatabaseManager& manual = *local->OpenDatabase("Manual");
  testing::RunStatement(manual,
                        "CREATE TABLE Items (_ID INTEGER, _Name VARCHAR(20), PRIMARY KEY (_ID))");
  testing::RunStatement(manual, "CREATE TABLE Loose (_Name VARCHAR(20))");
  testing::RunStatement(manual, "INSERT INTO Items (_ID, _Name) VALUES (1, 'one')");
  testing::RunStatement(manual, "INSERT INTO Items (_ID, _Name) VALUES (2, 'two')");
  std::unique_ptr<TKVNCursor> items(manual.OpenTable("Items"));
  std::unique_ptr<TKVNCursor> loose(manual.OpenTable("Loose"));

  try {
    cache.StartCachedUpdates(*loose);
    // Reached only if no exception came. It records the failure without throwing, so the rest of
    // the test still runs.
    ADD_FAILURE() << "a table without a primary key was cached";
  } catch (const EKVNException& error) {
    EXPECT_EQ(kErrorCachingUpdates, error.ErrorCode());
  }

  // Caching takes two steps: this call makes the cursor of the cache, and LoadCache then copies
  // the source's rows into it. The loaded rows do not count as pending updates, hence the 0 below.
  std::unique_ptr<TKVNCursor> cached = cache.StartCachedUpdates(*items);
  ASSERT_NE(nullptr, cached);
  cache.LoadCache(*items, *cached);
  EXPECT_EQ((std::vector<std::string>{"1|one", "2|two"}), testing::Rows(*cached));
  EXPECT_EQ(0, cache.PendingUpdates(*cached));

  std::unique_ptr<TKVNCursorRow> row = cached->CreateRow();
  cached->InitializeRow(*row);
  // The columns of a cursor row start at index 1 here, _ID at 1 and _Name at 2, unlike the
  // ordinals from 0 that RowExpression uses.
  row->RowValues().Value(1)->SetAsInteger(3);
  row->RowValues().Value(2)->SetAsString("three");
  cached->InsertRow(*row);
  EXPECT_EQ(1, cache.PendingUpdates(*cached));
  // Empties the log of changes: the insert had raised the count to 1, and it is back at 0
  // afterwards.
  cache.ClearUpdates(*cached);
  EXPECT_EQ(0, cache.PendingUpdates(*cached));

  // The cached cursor is released before CloseSession frees the manager that made it.
  cached.reset();
  items.reset();
  loose.reset();
  client->CloseSession();
  EXPECT_TRUE(NoSessionsLeft());
}

// ---- The questions and reports of a running request

// A request only this test sends: the server puts every kind of callback to the client while
// it runs, then replies with what the progress questions and the connection check gave.
constexpr std::int32_t kCallbackTourCode = 7001;

class CallbackTourThread : public TKVNServerThread {
 public:
  using TKVNServerThread::TKVNServerThread;

 protected:
  // Codes other than the tour's go to the base class, so connecting, login and the closing plain
  // request work as on an ordinary server.
  void DispatchRequest(std::int32_t code, bool nested) override {
    if (code != kCallbackTourCode) {
      TKVNServerThread::DispatchRequest(code, nested);
      return;
    }
    // Each variable starts as the opposite of the answer the test expects, so a callback that
    // never brings an answer back is noticed.
    bool first = false, second = true, connected = false;
    ProgressCallback(40, first);
    // The client answers false to 60 percent. Here that answer is just noted for the reply, and
    // the tour goes on.
    ProgressCallback(60, second);
    StatusMessageCallback("Reading the index");
    LogMessageCallback("The index was read");
    const EKVNException error(11013, "Expected end of statement", 3, 4);
    DebugPauseCallback(12, &error, true);
    WaitForDebugger();
    // A pause without an error: the client must receive a null pointer, which shows as a bare
    // "pause 13".
    DebugPauseCallback(13, nullptr, false);
    DebugEndCallback(true);
    WaitForDebugger();
    ConnectedCallback(0, connected);
    // The reply is begun after the last callback, when all three answers are known. The client
    // reads the Booleans back in the order they are written here.
    Comms().BeginMessage(kReplyOK);
    TKVNCommsMemoryStream& reply = Comms().GetCurrentStream();
    reply.WriteBoolean(first);
    reply.WriteBoolean(second);
    reply.WriteBoolean(connected);
    Comms().EncodeMessage();
  }
};

// Swaps in the tour's thread for each connection; it has to be installed with MakeServer before
// StartServer, as the test does.
class CallbackTourServer : public TKVNServerEngineManager {
 protected:
  TKVNServerThread* GetServerThread(TKVNServerClientSocketWrapper* connection) override {
    return new CallbackTourThread(this, connection);
  }
};

TEST_F(RemoteSessionObjectsTest, ARunningRequestsCallbacksReachTheClientsEventsAndAnswers) {
  MakeServer(std::make_unique<CallbackTourServer>());
  StartServer();
  auto client = OpenClient();
  client->Login("Administrator", AdministratorPassword());
  std::vector<std::string> seen;
  // The limit of 50 lies between the two reports, so 40 is answered with true and 60 with false,
  // and both answers are seen to travel back.
  client->Events.OnProgress = [&](std::int32_t percent, bool& go_on) {
    seen.push_back("progress " + std::to_string(percent));
    go_on = percent < 50;
  };
  client->Events.OnStatusMessage = [&](const std::string& text) {
    seen.push_back("status " + text);
  };
  client->Events.OnLogMessage = [&](const std::string& text) { seen.push_back("log " + text); };
  client->Events.OnScriptDebugPause = [&](std::int32_t position, const std::exception* error,
                                          bool breakpoint) {
    std::string line = "pause " + std::to_string(position) + (breakpoint ? " at a breakpoint" : "");
    // The cast gives null for a null error as well as for one of another class, so the code,
    // message and position are added only when an engine error arrived intact.
    if (const auto* engine_error = dynamic_cast<const EKVNException*>(error))
      line += " " + std::to_string(engine_error->ErrorCode()) + " " + engine_error->ErrorMsg() +
              " " + std::to_string(engine_error->ErrorLine()) + ":" +
              std::to_string(engine_error->ErrorColumn());
    seen.push_back(line);
  };
  client->Events.OnScriptDebugEnd = [&](std::int32_t first, std::int32_t) {
    seen.push_back("end " + std::to_string(first));
  };

  // Paired with EndRequest on both ways out: the catch block ends the request before passing the
  // exception on, so a failed exchange does not leave it open.
  client->BeginRequest();
  bool first = false, second = true, connected = false;
  try {
    client->Comms().BeginMessage(kCallbackTourCode);
    client->Comms().EncodeMessage();
    client->ExchangeRequest();
    client->CheckReply();
    TKVNCommsMemoryStream& reply = client->Comms().GetCurrentStream();
    first = reply.ReadBoolean();
    second = reply.ReadBoolean();
    connected = reply.ReadBoolean();
  } catch (...) {
    client->EndRequest();
    throw;
  }
  client->EndRequest();

  // The order matters as much as the content. The connection check adds no line, as no handler
  // here records it; its outcome shows only in the third Boolean of the reply.
  EXPECT_EQ((std::vector<std::string>{"progress 40", "progress 60", "status Reading the index",
                                      "log The index was read",
                                      "pause 12 11013 Expected end of statement 3:4", "pause 13",
                                      "end 1"}),
            seen);
  EXPECT_TRUE(first);
  EXPECT_FALSE(second);
  EXPECT_TRUE(connected);
  // The session is still the client's after the callbacks: a plain request goes through.
  EXPECT_EQ("KVNSrvr", AskServerName(*client));
}

}  // namespace
}  // namespace kvn
