# Registers a gtest program's tests with CTest, each test an entry of its
# own, run in batches of up to `batch_size` tests per process.
#
# Every test program is built with the sanitizers, whose start and leak check
# at exit cost more than most tests take; a process per test paid that about
# 1,500 times a run. Here one CTest entry per batch runs the batch's tests in
# one process (tests/support/test-batch.sh), as a fixture of the tests' own
# entries, which then report the outcome and output filed for them. A batch
# that ends other than by gtest's own verdicts runs its tests again one per
# process, so a crash, a sanitizer's report or a hang is still the failing
# test's own.
#
# The tests are listed after each build of the program (as CMake's gtest
# discovery does), so tests added later need nothing here.
set(RIDAZ_TEST_BATCH_LIST ${CMAKE_CURRENT_LIST_DIR}/TestBatchList.cmake)

function(ridaz_batched_tests target area batch_size)
  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_batches.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_batches_include.cmake)
  add_custom_command(
    TARGET ${target} POST_BUILD
    BYPRODUCTS ${ctest_file}
    COMMAND ${CMAKE_COMMAND} -D TEST_EXECUTABLE=$<TARGET_FILE:${target}>
            -D TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR} -D CTEST_FILE=${ctest_file} -D AREA=${area}
            -D BATCH_SIZE=${batch_size} -D TEST_LIMIT=600 -D DISCOVERY_TIMEOUT=60
            -D RUNNER=${CMAKE_SOURCE_DIR}/tests/support/test-batch.sh
            -D RESULTS_DIR=${CMAKE_BINARY_DIR}/test-batches
            -P ${RIDAZ_TEST_BATCH_LIST}
    VERBATIM)
  file(WRITE ${include_file}
       "if(EXISTS \"${ctest_file}\")\n"
       "  include(\"${ctest_file}\")\n"
       "else()\n"
       "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
