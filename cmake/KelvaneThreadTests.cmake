# The thread tests, built for the ThreadSanitizer tree (KELVANE_TSAN): the
# tests whose work runs on several threads at once, taken from the sources
# of the test suites (tests/<subsystem>/) and run with every race fatal.
# Each program is made of the suite's source files that hold such tests;
# CTest runs only the tests named by its filter (gtest filter syntax), so a
# new test on threads in one of these files is picked up by adding its name
# (or, in a new file, the file and its name) here.

# The helpers shared by the test programs (tests/common), as the test tree
# builds them.
file(GLOB kelvane_thread_support_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/common/*.cpp)
list(FILTER kelvane_thread_support_sources EXCLUDE REGEX "_test\\.cpp$")
add_library(kelvane_testsupport STATIC ${kelvane_thread_support_sources})
target_include_directories(kelvane_testsupport PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(kelvane_testsupport PUBLIC toolbox GTest::gtest)
find_program(KELVANE_SYSTEM_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(KELVANE_SYSTEM_PYTHON)
  target_compile_definitions(kelvane_testsupport PRIVATE KELVANE_SYSTEM_PYTHON="${KELVANE_SYSTEM_PYTHON}")
endif()

# kelvane_thread_test(<name> SUITE <tests/ folder> SOURCES <files of it>
#                     FILTER <gtest filter> DEPS <libraries> [DEFINITIONS ...])
function(kelvane_thread_test name)
  cmake_parse_arguments(ARG "" "SUITE;FILTER" "SOURCES;DEPS;DEFINITIONS" ${ARGN})
  set(dir ${CMAKE_SOURCE_DIR}/tests/${ARG_SUITE})
  list(TRANSFORM ARG_SOURCES PREPEND ${dir}/)
  add_executable(${name} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/tests/common/process/TestTempDir.cpp)
  # A handful of files: compiled one by one, so that their file-local names
  # need not be told apart as in the suites' batches.
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  target_compile_options(${name} PRIVATE ${KELVANE_TEST_FLAGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} kelvane_testsupport GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE KELVANE_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data" ${ARG_DEFINITIONS})
  if(KELVANE_SYSTEM_PYTHON)
    target_compile_definitions(${name} PRIVATE KELVANE_SYSTEM_PYTHON="${KELVANE_SYSTEM_PYTHON}")
  endif()
  # A race ends the program at once with a failure (exit code 66).
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 TEST_FILTER "${ARG_FILTER}"
    PROPERTIES LABELS threads
               ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1 exitcode=66 second_deadlock_stack=1")
endfunction()

# The File Manager's positional reads and opening of forks, blocks and
# handles of the Memory Manager, and calls to the main thread.
kelvane_thread_test(tsan_toolbox SUITE toolbox DEPS toolbox
  SOURCES file_forks_test.cpp files_more_test.cpp memory_test.cpp events_test.cpp
  FILTER "FileForksTest.ThreadsReadOneForkAtOnce:FilesMoreTest.TwoThreadsOpenReadAndCloseFilesWithoutMixingTheirPaths:MemoryTest.BlocksAndHandlesFromSeveralThreadsAtOnce:EventsTest.RemoteCallRunsOnTheMainLoop"
  DEFINITIONS KELVANE_FORKS_SCRIPT="${CMAKE_SOURCE_DIR}/tests/toolbox/forks.py")

# The channel store: channels read, written, moved in and out and purged on
# several threads at once.
kelvane_thread_test(tsan_channels SUITE channels DEPS yorm_channels
  SOURCES purge_race_test.cpp residency_test.cpp
  FILTER "PurgeRaceTest.*:ResidencyTest.*Threads*")

# The renderer: output tiles resampled as runs of rows on the render pool,
# and the purge of one engine's channels started from another's.  (Another
# test of the file compares whole tile buffers, row padding that nothing
# writes included: it passes only where the allocator fills new blocks
# alike, as AddressSanitizer's does and ThreadSanitizer's does not.)
find_package(nlohmann_json 3 REQUIRED)
kelvane_thread_test(tsan_engine SUITE engine DEPS yorm_engine nlohmann_json::nlohmann_json
  SOURCES output_test.cpp
  FILTER "OutputTest.RgbTilesEqualNumpyReference:OutputTest.InterleavedSamplesKeepTheirPlacesThroughBothPasses:OutputTest.VerticallyAdjacentTilesJoin:OutputTest.PurgeThroughTheRegistryMovesOneEngineAndKeepsItsBytes"
  DEFINITIONS KELVANE_ENGINE_TEST_DIR="${CMAKE_SOURCE_DIR}/tests/engine")

# The renderer: tiles composited in strips on the render pool, and tiles
# rendered on threads of their own.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KELVANE_PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
kelvane_thread_test(tsan_compositing SUITE compositing DEPS yorm_engine PkgConfig::KELVANE_PIXMAN
  SOURCES composite_test.cpp effect_engine_test.cpp scaled_preview_render_test.cpp
  FILTER "CompositeTest.TilesRenderedOnSeveralThreadsEqualSerialOnes:EffectEngine.PiecesOfAWideOrTallTileGiveTheBytesOfOnePiece:EffectEngine.StripsOnSeveralThreadsGiveTheBytesOfTheWholeTile:ScaledPreviewRenderTest.TilesOnSeveralThreadsGiveTheSerialPreview"
  DEFINITIONS KELVANE_COMPOSITING_TEST_DIR="${CMAKE_SOURCE_DIR}/tests/compositing")

# The image-file writers: a file that writes its bands on a thread of its
# own while the next band is fetched (a tall image of many thin bands among
# them), a failed band write and a cancel.
find_package(TIFF REQUIRED)
kelvane_thread_test(tsan_imagefiles SUITE imagefiles DEPS yorm_photoshop TIFF::TIFF
  SOURCES tiff_writer_test.cpp
  FILTER "Kinds/TIFFWriterCases.*:TIFFWriter.FailedBandWriteLeavesNoFileAndIsReported:TIFFWriter.ACancelLeavesNoFileAndEndsInTheCancel")
