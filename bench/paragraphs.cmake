pagewell_bench(bench_paragraphs ${CMAKE_CURRENT_SOURCE_DIR}/paragraphs.cpp DEPS richtext_model)
