find_package(SQLite3 QUIET)
if(SQLite3_FOUND)
  pagewell_bench(bench_sql_lexer ${CMAKE_CURRENT_SOURCE_DIR}/sql_lexer.cpp
                 DEPS dbengine_sql SQLite::SQLite3)
endif()
