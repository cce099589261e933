pagewell_bench(bench_eval ${CMAKE_CURRENT_SOURCE_DIR}/eval.cpp
  DEPS dbengine_sql dbengine_query tests_support)
# SQLite is the yardstick only: linked into this benchmark, never into the program.
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
target_link_libraries(bench_eval PRIVATE PkgConfig::SQLITE3)
