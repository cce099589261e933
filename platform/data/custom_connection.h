// TCustomConnection: the component that datasets reach their data through. It opens and
// closes the connection (the work is the subclass's DoConnect and DoDisconnect), fires the
// connect and disconnect events around that work, and lists the datasets that use it.
//
//   closed --Open / SetConnected(true): BeforeConnect, DoConnect, AfterConnect--> open
//   open --Close / SetConnected(false): BeforeDisconnect, DoDisconnect, AfterDisconnect--> closed
//
// While the component is being loaded, SetConnected only remembers the value; Loaded opens
// the connection when it was asked for. Whether it is open is the subclass's GetConnected.
#ifndef PLATFORM_DATA_CUSTOM_CONNECTION_H
#define PLATFORM_DATA_CUSTOM_CONNECTION_H

#include <vector>

#include "platform/ui/component.h"

namespace pw {

class TDataSet;

class TCustomConnection : public TComponent {
 public:
  explicit TCustomConnection(TComponent* owner) : TComponent(owner) {}

  virtual void Open() { SetConnected(true); }
  virtual void Close() { SetConnected(false); }
  bool Connected() const { return GetConnected(); }
  void SetConnected(bool value);

  // The datasets using the connection, in the order they registered.
  int DataSetCount() const { return static_cast<int>(data_sets_.size()); }
  TDataSet* DataSets(int index) const { return data_sets_[static_cast<std::size_t>(index)]; }
  // A dataset registers once; unregistering one that is not listed does nothing.
  virtual void RegisterClient(TDataSet* client);
  virtual void UnRegisterClient(TDataSet* client);

  TNotifyEvent AfterConnect, AfterDisconnect, BeforeConnect, BeforeDisconnect;

 protected:
  void Loaded() override;
  virtual void DoConnect() {}
  virtual void DoDisconnect() {}
  virtual bool GetConnected() const { return false; }
  bool StreamedConnected() const { return streamed_connected_; }

 private:
  std::vector<TDataSet*> data_sets_;  // not owned
  bool streamed_connected_ = false;   // Connected as read while loading
};

}  // namespace pw

#endif  // PLATFORM_DATA_CUSTOM_CONNECTION_H
