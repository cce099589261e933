pagewell_bench(bench_wrap ${CMAKE_CURRENT_SOURCE_DIR}/wrap.cpp DEPS richtext_model)
