// Engine modules: the stored form and its version gate, merge-loading by name order, module
// numbers and lock regions, the case-blind path setter and the kind and character set names.
#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/catalog/modules.h"
#include "tests/dbengine/catalog/catalog_test_support.h"

namespace kvn::test {
namespace {

// Adds a module the way most tests here need it: named, with a path and the lowest free number.
// The number is asked for before the module goes into the list, so the first call on a fresh
// configuration gives 1 and the second gives 2. Tests that need another number set it afterwards.
TKVNModule* AddModule(TestConfig& config, const std::string& name, const std::string& path) {
  auto* module = static_cast<TKVNModule*>(config.Modules()->NewObject());
  module->SetName(name);
  module->SetFilePath(path);
  module->SetNumber(config.FirstFreeModuleNumber());
  return TestConfig::Added(*config.Modules(), module);
}

// Reads four bytes, lowest first, so 4, 3, 2, 1 gives 0x01020304. The last byte is widened to
// unsigned before its shift, because a byte of 0x80 or more shifted by 24 would not fit a signed
// int. Position at + 3 must lie inside the vector.
std::int32_t Int32At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::int32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                   static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

TEST(Modules, TheStoredFormEndsWithThePathAndTheNumberAndRoundTripsByteForByte) {
  TestConfig config;
  TKVNModule* module = AddModule(config, "Html", "filters/html.so");
  module->SetDescription("HTML pages");
  // Four different bytes, so a wrong byte order could not go unnoticed in the stored number.
  module->SetNumber(0x01020304);
  const std::vector<std::uint8_t> bytes = StreamBytes(*module);
  const std::string path = "filters/html.so";
  ASSERT_GT(bytes.size(), path.size() + 8);
  // Counted back from the end, which spares the test from knowing the fields before the path: 4
  // bytes of length, 15 of path and 4 of number make 23. The assertion above must stop the test on
  // shorter input, as this unsigned subtraction would wrap.
  const std::size_t tail = bytes.size() - path.size() - 8;
  EXPECT_EQ(static_cast<std::int32_t>(path.size()), Int32At(bytes, tail));
  EXPECT_EQ(path, std::string(bytes.begin() + tail + 4, bytes.end() - 4));
  EXPECT_EQ((std::vector<std::uint8_t>{4, 3, 2, 1}),
            std::vector<std::uint8_t>(bytes.end() - 4, bytes.end()));

  TKVNMemoryStream stream;
  module->SaveToStream(stream, false);
  stream.SetPosition(0);
  TKVNModule read(&config);
  read.LoadFromStream(stream);
  // The load has to use up the stream exactly; in a list, a byte too many or too few would shift
  // the next object.
  EXPECT_EQ(stream.GetSize(), stream.GetPosition());
  EXPECT_EQ("Html", read.GetName());
  EXPECT_EQ("HTML pages", read.Description());
  EXPECT_EQ(path, read.FilePath());
  EXPECT_EQ(0x01020304, read.Number());
  EXPECT_EQ(bytes, StreamBytes(read));
}

TEST(Modules, AConfigurationBefore204StoresNoNumberAndReadsZero) {
  TestConfig config;
  TKVNModule* module = AddModule(config, "Words", "words.so");
  module->SetNumber(7);
  const std::vector<std::uint8_t> full = StreamBytes(*module);
  ASSERT_GE(full.size(), 4u);
  // The same bytes without the trailing number.
  const std::vector<std::uint8_t> bytes(full.begin(), full.end() - 4);

  TestConfig old;
  old.SetVersion(20300);
  TKVNMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  stream.SetPosition(0);
  TKVNModule read(&old);
  // Set beforehand so that the 0 expected below can only come from the load itself.
  read.SetNumber(9);
  read.LoadFromStream(stream);
  EXPECT_EQ(stream.GetSize(), stream.GetPosition());
  EXPECT_EQ("words.so", read.FilePath());
  EXPECT_EQ(0, read.Number());
}

TEST(Modules, TheBodyKeepsModulesAndReloadMergesThem) {
  TestConfig config;
  AddModule(config, "Html", "html.so");
  AddModule(config, "Words", "/opt/words.so");
  EXPECT_EQ(0, config.Modules()->GetModule(0)->ID()) << "modules are known by name";
  TKVNMemoryStream stream;
  TestConfig reader;
  Reload(config, reader, stream);
  ASSERT_EQ(2, reader.Modules()->Count());
  TKVNModule* words = reader.Modules()->GetModule(1);
  EXPECT_EQ("Words", words->GetName());
  EXPECT_EQ("/opt/words.so", words->FilePath());
  EXPECT_EQ(2, words->Number());

  // The second load goes into a reader that already holds both modules. Their ids are all 0, so
  // only matching by name keeps the count at 2 instead of 4.
  stream.SetPosition(0);
  reader.LoadFromStream(stream);
  ASSERT_EQ(2, reader.Modules()->Count());
  EXPECT_EQ("Words", reader.Modules()->GetModule(1)->GetName());
}

TEST(Modules, NumbersAreTheFirstFreeAndSelectTheLockRegion) {
  TestConfig config;
  EXPECT_EQ(1, config.FirstFreeModuleNumber());
  TKVNModule* first = AddModule(config, "A", "a.so");
  TKVNModule* second = AddModule(config, "B", "b.so");
  EXPECT_EQ(2, second->Number());
  // Moving A from 1 to 3 leaves a gap below B's 2, and the gap is what comes next, not 4 as the
  // highest number plus one would give.
  first->SetNumber(3);
  EXPECT_EQ(1, config.FirstFreeModuleNumber());
  for (std::uint8_t lock_type : {1, 2}) {
    // Lock types 1 and 2 share one region of 4096 bytes per number. Number 3 starts at 0x3002002 +
    // 0x3000 = 0x3005002.
    EXPECT_EQ(0x3002002 + 3 * 4096, first->GetLockOffset(lock_type));
    EXPECT_EQ(4096, first->GetLockLength(lock_type));
  }
  EXPECT_EQ(0, first->GetLockOffset(3));
  EXPECT_EQ(0, first->GetLockLength(3));

  TKVNModule copy(&config);
  copy.Assign(*first);
  EXPECT_EQ("a.so", copy.FilePath());
  EXPECT_EQ(0, copy.Number()) << "each module holds its own region";
}

TEST(Modules, APathChangeOfCaseAloneLeavesTheModuleUnchanged) {
  TestConfig config;
  TKVNModule* module = AddModule(config, "Html", "Html.so");
  // Adding the module may have set the flag, so it is cleared to watch the path setter alone.
  module->SetModified(false);
  module->SetFilePath("HTML.SO");
  EXPECT_FALSE(module->GetModified());
  EXPECT_EQ("Html.so", module->FilePath());
  module->SetFilePath("other.so");
  EXPECT_TRUE(module->GetModified());
}

TEST(Modules, KindAndCharacterSetNames) {
  const std::vector<std::pair<std::int32_t, std::string>> kinds = {
      {100, "External Routines"}, {200, "Text Filter"}, {300, "Word Generator"},
      {400, "Migrator"},          {0, ""},              {500, ""}};
  for (const auto& [kind, name] : kinds) EXPECT_EQ(name, TKVNModule::GetModuleTypeName(kind));
  EXPECT_EQ("ANSI", TKVNModule::GetCharacterSetName(0));
  EXPECT_EQ("Unicode", TKVNModule::GetCharacterSetName(1));
  EXPECT_EQ("", TKVNModule::GetCharacterSetName(255));
  TestConfig config;
  EXPECT_EQ("module", config.Modules()->GetKindName());
  EXPECT_EQ(1024, config.Modules()->GetMaxCount());
}

}  // namespace
}  // namespace kvn::test
