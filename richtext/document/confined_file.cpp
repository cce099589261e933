/*
 * Resolves a file name against a folder and reads the file only if it lies under that folder.
 * QZReadInside takes its path from QZResolveInside, where an empty path means refusal, and checks
 * file type and size before it loads anything. On failure the caller's buffer is left empty.
 */
#include "richtext/document/confined_file.h"

#include <algorithm>
#include <fstream>

namespace qz::doc {

namespace fs = std::filesystem;

fs::path QZResolveInside(std::string_view folder, std::string_view name) {
  if (folder.empty() || name.empty()) return {};
  const fs::path relative{std::string(name)};
  if (relative.is_absolute() || relative.has_root_name() || relative.has_root_directory()) return {};
  for (const fs::path& part : relative)
    if (part == "..") return {};
  std::error_code error;
  const fs::path base = fs::weakly_canonical(fs::path(std::string(folder)), error);
  if (error) return {};
  // Links in the existing part of the path are resolved here; the file itself need not exist yet.
  const fs::path full = fs::weakly_canonical(base / relative, error);
  if (error) return {};
  // A link inside the folder may still point out of it.
  const auto mismatch = std::mismatch(base.begin(), base.end(), full.begin(), full.end());
  // Paths are compared part by part: /a/b contains /a/b/c but not /a/bc, which a plain text prefix
  // would accept.
  if (mismatch.first != base.end()) return {};
  return full;
}

bool QZReadInside(std::string_view folder, std::string_view name, std::uintmax_t maxSize,
                  std::string& bytes) {
  bytes.clear();
  try {
    const fs::path path = QZResolveInside(folder, name);
    std::error_code error;
    if (path.empty() || !fs::is_regular_file(path, error)) return false;
    const std::uintmax_t size = fs::file_size(path, error);
    if (error || size > maxSize) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string contents(static_cast<std::size_t>(size), '\0');
    if (!in.read(contents.data(), static_cast<std::streamsize>(size))) return false;
    bytes = std::move(contents);
    return true;
  } catch (const std::exception&) {
    bytes.clear();
    return false;
  }
}

}  // namespace qz::doc
