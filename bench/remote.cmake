pagewell_bench(bench_remote ${CMAKE_CURRENT_SOURCE_DIR}/remote.cpp
  DEPS dbengine_clientserver tests_support GTest::gtest)
# Through the shared precompiled header GCC 12 inlines a moved std::string's constructor further
# and warns (-Warray-bounds) about a copy of the short-string buffer on a path that only long
# strings take; the program keeps its own headers.
set_target_properties(bench_remote PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
