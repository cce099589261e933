pagewell_bench(bench_remote ${CMAKE_CURRENT_SOURCE_DIR}/remote.cpp
  DEPS dbengine_clientserver tests_support GTest::gtest)
