pagewell_bench(bench_bytes ${CMAKE_CURRENT_SOURCE_DIR}/bytes.cpp DEPS dbengine_foundation)
