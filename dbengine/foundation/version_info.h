// TKVNVersionInfo: the version texts of a program or library file (description, versions,
// names, copyright). A file without version texts leaves every field but FileName empty.
#ifndef DBENGINE_FOUNDATION_VERSION_INFO_H
#define DBENGINE_FOUNDATION_VERSION_INFO_H

#include <string>

namespace kvn {

class TKVNVersionInfo {
 public:
  explicit TKVNVersionInfo(const std::string& module_file_name);
  virtual ~TKVNVersionInfo() = default;

  std::string FileName;
  std::string FileDescription;
  std::string FileVersion;
  std::string OriginalFileName;
  std::string CompanyName;
  std::string ProductName;
  std::string ProductVersion;
  std::string InternalName;
  std::string LegalCopyright;
};

// The version info of the program that holds the engine, read once.
const TKVNVersionInfo& EngineVersionInfo();

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_VERSION_INFO_H
