# The Birch peripheral classes and the SPI and key-scan templates, logic and
# editors (*_draw.cpp) apart.
target_sources(pinloom_birch PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/periph_util.cpp
  ${CMAKE_CURRENT_LIST_DIR}/periph_util_draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdm_draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/comparator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/comparator_draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rtc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rtc_draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qdec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qdec_draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timer_draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pwm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pwm_draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/adc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/adc_draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/antenna.cpp
  ${CMAKE_CURRENT_LIST_DIR}/antenna_draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/i2s.cpp
  ${CMAKE_CURRENT_LIST_DIR}/i2s_draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/birch_usb_draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wdt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wdt_draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/swd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/swd_draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spi_draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keyscan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keyscan_draw.cpp
)

# The SPI, key-scan, PWM and I2S editors side by side, for screenshots.
add_executable(pinloom_birch_editor_gallery ${CMAKE_CURRENT_LIST_DIR}/tools/editor_gallery.cpp)
target_link_libraries(pinloom_birch_editor_gallery PRIVATE pinloom_birch suite::imgui_glfw)
