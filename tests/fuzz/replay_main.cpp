// Runs a harness over its seeds without libFuzzer: `replay_seeds <harness> <path>...`, where
// each path is a file or a folder of files, and each file is fed once to that harness's
// LLVMFuzzerTestOneInput. The gcc builds link every harness into this program, each with its
// entry renamed to ReplayEntry_<harness>, so that the sanitizer build of scripts/test replays
// every seed corpus (leaks included) without a clang build; a failing seed ends the program
// the way the sanitizer or the harness ends it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

using ReplayEntry = int (*)(const std::uint8_t* data, std::size_t size);

#define REPLAY_ENTRY(name) \
  extern "C" int ReplayEntry_##name(const std::uint8_t* data, std::size_t size);
#include "replay_entries.inc"
#undef REPLAY_ENTRY

namespace {

struct Harness {
  std::string_view name;
  ReplayEntry entry;
};

#define REPLAY_ENTRY(name) {#name, ReplayEntry_##name},
constexpr Harness kHarnesses[] = {
#include "replay_entries.inc"
};
#undef REPLAY_ENTRY

void Replay(ReplayEntry entry, const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  ReplayEntry entry = nullptr;
  if (argc > 1)
    for (const Harness& harness : kHarnesses)
      if (harness.name == argv[1]) entry = harness.entry;
  if (entry == nullptr) {
    std::fprintf(stderr, "usage: replay_seeds <harness> <file or folder>...; harnesses:");
    for (const Harness& harness : kHarnesses)
      std::fprintf(stderr, " %.*s", static_cast<int>(harness.name.size()), harness.name.data());
    std::fprintf(stderr, "\n");
    return 2;
  }
  int replayed = 0;
  for (int i = 2; i < argc; ++i) {
    const std::filesystem::path path(argv[i]);
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::directory_iterator(path))
        if (entry.is_regular_file()) files.push_back(entry.path());
    } else {
      files.push_back(path);
    }
    for (const auto& file : files) {
      Replay(entry, file);
      ++replayed;
    }
  }
  std::printf("replayed %d inputs\n", replayed);
  return replayed > 0 ? 0 : 1;
}
