pagewell_bench(bench_bitmaps ${CMAKE_CURRENT_SOURCE_DIR}/bitmaps.cpp DEPS dbengine_foundation)
