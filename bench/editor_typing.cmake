pagewell_bench(bench_editor_typing ${CMAKE_CURRENT_SOURCE_DIR}/editor_typing.cpp DEPS richtext_editor)
