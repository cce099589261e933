pagewell_bench(bench_select ${CMAKE_CURRENT_SOURCE_DIR}/select.cpp
  DEPS dbengine_query_local tests_support GTest::gtest)
# SQLite is the yardstick only: linked into this benchmark, never into the program.
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
target_link_libraries(bench_select PRIVATE PkgConfig::SQLITE3)
