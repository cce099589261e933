#include "richtext/document/base64.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qz::doc {
namespace {

TEST(Base64Test, DecodesTheRfc4648Vectors) {
  const std::vector<std::pair<std::string, std::string>> vectors = {
      {"", ""},         {"Zg==", "f"},         {"Zm8=", "fo"},         {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"}, {"Zm9vYmE=", "fooba"}, {"Zm9vYmFy", "foobar"},
  };
  for (const auto& [text, expected] : vectors) {
    std::string bytes = "stale";
    EXPECT_TRUE(QZBase64Decode(text, bytes)) << text;
    EXPECT_EQ(bytes, expected) << text;
  }
}

TEST(Base64Test, FullAlphabetAndBinaryBytes) {
  std::string bytes;
  ASSERT_TRUE(QZBase64Decode("+/8A", bytes));
  EXPECT_EQ(bytes, std::string("\xFB\xFF\x00", 3));
}

TEST(Base64Test, ShortOrDamagedGroupsFollowTheValidCharacters) {
  struct Case {
    std::string text;
    bool ok;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"Zm8", true, "fo"},            // unpadded last group
      {"Zg", true, "f"},
      {"Zm=9", true, "fo"},           // a misplaced fill character counts as missing
      {"Zm\n9v", false, ""},          // no line breaks: the groups shift and "v" stands alone
      {"Z", false, ""},               // one character carries no byte
      {"Zm9vY", false, ""},
      {"====", false, ""},
      {"Zg==Zg==", true, "ff"},
      {"!!!!Zm9v", false, ""},
  };
  for (const Case& c : cases) {
    std::string bytes = "stale";
    EXPECT_EQ(QZBase64Decode(c.text, bytes), c.ok) << c.text;
    EXPECT_EQ(bytes, c.bytes) << c.text;
  }
}

TEST(Base64Test, NeverReadsPastTheEndOfTheText) {
  // Exactly sized heap copies: AddressSanitizer reports any read beyond them.
  for (const std::string text : {"Z", "Zm", "Zm9", "Zm9vY", "Zm9vYm"}) {
    const auto copy = std::make_unique<char[]>(text.size());
    std::copy(text.begin(), text.end(), copy.get());
    std::string bytes;
    QZBase64Decode(std::string_view(copy.get(), text.size()), bytes);
    EXPECT_LE(bytes.size(), text.size());
  }
}

}  // namespace
}  // namespace qz::doc
