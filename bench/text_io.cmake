pagewell_bench(bench_text_io ${CMAKE_CURRENT_SOURCE_DIR}/text_io.cpp DEPS richtext_formatting)
