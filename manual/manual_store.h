// The manual's way to its database: statements run on the engine database that the viewer's
// database component opens, with named parameters set from strings, and result rows read as
// text. Every statement text passes OnStatement first, so that a caller can see what the
// manual asks of the engine.
#ifndef MANUAL_MANUAL_STORE_H
#define MANUAL_MANUAL_STORE_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kvn {
class TKVNDatabaseManager;
}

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

// The engine marks parameters with "?"; the manual names them (":name"). Each name becomes a
// "?" in place, outside string literals, quoted names and comments, and its name is kept by
// position, so that every place a name stands takes its value.
struct NamedParamText {
  std::string text;
  std::vector<std::string> names;  // one per "?" made, in order
};
NamedParamText SubstituteNamedParams(const std::string& sql);

class ManualStore {
 public:
  // open_database yields the open engine database, opening it on first use.
  explicit ManualStore(std::function<kvn::TKVNDatabaseManager*()> open_database);

  // Runs a statement that returns rows. Every parameter of a given name takes its value,
  // also when the text names it more than once.
  std::vector<ManualRow> Select(const std::string& sql, const ManualParams& params = {});
  // Runs a statement and returns the number of rows it affected.
  std::int32_t Execute(const std::string& sql, const ManualParams& params = {});

  // Index look-ups on Contents, which OnStatement does not see: the row of an _ID, whether
  // some row has this _Link, and the _ID of the entry with these codes (the last one
  // written; nullopt when none or when the database gave it no id).
  std::optional<ManualRow> FindContents(std::int64_t id);
  bool HasChildren(std::int64_t id);
  std::optional<std::int64_t> InsertedContentsID(const std::string& book, const std::string& chapter,
                                                 const std::string& page);

  // Sees every statement text before it runs.
  std::function<void(const std::string& sql)> OnStatement;

 private:
  std::vector<ManualRow> Run(const std::string& sql, const ManualParams& params);
  std::function<kvn::TKVNDatabaseManager*()> open_database_;
};

}  // namespace wuz

#endif  // MANUAL_MANUAL_STORE_H
