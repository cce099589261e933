pagewell_bench(bench_document_loading ${CMAKE_CURRENT_SOURCE_DIR}/document_loading.cpp DEPS richtext_model)
