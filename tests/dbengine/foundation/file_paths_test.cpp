/*
 * Checks the path functions with plain strings, so no file or folder is created. Directory, file
 * name and extension come from splitting at the last slash, and a dot counts only in the element
 * after it. The extension functions build on that split and differ in what they do when the old
 * extension is absent or does not match.
 */
#include "dbengine/foundation/file_paths.h"

#include <gtest/gtest.h>

namespace kvn {
namespace {

TEST(FilePaths, RelativePaths) {
  EXPECT_FALSE(IsRelativePath("/Data"));
  EXPECT_FALSE(IsRelativePath("/"));
  EXPECT_TRUE(IsRelativePath("Data/Sub"));
  EXPECT_TRUE(IsRelativePath(""));
}

TEST(FilePaths, DirectoryAndFileName) {
  EXPECT_EQ("/srv/data", PathDirectory("/srv/data/KVNConfig.KVNCfg"));
  EXPECT_EQ("KVNConfig.KVNCfg", PathFileName("/srv/data/KVNConfig.KVNCfg"));
  // The slash itself is dropped, so an entry directly under the root gives an empty directory, not
  // "/".
  EXPECT_EQ("", PathDirectory("/Data"));
  // With no slash to split at, directory and file name both answer the whole text.
  EXPECT_EQ("plain", PathDirectory("plain"));
  EXPECT_EQ("plain", PathFileName("plain"));
  EXPECT_EQ("", PathFileName("/srv/"));
}

TEST(FilePaths, ExtensionsBelongToTheLastElement) {
  struct Case {
    const char* path;
    const char* extension;
  } cases[] = {
      {"/a/Table.KVNTbl", ".KVNTbl"}, {"/a/b.c.d", ".d"},       {"/a/noext", ""},
      {"/data.v2/KVNConfig", ""},     {"/home/u/.cfg/x.y", ".y"}, {"Table.", "."},
  };
  for (const Case& c : cases) EXPECT_EQ(c.extension, PathExtension(c.path)) << c.path;
  // A dot in a folder name is not an extension: the lock file stays beside the configuration.
  EXPECT_EQ("/data.v2/KVNConfig.KVNLck", ChangePathExtension("/data.v2/KVNConfig", "", ".KVNLck"));
  // Replacing needs an extension to be present, so this path comes back unchanged, while
  // ChangePathExtension above appends.
  EXPECT_EQ("/data.v2/KVNConfig", ReplacePathExtension("/data.v2/KVNConfig", ".KVNLck"));
  EXPECT_EQ("/data.v2/KVNConfig", RemovePathExtension("/data.v2/KVNConfig", ""));
}

TEST(FilePaths, RemoveAndReplaceExtension) {
  EXPECT_EQ("/a/Table", RemovePathExtension("/a/Table.KVNTbl", ""));
  // An empty second argument removes whatever extension is there; a given one must match, ignoring
  // case, or the path stays whole.
  EXPECT_EQ("/a/Table", RemovePathExtension("/a/Table.KVNTbl", ".kvntbl"));
  EXPECT_EQ("/a/Table.KVNTbl", RemovePathExtension("/a/Table.KVNTbl", ".KVNIdx"));
  EXPECT_EQ("/a/Table.KVNIdx", ReplacePathExtension("/a/Table.KVNTbl", ".KVNIdx"));
  EXPECT_EQ("/a/Table", ReplacePathExtension("/a/Table", ".KVNIdx"));
}

TEST(FilePaths, ChangeExtension) {
  EXPECT_EQ("Table.KVNTbl", ChangePathExtension("Table.Old", ".old", ".KVNTbl"));
  // A mismatch appends the new extension instead of swapping it.
  EXPECT_EQ("Table.Old.KVNTbl", ChangePathExtension("Table.Old", ".Bak", ".KVNTbl"));
  // An empty old extension also appends, and surrounding blanks and tabs are trimmed first.
  EXPECT_EQ("Table.Old.KVNTbl", ChangePathExtension(" Table.Old\t", "", ".KVNTbl"));
}

TEST(FilePaths, TrailingSeparators) {
  EXPECT_EQ("/Data", RemoveTrailingBackslash("/Data/"));
  EXPECT_EQ("/Data", RemoveTrailingBackslash("/Data"));
  EXPECT_EQ("", RemoveTrailingBackslash(""));
  EXPECT_EQ("/Data/", AddTrailingBackslash(" /Data "));
  EXPECT_EQ("/Data/", AddTrailingBackslash("/Data/"));
  // Empty stays empty; adding a slash would turn it into the root.
  EXPECT_EQ("", AddTrailingBackslash(""));
}

}  // namespace
}  // namespace kvn
