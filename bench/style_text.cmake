pagewell_bench(bench_style_text ${CMAKE_CURRENT_SOURCE_DIR}/style_text.cpp DEPS richtext_model)
