find_package(SQLite3 QUIET)
if(SQLite3_FOUND)
  pagewell_bench(bench_sql_parse ${CMAKE_CURRENT_SOURCE_DIR}/sql_parse.cpp
                 DEPS dbengine_sql SQLite::SQLite3)
endif()
