pagewell_bench(bench_table_files ${CMAKE_CURRENT_SOURCE_DIR}/table_files.cpp DEPS dbengine_storage)
