pagewell_bench(bench_rtf ${CMAKE_CURRENT_SOURCE_DIR}/rtf.cpp DEPS richtext_formats)
