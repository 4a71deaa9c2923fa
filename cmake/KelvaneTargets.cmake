# Helpers that keep each directory's CMakeLists short: a library target is
# every source file in the directory's src/ (or the directory itself), and a
# test binary is every test source in one tests/<subsystem>/ directory.

function(kelvane_library name)
  cmake_parse_arguments(ARG "" "INCLUDE_ROOT" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  # A subfolder with a CMakeLists.txt of its own is another library.
  file(GLOB_RECURSE nested CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(lists ${nested})
    get_filename_component(sub ${lists} DIRECTORY)
    list(FILTER srcs EXCLUDE REGEX "^${sub}/")
  endforeach()
  add_library(${name} STATIC ${srcs})
  if(ARG_INCLUDE_ROOT)
    target_include_directories(${name} PUBLIC ${ARG_INCLUDE_ROOT})
  elseif(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  else()
    # Sources include each other by directory: "foundation/CException.h".
    get_filename_component(parent ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
    target_include_directories(${name} PUBLIC ${parent})
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

function(kelvane_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  # The per-process temporary folder (tests/common/process) comes with
  # every test program, compiled once (tests/common/CMakeLists.txt).
  add_executable(${name} ${srcs} $<TARGET_OBJECTS:kelvane_testtempdir>)
  target_compile_options(${name} PRIVATE ${KELVANE_TEST_FLAGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} kelvane_testsupport GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    KELVANE_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data")
  # A position-dependent program: a position-independent one this large
  # spends most of its start-up relocating itself (over a second with the
  # sanitizers), and the tests start their programs hundreds of times.
  target_link_options(${name} PRIVATE -no-pie)
  kelvane_test_suites(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")
endfunction()

set(KELVANE_SUITE_TESTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/KelvaneAddSuiteTests.cmake)

# Registers a test program with CTest as one test per GoogleTest suite,
# <program>.<suite>, each running the suite's tests in one process: a test
# program's start-up (loading, relocation, the sanitizers' set-up and
# leak check) costs more than most of its tests, so a process per test
# would spend the test run starting programs.  The suites are listed after
# the program is linked, as gtest_discover_tests does for single tests.
function(kelvane_test_suites target)
  cmake_parse_arguments(ARG "" "DISCOVERY_TIMEOUT" "PROPERTIES" ${ARGN})
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites")
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS "${base}_tests.cmake"
    COMMAND "${CMAKE_COMMAND}"
            -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
            -D "TEST_NAME=${target}"
            -D "TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}"
            -D "TEST_PROPERTIES=${ARG_PROPERTIES}"
            -D "CTEST_FILE=${base}_tests.cmake"
            -D "TEST_DISCOVERY_TIMEOUT=${ARG_DISCOVERY_TIMEOUT}"
            -P "${KELVANE_SUITE_TESTS_SCRIPT}"
    VERBATIM)
  file(WRITE "${base}_include.cmake"
    "if(EXISTS \"${base}_tests.cmake\")\n"
    "  include(\"${base}_tests.cmake\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

# Keeps sources out of the unity batches of their targets.  The list file
# holds one "target source" pair a line (source relative to the repository);
# '#' starts a comment.  A pair whose target or source is gone is skipped.
function(kelvane_unity_alone list_file)
  # A change of the list makes the build configure again.
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
  file(STRINGS ${list_file} lines)
  foreach(line ${lines})
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    separate_arguments(pair UNIX_COMMAND "${line}")
    list(GET pair 0 target)
    list(GET pair 1 source)
    if(TARGET ${target} AND EXISTS ${CMAKE_SOURCE_DIR}/${source})
      set_source_files_properties(${CMAKE_SOURCE_DIR}/${source} TARGET_DIRECTORY ${target}
                                  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()
