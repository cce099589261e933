pagewell_bench(bench_table_rows ${CMAKE_CURRENT_SOURCE_DIR}/table_rows.cpp
  DEPS dbengine_storage dbengine_query tests_support GTest::gtest)
# SQLite is the yardstick only: linked into this benchmark, never into the program.
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
target_link_libraries(bench_table_rows PRIVATE PkgConfig::SQLITE3)
