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
#include <string_view>
#include <vector>

#include "dbengine/foundation/memory_stream.h"

namespace kvn {

class TKVNCursorValue;
class TKVNExprToken;
class TKVNQueryManager;
class TKVNStaticRowValue;
class TKVNValue;
class TKVNValues;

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
  // How an outer value stands: a text by its characters, another value by its stream form.
  enum class Form : char { kUnread, kText, kNull, kNoColumn, kStream };
  struct OuterColumn {
    const TKVNExprToken* node = nullptr;
    const TKVNValue* bound = nullptr;   // the bound entry's value the source was found for
    TKVNCursorValue* source = nullptr;  // that value as a cursor value; nil when it is none
    // The value at the last run.
    Form form = Form::kUnread;
    std::int32_t type = 0;
    std::string bytes;
  };
  // An outer value as it stands now; its bytes stay valid until the next read.
  struct Reading {
    Form form = Form::kUnread;
    std::int32_t type = 0;
    std::string_view bytes;
  };
  // Works out once, after the first run (when every value of the tree exists), whether the
  // query qualifies, and collects its outer column references.
  void Classify(TKVNQueryManager& manager);
  bool ClassifyNode(const TKVNExprToken* node, const TKVNExprToken& query, bool outer_allowed);
  // The column's value in its outer row; false when the outer row cannot be read.
  bool Read(OuterColumn& column, Reading& reading);
  // A text stored in its row read where it lies in the row's buffer, without going through
  // the value for its NULL-ness and then for its characters: the check of every outer row
  // reads it. False when the value is no stored text; the value itself is read then.
  static bool ReadStoredText(TKVNStaticRowValue& value, Reading& reading);
  // The reading as the column's value at the last run.
  static void Keep(OuterColumn& column, const Reading& reading);
  // The row an outer column reads: its source's row under test, else its current row; nil
  // while the source has no cursor. The source is looked up again only when the column's
  // bound value is another object than at the last look.
  static TKVNValues* OuterRow(OuterColumn& column);
  // The sum of the source tables' update counters, each table brought up to date first.
  static std::int32_t TableCounters(TKVNQueryManager& manager);

  Kind kind_ = Kind::kUnknown;
  std::vector<OuterColumn> outer_;
  bool remembered_ = false;
  // The columns hold the current outer row's values, written by the check just before a run.
  bool values_current_ = false;
  TKVNMemoryStream stream_;  // the stream form of values other than texts
  std::int32_t counters_ = 0;
};

}  // namespace kvn

#endif  // DBENGINE_QUERY_LOCAL_QUERY_REPEAT_H
