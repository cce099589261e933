# Registers a GoogleTest program's tests with CTest, several suites to an entry. Runs after the
# program is linked: lists its tests and writes a CTest file whose entries each run a batch of
# whole suites (--gtest_filter=A.*:B.*). Under the sanitizers starting a program costs about
# half a CPU-second (loading, set-up, the leak scan at exit), more than most suites take,
# so a batch holds up to about ENTRY_WEIGHT tests; a suite larger than that is cut into pieces
# that name their tests. A test on a private X server takes seconds, where most take a tenth,
# so it weighs X11_WEIGHT. Each entry's weight is its COST, which makes CTest start the long
# entries first and keeps every core busy to the end. An entry is named after its program and
# its suites, so that `ctest -R` finds it by either, and GoogleTest's own report at the end
# of a failing entry's output names the failing test.
#
# Variables: TEST_EXECUTABLE, TEST_WORKING_DIR, TEST_LABEL, CTEST_FILE.
set(ENTRY_WEIGHT 50)
set(X11_WEIGHT 16)

execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${TEST_WORKING_DIR}"
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result
  TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${listing}")
endif()
get_filename_component(program "${TEST_EXECUTABLE}" NAME)

# The listing, as suites in order, each with its enabled tests.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  # Drop the "# GetParam() = ..." and "# TypeParam = ..." remarks.
  string(REGEX REPLACE " *#.*$" "" line "${line}")
  if(line MATCHES "^([^ ]+)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    if(suite MATCHES "^DISABLED_")
      set(suite "")
    else()
      string(MAKE_C_IDENTIFIER "${suite}" key)
      set(tests_${key} "")
      list(APPEND suites "${suite}")
    endif()
  elseif(NOT suite STREQUAL "" AND line MATCHES "^  ([^ ]+)$")
    # Tested on its own: a MATCHES later in the same condition would clear CMAKE_MATCH_1.
    set(test "${CMAKE_MATCH_1}")
    if(NOT test MATCHES "^DISABLED_")
      list(APPEND tests_${key} "${test}")
    endif()
  endif()
endforeach()

set(script "")
set(entry_count 0)
set(batch_filter "")
set(batch_names "")
set(batch_weight 0)
function(write_batch)
  if(batch_weight EQUAL 0)
    return()
  endif()
  math(EXPR number "${entry_count} + 1")
  list(JOIN batch_names "," names)
  set(name "${program}/${number}:${names}")
  list(JOIN batch_filter ":" filter)
  string(APPEND script
    "add_test([=[${name}]=] \"${TEST_EXECUTABLE}\" [=[--gtest_filter=${filter}]=])\n"
    "set_tests_properties([=[${name}]=] PROPERTIES LABELS \"${TEST_LABEL}\" "
    "COST ${batch_weight} WORKING_DIRECTORY \"${TEST_WORKING_DIR}\")\n")
  set(script "${script}" PARENT_SCOPE)
  set(entry_count ${number} PARENT_SCOPE)
  set(batch_filter "" PARENT_SCOPE)
  set(batch_names "" PARENT_SCOPE)
  set(batch_weight 0 PARENT_SCOPE)
endfunction()

foreach(suite IN LISTS suites)
  string(MAKE_C_IDENTIFIER "${suite}" key)
  list(LENGTH tests_${key} count)
  if(count EQUAL 0)
    continue()
  endif()
  set(weight 1)
  if(suite MATCHES "X11")
    set(weight ${X11_WEIGHT})
  endif()
  math(EXPR suite_weight "${count} * ${weight}")
  if(suite_weight GREATER ENTRY_WEIGHT AND count GREATER 1)
    # Cut into pieces of entries of their own, dealt like cards: neighbouring tests are often
    # alike in length, so each piece gets its share of the long ones.
    write_batch()
    math(EXPR pieces "(${suite_weight} + ${ENTRY_WEIGHT} - 1) / ${ENTRY_WEIGHT}")
    if(pieces GREATER count)
      set(pieces ${count})
    endif()
    math(EXPR last "${pieces} - 1")
    foreach(piece RANGE ${last})
      set(index 0)
      foreach(test IN LISTS tests_${key})
        math(EXPR dealt "${index} % ${pieces}")
        if(dealt EQUAL piece)
          list(APPEND batch_filter "${suite}.${test}")
          math(EXPR batch_weight "${batch_weight} + ${weight}")
        endif()
        math(EXPR index "${index} + 1")
      endforeach()
      math(EXPR number "${piece} + 1")
      set(batch_names "${suite}#${number}")
      write_batch()
    endforeach()
    continue()
  endif()
  math(EXPR total "${batch_weight} + ${suite_weight}")
  if(total GREATER ENTRY_WEIGHT)
    write_batch()
  endif()
  list(APPEND batch_filter "${suite}.*")
  list(APPEND batch_names "${suite}")
  math(EXPR batch_weight "${batch_weight} + ${suite_weight}")
endforeach()
write_batch()
file(WRITE "${CTEST_FILE}" "${script}")
