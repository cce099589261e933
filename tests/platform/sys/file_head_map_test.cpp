// Mapping the head of a file: the mapping shows at once what is written to the file through
// another descriptor, as a positional read would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/sys/posix_file.h"

namespace {

class FileHeadMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/pagewell-head-XXXXXX";
    writer_ = mkstemp(name);
    ASSERT_GE(writer_, 0);
    path_ = name;
    ASSERT_EQ(pw::WriteFileAt(writer_, "header one, then the blocks", 27, 0), 27);
    reader_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader_, 0);
  }
  void TearDown() override {
    if (reader_ >= 0) pw::CloseFileHandle(reader_);
    if (writer_ >= 0) pw::CloseFileHandle(writer_);
    unlink(path_.c_str());
  }

  int writer_ = -1;
  int reader_ = -1;
  std::string path_;
};

TEST_F(FileHeadMapTest, TheTemporaryFolderAnswersWithoutError) {
  for (const int fd : {reader_, writer_}) {
    errno = 0;
    if (!pw::MappingFollowsWrites(fd)) {
      EXPECT_EQ(0, errno);
    }
  }
  EXPECT_FALSE(pw::MappingFollowsWrites(-1));
  EXPECT_EQ(EBADF, errno);
}

TEST_F(FileHeadMapTest, WritesThroughAnotherDescriptorShowAtOnce) {
  if (!pw::MappingFollowsWrites(reader_)) GTEST_SKIP() << "the temporary folder is not local";
  const void* head = pw::MapFileHead(reader_, 4096);
  ASSERT_NE(nullptr, head);
  const auto* bytes = static_cast<const char*>(head);
  EXPECT_EQ("header one", std::string(bytes, 10));
  ASSERT_EQ(pw::WriteFileAt(writer_, "header two", 10, 0), 10);
  EXPECT_EQ("header two", std::string(bytes, 10));
  // Bytes written past the old end, inside the mapped page, show as well.
  ASSERT_EQ(pw::WriteFileAt(writer_, "grown", 5, 100), 5);
  EXPECT_EQ("grown", std::string(bytes + 100, 5));
  EXPECT_TRUE(pw::UnmapFileHead(head, 4096));
}

TEST_F(FileHeadMapTest, NothingIsMappedForNoBytesOrAClosedDescriptor) {
  EXPECT_EQ(nullptr, pw::MapFileHead(reader_, 0));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(nullptr, pw::MapFileHead(-1, 4096));
  EXPECT_EQ(EBADF, errno);
}

}  // namespace
