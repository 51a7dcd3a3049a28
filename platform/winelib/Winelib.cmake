# Wine programs ("winelib"): Win32 sources compiled by Wine's wineg++ into a
# module that Wine loads, linked with the suite's ordinary libraries.
#
# Wine runs no program built with AddressSanitizer. A sanitizer build
# therefore compiles its Wine programs, and each library of this build that
# they link, without the sanitizers: such a library gets a plain twin,
# NAME_winelib, made at the end of the configuration from the library as it
# then is (its sources, include folders, definitions, and its options without
# the sanitizer ones), and the Wine programs link the twins. Every other build
# links the libraries themselves. Either way one configuration makes all.
#
#   winelib_program(NAME SOURCES src... [LIBS lib...] [GUI])
#     The program NAME.exe.so and NAME, the script that runs it under Wine
#     (see winelib-run.sh.in), in the current binary folder.
#   winelib_program_runner(NAME VAR)   path of that script
#   winelib_program_target(NAME VAR)   the target that makes it
#   winelib_plain_target(TARGET VAR)   the library, or its plain twin in a
#                                      sanitizer build (for a library that a
#                                      Wine program loads at run time)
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
  set(SUITE_WINELIB_MODE plain CACHE INTERNAL "")
else()
  set(SUITE_WINELIB_MODE direct CACHE INTERNAL "")
endif()
# The plain twins' libraries, apart from the sanitized ones of the same name.
set(WINELIB_PLAIN_DIR ${CMAKE_BINARY_DIR}/winelib-plain CACHE INTERNAL "")

# Compile and link settings of every winelib target.
function(_winelib_target target)
  # winelib-cxx takes the compiler as its first argument: no other launcher
  # (such as a CMAKE_CXX_LINKER_LAUNCHER of the build) comes before it.
  set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER ${WINELIB_DIR}/winelib-cxx CXX_LINKER_LAUNCHER ""
                                             WINELIB ON)
  _winelib_unsanitized(${target})
  target_compile_options(${target} PRIVATE
    -include ${WINELIB_DIR}/winelib_compat.h
    # Wine's headers declare the DPI awareness contexts themselves, and
    # return COM structures through an explicit pointer.
    -D_DPI_AWARENESS_CONTEXTS_ -DWIDL_EXPLICIT_AGGREGATE_RETURNS)
endfunction()

# Takes the sanitizer options (and the frame pointer they keep) out of the
# target's compile and link options.
function(_winelib_unsanitized target)
  foreach(property COMPILE_OPTIONS LINK_OPTIONS INTERFACE_COMPILE_OPTIONS INTERFACE_LINK_OPTIONS)
    get_target_property(options ${target} ${property})
    if(options)
      list(FILTER options EXCLUDE REGEX "sanitize|^-fno-omit-frame-pointer$")
      set_property(TARGET ${target} PROPERTY ${property} ${options})
    endif()
  endforeach()
endfunction()

# A static library of Win32 sources, compiled by wineg++.
function(winelib_library target)
  add_library(${target} STATIC ${ARGN})
  _winelib_target(${target})
endfunction()

function(winelib_program name)
  cmake_parse_arguments(W "GUI" "" "SOURCES;LIBS" ${ARGN})
  if(SUITE_WINELIB_MODE STREQUAL "off")
    return()
  endif()
  set_property(GLOBAL PROPERTY WINELIB_RUNNER_${name} ${CMAKE_CURRENT_BINARY_DIR}/${name})
  add_executable(${name} ${W_SOURCES})
  _winelib_target(${name})
  # A Wine program is a shared object: wineg++ compiles it position
  # independent, which a program's -fPIE would undo.
  set_target_properties(${name} PROPERTIES SUFFIX ".exe.so" RULE_LAUNCH_LINK ${WINELIB_DIR}/winelib-cxx
    POSITION_INDEPENDENT_CODE OFF)
  if(SUITE_WINELIB_MODE STREQUAL "plain")
    # The libraries are looked at, and their twins made, once every folder
    # has been read.
    set_property(TARGET ${name} PROPERTY WINELIB_LIBS ${W_LIBS})
    set_property(GLOBAL APPEND PROPERTY WINELIB_PROGRAMS ${name})
  else()
    target_link_libraries(${name} PRIVATE ${W_LIBS})
  endif()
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
endfunction()

function(winelib_program_runner name var)
  get_property(runner GLOBAL PROPERTY WINELIB_RUNNER_${name})
  set(${var} ${runner} PARENT_SCOPE)
endfunction()

function(winelib_program_target name var)
  set(${var} ${name} PARENT_SCOPE)
endfunction()

function(winelib_plain_target target var)
  if(SUITE_WINELIB_MODE STREQUAL "plain")
    get_target_property(aliased ${target} ALIASED_TARGET)
    if(aliased)
      set(target ${aliased})
    endif()
    set_property(GLOBAL APPEND PROPERTY WINELIB_PLAIN_REQUESTS ${target})
    set(${var} ${target}_winelib PARENT_SCOPE)
  else()
    set(${var} ${target} PARENT_SCOPE)
  endif()
endfunction()

# The plain twins (mode "plain"). A library of this build gets one when it
# compiles sources or links, at any depth, one that does; the Wine program's
# own wineg++ libraries and imported libraries are linked as they are.

# _winelib_twin_of(ITEM VAR): the link item as a twin links it: a library
# of this build that needs a twin by its twin's name (the twin made first),
# anything else as it is. CMake's directory markers ("::@...") are dropped:
# the twins are made in the top folder, where every target they name is seen
# (see CMAKE_FIND_PACKAGE_TARGETS_GLOBAL in the top CMakeLists.txt).
function(_winelib_twin_of item var)
  if(item MATCHES "^::@")
    set(${var} "" PARENT_SCOPE)
    return()
  endif()
  # Generator expressions that name one target: $<LINK_ONLY:x>, $<TARGET_OBJECTS:x>.
  if(item MATCHES "^\\$<(LINK_ONLY|TARGET_OBJECTS):([^>]+)>$")
    set(kind ${CMAKE_MATCH_1})
    _winelib_twin_of(${CMAKE_MATCH_2} inner)
    set(${var} "$<${kind}:${inner}>" PARENT_SCOPE)
    return()
  endif()
  if(NOT TARGET ${item})
    set(${var} ${item} PARENT_SCOPE)
    return()
  endif()
  set(target ${item})
  get_target_property(aliased ${item} ALIASED_TARGET)
  if(aliased)
    set(target ${aliased})
  endif()
  _winelib_make_twin(${target} made)
  if(made)
    set(${var} ${target}_winelib PARENT_SCOPE)
  else()
    set(${var} ${item} PARENT_SCOPE)
  endif()
endfunction()

# _winelib_make_twin(TARGET VAR): makes TARGET_winelib when the target needs
# one; VAR says whether it has one.
function(_winelib_make_twin target var)
  get_property(decided GLOBAL PROPERTY WINELIB_TWIN_${target} SET)
  if(decided)
    get_property(made GLOBAL PROPERTY WINELIB_TWIN_${target})
    set(${var} ${made} PARENT_SCOPE)
    return()
  endif()
  get_target_property(imported ${target} IMPORTED)
  get_target_property(winelib ${target} WINELIB)
  get_target_property(type ${target} TYPE)
  if(imported OR winelib OR NOT type MATCHES "^(STATIC|SHARED|MODULE|OBJECT|INTERFACE)_LIBRARY$")
    set_property(GLOBAL PROPERTY WINELIB_TWIN_${target} FALSE)
    set(${var} FALSE PARENT_SCOPE)
    return()
  endif()
  # Against cycles: a library being looked at counts as one without a twin.
  set_property(GLOBAL PROPERTY WINELIB_TWIN_${target} FALSE)

  set(links "")
  set(interface_links "")
  set(linked_twin FALSE)
  foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    if(type STREQUAL "INTERFACE_LIBRARY" AND property STREQUAL "LINK_LIBRARIES")
      continue()
    endif()
    get_target_property(items ${target} ${property})
    if(NOT items)
      continue()
    endif()
    foreach(item IN LISTS items)
      _winelib_twin_of("${item}" mapped)
      if(NOT mapped STREQUAL item AND NOT item MATCHES "^::@")
        set(linked_twin TRUE)
      endif()
      if(NOT mapped STREQUAL "")
        if(property STREQUAL "LINK_LIBRARIES")
          list(APPEND links "${mapped}")
        else()
          list(APPEND interface_links "${mapped}")
        endif()
      endif()
    endforeach()
  endforeach()
  if(type STREQUAL "INTERFACE_LIBRARY" AND NOT linked_twin)
    set(${var} FALSE PARENT_SCOPE)
    return()
  endif()

  set(twin ${target}_winelib)
  if(type STREQUAL "INTERFACE_LIBRARY")
    add_library(${twin} INTERFACE)
  else()
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(binary_dir ${target} BINARY_DIR)
    get_target_property(sources ${target} SOURCES)
    set(twin_sources "")
    foreach(source IN LISTS sources)
      if(source MATCHES "^\\$<")
        _winelib_twin_of("${source}" source)
      elseif(NOT IS_ABSOLUTE ${source})
        if(EXISTS ${source_dir}/${source})
          set(source ${source_dir}/${source})
        else()
          set(source ${binary_dir}/${source})
        endif()
      endif()
      list(APPEND twin_sources "${source}")
    endforeach()
    string(REGEX REPLACE "_LIBRARY$" "" kind ${type})
    add_library(${twin} ${kind} EXCLUDE_FROM_ALL ${twin_sources})
    foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FEATURES LINK_OPTIONS
                     C_VISIBILITY_PRESET CXX_VISIBILITY_PRESET VISIBILITY_INLINES_HIDDEN POSITION_INDEPENDENT_CODE)
      get_target_property(value ${target} ${property})
      set_property(TARGET ${twin} PROPERTY ${property})
      if(NOT value STREQUAL "value-NOTFOUND")
        set_property(TARGET ${twin} PROPERTY ${property} ${value})
      endif()
    endforeach()
    get_target_property(output_name ${target} OUTPUT_NAME)
    if(NOT output_name)
      set(output_name ${target})
    endif()
    set_target_properties(${twin} PROPERTIES OUTPUT_NAME ${output_name}
      ARCHIVE_OUTPUT_DIRECTORY ${WINELIB_PLAIN_DIR} LIBRARY_OUTPUT_DIRECTORY ${WINELIB_PLAIN_DIR})
    set_property(TARGET ${twin} PROPERTY LINK_LIBRARIES ${links})
  endif()
  foreach(property INTERFACE_INCLUDE_DIRECTORIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES INTERFACE_COMPILE_DEFINITIONS
                   INTERFACE_COMPILE_OPTIONS INTERFACE_COMPILE_FEATURES INTERFACE_LINK_OPTIONS)
    get_target_property(value ${target} ${property})
    if(NOT value STREQUAL "value-NOTFOUND")
      set_property(TARGET ${twin} PROPERTY ${property} ${value})
    endif()
  endforeach()
  set_property(TARGET ${twin} PROPERTY INTERFACE_LINK_LIBRARIES ${interface_links})
  _winelib_unsanitized(${twin})
  set_property(GLOBAL PROPERTY WINELIB_TWIN_${target} TRUE)
  set(${var} TRUE PARENT_SCOPE)
endfunction()

# Once every folder has been read: the twins, and the Wine programs linked
# with them.
function(_winelib_link_plain)
  get_property(requests GLOBAL PROPERTY WINELIB_PLAIN_REQUESTS)
  foreach(target IN LISTS requests)
    _winelib_make_twin(${target} made)
    if(NOT made)
      message(FATAL_ERROR "winelib_plain_target(${target}): ${target} has no plain twin")
    endif()
  endforeach()
  get_property(programs GLOBAL PROPERTY WINELIB_PROGRAMS)
  foreach(program IN LISTS programs)
    get_target_property(libs ${program} WINELIB_LIBS)
    set(plain_libs "")
    foreach(lib IN LISTS libs)
      _winelib_twin_of("${lib}" plain)
      list(APPEND plain_libs "${plain}")
    endforeach()
    target_link_libraries(${program} PRIVATE ${plain_libs})
  endforeach()
endfunction()
if(SUITE_WINELIB_MODE STREQUAL "plain")
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _winelib_link_plain)
endif()
