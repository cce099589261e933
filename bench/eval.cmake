pagewell_bench(bench_eval ${CMAKE_CURRENT_SOURCE_DIR}/eval.cpp DEPS dbengine_sql)
