# Build settings shared by every subsystem.

add_compile_options(-Wall -Wextra)

if(SUITE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# suite_test(NAME SOURCES src... [LIBS lib...] [ENV VAR=value...] [LABELS label...]
#            [FIXTURES fixture...])
# A GoogleTest program registered with CTest, one CTest entry per test case;
# FIXTURES names the CTest fixtures that every case requires.
function(suite_test name)
  cmake_parse_arguments(T "" "WORKING_DIRECTORY" "SOURCES;LIBS;ENV;LABELS;FIXTURES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT T_WORKING_DIRECTORY)
    set(T_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  # Only the properties that have a value: an empty one would take the next
  # property's name as its value.
  set(properties "")
  foreach(pair IN ITEMS "ENVIRONMENT;ENV" "LABELS;LABELS" "FIXTURES_REQUIRED;FIXTURES")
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
endfunction()
