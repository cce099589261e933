pagewell_bench(bench_html ${CMAKE_CURRENT_SOURCE_DIR}/html.cpp DEPS richtext_formats)
