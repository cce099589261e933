// The documents other programs wrote, kept in tests/richtext/formats/data, as the readers'
// tests load them.
#ifndef TESTS_RICHTEXT_FORMATS_FIXTURE_BYTES_H
#define TESTS_RICHTEXT_FORMATS_FIXTURE_BYTES_H

#include <fstream>
#include <sstream>
#include <string>

namespace qz::fmt::testing {

// The bytes of the document with that name; empty when it is missing.
inline std::string FixtureBytes(const char* name) {
  std::ifstream in(std::string(PAGEWELL_SOURCE_DIR "/tests/richtext/formats/data/") + name, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace qz::fmt::testing

#endif  // TESTS_RICHTEXT_FORMATS_FIXTURE_BYTES_H
