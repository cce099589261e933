// A node under construction that the grammar routine building it still owns: when an error
// leaves the routine, the guard frees the node with all that was linked below it, so a failed
// parse never hands back half a tree.
#ifndef DBENGINE_SQL_NODE_GUARD_H
#define DBENGINE_SQL_NODE_GUARD_H

#include "dbengine/sql/expr_token.h"

namespace kvn {

class TKVNNodeGuard {
 public:
  explicit TKVNNodeGuard(TKVNExprToken* node) : node_(node) {}
  ~TKVNNodeGuard() { FreeTree(node_); }
  TKVNNodeGuard(const TKVNNodeGuard&) = delete;
  TKVNNodeGuard& operator=(const TKVNNodeGuard&) = delete;

  TKVNExprToken* operator->() const { return node_; }
  TKVNExprToken* Get() const { return node_; }
  // The finished node goes to the caller.
  TKVNExprToken* Release() {
    TKVNExprToken* node = node_;
    node_ = nullptr;
    return node;
  }

 private:
  TKVNExprToken* node_;
};

}  // namespace kvn

#endif  // DBENGINE_SQL_NODE_GUARD_H
