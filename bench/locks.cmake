pagewell_bench(bench_locks ${CMAKE_CURRENT_SOURCE_DIR}/locks.cpp DEPS dbengine_foundation)
