pagewell_bench(bench_attr_cache ${CMAKE_CURRENT_SOURCE_DIR}/attr_cache.cpp DEPS richtext_model)
