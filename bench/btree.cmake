pagewell_bench(bench_btree ${CMAKE_CURRENT_SOURCE_DIR}/btree.cpp DEPS dbengine_storage)
# SQLite is the yardstick only: linked into this benchmark, never into the program.
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
target_link_libraries(bench_btree PRIVATE PkgConfig::SQLITE3)
