// A client's remote cursor driven against replies played back by a peer on loopback, as the
// remote_replies harness and the test that records its seeds use it.
//
// The played replies: a byte choosing the cursor's row batch size (0 for 50), then a run of
// records, each a uint16 reply code and a uint16 body length (both little-endian) and the
// body. The peer answers every message the client sends with the next record, well framed,
// and closes the connection when the records are used up; a body shorter than its length
// ends the run.
#ifndef TESTS_FUZZ_REMOTE_REPLIES_H
#define TESTS_FUZZ_REMOTE_REPLIES_H

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/clientserver/remote_cursor.h"
#include "dbengine/clientserver/remote_session_manager.h"
#include "dbengine/clientserver/socket_wrapper.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/engine_manager.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/row_values.h"
#include "platform/core/exception.h"
#include "tests/fuzz/comms_peer.h"

namespace fuzz {

struct ReplyRecord {
  std::int32_t Code = 0;
  std::string Body;
};

inline void AppendReply(std::string& played, const ReplyRecord& record) {
  const auto code = static_cast<std::uint16_t>(record.Code);
  const auto length = static_cast<std::uint16_t>(record.Body.size());
  played += static_cast<char>(code & 0xFF);
  played += static_cast<char>(code >> 8);
  played += static_cast<char>(length & 0xFF);
  played += static_cast<char>(length >> 8);
  played += record.Body.substr(0, length);
}

// The records after the batch size byte, as far as they are whole.
inline std::vector<ReplyRecord> ReadReplies(const std::string& played) {
  std::vector<ReplyRecord> records;
  std::size_t at = 1;
  while (at + 4 <= played.size()) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(played[at + i]); };
    const std::size_t length = byte(2) | (byte(3) << 8);
    if (length > played.size() - at - 4) break;
    records.push_back({byte(0) | (byte(1) << 8), played.substr(at + 4, length)});
    at += 4 + length;
  }
  return records;
}

// The database, table and columns the driver asks for.
inline constexpr const char* kReplyDatabase = "Shop";
inline constexpr const char* kReplyTable = "Items";

// A listening socket on loopback that serves one connection per Play.
class ReplyPeer {
 public:
  ReplyPeer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return;
    port_ = ntohs(address.sin_port);
  }
  ~ReplyPeer() {
    if (listener_ >= 0) ::close(listener_);
  }
  ReplyPeer(const ReplyPeer&) = delete;
  ReplyPeer& operator=(const ReplyPeer&) = delete;

  std::uint16_t Port() const { return port_; }

  // Accepts one connection (waiting at most a few seconds) and answers it from the records.
  void Serve(const std::uint8_t* data, std::size_t size) {
    pollfd ready{listener_, POLLIN, 0};
    if (::poll(&ready, 1, 5000) != 1) return;
    const int handle = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (handle < 0) return;
    static kvn::TKVNEnvironment environment;
    static const kvn::TKVNEngineManagerSettings settings(nullptr);
    kvn::TKVNClientSocketWrapper connection(handle);
    CommsPeer peer(environment, settings);
    peer.SetTimeLimit(5);
    peer.Attach(&connection);
    std::size_t at = 0;
    bool first = true;
    try {
      while (at + 4 <= size) {
        peer.SetHandshakeMode(first);
        bool go_on = true;
        peer.ReceiveMessage(go_on);
        if (!go_on) break;
        peer.DecodeMessage();
        const std::int32_t code = data[at] | (data[at + 1] << 8);
        const std::size_t length = data[at + 2] | (data[at + 3] << 8);
        at += 4;
        if (length > size - at) break;
        peer.BeginMessage(code);
        if (length > 0)
          peer.GetCurrentStream().WriteBuffer(data + at, static_cast<std::int32_t>(length));
        peer.EncodeMessage();
        peer.SendMessage();
        at += length;
        first = false;
      }
    } catch (const kvn::EKVNException&) {
      // The client closed its side or sent what the transport refuses: the run is over.
    } catch (const pw::Exception&) {
    }
    ::shutdown(handle, SHUT_RDWR);
  }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
};

namespace detail {

// One call of the driver: its result, or the code of the engine error it raised.
inline void Step(std::string& log, const std::function<std::string()>& call) {
  try {
    log += call();
  } catch (const kvn::EKVNException& error) {
    log += "!" + std::to_string(error.ErrorCode());
  }
  log += ";";
}

inline std::int32_t ColumnNamed(kvn::TKVNCursor& cursor, const std::string& name) {
  for (const kvn::TKVNCursorColumn& column : cursor.Columns())
    if (column.Name == name) return cursor.TableColumnOf(column);
  return -1;
}

inline std::string ValueText(kvn::TKVNCursorRow& row, std::int32_t column) {
  if (column < 0 || column >= row.RowValues().Count()) return "-";
  return row.RowValues().Value(column)->AsString();
}

// The cursor's calls, each reading the replies it gets: moves within and past the batch,
// rows and their BLOB values, searches, ranges, filters, refreshes, changes and the stream.
inline void DriveCursor(kvn::TKVNRemoteCursor& cursor, std::int32_t batch, std::string& log) {
  cursor.RowBatchSize = batch;
  std::unique_ptr<kvn::TKVNCursorRow> row = cursor.CreateRow();
  const std::int32_t id = ColumnNamed(cursor, "ID");
  const std::int32_t name = ColumnNamed(cursor, "Name");
  const std::int32_t body = ColumnNamed(cursor, "Body");
  // Computed by the client from the row.
  const std::int32_t twice = ColumnNamed(cursor, "Twice");
  auto read = [&] {
    cursor.GetRow(*row);
    return ValueText(*row, id) + "=" + ValueText(*row, name) +
           (twice >= 0 ? "*" + ValueText(*row, twice) : std::string());
  };
  auto flags = [&] {
    return std::string(cursor.GetBOF() ? "B" : "") + (cursor.GetEOF() ? "E" : "") + "/" +
           std::to_string(cursor.GetRowCount());
  };
  Step(log, [&] { return cursor.FirstRow() ? flags() : "x"; });
  for (int i = 0; i < 6; ++i)
    Step(log, [&] {
      if (cursor.GetEOF()) return std::string("end");
      std::string text = read();
      cursor.NextRow();
      return text + flags();
    });
  Step(log, [&] {
    cursor.LastRow();
    cursor.PriorRow();
    return read() + "@" + std::to_string(cursor.GetRowID());
  });
  Step(log, [&] {
    cursor.SetActiveIndex(cursor.GetActiveIndex() == 0 ? 1 : 0);
    return std::to_string(cursor.GetActiveIndex()) + flags();
  });
  Step(log, [&] {
    cursor.FirstRow();
    cursor.NextRow();
    std::string text = read();
    cursor.GetRowKeyValues(*row, -1);
    cursor.LastRow();
    return text + (cursor.FindKey(row->KeyValues(), false, false) ? "+" : "-") + read();
  });
  Step(log, [&] {
    cursor.SetRange(row->KeyValues(), row->KeyValues());
    std::string text = flags() + (cursor.FirstRow() ? read() : "x");
    cursor.CancelRange();
    return text + flags();
  });
  Step(log, [&] {
    std::unique_ptr<kvn::TKVNMappedCursorColumns> columns = cursor.MapColumnNames("Name");
    kvn::TKVNContainedCursorColumnValues values(&cursor, *columns);
    values.Value(0)->SetAsString("three");
    const bool found = cursor.LocateRow(*columns, values, true, 0);
    return (found ? "+" : "-") + read();
  });
  Step(log, [&] {
    cursor.GetRow(*row);
    if (body < 0 || body >= row->RowValues().Count()) return std::string("-");
    return row->RowValues().Value(body)->AsString();
  });
  Step(log, [&] {
    row->BuildBookmarkValues();
    cursor.FirstRow();
    return (cursor.SetToBookmark(row->BookmarkValues()) ? "+" : "-") + read();
  });
  Step(log, [&] {
    const std::int32_t filter = cursor.CreateFilter("ID > 2", false, false, false);
    cursor.ActivateFilter(filter);
    std::string text = flags() + (cursor.FirstRow() ? read() : "x");
    cursor.DeactivateFilter(filter);
    cursor.DropFilter(filter);
    return text + flags();
  });
  Step(log, [&] { return (cursor.Refresh() ? "+" : "-") + flags(); });
  Step(log, [&] {
    cursor.GetCurrentRow(*row, true);
    return read();
  });
  Step(log, [&] {
    std::unique_ptr<kvn::TKVNCursorRow> added = cursor.CreateRow();
    cursor.InitializeRow(*added);
    if (id >= 0 && id < added->RowValues().Count()) added->RowValues().Value(id)->SetAsInteger(9);
    if (name >= 0 && name < added->RowValues().Count())
      added->RowValues().Value(name)->SetAsString("nine");
    return (cursor.InsertRow(*added) ? "+" : "-") + flags();
  });
  Step(log, [&] {
    kvn::TKVNMemoryStream saved;
    cursor.SaveToStream(saved, true);
    return std::to_string(saved.GetSize());
  });
}

}  // namespace detail

// Connects, logs in, opens the table and drives its cursor; the text tells what each call
// answered. prepare sees the session before it opens.
inline std::string DriveRemoteCursor(
    kvn::TKVNEngineManager& engine, std::uint16_t port, std::int32_t batch,
    const std::string& password,
    const std::function<void(kvn::TKVNRemoteSessionManager&)>& prepare = {}) {
  std::string log;
  auto client = std::make_unique<kvn::TKVNRemoteSessionManager>(&engine);
  client->Port = port;
  client->SetPing(false);
  client->SetTimeout(5);
  // A lost connection stays lost: nothing listens for a second one.
  client->OnRemoteReconnect = [](bool& handled, bool& go_on, bool&) {
    handled = true;
    go_on = false;
  };
  if (prepare) prepare(*client);
  kvn::TKVNDatabaseManager* database = nullptr;
  try {
    client->OpenSession("fuzzhost:1", "Replies", "Replies played back");
    client->Login("Administrator", password);
    database = client->OpenDatabase(kReplyDatabase);
    std::unique_ptr<kvn::TKVNCursor> opened(database->OpenTable(kReplyTable));
    auto* cursor = dynamic_cast<kvn::TKVNRemoteCursor*>(opened.get());
    if (cursor != nullptr) detail::DriveCursor(*cursor, batch, log);
  } catch (const kvn::EKVNException& error) {
    log += "!" + std::to_string(error.ErrorCode());
  }
  if (database != nullptr) client->CloseDatabase(database);
  client.reset();
  return log;
}

// The driver against the peer playing the records.
inline std::string PlayReplies(ReplyPeer& peer, kvn::TKVNEngineManager& engine,
                               const std::uint8_t* data, std::size_t size) {
  if (size < 1) return {};
  const std::int32_t batch = data[0] == 0 ? 50 : data[0];
  std::thread serving([&] { peer.Serve(data + 1, size - 1); });
  std::string log = DriveRemoteCursor(engine, peer.Port(), batch, "played");
  serving.join();
  return log;
}

}  // namespace fuzz

#endif  // TESTS_FUZZ_REMOTE_REPLIES_H
