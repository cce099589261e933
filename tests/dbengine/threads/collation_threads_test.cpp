#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/index_words.h"
#include "dbengine/foundation/pattern_match.h"

namespace kvn {
namespace {

// Everything the engine does with one text under several collations, as one string.
std::string Work(int round) {
  constexpr std::int32_t kCollations[] = {kCollationBinary, kCollationCaseInsensitive,
                                          1033 | kCollationCaseInsensitive,
                                          1031 | kCollationAccentInsensitive, 1053};
  const std::string text = "Stra\337e Page " + std::to_string(round % 7);
  std::string out;
  for (std::int32_t collation : kCollations) {
    out += LikeMatch(collation, text, "strasse%", '%', '_', 0) ? '1' : '0';
    out += static_cast<char>('1' + CollationCompare(collation, text, "STRASSE PAGE", false, 0));
    out += CollationUpperCase(collation, text);
    out += CollationLowerCase(collation, text);
    std::int32_t position = 1;
    out += NextIndexWord(collation, "the page of the manual", position, false);
  }
  return out;
}

// Collators, case tables and character classes are built on first use on whichever thread
// comes first; every thread must see the same answers as a thread working alone.
TEST(CollationThreads, ConcurrentFirstUseGivesTheSameAnswers) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 50;
  std::vector<std::string> expected;
  std::vector<std::vector<std::string>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&results, t] {
      for (int r = 0; r < kRounds; ++r) results[t].push_back(Work(r));
    });
  for (std::thread& thread : threads) thread.join();
  for (int r = 0; r < kRounds; ++r) expected.push_back(Work(r));
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(expected, results[t]) << "thread " << t;
}

}  // namespace
}  // namespace kvn
