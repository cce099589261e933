// Setting aside room for a file to grow: the file's size stays as it is, and a file-size limit
// refuses the room with EFBIG before anything is written.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/sys/posix_file.h"

namespace {

class ReserveSpaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/pagewell-reserve-XXXXXX";
    fd_ = mkstemp(name);
    ASSERT_GE(fd_, 0);
    path_ = name;
    ASSERT_EQ(pw::WriteFileAt(fd_, "0123456789", 10, 0), 10);
  }
  void TearDown() override {
    if (fd_ >= 0) pw::CloseFileHandle(fd_);
    unlink(path_.c_str());
  }
  off_t Size() const {
    struct stat facts {};
    return fstat(fd_, &facts) == 0 ? facts.st_size : -1;
  }

  int fd_ = -1;
  std::string path_;
};

TEST_F(ReserveSpaceTest, RoomIsSetAsideWithoutGrowingTheFile) {
  EXPECT_TRUE(pw::ReserveFileSpace(fd_, 1 << 20));
  EXPECT_EQ(Size(), 10);
  EXPECT_TRUE(pw::ReserveFileSpace(fd_, 5));  // less than the file holds: nothing to do
  EXPECT_EQ(Size(), 10);
}

TEST_F(ReserveSpaceTest, AFileSizeLimitRefusesTheRoomWithEFBIG) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
    if (!pw::ReserveFileSpace(fd_, 4096)) _exit(11);  // up to the limit is fine
    errno = 0;
    if (pw::ReserveFileSpace(fd_, 4097)) _exit(12);
    _exit(errno == EFBIG ? 0 : 13);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Size(), 10);
}

}  // namespace
