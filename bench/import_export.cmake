pagewell_bench(bench_import_export ${CMAKE_CURRENT_SOURCE_DIR}/import_export.cpp
  DEPS dbengine_query_local tests_support GTest::gtest)
# SQLite is the yardstick only: linked into this benchmark, never into the program.
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
target_link_libraries(bench_import_export PRIVATE PkgConfig::SQLITE3)
