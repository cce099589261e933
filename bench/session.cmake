pagewell_bench(bench_session ${CMAKE_CURRENT_SOURCE_DIR}/session.cpp
  DEPS dbengine_session tests_support GTest::gtest)
# SQLite is the yardstick only: linked into this benchmark, never into the program.
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
target_link_libraries(bench_session PRIVATE PkgConfig::SQLITE3)
