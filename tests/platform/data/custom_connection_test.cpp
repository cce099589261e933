// The connection component: its events around the subclass's connect and disconnect, a
// connect asked for while loading that waits for Loaded, a failed connect, and the list of
// datasets using it.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/data/custom_connection.h"
#include "tests/support/memory_dataset.h"

namespace pw {
namespace {

// A connection whose work is writing down what happened.
class RecordingConnection : public TCustomConnection {
 public:
  // Keeps a reference to the caller's log, which must therefore be declared before the connection
  // and outlive it. The handlers capture this, so they belong to this one object.
  explicit RecordingConnection(std::vector<std::string>& log)
      : TCustomConnection(nullptr), log_(log) {
    BeforeConnect = [this](TObject*) { log_.push_back("before connect"); };
    AfterConnect = [this](TObject*) { log_.push_back("after connect"); };
    BeforeDisconnect = [this](TObject*) { log_.push_back("before disconnect"); };
    AfterDisconnect = [this](TObject*) { log_.push_back("after disconnect"); };
  }
  void StartLoading() { BeginLoading(); }
  bool fail = false;

 protected:
  void DoConnect() override {
    // Thrown before the log or open_ is touched, so a refused connect leaves no sign of finished
    // work.
    if (fail) throw std::runtime_error("refused");
    log_.push_back("connect");
    open_ = true;
  }
  void DoDisconnect() override {
    log_.push_back("disconnect");
    open_ = false;
  }
  // Reports a flag that DoConnect and DoDisconnect set, so a skipped call leaves the reported
  // state as it was.
  bool GetConnected() const override { return open_; }

 private:
  std::vector<std::string>& log_;
  bool open_ = false;
};

TEST(CustomConnection, EventsRunAroundTheWorkAndAnUnchangedStateDoesNothing) {
  std::vector<std::string> log;
  RecordingConnection connection(log);
  connection.Open();
  // The connection is already open, so this must add nothing to the log; the second Close below
  // likewise.
  connection.SetConnected(true);
  EXPECT_TRUE(connection.Connected());
  connection.Close();
  connection.Close();
  EXPECT_FALSE(connection.Connected());
  EXPECT_EQ((std::vector<std::string>{"before connect", "connect", "after connect",
                                      "before disconnect", "disconnect", "after disconnect"}),
            log);
}

TEST(CustomConnection, AFailedConnectSkipsTheAfterEventAndStaysClosed) {
  std::vector<std::string> log;
  RecordingConnection connection(log);
  connection.fail = true;
  // The exception passes through Open to the caller, so the steps after DoConnect are not reached.
  EXPECT_THROW(connection.Open(), std::runtime_error);
  EXPECT_FALSE(connection.Connected());
  EXPECT_EQ(std::vector<std::string>{"before connect"}, log);
}

TEST(CustomConnection, AConnectReadWhileLoadingWaitsForLoaded) {
  // With false, EndLoading must not connect of its own accord; with true, it must carry out the
  // stored request.
  for (bool streamed : {false, true}) {
    SCOPED_TRACE(streamed);
    std::vector<std::string> log;
    RecordingConnection connection(log);
    connection.StartLoading();
    connection.SetConnected(streamed);
    // Even the BeforeConnect event has to wait.
    EXPECT_TRUE(log.empty());
    connection.EndLoading();
    EXPECT_EQ(streamed, connection.Connected());
  }
}

TEST(CustomConnection, DatasetsAreListedOnceInTheOrderTheyRegistered) {
  std::vector<std::string> log;
  RecordingConnection connection(log);
  // Within pw, testing names pw::testing with the support classes, not GoogleTest's ::testing.
  testing::TMemoryDataSet first;
  testing::TMemoryDataSet second;
  connection.RegisterClient(&first);
  connection.RegisterClient(&second);
  // A repeated registration and a null pointer are both ignored, so the count stays at two.
  connection.RegisterClient(&first);
  connection.RegisterClient(nullptr);
  ASSERT_EQ(2, connection.DataSetCount());
  EXPECT_EQ(&first, connection.DataSets(0));
  EXPECT_EQ(&second, connection.DataSets(1));
  connection.UnRegisterClient(&first);
  // Removing a dataset that is no longer listed does nothing. The first removal moved the second
  // dataset to index 0.
  connection.UnRegisterClient(&first);
  ASSERT_EQ(1, connection.DataSetCount());
  EXPECT_EQ(&second, connection.DataSets(0));
}

}  // namespace
}  // namespace pw
