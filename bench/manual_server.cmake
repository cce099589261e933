pagewell_bench(bench_manual_server ${CMAKE_CURRENT_SOURCE_DIR}/manual_server.cpp
  DEPS dbengine_clientserver tests_support GTest::gtest)
# The load runs against the server program built beside it.
if(TARGET pagewell-server)
  add_dependencies(bench_manual_server pagewell-server)
  target_compile_definitions(bench_manual_server PRIVATE PAGEWELL_SERVER_PROGRAM="$<TARGET_FILE:pagewell-server>")
endif()
