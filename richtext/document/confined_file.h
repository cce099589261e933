// Files a document may read by name: only those inside one folder. Every file a document
// reads because its content names it (object files, linked texts, pictures) goes through here,
// so that a name like "../x", an absolute name or a link inside the folder that points out of
// it never reaches a file elsewhere.
#ifndef RICHTEXT_DOCUMENT_CONFINED_FILE_H
#define RICHTEXT_DOCUMENT_CONFINED_FILE_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace qz::doc {

// The file a relative name stands for inside the folder, links resolved; empty when the folder
// or name is empty, the name is absolute or climbs with "..", or the file lies outside.
std::filesystem::path QZResolveInside(std::string_view folder, std::string_view name);

// The whole contents of the regular file the name stands for inside the folder; false (bytes
// empty) when it is refused, missing, larger than maxSize or unreadable.
bool QZReadInside(std::string_view folder, std::string_view name, std::uintmax_t maxSize,
                  std::string& bytes);

}  // namespace qz::doc

#endif  // RICHTEXT_DOCUMENT_CONFINED_FILE_H
