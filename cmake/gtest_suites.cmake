# Registers a GoogleTest program's tests with CTest one suite at a time. Runs after the
# program is linked: lists its tests and writes a CTest file with one entry per suite (run as
# --gtest_filter=Suite.*), and one entry per test for value-parameterised suites, whose tests
# are few and long. Starting a program once per suite instead of once per test saves most of
# the start-up time, which dominates under the sanitizers.
#
# Variables: TEST_EXECUTABLE, TEST_WORKING_DIR, TEST_LABEL, CTEST_FILE.
execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${TEST_WORKING_DIR}"
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result
  TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${listing}")
endif()

set(script "")
macro(add_entry name filter)
  string(APPEND script
    "add_test([=[${name}]=] \"${TEST_EXECUTABLE}\" [=[--gtest_filter=${filter}]=])\n"
    "set_tests_properties([=[${name}]=] PROPERTIES LABELS \"${TEST_LABEL}\" "
    "WORKING_DIRECTORY \"${TEST_WORKING_DIR}\")\n")
endmacro()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
foreach(line IN LISTS lines)
  # Drop the "# GetParam() = ..." and "# TypeParam = ..." remarks.
  string(REGEX REPLACE " *#.*$" "" line "${line}")
  if(line MATCHES "^([^ ]+)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    if(NOT suite MATCHES "/" AND NOT suite MATCHES "^DISABLED_")
      add_entry("${suite}" "${suite}.*")
    endif()
  elseif(suite MATCHES "/")
    # Tested on its own: a MATCHES later in the same condition would clear CMAKE_MATCH_1.
    if(line MATCHES "^  ([^ ]+)$")
      set(test "${CMAKE_MATCH_1}")
      if(NOT test MATCHES "^DISABLED_")
        add_entry("${suite}.${test}" "${suite}.${test}")
      endif()
    endif()
  endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
