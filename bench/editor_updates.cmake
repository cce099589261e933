pagewell_bench(bench_editor_updates ${CMAKE_CURRENT_SOURCE_DIR}/editor_updates.cpp DEPS richtext_editor)
