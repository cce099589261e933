# Helpers shared by every folder's build list.
#
# pagewell_library(<name> [DEPS <targets>...])
#   A static library from every .cpp in the calling folder. The include root is the project
#   root, so headers are included by their path ("dbengine/foundation/memory_stream.h").
function(pagewell_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  # Compiling a folder's sources in batches parses the headers they share once a batch.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${PAGEWELL_UNITY}
                        UNITY_BUILD_BATCH_SIZE 8)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# pagewell_test(<name> [DEPS <targets>...] [LABELS <labels>...])
#   One GoogleTest program from every .cpp in the calling folder, registered with CTest.
#   LABELS threads marks a program that the ThreadSanitizer build runs.
function(pagewell_test name)
  cmake_parse_arguments(ARG "" "" "DEPS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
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
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS ${label}
    DISCOVERY_TIMEOUT 60)
endfunction()

# pagewell_bench(<name> <source> [DEPS <targets>...])
function(pagewell_bench name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()
