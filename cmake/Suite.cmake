# Build settings shared by every subsystem.

add_compile_options(-Wall -Wextra)

# The larger libraries are compiled in unity batches (UNITY_BUILD ON: eight
# files to a compile), which parses their shared headers once a batch rather
# than once a file; their plain Wine twins take the same batches. A file
# whose file-local names another file of the library has too is compiled
# alone (SKIP_UNITY_BUILD_INCLUSION), next to the library's property.

if(SUITE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# In the sanitizer build the test programs' own files (tests, generators,
# oracles, helpers compiled into the program) are compiled without
# optimisation and without UndefinedBehaviorSanitizer's checks, which saves
# much of their compile time; the code under test, the libraries and programs
# they link, keeps the build's optimisation and both sanitizers.
# AddressSanitizer stays on in every file of a program: GCC defines
# __SANITIZE_ADDRESS__ under it, and headers shared by a test and the code it
# tests choose their code by it (Eigen's aligned allocation, libstdc++'s
# allocator annotations), so a file without it would compile a different
# inline function under the same name, and the linker keeps one copy for the
# whole program (a block allocated by one version and freed by the other).
# UndefinedBehaviorSanitizer changes no header's code. Inline code of a
# header under test that the library does not inline may still be taken from
# a test file's copy and then runs without UBSan's checks. The options go with
# the shared precompiled headers (a test program takes both or neither), so
# that a program with PCH NONE, such as one that compiles code under test
# among its own files, keeps the build's.
set(SUITE_TEST_COMPILE_OPTIONS "")
if(SUITE_SANITIZE)
  set(SUITE_TEST_COMPILE_OPTIONS -O0 -fno-sanitize=undefined)
endif()

# suite_test_pch(NAME [LIBS lib...] [HEADERS header...])
# A precompiled header that test programs share (suite_test ... PCH NAME):
# GoogleTest, the standard headers that many tests include, and HEADERS,
# parsed once for all of them instead of once for every test file. GCC takes
# a precompiled header only where it was made with the same code options
# (-fPIE or -fPIC, optimisation, sanitizers; it says so under -Winvalid-pch
# and reads the headers themselves instead), so it is made by a small test
# program of its own that links LIBS as the programs that share it do: Qt,
# for one, asks for -fPIC. The suite's own, suite_test_pch, is made in the
# top folder; a program that links such a library shares one made with it.
function(suite_test_pch name)
  cmake_parse_arguments(P "" "" "LIBS;HEADERS" ${ARGN})
  add_executable(${name} ${PROJECT_SOURCE_DIR}/cmake/test_pch.cpp)
  target_link_libraries(${name} PRIVATE ${P_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${SUITE_TEST_COMPILE_OPTIONS})
  target_precompile_headers(${name} PRIVATE
    <gtest/gtest.h> <algorithm> <chrono> <cmath> <cstdlib> <cstring> <filesystem> <fstream> <map> <thread>
    ${P_HEADERS})
endfunction()

# suite_test(NAME SOURCES src... [LIBS lib...] [ENV VAR=value...] [LABELS label...]
#            [FIXTURES fixture...] [PCH holder | PCH NONE] [COST seconds])
# A GoogleTest program registered with CTest, one CTest entry per test case;
# FIXTURES names the CTest fixtures that every case requires. Its files are
# compiled with the precompiled header of suite_test_pch, or of the holder
# that PCH names (see suite_test_pch); NONE, without one. COST, about how
# long its cases run on a small machine, lets a first run of CTest (which
# has no times of its own yet) start the long ones first, so that no long
# case is left to run alone at the end.
function(suite_test name)
  cmake_parse_arguments(T "" "WORKING_DIRECTORY;PCH;COST" "SOURCES;LIBS;ENV;LABELS;FIXTURES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # A test program's files are compiled in unity batches: most of their
  # compile time goes to the templates (GoogleTest's, the standard library's)
  # that each file instantiates again, and a batch instantiates them once. A
  # folder whose test files share file-local names sets
  # SUITE_TEST_UNITY_BUILD OFF; a single such file is kept out of the batches
  # (SKIP_UNITY_BUILD_INCLUSION) next to its program.
  if(NOT DEFINED SUITE_TEST_UNITY_BUILD OR SUITE_TEST_UNITY_BUILD)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON)
  endif()
  if(NOT T_PCH)
    set(T_PCH suite_test_pch)
  endif()
  if(NOT T_PCH STREQUAL "NONE")
    target_compile_options(${name} PRIVATE ${SUITE_TEST_COMPILE_OPTIONS})
    target_precompile_headers(${name} REUSE_FROM ${T_PCH})
  endif()
  if(NOT T_WORKING_DIRECTORY)
    set(T_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  # Only the properties that have a value: an empty one would take the next
  # property's name as its value.
  set(properties "")
  foreach(pair IN ITEMS "ENVIRONMENT;ENV" "LABELS;LABELS" "FIXTURES_REQUIRED;FIXTURES" "COST;COST")
    list(GET pair 0 property)
    list(GET pair 1 argument)
    if(T_${argument})
      list(APPEND properties ${property} "${T_${argument}}")
    endif()
  endforeach()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${T_WORKING_DIRECTORY}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()

# suite_benchmark(NAME SOURCES src... [LIBS lib...])
# A Google Benchmark program; built with the suite, run by hand for its
# figures (scripts/bench.sh). CTest runs it once in a short smoke run
# (NAME_smoke, label bench_smoke) that fails when a benchmark fails or
# measures nothing; its figures are not judged. The program shrinks its work
# for that run through bench_smoke.h.
function(suite_benchmark name)
  if(NOT SUITE_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark suite::bench_smoke)
  add_test(NAME ${name}_smoke COMMAND ${PROJECT_SOURCE_DIR}/scripts/bench_smoke.sh $<TARGET_FILE:${name}>)
  set_tests_properties(${name}_smoke PROPERTIES LABELS bench_smoke TIMEOUT 120)
endfunction()

# suite_thread_sanitized(TARGET)
# Builds the target with ThreadSanitizer in place of the suite's other
# sanitizers (they cannot be mixed), so that a program tested under it runs
# in the ordinary and in the sanitizer build alike. Everything it links that
# is built here must be built this way too.
function(suite_thread_sanitized target)
  get_target_property(_opts ${target} COMPILE_OPTIONS)
  if(NOT _opts)
    set(_opts "")
  endif()
  list(FILTER _opts EXCLUDE REGEX "sanitize")
  set_target_properties(${target} PROPERTIES
    COMPILE_OPTIONS "${_opts};-fsanitize=thread"
    LINK_OPTIONS "-fsanitize=thread")
  # A shared precompiled header is made with the build's other sanitizers.
  get_target_property(_pch ${target} PRECOMPILE_HEADERS_REUSE_FROM)
  if(_pch)
    message(FATAL_ERROR "${target}: a test built with ThreadSanitizer takes no shared precompiled header "
                        "(suite_test(${target} ... PCH NONE))")
  endif()
endfunction()
