pagewell_bench(bench_numbering ${CMAKE_CURRENT_SOURCE_DIR}/numbering.cpp DEPS richtext_model)
