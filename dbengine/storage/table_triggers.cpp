// The open table's triggers: binding their trees while the table is active and firing them
// around row changes (BEFORE, AFTER and ERROR lists, ABORT and RETRY).
//
// Placeholder bodies until the firing lands: no trigger fires.
#include "dbengine/catalog/triggers.h"
#include "dbengine/storage/table_manager.h"

namespace kvn {

void TKVNTableManager::PrepareTriggers() {}

void TKVNTableManager::UnprepareTriggers() {}

bool TKVNTableManager::RunTrigger(TKVNTrigger&, std::int32_t, bool& abort, bool& retry,
                                  const EKVNException*, TKVNRowValues*, TKVNRowValues*) {
  abort = false;
  retry = false;
  return false;
}

void TKVNTableManager::RunBeforeTriggers(TKVNRowValues*, TKVNRowValues*, bool& abort,
                                         std::int32_t, std::int32_t) {
  abort = false;
}

void TKVNTableManager::RunAfterTriggers(TKVNRowValues*, TKVNRowValues*, bool& abort,
                                        std::int32_t, std::int32_t) {
  abort = false;
}

bool TKVNTableManager::RunErrorTriggers(const EKVNException&, TKVNRowValues*, bool& abort,
                                        bool& retry, std::int32_t, std::int32_t,
                                        TKVNRowValues*) {
  abort = false;
  retry = false;
  return false;
}

}  // namespace kvn
