// The sample manual built by its script once for the test program, and a copy of it for each
// test that changes or damages its manual. Under the sanitizers a build takes seconds; the copy
// holds the same bytes and takes a few milliseconds, and no test sees another's changes.
#ifndef TESTS_MANUAL_SAMPLE_MANUAL_COPY_H
#define TESTS_MANUAL_SAMPLE_MANUAL_COPY_H

#include <filesystem>
#include <string>

#include "manual/sample_manual.h"
#include "tests/dbengine/foundation/file_test_support.h"

namespace wuz::testing {

// Puts a fresh copy of the sample manual at folder, in place of whatever stands there.
inline void CopySampleManual(const std::string& folder) {
  static kvn::testing::TempFolder built;
  static const std::string sample = [] {
    const std::string path = built.Path() + "/manual";
    BuildManual(path, ReadScriptFile(std::string(PAGEWELL_SOURCE_DIR) + "/data/sample-manual.sql"));
    return path;
  }();
  std::filesystem::remove_all(folder);
  std::filesystem::copy(sample, folder, std::filesystem::copy_options::recursive);
}

}  // namespace wuz::testing

#endif  // TESTS_MANUAL_SAMPLE_MANUAL_COPY_H
