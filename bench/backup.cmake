pagewell_bench(bench_backup ${CMAKE_CURRENT_SOURCE_DIR}/backup.cpp
  DEPS dbengine_session tests_support GTest::gtest)
