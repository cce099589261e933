/*
 * The test program carries a version section of its own and reads it back through its own file
 * name. Cut and altered copies of that same file, written to the temporary folder, then check that
 * damage gives either no result or a sensible one. A last test covers basic facts about the
 * system.
 */
#include "platform/sys/version_resource.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/sys/system_info.h"

namespace pw {
namespace {

// Names and values alternate, each ended by a zero byte. "2.5" starts a literal of its own because
// \02 in one literal would be read as a single octal escape. Nothing refers to the array, so the
// attribute keeps it from being dropped.
[[gnu::section(".pwversion"), gnu::used]] constexpr char kTestVersionTexts[] =
    "FileVersion\0"
    "2.5\0"
    "FileDescription\0version section of the test program\0";

std::vector<char> ReadAll(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string WriteTemp(const std::string& leaf, const std::vector<char>& bytes) {
  std::string name = testing::TempDir() + leaf;
  std::ofstream(name, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return name;
}

TEST(VersionResource, ReadsTheSectionOfAProgram) {
  auto texts = ReadVersionResource(GetModuleFileName());
  ASSERT_TRUE(texts.has_value());
  EXPECT_EQ("2.5", texts->at("FileVersion"));
  EXPECT_EQ("version section of the test program", texts->at("FileDescription"));
  EXPECT_EQ(2u, texts->size());
}

TEST(VersionResource, NothingForFilesWithoutASection) {
  EXPECT_FALSE(ReadVersionResource("/nonexistent").has_value());
  std::string name = WriteTemp("plain.txt", {'h', 'i'});
  EXPECT_FALSE(ReadVersionResource(name).has_value());
  std::remove(name.c_str());
}

// Cut or damaged program files give nothing or the texts, never a read outside the file.
TEST(VersionResource, DamagedFilesAreRefusedSafely) {
  std::vector<char> program = ReadAll(GetModuleFileName());
  // The damage below reaches byte 0x3E + 1 = 63, so the file must be at least that long.
  ASSERT_GT(program.size(), 64u);
  for (std::size_t cut :
       {std::size_t{20}, std::size_t{60}, program.size() / 2, program.size() - 1}) {
    std::vector<char> part(program.begin(), program.begin() + static_cast<std::ptrdiff_t>(cut));
    std::string name = WriteTemp("cut.bin", part);
    auto texts = ReadVersionResource(name);
    if (texts) {
      EXPECT_EQ("2.5", texts->at("FileVersion"));
    }
    std::remove(name.c_str());
  }
  for (std::size_t at :
       {std::size_t{0x28}, std::size_t{0x3A}, std::size_t{0x3C}, std::size_t{0x3E}}) {
    // A fresh copy each time, so only one pair of bytes is damaged per pass.
    std::vector<char> bad = program;
    bad[at] = static_cast<char>(0xFF);
    bad[at + 1] = static_cast<char>(0x7F);
    std::string name = WriteTemp("bad.bin", bad);
    auto texts = ReadVersionResource(name);
    if (texts) {
      EXPECT_LE(texts->size(), 2u);
    }
    std::remove(name.c_str());
  }
}

TEST(SystemInfo, Facts) {
  std::uint32_t a = GetTickCount();
  std::uint32_t b = GetTickCount();
  // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFFE to 3 is 5.
  EXPECT_LE(b - a, 1000u);
  EXPECT_LE(GetComputerName().size(), 15u);
  EXPECT_EQ('/', GetTempPath().back());
  EXPECT_EQ('/', GetModuleFileName().front());
  EXPECT_EQ("Invalid argument", SystemErrorMessage(22));
  EXPECT_LE(SystemErrorMessage(-12345).size(), 256u);
}

}  // namespace
}  // namespace pw
