# Wine programs ("winelib"): Win32 sources compiled by Wine's wineg++ into a
# module that Wine loads, linked with the suite's ordinary libraries.
#
# Wine runs no program built with AddressSanitizer, so a sanitizer build
# builds its Wine programs in a second, plain build below its own folder
# ("winelib/"); every other build makes them itself.
#
#   winelib_program(NAME SOURCES src... [LIBS lib...] [GUI])
#     The program NAME.exe.so and NAME, the script that runs it under Wine
#     (see winelib-run.sh.in), in the current binary folder.
#   winelib_program_runner(NAME VAR)   path of that script, in either build
#   winelib_program_target(NAME VAR)   the target that makes it
#
# Tests that start a Wine program require the fixture "winelib_prefix" (the
# Wine prefix in the build folder) and carry the label "wine".

# The settings below are cache entries so that every folder sees them.
set(WINELIB_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "")
find_program(SUITE_WINEGXX wineg++)
find_program(SUITE_WINE wine)
set(SUITE_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix of the Wine programs and their tests")

if(NOT SUITE_WINEGXX OR NOT SUITE_WINE)
  message(STATUS "wineg++ or wine not found: the Direct3D 12 programs are not built")
  set(SUITE_WINELIB_MODE off CACHE INTERNAL "")
elseif(SUITE_SANITIZE)
  set(SUITE_WINELIB_MODE subbuild CACHE INTERNAL "")
else()
  set(SUITE_WINELIB_MODE direct CACHE INTERNAL "")
endif()
set(WINELIB_SUBBUILD_DIR ${CMAKE_BINARY_DIR}/winelib CACHE INTERNAL "")

# Compile and link settings of every winelib target.
function(_winelib_target target)
  set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER ${WINELIB_DIR}/winelib-cxx)
  target_compile_options(${target} PRIVATE
    -include ${WINELIB_DIR}/winelib_compat.h
    # Wine's headers declare the DPI awareness contexts themselves, and
    # return COM structures through an explicit pointer.
    -D_DPI_AWARENESS_CONTEXTS_ -DWIDL_EXPLICIT_AGGREGATE_RETURNS)
endfunction()

# A static library of Win32 sources, compiled by wineg++.
function(winelib_library target)
  add_library(${target} STATIC ${ARGN})
  _winelib_target(${target})
endfunction()

function(winelib_program name)
  cmake_parse_arguments(W "GUI" "" "SOURCES;LIBS" ${ARGN})
  if(SUITE_WINELIB_MODE STREQUAL "subbuild")
    file(RELATIVE_PATH rel ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
    set_property(GLOBAL PROPERTY WINELIB_RUNNER_${name} ${WINELIB_SUBBUILD_DIR}/${rel}/${name})
  elseif(SUITE_WINELIB_MODE STREQUAL "direct")
    set_property(GLOBAL PROPERTY WINELIB_RUNNER_${name} ${CMAKE_CURRENT_BINARY_DIR}/${name})
    add_executable(${name} ${W_SOURCES})
    _winelib_target(${name})
    # A Wine program is a shared object: wineg++ compiles it position
    # independent, which a program's -fPIE would undo.
    set_target_properties(${name} PROPERTIES SUFFIX ".exe.so" RULE_LAUNCH_LINK ${WINELIB_DIR}/winelib-cxx
      POSITION_INDEPENDENT_CODE OFF)
    target_link_libraries(${name} PRIVATE ${W_LIBS})
    # Libraries that the program's code does not use (the OpenGL host's
    # GLFW, for one) are not loaded.
    target_link_options(${name} PRIVATE -Wl,--as-needed)
    if(W_GUI)
      target_link_options(${name} PRIVATE -mwindows)
    endif()
    add_dependencies(winelib_programs ${name})
    set(NAME ${name})
    set(XVFB_SHOT ${SUITE_XVFB_SHOT})
    set(MAKE_PREFIX ${WINELIB_DIR}/make-prefix.sh)
    configure_file(${WINELIB_DIR}/winelib-run.sh.in ${CMAKE_CURRENT_BINARY_DIR}/${name}
      @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endfunction()

function(winelib_program_runner name var)
  get_property(runner GLOBAL PROPERTY WINELIB_RUNNER_${name})
  set(${var} ${runner} PARENT_SCOPE)
endfunction()

function(winelib_program_target name var)
  if(SUITE_WINELIB_MODE STREQUAL "subbuild")
    set(${var} winelib_subbuild PARENT_SCOPE)
  else()
    set(${var} ${name} PARENT_SCOPE)
  endif()
endfunction()
