// The string list. Counts read from a stream are held to what the stream can still hold, so a
// damaged stream gives fewer items rather than a runaway allocation.
#include "dbengine/foundation/strings_list.h"

#include <algorithm>

#include "dbengine/foundation/char_classes.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/common_routines.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/message_format.h"

namespace kvn {

// Keeps an ordered list of strings and converts it to and from comma text and a stream. Both
// readers clear the items silently and refill them through Add, which grows the capacity and calls
// Changed after each item, so a descendant sees the list while it is still filling. Lookup goes
// through the virtual SameText and comma text through the virtual QuoteItem, so a descendant can
// alter either.
bool TKVNStringsList::SameText(std::string_view a, std::string_view b) const {
  return EqualsIgnoreCase(a, b);
}

std::string TKVNStringsList::QuoteItem(std::string_view item) const {
  const TKVNCharSet& specials = CharClasses().CommaTextSpecials;
  const bool needs_quotes = std::any_of(item.begin(), item.end(), [&](char c) {
    return c == '"' || specials.Contains(c);
  });
  if (!needs_quotes) return std::string(item);
  return QuoteString(item, '"');
}

std::string TKVNStringsList::GetNamePart(std::string_view item) const {
  const std::size_t eq = item.find('=');
  return eq == std::string_view::npos ? std::string() : std::string(item.substr(0, eq));
}

std::string TKVNStringsList::GetValuePart(std::string_view item) const {
  // Only the first "=" splits, so "a=b=c" has the value "b=c".
  const std::size_t eq = item.find('=');
  return eq == std::string_view::npos ? std::string() : std::string(item.substr(eq + 1));
}

void TKVNStringsList::SetCapacity(std::int32_t n) {
  if (n <= capacity_) return;
  // With the default step of 16 a request for 17 gives 32, so Add reserves once per step, not per
  // item.
  capacity_ = RoundUpToMultiple(n, GrowthStep());
  strings_.reserve(static_cast<std::size_t>(capacity_));
}

// capacity_ stays as it is, so refilling to the same size reserves nothing.
void TKVNStringsList::Clear() { strings_.clear(); }

void TKVNStringsList::ClearAndNotify() {
  Clear();
  Changed();
}

void TKVNStringsList::Add(std::string_view text) {
  if (Count() >= capacity_) SetCapacity(Count() + 1);
  strings_.emplace_back(text);
  Changed();
}

std::int32_t TKVNStringsList::IndexOf(std::string_view text) const {
  for (std::int32_t i = 0; i < Count(); ++i)
    if (SameText(strings_[static_cast<std::size_t>(i)], text)) return i;
  return -1;
}

std::string TKVNStringsList::ParseCommaItem(std::string_view text, std::size_t& position) {
  std::string_view item;
  // position must be below text.size(), which the loop in SetCommaText ensures.
  if (text[position] == '"') {
    const std::size_t start = position + 1;
    std::size_t i = start;
    while (i < text.size()) {
      if (text[i] != '"') {
        ++i;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        // The pair is passed over whole, so it does not end the item; it stays doubled here and
        // SetCommaText undoubles it.
        i += 2;
      } else {
        break;
      }
    }
    item = text.substr(start, std::min(i, text.size()) - start);
    // Without a closing quote the item runs to the end of the text and position lands past it,
    // which ends the caller's loop.
    position = i + 1;
    if (position < text.size() && text[position] == ',') ++position;
  } else {
    const std::size_t comma = text.find(',', position);
    const std::size_t end = comma == std::string_view::npos ? text.size() : comma;
    item = text.substr(position, end - position);
    position = end + 1;
  }
  return std::string(item);
}

void TKVNStringsList::SetCommaText(std::string_view text) {
  Clear();
  std::size_t position = 0;
  while (position < text.size()) Add(UndoubleChar('"', ParseCommaItem(text, position)));
}

std::string TKVNStringsList::GetCommaText() const {
  std::string out;
  for (std::size_t i = 0; i < strings_.size(); ++i) {
    if (i > 0) out += ',';
    // An empty last item would otherwise vanish from the text.
    out += strings_[i].empty() ? std::string("\"\"") : QuoteItem(strings_[i]);
  }
  return out;
}

void TKVNStringsList::AssignStrings(const std::vector<std::string>& strings) {
  // Descendants hear of the emptying, of each item and of the end: three strings make five calls
  // of Changed.
  ClearAndNotify();
  SetCapacity(static_cast<std::int32_t>(strings.capacity()));
  for (const std::string& s : strings) Add(s);
  Changed();
}

void TKVNStringsList::SaveToStream(TKVNMemoryStream& stream) const {
  stream.WriteInt32(Count());
  for (const std::string& s : strings_) stream.WriteString(s, 0, false);
}

void TKVNStringsList::LoadFromStream(TKVNMemoryStream& stream) {
  Clear();
  // Read before the remaining bytes are measured, so the limit covers the items alone: 40 bytes
  // left allow at most 10 items, and a negative count becomes 0.
  std::int32_t count = stream.ReadInt32();
  // Every item takes at least its 4-byte length prefix.
  count = std::clamp(count, 0, std::max(stream.GetRemaining(), 0) / 4);
  SetCapacity(count);
  for (std::int32_t i = 0; i < count; ++i) Add(stream.ReadString(false));
}

}  // namespace kvn
