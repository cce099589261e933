// make_sample_manual <script> <folder>: makes the manual folder that the program opens from an
// SQL script (the build runs it on data/sample-manual.sql).
#include <cstdio>
#include <exception>

#include "manual/sample_manual.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_sample_manual <script> <folder>\n");
    return 2;
  }
  try {
    wuz::BuildManual(argv[2], wuz::ReadScriptFile(argv[1]));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_sample_manual: %s\n", error.what());
    return 1;
  }
  return 0;
}
