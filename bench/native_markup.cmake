pagewell_bench(bench_native_markup ${CMAKE_CURRENT_SOURCE_DIR}/native_markup.cpp DEPS richtext_formats)
