// Whether a sub-query's last answer still holds. A correlated sub-query in a select list runs
// once per outer row, yet consecutive outer rows often carry the same values in the columns it
// refers to (the rows of one book, of one chapter). When the sub-query reads nothing but its
// base tables, its own columns, constants and those outer columns, and none of its tables
// changed since the last run, the same outer values give the same answer, and the run can be
// left out.
#ifndef DBENGINE_QUERY_LOCAL_QUERY_REPEAT_H
#define DBENGINE_QUERY_LOCAL_QUERY_REPEAT_H

#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/foundation/memory_stream.h"

namespace kvn {

class TKVNExprToken;
class TKVNQueryManager;

class TKVNQueryRepeatCheck {
 public:
  // Whether the last run's answer holds for the current outer row: a sub-query whose answer
  // depends only on its outer columns and its base tables, the same outer values as at the
  // last run, and no source table changed (by this session or another process) since then.
  bool SameAsLastRun(TKVNQueryManager& manager);
  // After a run that ended well: the outer values and the tables' update counters it saw.
  void Remember(TKVNQueryManager& manager);
  // Before a run: until it ends well, nothing is known.
  void Forget() { remembered_ = false; }

 private:
  enum class Kind { kUnknown, kRepeatable, kNever };
  // Works out once, after the first run (when every value of the tree exists), whether the
  // query qualifies, and collects its outer column references.
  void Classify(TKVNQueryManager& manager);
  bool ClassifyNode(const TKVNExprToken* node, const TKVNExprToken& query, bool outer_allowed);
  // The outer values as they stand now, each with its type and null flag, as bytes in
  // stream_ up to its position; false when an outer row cannot be read.
  bool OuterKey();
  // The sum of the source tables' update counters, each table brought up to date first.
  static std::int32_t TableCounters(TKVNQueryManager& manager);

  Kind kind_ = Kind::kUnknown;
  std::vector<const TKVNExprToken*> outer_;
  bool remembered_ = false;
  TKVNMemoryStream stream_;
  std::string key_;  // the outer values of the last run
  std::int32_t counters_ = 0;
};

}  // namespace kvn

#endif  // DBENGINE_QUERY_LOCAL_QUERY_REPEAT_H
