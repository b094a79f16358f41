# Run after a test program is built (cmake -P): lists its tests and writes
# the CTest file that registers them, each test an entry of its own under the
# test's gtest name, and the batches that run them (cmake/TestBatches.cmake).
#
# Takes TEST_EXECUTABLE, TEST_WORKING_DIR, CTEST_FILE, AREA, BATCH_SIZE,
# TEST_LIMIT (seconds a test may take), RUNNER (tests/support/test-batch.sh),
# RESULTS_DIR and DISCOVERY_TIMEOUT.
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                WORKING_DIRECTORY "${TEST_WORKING_DIR}"
                TIMEOUT ${DISCOVERY_TIMEOUT}
                OUTPUT_VARIABLE output
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n${output}")
endif()

# A CTest argument as a bracket argument that no text inside it can close.
function(quoted text out)
  set(equals "=")
  while(text MATCHES "]${equals}]")
    string(APPEND equals "=")
  endwhile()
  set(${out} "[${equals}[${text}]${equals}]" PARENT_SCOPE)
endfunction()

# The listing as gtest prints it: a suite line ("Suite." or
# "Prefix/Suite.  # TypeParam = T"), then its tests indented by two spaces
# ("name" or "name/0  # GetParam() = value"). The CTest names are the ones the
# tests have always had: "Suite.name", with a value parameter's printed
# value in place of its index.
string(REPLACE ";" "\\;" output "${output}")
string(REPLACE "\n" ";" lines "${output}")
set(filters)      # what --gtest_filter takes, in listing order
set(names)        # the CTest names
set(disabled)     # one flag per test
set(suite "")
set(pretty_suite "")
foreach(line IN LISTS lines)
  if(line STREQUAL "" OR line MATCHES "^Running main\\(\\)")
    continue()
  endif()
  if(NOT line MATCHES "^  ")
    string(REGEX REPLACE "\\.( *#.*)?$" "" suite "${line}")
    if(line MATCHES "#")
      string(REGEX REPLACE "/.*" "" pretty_suite "${line}")
      string(REGEX REPLACE ".*/[0-9]+[ .#]+TypeParam = (.*)" "\\1" type_parameter "${line}")
      set(suite_suffix "<${type_parameter}>")
    else()
      set(pretty_suite "${suite}")
      set(suite_suffix "")
    endif()
    string(REGEX REPLACE "^DISABLED_" "" pretty_suite "${pretty_suite}")
    continue()
  endif()
  string(STRIP "${line}" test)
  if(test MATCHES "#")
    string(REGEX REPLACE "/[0-9]+[ #]+GetParam\\(\\) = " "/" pretty_test "${test}")
  else()
    string(REGEX REPLACE " +#.*" "" pretty_test "${test}")
  endif()
  string(REGEX REPLACE "^DISABLED_" "" pretty_test "${pretty_test}")
  string(REGEX REPLACE " +#.*" "" test "${test}")
  list(APPEND filters "${suite}.${test}")
  string(REPLACE ";" "\\;" pretty "${pretty_suite}.${pretty_test}${suite_suffix}")
  list(APPEND names "${pretty}")
  if(suite MATCHES "^DISABLED_" OR test MATCHES "^DISABLED_")
    list(APPEND disabled 1)
  else()
    list(APPEND disabled 0)
  endif()
endforeach()

quoted("${RUNNER}" runner)
quoted("${TEST_EXECUTABLE}" program)
quoted("${TEST_WORKING_DIR}" workdir)
set(script "")
list(LENGTH filters count)
set(batch 0)
set(start 0)
while(start LESS count)
  math(EXPR stop "${start} + ${BATCH_SIZE}")
  if(stop GREATER count)
    set(stop ${count})
  endif()
  math(EXPR batch_count "${stop} - ${start}")
  set(batch_name "${AREA}.batch-${batch}")
  set(fixture "${AREA}-batch-${batch}")
  quoted("${RESULTS_DIR}/${AREA}/${batch}" folder)
  set(arguments "")
  math(EXPR last "${stop} - 1")
  foreach(i RANGE ${start} ${last})
    list(GET filters ${i} filter)
    quoted("${filter}" filter)
    string(APPEND arguments " ${filter}")
  endforeach()
  # The batch's own limit, then each test's alone (tests/support/test-batch.sh).
  math(EXPR batch_limit "${TEST_LIMIT} + 60 * ${batch_count} + (${TEST_LIMIT} + 30) * ${batch_count} + 60")
  string(APPEND script "add_test(${batch_name} bash ${runner} run ${folder} ${TEST_LIMIT} ${program}${arguments})\n")
  string(APPEND script "set_tests_properties(${batch_name} PROPERTIES FIXTURES_SETUP ${fixture} LABELS ${AREA} "
                       "WORKING_DIRECTORY ${workdir} TIMEOUT ${batch_limit})\n")
  foreach(i RANGE ${start} ${last})
    list(GET names ${i} name)
    list(GET disabled ${i} is_disabled)
    math(EXPR at "${i} - ${start}")
    quoted("${name}" name)
    quoted("${RESULTS_DIR}/${AREA}/${batch}/${at}" result)
    string(APPEND script "add_test(${name} bash ${runner} result ${result})\n")
    string(APPEND script "set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED ${fixture} LABELS ${AREA} "
                         "SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==] TIMEOUT 60)\n")
    if(is_disabled)
      string(APPEND script "set_tests_properties(${name} PROPERTIES DISABLED TRUE)\n")
    endif()
  endforeach()
  math(EXPR batch "${batch} + 1")
  set(start ${stop})
endwhile()
file(WRITE "${CTEST_FILE}" "${script}")
