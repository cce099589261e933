// The statements of the manual's word search and dialogs: each runs through a query component
// on the session and database components the viewer names, with named parameters set from
// strings, and its result rows are read as text. Every statement text passes OnStatement
// first, so that a caller can see what the manual asks of the engine.
#ifndef MANUAL_MANUAL_STORE_H
#define MANUAL_MANUAL_STORE_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wuz {

// One result row: column names with their values as text (nullopt for NULL).
class ManualRow {
 public:
  void Add(std::string name, std::optional<std::string> value);
  bool Has(const std::string& name) const;
  bool IsNull(const std::string& name) const;
  // A null or missing column reads as empty, 0 or False.
  std::string Text(const std::string& name) const;
  std::int64_t Int(const std::string& name) const;
  bool Bool(const std::string& name) const;
  // Columns by position, as the result has them.
  std::size_t Count() const { return values_.size(); }
  const std::optional<std::string>& Value(std::size_t index) const { return values_[index].second; }

 private:
  const std::optional<std::string>* Find(const std::string& name) const;
  std::vector<std::pair<std::string, std::optional<std::string>>> values_;
};

// A named parameter and its value; nullopt sets NULL.
using ManualParam = std::pair<std::string, std::optional<std::string>>;
using ManualParams = std::vector<ManualParam>;

class ManualStore {
 public:
  // The session and database components (by name) the statements run on.
  ManualStore(std::string session_name, std::string database_name);

  // Runs a statement that returns rows. Every parameter of a given name takes its value,
  // also when the text names it more than once.
  std::vector<ManualRow> Select(const std::string& sql, const ManualParams& params = {});
  // Runs a statement and returns the number of rows it affected.
  std::int32_t Execute(const std::string& sql, const ManualParams& params = {});

  // Sees every statement text before it runs.
  std::function<void(const std::string& sql)> OnStatement;

 private:
  std::string session_name_;
  std::string database_name_;
};

}  // namespace wuz

#endif  // MANUAL_MANUAL_STORE_H
