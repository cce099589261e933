// TKVNStringsList: a small list of strings (comma-separated settings, name lists, publish ids)
// with the engine's comma-text form and stream form. Descendants hear of every change through
// Changed. Invariant: Count() <= Capacity(), and the capacity only grows, in growth steps.
#ifndef DBENGINE_FOUNDATION_STRINGS_LIST_H
#define DBENGINE_FOUNDATION_STRINGS_LIST_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/foundation/dynamic_arrays.h"

namespace kvn {

class TKVNMemoryStream;

class TKVNStringsList {
 public:
  TKVNStringsList() = default;
  virtual ~TKVNStringsList() = default;

  virtual std::int32_t GrowthStep() const { return 16; }
  // Case-insensitive under the binary collation, trailing blanks ignored.
  virtual bool SameText(std::string_view a, std::string_view b) const;
  // The item in double quotes (quotes inside doubled) when it holds a double quote, a comma or
  // a character of code 0 to 32; otherwise unchanged.
  virtual std::string QuoteItem(std::string_view item) const;
  // The part before / after the first "="; empty when there is none.
  virtual std::string GetNamePart(std::string_view item) const;
  virtual std::string GetValuePart(std::string_view item) const;
  virtual void Changed() {}

  std::int32_t Count() const { return static_cast<std::int32_t>(strings_.size()); }
  std::int32_t Capacity() const { return capacity_; }
  const std::string& Item(std::int32_t i) const { return strings_.at(static_cast<std::size_t>(i)); }
  const TKVNStringsArray& Strings() const { return strings_; }

  // Grows to n rounded up to the growth step; never shrinks.
  void SetCapacity(std::int32_t n);
  void Clear();
  void ClearAndNotify();
  void Add(std::string_view text);
  // The first index whose item SameText says equal; -1 when none.
  std::int32_t IndexOf(std::string_view text) const;

  // Replaces the items by those of a comma text: an item in double quotes (a doubled quote
  // standing for one) or a run up to the next comma.
  void SetCommaText(std::string_view text);
  // The comma text that SetCommaText reads back into the same items.
  std::string GetCommaText() const;

  void AssignStrings(const std::vector<std::string>& strings);

  // The count as a 32-bit integer, then each item with a 32-bit length prefix.
  void SaveToStream(TKVNMemoryStream& stream) const;
  void LoadFromStream(TKVNMemoryStream& stream);

 protected:
  // The item at position (0-based) in the text; position moves past the item and its comma.
  static std::string ParseCommaItem(std::string_view text, std::size_t& position);

 private:
  TKVNStringsArray strings_;
  std::int32_t capacity_ = 0;
};

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_STRINGS_LIST_H
