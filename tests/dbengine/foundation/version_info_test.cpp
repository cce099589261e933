/*
 * Checks version details in two situations: the running program must carry its texts, while a
 * plain file or a nonexistent path must give empty texts without raising, with FileName still
 * holding the path asked for.
 */
#include "dbengine/foundation/version_info.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "platform/sys/system_info.h"

namespace kvn {
namespace {

TEST(VersionInfo, TheEngineProgramCarriesItsVersionTexts) {
  const TKVNVersionInfo& info = EngineVersionInfo();
  EXPECT_EQ(pw::GetModuleFileName(), info.FileName);
  EXPECT_EQ("Pagewell database engine", info.FileDescription);
  EXPECT_EQ("1.0.0.0", info.FileVersion);
  EXPECT_EQ("Pagewell", info.ProductName);
  EXPECT_FALSE(info.LegalCopyright.empty());
}

TEST(VersionInfo, AFileWithoutVersionTextsHasOnlyItsName) {
  std::string name = ::testing::TempDir() + "no_version.txt";
  // The temporary stream is destroyed at the end of this statement, so the text is flushed and
  // closed before the file is examined.
  std::ofstream(name) << "plain text, no program";
  TKVNVersionInfo info(name);
  EXPECT_EQ(name, info.FileName);
  EXPECT_EQ("", info.FileDescription);
  EXPECT_EQ("", info.FileVersion);
  EXPECT_EQ("", info.CompanyName);
  EXPECT_EQ("", info.LegalCopyright);
  std::remove(name.c_str());

  TKVNVersionInfo missing("/nonexistent/library.so");
  EXPECT_EQ("/nonexistent/library.so", missing.FileName);
  EXPECT_EQ("", missing.ProductName);
}

}  // namespace
}  // namespace kvn
