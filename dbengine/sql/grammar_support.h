// What the grammar routines share: the holder that owns a node under construction, and the
// nesting guard. Every node a grammar routine builds sits in a holder until it is linked into
// its parent or handed to the caller, so an error leaving the routine (a lexer error in
// NextToken, say) frees the node with all that was linked below it and never leaks half a tree.
#ifndef DBENGINE_SQL_GRAMMAR_SUPPORT_H
#define DBENGINE_SQL_GRAMMAR_SUPPORT_H

#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/expr_token.h"

namespace kvn {

class TKVNNodeHolder {
 public:
  explicit TKVNNodeHolder(TKVNExprToken* node = nullptr) : node_(node) {}
  ~TKVNNodeHolder() { FreeTree(node_); }
  TKVNNodeHolder(const TKVNNodeHolder&) = delete;
  TKVNNodeHolder& operator=(const TKVNNodeHolder&) = delete;

  TKVNExprToken* Get() const { return node_; }
  TKVNExprToken* operator->() const { return node_; }
  // Takes a node the holder did not own before; the previous one must have been handed on.
  void Reset(TKVNExprToken* node) { node_ = node; }
  // The finished node goes to the caller or its parent.
  TKVNExprToken* Release() {
    TKVNExprToken* node = node_;
    node_ = nullptr;
    return node;
  }

 private:
  TKVNExprToken* node_;
};

class TKVNExprParser::DepthGuard {
 public:
  explicit DepthGuard(TKVNExprParser& parser) : parser_(parser) { parser_.EnterNesting(); }
  ~DepthGuard() { --parser_.nesting_depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  TKVNExprParser& parser_;
};

}  // namespace kvn

#endif  // DBENGINE_SQL_GRAMMAR_SUPPORT_H
