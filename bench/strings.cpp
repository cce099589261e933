// The engine's LIKE matching and case-insensitive comparison over one million short strings,
// side by side with plain memcmp, memmem and strcasecmp loops over the same strings. Compare
// the items_per_second of "Engine" and "Libc" of one name; "Locale" runs the same comparison
// under an ICU-backed locale collation.
#include <benchmark/benchmark.h>
#include <strings.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/pattern_match.h"

namespace {

// Every pass works over this many strings, so one iteration of the benchmarks below is a million
// tests, or 999,999 pair comparisons.
constexpr std::size_t kStrings = 1'000'000;
// Locale number and case flag share one integer, joined by OR, so the two Locale benchmarks pass
// both in a single collation argument.
constexpr std::int32_t kEnglishCI = 1033 | kvn::kCollationCaseInsensitive;

// Short mixed-case texts of two to four words, like titles and codes of a manual.
const std::vector<std::string>& Strings() {
  // Built once, on the first call. CountMatches and ComparePairs make that call before their timed
  // loops, so the building is never part of a measurement.
  static const std::vector<std::string> strings = [] {
    static const char* words[] = {"Manual", "page",  "Chapter", "entry", "MAIN",   "version",
                                  "book",   "Index", "word",    "help",  "manage", "Pages"};
    // The fixed seed gives the same strings in every run. Plain % on the generator's output keeps
    // this true across standard libraries, whose distribution classes may differ.
    std::mt19937 random(2024);
    std::vector<std::string> out;
    out.reserve(kStrings);
    for (std::size_t i = 0; i < kStrings; ++i) {
      std::string s;
      // random() % 3 is 0, 1 or 2, so a text has 2, 3 or 4 words.
      const int n = 2 + static_cast<int>(random() % 3);
      for (int w = 0; w < n; ++w) {
        if (w > 0) s += ' ';
        // The 12 must equal the number of entries in words: a larger value would read past the
        // array, a smaller one would leave words unused.
        s += words[random() % 12];
      }
      out.push_back(std::move(s));
    }
    return out;
  }();
  return strings;
}

// Runs test over every string once per iteration. As a template it takes each lambda as its own
// type, so the call can be inlined instead of going through a function pointer.
template <typename Test>
void CountMatches(benchmark::State& state, Test test) {
  const std::vector<std::string>& strings = Strings();
  for (auto _ : state) {
    std::size_t matches = 0;
    for (const std::string& s : strings) matches += test(s) ? 1 : 0;
    benchmark::DoNotOptimize(matches);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * strings.size()));
}

// Compares each string with its neighbour, which gives size - 1 pairs. The sum only keeps the
// results in use; its value has no meaning.
template <typename Compare>
void ComparePairs(benchmark::State& state, Compare compare) {
  const std::vector<std::string>& strings = Strings();
  for (auto _ : state) {
    int sum = 0;
    // Written as i + 1 < size() because size() - 1 would wrap to a huge unsigned number for an
    // empty vector.
    for (std::size_t i = 0; i + 1 < strings.size(); ++i) sum += compare(strings[i], strings[i + 1]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * (strings.size() - 1)));
}

void LikePrefixEngine(benchmark::State& state) {
  CountMatches(state, [](const std::string& s) {
    return kvn::LikeMatch(kvn::kCollationBinary, s, "Man%", '%', '_', 0);
  });
}

void LikePrefixLibc(benchmark::State& state) {
  CountMatches(state, [](const std::string& s) {
    // The length test comes first so that memcmp never reads beyond a string shorter than the
    // three bytes compared.
    return s.size() >= 3 && std::memcmp(s.data(), "Man", 3) == 0;
  });
}

// Binary collation is case-sensitive: "page" inside a text matches, while "Pages" alone does not.
void LikeContainsEngine(benchmark::State& state) {
  CountMatches(state, [](const std::string& s) {
    return kvn::LikeMatch(kvn::kCollationBinary, s, "%page%", '%', '_', 0);
  });
}

void LikeContainsLibc(benchmark::State& state) {
  // memmem is given both lengths, so it needs no terminator; the 4 must stay the length of "page".
  CountMatches(
      state, [](const std::string& s) { return memmem(s.data(), s.size(), "page", 4) != nullptr; });
}

void LikeIgnoreCaseEngine(benchmark::State& state) {
  CountMatches(state, [](const std::string& s) {
    return kvn::LikeMatch(kvn::kCollationCaseInsensitive, s, "%PAGE%", '%', '_', 0);
  });
}

void LikeIgnoreCaseLibc(benchmark::State& state) {
  // strcasestr stops at a terminating zero, hence c_str() rather than data and length.
  CountMatches(state,
               [](const std::string& s) { return strcasestr(s.c_str(), "PAGE") != nullptr; });
}

// The pattern is anchored at the start here, so a text beginning with "Manual" or "manage" is the
// kind it looks for.
void LikeIgnoreCaseLocale(benchmark::State& state) {
  CountMatches(state, [](const std::string& s) {
    return kvn::LikeMatch(kEnglishCI, s, "man%", '%', '_', 0);
  });
}

void CompareIgnoreCaseEngine(benchmark::State& state) {
  ComparePairs(state, [](const std::string& a, const std::string& b) {
    return kvn::CompareIgnoreCase(a, b);
  });
}

void CompareIgnoreCaseLibc(benchmark::State& state) {
  ComparePairs(state, [](const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str());
  });
}

void CompareIgnoreCaseLocale(benchmark::State& state) {
  ComparePairs(state, [](const std::string& a, const std::string& b) {
    return kvn::CollationCompare(kEnglishCI, a, b, false, 0);
  });
}

}  // namespace

// Milliseconds suit an iteration of a million strings. Registration order is output order, so the
// variants of one test are printed next to each other.
BENCHMARK(LikePrefixEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(LikePrefixLibc)->Unit(benchmark::kMillisecond);
BENCHMARK(LikeContainsEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(LikeContainsLibc)->Unit(benchmark::kMillisecond);
BENCHMARK(LikeIgnoreCaseEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(LikeIgnoreCaseLibc)->Unit(benchmark::kMillisecond);
BENCHMARK(LikeIgnoreCaseLocale)->Unit(benchmark::kMillisecond);
BENCHMARK(CompareIgnoreCaseEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(CompareIgnoreCaseLibc)->Unit(benchmark::kMillisecond);
BENCHMARK(CompareIgnoreCaseLocale)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
