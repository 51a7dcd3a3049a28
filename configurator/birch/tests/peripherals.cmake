# Tests of the Birch peripheral classes and the SPI and key-scan templates.
target_sources(pinloom_birch_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/periph_fixture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_small_peripherals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_timer_pwm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_spi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_keyscan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_round_trip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_editors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_birch_chip_peripherals.cpp
)
