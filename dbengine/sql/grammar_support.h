// What the grammar routines share: the holder that frees a partly built tree when an error
// leaves a routine, and the nesting guard. A holder owns its node until Release hands it on.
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

  TKVNExprToken* get() const { return node_; }
  TKVNExprToken* operator->() const { return node_; }
  void Reset(TKVNExprToken* node) { node_ = node; }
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
