// The transport as a harness drives it: no progress to show, a time-out ends the wait, and a
// transport error is the engine's own 1101, so that anything else reaching the harness is a
// finding.
#ifndef TESTS_FUZZ_COMMS_PEER_H
#define TESTS_FUZZ_COMMS_PEER_H

#include <cstdint>
#include <string>

#include "dbengine/clientserver/comms_manager.h"
#include "dbengine/foundation/compression_manager.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/environment.h"

namespace fuzz {

// Holds the compression manager so that it is made before the transport that is given it.
struct CommsPeerCompression {
  kvn::TKVNCompressionManager manager;
};

class CommsPeer : private CommsPeerCompression, public kvn::TKVNCommsManager {
 public:
  CommsPeer(kvn::TKVNEnvironment& environment, const kvn::TKVNEngineManagerSettings& settings)
      : kvn::TKVNCommsManager(environment, manager, settings) {}

 protected:
  void DoTimeout(bool& go_on) override { go_on = false; }
  void DoSendProgress(std::int32_t, std::int32_t) override {}
  void DoReceiveProgress(std::int32_t, std::int32_t) override {}
  void RaiseError(const std::string& message) override { throw kvn::EKVNException(1101, message); }
};

}  // namespace fuzz

#endif  // TESTS_FUZZ_COMMS_PEER_H
