pagewell_bench(bench_transport ${CMAKE_CURRENT_SOURCE_DIR}/transport.cpp DEPS dbengine_clientserver)
