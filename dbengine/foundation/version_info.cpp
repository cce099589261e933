// Version info read from a file's version texts, and the engine's own version texts, which
// the program carries in its version section wherever the engine is linked in.
#include "dbengine/foundation/version_info.h"

#include "platform/sys/system_info.h"
#include "platform/sys/version_resource.h"

namespace kvn {
namespace {

// Name/value pairs of zero-terminated texts; see platform/sys/version_resource.h.
[[gnu::section(".pwversion"), gnu::used]] constexpr char kEngineVersionTexts[] =
    "FileDescription\0Pagewell database engine\0"
    "FileVersion\0" "1.0.0.0\0"
    "OriginalFileName\0pagewell\0"
    "CompanyName\0Pagewell\0"
    "ProductName\0Pagewell\0"
    "ProductVersion\0" "1.0\0"
    "InternalName\0pagewell\0"
    "LegalCopyright\0Copyright the Pagewell authors\0";

}  // namespace

TKVNVersionInfo::TKVNVersionInfo(const std::string& module_file_name)
    : FileName(module_file_name) {
  auto texts = pw::ReadVersionResource(module_file_name);
  if (!texts) return;
  auto text = [&](const char* name) {
    auto it = texts->find(name);
    return it != texts->end() ? it->second : std::string();
  };
  FileDescription = text("FileDescription");
  FileVersion = text("FileVersion");
  OriginalFileName = text("OriginalFileName");
  CompanyName = text("CompanyName");
  ProductName = text("ProductName");
  ProductVersion = text("ProductVersion");
  InternalName = text("InternalName");
  LegalCopyright = text("LegalCopyright");
}

const TKVNVersionInfo& EngineVersionInfo() {
  static const TKVNVersionInfo info(pw::GetModuleFileName());
  return info;
}

}  // namespace kvn
