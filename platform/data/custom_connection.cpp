// The connection component: connect and disconnect with their events, the loaded state and
// the list of datasets.
#include "platform/data/custom_connection.h"

#include <algorithm>

namespace pw {

void TCustomConnection::SetConnected(bool value) {
  if (IsLoading()) {
    streamed_connected_ = value;
    return;
  }
  // Asking for the state already in effect ends here, so a second Open fires no events.
  if (value == GetConnected()) return;
  if (value) {
    // An exception from BeforeConnect keeps DoConnect from running, and one from DoConnect skips
    // AfterConnect.
    if (BeforeConnect) BeforeConnect(this);
    DoConnect();
    if (AfterConnect) AfterConnect(this);
  } else {
    if (BeforeDisconnect) BeforeDisconnect(this);
    DoDisconnect();
    if (AfterDisconnect) AfterDisconnect(this);
  }
}

void TCustomConnection::Loaded() {
  TComponent::Loaded();
  if (!streamed_connected_) return;
  // Cleared before connecting, so a failed attempt leaves no request behind and a repeated Loaded
  // does not connect again.
  streamed_connected_ = false;
  SetConnected(true);
}

void TCustomConnection::RegisterClient(TDataSet* client) {
  if (client == nullptr) return;
  if (std::find(data_sets_.begin(), data_sets_.end(), client) == data_sets_.end())
    data_sets_.push_back(client);
}

void TCustomConnection::UnRegisterClient(TDataSet* client) {
  data_sets_.erase(std::remove(data_sets_.begin(), data_sets_.end(), client), data_sets_.end());
}

}  // namespace pw
