// Finds the version section through the ELF section headers (32- or 64-bit, little-endian).
// Every offset and size read from the file is checked against the file's length and a cap
// before use.
#include "platform/sys/version_resource.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/core/byte_order.h"

namespace pw {
namespace {

constexpr std::uint64_t kMaxSectionSize = 64 * 1024;
constexpr std::uint64_t kMaxSectionCount = 65535;

class FileReader {
 public:
  explicit FileReader(const std::string& name) : in_(name, std::ios::binary) {
    if (in_) {
      in_.seekg(0, std::ios::end);
      size_ = static_cast<std::uint64_t>(in_.tellg());
    }
  }
  bool ok() const { return static_cast<bool>(in_); }
  // Reads count bytes at offset; false when they don't lie inside the file.
  bool Read(std::uint64_t offset, std::uint64_t count, std::vector<std::uint8_t>& out) {
    // Subtracting from size_ instead of adding offset and count keeps huge values from wrapping
    // past the check. With a size of 120, offset 100 and count 30 fail, as only 20 bytes remain.
    if (offset > size_ || count > size_ - offset) return false;
    out.resize(static_cast<std::size_t>(count));
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(count));
    return static_cast<bool>(in_);
  }

 private:
  std::ifstream in_;
  std::uint64_t size_ = 0;
};

// Reads 8 bytes in 64-bit files and 4 in 32-bit ones. It checks no bounds, so the caller must have
// made sure that the bytes exist.
std::uint64_t Field(const std::vector<std::uint8_t>& b, std::size_t at, bool wide) {
  return wide ? LoadLE<std::uint64_t>(b.data() + at) : LoadLE<std::uint32_t>(b.data() + at);
}

struct Section {
  std::uint32_t name = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

}  // namespace

std::optional<std::map<std::string, std::string>> ReadVersionResource(
    const std::string& file_name) {
  FileReader file(file_name);
  std::vector<std::uint8_t> header;
  // 52 bytes are the whole 32-bit ELF header, enough to learn the class from byte 4; a 64-bit file
  // is then read again for its 64 bytes.
  if (!file.ok() || !file.Read(0, 52, header)) return std::nullopt;
  if (std::memcmp(header.data(),
                  "\x7F"
                  "ELF",
                  4) != 0 ||
      header[5] != 1)
    return std::nullopt;
  bool wide = header[4] == 2;
  if (!wide && header[4] != 1) return std::nullopt;
  if (wide && !file.Read(0, 64, header)) return std::nullopt;

  std::uint64_t table = Field(header, wide ? 0x28 : 0x20, wide);
  std::uint16_t entry_size = LoadLE<std::uint16_t>(header.data() + (wide ? 0x3A : 0x2E));
  std::uint16_t count = LoadLE<std::uint16_t>(header.data() + (wide ? 0x3C : 0x30));
  std::uint16_t names_index = LoadLE<std::uint16_t>(header.data() + (wide ? 0x3E : 0x32));
  std::size_t min_entry = wide ? 64 : 40;
  // An entry shorter than the standard one would let the section lambda read past the table's end,
  // and names_index must pick one of the count entries.
  if (count == 0 || count > kMaxSectionCount || entry_size < min_entry || names_index >= count)
    return std::nullopt;

  std::vector<std::uint8_t> entries;
  if (!file.Read(table, std::uint64_t{count} * entry_size, entries)) return std::nullopt;
  // Steps by the file's own entry_size, so longer entries work too. In a 64-bit file with 64-byte
  // entries, entry 2 starts at 128, its offset is read at 152 and its size at 160.
  auto section = [&](std::size_t i) {
    std::size_t at = i * entry_size;
    Section s;
    s.name = LoadLE<std::uint32_t>(entries.data() + at);
    s.offset = Field(entries, at + (wide ? 0x18 : 0x10), wide);
    s.size = Field(entries, at + (wide ? 0x20 : 0x14), wide);
    return s;
  };

  Section names_section = section(names_index);
  std::vector<std::uint8_t> names;
  if (names_section.size > kMaxSectionSize ||
      !file.Read(names_section.offset, names_section.size, names))
    return std::nullopt;
  const std::string wanted = kVersionSectionName;
  for (std::size_t i = 0; i < count; ++i) {
    Section s = section(i);
    if (s.name >= names.size()) continue;
    const char* name = reinterpret_cast<const char*>(names.data()) + s.name;
    std::size_t room = names.size() - s.name;
    if (strnlen(name, room) != wanted.size() ||
        wanted.compare(0, wanted.size(), name, wanted.size()) != 0)
      continue;
    std::vector<std::uint8_t> data;
    // The first section with the wanted name decides: when it is too large or lies outside the
    // file, later ones are not tried.
    if (s.size > kMaxSectionSize || !file.Read(s.offset, s.size, data)) return std::nullopt;

    std::map<std::string, std::string> texts;
    std::size_t at = 0;
    // Takes the text from at up to the next zero byte and moves at behind it; false, with at
    // unchanged, when no terminator is left. For "FileVersion", "1.0" at goes 0, 12, 16.
    auto next_text = [&](std::string& out) {
      std::size_t end = at;
      while (end < data.size() && data[end] != 0) ++end;
      if (end >= data.size()) return false;
      out.assign(reinterpret_cast<const char*>(data.data()) + at, end - at);
      at = end + 1;
      return true;
    };
    // An empty name or a name without a complete value ends the list; a repeated name keeps its
    // last value. An empty section gives an empty map, not nullopt.
    std::string key, value;
    while (next_text(key) && !key.empty() && next_text(value)) texts[key] = value;
    return texts;
  }
  return std::nullopt;
}

}  // namespace pw
