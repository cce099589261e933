/*
 * Lends validated statements out by text: Take moves the entry's ownership to the caller, so two
 * users cannot share one tree, and Keep returns it under its stamp.
 */
#include "dbengine/query/local/kept_statements.h"

#include <utility>

#include "dbengine/query/local/statement_manager.h"

namespace kvn {

TKVNKeptStatements::TKVNKeptStatements(std::function<std::uint64_t()> files)
    : files_(std::move(files)) {}

TKVNKeptStatements::~TKVNKeptStatements() { Drop(); }

std::unique_ptr<TKVNDatabaseStatement> TKVNKeptStatements::Take(const std::string& text,
                                                               const TStamp& stamp) {
  for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
    if (entry->Text != text) continue;
    std::unique_ptr<TKVNDatabaseStatement> statement = std::move(entry->Statement);
    // Compared before the erase destroys the entry; a stale statement leaves the list too and is
    // freed on return.
    const bool current = entry->Stamp == stamp;
    entries_.erase(entry);
    if (!current) return nullptr;
    ++Taken;
    return statement;
  }
  return nullptr;
}

void TKVNKeptStatements::Keep(const std::string& text, const TStamp& stamp,
                              std::unique_ptr<TKVNDatabaseStatement> statement) {
  if (!(stamp == Stamp())) return;
  for (auto entry = entries_.begin(); entry != entries_.end(); ++entry)
    if (entry->Text == text) {
      entries_.erase(entry);
      break;
    }
  entries_.push_front(TEntry{text, stamp, std::move(statement)});
  // One entry comes in per call, so a 129th pushes out just the last.
  if (entries_.size() > kBound) entries_.pop_back();
}

void TKVNKeptStatements::Drop() noexcept {
  // After a step from 3 to 4, a statement lent under 3 fails Keep's stamp test.
  ++generation_;
  entries_.clear();
}

}  // namespace kvn
