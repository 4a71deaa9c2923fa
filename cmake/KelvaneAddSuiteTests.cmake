# Run after a test program is linked (see kelvane_test_suites in
# KelvaneTargets.cmake): lists the program's tests and writes a CTest file
# that registers one test per GoogleTest suite, named <program>.<suite>,
# which runs the suite's tests in one process (--gtest_filter=<suite>.*).
#
#   -D TEST_EXECUTABLE=<program> -D TEST_NAME=<program name>
#   -D TEST_WORKING_DIR=<folder> -D TEST_PROPERTIES=<CTest properties>
#   -D CTEST_FILE=<file to write> -D TEST_DISCOVERY_TIMEOUT=<seconds>

if(NOT EXISTS "${TEST_EXECUTABLE}")
  message(FATAL_ERROR "The test program ${TEST_EXECUTABLE} does not exist.")
endif()
execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${TEST_WORKING_DIR}"
  TIMEOUT ${TEST_DISCOVERY_TIMEOUT}
  OUTPUT_VARIABLE output
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${output}")
endif()

# Suite lines are the ones that do not start with a blank: "Suite." or, for
# typed and value-parameterised suites, "Prefix/Suite/0.  # TypeParam = ...".
# Characters that CMake's lists would read (';', '[', ']') occur only in the
# parameter comments and are dropped before the output is split into lines.
string(REGEX REPLACE "[][;]" "" output "${output}")
string(REPLACE "\n" ";" lines "${output}")
set(suites "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #]+)\\.( |$)")
    list(APPEND suites "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES suites)

set(script "")
foreach(suite IN LISTS suites)
  set(name "${TEST_NAME}.${suite}")
  string(APPEND script
    "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]")
  # The properties come as a list of name and value pairs.
  foreach(item IN LISTS TEST_PROPERTIES)
    string(APPEND script " [==[${item}]==]")
  endforeach()
  string(APPEND script ")\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
