// The validated statements a database keeps by their text for the next prepare of the same
// text.
#ifndef DBENGINE_QUERY_LOCAL_KEPT_STATEMENTS_H
#define DBENGINE_QUERY_LOCAL_KEPT_STATEMENTS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

namespace kvn {

class TKVNDatabaseStatement;

// Validated statements of one database kept by their text, the most recently given back
// first, at most kBound of them: a statement prepared again with the same text takes the kept
// tree instead of parsing and validating the text again. A kept tree holds copies of the
// catalog's column definitions and points at its columns as they were, so that its owner drops
// every kept statement before any change of its catalog or configuration starts and before
// either is read again from its file. The stamp tells a statement prepared before such a drop
// or before a change the files' update counters show from one prepared after them.
class TKVNKeptStatements {
 public:
  // A kept query's tree takes some 6 KB, so that the bound costs a database under a megabyte
  // while a client's round of a hundred-odd texts finds each of them kept.
  static constexpr std::size_t kBound = 128;
  struct TStamp {
    std::uint64_t Files = 0;       // the owner's update counters
    std::uint64_t Generation = 0;  // drops so far
    bool operator==(const TStamp&) const = default;
  };

  // files: the update counters of the catalog and configuration files, as the owner read them.
  explicit TKVNKeptStatements(std::function<std::uint64_t()> files);
  ~TKVNKeptStatements();
  TKVNKeptStatements(const TKVNKeptStatements&) = delete;
  TKVNKeptStatements& operator=(const TKVNKeptStatements&) = delete;

  TStamp Stamp() const { return {files_(), generation_}; }
  // The statement kept for the text, out of the list, when it was kept under the stamp (the
  // current one, as Stamp just gave it); none otherwise.
  std::unique_ptr<TKVNDatabaseStatement> Take(const std::string& text, const TStamp& stamp);
  // The statement prepared from the text under the stamp, kept when the stamp is still
  // current (in place of one kept for the same text); freed otherwise.
  void Keep(const std::string& text, const TStamp& stamp,
            std::unique_ptr<TKVNDatabaseStatement> statement);
  // Every kept statement freed; the ones given back later were prepared before and are freed.
  void Drop() noexcept;
  std::size_t Count() const { return entries_.size(); }

  std::int64_t Taken = 0;  // prepares that took a kept statement

 private:
  struct TEntry {
    std::string Text;
    TStamp Stamp;
    std::unique_ptr<TKVNDatabaseStatement> Statement;
  };
  std::function<std::uint64_t()> files_;
  std::uint64_t generation_ = 0;
  std::list<TEntry> entries_;
};

}  // namespace kvn

#endif  // DBENGINE_QUERY_LOCAL_KEPT_STATEMENTS_H
