# The Birch peripheral classes and the SPI and key-scan templates, logic and
# editors (*_draw.cpp) apart.
set(BIRCH_PERIPHERAL_SOURCES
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
)
