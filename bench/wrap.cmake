pagewell_bench(bench_wrap ${CMAKE_CURRENT_SOURCE_DIR}/wrap.cpp DEPS richtext_model)
# As bench_remote: GCC 12 would warn about a moved std::u16string's short-string copy on a path
# that only long strings take.
set_target_properties(bench_wrap PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
