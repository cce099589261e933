// The engine's path routines. Paths are plain strings whose separator is "/"; the routine
// names are the engine's own. An extension is the text from the last dot of the last path
// element on, so a dot in a folder name never counts as one.
#ifndef DBENGINE_FOUNDATION_FILE_PATHS_H
#define DBENGINE_FOUNDATION_FILE_PATHS_H

#include <string>
#include <string_view>

namespace kvn {

inline constexpr char kPathSeparator = '/';

// False for a path that starts at the root, true otherwise.
bool IsRelativePath(std::string_view path);
// The part before the last separator (the whole path when there is none).
std::string PathDirectory(std::string_view path);
// The part after the last separator (the whole path when there is none).
std::string PathFileName(std::string_view path);
// The path without its extension: always when extension is empty, else only when the path's
// extension equals it without regard to case.
std::string RemovePathExtension(std::string_view path, std::string_view extension);
// From the last dot of the last element on, dot included; empty when there is none.
std::string PathExtension(std::string_view path);
// The path before its extension followed by the new one; unchanged when it has none.
std::string ReplacePathExtension(std::string_view path, std::string_view new_extension);
// The trimmed path with its extension replaced when old_extension is given and equals it
// without regard to case; otherwise the trimmed path with the new extension appended.
std::string ChangePathExtension(std::string_view path, std::string_view old_extension,
                                std::string_view new_extension);
// The path trimmed of characters below 33, with a separator appended unless it is empty or
// already ends with one.
std::string AddTrailingBackslash(std::string_view path);
// The trimmed path without its final separator.
std::string RemoveTrailingBackslash(std::string_view path);

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_FILE_PATHS_H
