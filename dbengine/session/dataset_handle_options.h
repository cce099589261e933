// What the table and query components ask of a database or statement manager beyond the
// common interfaces: a table opened read-only or exclusive, and the options of a statement's
// run. The local engine's managers take these as their own members; a manager of another
// layer (one that works through a server) implements these, so that the components ask it
// the same and its results behave alike.
#ifndef DBENGINE_SESSION_DATASET_HANDLE_OPTIONS_H
#define DBENGINE_SESSION_DATASET_HANDLE_OPTIONS_H

#include <string>

namespace kvn {

class TKVNCursor;

class TKVNTableOpening {
 public:
  // The table of the schema named by the qualifier (the default schema when empty).
  virtual TKVNCursor* OpenTable(const std::string& qualifier, const std::string& name,
                                bool read_only, bool exclusive) = 0;

 protected:
  ~TKVNTableOpening() = default;
};

struct TKVNStatementRunOptions {
  bool RequestSensitive = false;
  bool Constrained = false;
  // Which of the run's reports the caller listens to.
  bool ProgressWanted = false;
  bool StatusWanted = false;
  bool LogWanted = false;
};

class TKVNStatementRunSettings {
 public:
  virtual void SetRunOptions(const TKVNStatementRunOptions& options) = 0;

 protected:
  ~TKVNStatementRunSettings() = default;
};

}  // namespace kvn

#endif  // DBENGINE_SESSION_DATASET_HANDLE_OPTIONS_H
