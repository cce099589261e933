pagewell_bench(bench_layout ${CMAKE_CURRENT_SOURCE_DIR}/layout.cpp DEPS richtext_formatting)
