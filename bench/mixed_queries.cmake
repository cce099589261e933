pagewell_bench(bench_mixed_queries ${CMAKE_CURRENT_SOURCE_DIR}/mixed_queries.cpp
  DEPS dbengine_query_local tests_support GTest::gtest)
# The comparison reads its answers as the query tests do: the same answers and generator files.
target_sources(bench_mixed_queries PRIVATE
  ${PROJECT_SOURCE_DIR}/tests/dbengine/query/select/select_generator.cpp
  ${PROJECT_SOURCE_DIR}/tests/dbengine/query/select/answers.cpp)
# SQLite is the yardstick only: linked into this benchmark, never into the program.
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
target_link_libraries(bench_mixed_queries PRIVATE PkgConfig::SQLITE3)
