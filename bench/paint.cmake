pagewell_bench(bench_paint ${CMAKE_CURRENT_SOURCE_DIR}/paint.cpp DEPS richtext_paint)
