# Helpers shared by every folder's build list.
#
# pagewell_compile_alone(<target> <sources>...)
#   Leaves the sources out of the target's batches: each is compiled on its own.
function(pagewell_compile_alone target)
  foreach(source IN LISTS ARGN)
    set_source_files_properties(${source} TARGET_DIRECTORY ${target}
                                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

# pagewell_unit_count(<out> <sources> <alone> <batch>)
#   How many units a target of that many sources compiles: the alone ones each on its own,
#   the rest in batches of the given size.
function(pagewell_unit_count out sources alone batch)
  math(EXPR units "${alone} + (${sources} - ${alone} + ${batch} - 1) / ${batch}")
  set(${out} ${units} PARENT_SCOPE)
endfunction()

# pagewell_library(<name> [DEPS <targets>...] [ALONE <sources>...])
#   A static library from every .cpp in the calling folder. The include root is the project
#   root, so headers are included by their path ("dbengine/foundation/memory_stream.h").
#   ALONE names sources that are compiled on their own rather than in a large batch (see
#   PAGEWELL_LIBRARY_BATCH), because their file-local names are another source's too.
function(pagewell_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;ALONE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  # Compiling a folder's sources in batches parses the headers they share once a batch, and
  # compiles the inline functions and templates they share once a batch too. Large batches
  # (PAGEWELL_LIBRARY_BATCH above eight) leave out the ALONE sources, which batches of eight
  # keep apart already; a library that would compile more units that way keeps batches of
  # eight.
  list(LENGTH sources source_count)
  list(LENGTH ARG_ALONE alone_count)
  set(large ${PAGEWELL_LIBRARY_BATCH})
  pagewell_unit_count(large_units ${source_count} ${alone_count} ${large})
  pagewell_unit_count(small_units ${source_count} 0 8)
  set(batch 8)
  if(large GREATER 8 AND large_units LESS small_units)
    set(batch ${large})
    pagewell_compile_alone(${name} ${ARG_ALONE})
  endif()
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${PAGEWELL_UNITY}
                        UNITY_BUILD_BATCH_SIZE ${batch})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# pagewell_precompile_shared_headers(<target> <sources>...)
#   Parses the headers that several of the sources include once for the target, in a
#   precompiled header, instead of once per batch: GoogleTest's and the standard library's
#   headers took about half of a test batch's parsing. Only headers that are safe to see
#   everywhere qualify: the standard library's, GoogleTest's, and the project's own outside
#   tests/ (test helpers may hold file-local functions; C headers such as X11's define macros).
function(pagewell_precompile_shared_headers target)
  if(NOT PAGEWELL_PCH)
    return()
  endif()
  set(headers "")
  foreach(source IN LISTS ARGN)
    file(STRINGS ${source} lines REGEX "^#include [<\"]")
    foreach(line IN LISTS lines)
      if(line MATCHES "^#include <((gtest|gmock)/[^>]+|[a-z_]+)>")
        set(header "<${CMAKE_MATCH_1}>")
      elseif(line MATCHES "^#include \"([^\"]+\\.h)\"")
        set(header "${PROJECT_SOURCE_DIR}/${CMAKE_MATCH_1}")
        if(header MATCHES "^${PROJECT_SOURCE_DIR}/tests/" OR NOT EXISTS ${header})
          continue()
        endif()
      else()
        continue()
      endif()
      string(MAKE_C_IDENTIFIER "${header}" key)
      if(NOT DEFINED seen_${key})
        set(seen_${key} 0)
        list(APPEND headers "${header}")
      endif()
      math(EXPR seen_${key} "${seen_${key}} + 1")
    endforeach()
  endforeach()
  set(shared "")
  foreach(header IN LISTS headers)
    string(MAKE_C_IDENTIFIER "${header}" key)
    if(seen_${key} GREATER_EQUAL 3 OR header MATCHES "^<gtest/")
      list(APPEND shared "${header}")
    endif()
  endforeach()
  if(shared)
    target_precompile_headers(${target} PRIVATE ${shared})
  endif()
endfunction()

# pagewell_test(<name> [DEPS <targets>...] [LABELS <labels>...] [ALONE <sources>...])
#   One GoogleTest program from every .cpp in the calling folder, registered with CTest.
#   LABELS threads marks a program that the ThreadSanitizer build runs. ALONE names sources
#   that are compiled on their own rather than in a batch, because their file-local helpers
#   share names with another source's.
function(pagewell_test name)
  cmake_parse_arguments(ARG "" "" "DEPS;LABELS;ALONE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  # Test sources are compiled in batches too: GoogleTest's headers and the headers under test
  # are parsed once a batch instead of once a file. Unlike the libraries' (CMakeLists.txt),
  # their batches stay at eight: a test batch's time goes into its own code, and two batches
  # compiled as one took no less.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${PAGEWELL_UNITY}
                        UNITY_BUILD_BATCH_SIZE 8)
  # In the checked build the libraries under test keep -O1, which keeps the tests quick; the
  # tests' own code is compiled unoptimised, which takes well under half the compile time and
  # still checks every access it makes.
  if(PAGEWELL_SANITIZE)
    target_compile_options(${name} PRIVATE -O0)
  endif()
  pagewell_compile_alone(${name} ${ARG_ALONE})
  # A precompiled header pays for itself from the third compiled unit on: it costs about one
  # parse of its headers, and saves one parse for every unit after the first.
  list(LENGTH sources source_count)
  list(LENGTH ARG_ALONE alone_count)
  set(unit_count ${source_count})
  if(PAGEWELL_UNITY)
    pagewell_unit_count(unit_count ${source_count} ${alone_count} 8)
  endif()
  if(unit_count GREATER_EQUAL 3)
    pagewell_precompile_shared_headers(${name} ${sources})
  endif()
  # Every program is labelled by its lane (engine, richtext, platform, controls, manual) so
  # that a sanitizer build can run one lane alone.
  string(REGEX REPLACE "^test_([a-z]+).*" "\\1" lane ${name})
  if(lane STREQUAL "dbengine")
    set(lane engine)
  endif()
  foreach(label IN LISTS lane ARG_LABELS)
    set_property(GLOBAL APPEND PROPERTY PAGEWELL_TESTS_${label} ${name})
  endforeach()
  # One label per program, since ctest matches -L as a regular expression: "engine-threads"
  # is picked by both -L engine and -L threads.
  list(JOIN ARG_LABELS "-" extra)
  set(label ${lane})
  if(extra)
    set(label ${lane}-${extra})
  endif()
  # The program's suites are registered once it is linked (see gtest_suites.cmake); CTest
  # reads the list it writes through a small file that tolerates its absence.
  set(suites_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D TEST_EXECUTABLE=$<TARGET_FILE:${name}>
            -D TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR} -D TEST_LABEL=${label}
            -D CTEST_FILE=${suites_file} -P ${PROJECT_SOURCE_DIR}/cmake/gtest_suites.cmake
    BYPRODUCTS ${suites_file}
    VERBATIM)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS \"${suites_file}\")\n"
    "  include(\"${suites_file}\")\n"
    "else()\n"
    "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# pagewell_bench(<name> <source> [DEPS <targets>...])
#   One benchmark program; the target "benchmarks" builds them all. The benchmarks share one
#   precompiled header of the benchmark library's and the standard library's headers that most
#   of them include, parsed once for all of them instead of once each.
function(pagewell_bench name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  if(PAGEWELL_PCH)
    if(NOT TARGET bench_shared_headers)
      set(anchor ${PROJECT_BINARY_DIR}/bench_shared_headers.cpp)
      file(CONFIGURE OUTPUT ${anchor} CONTENT "// Only carries the benchmarks' shared headers.\n")
      add_library(bench_shared_headers OBJECT ${anchor})
      target_link_libraries(bench_shared_headers PRIVATE benchmark::benchmark)
      target_precompile_headers(bench_shared_headers PRIVATE
        <benchmark/benchmark.h> <algorithm> <memory> <random> <string> <vector>)
    endif()
    target_precompile_headers(${name} REUSE_FROM bench_shared_headers)
  endif()
  if(NOT TARGET benchmarks)
    add_custom_target(benchmarks)
  endif()
  add_dependencies(benchmarks ${name})
endfunction()
