pagewell_bench(bench_grid_paint ${CMAKE_CURRENT_SOURCE_DIR}/grid_paint.cpp DEPS controls tests_support)
