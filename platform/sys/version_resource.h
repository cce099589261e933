// Version texts of program and library files. A file carries them in an ELF section named
// ".pwversion" holding pairs of zero-terminated texts, name then value ("FileVersion", "1.0").
// Reading never loads or runs the file; a file without the section has no version texts.
#ifndef PLATFORM_SYS_VERSION_RESOURCE_H
#define PLATFORM_SYS_VERSION_RESOURCE_H

#include <map>
#include <optional>
#include <string>

namespace pw {

inline constexpr const char* kVersionSectionName = ".pwversion";

// The version texts by name; nothing when the file can't be read, is no ELF file or has no
// version section.
std::optional<std::map<std::string, std::string>> ReadVersionResource(
    const std::string& file_name);

}  // namespace pw

#endif  // PLATFORM_SYS_VERSION_RESOURCE_H
