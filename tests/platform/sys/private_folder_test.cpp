// A private folder: made anew under its prefix, entered by its owner alone whatever the
// process's file mask, and never made in a parent that does not exist.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/sys/posix_file.h"
#include "platform/sys/system_info.h"

namespace {

TEST(PrivateFolderTest, EachFolderIsNewAndOnlyItsOwnersToEnter) {
  const std::string prefix = pw::GetTempPath() + "pagewell-private-";
  const mode_t mask = umask(0);
  const std::string first = pw::CreatePrivateFolder(prefix);
  const std::string second = pw::CreatePrivateFolder(prefix);
  umask(mask);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  EXPECT_EQ(0u, first.rfind(prefix, 0));
  for (const std::string& folder : {first, second}) {
    struct stat facts {};
    ASSERT_EQ(0, stat(folder.c_str(), &facts));
    EXPECT_TRUE(S_ISDIR(facts.st_mode));
    EXPECT_EQ(0700u, facts.st_mode & 0777u) << folder;
    EXPECT_TRUE(pw::RemoveFolder(folder));
  }
  EXPECT_TRUE(pw::CreatePrivateFolder(prefix + "missing/inside-").empty());
}

}  // namespace
