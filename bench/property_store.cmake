pagewell_bench(bench_property_store ${CMAKE_CURRENT_SOURCE_DIR}/property_store.cpp DEPS richtext_model)
