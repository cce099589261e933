// The replies a server sends a remote cursor, recorded and played back by the peer of the
// remote_replies fuzz harness: the cursor reaches the same rows and answers both ways, so the
// recorded runs are seeds that lead the fuzzer deep into the body readers. With
// PAGEWELL_WRITE_REPLY_SEEDS naming a folder, the recorded runs are written there as seeds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/clientserver/remote_managers.h"
#include "tests/dbengine/clientserver/server_fixtures.h"
#include "tests/fuzz/remote_replies.h"

namespace kvn::testing {
namespace {

class RemoteRepliesTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    StartServer();
    auto admin = OpenClient();
    admin->Login("Administrator", AdministratorPassword());
    TKVNDatabaseManager* configuration = admin->OpenDatabase("Configuration");
    // On disk: a database in memory is the session's own.
    Run(*configuration, "CREATE DATABASE Shop PATH 'shop'");
    admin->CloseDatabase(configuration);
    TKVNDatabaseManager* shop = admin->OpenDatabase(fuzz::kReplyDatabase);
    Run(*shop,
        "CREATE TABLE Items (ID INTEGER, Name VARCHAR(20), Body CLOB, "
        "Twice INTEGER COMPUTED ALWAYS AS ID * 2, PRIMARY KEY (ID))");
    Run(*shop, "CREATE INDEX ByName ON Items (Name)");
    for (const char* values : {"1, 'one', NULL", "2, 'two', NULL", "3, 'three', 'a long body'",
                               "4, 'four', NULL", "5, 'five', NULL"})
      Run(*shop, std::string("INSERT INTO Items (ID, Name, Body) VALUES (") + values + ")");
    admin->CloseDatabase(shop);
  }

  static void Run(TKVNDatabaseManager& database, const std::string& sql) {
    std::unique_ptr<TKVNStatementManager> statement(database.PrepareStatement(sql));
    std::unique_ptr<TKVNCursor> none(statement->Execute());
  }

  // The row each run of the driver adds.
  void RemoveAddedRow() {
    auto admin = OpenClient();
    admin->Login("Administrator", AdministratorPassword());
    TKVNDatabaseManager* shop = admin->OpenDatabase(fuzz::kReplyDatabase);
    Run(*shop, "DELETE FROM Items WHERE ID = 9");
    admin->CloseDatabase(shop);
  }

  // The driver against the server, its replies recorded after the batch size byte.
  std::string Record(std::uint8_t batch, std::string& played) {
    played.assign(1, static_cast<char>(batch));
    return fuzz::DriveRemoteCursor(
        client_engine_, server_->ListeningPort(), batch == 0 ? 50 : batch,
        AdministratorPassword(), [&played](TKVNRemoteSessionManager& client) {
          client.Trace = true;
          client.OnRemoteTrace = [&played, &client](const TKVNRemoteSessionTrace& trace) {
            if (trace.ReplyCode == -1) return;
            TKVNCommsMemoryStream& reply = client.Comms().GetCurrentStream();
            fuzz::AppendReply(
                played, {trace.ReplyCode,
                         std::string(reinterpret_cast<const char*>(reply.GetMemory()) +
                                         TKVNCommsMemoryStream::kHeaderSize,
                                     static_cast<std::size_t>(reply.GetPayloadSize()))});
          };
        });
  }
};

TEST_F(RemoteRepliesTest, PlayedBackRepliesDriveTheCursorAsTheServerDid) {
  fuzz::ReplyPeer peer;
  ASSERT_NE(0, peer.Port());
  const char* folder = std::getenv("PAGEWELL_WRITE_REPLY_SEEDS");
  for (std::uint8_t batch : {1, 2, 0}) {
    SCOPED_TRACE(static_cast<int>(batch));
    RemoveAddedRow();
    std::string played;
    const std::string recorded = Record(batch, played);
    // The rows in key order with their computed column, the BLOB of row 3, the filtered
    // first row.
    EXPECT_NE(std::string::npos, recorded.find("1=one*2")) << recorded;
    EXPECT_NE(std::string::npos, recorded.find("5=five*10")) << recorded;
    EXPECT_NE(std::string::npos, recorded.find("a long body")) << recorded;
    EXPECT_EQ(std::string::npos, recorded.find('!')) << recorded;
    const std::string replayed = fuzz::PlayReplies(
        peer, client_engine_, reinterpret_cast<const std::uint8_t*>(played.data()),
        played.size());
    EXPECT_EQ(recorded, replayed);
    if (folder != nullptr) {
      std::ofstream seed(std::string(folder) + "/batch" + std::to_string(batch),
                         std::ios::binary);
      seed << played;
    }
  }
}

// The first move's reply damaged as a faulty server could send it: the cursor refuses it as a
// lost connection instead of taking an index it does not have, a negative count, or a row
// entry too short for the table's rows (whose missing columns would keep the previous row's
// values).
TEST_F(RemoteRepliesTest, AMoveReplyThatCannotBeRightIsRefused) {
  std::string played;
  ASSERT_EQ(std::string::npos, Record(0, played).find('!'));
  std::vector<fuzz::ReplyRecord> records = fuzz::ReadReplies(played);
  // Connect, login, open database, open table, then the first move: its state (active index,
  // filtered, filter time, ranged, row count, total row count), BOF, EOF, the entries' length,
  // the entries and the start of the current row.
  ASSERT_GT(records.size(), 5u);
  const std::string first_move = records[4].Body;
  ASSERT_GT(first_move.size(), 28u + 30u);
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  };
  auto set_int32 = [](std::string& body, std::size_t at, std::int32_t value) {
    for (int i = 0; i < 4; ++i) body[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  const std::vector<Case> cases = {
      {"an active index past the indexes", [&](std::string& body) { set_int32(body, 0, 7); }},
      {"an active index below none", [&](std::string& body) { set_int32(body, 0, -2); }},
      {"a negative row count", [&](std::string& body) { set_int32(body, 14, -1); }},
      {"a negative total row count", [&](std::string& body) { set_int32(body, 18, -5); }},
      {"an entry shorter than a row",
       [&](std::string& body) {
         // The row number, the row's header and two bytes of its values.
         body = body.substr(0, 28) + body.substr(28, 23) + std::string(4, '\0');
         set_int32(body, 24, 23);
       }},
  };
  fuzz::ReplyPeer peer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    records[4].Body = first_move;
    c.damage(records[4].Body);
    std::string damaged = played.substr(0, 1);
    for (const fuzz::ReplyRecord& record : records) fuzz::AppendReply(damaged, record);
    const std::string log = fuzz::PlayReplies(
        peer, client_engine_, reinterpret_cast<const std::uint8_t*>(damaged.data()),
        damaged.size());
    EXPECT_EQ(0u, log.rfind("!1101;", 0)) << log;
  }
}

}  // namespace
}  // namespace kvn::testing
