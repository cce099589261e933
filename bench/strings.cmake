pagewell_bench(bench_strings ${CMAKE_CURRENT_SOURCE_DIR}/strings.cpp DEPS dbengine_foundation)
