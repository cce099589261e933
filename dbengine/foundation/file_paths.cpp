// Path routines over "/"-separated paths.
#include "dbengine/foundation/file_paths.h"

#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/string_routines.h"

namespace kvn {
namespace {

// Position of the dot that starts the extension, or npos.
std::size_t ExtensionStart(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return dot;
  const std::size_t separator = path.rfind(kPathSeparator);
  // A dot before the last separator belongs to a folder: in "/data.v1/orders" the dot is at 5 and
  // the separator at 8, so there is no extension.
  if (separator != std::string_view::npos && separator > dot) return std::string_view::npos;
  return dot;
}

}  // namespace

bool IsRelativePath(std::string_view path) {
  // The empty test must come first, since front() on an empty view is undefined.
  return path.empty() || path.front() != kPathSeparator;
}

std::string PathDirectory(std::string_view path) {
  const std::size_t separator = path.rfind(kPathSeparator);
  if (separator == std::string_view::npos) return std::string(path);
  // The separator itself is dropped, so "/orders" gives an empty string rather than "/".
  return std::string(path.substr(0, separator));
}

std::string PathFileName(std::string_view path) {
  const std::size_t separator = path.rfind(kPathSeparator);
  if (separator == std::string_view::npos) return std::string(path);
  return std::string(path.substr(separator + 1));
}

std::string RemovePathExtension(std::string_view path, std::string_view extension) {
  const std::size_t dot = ExtensionStart(path);
  if (dot == std::string_view::npos) return std::string(path);
  // The compared text keeps its dot, so extension must be passed as ".dat"; "dat" never matches.
  if (!extension.empty() && !EqualsIgnoreCase(path.substr(dot), extension))
    return std::string(path);
  return std::string(path.substr(0, dot));
}

std::string PathExtension(std::string_view path) {
  const std::size_t dot = ExtensionStart(path);
  if (dot == std::string_view::npos) return {};
  return std::string(path.substr(dot));
}

std::string ReplacePathExtension(std::string_view path, std::string_view new_extension) {
  const std::size_t dot = ExtensionStart(path);
  // Nothing is appended here, unlike in ChangePathExtension.
  if (dot == std::string_view::npos) return std::string(path);
  return std::string(path.substr(0, dot)) + std::string(new_extension);
}

std::string ChangePathExtension(std::string_view path, std::string_view old_extension,
                                std::string_view new_extension) {
  const std::string trimmed = TrimControl(path);
  // A match means a dot exists, so the replacement always takes effect. From ".dat" to ".bak",
  // "orders.DAT" becomes "orders.bak", while "orders.old" becomes "orders.old.bak".
  if (!old_extension.empty() && EqualsIgnoreCase(PathExtension(trimmed), old_extension))
    return ReplacePathExtension(trimmed, new_extension);
  return trimmed + std::string(new_extension);
}

std::string AddTrailingBackslash(std::string_view path) {
  std::string result = TrimControl(path);
  // An empty path stays empty; adding a separator would turn it into the root.
  if (!result.empty() && result.back() != kPathSeparator) result += kPathSeparator;
  return result;
}

std::string RemoveTrailingBackslash(std::string_view path) {
  std::string result = TrimControl(path);
  // Only one separator goes: "a//" becomes "a/", and the root "/" becomes empty.
  if (!result.empty() && result.back() == kPathSeparator) result.pop_back();
  return result;
}

}  // namespace kvn
