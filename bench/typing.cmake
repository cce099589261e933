pagewell_bench(bench_typing ${CMAKE_CURRENT_SOURCE_DIR}/typing.cpp DEPS richtext_paint)
