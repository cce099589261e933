pagewell_bench(bench_manual ${CMAKE_CURRENT_SOURCE_DIR}/manual.cpp DEPS pagewell_host manual)
# The sample manual's script, built into a temporary folder for the run.
target_compile_definitions(bench_manual PRIVATE PAGEWELL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
