// The engine's dynamic-array types: growable arrays of bytes, words, integers, characters and
// strings that streams, digests, ciphers and values pass around, and the one shared empty list
// of names.
#ifndef DBENGINE_FOUNDATION_DYNAMIC_ARRAYS_H
#define DBENGINE_FOUNDATION_DYNAMIC_ARRAYS_H

#include <cstdint>
#include <string>
#include <vector>

namespace kvn {

using TKVNBytes = std::vector<std::uint8_t>;
using TKVNWords = std::vector<std::uint16_t>;
using TKVNIntegers = std::vector<std::int32_t>;
using TKVNLongWords = std::vector<std::uint32_t>;
using TKVNLongWordsArray = std::vector<TKVNLongWords>;
using TKVNChars = std::vector<char>;
using TKVNStringsArray = std::vector<std::string>;

// Passed where a list of table names may be empty; an empty list means all tables.
inline const TKVNStringsArray EmptyStringsArray{};

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_DYNAMIC_ARRAYS_H
