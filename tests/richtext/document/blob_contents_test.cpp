// Stored document bytes of a component.
#include "richtext/document/blob_contents.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "platform/core/exception.h"
#include "tests/richtext/document/document_fixture.h"

namespace qz::doc::testing {
namespace {

TEST(BlobContentsTest, EmptyContentsAreNotStoredAndApplyDoesNothing) {
  TQZRTFBlobContents blob;
  EXPECT_TRUE(blob.IsEmpty());
  EXPECT_FALSE(blob.IsStored());
  EXPECT_NO_THROW(blob.Apply());
  blob.SetAsString("<!Scrivlo_Format V=610/>");
  EXPECT_TRUE(blob.IsStored());
  // Caught by hand because the message is compared too, not only the type.
  try {
    blob.Apply();
    FAIL() << "applied without an engine";
  } catch (const pw::Exception& e) {
    EXPECT_EQ(e.Message(), "Apply cannot be used for this RTFText object!");
  }
  blob.Clear(false);
  // Clear(false) leaves the contents in place; it takes Clear(true) to empty them.
  EXPECT_FALSE(blob.IsEmpty());
  blob.Clear(true);
  EXPECT_TRUE(blob.IsEmpty());
}

TEST(BlobContentsTest, FilesAndCopiesKeepEveryByte) {
  // The process id in the name keeps test runs at the same time out of each other's folder.
  const auto folder = std::filesystem::temp_directory_path() / ("blob_contents_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string file = (folder / "page.qzt").string();
  TQZRTFBlobContents blob;
  blob.FormatName = "RTF";
  // Zeros at both ends and a 0xFF in the middle would be lost or changed by code that treats the
  // contents as text or as a zero-terminated string.
  blob.SetBytes({0, 1, 0xFF, '{', '\\', 'r', 't', 'f', 0});
  blob.SaveToFile(file);
  TQZRTFBlobContents read;
  read.LoadFromFile(file);
  EXPECT_EQ(read.Bytes(), blob.Bytes());
  TQZRTFBlobContents copy;
  copy.Assign(blob);
  EXPECT_EQ(copy.Bytes(), blob.Bytes());
  EXPECT_EQ(copy.FormatName, "RTF");
  EXPECT_THROW(read.LoadFromFile((folder / "missing").string()), pw::Exception);
  EXPECT_EQ(read.Bytes(), blob.Bytes());  // a failed load keeps what was there
  // Failed EXPECT checks do not end the test, so the folder is still removed after one.
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace qz::doc::testing
