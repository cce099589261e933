pagewell_bench(bench_values ${CMAKE_CURRENT_SOURCE_DIR}/values.cpp DEPS dbengine_foundation)
