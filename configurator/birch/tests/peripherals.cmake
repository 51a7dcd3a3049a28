# The peripheral tests' bench (a peripheral fed by a clock of any frequency),
# which the Alder tests use too: compiled once for both.
add_library(pinloom_periph_fixture STATIC ${CMAKE_CURRENT_LIST_DIR}/periph_fixture.cpp)
target_include_directories(pinloom_periph_fixture PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(pinloom_periph_fixture PUBLIC pinloom::birch pinloom_core_test_support)

# Tests of the Birch peripheral classes and the SPI and key-scan templates.
target_link_libraries(pinloom_birch_tests PRIVATE pinloom_periph_fixture)
# Each has a file-local emitter of one name, so each is compiled alone.
set(birch_emitter_tests
  ${CMAKE_CURRENT_LIST_DIR}/test_small_peripherals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_timer_pwm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_spi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_keyscan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_round_trip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_editors.cpp)
target_sources(pinloom_birch_tests PRIVATE ${birch_emitter_tests}
  ${CMAKE_CURRENT_LIST_DIR}/test_birch_chip_peripherals.cpp)
set_source_files_properties(${birch_emitter_tests} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
